/*
 * Feeds literal CSS text to the value parsers and splitters and compares what comes back with
 * expected values. Lengths, colours and gradients go through one table: a helper picks the parser
 * by kind and turns the result into debug text, so three result types can share one string
 * comparison. Failure shows as the word "invalid" there and as an empty optional in the other
 * tests. The number, splitter, box side and border tests call their functions directly. The tests
 * share no state and can run in any order.
 */
#include "css/style_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "style/style_text.h"

namespace vel::ui {
namespace {

// The brackets make piece boundaries and empty pieces visible: "a", "", "b", "" becomes
// "<a><><b><>", while a list with no pieces gives "".
std::string joined(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::string_view p : parts) out += "<" + std::string(p) + ">";
  return out;
}

// The two views may point at literals, but the expected text has to own its characters: many rows
// build it by concatenation, and a view of that temporary would dangle.
struct ValueCase {
  std::string_view kind;  // length, color, gradient
  std::string_view input;
  std::string expected;  // the value text, or "invalid"
};

// A kind other than "length" or "color" falls through to the gradient parser, so a misspelt kind
// in the table is tested as a gradient and not reported.
std::string parsed_text(std::string_view kind, std::string_view input) {
  if (kind == "length") {
    const auto v = parse_length(input);
    return v ? length_text(*v) : "invalid";
  }
  if (kind == "color") {
    const auto v = parse_color(input);
    return v ? color_text(*v) : "invalid";
  }
  const auto v = parse_linear_gradient(input);
  return v ? gradient_text(*v) : "invalid";
}

TEST(StyleValues, ParsersGiveTheValueOrInvalid) {
  // Channels are printed on a scale of 0 to 1, so 255 reads as 1.0. The gradient rows embed these
  // same strings, so a change to the colour text shows up there as well.
  const std::string red = "Color { r: 1.0, g: 0.0, b: 0.0, a: 1.0 }";
  const std::string blue = "Color { r: 0.0, g: 0.0, b: 1.0, a: 1.0 }";
  // Length units and "auto" are case-sensitive, while colour names and rgb() are not. Channels are
  // not clamped: 300 gives 300/255. Fractions such as 128/255 go through number_text, so a row
  // does not depend on how many digits that float prints. A gradient stop keeps a position when it
  // is a percentage (25% is 0.25); 10px leaves None.
  const std::vector<ValueCase> cases = {
      {"length", " 12px ", "Px(12.0)"},
      {"length", "12", "Px(12.0)"},
      {"length", "0", "Px(0.0)"},
      {"length", "auto", "Auto"},
      {"length", "AUTO", "invalid"},
      {"length", "12PX", "invalid"},
      {"length", "50%", "Pct(50.0)"},
      {"length", "1.5rem", "Rem(1.5)"},
      {"length", "1.5em", "Em(1.5)"},
      {"length", "-4px", "Px(-4.0)"},
      {"length", "%", "invalid"},
      {"length", "px", "invalid"},
      {"length", "", "invalid"},
      {"length", "5 px", "Px(5.0)"},
      {"length", "1e2px", "Px(100.0)"},
      {"length", "+3px", "Px(3.0)"},
      {"length", "1e", "invalid"},
      {"length", "nan(1)px", "invalid"},
      {"length", "1e40px", "Px(inf)"},
      {"length", "-1e-50px", "Px(-0.0)"},
      {"length", "infpx", "Px(inf)"},
      {"length", "1 2px", "invalid"},
      {"length", "0.1234567px", "Px(0.1234567)"},
      {"length", "-12345678px", "Px(-12345678.0)"},
      {"length", "1.00000000005px", "Px(1.0)"},
      {"length",
       "\xC2\xA0"
       "7px\xE3\x80\x80",
       "Px(7.0)"},
      {"color", "#F00", red},
      {"color", "  #f00 ", red},
      {"color", "RED", red},
      {"color", "#ff000080",
       "Color { r: 1.0, g: 0.0, b: 0.0, a: " + number_text(128.0f / 255.0f) + " }"},
      {"color", "#ff00", "Color { r: 1.0, g: 1.0, b: 0.0, a: 0.0 }"},
      {"color", "#ff000", "invalid"},
      {"color", "#ggg", "invalid"},
      {"color", "#\xC3\xA9\xC3\xA9", "invalid"},
      {"color", "rgb(255, 0, 0)", red},
      {"color", "rgb(255 0 0)", red},
      {"color", "rgba(100%,0%,0%,1)", red},
      {"color", "rgba(0,0,0,.5)", "Color { r: 0.0, g: 0.0, b: 0.0, a: 0.5 }"},
      {"color", "rgb(0 0 0 / 50%)", "Color { r: 0.0, g: 0.0, b: 0.0, a: 0.5 }"},
      {"color", "rgb(0,0)", "invalid"},
      {"color", "RGBA(255,0,0,1E0)", red},
      {"color", "rgb(255,,0/0)", red},
      {"color", "rgb(300,0,0)",
       "Color { r: " + number_text(300.0f / 255.0f) + ", g: 0.0, b: 0.0, a: 1.0 }"},
      {"color", "rgb(1,2,3,4,5)",
       "Color { r: " + number_text(1.0f / 255.0f) + ", g: " + number_text(2.0f / 255.0f) +
           ", b: " + number_text(3.0f / 255.0f) + ", a: 4.0 }"},
      {"color", "rgb)1,2,3(", "invalid"},
      {"color", "rgb(1,x,3)", "invalid"},
      {"color", "transparent", "Color { r: 0.0, g: 0.0, b: 0.0, a: 0.0 }"},
      {"color", "rebeccapurple", "invalid"},
      {"color", "darkblue", "invalid"},
      {"color", "DodgerBlue",
       "Color { r: " + number_text(30.0f / 255.0f) + ", g: " + number_text(144.0f / 255.0f) +
           ", b: 1.0, a: 1.0 }"},
      {"gradient", "linear-gradient(red, blue)",
       "Gradient { angle_deg: 180.0, stops: [(" + red + ", None), (" + blue + ", None)] }"},
      {"gradient", "linear-gradient(to left top, red 0%, blue 100%)",
       "Gradient { angle_deg: 315.0, stops: [(" + red + ", Some(0.0)), (" + blue +
           ", Some(1.0))] }"},
      {"gradient", "linear-gradient(45deg, red, blue)",
       "Gradient { angle_deg: 45.0, stops: [(" + red + ", None), (" + blue + ", None)] }"},
      {"gradient", "linear-gradient(xdeg, red, blue)", "invalid"},
      {"gradient", "linear-gradient(to nowhere, red, blue)",
       "Gradient { angle_deg: 180.0, stops: [(" + red + ", None), (" + blue + ", None)] }"},
      {"gradient", "linear-gradient(red)", "invalid"},
      {"gradient", "LINEAR-GRADIENT(red, blue)", "invalid"},
      {"gradient", "linear-gradient(red 10px, blue 25%)",
       "Gradient { angle_deg: 180.0, stops: [(" + red + ", None), (" + blue + ", Some(0.25))] }"},
      {"gradient", "linear-gradient(red, blue) x", "invalid"},
      {"gradient", "linear-gradient(red, , blue)", "invalid"},
      {"gradient", "linear-gradient(TO RIGHT, red, blue)",
       "Gradient { angle_deg: 90.0, stops: [(" + red + ", None), (" + blue + ", None)] }"},
      {"gradient", "linear-gradient(", "invalid"},
      {"gradient", "linear-gradient()", "invalid"},
  };
  for (const ValueCase& c : cases) {
    // EXPECT lets the loop run on after a mismatch, and the streamed kind and input tell which row
    // failed.
    EXPECT_EQ(parsed_text(c.kind, c.input), c.expected) << c.kind << " " << c.input;
  }
}

// The grammar covers the whole text: surrounding white space, a hexadecimal prefix or a second dot
// makes the parse fail, so callers have to trim first.
TEST(StyleValues, NumbersFollowTheGrammar) {
  const std::vector<std::pair<std::string_view, std::optional<float>>> cases = {
      {"1", 1.0f},
      {"-1.5", -1.5f},
      {"+2", 2.0f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"1E3", 1000.0f},
      {"1e+2", 100.0f},
      {"Infinity", INFINITY},
      {"-INF", -INFINITY},
      {"", std::nullopt},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"nan(2)", std::nullopt},
      {"--1", std::nullopt},
      {"1.2.3", std::nullopt},
  };
  // An empty optional equals only another empty one, so a rejected text cannot pass as 0.
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_number(text), expected) << text;
  // NaN differs from itself and so cannot sit in the table. The fallback of 0 makes a failed parse
  // fail this check without reading an empty optional.
  EXPECT_TRUE(std::isnan(parse_number("NaN").value_or(0.0f)));
  // 1e-50 is below the smallest float and becomes zero instead of an error. As -0.0 equals 0.0,
  // the kept sign needs signbit.
  EXPECT_EQ(parse_number("1e-50"), 0.0f);
  EXPECT_TRUE(std::signbit(*parse_number("-1e-50")));

  EXPECT_EQ(parse_u32("+42"), 42u);
  EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
  // One more than 2^32 - 1 has to be refused; wrapping would give 0.
  EXPECT_EQ(parse_u32("4294967296"), std::nullopt);
  EXPECT_EQ(parse_u32("-1"), std::nullopt);
  EXPECT_EQ(parse_u32("+"), std::nullopt);
  EXPECT_EQ(parse_u32("7a"), std::nullopt);

  // The percent form divides by 100, 120 to 1.2, and allows a space before the sign, though not
  // before the number.
  EXPECT_EQ(parse_number_or_percent("120 %"), 1.2f);
  EXPECT_EQ(parse_number_or_percent("1.5"), 1.5f);
  EXPECT_EQ(parse_number_or_percent(" 1.5"), std::nullopt);
}

