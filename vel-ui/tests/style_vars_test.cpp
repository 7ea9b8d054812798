/*
 * Checks how var() references are replaced and how rem lengths are rewritten as px, first on bare
 * strings and then through a full style computation. Substitution takes the text, a callback that
 * finds a property by name, and a nesting depth; it gives an empty optional when a reference
 * cannot be resolved. The last test parses markup, computes the styles and reads the surviving
 * custom properties, to show that growth by repeated reference stops at a size limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dom/html.h"
#include "style/style.h"
#include "style/style_text.h"

namespace vel::ui {
namespace {

TEST(StyleVars, SubstituteVars) {
  const CustomProperties vars = {{"--a", "4px"}, {"--b", "var(--a)"}, {"--c", ""}};
  const VarLookup lookup = [&](std::string_view name) {
    return lookup_custom_property(&vars, name);
  };
  std::string sixteen = "1px", seventeen;
  // Each pass wraps the text in one more fallback. Sixteen levels still resolve to 1px and the
  // seventeenth fails, which pins the depth limit from both sides.
  for (int i = 0; i < 16; ++i) sixteen = "var(--m" + std::to_string(i) + ", " + sixteen + ")";
  seventeen = "var(--m16, " + sixteen + ")";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"var(--a)", "4px"},
      {"var( --A ) solid", "4px solid"},
      {"calc(var(--a) + 1px)", "calc(4px + 1px)"},
      {"var(--b)", "var(--a)"},  // found values are not substituted again
      {"var(--c)x", "x"},
      {"var(--missing, 4px)", "4px"},
      {"var(--missing, var(--a))", "4px"},
      {"var(--missing, f(1, 2))", "f(1, 2)"},
      {"var(--missing)", std::nullopt},
      {"var(--missing,)", ""},
      {"xvar(--a) -var(--a) _var(--a)", "xvar(--a) -var(--a) _var(--a)"},
      {"xvar(--a) var(--a)", "xvar(--a) 4px"},
      {"var(", std::nullopt},
      {"var(--a", std::nullopt},
      {"var(a)", std::nullopt},
      {"var(-)", std::nullopt},
      {"1px var(--a) var(--nope)", std::nullopt},
      {sixteen, "1px"},
      {seventeen, std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(substitute_vars(text, lookup, 0), expected) << text;
  // Too great a starting depth fails even for text without any var().
  EXPECT_EQ(substitute_vars("plain", lookup, 17), std::nullopt);
  EXPECT_EQ(lookup_custom_property(nullptr, "--a"), std::nullopt);
}

TEST(StyleVars, RewriteRem) {
  const std::vector<std::tuple<std::string_view, float, std::string_view>> cases = {
      {"1.5rem", 20.0f, "30px"},
      {"1.5rem", 18.0f, "27px"},
      {"0.1rem", 18.0f, "1.8000001px"},
      {"-2rem", 10.0f, "-20px"},
      {"(2rem)", 10.0f, "(20px)"},
      {".5rem", 10.0f, "5px"},
      {"1rem 2rem,3rem", 10.0f, "10px 20px,30px"},
      {"2rems", 10.0f, "2rems"},
      {"1.5remx", 10.0f, "1.5remx"},
      {"a-2rem", 10.0f, "a-2rem"},
      {"h1rem", 10.0f, "h1rem"},
      {"1.2.3rem", 10.0f, "1.2.3rem"},
      {"-.rem", 10.0f, "-.rem"},
      {"1rem", 1e30f, "1000000000000000000000000000000px"},
      {"rem 3em", 10.0f, "rem 3em"},
  };
  // The number must stand alone before "rem": "a-2rem", "h1rem" and "2rems" stay as they are,
  // while 1.5rem at base 20 gives 30px.
  for (const auto& [text, base, expected] : cases)
    EXPECT_EQ(rewrite_rem(text, base), expected) << text;
}

// Each property refers to the one before it twice; without a bound the last
// would hold 2^40 bytes.
TEST(StyleVars, DoublingCustomPropertiesStayBounded) {
  std::string markup = "<div style='--p0: xxxxxxxx;";
  // Each property holds two copies of the previous one and a space, so size n is 9 x 2^n - 1
  // bytes: 8, 17, 35 and so on.
  for (int i = 1; i <= 40; ++i) {
    markup += " --p" + std::to_string(i) + ": var(--p" + std::to_string(i - 1) + ") var(--p" +
              std::to_string(i - 1) + ");";
  }
  markup += " width: var(--p40, 3px)'></div>";
  const Dom dom = parse_html(markup);
  // The styles are indexed by node, so the vector needs a slot per node before the call.
  std::vector<ComputedStyle> styles(dom.nodes.size());
  compute_styles(dom, DOCUMENT_NODE, {}, {}, styles, {});
  const ComputedStyle& div = styles[dom.node(DOCUMENT_NODE).children.at(0)];
  ASSERT_TRUE(div.vars);
  EXPECT_EQ(div.vars->count("--p13"), 0u);  // 9 x 2^13 - 1 bytes is over the bound
  EXPECT_EQ(div.vars->at("--p12").size(), 9u * 4096u - 1u);
  EXPECT_EQ(div.vars->count("--p40"), 0u);
  // --p40 was dropped, so the width takes its fallback.
  EXPECT_EQ(length_text(div.width), "Px(3.0)");
}

}  // namespace
}  // namespace vel::ui
