// Glyph coverage against FreeType's unhinted anti-aliased rendering of the
// same outlines: both compute exact area coverage, so differences come only
// from FreeType's 1/64 px point rounding and our curve flattening.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "font/builtin_fonts.h"
#include "font/mod.h"

namespace {

using namespace vel::ui;

// Renders each sampled glyph from the same built-in font bytes twice, with FreeType and with
// render_glyph, and measures how far the pixels differ. compare adds one pair of masks to a Diff;
// the test gives each glyph a fresh one, so that the worst glyph can be named, and folds it into a
// total that the final limits judge. The order of the FreeType calls matters: size and shift,
// load, flag change, render, compare, since the next load reuses the glyph slot.
struct Diff {
  int max = 0;
  double sum = 0;
  uint64_t cells = 0;
};

// Compares two masks placed in device pixels (y down from the baseline).
void compare(const CoverageMask& ours, const FT_Bitmap& bm, int left, int top, Diff& d) {
  // FreeType's top counts up from the baseline, hence the minus: left 1, top 10 and a 6 by 10
  // bitmap cover x 1 to 6, y -10 to -1.
  const int fx0 = left, fy0 = -top;
  const int fw = static_cast<int>(bm.width), fh = static_cast<int>(bm.rows);
  const int ow = static_cast<int>(ours.width), oh = static_cast<int>(ours.height);
  int x0 = fx0, y0 = fy0, x1 = fx0 + fw, y1 = fy0 + fh;
  // The walk covers both boxes, so coverage found in one mask alone counts in full. An empty mask
  // of ours must not stretch the area with its origin.
  if (ow > 0 && oh > 0) {
    x0 = std::min(x0, ours.x);
    y0 = std::min(y0, ours.y);
    x1 = std::max(x1, ours.x + ow);
    y1 = std::max(y1, ours.y + oh);
  }
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      int a = 0, b = 0;
      if (x >= ours.x && x < ours.x + ow && y >= ours.y && y < ours.y + oh)
        a = ours.data[static_cast<size_t>((y - ours.y) * ow + (x - ours.x))];
      if (x >= fx0 && x < fx0 + fw && y >= fy0 && y < fy0 + fh)
        b = bm.buffer[(y - fy0) * bm.pitch + (x - fx0)];
      // Blank margins stay out of the count; they would pull the mean down.
      if (a == 0 && b == 0) continue;
      const int e = std::abs(a - b);
      d.max = std::max(d.max, e);
      d.sum += e;
      ++d.cells;
    }
}

std::u32string sample_chars() {
  std::u32string s;
  for (char32_t c = 'A'; c <= 'Z'; ++c) s += c;
  for (char32_t c = 'a'; c <= 'z'; ++c) s += c;
  for (char32_t c = '0'; c <= '9'; ++c) s += c;
  s += U"&@%?";
  for (char32_t c = 0x0E01; c <= 0x0E2E; ++c) s += c;
  s += U"\u0E33\u0E34\u0E48\u0E49\u0E4E\u0E50\u0E5B";
  return s;
}

TEST(GlyphCoverageVsFreeType, UnhintedMasksAgree) {
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FontSetResult loaded = load_font_set(builtin_font_files());
  ASSERT_TRUE(loaded.ok());
  const auto files = builtin_font_files();
  const float sizes[] = {9.0f, 13.0f, 16.0f, 24.5f, 48.0f, 96.0f};
  Diff total;
  int worst = 0;
  std::string worst_at;
  for (size_t fi = 0; fi < 4; ++fi) {
    const Face& face = loaded->faces[fi];
    FT_Face ft;
    // FreeType reads this memory in place, so files has to outlive ft.
    ASSERT_EQ(
        FT_New_Memory_Face(lib, files[fi].data(), static_cast<FT_Long>(files[fi].size()), 0, &ft),
        0);
    for (float size : sizes) {
      ASSERT_EQ(FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(size * 64.0f), 72, 72), 0);
      for (uint8_t phase = 0; phase < 4; phase += 3) {
        // Phases are quarter pixels: 3 becomes 48/64 = 0.75 px. The shift is applied while
        // loading, so it must be set first.
        FT_Vector delta{static_cast<FT_Pos>(phase) * 16, 0};
        FT_Set_Transform(ft, nullptr, &delta);
        for (char32_t c : sample_chars()) {
          const uint16_t g = face.font.glyph_index(c);
          if (g == 0) continue;
          ASSERT_EQ(FT_Load_Glyph(ft, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
          // Glyphs flagged as overlapping are oversampled by FreeType; ours add
          // the areas of overlapping contours and saturate, by design.
          ft->glyph->outline.flags &= ~FT_OUTLINE_OVERLAP;
          ASSERT_EQ(FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL), 0);
          const CoverageMask ours = render_glyph(face.font, g, size, phase);
          Diff d;
          compare(ours, ft->glyph->bitmap, ft->glyph->bitmap_left, ft->glyph->bitmap_top, d);
          total.max = std::max(total.max, d.max);
          total.sum += d.sum;
          total.cells += d.cells;
          if (d.max > worst) {
            worst = d.max;
            worst_at = "face " + std::to_string(fi) + " U+" +
                       std::to_string(static_cast<uint32_t>(c)) + " size " + std::to_string(size) +
                       " phase " + std::to_string(phase);
          }
        }
      }
    }
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(lib);
  const double mean = total.sum / static_cast<double>(total.cells);
  std::printf("max difference %d (%s), mean %.4f over %llu cells\n", worst, worst_at.c_str(), mean,
              static_cast<unsigned long long>(total.cells));
  // Measured: max 23 (96 px, where 32 curve segments leave up to 0.2 px of
  // chord error), mean 0.49 over about 1.8 million cells.
  EXPECT_LE(total.max, 32);
  EXPECT_LE(mean, 0.7);
  // A low mean proves little if most glyphs were skipped, so a minimum amount of compared coverage
  // is required.
  EXPECT_GT(total.cells, 1'000'000u);
}

}  // namespace
