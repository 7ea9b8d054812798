/*
 * Turns a function of pixel coordinates into the bytes of a complete PNG: samples are packed into
 * rows, filtered, deflated by zlib and wrapped in checksummed chunks. The whole path runs through
 * png(), where scanlines() feeds zlib() and file() writes the chunk list in the order given. Each
 * step can also be called alone, so a caller can assemble a deliberately broken file, since chunk
 * types, their order and header fields are written as passed.
 */
#include "png_writer.h"

#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

namespace testpng {

namespace {

// Most significant byte first, the order PNG uses for its integers: 0x0102 becomes 00 00 01 02.
void put32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Picks the neighbour closest to a + b - c. Ties go to a, then b, and a decoder must break them
// the same way. For 10, 20, 12 the estimate is 18, the distances are 8, 2 and 6, and b wins.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

}  // namespace

Bytes file(const std::vector<Chunk>& chunks) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  for (const Chunk& c : chunks) {
    put32(out, static_cast<std::uint32_t>(c.data.size()));
    // The CRC covers type and data but not the length, so the start is taken after the length is
    // written. It is an offset because the inserts may reallocate the buffer.
    const std::size_t start = out.size();
    out.insert(out.end(), c.type.begin(), c.type.end());
    out.insert(out.end(), c.data.begin(), c.data.end());
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
  }
  return out;
}

Chunk ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t color,
           std::uint8_t interlace) {
  Bytes d;
  put32(d, w);
  put32(d, h);
  d.insert(d.end(), {depth, color, 0, 0, interlace});
  return {"IHDR", d};
}

Bytes zlib(std::span<const std::uint8_t> raw, int level) {
  // n goes in as the worst-case capacity and comes back as the real size, hence the resize after
  // the call.
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(n);
  if (compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK)
    throw std::runtime_error("compress2");
  out.resize(n);
  return out;
}

unsigned channels(std::uint8_t color) {
  switch (color) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

Bytes scanlines(const Layout& l,
                const std::function<std::uint32_t(std::uint32_t, std::uint32_t, unsigned)>& sample,
                unsigned filter_seed, int only_filter) {
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  static const Pass adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static const Pass whole[1] = {{0, 0, 1, 1}};
  const unsigned ch = channels(l.color);
  const unsigned bits = l.depth * ch;
  // Filters compare bytes one whole pixel apart, and at least one: 1-bit grey gives 1, 16-bit RGBA
  // gives 8.
  const unsigned bpp = (bits + 7) / 8;
  Bytes out;
  unsigned filter = filter_seed;
  for (const Pass& p : l.interlace ? std::span<const Pass>(adam7) : std::span<const Pass>(whole)) {
    // An empty pass writes nothing, not even filter bytes. Skipping it also keeps the unsigned
    // subtractions below from wrapping.
    if (l.w <= p.x0 || l.h <= p.y0) continue;
    // Rounded up: width 5 in the pass starting at x 4 with step 8 gives (1 + 7) / 8 = 1 column.
    const std::uint32_t cols = (l.w - p.x0 + p.dx - 1) / p.dx;
    const std::uint32_t rows = (l.h - p.y0 + p.dy - 1) / p.dy;
    const std::size_t rb = (std::size_t{cols} * bits + 7) / 8;
    Bytes prev(rb, 0);
    for (std::uint32_t r = 0; r < rows; ++r) {
      Bytes row(rb, 0);
      for (std::uint32_t i = 0; i < cols; ++i) {
        for (unsigned c = 0; c < ch; ++c) {
          const std::uint32_t v = sample(p.x0 + i * p.dx, p.y0 + r * p.dy, c);
          const std::size_t k = std::size_t{i} * ch + c;
          if (l.depth == 16) {
            row[2 * k] = static_cast<std::uint8_t>(v >> 8);
            row[2 * k + 1] = static_cast<std::uint8_t>(v);
          } else if (l.depth == 8) {
            row[k] = static_cast<std::uint8_t>(v);
          } else {
            const unsigned per = 8 / l.depth;
            // Samples fill a byte from the high bits down: at depth 2, sample 1 gets shift 4. The
            // mask keeps an oversized value out of its neighbours.
            const unsigned shift = 8 - l.depth * (static_cast<unsigned>(k % per) + 1);
            row[k / per] |= static_cast<std::uint8_t>((v & ((1u << l.depth) - 1)) << shift);
          }
        }
      }
      const unsigned f = only_filter >= 0 ? static_cast<unsigned>(only_filter) : filter++ % 5;
      out.push_back(static_cast<std::uint8_t>(f));
      for (std::size_t x = 0; x < rb; ++x) {
        const int a = x >= bpp ? row[x - bpp] : 0;
        const int b = prev[x];
        const int c = x >= bpp ? prev[x - bpp] : 0;
        int pred = 0;
        if (f == 1) pred = a;
        if (f == 2) pred = b;
        if (f == 3) pred = (a + b) / 2;
        if (f == 4) pred = paeth(a, b, c);
        // Predictions come from unfiltered bytes, and the difference wraps modulo 256: 3 - 250 is
        // stored as 9.
        out.push_back(static_cast<std::uint8_t>(row[x] - pred));
      }
      prev = row;
    }
  }
  return out;
}

Bytes png(const Layout& l,
          const std::function<std::uint32_t(std::uint32_t, std::uint32_t, unsigned)>& sample,
          const std::vector<Chunk>& extra, unsigned filter_seed, int only_filter) {
  std::vector<Chunk> chunks = {ihdr(l.w, l.h, l.depth, l.color, l.interlace)};
  chunks.insert(chunks.end(), extra.begin(), extra.end());
  chunks.push_back({"IDAT", zlib(scanlines(l, sample, filter_seed, only_filter))});
  chunks.push_back({"IEND", {}});
  return file(chunks);
}

}  // namespace testpng
