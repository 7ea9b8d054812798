/*
 * Turns parsed rules and style attributes into one ComputedStyle per node, walking the tree from
 * parent to child. compute_styles buckets the selectors and prepares the declarations once;
 * element_style then layers inherited values, tag defaults, matching rules from weakest to
 * strongest and final fix-ups. Custom properties are settled before known ones, so a declaration's
 * text can pass through var() substitution and rem rewriting before apply_known_property switches
 * on its Prop. Lengths stored as pixels are resolved against the font size held at that moment, so
 * the order of application matters.
 */
#include "style.h"

#include <algorithm>
#include <cmath>

#include "unicode.h"

namespace vel::ui {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// A bare "--" counts as custom too.
bool is_custom_property(std::string_view name) { return name.size() >= 2 && name.starts_with("--"); }

// Every property name the table knows.
enum class Prop : std::uint8_t {
  Width, Height, MinWidth, MinHeight, MaxWidth, MaxHeight,
  Top, Right, Bottom, Left, Inset,
  Margin, MarginTop, MarginRight, MarginBottom, MarginLeft,
  Padding, PaddingTop, PaddingRight, PaddingBottom, PaddingLeft,
  BoxSizing,
  Border, BorderTop, BorderRight, BorderBottom, BorderLeft,
  BorderWidth, BorderStyle, BorderColor,
  // These four must stay adjacent and in top, right, bottom, left order: apply_known_property
  // subtracts BorderTopStyle from the value to get the index into border_styles.
  BorderTopStyle, BorderRightStyle, BorderBottomStyle, BorderLeftStyle,
  BorderRadius, BorderTopLeftRadius, BorderTopRightRadius, BorderBottomRightRadius, BorderBottomLeftRadius,
  Background, BackgroundColor, BackgroundImage, BackgroundSize, BackgroundPosition,
  Color, FontSize, FontWeight, Font, LineHeight, LetterSpacing, TextAlign, WhiteSpace, TextShadow,
  TextOutline,
  Flex, FlexGrow, FlexShrink, FlexBasis, FlexDirection, FlexWrap, FlexFlow, AlignItems, AlignSelf,
  JustifyContent, Gap, RowGap, ColumnGap,
  Display, Position, Overflow, OverflowY, Visibility, PointerEvents, Opacity,
  BoxShadow, BackdropFilter, ScrollbarColor,
};

struct PropName {
  std::string_view name;
  Prop prop;
};

// Sorted by name for the binary search.
constexpr PropName PROPERTIES[] = {
    {"-webkit-backdrop-filter", Prop::BackdropFilter},
    {"align-items", Prop::AlignItems},
    {"align-self", Prop::AlignSelf},
    {"backdrop-filter", Prop::BackdropFilter},
    {"background", Prop::Background},
    {"background-color", Prop::BackgroundColor},
    {"background-image", Prop::BackgroundImage},
    {"background-position", Prop::BackgroundPosition},
    {"background-size", Prop::BackgroundSize},
    {"border", Prop::Border},
    {"border-bottom", Prop::BorderBottom},
    {"border-bottom-left-radius", Prop::BorderBottomLeftRadius},
    {"border-bottom-right-radius", Prop::BorderBottomRightRadius},
    {"border-bottom-style", Prop::BorderBottomStyle},
    {"border-color", Prop::BorderColor},
    {"border-left", Prop::BorderLeft},
    {"border-left-style", Prop::BorderLeftStyle},
    {"border-radius", Prop::BorderRadius},
    {"border-right", Prop::BorderRight},
    {"border-right-style", Prop::BorderRightStyle},
    {"border-style", Prop::BorderStyle},
    {"border-top", Prop::BorderTop},
    {"border-top-left-radius", Prop::BorderTopLeftRadius},
    {"border-top-right-radius", Prop::BorderTopRightRadius},
    {"border-top-style", Prop::BorderTopStyle},
    {"border-width", Prop::BorderWidth},
    {"bottom", Prop::Bottom},
    {"box-shadow", Prop::BoxShadow},
    {"box-sizing", Prop::BoxSizing},
    {"color", Prop::Color},
    {"column-gap", Prop::ColumnGap},
    {"display", Prop::Display},
    {"flex", Prop::Flex},
    {"flex-basis", Prop::FlexBasis},
    {"flex-direction", Prop::FlexDirection},
    {"flex-flow", Prop::FlexFlow},
    {"flex-grow", Prop::FlexGrow},
    {"flex-shrink", Prop::FlexShrink},
    {"flex-wrap", Prop::FlexWrap},
    {"font", Prop::Font},
    {"font-size", Prop::FontSize},
    {"font-weight", Prop::FontWeight},
    {"gap", Prop::Gap},
    {"height", Prop::Height},
    {"inset", Prop::Inset},
    {"justify-content", Prop::JustifyContent},
    {"left", Prop::Left},
    {"letter-spacing", Prop::LetterSpacing},
    {"line-height", Prop::LineHeight},
    {"margin", Prop::Margin},
    {"margin-bottom", Prop::MarginBottom},
    {"margin-left", Prop::MarginLeft},
    {"margin-right", Prop::MarginRight},
    {"margin-top", Prop::MarginTop},
    {"max-height", Prop::MaxHeight},
    {"max-width", Prop::MaxWidth},
    {"min-height", Prop::MinHeight},
    {"min-width", Prop::MinWidth},
    {"opacity", Prop::Opacity},
    {"overflow", Prop::Overflow},
    {"overflow-y", Prop::OverflowY},
    {"padding", Prop::Padding},
    {"padding-bottom", Prop::PaddingBottom},
    {"padding-left", Prop::PaddingLeft},
    {"padding-right", Prop::PaddingRight},
    {"padding-top", Prop::PaddingTop},
    {"pointer-events", Prop::PointerEvents},
    {"position", Prop::Position},
    {"right", Prop::Right},
    {"row-gap", Prop::RowGap},
    {"scrollbar-color", Prop::ScrollbarColor},
    {"text-align", Prop::TextAlign},
    {"text-outline", Prop::TextOutline},
    {"text-shadow", Prop::TextShadow},
    {"top", Prop::Top},
    {"visibility", Prop::Visibility},
    {"white-space", Prop::WhiteSpace},
    {"width", Prop::Width},
};
// A literal count, so adding or removing a name means changing it here too.
static_assert(std::size(PROPERTIES) == 78);

// find_property's binary search relies on this order; a name out of place could be missed.
// Comparing with < also rejects a duplicate, and a prefix such as "border" sorts before
// "border-top".
constexpr bool properties_sorted() {
  for (std::size_t i = 1; i < std::size(PROPERTIES); ++i) {
    if (!(PROPERTIES[i - 1].name < PROPERTIES[i].name)) return false;
  }
  return true;
}
static_assert(properties_sorted());

// lower_bound stops at the first name not less than the one asked for, so an unknown name lands on
// a neighbour or on the end and needs the equality test. The match is case-sensitive against a
// lower-case table.
std::optional<Prop> find_property(std::string_view name) {
  const auto* end = std::end(PROPERTIES);
  const auto* it =
      std::lower_bound(std::begin(PROPERTIES), end, name, [](const PropName& p, std::string_view n) {
        return p.name < n;
      });
  if (it == end || it->name != name) return std::nullopt;
  return it->prop;
}

// A value that does not parse leaves the field alone, so an earlier declaration in the cascade
// keeps its effect.
void set_length(Length& field, std::string_view value) {
  if (const auto l = parse_length(value)) field = *l;
}

// The four sides change together or not at all: a list that fails to parse or to expand keeps the
// old ones. Index order is top, right, bottom, left.
void set_sides(std::array<Length, 4>& field, std::string_view value) {
  const auto list = parse_length_list(value);
  if (!list) return;
  if (const auto sides = expand_box_sides<Length>(*list)) field = *sides;
}

// "border" and its four side names.
void apply_border_shorthand(ComputedStyle& s, std::string_view value, int side) {
  // A side of -1 means all four; 0 to 3 pick top, right, bottom or left. Parts the value leaves
  // out are reset, not kept: "2px" alone gives a solid border in the text colour, and a value
  // without a width gets 3.
  std::optional<float> width;
  BorderStyle style = BorderStyle::Solid;
  std::optional<Color> color;
  bool none = false;
  for (std::string_view w : ValueWords(value)) {
    // Checked ahead of parse_border_style, so these words zero the width, even in "2px none", and
    // do not touch the local style.
    if (w == "none" || w == "hidden") {
      none = true;
    } else if (const auto st = parse_border_style(w)) {
      style = *st;
    } else if (const auto c = parse_color(w)) {
      color = *c;
    } else if (const auto l = parse_length(w)) {
      width = length_px(*l, s.font_size);
    } else if (w == "thin") {
      width = 1.0f;
    } else if (w == "medium") {
      width = 3.0f;
    } else if (w == "thick") {
      width = 5.0f;
    }
  }
  const float final_width = none ? 0.0f : width.value_or(3.0f);
  for (int i = 0; i < 4; ++i) {
    if (side < 0 || side == i) {
      s.border_widths[static_cast<std::size_t>(i)] = final_width;
      s.border_styles[static_cast<std::size_t>(i)] = style;
    }
  }
  // border_color is one value for the whole box, so a one-side shorthand sets it for the other
  // sides as well. With no colour word it copies the text colour held at this moment.
  s.border_color = color.value_or(s.color);
}

// Image and fill live in separate fields, so one shorthand can set both: "url(a.png) red" stores
// a.png and then goes on to find red.
void apply_background(ComputedStyle& s, std::string_view value, Prop prop) {
  const std::size_t url = value.find("url(");
  if (url != std::string_view::npos) {
    const std::size_t start = url + 4;
    const std::size_t close = value.find(')', start);
    // With no closing bracket the rest of the value is taken. Blanks are trimmed first so that the
    // quotes stand at the ends when they are stripped.
    const std::string_view inner =
        value.substr(start, close == std::string_view::npos ? std::string_view::npos : close - start);
    s.background_image = std::string(strip_quotes(trim_blanks(inner)));
    if (prop == Prop::BackgroundImage) return;
    if (prop == Prop::Background && contains(value, "center")) s.background_centered = true;
  }
  if (value == "none") {
    s.background = Background{};
    if (prop != Prop::BackgroundColor) s.background_image.reset();
    return;
  }
  const std::size_t lg = value.find("linear-gradient(");
  if (lg != std::string_view::npos) {
    // The scan starts on the gradient's own '(' at offset 15, so depth is 1 before a ')' can lower
    // it; starting one further on would stop at an inner bracket or wrap the unsigned count. In
    // "linear-gradient(red, rgba(0,0,0,1))" depth runs 1, 2, 1, 0.
    std::size_t depth = 0;
    std::size_t end = value.size();
    for (std::size_t i = lg + 15; i < value.size(); ++i) {
      if (value[i] == '(') {
        ++depth;
      } else if (value[i] == ')' && --depth == 0) {
        end = i + 1;
        break;
      }
    }
    if (auto g = parse_linear_gradient(value.substr(lg, end - lg))) s.background = Background::of(std::move(*g));
    // Returns even when the gradient does not parse, which keeps the old fill; otherwise the words
    // of the gradient would be tried below as plain colours.
    return;
  }
  // The first readable colour wins; with none the fill stays as it was.
  for (std::string_view w : ValueWords(value)) {
    if (const auto c = parse_color(w)) {
      s.background = Background::of(*c);
      return;
    }
  }
}

// A height of -1 marks a width given alone: "40px" stores 40 and -1. The pair "100% 100%" is
// matched as a whole string because the general branch accepts px widths and no percentages.
void apply_background_size(ComputedStyle& s, std::string_view value) {
  if (value == "auto") {
    s.background_size = {BackgroundSizeKind::Auto, 0.0f, 0.0f};
  } else if (value == "cover") {
    s.background_size = {BackgroundSizeKind::Cover, 0.0f, 0.0f};
  } else if (value == "contain") {
    s.background_size = {BackgroundSizeKind::Contain, 0.0f, 0.0f};
  } else if (value == "100% 100%") {
    s.background_size = {BackgroundSizeKind::Stretch, 0.0f, 0.0f};
  } else {
    const ValueWords words(value);
    if (words.empty() || words.size() > 2) return;
    const auto w = parse_length(words[0]);
    if (!w || w->kind != LengthKind::Px) return;
    const auto h = words.size() == 2 ? parse_length(words[1]) : std::nullopt;
    if (!h) {
      s.background_size = {BackgroundSizeKind::Px, w->value, -1.0f};
    } else if (h->kind == LengthKind::Px) {
      s.background_size = {BackgroundSizeKind::Px, w->value, h->value};
    }
  }
}

// Em and Pct scale the parent's size, not the one already in the style: an h1 under 16px text
// starts at 32, yet "1.5em" makes it 24. Rem can use 16 because resolve_and_apply has rewritten it
// to px when the root size differs.
void apply_font_size(ComputedStyle& s, float parent, std::string_view value) {
  if (value == "small") s.font_size = 13.0f;
  else if (value == "medium") s.font_size = 16.0f;
  else if (value == "large") s.font_size = 18.0f;
  else if (value == "x-large") s.font_size = 24.0f;
  else if (value == "smaller") s.font_size = parent * 0.83f;
  else if (value == "larger") s.font_size = parent * 1.2f;
  else if (const auto l = parse_length(value)) {
    switch (l->kind) {
      case LengthKind::Px: s.font_size = l->value; break;
      case LengthKind::Pct: s.font_size = l->value / 100.0f * parent; break;
      case LengthKind::Em: s.font_size = l->value * parent; break;
      case LengthKind::Rem: s.font_size = l->value * 16.0f; break;
      case LengthKind::Auto: break;
    }
  }
}

// Takes boldness and size from the words; others have no effect. In "700 14px/1.5" the first word
// sets bold and the second is cut at the slash, giving size 14.
void apply_font_shorthand(ComputedStyle& s, std::string_view value) {
  for (std::string_view w : ValueWords(value)) {
    if (w == "bold") {
      s.bold = true;
      continue;
    }
    if (const auto n = parse_u32(w)) {
      if (*n >= 600) {
        s.bold = true;
        continue;
      }
    }
    const auto size = parse_length(w.substr(0, w.find('/')));
    // The "px" test keeps a bare number such as 400 from being taken as a font size.
    if (size && size->kind == LengthKind::Px && contains(w, "px")) s.font_size = size->value;
  }
}

// Stored as a multiple of the font size, with an empty optional for normal. At font size 16,
// "24px" becomes 1.5, "150%" becomes 1.5 and a bare 1.5 stays as it is.
void apply_line_height(ComputedStyle& s, std::string_view value) {
  if (value == "normal") {
    s.line_height.reset();
    return;
  }
  const auto l = parse_length(value);
  if (!l) return;
  switch (l->kind) {
    case LengthKind::Px:
      // The Px kind does not tell "24px" from a bare number, so the unit is read from the text.
      // The division uses the font size held now, so a font-size applied later scales the line as
      // well.
      s.line_height = value.ends_with("px") ? l->value / s.font_size : l->value;
      break;
    case LengthKind::Pct: s.line_height = l->value / 100.0f; break;
    case LengthKind::Em: s.line_height = l->value; break;
    case LengthKind::Auto:
    case LengthKind::Rem: break;
  }
}

// The words of one shadow piece: lengths in px, the last colour word, and
// whether "inset" was among them.
struct ShadowWords {
  std::vector<float> lengths;
  Color color;
  bool inset = false;
};

// Lengths keep their written order because the callers read them by position: x, y, then blur and
// spread for box shadows. The given colour is the default, and unreadable words are skipped.
ShadowWords read_shadow_piece(std::string_view piece, Color color, float font_size) {
  ShadowWords out;
  out.color = color;
  for (std::string_view w : ValueWords(piece)) {
    if (w == "inset") {
      out.inset = true;
    } else if (const auto c = parse_color(w)) {
      out.color = *c;
    } else if (const auto l = parse_length(w)) {
      out.lengths.push_back(length_px(*l, font_size));
    }
  }
  return out;
}

// The old list is cleared before reading, so an unreadable value ends with no shadows, not with
// the earlier ones. A piece needs x and y, and inset pieces are dropped. "1px 2px 8px" gives
// offsets 1 and 2, blur 8, spread 0 and black at 0.35.
void apply_box_shadow(ComputedStyle& s, std::string_view value) {
  s.box_shadows.clear();
  if (value == "none") return;
  for (std::string_view piece : split_top_level_commas(value)) {
    const ShadowWords w = read_shadow_piece(piece, Color{0.0f, 0.0f, 0.0f, 0.35f}, s.font_size);
    if (w.inset || w.lengths.size() < 2) continue;
    const float blur = w.lengths.size() > 2 ? std::fmax(w.lengths[2], 0.0f) : 0.0f;
    const float spread = w.lengths.size() > 3 ? w.lengths[3] : 0.0f;
    s.box_shadows.push_back({w.lengths[0], w.lengths[1], blur, spread, w.color});
  }
}

// inherit_from copies the parent's shadows, so they have to be cleared here for "none" to work.
// Lengths after the second, such as a blur, are ignored.
void apply_text_shadow(ComputedStyle& s, std::string_view value) {
  s.text_shadows.clear();
  if (value == "none") return;
  for (std::string_view piece : split_top_level_commas(value)) {
    // "inset" means nothing to a text shadow; it is skipped like any other word.
    const ShadowWords w = read_shadow_piece(piece, Color{0.0f, 0.0f, 0.0f, 1.0f}, s.font_size);
    if (w.lengths.size() < 2) continue;
    s.text_shadows.push_back({w.lengths[0], w.lengths[1], w.color});
  }
}

// Drops the inherited outline first. A width above 0 is required, so a value with just a colour
// also ends without an outline.
void apply_text_outline(ComputedStyle& s, std::string_view value) {
  s.text_outline.reset();
  if (value == "none") return;
  TextOutline o{0.0f, Color{0.0f, 0.0f, 0.0f, 1.0f}, false};
  std::optional<float> width;
  for (std::string_view w : ValueWords(value)) {
    if (w == "outside") {
      o.outside = true;
    } else if (const auto c = parse_color(w)) {
      o.color = *c;
    } else if (const auto l = parse_length(w)) {
      width = length_px(*l, s.font_size);
    }
  }
  if (width && *width > 0.0f) {
    o.width = *width;
    s.text_outline = o;
  }
}

// The two functions are searched for separately, so either may be missing and their order is free.
// A percentage blur counts as 0.
void apply_backdrop(ComputedStyle& s, std::string_view value) {
  s.backdrop.reset();
  if (value == "none") return;
  float blur = 0.0f;
  if (const std::size_t at = value.find("blur("); at != std::string_view::npos) {
    if (const auto arg = function_argument(value, at + 5)) {
      if (const auto l = parse_length(*arg)) {
        if (l->kind != LengthKind::Pct) blur = length_px(*l, s.font_size);
      }
    }
  }
  float saturate = 1.0f;
  if (const std::size_t at = value.find("saturate("); at != std::string_view::npos) {
    if (const auto arg = function_argument(value, at + 9)) {
      if (const auto n = parse_number_or_percent(*arg)) saturate = *n;
    }
  }
  // A filter that would change nothing is not stored: no blur, and saturation within 0.001 of 1.
  // "saturate(1.5)" alone is kept with blur 0.
  if (blur > 0.0f || std::fabs(saturate - 1.0f) > 0.001f) {
    s.backdrop = BackdropFilter{std::fmax(blur, 0.0f), std::fmax(saturate, 0.0f)};
  }
}

// A single word is a keyword, a grow factor or a basis; parse_number goes before parse_length so
// that "2" means grow 2, shrink 1, basis 0px. With two words, a number in second place is the
// shrink factor: "2 3" gives grow 2, shrink 3, basis 0px. Words after the third are ignored.
void apply_flex_shorthand(ComputedStyle& s, std::string_view value) {
  const ValueWords words(value);
  if (words.empty()) return;
  if (words.size() == 1) {
    const std::string_view w = words[0];
    if (w == "none") {
      s.flex_grow = 0.0f, s.flex_shrink = 0.0f, s.flex_basis = Length::automatic();
    } else if (w == "auto") {
      s.flex_grow = 1.0f, s.flex_shrink = 1.0f, s.flex_basis = Length::automatic();
    } else if (const auto n = parse_number(w)) {
      s.flex_grow = *n, s.flex_shrink = 1.0f, s.flex_basis = Length::px(0.0f);
    } else if (const auto l = parse_length(w)) {
      s.flex_basis = *l;
    }
    return;
  }
  s.flex_grow = parse_number(words[0]).value_or(0.0f);
  if (words.size() == 2) {
    if (const auto shrink = parse_number(words[1])) {
      s.flex_shrink = *shrink;
      s.flex_basis = Length::px(0.0f);
    } else {
      s.flex_basis = parse_length(words[1]).value_or(Length::automatic());
    }
    return;
  }
  s.flex_shrink = parse_number(words[1]).value_or(1.0f);
  s.flex_basis = parse_length(words[2]).value_or(Length::automatic());
}

// Serves align-items and align-self alike; words not listed, "baseline" among them, fall to
// Stretch.
AlignKind align_kind(std::string_view v) {
  if (v == "flex-start" || v == "start") return AlignKind::Start;
  if (v == "center") return AlignKind::Center;
  if (v == "flex-end" || v == "end") return AlignKind::End;
  if (v == "auto") return AlignKind::Auto;
  return AlignKind::Stretch;
}

JustifyKind justify_kind(std::string_view v) {
  if (v == "center") return JustifyKind::Center;
  if (v == "flex-end" || v == "end" || v == "right") return JustifyKind::End;
  if (v == "space-between") return JustifyKind::SpaceBetween;
  if (v == "space-around") return JustifyKind::SpaceAround;
  if (v == "space-evenly") return JustifyKind::SpaceEvenly;
  return JustifyKind::Start;
}

// Reports an unknown word as absent instead of picking a default, which lets flex-flow tell
// direction words from wrap words.
std::optional<FlexDirection> flex_direction(std::string_view v) {
  if (v == "row") return FlexDirection::Row;
  if (v == "column") return FlexDirection::Column;
  if (v == "row-reverse") return FlexDirection::RowReverse;
  if (v == "column-reverse") return FlexDirection::ColumnReverse;
  return std::nullopt;
}

float first_word_px(std::string_view value, float font_size) {
  return length_px_or_zero(ValueWords(value), 0, font_size);
}

}  // namespace

