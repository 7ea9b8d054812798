// Shaping a text in a computed style: the bridge between the cascade and the
// shaper, which knows only its own ShapeStyle. It sits above both (style/ and
// font/ never include each other's side of it).
#pragma once

#include <string_view>

#include "font/mod.h"
#include "font/shape.h"
#include "style/style.h"

namespace vel::ui {

// What shaping reads of a computed style.
ShapeStyle shape_style(const ComputedStyle& style);

// shape_text with the style's font size, weight and letter spacing.
ShapedRun shape_text(const FontSet& fonts, ShapeCache& cache, std::string_view text,
                     const ComputedStyle& style);

}  // namespace vel::ui
