/*
 * Pins the exact text that style values are written as, then checks that numbers lose nothing on
 * the way. The first test compares each writer's result with a literal, from single numbers up to
 * gradients and shadow lists, which nest the colour and number forms. The second writes floats
 * from across the positive range in both number forms and reads them back.
 */
#include "style/style_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "css/style_values.h"

namespace vel::ui {
namespace {

// number_text keeps a decimal point or an exponent on finite values, and uses the exponent below
// 0.0001 and from 1e16 up. plain_number_text drops a trailing ".0" and writes digits in full: 1e20
// becomes a 1 and twenty zeros.
TEST(StyleText, NumbersAndValues) {
  const Color black{0.0f, 0.0f, 0.0f, 1.0f};
  // The first half owns its text because the writers run while the table is built. The
  // control-character row passes a length of 3, since its text begins with a zero byte that would
  // otherwise end it at once.
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {color_text({0.1f, 0.1f, 0.1f, 0.1f}), "Color { r: 0.1, g: 0.1, b: 0.1, a: 0.1 }"},
      {length_text(Length::px(1e-5f)), "Px(1e-5)"},
      {length_text(Length::px(0.0001f)), "Px(0.0001)"},
      {length_text(Length::px(1e16f)), "Px(1e16)"},
      {length_text(Length::px(1e15f)), "Px(1000000000000000.0)"},
      {length_text(Length::px(2.5e-7f)), "Px(2.5e-7)"},
      {length_text(Length::em(-1.5e20f)), "Em(-1.5e20)"},
      {length_text(Length::pct(50.0f)), "Pct(50.0)"},
      {length_text(Length::rem(-4.0f)), "Rem(-4.0)"},
      {length_text(Length::automatic()), "Auto"},
      {number_text(-0.0f), "-0.0"},
      {number_text(0.0f), "0.0"},
      {number_text(std::numeric_limits<float>::quiet_NaN()), "NaN"},
      {number_text(-INFINITY), "-inf"},
      {number_text(9.999999e15f), "9999999000000000.0"},
      {plain_number_text(16.0f), "16"},
      {plain_number_text(13.28f), "13.28"},
      {plain_number_text(0.0001f), "0.0001"},
      {plain_number_text(1e20f), "100000000000000000000"},
      {plain_number_text(1e-7f), "0.0000001"},
      {plain_number_text(0.1f * 18.0f), "1.8000001"},
      {quoted_text("a\"b\\c\n\t\r"), R"("a\"b\\c\n\t\r")"},
      {quoted_text(std::string_view("\0\x01\x7f", 3)), R"("\0\u{1}\u{7f}")"},
      {quoted_text("ไทย"), "\"ไทย\""},
      {optional_text(std::string("a\"b.png")), R"(Some("a\"b.png"))"},
      {optional_text(std::nullopt), "None"},
      {background_text(Background::of(Color{0.0f, 0.0f, 0.0f, 0.5f})),
       "Color(Color { r: 0.0, g: 0.0, b: 0.0, a: 0.5 })"},
      {background_text(Background{}), "None"},
      {background_text(Background::of(Gradient{90.0f, {{black, 0.25f}, {black, std::nullopt}}})),
       "Gradient(Gradient { angle_deg: 90.0, stops: [(Color { r: 0.0, g: 0.0, b: 0.0, a: 1.0 }, "
       "Some(0.25)), "
       "(Color { r: 0.0, g: 0.0, b: 0.0, a: 1.0 }, None)] })"},
      {background_size_text({BackgroundSizeKind::Px, 100.0f, -1.0f}), "Px(100.0, -1.0)"},
      {background_size_text({BackgroundSizeKind::Stretch, 0.0f, 0.0f}), "Stretch"},
      {lengths_text({Length::px(4.0f), Length::px(4.0f), Length::px(0.0f), Length::automatic()}),
       "[Px(4.0), Px(4.0), Px(0.0), Auto]"},
      {numbers_text(std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}), "[1.0, 1.0, 1.0, 1.0]"},
      {border_styles_text(
           {BorderStyle::Solid, BorderStyle::Dashed, BorderStyle::Dotted, BorderStyle::None}),
       "[Solid, Dashed, Dotted, None]"},
      {position_text({0.0f, 12.5f}), "(0.0, 12.5)"},
      {box_shadows_text(
           std::vector<BoxShadow>{{0.0f, 2.0f, 8.0f, 0.0f, {0.0f, 0.0f, 0.0f, 0.35f}}}),
       "[(0.0, 2.0, 8.0, 0.0, Color { r: 0.0, g: 0.0, b: 0.0, a: 0.35 })]"},
      {text_shadows_text(std::vector<TextShadow>{{1.0f, 1.0f, black}}),
       "[(1.0, 1.0, Color { r: 0.0, g: 0.0, b: 0.0, a: 1.0 })]"},
      {text_shadows_text(std::vector<TextShadow>{}), "[]"},
      {text_outline_text(TextOutline{2.0f, black, true}),
       "Some((2.0, Color { r: 0.0, g: 0.0, b: 0.0, a: 1.0 }, true))"},
      {text_outline_text(std::nullopt), "None"},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

// Every f32 text reads back as the same value, by the C library and by the
// page's own number reader; one pass over a spread of bit patterns.
TEST(StyleText, NumbersRoundTrip) {
  // Goes from the smallest subnormal to just below infinity, so NaN, which never equals itself,
  // can't occur. The odd step varies the low bits too and leaves about 16,700 values.
  for (std::uint32_t bits = 1; bits < 0x7F800000u; bits += 0x0001F3A7u) {
    float v;
    // Copying the bytes reinterprets the bits as a float without breaking aliasing rules.
    std::memcpy(&v, &bits, sizeof v);
    const std::string structural = number_text(v);
    const std::string plain = plain_number_text(v);
    // Exact equality is intended: a text one digit too short could read back as a neighbouring
    // float.
    EXPECT_EQ(std::strtof(structural.c_str(), nullptr), v) << structural;
    EXPECT_EQ(std::strtof(plain.c_str(), nullptr), v) << plain;
    // Must hold even for the tiniest values, which then need dozens of zeros after the point.
    EXPECT_EQ(plain.find('e'), std::string::npos) << plain;
    EXPECT_EQ(parse_number(plain), v) << plain;
  }
}

}  // namespace
}  // namespace vel::ui
