// Random polygons through the fills, the row band, rounded rectangles and the
// blur: masks are always consistent and bounded by the cell limit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "gfx/raster.h"

namespace {

// Reads polygons, a row band and corner radii from the input, runs them through the fills and then
// blurs the mask of a rounded rectangle. The order of the Reader calls decides which bytes become
// which shape. The masks go to check, which looks at their size only and not at the coverage
// values.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  int16_t i16() { return static_cast<int16_t>(byte() << 8 | byte()); }
  // Mostly small coordinates, with now and then a hostile value.
  float coord() {
    const uint8_t kind = byte();
    // Only 5 of the 256 kinds are special, but used-up input reads as kind 0, so later coordinates
    // are NaN.
    switch (kind) {
      case 0:
        return std::numeric_limits<float>::quiet_NaN();
      case 1:
        return std::numeric_limits<float>::infinity();
      case 2:
        return -std::numeric_limits<float>::infinity();
      case 3:
        return 3e38f;
      case 4: {
        float v;
        uint8_t b[4] = {byte(), byte(), byte(), byte()};
        std::memcpy(&v, b, 4);
        return v;
      }
      default:
        // Gives -512 to just under 512 in steps of 1/64; a raw 96 becomes 1.5.
        return static_cast<float>(i16()) / 64.0f;
    }
  }
};

void check(const vel::ui::CoverageMask& m) {
  if (m.data.size() != m.width * m.height || m.data.size() > vel::ui::MAX_MASK_CELLS) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  // At least one polygon, so polys[0] below exists. It may have no points at all.
  std::vector<vel::ui::Polygon> polys(1 + r.byte() % 3);
  for (auto& p : polys) {
    const int points = r.byte() % 24;
    for (int i = 0; i < points; ++i) {
      const float x = r.coord(), y = r.coord();
      p.push_back({x, y});
    }
  }
  check(vel::ui::fill_polygons(polys));
  // Rows run from -2048 to 2047, and y0 may lie below y1 or equal it, so reversed and empty bands
  // are tried too.
  const int32_t y0 = r.i16() / 16, y1 = r.i16() / 16;
  check(vel::ui::fill_polygons_in_rows(polys, y0, y1));
  check(vel::ui::fill_polygon_in_rows(polys[0], y0, y1));
  const float radii[4] = {r.coord(), r.coord(), r.coord(), r.coord()};
  const float rx = r.coord(), ry = r.coord(), rw = r.coord(), rh = r.coord();
  const vel::ui::Polygon rr = vel::ui::rounded_rect_polygon(rx, ry, rw, rh, radii);
  const vel::ui::CoverageMask m = vel::ui::fill_polygon_in_rows(rr, -64, 256);
  check(m);
  // The blur argument runs from 0 to 15.9375.
  check(vel::ui::box_blur_mask(m, static_cast<float>(r.byte()) / 16.0f));
  return 0;
}
