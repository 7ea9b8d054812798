/*
 * Turns the selector list into flat arrays of numbered names, then tells for one element at a time
 * which selectors match it. The constructor numbers the tag, id and class names that selectors use
 * and files each non-empty selector in one bucket by its first compound, the one tested against
 * the element itself. match() reads the element's facts, tries the buckets those facts point to,
 * and leaves each candidate to selector_matches, which walks to ancestors and earlier siblings.
 * Facts and previous siblings are worked out on first request and kept. The name table must
 * therefore be complete before any facts are read: a name not found then stays NO_NAME.
 */
#include "style/rule_match.h"

#include <algorithm>
#include <cstring>

#include "small_vector.h"
#include "unicode.h"

namespace vel::ui {

namespace {

// Byte equality written out: the names are short and most differ in length
// or early.
inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Names are mostly short: up to eight bytes go in as one word.
std::uint64_t name_hash(std::string_view name) {
  // The length goes in because the tail is padded with zero bytes: "a" and "a" followed by a zero
  // byte would otherwise hash alike.
  std::uint64_t h = name.size() * 0x9e3779b97f4a7c15ull;
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, name.data() + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
  }
  // The remaining zero to seven bytes, lowest first. A name of 11 bytes takes one turn of the loop
  // above and leaves three bytes here.
  std::uint64_t tail = 0;
  for (std::size_t j = i; j < name.size(); ++j) {
    tail |= std::uint64_t{static_cast<unsigned char>(name[j])} << (8 * (j - i));
  }
  h = (h ^ tail) * 0xc4ceb9fe1a85ec53ull;
  // The table masks off the low bits, and a multiplication carries only upwards, so the high half
  // is folded down to let late bytes of a word affect the slot.
  return h ^ (h >> 32);
}

// How a branch of the match failed; the same outcomes, and the same pruning
// that follows from them, as the plain matcher's.
enum class Outcome : std::uint8_t { Matches, FailsLocally, FailsAllSiblings, FailsCompletely };

// A compound already matched at `element`, for which the next compound is being sought. The
// frame's index in the stack is the compound's index in the selector. Until `started` is set,
// `cursor` means nothing.
struct Frame {
  NodeId element;
  NodeId cursor;  // the candidate last tried: an ancestor or an earlier sibling
  bool started;
};

}  // namespace

// Linear probing. It ends because add_name keeps at least half of the slots empty, and the mask
// works because the slot count is a power of two.
std::uint32_t RuleMatcher::name_of(std::string_view name) const {
  const std::size_t mask = name_slots_.size() - 1;
  for (std::size_t i = name_hash(name) & mask;; i = (i + 1) & mask) {
    const std::uint32_t at = name_slots_[i];
    // Names are never removed, so the first empty slot proves the name absent.
    if (at == 0) return NO_NAME;
    if (same_text(names_[at], name)) return at;
  }
}

std::uint32_t RuleMatcher::add_name(std::string_view name) {
  if (const std::uint32_t known = name_of(name); known != NO_NAME) return known;
  const auto at = static_cast<std::uint32_t>(names_.size());
  names_.push_back(name);
  // names_ counts its placeholder too: with 64 slots, the 32nd real name makes 33 entries, 66 >
  // 64, and the table doubles to 128. The new name is already in names_, so the refill places it
  // along with the others.
  if (names_.size() * 2 > name_slots_.size()) {
    name_slots_.assign(name_slots_.size() * 2, 0);
    // Starts at 1 because 0 marks an empty slot.
    for (std::uint32_t n = 1; n < names_.size(); ++n) {
      const std::size_t mask = name_slots_.size() - 1;
      std::size_t i = name_hash(names_[n]) & mask;
      while (name_slots_[i] != 0) i = (i + 1) & mask;
      name_slots_[i] = n;
    }
  } else {
    const std::size_t mask = name_slots_.size() - 1;
    std::size_t i = name_hash(name) & mask;
    while (name_slots_[i] != 0) i = (i + 1) & mask;
    name_slots_[i] = at;
  }
  return at;
}

