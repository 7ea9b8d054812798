/*
 * Small HTML and CSS texts go through parsing, selector indexing and compute_styles, and the
 * resulting styles are compared as text or as whole values. Most tests call cascade(), which
 * leaves one style per node at the position of its NodeId, and read an element back through
 * by_id() or diff(). Two tests drive compute_styles directly, because they need a cloned subtree
 * outside the document or a tree far deeper than is handy to write as HTML.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "css/css.h"
#include "dom/html.h"
#include "style/style.h"
#include "style/style_text.h"

namespace vel::ui {
namespace {

// The styles are indexed by NodeId, so they only mean something next to the dom they were computed
// for; the three travel together for that reason.
struct Cascaded {
  Dom dom;
  Stylesheet rules;
  std::vector<ComputedStyle> styles;
};

Cascaded cascade(std::string_view html, std::string_view css, const PseudoState& state = {}) {
  Cascaded c{parse_html(html), parse_rule_sets(css), {}};
  // compute_styles receives the vector to fill, so it must already have a slot for each node, each
  // starting from the initial style.
  c.styles.assign(c.dom.nodes.size(), initial_style());
  const auto selectors = index_selectors(c.rules);
  compute_styles(c.dom, DOCUMENT_NODE, c.rules, selectors, c.styles, state);
  return c;
}

// An unknown id records a failure but does not stop the test; the document node then stands in, so
// the result is still a valid index into the styles.
NodeId by_id(const Cascaded& c, std::string_view id) {
  const auto n = c.dom.find_by_id(id);
  EXPECT_TRUE(n.has_value()) << id;
  return n.value_or(DOCUMENT_NODE);
}

// The fields of one element that differ from the element defaults (and its
// parent's inherited values).
std::string diff(const Cascaded& c, std::string_view id) {
  // The element needs a parent, since its parent link is dereferenced unchecked: ask for elements
  // below the document node, not for the document itself.
  const NodeId n = by_id(c, id);
  return style_diff_text(c.styles[n], c.styles[*c.dom.node(n).parent]);
}

// Each case styles the same div, which matches `div` at (0,0,1), `.x` at (0,1,0) and `#e` at
// (1,0,0). Higher specificity wins, later order breaks ties, a normal inline value beats normal
// rules, and !important lifts a rule above normal inline but not above important inline. In the
// last row `div.x` has (0,1,1), so its 5px beats the later list, whose best member reaches
// (0,1,0).
TEST(Cascade, OrderOfDeclarations) {
  struct Case {
    std::string_view css;
    std::string_view inline_style;
    std::string_view width;
  };
  const std::vector<Case> cases = {
      {"div { width: 1px } div { width: 2px }", "", "Px(2.0)"},
      {"#e { width: 1px } .x { width: 2px }", "", "Px(1.0)"},
      {"#e { width: 1px }", "width: 3px", "Px(3.0)"},
      {"div { width: 1px !important }", "width: 3px", "Px(1.0)"},
      {"#e { width: 1px !important }", "width: 3px !important", "Px(3.0)"},
      // The two-member rule applies at (0,0,1) and again at (0,1,0), after the
      // (0,0,2) rule between them.
      {"div, .x { width: 1px } body div { width: 2px }", "", "Px(1.0)"},
      {"body div { width: 2px } div, .x { width: 1px }", "", "Px(1.0)"},
      {"div.x { width: 5px } div, .x { width: 1px }", "", "Px(5.0)"},
  };
  for (const Case& k : cases) {
    const std::string html =
        "<body><div id=e class=x style='" + std::string(k.inline_style) + "'></div></body>";
    const Cascaded c = cascade(html, k.css);
    EXPECT_EQ(length_text(c.styles[by_id(c, "e")].width), k.width)
        << k.css << " | " << k.inline_style;
  }
}

// No style sheet takes part, so each difference comes from the tag, an attribute or the inline
// style.
TEST(Cascade, TagDefaultsAndFixUps) {
  const Cascaded c = cascade(
      "<html><body style='font-size: 20px'><h2 id=h2></h2><small id=small></small>"
      "<div style='display: flex'><span id=flexspan></span><b id=ib style='display: "
      "inline-block'></b></div>"
      "<span id=abs style='position: absolute'></span>"
      "<p id=hid hidden style='display: flex'></p>"
      "<p id=bl style='border-width: 4px; border-left-style: none'></p>"
      "<p id=t>text</p><meta id=s></body></html>",
      "");
  // The h2 default scales the inherited size: 20px * 1.5 = 30.
  EXPECT_EQ(diff(c, "h2"), "font_size=30.0 bold=true");
  // The expectation is computed in float, so it carries the same rounding as the computed style
  // instead of a hand-written 16.6.
  EXPECT_EQ(diff(c, "small"), "display=Inline font_size=" + number_text(20.0f * 0.83f));
  // A span would normally show display=Inline, as `small` does above. As a flex item it loses
  // that, and the inline-block of `ib` goes the same way, leaving just bold.
  EXPECT_EQ(diff(c, "flexspan"), "");
  EXPECT_EQ(diff(c, "ib"), "bold=true");
  EXPECT_EQ(diff(c, "abs"), "position=Absolute");
  // The hidden attribute wins even over an inline display value.
  EXPECT_EQ(diff(c, "hid"), "display=None");
  // A side whose style is none gets width 0, although border-width gave all four sides 4px.
  EXPECT_EQ(diff(c, "bl"),
            "border_widths=[4.0, 4.0, 4.0, 0.0] border_styles=[Solid, Solid, Solid, None]");
  EXPECT_EQ(diff(c, "s"), "display=None");
  const NodeId p = by_id(c, "t");
  const NodeId text = c.dom.node(p).children.at(0);
  // A text node ends up with the complete style of its parent, not just the inherited fields.
  EXPECT_EQ(c.styles[text], c.styles[p]);
}

TEST(Cascade, RemFollowsTheHtmlFontSize) {
  const Cascaded c =
      cascade("<html id=root><body><div id=d></div></body></html>",
              "html { font-size: 20px; width: 1rem } div { width: 1.5rem; height: 2rem }");
  // On html itself the rem width stays unresolved, while its font size becomes the base for
  // descendants: the div gets 1.5 * 20 = 30 and 2 * 20 = 40.
  EXPECT_EQ(diff(c, "root"), "width=Rem(1.0) font_size=20.0 root_font_size=20.0");
  EXPECT_EQ(diff(c, "d"), "width=Px(30.0) height=Px(40.0)");
}

// Custom properties resolve in declaration order. `--gone` refers to `--later` before that is set,
// so it becomes invalid and even hides the parent's 1px, hence its absence from vars. `var(--B)`
// finds `--b`, as names ignore case, and reaches 4px through `--a`. A missing name takes its
// fallback (7px) or, without one, drops that declaration alone: max-width still applies.
TEST(Cascade, CustomProperties) {
  const Cascaded c = cascade(
      "<div id=p style='--a: 4px; --gone: 1px'><div id=c style='--b: var(--a); --gone: "
      "var(--later); --later: 2px;"
      " width: var(--B); height: var(--missing, 7px); min-width: var(--missing); max-width: 9px'>"
      "<i id=g></i></div></div>",
      "");
  const ComputedStyle& child = c.styles[by_id(c, "c")];
  EXPECT_EQ(diff(c, "c"),
            "width=Px(4.0) height=Px(7.0) max_width=Px(9.0) "
            R"(vars=Some([("--a", "4px"), ("--b", "4px"), ("--later", "2px")]))");
  // A grandchild without custom properties shares its parent's map.
  EXPECT_EQ(c.styles[by_id(c, "g")].vars, child.vars);
}

TEST(Cascade, HoverStateComesFromTheCallback) {
  // The callback says yes to hover for any node and no to other names, so a height in the result
  // would mean that `:focus` matched without being confirmed.
  const PseudoState hovered = [](NodeId, std::string_view name) { return name == "hover"; };
  const Cascaded c =
      cascade("<a id=a></a>", "a:hover { width: 1px } a:focus { height: 1px }", hovered);
  EXPECT_EQ(diff(c, "a"), "display=Inline width=Px(1.0)");
}

TEST(Cascade, DetachedNodesKeepTheInitialStyle) {
  Dom dom = parse_html("<div class=x><p>t</p></div>");
  const NodeId div = dom.node(DOCUMENT_NODE).children.at(0);
  const NodeId copy = dom.clone_node(div, true);
  const Stylesheet rules = parse_rule_sets("* { width: 3px; color: red }");
  // The vector is sized after the clone, so that the loop below can index the copied nodes too.
  std::vector<ComputedStyle> styles(dom.nodes.size());
  compute_styles(dom, DOCUMENT_NODE, rules, index_selectors(rules), styles, {});
  EXPECT_EQ(length_text(styles[div].width), "Px(3.0)");
  // The `*` rule would match the copies if the walk reached them; starting from DOCUMENT_NODE, it
  // does not.
  for (NodeId n = copy; n < dom.nodes.size(); ++n) EXPECT_EQ(styles[n], initial_style()) << n;
}

// One rule declaration meets elements whose custom properties or rem base
// differ; each must see its own, also after a neighbour read it differently.
TEST(Cascade, RuleValuesFollowEachElementsPropertiesAndRemBase) {
  const Cascaded c = cascade(
      "<html id=h><body id=b>"
      "<div style='--g: 4px'><p id=p1></p><p id=p1b></p></div>"
      "<div style='--g: 2em'><p id=p2></p></div>"
      "<div><p id=p3></p></div>"
      "<div style='--g: 4px'><p id=p4></p></div>"
      "</body></html>",
      "html { font-size: 20px } body, html { height: 1.5rem } p { gap: var(--g) } "
      "p { column-gap: 1px }");
  // Reads row_gap because the later `column-gap: 1px` overrides the column half of the shorthand.
  const auto gap = [&](std::string_view id) { return c.styles[by_id(c, id)].row_gap; };
  EXPECT_EQ(gap("p1"), 4.0f);
  EXPECT_EQ(gap("p1b"), 4.0f);
  EXPECT_EQ(gap("p2"), 40.0f);  // 2em of the inherited 20px
  EXPECT_EQ(gap("p3"), 0.0f);   // var() unresolved: the declaration is dropped
  EXPECT_EQ(gap("p4"), 4.0f);
  EXPECT_EQ(length_text(c.styles[by_id(c, "h")].height), "Rem(1.5)");  // html's own rem: base 16
  // The same declaration that stayed Rem(1.5) on html resolves here against its 20px: 1.5 * 20 =
  // 30.
  EXPECT_EQ(length_text(c.styles[by_id(c, "b")].height), "Px(30.0)");
}

TEST(Cascade, DeepDocumentDoesNotOverflowTheStack) {
  constexpr int depth = 100000;
  Dom dom;
  NodeId parent = DOCUMENT_NODE;
  for (int i = 0; i < depth; ++i) {
    // alloc_node sets the parent link but not the parent's child list, so the next line adds the
    // node there; without it the walk from the document would find nothing.
    const NodeId n = dom.alloc_node(ElementData{"div", {{"class", "x"}}}, parent);
    dom.node(parent).children.push_back(n);
    parent = n;
  }
  const Stylesheet rules = parse_rule_sets(".x { width: 1px } div > div { height: 2px }");
  std::vector<ComputedStyle> styles(dom.nodes.size());
  compute_styles(dom, DOCUMENT_NODE, rules, index_selectors(rules), styles, {});
  // After the loop `parent` is the innermost div. Its values show that the walk got to the bottom,
  // and the height that `div > div` still matched there.
  EXPECT_EQ(length_text(styles[parent].width), "Px(1.0)");
  EXPECT_EQ(length_text(styles[parent].height), "Px(2.0)");
}

}  // namespace
}  // namespace vel::ui
