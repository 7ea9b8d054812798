#include "unicode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vel::ui::sanitize_utf8;

TEST(Utf8, InvalidSequencesBecomeOneReplacementPerMaximalSubpart) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xE0\xB8\x81", "\xE0\xB8\x81"},  // a Thai letter stays
      {"a\x80"
       "b",
       "a" + R + "b"},                           // lone continuation byte
      {"\xC0\xAF", R + R},                       // overlong lead byte is never valid
      {"\xE0\x80\xAF", R + R + R},               // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},               // surrogate
      {"\xE0\xB8", R},                           // truncated at the end
      {"\xE0\xB8x", R + "x"},                    // broken by an ASCII byte
      {"\xF4\x90\x80\x80", R + R + R + R},       // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // a four-byte character
      {"\xF0\x9F\x98", R},
      {"\xFF", R},
      {"x\xEF\xBF\xBDy", "x\xEF\xBF\xBDy"},  // a real U+FFFD stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(vel::ui::is_valid_utf8(c.in), c.in == c.out) << c.in;
    EXPECT_EQ(vel::ui::encode_utf8(vel::ui::decode_utf8(c.in)), c.out) << c.in;
  }
}

// The validator skips ASCII in words; it must accept exactly what decoding
// accepts, wherever a sequence falls against the word boundary.
TEST(Utf8, ValidatorAgreesWithDecoding) {
  const auto decodes_cleanly = [](std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
      const std::size_t start = pos;
      if (vel::ui::next_code_point(s, pos) == vel::ui::REPLACEMENT_CHARACTER &&
          s.substr(start, pos - start) != "\xEF\xBF\xBD")
        return false;
    }
    return true;
  };
  // Every lead and second byte; the later bytes from each class a decoder tells
  // apart (ASCII, low and high continuation, no continuation); cut at every length
  // and followed by a word of ASCII.
  const unsigned char tails[] = {0x41, 0x80, 0xBF, 0xC0};
  for (const std::size_t ascii_before : {std::size_t{0}, std::size_t{5}}) {
    std::string s = std::string(ascii_before, 'a') + "1234" + std::string(8, 'z');
    for (int b0 = 0x80; b0 <= 0xFF; ++b0) {
      for (int b1 = 0; b1 <= 0xFF; ++b1) {
        for (unsigned char b2 : tails) {
          for (unsigned char b3 : tails) {
            s[ascii_before] = static_cast<char>(b0);
            s[ascii_before + 1] = static_cast<char>(b1);
            s[ascii_before + 2] = static_cast<char>(b2);
            s[ascii_before + 3] = static_cast<char>(b3);
            for (const std::size_t len : {ascii_before + 1, ascii_before + 2, ascii_before + 3,
                                          ascii_before + 4, s.size()}) {
              const std::string_view v(s.data(), len);
              ASSERT_EQ(vel::ui::is_valid_utf8(v), decodes_cleanly(v))
                  << std::hex << b0 << ' ' << b1 << ' ' << unsigned{b2} << ' ' << unsigned{b3}
                  << " length " << len;
            }
          }
        }
      }
    }
  }
}

TEST(Utf8, AppendRefusesSurrogatesAndOutOfRange) {
  std::string s;
  vel::ui::append_utf8(s, 0xD800);
  vel::ui::append_utf8(s, 0x110000);
  vel::ui::append_utf8(s, 0x10FFFF);
  EXPECT_EQ(s, "\xEF\xBF\xBD\xEF\xBF\xBD\xF4\x8F\xBF\xBF");
}

TEST(WhiteSpace, IsTheUnicodePropertyNotIsspace) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028,
                     0x2029, 0x202F, 0x205F, 0x3000})
    EXPECT_TRUE(vel::ui::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : {0x08, 0x1C, 0x1F, 0x200B, 0x180E, 0xFEFF, 0x2060, 0x84})
    EXPECT_FALSE(vel::ui::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  EXPECT_FALSE(vel::ui::is_ascii_blank(0x0B));  // vertical tab is white space but no blank
  EXPECT_TRUE(vel::ui::is_ascii_blank(0x0C));
}

TEST(WhiteSpace, TrimBothEnds) {
  EXPECT_EQ(vel::ui::trim_white_space("\xE3\x80\x80 a b\xC2\xA0\t"), "a b");
  EXPECT_EQ(vel::ui::trim_white_space(" \xE2\x80\x8B "),
            "\xE2\x80\x8B");  // ZWSP is not white space
  EXPECT_EQ(vel::ui::trim_white_space("  "), "");
  EXPECT_EQ(vel::ui::trim_white_space("x\x80"), "x\x80");
}

