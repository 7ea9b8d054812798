// Style sheet parsing and selector matching at page scale: a 300-rule sheet,
// and its selectors tried on every element of a 5,000-element page (what the
// cascade does on every new layout).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "css/css.h"

namespace {

using namespace vel::ui;

// Shapes the heavy sheet repeats 25 times each: many selectors end in a bare
// type or an attribute test, so most elements meet dozens of candidates.
std::string make_sheet(int rules) {
  // The modulus below must equal the number of shapes here. A shape holds at most one "{n}", since
  // only the first is replaced.
  static const char* const shapes[] = {
      ".card{n} .title",   "#s{n} > p",    "div.c{n} span",         "ul li:first-child",
      "a:hover",           "h2 + p",       "section ~ section",     "[data-k=\"{n}\"]",
      "body .card.c{n} a", "p:last-child", "section > div > .x{n}", "span",
  };
  std::string sheet;
  for (int i = 0; i < rules; ++i) {
    const std::string_view shape = shapes[i % 12];
    // Without a placeholder `at` is npos, so substr(0, at) takes the whole shape and nothing is
    // appended. With one, at + 3 skips the three characters of "{n}". Rule 50 picks shape 2 and
    // number 10, giving "div.c10 span".
    const auto at = shape.find("{n}");
    std::string sel(shape.substr(0, at));
    if (at != std::string_view::npos)
      sel.append(std::to_string(i % 40)).append(shape.substr(at + 3));
    // make_page gives no element an .alt class, so this second selector never hits but still has
    // to be parsed and tried: 300 rules make 600 selectors.
    sheet.append(sel).append(", .alt").append(std::to_string(i));
    // The semicolon inside url() belongs to the address and must not end the declaration, and
    // !important has to be split from its value.
    sheet.append(
        " { color: #123456; margin: 0 4px !important; background: url(a;b.png) no-repeat; }\n");
  }
  return sheet;
}

// body > 100 sections > 10 div.card > (h2, p, span, a, ul > 2 li) ...
Dom make_page(int sections) {
  Dom dom;
  // Passing the parent to alloc_node is paired here with an explicit push into the parent's child
  // list. The parent is looked up after the allocation, so no reference to it is held while nodes
  // are added.
  const auto add = [&dom](NodeId parent, std::string tag, std::vector<Attr> attrs = {}) {
    const NodeId id = dom.alloc_node(ElementData{std::move(tag), std::move(attrs)}, parent);
    dom.node(parent).children.push_back(id);
    return id;
  };
  const NodeId html = add(DOCUMENT_NODE, "html");
  const NodeId body = add(html, "body");
  // n counts cards across the whole page and is not reset per section, so 100 sections give cards
  // 0 to 999. With html and body that makes 2 + 100 * (1 + 10 * 5) = 5102 elements.
  int n = 0;
  for (int s = 0; s < sections; ++s) {
    // Ids wrap at 40 to stay in the range make_sheet uses, so on a page of 100 sections they
    // repeat: s0 to s19 occur three times, s20 to s39 twice.
    const NodeId section =
        add(body, "section", {{"id", std::string("s").append(std::to_string(s % 40))}});
    for (int c = 0; c < 10; ++c, ++n) {
      // Wrapping at 300 matches the 300 rules of the keyed sheet, so each of its k classes is
      // found on three or four cards.
      const std::string k = std::to_string(n % 300);
      const NodeId card =
          add(section, "div", {{"class", std::string("card c").append(std::to_string(n % 40))}});
      add(card, "h2", {{"class", std::string("title k").append(k)}});
      add(card, "p", {{"data-k", std::to_string(n % 40)}, {"class", std::string("k").append(k)}});
      add(card, "span",
          {{"class", std::string("x").append(std::to_string(n % 40)).append(" k").append(k)}});
      add(card, "a", {{"href", "#"}, {"class", std::string("k").append(k)}});
    }
  }
  return dom;
}

// A sheet keyed the way pages usually are: nearly every selector ends in a
// class of its own.
std::string make_keyed_sheet(int rules) {
  static const char* const shapes[] = {".k{n}", ".card .k{n}", "section > .k{n}", "div.k{n} > span",
                                       "a.k{n}:hover"};
  std::string sheet;
  for (int i = 0; i < rules; ++i) {
    const std::string_view shape = shapes[i % 5];
    const auto at = shape.find("{n}");
    // Every shape in this list must contain "{n}", as npos is not handled here. The rule number
    // goes in unwrapped, so each class is distinct: rule 3 becomes "div.k3 > span".
    sheet.append(shape.substr(0, at)).append(std::to_string(i)).append(shape.substr(at + 3));
    sheet.append(" { color: red; }\n");
  }
  return sheet;
}

void BM_ParseSheet(benchmark::State& state) {
  const std::string sheet = make_sheet(300);
  // The parsed sheet is a temporary that dies with the statement, so freeing it is part of the
  // measured time.
  for (auto _ : state) benchmark::DoNotOptimize(parse_rule_sets(sheet));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sheet.size()));
}
BENCHMARK(BM_ParseSheet);

