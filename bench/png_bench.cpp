// Our PNG decoder side by side with libspng and libpng on the same files: each decodes to
// 8-bit RGBA and premultiplies, as ours does, into a fresh buffer per image. The anchors skip
// CRC and Adler-32 checks, which ours does not make either.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "image/image.h"
#include "image/inflate.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// libpng with its default filter choice and compression, as an image editor would write it.
Bytes encode(const Bytes& px, std::uint32_t w, std::uint32_t h, int color) {
  // Rows are packed without padding, 4 bytes a pixel for RGBA and 3 otherwise, so px must hold
  // stride * h bytes; a 960-pixel RGBA row takes 3840.
  const std::size_t stride = std::size_t{w} * (color == PNG_COLOR_TYPE_RGBA ? 4 : 3);
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, where the nonzero result becomes an
  // exception; the calls below therefore need no checks of their own.
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("libpng write");
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        // The io pointer is the address of out given above, so each piece libpng emits is appended
        // and out grows into the whole file.
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, 8, color, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, px.data() + y * stride);
  // Flushes the remaining compressed data and writes the closing chunk; before this call out is
  // not a complete PNG.
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A 960x560 page backdrop: gradients, soft noise and a few flat panels with alpha.
const Bytes& page_png() {
  // Built on the first call and kept, so every benchmark that asks for this image gets the same
  // bytes.
  static const Bytes file = [] {
    constexpr std::uint32_t w = 960, h = 560;
    Bytes px(std::size_t{w} * h * 4);
    // The fixed seed makes the noise, and so the compressed file, repeat from run to run.
    std::mt19937 rng(2);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
        // The frame splits into 8 by 4 tiles of 120x140, and those whose column and row add up to
        // a multiple of 3 are panels: 11 of the 32. Only their pixels have alpha below 255 and so
        // need multiplying later.
        const bool panel = (x / 120 + y / 140) % 3 == 0;
        p[0] = static_cast<std::uint8_t>(panel ? 30 : x * 255 / w + rng() % 4);
        p[1] = static_cast<std::uint8_t>(panel ? 40 : y * 255 / h + rng() % 4);
        p[2] = static_cast<std::uint8_t>(panel ? 60 : (x + y) % 256);
        p[3] = static_cast<std::uint8_t>(panel ? 200 : 255);
      }
    }
    return encode(px, w, h, PNG_COLOR_TYPE_RGBA);
  }();
  return file;
}

// A 4096x4096 RGB photo stand-in: smooth colour waves under noise whose strength changes
// across the frame (calm bands, grain that drifts along the row, tiles with hard edges), so
// the best filter changes by row (libpng picks Sub, Average and Paeth here).
const Bytes& photo_png() {
  static const Bytes file = [] {
    constexpr std::uint32_t w = 4096, h = 4096;
    // The waves depend on x alone or y alone, so one table for each saves a sine and a cosine per
    // channel for some 16.8 million pixels.
    std::array<std::array<float, 4096>, 3> wx{}, wy{};
    for (unsigned c = 0; c < 3; ++c) {
      for (std::uint32_t i = 0; i < 4096; ++i) {
        wx[c][i] = 60.0f * std::sin(static_cast<float>(i) * (0.0021f + 0.0007f * c) + c);
        wy[c][i] = 50.0f * std::cos(static_cast<float>(i) * (0.0017f + 0.0005f * c) + 2 * c);
      }
    }
    Bytes px(std::size_t{w} * h * 3);
    std::uint32_t state = 0x9e3779b9u;
    // A xorshift generator. Its state must never be 0, because shifts and XORs of 0 give 0
    // forever; from a nonzero seed it cannot get there.
    auto next = [&state] {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      return state;
    };
    // Objects: tiles of their own tone, with hard edges between them.
    std::vector<float> tone(64 * 64 * 3);
    // Whole-number tones from -32 to 31, one per channel for each cell of a 64 by 64 grid.
    for (float& t : tone) t = static_cast<float>(next() % 64) - 32.0f;
    float walk[3] = {};
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        static constexpr unsigned GRAIN[4] = {7, 3, 9, 25};
        // Picks one of four regions. The bands are 128 rows high, and in alternate blocks of 1024
        // rows the right half moves on by one: at y = 1024 the left half gives (24 + 2 + 0) & 3 =
        // 2 and the right half (24 + 2 + 1) & 3 = 3.
        const unsigned region = ((y >> 7) * 3 + (y >> 9) + (x >> 11 & y >> 10)) & 3;
        // All four strengths are odd, so subtracting grain / 2 centres the noise on zero: 7 gives
        // -3 to 3, 25 gives -12 to 12.
        const unsigned grain = GRAIN[region];
        // Tiles are 64 pixels square, so the last pixel lands in tile 4095 and its third channel
        // at index 12287, the final entry of tone.
        const std::size_t tile = (std::size_t{y / 64} * 64 + x / 64) * 3;
        for (unsigned c = 0; c < 3; ++c) {
          // Grain that drifts along the row (texture) or jumps (sensor noise).
          const float n = static_cast<float>(next() % grain) - static_cast<float>(grain / 2);
          // Odd regions keep nine tenths of the previous value, even ones forget it. The decay
          // bounds the drift: with steps of at most 12 it stays within about 12 / (1 - 0.9) = 120.
          walk[c] = region & 1 ? walk[c] * 0.9f + n : n;
          const float v =
              128.0f + wx[c][x] + wy[c][y] + (region >= 2 ? tone[tile + c] : 0.0f) + walk[c];
          // Clamping comes before the cast because converting a float outside the range of the
          // target integer type is undefined.
          px[(std::size_t{y} * w + x) * 3 + c] =
              static_cast<std::uint8_t>(std::fmin(std::fmax(v, 0.0f), 255.0f));
        }
      }
    }
    return encode(px, w, h, PNG_COLOR_TYPE_RGB);
  }();
  return file;
}

