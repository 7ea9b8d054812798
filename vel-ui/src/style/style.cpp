#include "style/style.h"

#include <algorithm>
#include <cmath>

#include "unicode.h"

namespace vel::ui {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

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
static_assert(std::size(PROPERTIES) == 78);

constexpr bool properties_sorted() {
  for (std::size_t i = 1; i < std::size(PROPERTIES); ++i) {
    if (!(PROPERTIES[i - 1].name < PROPERTIES[i].name)) return false;
  }
  return true;
}
static_assert(properties_sorted());

std::optional<Prop> find_property(std::string_view name) {
  const auto* end = std::end(PROPERTIES);
  const auto* it =
      std::lower_bound(std::begin(PROPERTIES), end, name, [](const PropName& p, std::string_view n) {
        return p.name < n;
      });
  if (it == end || it->name != name) return std::nullopt;
  return it->prop;
}

void apply_background(ComputedStyle& s, std::string_view value, Prop prop) {
  const std::size_t url = value.find("url(");
  if (url != std::string_view::npos) {
    const std::size_t start = url + 4;
    const std::size_t close = value.find(')', start);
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
    return;
  }
  for (std::string_view w : ValueWords(value)) {
    if (const auto c = parse_color(w)) {
      s.background = Background::of(*c);
      return;
    }
  }
}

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
    if (size && size->kind == LengthKind::Px && contains(w, "px")) s.font_size = size->value;
  }
}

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
  if (blur > 0.0f || std::fabs(saturate - 1.0f) > 0.001f) {
    s.backdrop = BackdropFilter{std::fmax(blur, 0.0f), std::fmax(saturate, 0.0f)};
  }
}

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

std::optional<FlexDirection> flex_direction(std::string_view v) {
  if (v == "row") return FlexDirection::Row;
  if (v == "column") return FlexDirection::Column;
  if (v == "row-reverse") return FlexDirection::RowReverse;
  if (v == "column-reverse") return FlexDirection::ColumnReverse;
  return std::nullopt;
}

}  // namespace

namespace {

void copy_inherited(ComputedStyle& s, const ComputedStyle& parent) {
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
}

}  // namespace

ComputedStyle inherit_from(const ComputedStyle& parent) {
  ComputedStyle s;
  copy_inherited(s, parent);
  return s;
}

