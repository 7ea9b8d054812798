// Coverage masks: exact values for small shapes, the band variant, the cell
// limit and degenerate or hostile coordinates.
#include "gfx/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using vel::ui::CoverageMask;
using vel::ui::fill_polygons;
using vel::ui::fill_polygons_in_rows;
using vel::ui::Point;
using vel::ui::Polygon;

Polygon rect(float x0, float y0, float x1, float y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Polygon reversed(Polygon p) { return Polygon(p.rbegin(), p.rend()); }

std::vector<uint8_t> row(const CoverageMask& m, uint64_t r) {
  return {m.data.begin() + static_cast<long>(r * m.width),
          m.data.begin() + static_cast<long>((r + 1) * m.width)};
}

TEST(RasterFill, ExactMasks) {
  struct Case {
    const char* name;
    std::vector<Polygon> polys;
    uint64_t w, h;
    int32_t x, y;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {"unit square", {rect(10, 10, 11, 11)}, 3, 2, 10, 10, {255, 0, 0, 0, 0, 0}},
      {"half square", {rect(10, 10, 10.5f, 11)}, 3, 2, 10, 10, {128, 0, 0, 0, 0, 0}},
      {"quarter-pixel rectangle",
       {rect(0.25f, 0.25f, 2.75f, 1.75f)},
       5,
       3,
       0,
       0,
       {143, 191, 143, 0, 0, 143, 191, 143, 0, 0, 0, 0, 0, 0, 0}},
      // The reversed inner contour cuts a hole of half coverage in the middle columns.
      {"ring",
       {rect(0, 0, 4, 2), reversed(rect(1, 0.5f, 3, 1.5f))},
       6,
       3,
       0,
       0,
       {255, 128, 128, 255, 0, 0, 255, 128, 128, 255, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Same orientation overlapping: saturates instead of wrapping.
      {"overlap saturates", {rect(0, 0, 1, 1), rect(0, 0, 1, 1)}, 3, 2, 0, 0, {255, 0, 0, 0, 0, 0}},
      {"negative origin", {rect(-2, -1, -1, 0)}, 3, 2, -2, -1, {255, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CoverageMask m = fill_polygons(c.polys);
    EXPECT_EQ(m.width, c.w);
    EXPECT_EQ(m.height, c.h);
    EXPECT_EQ(m.x, c.x);
    EXPECT_EQ(m.y, c.y);
    EXPECT_EQ(m.data, c.data);
  }
}

TEST(RasterFill, DegenerateInputGivesEmptyMask) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<Polygon> polys;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"empty polygon", {Polygon{}}},
      {"single point", {{{3, 4}}}},
      {"horizontal line", {{{0, 5}, {10, 5}, {20, 5}}}},
      {"vertical line", {{{5, 0}, {5, 10}}}},
      {"too many cells", {rect(0, 0, 4001, 4001)}},
      {"huge coordinates", {rect(-3e38f, -3e38f, 3e38f, 3e38f)}},
      {"infinite coordinates", {rect(-inf, 0, inf, 10)}},
      {"all NaN", {{{nan, nan}, {nan, nan}, {nan, nan}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CoverageMask m = fill_polygons(c.polys);
    EXPECT_TRUE(m.empty());
    EXPECT_TRUE(m.data.empty());
    EXPECT_EQ(m.x, 0);
    EXPECT_EQ(m.y, 0);
  }
  // Just under the limit still fills.
  EXPECT_FALSE(fill_polygons(std::vector<Polygon>{rect(0, 0, 3998, 3999)}).empty());
}

TEST(RasterFill, StrayNaNPointStaysInsideTheMask) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Polygon> polys = {{{0, 0}, {8, 0}, {nan, 4}, {8, 8}, {0, 8}}};
  const CoverageMask m = fill_polygons(polys);  // ASan would catch a write outside the buffer
  EXPECT_EQ(m.width, 10u);
  EXPECT_EQ(m.height, 9u);
}

TEST(RasterFill, CoverageMatchesAreaOfAnEdgeAcrossManyCells) {
  // A right triangle over 8 x 4 pixels: each row's coverage adds up to the
  // triangle's area within that row.
  const std::vector<Polygon> polys = {{{0, 0}, {8, 4}, {0, 4}}};
  const CoverageMask m = fill_polygons(polys);
  ASSERT_EQ(m.width, 10u);
  for (uint64_t r = 0; r < 4; ++r) {
    double sum = 0;
    for (uint8_t v : row(m, r)) sum += v / 255.0;
    const double expected = 2.0 * r + 1.0;  // width at mid-row
    EXPECT_NEAR(sum, expected, 0.02) << "row " << r;
  }
}

TEST(RasterRows, BandContainingTheShapeEqualsTheFullFill) {
  const std::vector<Polygon> polys = {rect(0.25f, 0.25f, 2.75f, 1.75f)};
  const CoverageMask full = fill_polygons(polys);
  const CoverageMask band = fill_polygons_in_rows(polys, -5, 10);
  EXPECT_EQ(band.data, full.data);
  EXPECT_EQ(band.width, full.width);
  EXPECT_EQ(band.height, full.height);
  EXPECT_EQ(band.x, full.x);
  EXPECT_EQ(band.y, full.y);
}

TEST(RasterRows, BandCutsRowsAndRestartsTheSumPerRow) {
  // Rows 2..4 of a 6-row rectangle, plus a ring whose inner contour must keep
  // its hole inside the band.
  const Polygon outer = rect(0, 0, 4, 6);
  const Polygon inner = reversed(rect(1, 1, 3, 5));
  const CoverageMask m = fill_polygons_in_rows(std::vector<Polygon>{outer, inner}, 2, 4);
  EXPECT_EQ(m.y, 2);
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.height, 2u);
  EXPECT_EQ(m.width, 6u);
  for (uint64_t r = 0; r < 2; ++r)
    EXPECT_EQ(row(m, r), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0}));

  EXPECT_TRUE(fill_polygons_in_rows(std::vector<Polygon>{outer}, 20, 30).empty());
  EXPECT_TRUE(fill_polygons_in_rows(std::vector<Polygon>{}, 0, 10).empty());
  const CoverageMask one = vel::ui::fill_polygon_in_rows(outer, 5, 100);
  EXPECT_EQ(one.y, 5);
  EXPECT_EQ(one.height, 2u);  // row 5 and the extra row below the shape
  EXPECT_EQ(row(one, 0), (std::vector<uint8_t>{255, 255, 255, 255, 0, 0}));
}

TEST(RasterRows, HugeShapeInNarrowBandIsBoundedByTheBand) {
  const float inf = std::numeric_limits<float>::infinity();
  // An enormous height is fine when the band is small; infinite width is not.
  const CoverageMask tall =
      fill_polygons_in_rows(std::vector<Polygon>{rect(0, -1e30f, 3, 1e30f)}, 0, 2);
  EXPECT_EQ(tall.height, 2u);
  EXPECT_EQ(row(tall, 0), (std::vector<uint8_t>{255, 255, 255, 0, 0}));
  EXPECT_TRUE(fill_polygons_in_rows(std::vector<Polygon>{rect(-inf, 0, inf, 3)}, 0, 2).empty());
  EXPECT_TRUE(fill_polygons_in_rows(std::vector<Polygon>{rect(0, 0, 1e9f, 3e9f)}, 0, 1000).empty());
}

TEST(RoundedRect, CornerPointCounts) {
  struct Case {
    const char* name;
    float w, h;
    float radii[4];
    size_t points;
  };
  const Case cases[] = {
      {"radius clamped to half the smaller side", 10, 4, {5, 5, 5, 5}, 12},
      {"square corner is one point", 10, 4, {0, 5, 5, 5}, 10},
      // Clamped alone to 2 (n = 2); scaling it against its neighbours would keep 4 (n = 4).
      {"radius clamped on its own", 10, 4, {4, 0, 0, 0}, 3 + 3},
      {"negative radius is a square corner", 10, 4, {-3, 0, 0, 0}, 4},
      {"segment count capped", 100, 100, {40, 0, 0, 0}, 25 + 3},
      {"empty width", 0, 4, {1, 1, 1, 1}, 0},
      {"negative height", 4, -1, {1, 1, 1, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vel::ui::rounded_rect_polygon(0, 0, c.w, c.h, c.radii).size(), c.points);
  }
}

TEST(RoundedRect, ArcsRunClockwiseFromEachCorner) {
  const float radii[4] = {2, 0, 0, 0};
  const Polygon p = vel::ui::rounded_rect_polygon(10, 20, 10, 4, radii);
  ASSERT_EQ(p.size(), 6u);
  EXPECT_NEAR(p[0].x, 10, 1e-5);  // angle pi: left of the centre (12, 22)
  EXPECT_NEAR(p[0].y, 22, 1e-5);
  EXPECT_NEAR(p[2].x, 12, 1e-5);  // angle 3pi/2: above it
  EXPECT_NEAR(p[2].y, 20, 1e-5);
  EXPECT_FLOAT_EQ(p[3].x, 20);
  EXPECT_FLOAT_EQ(p[3].y, 20);
  EXPECT_FLOAT_EQ(p[5].x, 10);
  EXPECT_FLOAT_EQ(p[5].y, 24);
}

TEST(BoxBlur, SmallSigmaKeepsTheMask) {
  const CoverageMask m = fill_polygons(std::vector<Polygon>{rect(0, 0, 2, 2)});
  const CoverageMask b = vel::ui::box_blur_mask(m, 0.29f);
  EXPECT_EQ(b.data, m.data);
  EXPECT_EQ(b.width, m.width);
}

TEST(BoxBlur, SigmaOneIsOneBoxOfWidthThree) {
  // pad 3, two passes left out, one 3-wide box on rows then columns.
  CoverageMask m;
  m.data = {255};
  m.width = m.height = 1;
  m.x = 5;
  m.y = 7;
  const CoverageMask b = vel::ui::box_blur_mask(m, 1.0f);
  EXPECT_EQ(b.width, 7u);
  EXPECT_EQ(b.height, 7u);
  EXPECT_EQ(b.x, 2);
  EXPECT_EQ(b.y, 4);
  // 255 / 9 spread over the 3 x 3 block around the centre.
  for (uint64_t r = 0; r < 7; ++r)
    for (uint64_t c = 0; c < 7; ++c) {
      const bool inside = r >= 2 && r <= 4 && c >= 2 && c <= 4;
      EXPECT_EQ(b.data[r * 7 + c], inside ? 28 : 0) << r << "," << c;
    }
}

TEST(BoxBlur, HugeOrInfiniteSigmaGivesEmptyMask) {
  CoverageMask m;
  m.data = {255};
  m.width = m.height = 1;
  EXPECT_TRUE(vel::ui::box_blur_mask(m, 1e6f).empty());
  EXPECT_TRUE(vel::ui::box_blur_mask(m, std::numeric_limits<float>::infinity()).empty());
}

}  // namespace
