// The small text helpers the modules share.
#include <gtest/gtest.h>

#include <string>

#include "ascii.h"
#include "number_text.h"
#include "paths.h"
#include "unicode.h"

namespace vel {
namespace {

// The byte test must agree with decoding: C0, DEL and U+0080..U+009F are
// controls wherever they stand, and no invalid sequence turns into one.
TEST(ControlCharacters, AgreeWithTheDecodedCodePoints) {
  const auto decoded = [](std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      const char32_t c = ui::next_code_point(text, pos);
      if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
  };
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (const std::string& text :
           {std::string{static_cast<char>(a), static_cast<char>(b)},
            std::string{'x', static_cast<char>(a), static_cast<char>(b), 'y'},
            std::string{'\xE2', static_cast<char>(a), static_cast<char>(b)}}) {
        ASSERT_EQ(has_control_character(text), decoded(text)) << a << " " << b;
      }
    }
  }
  EXPECT_TRUE(has_control_character("a\xC2\x9F"));
  EXPECT_FALSE(has_control_character("a\xC2"));  // cut short, not a control
  EXPECT_FALSE(has_control_character("caf\xC3\xA9 \xC2\xA0"));
}

// The byte patterns must find exactly the White_Space code points, in valid
// text and wherever they stand in broken text.
TEST(WhiteSpaceAt, AgreesWithTheDecodedCodePoints) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string text;
    ui::append_utf8(text, c);
    const std::size_t want = ui::is_white_space(c) ? text.size() : 0;
    ASSERT_EQ(ui::white_space_at(text, 0), want) << static_cast<unsigned>(c);
    text.pop_back();  // cut short: never white space
    if (!text.empty()) {
      ASSERT_EQ(ui::white_space_at(text, 0), 0u) << static_cast<unsigned>(c);
    }
  }
  for (int a = 0x80; a < 0x100; ++a) {
    const std::string broken{'\xE2', static_cast<char>(a), '\xC2', '\xA0'};
    std::size_t pos = 0, expected = std::string::npos;
    while (pos < broken.size()) {
      const std::size_t start = pos;
      if (ui::is_white_space(ui::next_code_point(broken, pos))) {
        expected = start;
        break;
      }
    }
    std::size_t found = std::string::npos;
    for (std::size_t i = 0; i < broken.size() && found == std::string::npos; ++i) {
      if (ui::white_space_at(broken, i) != 0) found = i;
    }
    EXPECT_EQ(found, expected) << a;
  }
}

TEST(NumberText, ShortestDigitsWrittenPlain) {
  struct Case {
    float value;
    std::string_view digits;
    int point;
    bool negative;
    std::string_view plain;
  };
  const Case cases[] = {
      {0.0f, "0", 1, false, "0"},
      {-0.0f, "0", 1, true, "0"},
      {16.0f, "16", 2, false, "16"},
      {1200.0f, "12", 4, false, "1200"},
      {13.28f, "1328", 2, false, "13.28"},
      {1.8000001f, "18000001", 1, false, "1.8000001"},
      {0.00125f, "125", -2, false, "0.00125"},
      {-2.5e-7f, "25", -6, true, "0.00000025"},
  };
  for (const Case& c : cases) {
    const ShortestDigits d = shortest_digits(c.value);
    EXPECT_EQ(d.digits, c.digits) << c.value;
    EXPECT_EQ(d.point, c.point) << c.value;
    EXPECT_EQ(d.negative, c.negative) << c.value;
    EXPECT_EQ(plain_decimal(d.digits, d.point), c.plain) << c.value;
  }
  // f64 keeps its own shortest digits: 0.1 is not 0.100000001490116.
  EXPECT_EQ(shortest_digits(0.1).digits, "1");
  EXPECT_EQ(shortest_digits(static_cast<double>(0.1f)).digits, "10000000149011612");
}

TEST(AsciiDigits, HexValuesOfEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    int want = -1;
    if (b >= '0' && b <= '9') want = b - '0';
    if (b >= 'a' && b <= 'f') want = b - 'a' + 10;
    if (b >= 'A' && b <= 'F') want = b - 'A' + 10;
    EXPECT_EQ(hex_digit_value(c), want) << b;
    EXPECT_EQ(is_ascii_digit(c), b >= '0' && b <= '9') << b;
  }
}

}  // namespace
}  // namespace vel
