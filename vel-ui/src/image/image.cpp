#include "image/image.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "image/inflate.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vel::ui {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint32_t be16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) << 8 | p[1]; }

struct Format {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t depth = 0;
  std::uint8_t color = 0;
  std::uint8_t interlace = 0;
  unsigned channels = 0;
  std::vector<std::array<std::uint8_t, 4>> palette;
  std::span<const std::uint8_t> trns;

  std::uint64_t bits() const { return std::uint64_t{depth} * channels; }
  std::uint64_t row_bytes(std::uint64_t columns) const { return (columns * bits() + 7) / 8; }
};

struct Pass {
  std::uint32_t x0, y0, dx, dy;
};
constexpr Pass ADAM7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass WHOLE = {0, 0, 1, 1};

std::uint64_t pass_columns(const Format& f, const Pass& p) {
  return f.width > p.x0 ? (f.width - p.x0 + p.dx - 1) / p.dx : 0;
}
std::uint64_t pass_rows(const Format& f, const Pass& p) {
  return f.height > p.y0 ? (f.height - p.y0 + p.dy - 1) / p.dy : 0;
}

// The bytes of one pass: rows of (row bytes + 1), or 0 for a pass without pixels.
std::uint64_t pass_bytes(const Format& f, const Pass& p) {
  const std::uint64_t cols = pass_columns(f, p);
  const std::uint64_t rows = pass_rows(f, p);
  if (cols == 0 || rows == 0) return 0;
  return (f.row_bytes(cols) + 1) * rows;
}

inline std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Rows are unfiltered out of place, from the inflated data into scratch rows that have
// ROW_PAD spare bytes, so that the wide loops may read and write past a row's end there.
// The inflated data itself is never read past the row.
constexpr std::size_t ROW_PAD = 16;

// The plain per-byte filters, for every pixel size and for the ends of rows.
template <unsigned Bpp>
void unfilter_bytes(std::uint8_t filter, const std::uint8_t* src, std::uint8_t* dst,
                    const std::uint8_t* up, std::size_t from, std::size_t n) {
  switch (filter) {
    case 0:
      for (std::size_t x = from; x < n; ++x) dst[x] = src[x];
      return;
    case 1:
      for (std::size_t x = from; x < n; ++x)
        dst[x] = static_cast<std::uint8_t>(src[x] + (x >= Bpp ? dst[x - Bpp] : 0));
      return;
    case 2:
      for (std::size_t x = from; x < n; ++x) dst[x] = static_cast<std::uint8_t>(src[x] + up[x]);
      return;
    case 3:
      for (std::size_t x = from; x < n; ++x)
        dst[x] = static_cast<std::uint8_t>(src[x] + (((x >= Bpp ? dst[x - Bpp] : 0) + up[x]) >> 1));
      return;
    default:
      for (std::size_t x = from; x < n; ++x)
        dst[x] = static_cast<std::uint8_t>(
            src[x] + (x >= Bpp ? paeth(dst[x - Bpp], up[x], up[x - Bpp]) : up[x]));
      return;
  }
}

