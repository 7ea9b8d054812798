/*
 * Checks selectors from their text to the nodes they match. The parser tests turn each result back
 * into text plus specificity and compare that with tables. The matching tests run parsed selectors
 * over a small labelled page that is rebuilt for each test, over random pages and over very deep
 * ones. Two of them use a slower method as the reference: the index must lead to the same matches
 * as trying every selector, and the matcher must agree with a plain recursive search. Matching
 * starts at compound 0, the rightmost one, and works leftwards through the selector.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

#include "css/css.h"
#include "dom/dom.h"

namespace vel::ui {
namespace {

// Folds a parse result into one string, so a table row can check text, specificity and failure
// together. The counts come from the stored specificity, not from the printed parts: "#a#b" prints
// as "#b" but still shows 2 ids.
std::string describe(const std::optional<Selector>& sel) {
  if (!sel) return "unreadable";
  const Specificity& s = sel->specificity;
  return selector_text(*sel) + " (" + std::to_string(s.ids) + "," + std::to_string(s.classes) +
         "," + std::to_string(s.types) + ")";
}

// The expected text is the normalised form: tag, then id, then classes, with single spaces around
// combinators and without quotes in attribute tests. "DIV.Note#Main" therefore comes back as
// "div#Main.Note".
TEST(SelectorParse, Table) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"div", "div (0,0,1)"},
      {"DIV.Note#Main", "div#Main.Note (1,1,1)"},  // only the type is lower-cased
      {"#a#b", "#b (2,0,0)"},                      // the later id is kept, both count
      {"ul li.x", "ul li.x (0,1,2)"},
      {"*", "* (0,0,0)"},
      {"*.a", ".a (0,1,0)"},
      {"a:HOVER", "a:hover (0,1,1)"},
      {"p::before", "p:before (0,1,1)"},
      {"a>b+c~d e", "a > b + c ~ d e (0,0,5)"},
      {"a > > + b", "a + b (0,0,2)"},  // the last combinator of a run wins
      {"> a", "a (0,0,1)"},            // a leading combinator is ignored
      {"a ~ ", "a (0,0,1)"},           // so is a trailing one
      {"# a", "# a (1,0,1)"},          // an empty identifier
      {"[TYPE = 'text']", "[type=text] (0,1,0)"},
      {"[type=\"text\"]", "[type=text] (0,1,0)"},
      {"[type=text]", "[type=text] (0,1,0)"},
      {"[x='\"y\"'']", "[x=y] (0,1,0)"},  // every quote at both ends goes
      {"[href]", "[href] (0,1,0)"},
      {"[a~=b]", "[a~=b] (0,1,0)"},  // the operator joins the name
      {"[a", "[a] (0,1,0)"},         // an unclosed test runs to the end
      {"[a > b]c", "c[a > b] (0,1,1)"},
      {"div\xc2\xa0p", "div p (0,0,2)"},                   // U+00A0 is white space
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9 (0,0,1)"},  // alphabetic type names
      {"h1.-x_y", "h1.-x_y (0,1,1)"},
      // Unreadable: nothing to match, or outside the supported subset.
      {"", "unreadable"},
      {"   ", "unreadable"},
      {">", "unreadable"},
      {"+ ~", "unreadable"},
      {":not(.a)", "unreadable"},
      {"svg|rect", "unreadable"},
      {"-x", "unreadable"},
      {"a _b", "unreadable"},
      {"a,b", "unreadable"},
      {"a'b'", "unreadable"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(parse_selector(c.input)), c.expected) << c.input;
}

// Each compound carries the combinator that joins it to the compound on its left, which is the
// next one in the vector. In "ul > li + a" the "+" sits on "a" and the ">" on "li". "ul" has
// nothing to its left and keeps Descendant.
TEST(SelectorParse, CompoundsAreStoredRightToLeft) {
  const auto sel = parse_selector("ul > li + a");
  ASSERT_TRUE(sel);
  ASSERT_EQ(sel->compounds.size(), 3u);
  EXPECT_EQ(sel->compounds[0].tag, "a");
  EXPECT_EQ(sel->compounds[0].combinator, Combinator::NextSibling);
  EXPECT_EQ(sel->compounds[1].tag, "li");
  EXPECT_EQ(sel->compounds[1].combinator, Combinator::Child);
  EXPECT_EQ(sel->compounds[2].tag, "ul");
  EXPECT_EQ(sel->compounds[2].combinator, Combinator::Descendant);
}

// The class count stops at 65535, the largest 16-bit value. Wrapping would turn 70000 into 4464
// and rank the selector far too low. Only the count is capped: all 70000 class names are still
// stored and matched.
TEST(SelectorParse, SpecificitySaturates) {
  std::string text;
  for (int i = 0; i < 70000; ++i) text += ".a";
  const auto sel = parse_selector(text);
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->specificity.classes, 65535);
  EXPECT_EQ(sel->compounds[0].classes.size(), 70000u);
}

// The position counts bytes, and the two-byte letter belongs to the identifier: six ASCII
// characters from 1 to 6, two bytes at 7 and 8, then the stop at the "." on 9. When no identifier
// starts at the position, the result is empty and the position stays put, so a caller must not
// count on progress.
TEST(SelectorParse, IdentifierStopsAtOtherCharacters) {
  std::size_t pos = 1;
  EXPECT_EQ(read_css_ident("#ab-c_9\xc3\xa9.d", pos), "ab-c_9\xc3\xa9");
  EXPECT_EQ(pos, 9u);
  pos = 0;
  EXPECT_EQ(read_css_ident(".x", pos), "");
  EXPECT_EQ(pos, 0u);
}

TEST(SelectorList, Table) {
  struct Case {
    const char* input;
    std::size_t count;  // 0: fails
  } cases[] = {
      {"a, b", 2},      {"a", 1},    {"a,", 0},  // the empty last piece
      {"", 0},          {"a,,b", 0}, {"a, :not(b)", 0},
      {":is(a, b)", 0},  // one piece (comma inside parentheses), unreadable
  };
  // One bad piece fails the whole list: the good selectors before it are dropped too, and the
  // error quotes the full input, not the piece that failed.
  for (const auto& c : cases) {
    const SelectorList list = parse_selector_list(c.input);
    if (c.count == 0) {
      EXPECT_EQ(list.error, std::string("SyntaxError: '") + c.input + "' is not a valid selector");
      EXPECT_TRUE(list.selectors.empty()) << c.input;
    } else {
      EXPECT_TRUE(list.ok()) << c.input;
      EXPECT_EQ(list.selectors.size(), c.count) << c.input;
    }
  }
}

}  // namespace
}  // namespace vel::ui

namespace vel::ui {
namespace {

// A small page built by hand, each element known by a label:
//   html > head, body > [ div.box > (p#p1.note, " ", p#p2),
//                         ul > ("\n", li.a.b, li "x<TAB>y", li),
//                         h1, "text", p#after, span, p#later, a[href=""] > "link",
//                         input[type=text], section > div#outer > div#inner > p#deep ]
class MatchFixture : public ::testing::Test {
 protected:
  // Makes an element and appends it as the last child of the parent, so the order of calls is the
  // document order. Without a parent the node stays detached. EXPECT is used because a gtest
  // ASSERT returns void and cannot stand in a function with a result.
  NodeId el(std::optional<NodeId> parent, std::string tag, std::string label,
            std::vector<Attr> attrs = {}) {
    const NodeId id = dom.alloc_node(ElementData{std::move(tag), std::move(attrs)}, std::nullopt);
    if (parent) {
      EXPECT_TRUE(dom.insert_before(*parent, id, std::nullopt));
    }
    // Labels are indexed by node id, so the vector must grow with the node table before the new
    // slot is written.
    labels.resize(dom.nodes.size());
    labels[id] = std::move(label);
    return id;
  }
  // Text nodes get an empty label, but the label vector still grows, so looking up any node id
  // stays in range.
  NodeId text(NodeId parent, std::string t) {
    const NodeId id = dom.alloc_node(TextData{std::move(t)}, std::nullopt);
    EXPECT_TRUE(dom.insert_before(parent, id, std::nullopt));
    labels.resize(dom.nodes.size());
    return id;
  }

  void SetUp() override {
    html = el(DOCUMENT_NODE, "html", "html");
    el(html, "head", "head");
    body = el(html, "body", "body");
    const NodeId box = el(body, "div", "box", {{"class", "box"}});
    el(box, "p", "p1", {{"id", "p1"}, {"class", "note"}});
    text(box, " ");
    el(box, "p", "p2", {{"id", "p2"}});
    const NodeId ul = el(body, "ul", "ul");
    text(ul, "\n");
    el(ul, "li", "li1", {{"class", "a b"}});
    // Two class attributes on one element: only the first, with its tab, may count. ".y" must find
    // this item and ".z" must not.
    el(ul, "li", "li2", {{"class", "x\ty"}, {"class", "z"}});
    el(ul, "li", "li3");
    el(body, "h1", "h1");
    text(body, "text");
    el(body, "p", "after", {{"id", "after"}});
    el(body, "span", "span");
    el(body, "p", "later", {{"id", "later"}});
    link = el(body, "a", "a", {{"href", ""}});
    link_text = text(link, "link");
    el(body, "input", "input", {{"type", "text"}});
    const NodeId section = el(body, "section", "section");
    const NodeId outer = el(section, "div", "outer", {{"id", "outer"}});
    const NodeId inner = el(outer, "div", "inner", {{"id", "inner"}});
    el(inner, "p", "deep", {{"id", "deep"}});
  }

  // Labels of the connected elements that match, in document order.
  std::string matching(std::string_view text, const PseudoState& state = {}) {
    // A selector that fails to parse gives a word of its own, so it can't be mistaken for one that
    // matches nothing, which gives an empty string.
    const auto sel = parse_selector(text);
    if (!sel) return "unreadable";
    std::string out;
    // Depth-first walk with an explicit stack. Children are pushed in reverse so that the first
    // child is popped first, which gives document order. Text nodes are offered to the matcher as
    // well; detached nodes are never reached.
    std::vector<NodeId> todo{DOCUMENT_NODE};
    while (!todo.empty()) {
      const NodeId id = todo.back();
      todo.pop_back();
      if (id != DOCUMENT_NODE && selector_matches(dom, id, *sel, 0, state)) {
        out += (out.empty() ? "" : " ") + labels[id];
      }
      const auto& kids = dom.node(id).children;
      todo.insert(todo.end(), kids.rbegin(), kids.rend());
    }
    return out;
  }

  Dom dom;
  std::vector<std::string> labels;
  NodeId html = 0, body = 0, link = 0, link_text = 0;
};

TEST_F(MatchFixture, Table) {
  struct Case {
    const char* selector;
    const char* expected;
  } cases[] = {
      {"div > p", "p1 p2 deep"},
      {"* > html", ""},  // the document is never a parent to match
      {"* html", ""},
      {"html", "html"},
      {":root", "html"},
      {"body > :first-child", "box"},
      {"li:first-child", "li1"},  // the blank text before it is skipped
      {"li:last-child", "li3"},
      {"p:first-child", "p1 deep"},
      {"p:last-child", "p2 deep"},
      {".a.b", "li1"},
      {".a.c", ""},
      {".y", "li2"},    // tab-separated class list
      {".z", ""},       // only the first class attribute counts
      {".", ""},        // an empty class never matches
      {"[href]", "a"},  // an empty value is still present
      {"[type=text]", "input"},
      {"[type='text']", "input"},
      {"[TYPE=\"text\"]", "input"},
      {"[type~=text]", ""},
      {"#p1#p2", "p2"},
      {"div p.note", "p1"},
      {"h1 + p", "after"},  // a text node between them
      {"h1 + span", ""},
      {"h1 ~ p", "after later"},
      {"p + span ~ a", "a"},
      {"h1 ~ span ~ input", "input"},
      {"ul + h1 ~ p", "after later"},
      // The nearest div above #deep has a div parent; the farther one has the section.
      {"section > div p", "deep"},
      {"section > div > p", ""},
      {"body > div#outer", ""},
      {"section div div", "inner"},
      {"p::before", ""},
      {"a:focus", ""},
      {"a:hover", ""},  // no callback: nothing hovered
  };
  for (const auto& c : cases) EXPECT_EQ(matching(c.selector), c.expected) << c.selector;
}

TEST_F(MatchFixture, IndexAgreesWithTryingEverySelector) {
  // An element that lists class "a" twice and shares its id with an earlier paragraph. A lookup
  // through each listed class could offer the same selector twice, which the duplicate check below
  // would catch.
  el(body, "b", "dup", {{"class", "a\t a"}, {"id", "p1"}});
  const Stylesheet rules = parse_rule_sets(
      "div > p, #p1#p2, .a.b, li:first-child, .y {} * {} #p1.note, b.a, [id=p1] {} .b.a, li.a, "
      "a:hover {}"
      "section > div p, h1 ~ p, ul + h1 ~ p {} # {} . {} :root, html, body > :first-child {}");
  const SelectorIndex index(rules);
  // Each selector in a comma list has its own entry, numbered in sheet order across rules. The
  // first rule fills 0 to 4, so "*" is entry 5 and belongs to rule 1, as checked at the end.
  ASSERT_EQ(index.entries().size(), 20u);
  const PseudoState state = hover_active_state(dom, link_text, std::nullopt);
  std::vector<std::uint32_t> candidates;
  // The index may offer selectors that do not match, but must not leave out one that does.
  // Filtering its candidates with the matcher must therefore give exactly the list found by trying
  // them all, for the document and text nodes too.
  for (NodeId id = 0; id < dom.nodes.size(); ++id) {
    std::vector<std::uint32_t> every, indexed;
    for (std::uint32_t p = 0; p < index.entries().size(); ++p) {
      if (selector_matches(dom, id, *index.entries()[p].selector, 0, state)) every.push_back(p);
    }
    index.candidates(dom, id, candidates);
    EXPECT_TRUE(std::is_sorted(candidates.begin(), candidates.end()));
    // Comparing neighbours finds every duplicate only because the list is sorted, which the line
    // before checks.
    EXPECT_EQ(std::adjacent_find(candidates.begin(), candidates.end()), candidates.end())
        << labels[id];
    for (std::uint32_t p : candidates) {
      if (selector_matches(dom, id, *index.entries()[p].selector, 0, state)) indexed.push_back(p);
    }
    EXPECT_EQ(indexed, every) << "node " << id << " " << labels[id];
  }
  EXPECT_EQ(index.entries()[5].rule, 1u);
  // The vector still holds the candidates of the last element, so this also shows that each call
  // replaces the old contents. A text node gets no candidates, not even "*".
  index.candidates(dom, link_text, candidates);
  EXPECT_TRUE(candidates.empty());
}

TEST_F(MatchFixture, HoverAndActiveFollowAncestors) {
  // Hover starts at the text inside the link and active at the link itself. Both chains run up
  // through body to html, so the matching elements are the same, and only the answer for the text
  // node differs.
  const PseudoState state = hover_active_state(dom, link_text, link);
  EXPECT_EQ(matching("a:hover", state), "a");
  EXPECT_EQ(matching(":hover", state), "html body a");
  EXPECT_EQ(matching(":active", state), "html body a");
  EXPECT_EQ(matching("p:hover", state), "");
  EXPECT_EQ(matching(":focus", state), "");
  const PseudoState none = hover_active_state(dom, std::nullopt, std::nullopt);
  EXPECT_EQ(matching(":hover", none), "");
  // The callback is asked about text nodes too; the hover chain includes them.
  EXPECT_TRUE(state(link_text, "hover"));
  EXPECT_FALSE(state(link_text, "active"));
}

TEST_F(MatchFixture, TextAndDetachedNodes) {
  const auto any = parse_selector("*");
  EXPECT_FALSE(selector_matches(dom, link_text, *any, 0, {}));
  // With no parent, "*" still matches, but each combinator and :first-child needs a parent to look
  // at and so fails.
  const NodeId loose = el(std::nullopt, "p", "loose");
  EXPECT_TRUE(selector_matches(dom, loose, *any, 0, {}));
  EXPECT_FALSE(selector_matches(dom, loose, *parse_selector("div p"), 0, {}));
  EXPECT_FALSE(selector_matches(dom, loose, *parse_selector("div > p"), 0, {}));
  EXPECT_FALSE(selector_matches(dom, loose, *parse_selector("h1 + p"), 0, {}));
  EXPECT_FALSE(selector_matches(dom, loose, *parse_selector(":first-child"), 0, {}));
  EXPECT_FALSE(is_edge_child(dom, loose, true));
  // A compound index past the end matches nothing.
  EXPECT_FALSE(selector_matches(dom, loose, *any, 1, {}));
}

TEST(SelectorMatch, HopelessBranchesAreCutShort) {
  // Sixty nested divs and a selector of thirty div compounds under a missing
  // section: trying every way to place the divs would never finish.
  Dom dom;
  NodeId at = DOCUMENT_NODE;
  for (int i = 0; i < 60; ++i) {
    const NodeId id = dom.alloc_node(ElementData{"div", {}}, std::nullopt);
    ASSERT_TRUE(dom.insert_before(at, id, std::nullopt));
    at = id;
  }
  std::string text = "section";
  for (int i = 0; i < 30; ++i) text += " div";
  // The innermost div is fixed as the last compound, so the other 29 can be placed among its 59
  // ancestors in about 5.9e16 ways, each of them failing for want of a section.
  EXPECT_FALSE(selector_matches(dom, at, *parse_selector(text), 0, {}));
  std::string siblings = "section";
  for (int i = 0; i < 30; ++i) siblings += " ~ div";
  // This parent is never put into the document: sibling matching needs a shared parent, not a
  // connected one.
  const NodeId parent = dom.alloc_node(ElementData{"body", {}}, std::nullopt);
  NodeId last = parent;
  for (int i = 0; i < 60; ++i) {
    last = dom.alloc_node(ElementData{"div", {}}, std::nullopt);
    ASSERT_TRUE(dom.insert_before(parent, last, std::nullopt));
  }
  EXPECT_FALSE(selector_matches(dom, last, *parse_selector(siblings), 0, {}));
  // Dropping the ten characters of "section ~ " leaves thirty div compounds, which fit among sixty
  // siblings. This shows that the cut does not also reject a selector that can match.
  EXPECT_TRUE(selector_matches(dom, last, *parse_selector(siblings.substr(10)), 0, {}));
}

// The plain recursive reading of the matching rules, trying every ancestor
// and sibling: the matcher's cut-short branches must never change an answer.
bool plain_matches(const Dom& dom, NodeId e, const Selector& sel, std::size_t k) {
  // Answers whether element e fits compound k and the compounds after it can be placed from there.
  // It looks at tags, classes and edge pseudo-classes only, and takes any pseudo other than
  // "first-child" as "last-child". Ids and attribute tests are ignored, so the random selectors
  // must stay within this subset.
  const Node& node = dom.nodes[e];
  const Compound& c = sel.compounds[k];
  if (!node.is_element() || (c.tag && node.element()->tag != *c.tag)) return false;
  const std::string* cls = first_attr(node, "class");
  for (const std::string& want : c.classes) {
    // The spaces around both strings make the search find whole names: "x" is found in "y x" but
    // would not be in "xy". This splits on spaces only, which is the one separator the random
    // pages use.
    if (!cls || (" " + *cls + " ").find(" " + want + " ") == std::string::npos) return false;
  }
  for (const std::string& p : c.pseudos) {
    if (p == "first-child" ? !is_edge_child(dom, e, true) : !is_edge_child(dom, e, false))
      return false;
  }
  if (k + 1 == sel.compounds.size()) return true;
  const std::optional<NodeId> parent = node.parent;
  if (!parent) return false;
  std::vector<NodeId> before;  // element siblings before e, nearest last
  for (NodeId kid : dom.nodes[*parent].children) {
    if (kid == e) break;
    if (dom.nodes[kid].is_element()) before.push_back(kid);
  }
  switch (c.combinator) {
    case Combinator::Descendant:
      // Tries every ancestor, not just the nearest that fits, since a farther one may be the only
      // one from which the rest matches. The document itself is never tried.
      for (std::optional<NodeId> up = parent; up && *up != DOCUMENT_NODE;
           up = dom.nodes[*up].parent) {
        if (plain_matches(dom, *up, sel, k + 1)) return true;
      }
      return false;
    case Combinator::Child:
      return *parent != DOCUMENT_NODE && plain_matches(dom, *parent, sel, k + 1);
    case Combinator::NextSibling:
      return !before.empty() && plain_matches(dom, before.back(), sel, k + 1);
    case Combinator::SubsequentSibling:
      return std::any_of(before.begin(), before.end(),
                         [&](NodeId s) { return plain_matches(dom, s, sel, k + 1); });
  }
  return false;
}

TEST(SelectorMatch, AgreesWithTryingEveryWayOnRandomPages) {
  // The fixed seed repeats the same pages and selectors from run to run, so a reported failure can
  // be reproduced. In all, 60 pages, 150 selectors and 30 elements give 270,000 comparisons.
  std::mt19937 rng(7);
  const auto pick = [&rng](const auto& items) { return items[rng() % std::size(items)]; };
  const char* const tags[] = {"a", "b", "c", "*"};  // pages use the first three
  const char* const combinators[] = {" ", " > ", " + ", " ~ "};
  const char* const extras[] = {"", "", "", ".x", ".y", ":first-child", ":last-child"};
  const char* const class_lists[] = {"", "x", "y x", "z"};
  for (int page = 0; page < 60; ++page) {
    Dom dom;
    // The document is among the possible parents, so a page can have several top-level elements.
    // It stays at index 0, and the comparison loop starts at 1 to skip it.
    std::vector<NodeId> elements{DOCUMENT_NODE};
    for (int i = 0; i < 30; ++i) {
      const NodeId parent = elements[rng() % elements.size()];
      // About one element in four gets a blank text node before it, so sibling and edge tests must
      // look past text.
      if (rng() % 4 == 0) {
        const NodeId blank = dom.alloc_node(TextData{" "}, parent);
        dom.node(parent).children.push_back(blank);
      }
      std::vector<Attr> attrs;
      // An empty pick leaves the attribute out altogether, which covers elements with no class
      // list at all.
      if (const std::string_view list = pick(class_lists); !list.empty())
        attrs.push_back({"class", std::string(list)});
      const NodeId id = dom.alloc_node(ElementData{tags[rng() % 3], attrs}, parent);
      dom.node(parent).children.push_back(id);
      elements.push_back(id);
    }
    for (int n = 0; n < 150; ++n) {
      std::string text;
      // One to five compounds, each a tag or "*" with at most one extra, so every generated text
      // must parse.
      for (std::size_t i = 0, len = 1 + rng() % 5; i < len; ++i) {
        if (i > 0) text += pick(combinators);
        text += std::string(pick(tags)) + pick(extras);
      }
      const auto sel = parse_selector(text);
      ASSERT_TRUE(sel) << text;
      for (std::size_t i = 1; i < elements.size(); ++i) {
        ASSERT_EQ(selector_matches(dom, elements[i], *sel, 0, {}),
                  plain_matches(dom, elements[i], *sel, 0))
            << text << " on node " << elements[i] << " of page " << page;
      }
    }
  }
}

TEST(SelectorMatch, DeepDocumentsAndLongSelectors) {
  // Linked by hand: inserting checks the ancestors, which is quadratic here.
  Dom dom;
  NodeId at = DOCUMENT_NODE;
  for (int i = 0; i < 100000; ++i) {
    // The first node made is the section and all others are divs, each the only child of the one
    // before. Both directions of the link are set here: the parent through alloc_node, the child
    // by the push that follows.
    const NodeId id = dom.alloc_node(ElementData{i == 0 ? "section" : "div", {}}, at);
    dom.node(at).children.push_back(id);
    at = id;
  }
  EXPECT_TRUE(selector_matches(dom, at, *parse_selector("section div"), 0, {}));
  // No p exists, so the search has to climb through all 99,999 ancestors before it can say no.
  EXPECT_FALSE(selector_matches(dom, at, *parse_selector("p div"), 0, {}));
  std::string text = "section";
  for (int i = 0; i < 20000; ++i) text += " > div";
  // The deepest node has far more than 20,000 divs above it, so after the last child step the
  // matcher stands on a div where the section is required.
  EXPECT_FALSE(selector_matches(dom, at, *parse_selector(text), 0, {}));
  // Node 1 is the section; node 20001 has 19,999 divs above it, below the section.
  EXPECT_TRUE(selector_matches(dom, 20001, *parse_selector(text), 0, {}));
  // One level deeper there is one div too many: child steps allow no gap, so the section is missed
  // by one.
  EXPECT_FALSE(selector_matches(dom, 20002, *parse_selector(text), 0, {}));
}

}  // namespace
}  // namespace vel::ui
