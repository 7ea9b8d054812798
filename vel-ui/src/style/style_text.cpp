/*
 * Turns computed style values into readable text and lists how one style departs from its starting
 * point. Small writers for numbers, strings, colours and lengths are combined by the writers for
 * gradients, shadows and lists. style_diff_text sits on top: it expands the field list from
 * style.h, which names a writer for each field, and calls that writer only for fields that differ.
 * The text keeps number, absent and list forms distinct, and the same values give the same text,
 * even for the unordered custom properties.
 */
#include "style/style_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "number_text.h"
#include "style/style.h"
#include "unicode.h"

namespace vel::ui {

namespace {

// Joins the pieces (a chain of operator+ on temporaries trips a false
// overlap warning of the optimiser).
std::string cat(std::initializer_list<std::string_view> pieces) {
  // Sizes are summed first so the result is allocated once. The pieces are views, often of
  // temporary strings that live until the end of the calling expression, so they must be copied
  // here and never kept.
  std::size_t size = 0;
  for (std::string_view p : pieces) size += p.size();
  std::string out;
  out.reserve(size);
  for (std::string_view p : pieces) out.append(p);
  return out;
}

// Separators go only between items, so an empty list gives just the two brackets, "[]" by default.
template <typename T, typename F>
std::string list_text(std::span<const T> items, F&& item_text, char open = '[', char close = ']') {
  std::string out(1, open);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += item_text(items[i]);
  }
  out += close;
  return out;
}

// Wrapping the number keeps an absent value apart from any present one: 1.5 gives "Some(1.5)",
// absent gives "None".
std::string optional_number_text(const std::optional<float>& v) {
  return v ? cat({"Some(", number_text(*v), ")"}) : "None";
}

// True for characters that would be invisible or would disturb the line when printed: control
// codes, the soft hyphen, zero-width and direction marks, line and paragraph separators, and the
// byte order mark.
bool needs_unicode_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

}  // namespace

// Writes a float so that it always reads as a float: plain notation from 1e-4 up to but not
// including 1e16, exponent notation outside that range.
std::string number_text(float v) {
  // Non-finite values return here, so the digit helpers below are called with finite numbers only.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0.0f ? "inf" : "-inf";
  const float mag = std::fabs(v);
  // Zero is excluded by hand because it lies below 1e-4 yet belongs in plain notation.
  if (mag >= 1e16f || (mag < 1e-4f && mag != 0.0f)) {
    // d1[.d2d3...]e[-]exponent
    const ShortestDigits d = shortest_digits(v);
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    if (d.digits.size() > 1) out.append(".").append(d.digits, 1, std::string::npos);
    out += 'e';
    // The decimal point moves to just after the first digit, so the exponent is one less than
    // point: digits "15" with point 17 give "1.5e16".
    out += std::to_string(d.point - 1);
    return out;
  }
  std::string out = plain_number_text(v);
  // Whole numbers get a fraction, so 12 is written "12.0" and cannot be mistaken for an integer.
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

// Walks the text by code point, not by byte, so that escapes apply to whole characters;
// next_code_point moves i past the one it read.
std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = next_code_point(text, i);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case 0:
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (needs_unicode_escape(c)) {
          // Sixteen bytes are enough: the longest code point, 10ffff, takes ten characters and the
          // terminator.
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else if (c == REPLACEMENT_CHARACTER) {
          append_utf8(out, c);  // an invalid sequence prints as U+FFFD
        } else {
          // Copies the source bytes of this character, from start up to the advanced i, instead of
          // encoding it again.
          out.append(text.substr(start, i - start));
        }
    }
  }
  out += '"';
  return out;
}

std::string_view bool_text(bool v) { return v ? "true" : "false"; }

std::string color_text(const Color& c) {
  return cat({"Color { r: ", number_text(c.r), ", g: ", number_text(c.g), ", b: ", number_text(c.b),
              ", a: ", number_text(c.a), " }"});
}