// Copies the inherited properties and leaves the other fields at their ComputedStyle defaults, so
// a property that should inherit has to be added here. The child shares the parent's vars map
// until element_style gives it one of its own, and root_font_size travels from html to the tree
// below this way.
ComputedStyle inherit_from(const ComputedStyle& parent) {
  ComputedStyle s;
  s.color = parent.color;
  s.font_size = parent.font_size;
  s.root_font_size = parent.root_font_size;
  s.bold = parent.bold;
  s.letter_spacing = parent.letter_spacing;
  s.line_height = parent.line_height;
  s.text_align = parent.text_align;
  s.no_wrap = parent.no_wrap;
  s.text_shadows = parent.text_shadows;
  s.text_outline = parent.text_outline;
  s.visible = parent.visible;
  s.pointer_events = parent.pointer_events;
  s.vars = parent.vars;
  return s;
}

namespace {

// Expects text whose var() references are already replaced. The cases differ on unreadable input:
// width keeps its old value, while flex-basis falls back to auto.
void apply_known_property(ComputedStyle& s, float parent_font_size, Prop prop, std::string_view value) {
  const std::string_view v = trim_blanks(value);
  switch (prop) {
    case Prop::Width: set_length(s.width, v); break;
    case Prop::Height: set_length(s.height, v); break;
    case Prop::MinWidth: set_length(s.min_width, v); break;
    case Prop::MinHeight: set_length(s.min_height, v); break;
    case Prop::MaxWidth: set_length(s.max_width, v); break;
    case Prop::MaxHeight: set_length(s.max_height, v); break;
    case Prop::Top: set_length(s.top, v); break;
    case Prop::Right: set_length(s.right, v); break;
    case Prop::Bottom: set_length(s.bottom, v); break;
    case Prop::Left: set_length(s.left, v); break;
    case Prop::Inset: {
      // Seeded with the current sides, so a failed parse writes the same values back.
      std::array<Length, 4> sides{s.top, s.right, s.bottom, s.left};
      set_sides(sides, v);
      s.top = sides[0], s.right = sides[1], s.bottom = sides[2], s.left = sides[3];
      break;
    }
    case Prop::Margin: set_sides(s.margin, v); break;
    case Prop::MarginTop: set_length(s.margin[0], v); break;
    case Prop::MarginRight: set_length(s.margin[1], v); break;
    case Prop::MarginBottom: set_length(s.margin[2], v); break;
    case Prop::MarginLeft: set_length(s.margin[3], v); break;
    case Prop::Padding: set_sides(s.padding, v); break;
    case Prop::PaddingTop: set_length(s.padding[0], v); break;
    case Prop::PaddingRight: set_length(s.padding[1], v); break;
    case Prop::PaddingBottom: set_length(s.padding[2], v); break;
    case Prop::PaddingLeft: set_length(s.padding[3], v); break;
    case Prop::BoxSizing: s.border_box = v == "border-box"; break;

    case Prop::Border: apply_border_shorthand(s, v, -1); break;
    case Prop::BorderTop: apply_border_shorthand(s, v, 0); break;
    case Prop::BorderRight: apply_border_shorthand(s, v, 1); break;
    case Prop::BorderBottom: apply_border_shorthand(s, v, 2); break;
    case Prop::BorderLeft: apply_border_shorthand(s, v, 3); break;
    case Prop::BorderWidth: {
      const auto list = parse_length_list(v);
      if (!list) break;
      // Border widths are stored as pixels, with em taken from the font size held now, while
      // margin and padding stay Length values.
      if (const auto sides = expand_box_sides<Length>(*list)) s.border_widths = resolve_lengths_px(*sides, s.font_size);
      break;
    }
    case Prop::BorderStyle: {
      const ValueWords words(v);
      const auto styles = parse_border_styles(words);
      if (!styles) break;
      if (const auto sides = expand_border_styles(*styles)) s.border_styles = *sides;
      break;
    }
    case Prop::BorderColor:
      if (const auto c = parse_color(v)) s.border_color = *c;
      break;
    case Prop::BorderTopStyle:
    case Prop::BorderRightStyle:
    case Prop::BorderBottomStyle:
    case Prop::BorderLeftStyle:
      if (const auto st = parse_border_style(v)) {
        s.border_styles[static_cast<std::size_t>(prop) - static_cast<std::size_t>(Prop::BorderTopStyle)] = *st;
      }
      break;
    case Prop::BorderRadius: {
      // Text after a slash, the vertical radii, is cut off. Corners go in top-left, top-right,
      // bottom-right, bottom-left order.
      const ValueWords words(v.substr(0, v.find('/')));
      const auto list = parse_length_words(words);
      if (!list) break;
      if (const auto corners = expand_box_sides<Length>(*list)) s.radii = *corners;
      break;
    }
    case Prop::BorderTopLeftRadius: set_length(s.radii[0], v); break;
    case Prop::BorderTopRightRadius: set_length(s.radii[1], v); break;
    case Prop::BorderBottomRightRadius: set_length(s.radii[2], v); break;
    case Prop::BorderBottomLeftRadius: set_length(s.radii[3], v); break;

    case Prop::Background:
    case Prop::BackgroundColor:
    case Prop::BackgroundImage: apply_background(s, v, prop); break;
    case Prop::BackgroundSize: apply_background_size(s, v); break;
    case Prop::BackgroundPosition:
      // One flag centres both axes, so the word may stand in either place; the offsets are written
      // only when it is absent.
      s.background_centered = contains(v, "center");
      if (!s.background_centered) {
        const ValueWords words(v);
        s.background_position = {length_px_or_zero(words, 0, s.font_size),
                                 length_px_or_zero(words, 1, s.font_size)};
      }
      break;

    case Prop::Color:
      if (const auto c = parse_color(v)) s.color = *c;
      break;
    case Prop::FontSize: apply_font_size(s, parent_font_size, v); break;
    case Prop::FontWeight:
      if (v == "bold" || v == "bolder") s.bold = true;
      else if (v == "normal" || v == "lighter") s.bold = false;
      else if (const auto n = parse_u32(v)) s.bold = *n >= 600;
      break;
    case Prop::Font: apply_font_shorthand(s, v); break;
    case Prop::LineHeight: apply_line_height(s, v); break;
    case Prop::LetterSpacing: {
      const auto l = parse_length(v);
      // A word that is not a length, such as "normal", resets the spacing to 0.
      s.letter_spacing = l ? length_px(*l, s.font_size) : 0.0f;
      break;
    }
    case Prop::TextAlign:
      s.text_align = v == "center"                  ? TextAlign::Center
                     : (v == "right" || v == "end") ? TextAlign::Right
                                                    : TextAlign::Left;
      break;
    case Prop::WhiteSpace: s.no_wrap = v == "pre" || v == "nowrap"; break;
    case Prop::TextShadow: apply_text_shadow(s, v); break;
    case Prop::TextOutline: apply_text_outline(s, v); break;

    case Prop::Flex: apply_flex_shorthand(s, v); break;
    case Prop::FlexGrow: s.flex_grow = parse_number(v).value_or(0.0f); break;
    case Prop::FlexShrink: s.flex_shrink = parse_number(v).value_or(1.0f); break;
    case Prop::FlexBasis: s.flex_basis = parse_length(v).value_or(Length::automatic()); break;
    case Prop::FlexDirection: {
      const auto d = flex_direction(v);
      // An unknown word resets the direction to Row here, while flex-flow leaves it unchanged.
      s.flex_direction = d.value_or(FlexDirection::Row);
      break;
    }
    case Prop::FlexWrap: s.flex_wrap = v == "wrap" || v == "wrap-reverse"; break;
    case Prop::FlexFlow:
      for (std::string_view w : ValueWords(v)) {
        if (const auto d = flex_direction(w)) s.flex_direction = *d;
        else if (w == "wrap" || w == "wrap-reverse") s.flex_wrap = true;
        else if (w == "nowrap") s.flex_wrap = false;
      }
      break;
    case Prop::AlignItems: s.align_items = align_kind(v); break;
    case Prop::AlignSelf: s.align_self = align_kind(v); break;
    case Prop::JustifyContent: s.justify_content = justify_kind(v); break;
    case Prop::Gap: {
      const ValueWords words(v);
      s.row_gap = length_px_or_zero(words, 0, s.font_size);
      // The column gap falls back to the row gap, so "8px" sets both to 8.
      s.column_gap = parse_length_px(words, 1, s.font_size).value_or(s.row_gap);
      break;
    }
    case Prop::RowGap: s.row_gap = first_word_px(v, s.font_size); break;
    case Prop::ColumnGap: s.column_gap = first_word_px(v, s.font_size); break;

    case Prop::Display:
      // inline-block and inline-flex keep a Block or Flex display and carry their inline placement
      // in this flag. Values not listed, grid among them, become Block.
      s.inline_level = v == "inline-block" || v == "inline-flex";
      if (v == "none") s.display = DisplayKind::None;
      else if (v == "flex" || v == "inline-flex") s.display = DisplayKind::Flex;
      else if (v == "inline") s.display = DisplayKind::Inline;
      else s.display = DisplayKind::Block;
      break;
    case Prop::Position:
      s.position = v == "relative"                       ? PositionKind::Relative
                   : (v == "absolute" || v == "fixed") ? PositionKind::Absolute
                                                       : PositionKind::Static;
      break;
    case Prop::Overflow:
    case Prop::OverflowY:
      // Both names write the same two flags, so the later declaration decides for the whole box. A
      // value other than "visible" clips; scroll and auto also make it scroll.
      s.clip = v != "visible";
      s.scroll = v == "scroll" || v == "auto";
      break;
    case Prop::Visibility: s.visible = v != "hidden"; break;
    case Prop::PointerEvents: s.pointer_events = v != "none"; break;
    case Prop::Opacity:
      // Clamped to 0..1, so "1.5" becomes 1; an unreadable value keeps the old opacity.
      if (const auto n = parse_number(v)) s.opacity = std::fmax(0.0f, std::fmin(1.0f, *n));
      break;

    case Prop::BoxShadow: apply_box_shadow(s, v); break;
    case Prop::BackdropFilter: apply_backdrop(s, v); break;
    case Prop::ScrollbarColor: {
      const ValueWords words(v);
      if (!words.empty()) {
        if (const auto c = parse_color(words[0])) s.scrollbar_color = *c;
      }
      break;
    }
  }
}

}  // namespace

