/*
 * Turns CSS text into rules and selectors, and finds which selectors match an element of a
 * document tree. Text has its comments stripped before imports are split off or rule sets are
 * read, and each prelude member then goes through the selector parser. A parsed selector is stored
 * right to left, with the subject compound first, and both the index and the matcher depend on
 * that order. The index only narrows the choice: its candidates are positions in its entry list,
 * and the caller still has to run the matcher on them.
 */
#include "css/css.h"

#include <algorithm>
#include <utility>

#include "css/style_values.h"
#include "small_vector.h"
#include "unicode.h"

namespace vel::ui {

namespace {

// Needs `pos <= text.size()`, because the subtraction is unsigned and would wrap for a larger
// `pos`. The length test comes first, so a text shorter than `word` fails before anything is
// compared.
bool starts_with_ci(std::string_view text, std::size_t pos, std::string_view word) {
  return text.size() - pos >= word.size() && ascii_iequals(text.substr(pos, word.size()), word);
}

// The import rule's target after "@import": the reference, or nothing.
std::string_view import_reference(std::string_view target) {
  if (starts_with_ci(target, 0, "url(")) {
    const std::size_t close = target.find(')', 4);
    if (close == std::string_view::npos) return {};
    // The 4 is the length of "url(". For `url( "a.css" ) screen` the blanks go first, then the
    // matching quotes, which leaves `a.css`; whatever follows the parenthesis is ignored.
    std::string_view ref = trim_white_space(target.substr(4, close - 4));
    if (ref.size() >= 2 && (ref.front() == '"' || ref.front() == '\'') &&
        ref.back() == ref.front()) {
      ref = ref.substr(1, ref.size() - 2);
    }
    return ref;
  }
  if (!target.empty() && (target.front() == '"' || target.front() == '\'')) {
    const std::size_t close = target.find(target.front(), 1);
    if (close == std::string_view::npos) return {};
    return target.substr(1, close - 1);
  }
  return {};
}

// Within a quoted string starting at `pos` (the opening quote), the position
// just past its closing quote, or the end of the text.
std::size_t skip_string(std::string_view text, std::size_t pos) {
  const char quote = text[pos];
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Steps over the escaped character, so that `\"` does not close the string. A backslash at
      // the very end pushes `i` past the size, which ends the loop and gives the end of the text.
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    }
  }
  return text.size();
}

// The first ';' outside strings and parentheses from `pos`, or the end.
std::size_t find_statement_end(std::string_view text, std::size_t pos) {
  // Counts open parentheses so that the ';' in `url(a;b)` does not end the statement. A stray ')'
  // is ignored, since going below zero would wrap this unsigned count and hide every later ';'.
  std::size_t parens = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"' || c == '\'') {
      pos = skip_string(text, pos);
      continue;
    }
    if (c == '(') {
      ++parens;
    } else if (c == ')') {
      if (parens > 0) --parens;
    } else if (c == ';' && parens == 0) {
      return pos;
    }
    ++pos;
  }
  return text.size();
}

bool is_ident_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  }
  return is_alphanumeric(c);
}

// Stays at 65535 instead of wrapping to 0, which would make an extremely long selector rank below
// a short one.
std::uint16_t saturating_inc(std::uint16_t n) {
  return n == UINT16_MAX ? n : static_cast<std::uint16_t>(n + 1);
}

// Without '=' the value stays unset and only the attribute's presence is tested. With
// `type="text"` the name is `type` and the value `text`. An empty value after '=' is still a set
// value, so it demands an empty attribute.
AttrTest read_attr_test(std::string_view inner) {
  AttrTest test;
  const std::size_t eq = inner.find('=');
  if (eq == std::string_view::npos) {
    test.name = ascii_lower(trim_white_space(inner));
    return test;
  }
  test.name = ascii_lower(trim_white_space(inner.substr(0, eq)));
  test.value = std::string(strip_quotes(trim_white_space(inner.substr(eq + 1))));
  return test;
}

