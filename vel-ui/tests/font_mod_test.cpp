// Faces and the font set: the built-in fonts' check values, glyph bitmaps and
// their cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "font/builtin_fonts.h"
#include "font/font_builder.h"
#include "font/mod.h"

namespace {

using namespace vel::ui;

const FontSet& builtin() { return builtin_font_set(); }

// The directory offset of a table, found independently of the parser.
uint64_t table_offset(const Font& f, const char* tag) {
  const uint16_t n = read_u16(f.bytes(), f.size(), 4);
  for (uint64_t i = 0; i < n; ++i)
    if (std::memcmp(f.bytes() + 12 + 16 * i, tag, 4) == 0)
      return read_u32(f.bytes(), f.size(), 12 + 16 * i + 8);
  return 0;
}

TEST(FontSet, BuiltInFontsMatchTheirCheckValues) {
  struct Case {
    float upem, ascender, descender, line_gap;
    uint16_t glyphs;
    bool loca_long;
    uint16_t platform, encoding, format;
  };
  const Case thai{1000, 1061, -450, 0, 459, false, 3, 1, 4};
  const Case latin{1000, 1069, -293, 0, 4503, true, 3, 10, 12};
  const Case cases[4] = {thai, thai, latin, latin};
  const FontSet& set = builtin();
  ASSERT_EQ(set.faces.size(), 4u);
  EXPECT_EQ(set.face_roles, (std::array<size_t, 4>{0, 1, 2, 3}));
  const size_t sizes[4] = {47484, 47480, 629024, 630968};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    const Face& face = set.faces[i];
    const Font& f = face.font;
    EXPECT_EQ(f.size(), sizes[i]);
    EXPECT_EQ(f.units_per_em, c.upem);
    EXPECT_EQ(f.ascender, c.ascender);
    EXPECT_EQ(f.descender, c.descender);
    EXPECT_EQ(f.line_gap, c.line_gap);
    EXPECT_EQ(f.num_glyphs, c.glyphs);
    EXPECT_EQ(f.loca_long, c.loca_long);
    EXPECT_EQ(f.cmap_format, c.format);
    // The chosen subtable is the one the (platform, encoding) record names
    // (several records may share one subtable).
    const uint64_t cmap = table_offset(f, "cmap");
    bool found = false;
    for (uint64_t j = 0; j < read_u16(f.bytes(), f.size(), cmap + 2); ++j) {
      const uint64_t r = cmap + 4 + 8 * j;
      if (cmap + read_u32(f.bytes(), f.size(), r + 4) != f.cmap_subtable) continue;
      found |= read_u16(f.bytes(), f.size(), r) == c.platform &&
               read_u16(f.bytes(), f.size(), r + 2) == c.encoding;
    }
    EXPECT_TRUE(found);
    // GDEF 1.2 with GSUB and GPOS.
    EXPECT_EQ(read_u32(f.bytes(), f.size(), f.gdef), 0x00010002u);
    EXPECT_NE(f.gsub, 0u);
    EXPECT_NE(f.gpos, 0u);
    EXPECT_GT(face.gdef_glyph_class_def, f.gdef);
    EXPECT_EQ(face.gdef_mark_glyph_sets_def == 0, read_u16(f.bytes(), f.size(), f.gdef + 12) == 0);
    EXPECT_EQ(f.hmtx, table_offset(f, "hmtx"));
    // Every built-in face has lookups for the features shaping applies.
    EXPECT_FALSE(face.gsub.selected.empty());
    EXPECT_FALSE(face.gpos.selected.empty());
    EXPECT_FALSE(face.gsub.is_gpos);
    EXPECT_TRUE(face.gpos.is_gpos);
  }
}

TEST(FontSet, BuiltInCharacterMapping) {
  struct Case {
    uint32_t c;
    uint16_t thai, latin;
  };
  const Case cases[] = {{0x0E01, 29, 0}, {0x0041, 132, 36}, {0x0020, 103, 3}};
  const FontSet& set = builtin();
  for (const Case& c : cases)
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(set.faces[i].font.glyph_index(c.c), i < 2 ? c.thai : c.latin)
          << std::hex << c.c << " face " << i;
}

TEST(FontSet, FirstFailureEndsTheLoad) {
  auto files = builtin_font_files();
  files[2] = {'O', 'T', 'T', 'O', 0, 0};
  files[3] = {0, 1, 0, 0};
  FontSetResult r = load_font_set(std::move(files));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(debug_text(r.error()), "NotTrueType");
}

