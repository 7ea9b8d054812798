// Style value types and the parsers that read them from declaration values.
//
// Every parser is a pure function of its text and answers an absent result for
// input it does not accept; none fails in any other way. Keywords compare
// case-sensitively (colour names and hexadecimal digits excepted). A blank is a
// Unicode White_Space character. Numbers are f32 throughout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "small_vector.h"

namespace vel::ui {

// Lengths ----------------------------------------------------------------------

enum class LengthKind : std::uint32_t { Auto = 0, Px = 1, Pct = 2, Em = 3, Rem = 4 };

struct Length {
  LengthKind kind = LengthKind::Auto;
  float value = 0.0f;  // meaningless for Auto

  static constexpr Length automatic() { return {}; }
  static constexpr Length px(float v) { return {LengthKind::Px, v}; }
  static constexpr Length pct(float v) { return {LengthKind::Pct, v}; }
  static constexpr Length em(float v) { return {LengthKind::Em, v}; }
  static constexpr Length rem(float v) { return {LengthKind::Rem, v}; }
  bool is_auto() const { return kind == LengthKind::Auto; }
  bool operator==(const Length&) const = default;
};

// Colours and paints -----------------------------------------------------------

// Straight (not premultiplied) channels, nominally 0..1 but never clamped.
struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;
  bool operator==(const Color&) const = default;
};

struct GradientStop {
  Color color;
  std::optional<float> position;  // a fraction (0.5 for 50%), as parsed
  bool operator==(const GradientStop&) const = default;
};

// A linear gradient with at least two stops. 0 degrees points up, 90 right.
struct Gradient {
  float angle_deg = 180.0f;
  std::vector<GradientStop> stops;
  bool operator==(const Gradient&) const = default;
};

struct Background {
  enum class Kind : std::uint8_t { None, Color, Gradient };
  Kind kind = Kind::None;
  vel::ui::Color color;        // meaningful for Kind::Color
  vel::ui::Gradient gradient;  // meaningful for Kind::Gradient

  static Background of(vel::ui::Color c) { return {Kind::Color, c, {}}; }
  static Background of(vel::ui::Gradient g) { return {Kind::Gradient, {}, std::move(g)}; }
  bool operator==(const Background&) const = default;
};

enum class BackgroundSizeKind : std::uint32_t {
  Auto = 0,
  Cover = 1,
  Contain = 2,
  Stretch = 3,
  Px = 4
};

struct BackgroundSize {
  BackgroundSizeKind kind = BackgroundSizeKind::Auto;
  float w = 0.0f;  // Px only
  float h = 0.0f;  // Px only; -1 when only a width was given
  bool operator==(const BackgroundSize&) const = default;
};

// Keyword enumerations ---------------------------------------------------------

enum class BorderStyle : std::uint8_t { Solid = 0, Dashed = 1, Dotted = 2, None = 3 };
// Inline-block and inline-flex are Block and Flex with ComputedStyle::inline_level.
enum class DisplayKind : std::uint8_t { Block = 0, Flex = 1, Inline = 2, None = 3 };
enum class PositionKind : std::uint8_t { Static = 0, Relative = 1, Absolute = 2 };
enum class TextAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };
enum class FlexDirection : std::uint8_t { Row = 0, Column = 1, RowReverse = 2, ColumnReverse = 3 };
enum class AlignKind : std::uint8_t { Stretch = 0, Start = 1, Center = 2, End = 3, Auto = 4 };
enum class JustifyKind : std::uint8_t {
  Start = 0,
  Center = 1,
  End = 2,
  SpaceBetween = 3,
  SpaceAround = 4,
  SpaceEvenly = 5
};

// Effects ----------------------------------------------------------------------

struct BoxShadow {  // never inset
  float dx = 0.0f;
  float dy = 0.0f;
  float blur = 0.0f;  // never negative
  float spread = 0.0f;
  Color color;
  bool operator==(const BoxShadow&) const = default;
};

struct TextShadow {  // a written blur is not kept
  float dx = 0.0f;
  float dy = 0.0f;
  Color color;
  bool operator==(const TextShadow&) const = default;
};

struct TextOutline {
  float width = 0.0f;  // always > 0
  Color color;
  bool outside = false;  // drawn outside the glyphs
  bool operator==(const TextOutline&) const = default;
};