// Applies the value as written, with no var() substitution and no rem rewriting, unlike
// apply_declaration.
void apply_property(ComputedStyle& s, float parent_font_size, const Declaration& declaration) {
  if (const auto prop = find_property(declaration.name)) apply_known_property(s, parent_font_size, *prop, declaration.value);
}

// A null map finds nothing. The result is a copy, so it stays valid when element_style goes on
// changing the map it came from.
std::optional<std::string> lookup_custom_property(const CustomProperties* map, std::string_view name) {
  if (!map) return std::nullopt;
  const auto it = map->find(std::string(name));
  if (it == map->end()) return std::nullopt;
  return it->second;
}

// Replaces each var() by its looked-up value or, failing that, by its fallback; with --c unset,
// "1px solid var(--c, red)" becomes "1px solid red". Looked-up values go in without being scanned
// again, because element_style substitutes them before storing them. An absent result means the
// whole text is unusable, not just one reference.
std::optional<std::string> substitute_vars(std::string_view text, const VarLookup& lookup, std::uint32_t depth) {
  // Nested fallbacks are what raises the depth; levels 0 to 16 are followed, and one more gives
  // the value up.
  if (depth >= 17) return std::nullopt;
  std::string out;
  std::size_t copied = 0;  // text before this is in `out`
  std::size_t from = 0;    // where the search for "var(" goes on
  while (true) {
    const std::size_t at = text.find("var(", from);
    if (at == std::string_view::npos) {
      out.append(text.substr(copied));
      return out;
    }
    if (at > 0) {
      const char before = text[at - 1];
      // The hit is the tail of a longer name such as "myvar(". Only the search position moves on;
      // copied stays behind so that this text still reaches the output.
      if (is_ascii_alnum(before) || before == '-' || before == '_') {
        from = at + 1;
        continue;
      }
    }
    out.append(text.substr(copied, at - copied));
    const std::size_t open = at + 4;
    if (open >= text.size()) return std::nullopt;
    // Starts at 1 for the bracket of "var(" itself. Just the first comma at this level splits name
    // from fallback, so in "var(--a, f(1, 2))" the fallback is "f(1, 2)".
    std::size_t level = 1;
    std::size_t close = open;
    std::optional<std::size_t> comma;
    for (; close < text.size(); ++close) {
      const char c = text[close];
      if (c == '(') ++level;
      else if (c == ')' && --level == 0) break;
      else if (c == ',' && level == 1 && !comma) comma = close;
    }
    // The closing bracket is missing.
    if (close == text.size()) return std::nullopt;
    const std::string_view name = trim_blanks(text.substr(open, (comma ? *comma : close) - open));
    if (name.size() < 2 || !name.starts_with("--")) return std::nullopt;
    // The name is lowered first, so the map's keys have to be lower case to be found.
    if (const auto found = lookup(ascii_lower(name))) {
      out += *found;
      // Without a cap, a chain of custom properties that each name the previous one twice would
      // double in size at every step.
      if (out.size() > MAX_SUBSTITUTED_BYTES) return std::nullopt;
    } else {
      if (!comma) return std::nullopt;
      const auto fallback = substitute_vars(trim_blanks(text.substr(*comma + 1, close - *comma - 1)), lookup,
                                            depth + 1);
      if (!fallback) return std::nullopt;
      out += *fallback;
    }
    // Both positions jump past the closing bracket, so inserted text is not searched.
    copied = from = close + 1;
  }
}

