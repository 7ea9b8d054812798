// Random nested block / inline / flex / absolute markup with random lengths
// (NaN, infinities, negative and huge values included) through the box tree,
// layout and the geometry queries. Besides no crash, hang or undefined
// behaviour: when the input uses only finite, non-negative lengths of sane
// size, every box size, position and line comes out finite, and the scroll
// offsets in use stay within their clamp. And the same page laid out again
// over the tree of another page, through a text cache warmed by that page,
// comes out bit for bit as the plain layout. A line height in px is left to the
// hostile inputs: at font-size 0 the cascade makes its factor infinite. (Sizes may still be
// negative: a forced width below a box's borders is taken as it is.)
#include <bit>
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

// Turns the input bytes into styled markup, lays it out, and checks the result in two ways. The
// first pass walks the finished box tree for finite geometry and clamped scroll offsets. The
// second lays out a different page, hands its used tree to rebuild_box together with the text
// cache it filled, and expects same_tree to find no difference from the first pass. Reader drives
// the choices and yields 0 once the bytes run out, so an element cut short is still completed with
// the first entry of each list.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  bool done() const { return pos >= size; }
  std::uint8_t next() { return pos < size ? data[pos++] : 0; }
};

// Values for the runs that check finiteness, so each entry has to stay finite and non-negative.
// None of the lists may contain a single quote, which would end the style attribute early.
constexpr const char* SANE[] = {"0",   "1px",  "10px",  "33.5px", "100px", "250px",
                                "50%", "100%", "1.5em", "2rem",   "auto"};
// Used only in hostile runs. 3e38px is still a finite float, but doubling it overflows, and 1e38em
// overflows at font sizes above about 3.4 px.
constexpr const char* HOSTILE[] = {"nanpx",   "infpx",  "-infpx", "-20px", "-50%", "1e30px",
                                   "-1e30px", "3e38px", "1e38em", "-0px",  "nan%"};
constexpr const char* PROPS[] = {
    "width",       "height",       "min-width",  "max-width",     "min-height", "max-height",
    "margin-left", "margin-right", "margin-top", "margin-bottom", "padding",    "padding-left",
    "left",        "right",        "top",        "bottom",        "flex-basis", "column-gap",
    "row-gap",     "border-width", "font-size",  "letter-spacing"};
// Whole declarations, used in sane runs too, so a hostile length does not belong here.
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
// No entry contains < or &, so text cannot open or close a tag and the generator's list of open
// elements stays in step with what it wrote.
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
  // One byte chooses the entry, so a list longer than 256 would have unreachable ones. With the 6
  // tags, byte 13 gives index 1, span. Reordering a list changes what existing inputs mean.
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

