// Text helpers shared by the page engine: UTF-8 with replacement, the Unicode
// White_Space set, ASCII-only case folding and the Alphabetic/Numeric properties.
// None of these consult a locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vel::ui {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes the code point starting at `pos` and moves `pos` past it. An invalid
// sequence gives U+FFFD for each maximal subpart (the bytes that began a valid
// sequence before it broke, or a single bad byte). `pos` must be < text.size().
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends `c` as UTF-8; surrogates and values above U+10FFFF append U+FFFD.
void append_utf8(std::string& out, char32_t c);

// `bytes` as valid UTF-8, every invalid sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The code points of `text` (invalid sequences as U+FFFD).
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Byte length of the non-ASCII White_Space character starting at `pos`
// (U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000), else 0. Their UTF-8 forms are matched byte by byte: no decoding.
inline std::size_t wide_white_space_at(std::string_view s, std::size_t pos) {
  const auto at = [&](std::size_t i) {
    return pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : 0u;
  };
  const unsigned b1 = at(1);
  switch (static_cast<unsigned char>(s[pos])) {
    case 0xC2:
      return b1 == 0x85 || b1 == 0xA0 ? 2 : 0;
    case 0xE1:
      return b1 == 0x9A && at(2) == 0x80 ? 3 : 0;
    case 0xE2: {
      const unsigned b2 = at(2);
      if (b1 == 0x80)
        return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
      return b1 == 0x81 && b2 == 0x9F ? 3 : 0;
    }
    case 0xE3:
      return b1 == 0x80 && at(2) == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

// Byte length of the White_Space character starting at `pos`, else 0.
inline std::size_t white_space_at(std::string_view s, std::size_t pos) {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D) ? 1 : 0;
  return wide_white_space_at(s, pos);
}

// The five ASCII blanks that split class lists and rel tokens: tab, LF, FF, CR, space.
constexpr bool is_ascii_blank(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

// Calls `f` on each token of a class list or rel value (split at the ASCII
// blanks, empty tokens skipped) until it returns true; says whether it did.
template <class F>
bool any_blank_token(std::string_view list, F&& f) {
  const auto blank = [&](std::size_t i) {
    return is_ascii_blank(static_cast<unsigned char>(list[i]));
  };
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && blank(i)) ++i;
    const std::size_t start = i;
    while (i < list.size() && !blank(i)) ++i;
    if (i > start && f(list.substr(start, i - start))) return true;
  }
  return false;
}

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char32_t ascii_lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }
// Lower-cases A-Z only; every other byte stays.
std::string ascii_lower(std::string_view text);
void ascii_lower_in_place(std::string& text);
// Equal after ASCII lower-casing.
bool ascii_iequals(std::string_view a, std::string_view b);

// The first position from `from` on where `lower_word` (lower case) stands in
// `text` up to ASCII case, or npos.
std::size_t ascii_ifind(std::string_view text, std::string_view lower_word, std::size_t from = 0);

// Trims Unicode White_Space at both ends (a text that starts and ends with a
// printable ASCII character comes back without decoding anything).
std::string_view trim_white_space(std::string_view text);

// The derived core property Alphabetic.
bool is_alphabetic(char32_t c);
// The general categories Nd, Nl and No.
bool is_numeric(char32_t c);
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

}  // namespace vel::ui
