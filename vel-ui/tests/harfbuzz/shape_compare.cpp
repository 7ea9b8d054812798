// Our shaping against HarfBuzz on the built-in fonts, run by run: the same
// glyph ids, advances and offsets (font units) for a generated table of Thai
// syllables in both weights, the launcher's own texts and a Latin word list.
//
// HarfBuzz is asked for exactly our features (it is told to leave out the
// default ones we do not apply) and for the script each face selects. Where
// full OpenType shaping differs from ours by design, the inputs are listed as
// exceptions below, each with its reason, and one example of each is checked
// to differ, so the list cannot silently cover real faults.
#include <gtest/gtest.h>
#include <hb.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "font/builtin_fonts.h"
#include "font/shape.h"
#include "unicode.h"

namespace {

using namespace vel::ui;

// Shapes each text with the project's shaper and with HarfBuzz and compares the glyphs. Fonts
// loads the same built-in files into both engines, compare splits a text into runs and pairs the
// two results, and same reduces the pairs to a yes or no with an explanation. expect_same drives
// whole lists through this in both weights and leaves out the texts that exception_for matches.
// The tests at the end supply the lists, apart from the one that checks the exception table
// itself.
struct Fonts {
  // The HarfBuzz blobs point into these bytes without copying them, so the vectors must not change
  // or go away while the hb fonts exist. As members they are destroyed after the destructor body
  // has released the fonts.
  std::array<std::vector<uint8_t>, 4> files = builtin_font_files();
  FontSet set;
  std::array<hb_font_t*, 4> hb{};
  Fonts() {
    FontSetResult r = load_font_set(builtin_font_files());
    EXPECT_TRUE(r.ok());
    set = std::move(*r);
    for (size_t i = 0; i < 4; ++i) {
      hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(files[i].data()),
                                       static_cast<unsigned>(files[i].size()),
                                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
      hb_face_t* face = hb_face_create(blob, 0);
      // No scale is set, so HarfBuzz uses the face's units per em and reports positions in font
      // units, the unit compared here.
      hb[i] = hb_font_create(face);
      // The font keeps its own reference to the face, and the face to the blob, so the creating
      // references can be dropped here. Destroying the font later frees all three.
      hb_face_destroy(face);
      hb_blob_destroy(blob);
    }
  }
  ~Fonts() {
    for (hb_font_t* f : hb) hb_font_destroy(f);
  }
};

const Fonts& fonts() {
  // Built on first use and shared by the tests, so the files are parsed once.
  static const Fonts f;
  return f;
}

struct Glyph {
  uint16_t glyph;
  int advance, x_offset, y_offset;
  bool operator==(const Glyph&) const = default;
};
// Used in failure messages: glyph 12 with advance 600 and offsets 0 and -30 prints as
// 12+600@0,-30.
std::ostream& operator<<(std::ostream& o, const Glyph& g) {
  return o << g.glyph << "+" << g.advance << "@" << g.x_offset << "," << g.y_offset;
}

// Shapes one run with HarfBuzz using the face's index in the font set, and returns the glyphs in
// buffer order.
std::vector<Glyph> harfbuzz(size_t face, std::u32string_view chars) {
  hb_buffer_t* buf = hb_buffer_create();
  // The cluster value is 0 throughout because clusters are not read back.
  for (char32_t c : chars) hb_buffer_add(buf, c, 0);
  // hb_buffer_add does not set the content type, and hb_shape needs to know that the buffer holds
  // characters and not glyphs.
  hb_buffer_set_content_type(buf, HB_BUFFER_CONTENT_TYPE_UNICODE);
  hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
  // Faces 0 and 1 are shaped as Thai and the other two as Latin, so this depends on the order of
  // the built-in files.
  hb_buffer_set_script(buf, face < 2 ? HB_SCRIPT_THAI : HB_SCRIPT_LATIN);
  // "und" is the tag for an undetermined language, which keeps rules for particular languages out
  // of the comparison.
  hb_buffer_set_language(buf, hb_language_from_string("und", -1));
  // HarfBuzz's default features that our shaping does not apply.
  static const char* const off[] = {"-calt", "-clig", "-curs", "-rclt", "-rvrn",
                                    "-ltra", "-ltrm", "-frac", "-numr", "-dnom"};
  std::vector<hb_feature_t> features;
  // The leading minus parses to value 0 for the whole buffer, which switches the feature off.
  for (const char* f : off) {
    hb_feature_t feat;
    hb_feature_from_string(f, -1, &feat);
    features.push_back(feat);
  }
  hb_shape(fonts().hb[face], buf, features.data(), static_cast<unsigned>(features.size()));
  unsigned n = 0;
  // After shaping, codepoint holds the glyph id and no longer the character. Both arrays belong to
  // the buffer, so they are copied out before it is destroyed.
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  std::vector<Glyph> out;
  for (unsigned i = 0; i < n; ++i)
    out.push_back({static_cast<uint16_t>(info[i].codepoint), pos[i].x_advance, pos[i].x_offset,
                   pos[i].y_offset});
  hb_buffer_destroy(buf);
  return out;
}

// Our glyphs of each run, next to HarfBuzz's for the same characters and face.
struct RunPair {
  // Indexes both the faces of the font set and Fonts::hb.
  size_t face;
  std::u32string chars;
  std::vector<Glyph> ours, theirs;
};

// Our side shapes the whole text at once and its glyphs are then dealt out to the runs, while
// HarfBuzz gets each run alone.
std::vector<RunPair> compare(std::string_view text, bool bold) {
  const std::u32string chars = decode_utf8(text);
  const std::vector<ShapedGlyph> ours = shape_glyphs(fonts().set, text, bold);
  std::vector<RunPair> out;
  // Moves on across runs and never back. With runs 0 to 3 and 3 to 5, glyphs of clusters 0 to 2 go
  // to the first and those of 3 and 4 to the second.
  size_t k = 0;
  for (const TextRun& run : split_runs(fonts().set, chars, bold)) {
    RunPair p{run.face, chars.substr(run.begin, run.end - run.begin), {}, {}};
    // Our glyphs carry their run's face and source index; runs are in order.
    while (k < ours.size() && ours[k].cluster < run.end) {
      const ShapedGlyph& g = ours[k++];
      // The casts drop any fraction, as HarfBuzz's positions are whole numbers.
      p.ours.push_back({g.glyph, static_cast<int>(g.advance), static_cast<int>(g.x_offset),
                        static_cast<int>(g.y_offset)});
    }
    p.theirs = harfbuzz(run.face, p.chars);
    out.push_back(std::move(p));
  }
  return out;
}

// Stops at the first run that differs and describes only that one in why, if given. A text without
// runs counts as the same.
bool same(std::string_view text, bool bold, std::string* why = nullptr) {
  for (const RunPair& p : compare(text, bold)) {
    if (p.ours == p.theirs) continue;
    if (why) {
      std::ostringstream o;
      o << "face " << p.face << " run \"" << encode_utf8(p.chars) << "\"\n  ours:";
      for (const Glyph& g : p.ours) o << " " << g;
      o << "\n  hb:  ";
      for (const Glyph& g : p.theirs) o << " " << g;
      *why = o.str();
    }
    return false;
  }
  return true;
}

// ---- Where full OpenType shaping differs from ours by design --------------

bool is_tone(char32_t c) { return c >= 0x0E48 && c <= 0x0E4B; }
// Thai marks above the base other than the tone marks.
bool is_above(char32_t c) {
  // U+0E38 to U+0E3A are missing because they sit below the consonant.
  return c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E37) || c == 0x0E47 || (c >= 0x0E4C && c <= 0x0E4E);
}
// The combining classes HarfBuzz orders Thai marks by (it moves the below
// vowels, class 103, in front of PHINTHU, class 9).
int mark_order(char32_t c) {
  // Only the order of the results matters: 3 puts these two vowels ahead of PHINTHU's 9, where
  // their real class of 103 would put them after it.
  if (c == 0x0E38 || c == 0x0E39) return 3;
  if (c == 0x0E3A) return 9;
  if (is_tone(c)) return 107;
  // Zero means the character takes no part in reordering, so marks are not compared across it.
  return 0;
}