void BM_MatchPage(benchmark::State& state) {
  const Stylesheet rules = parse_rule_sets(make_sheet(300));
  const Dom dom = make_page(100);
  // The pseudo-class state is computed once, for a fixed node, so :hover selectors are tested
  // against the same state in every iteration.
  const PseudoState pseudo = hover_active_state(dom, NodeId{10}, std::nullopt);
  std::size_t elements = 0;
  for (NodeId id = 1; id < dom.nodes.size(); ++id) elements += dom.node(id).is_element();
  for (auto _ : state) {
    // Summing the results and handing over the total keeps the compiler from dropping the match
    // calls.
    std::size_t hits = 0;
    for (NodeId id = 1; id < dom.nodes.size(); ++id) {
      for (const Rule& rule : rules) {
        for (const Selector& sel : rule.selectors)
          hits += selector_matches(dom, id, sel, 0, pseudo);
      }
    }
    benchmark::DoNotOptimize(hits);
  }
  // An item is one element tried against the whole sheet, not one selector test.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * elements));
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_MatchPage)->Unit(benchmark::kMillisecond);

// The same hits, trying each element only against its index candidates.
void match_indexed(benchmark::State& state, const std::string& sheet) {
  const Stylesheet rules = parse_rule_sets(sheet);
  // The index is built before timing starts, so only lookup and matching are measured. It is
  // declared after the rules and therefore destroyed before them.
  const SelectorIndex index(rules);
  const Dom dom = make_page(100);
  const PseudoState pseudo = hover_active_state(dom, NodeId{10}, std::nullopt);
  // Kept outside the loops so that its storage can be reused from one element to the next.
  std::vector<std::uint32_t> candidates;
  std::size_t elements = 0;
  for (NodeId id = 1; id < dom.nodes.size(); ++id) elements += dom.node(id).is_element();
  for (auto _ : state) {
    std::size_t hits = 0;
    for (NodeId id = 1; id < dom.nodes.size(); ++id) {
      index.candidates(dom, id, candidates);
      // A candidate is a position in index.entries(). The index only narrows the choice, so the
      // full selector is still matched, ancestors and pseudo-classes included.
      for (std::uint32_t p : candidates)
        hits += selector_matches(dom, id, *index.entries()[p].selector, 0, pseudo);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * elements));
  state.counters["elements"] = static_cast<double>(elements);
}
void BM_MatchPageIndexed(benchmark::State& state) { match_indexed(state, make_sheet(300)); }
BENCHMARK(BM_MatchPageIndexed)->Unit(benchmark::kMillisecond);
void BM_MatchPageKeyed(benchmark::State& state) { match_indexed(state, make_keyed_sheet(300)); }
BENCHMARK(BM_MatchPageKeyed)->Unit(benchmark::kMillisecond);

}  // namespace
