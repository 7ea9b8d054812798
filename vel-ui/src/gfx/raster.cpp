/*
 * Turns closed polygons into 8-bit coverage masks, builds rounded rectangles as such polygons and
 * blurs finished masks. A fill measures the bounds of the points, sizes a float buffer from them,
 * lets accumulate_line add the signed area changes of each edge, and then sums the cells from left
 * to right into coverage bytes. Until that last sum the cells hold differences, not coverage.
 * Bounds pass through saturating casts and sizes are checked against MAX_MASK_CELLS before a
 * buffer is allocated, so extreme coordinates end in an empty mask and not in a huge allocation.
 */
#include "gfx/raster.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace vel::ui {

namespace {

// Saturating float-to-integer casts: NaN gives 0, out-of-range values the
// nearest limit.
int64_t sat_i64_range(float v, int64_t lo, int64_t hi) {
  if (!(v == v)) return 0;
  if (v <= static_cast<float>(lo)) return lo;
  // The largest int32 becomes 2147483648 as a float, one above the real limit. Comparing with >=
  // catches that value too, so the cast below only sees floats that fit.
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int64_t>(v);
}

int32_t sat_i32(float v) {
  return static_cast<int32_t>(
      sat_i64_range(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

uint64_t sat_u64(float v) {
  // Written as a negated comparison so that NaN, zero and negatives all give 0.
  if (!(v > 0.0f)) return 0;
  if (v >= 18446744073709551615.0f) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

// fmin/fmax semantics (a NaN operand yields the other one) without the libm
// calls the compiler emits for std::fmin/std::fmax on the hot paths.
inline float min_f(float a, float b) { return (a < b || b != b) ? a : b; }
inline float max_f(float a, float b) { return (a > b || b != b) ? a : b; }

float clampf(float v, float lo, float hi) { return min_f(max_f(v, lo), hi); }

// The sign is dropped, so either winding fills alike, and sums above 1 from overlapping contours
// stay at full. Adding 0.5 rounds to nearest: 0.5 becomes 128.
uint8_t coverage_byte(float s) {
  return static_cast<uint8_t>(clampf(min_f(std::fabs(s), 1.0f) * 255.0f + 0.5f, 0.0f, 255.0f));
}

// Starts inverted, so the first point sets every limit and an untouched range has a negative
// extent. NaN coordinates are ignored by min_f and max_f but still set `any`.
struct Bounds {
  float min_x = FLT_MAX, min_y = FLT_MAX, max_x = -FLT_MAX, max_y = -FLT_MAX;
  bool any = false;

  void add_y(const Polygon& p) {
    for (const Point& q : p) {
      min_y = min_f(min_y, q.y);
      max_y = max_f(max_y, q.y);
      any = true;
    }
  }
  void add(const Polygon& p) {
    for (const Point& q : p) {
      min_x = min_f(min_x, q.x);
      max_x = max_f(max_x, q.x);
      min_y = min_f(min_y, q.y);
      max_y = max_f(max_y, q.y);
      any = true;
    }
  }
};

// Width of the buffer for an x range: ceil(max) - floor(min) + 2 cells, or 0
// when it would exceed the cell limit on its own.
int64_t buffer_width(float min_x, float max_x, int32_t& x0) {
  x0 = sat_i32(std::floor(min_x));
  // Taken in 64 bits because the difference of two saturated 32-bit values can overflow. The range
  // 2.3 to 5.1 gives 6 - 2 + 2 = 6 cells. The result is at least 1; the upper limit is left to
  // within_cell_limit.
  const int64_t w = int64_t{sat_i32(std::ceil(max_x))} - x0 + 2;
  return w < 1 ? 1 : w;
}

bool within_cell_limit(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) return false;
  const auto uw = static_cast<uint64_t>(w), uh = static_cast<uint64_t>(h);
  // Each side is tested first, so the product of the two cannot wrap around.
  return uw <= MAX_MASK_CELLS && uh <= MAX_MASK_CELLS && uw * uh <= MAX_MASK_CELLS;
}

void accumulate(std::vector<float>& acc, uint64_t w, uint64_t h, const Polygon& p, float dx,
                float dy) {
  const size_t n = p.size();
  if (n < 2) return;
  for (size_t i = 0; i < n; ++i) {
    const Point& a = p[i];
    // The last point pairs with the first. This closing edge is what makes the contributions in a
    // row cancel out.
    const Point& b = p[i + 1 == n ? 0 : i + 1];
    accumulate_line(acc.data(), w, h, a.x + dx, a.y + dy, b.x + dx, b.y + dy);
  }
}

}  // namespace

void accumulate_line(float* acc, uint64_t w, uint64_t h, float x0, float y0, float x1, float y1) {
  // A horizontal edge changes no coverage, and its slope would divide by almost zero.
  if (std::fabs(y0 - y1) < 1e-9f) return;
  // Downward edges add and upward edges subtract, so the two sides of a shape open and close the
  // covered run.
  const float dir = y0 < y1 ? 1.0f : -1.0f;
  float xt = x0, yt = y0, xb = x1, yb = y1;
  if (y0 > y1) {
    xt = x1, yt = y1, xb = x0, yb = y0;
  }
  const float dxdy = (xb - xt) / (yb - yt);
  const uint64_t r0 = sat_u64(max_f(yt, 0.0f));
  const uint64_t r1 = std::min(h, sat_u64(std::ceil(yb)));
  if (r0 >= r1) return;
  // An edge starting above the buffer is moved along its slope to y = 0, as rows above are not
  // visited.
  float x = yt < 0.0f ? xt - yt * dxdy : xt;
  // Leaves room for the cell right of the edge: with w = 10 the limit is 8.999, so i0 is at most 8
  // and i0 + 1 is still in the row.
  const float xm = static_cast<float>(w) - 1.001f;
  for (uint64_t l = r0; l < r1; ++l) {
    const float lf = static_cast<float>(l);
    // The height of the edge inside this row, less than 1 where it starts or ends in it.
    const float dy = min_f(yb, lf + 1.0f) - max_f(yt, lf);
    const float xn = x + dxdy * dy;
    const float d = dir * dy;
    const float xa = clampf(min_f(x, xn), 0.0f, xm);
    const float xz = clampf(max_f(x, xn), 0.0f, xm);
    const float fxa = std::floor(xa);
    const uint64_t i0 = static_cast<uint64_t>(fxa);
    const uint64_t i1 = static_cast<uint64_t>(std::ceil(xz));
    float* row = acc + l * w;
    // The edge stays within one cell column here. A full-height vertical edge at x = 1.25 has m =
    // 0.25, so cell 1 gets 0.75 and cell 2 gets 0.25; the running sum is then 0.75 and 1 from
    // there on.
    if (i1 <= i0 + 1) {
      const float m = (xa + xz) * 0.5f - fxa;
      row[i0] += d - d * m;
      row[i0 + 1] += d * m;
    } else {
      // The edge crosses several columns, and the shares of `d` must add up to `d`. From x = 0.5
      // to 2.5 with d = 1, s is 0.5, a0 and am are 0.0625 and a1 is 0.5, so the four cells get
      // 0.0625, 0.4375, 0.4375 and 0.0625.
      const float s = 1.0f / (xz - xa);
      const float f0 = xa - fxa;
      const float a0 = 0.5f * s * (1.0f - f0) * (1.0f - f0);
      const float f1 = xz - std::ceil(xz) + 1.0f;
      const float am = 0.5f * s * f1 * f1;
      row[i0] += d * a0;
      if (i1 == i0 + 2) {
        row[i0 + 1] += d * (1.0f - a0 - am);
      } else {
        const float a1 = s * (1.5f - f0);
        row[i0 + 1] += d * (a1 - a0);
        const float ds = d * s;
        for (uint64_t i = i0 + 2; i < i1 - 1; ++i) row[i] += ds;
        const float a2 = a1 + static_cast<float>(i1 - i0 - 3) * s;
        row[i1 - 1] += d * (1.0f - a2 - am);
      }
      row[i1] += d * am;
    }
    x = xn;
  }
}

CoverageMask fill_polygons(std::span<const Polygon> polygons) {
  Bounds b;
  for (const Polygon& p : polygons) b.add(p);
  if (!b.any || b.max_x - b.min_x < 0.0001f || b.max_y - b.min_y < 0.0001f) return {};
  int32_t x0;
  const int64_t w = buffer_width(b.min_x, b.max_x, x0);
  const int32_t y0 = sat_i32(std::floor(b.min_y));
  int64_t h = int64_t{sat_i32(std::ceil(b.max_y))} - y0 + 1;
  if (h < 1) h = 1;
  if (!within_cell_limit(w, h)) return {};
  const auto uw = static_cast<uint64_t>(w), uh = static_cast<uint64_t>(h);
  const uint64_t cells = uw * uh;
  // The spare cells take writes that land just past the last row.
  std::vector<float> acc(cells + 4, 0.0f);
  const float dx = -static_cast<float>(x0), dy = -static_cast<float>(y0);
  for (const Polygon& p : polygons) accumulate(acc, uw, uh, p, dx, dy);

  CoverageMask m;
  m.data.resize(cells);
  float s = 0.0f;
  for (uint64_t i = 0; i < cells; ++i) {
    // The sum runs on from row to row: the edges of closed polygons cancel within each row, so it
    // is back near zero at the row's end.
    s += acc[i];
    m.data[i] = coverage_byte(s);
  }
  m.width = uw;
  m.height = uh;
  m.x = x0;
  m.y = y0;
  return m;
}

CoverageMask fill_polygons_in_rows(std::span<const Polygon> polygons, int32_t y0, int32_t y1) {
  Bounds b;
  // Only the first two polygons set the vertical range, which suffices for the ring or single
  // contour this function is given.
  if (!polygons.empty()) b.add_y(polygons[0]);
  if (polygons.size() >= 2) b.add_y(polygons[1]);
  if (!b.any) return {};
  const int64_t top = sat_i32(std::floor(b.min_y));
  const int64_t bottom = int64_t{sat_i32(std::ceil(b.max_y))} + 1;
  // When the band holds the whole shape, the plain fill gives the same rows without copying the
  // points.
  if (top >= y0 && bottom <= y1) return fill_polygons(polygons);
  const int64_t a = std::max<int64_t>(y0, top);
  const int64_t e = std::min<int64_t>(bottom, y1);
  // The rows to fill are a <= y < e. A shape from y = 10 to 20 asked for rows 12 to 15 has top 10
  // and bottom 21, which leaves a = 12 and e = 15, three rows.
  if (a >= e) return {};

  const float shift = static_cast<float>(a);
  std::vector<Polygon> copies(polygons.begin(), polygons.end());
  Bounds bx;
  for (Polygon& p : copies) {
    // Moves the band's first row to buffer row 0, so accumulate_line cuts off what lies above and
    // below it.
    for (Point& q : p) q.y -= shift;
    bx.add(p);
  }
  if (!bx.any || bx.max_x - bx.min_x < 0.0001f) return {};
  int32_t x0;
  const int64_t w = buffer_width(bx.min_x, bx.max_x, x0);
  const int64_t h = e - a;
  if (!within_cell_limit(w, h)) return {};
  const auto uw = static_cast<uint64_t>(w), uh = static_cast<uint64_t>(h);
  std::vector<float> acc(uw * uh + 4, 0.0f);
  const float dx = -static_cast<float>(x0);
  for (const Polygon& p : copies) accumulate(acc, uw, uh, p, dx, 0.0f);

  CoverageMask m;
  m.data.resize(uw * uh);
  for (uint64_t r = 0; r < uh; ++r) {
    // Restarted in each row, so rounding errors do not carry over into the next one.
    float s = 0.0f;
    const float* in = acc.data() + r * uw;
    uint8_t* out = m.data.data() + r * uw;
    for (uint64_t i = 0; i < uw; ++i) {
      s += in[i];
      out[i] = coverage_byte(s);
    }
  }
  m.width = uw;
  m.height = uh;
  m.x = x0;
  m.y = static_cast<int32_t>(a);
  return m;
}

CoverageMask fill_polygon_in_rows(const Polygon& polygon, int32_t y0, int32_t y1) {
  const Polygon copy[1] = {polygon};
  return fill_polygons_in_rows(copy, y0, y1);
}

Polygon rounded_rect_polygon(float x, float y, float w, float h, const float (&radii)[4]) {
  Polygon out;
  if (w <= 0.0f || h <= 0.0f) return out;
  // Half the shorter side is the largest radius at which neighbouring arcs do not overlap.
  const float rmax = min_f(w * 0.5f, h * 0.5f);
  const Point corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  // Start angles of the quarter arcs. With y pointing down, growing angles run clockwise on
  // screen, in the same order as the corners.
  const float starts[4] = {3.1415927f, 4.712389f, 0.0f, 1.5707964f};
  for (int c = 0; c < 4; ++c) {
    const float r = min_f(max_f(radii[c], 0.0f), rmax);
    if (r == 0.0f) {
      out.push_back(corners[c]);
      continue;
    }
    const float cx = (c == 0 || c == 3) ? x + r : x + w - r;
    const float cy = (c == 0 || c == 1) ? y + r : y + h - r;
    // Larger arcs get more segments: radius 12 gives 9.6, rounded up to 10 segments and 11 points.
    const int n = static_cast<int>(sat_i64_range(std::ceil(0.8f * r), 2, 24));
    for (int k = 0; k <= n; ++k) {
      const float t = static_cast<float>(k) * 1.5707964f / static_cast<float>(n) + starts[c];
      out.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
    }
  }
  return out;
}

CoverageMask box_blur_mask(const CoverageMask& mask, float sigma) {
  if (sigma < 0.3f) return mask;
  const uint64_t pad = sat_u64(std::ceil(3.0f * sigma));
  if (pad > MAX_MASK_CELLS || mask.width > MAX_MASK_CELLS || mask.height > MAX_MASK_CELLS)
    return {};
  const uint64_t w = mask.width + 2 * pad, h = mask.height + 2 * pad;
  if (w * h > MAX_MASK_CELLS || w == 0 || h == 0) return {};

  std::vector<float> buf(w * h, 0.0f);
  for (uint64_t r = 0; r < mask.height; ++r)
    for (uint64_t c = 0; c < mask.width; ++c)
      buf[(r + pad) * w + c + pad] = mask.data[r * mask.width + c];

  const float s12 = 12.0f * sigma * sigma;
  // The ideal width of three equal boxes is lowered to an odd number so that each box has a
  // centre. `m` passes use this width and the rest the next odd one. Sigma 2 gives 4.12, then 4,
  // then 3, and m = 2, so the passes are 3, 3 and 5 wide.
  int64_t wl = sat_i64_range(std::floor(std::sqrt(s12 / 3.0f + 1.0f)), 0, 1 << 30);
  if (wl < 1) wl = 1;
  if (wl % 2 == 0) wl -= 1;
  const int64_t wu = wl + 2;
  const float wlf = static_cast<float>(wl);
  const int64_t m =
      sat_i32(std::round((s12 - 3.0f * wlf * wlf - 12.0f * wlf - 9.0f) / (-4.0f * wlf - 4.0f)));

  std::vector<float> line(std::max(w, h));
  // One box pass over n samples spaced `stride` apart, starting at `base`.
  auto box = [&](uint64_t base, uint64_t stride, uint64_t n, uint64_t r, float size) {
    float sum = 0.0f;
    // The window of sample i spans i - r to i + r. Samples outside the buffer count as zero but
    // still divide by the full size, so edges fade out.
    for (uint64_t i = 0; i <= std::min(n - 1, r); ++i) sum += buf[base + i * stride];
    for (uint64_t i = 0; i < n; ++i) {
      line[i] = sum / size;
      if (i + r + 1 < n) sum += buf[base + (i + r + 1) * stride];
      if (i >= r) sum -= buf[base + (i - r) * stride];
    }
    // Written back only after the pass, because the sliding sum still subtracts unblurred samples
    // from behind.
    for (uint64_t i = 0; i < n; ++i) buf[base + i * stride] = line[i];
  };
  for (int64_t k = 0; k < 3; ++k) {
    const int64_t size = k < m ? wl : wu;
    const int64_t r = (size - 1) / 2;
    if (r == 0) continue;
    const auto ur = static_cast<uint64_t>(r);
    const float fs = static_cast<float>(size);
    for (uint64_t row = 0; row < h; ++row) box(row * w, 1, w, ur, fs);
    for (uint64_t col = 0; col < w; ++col) box(col, w, h, ur, fs);
  }

  CoverageMask out;
  out.data.resize(w * h);
  for (uint64_t i = 0; i < w * h; ++i)
    out.data[i] = static_cast<uint8_t>(clampf(min_f(buf[i] + 0.5f, 255.0f), 0.0f, 255.0f));
  out.width = w;
  out.height = h;
  const auto ipad = static_cast<int64_t>(pad);
  out.x = static_cast<int32_t>(
      std::max<int64_t>(int64_t{mask.x} - ipad, std::numeric_limits<int32_t>::min()));
  out.y = static_cast<int32_t>(
      std::max<int64_t>(int64_t{mask.y} - ipad, std::numeric_limits<int32_t>::min()));
  return out;
}

}  // namespace vel::ui
