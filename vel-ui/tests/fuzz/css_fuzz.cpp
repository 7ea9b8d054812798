// Any sheet text parses without a crash, and what comes out keeps the rule
// list's promises: every rule has a selector, every selector a compound, every
// declaration a name and a value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "css.h"

namespace {

void check_selector(const vel::ui::Selector& sel) {
  if (sel.compounds.empty()) std::abort();
  if (sel.compounds.back().combinator != vel::ui::Combinator::Descendant) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const vel::ui::Rule& rule : vel::ui::parse_rule_sets(text)) {
    if (rule.selectors.empty()) std::abort();
    for (const auto& sel : rule.selectors) check_selector(sel);
    for (const auto& d : rule.declarations) {
      if (d.name.empty() || d.value.empty()) std::abort();
    }
  }
  for (const auto& piece : vel::ui::find_imports(text)) {
    if (piece.text.empty()) std::abort();
  }
  const vel::ui::SelectorList list = vel::ui::parse_selector_list(text);
  if (list.ok() == list.selectors.empty()) std::abort();
  for (const auto& sel : list.selectors) check_selector(sel);
  return 0;
}
