// Shaping with the built-in fonts: runs and faces, the SARA AM split, letter
// spacing, scaling and the shape cache.
#include "font/shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "font/builtin_fonts.h"
#include "font/plain_compare.h"
#include "style/style.h"
#include "text/shape_style.h"
#include "unicode.h"

namespace {

using namespace vel::ui;

const FontSet& fonts() { return builtin_font_set(); }

uint16_t gid(size_t face, char32_t c) { return fonts().faces[face].font.glyph_index(c); }

struct FaceGlyph {
  uint64_t face;
  uint16_t glyph;
  uint64_t cluster;
  bool operator==(const FaceGlyph&) const = default;
};
std::ostream& operator<<(std::ostream& o, const FaceGlyph& g) {
  return o << "(" << g.face << " " << g.glyph << " c" << g.cluster << ")";
}

std::vector<FaceGlyph> glyphs_of(std::string_view text, bool bold = false) {
  std::vector<FaceGlyph> out;
  for (const ShapedGlyph& g : shape_glyphs(fonts(), text, bold))
    out.push_back({g.face, g.glyph, g.cluster});
  return out;
}

TEST(Shape, SaraAmSplitsAroundToneMarks) {
  // Neither face rewrites these glyphs, so the split shows in the output.
  EXPECT_EQ(glyphs_of("\u0E01\u0E33"),
            (std::vector<FaceGlyph>{
                {0, gid(0, 0x0E01), 0}, {0, gid(0, 0x0E4D), 1}, {0, gid(0, 0x0E32), 1}}));
  // The tone mark takes its raised form after NIKHAHIT; the order shows in the clusters.
  const std::vector<FaceGlyph> tone = glyphs_of("\u0E01\u0E48\u0E33");
  ASSERT_EQ(tone.size(), 4u);
  EXPECT_EQ(tone[0], (FaceGlyph{0, gid(0, 0x0E01), 0}));
  EXPECT_EQ(tone[1], (FaceGlyph{0, gid(0, 0x0E4D), 2}));
  EXPECT_EQ(tone[2].cluster, 1u);
  EXPECT_EQ(tone[3], (FaceGlyph{0, gid(0, 0x0E32), 2}));
  // Only tone marks are passed over: an upper vowel stays before NIKHAHIT.
  EXPECT_EQ(glyphs_of("\u0E01\u0E34\u0E33"), (std::vector<FaceGlyph>{{0, gid(0, 0x0E01), 0},
                                                                     {0, gid(0, 0x0E34), 1},
                                                                     {0, gid(0, 0x0E4D), 2},
                                                                     {0, gid(0, 0x0E32), 2}}));
}

void expect_runs(const FontSet& set, std::string_view text, bool bold,
                 const std::vector<TextRun>& want) {
  const std::vector<TextRun> runs = split_runs(set, decode_utf8(text), bold);
  ASSERT_EQ(runs.size(), want.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].begin, want[i].begin);
    EXPECT_EQ(runs[i].end, want[i].end);
    EXPECT_EQ(runs[i].face, want[i].face);
  }
}