// Byte equality written out: the names compared here are short, and most
// differ in length or in the first byte, where a library call costs more than
// the comparison.
inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The first attribute's value by that name, as the document's own lookup
// gives it, inlined for the matcher.
inline const std::string* attr_value(const ElementData& el, std::string_view name) {
  for (const Attr& a : el.attrs) {
    if (same_text(a.name, name)) return &a.value;
  }
  return nullptr;
}

bool has_class_token(std::string_view list, std::string_view cls) {
  return any_blank_token(list, [cls](std::string_view token) { return same_text(token, cls); });
}

// Ids reached through parent and child links are valid by the arena's
// invariants, so the walks below index `nodes` directly; only the ids callers
// pass in are checked.
bool compound_matches(const Dom& dom, NodeId id, const Compound& c, const PseudoState& state) {
  // Text and other non-element nodes fail at once. The tag, id and class tests run here, and the
  // out-of-line function is called only for a compound that also has attribute or pseudo tests. A
  // compound with no tests at all, as parsed from `*`, matches every element.
  const Node& node = dom.nodes[id];
  const ElementData* el = node.element();
  if (!el) return false;
  if (c.tag && !same_text(el->tag, *c.tag)) return false;
  if (c.id) {
    const std::string* v = attr_value(*el, "id");
    if (!v || !same_text(*v, *c.id)) return false;
  }
  if (!c.classes.empty()) {
    const std::string* v = attr_value(*el, "class");
    // An element without a class attribute is treated as having an empty list, so the first class
    // asked for fails.
    const std::string_view list = v ? std::string_view(*v) : std::string_view();
    for (const auto& cls : c.classes) {
      if (!has_class_token(list, cls)) return false;
    }
  }
  return (c.attrs.empty() && c.pseudos.empty()) || attr_and_pseudo_tests_match(dom, id, c, state);
}

constexpr std::size_t NO_POSITION = static_cast<std::size_t>(-1);

std::size_t position_in(const Node& parent, NodeId id) {
  const auto it = std::find(parent.children.begin(), parent.children.end(), id);
  return it == parent.children.end() ? NO_POSITION
                                     : static_cast<std::size_t>(it - parent.children.begin());
}

// The position of the nearest element child of `parent` before `pos`.
std::size_t previous_element(const Dom& dom, const Node& parent, std::size_t pos) {
  // The decrement happens after the comparison, so `pos` itself is not examined and 0 ends the
  // loop. For children text, div, text, p and `pos` 3, it skips the text at 2 and returns 1.
  while (pos-- > 0) {
    if (dom.nodes[parent.children[pos]].is_element()) return pos;
  }
  return NO_POSITION;
}

// How a branch of the match failed, so that callers further out know whether
// another candidate can still help: a compound that fails on one element
// (Locally) says nothing about others; no ancestor left (Completely) means no
// farther ancestor will do either; no sibling left (AllSiblings) means no
// earlier sibling will.
enum class Outcome : std::uint8_t { Matches, FailsLocally, FailsAllSiblings, FailsCompletely };

// The search state at one compound: the element it matched and the candidate
// last tried for the next compound (an ancestor, or a position among the
// parent's children).
struct Frame {
  NodeId element;
  // Holds a node id while ancestors are walked and a child position while siblings are walked; the
  // compound's combinator decides which. It means nothing until `started` is set, because 0 is
  // also a real position.
  NodeId cursor;
  bool started;
};

// A stack that stays off the heap for ordinary selectors.
using FrameStack = vel::SmallVector<Frame, 8>;

}  // namespace

// Only element children count, so text before the first element does not stop that element from
// being first. A node without a parent is neither first nor last. The first element met from the
// chosen end settles the answer.
bool is_edge_child(const Dom& dom, NodeId id, bool first) {
  const std::optional<NodeId> parent = dom.node(id).parent;
  if (!parent) return false;
  const std::vector<NodeId>& kids = dom.nodes[*parent].children;
  if (first) {
    for (NodeId kid : kids) {
      if (dom.nodes[kid].is_element()) return kid == id;
    }
  } else {
    for (std::size_t i = kids.size(); i-- > 0;) {
      if (dom.nodes[kids[i]].is_element()) return kids[i] == id;
    }
  }
  return false;
}