#if defined(__SSE2__)
inline __m128i load16(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store16(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i load4(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
// The last 3-byte pixel of a row, which has no fourth byte after it to load.
inline __m128i load3(const std::uint8_t* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, 3);
  return _mm_cvtsi32_si128(static_cast<std::int32_t>(v));
}
inline void store4(std::uint8_t* p, __m128i v) {
  const std::int32_t w = _mm_cvtsi128_si32(v);
  std::memcpy(p, &w, 4);
}
inline __m128i abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

// Up: sixteen bytes at a time.
std::size_t up_wide(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* up,
                    std::size_t n) {
  std::size_t x = 0;
  for (; x + 16 <= n; x += 16) store16(dst + x, _mm_add_epi8(load16(src + x), load16(up + x)));
  return x;
}

// Sub as a running sum inside a vector: the pixels of one load at once. The carry into the
// next load is the last sum, which is the last pixel's sum within this load plus the carry
// in, so the only step that waits on the previous load is one add.
template <unsigned Bpp>
std::size_t sub_wide(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  std::size_t x = 0;
  __m128i carry = _mm_setzero_si128();  // the last pixel so far, in every pixel slot
  if constexpr (Bpp == 4) {
    for (; x + 16 <= n; x += 16) {
      __m128i v = load16(src + x);
      v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
      v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
      store16(dst + x, _mm_add_epi8(v, carry));
      carry = _mm_add_epi8(carry, _mm_shuffle_epi32(v, 0xff));
    }
  } else {
    // Four 3-byte pixels per step; bytes 12..15 are overwritten by the next step.
    const __m128i low3 = _mm_cvtsi32_si128(0xffffff);
    for (; x + 16 <= n; x += 12) {
      __m128i v = load16(src + x);
      v = _mm_add_epi8(v, _mm_slli_si128(v, 3));
      v = _mm_add_epi8(v, _mm_slli_si128(v, 6));
      store16(dst + x, _mm_add_epi8(v, carry));
      __m128i last = _mm_and_si128(_mm_srli_si128(v, 9), low3);
      last = _mm_or_si128(last, _mm_slli_si128(last, 3));
      carry = _mm_add_epi8(carry, _mm_or_si128(last, _mm_slli_si128(last, 6)));
    }
  }
  return x;
}

// Average: one pixel at a time (each needs the one before), the channels side by side.
// floor((a + b) / 2) is the rounded-up average less the bit the two disagree in.
template <unsigned Bpp, bool Last>
inline __m128i avg_pixel(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* up,
                         std::size_t x, __m128i a) {
  const __m128i b = load4(up + x);
  const __m128i s = Bpp == 3 && Last ? load3(src + x) : load4(src + x);
  const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
  a = _mm_add_epi8(s, _mm_sub_epi8(_mm_avg_epu8(a, b), odd));
  store4(dst + x, a);
  return a;
}

// Paeth in 16-bit lanes, branch-free: the comparisons pick a, b or c per channel. With
// p = a + b - c: |p - a| = |b - c| does not wait on the pixel before, |p - b| = |a - c|, and
// |p - c| = |(a - c) + (b - c)|; a wins when |b - c| is at most both others.
template <unsigned Bpp, bool Last>
inline void paeth_pixel(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* up,
                        std::size_t x, __m128i& a, __m128i& c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i b = _mm_unpacklo_epi8(load4(up + x), zero);
  const __m128i s = _mm_unpacklo_epi8(Bpp == 3 && Last ? load3(src + x) : load4(src + x), zero);
  const __m128i e = _mm_sub_epi16(b, c);
  const __m128i pa = abs16(e);
  const __m128i b_or_c = _mm_xor_si128(b, c);
  const __m128i d = _mm_sub_epi16(a, c);
  const __m128i pb = abs16(d);
  const __m128i pc = abs16(_mm_add_epi16(d, e));
  const __m128i use_c = _mm_cmpgt_epi16(pb, pc);
  const __m128i not_a = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
  const __m128i b_c = _mm_xor_si128(b, _mm_and_si128(b_or_c, use_c));
  const __m128i pred = _mm_or_si128(_mm_and_si128(not_a, b_c), _mm_andnot_si128(not_a, a));
  a = _mm_and_si128(_mm_add_epi16(s, pred), _mm_set1_epi16(0xff));
  store4(dst + x, _mm_packus_epi16(a, a));
  c = b;
}

// 3- and 4-byte pixels (8-bit RGB and RGBA, 16-bit grey with alpha): the whole row.
template <unsigned Bpp>
std::size_t unfilter_wide(std::uint8_t filter, const std::uint8_t* src, std::uint8_t* dst,
                          const std::uint8_t* up, std::size_t n) {
  // Pixels whose four-byte load stays inside the row; a 3-byte row's last pixel is apart.
  const std::size_t body = Bpp == 4 ? n : (n >= 3 ? n - 3 : 0);
  std::size_t x = 0;
  switch (filter) {
    case 1:
      return sub_wide<Bpp>(src, dst, n);
    case 2:
      return up_wide(src, dst, up, n);
    case 3: {
      __m128i a = _mm_setzero_si128();
      for (; x < body; x += Bpp) a = avg_pixel<Bpp, false>(src, dst, up, x, a);
      if (Bpp == 3 && x < n) avg_pixel<Bpp, true>(src, dst, up, x, a);
      return n;
    }
    case 4: {
      __m128i a = _mm_setzero_si128();
      __m128i c = _mm_setzero_si128();
      for (; x < body; x += Bpp) paeth_pixel<Bpp, false>(src, dst, up, x, a, c);
      if (Bpp == 3 && x < n) paeth_pixel<Bpp, true>(src, dst, up, x, a, c);
      return n;
    }
    default:
      return 0;
  }
}
#endif

// Unfilters one row of `n` bytes from `src` into `dst` against the unfiltered row above
// (`up`, zeros for the first row). `dst` and `up` have ROW_PAD bytes after the row.
template <unsigned Bpp>
void unfilter_row(std::uint8_t filter, const std::uint8_t* src, std::uint8_t* dst,
                  const std::uint8_t* up, std::size_t n) {
  if (filter == 0) {
    std::memcpy(dst, src, n);
    return;
  }
  std::size_t done = 0;
#if defined(__SSE2__)
  if constexpr (Bpp == 3 || Bpp == 4) {
    done = unfilter_wide<Bpp>(filter, src, dst, up, n);
  } else {
    if (filter == 2) done = up_wide(src, dst, up, n);
  }
#endif
  if (done < n) unfilter_bytes<Bpp>(filter, src, dst, up, done, n);
}

using RowFn = void (*)(std::uint8_t, const std::uint8_t*, std::uint8_t*, const std::uint8_t*,
                       std::size_t);

RowFn row_fn(std::uint64_t bits) {
  switch ((bits + 7) / 8) {
    case 1:
      return unfilter_row<1>;
    case 2:
      return unfilter_row<2>;
    case 3:
      return unfilter_row<3>;
    case 4:
      return unfilter_row<4>;
    case 6:
      return unfilter_row<6>;
    default:
      return unfilter_row<8>;
  }
}

inline std::uint32_t sample(const std::uint8_t* row, std::size_t k, unsigned depth) {
  switch (depth) {
    case 8:
      return row[k];
    case 16:
      return be16(row + 2 * k);
    default: {
      const unsigned per = 8 / depth;
      const unsigned shift = 8 - depth * (static_cast<unsigned>(k % per) + 1);
      return (row[k / per] >> shift) & ((1u << depth) - 1);
    }
  }
}

inline std::uint8_t scale(std::uint32_t v, unsigned depth) {
  switch (depth) {
    case 1:
      return static_cast<std::uint8_t>(v * 255);
    case 2:
      return static_cast<std::uint8_t>(v * 85);
    case 4:
      return static_cast<std::uint8_t>(v * 17);
    case 16:
      return static_cast<std::uint8_t>(v >> 8);
    default:
      return static_cast<std::uint8_t>(v);
  }
}

// Writes pixel i of an unfiltered row as straight RGBA to `out`.
void png_expand_pixel(const Format& f, const std::uint8_t* row, std::size_t i, std::uint8_t* out) {
  const unsigned d = f.depth;
  const std::size_t k = i * f.channels;
  switch (f.color) {
    case 0: {
      const std::uint32_t g = sample(row, k, d);
      const bool clear = f.trns.size() >= 2 && g == be16(f.trns.data());
      const std::uint8_t v = scale(g, d);
      out[0] = out[1] = out[2] = v;
      out[3] = clear ? 0 : 255;
      return;
    }
    case 2: {
      const std::uint32_t r = sample(row, k, d), g = sample(row, k + 1, d),
                          b = sample(row, k + 2, d);
      const bool clear = f.trns.size() >= 6 && r == be16(f.trns.data()) &&
                         g == be16(f.trns.data() + 2) && b == be16(f.trns.data() + 4);
      out[0] = scale(r, d);
      out[1] = scale(g, d);
      out[2] = scale(b, d);
      out[3] = clear ? 0 : 255;
      return;
    }
    case 3: {
      const std::uint32_t idx = sample(row, k, d);
      if (idx < f.palette.size()) {
        std::memcpy(out, f.palette[idx].data(), 4);
      } else {
        std::memset(out, 0, 4);
      }
      return;
    }
    case 4: {
      const std::uint8_t g = scale(sample(row, k, d), d);
      out[0] = out[1] = out[2] = g;
      out[3] = scale(sample(row, k + 1, d), d);
      return;
    }
    default:
      for (unsigned c = 0; c < 4; ++c) out[c] = scale(sample(row, k + c, d), d);
      return;
  }
}

// (c * a + 127) / 255 for every colour byte; an opaque pixel keeps its bytes, since
// (c * 255 + 127) / 255 is c. x / 255 is (x + 1 + (x >> 8)) >> 8 for x below 65536.
// `src` and `dst` are the same or do not overlap.
void premultiply(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i alpha_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  const __m128i colour_bytes = _mm_set1_epi32(0x00ffffff);
  const __m128i ones = _mm_set1_epi8(-1);
  const __m128i bias = _mm_set1_epi16(127);
  const __m128i one = _mm_set1_epi16(1);
  auto two = [&](__m128i p16) {
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p16, 0xff), 0xff);
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(p16, a), bias);
    const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
    return _mm_or_si128(_mm_and_si128(alpha_lanes, p16), _mm_andnot_si128(alpha_lanes, q));
  };
  for (; i + 4 <= count; i += 4) {
    const __m128i v = load16(src + i * 4);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, colour_bytes), ones)) == 0xffff) {
      store16(dst + i * 4, v);  // four opaque pixels
      continue;
    }
    const __m128i lo = two(_mm_unpacklo_epi8(v, _mm_setzero_si128()));
    const __m128i hi = two(_mm_unpackhi_epi8(v, _mm_setzero_si128()));
    store16(dst + i * 4, _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < count; ++i) {
    const std::uint8_t* s = src + i * 4;
    std::uint8_t* d = dst + i * 4;
    const std::uint32_t a = s[3];
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t x = s[c] * a + 127;
      d[c] = static_cast<std::uint8_t>((x + 1 + (x >> 8)) >> 8);
    }
    d[3] = static_cast<std::uint8_t>(a);
  }
}