std::string length_text(const Length& l) {
  switch (l.kind) {
    case LengthKind::Auto:
      return "Auto";
    case LengthKind::Px:
      return cat({"Px(", number_text(l.value), ")"});
    case LengthKind::Pct:
      return cat({"Pct(", number_text(l.value), ")"});
    case LengthKind::Em:
      return cat({"Em(", number_text(l.value), ")"});
    case LengthKind::Rem:
      return cat({"Rem(", number_text(l.value), ")"});
  }
  // Reached only if kind holds no named enumerator. Leaving out a default case lets the compiler
  // warn when a new kind is not handled above.
  return "Auto";
}

// A stop is written as a pair of colour and position, with "None" for a stop that has no position.
std::string gradient_text(const Gradient& g) {
  const auto stop = [](const GradientStop& s) {
    return cat({"(", color_text(s.color), ", ", optional_number_text(s.position), ")"});
  };
  return cat({"Gradient { angle_deg: ", number_text(g.angle_deg),
              ", stops: ", list_text(std::span<const GradientStop>(g.stops), stop), " }"});
}

std::string background_text(const Background& b) {
  switch (b.kind) {
    case Background::Kind::None:
      return "None";
    case Background::Kind::Color:
      return cat({"Color(", color_text(b.color), ")"});
    case Background::Kind::Gradient:
      return cat({"Gradient(", gradient_text(b.gradient), ")"});
  }
  return "None";
}

std::string background_size_text(const BackgroundSize& s) {
  switch (s.kind) {
    case BackgroundSizeKind::Auto:
      return "Auto";
    case BackgroundSizeKind::Cover:
      return "Cover";
    case BackgroundSizeKind::Contain:
      return "Contain";
    case BackgroundSizeKind::Stretch:
      return "Stretch";
    case BackgroundSizeKind::Px:
      return cat({"Px(", number_text(s.w), ", ", number_text(s.h), ")"});
  }
  return "Auto";
}

std::string_view border_style_text(BorderStyle s) {
  switch (s) {
    case BorderStyle::Solid:
      return "Solid";
    case BorderStyle::Dashed:
      return "Dashed";
    case BorderStyle::Dotted:
      return "Dotted";
    case BorderStyle::None:
      return "None";
  }
  return "Solid";
}

// Serves margin, padding and radii alike, in the order the array stores them.
std::string lengths_text(const std::array<Length, 4>& radii) {
  return list_text(std::span<const Length>(radii), length_text);
}

std::string numbers_text(std::span<const float> values) { return list_text(values, number_text); }

// Round brackets mark this as an x, y pair rather than a list: "(0.0, 0.0)".
std::string position_text(const std::array<float, 2>& position) {
  return list_text(std::span<const float>(position), number_text, '(', ')');
}

std::string border_styles_text(const std::array<BorderStyle, 4>& styles) {
  return list_text(std::span<const BorderStyle>(styles),
                   [](BorderStyle s) { return std::string(border_style_text(s)); });
}

std::string optional_text(const std::optional<std::string>& text) {
  return text ? cat({"Some(", quoted_text(*text), ")"}) : "None";
}

std::string box_shadows_text(std::span<const BoxShadow> shadows) {
  return list_text(shadows, [](const BoxShadow& s) {
    return cat({"(", number_text(s.dx), ", ", number_text(s.dy), ", ", number_text(s.blur), ", ",
                number_text(s.spread), ", ", color_text(s.color), ")"});
  });
}

std::string text_shadows_text(std::span<const TextShadow> shadows) {
  return list_text(shadows, [](const TextShadow& s) {
    return cat({"(", number_text(s.dx), ", ", number_text(s.dy), ", ", color_text(s.color), ")"});
  });
}

// The inner brackets group width, colour and the outside flag as one value inside "Some".
std::string text_outline_text(const std::optional<TextOutline>& outline) {
  if (!outline) return "None";
  return cat({"Some((", number_text(outline->width), ", ", color_text(outline->color), ", ",
              bool_text(outline->outside), "))"});
}

// The table is indexed by the enumerator's value, so its order must match DisplayKind. The mask
// keeps the index within the four names; a fifth enumerator would wrap round to "Block".
std::string_view display_text(DisplayKind v) {
  constexpr std::string_view names[] = {"Block", "Flex", "Inline", "None"};
  return names[static_cast<std::size_t>(v) & 3];
}

