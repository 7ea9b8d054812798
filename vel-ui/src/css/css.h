// Style sheets and selectors: turns style texts into rules of selectors and
// declarations, and tests selectors against the document.
//
// The parser knows rule sets and "@import"; every other at-rule (and everything
// inside media and similar blocks) is skipped. What cannot be read is dropped
// without a message. Declaration values stay text: the property table reads
// them later. Reading sheet files is css/sheet_loader.h's.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dom/dom.h"

namespace vel::ui {

// One "name: value" of a block or a style attribute. `name` is trimmed and
// ASCII lower-cased (custom property names too); `value` is trimmed, never
// empty, and has "!important" and whatever followed it removed.
struct Declaration {
  std::string name;
  std::string value;
  bool important = false;

  bool operator==(const Declaration&) const = default;
};

// The relation between a compound's element and the element that must match
// the compound written to its left.
enum class Combinator : std::uint8_t { Descendant, Child, NextSibling, SubsequentSibling };

// "[name]" (no value) or "[name=value]".
struct AttrTest {
  std::string name;  // trimmed, ASCII lower-cased
  std::optional<std::string> value;

  bool operator==(const AttrTest&) const = default;
};

struct Compound {
  std::optional<std::string> tag;  // lower case; absent for '*' or no type
  std::optional<std::string> id;
  std::vector<std::string> classes;
  std::vector<AttrTest> attrs;
  std::vector<std::string> pseudos;  // lower case, without the colons
  // Relation to the next compound of `Selector::compounds`; the last one
  // carries Descendant, which is never used.
  Combinator combinator = Combinator::Descendant;

  bool operator==(const Compound&) const = default;
};

// Counters saturate at 65535. Compared as ids, then classes, then types.
struct Specificity {
  std::uint16_t ids = 0;      // '#' items
  std::uint16_t classes = 0;  // '.', '[...]' and ':' items
  std::uint16_t types = 0;    // type names ('*' does not count)

  auto operator<=>(const Specificity&) const = default;
};

struct Selector {
  std::vector<Compound> compounds;  // right to left: [0] matches the element itself
  Specificity specificity;

  bool operator==(const Selector&) const = default;
};

struct Rule {
  std::vector<Selector> selectors;  // the readable members of the list; never empty
  std::vector<Declaration> declarations;
};

// Index = source order for the cascade.
using Stylesheet = std::vector<Rule>;

// A piece of a sheet as the import finder cuts it: rule-set text, or the
// reference of one "@import".
struct SheetPiece {
  enum class Kind : std::uint8_t { Css, Import };
  Kind kind;
  std::string text;

  bool operator==(const SheetPiece&) const = default;
};

// Removes every "/* ... */" (also inside strings) without leaving a blank; an
// unterminated comment removes the rest of the text.
std::string strip_css_comments(std::string_view text);

// Cuts a sheet (comments stripped first) into rule-set text and the imports
// found at brace depth 0, in source order.
std::vector<SheetPiece> find_imports(std::string_view text);

// Rule sets of a text (comments stripped first). At-rules are skipped whole;
// unreadable selector members are dropped one by one.
std::vector<Rule> parse_rule_sets(std::string_view text);

// Declarations of a block or a style attribute, split at ';' outside
// parentheses.
std::vector<Declaration> parse_declarations(std::string_view text);

// Selectors --------------------------------------------------------------------

// A selector, or nothing when the text is unreadable (empty, no compound at
// all, or anything outside the supported subset).
std::optional<Selector> parse_selector(std::string_view text);

struct SelectorList {
  std::vector<Selector> selectors;
  // "SyntaxError: '{}' is not a valid selector" with the whole text, or empty.
  std::string error;

  bool ok() const { return error.empty(); }
};

// A comma list for the script queries: one unreadable member fails it all.
SelectorList parse_selector_list(std::string_view text);

// A canonical text of a selector, left to right, for tests and tools: each
// compound as tag (or '*' when it has no test at all), "#id", ".class",
// "[name]" or "[name=value]", ":pseudo"; combinators as " ", " > ", " + ", " ~ ".
std::string selector_text(const Selector& selector);

// Reads identifier characters (ASCII letters and digits, '-', '_', Unicode
// Alphabetic or Numeric) from `pos` on, possibly none, and moves `pos` past them.
std::string_view read_css_ident(std::string_view text, std::size_t& pos);

// Matching ---------------------------------------------------------------------

// Answers the pseudo-classes the matcher does not know itself (root,
// first-child and last-child are built in): (element, lower-case name) -> holds.
// An empty callback answers false.
using PseudoState = std::function<bool(NodeId, std::string_view)>;

// Whether `element` matches compounds k, k+1, ... of `selector` (callers start
// with 0). Text nodes never match. Runs right to left; the result is that of
// trying every ancestor and sibling, but a branch that can no longer succeed
// is cut short, so no selector takes more than polynomial time, and the walk
// keeps its own stack, so no selector is too long.
bool selector_matches(const Dom& dom, NodeId element, const Selector& selector, std::size_t k,
                      const PseudoState& state);

// Whether element `id` passes the attribute tests and pseudo-classes of `c`
// (its tag, id and classes aside). Ids are trusted: callers pass arena ids.
bool attr_and_pseudo_tests_match(const Dom& dom, NodeId id, const Compound& c,
                                 const PseudoState& state);

// Whether `node` is the first (or the last) element child of its parent,
// text children skipped. False without a parent.
bool is_edge_child(const Dom& dom, NodeId node, bool first);

// "hover" holds for the hovered node and its ancestors, "active" likewise for
// the pressed node; every other name is false. The callback reads `dom`, which
// must outlive it.
PseudoState hover_active_state(const Dom& dom, std::optional<NodeId> hovered,
                               std::optional<NodeId> pressed);

// The selectors of a rule list grouped by what the element itself must carry
// (the rightmost compound's id, else its first class, else its type), so that
// an element is tried only against selectors that can match it; the cascade
// and the tests use it alike. Positions number the selectors as the cascade
// visits them: rules in order, each rule's selectors in order. Keeps views
// into `rules`, which must outlive the index unchanged.
class SelectorIndex {
 public:
  struct Entry {
    const Selector* selector = nullptr;
    std::size_t rule = 0;  // index into the rule list
  };

  // The selectors of `rules` in cascade order, without the grouping.
  static std::vector<Entry> list(const Stylesheet& rules);

  explicit SelectorIndex(const Stylesheet& rules);
  SelectorIndex(Stylesheet&&) = delete;
  // An index over a list made by list(); a selector without compounds is never a candidate.
  explicit SelectorIndex(std::span<const Entry> entries);

  const std::vector<Entry>& entries() const { return entries_; }

  // Replaces `out` with the positions, ascending, of the selectors that may
  // match `element`: every selector that matches it is among them. A text
  // node has none.
  void candidates(const Dom& dom, NodeId element, std::vector<std::uint32_t>& out) const;

 private:
  using Buckets = std::unordered_map<std::string_view, std::vector<std::uint32_t>>;
  std::vector<Entry> entries_;
  Buckets by_id_, by_class_, by_tag_;
  std::vector<std::uint32_t> universal_;
};

}  // namespace vel::ui