TEST(FontSet, GdefSubtableOffsets) {
  using fontfix::Bytes;
  struct Case {
    const char* name;
    std::vector<uint8_t> gdef;
    uint64_t glyph_class, mark_attach, mark_sets;  // relative to GDEF, 0 absent
  };
  const Case cases[] = {
      {"1.0", Bytes().u16(1).u16(0).u16(12).u16(0).u16(0).u16(20).v, 12, 20, 0},
      {"1.0 ignores a mark set field",
       Bytes().u16(1).u16(0).u16(12).u16(0).u16(0).u16(20).u16(30).v, 12, 20, 0},
      {"1.2", Bytes().u16(1).u16(2).u16(14).u16(0).u16(0).u16(0).u16(30).v, 14, 0, 30},
      {"1.3 counts as 2 or more",
       Bytes().u16(1).u16(3).u16(0).u16(0).u16(0).u16(0).u16(18).u32(0).v, 0, 0, 18},
      {"cut short", Bytes().u16(1).u16(2).u16(8).v, 8, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // GDEF last, so a cut table ends the file.
    std::vector<uint8_t> bytes = fontfix::font_with_glyphs({{}}, {{"GDEF", c.gdef}});
    bytes.resize(bytes.size() - ((4 - c.gdef.size() % 4) % 4));
    FaceResult r = load_face(bytes);
    ASSERT_TRUE(r.ok());
    const Face& f = r.value();
    const uint64_t g = f.font.gdef;
    EXPECT_EQ(f.gdef_glyph_class_def, c.glyph_class ? g + c.glyph_class : 0);
    EXPECT_EQ(f.gdef_mark_attach_class_def, c.mark_attach ? g + c.mark_attach : 0);
    EXPECT_EQ(f.gdef_mark_glyph_sets_def, c.mark_sets ? g + c.mark_sets : 0);
  }
  FaceResult none = load_face(fontfix::font_with_glyphs({{}}));
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value().gdef_glyph_class_def, 0u);
  // Without layout tables the lookup sets are empty.
  EXPECT_TRUE(none.value().gsub.lookups.empty());
  EXPECT_TRUE(none.value().gpos.selected.empty());
}

// ---- Glyph bitmaps --------------------------------------------------------

TEST(GlyphBitmap, SizeKeySaturates) {
  struct Case {
    float size;
    uint32_t x16;
  };
  const Case cases[] = {
      {12.0f, 192},         {12.03f, 192},
      {12.07f, 193},        {0.0f, 0},
      {-3.0f, 0},           {std::numeric_limits<float>::quiet_NaN(), 0},
      {1e12f, 4294967295u}, {std::numeric_limits<float>::infinity(), 4294967295u},
  };
  for (const Case& c : cases) EXPECT_EQ(glyph_size_x16(c.size), c.x16) << c.size;
}

double mask_centroid_x(const CoverageMask& m) {
  double sum = 0, wx = 0;
  for (uint64_t r = 0; r < m.height; ++r)
    for (uint64_t c = 0; c < m.width; ++c) {
      const double v = m.data[r * m.width + c];
      sum += v;
      wx += v * (static_cast<double>(m.x) + static_cast<double>(c) + 0.5);
    }
  return wx / sum;
}

TEST(GlyphBitmap, CacheIsKeyedBySizeAndPhase) {
  FontSetResult r = load_font_set(builtin_font_files());
  ASSERT_TRUE(r.ok());
  const Face& face = r->faces[2];
  const uint16_t h = face.font.glyph_index('H');
  const GlyphBitmap a = face.glyph_bitmap(h, 12.0f, 0);
  EXPECT_EQ(face.glyph_bitmap(h, 12.03f, 0), a);  // same entry
  EXPECT_NE(face.glyph_bitmap(h, 12.07f, 0), a);
  const GlyphBitmap b = face.glyph_bitmap(h, 12.0f, 3);
  EXPECT_NE(b, a);
  EXPECT_EQ(face.glyph_cache.size(), 3u);
  EXPECT_EQ(a.use_count(), 2);  // the cache and this caller
  EXPECT_NE(a->data, b->data);
  EXPECT_NEAR(mask_centroid_x(*b) - mask_centroid_x(*a), 0.75, 0.02);
  // Glyph placement relative to the pen point: above the baseline, at the left.
  EXPECT_LT(a->y, -5);
  EXPECT_GE(a->x, 0);
  EXPECT_LE(a->x, 2);
}

