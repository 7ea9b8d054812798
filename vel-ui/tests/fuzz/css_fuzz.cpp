// Any sheet text parses and matches without a crash or a hang, and what comes
// out keeps the rule list's promises: every rule has a selector, every
// selector a compound, every declaration a name and a value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "css/css.h"
#include "css/sheet_loader.h"

namespace {

using namespace vel::ui;

// html > body > (div.a#x > (p, "t", p[title]), ul > li, li)
const Dom& sample_dom() {
  static const Dom dom = [] {
    Dom d;
    const auto add = [&d](NodeId parent, NodeData data) {
      const NodeId id = d.alloc_node(std::move(data), parent);
      d.node(parent).children.push_back(id);
      return id;
    };
    const NodeId html = add(DOCUMENT_NODE, ElementData{"html", {}});
    const NodeId body = add(html, ElementData{"body", {}});
    const NodeId div = add(body, ElementData{"div", {{"class", "a b"}, {"id", "x"}}});
    add(div, ElementData{"p", {}});
    add(div, TextData{"t"});
    add(div, ElementData{"p", {{"title", "y"}}});
    const NodeId ul = add(body, ElementData{"ul", {}});
    add(ul, ElementData{"li", {}});
    add(ul, ElementData{"li", {}});
    return d;
  }();
  return dom;
}

void check_selector(const Selector& sel) {
  if (sel.compounds.empty()) std::abort();
  if (sel.compounds.back().combinator != Combinator::Descendant) std::abort();
  const Dom& dom = sample_dom();
  const PseudoState state = hover_active_state(dom, NodeId{3}, NodeId{8});
  for (NodeId id = 0; id < dom.nodes.size(); ++id) (void)selector_matches(dom, id, sel, 0, state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // No page folder: every import is refused with a log line, nothing is read.
  PageFolder folder;
  PageLog log;
  Stylesheet rules;
  ImportStack stack;
  parse_stylesheet(folder, log, text, "", 0, stack, rules);
  if (!stack.paths.empty() || stack.loads != 0) std::abort();
  for (const Rule& rule : rules) {
    if (rule.selectors.empty()) std::abort();
    for (const auto& sel : rule.selectors) check_selector(sel);
    for (const auto& d : rule.declarations) {
      if (d.name.empty() || d.value.empty()) std::abort();
    }
  }
  for (const auto& piece : find_imports(text)) {
    if (piece.text.empty()) std::abort();
  }
  const SelectorList list = parse_selector_list(text);
  if (list.ok() == list.selectors.empty()) std::abort();
  for (const auto& sel : list.selectors) check_selector(sel);
  return 0;
}
