// Our inflater and PNG decoder side by side with zlib and libpng on the same inputs.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "image/image.h"
#include "image/inflate.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 16 MiB of mixed content: text-like runs of words, short noisy stretches and flat spans.
const Bytes& raw_16mb() {
  static const Bytes data = [] {
    Bytes d(16u << 20);
    std::mt19937 rng(1);
    static const char* words[] = {"launcher ", "patch ", "manifest ", "the ",
                                  "of ",       "file\n", "sha256 ",   "ready "};
    std::size_t i = 0;
    while (i < d.size()) {
      const unsigned kind = rng() % 10;
      const std::size_t span = 64 + rng() % 2048;
      for (std::size_t k = 0; k < span && i < d.size();) {
        if (kind < 7) {
          for (const char* p = words[rng() % 8]; *p && i < d.size(); ++p, ++k)
            d[i++] = static_cast<std::uint8_t>(*p);
        } else if (kind < 9) {
          d[i++] = static_cast<std::uint8_t>(rng());
          ++k;
        } else {
          d[i++] = 0;
          ++k;
        }
      }
    }
    return d;
  }();
  return data;
}

const Bytes& zlib_16mb() {
  static const Bytes z = [] {
    const Bytes& raw = raw_16mb();
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(n);
    if (compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
      throw std::runtime_error("zlib");
    out.resize(n);
    return out;
  }();
  return z;
}

void BM_Inflate16MiB_Ours(benchmark::State& state) {
  const Bytes& z = zlib_16mb();
  const std::span<const std::uint8_t> body(z.data() + 2, z.size() - 2);
  for (auto _ : state) {
    auto r = vel::ui::inflate(body, raw_16mb().size());
    if (!r.ok()) {
      state.SkipWithError("inflate failed");
      break;
    }
    benchmark::DoNotOptimize(r->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(raw_16mb().size()));
}
BENCHMARK(BM_Inflate16MiB_Ours)->Unit(benchmark::kMillisecond);

void BM_Inflate16MiB_ZlibUncompress(benchmark::State& state) {
  const Bytes& z = zlib_16mb();
  Bytes out(raw_16mb().size());
  for (auto _ : state) {
    uLongf n = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &n, z.data(), static_cast<uLong>(z.size())) != Z_OK)
      state.SkipWithError("zlib failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_Inflate16MiB_ZlibUncompress)->Unit(benchmark::kMillisecond);

// A 960x560 page backdrop: gradients, soft noise and a few flat panels with alpha, written
// by libpng with its default filters and compression.
const Bytes& page_png() {
  static const Bytes file = [] {
    constexpr std::uint32_t w = 960, h = 560;
    Bytes px(std::size_t{w} * h * 4);
    std::mt19937 rng(2);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
        const bool panel = (x / 120 + y / 140) % 3 == 0;
        p[0] = static_cast<std::uint8_t>(panel ? 30 : x * 255 / w + rng() % 4);
        p[1] = static_cast<std::uint8_t>(panel ? 40 : y * 255 / h + rng() % 4);
        p[2] = static_cast<std::uint8_t>(panel ? 60 : (x + y) % 256);
        p[3] = static_cast<std::uint8_t>(panel ? 200 : 255);
      }
    }
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("libpng write");
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
          auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
          o->insert(o->end(), d, d + n);
        },
        nullptr);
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
    auto r = vel::ui::decode_png(file);
    if (!r.ok()) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(r->pixels.data());
  }
}
BENCHMARK(BM_DecodePng960x560_Ours)->Unit(benchmark::kMicrosecond);

struct Reader {
  const Bytes* data;
  std::size_t pos;
};

void BM_DecodePng960x560_Libpng(benchmark::State& state) {
  const Bytes& file = page_png();
  for (auto _ : state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Reader reader{&file, 0};
    Bytes px;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
      state.SkipWithError("libpng failed");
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
    for (std::uint32_t y = 0; y < h; ++y) rows.push_back(px.data() + std::size_t{y} * w * 4);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(px.data());
  }
}
BENCHMARK(BM_DecodePng960x560_Libpng)->Unit(benchmark::kMicrosecond);

}  // namespace