struct Exception {
  const char* name;
  const char* reason;
  // Must be matched by this entry before any other and must shape differently in the regular
  // weight; ExceptionsAreRealDifferences checks both.
  const char* example;
  bool (*applies)(std::u32string_view);
};

// The Combining Diacritical Marks block; Thai marks are not in it.
bool is_combining(char32_t c) { return c >= 0x0300 && c <= 0x036F; }

// Checked in order: the first that applies names the reason.
const Exception EXCEPTIONS[] = {
    {"no mark-to-ligature",
     "HarfBuzz attaches marks to ligature components (GPOS type 5); we leave such marks "
     "unpositioned",
     "fi\u0301",
     [](std::u32string_view s) {
       // Both facts are collected over the whole string, so the mark need not sit on the ligature
       // itself. In the example the f at 0 finds the i at 1, and the accent at 2 sets mark.
       bool mark = false, ligature = false;
       for (size_t i = 0; i < s.size(); ++i) {
         mark = mark || is_combining(s[i]);
         if (s[i] != 'f') continue;
         // Looks past marks between the letters, so f, accent, i counts as a possible ligature as
         // well.
         size_t j = i + 1;
         while (j < s.size() && is_combining(s[j])) ++j;
         ligature = ligature || (j < s.size() && (s[j] == 'f' || s[j] == 'i' || s[j] == 'l'));
       }
       return mark && ligature;
     }},
    {"no normalisation",
     "HarfBuzz reorders marks by combining class (a below vowel before PHINTHU or a tone mark) and "
     "composes a "
     "base with a following combining mark when the font has the precomposed glyph; we shape the "
     "text as "
     "written",
     "\u0E01\u0E48\u0E38",
     [](std::u32string_view s) {
       for (size_t i = 0; i < s.size(); ++i) {
         if (is_combining(s[i])) return true;
         // Compares neighbours only. In the example the vowel U+0E38 (3) follows the tone mark
         // U+0E48 (107), so HarfBuzz would swap them.
         if (i > 0 && mark_order(s[i]) != 0 && mark_order(s[i - 1]) > mark_order(s[i])) return true;
       }
       return false;
     }},
    {"SARA AM rule",
     "HarfBuzz moves NIKHAHIT before every upper mark in front of SARA AM; we move it past tone "
     "marks only",
     "\u0E01\u0E34\u0E33",
     [](std::u32string_view s) {
       for (size_t i = 1; i < s.size(); ++i) {
         if (s[i] != 0x0E33) continue;
         // Steps back over tone marks to the character before them. In the example there are none,
         // j stays 2, and U+0E34 at index 1 is an upper mark, so the text is excepted. A bare
         // consonant there would not be.
         size_t j = i;
         while (j > 0 && is_tone(s[j - 1])) --j;
         if (j > 0 && is_above(s[j - 1])) return true;
       }
       return false;
     }},
    {"drawn default-ignorables",
     "HarfBuzz hides default-ignorable characters (ZWSP, ZWJ, soft hyphen...); we draw what the "
     "cmap maps",
     "a\u200Bb",
     [](std::u32string_view s) {
       for (char32_t c : s)
         if (c == 0x00AD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2064) ||
             c == 0xFEFF)
           return true;
       return false;
     }},
};