bool attr_and_pseudo_tests_match(const Dom& dom, NodeId id, const Compound& c,
                                 const PseudoState& state) {
  const Node& node = dom.nodes[id];
  const ElementData* el = node.element();
  if (!el) return false;
  for (const AttrTest& t : c.attrs) {
    const std::string* v = attr_value(*el, t.name);
    // An unset value accepts the attribute whatever it holds; a set one needs the same bytes, case
    // included.
    if (!v || (t.value && !same_text(*v, *t.value))) return false;
  }
  for (const std::string& p : c.pseudos) {
    bool holds;
    if (p == "root") {
      holds = node.parent == DOCUMENT_NODE;
    } else if (p == "first-child") {
      holds = is_edge_child(dom, id, true);
    } else if (p == "last-child") {
      holds = is_edge_child(dom, id, false);
    } else {
      // Names not handled above go to the caller's callback. With an empty callback they do not
      // hold, so a selector using `:hover` then matches nothing.
      holds = state && state(id, p);
    }
    if (!holds) return false;
  }
  return true;
}

// Matches from compound `k0` leftwards, where `element` must satisfy compound `k0` itself. Each
// compound's combinator tells how to get from its element to the one for the next compound. For `a
// > b c` the stored order is c (descendant), b (child), a.
bool selector_matches(const Dom& dom, NodeId element, const Selector& selector, std::size_t k0,
                      const PseudoState& state) {
  const std::vector<Compound>& cs = selector.compounds;
  (void)dom.node(element);  // the one id that comes from outside
  // Also covers a selector without compounds, which matches nothing.
  if (k0 >= cs.size()) return false;
  // Most tries end at the element itself; only then is the search set up.
  if (!compound_matches(dom, element, cs[k0], state)) return false;
  if (k0 + 1 == cs.size()) return true;
  // The recursion "compound k matches e, then look for k + 1 by the
  // combinator" run on an explicit stack: frame i belongs to compound k0 + i.
  enum class Step : std::uint8_t { Enter, Next, Return };
  FrameStack frames;
  frames.push_back({element, 0, false});
  NodeId e = element;
  std::size_t k = k0;
  Outcome r = Outcome::FailsLocally;
  Step step = Step::Next;
  // Take `a > b c` on nested a, b, b, c. The inner b matches but its parent is not a, which fails
  // locally. The child frame passes that on, and the descendant frame of c moves to the outer b,
  // whose parent is a, so the match succeeds.
  for (;;) {
    switch (step) {
      case Step::Enter:
        if (!compound_matches(dom, e, cs[k], state)) {
          r = Outcome::FailsLocally;
          step = Step::Return;
        } else if (k + 1 == cs.size()) {
          r = Outcome::Matches;
          step = Step::Return;
        } else {
          // Only a compound with another one still to find gets a frame, so the stack is at most
          // one shorter than the selector.
          frames.push_back({e, 0, false});
          step = Step::Next;
        }
        break;

      case Step::Next: {
        Frame& f = frames.back();
        // The top frame's compound is derived from the stack depth, so pushes and pops must stay
        // in step with the compounds.
        const std::size_t fk = k0 + frames.size() - 1;
        const std::optional<NodeId> parent = dom.nodes[f.element].parent;
        std::optional<NodeId> candidate;
        Outcome none = Outcome::FailsCompletely;
        switch (cs[fk].combinator) {
          case Combinator::Descendant: {
            // The first try starts at the element's parent and later ones continue above the last
            // ancestor tried. The document node is not a candidate; reaching it means the
            // ancestors have run out.
            const std::optional<NodeId> up = f.started ? dom.nodes[f.cursor].parent : parent;
            if (up && *up != DOCUMENT_NODE) candidate = f.cursor = *up;
            break;
          }
          case Combinator::Child:
            // A child step has a single candidate, the parent. The Return step settles this
            // combinator on any result, so it is not tried again.
            if (!f.started && parent && *parent != DOCUMENT_NODE) candidate = *parent;
            break;
          case Combinator::NextSibling:
          case Combinator::SubsequentSibling: {
            none = Outcome::FailsAllSiblings;
            if (!parent || (f.started && cs[fk].combinator == Combinator::NextSibling)) break;
            const Node& p = dom.nodes[*parent];
            const std::size_t from =
                f.started ? static_cast<std::size_t>(f.cursor) : position_in(p, f.element);
            // Without this test the marker value would be taken as a starting position, and the
            // search would index far beyond the children.
            if (from == NO_POSITION) break;
            // Nearest first: once a sibling reports that no earlier one can
            // help, the search may stop.
            const std::size_t prev = previous_element(dom, p, from);
            if (prev == NO_POSITION) break;
            f.cursor = prev;
            candidate = p.children[prev];
            break;
          }
        }
        // Set before the candidate is entered, because entering may push a frame, after which the
        // reference `f` may no longer be valid.
        f.started = true;
        if (candidate) {
          e = *candidate;
          k = fk + 1;
          step = Step::Enter;
        } else {
          r = none;
          frames.pop_back();
          step = Step::Return;
        }
        break;
      }

      case Step::Return: {
        if (frames.empty()) return r == Outcome::Matches;
        bool settled = true;
        switch (cs[k0 + frames.size() - 1].combinator) {
          case Combinator::Descendant:
            // A missing sibling does not settle an ancestor search, since a farther ancestor has
            // siblings of its own. Running out of ancestors does, because a farther one has even
            // fewer above it.
            settled = r == Outcome::Matches || r == Outcome::FailsCompletely;
            break;
          case Combinator::SubsequentSibling:
            // Only a local failure makes an earlier sibling worth trying. Siblings share their
            // ancestors, so a lack of ancestors here holds for them too, and an earlier sibling
            // has fewer siblings before it.
            settled = r != Outcome::FailsLocally;
            break;
          case Combinator::Child:
          case Combinator::NextSibling:
            break;
        }
        if (settled) {
          frames.pop_back();  // this frame's answer is the one just found
        } else {
          step = Step::Next;
        }
        break;
      }
    }
  }
}

