/*
 * Reads declaration values, given as text, into numbers, lengths, colours, gradients and border
 * styles. Splitters first cut a value into words or comma pieces, which are views into the
 * caller's text and live only as long as it does; the readers then take the pieces one at a time.
 * Lengths, rgb() channels, angles and stop positions get their figures from parse_number, which
 * tries a cheap exact path before the full conversion. An absent result from a piece generally
 * makes the whole value absent. Nothing is kept between calls, so they may come in any order.
 */
#include "css/style_values.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "ascii.h"
#include "number_text.h"
#include "unicode.h"

namespace vel::ui {

namespace {

// Matches the number grammar exactly; std::from_chars alone would accept
// "nan(1)" and stop early on "1e".
bool is_number_syntax(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::string_view rest = t.substr(i);
  if (ascii_iequals(rest, "inf") || ascii_iequals(rest, "infinity") || ascii_iequals(rest, "nan"))
    return true;
  // Counts digits on both sides of the point together, so "5." and ".5" pass while "." alone does
  // not.
  std::size_t digits = 0;
  while (i < t.size() && is_ascii_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_ascii_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && is_ascii_digit(t[i])) ++i, ++exp_digits;
    // An exponent mark needs digits of its own: "1e" and "1e+" are refused here.
    if (exp_digits == 0) return false;
  }
  // Anything left over, such as a unit or a blank, makes the text no number.
  return i == t.size();
}

struct NamedColor {
  std::string_view name;
  std::uint8_t r, g, b, a;
};

// Searched from top to bottom by parse_color, which turns away texts longer than 11 characters
// beforehand. That is the length of "transparent", so a longer name added here also needs that
// limit raised.
constexpr NamedColor NAMED_COLORS[] = {
    {"red", 255, 0, 0, 255},           {"lime", 0, 255, 0, 255},
    {"blue", 0, 0, 255, 255},          {"gold", 255, 215, 0, 255},
    {"gray", 128, 128, 128, 255},      {"grey", 128, 128, 128, 255},
    {"cyan", 0, 255, 255, 255},        {"aqua", 0, 255, 255, 255},
    {"pink", 255, 192, 203, 255},      {"navy", 0, 0, 128, 255},
    {"teal", 0, 128, 128, 255},        {"white", 255, 255, 255, 255},
    {"black", 0, 0, 0, 255},           {"green", 0, 128, 0, 255},
    {"brown", 165, 42, 42, 255},       {"khaki", 240, 230, 140, 255},
    {"yellow", 255, 255, 0, 255},      {"orange", 255, 165, 0, 255},
    {"silver", 192, 192, 192, 255},    {"purple", 128, 0, 128, 255},
    {"tomato", 255, 99, 71, 255},      {"magenta", 255, 0, 255, 255},
    {"fuchsia", 255, 0, 255, 255},     {"crimson", 220, 20, 60, 255},
    {"skyblue", 135, 206, 235, 255},   {"darkred", 139, 0, 0, 255},
    {"orangered", 255, 69, 0, 255},    {"limegreen", 50, 205, 50, 255},
    {"dodgerblue", 30, 144, 255, 255}, {"transparent", 0, 0, 0, 0},
};

float byte_channel(int v) { return static_cast<float>(v) / 255.0f; }

std::optional<Color> parse_hex_color(std::string_view h) {
  int d[8] = {};
  // The length check has to come before the loop, because `d` holds eight digits at most.
  if (h.size() != 3 && h.size() != 4 && h.size() != 6 && h.size() != 8) return std::nullopt;
  for (std::size_t i = 0; i < h.size(); ++i) {
    d[i] = hex_digit_value(h[i]);
    if (d[i] < 0) return std::nullopt;
  }
  if (h.size() <= 4) {
    // A single digit stands for itself doubled, and 17 = 16 + 1 does that: "f80" gives 15 * 17 =
    // 255, 8 * 17 = 136 and 0, the same as "ff8800".
    Color c{byte_channel(d[0] * 17), byte_channel(d[1] * 17), byte_channel(d[2] * 17), 1.0f};
    if (h.size() == 4) c.a = byte_channel(d[3] * 17);
    return c;
  }
  Color c{byte_channel(d[0] * 16 + d[1]), byte_channel(d[2] * 16 + d[3]),
          byte_channel(d[4] * 16 + d[5]), 1.0f};
  if (h.size() == 8) c.a = byte_channel(d[6] * 16 + d[7]);
  return c;
}

// An rgb() piece: "N%" gives N / 100, anything else N / `scale`.
std::optional<float> rgb_piece(std::string_view piece, float scale) {
  // A percentage ignores `scale`: "50%" is 0.5 for a colour channel and for alpha alike, while
  // "51" is 0.2 at scale 255. Results are not clamped, so "510" gives 2.
  if (piece.ends_with("%")) {
    const auto n = parse_number(piece.substr(0, piece.size() - 1));
    if (!n) return std::nullopt;
    return *n / 100.0f;
  }
  const auto n = parse_number(piece);
  if (!n) return std::nullopt;
  return *n / scale;
}

// Sets `len` in both outcomes: the width of the separator, or the one byte to step when there is
// none. Callers advance by it either way, so it must never be left at 0.
bool is_rgb_separator(std::string_view text, std::size_t pos, std::size_t& len) {
  if (text[pos] == ',' || text[pos] == '/') {
    len = 1;
    return true;
  }
  len = white_space_at(text, pos);
  if (len != 0) return true;
  len = 1;  // no separator starts inside a character: stepping by bytes finds the same ones
  return false;
}

// Reads the pieces between "(" and the first ")" without copying: commas,
// slashes and blanks all separate.
std::optional<Color> parse_rgb_color(std::string_view t) {
  const std::size_t open = t.find('(');
  const std::size_t close = t.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return std::nullopt;
  const std::string_view inner = t.substr(open + 1, close - open - 1);
  std::string_view pieces[4];
  std::size_t count = 0;
  std::size_t i = 0;
  // Stops after four pieces and ignores what follows. Runs of separators yield no empty pieces, so
  // "255, 0, 0 / 50%" gives exactly "255", "0", "0" and "50%".
  while (i < inner.size() && count < 4) {
    std::size_t len = 1;
    if (is_rgb_separator(inner, i, len)) {
      i += len;
      continue;
    }
    const std::size_t start = i;
    while (i < inner.size() && !is_rgb_separator(inner, i, len)) i += len;
    pieces[count++] = inner.substr(start, i - start);
  }
  if (count < 3) return std::nullopt;
  Color c{0.0f, 0.0f, 0.0f, 1.0f};
  float* channels[3] = {&c.r, &c.g, &c.b};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto v = rgb_piece(pieces[k], 255.0f);
    if (!v) return std::nullopt;
    *channels[k] = *v;
  }
  // Without a fourth piece alpha stays at the 1 set above. The function's name plays no part in
  // this, so "rgb(" and "rgba(" read alike.
  if (count == 4) {
    const auto v = rgb_piece(pieces[3], 1.0f);
    if (!v) return std::nullopt;
    c.a = *v;
  }
  return c;
}

}  // namespace

