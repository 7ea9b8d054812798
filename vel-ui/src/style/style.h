// Computed styles and the cascade.
//
// Every arena slot of the document has one ComputedStyle. The cascade fills
// them afresh for a whole subtree: per-tag defaults, inheritance, matched rules
// by specificity and source order, the "style" attribute, !important, custom
// properties with var() substitution, rem rewriting and a few fix-ups. Nothing
// here can fail on page input: unknown properties and invalid values are
// skipped, an unresolvable var() drops its declaration.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "css/css.h"
#include "css/style_values.h"
#include "dom/dom.h"

namespace vel::ui {

// Custom properties in force for an element: lower-case "--name" -> value text.
// Shared between an element and the descendants that declare none of their
// own; never changed once attached to a style.
using CustomProperties = std::unordered_map<std::string, std::string>;

// The fields of ComputedStyle that copy as plain bytes, kept apart so that a
// style copy (every text node and every shared style takes one) moves them as
// one block. Readers see them as ComputedStyle's own.
struct StyleScalars {
  // Not inherited.
  DisplayKind display = DisplayKind::Block;
  bool inline_level = false;  // inline-block or inline-flex
  PositionKind position = PositionKind::Static;
  bool border_box = false;
  Length top, right, bottom, left;
  Length width, height;
  Length min_width, min_height, max_width, max_height;  // Auto = no limit
  std::array<Length, 4> margin{Length::px(0.0f), Length::px(0.0f), Length::px(0.0f),
                               Length::px(0.0f)};
  std::array<Length, 4> padding{Length::px(0.0f), Length::px(0.0f), Length::px(0.0f),
                                Length::px(0.0f)};
  std::array<float, 4> border_widths{0.0f, 0.0f, 0.0f, 0.0f};  // top, right, bottom, left; px
  std::array<BorderStyle, 4> border_styles{BorderStyle::Solid, BorderStyle::Solid,
                                           BorderStyle::Solid, BorderStyle::Solid};
  Color border_color{0.0f, 0.0f, 0.0f, 1.0f};
  // top-left, top-right, bottom-right, bottom-left
  std::array<Length, 4> radii{Length::px(0.0f), Length::px(0.0f), Length::px(0.0f),
                              Length::px(0.0f)};
  BackgroundSize background_size;
  std::array<float, 2> background_position{0.0f, 0.0f};  // x, y px
  bool background_centered = false;
  bool clip = false;    // overflow other than visible
  bool scroll = false;  // overflow scroll or auto
  bool flex_wrap = false;
  float opacity = 1.0f;
  std::optional<BackdropFilter> backdrop;
  Color scrollbar_color{0.0f, 0.0f, 0.0f, 0.35f};
  FlexDirection flex_direction = FlexDirection::Row;
  AlignKind align_items = AlignKind::Stretch;
  AlignKind align_self = AlignKind::Auto;  // Auto defers to the container
  JustifyKind justify_content = JustifyKind::Start;
  float flex_grow = 0.0f;
  float flex_shrink = 1.0f;
  Length flex_basis;
  float row_gap = 0.0f;
  float column_gap = 0.0f;

  // Inherited.
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  float font_size = 16.0f;           // px; the em base
  float root_font_size = 16.0f;      // px; the rem base, set from the html element's font_size
  float letter_spacing = 0.0f;       // px
  std::optional<float> line_height;  // factor of font_size; absent = normal
  bool bold = false;
  TextAlign text_align = TextAlign::Left;
  bool no_wrap = false;
  bool visible = true;
  bool pointer_events = true;
  std::optional<TextOutline> text_outline;

  bool operator==(const StyleScalars&) const = default;
};

// Default member values are the initial style of the document node; for an
// element, the non-inherited fields start at these values too, and the
// inherited ones (from `color` on in VEL_COMPUTED_STYLE_FIELDS) start as the
// parent's.
struct ComputedStyle : StyleScalars {
  // Not inherited.
  Background background;
  std::optional<std::string> background_image;  // url() path as written
  std::vector<BoxShadow> box_shadows;

  // Inherited.
  std::vector<TextShadow> text_shadows;
  std::shared_ptr<const CustomProperties> vars;