// Turns rem numbers into pixels for a given root font size: base 20 makes "1.5rem" into "30px".
// The remaining text is copied through unchanged.
std::string rewrite_rem(std::string_view text, float base) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const char prev = i > 0 ? text[i - 1] : '\0';
    const bool digit_or_dot = is_ascii_digit(c) || c == '.';
    bool starts = false;
    if (digit_or_dot) {
      // A number starts where the character before it cannot belong to a name or to the same
      // number, so the 2 in "h2rem" is left alone. A digit after '-' is refused too: a '-' that is
      // a sign was already taken together with its digits, so one left over belongs to a name like
      // "x-2rem".
      starts = i == 0 || !(is_ascii_alnum(prev) || prev == '-' || prev == '.');
    } else if (c == '-' && i + 1 < text.size() && (is_ascii_digit(text[i + 1]) || text[i + 1] == '.')) {
      starts = i == 0 || !is_ascii_alnum(prev);
    }
    if (!starts) {
      out += c;
      ++i;
      continue;
    }
    std::size_t end = c == '-' ? i + 1 : i;
    while (end < text.size() && (is_ascii_digit(text[end]) || text[end] == '.')) ++end;
    const std::string_view number = text.substr(i, end - i);
    // The unit has to end here, so "2remx" does not count.
    const bool rem = text.substr(end, 3) == "rem" && (end + 3 == text.size() || !is_ascii_alnum(text[end + 3]));
    const auto value = rem ? parse_number(number) : std::nullopt;
    if (value) {
      out += plain_number_text(*value * base);
      out += "px";
      i = end + 3;
    } else {
      // Other units land here, as do numbers parse_number refuses. Only the number is consumed;
      // its unit follows as plain characters.
      out.append(number);
      i = end;
    }
  }
  return out;
}