TEST(Shape, RunsPickFacesByScriptWeightAndFallback) {
  struct Case {
    const char* name;
    std::string text;
    bool bold;
    std::vector<TextRun> runs;
  };
  const Case cases[] = {
      {"latin word inside thai", "\u0E01office\u0E02", false, {{0, 1, 0}, {1, 7, 2}, {7, 8, 0}}},
      {"digits and punctuation go latin",
       "\u0E01 12.\u0E02",
       false,
       {{0, 1, 0}, {1, 5, 2}, {5, 6, 0}}},
      {"tone mark after a latin letter stays latin", "a\u0E48b", false, {{0, 3, 2}}},
      {"a leading mark chooses its own face", "\u0E48a", false, {{0, 1, 0}, {1, 2, 2}}},
      {"bold picks faces 1 and 3", "\u0E01a", true, {{0, 1, 1}, {1, 2, 3}}},
      {"unmapped everywhere: primary face", "\u0E01\U0001F600", false, {{0, 1, 0}, {1, 2, 2}}},
      {"empty", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_runs(fonts(), c.text, c.bold, c.runs);
  }
  // The Latin faces have no Thai glyphs: the mark is drawn as .notdef there.
  EXPECT_EQ(glyphs_of("a\u0E48")[1].glyph, 0);
}

TEST(Shape, FallbackFaceOnlyWhenThePrimaryLacksTheCharacter) {
  // The built-in Thai faces map every Latin letter, so no built-in text falls
  // back; with the roles swapped, Thai letters do: the Thai roles name the
  // Latin face (face 0), which has no Thai glyphs.
  const auto files = builtin_font_files();
  FontSet swapped;
  for (size_t file : {2u, 0u}) {
    FaceResult r = load_face(files[file]);
    ASSERT_TRUE(r.ok());
    swapped.faces.push_back(std::move(r.value()));
  }
  swapped.face_roles = {0, 0, 1, 1};
  struct Case {
    const char* name;
    std::string text;
    std::vector<TextRun> runs;
  };
  const Case cases[] = {
      {"thai letter falls back", "\u0E01", {{0, 1, 1}}},
      {"mapped by its primary", "a", {{0, 1, 1}}},
      {"mapped nowhere: primary", "\u0E7F", {{0, 1, 0}}},
      {"runs follow faces, not scripts", "\u0E01a\u0E7F\u0E48", {{0, 2, 1}, {2, 4, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_runs(swapped, c.text, false, c.runs);
  }
  const ShapedRun ko = shape_uncached(swapped, "\u0E01", {16.0f, false, 0.0f});
  ASSERT_EQ(ko.glyphs.size(), 1u);
  EXPECT_EQ(ko.glyphs[0].glyph, gid(0, 0x0E01));
}

float advance_px(size_t face, char32_t c, float size) {
  const Font& f = fonts().faces[face].font;
  const uint16_t g = f.glyph_index(c);
  return read_u16(f.bytes(), f.size(),
                  f.hmtx + 4 * uint64_t{std::min<uint16_t>(g, f.num_h_metrics - 1)}) *
         (size / f.units_per_em);
}

TEST(Shape, LetterSpacingFollowsBasesOnly) {
  const ShapeStyle plain{16.0f, false, 0.0f};
  const ShapeStyle spaced{16.0f, false, 2.0f};
  const ShapedRun ab = shape_uncached(fonts(), "ab", spaced);
  EXPECT_FLOAT_EQ(ab.width, advance_px(2, 'a', 16.0f) + advance_px(2, 'b', 16.0f) + 4.0f);
  // KO KAI with SARA I (an upper vowel, a GDEF mark): spacing once.
  const ShapedRun ki = shape_uncached(fonts(), "\u0E01\u0E34", spaced);
  const ShapedRun ki0 = shape_uncached(fonts(), "\u0E01\u0E34", plain);
  ASSERT_EQ(ki.glyphs.size(), 2u);
  EXPECT_FLOAT_EQ(ki.width, ki0.width + 2.0f);
  // The mark keeps its place on its base.
  EXPECT_FLOAT_EQ(ki.glyphs[1].x - ki.glyphs[0].x, ki0.glyphs[1].x - ki0.glyphs[0].x);
  EXPECT_FLOAT_EQ(ki.glyphs[1].y, ki0.glyphs[1].y);
  // Two syllables: the second base moves by one spacing, its marks with it,
  // also a mark stacked on a mark (MAI EK over SARA I).
  const std::string two = "\u0E01\u0E34\u0E48\u0E02\u0E35\u0E49";
  const ShapedRun t = shape_uncached(fonts(), two, spaced);
  const ShapedRun t0 = shape_uncached(fonts(), two, plain);
  ASSERT_EQ(t.glyphs.size(), t0.glyphs.size());
  for (size_t k = 0; k < t.glyphs.size(); ++k) {
    const float moved = k < 3 ? 0.0f : 2.0f;
    EXPECT_FLOAT_EQ(t.glyphs[k].x, t0.glyphs[k].x + moved) << k;
    EXPECT_EQ(t.glyphs[k].y, t0.glyphs[k].y) << k;
  }
  EXPECT_FLOAT_EQ(t.width, t0.width + 4.0f);
}

TEST(Shape, ScaleEmptyTextAndZeroSize) {
  const ShapedRun a = shape_uncached(fonts(), "a", {20.0f, false, 0.0f});
  EXPECT_FLOAT_EQ(a.width, advance_px(2, 'a', 20.0f));
  const ShapedRun empty = shape_uncached(fonts(), "", {16.0f, false, 3.0f});
  EXPECT_TRUE(empty.glyphs.empty());
  EXPECT_EQ(empty.width, 0.0f);
  // Size 0: placed by the spacing alone; the upper vowel takes none.
  const ShapedRun zero = shape_uncached(fonts(), "ab\u0E01\u0E34", {0.0f, false, 1.5f});
  EXPECT_FLOAT_EQ(zero.width, 4.5f);
  EXPECT_FLOAT_EQ(zero.glyphs[2].x, 3.0f);
  // Unpositioned glyphs sit on the baseline with y exactly +0.
  const ShapedRun mark = shape_uncached(fonts(), "\u0E1B\u0E48", {16.0f, false, 0.0f});
  ASSERT_EQ(mark.glyphs.size(), 2u);
  EXPECT_EQ(mark.glyphs[0].y, 0.0f);
  EXPECT_FALSE(std::signbit(mark.glyphs[0].y));
  // Offsets in font units are y up, positions in px y down: MAI EK stacked on
  // SARA I is moved down in font units, so its y is positive.
  const std::string stacked = "\u0E01\u0E34\u0E48";
  const std::vector<ShapedGlyph> units = shape_glyphs(fonts(), stacked, false);
  const ShapedRun px = shape_uncached(fonts(), stacked, {20.0f, false, 0.0f});
  ASSERT_EQ(units.size(), 3u);
  ASSERT_EQ(px.glyphs.size(), 3u);
  ASSERT_LT(units[2].y_offset, 0.0f);
  const float s = 20.0f / fonts().faces[0].font.units_per_em;
  EXPECT_GT(px.glyphs[2].y, 0.0f);
  EXPECT_FLOAT_EQ(px.glyphs[2].y, -units[2].y_offset * s);
  EXPECT_FLOAT_EQ(px.glyphs[2].x, units[0].advance * s + units[2].x_offset * s);
}

TEST(ShapeCache, KeysQuantizeTo64thsAndTheCacheClearsWhenFull) {
  EXPECT_EQ(shape_key("x", {16.0f, false, 0.0f}), shape_key("x", {16.01f, false, 0.0f}));
  EXPECT_NE(shape_key("x", {16.0f, false, 0.0f}), shape_key("x", {16.02f, false, 0.0f}));
  EXPECT_EQ(shape_key("x", {16.0f, false, 0.0f}).size_x64, 1024u);
  struct Q {
    float size, spacing;
    uint32_t size_x64;
    int32_t spacing_x64;
  };
  const Q qs[] = {{NAN, NAN, 0, 0},
                  {-3.0f, -1.0f, 0, -64},
                  {1e30f, 1e30f, 0xFFFFFFFFu, 0x7FFFFFFF},
                  {1.0f / 128.0f, -1e30f, 0, static_cast<int32_t>(-2147483647 - 1)}};
  for (const Q& q : qs) {
    const ShapeKey k = shape_key("t", {q.size, true, q.spacing});
    EXPECT_EQ(k.size_x64, q.size_x64) << q.size;
    EXPECT_EQ(k.letter_spacing_x64, q.spacing_x64) << q.spacing;
    EXPECT_EQ(k.bold, 1);
  }

  ShapeCache cache;
  ComputedStyle computed;
  computed.font_size = 20.0f;
  computed.bold = true;
  computed.letter_spacing = 1.5f;
  EXPECT_EQ(shape_text(fonts(), cache, "\u0E01a", computed),
            shape_uncached(fonts(), "\u0E01a", {20.0f, true, 1.5f}));
  cache.clear();
  const ShapeStyle st{16.0f, false, 0.0f};
  const ShapedRun first = shape_text(fonts(), cache, "k0", st);
  EXPECT_EQ(first, shape_uncached(fonts(), "k0", st));
  EXPECT_EQ(shape_text(fonts(), cache, "k0", {16.01f, false, 0.0f}), first);  // same entry
  EXPECT_EQ(cache.size(), 1u);
  for (int i = 1; i <= 4096; ++i) shape_text(fonts(), cache, "k" + std::to_string(i), st);
  EXPECT_EQ(cache.size(), 4097u);
  EXPECT_NE(cache.find("k0", st), nullptr);
  shape_text(fonts(), cache, "new", st);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find("k0", st), nullptr);
  EXPECT_NE(cache.find("new", st), nullptr);
}

// The glyph maps and the direct cmap built at load, on the built-in faces:
// Latin kerning, ligatures and marks, Latin-1 and beyond, Thai marks and
// SARA AM, fallback across faces, bad UTF-8.
TEST(Shape, GlyphMapsAgreeWithTheTablesOnTheBuiltInFaces) {
  const std::vector<std::string> texts = {
      "AVATAR, Toy. Wave office affluent fjord ffl fi",
      "caf\u00E9 na\u00EFve \u00C5ngstr\u00F6m \u00DF \u00A9 \u00FF\u0100\u0101 \u1EA1",
      "e\u0301\u0323 a\u0300\u0301\u0302 i\u0308 \u0301",
      "\u0E01\u0E48\u0E33 \u0E19\u0E49\u0E33\u0E1B\u0E35\u0E48 "
      "\u0E1C\u0E39\u0E49\u0E43\u0E2B\u0E0D\u0E48",
      "\u0E40\u0E27\u0E47\u0E1A\u0E40\u0E01\u0E21 Thai\u0E17\u0E35\u0E48 \u0E0D\u0E39\u0E4C "
      "\u0E4D\u0E48",
      "bad \xC3( bytes \xFF\xFE end",
      ""};
  for (size_t f = 0; f < fonts().faces.size(); ++f) {
    const Face& face = fonts().faces[f];
    std::vector<uint16_t> glyphs;
    for (char32_t c : decode_utf8(texts[f < 2 ? 3 : 0] + texts[2]))
      glyphs.push_back(face.font.glyph_index(c));
    vel::ui::testing::expect_maps_change_nothing(face, texts, glyphs, "face " + std::to_string(f));
    vel::ui::testing::expect_passes_spend_as_before(face, glyphs, "face " + std::to_string(f));
  }
}

}  // namespace