// 8-bit RGB without a transparent colour: opaque, so nothing to premultiply.
// `src` is a scratch row: the wide loop reads up to 4 bytes past the row.
void rgb8_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t cols) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
  for (; i + 4 <= cols; i += 4) {
    const __m128i v = load16(src + 3 * i);
    const __m128i p01 = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
    const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
    store16(dst + 4 * i, _mm_or_si128(_mm_unpacklo_epi64(p01, p23), opaque));
  }
#endif
  for (; i + 4 <= cols; i += 4) {
    std::uint32_t w[3];
    std::memcpy(w, src + 3 * i, 12);
    // Little-endian words: byte 0 is the lowest.
    const std::uint32_t p[4] = {w[0] | 0xff000000u, (w[0] >> 24 | w[1] << 8) | 0xff000000u,
                                (w[1] >> 16 | w[2] << 16) | 0xff000000u, w[2] >> 8 | 0xff000000u};
    std::memcpy(dst + 4 * i, p, 16);
  }
  for (; i < cols; ++i) {
    dst[4 * i] = src[3 * i];
    dst[4 * i + 1] = src[3 * i + 1];
    dst[4 * i + 2] = src[3 * i + 2];
    dst[4 * i + 3] = 255;
  }
}

// One unfiltered row of `cols` pixels to output pixels `step` apart, premultiplied.
void expand_row(const Format& f, const std::uint8_t* row, std::size_t cols, std::size_t step,
                std::uint8_t* dst) {
  if (step == 1 && f.depth == 8 && f.color == 6) {
    premultiply(row, dst, cols);
  } else if (step == 1 && f.depth == 8 && f.color == 2 && f.trns.size() < 6) {
    rgb8_to_rgba(row, dst, cols);
  } else {
    for (std::size_t i = 0; i < cols; ++i) {
      std::uint8_t* p = dst + i * step * 4;
      png_expand_pixel(f, row, i, p);
      premultiply(p, p, 1);
    }
  }
}