// Makes one entry per selector, in sheet order, with the index of its rule. The entries point into
// `rules`, so the sheet must outlive them and its selector lists must not be changed meanwhile.
std::vector<SelectorIndex::Entry> SelectorIndex::list(const Stylesheet& rules) {
  std::vector<Entry> out;
  for (std::size_t r = 0; r < rules.size(); ++r) {
    for (const Selector& sel : rules[r].selectors) out.push_back({&sel, r});
  }
  return out;
}

SelectorIndex::SelectorIndex(const Stylesheet& rules) : SelectorIndex(list(rules)) {}

// Files each selector under one key of its subject compound: the id, else the first class, else
// the tag, else the universal list. `div.card#x` goes under id `x` alone. One class is enough,
// because a matching element must carry all of them.
SelectorIndex::SelectorIndex(std::span<const Entry> entries)
    : entries_(entries.begin(), entries.end()) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto pos = static_cast<std::uint32_t>(i);
    const Selector& sel = *entries_[i].selector;
    if (sel.compounds.empty()) continue;  // matches nothing
    const Compound& c = sel.compounds.front();
    if (c.id) {
      by_id_[*c.id].push_back(pos);
    } else if (!c.classes.empty()) {
      by_class_[c.classes.front()].push_back(pos);
    } else if (c.tag) {
      by_tag_[*c.tag].push_back(pos);
    } else {
      universal_.push_back(pos);
    }
  }
}

