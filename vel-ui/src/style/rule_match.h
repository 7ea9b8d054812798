// The cascade's selector matching: the same answers as selector_matches over
// the same selector list, found faster. Each element's facts that selectors
// test (tag, id and classes as small numbers, its previous element sibling)
// are read once per cascade instead of once per selector tried, and the
// candidates come from buckets indexed by those numbers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "css/css.h"
#include "dom/dom.h"

namespace vel::ui {

class RuleMatcher {
 public:
  // Keeps views into `dom`, `selectors` (and the sheet they point into) and
  // `state`, which must outlive the matcher unchanged.
  RuleMatcher(const Dom& dom, std::span<const SelectorIndex::Entry> selectors,
              const PseudoState& state);

  // Replaces `out` with the positions in `selectors` of those that match
  // `element`, each once, in no particular order. A text node has none.
  void match(NodeId element, std::vector<std::uint32_t>& out);

 private:
  static constexpr std::uint32_t NO_NAME = 0;
  static constexpr NodeId UNKNOWN = ~NodeId{0};
  static constexpr NodeId NONE = ~NodeId{0} - 1;

  struct Facts {
    std::uint32_t tag = NO_NAME;  // names the sheet never uses are NO_NAME
    std::uint32_t id = NO_NAME;
    std::uint32_t classes_at = 0, classes_count = 0;  // in class_pool_, each once
    bool ready = false;
    bool element = false;
  };
  struct CompiledCompound {
    std::uint32_t tag = NO_NAME;  // NO_NAME: no test
    std::uint32_t id = NO_NAME;
    std::uint32_t classes_at = 0, classes_count = 0;  // in compound_classes_
    bool other_tests = false;                         // attribute tests or pseudo-classes
    bool has_tag = false, has_id = false;
    Combinator combinator = Combinator::Descendant;
    const Compound* source = nullptr;
  };
  struct CompiledSelector {
    std::uint32_t compounds_at = 0, compounds_count = 0;  // in compounds_
  };

  std::uint32_t name_of(std::string_view name) const;
  std::uint32_t add_name(std::string_view name);
  const Facts& facts(NodeId id);
  NodeId previous_element(NodeId id);
  bool compound_matches(NodeId id, const Facts& f, const CompiledCompound& c);
  bool selector_matches(NodeId element, const Facts& f, const CompiledSelector& s);

  const Dom& dom_;
  const PseudoState& state_;
  std::vector<SelectorIndex::Entry> entries_;
  std::vector<CompiledSelector> selectors_;
  std::vector<CompiledCompound> compounds_;
  std::vector<std::uint32_t> compound_classes_;
  // Names: open addressing over names_ (index + 1, 0 = empty slot).
  std::vector<std::string_view> names_{std::string_view()};  // [0] = NO_NAME
  std::vector<std::uint32_t> name_slots_;
  // By name: positions of the selectors whose own compound carries that id,
  // else first class, else tag; and those with none of them.
  std::vector<std::vector<std::uint32_t>> by_id_, by_class_, by_tag_;
  std::vector<std::uint32_t> universal_;
  // By NodeId, filled as asked.
  std::vector<Facts> facts_;
  std::vector<std::uint32_t> class_pool_;
  // By name: 1 + the element whose class list last listed it, 0 for none.
  std::vector<NodeId> class_seen_by_;
  std::vector<NodeId> previous_;  // UNKNOWN until the parent's children are read
};

}  // namespace vel::ui