vel::Failure<std::string> failed(std::string_view error) { return vel::fail(std::string(error)); }

}  // namespace

namespace {

// Walks the chunks up to IEND: the header and palette into `f`, where the image data
// lies into `idat`. Unknown chunks are skipped.
std::string_view read_chunks(std::span<const std::uint8_t> file, Format& f,
                             std::vector<std::span<const std::uint8_t>>& idat) {
  static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  if (file.size() < 8 || std::memcmp(file.data(), SIGNATURE, 8) != 0) return "png: signature";
  bool have_header = false;
  std::size_t off = 8;
  while (file.size() - off >= 8) {
    const std::uint32_t len = be32(file.data() + off);
    const std::uint8_t* type = file.data() + off + 4;
    if (std::uint64_t{off} + len + 12 > file.size()) return "png: truncated chunk";
    const std::uint8_t* data = file.data() + off + 8;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (len < 13) return "png: short header chunk";
      f.width = be32(data);
      f.height = be32(data + 4);
      f.depth = data[8];
      f.color = data[9];
      f.interlace = data[12];
      have_header = true;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      f.palette.resize(len / 3);
      for (std::size_t i = 0; i < f.palette.size(); ++i)
        f.palette[i] = {data[3 * i], data[3 * i + 1], data[3 * i + 2], 255};
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      f.trns = {data, len};
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      idat.emplace_back(data, len);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    off += std::size_t{len} + 12;
  }
  if (!have_header || f.width < 1 || f.width > MAX_IMAGE_SIDE || f.height < 1 ||
      f.height > MAX_IMAGE_SIDE)
    return "png: bad size";
  return {};
}

// Checks the colour type and bit depth and works out the channels; a
// palette takes the tRNS alphas.
std::string_view settle_format(Format& f) {
  if (f.color == 3) {
    for (std::size_t i = 0; i < std::min(f.trns.size(), f.palette.size()); ++i)
      f.palette[i][3] = f.trns[i];
  }
  switch (f.color) {
    case 0:
      f.channels = 1;
      break;
    case 2:
      f.channels = 3;
      break;
    case 3:
      f.channels = 1;
      break;
    case 4:
      f.channels = 2;
      break;
    case 6:
      f.channels = 4;
      break;
    default:
      return "png: color type";
  }
  if (f.depth != 1 && f.depth != 2 && f.depth != 4 && f.depth != 8 && f.depth != 16)
    return "png: bit depth";
  return {};
}

std::string_view check_zlib_header(std::span<const std::uint8_t> idat) {
  if (idat.size() < 2 || (idat[0] & 0x0f) != 8 || (idat[0] * 256u + idat[1]) % 31 != 0)
    return "zlib: bad header";
  if (idat[1] & 0x20) return "zlib: preset dictionary";
  return {};
}

// Inflated bytes per compressed byte up to which the output is allocated before inflating.
constexpr std::uint64_t MAX_UPFRONT_RATIO = 64;

// The image data as one stream: the chunk itself when there is one, else joined in `joined`.
std::span<const std::uint8_t> join_idat(std::span<const std::span<const std::uint8_t>> chunks,
                                        std::vector<std::uint8_t>& joined) {
  if (chunks.size() == 1) return chunks[0];
  std::size_t total = 0;
  for (const auto& c : chunks) total += c.size();
  joined.reserve(total);
  for (const auto& c : chunks) joined.insert(joined.end(), c.begin(), c.end());
  return joined;
}

// The size and filter checks of every pass, so that unfiltering cannot fail.
std::string_view check_passes(const Format& f, std::span<const Pass> passes,
                              std::span<const std::uint8_t> raw, bool adam7) {
  std::uint64_t pos = 0;
  for (const Pass& p : passes) {
    const std::uint64_t bytes = pass_bytes(f, p);
    if (bytes == 0) continue;
    if (raw.size() - pos < bytes)
      return adam7 ? "png: short interlaced data" : "png: short image data";
    const std::uint64_t stride = f.row_bytes(pass_columns(f, p)) + 1;
    for (std::uint64_t at = pos; at < pos + bytes; at += stride)
      if (raw[at] > 4) return "png: bad filter";
    pos += bytes;
  }
  return {};
}

// Unfilters each row into a scratch row and writes it out premultiplied while it is in
// cache. `out` may be `raw` itself when no output row reaches past its own scanline's end.
void decode_rows(const Format& f, std::span<const Pass> passes, const std::uint8_t* raw,
                 std::uint8_t* out) {
  const std::size_t stride = std::size_t{f.width} * 4;
  const RowFn unfilter = row_fn(f.bits());
  const std::size_t widest = f.row_bytes(f.width) + ROW_PAD;
  std::vector<std::uint8_t> scratch(3 * widest);
  std::uint64_t pos = 0;
  for (const Pass& p : passes) {
    const std::uint64_t cols = pass_columns(f, p);
    const std::uint64_t rows = pass_rows(f, p);
    if (cols == 0 || rows == 0) continue;
    const std::size_t rb = f.row_bytes(cols);
    std::memset(scratch.data(), 0, widest);  // the row above the first
    const std::uint8_t* up = scratch.data();
    std::uint8_t* cur = scratch.data() + widest;
    std::uint8_t* spare = cur + widest;
    for (std::uint64_t r = 0; r < rows; ++r) {
      const std::uint8_t* src = raw + pos + r * (rb + 1);
      unfilter(src[0], src + 1, cur, up, rb);
      expand_row(f, cur, cols, p.dx, out + (p.y0 + r * p.dy) * stride + std::size_t{p.x0} * 4);
      up = cur;
      std::swap(cur, spare);
    }
    pos += (rb + 1) * rows;
  }
}

}  // namespace