// Replaces the contents of `out` with every entry whose key fits the element. This is a superset
// of the matches, as the other tests and the compounds to the left are not looked at. A
// non-element gives an empty list.
void SelectorIndex::candidates(const Dom& dom, NodeId element,
                               std::vector<std::uint32_t>& out) const {
  out.clear();
  const ElementData* el = dom.node(element).element();
  if (!el) return;
  const auto add = [&out](const Buckets& buckets, std::string_view key) {
    const auto it = buckets.find(key);
    if (it != buckets.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  };
  out.insert(out.end(), universal_.begin(), universal_.end());
  add(by_tag_, el->tag);
  if (!by_id_.empty()) {
    if (const std::string* id = attr_value(*el, "id")) add(by_id_, *id);
  }
  std::size_t tokens = 0;
  if (const std::string* list = by_class_.empty() ? nullptr : attr_value(*el, "class")) {
    any_blank_token(*list, [&](std::string_view token) {
      add(by_class_, token);
      ++tokens;
      // Returning false keeps the token walk going, so the bucket of every class is added.
      return false;
    });
  }
  // Each bucket is ascending but their concatenation is not: universal 4, tag 1 and 6, class 3
  // become 1, 3, 4, 6. Sorting restores the entry order and puts duplicates side by side, which
  // `unique` needs.
  std::sort(out.begin(), out.end());
  // A class listed twice brings its bucket twice.
  if (tokens > 1) out.erase(std::unique(out.begin(), out.end()), out.end());
}

// The returned callback keeps a reference to `dom`, which must outlive it, but copies the two ids,
// so a new hover or press needs a new callback.
PseudoState hover_active_state(const Dom& dom, std::optional<NodeId> hovered,
                               std::optional<NodeId> pressed) {
  return [&dom, hovered, pressed](NodeId id, std::string_view name) {
    std::optional<NodeId> at = name == "hover"    ? hovered
                               : name == "active" ? pressed
                                                  : std::nullopt;
    // Walks up from the hovered or pressed node, so its ancestors hold the state as well. Any
    // other name starts with no node and gives false.
    while (at) {
      if (*at == id) return true;
      at = dom.node(*at).parent;
    }
    return false;
  };
}

std::string strip_css_comments(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = text.find("/*", pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    if (out.capacity() == 0) out.reserve(text.size());
    out.append(text.substr(pos, open - pos));
    const std::size_t close = text.find("*/", open + 2);
    if (close == std::string_view::npos) return out;
    pos = close + 2;
  }
}

// Splits a sheet at its top-level imports and keeps the source order, which the cascade depends
// on. `a{} @import "b.css"; c{}` gives the text `a{} `, the import `b.css` and the text ` c{}`.
// The pieces own their strings, because the stripped text is local.
std::vector<SheetPiece> find_imports(std::string_view raw) {
  const std::string stripped = strip_css_comments(raw);
  const std::string_view text = stripped;
  std::vector<SheetPiece> pieces;
  std::size_t piece_start = 0;
  long depth = 0;  // braces outside strings; may go below 0
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"' || c == '\'') {
      pos = skip_string(text, pos);
      continue;
    }
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    } else if (c == '@' && depth == 0 && starts_with_ci(text, pos + 1, "import")) {
      if (pos > piece_start) {
        pieces.push_back(
            {SheetPiece::Kind::Css, std::string(text.substr(piece_start, pos - piece_start))});
      }
      const std::size_t target_start = pos + 7;
      const std::size_t end = find_statement_end(text, target_start);
      const std::string_view ref =
          import_reference(trim_white_space(text.substr(target_start, end - target_start)));
      // An import whose reference cannot be read is left out, but its statement is still consumed
      // and does not reach the CSS pieces.
      if (!ref.empty()) pieces.push_back({SheetPiece::Kind::Import, std::string(ref)});
      pos = end == text.size() ? end : end + 1;
      piece_start = pos;
      continue;
    }
    ++pos;
  }
  if (piece_start < text.size()) {
    pieces.push_back({SheetPiece::Kind::Css, std::string(text.substr(piece_start))});
  }
  return pieces;
}

