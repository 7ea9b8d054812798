// The property table behind the cascade: every property it knows, listed once,
// and how a declaration value of each is read and written into a style. For
// style.cpp; everyone else goes through style.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "style/style.h"

namespace vel::ui {

// Every property the table knows, once: X(id, name, reader). `reader` says how
// a value is read (ParsedValue's form follows from it). Ids keep this order:
// the properties of the four sides stand together as top, right, bottom, left.
// "-webkit-backdrop-filter" is the one other name, for BackdropFilter.
#define VEL_PROPERTIES(X)                                          \
  X(Width, "width", Length)                                        \
  X(Height, "height", Length)                                      \
  X(MinWidth, "min-width", Length)                                 \
  X(MinHeight, "min-height", Length)                               \
  X(MaxWidth, "max-width", Length)                                 \
  X(MaxHeight, "max-height", Length)                               \
  X(Top, "top", Length)                                            \
  X(Right, "right", Length)                                        \
  X(Bottom, "bottom", Length)                                      \
  X(Left, "left", Length)                                          \
  X(Inset, "inset", Sides)                                         \
  X(Margin, "margin", Sides)                                       \
  X(MarginTop, "margin-top", Length)                               \
  X(MarginRight, "margin-right", Length)                           \
  X(MarginBottom, "margin-bottom", Length)                         \
  X(MarginLeft, "margin-left", Length)                             \
  X(Padding, "padding", Sides)                                     \
  X(PaddingTop, "padding-top", Length)                             \
  X(PaddingRight, "padding-right", Length)                         \
  X(PaddingBottom, "padding-bottom", Length)                       \
  X(PaddingLeft, "padding-left", Length)                           \
  X(BoxSizing, "box-sizing", Keywords)                             \
  X(Border, "border", Border)                                      \
  X(BorderTop, "border-top", Border)                               \
  X(BorderRight, "border-right", Border)                           \
  X(BorderBottom, "border-bottom", Border)                         \
  X(BorderLeft, "border-left", Border)                             \
  X(BorderWidth, "border-width", Sides)                            \
  X(BorderStyle, "border-style", Keywords)                         \
  X(BorderColor, "border-color", Color)                            \
  X(BorderTopStyle, "border-top-style", Keywords)                  \
  X(BorderRightStyle, "border-right-style", Keywords)              \
  X(BorderBottomStyle, "border-bottom-style", Keywords)            \
  X(BorderLeftStyle, "border-left-style", Keywords)                \
  X(BorderRadius, "border-radius", Radii)                          \
  X(BorderTopLeftRadius, "border-top-left-radius", Length)         \
  X(BorderTopRightRadius, "border-top-right-radius", Length)       \
  X(BorderBottomRightRadius, "border-bottom-right-radius", Length) \
  X(BorderBottomLeftRadius, "border-bottom-left-radius", Length)   \
  X(Background, "background", Background)                          \
  X(BackgroundColor, "background-color", Background)               \
  X(BackgroundImage, "background-image", Background)               \
  X(BackgroundSize, "background-size", Keywords)                   \
  X(BackgroundPosition, "background-position", Keywords)           \
  X(Color, "color", Color)                                         \
  X(FontSize, "font-size", FontSize)                               \
  X(FontWeight, "font-weight", FontWeight)                         \
  X(Font, "font", Keywords)                                        \
  X(LineHeight, "line-height", LineHeight)                         \
  X(LetterSpacing, "letter-spacing", Length)                       \
  X(TextAlign, "text-align", Keywords)                             \
  X(WhiteSpace, "white-space", Keywords)                           \
  X(TextShadow, "text-shadow", Shadows)                            \
  X(TextOutline, "text-outline", Keywords)                         \
  X(Flex, "flex", Flex)                                            \
  X(FlexGrow, "flex-grow", Keywords)                               \
  X(FlexShrink, "flex-shrink", Keywords)                           \
  X(FlexBasis, "flex-basis", Keywords)                             \
  X(FlexDirection, "flex-direction", Keywords)                     \
  X(FlexWrap, "flex-wrap", Keywords)                               \
  X(FlexFlow, "flex-flow", Keywords)                               \
  X(AlignItems, "align-items", Keywords)                           \
  X(AlignSelf, "align-self", Keywords)                             \
  X(JustifyContent, "justify-content", Keywords)                   \
  X(Gap, "gap", Gap)                                               \
  X(RowGap, "row-gap", Gap)                                        \
  X(ColumnGap, "column-gap", Gap)                                  \
  X(Display, "display", Keywords)                                  \
  X(Position, "position", Keywords)                                \
  X(Overflow, "overflow", Keywords)                                \
  X(OverflowY, "overflow-y", Keywords)                             \
  X(Visibility, "visibility", Keywords)                            \
  X(PointerEvents, "pointer-events", Keywords)                     \
  X(Opacity, "opacity", Opacity)                                   \
  X(BoxShadow, "box-shadow", Shadows)                              \
  X(BackdropFilter, "backdrop-filter", Keywords)                   \
  X(ScrollbarColor, "scrollbar-color", Keywords)

enum class PropertyId : std::uint8_t {
#define VEL_PROPERTY_ID(id, name, reader) id,
  VEL_PROPERTIES(VEL_PROPERTY_ID)
#undef VEL_PROPERTY_ID
};

// string_view::contains arrives with C++23.
inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The property of a lower-case name; nothing for custom and unknown names.
std::optional<PropertyId> find_property(std::string_view name);

// Reads a declaration value (after var() substitution and rem rewriting).
ParsedValue parse_known_value(PropertyId prop, std::string_view value);

// Writes a value read by parse_known_value into `style`; `text` is the value
// it was read from (keyword properties read it again).
void apply_known_parsed(ComputedStyle& style, float parent_font_size, const ParsedValue& parsed,
                        std::string_view text);

// parse_known_value and apply_known_parsed in one.
void apply_value(ComputedStyle& style, float parent_font_size, PropertyId prop,
                 std::string_view text);

// Overwrites the inherited fields of `style` with the parent's.
void copy_inherited(ComputedStyle& style, const ComputedStyle& parent);

}  // namespace vel::ui