// Returns the first matching entry, or null when the text must shape the same. The order of the
// table matters: the first entry's example also holds a combining mark, so it would match "no
// normalisation" if that came first.
const Exception* exception_for(std::string_view text) {
  const std::u32string s = decode_utf8(text);
  for (const Exception& e : EXCEPTIONS)
    if (e.applies(s)) return &e;
  return nullptr;
}

// Excepted texts are counted but not shaped, and the counts appear in the final message, so a list
// that is mostly excepted shows up when something fails.
void expect_same(const std::vector<std::string>& texts, const char* what) {
  for (bool bold : {false, true}) {
    size_t compared = 0, excepted = 0, failures = 0;
    for (const std::string& t : texts) {
      if (exception_for(t)) {
        ++excepted;
        continue;
      }
      ++compared;
      // Only the first 20 failures of each weight print their details; the rest are still counted
      // for the total below.
      std::string why;
      if (!same(t, bold, &why) && ++failures <= 20)
        ADD_FAILURE() << what << (bold ? " bold" : "") << ": " << why;
    }
    EXPECT_EQ(failures, 0u) << what << (bold ? " bold" : "") << ": " << compared << " compared, "
                            << excepted << " excepted";
  }
}

TEST(ShapeVsHarfBuzz, ExceptionsAreRealDifferences) {
  for (const Exception& e : EXCEPTIONS) {
    SCOPED_TRACE(e.name);
    // Compares addresses, so an earlier entry that also matches the example fails the test.
    EXPECT_EQ(exception_for(e.example), &e);
    EXPECT_FALSE(same(e.example, false)) << e.reason;
  }
}

