// One page through the whole pipeline without a page host (no scripts): parse,
// style sheets, cascade (optionally with the pointer hovering a page point),
// box tree, layout at the frame size / scale, then the record and draw passes.
// For velui-probe render, the paint tests and the paint benchmark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "css/css.h"
#include "css/sheet_loader.h"
#include "dom/html.h"
#include "font/builtin_fonts.h"
#include "gfx/framebuffer.h"
#include "layout/layout.h"
#include "paint/painter.h"
#include "style/style.h"

namespace painttest {

using namespace vel::ui;

// Points 0 and 255 of the launcher's presentation: the frame over #0d1017.
inline void present_over_background(const uint8_t* rgba, uint8_t* rgb) {
  // The colour channels are added below without multiplying them by alpha, so rgba must be
  // premultiplied. ia is the share of the background that still shows through.
  const uint32_t ia = 255u - rgba[3];
  // Multiplying by 4113 and shifting by 20 stands in for a division by 255. A fully transparent
  // pixel has ia 255, and 13 * 255 * 4113 >> 20 gives back exactly 13; at ia 128 it gives 6. The
  // cap keeps the sum within a byte.
  rgb[0] = static_cast<uint8_t>(std::min<uint32_t>(255, rgba[0] + ((13 * ia * 4113) >> 20)));
  rgb[1] = static_cast<uint8_t>(std::min<uint32_t>(255, rgba[1] + ((16 * ia * 4113) >> 20)));
  rgb[2] = static_cast<uint8_t>(std::min<uint32_t>(255, rgba[2] + ((23 * ia * 8225) >> 21)));
}

// Holds one parsed page and its results. Call layout() before draw(), frame() or records(): until
// then there is no box tree and the size is 0 by 0. layout() may be called again with another size
// or scale, and it redoes the cascade and the boxes from the same DOM and sheets.
class PageRender {
 public:
  PageRender(std::string_view html, std::optional<std::filesystem::path> base)
      : dom_(parse_html(html)) {
    // The base folder must be set before the sheets load, because the loader is handed folder_.
    folder_.base_dir = std::move(base);
    sheet_ = load_page_stylesheet(dom_, folder_, log_);
    selectors_ = index_selectors(sheet_);
  }

  // Cascade and layout at a window size and scale; `hover` is a page point.
  void layout(uint64_t width, uint64_t height, float scale,
              std::optional<std::array<float, 2>> hover = {}) {
    width_ = width, height_ = height;
    // A zero, negative or NaN scale becomes 1, as style_and_layout divides by it.
    scale_ = scale > 0.0f ? scale : 1.0f;
    // The first pass runs without a hover because the hit test needs boxes that are already laid
    // out.
    style_and_layout({});
    if (hover && root_) {
      std::vector<NodeId> chain;
      hit(*root_, 0, 0, (*hover)[0], (*hover)[1], chain);
      // The chain starts with the innermost node, and the second pass cascades with it hovered.
      // The point is not tested again, even if hover styles move the box away from it.
      if (!chain.empty()) style_and_layout(chain.front());
    }
  }

