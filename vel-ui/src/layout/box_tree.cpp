// The box tree: which nodes get boxes, and inline content flattened into pieces.
#include <cstdlib>
#include <utility>

#include "layout/layout.h"
#include "layout/layout_util.h"

namespace vel::ui {

namespace {

bool edge_is_set(float v) { return !(v == 0.0f); }  // NaN counts as set

bool all_white_space(const std::vector<TextPiece>& pieces) {
  for (const TextPiece& p : pieces) {
    const std::string_view t = p.text;
    for (std::size_t i = 0; i < t.size();) {
      const unsigned char b = static_cast<unsigned char>(t[i]);
      if (b < 0x80) {
        if (!is_dropped_white_space(b)) return false;
        ++i;
        continue;
      }
      if (!is_dropped_white_space(next_code_point(t, i))) return false;
    }
  }
  return true;
}

struct Frame {
  LayoutBox box;
  std::vector<TextPiece> pending;
  NodeId node = 0;
  std::size_t next_child = 0;
  std::size_t depth = 0;
};

// Starts the box of `node`; returns true when its children still need a visit.
bool start_box(const Dom& dom, NodeId node, LayoutBox& box) {
  box.node = node;
  box.style = node;
  const Node& n = dom.node(node);
  if (n.has_tag("img")) {
    if (const std::string* src = first_attr(n, "src")) box.image = *src;
    return false;
  }
  return true;
}

void finish_box(LayoutBox& box, std::vector<TextPiece>& pending, const ComputedStyle& style) {
  flush_text(pending, box);
  if (box.children.size() == 1 && box.children[0].is_text && style.display != DisplayKind::Flex) {
    box.text = std::move(box.children[0].text);
    box.children.clear();
  }
}

}  // namespace

void flush_text(std::vector<TextPiece>& pending, LayoutBox& parent) {
  if (pending.empty()) return;
  if (all_white_space(pending)) {
    if (!parent.children.empty()) parent.children.back().trailing_space_dropped = true;
    pending.clear();
    return;
  }
  LayoutBox text_box;
  text_box.text = std::move(pending);
  text_box.node = parent.node;
  text_box.style = parent.node;
  text_box.is_text = true;
  parent.children.push_back(std::move(text_box));
  pending.clear();
}

void collect_inline_text(const Dom& dom, std::span<const ComputedStyle> styles, NodeId node,
                         std::vector<TextPiece>& pending, std::size_t depth, bool* too_deep) {
  struct Open {
    NodeId node;
    std::size_t next_child;
    bool end_mark;
  };
  std::vector<Open> stack;
  auto enter = [&](NodeId n, std::size_t level) {
    if (level > MAX_TREE_DEPTH) {
      if (too_deep) *too_deep = true;
      return;
    }
    const InlineEdges edges = inline_edges(style_of(styles, n));
    if (edge_is_set(edges.start)) pending.push_back({std::string(INLINE_START_MARK_TEXT), n});
    // An img inside inline content contributes only its edges.
    const bool visit = !dom.node(n).has_tag("img");
    stack.push_back({n, visit ? 0 : dom.node(n).children.size(), edge_is_set(edges.end)});
  };
  enter(node, depth);
  while (!stack.empty()) {
    Open& top = stack.back();
    const Node& element = dom.node(top.node);
    if (top.next_child >= element.children.size()) {
      if (top.end_mark) pending.push_back({std::string(INLINE_END_MARK_TEXT), top.node});
      stack.pop_back();
      continue;
    }
    const NodeId owner = top.node;
    const NodeId child = element.children[top.next_child++];
    const Node& c = dom.node(child);
    if (const TextData* t = c.text()) {
      pending.push_back({t->text, owner});
      continue;
    }
    if (!c.is_element() || style_of(styles, child).display == DisplayKind::None) continue;
    if (c.has_tag("br")) {
      pending.push_back({"\n", owner});
      continue;
    }
    enter(child, depth + stack.size());
  }
}

std::optional<LayoutBox> build_box(const Dom& dom, std::span<const ComputedStyle> styles,
                                   NodeId node, PageLog* log) {
  if (node != DOCUMENT_NODE && style_of(styles, node).display == DisplayKind::None)
    return std::nullopt;
  bool too_deep = false;
  std::vector<Frame> stack;
  stack.emplace_back();
  stack.back().node = node;
  if (!start_box(dom, node, stack.back().box)) return std::move(stack.back().box);
  std::optional<LayoutBox> result;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Node& n = dom.node(top.node);
    if (top.next_child >= n.children.size()) {
      finish_box(top.box, top.pending, style_of(styles, top.node));
      LayoutBox done = std::move(top.box);
      stack.pop_back();
      if (stack.empty()) {
        result = std::move(done);
      } else {
        stack.back().box.children.push_back(std::move(done));
      }
      continue;
    }
    const NodeId child = n.children[top.next_child++];
    const Node& c = dom.node(child);
    if (const TextData* t = c.text()) {
      top.pending.push_back({t->text, top.node});
      continue;
    }
    if (!c.is_element()) continue;
    const ComputedStyle& cs = style_of(styles, child);
    if (cs.display == DisplayKind::None) continue;
    if (c.has_tag("br")) {
      top.pending.push_back({"\n", top.node});
      continue;
    }
    if (cs.display == DisplayKind::Inline && cs.position != PositionKind::Absolute) {
      collect_inline_text(dom, styles, child, top.pending, top.depth + 1, &too_deep);
      continue;
    }
    flush_text(top.pending, top.box);
    if (top.depth + 1 > MAX_TREE_DEPTH) {
      too_deep = true;
      continue;
    }
    LayoutBox box;
    if (!start_box(dom, child, box)) {
      top.box.children.push_back(std::move(box));
      continue;
    }
    const std::size_t depth = top.depth + 1;
    stack.emplace_back();  // invalidates `top`
    stack.back().box = std::move(box);
    stack.back().node = child;
    stack.back().depth = depth;
  }
  if (too_deep && log) push_log(*log, std::string(DEPTH_LIMIT_LOG));
  return result;
}

}  // namespace vel::ui