vel::Result<DecodedPng> decode_png(std::span<const std::uint8_t> file) {
  Format f;
  std::vector<std::span<const std::uint8_t>> chunks;
  if (auto err = read_chunks(file, f, chunks); !err.empty()) return failed(err);
  if (auto err = settle_format(f); !err.empty()) return failed(err);
  std::vector<std::uint8_t> joined;
  const std::span<const std::uint8_t> idat = join_idat(chunks, joined);
  if (auto err = check_zlib_header(idat); !err.empty()) return failed(err);

  const bool adam7 = f.interlace != 0;
  const std::span<const Pass> passes =
      adam7 ? std::span<const Pass>(ADAM7) : std::span<const Pass>(&WHOLE, 1);
  std::uint64_t needed = 0;
  for (const Pass& p : passes) needed += pass_bytes(f, p);
  const std::size_t size = std::size_t{f.width} * f.height * 4;
  DecodedPng out;
  out.width = f.width;
  out.height = f.height;

  // Data that could fill the image (real images stay well under the ratio) is inflated
  // straight into the output buffer, placed so that no output row reaches the scanline after
  // its own: at the end when an output row is at least a scanline long, else at the start.
  // The ratio is taken to that buffer, which low bit depths make many times the scanlines.
  // A file that claims a far larger image than its data could make grows its buffer as
  // inflating goes, so a small file cannot make a large allocation.
  const std::uint64_t scanline = f.row_bytes(f.width) + 1;
  const std::uint64_t upfront = std::max<std::uint64_t>(size, needed);
  if (!adam7 && upfront <= MAX_UPFRONT_RATIO * idat.size()) {
    const bool at_end = scanline <= std::uint64_t{f.width} * 4;
    std::vector<std::uint8_t> buf(upfront);
    std::uint8_t* raw = buf.data() + (at_end ? buf.size() - needed : 0);
    const auto n = inflate_into(idat.subspan(2), {raw, needed});
    if (!n) return vel::fail(n.error());
    // Every check on the data comes before a pixel is written.
    if (auto err = check_passes(f, passes, {raw, *n}, adam7); !err.empty()) return failed(err);
    decode_rows(f, passes, raw, buf.data());
    buf.resize(size);
    if (buf.capacity() - size > size / 8) buf.shrink_to_fit();  // 16-bit scanlines
    out.pixels = std::move(buf);
    return out;
  }
  const auto raw = inflate(idat.subspan(2), needed);
  joined = {};
  if (!raw) return vel::fail(raw.error());
  // Every check on the data comes before the output is allocated.
  if (auto err = check_passes(f, passes, *raw, adam7); !err.empty()) return failed(err);
  out.pixels.resize(size);
  decode_rows(f, passes, raw->data(), out.pixels.data());
  return out;
}

