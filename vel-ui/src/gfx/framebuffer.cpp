/*
 * Blends source-over colour into a premultiplied RGBA byte frame, from coverage masks or from
 * scaled images. Each drawing call first cuts its area down to 64-bit pixel ranges inside both
 * clip and frame, and returns if nothing is left; the loops then index rows without further checks
 * on the frame. Mask blends take a straight colour, either fixed or computed per pixel centre by a
 * gradient or border shader, and scale it by coverage, opacity and alpha. Image drawing picks one
 * mip level, samples it bilinearly and mixes texels that are already premultiplied. All of this
 * relies on the pixel buffer holding exactly width x height x 4 bytes, which resizing sets up.
 */
#include "gfx/framebuffer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vel::ui {

namespace {

// fmin and fmax return the other operand when one is NaN, so clamp_f turns a NaN value into `lo`.
float min_f(float a, float b) { return std::fmin(a, b); }
float max_f(float a, float b) { return std::fmax(a, b); }
float clamp_f(float v, float lo, float hi) { return min_f(max_f(v, lo), hi); }

int64_t max_i64(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t min_i64(int64_t a, int64_t b) { return a < b ? a : b; }

// Pixel ranges of one blend: [x0, x1) x [y0, y1), already inside frame and clip.
struct Span2 {
  int64_t x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Where a mask placed at (mx, my) meets the clip and the frame. 64-bit: mask
// sizes and offsets may add up past the i32 range.
inline Span2 mask_span(const CoverageMask& mask, int64_t mx, int64_t my, const ClipRect& clip,
                       uint64_t width, uint64_t height) {
  const int64_t mw = static_cast<int64_t>(mask.width), mh = static_cast<int64_t>(mask.height);
  // The start is never below mx or my and the end never beyond the mask, so callers can index
  // coverage with x - mx and y - my unchecked.
  return {max_i64(max_i64(clip.x0, mx), 0), max_i64(max_i64(clip.y0, my), 0),
          min_i64(min_i64(clip.x1, mx + mw), static_cast<int64_t>(width)),
          min_i64(min_i64(clip.y1, my + mh), static_cast<int64_t>(height))};
}

// One source-over step for a pixel at strength c of the straight colour (r, g, b, 1).
inline void blend_pixel(uint8_t* d, float c, float sr, float sg, float sb) {
  const float keep = 1.0f - c;
  // The straight colour is premultiplied here by c. Adding 0.5 before the truncating cast rounds
  // half up: d = 100, c = 0.5, sr = 1 gives 50 + 127.5 + 0.5 = 178.
  d[0] = saturate_u8(static_cast<float>(d[0]) * keep + sr * c * 255.0f + 0.5f);
  d[1] = saturate_u8(static_cast<float>(d[1]) * keep + sg * c * 255.0f + 0.5f);
  d[2] = saturate_u8(static_cast<float>(d[2]) * keep + sb * c * 255.0f + 0.5f);
  d[3] = saturate_u8(static_cast<float>(d[3]) * keep + 1.0f * c * 255.0f + 0.5f);
}

std::size_t checked_bytes(uint64_t width, uint64_t height) {
  // Dividing the limit instead of multiplying the sizes keeps the test itself from overflowing. A
  // zero width skips the division and gives 0 bytes.
  if (width != 0 && height > std::numeric_limits<std::size_t>::max() / 4 / width) {
    std::fprintf(stderr, "framebuffer: %llu x %llu pixels do not fit in memory\n",
                 static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
    std::abort();
  }
  return static_cast<std::size_t>(width * height * 4);
}

}  // namespace

int32_t saturate_i32(float v) {
  if (!(v == v)) return 0;
  // Casting an out-of-range float to int is undefined, so both ends are handled first. The upper
  // test uses 2^31 because the largest int32 has no exact float.
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// ---- Shaders ------------------------------------------------------------------

LinearShader::LinearShader(const Gradient& gradient, float x, float y, float w, float h) {
  const std::size_t n = gradient.stops.size();
  positions.reserve(n);
  colors.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const GradientStop& stop = gradient.stops[i];
    // Stops without a position are spread evenly by index: three of them get 0, 0.5 and 1. A lone
    // one gets 0 / 0 = NaN, which is harmless because linear_shader then falls through to its
    // last, and only, colour.
    float p = stop.position ? *stop.position : static_cast<float>(i) / static_cast<float>(n - 1);
    // A stop placed before its predecessor is pulled up to it, so 0.6, 0.3 becomes 0.6, 0.6. The
    // search in linear_shader needs this order.
    if (i > 0 && p < positions[i - 1]) p = positions[i - 1];
    positions.push_back(p);
    colors.push_back(stop.color);
  }
  const float a = gradient.angle_deg * 0.017453292f;
  // Device y grows downwards, hence the minus on the cosine: 0 degrees points up and 90 degrees
  // points right.
  dir_x = std::sin(a);
  dir_y = -std::cos(a);
  // This is the box's extent along the gradient direction, so t reaches 0 and 1 at the outermost
  // corners. At 180 degrees a 100 x 40 box gives 40, and its top edge gets t = -20 / 40 + 0.5 = 0.
  const float length = std::fabs(std::cos(a) * h) + std::fabs(std::sin(a) * w);
  // A box with no extent gets 0 here, which puts every point at t = 0.5 instead of dividing by
  // zero.
  inv_length = length > 0.0f ? 1.0f / length : 0.0f;
  center_x = x + w * 0.5f;
  center_y = y + h * 0.5f;
}

Color linear_shader(const LinearShader& s, float px, float py) {
  const std::size_t n = s.positions.size();
  if (n == 0) return Color{};
  const float t = ((py - s.center_y) * s.dir_y + (px - s.center_x) * s.dir_x) * s.inv_length + 0.5f;
  if (t <= s.positions[0]) return s.colors[0];
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (t <= s.positions[i + 1]) {
      // The earlier tests failed, so t lies beyond positions[i]. Two stops at one position are
      // therefore stepped over and form a hard edge. With positions 0, 0.5, 1 and t = 0.75, i is 1
      // and f is 0.5.
      const float f = (t - s.positions[i]) / max_f(s.positions[i + 1] - s.positions[i], 0.000001f);
      const Color& c0 = s.colors[i];
      const Color& c1 = s.colors[i + 1];
      return Color{c0.r + f * (c1.r - c0.r), c0.g + f * (c1.g - c0.g), c0.b + f * (c1.b - c0.b),
                   c0.a + f * (c1.a - c0.a)};
    }
  }
  return s.colors[n - 1];
}

// Each side's distance to the point is divided by that side's width and the smallest ratio wins,
// which splits corners along the line from outer to inner corner. With top 10 and left 2, a point
// 4 below the top and 1 from the left compares 0.4 with 0.5 and belongs to the top. Ties keep the
// earlier side, and a side of zero width cannot win.
Color border_shader(const BorderShader& s, float px, float py) {
  const float inf = std::numeric_limits<float>::infinity();
  int side = 0;
  float best = inf;
  if (s.widths[0] > 0.0f) {
    const float q = (py - s.y) / s.widths[0];
    // A NaN kept in `best` would make every later comparison fail, so it becomes infinity. The
    // other sides need no such step, as a NaN ratio loses its own comparison.
    best = q == q ? q : inf;
  }
  const float q1 = s.widths[1] > 0.0f ? (s.x + s.w - px) / s.widths[1] : inf;
  if (q1 < best) best = q1, side = 1;
  const float q2 = s.widths[2] > 0.0f ? (s.y + s.h - py) / s.widths[2] : inf;
  if (q2 < best) best = q2, side = 2;
  const float q3 = s.widths[3] > 0.0f ? (px - s.x) / s.widths[3] : inf;
  if (q3 < best) best = q3, side = 3;

  float unit;
  switch (s.styles[side]) {
    case BorderStyle::Solid:
      return s.color;
    case BorderStyle::None:
      return s.transparent;
    case BorderStyle::Dashed:
      unit = 3.0f * s.widths[side];
      break;
    case BorderStyle::Dotted:
      unit = s.widths[side];
      break;
    default:
      return s.transparent;
  }
  const bool across = side == 0 || side == 2;
  const float p = across ? px - s.x : py - s.y;
  const float length = across ? s.w : s.h;
  // Dash and gap are both `unit` long, and the 0.25 centres a dash on the middle of the side. For
  // a dashed width of 2, unit is 6 and the period 12, so f runs from 0 to 0.5 between 3 pixels
  // before the middle and 3 after.
  float f = std::fmod((p - length * 0.5f) / (2.0f * unit) + 0.25f, 1.0f);
  // fmod keeps the sign of its dividend; without this shift, negative phases would all count as
  // dash.
  if (f < 0.0f) f += 1.0f;
  return f < 0.5f ? s.color : s.transparent;
}

// ---- Framebuffer --------------------------------------------------------------

Framebuffer::Framebuffer(uint64_t width, uint64_t height) { resize(width, height); }

void Framebuffer::resize(uint64_t width, uint64_t height) {
  const std::size_t bytes = checked_bytes(width, height);
  // Reassigning the whole buffer also clears old pixels, whose row stride would no longer match
  // the new width.
  pixels_.assign(bytes, 0);
  width_ = width;
  height_ = height;
}

void Framebuffer::clear() { std::memset(pixels_.data(), 0, pixels_.size()); }

void Framebuffer::clear_rect(const ClipRect& clip) {
  const int64_t x0 = max_i64(clip.x0, 0), y0 = max_i64(clip.y0, 0);
  const int64_t x1 = min_i64(clip.x1, static_cast<int64_t>(width_));
  const int64_t y1 = min_i64(clip.y1, static_cast<int64_t>(height_));
  // This must come before the memset, where a negative x1 - x0 would turn into a huge size.
  if (x0 >= x1 || y0 >= y1) return;
  for (int64_t y = y0; y < y1; ++y)
    std::memset(
        pixels_.data() + (static_cast<uint64_t>(y) * width_ + static_cast<uint64_t>(x0)) * 4, 0,
        static_cast<std::size_t>(x1 - x0) * 4);
}

// The generic blend: `shade(px, py)` gives the colour of a covered pixel.
template <class Shade>
void Framebuffer::blend_mask(const CoverageMask& mask, int32_t dx, int32_t dy, const ClipRect& clip,
                             const Shade& shade, float opacity) {
  // The loop reads coverage rows without bounds checks, so a mask with fewer bytes than its size
  // claims draws nothing.
  if (mask.empty() || mask.data.size() < mask.width * mask.height) return;
  const int64_t mx = int64_t{mask.x} + dx, my = int64_t{mask.y} + dy;
  const int64_t mw = static_cast<int64_t>(mask.width);
  const Span2 r = mask_span(mask, mx, my, clip, width_, height_);
  if (r.empty()) return;
  for (int64_t y = r.y0; y < r.y1; ++y) {
    const uint8_t* cov_row = mask.data.data() + (y - my) * mw;
    uint8_t* row = pixels_.data() + static_cast<uint64_t>(y) * width_ * 4;
    const float py = static_cast<float>(y) + 0.5f;
    for (int64_t x = r.x0; x < r.x1; ++x) {
      const uint8_t cov = cov_row[x - mx];
      if (cov == 0) continue;
      const Color color = shade(static_cast<float>(x) + 0.5f, py);
      const float c = static_cast<float>(cov) / 255.0f * opacity * color.a;
      if (c <= 0.0f) continue;
      blend_pixel(row + x * 4, c, color.r, color.g, color.b);
    }
  }
}

void Framebuffer::composite_mask(const CoverageMask& mask, int32_t dx, int32_t dy,
                                 const ClipRect& clip, const Color& color, float opacity) {
  if (mask.empty() || mask.data.size() < mask.width * mask.height) return;
  const int64_t mx = int64_t{mask.x} + dx, my = int64_t{mask.y} + dy;
  const int64_t mw = static_cast<int64_t>(mask.width);
  const Span2 r = mask_span(mask, mx, my, clip, width_, height_);
  if (r.empty()) return;
  const float strength = opacity * color.a;  // only for the quick exits below
  if (strength <= 0.0f) return;              // c <= 0 for every coverage
  // A full cell at strength exactly 1 replaces the pixel: d x 0 + s x 255 + 0.5.
  const float one = 255.0f / 255.0f * opacity * color.a;
  // `one` is computed in the same order as c in the loop, so it equals c at coverage 255 bit for
  // bit. The copied bytes then match what blend_pixel would write with keep = 0.
  const bool opaque = one == 1.0f;
  uint8_t full[4] = {0, 0, 0, 0};
  if (opaque) {
    full[0] = saturate_u8(0.0f + color.r * 1.0f * 255.0f + 0.5f);
    full[1] = saturate_u8(0.0f + color.g * 1.0f * 255.0f + 0.5f);
    full[2] = saturate_u8(0.0f + color.b * 1.0f * 255.0f + 0.5f);
    full[3] = 255;
  }
  for (int64_t y = r.y0; y < r.y1; ++y) {
    const uint8_t* cov_row = mask.data.data() + (y - my) * mw;
    uint8_t* row = pixels_.data() + static_cast<uint64_t>(y) * width_ * 4;
    for (int64_t x = r.x0; x < r.x1; ++x) {
      const uint8_t cov = cov_row[x - mx];
      if (cov == 0) continue;
      uint8_t* d = row + x * 4;
      if (cov == 255 && opaque) {
        std::memcpy(d, full, 4);
        continue;
      }
      const float c = static_cast<float>(cov) / 255.0f * opacity * color.a;
      if (c <= 0.0f) continue;
      blend_pixel(d, c, color.r, color.g, color.b);
    }
  }
}

void Framebuffer::composite_mask(const CoverageMask& mask, int32_t dx, int32_t dy,
                                 const ClipRect& clip, const LinearShader& shader, float opacity) {
  blend_mask(
      mask, dx, dy, clip, [&shader](float px, float py) { return linear_shader(shader, px, py); },
      opacity);
}

void Framebuffer::composite_mask(const CoverageMask& mask, int32_t dx, int32_t dy,
                                 const ClipRect& clip, const BorderShader& shader, float opacity) {
  blend_mask(
      mask, dx, dy, clip, [&shader](float px, float py) { return border_shader(shader, px, py); },
      opacity);
}

uint32_t mip_level_for(uint64_t width, uint64_t height, std::size_t level_count, float w, float h) {
  float s = min_f(w / static_cast<float>(width), h / static_cast<float>(height));
  uint32_t j = 0;
  // Each level is taken to be half the size of the one before, so s doubles per step. A 1000 x
  // 1000 image drawn at 200 x 200 goes 0.2, 0.4, 0.8 and stops at level 2, or at level 1 if only
  // two levels exist.
  while (s < 0.75f && j + 1 < level_count) {
    ++j;
    s *= 2.0f;
  }
  return j;
}

void Framebuffer::draw_image(std::span<const ImageLevelView> levels, float x, float y, float w,
                             float h, const CoverageMask* mask, const ClipRect& clip,
                             float opacity) {
  // NaN sizes count as empty too.
  if (!(w > 0.0f) || !(h > 0.0f) || levels.empty()) return;
  const ImageLevelView& base = levels[0];
  if (base.width == 0 || base.height == 0) return;
  // Rounding outwards takes in edge pixels that are only partly covered; ky and k weight them
  // later.
  const int64_t y0 = max_i64(max_i64(saturate_i32(std::floor(y)), clip.y0), 0);
  const int64_t y1 =
      min_i64(min_i64(saturate_i32(std::ceil(y + h)), clip.y1), static_cast<int64_t>(height_));
  const int64_t x0 = max_i64(max_i64(saturate_i32(std::floor(x)), clip.x0), 0);
  const int64_t x1 =
      min_i64(min_i64(saturate_i32(std::ceil(x + w)), clip.x1), static_cast<int64_t>(width_));
  if (x0 >= x1 || y0 >= y1) return;
  if (mask && (mask->empty() || mask->data.size() < mask->width * mask->height))
    return;  // k = 0 everywhere

  const float sx = static_cast<float>(base.width) / w;
  const float sy = static_cast<float>(base.height) / h;
  const uint32_t j = mip_level_for(base.width, base.height, levels.size(), w, h);
  const ImageLevelView& level = levels[j];
  if (level.width == 0 || level.height == 0 || level.pixels == nullptr) return;
  // sx and sy map to level 0 texels, and dividing by 2^j carries that over to the chosen level.
  const float div = static_cast<float>(uint64_t{1} << j);
  const int64_t lw = static_cast<int64_t>(level.width), lh = static_cast<int64_t>(level.height);
  const auto clamp_index = [](int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
  const auto floor_index = [](float v) -> int64_t {
    // Saturating: NaN gives 0; far values end up clamped to the level anyway.
    if (!(v == v)) return 0;
    // These limits fit in int64 with room to spare, so the cast is defined and ty + 1 or tx + 1
    // cannot overflow.
    if (v <= -1e18f) return -1000000000000000000;
    if (v >= 1e18f) return 1000000000000000000;
    return static_cast<int64_t>(std::floor(v));
  };

  for (int64_t py = y0; py < y1; ++py) {
    const float fy_px = static_cast<float>(py);
    // This is the part of the pixel row inside [y, y + h]. With y = 10.25 and h = 2, rows 10, 11
    // and 12 get 0.75, 1 and 0.25.
    const float ky = clamp_f(min_f(fy_px + 1.0f, y + h) - max_f(fy_px, y), 0.0f, 1.0f);
    if (!(ky > 0.0f)) continue;
    // Texel centres lie at half positions, hence the final -0.5. A 4-texel side drawn over 8
    // pixels from 0 gives v = 0.5 x 0.5 - 0.5 = -0.25 in the first row; ty and ty + 1 then both
    // clamp to row 0, so the edge repeats.
    const float v = (fy_px + 0.5f - y) * sy / div - 0.5f;
    const int64_t ty = floor_index(v);
    const float fy = v - std::floor(v);
    const int64_t r0 = clamp_index(ty, lh - 1), r1 = clamp_index(ty + 1, lh - 1);
    const uint8_t* row0 = level.pixels + static_cast<uint64_t>(r0 * lw) * 4;
    const uint8_t* row1 = level.pixels + static_cast<uint64_t>(r1 * lw) * 4;
    const uint8_t* mask_row = nullptr;
    // Unlike composite_mask there is no extra offset: the mask's own x and y are its device
    // position.
    const int64_t mrow = mask ? py - mask->y : 0;
    if (mask) {
      if (mrow < 0 || mrow >= static_cast<int64_t>(mask->height))
        continue;  // byte 0 outside the mask
      mask_row = mask->data.data() + mrow * static_cast<int64_t>(mask->width);
    }
    uint8_t* out = pixels_.data() + static_cast<uint64_t>(py) * width_ * 4;
    for (int64_t px = x0; px < x1; ++px) {
      const float fx_px = static_cast<float>(px);
      float k = clamp_f(min_f(fx_px + 1.0f, x + w) - max_f(fx_px, x), 0.0f, 1.0f) * ky;
      if (mask) {
        const int64_t mcol = px - mask->x;
        const uint8_t m =
            (mcol >= 0 && mcol < static_cast<int64_t>(mask->width)) ? mask_row[mcol] : 0;
        k = k * (static_cast<float>(m) / 255.0f);
      }
      if (k <= 0.0f) continue;
      const float u = (fx_px + 0.5f - x) * sx / div - 0.5f;
      const int64_t tx = floor_index(u);
      const float fx = u - std::floor(u);
      const int64_t c0 = clamp_index(tx, lw - 1), c1 = clamp_index(tx + 1, lw - 1);
      const uint8_t* p00 = row0 + c0 * 4;
      const uint8_t* p10 = row0 + c1 * 4;
      const uint8_t* p01 = row1 + c0 * 4;
      const uint8_t* p11 = row1 + c1 * 4;
      float ch[4];
      for (int i = 0; i < 4; ++i) {
        // Mixing premultiplied bytes keeps the colour of transparent texels from bleeding into
        // their neighbours.
        ch[i] = ((static_cast<float>(p11[i]) * fx + static_cast<float>(p01[i]) * (1.0f - fx)) * fy +
                 (static_cast<float>(p10[i]) * fx + static_cast<float>(p00[i]) * (1.0f - fx)) *
                     (1.0f - fy)) /
                255.0f;
      }
      k = k * opacity;
      const float a = ch[3] * k;
      if (a <= 0.0f) continue;
      uint8_t* d = out + px * 4;
      const float keep = 1.0f - a;
      // ch already includes the image's alpha, so colour is scaled by k alone, while `keep` uses
      // a. With d = 200, ch = 0.25, a = 0.5 and k = 1 the result is 100 + 63.75 + 0.5, stored as
      // 164.
      d[0] = saturate_u8(static_cast<float>(d[0]) * keep + ch[0] * k * 255.0f + 0.5f);
      d[1] = saturate_u8(static_cast<float>(d[1]) * keep + ch[1] * k * 255.0f + 0.5f);
      d[2] = saturate_u8(static_cast<float>(d[2]) * keep + ch[2] * k * 255.0f + 0.5f);
      d[3] = saturate_u8(static_cast<float>(d[3]) * keep + a * 255.0f + 0.5f);
    }
  }
}

}  // namespace vel::ui
