/*
 * Decodes a PNG, builds its mip chain and prints the size, the level count and the pixels of the
 * first level as hex text. A file that cannot be opened or decoded ends in an error line and
 * status 1.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/image.h"
#include "probe.h"

namespace probe {

// png FILE: "ok W H levels=N", then level 0 one row a line, pixels as RRGGBBAA.
int cmd_png(Args args) {
  if (args.size() != 1) return fail("usage: velui-probe png FILE");
  std::ifstream in(std::string(args[0]), std::ios::binary);
  if (!in) return fail("cannot read " + std::string(args[0]));
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  auto png = vel::ui::decode_png(bytes);
  if (!png.ok()) return fail(png.error());
  // The size is copied out first because the pixels are moved into the mip chain on the next line.
  const std::uint32_t w = png->width, h = png->height;
  const auto levels = vel::ui::build_mip_chain(w, h, std::move(png->pixels));
  std::printf("ok %u %u levels=%zu\n", w, h, levels.size());
  const std::vector<std::uint8_t>& px = levels[0].pixels;
  std::string line;
  for (std::uint32_t y = 0; y < h; ++y) {
    line.clear();
    for (std::uint32_t x = 0; x < w; ++x) {
      // Room for a space, eight hex digits and the closing null.
      char hex[10];
      const std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
      std::snprintf(hex, sizeof hex, x ? " %02x%02x%02x%02x" : "%02x%02x%02x%02x", p[0], p[1], p[2],
                    p[3]);
      line += hex;
    }
    std::puts(line.c_str());
  }
  return 0;
}

}  // namespace probe