RuleMatcher::RuleMatcher(const Dom& dom, std::span<const SelectorIndex::Entry> selectors,
                         const PseudoState& state)
    : dom_(dom), state_(state), entries_(selectors.begin(), selectors.end()) {
  // Needed before the first add_name, since name_of probes without asking whether there are any
  // slots.
  name_slots_.assign(64, 0);
  for (const SelectorIndex::Entry& entry : entries_) {
    CompiledSelector& s = selectors_.emplace_back();
    s.compounds_at = static_cast<std::uint32_t>(compounds_.size());
    for (const Compound& c : entry.selector->compounds) {
      CompiledCompound& cc = compounds_.emplace_back();
      // Points into the selector that the entry refers to, not into entries_.
      cc.source = &c;
      if (c.tag) cc.tag = add_name(*c.tag);
      if (c.id) cc.id = add_name(*c.id);
      cc.classes_at = static_cast<std::uint32_t>(compound_classes_.size());
      for (const std::string& cls : c.classes) compound_classes_.push_back(add_name(cls));
      cc.classes_count = static_cast<std::uint32_t>(c.classes.size());
      cc.other_tests = !c.attrs.empty() || !c.pseudos.empty();
      cc.has_tag = c.tag.has_value();
      cc.has_id = c.id.has_value();
      cc.combinator = c.combinator;
    }
    s.compounds_count = static_cast<std::uint32_t>(entry.selector->compounds.size());
  }
  // Indexed directly by name number; entry 0 stays empty, as add_name never gives out NO_NAME.
  by_id_.resize(names_.size());
  by_class_.resize(names_.size());
  by_tag_.resize(names_.size());
  for (std::size_t i = 0; i < selectors_.size(); ++i) {
    const auto pos = static_cast<std::uint32_t>(i);
    const CompiledSelector& s = selectors_[i];
    if (s.compounds_count == 0) continue;  // matches nothing
    const CompiledCompound& c = compounds_[s.compounds_at];
    // One bucket is enough, because an element must carry the chosen name to match at all.
    // "div.card.wide" has no id, so it is filed under "card" only; the tag and "wide" are checked
    // later by compound_matches.
    if (c.source->id) {
      by_id_[c.id].push_back(pos);
    } else if (c.classes_count > 0) {
      by_class_[compound_classes_[c.classes_at]].push_back(pos);
    } else if (c.source->tag) {
      by_tag_[c.tag].push_back(pos);
    } else {
      universal_.push_back(pos);
    }
  }
  class_seen_by_.assign(names_.size(), 0);
  // Sized once for all nodes, so a reference returned by facts() stays valid while the facts of
  // other nodes are read. match() relies on this.
  facts_.resize(dom.nodes.size());
  previous_.assign(dom.nodes.size(), UNKNOWN);
}

const RuleMatcher::Facts& RuleMatcher::facts(NodeId id) {
  Facts& f = facts_[id];
  if (f.ready) return f;
  // Set before the early returns, so that a text node's negative answer is kept as well.
  f.ready = true;
  const ElementData* el = dom_.nodes[id].element();
  if (!el) return f;
  f.element = true;
  // Only the placeholder is there, so no compound tests a tag, id or class and the defaults give
  // the same answers.
  if (names_.size() == 1) return f;  // a sheet without names
  f.tag = name_of(el->tag);
  // The first "id" and the first "class" attribute, as first_attr finds them.
  const std::string* id_attr = nullptr;
  const std::string* class_attr = nullptr;
  for (const Attr& a : el->attrs) {
    if (!id_attr && same_text(a.name, "id")) id_attr = &a.value;
    if (!class_attr && same_text(a.name, "class")) class_attr = &a.value;
  }
  if (id_attr) f.id = name_of(*id_attr);
  // An offset and not a pointer, since the pool grows as further elements are read.
  f.classes_at = static_cast<std::uint32_t>(class_pool_.size());
  if (class_attr) {
    // A name met again in this list finds this element's mark on it: one
    // step per token however often the list repeats itself.
    const NodeId mark = id + 1;
    any_blank_token(*class_attr, [&](std::string_view token) {
      const std::uint32_t n = name_of(token);
      // With only "a" known to the sheet, the list "a b a" adds a single entry: "b" has no number
      // and the second "a" finds the mark.
      if (n != NO_NAME && class_seen_by_[n] != mark) {
        class_seen_by_[n] = mark;
        class_pool_.push_back(n);
      }
      return false;
    });
  }
  f.classes_count = static_cast<std::uint32_t>(class_pool_.size() - f.classes_at);
  return f;
}