std::vector<ImageLevel> build_mip_chain(std::uint64_t width, std::uint64_t height,
                                        std::vector<std::uint8_t> pixels) {
  std::vector<ImageLevel> levels;
  levels.push_back({width, height, std::move(pixels)});
  while (levels.size() < MAX_MIP_LEVELS && (levels.back().width > 1 || levels.back().height > 1)) {
    const ImageLevel& src = levels.back();
    ImageLevel next{
        std::max<std::uint64_t>(src.width / 2, 1), std::max<std::uint64_t>(src.height / 2, 1), {}};
    next.pixels.resize(next.width * next.height * 4);
    const std::uint64_t sw = src.width;
    const bool two_cols = src.width > 1;
    const bool two_rows = src.height > 1;
    const unsigned n = (two_cols ? 2u : 1u) * (two_rows ? 2u : 1u);
    for (std::uint64_t y = 0; y < next.height; ++y) {
      const std::uint8_t* r0 = src.pixels.data() + 2 * y * sw * 4;
      const std::uint8_t* r1 = two_rows ? r0 + sw * 4 : r0;
      std::uint8_t* d = next.pixels.data() + y * next.width * 4;
      for (std::uint64_t x = 0; x < next.width; ++x) {
        const std::uint64_t a = 2 * x * 4;
        const std::uint64_t b = two_cols ? a + 4 : a;
        for (unsigned c = 0; c < 4; ++c) {
          unsigned sum = r0[a + c];
          if (two_cols) sum += r0[b + c];
          if (two_rows) {
            sum += r1[a + c];
            if (two_cols) sum += r1[b + c];
          }
          d[x * 4 + c] = static_cast<std::uint8_t>((sum + n / 2) / n);
        }
      }
    }
    levels.push_back(std::move(next));
  }
  return levels;
}