  PaintContext context(std::vector<ChangeRecord>* changes = nullptr,
                       std::vector<BackdropRecord>* backdrops = nullptr) {
    // The context points at members of this object, so it must not outlive it.
    PaintContext c;
    c.changes = changes;
    c.backdrops = backdrops;
    c.faces = builtin_font_set().faces;
    c.styles = styles_;
    c.images = &images_;
    c.folder = &folder_;
    c.log = &log_;
    c.scroll_offsets = &scroll_;
    c.scale = scale_;
    return c;
  }
  ClipRect full() const {
    return {0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
  }
  void draw(Framebuffer& frame, const ClipRect& clip) {
    if (root_) paint_box(frame, context(), *root_, 0, 0, clip, 1.0f);
  }
  Framebuffer frame() {
    Framebuffer f(width_, height_);
    draw(f, full());
    return f;
  }
  std::vector<ChangeRecord> records() {
    std::vector<ChangeRecord> out;
    std::vector<BackdropRecord> backdrops;
    Framebuffer none;
    // The record pass gets an empty framebuffer and the change list instead. The backdrop records
    // are gathered too but dropped.
    if (root_) paint_box(none, context(&out, &backdrops), *root_, 0, 0, full(), 1.0f);
    return out;
  }
  // The frame as the launcher presents it: opaque RGB over the page background.
  static std::vector<uint8_t> presented(const Framebuffer& f) {
    std::vector<uint8_t> rgb(f.width() * f.height() * 3);
    for (uint64_t i = 0; i < f.width() * f.height(); ++i)
      present_over_background(f.pixels().data() + i * 4, &rgb[i * 3]);
    return rgb;
  }

  const Dom& dom() const { return dom_; }
  // The next layout() replaces the tree behind this pointer, so fetch it again afterwards.
  const LayoutBox* root() const { return root_ ? &*root_ : nullptr; }
  std::optional<NodeId> element_by_id(std::string_view id) const {
    // Walks the node array by index, so with duplicate ids the lowest NodeId wins.
    for (NodeId n = 0; n < dom_.nodes.size(); ++n) {
      const std::string* v = first_attr(dom_.nodes[n], "id");
      if (v && *v == id) return n;
    }
    return std::nullopt;
  }
  const PageLog& log() const { return log_; }

 private:
  void style_and_layout(std::optional<NodeId> hovered) {
    // Every node gets a fresh initial style, so nothing from the unhovered pass leaks into the
    // hovered one.
    styles_.assign(dom_.nodes.size(), initial_style());
    compute_styles(dom_, DOCUMENT_NODE, sheet_, selectors_, styles_,
                   hover_active_state(dom_, hovered, std::nullopt));
    root_ = build_box(dom_, styles_, DOCUMENT_NODE, &log_);
    if (!root_) return;
    const LayoutContext ctx{builtin_font_set(), styles_, shapes_, folder_, images_, log_};
    // Layout works in page units: a frame 1920 pixels wide at scale 2 is laid out 960 wide.
    const float w = static_cast<float>(width_) / scale_, h = static_cast<float>(height_) / scale_;
    layout_box(ctx, *root_, w, h, w, h);
  }

  // The innermost node under a page point, as pointer input finds it.
  bool hit(const LayoutBox& box, float ox, float oy, float px, float py,
           std::vector<NodeId>& out) const {
    const ComputedStyle& s = styles_[box.style];
    const float x = ox + box.x + box.offset_x, y = oy + box.y + box.offset_y;
    // The left and top edges count as inside, the right and bottom ones do not: a box at x 10 with
    // width 20 holds 10 but not 30.
    const bool inside = x <= px && px < x + box.width && y <= py && py < y + box.height;
    // A clipping box that misses the point rules out its whole subtree. Other boxes go on, since
    // their children may stick out of them.
    if (!box.is_text && !inside && s.clip) return false;
    const float scroll = scroll_offset(box, s.scroll, scroll_);
    bool child_hit = false;
    // Positioned children are tried before the others, and within each group the last child comes
    // first. The first hit ends both loops.
    for (int positioned = 1; positioned >= 0 && !child_hit; --positioned)
      for (auto it = box.children.rbegin(); it != box.children.rend() && !child_hit; ++it) {
        const bool p = !it->is_text && styles_[it->style].position != PositionKind::Static;
        if (p == (positioned == 1)) child_hit = hit(*it, x, y - scroll, px, py, out);
      }
    if (child_hit) {
      // Ancestors are added as the recursion unwinds, which keeps the list innermost first. An
      // ancestor that does not itself contain the point is left out, as is the document node.
      if (!box.is_text && inside && box.node != 0) out.push_back(box.node);
      return true;
    }
    // These tests come after the children, so a visible child of a hidden box can still be hit.
    if (box.is_text || box.node == 0 || !s.pointer_events || !inside || !s.visible) return false;
    // A box that shows nothing of its own lets the point through to whatever the caller tries
    // next.
    const bool paints = s.background.kind != Background::Kind::None || s.border_widths[0] > 0 ||
                        s.border_widths[1] > 0 || s.border_widths[2] > 0 ||
                        s.border_widths[3] > 0 || !box.lines.empty() || box.image ||
                        s.background_image || s.scroll;
    if (!paints) return false;
    out.push_back(box.node);
    return true;
  }

  Dom dom_;
  PageFolder folder_;
  PageLog log_;
  Stylesheet sheet_;
  std::vector<IndexedSelector> selectors_;
  std::vector<ComputedStyle> styles_;
  ImageCache images_;
  ShapeCache shapes_;
  ScrollOffsets scroll_;
  std::optional<LayoutBox> root_;
  uint64_t width_ = 0, height_ = 0;
  float scale_ = 1.0f;
};

}  // namespace painttest
