#include <gtest/gtest.h>

#include <string>

#include "css.h"

namespace vel::ui {
namespace {

std::string describe(const std::optional<Selector>& sel) {
  if (!sel) return "unreadable";
  const Specificity& s = sel->specificity;
  return selector_text(*sel) + " (" + std::to_string(s.ids) + "," + std::to_string(s.classes) + "," +
         std::to_string(s.types) + ")";
}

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
      {"div\xc2\xa0p", "div p (0,0,2)"},       // U+00A0 is white space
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

TEST(SelectorParse, SpecificitySaturates) {
  std::string text;
  for (int i = 0; i < 70000; ++i) text += ".a";
  const auto sel = parse_selector(text);
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->specificity.classes, 65535);
  EXPECT_EQ(sel->compounds[0].classes.size(), 70000u);
}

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
      {"a, b", 2},
      {"a", 1},
      {"a,", 0},  // the empty last piece
      {"", 0},
      {"a,,b", 0},
      {"a, :not(b)", 0},
      {":is(a, b)", 0},  // one piece (comma inside parentheses), unreadable
  };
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