// Puts 129 endings after each of the 46 consonants U+0E01 to U+0E2E: 5 plain ones, 9 for each of
// 12 marks and 4 for each of 4 tone marks. With 5 leading vowels for each consonant and 16
// consonant pairs that makes 6180 strings.
std::vector<std::string> thai_syllables() {
  std::vector<std::u32string> tails = {U"", U"\u0E30", U"\u0E32", U"\u0E33", U"\u0E45"};
  for (char32_t v : {0x0E31, 0x0E34, 0x0E35, 0x0E36, 0x0E37, 0x0E38, 0x0E39, 0x0E3A, 0x0E47, 0x0E4C,
                     0x0E4D, 0x0E4E}) {
    tails.push_back(std::u32string(1, v));
    for (char32_t t = 0x0E48; t <= 0x0E4B; ++t) {
      tails.push_back(std::u32string{v, t});
      tails.push_back(std::u32string{t, v});  // non-canonical or odd orders included
    }
  }
  for (char32_t t = 0x0E48; t <= 0x0E4B; ++t) {
    tails.push_back(std::u32string(1, t));
    tails.push_back(std::u32string{t, 0x0E32});
    tails.push_back(std::u32string{t, 0x0E33});
    // A mark and a tone mark followed by a closing consonant, so the marks are also tested with a
    // base after them.
    tails.push_back(std::u32string{0x0E31, t, 0x0E27});
  }
  std::vector<std::string> out;
  for (char32_t c = 0x0E01; c <= 0x0E2E; ++c) {
    for (const std::u32string& tail : tails)
      out.push_back(encode_utf8(std::u32string(1, c) + tail));
    // Thai text stores these vowels in front of the consonant, so they head the string.
    for (char32_t lead : {0x0E40, 0x0E41, 0x0E42, 0x0E43, 0x0E44})
      out.push_back(encode_utf8(std::u32string{lead, c, 0x0E48}));
  }
  // Consonant pairs with marks on both: mark stacking across bases.
  for (char32_t c = 0x0E01; c <= 0x0E2E; c += 3)
    out.push_back(encode_utf8(std::u32string{c, 0x0E34, 0x0E49, 0x0E1B, 0x0E39, 0x0E48}));
  return out;
}

TEST(ShapeVsHarfBuzz, ThaiSyllables) { expect_same(thai_syllables(), "thai syllable"); }

