// Builds PNG files and zlib streams for the decoder tests (zlib does the compressing).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace testpng {

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
  std::string type;
  Bytes data;
};

// Signature plus the chunks, each with its length and CRC.
Bytes file(const std::vector<Chunk>& chunks);
Chunk ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t color,
           std::uint8_t interlace = 0);
Bytes zlib(std::span<const std::uint8_t> raw, int level = 6);

unsigned channels(std::uint8_t color);

struct Layout {
  std::uint32_t w, h;
  std::uint8_t depth, color, interlace;
};

// The filtered scanlines of an image (all seven passes when interlaced), sample values from
// `sample(x, y, channel)`; row filters cycle through all five types starting at `filter_seed`,
// or every row takes filter `only_filter` when that is 0..4.
Bytes scanlines(const Layout& l,
                const std::function<std::uint32_t(std::uint32_t, std::uint32_t, unsigned)>& sample,
                unsigned filter_seed = 0, int only_filter = -1);

// A whole PNG of that layout; `extra` chunks go between IHDR and IDAT.
Bytes png(const Layout& l,
          const std::function<std::uint32_t(std::uint32_t, std::uint32_t, unsigned)>& sample,
          const std::vector<Chunk>& extra = {}, unsigned filter_seed = 0, int only_filter = -1);

}  // namespace testpng
