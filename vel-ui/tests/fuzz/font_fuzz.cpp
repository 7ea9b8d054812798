// Mutated font files through parse, cmap look-ups, outlines and glyph bitmaps.
// The first byte picks the input form: odd = the rest is a whole font file;
// even = the rest patches the built-in Thai font (3-byte offset, 1-byte value
// records, the first record's offset cutting the file), which keeps the
// mutations inside real table structure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "embed/font_thai_regular.h"
#include "font/mod.h"

namespace {

std::vector<uint8_t> patched_builtin(const uint8_t* data, size_t size) {
  const auto base = vel::embedded::font_thai_regular();
  std::vector<uint8_t> bytes(base.begin(), base.end());
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const size_t off =
        (size_t{data[i]} << 16 | size_t{data[i + 1]} << 8 | data[i + 2]) % bytes.size();
    if (i == 0 && data[i + 3] == 0xFF)
      bytes.resize(off);
    else
      bytes[off] = data[i + 3];
    if (bytes.empty()) break;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> bytes = (data[0] & 1) ? std::vector<uint8_t>(data + 1, data + size)
                                             : patched_builtin(data + 1, size - 1);
  vel::ui::FaceResult r = vel::ui::load_face(std::move(bytes));
  if (!r.ok()) return 0;
  const vel::ui::Face& face = r.value();
  const vel::ui::Font& f = face.font;
  for (uint32_t c : {0x20u, 0x41u, 0xE01u, 0xE33u, 0xFFFFu, 0x1F600u}) {
    const uint16_t g = f.glyph_index(c);
    if (f.glyph_index(c) != g) std::abort();  // the cached answer must match
  }
  // The blocks mapped at parse answer as the subtable does.
  vel::ui::Font plain = f;
  plain.drop_direct_cmap();
  for (uint32_t c = 0; c <= 0xE80; c = c == 0x100 ? 0xDFF : c + 1)
    if (f.glyph_index(c) != plain.glyph_index(c)) std::abort();
  const uint32_t step = f.num_glyphs / 8 + 1;
  for (uint32_t g = 0; g < f.num_glyphs; g += step) {
    const vel::ui::GlyphBitmap bm =
        face.glyph_bitmap(static_cast<uint16_t>(g), 11.0f, static_cast<uint8_t>(g & 3));
    if (bm->data.size() != bm->width * bm->height) std::abort();
  }
  return 0;
}