TEST(WhiteSpace, TrimAgreesWithDecodingForAnyBytes) {
  // The end is trimmed by stepping back over continuation bytes; it must cut
  // exactly where decoding from the start would, however broken the bytes are.
  const unsigned char pieces[] = {0x20, 0x09, 0x41, 0x80, 0x85, 0xA0, 0xBF, 0xC2,
                                  0xE2, 0xE3, 0xED, 0xF0, 0xF4, 0xFF, 0x8A, 0x80};
  std::mt19937 rng(3);
  for (int round = 0; round < 20000; ++round) {
    std::string in;
    for (std::size_t len = rng() % 9; in.size() < len;) in += static_cast<char>(pieces[rng() % 16]);
    std::vector<std::size_t> edges{0};
    std::vector<bool> blank;
    for (std::size_t pos = 0; pos < in.size();) {
      blank.push_back(vel::ui::is_white_space(vel::ui::next_code_point(in, pos)));
      edges.push_back(pos);
    }
    std::size_t first = 0, last = blank.size();
    while (first < last && blank[first]) ++first;
    while (last > first && blank[last - 1]) --last;
    const std::string_view want =
        std::string_view(in).substr(edges[first], edges[last] - edges[first]);
    ASSERT_EQ(vel::ui::trim_white_space(in), want) << testing::PrintToString(in);
  }
}

TEST(AsciiLower, LeavesOtherLettersAlone) {
  EXPECT_EQ(vel::ui::ascii_lower("DIV\xC3\x84Z"), "div\xC3\x84z");  // Ä stays
  EXPECT_TRUE(vel::ui::ascii_iequals("Hover", "hOVER"));
  EXPECT_FALSE(vel::ui::ascii_iequals("\xC3\x84", "\xC3\xA4"));
}

TEST(Properties, AlphabeticAndNumeric) {
  struct Case {
    char32_t c;
    bool alpha, num;
  };
  const Case cases[] = {
      {U'a', true, false},     {U'Z', true, false},  {U'5', false, true},
      {U'_', false, false},    {U'-', false, false}, {0x0E01, true, false},  // KO KAI
      {0x0E31, true, false},   // MAI HAN-AKAT is Alphabetic
      {0x0E48, false, false},  // MAI EK (a tone mark) is not
      {0x0E51, false, true},   // Thai digit one
      {0x00B2, false, true},   // superscript two (No)
      {0x2160, true, true},    // Roman numeral one (Nl, also Alphabetic)
      {0x4E00, true, false},   // CJK ideograph (inside a range entry)
      {0xAC00, true, false},   // Hangul syllable (inside a range entry)
      {0x1F600, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vel::ui::is_alphabetic(c.c), c.alpha) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(vel::ui::is_numeric(c.c), c.num) << std::hex << static_cast<unsigned>(c.c);
  }
}

// Reads a data file's code point field(s) per line into `set`, for lines `keep` accepts.
// UnicodeData.txt gives big blocks as a "First>" line and a "Last>" line.
template <class Keep>
void read_points(const std::string& file, std::vector<bool>& set, Keep keep) {
  std::ifstream in(std::string(VEL_UCD_DIR) + "/" + file);
  ASSERT_TRUE(in) << file;
  std::string line;
  long first = -1;
  while (std::getline(in, line)) {
    if (file != "UnicodeData.txt") line = line.substr(0, line.find('#'));
    const auto semi = line.find(';');
    if (semi == std::string::npos) continue;
    const std::string rest = line.substr(semi + 1);
    const long lo = std::stol(line, nullptr, 16);
    const auto dots = line.find("..");
    const long hi = dots < semi ? std::stol(line.substr(dots + 2), nullptr, 16) : lo;
    if (rest.find(", First>") != std::string::npos) {
      first = lo;
      continue;
    }
    const long from = rest.find(", Last>") != std::string::npos ? first : lo;
    if (keep(rest))
      for (long c = from; c <= hi; ++c) set[static_cast<std::size_t>(c)] = true;
  }
}

TEST(Properties, MatchTheCharacterDatabaseForEveryCodePoint) {
  const auto property = [](const char* name) {
    return [name](std::string rest) {
      rest.erase(0, rest.find_first_not_of(' '));
      rest.erase(rest.find_last_not_of(' ') + 1);
      return rest == name;
    };
  };
  std::vector<bool> alpha(0x110000), num(0x110000), space(0x110000);
  read_points("DerivedCoreProperties.txt", alpha, property("Alphabetic"));
  read_points("PropList.txt", space, property("White_Space"));
  read_points("UnicodeData.txt", num, [](const std::string& rest) {
    const std::string cat = rest.substr(rest.find(';') + 1, 2);
    return cat == "Nd" || cat == "Nl" || cat == "No";
  });
  if (HasFatalFailure()) return;  // a data file is missing
  for (char32_t c = 0; c < 0x110000; ++c) {
    ASSERT_EQ(vel::ui::is_alphabetic(c), alpha[c]) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(vel::ui::is_numeric(c), num[c]) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(vel::ui::is_white_space(c), space[c]) << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_FALSE(vel::ui::is_alphabetic(0x110000));
  EXPECT_FALSE(vel::ui::is_numeric(0xFFFFFFFF));
}

}  // namespace
