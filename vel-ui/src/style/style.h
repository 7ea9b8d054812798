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
#include <vector>

#include "css/css.h"
#include "dom/dom.h"
#include "css/style_values.h"

namespace vel::ui {

// Custom properties in force for an element: lower-case "--name" -> value text.
// Shared between an element and the descendants that declare none of their
// own; never changed once attached to a style.
using CustomProperties = std::unordered_map<std::string, std::string>;

// Default member values are the initial style of the document node; for an
// element, the non-inherited fields start at these values too, and the
// inherited ones (from `color` on) start as the parent's.
struct ComputedStyle {
  // Not inherited.
  DisplayKind display = DisplayKind::Block;
  bool inline_level = false;  // inline-block or inline-flex
  PositionKind position = PositionKind::Static;
  Length top, right, bottom, left;
  Length width, height;
  Length min_width, min_height, max_width, max_height;  // Auto = no limit
  std::array<Length, 4> margin{Length::px(0.0f), Length::px(0.0f), Length::px(0.0f), Length::px(0.0f)};
  std::array<Length, 4> padding{Length::px(0.0f), Length::px(0.0f), Length::px(0.0f), Length::px(0.0f)};
  std::array<float, 4> border_widths{0.0f, 0.0f, 0.0f, 0.0f};  // top, right, bottom, left; px
  std::array<BorderStyle, 4> border_styles{BorderStyle::Solid, BorderStyle::Solid, BorderStyle::Solid,
                                           BorderStyle::Solid};
  Color border_color{0.0f, 0.0f, 0.0f, 1.0f};
  // top-left, top-right, bottom-right, bottom-left
  std::array<Length, 4> radii{Length::px(0.0f), Length::px(0.0f), Length::px(0.0f), Length::px(0.0f)};
  bool border_box = false;
  Background background;
  std::optional<std::string> background_image;  // url() path as written
  BackgroundSize background_size;
  std::array<float, 2> background_position{0.0f, 0.0f};  // x, y px
  bool background_centered = false;
  std::vector<BoxShadow> box_shadows;
  float opacity = 1.0f;
  std::optional<BackdropFilter> backdrop;
  bool clip = false;    // overflow other than visible
  bool scroll = false;  // overflow scroll or auto
  Color scrollbar_color{0.0f, 0.0f, 0.0f, 0.35f};
  FlexDirection flex_direction = FlexDirection::Row;
  bool flex_wrap = false;
  float flex_grow = 0.0f;
  float flex_shrink = 1.0f;
  Length flex_basis;
  AlignKind align_items = AlignKind::Stretch;
  AlignKind align_self = AlignKind::Auto;  // Auto defers to the container
  JustifyKind justify_content = JustifyKind::Start;
  float row_gap = 0.0f;
  float column_gap = 0.0f;

  // Inherited.
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  float font_size = 16.0f;       // px; the em base
  float root_font_size = 16.0f;  // px; the rem base, set from the html element's font_size
  bool bold = false;
  float letter_spacing = 0.0f;            // px
  std::optional<float> line_height;       // factor of font_size; absent = normal
  TextAlign text_align = TextAlign::Left;
  bool no_wrap = false;
  std::vector<TextShadow> text_shadows;
  std::optional<TextOutline> text_outline;
  bool visible = true;
  bool pointer_events = true;
  std::shared_ptr<const CustomProperties> vars;

  bool operator==(const ComputedStyle&) const = default;
};

// The style of the document node, detached nodes and free slots.
inline ComputedStyle initial_style() { return ComputedStyle{}; }

// An element's starting style: the defaults, with every inherited field taken
// from `parent` (`vars` shares the parent's map).
ComputedStyle inherit_from(const ComputedStyle& parent);

// What apply_declaration reads besides the declaration.
struct CascadeContext {
  float rem_base = 16.0f;  // the element's inherited root_font_size
  const ComputedStyle* parent = nullptr;
  const CustomProperties* vars = nullptr;  // after the custom-property passes; may be null
};

// One selector of the sheet with the index of its rule.
struct IndexedSelector {
  const Selector* selector = nullptr;
  std::size_t rule = 0;
};

// The sheet's selectors: rules in order, and within each rule its selectors in order.
std::vector<IndexedSelector> index_selectors(const Stylesheet& rules);

// Computes the styles of every node below `node` (not of `node` itself) into
// `styles`, which holds one entry per arena slot. Iterative: any depth is fine.
void compute_styles(const Dom& dom, NodeId node, const Stylesheet& rules,
                    std::span<const IndexedSelector> selectors, std::vector<ComputedStyle>& styles,
                    const PseudoState& pseudo_state);

// Applies one non-custom declaration after var() substitution and rem rewriting.
void apply_declaration(const CascadeContext& context, ComputedStyle& style, const Declaration& declaration);

// The property table: writes what `declaration` (already resolved) means into
// `style`. Unknown names do nothing.
void apply_property(ComputedStyle& style, float parent_font_size, const Declaration& declaration);

// A declaration value read once, for applying to many elements: the cascade
// reads each rule's values once instead of once per element they reach.
// apply_parsed(style, f, parse_property_value(name, value), value) does
// exactly what apply_property does with that declaration; the value must be
// the same text (it is read again for properties kept as text).
struct ParsedValue {
  enum class Form : std::uint8_t {
    Unknown, Text, Length, Sides, BorderWidths, Color, Border, Background, Shadows, FontSize, Bold,
    LineHeight, LetterSpacing, Opacity, Flex, Gap,
  };
  struct Shadow {
    std::vector<Length> lengths;
    Color color;
    bool inset = false;
  };
  Form form = Form::Unknown;
  std::uint8_t prop = 0;
  std::uint8_t op = 0;
  std::uint8_t present = 0;  // bit i: lengths[i] or numbers[i] was given
  bool flag = false;
  BorderStyle border_style = BorderStyle::Solid;
  std::array<Length, 4> lengths{};
  std::array<float, 2> numbers{};
  std::optional<Color> color;
  std::optional<std::string> image;
  std::optional<Background> background;
  std::vector<Shadow> shadows;
};
ParsedValue parse_property_value(std::string_view name, std::string_view value);
void apply_parsed(ComputedStyle& style, float parent_font_size, const ParsedValue& parsed, std::string_view value);

// Replaces every var(--name[, fallback]) reference. Fails (absent) on a
// malformed reference, a missing name without fallback, or fallbacks nested
// deeper than 16. Found values are inserted as stored, not substituted again.
// A result longer than MAX_SUBSTITUTED_BYTES fails too: custom properties
// that each refer to the previous one twice would otherwise double in size
// at every step.
inline constexpr std::size_t MAX_SUBSTITUTED_BYTES = 65536;
using VarLookup = std::function<std::optional<std::string>(std::string_view lower_name)>;
std::optional<std::string> substitute_vars(std::string_view text, const VarLookup& lookup, std::uint32_t depth);

// Replaces every number directly followed by "rem" with number x base as "{}px".
std::string rewrite_rem(std::string_view text, float base);

// Exact lookup; an absent map or name gives nothing.
std::optional<std::string> lookup_custom_property(const CustomProperties* map, std::string_view name);

}  // namespace vel::ui
