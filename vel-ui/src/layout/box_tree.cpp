// The box tree: which nodes get boxes, and inline content flattened into pieces.
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "layout/layout.h"
#include "layout/layout_util.h"

namespace vel::ui {

namespace {

bool edge_is_set(float v) { return !(v == 0.0f); }  // NaN counts as set

template <class Piece>
bool all_white_space(const std::vector<Piece>& pieces) {
  for (const Piece& p : pieces) {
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

// A piece while the box tree is built: a view of the document's text or of
// a constant, copied once into the box that takes it.
struct PendingPiece {
  std::string_view text;
  NodeId style = 0;
};

// The boxes of an earlier tree in the order a build takes new ones (each box
// before its children), handed out again with their lists and strings.
class Recycler {
 public:
  Recycler() = default;
  explicit Recycler(LayoutBox&& old) {
    std::vector<LayoutBox> stack;
    stack.push_back(std::move(old));
    while (!stack.empty()) {
      pool_.push_back(std::move(stack.back()));
      stack.pop_back();
      LayoutBox& b = pool_.back();
      for (auto it = b.children.rbegin(); it != b.children.rend(); ++it)
        stack.push_back(std::move(*it));
      b.children.clear();
    }
  }

  // A box like a new one, except that `text` and `lines` may hold the old
  // box's entries (the caller replaces or clears them).
  LayoutBox take() {
    if (next_ == pool_.size()) return {};
    LayoutBox b = std::move(pool_[next_++]);
    b.image.reset();
    b.node = b.style = 0;
    b.x = b.y = b.width = b.height = 0.0f;
    b.offset_x = b.offset_y = b.content_x = b.content_y = b.content_height = 0.0f;
    b.is_text = false;
    b.trailing_space_dropped = false;
    return b;
  }

  // Returns the box taken last, for the next take.
  void give_back(LayoutBox&& b) {
    if (next_ == 0) return;
    b.children.clear();
    pool_[--next_] = std::move(b);
  }

 private:
  std::vector<LayoutBox> pool_;
  std::size_t next_ = 0;
};

void assign_pieces(std::vector<TextPiece>& out, const std::vector<PendingPiece>& pending) {
  out.resize(pending.size());
  for (std::size_t i = 0; i < pending.size(); ++i) {
    out[i].text.assign(pending[i].text);
    out[i].style = pending[i].style;
  }
}

// The pending pieces become an anonymous text box of `parent` (filled by
// `fill`), or are dropped when all white space; `pending` is empty afterwards.
template <class Piece, class Fill>
void flush_pieces(std::vector<Piece>& pending, LayoutBox& parent, Fill&& fill) {
  if (pending.empty()) return;
  if (all_white_space(pending)) {
    if (!parent.children.empty()) parent.children.back().trailing_space_dropped = true;
    pending.clear();
    return;
  }
  LayoutBox text_box = fill();
  text_box.node = parent.node;
  text_box.style = parent.node;
  text_box.is_text = true;
  parent.children.push_back(std::move(text_box));
  pending.clear();
}

void flush_pending(std::vector<PendingPiece>& pending, LayoutBox& parent, Recycler& recycler) {
  flush_pieces(pending, parent, [&] {
    LayoutBox box = recycler.take();
    assign_pieces(box.text, pending);
    return box;
  });
}

void collect_pending(const Dom& dom, std::span<const ComputedStyle> styles, NodeId node,
                     std::vector<PendingPiece>& pending, std::size_t depth, bool* too_deep) {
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
    if (edge_is_set(edges.start)) pending.push_back({INLINE_START_MARK_TEXT, n});
    // An img inside inline content contributes only its edges.
    const bool visit = !dom.node(n).has_tag("img");
    stack.push_back({n, visit ? 0 : dom.node(n).children.size(), edge_is_set(edges.end)});
  };
  enter(node, depth);
  while (!stack.empty()) {
    Open& top = stack.back();
    const Node& element = dom.node(top.node);
    if (top.next_child >= element.children.size()) {
      if (top.end_mark) pending.push_back({INLINE_END_MARK_TEXT, top.node});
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

struct Frame {
  LayoutBox box;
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
    box.text.clear();
    box.lines.clear();
    if (const std::string* src = first_attr(n, "src")) box.image = *src;
    return false;
  }
  return true;
}

void finish_box(LayoutBox& box, std::vector<PendingPiece>& pending, const ComputedStyle& style,
                Recycler& recycler) {
  flush_pending(pending, box, recycler);
  if (box.children.size() == 1 && box.children[0].is_text && style.display != DisplayKind::Flex) {
    // The text box was the last one taken: it goes back with the old pieces.
    std::swap(box.text, box.children[0].text);
    recycler.give_back(std::move(box.children[0]));
    box.children.clear();
    return;
  }
  box.text.clear();
  box.lines.clear();
}

std::optional<LayoutBox> build(const Dom& dom, std::span<const ComputedStyle> styles, NodeId node,
                               PageLog* log, Recycler& recycler) {
  if (node != DOCUMENT_NODE && style_of(styles, node).display == DisplayKind::None)
    return std::nullopt;
  bool too_deep = false;
  std::vector<PendingPiece> pending;  // only the innermost open box collects pieces
  std::vector<Frame> stack;
  stack.emplace_back();
  stack.back().box = recycler.take();
  stack.back().node = node;
  if (!start_box(dom, node, stack.back().box)) return std::move(stack.back().box);
  std::optional<LayoutBox> result;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Node& n = dom.node(top.node);
    if (top.next_child >= n.children.size()) {
      finish_box(top.box, pending, style_of(styles, top.node), recycler);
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
      pending.push_back({t->text, top.node});
      continue;
    }
    if (!c.is_element()) continue;
    const ComputedStyle& cs = style_of(styles, child);
    if (cs.display == DisplayKind::None) continue;
    if (c.has_tag("br")) {
      pending.push_back({"\n", top.node});
      continue;
    }
    if (cs.display == DisplayKind::Inline && cs.position != PositionKind::Absolute) {
      collect_pending(dom, styles, child, pending, top.depth + 1, &too_deep);
      continue;
    }
    flush_pending(pending, top.box, recycler);
    if (top.depth + 1 > MAX_TREE_DEPTH) {
      too_deep = true;
      continue;
    }
    LayoutBox box = recycler.take();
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

}  // namespace

void flush_text(std::vector<TextPiece>& pending, LayoutBox& parent) {
  flush_pieces(pending, parent, [&] {
    LayoutBox box;
    box.text = std::move(pending);
    return box;
  });
}

void collect_inline_text(const Dom& dom, std::span<const ComputedStyle> styles, NodeId node,
                         std::vector<TextPiece>& pending, std::size_t depth, bool* too_deep) {
  std::vector<PendingPiece> pieces;
  collect_pending(dom, styles, node, pieces, depth, too_deep);
  for (const PendingPiece& p : pieces) pending.push_back({std::string(p.text), p.style});
}

std::optional<LayoutBox> build_box(const Dom& dom, std::span<const ComputedStyle> styles,
                                   NodeId node, PageLog* log) {
  Recycler none;
  return build(dom, styles, node, log, none);
}

std::optional<LayoutBox> rebuild_box(const Dom& dom, std::span<const ComputedStyle> styles,
                                     NodeId node, LayoutBox&& old, PageLog* log) {
  Recycler recycler(std::move(old));
  return build(dom, styles, node, log, recycler);
}

}  // namespace vel::ui