namespace {

// Up to seven digits with at most ten after the point: the digits as an
// integer and the power of ten are both exact in f32, so one division rounds
// exactly as a full decimal conversion would.
std::optional<float> short_decimal(std::string_view t) {
  // Seven digits reach 9,999,999, below 2^24 = 16,777,216, up to which f32 holds every integer.
  // The largest power, 10^10, is 2^10 * 9,765,625, whose odd factor also fits in 24 bits. Raising
  // either limit would break the exactness the division relies on.
  static constexpr float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                     1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  std::size_t i = 0;
  const bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) ++i;
  std::uint32_t mantissa = 0;
  int digits = 0;
  int fraction = -1;  // digits after the point; -1 without a point
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (is_ascii_digit(c)) {
      // Leading zeros count as digits too. An absent result from this function means only "not a
      // short decimal"; parse_number then goes on to the full grammar.
      if (++digits > 7) return std::nullopt;
      mantissa = mantissa * 10 + static_cast<std::uint32_t>(c - '0');
      if (fraction >= 0) ++fraction;
    } else if (c == '.' && fraction < 0) {
      fraction = 0;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || fraction > 10) return std::nullopt;
  // "1.25" arrives here as mantissa 125 with fraction 2, so 125 / 100. The range check above keeps
  // the index inside `powers`.
  const float v = static_cast<float>(mantissa) / powers[fraction < 0 ? 0 : fraction];
  // The sign is applied last so that "-0" keeps its negative zero.
  return negative ? -v : v;
}

}  // namespace