namespace {

// var() substitution and rem rewriting, then the property table. `prop` is
// the declaration's known property.
void resolve_and_apply(const CascadeContext& context, ComputedStyle& style, Prop prop, std::string_view value,
                       bool has_var, bool has_rem) {
  // Without a parent, em and percentage font sizes are taken from 16.
  const float parent_font_size = context.parent ? context.parent->font_size : 16.0f;
  // Rem lengths count as 16px each further on, so the text needs rewriting just for another root
  // size.
  const bool rewrite = has_rem && !(context.rem_base == 16.0f);
  if (!has_var && !rewrite) {
    apply_known_property(style, parent_font_size, prop, value);
    return;
  }
  std::string text(value);
  if (has_var) {
    auto substituted = substitute_vars(
        text, [&](std::string_view name) { return lookup_custom_property(context.vars, name); }, 0);
    // A failed substitution drops the declaration and leaves what the cascade had set before it.
    if (!substituted) return;
    text = std::move(*substituted);
  }
  // Tested on the new text, since a substituted value can bring in rem lengths that the
  // declaration itself does not show.
  if (!(context.rem_base == 16.0f) && contains(text, "rem")) text = rewrite_rem(text, context.rem_base);
  apply_known_property(style, parent_font_size, prop, text);
}

}  // namespace

