// Our PNG decoder side by side with libpng on the same input (inflate: inflate_bench.cpp).
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "image/image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 960x560 page backdrop: gradients, soft noise and a few flat panels with alpha, written
// by libpng with its default filters and compression.
const Bytes& page_png() {
  // Encoded once, on first use. The fixed seed makes the noise, and so the file, the same in every
  // run.
  static const Bytes file = [] {
    constexpr std::uint32_t w = 960, h = 560;
    Bytes px(std::size_t{w} * h * 4);
    std::mt19937 rng(2);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
        // Panels are 120 x 140 cells on a diagonal pattern. At (130, 300) the cell is 1 + 2 = 3, a
        // panel; at (130, 0) it is 1, which is not.
        const bool panel = (x / 120 + y / 140) % 3 == 0;
        // The sum may pass 255 near the right edge: at x = 959 the ramp gives 254, and noise of 3
        // makes 257, which the cast wraps to 1.
        p[0] = static_cast<std::uint8_t>(panel ? 30 : x * 255 / w + rng() % 4);
        p[1] = static_cast<std::uint8_t>(panel ? 40 : y * 255 / h + rng() % 4);
        p[2] = static_cast<std::uint8_t>(panel ? 60 : (x + y) % 256);
        p[3] = static_cast<std::uint8_t>(panel ? 200 : 255);
      }
    }
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handlers given, libpng reports a failure by jumping back to this point, so it
    // has to be set before the writing calls.
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("libpng write");
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
          // The io pointer is the address of `out` registered above; each chunk libpng emits is
          // appended to it.
          auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
          o->insert(o->end(), d, d + n);
        },
        nullptr);
    // Eight bits and four channels must agree with the layout of px, whose rows are w * 4 bytes
    // apart.
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, px.data() + std::size_t{y} * w * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
  }();
  return file;
}

void BM_DecodePng960x560_Ours(benchmark::State& state) {
  const Bytes& file = page_png();
  for (auto _ : state) {
    // The result lives for one iteration, so allocating and freeing the pixels is timed, as it is
    // in the libpng variant.
    auto r = vel::ui::decode_png(file);
    if (!r.ok()) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(r->pixels.data());
  }
}
BENCHMARK(BM_DecodePng960x560_Ours)->Unit(benchmark::kMicrosecond);

// Read cursor for the libpng callback: pos is the offset of the next unread byte, and the data is
// borrowed, not owned.
struct Reader {
  const Bytes* data;
  std::size_t pos;
};

void BM_DecodePng960x560_Libpng(benchmark::State& state) {
  const Bytes& file = page_png();
  for (auto _ : state) {
    // A read struct serves a single image, so its creation and destruction fall inside the timed
    // loop.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Reader reader{&file, 0};
    Bytes px;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
      state.SkipWithError("libpng failed");
      // The break skips the normal clean-up at the end of the body, so the structs are released
      // here.
      png_destroy_read_struct(&png, &info, nullptr);
      break;
    }
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep d, png_size_t n) {
      auto* r = static_cast<Reader*>(png_get_io_ptr(p));
      std::memcpy(d, r->data->data() + r->pos, n);
      r->pos += n;
    });
    png_read_info(png, info);
    const std::uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    px.resize(std::size_t{w} * h * 4);
    // Row pointers are taken only after px has its final size, since a later resize could move the
    // buffer. Four bytes per pixel fit because the file is 8-bit RGBA and no transformation is
    // requested.
    for (std::uint32_t y = 0; y < h; ++y) rows.push_back(px.data() + std::size_t{y} * w * 4);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(px.data());
  }
}
BENCHMARK(BM_DecodePng960x560_Libpng)->Unit(benchmark::kMicrosecond);

}  // namespace