TEST(GlyphBitmap, GlyphsWithoutOutlineAreEmptyAndCached) {
  FontSetResult r = load_font_set(builtin_font_files());
  ASSERT_TRUE(r.ok());
  const Face& face = r->faces[0];
  const uint16_t n = face.font.num_glyphs;
  const uint16_t space = face.font.glyph_index(' ');
  const uint16_t ko = face.font.glyph_index(0x0E01);
  struct Case {
    const char* name;
    uint16_t glyph;
    float size;
  };
  const Case cases[] = {
      {"space", space, 16},      {"id num_glyphs", n, 16},
      {"id 65535", 65535, 16},   {"size 0", ko, 0},
      {"negative size", ko, -4}, {"NaN size", ko, std::numeric_limits<float>::quiet_NaN()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GlyphBitmap b = face.glyph_bitmap(c.glyph, c.size, 1);
    EXPECT_EQ(b->width, 0u);
    EXPECT_EQ(b->height, 0u);
    EXPECT_TRUE(b->data.empty());
  }
  EXPECT_FALSE(face.glyph_bitmap(ko, 16, 0)->empty());
  EXPECT_EQ(face.glyph_cache.size(), 5u);  // sizes 0, -4 and NaN share the key size 0
}

TEST(GlyphFlatten, OffCurvePointsImplyOnCurveMidpoints) {
  // All points off the curve: starts and ends at the midpoint of the last and
  // first point; consecutive off-curve points meet at their midpoints.
  const Contour all_off = {{0, 0, false}, {10, 0, false}, {10, 10, false}, {0, 10, false}};
  const auto polys = glyph_polygons({all_off}, 1.0f, 0);
  ASSERT_EQ(polys.size(), 1u);
  const Polygon& p = polys[0];
  ASSERT_GE(p.size(), 5u);
  EXPECT_FLOAT_EQ(p.front().x, 0);
  EXPECT_FLOAT_EQ(p.front().y, -5);
  EXPECT_FLOAT_EQ(p.back().x, p.front().x);
  EXPECT_FLOAT_EQ(p.back().y, p.front().y);
  auto has = [&](float x, float y) {
    for (const Point& q : p)
      if (std::fabs(q.x - x) < 1e-4f && std::fabs(q.y - y) < 1e-4f) return true;
    return false;
  };
  EXPECT_TRUE(has(5, 0));
  EXPECT_TRUE(has(10, -5));
  EXPECT_TRUE(has(5, -10));
  // Control points themselves are never on the flattened path.
  EXPECT_FALSE(has(10, 0));
}

TEST(GlyphFlatten, StartsAtTheFirstOnCurvePointAndShiftsByPhase) {
  const Contour c = {{0, 0, false}, {4, 0, true}, {4, 4, true}, {0, 4, true}};
  const auto polys = glyph_polygons({c, {}}, 2.0f, 2);
  ASSERT_EQ(polys.size(), 1u);  // the empty contour gives no polygon
  const Polygon& p = polys[0];
  EXPECT_FLOAT_EQ(p.front().x, 8.5f);
  EXPECT_FLOAT_EQ(p.front().y, 0);
  EXPECT_FLOAT_EQ(p[1].x, 8.5f);
  EXPECT_FLOAT_EQ(p[1].y, -8);
  EXPECT_FLOAT_EQ(p.back().x, 8.5f);
  // Straight edges add one point each; the curve back to the start at least one.
  EXPECT_GE(p.size(), 5u);
}

TEST(GlyphFlatten, SegmentCountFollowsTheSecondDifference) {
  // The curve (0,0)-(50,100)-(100,0) has second difference 200 font units.
  const Contour c = {{0, 0, true}, {50, 100, false}, {100, 0, true}};
  struct Case {
    float scale;
    size_t points;  // start, the curve's segments, the closing edge's end
  };
  const Case cases[] = {
      {0.001f, 1 + 1 + 1},  // sqrt(200 / 200) = 1
      {0.016f, 1 + 4 + 1},  // sqrt(200 / 12.5) = 4
      {1.0f, 1 + 32 + 1},   // sqrt(1000) capped at 32
  };
  for (const Case& c2 : cases)
    EXPECT_EQ(glyph_polygons({c}, c2.scale, 0)[0].size(), c2.points) << c2.scale;
}

TEST(GlyphFlatten, CurvePointsAreTakenAtExactlyKOverN) {
  // B(k / n) with k / n divided in f32: k * (1 / n) rounds differently for
  // many n (5 * (1 / 6) is one ulp above 5 / 6), which moves the points.
  const Contour c = {{0, 0, true}, {333, 777, false}, {1000, 0, true}};
  const float p0x = 0, p0y = 0, p1x = 333, p1y = 777, p2x = 1000, p2y = 0;
  // Second difference 1554: n = ceil(sqrt(1554 scale / 0.2)).
  struct Case {
    float scale;
    int n;
  };
  const Case cases[] = {{0.003f, 5},  {0.004f, 6},  {0.006f, 7},
                        {0.012f, 10}, {0.016f, 12}, {0.02f, 13}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.n);
    const Polygon p = glyph_polygons({c}, k.scale, 1)[0];
    ASSERT_EQ(p.size(), static_cast<size_t>(k.n) + 2);  // start, the curve, the closing edge's end
    for (int i = 1; i <= k.n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(k.n), u = 1.0f - t;
      const float bx = u * u * p0x + 2.0f * t * u * p1x + t * t * p2x;
      const float by = u * u * p0y + 2.0f * t * u * p1y + t * t * p2y;
      EXPECT_EQ(p[static_cast<size_t>(i)].x, bx * k.scale + 0.25f) << i;
      EXPECT_EQ(p[static_cast<size_t>(i)].y, -by * k.scale) << i;
    }
  }
}

}  // namespace
