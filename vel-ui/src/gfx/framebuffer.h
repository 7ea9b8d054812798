// The page's frame and the two ways pixels get into it: a coverage mask blended
// through a shader, and a decoded image scaled into a rectangle.
//
// Pixels are bytes R, G, B, A in memory order, row-major, top row first, alpha
// premultiplied; all zero is transparent. Every blend is source-over with one
// fixed rounding rule (half up, then a saturating cast, so NaN writes 0):
// repainting any rectangle reproduces the bytes of a full repaint.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "css/style_values.h"
#include "gfx/raster.h"

namespace vel::ui {

// Device pixels; x1 and y1 excluded. Every write is limited to it and to the frame.
struct ClipRect {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  bool operator==(const ClipRect&) const = default;
};

inline ClipRect intersect(const ClipRect& a, const ClipRect& b) {
  return {a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1,
          a.y1 < b.y1 ? a.y1 : b.y1};
}

// Shaders give the straight (not premultiplied) colour at a pixel centre
// (x + 0.5, y + 0.5). They are plain functions of their context so that the
// blend loops inline them.
inline Color solid_shader(const Color& color, float, float) { return color; }

// A linear gradient over a box. Positions are non-decreasing, one per colour.
struct LinearShader {
  std::vector<float> positions;
  std::vector<Color> colors;
  float dir_x = 0.0f, dir_y = 0.0f;
  float center_x = 0.0f, center_y = 0.0f;
  float inv_length = 0.0f;

  LinearShader() = default;
  // `x, y, w, h` is the box's device rectangle; 180 degrees runs top to bottom.
  LinearShader(const Gradient& gradient, float x, float y, float w, float h);
};
Color linear_shader(const LinearShader& shader, float px, float py);

// The colour and dash pattern of the border side nearest to a point.
struct BorderShader {
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;  // border box, device pixels
  float widths[4] = {0.0f, 0.0f, 0.0f, 0.0f};    // top, right, bottom, left
  BorderStyle styles[4] = {BorderStyle::Solid, BorderStyle::Solid, BorderStyle::Solid,
                           BorderStyle::Solid};
  Color color;
  Color transparent;
};
Color border_shader(const BorderShader& shader, float px, float py);

// One mip level of an image as the frame reads it: premultiplied RGBA bytes.
struct ImageLevelView {
  const uint8_t* pixels = nullptr;  // width * height * 4
  uint64_t width = 0;               // at least 1
  uint64_t height = 0;              // at least 1
};

class Framebuffer {
 public:
  Framebuffer() = default;
  // Transparent; a size whose byte count overflows ends the program.
  Framebuffer(uint64_t width, uint64_t height);

  uint64_t width() const { return width_; }
  uint64_t height() const { return height_; }
  std::span<uint8_t> pixels() { return pixels_; }
  std::span<const uint8_t> pixels() const { return pixels_; }
  // The four bytes of one pixel; x < width and y < height.
  const uint8_t* pixel(uint64_t x, uint64_t y) const {
    return pixels_.data() + (y * width_ + x) * 4;
  }

  // Replaces every pixel by transparent at the new size.
  void resize(uint64_t width, uint64_t height);
  void clear();
  // Clears clip ∩ frame to transparent.
  void clear_rect(const ClipRect& clip);

  // Blends `mask`, placed at its own position plus (dx, dy), through the shader
  // at strength coverage / 255 x opacity x colour alpha. Uncovered pixels and
  // pixels outside clip and frame are left alone; the shader is called only for
  // covered pixels.
  void composite_mask(const CoverageMask& mask, int32_t dx, int32_t dy, const ClipRect& clip,
                      const Color& color, float opacity);
  void composite_mask(const CoverageMask& mask, int32_t dx, int32_t dy, const ClipRect& clip,
                      const LinearShader& shader, float opacity);
  void composite_mask(const CoverageMask& mask, int32_t dx, int32_t dy, const ClipRect& clip,
                      const BorderShader& shader, float opacity);

  // Draws the image (level 0 first, then its mip levels) stretched into the
  // device rectangle x, y, w, h, from the mip level nearest the drawn size, with
  // bilinear sampling. Partly covered edge pixels are drawn at partial strength;
  // a mask (in device pixels, 0 outside it) weights every pixel further.
  void draw_image(std::span<const ImageLevelView> levels, float x, float y, float w, float h,
                  const CoverageMask* mask, const ClipRect& clip, float opacity);

 private:
  template <class Shade>
  void blend_mask(const CoverageMask& mask, int32_t dx, int32_t dy, const ClipRect& clip,
                  const Shade& shade, float opacity);

  std::vector<uint8_t> pixels_;
  uint64_t width_ = 0;
  uint64_t height_ = 0;
};

// The mip level draw_image samples for an image of `width` x `height` with
// `level_count` levels drawn into w x h (for tests and tools).
uint32_t mip_level_for(uint64_t width, uint64_t height, std::size_t level_count, float w, float h);

// The saturating conversions every blend ends in.
inline uint8_t saturate_u8(float v) {
  // fmax/fmin semantics: NaN becomes 0.
  v = v > 0.0f ? v : 0.0f;
  v = v < 255.0f ? v : 255.0f;
  return static_cast<uint8_t>(v);
}
int32_t saturate_i32(float v);

}  // namespace vel::ui
