#include "css.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vel::ui {
namespace {

// One line per rule: "sel, sel { name: value[ !important]; ... }".
std::string describe(const std::vector<Rule>& rules) {
  std::string out;
  for (const Rule& rule : rules) {
    for (std::size_t i = 0; i < rule.selectors.size(); ++i) {
      if (i > 0) out += ", ";
      out += selector_text(rule.selectors[i]);
    }
    out += " {";
    for (const Declaration& d : rule.declarations) {
      out += ' ' + d.name + ": " + d.value + (d.important ? " !important;" : ";");
    }
    out += " }\n";
  }
  return out;
}

std::string describe(const std::vector<Declaration>& decls) {
  std::string out;
  for (const Declaration& d : decls) {
    out += '[' + d.name + "|" + d.value + (d.important ? "|!]" : "]");
  }
  return out;
}

std::string describe(const std::vector<SheetPiece>& pieces) {
  std::string out;
  for (const SheetPiece& p : pieces) {
    out += (p.kind == SheetPiece::Kind::Css ? "css<" : "import<") + p.text + ">";
  }
  return out;
}

struct TextCase {
  const char* input;
  const char* expected;
};

TEST(CssComments, StripTable) {
  const TextCase cases[] = {
      {"a/* x */b", "ab"},                // joins the words around it
      {"a/* x", "a"},                     // unterminated: the rest goes
      {"/*/ x */y", "y"},                 // "*/" is looked for after the opener
      {"a '/*' b */c", "a 'c"},           // strings do not protect markers
      {"/**//**/z", "z"},
      {"no comment", "no comment"},
      {"a*/b", "a*/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_css_comments(c.input), c.expected) << c.input;
}

TEST(CssImports, FinderTable) {
  const TextCase cases[] = {
      {"@import \"a.css\"; p{}", "import<a.css>css< p{}>"},
      {"@IMPORT url( 'b.css' ) screen;", "import<b.css>"},
      {"@import url(c.css)", "import<c.css>"},          // ends at the end of the text
      {"@import url(c.css", ""},                         // no ')'
      {"@import bare;", ""},
      {"@import \"open;", ""},                           // no closing quote
      {"@import url(  );", ""},                          // empty reference
      {"@import url(\"a.css');", "import<\"a.css'>"},    // mismatched quotes stay
      {"@import url(\"a;b.css\");", "import<a;b.css>"},  // ';' inside parentheses
      {"@import 'a.css' ; @import \"b.css\";", "import<a.css>css< >import<b.css>"},
      {"a{@import \"x.css\";}", "css<a{@import \"x.css\";}>"},  // inside a block
      {"}@import \"x.css\";", "css<}@import \"x.css\";>"},      // depth below 0
      // The finder tracks strings: the '}' in the string does not close the block.
      {"a{content:\"}\"} @import \"x.css\";", "css<a{content:\"}\"} >import<x.css>"},
      {"a{content:\"{\"}@import 'x.css';", "css<a{content:\"{\"}>import<x.css>"},
      {"/* @import \"x.css\"; */p{}", "css<p{}>"},
      {"p{}@import \"x.css\"", "css<p{}>import<x.css>"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(find_imports(c.input)), c.expected) << c.input;
}

TEST(CssRuleSets, ParseTable) {
  const TextCase cases[] = {
      // An unreadable member goes alone; the rest of the rule stays.
      {"a, b:not(.x) { color: red }", "a { color: red; }\n"},
      {"b:not(.x) { color: red }", ""},
      {"@media screen { a { color: red } } b { color: blue }", "b { color: blue; }\n"},
      {"@charset \"utf-8\"; a { color: red }", "a { color: red; }\n"},
      {"@import \"x.css\"; a { color: red }", "a { color: red; }\n"},
      {"@font-face { font-family: x } a { }", "a { }\n"},
      {"a /* x */ { color: r/* y */ed }", "a { color: red; }\n"},
      {"a { color: red", "a { color: red; }\n"},  // an unclosed block takes the rest
      {"a { color: red } trailing", "a { color: red; }\n"},
      {"{ color: red } b { }", "b { }\n"},
      {"> , + ~, a { }", "a { }\n"},
      // Rule sets ignore strings: the '}' inside the quotes ends the block.
      {"a { content: \"}\"; color: red }", "a { content: \"; }\n"},
      {"a { x: 1 } b { y: 2 }", "a { x: 1; }\nb { y: 2; }\n"},
      {"div > p.note, #main { margin: 0 !important }",
       "div > p.note, #main { margin: 0 !important; }\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(parse_rule_sets(c.input)), c.expected) << c.input;
}

TEST(CssDeclarations, ParseTable) {
  const TextCase cases[] = {
      {"color: red !IMPORTANT", "[color|red|!]"},
      {"color: red ! important", "[color|red ! important]"},
      {"x: y !important z", "[x|y|!]"},  // whatever follows the flag is lost
      {"background: url(a;b.png) no-repeat; color: red",
       "[background|url(a;b.png) no-repeat][color|red]"},
      {"COLOR : Red", "[color|Red]"},
      {"--Main-Color: #FFF", "[--main-color|#FFF]"},
      {"a; :b; c:; d: !important", ""},
      {"a: b) ; c: d", "[a|b)][c|d]"},  // the depth never goes below 0
      {"a: (b; c: d", "[a|(b; c: d]"},
      {"a: b;;", "[a|b]"},
      {"content: \"a;b\"", "[content|\"a]"},  // quotes are not special
      {"margin: 0 : 1", "[margin|0 : 1]"},
      {"\xc2\xa0" "color\xc2\xa0:\xe3\x80\x80red\xc2\xa0", "[color|red]"},  // Unicode blanks trimmed
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(parse_declarations(c.input)), c.expected) << c.input;
}

}  // namespace
}  // namespace vel::ui