// What a caller of the anchors would write: exact (c * a + 127) / 255, opaque pixels kept.
void premultiply(std::uint8_t* px, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, px += 4) {
    const unsigned a = px[3];
    if (a == 255) continue;
    // Adding 127 rounds to the nearest value: 30 at alpha 200 gives 6127 / 255 = 24, where the
    // exact quotient is 23.5. At alpha 0 every channel becomes 0.
    for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>((px[c] * a + 127) / 255);
  }
}

// Owns one decoded image. The array comes from plain new[], which leaves the bytes unset, so the
// timing has no zero fill that a vector would add.
struct Pixels {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
};

// The decoder returns its own buffer, so Pixels stays empty and the result is kept alive for the
// optimiser here; its release on return is part of the time.
bool decode_ours(const Bytes& file, Pixels&) {
  auto r = vel::ui::decode_png(file);
  if (!r.ok()) return false;
  benchmark::DoNotOptimize(r->pixels.data());
  return true;
}

bool decode_libspng(const Bytes& file, Pixels& out) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_IGNORE_ADLER32);
  if (!ctx) return false;
  // Each step runs only if those before it succeeded, and a failure falls through to the single
  // spng_ctx_free below.
  bool ok = spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE) == 0 &&
            spng_set_png_buffer(ctx, file.data(), file.size()) == 0;
  struct spng_ihdr ihdr {};
  ok = ok && spng_get_ihdr(ctx, &ihdr) == 0 &&
       spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &out.size) == 0;
  if (ok) {
    out.data.reset(new std::uint8_t[out.size]);
    // SPNG_DECODE_TRNS applies a tRNS chunk, if there is one, to the alpha channel.
    ok = spng_decode_image(ctx, out.data.get(), out.size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
  }
  spng_ctx_free(ctx);
  if (ok) premultiply(out.data.get(), out.size / 4);
  return ok;
}

// A read position in a file it does not own. The callback keeps pos at or below the size, so
// size() - pos cannot wrap.
struct Reader {
  const Bytes* data;
  std::size_t pos;
};

