// The cascade over a 5,000-element page with 300 rules, as the frame driver
// runs it after every document change.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "css/css.h"
#include "dom/html.h"
#include "style/style.h"

namespace {

using namespace vel::ui;

// 50 sections of 99 items, each item with a text; classes and ids spread so
// that every rule finds some elements.
std::string page_html() {
  std::string html = "<html><head></head><body>";
  for (int s = 0; s < 50; ++s) {
    html += "<section class='sec s" + std::to_string(s % 10) + "' id=sec" + std::to_string(s) + ">";
    for (int i = 0; i < 99; ++i) {
      const std::string_view tag = i % 3 == 0 ? "div" : (i % 3 == 1 ? "p" : "span");
      html.append("<").append(tag).append(" class='item c").append(std::to_string((s + i) % 50));
      if (i % 7 == 0) html.append(" hot");
      html.append("'");
      if (i % 11 == 0) html.append(" style='margin: 0 auto; color: var(--fg, red)'");
      html.append(">x</").append(tag).append(">");
    }
    html += "</section>";
  }
  return html + "</body></html>";
}

// 300 distinct rules in six families of 50 (class, descendant, id and child,
// compound, hover, next sibling), two to four declarations each, some through
// var() and rem, plus a few page-wide rules.
std::string page_css() {
  std::string css =
      ":root { --fg: #eee; --gap: 4px } html { font-size: 18px } * { box-sizing: border-box } "
      "[hidden] { display: none } body { margin: 0; font: 14px sans-serif }";
  // Each template holds "K" where the rule's number goes.
  static constexpr std::string_view families[] = {
      ".cK { color: rgb(10, 20, K); padding: 2px Kpx }",
      ".sec .cK { border: 1px solid red; border-radius: 4px; gap: var(--gap) }",
      "#secK > .cK { margin-top: Kpx; font-weight: bold }",
      "span.cK.hot { font-size: 1.2em; line-height: 1.5; letter-spacing: 0.1rem }",
      ".cK:hover { background: linear-gradient(to right, red, blue); opacity: 0.9 }",
      "div + .cK { box-shadow: 0 2px 8px rgba(0,0,0,.5); width: 50%; flex: 1 1 0 }",
  };
  for (int r = 0; r < 295; ++r) {
    const std::string k = std::to_string((r / 6) % 50);
    for (char c : families[r % 6]) {
      if (c == 'K')
        css.append(k);
      else
        css.push_back(c);
    }
  }
  return css;
}

void run_cascade(benchmark::State& state, const std::string& css, bool share = true) {
  const Dom dom = parse_html(page_html());
  const Stylesheet rules = parse_rule_sets(css);
  const auto selectors = index_selectors(rules);
  std::size_t elements = 0;
  for (const Node& n : dom.nodes) elements += n.is_element() ? 1 : 0;
  std::vector<ComputedStyle> styles;
  for (auto _ : state) {
    styles.assign(dom.nodes.size(), initial_style());
    compute_styles(dom, DOCUMENT_NODE, rules, selectors, styles, {}, {.share_styles = share});
    benchmark::DoNotOptimize(styles.data());
  }
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["rules"] = static_cast<double>(rules.size());
  state.counters["per_element"] = benchmark::Counter(
      static_cast<double>(elements),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Cascade(benchmark::State& state) { run_cascade(state, page_css()); }
BENCHMARK(BM_Cascade)->Unit(benchmark::kMillisecond);

// The same without style sharing: every element computes its own style.
void BM_CascadeNoShare(benchmark::State& state) { run_cascade(state, page_css(), false); }
BENCHMARK(BM_CascadeNoShare)->Unit(benchmark::kMillisecond);

// The same page without a sheet: the walk, tag defaults, inheritance and the
// inline styles alone.
void BM_CascadeNoRules(benchmark::State& state) { run_cascade(state, ""); }
BENCHMARK(BM_CascadeNoRules)->Unit(benchmark::kMillisecond);

void BM_CascadeNoRulesNoShare(benchmark::State& state) { run_cascade(state, "", false); }
BENCHMARK(BM_CascadeNoRulesNoShare)->Unit(benchmark::kMillisecond);

}  // namespace