std::vector<Rule> parse_rule_sets(std::string_view raw) {
  const std::string stripped = strip_css_comments(raw);
  const std::string_view text = stripped;
  std::vector<Rule> rules;
  std::size_t pos = 0;
  // Kept while still ahead, so that a run of statements before one block does
  // not search for the same '{' once per statement.
  std::size_t open = std::string_view::npos;
  for (;;) {
    if (open == std::string_view::npos || open < pos) open = text.find('{', pos);
    if (open == std::string_view::npos) return rules;
    const std::string_view head = text.substr(pos, open - pos);
    std::size_t lead = 0;
    while (lead < head.size()) {
      std::size_t next = lead;
      if (!is_white_space(next_code_point(head, next))) break;
      lead = next;
    }
    const bool at_rule = lead < head.size() && head[lead] == '@';
    if (at_rule) {
      // A statement such as a character set or a stray import ends at its ';'.
      const std::size_t semi = head.find(';', lead);
      if (semi != std::string_view::npos) {
        // `semi` counts from the start of `head`, which is `pos`, so this lands just after the
        // ';'. The block ahead is then looked at again with a shorter head, so the rule after
        // `@charset "x";` is kept.
        pos += semi + 1;
        continue;
      }
    }
    // Counts nested braces so that an at-rule such as a media block is skipped whole, inner rules
    // included. A block that is not closed runs to the end of the text.
    std::size_t depth = 1;
    std::size_t i = open + 1;
    for (; i < text.size(); ++i) {
      if (text[i] == '{') {
        ++depth;
      } else if (text[i] == '}' && --depth == 0) {
        break;
      }
    }
    const std::string_view block = text.substr(open + 1, i - (open + 1));
    pos = i < text.size() ? i + 1 : text.size();
    if (at_rule) continue;  // media, font-face, keyframes...

    const std::string_view prelude = trim_white_space(head);
    Rule rule;
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = prelude.find(',', start);
      const std::string_view member = trim_white_space(
          prelude.substr(start, comma == std::string_view::npos ? comma : comma - start));
      // A member that does not parse is dropped alone and the others keep the declarations, unlike
      // in `parse_selector_list`, where one bad piece rejects everything.
      if (auto selector = parse_selector(member)) rule.selectors.push_back(std::move(*selector));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (rule.selectors.empty()) continue;
    rule.declarations = parse_declarations(block);
    rules.push_back(std::move(rule));
  }
}

std::vector<Declaration> parse_declarations(std::string_view text) {
  std::vector<Declaration> out;
  std::size_t depth = 0;  // parentheses; never below 0
  std::size_t start = 0;
  // Runs one step past the last character so that a final declaration without ';' is also stored.
  // A ';' inside parentheses does not split, which keeps `url(data:image/png;base64,x)` whole.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size()) {
      const char c = text[i];
      if (c == '(') {
        ++depth;
        continue;
      }
      if (c == ')') {
        if (depth > 0) --depth;
        continue;
      }
      if (c != ';' || depth != 0) continue;
    }
    const std::string_view piece = text.substr(start, i - start);
    start = i + 1;
    // Only the first colon separates, so the value may contain more of them.
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    Declaration decl;
    decl.name = ascii_lower(trim_white_space(piece.substr(0, colon)));
    std::string_view value = trim_white_space(piece.substr(colon + 1));
    // The marker is found in any letter case and cut off with all that follows: `RED !IMPORTANT`
    // gives the value `RED` and sets the flag. If nothing is left before it, the declaration is
    // skipped below.
    const std::size_t bang = ascii_ifind(value, "!important");
    if (bang != std::string_view::npos) {
      decl.important = true;
      value = trim_white_space(value.substr(0, bang));
    }
    if (decl.name.empty() || value.empty()) continue;
    decl.value = std::string(value);
    out.push_back(std::move(decl));
  }
  return out;
}

