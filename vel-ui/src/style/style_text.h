// Text forms of style values, for change detection: equal values give equal
// texts and different values different ones (-0.0 and 0.0 included). The
// texts are never parsed back.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "css/style_values.h"

namespace vel::ui {

// The shortest decimal that reads back as the same f32, always with a
// fractional part (16.0, -0.0); exponent form from 1e16 up and below 1e-4
// (1e-5, 1.5e20); "NaN", "inf", "-inf".
std::string number_text(float v);

// The text in quotation marks with \\ \" \0 \t \r \n escapes and \u{hex} for
// other control characters.
std::string quoted_text(std::string_view text);

std::string_view bool_text(bool v);
std::string color_text(const Color& c);
std::string length_text(const Length& l);
std::string gradient_text(const Gradient& g);
std::string background_text(const Background& b);
std::string background_size_text(const BackgroundSize& s);
std::string_view border_style_text(BorderStyle s);
std::string lengths_text(const std::array<Length, 4>& radii);
std::string numbers_text(std::span<const float> values);          // [a, b, ...]
std::string position_text(const std::array<float, 2>& position);  // (x, y)
std::string border_styles_text(const std::array<BorderStyle, 4>& styles);
std::string optional_text(const std::optional<std::string>& text);
std::string box_shadows_text(std::span<const BoxShadow> shadows);
std::string text_shadows_text(std::span<const TextShadow> shadows);
std::string text_outline_text(const std::optional<TextOutline>& outline);

// Variant names of the keyword enumerations.
std::string_view display_text(DisplayKind v);
std::string_view position_kind_text(PositionKind v);
std::string_view text_align_text(TextAlign v);
std::string_view flex_direction_text(FlexDirection v);
std::string_view align_text(AlignKind v);
std::string_view justify_text(JustifyKind v);

struct ComputedStyle;

// "name=value" for every field of `style` that differs, separated by blanks, in
// field order: non-inherited fields against the element defaults, inherited
// ones (vars by contents, sorted by name) against `parent`. For tests and tools.
std::string style_diff_text(const ComputedStyle& style, const ComputedStyle& parent);

}  // namespace vel::ui