// Works out on each call what Prepared holds once per cascade. Custom properties are skipped: they
// belong in the map behind context.vars, not in a style field.
void apply_declaration(const CascadeContext& context, ComputedStyle& style, const Declaration& declaration) {
  if (is_custom_property(declaration.name)) return;
  const auto prop = find_property(declaration.name);
  if (!prop) return;  // nothing a substitution could change
  resolve_and_apply(context, style, *prop, declaration.value, contains(declaration.value, "var("),
                    contains(declaration.value, "rem"));
}

// The entries point into the rules, so the stylesheet has to stay alive and unchanged while the
// list is in use. They come out in rule order and then selector order, which the cascade uses to
// break ties.
std::vector<IndexedSelector> index_selectors(const Stylesheet& rules) {
  std::vector<IndexedSelector> out;
  for (std::size_t r = 0; r < rules.size(); ++r) {
    for (const Selector& sel : rules[r].selectors) out.push_back({&sel, r});
  }
  return out;
}

namespace {

// Candidate selectors by a test their rightmost compound requires, so that an
// element is only tried against selectors that can match it.
struct SelectorBuckets {
  // The keys are views of strings inside the selectors, which therefore have to outlive the
  // buckets.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> by_id, by_class, by_tag;
  std::vector<std::uint32_t> universal;

