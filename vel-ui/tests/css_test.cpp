#include "css/css.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "css/sheet_loader.h"
#include "dom/dom.h"
#include "page/page.h"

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
      {"a/* x */b", "ab"},       // joins the words around it
      {"a/* x", "a"},            // unterminated: the rest goes
      {"/*/ x */y", "y"},        // "*/" is looked for after the opener
      {"a '/*' b */c", "a 'c"},  // strings do not protect markers
      {"/**//**/z", "z"},       {"no comment", "no comment"}, {"a*/b", "a*/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_css_comments(c.input), c.expected) << c.input;
}

TEST(CssImports, FinderTable) {
  const TextCase cases[] = {
      {"@import \"a.css\"; p{}", "import<a.css>css< p{}>"},
      {"@IMPORT url( 'b.css' ) screen;", "import<b.css>"},
      {"@import url(c.css)", "import<c.css>"},  // ends at the end of the text
      {"@import url(c.css", ""},                // no ')'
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
      {"svg|rect, -x, p { color: red }", "p { color: red; }\n"},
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

TEST(CssRuleSets, LongRunsStayLinear) {
  // Many statements, or many blanks, before one block: each is passed once.
  std::string statements;
  for (int i = 0; i < 200000; ++i) statements += "@a;";
  EXPECT_EQ(describe(parse_rule_sets(statements + std::string(1000000, ' ') + "b { c: d }")),
            "b { c: d; }\n");
  std::string blocks;
  for (int i = 0; i < 100000; ++i) blocks += "@m{a{}}";
  EXPECT_EQ(describe(parse_rule_sets(blocks + "b{}")), "b { }\n");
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
      {"\xc2\xa0"
       "color\xc2\xa0:\xe3\x80\x80red\xc2\xa0",
       "[color|red]"},  // Unicode blanks trimmed
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(parse_declarations(c.input)), c.expected) << c.input;
}

std::string joined(const auto& lines) {
  std::string out;
  for (const auto& line : lines) out += std::string(line) + "\n";
  return out;
}

// Sheets under tests/data/sheets, loaded as a linked sheet is.
class SheetFiles : public ::testing::Test {
 protected:
  void load(std::string_view href) {
    ImportStack stack;
    load_imported_sheet(folder, log, "", href, 0, stack, rules);
    EXPECT_TRUE(stack.paths.empty());
  }

  PageFolder folder{std::filesystem::path(VEL_TEST_DATA) / "sheets", {}};
  PageLog log;
  Stylesheet rules;
};

TEST_F(SheetFiles, ImportTable) {
  const std::string missing = os_error_text(ENOENT);
  struct Case {
    const char* href;
    std::string rules;
    std::string log;
    std::string loaded;
  } cases[] = {
      // Each file loads once; the repetition is refused with one line.
      {"loop/a.css", ".b { n: b; }\n.a { n: a; }\n",
       "[css] loop/a.css: @import loop or nested too deep \u2014 skipped\n",
       "loop/a.css\nloop/b.css\n"},
      // A linked sheet and eight nested imports load; the ninth is refused.
      {"deep/d0.css",
       ".d8 { n: 8; }\n.d7 { n: 7; }\n.d6 { n: 6; }\n.d5 { n: 5; }\n.d4 { n: 4; }\n.d3 { n: 3; }\n"
       ".d2 { n: 2; }\n.d1 { n: 1; }\n.d0 { n: 0; }\n",
       "[css] deep/d9.css: @import loop or nested too deep \u2014 skipped\n",
       "deep/d0.css\ndeep/d1.css\ndeep/d2.css\ndeep/d3.css\ndeep/d4.css\ndeep/d5.css\ndeep/d6.css\n"
       "deep/d7.css\ndeep/d8.css\n"},
      {"deep/d1.css",
       ".d9 { n: 9; }\n.d8 { n: 8; }\n.d7 { n: 7; }\n.d6 { n: 6; }\n.d5 { n: 5; }\n"
       ".d4 { n: 4; }\n.d3 { n: 3; }\n.d2 { n: 2; }\n.d1 { n: 1; }\n",
       "",
       "deep/d1.css\ndeep/d2.css\ndeep/d3.css\ndeep/d4.css\ndeep/d5.css\ndeep/d6.css\ndeep/d7.css\n"
       "deep/d8.css\ndeep/d9.css\n"},
      // Imports land where they stand and resolve against the importing file's folder.
      {"styles/main.css",
       ".before { n: 1; }\n.more { n: 4; }\n.dark { n: 3 !important; }\n.after { n: 2; }\np { }\n",
       "[css] styles/missing.css: " + missing +
           "\n[css] \"../up.css\": only paths inside the page folder are allowed\n",
       "styles/main.css\nstyles/themes/dark.css\nstyles/themes/more.css\nstyles/missing.css\n"},
      // The same file twice in a row is no loop.
      {"twice.css", ".x { n: x; }\n.x { n: x; }\n", "", "twice.css\nx.css\n"},
      {"./loop//b.css?v=2", ".a { n: a; }\n.b { n: b; }\n",
       "[css] loop/b.css: @import loop or nested too deep \u2014 skipped\n",
       "loop/b.css\nloop/a.css\n"},
      {"nothing.css", "", "[css] nothing.css: " + missing + "\n", "nothing.css\n"},
      {"", "", "[css] \"\": empty path\n", ""},
      {"/etc/passwd", "", "[css] \"/etc/passwd\": only paths inside the page folder are allowed\n",
       ""},
  };
  for (const auto& c : cases) {
    folder.loaded_files.clear();
    log.lines.clear();
    rules.clear();
    load(c.href);
    EXPECT_EQ(describe(rules), c.rules) << c.href;
    EXPECT_EQ(joined(log.lines), c.log) << c.href;
    EXPECT_EQ(joined(folder.loaded_files), c.loaded) << c.href;
  }
}

TEST_F(SheetFiles, RepeatedImportsStopAtTheLoadBudget) {
  // a imports b forty times, b imports c forty times: 1,641 loads unchecked.
  ImportStack stack;
  load_imported_sheet(folder, log, "", "fan/a.css", 0, stack, rules);
  EXPECT_EQ(stack.loads, MAX_SHEET_LOADS);
  EXPECT_EQ(rules.size(), MAX_SHEET_LOADS);  // one rule per file loaded
  EXPECT_EQ(describe({rules.back()}), ".a { }\n");
  // 1 + 24 * 41 loads, then the 25th b and 38 of its c: its last 2 c and the
  // remaining 15 b are refused.
  ASSERT_EQ(log.lines.size(), 17u);
  EXPECT_EQ(log.lines.front(), "[css] fan/c.css: @import loop or nested too deep \u2014 skipped");
  EXPECT_EQ(log.lines.back(), "[css] fan/b.css: @import loop or nested too deep \u2014 skipped");
  EXPECT_EQ(joined(folder.loaded_files), "fan/a.css\nfan/b.css\nfan/c.css\n");
}

TEST_F(SheetFiles, WithoutBaseFolderTheFileIsRememberedAndLogged) {
  folder.base_dir.reset();
  load("a.css");
  EXPECT_TRUE(rules.empty());
  EXPECT_EQ(joined(log.lines), "[css] a.css: " + std::string(ERR_NO_BASE_FOLDER) + "\n");
  EXPECT_EQ(joined(folder.loaded_files), "a.css\n");
}

TEST_F(SheetFiles, StyleTextImportsResolveFromThePageFolder) {
  ImportStack stack;
  parse_stylesheet(folder, log, "a {} @IMPORT url('order/one.css'); b {}", "", 0, stack, rules);
  EXPECT_EQ(describe(rules), "a { }\n.one { }\nb { }\n");
  // Without "@import" the text is read whole; a stray import statement is skipped.
  rules.clear();
  parse_stylesheet(folder, log, "a { x: \"@\" }", "", 0, stack, rules);
  EXPECT_EQ(describe(rules), "a { x: \"@\"; }\n");
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(SheetFiles, PageOrderInterleavesLinksAndStyleTexts) {
  Dom dom;
  dom.style_texts = {".s0 {}", ".s1 {}"};
  dom.style_links = {
      {0, "order/one.css"}, {1, "order/two.css"}, {1, "order/three.css"}, {2, "order/four.css"}};
  rules = load_page_stylesheet(dom, folder, log);
  EXPECT_EQ(describe(rules), ".one { }\n.s0 { }\n.two { }\n.three { }\n.s1 { }\n.four { }\n");
  EXPECT_EQ(joined(folder.loaded_files),
            "order/one.css\norder/two.css\norder/three.css\norder/four.css\n");
}

}  // namespace
}  // namespace vel::ui
