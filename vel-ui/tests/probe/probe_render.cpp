/*
 * Renders one HTML page to a PNG from the command line. The options are read first, then the page
 * host is loaded, scaled, ticked once at time 0 and rendered; a hover point adds a pointer move
 * and a second render before the frame is read. The PNG writer pulls its pixels through a
 * callback, one channel at a time. The output file is opened only once the PNG bytes are complete,
 * so an earlier failure leaves an existing file untouched.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/ui.h"
#include "png_writer.h"
#include "probe.h"
#include "probe_host.h"
#include "render_page.h"

namespace probe {

namespace {

// Splits at the first `sep`; strtof must consume each half to its end. "960x560" gives 960 and
// 560, while "960x" and "960x560px" fail. `a` may already be overwritten when this returns false.
bool read_pair(std::string_view text, char sep, float& a, float& b) {
  const std::size_t at = text.find(sep);
  if (at == std::string_view::npos) return false;
  const std::string first(text.substr(0, at)), second(text.substr(at + 1));
  char* end = nullptr;
  a = std::strtof(first.c_str(), &end);
  if (first.empty() || *end) return false;
  b = std::strtof(second.c_str(), &end);
  return !second.empty() && !*end;
}

}  // namespace

// render [--size WxH] [--scale S] [--base DIR] [--hover X,Y] [--frame] FILE.html OUT.png:
// one full frame, written as the launcher presents it (opaque RGB over the page
// background), or with --frame as the premultiplied RGBA frame itself.
int cmd_render(Args args) {
  const char* usage =
      "usage: velui-probe render [--size WxH] [--scale S] [--base DIR] [--hover X,Y] [--frame] "
      "FILE.html OUT.png";
  float w = 960, h = 560, scale = 1;
  std::optional<std::filesystem::path> base;
  std::optional<std::array<float, 2>> hover;
  bool raw = false;
  std::vector<std::string_view> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--size" && has_value) {
      // The range test is negated so that "nan", which strtof accepts, is refused too. The limits
      // also keep the later casts to integers in range.
      if (!read_pair(args[++i], 'x', w, h) || !(w >= 1 && h >= 1 && w <= 16384 && h <= 16384))
        return fail("bad size: " + std::string(args[i]));
    } else if (a == "--scale" && has_value) {
      char* end = nullptr;
      const std::string v(args[++i]);
      scale = std::strtof(v.c_str(), &end);
      if (v.empty() || *end || !(scale > 0)) return fail("bad scale: " + v);
    } else if (a == "--base" && has_value) {
      base = std::filesystem::path(std::string(args[++i]));
    } else if (a == "--hover" && has_value) {
      float x, y;
      if (!read_pair(args[++i], ',', x, y)) return fail("bad hover point: " + std::string(args[i]));
      hover = std::array<float, 2>{x, y};
    } else if (a == "--frame") {
      raw = true;
    } else if (a.starts_with("--")) {
      return fail(usage);
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return fail(usage);
  std::string error;
  std::optional<std::string> base_text;
  if (base) base_text = base->string();
  std::unique_ptr<vel::ui::Ui> ui = load_page_host(files[0], base_text, error);
  if (!ui) return fail(error);
  // Fractions are cut off: a width of 960.5 renders 960 pixels.
  const auto width = static_cast<uint64_t>(w), height = static_cast<uint64_t>(h);
  ui->scale = scale;
  ui->tick(0.0);
  ui->render(width, height);
  // The hover point is given before scaling: at scale 2, 10,20 becomes 20,40 in the window.
  if (hover) {
    // The pointer goes through the page host like a real move (window px), then the frame follows.
    ui->pointer((*hover)[0] * scale, (*hover)[1] * scale, 0);
    ui->render(width, height);
  }
  const vel::ui::Framebuffer& frame = ui->frame;

  testpng::Bytes png;
  if (raw) {
    png = testpng::png(
        {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 8, 6, 0},
        [&](uint32_t x, uint32_t y, unsigned c) -> uint32_t { return frame.pixel(x, y)[c]; });
  } else {
    const std::vector<uint8_t> rgb = painttest::PageRender::presented(frame);
    png = testpng::png({static_cast<uint32_t>(width), static_cast<uint32_t>(height), 8, 2, 0},
                       [&](uint32_t x, uint32_t y, unsigned c) -> uint32_t {
                         // Three bytes per pixel, rows without padding: at width 960, pixel (2,1)
                         // starts at (960 + 2) * 3 = 2886.
                         return rgb[(y * width + x) * 3 + c];
                       });
  }
  FILE* out = std::fopen(std::string(files[1]).c_str(), "wb");
  if (!out) return fail("cannot write " + std::string(files[1]));
  const bool ok = std::fwrite(png.data(), 1, png.size(), out) == png.size();
  // Buffered bytes may reach the disk only in fclose, so its result counts as well.
  if (std::fclose(out) != 0 || !ok) return fail("cannot write " + std::string(files[1]));
  return 0;
}

}  // namespace probe
