// Coverage rasteriser: closed polygons in device pixels become anti-aliased
// 8-bit coverage masks. Coverage is the exact signed area inside each pixel,
// accumulated per cell and integrated along the rows (no super-sampling).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vel::ui {

// A point or offset in the plane: device pixels here, font units in glyph outlines.
struct Point {
  float x = 0.0f;
  float y = 0.0f;
};

// Implicitly closed: the last point joins the first. The signed areas of all
// polygons of one fill add up, so an opposite-orientation contour cuts a hole.
using Polygon = std::vector<Point>;

// Width x height coverage bytes, row-major (0 = uncovered, 255 = full);
// x, y is the device pixel of the first cell. The empty mask is all zeros.
struct CoverageMask {
  std::vector<uint8_t> data;
  uint64_t width = 0;
  uint64_t height = 0;
  int32_t x = 0;
  int32_t y = 0;

  bool empty() const { return width == 0 || height == 0; }
};

// No mask or blur buffer ever holds more cells than this.
inline constexpr uint64_t MAX_MASK_CELLS = 16'000'000;

// The mask over the bounding box of all points; the empty mask when there is
// nothing to fill or the box exceeds MAX_MASK_CELLS.
CoverageMask fill_polygons(std::span<const Polygon> polygons);

// The same fill limited to device rows y0 <= y < y1. Given one polygon, or a
// ring's outer contour followed by its reversed inner contour.
CoverageMask fill_polygons_in_rows(std::span<const Polygon> polygons, int32_t y0, int32_t y1);
CoverageMask fill_polygon_in_rows(const Polygon& polygon, int32_t y0, int32_t y1);

// Adds one edge, in buffer coordinates, to an accumulation buffer of w x h
// cells (plus four spare cells). Every caller passes w >= 3.
void accumulate_line(float* acc, uint64_t w, uint64_t h, float x0, float y0, float x1, float y1);

// The polygon of a rectangle with rounded corners; radii in the order
// top-left, top-right, bottom-right, bottom-left, each clamped on its own.
Polygon rounded_rect_polygon(float x, float y, float w, float h, const float (&radii)[4]);

// Three box filters approximating a Gaussian of `sigma` device pixels; the
// result is padded by ceil(3 sigma) on every side.
CoverageMask box_blur_mask(const CoverageMask& mask, float sigma);

}  // namespace vel::ui