NodeId RuleMatcher::previous_element(NodeId id) {
  if (previous_[id] == UNKNOWN) {
    // Read once for all children of the parent: any run of siblings costs
    // one pass.
    const std::optional<NodeId> parent = dom_.nodes[id].parent;
    if (parent) {
      NodeId last = NONE;
      for (const NodeId kid : dom_.nodes[*parent].children) {
        if (previous_[kid] == UNKNOWN) previous_[kid] = last;
        // Text nodes get a previous element but never become one. For children text, A, text, B
        // the stored values are NONE, NONE, A, A.
        if (dom_.nodes[kid].is_element()) last = kid;
      }
    }
    if (previous_[id] == UNKNOWN) previous_[id] = NONE;  // not among its parent's children
  }
  return previous_[id];
}

inline bool RuleMatcher::compound_matches(NodeId id, const Facts& f, const CompiledCompound& c) {
  if (!f.element) return false;
  // An element name the sheet lacks is NO_NAME, which differs from every number a compound can ask
  // for.
  if (c.has_tag && f.tag != c.tag) return false;
  if (c.has_id && f.id != c.id) return false;
  for (std::uint32_t i = 0; i < c.classes_count; ++i) {
    const std::uint32_t want = compound_classes_[c.classes_at + i];
    bool found = false;
    for (std::uint32_t j = 0; j < f.classes_count && !found; ++j) {
      found = class_pool_[f.classes_at + j] == want;
    }
    if (!found) return false;
  }
  // Attributes and pseudo-classes are tested last, from the source compound, once the number
  // comparisons have passed.
  return !c.other_tests || attr_and_pseudo_tests_match(dom_, id, *c.source, state_);
}

