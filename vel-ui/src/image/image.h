// Page images: the PNG decoder, premultiplied RGBA mip chains and the cache by path.
//
// PNG is the only format. Every colour type (0, 2, 3, 4, 6) is read at every bit depth of
// 1, 2, 4, 8 and 16, interlaced or not; CRCs and the Adler-32 trailer are not checked.
// Inflated data is capped at what the image needs. The output is allocated before inflating
// only when the compressed data is at least 1/64 of that buffer (the larger of the pixels and
// the scanlines, which it then takes too); otherwise only once the image data is known to be
// there. So before its data is checked, a file never has more than 64 bytes set up per byte
// of its image data.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "page/page.h"
#include "result.h"

namespace vel::ui {

inline constexpr std::uint32_t MAX_IMAGE_SIDE = 16384;
inline constexpr std::size_t MAX_MIP_LEVELS = 13;

struct ImageLevel {
  std::uint64_t width = 0;           // at least 1
  std::uint64_t height = 0;          // at least 1
  std::vector<std::uint8_t> pixels;  // width * height * 4: R, G, B, A premultiplied, row-major
};

struct Image {
  std::vector<ImageLevel> levels;  // level 0 first, at most MAX_MIP_LEVELS
  std::uint64_t width = 0;         // of level 0
  std::uint64_t height = 0;
};

struct DecodedPng {
  std::vector<std::uint8_t> pixels;  // width * height * 4, premultiplied RGBA
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Errors are "png: ...", "zlib: ..." and "inflate: ..." texts.
vel::Result<DecodedPng> decode_png(std::span<const std::uint8_t> file);

// Level 0 is `pixels` itself; each further level halves the previous one (integer halves,
// at least 1) by averaging the 2x2 source block, up to MAX_MIP_LEVELS or 1x1.
std::vector<ImageLevel> build_mip_chain(std::uint64_t width, std::uint64_t height,
                                        std::vector<std::uint8_t> pixels);

// Decoded page images by the path text exactly as requested. Every outcome is kept:
// each path is read at most once, and a failure is logged once and never retried.
class ImageCache {
 public:
  // Reads `path` from the page folder and decodes it on the first request. Read and
  // decode failures append "PATH: MESSAGE" to the log directly (outside its line cap);
  // paths that leave the page folder, and any path while there is no page folder, give
  // absent without a log line.
  std::shared_ptr<const Image> get(std::string_view path, const PageFolder& folder, PageLog& log);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::shared_ptr<const Image>, Hash, std::equal_to<>> entries_;
};

}  // namespace vel::ui
