// Rasterising A-Z a-z (Latin regular) and ko kai to ho nokhuk (Thai regular)
// from the outline to the coverage mask: ours against FreeType's unhinted
// FT_Render_Glyph, at 16, 48 and 96 px.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <vector>

#include "font/builtin_fonts.h"
#include "font/mod.h"

namespace {

// Times turning glyph outlines into coverage masks with two rasterisers over one shared glyph
// list. The fixture looks each character up once in our font, and both benchmarks replay the
// resulting face and glyph pairs, so character lookup is in neither loop. The raw font bytes are
// kept beside the parsed set because FreeType reads them in place. Both count glyphs as items,
// which makes the rates comparable.
struct Fixture {
  std::array<std::vector<uint8_t>, 4> files = vel::ui::builtin_font_files();
  vel::ui::FontSet set = *vel::ui::load_font_set(vel::ui::builtin_font_files());
  // (face index, glyph id)
  std::vector<std::pair<size_t, uint16_t>> glyphs;
  Fixture() {
    for (char32_t c = 'A'; c <= 'Z'; ++c) glyphs.push_back({2, set.faces[2].font.glyph_index(c)});
    for (char32_t c = 'a'; c <= 'z'; ++c) glyphs.push_back({2, set.faces[2].font.glyph_index(c)});
    for (char32_t c = 0x0E01; c <= 0x0E2E; ++c)
      glyphs.push_back({0, set.faces[0].font.glyph_index(c)});
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Ours(benchmark::State& state) {
  Fixture& fx = fixture();
  const float size = static_cast<float>(state.range(0));
  for (auto _ : state) {
    for (auto [fi, g] : fx.glyphs) {
      vel::ui::CoverageMask m = vel::ui::render_glyph(fx.set.faces[fi].font, g, size, 0);
      benchmark::DoNotOptimize(m.data.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fx.glyphs.size()));
}

void BM_FreeType(benchmark::State& state) {
  Fixture& fx = fixture();
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face faces[4] = {};
  // The glyph list uses only faces 0 and 2, so the other entries stay null. FreeType does not copy
  // the font memory; the static fixture outlives these faces.
  for (size_t i : {0u, 2u}) {
    FT_New_Memory_Face(lib, fx.files[i].data(), static_cast<FT_Long>(fx.files[i].size()), 0,
                       &faces[i]);
    FT_Set_Pixel_Sizes(faces[i], 0, static_cast<FT_UInt>(state.range(0)));
  }
  for (auto _ : state) {
    for (auto [fi, g] : fx.glyphs) {
      // Loading fetches the outline without hinting or embedded bitmaps, so the next call has to
      // rasterise it.
      FT_Load_Glyph(faces[fi], g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
      FT_Render_Glyph(faces[fi]->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(faces[fi]->glyph->bitmap.buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fx.glyphs.size()));
  for (size_t i : {0u, 2u}) FT_Done_Face(faces[i]);
  FT_Done_FreeType(lib);
}

BENCHMARK(BM_Ours)->Arg(16)->Arg(48)->Arg(96);
BENCHMARK(BM_FreeType)->Arg(16)->Arg(48)->Arg(96);

}  // namespace
