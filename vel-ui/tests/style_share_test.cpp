// Style sharing and the cascade's matcher must never change a computed
// style: every page here is cascaded with both and on the plain path, and the
// two results compared field by field; the count of shared elements shows
// where sharing happened.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "css/css.h"
#include "dom/html.h"
#include "style/style.h"
#include "style/style_text.h"

namespace vel::ui {
namespace {

struct Run {
  std::vector<ComputedStyle> styles;
  std::size_t shared = 0;
};

Run run(const Dom& dom, const Stylesheet& rules, const PseudoState& state, bool share) {
  Run r;
  r.styles.assign(dom.nodes.size(), initial_style());
  CascadeOptions options;
  options.share_styles = share;
  options.fast_matching = share;
  options.shared_count = &r.shared;
  compute_styles(dom, DOCUMENT_NODE, rules, index_selectors(rules), r.styles, state, options);
  return r;
}

// Every field (custom properties by contents), and whether each node's
// custom-property map is its parent's, which copies must keep too.
void expect_same_styles(const Dom& dom, const Run& shared, const Run& plain,
                        std::string_view label) {
  const ComputedStyle initial = initial_style();
  for (NodeId n = 0; n < dom.nodes.size(); ++n) {
    EXPECT_EQ(style_diff_text(shared.styles[n], initial), style_diff_text(plain.styles[n], initial))
        << label << " node " << n;
    if (const auto parent = dom.node(n).parent) {
      EXPECT_EQ(shared.styles[n].vars == shared.styles[*parent].vars,
                plain.styles[n].vars == plain.styles[*parent].vars)
          << label << " node " << n;
    }
  }
}

std::size_t check_page(std::string_view html, std::string_view css, const PseudoState& state,
                       std::string_view label) {
  const Dom dom = parse_html(html);
  const Stylesheet rules = parse_rule_sets(css);
  const Run plain = run(dom, rules, state, false);
  const Run shared = run(dom, rules, state, true);
  EXPECT_EQ(plain.shared, 0u) << label;
  expect_same_styles(dom, shared, plain, label);
  return shared.shared;
}

// In each page the elements a and b differ in one fact; `shares` is how many
// elements of the whole page take a shared style (0: b must compute its own).
TEST(StyleShare, SharesOnlyWhatMatchingCannotTellApart) {
  struct Case {
    std::string_view label;
    std::string_view html;
    std::string_view css;
    std::size_t shares;
  };
  const std::vector<Case> cases = {
      {"same facts", "<div><p id=a class=x>1</p><p id=b class=x>2</p></div>", ".x { width: 1px }",
       1},
      {"an id no rule tests", "<div><p id=a></p><p id=b></p></div>", "p { width: 1px }", 1},
      {"an id a rule tests", "<div><p id=a></p><p id=b></p></div>", "#b { width: 1px }", 0},
      {"class", "<div><p id=a class=x></p><p id=b class=y></p></div>", ".y { width: 1px }", 0},
      {"class an element lists twice", "<div><p class='x x'></p><p class=x></p></div>",
       ".x { width: 1px }", 1},
      {"tested attribute present", "<div><p id=a data-k></p><p id=b></p></div>",
       "[data-k] { width: 1px }", 0},
      {"tested attribute value", "<div><p id=a t=1></p><p id=b t=2></p></div>",
       "[t=2] { width: 1px }", 0},
      {"untested attribute", "<div><p id=a t=1></p><p id=b t=2></p></div>",
       "[u] { width: 1px } p { height: 2px }", 1},
      {"first child", "<div><p id=a></p><p id=b></p></div>", "p:first-child { width: 1px }", 0},
      {"last child", "<div><p id=a></p><p id=b></p></div>", "p:last-child { width: 1px }", 0},
      {"next sibling", "<div><i></i><p id=a></p><p id=b></p></div>", "i + p { width: 1px }", 0},
      {"subsequent sibling", "<div><p id=a></p><i></i><p id=b></p></div>", "i ~ p { width: 1px }",
       0},
      // The second i, the p after it and b share.
      {"siblings further back", "<div><i></i><p></p><p id=a></p><i></i><p></p><p id=b></p></div>",
       "i + p + p { width: 1px } i + p { height: 1px }", 3},
      {"inline style differs", "<div><p style='width: 1px'></p><p style='width: 2px'></p></div>",
       "", 0},
      {"inline style equal", "<div><p style='width: 1px'></p><p style='width: 1px'></p></div>", "",
       1},
      {"inline style and none", "<div><p style=''></p><p></p></div>", "", 0},
      {"hidden", "<div><p id=a></p><p id=b hidden></p></div>", "", 0},
      {"tag", "<div><p id=a></p><h2 id=b></h2></div>", "", 0},
      {"parent style", "<div class=x><p id=a></p></div><div><p id=b></p></div>",
       ".x { font-size: 20px }", 0},
      // The divs and the spans share; the paragraphs differ only through an
      // ancestor's class.
      {"ancestor with equal style",
       "<div class=x><span><p id=a></p></span></div>"
       "<div><span><p id=b></p></span></div>",
       ".x p { width: 1px }", 2},
      {"cousins", "<div id=u><p id=a></p></div><div id=v><p id=b></p></div>", "p { width: 1px }",
       2},
      {"root", "<html><body></body></html>", ":root body { width: 1px }", 0},
      // b meets the first rule twice, once after the second rule.
      {"one rule through two selectors", "<div><p id=a></p><p id=b class=x></p></div>",
       "p, .x { width: 1px } div p { width: 2px }", 0},
      // Own custom properties are never shared: each element keeps its own map.
      {"custom properties", "<div><p style='--v: 1px'></p><p style='--v: 1px'></p></div>",
       "p { width: var(--v) }", 0},
      {"inherited custom properties", "<div style='--v: 1px'><p></p><p></p></div>",
       "p { width: var(--v) }", 1},
      {"rem against html", "<html style='font-size: 20px'><body><p></p><p></p></body></html>",
       "p { width: 2rem }", 1},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(check_page(k.html, k.css, {}, k.label), k.shares) << k.label;
  }
}

TEST(StyleShare, PseudoStatesKeepElementsApart) {
  const std::string html = "<div><p id=a></p><p id=b></p></div><div><p></p><p></p></div>";
  const Dom dom = parse_html(html);
  const NodeId b = dom.find_by_id("b").value();
  const NodeId first_div = *dom.node(b).parent;
  struct Case {
    std::string_view label;
    std::string_view css;
    NodeId hovered;
    std::size_t shares;
  };
  // Without a state b, the second div and its paragraphs share: 4. Where
  // the state tells b apart, the second div's paragraphs share a's style.
  const std::vector<Case> cases = {
      {"no state", "p:hover { width: 1px }", 0, 4},
      {"hovered element", "p:hover { width: 1px }", b, 3},
      {"hovered parent", "div:hover > p { width: 1px }", first_div, 3},
      {"hovered sibling", "p:hover + p { width: 1px }", dom.find_by_id("a").value(), 3},
      {"state no rule asks for", "p:focus { width: 1px }", b, 4},
  };
  for (const Case& k : cases) {
    const NodeId hovered = k.hovered;
    const PseudoState state = [hovered](NodeId n, std::string_view name) {
      return name == "hover" && hovered != 0 && n == hovered;
    };
    EXPECT_EQ(check_page(html, k.css, state, k.label), k.shares) << k.label;
  }
}

// A page where no two elements share, each meeting every rule: the cache's
// matched-rule lists stay within their stated allowance, and the styles are
// still those of the plain path.
TEST(StyleShare, CacheStaysWithinItsAllowanceOnAPageThatNeverShares) {
  std::string html = "<div>";
  for (int i = 0; i < 2000; ++i) html += "<p style='width: " + std::to_string(i) + "px'></p>";
  html += "</div>";
  std::string css;
  for (int r = 0; r < 100; ++r) css += "* { height: " + std::to_string(r) + "px } ";
  const Dom dom = parse_html(html);
  const Stylesheet rules = parse_rule_sets(css);
  const auto plain = run(dom, rules, {}, false);
  vel::ui::Run shared;
  shared.styles.assign(dom.nodes.size(), initial_style());
  std::size_t cached = 0;
  compute_styles(dom, DOCUMENT_NODE, rules, index_selectors(rules), shared.styles, {},
                 {.shared_count = &shared.shared, .share_cache_rules = &cached});
  expect_same_styles(dom, shared, plain, "never shares");
  EXPECT_EQ(shared.shared, 0u);
  EXPECT_GT(cached, 0u);
  EXPECT_LE(cached, SHARE_CACHE_RULES_PER_NODE * dom.nodes.size());
}

// Pages and sheets built from a few tags, classes, attributes and rules of
// every form, so that elements meet in many combinations.
TEST(StyleShare, RandomPagesGiveTheSameStyles) {
  std::uint64_t seed = 0x2545f4914f6cdd1dull;
  const auto next = [&seed](std::uint64_t n) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed % n;
  };
  static constexpr std::string_view tags[] = {"div", "p", "span", "b", "h1", "small"};
  static constexpr std::string_view classes[] = {"", "a", "b", "a b", "b a", "c"};
  static constexpr std::string_view extras[] = {"",
                                                " id=x",
                                                " id=y",
                                                " t=1",
                                                " t=2",
                                                " hidden",
                                                " style='width: 3px'",
                                                " style='--v: 2px'",
                                                " style='font-size: 20px'",
                                                " style='display: flex'"};
  static constexpr std::string_view selectors[] = {
      "div",          ".a",        ".b.a",          "#x",
      "[t]",          "[t=2]",     "p:first-child", "span:last-child",
      "div > .a",     ".b p",      "p + span",      ".a ~ .c",
      "div:hover .b", ":root div", "#y + *",        "* > p.c",
      "h1 ~ small"};
  static constexpr std::string_view declarations[] = {"width: 1px",       "color: red",
                                                      "font-size: 1.5em", "height: var(--v, 4px)",
                                                      "--v: 5px",         "display: inline-block",
                                                      "margin: 1rem",     "padding: 2px !important",
                                                      "border: 2px solid"};
  const PseudoState state = [](NodeId n, std::string_view name) {
    return name == "hover" && n % 5 == 0;
  };
  for (int page = 0; page < 200; ++page) {
    std::string html;
    std::vector<std::string_view> open;
    for (int i = 0; i < 40; ++i) {
      if (!open.empty() && next(3) == 0) {
        html.append("</").append(open.back()).append(">");
        open.pop_back();
        continue;
      }
      open.push_back(tags[next(std::size(tags))]);
      html.append("<").append(open.back());
      if (const std::string_view c = classes[next(std::size(classes))]; !c.empty()) {
        html.append(" class='").append(c).append("'");
      }
      html.append(extras[next(std::size(extras))]).append(">");
      if (next(4) == 0) html += "t";
    }
    std::string css;
    for (int r = 0; r < 8; ++r) {
      css.append(selectors[next(std::size(selectors))]).append(" { ");
      css.append(declarations[next(std::size(declarations))]).append("; ");
      css.append(declarations[next(std::size(declarations))]).append(" } ");
    }
    check_page(html, css, state, html + " | " + css);
  }
}

}  // namespace
}  // namespace vel::ui
