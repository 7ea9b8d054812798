// Random nested block / inline / flex / absolute markup with random lengths
// (NaN, infinities, negative and huge values included) through the box tree,
// layout and the geometry queries. Besides no crash, hang or undefined
// behaviour: when the input uses only finite, non-negative lengths of sane
// size, every box size, position and line comes out finite, and the scroll
// offsets in use stay within their clamp. A line height in px is left to the
// hostile inputs: at font-size 0 the cascade makes its factor infinite. (Sizes may still be
// negative: a forced width below a box's borders is taken as it is.)
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "css/css.h"
#include "dom/html.h"
#include "font/builtin_fonts.h"
#include "layout/layout.h"
#include "style/style.h"

namespace {

using namespace vel::ui;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  bool done() const { return pos >= size; }
  std::uint8_t next() { return pos < size ? data[pos++] : 0; }
};

constexpr const char* SANE[] = {"0",   "1px",  "10px",  "33.5px", "100px", "250px",
                                "50%", "100%", "1.5em", "2rem",   "auto"};
constexpr const char* HOSTILE[] = {"nanpx",   "infpx",  "-infpx", "-20px", "-50%", "1e30px",
                                   "-1e30px", "3e38px", "1e38em", "-0px",  "nan%"};
constexpr const char* PROPS[] = {
    "width",       "height",       "min-width",  "max-width",     "min-height", "max-height",
    "margin-left", "margin-right", "margin-top", "margin-bottom", "padding",    "padding-left",
    "left",        "right",        "top",        "bottom",        "flex-basis", "column-gap",
    "row-gap",     "border-width", "font-size",  "letter-spacing"};
constexpr const char* WORDS[] = {"display:block",
                                 "display:flex",
                                 "display:inline",
                                 "display:inline-block",
                                 "display:inline-flex",
                                 "display:none",
                                 "position:absolute",
                                 "position:relative",
                                 "flex-direction:column",
                                 "flex-direction:row-reverse",
                                 "flex-direction:column-reverse",
                                 "flex-wrap:wrap",
                                 "flex-grow:1",
                                 "flex-grow:2",
                                 "flex-shrink:0",
                                 "align-items:center",
                                 "align-items:end",
                                 "align-items:start",
                                 "align-self:stretch",
                                 "justify-content:space-between",
                                 "justify-content:space-around",
                                 "justify-content:space-evenly",
                                 "justify-content:center",
                                 "text-align:center",
                                 "text-align:right",
                                 "white-space:nowrap",
                                 "overflow:hidden",
                                 "overflow:auto",
                                 "box-sizing:border-box",
                                 "margin-left:auto",
                                 "margin-right:auto",
                                 "margin-top:auto",
                                 "font-weight:bold",
                                 "border:3px solid",
                                 "line-height:1.5",
                                 "line-height:2"};
constexpr const char* TEXTS[] = {"a",
                                 "word ",
                                 " two words ",
                                 "a-b/c",
                                 "\xC2\xA0",
                                 "\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2",
                                 "(\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2).",
                                 "\n",
                                 "   ",
                                 "x\xE0\xB9\x84y"};
constexpr const char* TAGS[] = {"div", "span", "p", "b", "img", "br"};

template <std::size_t N>
const char* pick(Reader& r, const char* const (&list)[N]) {
  return list[r.next() % N];
}

void check_box(const LayoutBox& box, bool sane) {
  if (!sane) return;
  const float values[] = {box.x,         box.y,         box.width,          box.height,
                          box.content_x, box.content_y, box.content_height, box.offset_x,
                          box.offset_y};
  for (float v : values) {
    if (!std::isfinite(v)) __builtin_trap();
  }
  for (const LineBox& line : box.lines) {
    if (!std::isfinite(line.y) || !std::isfinite(line.height) || !std::isfinite(line.width))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 4096) return 0;
  Reader r{data, size};
  const bool hostile = (r.next() & 1) != 0;
  const float page_w = static_cast<float>(r.next()) * 4.0f,
              page_h = static_cast<float>(r.next()) * 3.0f;
  std::string html;
  std::vector<std::string> open;
  while (!r.done()) {
    const std::uint8_t op = r.next() % 8;
    if (op < 3) {
      const char* tag = pick(r, TAGS);
      std::string style;
      const int n = r.next() % 6;
      for (int i = 0; i < n; ++i) {
        if (r.next() & 1) {
          style += std::string(pick(r, WORDS)) + ";";
        } else {
          const char* value = hostile && (r.next() & 1) ? pick(r, HOSTILE) : pick(r, SANE);
          style += std::string(pick(r, PROPS)) + ":" + value + ";";
        }
      }
      html += "<" + std::string(tag) + " style='" + style + "'>";
      if (std::string_view(tag) != "br" && std::string_view(tag) != "img") open.push_back(tag);
    } else if (op < 5) {
      html += pick(r, TEXTS);
    } else if (op < 7 && !open.empty()) {
      html += "</" + open.back() + ">";
      open.pop_back();
    }
  }

  const Dom dom = parse_html(html);
  std::vector<ComputedStyle> styles(dom.nodes.size(), initial_style());
  const Stylesheet rules;
  compute_styles(dom, DOCUMENT_NODE, rules, index_selectors(rules), styles, {});
  PageLog log;
  std::optional<LayoutBox> root = build_box(dom, styles, DOCUMENT_NODE, &log);
  if (!root) __builtin_trap();  // node 0 always gets a box
  ShapeCache shapes;
  PageFolder folder;
  ImageCache images;
  const LayoutContext context{builtin_font_set(), styles, shapes, folder, images, log};
  layout_box(context, *root, page_w, page_h, page_w, page_h);

  // The root is exactly the page.
  if (root->width != page_w || root->height != page_h) __builtin_trap();
  std::vector<const LayoutBox*> stack{&*root};
  ScrollOffsets offsets;
  while (!stack.empty()) {
    const LayoutBox* b = stack.back();
    stack.pop_back();
    check_box(*b, !hostile);
    offsets[b->node] = static_cast<float>(b->node % 7) * 13.0f;
    const float s = scroll_offset(*b, styles[b->style].scroll, offsets);
    if (!hostile && (s < 0.0f || s > max_scroll_offset(*b))) __builtin_trap();
    for (const LayoutBox& c : b->children) stack.push_back(&c);
  }
  for (NodeId n = 0; n < dom.nodes.size(); n += 3) (void)find_rect(*root, styles, offsets, n);
  return 0;
}