namespace {

// Whether a path given by the page may be looked up at all (no log line when not).
std::optional<std::string_view> page_relative(std::string_view path) {
  while (path.substr(0, 2) == "./") path.remove_prefix(2);
  if (path.find("..") != std::string_view::npos || path.find(':') != std::string_view::npos)
    return std::nullopt;
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return std::nullopt;
  return path;
}

}  // namespace

std::shared_ptr<const Image> ImageCache::get(std::string_view path, const PageFolder& folder,
                                             PageLog& log) {
  if (auto hit = entries_.find(path); hit != entries_.end()) return hit->second;
  std::shared_ptr<const Image> result;
  const std::optional<std::string_view> rest = folder.base_dir ? page_relative(path) : std::nullopt;
  if (rest) {
    // A backslash separates folders as it does on the target platform.
    std::string name(*rest);
    std::replace(name.begin(), name.end(), '\\', '/');
    // Images have no size limit of their own; the decoder bounds what they may become.
    const PageResult file =
        read_page_bytes(folder, name, std::numeric_limits<std::uint64_t>::max() - 1);
    if (!file.ok()) {
      log.lines.push_back(std::string(path) + ": " + file.error());
    } else {
      auto png = decode_png({reinterpret_cast<const std::uint8_t*>(file->data()), file->size()});
      if (!png) {
        log.lines.push_back(std::string(path) + ": " + png.error());
      } else {
        auto image = std::make_shared<Image>();
        image->width = png->width;
        image->height = png->height;
        image->levels = build_mip_chain(png->width, png->height, std::move(png->pixels));
        result = std::move(image);
      }
    }
  }
  entries_.emplace(std::string(path), result);
  return result;
}

}  // namespace vel::ui
