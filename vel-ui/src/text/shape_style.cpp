/*
 * Cuts a computed style down to three values, then forwards to the shaper.
 */
#include "text/shape_style.h"

namespace vel::ui {

ShapeStyle shape_style(const ComputedStyle& style) {
  // Values are matched by position, not name.
  return {style.font_size, style.bold, style.letter_spacing};
}

ShapedRun shape_text(const FontSet& fonts, ShapeCache& cache, std::string_view text,
                     const ComputedStyle& style) {
  // The ShapeStyle argument selects the other overload, so this does not recurse.
  return shape_text(fonts, cache, text, shape_style(style));
}

}  // namespace vel::ui