  explicit SelectorBuckets(std::span<const IndexedSelector> selectors) {
    for (std::size_t i = 0; i < selectors.size(); ++i) {
      const auto at = static_cast<std::uint32_t>(i);
      const Selector& sel = *selectors[i].selector;
      if (sel.compounds.empty()) continue;  // matches nothing
      // Each selector goes into one bucket, chosen by id, then first class, then tag. ".a.b" is
      // filed under a alone; selector_matches checks the rest later.
      const Compound& c = sel.compounds[0];
      if (c.id) by_id[*c.id].push_back(at);
      else if (!c.classes.empty()) by_class[c.classes[0]].push_back(at);
      else if (c.tag) by_tag[*c.tag].push_back(at);
      else universal.push_back(at);
    }
  }

  // Appends the candidates for an element, in no particular order, possibly twice.
  void collect(const ElementData& e, std::vector<std::uint32_t>& out) const {
    const auto add = [&out](const auto& map, std::string_view key) {
      const auto it = map.find(key);
      if (it != map.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    };
    if (!by_id.empty()) {
      if (const std::string* id = first_attr(e.attrs, "id")) add(by_id, *id);
    }
    if (!by_class.empty()) {
      if (const std::string* cls = first_attr(e.attrs, "class")) {
        const std::string_view list = *cls;
        std::size_t i = 0;
        // Splits the attribute at blanks. A repeated class, as in "a a", adds its bucket twice,
        // and element_style removes the doubles.
        while (i < list.size()) {
          while (i < list.size() && is_ascii_blank(static_cast<unsigned char>(list[i]))) ++i;
          const std::size_t start = i;
          while (i < list.size() && !is_ascii_blank(static_cast<unsigned char>(list[i]))) ++i;
          if (i > start) add(by_class, list.substr(start, i - start));
        }
      }
    }
    add(by_tag, e.tag);
    out.insert(out.end(), universal.begin(), universal.end());
  }
};

struct Hit {
  Specificity specificity;
  std::size_t rule;
  std::uint32_t position;  // in the selector list; keeps equal keys in list order
};

// A declaration with what the cascade asks of it for every element, worked
// out once per cascade.
struct Prepared {
  const Declaration* declaration;
  std::optional<Prop> prop;  // absent: custom or unknown
  bool custom;
  bool has_var;
  bool has_rem;
};

// The tests for var( and rem are plain substring searches, so "rem" inside a word also sets the
// flag; the rewrite then finds no number there and copies the word.
Prepared prepare(const Declaration& d) {
  const bool custom = is_custom_property(d.name);
  return {&d, custom ? std::nullopt : find_property(d.name), custom, contains(d.value, "var("),
          contains(d.value, "rem")};
}

// The results point into the given vector, which must not grow or go away while they are in use.
std::vector<Prepared> prepare_all(const std::vector<Declaration>& declarations) {
  std::vector<Prepared> out;
  out.reserve(declarations.size());
  for (const Declaration& d : declarations) {
    if (const Prepared p = prepare(d); p.custom || p.prop) out.push_back(p);
  }
  return out;
}

// What stays the same for every element of one cascade.
struct CascadeInputs {
  const Dom& dom;
  std::span<const IndexedSelector> selectors;
  SelectorBuckets buckets;
  std::vector<std::vector<Prepared>> rules;  // by rule index; unknown properties left out
  const PseudoState& pseudo_state;
};

// Scratch lists reused from element to element.
struct CascadeScratch {
  std::vector<std::uint32_t> candidates;
  std::vector<Hit> hits;
  std::vector<Declaration> inline_declarations;
  std::vector<Prepared> inline_prepared;
};

// Runs before the rules, so a stylesheet can override what is set here. Sizes scale the parent's
// font size: h2 under 16px text gets 24. Tags not listed keep the ComputedStyle defaults.
void apply_tag_defaults(ComputedStyle& s, std::string_view tag, float parent_font_size) {
  static constexpr std::string_view inline_tags[] = {"a",   "i",   "s",    "u",    "em",
                                                     "sub", "sup", "span", "font", "label"};
  static constexpr std::string_view hidden_tags[] = {"head",  "meta",   "link",    "style",
                                                     "title", "script", "template"};
  for (std::string_view t : inline_tags) {
    if (t == tag) {
      s.display = DisplayKind::Inline;
      return;
    }
  }
  for (std::string_view t : hidden_tags) {
    if (t == tag) {
      s.display = DisplayKind::None;
      return;
    }
  }
  if (tag == "b" || tag == "strong") {
    s.display = DisplayKind::Inline;
    s.bold = true;
  } else if (tag == "small") {
    s.display = DisplayKind::Inline;
    s.font_size = parent_font_size * 0.83f;
  } else if (tag == "h1") {
    s.bold = true;
    s.font_size = parent_font_size * 2.0f;
  } else if (tag == "h2") {
    s.bold = true;
    s.font_size = parent_font_size * 1.5f;
  } else if (tag == "h3") {
    s.bold = true;
    s.font_size = parent_font_size * 1.17f;
  } else if (tag == "h4" || tag == "th") {
    s.bold = true;
  }
}

// Visits one importance level: rule declarations in hit order, then the style attribute's. Called
// with false and then true, it yields normal rules, normal inline, important rules, important
// inline; since later writes win, an important rule beats a plain style attribute.
template <typename F>
void for_each_declaration(const CascadeInputs& in, const CascadeScratch& scratch, bool important, F&& f) {
  for (const Hit& h : scratch.hits) {
    for (const Prepared& p : in.rules[h.rule]) {
      if (p.declaration->important == important) f(p);
    }
  }
  for (const Prepared& p : scratch.inline_prepared) {
    if (p.declaration->important == important) f(p);
  }
}

// Layers the sources from weakest to strongest, each overwriting the last. The scratch lists are
// refilled on every call, so their contents are good for this element alone.
ComputedStyle element_style(const CascadeInputs& in, NodeId id, const ElementData& e, const ComputedStyle& parent,
                            CascadeScratch& scratch) {
  ComputedStyle s = inherit_from(parent);
  apply_tag_defaults(s, e.tag, parent.font_size);

  scratch.candidates.clear();
  in.buckets.collect(e, scratch.candidates);
  // Sorting brings equal indexes together, which unique needs to remove them.
  std::sort(scratch.candidates.begin(), scratch.candidates.end());
  scratch.candidates.erase(std::unique(scratch.candidates.begin(), scratch.candidates.end()),
                           scratch.candidates.end());
  scratch.hits.clear();
  for (std::uint32_t at : scratch.candidates) {
    const IndexedSelector& sel = in.selectors[at];
    if (selector_matches(in.dom, id, *sel.selector, 0, in.pseudo_state)) {
      // A rule whose list matches twice, as "p, .a" can, gives two hits, and its declarations are
      // applied at both places; the stronger one decides.
      scratch.hits.push_back({sel.selector->specificity, sel.rule, at});
    }
  }
  // Weakest first, so that a later write wins: higher specificity, or the later rule when
  // specificity is equal.
  std::sort(scratch.hits.begin(), scratch.hits.end(), [](const Hit& a, const Hit& b) {
    if (a.specificity != b.specificity) return a.specificity < b.specificity;
    if (a.rule != b.rule) return a.rule < b.rule;
    return a.position < b.position;
  });

  // inline_prepared points into inline_declarations, so the two are cleared and refilled together,
  // declarations first.
  scratch.inline_declarations.clear();
  scratch.inline_prepared.clear();
  if (const std::string* style_attr = first_attr(e.attrs, "style")) {
    scratch.inline_declarations = parse_declarations(*style_attr);
    scratch.inline_prepared = prepare_all(scratch.inline_declarations);
  }

  // Custom properties are settled in a pass of their own, so a var() in a known property sees the
  // final map wherever the custom property was written.
  std::shared_ptr<CustomProperties> own;
  for (const bool important : {false, true}) {
    for_each_declaration(in, scratch, important, [&](const Prepared& p) {
      if (!p.custom) return;
      const Declaration& d = *p.declaration;
      // The parent's map is copied at the first custom declaration. Writing through the shared
      // pointer instead would change the parent and its other children; an element with no custom
      // declarations goes on sharing.
      if (!own) own = parent.vars ? std::make_shared<CustomProperties>(*parent.vars) : std::make_shared<CustomProperties>();
      if (p.has_var) {
        // Looks in the map being built, so it sees inherited values and the custom properties
        // applied before this one.
        auto value = substitute_vars(
            d.value, [&](std::string_view name) { return lookup_custom_property(own.get(), name); }, 0);
        if (!value) {
          // A value that cannot be resolved removes the name, an inherited value included, so uses
          // of it turn to their fallback.
          own->erase(d.name);
          return;
        }
        (*own)[d.name] = std::move(*value);
      } else {
        (*own)[d.name] = d.value;
      }
    });
  }
  if (own) s.vars = std::move(own);

  // Built once s.vars is final, because it takes a raw pointer to that map. The rem base is the
  // inherited root size, so html's own rem lengths use the value from its parent.
  const CascadeContext context{s.root_font_size, &parent, s.vars.get()};
  for (const bool important : {false, true}) {
    for_each_declaration(in, scratch, important, [&](const Prepared& p) {
      if (p.prop) resolve_and_apply(context, s, *p.prop, p.declaration->value, p.has_var, p.has_rem);
    });
  }

  // The hidden attribute beats a display set by the rules, important ones included. Otherwise an
  // inline flex item or absolutely positioned element becomes a block.
  if (first_attr(e.attrs, "hidden")) {
    s.display = DisplayKind::None;
  } else if (s.display == DisplayKind::Inline &&
             (parent.display == DisplayKind::Flex || s.position == PositionKind::Absolute)) {
    s.display = DisplayKind::Block;
  }
  // inline-block and inline-flex lose their inline placement in the same two cases and keep their
  // display.
  if (s.inline_level && (parent.display == DisplayKind::Flex || s.position == PositionKind::Absolute)) {
    s.inline_level = false;
  }
  // Done after the cascade so that width and style may be declared in either order: a 2px width
  // with style none ends at 0.
  for (std::size_t side = 0; side < 4; ++side) {
    if (s.border_styles[side] == BorderStyle::None) s.border_widths[side] = 0.0f;
  }
  // Set last, when html's font size is final; its descendants receive it through inherit_from.
  if (e.tag == "html") s.root_font_size = s.font_size;
  return s;
}

}  // namespace

// The style of the starting node is not computed: the caller has to store it in styles first,
// since the children inherit from it. The selectors must come from the same rules, because their
// rule indexes address in.rules. An explicit stack takes the place of recursion, so a deep tree
// does not use up the call stack.
void compute_styles(const Dom& dom, NodeId node, const Stylesheet& rules,
                    std::span<const IndexedSelector> selectors, std::vector<ComputedStyle>& styles,
                    const PseudoState& pseudo_state) {
  // Grown once, ahead of the loop, which holds references into styles that a later resize would
  // invalidate.
  if (styles.size() < dom.nodes.size()) styles.resize(dom.nodes.size());
  CascadeInputs in{dom, selectors, SelectorBuckets(selectors), {}, pseudo_state};
  in.rules.reserve(rules.size());
  for (const Rule& rule : rules) in.rules.push_back(prepare_all(rule.declarations));
  CascadeScratch scratch;
  // (node, index of its next child); a child's style is complete before its
  // own children are visited.
  std::vector<std::pair<NodeId, std::size_t>> stack;
  stack.emplace_back(node, 0);
  while (!stack.empty()) {
    // These refer to the stack's last entry. The emplace_back below may move the storage, so
    // neither may be used after it.
    auto& [parent_id, next] = stack.back();
    const Node& parent_node = dom.node(parent_id);
    if (next >= parent_node.children.size()) {
      stack.pop_back();
      continue;
    }
    const NodeId child = parent_node.children[next++];
    const ComputedStyle& parent = styles[parent_id];
    const Node& child_node = dom.node(child);
    if (const ElementData* e = child_node.element()) {
      styles[child] = element_style(in, child, *e, parent, scratch);
    } else {
      // A node that is not an element takes a full copy of its parent's style, fields that are not
      // inherited included.
      styles[child] = parent;
    }
    stack.emplace_back(child, 0);
  }
}

}  // namespace vel::ui