// The plain matcher's search, step for step: compound k matches e, then the
// next compound is looked for by the combinator, with the same cut-offs.
bool RuleMatcher::selector_matches(NodeId element, const Facts& ef, const CompiledSelector& s) {
  const CompiledCompound* cs = compounds_.data() + s.compounds_at;
  const std::size_t count = s.compounds_count;
  // Compound 0 is settled here, which is why the search below begins with a frame for it and at
  // Step::Next.
  if (count == 0 || !compound_matches(element, ef, cs[0])) return false;
  if (count == 1) return true;
  if (count == 2) {
    // One relation and nothing beyond it: the search below comes down to
    // "some node in that relation matches the other compound".
    const CompiledCompound& other = cs[1];
    switch (cs[0].combinator) {
      case Combinator::Child: {
        const std::optional<NodeId> up = dom_.nodes[element].parent;
        return up && *up != DOCUMENT_NODE && compound_matches(*up, facts(*up), other);
      }
      case Combinator::Descendant:
        for (std::optional<NodeId> up = dom_.nodes[element].parent; up && *up != DOCUMENT_NODE;
             up = dom_.nodes[*up].parent) {
          if (compound_matches(*up, facts(*up), other)) return true;
        }
        return false;
      case Combinator::NextSibling: {
        if (!dom_.nodes[element].parent) return false;
        const NodeId prev = previous_element(element);
        return prev != NONE && compound_matches(prev, facts(prev), other);
      }
      case Combinator::SubsequentSibling:
        if (!dom_.nodes[element].parent) return false;
        for (NodeId prev = previous_element(element); prev != NONE; prev = previous_element(prev)) {
          if (compound_matches(prev, facts(prev), other)) return true;
        }
        return false;
    }
  }
  enum class Step : std::uint8_t { Enter, Next, Return };
  vel::SmallVector<Frame, 8> frames;
  // A frame is pushed only when another compound follows, so there are at most count - 1 frames
  // and cs[fk + 1] exists.
  frames.push_back({element, 0, false});
  NodeId e = element;
  std::size_t k = 0;
  Outcome r = Outcome::FailsLocally;
  Step step = Step::Next;
  for (;;) {
    switch (step) {
      case Step::Enter:
        if (!compound_matches(e, facts(e), cs[k])) {
          r = Outcome::FailsLocally;
          step = Step::Return;
        } else if (k + 1 == count) {
          r = Outcome::Matches;
          step = Step::Return;
        } else {
          frames.push_back({e, 0, false});
          step = Step::Next;
        }
        break;

      case Step::Next: {
        Frame& f = frames.back();
        const std::size_t fk = frames.size() - 1;
        const std::optional<NodeId> parent = dom_.nodes[f.element].parent;
        const Combinator combinator = cs[fk].combinator;
        NodeId candidate = NONE;
        // Running out of ancestors is final: starting again from a higher ancestor would leave
        // even fewer to try.
        Outcome none = Outcome::FailsCompletely;
        switch (combinator) {
          case Combinator::Descendant: {
            const std::optional<NodeId> up = f.started ? dom_.nodes[f.cursor].parent : parent;
            if (up && *up != DOCUMENT_NODE) candidate = f.cursor = *up;
            break;
          }
          case Combinator::Child:
            if (!f.started && parent && *parent != DOCUMENT_NODE) candidate = *parent;
            break;
          case Combinator::NextSibling:
          case Combinator::SubsequentSibling: {
            // Running out of earlier siblings rules out retries further left, but a retry from
            // another ancestor has different siblings and may still succeed.
            none = Outcome::FailsAllSiblings;
            if (!parent || (f.started && combinator == Combinator::NextSibling)) break;
            const NodeId prev = previous_element(f.started ? f.cursor : f.element);
            if (prev == NONE) break;
            candidate = f.cursor = prev;
            break;
          }
        }
        // Set only after the switch, which reads it to tell the first try from later ones. Child
        // and NextSibling offer one candidate and then fail.
        f.started = true;
        if (candidate != NONE) {
          e = candidate;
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
        // Decides whether the frame on top passes the result down or tries its next candidate.
        // Take ".a > .b .c" with .c inside two nested .b, the outer one a child of .a. The inner
        // .b fails locally because its parent is not .a; the Child frame passes that on, the
        // Descendant frame moves to the outer .b, and the selector matches.
        switch (cs[frames.size() - 1].combinator) {
          case Combinator::Descendant:
            settled = r == Outcome::Matches || r == Outcome::FailsCompletely;
            break;
          case Combinator::SubsequentSibling:
            settled = r != Outcome::FailsLocally;
            break;
          case Combinator::Child:
          case Combinator::NextSibling:
            break;
        }
        if (settled) {
          // The step stays Return, so the same result is judged next by the frame below.
          frames.pop_back();
        } else {
          step = Step::Next;
        }
        break;
      }
    }
  }
}

void RuleMatcher::match(NodeId element, std::vector<std::uint32_t>& out) {
  // Cleared ahead of the early returns, so that a text node or an empty selector list leaves no
  // old positions behind.
  out.clear();
  (void)dom_.node(element);  // the one id that comes from outside
  if (selectors_.empty()) return;
  const Facts& f = facts(element);
  if (!f.element) return;
  const auto try_all = [&](const std::vector<std::uint32_t>& positions) {
    for (const std::uint32_t at : positions) {
      if (selector_matches(element, f, selectors_[at])) out.push_back(at);
    }
  };
  // Each selector sits in one bucket and the element's classes are listed
  // once each, so no selector is tried twice.
  try_all(universal_);
  // Positions come out bucket by bucket, not in list order; match_element sorts the hits
  // afterwards.
  if (f.tag != NO_NAME) try_all(by_tag_[f.tag]);
  if (f.id != NO_NAME) try_all(by_id_[f.id]);
  for (std::uint32_t j = 0; j < f.classes_count; ++j) {
    try_all(by_class_[class_pool_[f.classes_at + j]]);
  }
}

}  // namespace vel::ui