// Bit for bit, except that NaNs of either sign or payload are alike.
bool same(float a, float b) {
  // Comparing bits also tells 0 from -0, which == would treat as equal. NaN needs its own test
  // because its bits may differ between two equally undefined results.
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

bool same_tree(const LayoutBox& a0, const LayoutBox& b0) {
  // An explicit stack keeps deeply nested markup from using up the call stack in this check.
  std::vector<std::pair<const LayoutBox*, const LayoutBox*>> stack{{&a0, &b0}};
  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    stack.pop_back();
    // Style indices can be compared directly because both trees were built against the same styles
    // array. The child and line counts must match before the loops below, which index b by a's
    // sizes.
    if (a->node != b->node || a->style != b->style || a->is_text != b->is_text ||
        a->trailing_space_dropped != b->trailing_space_dropped || a->image != b->image ||
        a->text != b->text || a->children.size() != b->children.size() ||
        a->lines.size() != b->lines.size())
      return false;
    // fa and fb are compared by position, so a new field has to be added at the same place in
    // both.
    const float fa[] = {a->x,        a->y,         a->width,     a->height,        a->offset_x,
                        a->offset_y, a->content_x, a->content_y, a->content_height};
    const float fb[] = {b->x,        b->y,         b->width,     b->height,        b->offset_x,
                        b->offset_y, b->content_x, b->content_y, b->content_height};
    for (std::size_t i = 0; i < std::size(fa); ++i)
      if (!same(fa[i], fb[i])) return false;
    for (std::size_t i = 0; i < a->lines.size(); ++i) {
      const LineBox& la = a->lines[i];
      const LineBox& lb = b->lines[i];
      if (!same(la.y, lb.y) || !same(la.height, lb.height) || !same(la.ascent, lb.ascent) ||
          !same(la.width, lb.width) || la.fragments.size() != lb.fragments.size())
        return false;
      for (std::size_t k = 0; k < la.fragments.size(); ++k) {
        const LineFragment& x = la.fragments[k];
        const LineFragment& y = lb.fragments[k];
        if (x.style != y.style || !same(x.x, y.x) || !same(x.width, y.width) ||
            !same(x.baseline, y.baseline) || x.glyphs.size() != y.glyphs.size())
          return false;
        for (std::size_t g = 0; g < x.glyphs.size(); ++g) {
          const PositionedGlyph& p = x.glyphs[g];
          const PositionedGlyph& q = y.glyphs[g];
          if (p.face != q.face || p.glyph != q.glyph || !same(p.x, q.x) || !same(p.y, q.y))
            return false;
        }
      }
    }
    for (std::size_t i = 0; i < a->children.size(); ++i)
      stack.push_back({&a->children[i], &b->children[i]});
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The upper limit bounds the markup, and with it the cost of the three layouts per input.
  if (size < 2 || size > 4096) return 0;
  Reader r{data, size};
  const bool hostile = (r.next() & 1) != 0;
  // Whole numbers from 0 to 1020 wide and 0 to 765 high are exact in a float, which allows the
  // exact comparison with the root later. Zero-sized pages are included.
  const float page_w = static_cast<float>(r.next()) * 4.0f,
              page_h = static_cast<float>(r.next()) * 3.0f;
  std::string html;
  std::vector<std::string> open;
  while (!r.done()) {
    // 0 to 2 open an element, 3 and 4 add text, 5 and 6 close the innermost one, and 7 does
    // nothing. Each round consumes at least this byte, so the loop ends.
    const std::uint8_t op = r.next() % 8;
    if (op < 3) {
      const char* tag = pick(r, TAGS);
      std::string style;
      const int n = r.next() % 6;
      for (int i = 0; i < n; ++i) {
        if (r.next() & 1) {
          style += std::string(pick(r, WORDS)) + ";";
        } else {
          // The second byte is read only in hostile runs, so flipping the first input byte also
          // shifts how the following bytes are interpreted. After the input ends, this branch
          // yields width:0.
          const char* value = hostile && (r.next() & 1) ? pick(r, HOSTILE) : pick(r, SANE);
          style += std::string(pick(r, PROPS)) + ":" + value + ";";
        }
      }
      html += "<" + std::string(tag) + " style='" + style + "'>";
      // br and img take no end tag, so they must not wait on the stack for one. Elements still
      // open at the end are left for the parser to close.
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
  // The sheet is empty: the generated styling comes from the style attributes alone.
  compute_styles(dom, DOCUMENT_NODE, rules, index_selectors(rules), styles, {});
  PageLog log;
  std::optional<LayoutBox> root = build_box(dom, styles, DOCUMENT_NODE, &log);
  if (!root) __builtin_trap();  // node 0 always gets a box
  ShapeCache shapes;
  PageFolder folder;
  ImageCache images;
  // No text cache is passed here, which makes this the plain layout that the later one is measured
  // against.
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
    // Requested offsets run from 0 to 78 px, node 9 asking for 26, so that many exceed what a
    // small box can scroll and the clamp has work to do.
    offsets[b->node] = static_cast<float>(b->node % 7) * 13.0f;
    const float s = scroll_offset(*b, styles[b->style].scroll, offsets);
    // Hostile lengths can make the limit itself NaN or infinite, so the range is checked only in
    // sane runs.
    if (!hostile && (s < 0.0f || s > max_scroll_offset(*b))) __builtin_trap();
    for (const LayoutBox& c : b->children) stack.push_back(&c);
  }
  // Runs after the walk, which filled offsets. A node may have no box, for instance under
  // display:none; the answer is ignored and only has to be reached.
  for (NodeId n = 0; n < dom.nodes.size(); n += 3) (void)find_rect(*root, styles, offsets, n);

  // The frame before: the markup's halves swapped, through the same caches.
  const std::size_t half = html.size() / 2;
  // The cut may fall inside a tag or a character, so this page can differ from the first in
  // structure as well as in order.
  const Dom before = parse_html(html.substr(half) + html.substr(0, half));
  std::vector<ComputedStyle> before_styles(before.nodes.size(), initial_style());
  compute_styles(before, DOCUMENT_NODE, rules, index_selectors(rules), before_styles, {});
  PageLog before_log;
  std::optional<LayoutBox> old = build_box(before, before_styles, DOCUMENT_NODE, &before_log);
  if (!old) __builtin_trap();
  TextCache texts;
  ShapeCache warm_shapes;
  const LayoutContext before_context{builtin_font_set(), before_styles, warm_shapes, folder, images,
                                     before_log,         &texts};
  // This layout must come before the rebuild: it fills texts and leaves old sizes, lines and
  // positions in the tree, which are the leftovers the comparison is meant to expose.
  layout_box(before_context, *old, page_w, page_h, page_w, page_h);
  PageLog again_log;
  // The old tree is moved from here and must not be read afterwards. The new document and styles
  // are passed, so anything kept from the old page has to be valid for them.
  std::optional<LayoutBox> again =
      rebuild_box(dom, styles, DOCUMENT_NODE, std::move(*old), &again_log);
  if (!again) __builtin_trap();
  // A shape cache of its own: the shape cache knows sizes and spacings only to
  // 1/64 px, which the plain layout's fresh one does not show.
  ShapeCache again_shapes;
  const LayoutContext again_context{builtin_font_set(), styles, again_shapes, folder, images,
                                    again_log,          &texts};
  layout_box(again_context, *again, page_w, page_h, page_w, page_h);
  // Hostile runs are compared too: even meaningless sizes must come out the same with reuse as
  // without.
  if (!same_tree(*root, *again)) __builtin_trap();
  return 0;
}
