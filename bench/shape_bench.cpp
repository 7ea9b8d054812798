// Shaping a Thai and a Latin paragraph: ours without the cache against
// HarfBuzz's hb_shape on the same font with the same features.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <string>
#include <vector>

#include "font/builtin_fonts.h"
#include "font/shape.h"
#include "unicode.h"

namespace {

using namespace vel::ui;

// One run each: Thai without spaces or punctuation, Latin without Thai.
const char* const THAI =
    "กาลครั้งหนึ่งนานมาแล้วมีเด็กน้อยคนหนึ่งอาศัยอยู่ในหมู่บ้านเล็กๆริมแม่น้ำเขาชอบวิ่งเล่นในทุ่งนากับเพื่อน"
    "ทุกเย็นแม่จะเรียกให้กลับบ้านมากินข้าวและฟังนิทานก่อนนอนเรื่องที่เขาชอบที่สุดคือเรื่องของช้างผู้กล้าหาญ"
    "ซึ่งช่วยชาวบ้านให้พ้นจากน้ำท่วมใหญ่ในฤดูฝนเมื่อหลายร้อยปีก่อนผู้ใหญ่ในหมู่บ้านยังเล่าเรื่องนี้ต่อกันมา";
const char* const LATIN =
    "Once upon a time, in a small village by the river, there lived a curious child who loved to "
    "run through "
    "the fields with friends. Every evening the family gathered to eat and to listen to old "
    "stories before "
    "sleep; the favourite was the brave elephant who saved the villagers from the great flood, "
    "official "
    "records of which (dated 1742) are still kept in the office of the town's affluent archivist. "
    "AVATAR, Toy.";

const FontSet& fonts() { return builtin_font_set(); }

// Adds up the glyphs of every iteration, and kIsRate divides the sum by the elapsed time. The rate
// stays meaningful even if the two shapers produce different glyph counts for a text.
void BM_Ours(benchmark::State& state, const char* text) {
  const ShapeStyle style{16.0f, false, 0.0f};
  size_t glyphs = 0;
  for (auto _ : state) {
    ShapedRun run = shape_uncached(fonts(), text, style);
    glyphs += run.glyphs.size();
    benchmark::DoNotOptimize(run);
  }
  state.counters["glyphs/s"] =
      benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
}

// face_index selects both the font file and the script: below 2 is Thai, the rest Latin. A text
// must therefore be registered with a face of its own script, as 0 and 2 are below.
void BM_HarfBuzz(benchmark::State& state, const char* text, size_t face_index) {
  static std::array<std::vector<uint8_t>, 4> files = builtin_font_files();
  // The blob refers to the font bytes without copying them, so they must outlive it; the static
  // array does.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(files[face_index].data()),
                                   static_cast<unsigned>(files[face_index].size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  std::vector<hb_feature_t> features;
  // A leading minus turns a feature off. HarfBuzz would otherwise apply these on its own, and the
  // two sides would do different work.
  for (const char* f : {"-calt", "-clig", "-curs", "-rclt", "-rvrn", "-ltra", "-ltrm"}) {
    hb_feature_t feat;
    hb_feature_from_string(f, -1, &feat);
    features.push_back(feat);
  }
  hb_buffer_t* buf = hb_buffer_create();
  size_t glyphs = 0;
  for (auto _ : state) {
    // Shaping replaces the text in the buffer with glyphs, so each round starts by emptying it.
    // That also resets direction, script and language, which is why they are set again inside the
    // loop, while the allocation is reused.
    hb_buffer_clear_contents(buf);
    // The first -1 means the text ends at its NUL, the last that everything from offset 0 is to be
    // shaped.
    hb_buffer_add_utf8(buf, text, -1, 0, -1);
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    hb_buffer_set_script(buf, face_index < 2 ? HB_SCRIPT_THAI : HB_SCRIPT_LATIN);
    hb_buffer_set_language(buf, hb_language_from_string("und", -1));
    hb_shape(font, buf, features.data(), static_cast<unsigned>(features.size()));
    glyphs += hb_buffer_get_length(buf);
  }
  state.counters["glyphs/s"] =
      benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
  // HarfBuzz objects are reference counted, and each call drops the reference taken at creation,
  // in reverse order.
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}

BENCHMARK_CAPTURE(BM_Ours, thai, THAI);
BENCHMARK_CAPTURE(BM_HarfBuzz, thai, THAI, 0);
BENCHMARK_CAPTURE(BM_Ours, latin, LATIN);
BENCHMARK_CAPTURE(BM_HarfBuzz, latin, LATIN, 2);

}  // namespace