bool decode_libpng(const Bytes& file, Pixels& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Reader reader{&file, 0};
  std::vector<png_bytep> rows;
  // Errors in the calls below, including the png_error raised by the read callback, come back
  // here; both structs are released and the caller sees false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep d, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    // png_error does not return, so a short file never reaches the copy.
    if (r->data->size() - r->pos < n) png_error(p, "eof");
    std::memcpy(d, r->data->data() + r->pos, n);
    r->pos += n;
  });
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(png, info);
  // These four transforms bring palette, gray, 16-bit and RGB input to 8-bit RGBA, with 255 where
  // the image has no alpha. The buffer size below relies on 4 bytes a pixel.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  // Must follow the transforms and precede the reading, so that the row layout in use includes
  // them.
  png_read_update_info(png, info);
  const std::uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  out.size = std::size_t{w} * h * 4;
  out.data.reset(new std::uint8_t[out.size]);
  // libpng wants one pointer per row; pointing them into a single block leaves the pixels
  // contiguous for premultiply.
  for (std::uint32_t y = 0; y < h; ++y) rows.push_back(out.data.get() + std::size_t{y} * w * 4);
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  premultiply(out.data.get(), out.size / 4);
  return true;
}

using Decoder = bool (*)(const Bytes&, Pixels&);

// Pixels is created inside the loop, so allocating and freeing the output counts for every
// decoder. A failed decode marks the benchmark as skipped and ends the loop.
void run(benchmark::State& state, const Bytes& file, Decoder decode) {
  for (auto _ : state) {
    Pixels px;
    if (!decode(file, px)) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(px.data.get());
  }
}

// The image is an argument to run, so it is encoded before the timed loop starts.
void BM_DecodePng960x560(benchmark::State& state, Decoder decode) {
  run(state, page_png(), decode);
}
void BM_DecodePng4096x4096(benchmark::State& state, Decoder decode) {
  run(state, photo_png(), decode);
}

// The inflate share of our decode: the IDAT chunks joined and inflated into a buffer of the
// scanlines' size, nothing else.
void inflate_only(benchmark::State& state, const Bytes& file) {
  for (auto _ : state) {
    Bytes idat;
    std::size_t needed = 0;
    // Chunks start after the 8-byte signature. Each has 12 bytes besides its data (length, type,
    // CRC), which is both the least that must remain and the extra step at the end.
    for (std::size_t off = 8; off + 12 <= file.size();) {
      const std::uint32_t len = static_cast<std::uint32_t>(file[off]) << 24 | file[off + 1] << 16 |
                                file[off + 2] << 8 | file[off + 3];
      const std::uint8_t* type = file.data() + off + 4;
      if (std::memcmp(type, "IHDR", 4) == 0) {
        const std::uint8_t* d = type + 4;
        const std::size_t w = std::size_t{d[0]} << 24 | d[1] << 16 | d[2] << 8 | d[3];
        const std::size_t h = std::size_t{d[4]} << 24 | d[5] << 16 | d[6] << 8 | d[7];
        // Each row carries one filter byte ahead of its pixels, so the 960x560 RGBA image needs
        // (3840 + 1) * 560 = 2150960 bytes. Only the two colour types that encode is given are
        // told apart.
        needed = (w * (d[9] == 6 ? 4 : 3) + 1) * h;
      }
      if (std::memcmp(type, "IDAT", 4) == 0) idat.insert(idat.end(), type + 4, type + 4 + len);
      off += len + 12;
    }
    Bytes raw(needed);
    // Skips the two-byte zlib header at the front of the joined data; the four Adler-32 bytes stay
    // at its end.
    const auto n = vel::ui::inflate_into(std::span(idat).subspan(2), raw);
    if (!n.ok() || *n != needed) {
      state.SkipWithError("inflate failed");
      break;
    }
    benchmark::DoNotOptimize(raw.data());
  }
}
void BM_InflatePng960x560(benchmark::State& state) { inflate_only(state, page_png()); }
void BM_InflatePng4096x4096(benchmark::State& state) { inflate_only(state, photo_png()); }

// The name puts this result under the same prefix as the full decodes, so its time can be read as
// a share of ours.
BENCHMARK(BM_InflatePng960x560)
    ->Name("BM_DecodePng960x560/ours_inflate_only")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodePng960x560, ours, decode_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodePng960x560, libspng, decode_libspng)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodePng960x560, libpng, decode_libpng)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InflatePng4096x4096)
    ->Name("BM_DecodePng4096x4096/ours_inflate_only")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePng4096x4096, ours, decode_ours)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePng4096x4096, libspng, decode_libspng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePng4096x4096, libpng, decode_libpng)->Unit(benchmark::kMillisecond);

}  // namespace
