// Style sheet parsing and selector matching at page scale: a 300-rule sheet,
// and its selectors tried on every element of a 5,000-element page (what the
// cascade does on every new layout).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "css.h"

namespace {

using namespace vel::ui;

std::string make_sheet(int rules) {
  static const char* const shapes[] = {
      ".card{n} .title",   "#s{n} > p",   "div.c{n} span",       "ul li:first-child",
      "a:hover",           "h2 + p",      "section ~ section",   "[data-k=\"{n}\"]",
      "body .card.c{n} a", "p:last-child", "section > div > .x{n}", "span",
  };
  std::string sheet;
  for (int i = 0; i < rules; ++i) {
    const std::string_view shape = shapes[i % 12];
    const auto at = shape.find("{n}");
    std::string sel(shape.substr(0, at));
    if (at != std::string_view::npos) sel.append(std::to_string(i % 40)).append(shape.substr(at + 3));
    sheet.append(sel).append(", .alt").append(std::to_string(i));
    sheet.append(" { color: #123456; margin: 0 4px !important; background: url(a;b.png) no-repeat; }\n");
  }
  return sheet;
}

// body > 100 sections > 10 div.card > (h2, p, span, a, ul > 2 li) ...
Dom make_page(int sections) {
  Dom dom;
  const auto add = [&dom](NodeId parent, std::string tag, std::vector<Attr> attrs = {}) {
    const NodeId id = dom.alloc_node(ElementData{std::move(tag), std::move(attrs)}, parent);
    dom.node(parent).children.push_back(id);
    return id;
  };
  const NodeId html = add(DOCUMENT_NODE, "html");
  const NodeId body = add(html, "body");
  int n = 0;
  for (int s = 0; s < sections; ++s) {
    const NodeId section = add(body, "section", {{"id", std::string("s").append(std::to_string(s % 40))}});
    for (int c = 0; c < 10; ++c, ++n) {
      const NodeId card = add(section, "div", {{"class", std::string("card c").append(std::to_string(n % 40))}});
      add(card, "h2", {{"class", "title"}});
      add(card, "p", {{"data-k", std::to_string(n % 40)}});
      add(card, "span", {{"class", std::string("x").append(std::to_string(n % 40))}});
      add(card, "a", {{"href", "#"}});
    }
  }
  return dom;
}

void BM_ParseSheet(benchmark::State& state) {
  const std::string sheet = make_sheet(300);
  for (auto _ : state) benchmark::DoNotOptimize(parse_rule_sets(sheet));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sheet.size()));
}
BENCHMARK(BM_ParseSheet);

void BM_MatchPage(benchmark::State& state) {
  const Stylesheet rules = parse_rule_sets(make_sheet(300));
  const Dom dom = make_page(100);
  const PseudoState pseudo = hover_active_state(dom, NodeId{10}, std::nullopt);
  std::size_t elements = 0;
  for (NodeId id = 1; id < dom.nodes.size(); ++id) elements += dom.node(id).is_element();
  for (auto _ : state) {
    std::size_t hits = 0;
    for (NodeId id = 1; id < dom.nodes.size(); ++id) {
      for (const Rule& rule : rules) {
        for (const Selector& sel : rule.selectors) hits += selector_matches(dom, id, sel, 0, pseudo);
      }
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * elements));
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_MatchPage)->Unit(benchmark::kMillisecond);

// The same hits, trying each element only against its index candidates.
void BM_MatchPageIndexed(benchmark::State& state) {
  const Stylesheet rules = parse_rule_sets(make_sheet(300));
  const SelectorIndex index(rules);
  const Dom dom = make_page(100);
  const PseudoState pseudo = hover_active_state(dom, NodeId{10}, std::nullopt);
  std::vector<std::uint32_t> candidates;
  std::size_t elements = 0;
  for (NodeId id = 1; id < dom.nodes.size(); ++id) elements += dom.node(id).is_element();
  for (auto _ : state) {
    std::size_t hits = 0;
    for (NodeId id = 1; id < dom.nodes.size(); ++id) {
      index.candidates(dom, id, candidates);
      for (std::uint32_t p : candidates) hits += selector_matches(dom, id, *index.entries()[p].selector, 0, pseudo);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * elements));
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_MatchPageIndexed)->Unit(benchmark::kMillisecond);

}  // namespace
