// A value read once must act exactly like the same text read by the property
// table, for every property, whatever the style it lands on.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "css/css.h"
#include "style/style.h"
#include "style/style_text.h"

namespace vel::ui {
namespace {

// Sorted by name apart from the last entry, which is no property at all: both paths must treat a
// name they don't know alike. Shorthands stand beside the longhands whose fields they write, such
// as border and border-top-style. Nothing in the test notices a property missing from this list,
// so a new one is checked only once its name is added here.
constexpr std::string_view NAMES[] = {
    "-webkit-backdrop-filter",
    "align-items",
    "align-self",
    "backdrop-filter",
    "background",
    "background-color",
    "background-image",
    "background-position",
    "background-size",
    "border",
    "border-bottom",
    "border-bottom-left-radius",
    "border-bottom-right-radius",
    "border-bottom-style",
    "border-color",
    "border-left",
    "border-left-style",
    "border-radius",
    "border-right",
    "border-right-style",
    "border-style",
    "border-top",
    "border-top-left-radius",
    "border-top-right-radius",
    "border-top-style",
    "border-width",
    "bottom",
    "box-shadow",
    "box-sizing",
    "color",
    "column-gap",
    "display",
    "flex",
    "flex-basis",
    "flex-direction",
    "flex-flow",
    "flex-grow",
    "flex-shrink",
    "flex-wrap",
    "font",
    "font-size",
    "font-weight",
    "gap",
    "height",
    "inset",
    "justify-content",
    "left",
    "letter-spacing",
    "line-height",
    "margin",
    "margin-bottom",
    "margin-left",
    "margin-right",
    "margin-top",
    "max-height",
    "max-width",
    "min-height",
    "min-width",
    "opacity",
    "overflow",
    "overflow-y",
    "padding",
    "padding-bottom",
    "padding-left",
    "padding-right",
    "padding-top",
    "pointer-events",
    "position",
    "right",
    "row-gap",
    "scrollbar-color",
    "text-align",
    "text-outline",
    "text-shadow",
    "top",
    "visibility",
    "white-space",
    "width",
    "unknown-name",
};

// Each text is tried with each name, so many pairs make no sense together and check that both
// paths reject, or partly accept, the same things. The list includes empty text, padding with
// plain and no-break spaces, too many parts, and lists whose second half is wrong, such as "4px
// x".
constexpr std::string_view VALUES[] = {
    "",
    "0",
    "3px",
    " 3px ",
    "\u00a03px",
    "-2px",
    "1.5em",
    "2rem",
    "50%",
    "auto",
    "none",
    "hidden",
    "x",
    "1px 2px",
    "1px 2em 3%",
    "1px 2px 3px 4px",
    "1px 2px 3px 4px 5px",
    "1px / 2px",
    "4px x",
    "#fff",
    "red",
    "transparent",
    "rgb(10, 20, 30)",
    "rgba(0,0,0,.5)",
    "red blue",
    "1px solid red",
    "thin dashed",
    "medium",
    "thick dotted #123",
    "2em",
    "hidden 3px",
    "none red",
    "solid",
    "url(a.png)",
    "url('b.png') center",
    "url(c) red",
    "linear-gradient(to right, red, blue)",
    "linear-gradient(45deg, red 10%, blue) url(d)",
    "linear-gradient(bad)",
    "center",
    "10px 2em",
    "0 2px 8px rgba(0,0,0,.5)",
    "inset 1px 2px",
    "1px 2px, 3em 4em 5px 6px blue",
    "1px",
    "1px 2px 3px -4px",
    "small",
    "large",
    "x-large",
    "smaller",
    "larger",
    "120%",
    "12px",
    "bold",
    "bolder",
    "normal",
    "lighter",
    "700",
    "400",
    "600",
    "bold 14px/1.2 sans-serif",
    "1.5",
    "20px",
    "150%",
    "0.5",
    "-1",
    "2",
    "1 1",
    "1 10px",
    "1 2 3px",
    "x y z",
    "1px x",
    "inline-block",
    "inline-flex",
    "flex",
    "inline",
    "column wrap",
    "row-reverse",
    "absolute",
    "fixed",
    "relative",
    "scroll",
    "visible",
    "border-box",
    "space-between",
    "end",
    "nowrap",
    "pre",
    "wrap",
    "2px outside red",
    "blur(4px) saturate(1.5)",
    "blur(10%)",
    "saturate(50%)",
    "cover",
    "contain",
    "100% 100%",
    "10px",
    "10px 20px",
    "10px 2em",
};

// Two styles a declaration can meet: a plain one and one with every list and
// optional field already set, so that clearing and partial writes show.
std::vector<ComputedStyle> starts() {
  // 20 differs from both parent sizes used below, so a unit resolved against the wrong font shows:
  // 1.5em is 30 against the style itself, but 24 or 15 against a parent of 16 or 10.
  ComputedStyle plain;
  plain.font_size = 20.0f;
  ComputedStyle busy = plain;
  busy.font_size = 13.0f;
  // A border shorthand without a colour takes the text colour, so this one has to differ from the
  // plain style's for such a fallback to show.
  busy.color = Color{0.5f, 0.25f, 0.0f, 1.0f};
  for (const Declaration& d : parse_declarations(
           "box-shadow: 1px 1px red; text-shadow: 2px 2px blue; background: url(z.png) "
           "linear-gradient(red, blue); background-position: center; line-height: 2; text-outline: "
           "1px red; "
           "backdrop-filter: blur(2px); flex: 3 4 5px; border: 2px dotted green; gap: 1px 2px; "
           "top: 1px")) {
    apply_property(busy, 16.0f, d);
  }
  return {plain, busy};
}

// The value is read once per name and text, then applied to two styles under two parent sizes.
// Reading gets neither a style nor a font size, so whatever depends on them has to be settled in
// apply_parsed.
TEST(ParsedValue, ActsLikeTheTextForEveryPropertyAndValue) {
  const std::vector<ComputedStyle> from = starts();
  for (std::string_view name : NAMES) {
    for (std::string_view value : VALUES) {
      const ParsedValue parsed = parse_property_value(name, value);
      for (const ComputedStyle& start : from) {
        // Relative font sizes are measured against the parent: 120% gives 19.2 under 16 and 12
        // under 10.
        for (const float parent_font_size : {16.0f, 10.0f}) {
          ComputedStyle by_text = start;
          apply_property(by_text, parent_font_size,
                         Declaration{std::string(name), std::string(value), false});
          ComputedStyle by_parsed = start;
          // The property name isn't passed again, so the parsed value has to carry which property
          // it was read for.
          apply_parsed(by_parsed, parent_font_size, parsed, value);
          // ASSERT ends the test at the first mismatch, which matters with more than 30,000
          // comparisons. Both diffs are taken against the start, so the message shows what each
          // path changed.
          ASSERT_TRUE(by_parsed == by_text)
              << name << ": " << value << " (parent " << parent_font_size
              << ")\nread once: " << style_diff_text(by_parsed, start)
              << "\nas text:   " << style_diff_text(by_text, start);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vel::ui
