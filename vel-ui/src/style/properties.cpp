/*
 * Turns CSS-like declaration text into fields of a ComputedStyle, in two steps that can run apart.
 * A name is looked up in a sorted table to get its PropertyId, the id picks a reader, and the
 * reader turns the text into a ParsedValue that holds nothing of the element. Applying that value
 * visits its form and writes the fields, resolving relative lengths against the style's font size
 * or the parent's. Keyword properties skip the first step and read their text when applied.
 * Because em lengths and the border's fallback colour come from the style as it stands, font-size
 * and color have to be applied before the properties that depend on them.
 */
#include "style/properties.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <utility>

#include "unicode.h"

namespace vel::ui {

namespace {

using Prop = PropertyId;

// How a property's values are read; each reader gives one ParsedValue form.
enum class Reader : std::uint8_t {
  // Nothing is read ahead; apply_text_property reads the text when the value is applied.
  Keywords,
  Length,
  Sides,
  // Gives the same form as Sides, but reads only up to a '/'.
  Radii,
  Color,
  Border,
  Background,
  Shadows,
  FontSize,
  FontWeight,
  LineHeight,
  Opacity,
  Flex,
  Gap,
};

// Built from the same list as PropertyId, so an id is also the index of its reader here.
constexpr Reader READERS[] = {
#define VEL_PROPERTY_READER(id, name, reader) Reader::reader,
    VEL_PROPERTIES(VEL_PROPERTY_READER)
#undef VEL_PROPERTY_READER
};

Reader reader_of(Prop prop) { return READERS[static_cast<std::size_t>(prop)]; }

struct PropName {
  std::string_view name;
  Prop prop;
};

// Every name with its property, sorted by name for the binary search.
constexpr auto PROPERTIES = [] {
  // One place more than there are properties, for the second name of BackdropFilter.
  std::array<PropName, std::size(READERS) + 1> names{{
#define VEL_PROPERTY_NAME(id, name, reader) {name, Prop::id},
      VEL_PROPERTIES(VEL_PROPERTY_NAME)
#undef VEL_PROPERTY_NAME
          {"-webkit-backdrop-filter", Prop::BackdropFilter},
  }};
  // Runs at compile time, so the table can keep the order of the property list in the source and
  // still be searched by halves.
  std::sort(names.begin(), names.end(),
            [](const PropName& a, const PropName& b) { return a.name < b.name; });
  return names;
}();

// Asks for strictly rising names, which proves both that the table is sorted and that no name
// stands twice. With a duplicate, the search would reach only one of the two entries.
constexpr bool names_unique() {
  for (std::size_t i = 1; i < PROPERTIES.size(); ++i) {
    if (!(PROPERTIES[i - 1].name < PROPERTIES[i].name)) return false;
  }
  return true;
}
static_assert(names_unique());

}  // namespace

std::optional<PropertyId> find_property(std::string_view name) {
  const auto* end = PROPERTIES.end();
  const auto* it =
      std::lower_bound(PROPERTIES.begin(), end, name,
                       [](const PropName& p, std::string_view n) { return p.name < n; });
  // The search gives the first name not less than the one asked for, which need not be equal:
  // "colour" stops at "column-gap" and so finds nothing.
  if (it == end || it->name != name) return std::nullopt;
  return it->prop;
}

namespace {

// Reads image, then "none", then gradient, then plain colour. What the value does not mention
// keeps its old content. parse_background runs this on a blank style and records the outcome.
void apply_background(ComputedStyle& s, std::string_view value, Prop prop) {
  const std::size_t url = value.find("url(");
  if (url != std::string_view::npos) {
    const std::size_t start = url + 4;
    const std::size_t close = value.find(')', start);
    // Without a closing parenthesis the rest of the value is taken as the address. White space
    // goes first, so that quotes stand at the ends when they are stripped.
    const std::string_view inner = value.substr(
        start, close == std::string_view::npos ? std::string_view::npos : close - start);
    s.background_image = std::string(strip_quotes(trim_white_space(inner)));
    // The background shorthand goes on from here, since a colour may stand beside the image, as in
    // "url(a.png) #fff".
    if (prop == Prop::BackgroundImage) return;
    if (prop == Prop::Background && contains(value, "center")) s.background_centered = true;
  }
  if (value == "none") {
    s.background = Background{};
    // For background-color, "none" clears the fill but leaves an image set by another declaration.
    if (prop != Prop::BackgroundColor) s.background_image.reset();
    return;
  }
  const std::size_t lg = value.find("linear-gradient(");
  if (lg != std::string_view::npos) {
    // Finds the parenthesis that closes the gradient, past those of colours inside it. In
    // "linear-gradient(rgb(0,0,0), red)" the depth goes 1, 2, 1, 0, and the text ends after the
    // last one. Without a match it runs to the end of the value.
    std::size_t depth = 0;
    std::size_t end = value.size();
    // Offset 15 is the gradient's own '(', so depth is at least 1 before any ')' is met and the
    // unsigned count cannot wrap.
    for (std::size_t i = lg + 15; i < value.size(); ++i) {
      if (value[i] == '(') {
        ++depth;
      } else if (value[i] == ')' && --depth == 0) {
        end = i + 1;
        break;
      }
    }
    if (auto g = parse_linear_gradient(value.substr(lg, end - lg)))
      s.background = Background::of(std::move(*g));
    return;
  }
  // The first word that reads as a colour wins; the others are passed over.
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
    // Only this exact spelling means stretch. Other percentages reach the branch below, which
    // takes pixel sizes alone and leaves the style unchanged.
    s.background_size = {BackgroundSizeKind::Stretch, 0.0f, 0.0f};
  } else {
    const ValueWords words(value);
    if (words.empty() || words.size() > 2) return;
    const auto w = parse_length(words[0]);
    if (!w || w->kind != LengthKind::Px) return;
    const auto h = words.size() == 2 ? parse_length(words[1]) : std::nullopt;
    if (!h) {
      // A height of -1 marks one that was not given or did not read as a length, so "64px" is
      // stored as 64 and -1.
      s.background_size = {BackgroundSizeKind::Px, w->value, -1.0f};
    } else if (h->kind == LengthKind::Px) {
      s.background_size = {BackgroundSizeKind::Px, w->value, h->value};
    }
  }
}

// Picks weight and size out of the words and ignores the rest, such as family names. "bold
// 14px/1.5 Arial" sets bold and a size of 14.
void apply_font_shorthand(ComputedStyle& s, std::string_view value) {
  for (std::string_view w : ValueWords(value)) {
    if (w == "bold") {
      s.bold = true;
      continue;
    }
    if (const auto n = parse_u32(w)) {
      // A smaller number falls through to the size test, where the lack of "px" rules it out.
      if (*n >= 600) {
        s.bold = true;
        continue;
      }
    }
    // Cuts off a line height after '/'. The "px" test is needed because parse_length also takes
    // bare numbers as pixels, and a weight of 400 would otherwise become the font size.
    const auto size = parse_length(w.substr(0, w.find('/')));
    if (size && size->kind == LengthKind::Px && contains(w, "px")) s.font_size = size->value;
  }
}

void apply_text_outline(ComputedStyle& s, std::string_view value) {
  // The old outline goes first, so a value without a positive width leaves none at all.
  s.text_outline.reset();
  if (value == "none") return;
  TextOutline o{0.0f, Color{0.0f, 0.0f, 0.0f, 1.0f}, false};
  std::optional<float> width;
  for (std::string_view w : ValueWords(value)) {
    if (w == "outside") {
      // The words may come in any order; colour is tried before length. Black stands in when no
      // colour is given.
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

// Looks for each function by name, so their order does not matter and other filters are ignored.
// The old backdrop is dropped first and comes back only if the value has a visible effect.
void apply_backdrop(ComputedStyle& s, std::string_view value) {
  s.backdrop.reset();
  if (value == "none") return;
  float blur = 0.0f;
  if (const std::size_t at = value.find("blur("); at != std::string_view::npos) {
    if (const auto arg = function_argument(value, at + 5)) {
      if (const auto l = parse_length(*arg)) {
        // A percentage has nothing to refer to here and leaves the blur at 0.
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
  // A saturation within 0.001 of 1 changes nothing visible, so "saturate(1)" alone stores no
  // backdrop. Negative amounts are raised to 0.
  if (blur > 0.0f || std::fabs(saturate - 1.0f) > 0.001f) {
    s.backdrop = BackdropFilter{std::fmax(blur, 0.0f), std::fmax(saturate, 0.0f)};
  }
}

// Serves align-items and align-self. "stretch" and unknown words both end at the last line.
AlignKind align_kind(std::string_view v) {
  if (v == "flex-start" || v == "start") return AlignKind::Start;
  if (v == "center") return AlignKind::Center;
  if (v == "flex-end" || v == "end") return AlignKind::End;
  if (v == "auto") return AlignKind::Auto;
  return AlignKind::Stretch;
}

// "flex-start", "left" and unknown words all come out as Start.
JustifyKind justify_kind(std::string_view v) {
  if (v == "center") return JustifyKind::Center;
  if (v == "flex-end" || v == "end" || v == "right") return JustifyKind::End;
  if (v == "space-between") return JustifyKind::SpaceBetween;
  if (v == "space-around") return JustifyKind::SpaceAround;
  if (v == "space-evenly") return JustifyKind::SpaceEvenly;
  return JustifyKind::Start;
}

// Gives nothing for other words, so flex-flow can tell a direction from a wrap word, while
// flex-direction itself falls back to Row.
std::optional<FlexDirection> flex_direction(std::string_view v) {
  if (v == "row") return FlexDirection::Row;
  if (v == "column") return FlexDirection::Column;
  if (v == "row-reverse") return FlexDirection::RowReverse;
  if (v == "column-reverse") return FlexDirection::ColumnReverse;
  return std::nullopt;
}

// Four-sided fields are indexed top, right, bottom, left, and radii clockwise from the top left.
// Each property with the Length reader needs a case here, except letter-spacing: ApplyParsed
// writes through the pointer without testing it for null.
Length* length_field(ComputedStyle& s, Prop prop) {
  switch (prop) {
    case Prop::Width:
      return &s.width;
    case Prop::Height:
      return &s.height;
    case Prop::MinWidth:
      return &s.min_width;
    case Prop::MinHeight:
      return &s.min_height;
    case Prop::MaxWidth:
      return &s.max_width;
    case Prop::MaxHeight:
      return &s.max_height;
    case Prop::Top:
      return &s.top;
    case Prop::Right:
      return &s.right;
    case Prop::Bottom:
      return &s.bottom;
    case Prop::Left:
      return &s.left;
    case Prop::MarginTop:
      return &s.margin[0];
    case Prop::MarginRight:
      return &s.margin[1];
    case Prop::MarginBottom:
      return &s.margin[2];
    case Prop::MarginLeft:
      return &s.margin[3];
    case Prop::PaddingTop:
      return &s.padding[0];
    case Prop::PaddingRight:
      return &s.padding[1];
    case Prop::PaddingBottom:
      return &s.padding[2];
    case Prop::PaddingLeft:
      return &s.padding[3];
    case Prop::BorderTopLeftRadius:
      return &s.radii[0];
    case Prop::BorderTopRightRadius:
      return &s.radii[1];
    case Prop::BorderBottomRightRadius:
      return &s.radii[2];
    case Prop::BorderBottomLeftRadius:
      return &s.radii[3];
    default:
      return nullptr;
  }
}

void apply_border_styles(ComputedStyle& s, std::string_view v) {
  const ValueWords words(v);
  const auto styles = parse_border_styles(words);
  if (!styles) return;
  // Styles that cannot be read or spread over four sides leave the old ones in place.
  if (const auto sides = expand_border_styles(*styles)) s.border_styles = *sides;
}

// `side`: 0 top, 1 right, 2 bottom, 3 left.
void apply_side_border_style(ComputedStyle& s, std::size_t side, std::string_view v) {
  if (const auto st = parse_border_style(v)) s.border_styles[side] = *st;
}

void apply_background_position(ComputedStyle& s, std::string_view v) {
  s.background_centered = contains(v, "center");
  // A centred background keeps its old offsets, as they are written only when the flag is off.
  if (s.background_centered) return;
  const ValueWords words(v);
  s.background_position = {length_px_or_zero(words, 0, s.font_size),
                           length_px_or_zero(words, 1, s.font_size)};
}

TextAlign text_align_keyword(std::string_view v) {
  if (v == "center") return TextAlign::Center;
  if (v == "right" || v == "end") return TextAlign::Right;
  return TextAlign::Left;
}

void apply_flex_flow(ComputedStyle& s, std::string_view v) {
  for (std::string_view w : ValueWords(v)) {
    // Each word is tried as a direction first and then as a wrap mode, so "column wrap" and "wrap
    // column" give the same result.
    if (const auto d = flex_direction(w))
      s.flex_direction = *d;
    else if (w == "wrap" || w == "wrap-reverse")
      s.flex_wrap = true;
    else if (w == "nowrap")
      s.flex_wrap = false;
  }
}

void apply_display(ComputedStyle& s, std::string_view v) {
  // Written for every value, so a later "block" also clears it. "inline-flex" becomes Flex with
  // this flag set, and "inline-block" becomes Block with it set.
  s.inline_level = v == "inline-block" || v == "inline-flex";
  if (v == "none")
    s.display = DisplayKind::None;
  else if (v == "flex" || v == "inline-flex")
    s.display = DisplayKind::Flex;
  else if (v == "inline")
    s.display = DisplayKind::Inline;
  else
    s.display = DisplayKind::Block;
}

// "fixed" is treated as absolute; words not named here, "sticky" among them, give Static.
PositionKind position_keyword(std::string_view v) {
  if (v == "relative") return PositionKind::Relative;
  if (v == "absolute" || v == "fixed") return PositionKind::Absolute;
  return PositionKind::Static;
}

// Both overflow and overflow-y write these two flags, so the one applied last decides. "hidden"
// clips without scrolling, while "scroll" and "auto" do both.
void apply_overflow(ComputedStyle& s, std::string_view v) {
  s.clip = v != "visible";
  s.scroll = v == "scroll" || v == "auto";
}

void apply_scrollbar_color(ComputedStyle& s, std::string_view v) {
  const ValueWords words(v);
  if (words.empty()) return;
  // Only the first colour, the thumb's, is kept; a second one for the track is not read.
  if (const auto c = parse_color(words[0])) s.scrollbar_color = *c;
}

// The properties parse_known_value keeps as text.
void apply_text_property(ComputedStyle& s, Prop prop, std::string_view value) {
  // The caller hands over the raw text, as parse_known_value trims only its own view of it.
  const std::string_view v = trim_white_space(value);
  // Turns one of four neighbouring ids into a side index: BorderLeftStyle is three after
  // BorderTopStyle, so it gives 3. This holds only while the property list keeps the four together
  // in that order.
  const auto side = [prop](Prop top) {
    return static_cast<std::size_t>(prop) - static_cast<std::size_t>(top);
  };
  switch (prop) {
    case Prop::BoxSizing:
      s.border_box = v == "border-box";
      break;
    case Prop::BorderStyle:
      apply_border_styles(s, v);
      break;
    case Prop::BorderTopStyle:
    case Prop::BorderRightStyle:
    case Prop::BorderBottomStyle:
    case Prop::BorderLeftStyle:
      apply_side_border_style(s, side(Prop::BorderTopStyle), v);
      break;
    case Prop::BackgroundSize:
      apply_background_size(s, v);
      break;
    case Prop::BackgroundPosition:
      apply_background_position(s, v);
      break;
    case Prop::Font:
      apply_font_shorthand(s, v);
      break;
    case Prop::TextAlign:
      s.text_align = text_align_keyword(v);
      break;
    case Prop::WhiteSpace:
      s.no_wrap = v == "pre" || v == "nowrap";
      break;
    case Prop::TextOutline:
      apply_text_outline(s, v);
      break;
    case Prop::FlexGrow:
      // For the three flex parts an unreadable value sets the CSS initial value, 0, 1 or auto,
      // instead of keeping the old one.
      s.flex_grow = parse_number(v).value_or(0.0f);
      break;
    case Prop::FlexShrink:
      s.flex_shrink = parse_number(v).value_or(1.0f);
      break;
    case Prop::FlexBasis:
      s.flex_basis = parse_length(v).value_or(Length::automatic());
      break;
    case Prop::FlexDirection:
      s.flex_direction = flex_direction(v).value_or(FlexDirection::Row);
      break;
    case Prop::FlexWrap:
      s.flex_wrap = v == "wrap" || v == "wrap-reverse";
      break;
    case Prop::FlexFlow:
      apply_flex_flow(s, v);
      break;
    case Prop::AlignItems:
      s.align_items = align_kind(v);
      break;
    case Prop::AlignSelf:
      s.align_self = align_kind(v);
      break;
    case Prop::JustifyContent:
      s.justify_content = justify_kind(v);
      break;
    case Prop::Display:
      apply_display(s, v);
      break;
    case Prop::Position:
      s.position = position_keyword(v);
      break;
    case Prop::Overflow:
    case Prop::OverflowY:
      apply_overflow(s, v);
      break;
    case Prop::Visibility:
      s.visible = v != "hidden";
      break;
    case Prop::PointerEvents:
      s.pointer_events = v != "none";
      break;
    case Prop::BackdropFilter:
      apply_backdrop(s, v);
      break;
    case Prop::ScrollbarColor:
      apply_scrollbar_color(s, v);
      break;
    default:
      break;  // read by parse_known_value
  }
}

}  // namespace

// Inheritance ------------------------------------------------------------------

namespace {

// The number of fields an aggregate has: the most initialisers it takes.
struct AnyField {
  // Converts to whatever type a field has, so one kind of initialiser fits them all. It is used
  // only in a test of whether the code would compile.
  template <class T>
  operator T() const {
    return T{};
  }
};
template <class T, std::size_t... I>
constexpr bool takes_initializers(std::index_sequence<I...>) {
  return requires { T{(void(I), AnyField{})...}; };
}
// Tries one initialiser more at each step and stops at the first number the type refuses. A struct
// of three fields takes 3 but not 4, so the result is 3.
template <class T, std::size_t N = 0>
constexpr std::size_t field_count() {
  if constexpr (!takes_initializers<T>(std::make_index_sequence<N + 1>{}))
    return N;
  else
    return field_count<T, N + 1>();
}

// ComputedStyle's initialisers start with one for its StyleScalars part.
#define VEL_COUNT_FIELD(name, text) +1
// Minus 1 removes the initialiser for the base part, whose fields are counted on their own. With 3
// fields there and 2 added, this is 3 + 3 - 1 = 5. A field added to either struct but not to the
// list stops the build here, before inheritance could miss it.
static_assert(field_count<StyleScalars>() + field_count<ComputedStyle>() - 1 ==
                  0 VEL_COMPUTED_STYLE_FIELDS(VEL_COUNT_FIELD, VEL_COUNT_FIELD),
              "VEL_COMPUTED_STYLE_FIELDS must list every field of ComputedStyle");
#undef VEL_COUNT_FIELD
static_assert(std::is_trivially_copyable_v<StyleScalars>, "StyleScalars must copy as plain bytes");

}  // namespace

// The field list calls its first macro for a style's own fields and its second for inherited ones,
// so that list alone decides what is inherited. Own fields of the style stay as they are.
void copy_inherited(ComputedStyle& s, const ComputedStyle& parent) {
#define VEL_SKIP_OWN(name, text)
#define VEL_COPY_INHERITED(name, text) s.name = parent.name;
  VEL_COMPUTED_STYLE_FIELDS(VEL_SKIP_OWN, VEL_COPY_INHERITED)
#undef VEL_SKIP_OWN
#undef VEL_COPY_INHERITED
}

// Own fields start from their defaults, and only the inherited ones come from the parent.
ComputedStyle inherit_from(const ComputedStyle& parent) {
  ComputedStyle s;
  copy_inherited(s, parent);
  return s;
}

// Values read once ---------------------------------------------------------------

namespace {

using Parsed = ParsedValue;

// One unreadable length drops the whole value, so no side is changed on its own.
std::optional<std::array<Length, 4>> parse_sides(std::string_view v) {
  const auto list = parse_length_list(v);
  if (!list) return std::nullopt;
  return expand_box_sides<Length>(*list);
}

// Corner radii; what follows a '/' (the vertical radii) is not read.
std::optional<std::array<Length, 4>> parse_radii(std::string_view v) {
  const ValueWords words(v.substr(0, v.find('/')));
  const auto list = parse_length_words(words);
  if (!list) return std::nullopt;
  return expand_box_sides<Length>(*list);
}

// Takes width, style and colour in any order and passes over unknown words. Missing parts stay
// empty, and their defaults are chosen when the value is applied, as they depend on the style.
Parsed::BorderValue parse_border(std::string_view v) {
  Parsed::BorderValue b;
  for (std::string_view w : ValueWords(v)) {
    // Tested before the styles, so that these words set the flag that forces the width to 0.
    if (w == "none" || w == "hidden") {
      b.none = true;
    } else if (const auto st = parse_border_style(w)) {
      b.style = *st;
    } else if (const auto c = parse_color(w)) {
      b.color = *c;
    } else if (const auto l = parse_length(w)) {
      b.width = *l;
    } else if (w == "thin") {
      b.width = Length::px(1.0f);
    } else if (w == "medium") {
      b.width = Length::px(3.0f);
    } else if (w == "thick") {
      b.width = Length::px(5.0f);
    }
  }
  return b;
}

// The same effect as apply_background, which reads nothing of the style.
Parsed::BackgroundValue parse_background(std::string_view value, Prop prop) {
  using Image = Parsed::BackgroundValue::Image;
  Parsed::BackgroundValue b;
  // A blank style, so what it holds after the call came from this value.
  ComputedStyle probe;
  apply_background(probe, value, prop);
  // Which fields apply_background wrote follows from the value alone.
  const std::size_t url = value.find("url(");
  if (url != std::string_view::npos) {
    b.image_action = Image::Set;
    b.image = probe.background_image;
    // Stops where apply_background stops for this property, so the fill stays unmentioned.
    if (prop == Prop::BackgroundImage) return b;
    b.centered = probe.background_centered;
  }
  if (value == "none") {
    b.background = Background{};
    if (prop != Prop::BackgroundColor) b.image_action = Image::Reset;
    return b;
  }
  if (!(probe.background == Background{})) b.background = probe.background;
  return b;
}

// Lengths are kept unresolved and in order, since em needs a font size. "none" gives an empty
// list, which clears the style's shadows when applied.
Parsed::ShadowsValue parse_shadows(std::string_view v, Color default_color) {
  Parsed::ShadowsValue out;
  if (v == "none") return out;
  // Splits only at commas outside parentheses, so those within rgba() do not start a new shadow.
  for (std::string_view piece : split_top_level_commas(v)) {
    Parsed::Shadow shadow{{}, default_color, false};
    for (std::string_view w : ValueWords(piece)) {
      if (w == "inset") {
        shadow.inset = true;
      } else if (const auto c = parse_color(w)) {
        shadow.color = *c;
      } else if (const auto l = parse_length(w)) {
        shadow.lengths.push_back(*l);
      }
    }
    out.shadows.push_back(std::move(shadow));
  }
  return out;
}

// Sizes relative to the parent are kept as an operation and a number, because the parent's size is
// unknown here. That lets one parsed value serve elements with different parents.
std::optional<Parsed::FontSizeValue> parse_font_size(std::string_view value) {
  using Op = Parsed::FontSizeValue::Op;
  if (value == "small") return Parsed::FontSizeValue{Op::Px, 13.0f};
  if (value == "medium") return Parsed::FontSizeValue{Op::Px, 16.0f};
  if (value == "large") return Parsed::FontSizeValue{Op::Px, 18.0f};
  if (value == "x-large") return Parsed::FontSizeValue{Op::Px, 24.0f};
  if (value == "smaller") return Parsed::FontSizeValue{Op::TimesParent, 0.83f};
  if (value == "larger") return Parsed::FontSizeValue{Op::TimesParent, 1.2f};
  const auto l = parse_length(value);
  if (!l) return std::nullopt;
  switch (l->kind) {
    case LengthKind::Px:
      return Parsed::FontSizeValue{Op::Px, l->value};
    case LengthKind::Pct:
      return Parsed::FontSizeValue{Op::PercentOfParent, l->value};
    case LengthKind::Em:
      return Parsed::FontSizeValue{Op::TimesParent, l->value};
    case LengthKind::Rem:
      // One rem counts as 16 pixels, so 1.5rem gives 24.
      return Parsed::FontSizeValue{Op::Px, l->value * 16.0f};
    case LengthKind::Auto:
      break;
  }
  return std::nullopt;
}

// Line height ends up as a multiple of the font size. "150%", "1.5em" and "1.5" all become the
// factor 1.5 here, while pixels wait for the font size.
std::optional<Parsed::LineHeightValue> parse_line_height(std::string_view value) {
  using Op = Parsed::LineHeightValue::Op;
  if (value == "normal") return Parsed::LineHeightValue{Op::Normal, 0.0f};
  const auto l = parse_length(value);
  if (!l) return std::nullopt;
  switch (l->kind) {
    case LengthKind::Px:
      // A bare number also arrives as Px, so only the suffix in the text tells "24px" from a
      // factor of 24.
      return Parsed::LineHeightValue{value.ends_with("px") ? Op::PxOfFontSize : Op::Factor,
                                     l->value};
    case LengthKind::Pct:
      return Parsed::LineHeightValue{Op::Factor, l->value / 100.0f};
    case LengthKind::Em:
      return Parsed::LineHeightValue{Op::Factor, l->value};
    case LengthKind::Auto:
    case LengthKind::Rem:
      break;
  }
  return std::nullopt;
}

std::optional<Parsed::FontWeightValue> parse_font_weight(std::string_view v) {
  if (v == "bold" || v == "bolder") return Parsed::FontWeightValue{true};
  if (v == "normal" || v == "lighter") return Parsed::FontWeightValue{false};
  // Weights become a single flag with its limit at 600: 500 is normal and 600 is bold.
  if (const auto n = parse_u32(v)) return Parsed::FontWeightValue{*n >= 600};
  return std::nullopt;
}

std::optional<Parsed::OpacityValue> parse_opacity(std::string_view v) {
  const auto n = parse_number(v);
  if (!n) return std::nullopt;
  // Limited to 0 to 1, so 1.5 gives 1 and -0.2 gives 0.
  return Parsed::OpacityValue{std::fmax(0.0f, std::fmin(1.0f, *n))};
}

// Fields left empty keep the style's values when applied. One number, as in "2", means grow 2,
// shrink 1 and a basis of 0 pixels.
Parsed::FlexValue parse_flex(std::string_view value) {
  Parsed::FlexValue f;
  const auto set = [&f](float grow, float shrink, Length basis) {
    f.grow = grow, f.shrink = shrink, f.basis = basis;
  };
  const ValueWords words(value);
  if (words.empty()) return f;
  if (words.size() == 1) {
    const std::string_view w = words[0];
    if (w == "none") {
      set(0.0f, 0.0f, Length::automatic());
    } else if (w == "auto") {
      set(1.0f, 1.0f, Length::automatic());
    } else if (const auto n = parse_number(w)) {
      set(*n, 1.0f, Length::px(0.0f));
    } else if (const auto l = parse_length(w)) {
      f.basis = *l;
    }
    return f;
  }
  f.grow = parse_number(words[0]).value_or(0.0f);
  if (words.size() == 2) {
    // The second of two words may be shrink or basis. "1 0" gives shrink 0 with a zero basis; a
    // word that is not a number is read as the basis and leaves shrink alone.
    if (const auto sh = parse_number(words[1])) {
      f.shrink = *sh, f.basis = Length::px(0.0f);
    } else {
      f.basis = parse_length(words[1]).value_or(Length::automatic());
    }
    return f;
  }
  f.shrink = parse_number(words[1]).value_or(1.0f);
  f.basis = parse_length(words[2]).value_or(Length::automatic());
  return f;
}

// The second word counts only for the shorthand; row-gap and column-gap read just the first.
Parsed::GapValue parse_gap(std::string_view v, Prop prop) {
  const ValueWords words(v);
  const auto word_length = [&words](std::size_t i) {
    return i < words.size() ? parse_length(words[i]) : std::nullopt;
  };
  return {word_length(0), prop == Prop::Gap ? word_length(1) : std::nullopt};
}

// A value that cannot be read still gets the form of its reader, with an empty optional inside
// where it has one. Applying it then usually changes nothing, and ApplyParsed decides the
// exceptions.
Parsed::Form parse_form(Prop prop, std::string_view v) {
  switch (reader_of(prop)) {
    case Reader::Keywords:
      return Parsed::Keywords{};
    case Reader::Length:
      return Parsed::LengthValue{parse_length(v)};
    case Reader::Sides:
      return Parsed::SidesValue{parse_sides(v)};
    case Reader::Radii:
      return Parsed::SidesValue{parse_radii(v)};
    case Reader::Color:
      return Parsed::ColorValue{parse_color(v)};
    case Reader::Border:
      return parse_border(v);
    case Reader::Background:
      return parse_background(v, prop);
    case Reader::Shadows:
      // Shadows without a colour are black, at 35% for boxes and opaque for text.
      return parse_shadows(v, prop == Prop::BoxShadow ? Color{0.0f, 0.0f, 0.0f, 0.35f}
                                                      : Color{0.0f, 0.0f, 0.0f, 1.0f});
    case Reader::FontSize:
      return parse_font_size(v);
    case Reader::FontWeight:
      return parse_font_weight(v);
    case Reader::LineHeight:
      return parse_line_height(v);
    case Reader::Opacity:
      return parse_opacity(v);
    case Reader::Flex:
      return parse_flex(v);
    case Reader::Gap:
      return parse_gap(v, prop);
  }
  // Each reader returns above; this only gives the function a result for a number outside the
  // enum.
  return std::monostate{};
}

}  // namespace

ParsedValue parse_known_value(PropertyId prop, std::string_view value) {
  return ParsedValue{prop, parse_form(prop, trim_white_space(value))};
}

namespace {

float px_or_zero(const std::optional<Length>& l, float font_size) {
  return l ? length_px(*l, font_size) : 0.0f;
}

// Writes one form of value into the style; `prop` tells which fields.
struct ApplyParsed {
  // Held by reference and written in place, so the visitor must not outlive the style.
  ComputedStyle& s;
  float parent_font_size;
  Prop prop;
  std::string_view text;

  void operator()(std::monostate) const {}
  void operator()(Parsed::Keywords) const { apply_text_property(s, prop, text); }

  void operator()(const Parsed::LengthValue& v) const {
    // Letter spacing is stored in pixels, and an unreadable value such as "normal" sets it to 0.
    // The other lengths keep their unit, and an unreadable one leaves the field unchanged.
    if (prop == Prop::LetterSpacing)
      s.letter_spacing = px_or_zero(v.length, s.font_size);
    else if (v.length)
      *length_field(s, prop) = *v.length;
  }

  void operator()(const Parsed::SidesValue& v) const {
    if (!v.sides) return;
    const std::array<Length, 4>& l = *v.sides;
    switch (prop) {
      case Prop::Margin:
        s.margin = l;
        break;
      case Prop::Padding:
        s.padding = l;
        break;
      case Prop::BorderRadius:
        s.radii = l;
        break;
      case Prop::BorderWidth:
        // Border widths are stored in pixels, so em is fixed at the current font size; margins,
        // padding and radii stay as lengths.
        s.border_widths = resolve_lengths_px(l, s.font_size);
        break;
      default:
        s.top = l[0], s.right = l[1], s.bottom = l[2], s.left = l[3];
        break;  // inset
    }
  }

  void operator()(const Parsed::ColorValue& v) const {
    if (v.color) (prop == Prop::Color ? s.color : s.border_color) = *v.color;
  }

  void operator()(const Parsed::BorderValue& v) const {
    // "none" or "hidden" wins over any width given, and a border without a width gets 3 pixels,
    // the same as "medium".
    const float width = v.none ? 0.0f : (v.width ? length_px(*v.width, s.font_size) : 3.0f);
    // For one side this is the distance from BorderTop, so BorderBottom gives 2; -1 stands for all
    // four.
    const int side =
        prop == Prop::Border ? -1 : static_cast<int>(prop) - static_cast<int>(Prop::BorderTop);
    for (std::size_t i = 0; i < 4; ++i) {
      if (side < 0 || static_cast<std::size_t>(side) == i) {
        s.border_widths[i] = width;
        s.border_styles[i] = v.style;
      }
    }
    // There is one border colour for all sides, so even a single side's shorthand replaces it.
    // Without a colour it takes the text colour the style has at this moment.
    s.border_color = v.color.value_or(s.color);
  }

  void operator()(const Parsed::BackgroundValue& v) const {
    using Image = Parsed::BackgroundValue::Image;
    if (v.image_action == Image::Set)
      s.background_image = v.image;
    else if (v.image_action == Image::Reset)
      s.background_image.reset();
    if (v.centered) s.background_centered = true;
    // An empty fill means the value named none, so the one from an earlier declaration stays under
    // the new image.
    if (v.background) s.background = *v.background;
  }

  void operator()(const Parsed::ShadowsValue& v) const {
    if (prop == Prop::BoxShadow)
      apply_box_shadows(v);
    else
      apply_text_shadows(v);
  }

  // Inset shadows and those with fewer than two lengths are not kept.
  void apply_box_shadows(const Parsed::ShadowsValue& v) const {
    // The new list replaces the old one as a whole, even when no shadow in it is kept.
    s.box_shadows.clear();
    for (const Parsed::Shadow& w : v.shadows) {
      if (w.inset || w.lengths.size() < 2) continue;
      const auto px = [&](std::size_t i) { return length_px(w.lengths[i], s.font_size); };
      // The third length is blur, which cannot go below 0, and the fourth is spread, which may be
      // negative to shrink the shadow. "2px 4px 6px" gives offsets 2 and 4, blur 6 and spread 0.
      const float blur = w.lengths.size() > 2 ? std::fmax(px(2), 0.0f) : 0.0f;
      const float spread = w.lengths.size() > 3 ? px(3) : 0.0f;
      s.box_shadows.push_back({px(0), px(1), blur, spread, w.color});
    }
  }

  void apply_text_shadows(const Parsed::ShadowsValue& v) const {
    s.text_shadows.clear();
    for (const Parsed::Shadow& w : v.shadows) {
      // Two offsets are required; further lengths, such as a blur, are not used.
      if (w.lengths.size() < 2) continue;
      s.text_shadows.push_back(
          {length_px(w.lengths[0], s.font_size), length_px(w.lengths[1], s.font_size), w.color});
    }
  }

  void operator()(const std::optional<Parsed::FontSizeValue>& v) const {
    if (!v) return;
    using Op = Parsed::FontSizeValue::Op;
    switch (v->op) {
      case Op::Px:
        s.font_size = v->number;
        break;
      case Op::TimesParent:
        // Uses the parent's size and not the style's own, so applying the same declaration twice
        // does not multiply it twice. With a parent of 20, "1.5em" gives 30.
        s.font_size = v->number * parent_font_size;
        break;
      case Op::PercentOfParent:
        s.font_size = v->number / 100.0f * parent_font_size;
        break;
    }
  }

  void operator()(const std::optional<Parsed::FontWeightValue>& v) const {
    if (v) s.bold = v->bold;
  }

  void operator()(const std::optional<Parsed::LineHeightValue>& v) const {
    if (!v) return;
    using Op = Parsed::LineHeightValue::Op;
    switch (v->op) {
      case Op::Normal:
        s.line_height.reset();
        break;
      case Op::PxOfFontSize:
        // With a font size of 16, "24px" is stored as 1.5. The division uses the size set so far,
        // and a later font-size would scale the line height along with it.
        s.line_height = v->number / s.font_size;
        break;
      case Op::Factor:
        s.line_height = v->number;
        break;
    }
  }

  void operator()(const std::optional<Parsed::OpacityValue>& v) const {
    if (v) s.opacity = v->opacity;
  }

  void operator()(const Parsed::FlexValue& v) const {
    // Each part is written only if the shorthand supplied it.
    if (v.grow) s.flex_grow = *v.grow;
    if (v.shrink) s.flex_shrink = *v.shrink;
    if (v.basis) s.flex_basis = *v.basis;
  }

  void operator()(const Parsed::GapValue& v) const {
    if (prop == Prop::Gap) {
      s.row_gap = px_or_zero(v.first, s.font_size);
      // A single length serves both directions, so "8px" gives 8 and 8, and "10px 20px" gives a
      // row gap of 10 and a column gap of 20.
      s.column_gap = v.second ? length_px(*v.second, s.font_size) : s.row_gap;
    } else {
      (prop == Prop::RowGap ? s.row_gap : s.column_gap) = px_or_zero(v.first, s.font_size);
    }
  }
};

}  // namespace

void apply_known_parsed(ComputedStyle& s, float parent_font_size, const ParsedValue& p,
                        std::string_view text) {
  // The form held in the value picks the overload, and the id stored with it tells that overload
  // which fields to write.
  std::visit(ApplyParsed{s, parent_font_size, p.prop, text}, p.form);
}

void apply_value(ComputedStyle& s, float parent_font_size, PropertyId prop, std::string_view text) {
  // The text goes in twice because keyword properties parse to an empty form and need it again.
  apply_known_parsed(s, parent_font_size, parse_known_value(prop, text), text);
}

void apply_property(ComputedStyle& s, float parent_font_size, const Declaration& declaration) {
  // Unknown and custom names are skipped without touching the style.
  if (const auto prop = find_property(declaration.name))
    apply_value(s, parent_font_size, *prop, declaration.value);
}

// The reading half of apply_property, for callers that apply one value to several styles through
// apply_parsed.
ParsedValue parse_property_value(std::string_view name, std::string_view value) {
  const auto prop = find_property(name);
  if (!prop) return {};
  return parse_known_value(*prop, value);
}

// Needs the same text that was parsed, since for keyword properties the parsed value carries only
// the id.
void apply_parsed(ComputedStyle& style, float parent_font_size, const ParsedValue& parsed,
                  std::string_view value) {
  apply_known_parsed(style, parent_font_size, parsed, value);
}

}  // namespace vel::ui