TEST(StyleValues, SplittersKeepParenthesesTogether) {
  EXPECT_EQ(joined(split_value_words("  a \t b  ")), "<a><b>");
  EXPECT_EQ(joined(split_value_words("rgb(1, 2, 3) red")), "<rgb(1, 2, 3)><red>");
  // White space after an unmatched closing parenthesis no longer splits, so the rest stays one
  // piece.
  EXPECT_EQ(joined(split_value_words("a) b c")), "<a) b c>");
  // The literal is cut in two because a hex escape takes every hex digit that follows, and "b" is
  // one. The three bytes are U+3000, which separates words like a space.
  EXPECT_EQ(joined(split_value_words("a\xE3\x80\x80"
                                     "b")),
            "<a><b>");
  EXPECT_EQ(joined(split_value_words("")), "");
  EXPECT_EQ(joined(split_top_level_commas("red, rgb(1,2,3), blue")), "<red><rgb(1,2,3)><blue>");
  // Unlike the word splitter, this one keeps empty pieces: three commas give four, and empty text
  // gives one.
  EXPECT_EQ(joined(split_top_level_commas("a,,b,")), "<a><><b><>");
  EXPECT_EQ(joined(split_top_level_commas("")), "<>");
  EXPECT_EQ(strip_quotes("'\"a'b\"'"), "a'b");
  // 5 is the offset just past "blur(". The argument is trimmed and text after its closing
  // parenthesis is ignored.
  EXPECT_EQ(function_argument("blur( 4px ) x", 5), "4px");
  EXPECT_EQ(function_argument("blur(4px", 5), std::nullopt);
}

