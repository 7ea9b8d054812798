#include "host/hit_test.h"

#include "layout/layout.h"

namespace vel::ui {
namespace {

const ComputedStyle& style_at(const std::vector<ComputedStyle>& styles, NodeId id) {
  static const ComputedStyle fallback = initial_style();
  return id < styles.size() ? styles[id] : fallback;
}

bool paints_something(const LayoutBox& box, const ComputedStyle& st) {
  if (st.background.kind != Background::Kind::None) return true;
  for (float w : st.border_widths) {
    if (w > 0.0f) return true;
  }
  return !box.lines.empty() || box.image.has_value() || st.background_image.has_value() ||
         st.scroll;
}

// One box on the walk: its position, and how far its children were tried.
struct Frame {
  const LayoutBox* box;
  float px, py;  // the box's page position
  float cx, cy;  // origin of its children
  bool contains;
  std::size_t step;  // children tried so far
};

// The child tried at `step`: positioned children last to first, then the others last to first.
const LayoutBox* child_at(const LayoutBox& box, const std::vector<ComputedStyle>& styles,
                          std::size_t& step) {
  const std::size_t n = box.children.size();
  while (step < 2 * n) {
    std::size_t s = step++;
    bool positioned_pass = s < n;
    const LayoutBox& c = box.children[positioned_pass ? n - 1 - s : 2 * n - 1 - s];
    bool positioned = !c.is_text && style_at(styles, c.style).position != PositionKind::Static;
    if (positioned == positioned_pass) return &c;
  }
  return nullptr;
}

}  // namespace

bool hit_test_box(const LayoutBox& root, const std::vector<ComputedStyle>& styles,
                  const std::unordered_map<NodeId, float>& scroll_offsets, float ox, float oy,
                  float px, float py, std::vector<NodeId>& out) {
  // Iterative: the box tree is as deep as the page makes it.
  std::vector<Frame> stack;
  auto enter = [&](const LayoutBox& box, float x, float y) -> bool {
    const ComputedStyle& st = style_at(styles, box.style);
    float bx = x + box.x + box.offset_x;
    float by = y + box.y + box.offset_y;
    bool contains = bx <= px && px < bx + box.width && by <= py && py < by + box.height;
    if (!box.is_text && !contains && st.clip) return false;
    float scroll = scroll_offset(box, st.scroll, scroll_offsets);
    stack.push_back({&box, bx, by, bx, by - scroll, contains, 0});
    return true;
  };
  // The answer of the box on top whose children are done; `child_hit` tells
  // whether one of them reported a hit.
  auto finish = [&](const Frame& f, bool child_hit) -> bool {
    const LayoutBox& box = *f.box;
    const ComputedStyle& st = style_at(styles, box.style);
    if (child_hit) {
      if (!box.is_text && f.contains && box.node != DOCUMENT_NODE) out.push_back(box.node);
      return true;
    }
    if (box.is_text || box.node == DOCUMENT_NODE || !st.pointer_events || !f.contains ||
        !st.visible)
      return false;
    if (!paints_something(box, st)) return false;
    out.push_back(box.node);
    return true;
  };

  if (!enter(root, ox, oy)) return false;
  bool result = false;
  bool returning = false;  // a child just finished with `result`
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (returning && result) {
      Frame done = f;
      stack.pop_back();
      result = finish(done, true);
      continue;
    }
    returning = false;
    const LayoutBox* child = child_at(*f.box, styles, f.step);
    if (child) {
      if (!enter(*child, f.cx, f.cy)) {
        result = false;
        returning = true;
      }
      continue;
    }
    Frame done = f;
    stack.pop_back();
    result = finish(done, false);
    returning = true;
  }
  return result;
}

const LayoutBox* find_box(const LayoutBox& root, NodeId node) {
  std::vector<const LayoutBox*> stack{&root};
  while (!stack.empty()) {
    const LayoutBox* b = stack.back();
    stack.pop_back();
    if (!b->is_text && b->node == node) return b;
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
  return nullptr;
}

}  // namespace vel::ui
