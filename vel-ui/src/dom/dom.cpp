/*
 * Edits, searches and copies a page tree whose links are indices into one node list. A link is
 * stored on both sides, so an edit has to change the child's parent field and the parent's child
 * list together; alloc_node sets only the first and its callers here add the second. Because
 * alloc_node may grow the list, a Node reference taken before it must be looked up again
 * afterwards. Cutting a node out keeps its slot and subtree intact until free_slot offers the slot
 * to alloc_node.
 */
#include "dom/dom.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vel::ui {

namespace {

[[noreturn]] void bad_node(NodeId id, std::size_t size) {
  std::fprintf(stderr, "vel-ui: NodeId %llu beyond the arena (%zu nodes)\n",
               static_cast<unsigned long long>(id), size);
  std::abort();
}

// Pre-order, like a recursive copy, so that slots are taken in the same order.
// `from` may be `into` itself: nothing of it is held across an allocation.
NodeId copy_nodes(Dom& into, const Dom& from, NodeId id, bool deep) {
  struct Step {
    NodeId source;
    std::optional<NodeId> parent;
  };
  std::vector<Step> work{{id, std::nullopt}};
  NodeId root = 0;
  while (!work.empty()) {
    const Step s = work.back();
    work.pop_back();
    // Copied out before the allocation, which may move the very node being read when both
    // documents are the same.
    NodeData data = from.node(s.source).data;
    const NodeId copy = into.alloc_node(std::move(data), s.parent);
    ++into.version;
    if (s.parent) {
      into.node(*s.parent).children.push_back(copy);
    } else {
      root = copy;
    }
    if (!deep) break;
    const std::vector<NodeId>& kids = from.node(s.source).children;
    // Pushed last to first so the first child is popped next: for children 4 and 7 the stack gets
    // 7, then 4, and 4 is copied with its whole subtree before 7.
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) work.push_back({*k, copy});
  }
  return root;
}

}  // namespace

const std::string* first_attr(const std::vector<Attr>& attrs, std::string_view name) {
  for (const Attr& a : attrs) {
    if (a.name == name) return &a.value;
  }
  return nullptr;
}

Dom::Dom() { nodes.push_back(Node{std::nullopt, {}, ElementData{std::string(ROOT_TAG), {}}}); }

Node& Dom::node(NodeId id) {
  if (id >= nodes.size()) bad_node(id, nodes.size());
  return nodes[id];
}

const Node& Dom::node(NodeId id) const {
  if (id >= nodes.size()) bad_node(id, nodes.size());
  return nodes[id];
}

NodeId Dom::alloc_node(NodeData data, std::optional<NodeId> parent) {
  // A reused slot still holds its former owner's fields, so all three are overwritten. The version
  // is left to the callers.
  if (!free_slots.empty()) {
    const NodeId id = free_slots.back();
    free_slots.pop_back();
    Node& n = node(id);
    n.parent = parent;
    n.children.clear();
    n.data = std::move(data);
    return id;
  }
  Node& n = nodes.emplace_back();
  n.parent = parent;
  n.data = std::move(data);
  return nodes.size() - 1;
}

void Dom::take_out_of_parent(NodeId id) {
  Node& n = node(id);
  if (!n.parent) return;
  std::vector<NodeId>& siblings = node(*n.parent).children;
  std::erase(siblings, id);
  n.parent.reset();
}

BasicStatus<std::string_view> Dom::insert_before(NodeId parent, NodeId child,
                                                 std::optional<NodeId> ref) {
  if (!node(parent).is_element()) return fail(ERR_PARENT_NOT_ELEMENT);
  // Looked up only for the range check, so a bad id ends the program before anything is changed.
  node(child);
  // Walk up from the parent: meeting the child means it would contain itself.
  for (NodeId at = parent;;) {
    if (at == child) return fail(ERR_CONTAINS_PARENT);
    const std::optional<NodeId> up = node(at).parent;
    if (!up) break;
    at = *up;
  }
  // Reached only when the parent is itself detached; under a connected parent the walk above meets
  // node 0 first and reports ERR_CONTAINS_PARENT.
  if (child == DOCUMENT_NODE) return fail(ERR_INSERT_DOCUMENT);
  if (ref && node(*ref).parent != parent) return fail(ERR_REF_NOT_CHILD);

  // The checks above, made on a fragment, cover its children too: none of them
  // can contain the parent (the fragment would) or be the reference (its
  // parent is the fragment). Nested fragments hand over their children in turn.
  std::vector<NodeId> pending{child};
  while (!pending.empty()) {
    const NodeId c = pending.back();
    pending.pop_back();
    if (node(c).has_tag(FRAGMENT_TAG)) {
      std::vector<NodeId> kids = std::exchange(node(c).children, {});
      for (NodeId k : kids) node(k).parent.reset();
      pending.insert(pending.end(), kids.rbegin(), kids.rend());
      continue;
    }
    // A node placed before itself stays where it is. Taking it out first would lose the reference
    // position and send it to the end.
    if (ref && *ref == c) continue;
    take_out_of_parent(c);
    std::vector<NodeId>& kids = node(parent).children;
    auto at = kids.end();
    // Searched after the removal, which can shift the siblings: moving 1 before 3 in [1, 2, 3]
    // first leaves [2, 3], then gives [2, 1, 3].
    if (ref) at = std::find(kids.begin(), kids.end(), *ref);
    kids.insert(at, c);
    node(c).parent = parent;
    ++version;
  }
  return {};
}

