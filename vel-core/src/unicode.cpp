/*
 * Decodes, checks, repairs, searches and trims UTF-8 text, and looks code points up in sorted
 * range tables. The decoder next_code_point is the core: decode_utf8, sanitize_utf8 and
 * trim_white_space drive it with a position that it moves by at least one byte per call, so their
 * loops end. is_valid_utf8 applies the same rules in its own loop, and the two must accept the
 * same sequences, because sanitize_utf8 returns its input unchanged on the validator's word.
 * Nothing is kept between calls.
 */
#include "unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "unicode_tables.h"

namespace vel::ui {
namespace {

constexpr bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Searches for the first range that starts after `c`; as the ranges are sorted and disjoint, only
// the one before it can hold `c`. When `c` lies below the first range there is no such entry, and
// the test against `ranges` must come first to keep `it - 1` inside the table.
bool in_ranges(const unicode_tables::CodeRange* ranges, std::size_t count, char32_t c) {
  const auto* end = ranges + count;
  const auto* it =
      std::upper_bound(ranges, end, c, [](char32_t v, const auto& r) { return v < r.lo; });
  return it != ranges && c <= (it - 1)->hi;
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char b0 = s[pos];
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  // Allowed range of the second byte and the total length, by lead byte.
  unsigned char lo = 0x80, hi = 0xBF;
  int len;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // After E0 a second byte below A0 would spell a value under U+0800, which fits in two bytes;
    // after ED one above 9F would spell a surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    // The same idea for four bytes: F0 needs 90 or more to reach U+10000, and F4 needs 8F or less
    // to stay within U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return REPLACEMENT_CHARACTER;
  }
  // Keeps the payload bits of the lead byte: the mask is 1F for two bytes, 0F for three and 07 for
  // four.
  char32_t c = b0 & (0x7F >> len);
  std::size_t i = pos + 1;
  for (int k = 1; k < len; ++k, ++i) {
    if (i >= n) {
      pos = i;
      return REPLACEMENT_CHARACTER;
    }
    const unsigned char b = s[i];
    const bool ok = k == 1 ? (b >= lo && b <= hi) : is_cont(b);
    // The byte that breaks the sequence is not consumed, so the next call reads it as a lead byte.
    // E0 80 AF thus gives three replacements: E0 stops at 80, then 80 and AF are each bad leads.
    if (!ok) {
      pos = i;
      return REPLACEMENT_CHARACTER;
    }
    c = (c << 6) | (b & 0x3F);
  }
  pos = i;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = REPLACEMENT_CHARACTER;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+0E01 becomes E0 B8 81: the top four bits are 0, the middle six 38 and the low six 01.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Skip ASCII eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      // Copying into `w` allows a load from an unaligned address.
      std::memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Three-byte characters (Thai, CJK, most punctuation) in place: no overlong
    // form after E0, no surrogate after ED.
    if (c >= 0xE0 && c <= 0xEF && i + 2 < n) {
      const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      if (p[i + 1] >= lo && p[i + 1] <= hi && is_cont(p[i + 2])) {
        i += 3;
        continue;
      }
    }
    // A three-byte lead gets here only after the quick test failed, and one of the checks below
    // then returns false.
    int len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Must precede the loop, which reads up to `len` bytes from `i`.
    if (i + len > n) return false;
    for (int k = 1; k < len; ++k) {
      if (!is_cont(p[i + k])) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // No overlong form, no surrogate, nothing above U+10FFFF.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

std::string sanitize_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(bytes, pos);
    // A genuine U+FFFD in the input also takes this branch and comes out as the same three bytes.
    if (c == REPLACEMENT_CHARACTER)
      append_utf8(out, c);
    else
      out.append(bytes.substr(start, pos - start));
  }
  return out;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  // An upper bound, since each code point uses up at least one byte.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out += next_code_point(text, pos);
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  // Only a lower bound: a non-ASCII code point takes two to four bytes and may make the string
  // grow.
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  ascii_lower_in_place(out);
  return out;
}

void ascii_lower_in_place(std::string& text) {
  for (char& c : text) c = ascii_lower(c);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::size_t ascii_ifind(std::string_view text, std::string_view lower_word, std::size_t from) {
  if (lower_word.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + lower_word.size() <= text.size(); ++i) {
    // The cheap first-byte test spares most full comparisons. It folds only the text's side, so a
    // word starting with an upper-case letter would never match.
    if (ascii_lower(text[i]) == lower_word[0] &&
        ascii_iequals(text.substr(i, lower_word.size()), lower_word)) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string_view trim_white_space(std::string_view text) {
  // Most texts start and end with a printable ASCII character: nothing to decode.
  const auto plain = [](char c) { return c > 0x20 && c < 0x7F; };
  if (text.empty() || (plain(text.front()) && plain(text.back()))) return text;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t pos = start;
    const char32_t c = next_code_point(text, pos);
    if (!is_white_space(c)) break;
    start = pos;
  }
  text.remove_prefix(start);
  while (!text.empty()) {
    // Step back over at most three continuation bytes to the last code point's start.
    std::size_t start_last = text.size() - 1;
    for (int k = 0;
         k < 3 && start_last > 0 && is_cont(static_cast<unsigned char>(text[start_last])); ++k)
      --start_last;
    std::size_t pos = start_last;
    // The decoded character must also end exactly at the end of the text. In "a", space, 80 the
    // step back lands on the space, but the stray 80 after it is left over, so nothing is cut.
    if (!is_white_space(next_code_point(text, pos)) || pos != text.size()) break;
    text.remove_suffix(text.size() - start_last);
  }
  return text;
}

bool is_alphabetic(char32_t c) {
  // Setting bit 32 maps A-Z onto a-z, so one range test covers both cases.
  if (c < 0x80) return (c | 32) >= 'a' && (c | 32) <= 'z';
  return in_ranges(unicode_tables::alphabetic, unicode_tables::alphabetic_count, c);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return in_ranges(unicode_tables::numeric, unicode_tables::numeric_count, c);
}

}  // namespace vel::ui
