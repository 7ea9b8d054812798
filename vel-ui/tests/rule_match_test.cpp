// The cascade's matcher against the plain one: every selector on every node
// of pages built to meet each combinator, pseudo-class and name test.
#include "style/rule_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "css/css.h"
#include "dom/html.h"

namespace vel::ui {
namespace {

void expect_same_matches(const Dom& dom, const Stylesheet& rules, const PseudoState& state,
                         const std::string& label) {
  const auto entries = SelectorIndex::list(rules);
  RuleMatcher matcher(dom, entries, state);
  std::vector<std::uint32_t> fast;
  for (NodeId n = 0; n < dom.nodes.size(); ++n) {
    matcher.match(n, fast);
    std::sort(fast.begin(), fast.end());
    std::vector<std::uint32_t> plain;
    for (std::uint32_t at = 0; at < entries.size(); ++at) {
      if (selector_matches(dom, n, *entries[at].selector, 0, state)) plain.push_back(at);
    }
    EXPECT_EQ(fast, plain) << label << " node " << n;
  }
}

TEST(RuleMatch, SameAnswersAsThePlainMatcher) {
  struct Case {
    std::string_view html;
    std::string_view css;
  };
  const std::vector<Case> cases = {
      {"<div id=a class='x  y'><p class=y>t</p><p id=b class='y x'></p></div>",
       "#a .y, .x.y, .x.z, p.y, div > p + p, #b, #, . , [id=b], [class], p:first-child, "
       "p:last-child"},
      {"<ul><li>a</li>text<li class=k></li><!-- c --><li></li><li class=k></li></ul>",
       "li + li, li ~ .k, .k + li, .k ~ .k, li:first-child + li ~ li, ul > li:last-child"},
      {"<section><div><span class=k></span></div></section><span class=k></span>",
       "section .k, section > .k, div .k, * > .k, :root body .k, html > body > span.k"},
      {"<p id='' class=''></p><p ID=Q class=Q></p>", "#Q, .Q, [id=], [id], p#, P, #q"},
      {"<a><b><a><b id=deep></b></a></b></a>", "a b, a > b, a b a b, b a > b, a:hover b"},
  };
  const PseudoState state = [](NodeId n, std::string_view name) {
    return name == "hover" && n % 2 == 1;
  };
  for (const Case& k : cases) {
    expect_same_matches(parse_html(k.html), parse_rule_sets(std::string(k.css) + " { }"), state,
                        std::string(k.css));
  }
}

// More names than the name table starts with (it must grow and keep every
// name), names longer than one hashed word that differ only past it, names
// outside ASCII, and elements listing many classes, some twice.
TEST(RuleMatch, ManyLongAndNonAsciiNames) {
  std::string html = "<div id='identifier-0' class='";
  std::string css = "#identifier-0 .\u0e44, .\u0e44\u0e17 + p, x\u00e9 { } ";
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    html += "longname" + n + " longname-class-" + n + " ";
    if (i % 3 == 0) html += "longname" + n + " ";
    css += ".longname-class-" + n + ".longname" + std::to_string(i % 7) + ", ";
    css += "#identifier-" + n + " > .longname" + n + ", ";
  }
  html +=
      "'><p class='\u0e44\u0e17 longname5'></p><p id=identifier-3 class=longname3></p>"
      "<x\u00e9 class=\u0e44></x\u00e9></div>";
  css += "div { }";
  expect_same_matches(parse_html(html), parse_rule_sets(css), {}, "many names");
}

// Nodes cut out of the tree and nodes whose names no selector uses.
TEST(RuleMatch, DetachedAndUnnamedNodes) {
  Dom dom = parse_html("<div class=x><p class=y></p></div><i></i>");
  NodeId div = 0;
  while (!dom.node(div).has_tag("div")) ++div;
  (void)dom.clone_node(div, true);
  expect_same_matches(dom, parse_rule_sets(".x > .y, div p, i, * { }"), {}, "detached");
  expect_same_matches(dom, parse_rule_sets(""), {}, "no sheet");
}

}  // namespace
}  // namespace vel::ui
