// The page document: one arena of node slots addressed by index, node 0 being
// the document itself. Slots are never removed, only reused, so that other
// lists indexed by NodeId (computed styles, script wrappers) can run parallel
// to `nodes`.
//
// `version` moves on every change that can alter what is shown; `detached`
// counts nodes cut out of the tree since the last wrapper collection. Every
// walk here is iterative: a page may nest as deep as it likes.
//
// A NodeId beyond `nodes` is a broken invariant and ends the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "result.h"

namespace vel::ui {

using NodeId = std::uint64_t;

inline constexpr NodeId DOCUMENT_NODE = 0;
inline constexpr std::string_view ROOT_TAG = "#root";
inline constexpr std::string_view FRAGMENT_TAG = "#frag";

struct Attr {
  std::string name;   // lower case when it comes from the parser
  std::string value;  // character references decoded
  bool operator==(const Attr&) const = default;
};

struct ElementData {
  std::string tag;          // lower case, ROOT_TAG or FRAGMENT_TAG
  std::vector<Attr> attrs;  // document order; a name may repeat, lookups use the first
};

struct TextData {
  std::string text;
};

using NodeData = std::variant<ElementData, TextData>;

struct Node {
  std::optional<NodeId> parent;  // absent for node 0, detached roots and free slots
  std::vector<NodeId> children;  // document order
  NodeData data;

  const ElementData* element() const { return std::get_if<ElementData>(&data); }
  ElementData* element() { return std::get_if<ElementData>(&data); }
  const TextData* text() const { return std::get_if<TextData>(&data); }
  TextData* text() { return std::get_if<TextData>(&data); }
  bool is_element() const { return data.index() == 0; }
  bool is_text() const { return data.index() == 1; }
  // True for an element with exactly this tag.
  bool has_tag(std::string_view tag) const {
    const ElementData* e = element();
    return e && e->tag == tag;
  }
};

// The value of the first attribute named `name`, or null.
const std::string* first_attr(const std::vector<Attr>& attrs, std::string_view name);
inline const std::string* first_attr(const Node& node, std::string_view name) {
  const ElementData* e = node.element();
  return e ? first_attr(e->attrs, name) : nullptr;
}

// A runnable script found by the parser.
struct ScriptInfo {
  std::optional<std::string> src;  // first "src" attribute, untrimmed
  std::uint64_t line = 1;          // 1 + line feeds before the content
  bool operator==(const ScriptInfo&) const = default;
};

// A style sheet link found by the parser.
struct StyleLink {
  std::uint64_t before_style = 0;  // style texts collected before this link
  std::string href;                // trimmed, never empty
  bool operator==(const StyleLink&) const = default;
};

// Error texts of insert_before, in the order it tests them.
inline constexpr std::string_view ERR_PARENT_NOT_ELEMENT =
    "HierarchyRequestError: parent is not an element";
inline constexpr std::string_view ERR_CONTAINS_PARENT =
    "HierarchyRequestError: the new child contains the parent";
inline constexpr std::string_view ERR_INSERT_DOCUMENT =
    "HierarchyRequestError: cannot insert the document";
inline constexpr std::string_view ERR_REF_NOT_CHILD =
    "NotFoundError: the reference node is not a child of this node";

struct Dom {
  std::vector<Node> nodes;
  std::vector<std::string> style_texts;
  std::vector<std::string> script_texts;
  std::vector<ScriptInfo> script_infos;
  std::vector<StyleLink> style_links;
  std::vector<NodeId> free_slots;  // reused last-in first-out
  std::uint64_t version = 0;
  std::uint64_t detached = 0;

  // A document holding only node 0.
  Dom();

  Node& node(NodeId id);
  const Node& node(NodeId id) const;

  // A new node without children; reuses the slot freed last. Does not add the
  // node to the parent's children.
  NodeId alloc_node(NodeData data, std::optional<NodeId> parent);

  // Moves `child` under `parent` before `ref` (the end when absent). A "#frag"
  // child hands over its children instead. Fails with one of the ERR_ texts and
  // changes nothing then.
  BasicStatus<std::string_view> insert_before(NodeId parent, NodeId child,
                                              std::optional<NodeId> ref);
  void remove_node(NodeId id);
  void remove_all_children(NodeId id);
  void set_attr(NodeId id, std::string_view name, std::string_view value);
  void remove_attr(NodeId id, std::string_view name);
  // The connected element with the lowest NodeId whose first "id" equals `id`.
  std::optional<NodeId> find_by_id(std::string_view id) const;
  // A detached copy; deep copies the whole subtree.
  NodeId clone_node(NodeId id, bool deep);
  std::string text_content(NodeId id) const;
  // An element's children become one text node (an existing single text child
  // is kept and edited); a text node changes its own text.
  void set_text_content(NodeId id, std::string_view text);

  // Following parent links from `id` reaches node 0.
  bool is_connected(NodeId id) const;
  // Turns a slot into a free one (empty Text, no parent, no children) for reuse.
  // Meant for the wrapper collection, which owns the `detached` reset.
  void free_slot(NodeId id);

 private:
  void take_out_of_parent(NodeId id);
};

// Copies a node and all its descendants from `source` (which may be `dom`
// itself) into `dom`; the copy has no parent; version +1 per node created.
NodeId copy_subtree(Dom& dom, const Dom& source, NodeId source_node);

}  // namespace vel::ui