std::optional<float> parse_number(std::string_view text) {
  if (const auto quick = short_decimal(text)) return quick;
  if (!is_number_syntax(text)) return std::nullopt;
  const bool negative = !text.empty() && text[0] == '-';
  // std::from_chars takes no leading '+', so either sign is cut off here and a minus is put back
  // at the end.
  const std::string_view body =
      (!text.empty() && (text[0] == '+' || text[0] == '-')) ? text.substr(1) : text;
  float v = 0.0f;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  // On this error from_chars leaves `v` untouched, so the value has to be found another way.
  if (r.ec == std::errc::result_out_of_range) {
    // Rounds to an infinity or to zero; the double reading tells which.
    double d = 0.0;
    // "1e-50" is too small for f32 but an ordinary double, and narrowing it gives 0.
    const auto rd = std::from_chars(body.data(), body.data() + body.size(), d);
    if (rd.ec == std::errc()) {
      v = static_cast<float>(d);
    } else {
      // Out of range even for a double, so the exponent's sign decides: "1e-400" becomes zero,
      // "1e400" infinity.
      const std::size_t e = body.find_first_of("eE");
      const bool tiny = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
      v = tiny ? 0.0f : std::numeric_limits<float>::infinity();
    }
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so `v` is below 2^32 before the next multiplication and the 64-bit
    // sum cannot wrap, however long the text is.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::optional<float> parse_number_or_percent(std::string_view text) {
  if (text.ends_with("%")) {
    // Blanks are trimmed only on this branch: "50 %" gives 0.5, whereas " 50" without a percent
    // sign is refused by parse_number.
    const auto n = parse_number(trim_white_space(text.substr(0, text.size() - 1)));
    if (!n) return std::nullopt;
    return *n / 100.0f;
  }
  return parse_number(text);
}

std::string plain_number_text(float v) {
  // NaN is the one value unequal to itself. It and the infinities have no decimal digits, so they
  // must be dealt with before shortest_digits.
  if (v != v) return "NaN";
  if (v == std::numeric_limits<float>::infinity()) return "inf";
  if (v == -std::numeric_limits<float>::infinity()) return "-inf";
  const ShortestDigits d = shortest_digits(v);
  return (d.negative ? "-" : "") + plain_decimal(d.digits, d.point);
}

std::optional<Length> parse_length(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  if (t == "auto") return Length::automatic();
  if (t == "0") return Length::px(0.0f);
  // A number without a unit stays Px, so "12" reads as 12 pixels.
  LengthKind kind = LengthKind::Px;
  std::size_t unit = 0;
  // "rem" before "em": both end in "em".
  if (t.ends_with("px"))
    kind = LengthKind::Px, unit = 2;
  else if (t.ends_with("%"))
    kind = LengthKind::Pct, unit = 1;
  else if (t.ends_with("rem"))
    kind = LengthKind::Rem, unit = 3;
  else if (t.ends_with("em"))
    kind = LengthKind::Em, unit = 2;
  // With no unit found the whole text goes to parse_number, which refuses unknown units such as
  // "3pt". A percentage is kept as written: "50%" becomes Pct 50, not 0.5.
  const auto n = parse_number(trim_white_space(t.substr(0, t.size() - unit)));
  if (!n) return std::nullopt;
  return Length{kind, *n};
}

std::optional<Color> parse_color(std::string_view text) {
  // Compared without lower-casing a copy: hex digits, "rgb" and the names
  // are matched case-insensitively in place, and the numbers inside rgb()
  // read the same in either case.
  const std::string_view t = trim_white_space(text);
  // Must come first, since the tests below read t[0].
  if (t.empty()) return std::nullopt;
  if (t[0] == '#') return parse_hex_color(t.substr(1));
  if (t.size() >= 3 && ascii_iequals(t.substr(0, 3), "rgb")) return parse_rgb_color(t);
  if (t.size() > 11 || !((t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z'))) {
    return std::nullopt;  // no name is that long or starts so
  }
  for (const NamedColor& n : NAMED_COLORS) {
    if (ascii_iequals(n.name, t))
      return Color{byte_channel(n.r), byte_channel(n.g), byte_channel(n.b), byte_channel(n.a)};
  }
  return std::nullopt;
}

std::optional<Gradient> parse_linear_gradient(std::string_view text) {
  constexpr std::string_view prefix = "linear-gradient(";
  const std::string_view t = trim_white_space(text);
  if (!t.starts_with(prefix) || t.size() <= prefix.size() || t.back() != ')') return std::nullopt;
  // Commas inside parentheses do not split, so "rgb(1, 2, 3) 20%, red" gives two pieces. There is
  // at least one piece even for empty arguments, which makes pieces[0] valid below.
  const std::vector<std::string_view> pieces =
      split_top_level_commas(t.substr(prefix.size(), t.size() - prefix.size() - 1));
  Gradient g;
  std::size_t first_stop = 0;
  // Lower-cased so that "45DEG" and "To Right" are understood. If this piece turns out to be a
  // colour, the loop below reads the original text instead.
  const std::string head = ascii_lower(pieces[0]);
  if (head.size() > 2) {
    if (head.ends_with("deg")) {
      const auto n =
          parse_number(trim_white_space(std::string_view(head).substr(0, head.size() - 3)));
      if (!n) return std::nullopt;
      g.angle_deg = *n;
      first_stop = 1;
    } else if (head.starts_with("to ")) {
      struct Direction {
        std::string_view rest;
        float angle;
      };
      // Corners have fixed angles, whatever the shape of the box. Both word orders are listed
      // because the comparison is on the whole text.
      static constexpr Direction directions[] = {
          {"top", 0.0f},
          {"right", 90.0f},
          {"bottom", 180.0f},
          {"left", 270.0f},
          {"top right", 45.0f},
          {"right top", 45.0f},
          {"bottom right", 135.0f},
          {"right bottom", 135.0f},
          {"bottom left", 225.0f},
          {"left bottom", 225.0f},
          {"top left", 315.0f},
          {"left top", 315.0f},
      };
      const std::string_view rest = trim_white_space(std::string_view(head).substr(3));
      for (const Direction& d : directions) {
        if (d.rest == rest) g.angle_deg = d.angle;
      }
      // The piece is used up as a direction even when no entry matched; the angle then stays at
      // its default of 180.
      first_stop = 1;
    }
  }
  for (std::size_t i = first_stop; i < pieces.size(); ++i) {
    const std::vector<std::string_view> words = split_value_words(pieces[i]);
    if (words.empty()) return std::nullopt;
    const auto color = parse_color(words[0]);
    if (!color) return std::nullopt;
    GradientStop stop{*color, std::nullopt};
    // "red 50%" sets the position to 0.5. A second word that is no percentage leaves the position
    // absent and does not reject the gradient; further words are not looked at.
    if (words.size() >= 2 && words[1].ends_with("%")) {
      if (const auto n = parse_number(words[1].substr(0, words[1].size() - 1)))
        stop.position = *n / 100.0f;
    }
    g.stops.push_back(stop);
  }
  if (g.stops.size() < 2) return std::nullopt;
  return g;
}

std::optional<BorderStyle> parse_border_style(std::string_view word) {
  // BorderStyle has no kinds of its own for these, so they share Solid.
  if (word == "solid" || word == "double" || word == "groove" || word == "ridge" ||
      word == "inset" || word == "outset") {
    return BorderStyle::Solid;
  }
  if (word == "dashed") return BorderStyle::Dashed;
  if (word == "dotted") return BorderStyle::Dotted;
  // None is a valid answer and differs from the absent result, which marks an unknown word.
  if (word == "none" || word == "hidden") return BorderStyle::None;
  return std::nullopt;
}

std::optional<std::vector<BorderStyle>> parse_border_styles(
    std::span<const std::string_view> words) {
  std::vector<BorderStyle> out;
  out.reserve(words.size());
  for (std::string_view w : words) {
    const auto s = parse_border_style(w);
    if (!s) return std::nullopt;
    out.push_back(*s);
  }
  return out;
}

namespace {

// Blank-separated words; blanks inside parentheses do not split.
template <typename Words>
void split_words(std::string_view text, Words& words) {
  // Blanks split only at depth exactly 0: "1px rgb(0, 0, 0) solid" gives three words. A stray ')'
  // takes the depth to -1 and stops splitting until a '(' brings it back, so "a) b c" is one word.
  long depth = 0;
  std::size_t start = 0;  // of the current word
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (depth == 0) {
      if (const std::size_t len = white_space_at(text, i)) {
        // The test drops the empty words that leading or repeated blanks would produce.
        if (i > start) words.push_back(text.substr(start, i - start));
        i += len;
        start = i;
        continue;
      }
    }
    if (c == '(')
      ++depth;
    else if (c == ')')
      --depth;
    ++i;
  }
  // The last word has no blank after it to end it. When the text ends in a blank, `start` equals
  // the size and nothing is added.
  if (text.size() > start) words.push_back(text.substr(start));
}

}  // namespace

std::vector<std::string_view> split_value_words(std::string_view text) {
  std::vector<std::string_view> words;
  split_words(text, words);
  return words;
}

// Passes itself as the word sink, which works because split_words needs nothing but push_back. The
// words are views, so `text` must outlive this object.
ValueWords::ValueWords(std::string_view text) { split_words(text, *this); }

std::vector<std::string_view> split_top_level_commas(std::string_view text) {
  std::vector<std::string_view> pieces;
  long depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(')
      ++depth;
    else if (c == ')')
      --depth;
    else if (c == ',' && depth == 0) {
      pieces.push_back(trim_white_space(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  // Added unconditionally, so the result is never empty; parse_linear_gradient depends on that.
  // "a,,b" gives "a", "" and "b".
  pieces.push_back(trim_white_space(text.substr(start)));
  return pieces;
}

std::optional<std::vector<Length>> parse_length_words(std::span<const std::string_view> words) {
  std::vector<Length> out;
  out.reserve(words.size());
  for (std::string_view w : words) {
    // One word that is no length discards the whole list: "4px 2em" gives two lengths, "4px solid"
    // none.
    const auto l = parse_length(w);
    if (!l) return std::nullopt;
    out.push_back(*l);
  }
  return out;
}

std::optional<std::vector<Length>> parse_length_list(std::string_view text) {
  return parse_length_words(split_value_words(text));
}

float length_px(const Length& length, float font_size) {
  switch (length.kind) {
    case LengthKind::Px:
      return length.value;
    case LengthKind::Em:
      return length.value * font_size;
    case LengthKind::Rem:
      // Rem ignores `font_size`: at a font size of 20, "2rem" is 32 while "2em" is 40.
      return length.value * 16.0f;
    case LengthKind::Auto:
    case LengthKind::Pct:
      // There is no reference size here to take a percentage of, so callers that need one must
      // check the kind before calling.
      break;
  }
  return 0.0f;
}

std::optional<float> parse_length_px(std::span<const std::string_view> words, std::size_t index,
                                     float font_size) {
  // Asking past the end is allowed, which lets callers probe for optional trailing words without
  // checking the count.
  if (index >= words.size()) return std::nullopt;
  const auto l = parse_length(words[index]);
  if (!l) return std::nullopt;
  return length_px(*l, font_size);
}

std::array<float, 4> resolve_lengths_px(const std::array<Length, 4>& lengths, float font_size) {
  return {length_px(lengths[0], font_size), length_px(lengths[1], font_size),
          length_px(lengths[2], font_size), length_px(lengths[3], font_size)};
}

std::optional<std::string_view> function_argument(std::string_view text, std::size_t pos) {
  // substr would throw for a position beyond the end, so this is ruled out first.
  if (pos > text.size()) return std::nullopt;
  // Nesting is not counted; the first ')' ends the argument. For "blur(4px)" and position 5 the
  // result is "4px".
  const std::size_t close = text.find(')', pos);
  if (close == std::string_view::npos) return std::nullopt;
  return trim_white_space(text.substr(pos, close - pos));
}

std::string_view strip_quotes(std::string_view text) {
  // The ends are stripped independently and need not pair up, while quotes further in stay. A text
  // of quotes alone is used up by the first loop, hence the emptiness test in the second.
  const auto quote = [](char c) { return c == '\'' || c == '"'; };
  while (!text.empty() && quote(text.front())) text.remove_prefix(1);
  while (!text.empty() && quote(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace vel::ui