void Dom::remove_node(NodeId id) {
  if (id == DOCUMENT_NODE || !node(id).parent) return;
  take_out_of_parent(id);
  ++version;
  ++detached;
}

void Dom::remove_all_children(NodeId id) {
  std::vector<NodeId> kids = std::exchange(node(id).children, {});
  if (kids.empty()) return;
  for (NodeId k : kids) node(k).parent.reset();
  ++version;
  // Counts only the direct children; their descendants stay attached to them and add nothing.
  detached += kids.size();
}

void Dom::set_attr(NodeId id, std::string_view name, std::string_view value) {
  ElementData* e = node(id).element();
  if (!e) return;
  for (Attr& a : e->attrs) {
    if (a.name != name) continue;
    if (a.value == value) return;
    a.value.assign(value);
    ++version;
    return;
  }
  e->attrs.push_back(Attr{std::string(name), std::string(value)});
  ++version;
}

void Dom::remove_attr(NodeId id, std::string_view name) {
  ElementData* e = node(id).element();
  if (!e) return;
  // Drops every repeat of the name, otherwise a later duplicate would become the value that
  // first_attr finds.
  if (std::erase_if(e->attrs, [&](const Attr& a) { return a.name == name; }) > 0) ++version;
}

bool Dom::is_connected(NodeId id) const {
  for (;;) {
    if (id == DOCUMENT_NODE) return true;
    const std::optional<NodeId> up = node(id).parent;
    if (!up) return false;
    id = *up;
  }
}

std::optional<NodeId> Dom::find_by_id(std::string_view id) const {
  for (NodeId i = 0; i < nodes.size(); ++i) {
    const std::string* v = first_attr(nodes[i], "id");
    // Compares the id before the costlier walk to the root. Free slots hold text, so they have no
    // attributes to match.
    if (v && *v == id && is_connected(i)) return i;
  }
  return std::nullopt;
}

NodeId Dom::clone_node(NodeId id, bool deep) { return copy_nodes(*this, *this, id, deep); }

NodeId copy_subtree(Dom& dom, const Dom& source, NodeId source_node) {
  return copy_nodes(dom, source, source_node, true);
}

std::string Dom::text_content(NodeId id) const {
  std::string out;
  std::vector<NodeId> work{id};
  while (!work.empty()) {
    const Node& n = node(work.back());
    work.pop_back();
    if (const TextData* t = n.text()) {
      out += t->text;
      continue;
    }
    work.insert(work.end(), n.children.rbegin(), n.children.rend());
  }
  return out;
}

void Dom::set_text_content(NodeId id, std::string_view text) {
  Node& n = node(id);
  // A text node takes the text itself: it must never get children.
  if (TextData* own = n.text()) {
    if (own->text == text) return;
    own->text.assign(text);
    ++version;
    return;
  }
  if (n.children.size() == 1) {
    if (TextData* t = node(n.children[0]).text()) {
      if (t->text == text) return;
      t->text.assign(text);
      ++version;
      return;
    }
  }
  std::vector<NodeId> kids = std::exchange(n.children, {});
  for (NodeId k : kids) node(k).parent.reset();
  detached += kids.size();
  // `n` may dangle after this call, hence the fresh lookup below.
  const NodeId t = alloc_node(TextData{std::string(text)}, id);
  node(id).children.push_back(t);
  ++version;
}

// Clears only this node's side of its links, so it must already be out of its parent's child list.
void Dom::free_slot(NodeId id) {
  if (id == DOCUMENT_NODE) return;
  Node& n = node(id);
  n.parent.reset();
  n.children.clear();
  n.data = TextData{};
  free_slots.push_back(id);
}

}  // namespace vel::ui