TEST(StyleValues, BoxSidesAndBorderStyles) {
  const std::vector<int> three = {1, 2, 3};
  // Sides run top, right, bottom, left, and a missing side copies its opposite: with three values
  // the left takes the right's 2.
  EXPECT_EQ(expand_box_sides<int>(three), (std::array<int, 4>{1, 2, 3, 2}));
  EXPECT_EQ(expand_box_sides<int>(std::vector<int>{1, 2}), (std::array<int, 4>{1, 2, 1, 2}));
  EXPECT_EQ(expand_box_sides<int>(std::vector<int>{}), std::nullopt);
  EXPECT_EQ(expand_box_sides<int>(std::vector<int>{1, 2, 3, 4, 5}), std::nullopt);

  const std::vector<std::string_view> ok = {"solid", "dashed"};
  EXPECT_EQ(parse_border_styles(ok),
            (std::vector<BorderStyle>{BorderStyle::Solid, BorderStyle::Dashed}));
  // One unknown name rejects the whole list; no partial result is returned.
  const std::vector<std::string_view> bad = {"solid", "wavy"};
  EXPECT_EQ(parse_border_styles(bad), std::nullopt);
  EXPECT_EQ(parse_border_style("groove"), BorderStyle::Solid);
  EXPECT_EQ(parse_border_style("hidden"), BorderStyle::None);
  EXPECT_EQ(parse_border_style("Solid"), std::nullopt);

  EXPECT_EQ(parse_length_list("1px 2em"),
            (std::vector<Length>{Length::px(1.0f), Length::em(2.0f)}));
  EXPECT_EQ(parse_length_list("1px x"), std::nullopt);
  // The font size of 10 makes 2em 20, while 2rem is 2 x 16 = 32 whatever the font size. Auto and
  // percentages resolve to 0 here.
  EXPECT_EQ(
      resolve_lengths_px(
          {Length::automatic(), Length::pct(50.0f), Length::em(2.0f), Length::rem(2.0f)}, 10.0f),
      (std::array<float, 4>{0.0f, 0.0f, 20.0f, 32.0f}));
}

}  // namespace
}  // namespace vel::ui