namespace {

// The properties parse_known_value keeps as text.
void apply_text_property(ComputedStyle& s, Prop prop, std::string_view value) {
  const std::string_view v = trim_blanks(value);
  switch (prop) {
    case Prop::BoxSizing: s.border_box = v == "border-box"; break;

    case Prop::BorderStyle: {
      const ValueWords words(v);
      const auto styles = parse_border_styles(words);
      if (!styles) break;
      if (const auto sides = expand_border_styles(*styles)) s.border_styles = *sides;
      break;
    }
    case Prop::BorderTopStyle:
    case Prop::BorderRightStyle:
    case Prop::BorderBottomStyle:
    case Prop::BorderLeftStyle:
      if (const auto st = parse_border_style(v)) {
        s.border_styles[static_cast<std::size_t>(prop) - static_cast<std::size_t>(Prop::BorderTopStyle)] = *st;
      }
      break;
    case Prop::BackgroundSize: apply_background_size(s, v); break;
    case Prop::BackgroundPosition:
      s.background_centered = contains(v, "center");
      if (!s.background_centered) {
        const ValueWords words(v);
        s.background_position = {length_px_or_zero(words, 0, s.font_size),
                                 length_px_or_zero(words, 1, s.font_size)};
      }
      break;

    case Prop::Font: apply_font_shorthand(s, v); break;
    case Prop::TextAlign:
      s.text_align = v == "center"                  ? TextAlign::Center
                     : (v == "right" || v == "end") ? TextAlign::Right
                                                    : TextAlign::Left;
      break;
    case Prop::WhiteSpace: s.no_wrap = v == "pre" || v == "nowrap"; break;
    case Prop::TextOutline: apply_text_outline(s, v); break;

    case Prop::FlexGrow: s.flex_grow = parse_number(v).value_or(0.0f); break;
    case Prop::FlexShrink: s.flex_shrink = parse_number(v).value_or(1.0f); break;
    case Prop::FlexBasis: s.flex_basis = parse_length(v).value_or(Length::automatic()); break;
    case Prop::FlexDirection: {
      const auto d = flex_direction(v);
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
    case Prop::Display:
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
      s.clip = v != "visible";
      s.scroll = v == "scroll" || v == "auto";
      break;
    case Prop::Visibility: s.visible = v != "hidden"; break;
    case Prop::PointerEvents: s.pointer_events = v != "none"; break;
    case Prop::BackdropFilter: apply_backdrop(s, v); break;
    case Prop::ScrollbarColor: {
      const ValueWords words(v);
      if (!words.empty()) {
        if (const auto c = parse_color(words[0])) s.scrollbar_color = *c;
      }
      break;
    }
    default: break;  // read by parse_known_value
  }
}

}  // namespace


// Declarations read once ---------------------------------------------------------

namespace {

Length* length_field(ComputedStyle& s, Prop prop) {
  switch (prop) {
    case Prop::Width: return &s.width;
    case Prop::Height: return &s.height;
    case Prop::MinWidth: return &s.min_width;
    case Prop::MinHeight: return &s.min_height;
    case Prop::MaxWidth: return &s.max_width;
    case Prop::MaxHeight: return &s.max_height;
    case Prop::Top: return &s.top;
    case Prop::Right: return &s.right;
    case Prop::Bottom: return &s.bottom;
    case Prop::Left: return &s.left;
    case Prop::MarginTop: return &s.margin[0];
    case Prop::MarginRight: return &s.margin[1];
    case Prop::MarginBottom: return &s.margin[2];
    case Prop::MarginLeft: return &s.margin[3];
    case Prop::PaddingTop: return &s.padding[0];
    case Prop::PaddingRight: return &s.padding[1];
    case Prop::PaddingBottom: return &s.padding[2];
    case Prop::PaddingLeft: return &s.padding[3];
    case Prop::BorderTopLeftRadius: return &s.radii[0];
    case Prop::BorderTopRightRadius: return &s.radii[1];
    case Prop::BorderBottomRightRadius: return &s.radii[2];
    case Prop::BorderBottomLeftRadius: return &s.radii[3];
    default: return nullptr;
  }
}

using Form = ParsedValue::Form;

// Operations of Form::FontSize and Form::LineHeight.
enum : std::uint8_t { SET, TIMES_PARENT, PERCENT_OF_PARENT, PER_FONT_SIZE, RESET };
// Actions of Form::Background on the image.
enum : std::uint8_t { IMAGE_KEEP, IMAGE_SET, IMAGE_RESET };

void set_first(ParsedValue& p, std::optional<Length> l, std::size_t i) {
  if (!l) return;
  p.lengths[i] = *l;
  p.present |= static_cast<std::uint8_t>(1u << i);
}

void set_four(ParsedValue& p, const std::optional<std::array<Length, 4>>& sides) {
  if (!sides) return;
  p.lengths = *sides;
  p.present = 1;
}

std::optional<std::array<Length, 4>> parse_sides(std::string_view v) {
  const auto list = parse_length_list(v);
  if (!list) return std::nullopt;
  return expand_box_sides<Length>(*list);
}

void parse_border(ParsedValue& p, std::string_view v) {
  for (std::string_view w : ValueWords(v)) {
    if (w == "none" || w == "hidden") {
      p.flag = true;
    } else if (const auto st = parse_border_style(w)) {
      p.border_style = *st;
    } else if (const auto c = parse_color(w)) {
      p.color = *c;
    } else if (const auto l = parse_length(w)) {
      set_first(p, *l, 0);
    } else if (w == "thin") {
      set_first(p, Length::px(1.0f), 0);
    } else if (w == "medium") {
      set_first(p, Length::px(3.0f), 0);
    } else if (w == "thick") {
      set_first(p, Length::px(5.0f), 0);
    }
  }
}

// The same effect as apply_background, which reads nothing of the style.
void parse_background(ParsedValue& p, std::string_view value, Prop prop) {
  ComputedStyle probe;
  apply_background(probe, value, prop);
  // Which fields apply_background wrote follows from the value alone.
  const std::size_t url = value.find("url(");
  if (url != std::string_view::npos) {
    p.op = IMAGE_SET;
    p.image = probe.background_image;
    if (prop == Prop::BackgroundImage) return;
    p.flag = probe.background_centered;
  }
  if (value == "none") {
    p.background = Background{};
    if (prop != Prop::BackgroundColor) p.op = IMAGE_RESET;
    return;
  }
  if (!(probe.background == Background{})) p.background = probe.background;
}

void parse_shadows(ParsedValue& p, std::string_view v, Color default_color) {
  if (v == "none") return;
  for (std::string_view piece : split_top_level_commas(v)) {
    ParsedValue::Shadow shadow{{}, default_color, false};
    for (std::string_view w : ValueWords(piece)) {
      if (w == "inset") {
        shadow.inset = true;
      } else if (const auto c = parse_color(w)) {
        shadow.color = *c;
      } else if (const auto l = parse_length(w)) {
        shadow.lengths.push_back(*l);
      }
    }
    p.shadows.push_back(std::move(shadow));
  }
}

void parse_font_size(ParsedValue& p, std::string_view value) {
  const auto set = [&p](std::uint8_t op, float v) {
    p.op = op;
    p.numbers[0] = v;
    p.present = 1;
  };
  if (value == "small") set(SET, 13.0f);
  else if (value == "medium") set(SET, 16.0f);
  else if (value == "large") set(SET, 18.0f);
  else if (value == "x-large") set(SET, 24.0f);
  else if (value == "smaller") set(TIMES_PARENT, 0.83f);
  else if (value == "larger") set(TIMES_PARENT, 1.2f);
  else if (const auto l = parse_length(value)) {
    switch (l->kind) {
      case LengthKind::Px: set(SET, l->value); break;
      case LengthKind::Pct: set(PERCENT_OF_PARENT, l->value); break;
      case LengthKind::Em: set(TIMES_PARENT, l->value); break;
      case LengthKind::Rem: set(SET, l->value * 16.0f); break;
      case LengthKind::Auto: break;
    }
  }
}

void parse_line_height(ParsedValue& p, std::string_view value) {
  if (value == "normal") {
    p.op = RESET;
    p.present = 1;
    return;
  }
  const auto l = parse_length(value);
  if (!l) return;
  p.present = 1;
  switch (l->kind) {
    case LengthKind::Px:
      p.op = value.ends_with("px") ? PER_FONT_SIZE : SET;
      p.numbers[0] = l->value;
      break;
    case LengthKind::Pct: p.op = SET, p.numbers[0] = l->value / 100.0f; break;
    case LengthKind::Em: p.op = SET, p.numbers[0] = l->value; break;
    case LengthKind::Auto:
    case LengthKind::Rem: p.present = 0; break;
  }
}

void parse_font_weight(ParsedValue& p, std::string_view v) {
  p.present = 1;
  if (v == "bold" || v == "bolder") p.flag = true;
  else if (v == "normal" || v == "lighter") p.flag = false;
  else if (const auto n = parse_u32(v)) p.flag = *n >= 600;
  else p.present = 0;
}

// The flex shorthand: numbers[0] grow, numbers[1] shrink,
// lengths[2] basis; `present` bit i for each of them that is written.
void parse_flex(ParsedValue& p, std::string_view value) {
  const auto grow = [&p](float v) { p.numbers[0] = v, p.present |= 1u; };
  const auto shrink = [&p](float v) { p.numbers[1] = v, p.present |= 2u; };
  const auto basis = [&p](Length l) { p.lengths[2] = l, p.present |= 4u; };
  const ValueWords words(value);
  if (words.empty()) return;
  if (words.size() == 1) {
    const std::string_view w = words[0];
    if (w == "none") {
      grow(0.0f), shrink(0.0f), basis(Length::automatic());
    } else if (w == "auto") {
      grow(1.0f), shrink(1.0f), basis(Length::automatic());
    } else if (const auto n = parse_number(w)) {
      grow(*n), shrink(1.0f), basis(Length::px(0.0f));
    } else if (const auto l = parse_length(w)) {
      basis(*l);
    }
    return;
  }
  grow(parse_number(words[0]).value_or(0.0f));
  if (words.size() == 2) {
    if (const auto sh = parse_number(words[1])) {
      shrink(*sh), basis(Length::px(0.0f));
    } else {
      basis(parse_length(words[1]).value_or(Length::automatic()));
    }
    return;
  }
  shrink(parse_number(words[1]).value_or(1.0f));
  basis(parse_length(words[2]).value_or(Length::automatic()));
}

std::optional<Length> word_length(const ValueWords& words, std::size_t i) {
  return i < words.size() ? parse_length(words[i]) : std::nullopt;
}

ParsedValue parse_known_value(Prop prop, std::string_view value) {
  const std::string_view v = trim_blanks(value);
  ParsedValue p;
  p.form = Form::Text;
  p.prop = static_cast<std::uint8_t>(prop);
  switch (prop) {
    case Prop::Width: case Prop::Height: case Prop::MinWidth: case Prop::MinHeight: case Prop::MaxWidth:
    case Prop::MaxHeight: case Prop::Top: case Prop::Right: case Prop::Bottom: case Prop::Left:
    case Prop::MarginTop: case Prop::MarginRight: case Prop::MarginBottom: case Prop::MarginLeft:
    case Prop::PaddingTop: case Prop::PaddingRight: case Prop::PaddingBottom: case Prop::PaddingLeft:
    case Prop::BorderTopLeftRadius: case Prop::BorderTopRightRadius: case Prop::BorderBottomRightRadius:
    case Prop::BorderBottomLeftRadius:
      p.form = Form::Length;
      set_first(p, parse_length(v), 0);
      break;
    case Prop::Margin: case Prop::Padding: case Prop::Inset:
      p.form = Form::Sides;
      set_four(p, parse_sides(v));
      break;
    case Prop::BorderWidth:
      p.form = Form::BorderWidths;
      set_four(p, parse_sides(v));
      break;
    case Prop::BorderRadius: {
      p.form = Form::Sides;
      const ValueWords words(v.substr(0, v.find('/')));
      if (const auto list = parse_length_words(words)) set_four(p, expand_box_sides<Length>(*list));
      break;
    }
    case Prop::Color:
    case Prop::BorderColor:
      p.form = Form::Color;
      p.color = parse_color(v);
      break;
    case Prop::Border: case Prop::BorderTop: case Prop::BorderRight: case Prop::BorderBottom:
    case Prop::BorderLeft:
      p.form = Form::Border;
      parse_border(p, v);
      break;
    case Prop::Background: case Prop::BackgroundColor: case Prop::BackgroundImage:
      p.form = Form::Background;
      parse_background(p, v, prop);
      break;
    case Prop::BoxShadow:
      p.form = Form::Shadows;
      parse_shadows(p, v, Color{0.0f, 0.0f, 0.0f, 0.35f});
      break;
    case Prop::TextShadow:
      p.form = Form::Shadows;
      parse_shadows(p, v, Color{0.0f, 0.0f, 0.0f, 1.0f});
      break;
    case Prop::FontSize:
      p.form = Form::FontSize;
      parse_font_size(p, v);
      break;
    case Prop::FontWeight:
      p.form = Form::Bold;
      parse_font_weight(p, v);
      break;
    case Prop::LineHeight:
      p.form = Form::LineHeight;
      parse_line_height(p, v);
      break;
    case Prop::LetterSpacing:
      p.form = Form::LetterSpacing;
      set_first(p, parse_length(v), 0);
      break;
    case Prop::Opacity:
      p.form = Form::Opacity;
      if (const auto n = parse_number(v)) p.numbers[0] = std::fmax(0.0f, std::fmin(1.0f, *n)), p.present = 1;
      break;
    case Prop::Flex:
      p.form = Form::Flex;
      parse_flex(p, v);
      break;
    case Prop::Gap: case Prop::RowGap: case Prop::ColumnGap: {
      p.form = Form::Gap;
      const ValueWords words(v);
      set_first(p, word_length(words, 0), 0);
      if (prop == Prop::Gap) set_first(p, word_length(words, 1), 1);
      break;
    }
    default: break;  // cheap keyword properties stay text
  }
  return p;
}

float px_or_zero(const ParsedValue& p, std::size_t i, float font_size) {
  return p.present & (1u << i) ? length_px(p.lengths[i], font_size) : 0.0f;
}

void apply_known_parsed(ComputedStyle& s, float parent_font_size, const ParsedValue& p, std::string_view text) {
  const auto prop = static_cast<Prop>(p.prop);
  const bool given = p.present & 1u;
  switch (p.form) {
    case Form::Unknown: break;
    case Form::Text: apply_text_property(s, prop, text); break;
    case Form::Length:
      if (given) *length_field(s, prop) = p.lengths[0];
      break;
    case Form::Sides:
      if (!given) break;
      if (prop == Prop::Margin) s.margin = p.lengths;
      else if (prop == Prop::Padding) s.padding = p.lengths;
      else if (prop == Prop::BorderRadius) s.radii = p.lengths;
      else s.top = p.lengths[0], s.right = p.lengths[1], s.bottom = p.lengths[2], s.left = p.lengths[3];
      break;
    case Form::BorderWidths:
      if (given) s.border_widths = resolve_lengths_px(p.lengths, s.font_size);
      break;
    case Form::Color:
      if (p.color) (prop == Prop::Color ? s.color : s.border_color) = *p.color;
      break;
    case Form::Border: {
      const float width = p.flag ? 0.0f : (given ? length_px(p.lengths[0], s.font_size) : 3.0f);
      const int side = prop == Prop::Border ? -1 : static_cast<int>(prop) - static_cast<int>(Prop::BorderTop);
      for (std::size_t i = 0; i < 4; ++i) {
        if (side < 0 || static_cast<std::size_t>(side) == i) {
          s.border_widths[i] = width;
          s.border_styles[i] = p.border_style;
        }
      }
      s.border_color = p.color.value_or(s.color);
      break;
    }
    case Form::Background:
      if (p.op == IMAGE_SET) s.background_image = p.image;
      else if (p.op == IMAGE_RESET) s.background_image.reset();
      if (p.flag) s.background_centered = true;
      if (p.background) s.background = *p.background;
      break;
    case Form::Shadows:
      if (prop == Prop::BoxShadow) {
        s.box_shadows.clear();
        for (const ParsedValue::Shadow& w : p.shadows) {
          if (w.inset || w.lengths.size() < 2) continue;
          const auto px = [&](std::size_t i) { return length_px(w.lengths[i], s.font_size); };
          const float blur = w.lengths.size() > 2 ? std::fmax(px(2), 0.0f) : 0.0f;
          const float spread = w.lengths.size() > 3 ? px(3) : 0.0f;
          s.box_shadows.push_back({px(0), px(1), blur, spread, w.color});
        }
      } else {
        s.text_shadows.clear();
        for (const ParsedValue::Shadow& w : p.shadows) {
          if (w.lengths.size() < 2) continue;
          s.text_shadows.push_back(
              {length_px(w.lengths[0], s.font_size), length_px(w.lengths[1], s.font_size), w.color});
        }
      }
      break;
    case Form::FontSize:
      if (!given) break;
      if (p.op == SET) s.font_size = p.numbers[0];
      else if (p.op == TIMES_PARENT) s.font_size = p.numbers[0] * parent_font_size;
      else s.font_size = p.numbers[0] / 100.0f * parent_font_size;
      break;
    case Form::Bold:
      if (given) s.bold = p.flag;
      break;
    case Form::LineHeight:
      if (!given) break;
      if (p.op == RESET) s.line_height.reset();
      else if (p.op == PER_FONT_SIZE) s.line_height = p.numbers[0] / s.font_size;
      else s.line_height = p.numbers[0];
      break;
    case Form::LetterSpacing: s.letter_spacing = px_or_zero(p, 0, s.font_size); break;
    case Form::Opacity:
      if (given) s.opacity = p.numbers[0];
      break;
    case Form::Flex:
      if (p.present & 1u) s.flex_grow = p.numbers[0];
      if (p.present & 2u) s.flex_shrink = p.numbers[1];
      if (p.present & 4u) s.flex_basis = p.lengths[2];
      break;
    case Form::Gap:
      if (prop == Prop::Gap) {
        s.row_gap = px_or_zero(p, 0, s.font_size);
        s.column_gap = p.present & 2u ? length_px(p.lengths[1], s.font_size) : s.row_gap;
      } else {
        (prop == Prop::RowGap ? s.row_gap : s.column_gap) = px_or_zero(p, 0, s.font_size);
      }
      break;
  }
}

// What the property table does with `text` for a known property.
void apply_value(ComputedStyle& s, float parent_font_size, Prop prop, std::string_view text) {
  apply_known_parsed(s, parent_font_size, parse_known_value(prop, text), text);
}

}  // namespace

void apply_property(ComputedStyle& s, float parent_font_size, const Declaration& declaration) {
  if (const auto prop = find_property(declaration.name)) apply_value(s, parent_font_size, *prop, declaration.value);
}

ParsedValue parse_property_value(std::string_view name, std::string_view value) {
  const auto prop = find_property(name);
  if (!prop) return {};
  return parse_known_value(*prop, value);
}

void apply_parsed(ComputedStyle& style, float parent_font_size, const ParsedValue& parsed, std::string_view value) {
  apply_known_parsed(style, parent_font_size, parsed, value);
}

std::optional<std::string> lookup_custom_property(const CustomProperties* map, std::string_view name) {
  if (!map) return std::nullopt;
  const auto it = map->find(std::string(name));
  if (it == map->end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> substitute_vars(std::string_view text, const VarLookup& lookup, std::uint32_t depth) {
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
      if (is_ascii_alnum(before) || before == '-' || before == '_') {
        from = at + 1;
        continue;
      }
    }
    out.append(text.substr(copied, at - copied));
    const std::size_t open = at + 4;
    if (open >= text.size()) return std::nullopt;
    std::size_t level = 1;
    std::size_t close = open;
    std::optional<std::size_t> comma;
    for (; close < text.size(); ++close) {
      const char c = text[close];
      if (c == '(') ++level;
      else if (c == ')' && --level == 0) break;
      else if (c == ',' && level == 1 && !comma) comma = close;
    }
    if (close == text.size()) return std::nullopt;
    const std::string_view name = trim_blanks(text.substr(open, (comma ? *comma : close) - open));
    if (name.size() < 2 || !name.starts_with("--")) return std::nullopt;
    if (const auto found = lookup(ascii_lower(name))) {
      out += *found;
      if (out.size() > MAX_SUBSTITUTED_BYTES) return std::nullopt;
    } else {
      if (!comma) return std::nullopt;
      const auto fallback = substitute_vars(trim_blanks(text.substr(*comma + 1, close - *comma - 1)), lookup,
                                            depth + 1);
      if (!fallback) return std::nullopt;
      out += *fallback;
    }
    copied = from = close + 1;
  }
}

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
    const bool rem = text.substr(end, 3) == "rem" && (end + 3 == text.size() || !is_ascii_alnum(text[end + 3]));
    const auto value = rem ? parse_number(number) : std::nullopt;
    if (value) {
      out += plain_number_text(*value * base);
      out += "px";
      i = end + 3;
    } else {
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
  const float parent_font_size = context.parent ? context.parent->font_size : 16.0f;
  const bool rewrite = has_rem && !(context.rem_base == 16.0f);
  if (!has_var && !rewrite) {
    apply_value(style, parent_font_size, prop, value);
    return;
  }
  std::string text(value);
  if (has_var) {
    auto substituted = substitute_vars(
        text, [&](std::string_view name) { return lookup_custom_property(context.vars, name); }, 0);
    if (!substituted) return;
    text = std::move(*substituted);
  }
  if (!(context.rem_base == 16.0f) && contains(text, "rem")) text = rewrite_rem(text, context.rem_base);
  apply_value(style, parent_font_size, prop, text);
}

}  // namespace