// Reads as many identifier characters as it can and moves `pos` past them. If there is none, the
// result is empty and `pos` stays, so callers must make their own progress. The result is a view
// into `text`.
std::string_view read_css_ident(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_ident_char(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(start, pos - start);
}

std::optional<Selector> parse_selector(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Selector sel;
  std::size_t pos = 0;
  for (;;) {
    // The run between compounds: blanks and combinator characters.
    Combinator combinator = Combinator::Descendant;
    // Blanks do not reset the combinator, so `a > b` and `a>b` read the same. If several
    // combinators stand in one run, the last one wins.
    while (pos < text.size()) {
      std::size_t next = pos;
      const char32_t c = next_code_point(text, next);
      if (c == '>') {
        combinator = Combinator::Child;
      } else if (c == '+') {
        combinator = Combinator::NextSibling;
      } else if (c == '~') {
        combinator = Combinator::SubsequentSibling;
      } else if (!is_white_space(c)) {
        break;
      }
      pos = next;
    }
    if (pos >= text.size()) break;

    Compound compound;
    compound.combinator = combinator;
    while (pos < text.size()) {
      std::size_t next = pos;
      const char32_t c = next_code_point(text, next);
      if (is_white_space(c) || c == '>' || c == '+' || c == '~') break;
      switch (c) {
        case '#':
          pos = next;
          compound.id = std::string(read_css_ident(text, pos));
          sel.specificity.ids = saturating_inc(sel.specificity.ids);
          continue;
        case '.':
          pos = next;
          compound.classes.emplace_back(read_css_ident(text, pos));
          sel.specificity.classes = saturating_inc(sel.specificity.classes);
          continue;
        case ':':
          while (pos < text.size() && text[pos] == ':') ++pos;
          compound.pseudos.push_back(ascii_lower(read_css_ident(text, pos)));
          sel.specificity.classes = saturating_inc(sel.specificity.classes);
          continue;
        case '[': {
          const std::size_t close = text.find(']', next);
          const std::size_t end = close == std::string_view::npos ? text.size() : close;
          compound.attrs.push_back(read_attr_test(text.substr(next, end - next)));
          pos = close == std::string_view::npos ? text.size() : close + 1;
          sel.specificity.classes = saturating_inc(sel.specificity.classes);
          continue;
        }
        // Adds neither a test nor specificity, so `*` alone leaves an empty compound.
        case '*':
          pos = next;
          continue;
        default:
          break;
      }
      const bool ascii_alnum = c < 0x80 && is_ident_char(c) && c != '-' && c != '_';
      // The '(' of a pseudo with arguments, such as `:nth-child(2)`, also ends up here and rejects
      // the whole selector. Past this test the identifier has at least one character, so the loop
      // moves on.
      if (!ascii_alnum && !is_alphanumeric(c)) return std::nullopt;  // '(', ',', a leading '-'...
      compound.tag = ascii_lower(read_css_ident(text, pos));
      sel.specificity.types = saturating_inc(sel.specificity.types);
    }
    sel.compounds.push_back(std::move(compound));
  }
  if (sel.compounds.empty()) return std::nullopt;
  // Parsing went left to right; the matcher and the index need the subject in front. After the
  // reversal each combinator relates its compound to the next one in the vector.
  std::reverse(sel.compounds.begin(), sel.compounds.end());
  // The leftmost compound has nothing to its left, so a combinator written before it, as in `> a`,
  // is discarded.
  sel.compounds.back().combinator = Combinator::Descendant;
  return sel;
}

SelectorList parse_selector_list(std::string_view text) {
  SelectorList list;
  for (std::string_view piece : split_top_level_commas(text)) {
    auto selector = parse_selector(piece);
    if (!selector) {
      // Selectors already read are cleared, so a caller sees either the full list or an error with
      // no selectors.
      list.selectors.clear();
      list.error = "SyntaxError: '" + std::string(text) + "' is not a valid selector";
      return list;
    }
    list.selectors.push_back(std::move(*selector));
  }
  return list;
}

// Writes the compounds back in reading order, from the last stored to the first. Inside a compound
// the order is fixed, so `.b#a` comes out as `#a.b`, and attribute values are written without
// quotes.
std::string selector_text(const Selector& selector) {
  std::string out;
  for (std::size_t k = selector.compounds.size(); k-- > 0;) {
    const Compound& c = selector.compounds[k];
    if (c.tag) out += *c.tag;
    if (c.id) out += '#' + *c.id;
    for (const auto& cls : c.classes) out += '.' + cls;
    for (const auto& attr : c.attrs) {
      out += '[' + attr.name;
      if (attr.value) out += '=' + *attr.value;
      out += ']';
    }
    for (const auto& pseudo : c.pseudos) out += ':' + pseudo;
    if (!c.tag && !c.id && c.classes.empty() && c.attrs.empty() && c.pseudos.empty()) out += '*';
    // Nothing follows the subject, and `k - 1` below would wrap at 0.
    if (k == 0) break;
    switch (selector.compounds[k - 1].combinator) {  // relates the next one written to this one
      case Combinator::Descendant:
        out += ' ';
        break;
      case Combinator::Child:
        out += " > ";
        break;
      case Combinator::NextSibling:
        out += " + ";
        break;
      case Combinator::SubsequentSibling:
        out += " ~ ";
        break;
    }
  }
  return out;
}

}  // namespace vel::ui