  bool operator==(const ComputedStyle&) const = default;
};

// Every field of ComputedStyle once, in order: OWN(name, text) for the fields
// an element starts with at their defaults, INHERITED(name, text) for those it
// takes from its parent; `text` writes the value for style_diff_text. The
// inherited copy and the diff text follow from this list, and a check beside
// the copy keeps it as long as the struct.
#define VEL_COMPUTED_STYLE_FIELDS(OWN, INHERITED) \
  OWN(display, display_text)                      \
  OWN(inline_level, bool_text)                    \
  OWN(position, position_kind_text)               \
  OWN(top, length_text)                           \
  OWN(right, length_text)                         \
  OWN(bottom, length_text)                        \
  OWN(left, length_text)                          \
  OWN(width, length_text)                         \
  OWN(height, length_text)                        \
  OWN(min_width, length_text)                     \
  OWN(min_height, length_text)                    \
  OWN(max_width, length_text)                     \
  OWN(max_height, length_text)                    \
  OWN(margin, lengths_text)                       \
  OWN(padding, lengths_text)                      \
  OWN(border_widths, four_numbers_text)           \
  OWN(border_styles, border_styles_text)          \
  OWN(border_color, color_text)                   \
  OWN(radii, lengths_text)                        \
  OWN(border_box, bool_text)                      \
  OWN(background, background_text)                \
  OWN(background_image, optional_text)            \
  OWN(background_size, background_size_text)      \
  OWN(background_position, position_text)         \
  OWN(background_centered, bool_text)             \
  OWN(box_shadows, box_shadows_text)              \
  OWN(opacity, number_text)                       \
  OWN(backdrop, backdrop_text)                    \
  OWN(clip, bool_text)                            \
  OWN(scroll, bool_text)                          \
  OWN(scrollbar_color, color_text)                \
  OWN(flex_direction, flex_direction_text)        \
  OWN(flex_wrap, bool_text)                       \
  OWN(flex_grow, number_text)                     \
  OWN(flex_shrink, number_text)                   \
  OWN(flex_basis, length_text)                    \
  OWN(align_items, align_text)                    \
  OWN(align_self, align_text)                     \
  OWN(justify_content, justify_text)              \
  OWN(row_gap, number_text)                       \
  OWN(column_gap, number_text)                    \
  INHERITED(color, color_text)                    \
  INHERITED(font_size, number_text)               \
  INHERITED(root_font_size, number_text)          \
  INHERITED(bold, bool_text)                      \
  INHERITED(letter_spacing, number_text)          \
  INHERITED(line_height, optional_number_text)    \
  INHERITED(text_align, text_align_text)          \
  INHERITED(no_wrap, bool_text)                   \
  INHERITED(text_shadows, text_shadows_text)      \
  INHERITED(text_outline, text_outline_text)      \
  INHERITED(visible, bool_text)                   \
  INHERITED(pointer_events, bool_text)            \
  INHERITED(vars, vars_text)

// The style of the document node, detached nodes and free slots.
inline ComputedStyle initial_style() { return ComputedStyle{}; }

// An element's starting style: the defaults, with every inherited field taken
// from `parent` (`vars` shares the parent's map).
ComputedStyle inherit_from(const ComputedStyle& parent);

// One selector of the sheet with the index of its rule.
using IndexedSelector = SelectorIndex::Entry;

// The sheet's selectors: rules in order, and within each rule its selectors in order.
std::vector<IndexedSelector> index_selectors(const Stylesheet& rules);

// The sharing cache keeps each element's matched-rule list for comparison; it
// holds at most this many entries per arena slot in all, so a page whose
// elements each match many rules and never share costs no more than that.
// Past the allowance, elements still take styles the cache already holds but
// add none.
inline constexpr std::size_t SHARE_CACHE_RULES_PER_NODE = 16;

struct CascadeOptions {
  // Elements with the same parent style, tag, "style" and "hidden" attributes
  // and matched rules take a copy of the first one's style. The result is the
  // same either way; off is the plain path the tests compare against.
  bool share_styles = true;
  // Matching through per-element facts read once (style/rule_match.h); off
  // is the plain matcher. Same answers either way.
  bool fast_matching = true;
  // When set, receives the number of elements that took a shared style.
  std::size_t* shared_count = nullptr;
  // When set, receives the number of matched-rule entries the sharing cache held.
  std::size_t* share_cache_rules = nullptr;
};

// Computes the styles of every node below `node` (not of `node` itself) into
// `styles`, which holds one entry per arena slot. Iterative: any depth is fine.
void compute_styles(const Dom& dom, NodeId node, const Stylesheet& rules,
                    std::span<const IndexedSelector> selectors, std::vector<ComputedStyle>& styles,
                    const PseudoState& pseudo_state, const CascadeOptions& options = {});

// The property table: writes what `declaration` (already resolved) means into
// `style`. Unknown names do nothing.
void apply_property(ComputedStyle& style, float parent_font_size, const Declaration& declaration);

// A property the table knows (listed in style/properties.h).
enum class PropertyId : std::uint8_t;

// A declaration value read once, for applying to many elements: the cascade
// reads each rule's values once instead of once per element they reach.
// apply_parsed(style, f, parse_property_value(name, value), value) does
// exactly what apply_property does with that declaration; the value must be
// the same text (it is read again for properties kept as text).
struct ParsedValue {
  // Cheap keyword properties: kept as text and read when applied.
  struct Keywords {};
  // One length (absent: not a length).
  struct LengthValue {
    std::optional<Length> length;
  };
  // The four sides or corners (absent: not 1 to 4 lengths).
  struct SidesValue {
    std::optional<std::array<Length, 4>> sides;
  };
  struct ColorValue {
    std::optional<Color> color;
  };
  // A border shorthand: the last width, style and colour written.
  struct BorderValue {
    std::optional<Length> width;
    std::optional<Color> color;
    BorderStyle style = BorderStyle::Solid;
    bool none = false;  // "none" or "hidden": no width
  };
  struct BackgroundValue {
    enum class Image : std::uint8_t { Keep, Set, Reset };
    Image image_action = Image::Keep;
    std::optional<std::string> image;  // for Image::Set
    bool centered = false;             // sets background_centered
    std::optional<Background> background;
  };
  struct Shadow {
    std::vector<Length> lengths;
    Color color;
    bool inset = false;
  };
  struct ShadowsValue {
    std::vector<Shadow> shadows;
  };
  struct FontSizeValue {
    enum class Op : std::uint8_t { Px, TimesParent, PercentOfParent };
    Op op = Op::Px;
    float number = 0.0f;
  };
  struct FontWeightValue {
    bool bold = false;
  };
  struct LineHeightValue {
    enum class Op : std::uint8_t { Factor, PxOfFontSize, Normal };
    Op op = Op::Normal;
    float number = 0.0f;
  };
  struct OpacityValue {
    float opacity = 1.0f;  // clamped to 0..1
  };
  // The flex shorthand's parts that it writes.
  struct FlexValue {
    std::optional<float> grow, shrink;
    std::optional<Length> basis;
  };
  // Row and column gaps as written (a second one only for "gap").
  struct GapValue {
    std::optional<Length> first, second;
  };
  // monostate: an unknown property, or a value dropped; does nothing. The
  // optional forms are absent when the value was not readable.
  using Form =
      std::variant<std::monostate, Keywords, LengthValue, SidesValue, ColorValue, BorderValue,
                   BackgroundValue, ShadowsValue, std::optional<FontSizeValue>,
                   std::optional<FontWeightValue>, std::optional<LineHeightValue>,
                   std::optional<OpacityValue>, FlexValue, GapValue>;

  PropertyId prop{};
  Form form;
};
ParsedValue parse_property_value(std::string_view name, std::string_view value);
void apply_parsed(ComputedStyle& style, float parent_font_size, const ParsedValue& parsed,
                  std::string_view value);

// Replaces every var(--name[, fallback]) reference. Fails (absent) on a
// malformed reference, a missing name without fallback, or fallbacks nested
// deeper than 16. Found values are inserted as stored, not substituted again.
// A result longer than MAX_SUBSTITUTED_BYTES fails too: custom properties
// that each refer to the previous one twice would otherwise double in size
// at every step.
inline constexpr std::size_t MAX_SUBSTITUTED_BYTES = 65536;
using VarLookup = std::function<std::optional<std::string>(std::string_view lower_name)>;
std::optional<std::string> substitute_vars(std::string_view text, const VarLookup& lookup,
                                           std::uint32_t depth);

// Replaces every number directly followed by "rem" with number x base as "{}px".
std::string rewrite_rem(std::string_view text, float base);

// Exact lookup; an absent map or name gives nothing.
std::optional<std::string> lookup_custom_property(const CustomProperties* map,
                                                  std::string_view name);

}  // namespace vel::ui