void apply_declaration(const CascadeContext& context, ComputedStyle& style, const Declaration& declaration) {
  if (is_custom_property(declaration.name)) return;
  const auto prop = find_property(declaration.name);
  if (!prop) return;  // nothing a substitution could change
  resolve_and_apply(context, style, *prop, declaration.value, contains(declaration.value, "var("),
                    contains(declaration.value, "rem"));
}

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
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> by_id, by_class, by_tag;
  std::vector<std::uint32_t> universal;

  explicit SelectorBuckets(std::span<const IndexedSelector> selectors) {
    for (std::size_t i = 0; i < selectors.size(); ++i) {
      const auto at = static_cast<std::uint32_t>(i);
      const Selector& sel = *selectors[i].selector;
      if (sel.compounds.empty()) continue;  // matches nothing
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
  bool important;
  bool has_var;
  bool has_rem;
  std::uint32_t memo = NO_MEMO;  // a rule's declaration: its entry in CascadeInputs::memos
  static constexpr std::uint32_t NO_MEMO = UINT32_MAX;
};

Prepared prepare(const Declaration& d) {
  const bool custom = is_custom_property(d.name);
  return {&d, custom ? std::nullopt : find_property(d.name), custom, d.important, contains(d.value, "var("),
          contains(d.value, "rem")};
}

void prepare_all(const std::vector<Declaration>& declarations, std::vector<Prepared>& out) {
  out.clear();
  for (const Declaration& d : declarations) {
    if (const Prepared p = prepare(d); p.custom || p.prop) out.push_back(p);
  }
}

struct PreparedRule {
  std::vector<Prepared> declarations;  // unknown properties left out
  bool any_custom = false;
  bool any_important = false;
};

// A rule declaration's value as last read: after var() substitution against
// `vars` (held, so that no other map can take its address) and rem rewriting
// with `base` (16: none). Many elements meet the same rule with the same map
// and base, and read it from here.
struct Memo {
  std::optional<ParsedValue> parsed;  // absent: not read yet; Unknown form: dropped
  float base = 16.0f;
  std::shared_ptr<const CustomProperties> vars;
  bool own_text = false;  // `text` holds the value read, else the declaration's own
  std::string text;
};

// What stays the same for every element of one cascade.
struct CascadeInputs {
  const Dom& dom;
  std::span<const IndexedSelector> selectors;
  SelectorBuckets buckets;
  std::vector<PreparedRule> rules;  // by rule index
  const PseudoState& pseudo_state;
  mutable std::vector<Memo> memos;
};

// resolve_and_apply for a rule declaration, reading its value again only
// when the element's custom properties (if it uses any) or rem base differ
// from the last element's that used it.
void apply_reused(const CascadeInputs& in, const CascadeContext& context,
                  const std::shared_ptr<const CustomProperties>& vars, ComputedStyle& style, const Prepared& p) {
  Memo& m = in.memos[p.memo];
  const float base = (p.has_var || p.has_rem) && !(context.rem_base == 16.0f) ? context.rem_base : 16.0f;
  const CustomProperties* uses = p.has_var ? vars.get() : nullptr;
  if (!m.parsed || !(m.base == base) || m.vars.get() != uses) {
    m.base = base;
    m.vars = p.has_var ? vars : nullptr;
    m.own_text = false;
    m.parsed.reset();
    const std::string_view value = p.declaration->value;
    if (p.has_var) {
      auto substituted = substitute_vars(
          value, [uses](std::string_view name) { return lookup_custom_property(uses, name); }, 0);
      if (!substituted) {
        m.parsed = ParsedValue{};
      } else {
        m.text = std::move(*substituted);
        m.own_text = true;
      }
    }
    if (!m.parsed) {
      if (!(base == 16.0f) && contains(m.own_text ? std::string_view(m.text) : value, "rem")) {
        m.text = rewrite_rem(m.own_text ? std::string_view(m.text) : value, base);
        m.own_text = true;
      }
      m.parsed = parse_known_value(*p.prop, m.own_text ? std::string_view(m.text) : value);
    }
  }
  const float parent_font_size = context.parent ? context.parent->font_size : 16.0f;
  apply_known_parsed(style, parent_font_size, *m.parsed,
                     m.own_text ? std::string_view(m.text) : std::string_view(p.declaration->value));
}

// Scratch lists reused from element to element.
struct CascadeScratch {
  std::vector<std::uint32_t> candidates;
  std::vector<Hit> hits;
  std::vector<Declaration> inline_declarations;
  std::vector<Prepared> inline_prepared;
};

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

// The declarations of one pass in cascade order; `custom` passes skip rules
// that declare no custom property.
template <typename F>
void for_each_declaration(const CascadeInputs& in, const CascadeScratch& scratch, bool important, bool custom,
                          F&& f) {
  for (const Hit& h : scratch.hits) {
    const PreparedRule& rule = in.rules[h.rule];
    if ((important && !rule.any_important) || (custom && !rule.any_custom)) continue;
    for (const Prepared& p : rule.declarations) {
      if (p.important == important) f(p);
    }
  }
  for (const Prepared& p : scratch.inline_prepared) {
    if (p.important == important) f(p);
  }
}

// inherit_from(parent) assigned to `s` in place, keeping its lists' storage.
void start_element_style(ComputedStyle& s, const ComputedStyle& parent) {
  static const ComputedStyle defaults;
  s = defaults;
  copy_inherited(s, parent);
}

// Computes the element's style into `s`, which is not `parent`.
void element_style(const CascadeInputs& in, NodeId id, const ElementData& e, const ComputedStyle& parent,
                   CascadeScratch& scratch, ComputedStyle& s) {
  start_element_style(s, parent);
  apply_tag_defaults(s, e.tag, parent.font_size);

  scratch.candidates.clear();
  in.buckets.collect(e, scratch.candidates);
  std::sort(scratch.candidates.begin(), scratch.candidates.end());
  scratch.candidates.erase(std::unique(scratch.candidates.begin(), scratch.candidates.end()),
                           scratch.candidates.end());
  scratch.hits.clear();
  for (std::uint32_t at : scratch.candidates) {
    const IndexedSelector& sel = in.selectors[at];
    if (selector_matches(in.dom, id, *sel.selector, 0, in.pseudo_state)) {
      scratch.hits.push_back({sel.selector->specificity, sel.rule, at});
    }
  }
  std::sort(scratch.hits.begin(), scratch.hits.end(), [](const Hit& a, const Hit& b) {
    if (a.specificity != b.specificity) return a.specificity < b.specificity;
    if (a.rule != b.rule) return a.rule < b.rule;
    return a.position < b.position;
  });

  scratch.inline_declarations.clear();
  scratch.inline_prepared.clear();
  if (const std::string* style_attr = first_attr(e.attrs, "style")) {
    scratch.inline_declarations = parse_declarations(*style_attr);
    prepare_all(scratch.inline_declarations, scratch.inline_prepared);
  }

  std::shared_ptr<CustomProperties> own;
  for (const bool important : {false, true}) {
    for_each_declaration(in, scratch, important, true, [&](const Prepared& p) {
      if (!p.custom) return;
      const Declaration& d = *p.declaration;
      if (!own) own = parent.vars ? std::make_shared<CustomProperties>(*parent.vars) : std::make_shared<CustomProperties>();
      if (p.has_var) {
        auto value = substitute_vars(
            d.value, [&](std::string_view name) { return lookup_custom_property(own.get(), name); }, 0);
        if (!value) {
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

  const CascadeContext context{s.root_font_size, &parent, s.vars.get()};
  for (const bool important : {false, true}) {
    for_each_declaration(in, scratch, important, false, [&](const Prepared& p) {
      if (!p.prop) return;
      if (p.memo != Prepared::NO_MEMO) apply_reused(in, context, s.vars, s, p);
      else resolve_and_apply(context, s, *p.prop, p.declaration->value, p.has_var, p.has_rem);
    });
  }

  if (first_attr(e.attrs, "hidden")) {
    s.display = DisplayKind::None;
  } else if (s.display == DisplayKind::Inline &&
             (parent.display == DisplayKind::Flex || s.position == PositionKind::Absolute)) {
    s.display = DisplayKind::Block;
  }
  if (s.inline_level && (parent.display == DisplayKind::Flex || s.position == PositionKind::Absolute)) {
    s.inline_level = false;
  }
  for (std::size_t side = 0; side < 4; ++side) {
    if (s.border_styles[side] == BorderStyle::None) s.border_widths[side] = 0.0f;
  }
  if (e.tag == "html") s.root_font_size = s.font_size;
}

}  // namespace

void compute_styles(const Dom& dom, NodeId node, const Stylesheet& rules,
                    std::span<const IndexedSelector> selectors, std::vector<ComputedStyle>& styles,
                    const PseudoState& pseudo_state) {
  if (styles.size() < dom.nodes.size()) styles.resize(dom.nodes.size());
  CascadeInputs in{dom, selectors, SelectorBuckets(selectors), {}, pseudo_state, {}};
  in.rules.reserve(rules.size());
  for (const Rule& rule : rules) {
    PreparedRule& prepared = in.rules.emplace_back();
    prepare_all(rule.declarations, prepared.declarations);
    for (Prepared& p : prepared.declarations) {
      prepared.any_custom |= p.custom;
      prepared.any_important |= p.important;
      if (p.prop) p.memo = static_cast<std::uint32_t>(in.memos.size()), in.memos.emplace_back();
    }
  }
  CascadeScratch scratch;
  // (node, index of its next child); a child's style is complete before its
  // own children are visited.
  std::vector<std::pair<NodeId, std::size_t>> stack;
  stack.emplace_back(node, 0);
  while (!stack.empty()) {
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
      element_style(in, child, *e, parent, scratch, styles[child]);
    } else {
      styles[child] = parent;
    }
    stack.emplace_back(child, 0);
  }
}

}  // namespace vel::ui
