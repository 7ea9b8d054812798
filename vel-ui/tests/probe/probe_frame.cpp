/*
 * Saves a frame as an 8-bit PNG. Both public functions share write_png and differ in one flag,
 * which picks either the raw RGBA samples or opaque RGB blended over the page background. The
 * encoder gets a callback that works out each sample from the frame's pixels, so no converted copy
 * is made here. On failure they return false and fill error.
 */
#include "probe_frame.h"

#include <algorithm>
#include <fstream>

#include "../image/png_writer.h"

namespace probe {
namespace {

bool write_png(const vel::ui::Framebuffer& frame, bool presented, const std::string& path,
               std::string& error) {
  const auto w = static_cast<std::uint32_t>(frame.width());
  const auto h = static_cast<std::uint32_t>(frame.height());
  if (w == 0 || h == 0) {
    error = "the frame is empty (render first)";
    return false;
  }
  const std::uint8_t color = presented ? 2 : 6;  // RGB or RGBA
  const auto px = frame.pixels();
  auto sample = [&](std::uint32_t x, std::uint32_t y, unsigned c) -> std::uint32_t {
    const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
    if (!presented) return p[c];
    const std::uint32_t ia = 255u - p[3];
    static constexpr std::uint32_t BG[3] = {13, 16, 23};
    // Blue has its own multiplier and shift. For a fully transparent pixel the terms come to 13,
    // 16 and 23, the background itself.
    std::uint32_t v =
        c == 2 ? p[2] + ((BG[2] * ia * 8225u) >> 21) : p[c] + ((BG[c] * ia * 4113u) >> 20);
    return std::min<std::uint32_t>(v, 255u);
  };
  const testpng::Bytes bytes = testpng::png({w, h, 8, color, 0}, sample, {}, 0);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this check catches that as well.
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

bool write_presented_png(const vel::ui::Framebuffer& frame, const std::string& path,
                         std::string& error) {
  return write_png(frame, true, path, error);
}

bool write_frame_png(const vel::ui::Framebuffer& frame, const std::string& path,
                     std::string& error) {
  return write_png(frame, false, path, error);
}

}  // namespace probe
