/*
 * Loads a page through the page host, renders it and prints the resulting box tree as indented
 * text. cmd_layout reads the options, renders once, and with a hover point sends a pointer move
 * and renders again, so the tree shows the state after the hover. layout_tree_text then walks the
 * host's root box with print_box, which carries the absolute position down from parent to child.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "css/css.h"
#include "css/sheet_loader.h"
#include "css/style_values.h"
#include "dom/html.h"
#include "font/builtin_fonts.h"
#include "host/ui.h"
#include "image/image.h"
#include "layout/layout.h"
#include "page/page.h"
#include "probe.h"
#include "probe_host.h"
#include "probe_print.h"
#include "style/style.h"

namespace probe {

namespace {

using vel::ui::LayoutBox;
using vel::ui::NodeId;

constexpr const char* LAYOUT_USAGE =
    "usage: velui-probe layout [--size WxH] [--scale S] [--base DIR] [--hover X,Y] FILE.html";

// On bad text out keeps its old value.
bool parse_float(std::string_view text, float& out) {
  const std::optional<float> v = vel::ui::parse_number(text);
  if (!v) return false;
  out = *v;
  return true;
}

// Splits at the first separator, so 960x560 gives 960 and 560. If only the second half is bad, a
// has already been changed; the callers here give up in that case.
bool parse_pair(std::string_view text, char sep, float& a, float& b) {
  const std::size_t at = text.find(sep);
  return at != std::string_view::npos && parse_float(text.substr(0, at), a) &&
         parse_float(text.substr(at + 1), b);
}

std::string num(float v) { return vel::ui::plain_number_text(v); }

void print_box(const LayoutBox& box, const vel::ui::Dom& dom,
               std::span<const vel::ui::ComputedStyle> styles,
               const vel::ui::ScrollOffsets& offsets, float ox, float oy, std::size_t depth,
               std::string& out) {
  // Box positions are relative to the parent, so the parent's origin is added to print absolute
  // ones.
  const float x = ox + box.x + box.offset_x, y = oy + box.y + box.offset_y;
  out.append(2 * depth, ' ');
  out += std::to_string(box.node) + " ";
  // Text must be ruled out before element_name, which needs an element.
  if (box.is_text) {
    out += "#text";
  } else if (box.node == vel::ui::DOCUMENT_NODE) {
    out += "#document";
  } else {
    out += element_name(dom, box.node);
  }
  out += " " + num(x) + " " + num(y) + " " + num(box.width) + " " + num(box.height);
  // The content part is left out when all three values are zero, which keeps plain boxes short.
  if (box.content_x != 0.0f || box.content_y != 0.0f || box.content_height != 0.0f) {
    out +=
        " content=" + num(box.content_x) + "," + num(box.content_y) + "," + num(box.content_height);
  }
  const vel::ui::ComputedStyle& s = styles[box.style];
  if (!box.is_text && s.scroll) out += " scroll";
  if (!box.is_text && s.clip) out += " clip";
  if (box.trailing_space_dropped) out += " tsd";
  out += "\n";
  for (const vel::ui::LineBox& line : box.lines) {
    out.append(2 * depth + 2, ' ');
    // Line and fragment numbers are printed as stored, without the box origin added.
    out += "line " + num(line.y) + " " + num(line.height) + " " + num(line.ascent) + " " +
           num(line.width) + "\n";
    for (const vel::ui::LineFragment& f : line.fragments) {
      out.append(2 * depth + 4, ' ');
      out += "frag " + num(f.x) + " " + num(f.width) + " " + std::to_string(f.style) + " " +
             std::to_string(f.glyphs.size()) + "\n";
    }
  }
  // Children move up by the scroll offset. With this box at y 100 scrolled by 30, a child at 10 is
  // printed at 80.
  const float scroll = vel::ui::scroll_offset(box, s.scroll, offsets);
  for (const LayoutBox& c : box.children)
    print_box(c, dom, styles, offsets, x, y - scroll, depth + 1, out);
}

}  // namespace

std::string layout_tree_text(const LayoutBox& root, const vel::ui::Dom& dom,
                             std::span<const vel::ui::ComputedStyle> styles,
                             const vel::ui::ScrollOffsets& offsets) {
  std::string out;
  print_box(root, dom, styles, offsets, 0.0f, 0.0f, 0, out);
  return out;
}

// layout [--size WxH] [--scale S] [--base DIR] [--hover X,Y] FILE.html: the laid-out box tree.
int cmd_layout(Args args) {
  float width = 960.0f, height = 560.0f, scale = 1.0f;
  std::optional<std::filesystem::path> base;
  std::optional<std::pair<float, float>> hover_point;
  std::optional<std::string_view> file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option given last, without its value, falls through to the usage error, because a file
    // name may not start with two dashes.
    if (args[i] == "--size" && i + 1 < args.size()) {
      if (!parse_pair(args[++i], 'x', width, height)) return fail("bad size");
    } else if (args[i] == "--scale" && i + 1 < args.size()) {
      if (!parse_float(args[++i], scale)) return fail("bad scale");
    } else if (args[i] == "--base" && i + 1 < args.size()) {
      const std::string_view d = args[++i];
      // Going through u8string makes the path read the argument as UTF-8, whatever the platform's
      // narrow encoding is.
      base = std::filesystem::path(std::u8string(d.begin(), d.end()));
    } else if (args[i] == "--hover" && i + 1 < args.size()) {
      float hx = 0.0f, hy = 0.0f;
      if (!parse_pair(args[++i], ',', hx, hy)) return fail("bad hover point");
      hover_point = std::make_pair(hx, hy);
    } else if (!file && !args[i].starts_with("--")) {
      file = args[i];
    } else {
      return fail(LAYOUT_USAGE);
    }
  }
  if (!file) return fail(LAYOUT_USAGE);
  std::string error;
  std::optional<std::string> base_text;
  if (base) base_text = base->string();
  std::unique_ptr<vel::ui::Ui> ui = load_page_host(*file, base_text, error);
  if (!ui) return fail(error);
  // Fractions are cut off, so a width of 960.9 renders at 960.
  const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
  // The scale must be set before the first render for the layout to use it.
  ui->scale = scale;
  ui->tick(0.0);
  ui->render(w, h);
  if (hover_point) {
    // A pointer move at that page point (window px), then the frame that follows it.
    const float s = scale > 0.0f ? scale : 1.0f;
    // The hover point is given in page units but the host takes window pixels: at scale 2 the
    // point 10,20 is sent as 20,40. The fallback to 1 avoids multiplying by a zero or negative
    // scale.
    ui->pointer(hover_point->first * s, hover_point->second * s, 0);
    ui->render(w, h);
  }
  if (!ui->root_box) return fail("the page has no layout");
  const std::string out =
      layout_tree_text(*ui->root_box, ui->document, ui->styles, ui->scroll_offsets);
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Log lines go to stderr, so stdout holds nothing but the tree.
  for (const std::string& line : ui->log.lines) std::fprintf(stderr, "log: %s\n", line.c_str());
  return 0;
}

}  // namespace probe
