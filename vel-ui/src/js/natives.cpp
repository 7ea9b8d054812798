// The 38 natives on `d`: the prelude's whole interface to the page host.
// Each converts its arguments in order, stopping at the first that fails, and
// only then validates them; nothing is changed before an error.

#include "js/natives.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "css/css.h"
#include "dom/html.h"
#include "host/ui.h"
#include "js/js.h"
#include "unicode.h"

namespace vel::ui {

namespace {

using Call = NativeCall;

// Propagates a failed conversion out of a native body.
#define TRY_ARG(var, expr)                         \
  auto var##_r = (expr);                           \
  if (!var##_r) return vel::fail(var##_r.error()); \
  auto var = std::move(*var##_r)

NativeResult undefined() { return JSValue(JS_UNDEFINED); }
NativeResult null() { return JSValue(JS_NULL); }
NativeResult boolean(const Call& c, bool b) { return JS_NewBool(c.ctx, b); }
NativeResult number(const Call& c, double v) { return make_number(c.ctx, v); }
NativeResult text(const Call& c, std::string_view s) {
  // A failed allocation has already left its exception pending, hence the empty error text.
  JSValue v = make_text(c.ctx, s);
  if (JS_IsException(v)) return vel::fail(std::string());
  return v;
}

NativeResult wrap(const Call& c, NodeId n) {
  JSValue w = wrapper_for(c.host, n);
  if (JS_IsException(w)) return vel::fail(std::string());
  return w;
}
NativeResult wrap_or_null(const Call& c, std::optional<NodeId> n) {
  return n ? wrap(c, *n) : null();
}

// The ids are collected first: making a wrapper can run page code.
NativeResult wrap_all(const Call& c, const std::vector<NodeId>& ids) {
  JSValue arr = JS_NewArray(c.ctx);
  if (JS_IsException(arr)) return vel::fail(std::string());
  for (std::uint32_t i = 0; i < ids.size(); ++i) {
    JSValue w = wrapper_for(c.host, ids[i]);
    // JS_SetPropertyUint32 takes over w's reference even when it fails, so only the array is left
    // to free.
    if (JS_IsException(w) || JS_SetPropertyUint32(c.ctx, arr, i, w) < 0) {
      JS_FreeValue(c.ctx, arr);
      return vel::fail(std::string());
    }
  }
  return arr;
}

NativeResult texts(const Call& c, const std::vector<std::string>& items) {
  JSValue arr = JS_NewArray(c.ctx);
  if (JS_IsException(arr)) return vel::fail(std::string());
  for (std::uint32_t i = 0; i < items.size(); ++i) {
    JSValue s = make_text(c.ctx, items[i]);
    // The string's reference passes to the array as in wrap_all.
    if (JS_IsException(s) || JS_SetPropertyUint32(c.ctx, arr, i, s) < 0) {
      JS_FreeValue(c.ctx, arr);
      return vel::fail(std::string());
    }
  }
  return arr;
}

NativeResult numbers(const Call& c, std::span<const double> items) {
  JSValue arr = JS_NewArray(c.ctx);
  if (JS_IsException(arr)) return vel::fail(std::string());
  for (std::uint32_t i = 0; i < items.size(); ++i) {
    if (JS_SetPropertyUint32(c.ctx, arr, i, make_number(c.ctx, items[i])) < 0) {
      JS_FreeValue(c.ctx, arr);
      return vel::fail(std::string());
    }
  }
  return arr;
}

bool is_fragment(const Node& n) { return n.has_tag(FRAGMENT_TAG); }

// An element whose tag does not begin with '#' (neither the document nor a fragment).
bool is_plain_element(const Node& n) {
  // Text has no element data and gives false; an empty tag counts as plain.
  const ElementData* e = n.element();
  return e && (e->tag.empty() || e->tag[0] != '#');
}

// ---- tree reading -------------------------------------------------------------

NativeResult n_node(const Call& c) {
  TRY_ARG(v, number_arg(c, 0));
  // Negative fractions such as -0.5 are refused too, while 2.9 is cut to node 2.
  if (std::isnan(v) || v < 0) return null();
  // The largest 64-bit integer rounds up to 2^64 as a double, so the test below catches exactly
  // the values too large to cast. They become the largest id, which the bounds check then turns
  // into null.
  const double top = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
  const NodeId i = v >= top ? std::numeric_limits<std::uint64_t>::max() : static_cast<NodeId>(v);
  const Dom& dom = c.dom();
  if (i >= dom.nodes.size()) return null();
  // A freed node keeps its place in the table, so being in range is not enough. The search is
  // linear in the number of free slots.
  if (std::find(dom.free_slots.begin(), dom.free_slots.end(), i) != dom.free_slots.end())
    return null();
  return wrap(c, i);
}

NativeResult n_idx(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  // The number n_node accepts to find the same node again.
  return number(c, static_cast<double>(n));
}

NativeResult n_kind(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  const Node& node = c.dom().node(n);
  // The numbers are the DOM's nodeType values. The document is known by its id alone and is tested
  // first, or it would fall through to the last line and be reported as 1.
  if (n == DOCUMENT_NODE) return number(c, 9);
  if (node.is_text()) return number(c, 3);
  return number(c, is_fragment(node) ? 11 : 1);
}

NativeResult n_tag(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  // Text nodes give null; a fragment gives its '#' tag as stored.
  const ElementData* e = c.dom().node(n).element();
  return e ? text(c, e->tag) : null();
}

NativeResult n_rel(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  TRY_ARG(k, int_arg(c, 1));
  // The codes are 0 parent, 1 first child, 2 last child, 3 next sibling, 4 previous sibling; 5 to
  // 8 repeat 1 to 4 but pass over nodes that are not elements. For children text 4, element 9,
  // text 5: code 1 on the parent gives 4 and code 5 gives 9, while on node 9 code 3 gives 5 and
  // code 7 gives null.
  if (k < 0 || k > 8) return null();
  const Dom& dom = c.dom();
  const Node& node = dom.node(n);
  const auto is_elem = [&](NodeId id) { return dom.node(id).is_element(); };
  std::optional<NodeId> found;
  if (k == 0) {
    found = node.parent;
  } else if (k == 1 || k == 2 || k == 5 || k == 6) {
    const std::vector<NodeId>& kids = node.children;
    const bool elements = k >= 5;
    if (k == 1 || k == 5) {
      for (NodeId id : kids) {
        if (!elements || is_elem(id)) {
          found = id;
          break;
        }
      }
    } else {
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        if (!elements || is_elem(*it)) {
          found = *it;
          break;
        }
      }
    }
  } else if (node.parent) {
    const std::vector<NodeId>& sibs = dom.node(*node.parent).children;
    const auto at = std::find(sibs.begin(), sibs.end(), n);
    const bool elements = k >= 7;
    if (at != sibs.end()) {
      if (k == 3 || k == 7) {
        for (auto it = at + 1; it != sibs.end(); ++it) {
          if (!elements || is_elem(*it)) {
            found = *it;
            break;
          }
        }
      } else {
        // A reverse iterator made from at refers to the item before it, so the walk starts at the
        // previous sibling and never visits n. For a first child it equals rend and the loop does
        // not run.
        for (auto it = std::make_reverse_iterator(at); it != sibs.rend(); ++it) {
          if (!elements || is_elem(*it)) {
            found = *it;
            break;
          }
        }
      }
    }
  }
  return wrap_or_null(c, found);
}

NativeResult n_kids(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  const bool elements_only = flag_arg(c, 1);
  const Dom& dom = c.dom();
  std::vector<NodeId> ids;
  // dom is read only in this loop; wrap_all, which may run page code, gets a separate list.
  for (NodeId id : dom.node(n).children) {
    if (!elements_only || dom.node(id).is_element()) ids.push_back(id);
  }
  return wrap_all(c, ids);
}

NativeResult n_connected(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  return boolean(c, c.dom().is_connected(n));
}

NativeResult n_contains(const Call& c) {
  TRY_ARG(a, node_arg(c, 0));
  TRY_ARG(b, node_arg(c, 1));
  const Dom& dom = c.dom();
  // The walk starts at b itself, so a node contains itself. It climbs from b, so the cost is b's
  // depth and not the size of a's subtree.
  for (std::optional<NodeId> k = b; k; k = dom.node(*k).parent) {
    if (*k == a) return boolean(c, true);
  }
  return boolean(c, false);
}

NativeResult n_text(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  return text(c, c.dom().text_content(n));
}

NativeResult n_html(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  const bool outer = flag_arg(c, 1);
  const Dom& dom = c.dom();
  std::string out;
  // Outer markup includes the node itself; inner markup is its children's, appended in order, and
  // is empty for a node without any.
  if (outer) {
    serialize_html(dom, n, out);
  } else {
    for (NodeId k : dom.node(n).children) serialize_html(dom, k, out);
  }
  return text(c, out);
}

// ---- tree editing ---------------------------------------------------------------

NativeResult n_insert(const Call& c) {
  TRY_ARG(parent, node_arg(c, 0));
  TRY_ARG(child, node_arg(c, 1));
  std::optional<NodeId> ref;
  // Missing, null and undefined all mean no reference node. Any other value must be a node, or the
  // call fails before the tree is touched.
  if (c.argc >= 3 && !JS_IsNull(c.argv[2]) && !JS_IsUndefined(c.argv[2])) {
    TRY_ARG(r, node_arg(c, 2));
    ref = r;
  }
  Dom& dom = c.dom();
  std::vector<NodeId> moved;
  // The ids are copied before the insertion changes the tree. For a fragment it is the children
  // that take up places under parent, so they are the subtrees whose wrappers need looking after
  // below.
  if (is_fragment(dom.node(child))) {
    moved = dom.node(child).children;
  } else {
    moved.push_back(child);
  }
  if (const vel::BasicStatus<std::string_view> s = dom.insert_before(parent, child, ref); !s) {
    return vel::fail(std::string(s.error()));
  }
  // This runs after the insertion has succeeded, and only where the new parent is connected: under
  // a detached parent the wrappers still need their rings to keep listeners alive.
  if (c.host.ring_active && dom.is_connected(parent)) {
    for (NodeId m : moved) rejoin_connected(c.host, m);
  }
  return undefined();
}

NativeResult n_remove(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  c.dom().remove_node(n);
  return undefined();
}

NativeResult n_clear(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  c.dom().remove_all_children(n);
  return undefined();
}

NativeResult n_set_text(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  TRY_ARG(s, text_arg(c, 1));
  Dom& dom = c.dom();
  // An element given the empty string just loses its children. A text node has none to lose, so it
  // goes through set_text_content even then.
  if (dom.node(n).is_element() && s.empty()) {
    dom.remove_all_children(n);
  } else {
    dom.set_text_content(n, s);
  }
  return undefined();
}

NativeResult n_set_html(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  TRY_ARG(markup, text_arg(c, 1));
  Dom& dom = c.dom();
  // On a text node the call does nothing and raises no error, though the markup argument has still
  // been converted.
  if (dom.node(n).is_element()) set_inner_html(dom, n, markup);
  return undefined();
}

bool valid_tag(std::string_view t) {
  const auto letter = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); };
  // "h1" and "my-tag" pass; "1h", "-a" and "a_b" fail. The empty test must come first, since the
  // lines after it read t[0] and start from begin() + 1.
  if (t.empty() || !letter(t[0])) return false;
  return std::all_of(t.begin() + 1, t.end(),
                     [&](char ch) { return letter(ch) || (ch >= '0' && ch <= '9') || ch == '-'; });
}

NativeResult n_create(const Call& c) {
  TRY_ARG(t, text_arg(c, 0));
  std::string tag;
  // The fragment tag is let through by exact comparison, because its leading '#' would fail
  // valid_tag.
  if (t == FRAGMENT_TAG) {
    tag = t;
  } else if (valid_tag(t)) {
    // "DIV" and "div" create the same element.
    tag = ascii_lower(t);
  } else {
    return vel::fail("InvalidCharacterError: '" + t + "' is not a valid tag name");
  }
  const NodeId n = c.dom().alloc_node(ElementData{std::move(tag), {}}, std::nullopt);
  return wrap(c, n);
}

NativeResult n_create_text(const Call& c) {
  TRY_ARG(s, text_arg(c, 0));
  const NodeId n = c.dom().alloc_node(TextData{std::move(s)}, std::nullopt);
  return wrap(c, n);
}

NativeResult n_clone(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  const bool deep = flag_arg(c, 1);
  // Refused before clone_node is reached, whether or not a deep copy was asked for.
  if (n == DOCUMENT_NODE) return vel::fail("NotSupportedError: cannot clone the document");
  return wrap(c, c.dom().clone_node(n, deep));
}

// ---- attributes -----------------------------------------------------------------

NativeResult n_get_attr(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  TRY_ARG(name, text_arg(c, 1));
  const std::string* v = first_attr(c.dom().node(n), name);
  // An attribute that is absent gives null, one with an empty value gives an empty string; scripts
  // can tell them apart.
  return v ? text(c, *v) : null();
}

bool valid_attr_name(std::string_view name) {
  if (name.empty()) return false;
  std::size_t pos = 0;
  while (pos < name.size()) {
    // next_code_point moves pos forward itself. Whole code points are read because is_white_space
    // judges characters, not bytes.
    const char32_t ch = next_code_point(name, pos);
    // "data-x" passes; "a b", "a=b" and the empty name do not. Case is left as given.
    if (is_white_space(ch)) return false;
    switch (ch) {
      case U'\0':
      case U'"':
      case U'\'':
      case U'/':
      case U'<':
      case U'=':
      case U'>':
        return false;
      default:
        break;
    }
  }
  return true;
}

NativeResult n_set_attr(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  TRY_ARG(name, text_arg(c, 1));
  TRY_ARG(value, text_arg(c, 2));
  if (!valid_attr_name(name)) {
    return vel::fail("InvalidCharacterError: '" + name + "' is not a valid attribute name");
  }
  c.dom().set_attr(n, name, value);
  return undefined();
}

NativeResult n_rm_attr(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  TRY_ARG(name, text_arg(c, 1));
  c.dom().remove_attr(n, name);
  return undefined();
}

NativeResult n_attrs(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  std::vector<std::string> names;
  // Names are copied out before any engine call, as building the array allocates and may run
  // finalizers. A text node gives an empty array.
  if (const ElementData* e = c.dom().node(n).element()) {
    for (const Attr& a : e->attrs) names.push_back(a.name);
  }
  return texts(c, names);
}

// ---- selectors and lookup -----------------------------------------------------------

NativeResult n_by_id(const Call& c) {
  TRY_ARG(id, text_arg(c, 0));
  return wrap_or_null(c, c.dom().find_by_id(id));
}

bool matches_any(const Call& c, const SelectorList& list, NodeId n, const PseudoState& state) {
  // One matching selector is enough, so "a, b" matches either; an empty list matches nothing.
  for (const Selector& s : list.selectors) {
    if (selector_matches(c.dom(), n, s, 0, state)) return true;
  }
  return false;
}

NativeResult n_qs(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  TRY_ARG(sel, text_arg(c, 1));
  const bool first = flag_arg(c, 2);
  const SelectorList list = parse_selector_list(sel);
  // A selector that does not parse is an error and not an empty result.
  if (!list.ok()) return vel::fail(list.error);
  const Dom& dom = c.dom();
  // Worked out once for the whole search. This and dom stay valid throughout, as no engine call is
  // made until the matches are wrapped.
  const PseudoState state = hover_active_state(dom, c.ui().hover, c.ui().active);
  std::vector<NodeId> found;
  // Children are pushed last to first so that the first is popped first, which gives document
  // order. If n has children A and C, and A has child B, the stack goes C A, then C B, then C,
  // visiting A, B, C. The node n itself is not tested, only what lies below it.
  std::vector<NodeId> stack(dom.node(n).children.rbegin(), dom.node(n).children.rend());
  while (!stack.empty()) {
    const NodeId k = stack.back();
    stack.pop_back();
    const Node& node = dom.node(k);
    if (is_plain_element(node) && matches_any(c, list, k, state)) {
      found.push_back(k);
      // Because of the visiting order, the first match found is the first in the document.
      if (first) break;
    }
    // Children are walked even when the node itself did not match or was not tested.
    stack.insert(stack.end(), node.children.rbegin(), node.children.rend());
  }
  if (first) return wrap_or_null(c, found.empty() ? std::nullopt : std::optional<NodeId>(found[0]));
  return wrap_all(c, found);
}

NativeResult n_matches(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  TRY_ARG(sel, text_arg(c, 1));
  const SelectorList list = parse_selector_list(sel);
  if (!list.ok()) return vel::fail(list.error);
  // Tested after parsing, so a bad selector is an error on every kind of node, and text, fragments
  // and the document then simply do not match.
  if (!is_plain_element(c.dom().node(n))) return boolean(c, false);
  const PseudoState state = hover_active_state(c.dom(), c.ui().hover, c.ui().active);
  return boolean(c, matches_any(c, list, n, state));
}

// ---- style attribute ------------------------------------------------------------------

std::string style_prop(std::string_view prop) { return ascii_lower(trim_white_space(prop)); }

std::vector<Declaration> style_declarations(const Node& node) {
  // Text nodes and elements without the attribute both give an empty list, so callers need no case
  // of their own.
  const std::string* style = node.is_element() ? first_attr(node, "style") : nullptr;
  return style ? parse_declarations(*style) : std::vector<Declaration>{};
}

NativeResult n_style_get(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  TRY_ARG(p, text_arg(c, 1));
  const std::string prop = style_prop(p);
  const std::vector<Declaration> decls = style_declarations(c.dom().node(n));
  // Searched from the end so that a later declaration wins: with color red and then color blue in
  // the list, the answer is blue. A property that is not set gives the empty string, not null.
  for (auto it = decls.rbegin(); it != decls.rend(); ++it) {
    if (it->name == prop) return text(c, it->value);
  }
  return text(c, "");
}

NativeResult n_style_set(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  TRY_ARG(p, text_arg(c, 1));
  TRY_ARG(value, text_arg(c, 2));
  const bool important = flag_arg(c, 3);
  const std::string prop = style_prop(p);
  Dom& dom = c.dom();
  // Neither case is an error; the attribute is left as it is.
  if (dom.node(n).is_text() || prop.empty()) return undefined();
  std::vector<Declaration> decls = style_declarations(dom.node(n));
  // Every earlier declaration of the property goes, so duplicates collapse into one, and the new
  // one lands at the end of the list. A blank value adds nothing back, which makes setting it the
  // way to remove a property.
  std::erase_if(decls, [&](const Declaration& d) { return d.name == prop; });
  const std::string_view v = trim_white_space(value);
  if (!v.empty()) decls.push_back(Declaration{prop, std::string(v), important});
  // When the last declaration is gone, the attribute goes too instead of staying behind empty.
  if (decls.empty()) {
    dom.remove_attr(n, "style");
    return undefined();
  }
  // The attribute is rewritten from the parsed list, so anything parse_declarations did not keep
  // is lost. Adding an important width of 10px to a red color gives "color: red; width: 10px
  // !important;".
  std::string out;
  for (std::size_t i = 0; i < decls.size(); ++i) {
    if (i > 0) out += "; ";
    out += decls[i].name;
    out += ": ";
    out += decls[i].value;
    if (decls[i].important) out += " !important";
  }
  out += ';';
  dom.set_attr(n, "style", out);
  return undefined();
}

// ---- geometry and scrolling --------------------------------------------------------------

NativeResult n_rect(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  std::optional<std::array<double, 4>> r = node_rect(c.ui(), n);
  // Null tells a node without a box from one whose box has zero size.
  if (!r) return null();
  return numbers(c, *r);
}

NativeResult n_scroll(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  const auto& offsets = c.ui().scroll_offsets;
  const auto it = offsets.find(n);
  // Nodes without an entry count as unscrolled.
  return number(c, it == offsets.end() ? 0.0 : static_cast<double>(it->second));
}

// f64 to f32 without the undefined cast of values beyond the f32 range.
float narrow(double v) {
  // The float maximum is exact as a double, so the comparisons are too: 1e39 becomes infinity. NaN
  // fails both and passes through the cast as NaN.
  constexpr double top = std::numeric_limits<float>::max();
  if (v > top) return std::numeric_limits<float>::infinity();
  if (v < -top) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

NativeResult n_set_scroll(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  TRY_ARG(v, number_arg(c, 1));
  c.ui().set_scroll(n, narrow(v));
  return undefined();
}

NativeResult n_metrics(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  // In order: scrollable height, height, width; all zero for a node without a box.
  return numbers(c, node_metrics(c.ui(), n));
}

// ---- events, listeners and timers -----------------------------------------------------------

NativeResult n_path(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  const Dom& dom = c.dom();
  const std::vector<bool>& listening = c.host.listening;
  std::vector<NodeId> ids;
  // Nearest first, starting with n itself. If 12 lies in 5 and 5 in 3, and only 12 and 3 are
  // listening, the result is 12, 3. A node beyond the end of the table has not been pinned and is
  // skipped. The reference to the table is used only in this loop, before wrappers are made.
  for (std::optional<NodeId> k = n; k; k = dom.node(*k).parent) {
    if (*k < listening.size() && listening[*k]) ids.push_back(*k);
  }
  return wrap_all(c, ids);
}

NativeResult n_listen(const Call& c) {
  TRY_ARG(type, text_arg(c, 0));
  TRY_ARG(delta, int_arg(c, 1));
  std::int32_t& count = c.host.listeners[type];
  // Added in 64 bits because two 32-bit values can overflow, then clamped: a count of 1 with delta
  // -3 becomes 0, and one at the 32-bit maximum stays there.
  const std::int64_t sum = std::int64_t{count} + delta;
  count = sum <= 0 ? 0
                   : static_cast<std::int32_t>(
                         std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
  return undefined();
}

NativeResult n_wake(const Call& c) {
  TRY_ARG(due, number_arg(c, 0));
  TRY_ARG(rafs, number_arg(c, 1));
  // Negative values and NaN both fail the comparison and become infinity, a due time that is never
  // reached. NaN in rafs likewise reads as nothing pending.
  c.host.next_due = due >= 0 ? due : std::numeric_limits<double>::infinity();
  c.host.raf_pending = rafs > 0;
  return undefined();
}

NativeResult n_set_proto(const Call& c) {
  // JS_SetClassProto takes over the reference it is given, while arguments are only borrowed,
  // hence the duplicate.
  JS_SetClassProto(c.ctx, c.host.class_id, JS_DupValue(c.ctx, c.arg(0)));
  return undefined();
}

NativeResult n_pin(const Call& c) {
  TRY_ARG(n, node_arg(c, 0));
  const bool on = flag_arg(c, 1);
  JsHost& host = c.host;
  // Grown first, so that the tables can be indexed by n below.
  host.grow_wrapper_tables(n + 1);
  // This flag is what n_path and rejoin_connected consult; held records separately whether the
  // host owns a reference, so repeated calls with the same value neither add nor drop a second
  // one.
  host.listening[n] = on;
  if (on) {
    hold_wrapper(host, n, c.arg(0));
  } else if (host.held[n]) {
    // The argument is the same object that was held, since a node has one live wrapper at a time.
    host.held[n] = false;
    JS_FreeValue(c.ctx, c.arg(0));  // the host's reference; the caller keeps its own
  }
  return undefined();
}

// ---- messages and log ------------------------------------------------------------------------

NativeResult n_send(const Call& c) {
  TRY_ARG(name, text_arg(c, 0));
  TRY_ARG(json, text_arg(c, 1));
  Ui& ui = c.ui();
  // The oldest message makes room for the new one: with a limit of 3 and a, b, c queued, sending d
  // leaves b, c, d. The warning is logged for each message dropped.
  if (ui.messages.size() >= MAX_MESSAGES) {
    ui.messages.pop_front();
    console_log(&ui, 1, QUEUE_FULL_WARNING);
  }
  // The name comes first and ends at the first newline, provided it contains none itself.
  ui.messages.push_back(name + "\n" + json);
  return undefined();
}

NativeResult n_log(const Call& c) {
  TRY_ARG(level, int_arg(c, 0));
  TRY_ARG(s, text_arg(c, 1));
  console_log(&c.ui(), level, s);
  return undefined();
}

template <NativeResult (*Body)(const Call&)>
constexpr JSCFunction* fn = &native_entry<Body>;

// The number is how many arguments the body reads. The array size must follow the list: too many
// entries fail to compile, but too few would leave empty ones at the end without any error.
constexpr std::array<NativeFn, 38> TABLE{{
    {"node", fn<n_node>, 1},
    {"idx", fn<n_idx>, 1},
    {"kind", fn<n_kind>, 1},
    {"tag", fn<n_tag>, 1},
    {"getAttr", fn<n_get_attr>, 2},
    {"setAttr", fn<n_set_attr>, 3},
    {"rmAttr", fn<n_rm_attr>, 2},
    {"attrs", fn<n_attrs>, 1},
    {"rel", fn<n_rel>, 2},
    {"kids", fn<n_kids>, 2},
    {"insert", fn<n_insert>, 3},
    {"remove", fn<n_remove>, 1},
    {"clear", fn<n_clear>, 1},
    {"text", fn<n_text>, 1},
    {"setText", fn<n_set_text>, 2},
    {"html", fn<n_html>, 2},
    {"setHtml", fn<n_set_html>, 2},
    {"create", fn<n_create>, 1},
    {"createText", fn<n_create_text>, 1},
    {"clone", fn<n_clone>, 2},
    {"byId", fn<n_by_id>, 1},
    {"qs", fn<n_qs>, 3},
    {"matches", fn<n_matches>, 2},
    {"contains", fn<n_contains>, 2},
    {"connected", fn<n_connected>, 1},
    {"styleGet", fn<n_style_get>, 2},
    {"styleSet", fn<n_style_set>, 4},
    {"rect", fn<n_rect>, 1},
    {"scroll", fn<n_scroll>, 1},
    {"setScroll", fn<n_set_scroll>, 2},
    {"metrics", fn<n_metrics>, 1},
    {"path", fn<n_path>, 1},
    {"send", fn<n_send>, 2},
    {"log", fn<n_log>, 2},
    {"listen", fn<n_listen>, 2},
    {"wake", fn<n_wake>, 2},
    {"setProto", fn<n_set_proto>, 1},
    {"pin", fn<n_pin>, 2},
}};

}  // namespace

// The table is a constant that lasts as long as the program, so the span stays valid.
std::span<const NativeFn> native_table() { return TABLE; }

}  // namespace vel::ui