TEST(ShapeVsHarfBuzz, LauncherTexts) {
  // Several texts mix Thai with Latin words, digits and symbols, which also tests how a text is
  // split between faces.
  expect_same({"Tavrin",
               "เวอร์ชันทดสอบ · เปิดให้เฉพาะไอดีที่อนุมัติแล้ว",
               "กำลังเริ่ม…",
               "เล่น",
               "ตรวจไฟล์ใหม่",
               "เว็บเกม",
               "เกม 1.4 · ทดสอบ",
               "ทดสอบ",
               "กำลังตรวจไฟล์เกม…",
               "กำลังอัปเดตตัวเปิดเกม…",
               "กำลังโหลด 3/12 · data/maps/world.pak",
               "กำลังโหลด 12 ไฟล์",
               "พร้อมเล่น",
               "ไฟล์เกมเป็นรุ่นล่าสุดแล้ว",
               "ติดต่อเซิร์ฟเวอร์อัปเดตไม่ได้ — เช็กอินเทอร์เน็ตแล้วกดลองใหม่",
               "รายการไฟล์ผิดรูป: EOF while parsing",
               "อัปเดตตัวเปิดเกมไม่สำเร็จ (404) — ใช้ตัวเดิมต่อ",
               "เขียนไฟล์ไม่ได้: Permission denied (os error 13)",
               "เน็ตหลุดระหว่างโหลด: timeout",
               "เปิดเกมไม่ได้: vel-game.exe",
               "แทนไฟล์ไม่ได้ (เกมเปิดค้างอยู่ไหม?): x",
               "โหลด a.pak ไม่ได้: 500",
               "ไฟล์ที่โหลดมาไม่ครบ (3) — ลองใหม่",
               "แม้กระทั่ง",
               "แฮมเบอร์เกอร์",
               "กระถางต้นไม้",
               "ตากผ้า",
               "ก ข ไม่กระดิกหู",
               "ก.ค."},
              "launcher text");
}

TEST(ShapeVsHarfBuzz, LatinWords) {
  // Words with ff, fi and fl aim at ligatures, and pairs such as AV, Wa and To at kerning.
  expect_same({"office",
               "affluent",
               "official",
               "waffle",
               "shuffle",
               "flag",
               "first",
               "fjord",
               "AVATAR",
               "Tavrin",
               "Today",
               "WAVE",
               "Wa",
               "Yo",
               "LT",
               "P.",
               "F,",
               "\"quoted\"",
               "It's",
               "(x)",
               "[y]",
               "1.4",
               "100%",
               "3/12",
               "data/maps/world.pak",
               "launcher.cfg",
               "https://example.test/patch",
               "café",
               "naïve",
               "Ærø",
               "Straße",
               "Łódź",
               "Ångström",
               "résumé",
               "über",
               "façade",
               "Ω≈ç√",
               "—",
               "–",
               "…",
               "·",
               "€12,50",
               "£5",
               "#0d1017",
               "a-b_c",
               "HELLO WORLD",
               "Hello, world!",
               "The quick brown fox jumps over the lazy dog",
               "vel-game.exe",
               "EOF while parsing a value",
               "status code 404",
               "Permission denied (os error 13)",
               "ffi ffl ff fi fl",
               "Tj Ty Te To"},
              "latin word");
}

TEST(ShapeVsHarfBuzz, ThaiWordList) {
  // The build must define this macro as the path of a list with one word on each line.
  std::ifstream in(VEL_THAI_WORDS_FILE);
  std::vector<std::string> words;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) words.push_back(line);
  // A file that does not open yields no lines, and without this check the comparison would then
  // pass on an empty list.
  ASSERT_GT(words.size(), 50000u);
  expect_same(words, "thai word");
}

// Short random strings of Thai letters and marks in any order, mixed with a
// few Latin letters, digits and punctuation: run splitting, fallback and mark
// handling on inputs no word list holds.
TEST(ShapeVsHarfBuzz, RandomMixedStrings) {
  // The fixed seed and the plain remainders below, in place of a library distribution, give the
  // same strings on every platform, so a failure can be repeated.
  std::mt19937 rng(7);
  std::u32string alphabet = U"afilTVAWo.,1- ";
  // U+0E3B to U+0E3E are unassigned and skipped. With the 14 characters above, the alphabet has
  // 101 entries.
  for (char32_t c = 0x0E01; c <= 0x0E5B; ++c)
    if (c <= 0x0E3A || c >= 0x0E3F) alphabet.push_back(c);
  std::vector<std::string> texts;
  for (int n = 0; n < 10000; ++n) {
    std::u32string s;
    // len is drawn once, before the characters, so a string has one to six of them.
    for (uint32_t k = 0, len = 1 + rng() % 6; k < len; ++k)
      s.push_back(alphabet[rng() % alphabet.size()]);
    texts.push_back(encode_utf8(s));
  }
  expect_same(texts, "random text");
}

}  // namespace