// Indexed by enumerator value like display_text, but with three names a mask does not fit, so a
// range check falls back to "Static".
std::string_view position_kind_text(PositionKind v) {
  constexpr std::string_view names[] = {"Static", "Relative", "Absolute"};
  return static_cast<std::size_t>(v) < 3 ? names[static_cast<std::size_t>(v)] : "Static";
}

std::string_view text_align_text(TextAlign v) {
  constexpr std::string_view names[] = {"Left", "Center", "Right"};
  return static_cast<std::size_t>(v) < 3 ? names[static_cast<std::size_t>(v)] : "Left";
}

// Four names again, so the mask bounds the index; the order must match FlexDirection.
std::string_view flex_direction_text(FlexDirection v) {
  constexpr std::string_view names[] = {"Row", "Column", "RowReverse", "ColumnReverse"};
  return names[static_cast<std::size_t>(v) & 3];
}

std::string_view align_text(AlignKind v) {
  constexpr std::string_view names[] = {"Stretch", "Start", "Center", "End", "Auto"};
  return static_cast<std::size_t>(v) < 5 ? names[static_cast<std::size_t>(v)] : "Stretch";
}

std::string_view justify_text(JustifyKind v) {
  constexpr std::string_view names[] = {"Start",        "Center",      "End",
                                        "SpaceBetween", "SpaceAround", "SpaceEvenly"};
  return static_cast<std::size_t>(v) < 6 ? names[static_cast<std::size_t>(v)] : "Start";
}

namespace {

// A null map gives "None" and an empty one "Some([])", which matches same() treating the two as
// different.
std::string vars_text(const std::shared_ptr<const CustomProperties>& vars) {
  if (!vars) return "None";
  std::vector<std::pair<std::string_view, std::string_view>> entries(vars->begin(), vars->end());
  // An unordered_map has no fixed iteration order, so entries are sorted by name to make equal
  // maps print alike. The entries are views into the map's own strings.
  std::sort(entries.begin(), entries.end());
  std::string out = "Some([";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ", ";
    out += cat({"(", quoted_text(entries[i].first), ", ", quoted_text(entries[i].second), ")"});
  }
  return out + "])";
}

// Used for every field but vars, for which the overload below wins. Comparison follows ==, so a
// float field holding NaN always counts as different, while -0.0 and 0.0 count as equal.
template <typename T>
bool same(const T& a, const T& b) {
  return a == b;
}

// Custom properties compare by contents.
bool same(const std::shared_ptr<const CustomProperties>& a,
          const std::shared_ptr<const CustomProperties>& b) {
  // Quick exit for an element that shares its parent's map, and also the case where both are null.
  if (a == b) return true;
  // Both null was settled above, so here exactly one is missing; past this line both can be
  // dereferenced.
  if (!a || !b) return false;
  return *a == *b;
}

std::string backdrop_text(const std::optional<BackdropFilter>& b) {
  if (!b) return "None";
  return cat({"Some(BackdropFilter { blur: ", number_text(b->blur),
              ", saturate: ", number_text(b->saturate), " })"});
}

std::string four_numbers_text(const std::array<float, 4>& v) {
  return numbers_text(std::span<const float>(v));
}

}  // namespace

std::string style_diff_text(const ComputedStyle& s, const ComputedStyle& parent) {
  const ComputedStyle d;
  std::string out;
  // The value comes as a callable so that its text is built only for a field that differs.
  const auto field = [&](std::string_view name, bool differs, const auto& text) {
    if (!differs) return;
    if (!out.empty()) out += ' ';
    out += name;
    out += '=';
    out += text();
  };
// The field's own name becomes the label, and the std::string wrapper lets writers return either a
// string or a view.
#define VEL_OWN(NAME, TEXT) \
  field(#NAME, !same(s.NAME, d.NAME), [&] { return std::string(TEXT(s.NAME)); });
#define VEL_INHERITED(NAME, TEXT) \
  field(#NAME, !same(s.NAME, parent.NAME), [&] { return std::string(TEXT(s.NAME)); });
  // Output order is the order of this list, so reordering it in style.h changes the text.
  VEL_COMPUTED_STYLE_FIELDS(VEL_OWN, VEL_INHERITED)
#undef VEL_OWN
#undef VEL_INHERITED
  return out;
}

}  // namespace vel::ui
