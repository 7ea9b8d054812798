// Scroll offsets as used, and page rectangles of boxes.
#include <cmath>
#include <vector>

#include "layout/layout.h"
#include "layout/layout_util.h"

namespace vel::ui {

// Turns stored scroll offsets into usable ones and finds a node's rectangle on the page. The
// scrollable height counts content_y twice, above and below the content: content_y 10 and content
// 500 in a box 200 high give 520, so the offset is held between 0 and 320. find_rect walks down
// from the root, summing positions and taking a scrolling box's offset off its children's y.
float scroll_content_extent(const LayoutBox& box) {
  return 2.0f * box.content_y + box.content_height;
}

float max_scroll_offset(const LayoutBox& box) {
  return max_f(0.0f, scroll_content_extent(box) - box.height);
}

float scroll_offset(const LayoutBox& box, bool scroll, const ScrollOffsets& offsets) {
  // A text box carries its parent's node id, so a lookup would apply the parent's offset a second
  // time.
  if (box.is_text || !scroll) return 0.0f;
  const auto it = offsets.find(box.node);
  const float stored = it == offsets.end() ? 0.0f : it->second;
  // Nothing stores NaN; should one appear it stays visible rather than reading as 0.
  if (std::isnan(stored)) return stored;
  return min_f(max_f(stored, 0.0f), max_scroll_offset(box));
}

std::optional<Rect> find_rect(const LayoutBox& root, std::span<const ComputedStyle> styles,
                              const ScrollOffsets& offsets, NodeId node) {
  struct Visit {
    const LayoutBox* box;
    float x, y;  // origin
  };
  std::vector<Visit> stack{{&root, 0.0f, 0.0f}};
  while (!stack.empty()) {
    const Visit v = stack.back();
    stack.pop_back();
    const LayoutBox& b = *v.box;
    const float px = v.x + b.x + b.offset_x;
    const float py = v.y + b.y + b.offset_y;
    // Text boxes are passed over for the same reason: they would answer for their parent.
    if (!b.is_text && b.node == node) return Rect{px, py, b.width, b.height};
    const bool scroll = b.style < styles.size() && styles[b.style].scroll;
    const float s = scroll_offset(b, scroll, offsets);
    // Pushed in reverse so that the stack yields children in document order.
    for (auto it = b.children.rbegin(); it != b.children.rend(); ++it)
      stack.push_back({&*it, px, py - s});
  }
  return std::nullopt;
}

}  // namespace vel::ui