struct BackdropFilter {
  float blur = 0.0f;      // px, never negative
  float saturate = 1.0f;  // factor, never negative; 1 is unchanged
  bool operator==(const BackdropFilter&) const = default;
};

// Numbers ----------------------------------------------------------------------

// An optional sign, digits with an optional point (at least one digit), an
// optional exponent; or "inf", "infinity", "nan" in any case. No blanks.
// Out-of-range values give the infinity or zero they round to.
std::optional<float> parse_number(std::string_view text);

// An optional '+' and then only the digits 0-9 (at least one), below 2^32.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// A text ending in '%' gives the (trimmed) number before it / 100; any other
// text is read whole as a number.
std::optional<float> parse_number_or_percent(std::string_view text);

// The shortest decimal that reads back as the same f32, never in exponent
// form, without a fractional part when whole: 16, 13.28, 1.8000001, -0.
std::string plain_number_text(float v);

// Value parsers ----------------------------------------------------------------

std::optional<Length> parse_length(std::string_view text);
std::optional<Color> parse_color(std::string_view text);
std::optional<Gradient> parse_linear_gradient(std::string_view text);
std::optional<BorderStyle> parse_border_style(std::string_view word);
// The first invalid word makes the whole list invalid; no words give an empty list.
std::optional<std::vector<BorderStyle>> parse_border_styles(
    std::span<const std::string_view> words);

// Splits at blanks outside parentheses (the depth may go below zero); never
// yields an empty word. The words point into `text`.
std::vector<std::string_view> split_value_words(std::string_view text);
// The same words without allocating for the first few: for the property
// table, which splits a value for every element a declaration applies to.
class ValueWords {
 public:
  explicit ValueWords(std::string_view text);
  std::size_t size() const { return words_.size(); }
  bool empty() const { return words_.empty(); }
  std::span<const std::string_view> words() const { return words_.span(); }
  operator std::span<const std::string_view>() const { return words(); }
  std::string_view operator[](std::size_t i) const { return words_[i]; }
  auto begin() const { return words_.begin(); }
  auto end() const { return words_.end(); }
  void push_back(std::string_view word) { words_.push_back(word); }

 private:
  vel::SmallVector<std::string_view, 8> words_;
};

// Splits at commas outside parentheses; each piece trimmed, empty ones and the
// last one always kept (an empty text gives one empty piece).
std::vector<std::string_view> split_top_level_commas(std::string_view text);

std::optional<std::vector<Length>> parse_length_list(std::string_view text);
std::optional<std::vector<Length>> parse_length_words(std::span<const std::string_view> words);

// 1 to 4 values to top, right, bottom, left (corner radii: top-left,
// top-right, bottom-right, bottom-left) by the usual repetition.
template <typename T>
std::optional<std::array<T, 4>> expand_box_sides(std::span<const T> v) {
  switch (v.size()) {
    case 1:
      return std::array<T, 4>{v[0], v[0], v[0], v[0]};
    case 2:
      return std::array<T, 4>{v[0], v[1], v[0], v[1]};
    case 3:
      return std::array<T, 4>{v[0], v[1], v[2], v[1]};
    case 4:
      return std::array<T, 4>{v[0], v[1], v[2], v[3]};
    default:
      return std::nullopt;
  }
}
inline std::optional<std::array<BorderStyle, 4>> expand_border_styles(
    std::span<const BorderStyle> v) {
  return expand_box_sides(v);
}

// Auto 0, Px v, Pct 0 (against zero), Em v x font_size, Rem v x 16.
float length_px(const Length& length, float font_size);
// length_px of words[index]; absent when there is no such word or it is no length.
std::optional<float> parse_length_px(std::span<const std::string_view> words, std::size_t index,
                                     float font_size);
inline float length_px_or_zero(std::span<const std::string_view> words, std::size_t index,
                               float font_size) {
  return parse_length_px(words, index, font_size).value_or(0.0f);
}
std::array<float, 4> resolve_lengths_px(const std::array<Length, 4>& lengths, float font_size);

// The text from `pos` to the first ')' after it, trimmed; absent without one.
std::optional<std::string_view> function_argument(std::string_view text, std::size_t pos);

// The text without every ' and " at its start and its end.
std::string_view strip_quotes(std::string_view text);

}  // namespace vel::ui
