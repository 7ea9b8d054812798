// Arbitrary PNG files: a decode either fails with a message or gives premultiplied pixels
// of the stated size, and the mip chain has the expected levels.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/image.h"

// Decodes the input and holds the result against sizes worked out here independently, then builds
// the mip chain from the decoded pixels and checks each level in the same way. A failed decode
// ends the run early and only has to carry a message that is not empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = vel::ui::decode_png(std::span(data, size));
  if (!decoded.ok()) {
    if (decoded.error().empty()) std::abort();
    return 0;
  }
  const vel::ui::DecodedPng& png = *decoded;
  if (png.width < 1 || png.height < 1 || png.width > 16384 || png.height > 16384) std::abort();
  if (png.pixels.size() != std::size_t{png.width} * png.height * 4) std::abort();
  for (std::size_t i = 0; i < png.pixels.size(); i += 4) {
    const auto a = png.pixels[i + 3];
    // In premultiplied pixels no color channel can exceed alpha.
    if (png.pixels[i] > a || png.pixels[i + 1] > a || png.pixels[i + 2] > a) std::abort();
  }
  const auto levels = vel::ui::build_mip_chain(png.width, png.height, png.pixels);
  std::uint64_t w = png.width, h = png.height;
  std::size_t expected = 1;
  // Sides halve rounding down, with 1 as the floor, up to 13 levels. 5 by 3 goes to 2 by 1 and 1
  // by 1, so 3 are expected; a width of 16384 stops at 4.
  while (expected < 13 && (w > 1 || h > 1)) {
    w = w / 2 ? w / 2 : 1;
    h = h / 2 ? h / 2 : 1;
    ++expected;
  }
  if (levels.size() != expected || levels.back().width != w || levels.back().height != h)
    std::abort();
  for (const auto& level : levels) {
    if (level.pixels.size() != level.width * level.height * 4) std::abort();
    for (std::size_t i = 0; i < level.pixels.size(); i += 4) {
      const auto a = level.pixels[i + 3];
      if (level.pixels[i] > a || level.pixels[i + 1] > a || level.pixels[i + 2] > a) std::abort();
    }
  }
  return 0;
}
