/*
 * Applies short declaration lists to a fresh style and compares the fields that changed, written
 * as text, with a literal. Rows of the main table are independent because each begins from a new
 * style, while the declarations inside a row build on one another in order. That lets a row set a
 * field first and then show that a later declaration resets it or leaves it alone. A second test
 * applies three declarations by hand, with different own and parent font sizes, to pin down which
 * of the two an em refers to.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "css/css.h"
#include "style/style.h"
#include "style/style_text.h"

namespace vel::ui {
namespace {

// One row of the table. The views don't own their text, which works because the rows are built
// from string literals; a row made from a temporary std::string would dangle.
struct PropertyCase {
  // Written as in a style attribute, without selector or braces. A pair such as "font-weight:
  // bold; font-weight: 599" sets a field and then checks the second value: 599 falls short of the
  // 600 that counts as bold, so nothing differs in the end.
  std::string_view declarations;  // applied in order
  // Must match style_diff_text character for character, including its field order, which isn't the
  // order of the declarations: "color: blue; border-left: dotted 1px" lists the border fields
  // before the colour. Empty means the style ended as it began, whether the declaration was
  // rejected, matched the starting value or was undone by a later one.
  std::string_view changed;       // the fields that differ afterwards
  // Rows about relative units often set another size so that em and rem can be told apart: at 20,
  // "font-size: 2em" gives 40, while "font-size: 2rem" gives 32 because the table counts a rem as
  // 16.
  float font_size = 16.0f;        // own and parent font size before the declarations
};

// Declarations are applied straight to the property table: var() and rem
// rewriting belong to the cascade.
std::string apply_all(const PropertyCase& c) {
  // The baseline gets the row's font size too; otherwise a row that starts at 20 would report
  // font_size in its diff without having changed it.
  ComputedStyle start;
  start.font_size = c.font_size;
  ComputedStyle s = start;
  // The parent size stays fixed for the whole row, while the style's own size can move with a font
  // or font-size declaration and then affects the declarations after it.
  for (const Declaration& d : parse_declarations(c.declarations)) apply_property(s, c.font_size, d);
  // The changed style comes first and the baseline second: the text names the fields that differ
  // and gives their values in the first.
  return style_diff_text(s, start);
}

// Lists for four sides run top, right, bottom, left, and missing sides copy the opposite one:
// "padding: 1px 2px 3px" gives 1, 2, 3, 2. For margin, a fifth value or one bad part discards the
// whole declaration. Other properties keep what they can read: "gap: foo 4px" still sets the
// column gap, and flex-flow passes over a word it doesn't know. A change to a shared list reader
// can therefore break one group of rows while another still passes.
TEST(PropertyTable, DeclarationsChangeTheirFields) {
  // The style has a single border colour, and a border shorthand without one takes the text
  // colour, so "border-top: 1px" turns it white. Rows about widths append "border-color: black" to
  // restore the starting colour and keep it out of the diff. Some expected numbers are derived:
  // "line-height: 24px" is stored as a multiple, 24 / 16 = 1.5; "smaller" at 20 gives 20 * 0.83 =
  // 16.6. A single background length stores -1 as the second number, and a box shadow without a
  // colour is black at 0.35 alpha.
  const std::vector<PropertyCase> cases = {
      {"display: grid", ""},
      {"display: INLINE", ""},
      {"display: none", "display=None"},
      {"display: inline", "display=Inline"},
      {"display: inline-block", "inline_level=true"},
      {"display: inline-block; display: flex", "display=Flex"},
      {"display: inline-flex", "display=Flex inline_level=true"},
      {"position: fixed", "position=Absolute"},
      {"position: relative; position: sticky", ""},
      {"width: 50%; height: 2em; min-width: x; max-height: 10px",
       "width=Pct(50.0) height=Em(2.0) max_height=Px(10.0)"},
      {"inset: 1px 2px", "top=Px(1.0) right=Px(2.0) bottom=Px(1.0) left=Px(2.0)"},
      {"inset: 1px 2px 3px 4px 5px", ""},
      {"margin: 0 auto", "margin=[Px(0.0), Auto, Px(0.0), Auto]"},
      {"margin: 1px 2px 3px 4px 5px", ""},
      {"margin: 1px x", ""},
      {"margin-left: 3em; padding-top: 10%",
       "margin=[Px(0.0), Px(0.0), Px(0.0), Em(3.0)] "
       "padding=[Pct(10.0), Px(0.0), Px(0.0), Px(0.0)]"},
      {"padding: 1px 2px 3px", "padding=[Px(1.0), Px(2.0), Px(3.0), Px(2.0)]"},
      {"box-sizing: border-box", "border_box=true"},
      {"box-sizing: border-box; box-sizing: x", ""},
      {"border: 2px dashed red",
       "border_widths=[2.0, 2.0, 2.0, 2.0] border_styles=[Dashed, Dashed, Dashed, Dashed] "
       "border_color=Color { r: 1.0, g: 0.0, b: 0.0, a: 1.0 }"},
      {"border-top: 1px",
       "border_widths=[1.0, 0.0, 0.0, 0.0] border_color=Color { r: 1.0, g: 1.0, b: 1.0, a: 1.0 }"},
      {"color: blue; border-left: dotted 1px",
       "border_widths=[0.0, 0.0, 0.0, 1.0] "
       "border_styles=[Solid, Solid, Solid, Dotted] border_color=Color { r: 0.0, g: 0.0, b: 1.0, "
       "a: 1.0 } "
       "color=Color { r: 0.0, g: 0.0, b: 1.0, a: 1.0 }"},
      {"border: none; border-color: black", ""},
      {"border: solid; border-color: black", "border_widths=[3.0, 3.0, 3.0, 3.0]"},
      {"border: thick; border-color: black", "border_widths=[5.0, 5.0, 5.0, 5.0]"},
      {"border: 1em; border-color: black", "border_widths=[20.0, 20.0, 20.0, 20.0]", 20.0f},
      {"border-width: 1px 2em", "border_widths=[1.0, 20.0, 1.0, 20.0]", 10.0f},
      {"border-width: thin", ""},
      {"border-style: dashed none", "border_styles=[Dashed, None, Dashed, None]"},
      {"border-style: dashed wavy", ""},
      {"border-right-style: dotted; border-bottom-style: x",
       "border_styles=[Solid, Dotted, Solid, Solid]"},
      {"border-color: rgb(0 0 255)", "border_color=Color { r: 0.0, g: 0.0, b: 1.0, a: 1.0 }"},
      {"border-radius: 10px / 20px", "radii=[Px(10.0), Px(10.0), Px(10.0), Px(10.0)]"},
      {"border-radius: 1px 2px 3px", "radii=[Px(1.0), Px(2.0), Px(3.0), Px(2.0)]"},
      {"border-radius: 1px x", ""},
      {"border-bottom-left-radius: 50%", "radii=[Px(0.0), Px(0.0), Px(0.0), Pct(50.0)]"},
      {"font-size: 150%", "font_size=30.0", 20.0f},
      {"font-size: 2em", "font_size=40.0", 20.0f},
      {"font-size: larger", "font_size=24.0", 20.0f},
      {"font-size: smaller", "font_size=16.6", 20.0f},
      {"font-size: 2rem", "font_size=32.0", 20.0f},
      {"font-size: x-large", "font_size=24.0"},
      {"font-size: xx-large", "", 20.0f},
      {"font-size: auto", ""},
      {"font-weight: 600", "bold=true"},
      {"font-weight: bold; font-weight: 599", ""},
      {"font-weight: bolder; font-weight: heavy", "bold=true"},
      {"font: bold 14px/20px sans-serif", "font_size=14.0 bold=true"},
      {"font: 12 x", ""},
      {"font: 700 1.2em y", "bold=true"},
      {"line-height: 24px", "line_height=Some(1.5)"},
      {"line-height: 1.5", "line_height=Some(1.5)"},
      {"line-height: 150%", "line_height=Some(1.5)"},
      {"line-height: 2em", "line_height=Some(2.0)"},
      {"line-height: 2rem", ""},
      {"line-height: 2; line-height: normal", ""},
      {"letter-spacing: 0.5em", "letter_spacing=10.0", 20.0f},
      {"letter-spacing: 2px; letter-spacing: normal", ""},
      {"text-align: end", "text_align=Right"},
      {"text-align: center; text-align: justify", ""},
      {"white-space: nowrap", "no_wrap=true"},
      {"white-space: pre-wrap", ""},
      {"text-shadow: 1px 1px 2px",
       "text_shadows=[(1.0, 1.0, Color { r: 0.0, g: 0.0, b: 0.0, a: 1.0 })]"},
      {"text-shadow: 1px 1px; text-shadow: red", ""},
      {"text-shadow: red 1px 2px, 3px",
       "text_shadows=[(1.0, 2.0, Color { r: 1.0, g: 0.0, b: 0.0, a: 1.0 })]"},
      {"text-outline: 2px outside",
       "text_outline=Some((2.0, Color { r: 0.0, g: 0.0, b: 0.0, a: 1.0 }, true))"},
      {"text-outline: 2px; text-outline: 0px red", ""},
      {"flex: 2", "flex_grow=2.0 flex_basis=Px(0.0)"},
      {"flex: none", "flex_shrink=0.0"},
      {"flex: auto", "flex_grow=1.0"},
      {"flex: 30%", "flex_basis=Pct(30.0)"},
      {"flex: 1 1 auto", "flex_grow=1.0"},
      {"flex: 1 30%", "flex_grow=1.0 flex_basis=Pct(30.0)"},
      {"flex: 2 3", "flex_grow=2.0 flex_shrink=3.0 flex_basis=Px(0.0)"},
      {"flex: x y z", ""},
      {"flex: x", ""},
      {"flex-grow: 3; flex-shrink: 0; flex-basis: 10px",
       "flex_grow=3.0 flex_shrink=0.0 flex_basis=Px(10.0)"},
      {"flex-grow: 3; flex-grow: x; flex-basis: 1px; flex-basis: y", ""},
      {"flex-direction: column-reverse", "flex_direction=ColumnReverse"},
      {"flex-direction: column; flex-direction: x", ""},
      {"flex-wrap: wrap-reverse", "flex_wrap=true"},
      {"flex-flow: column wrap", "flex_direction=Column flex_wrap=true"},
      {"flex-flow: wrap; flex-flow: nowrap row-reverse x", "flex_direction=RowReverse"},
      {"align-items: flex-end; align-self: start", "align_items=End align_self=Start"},
      {"align-items: center; align-items: stretch; align-self: x", "align_self=Stretch"},
      {"justify-content: right", "justify_content=End"},
      {"justify-content: space-evenly", "justify_content=SpaceEvenly"},
      {"justify-content: center; justify-content: x", ""},
      {"gap: 8px", "row_gap=8.0 column_gap=8.0"},
      {"gap: 8px 4px", "row_gap=8.0 column_gap=4.0"},
      {"gap: foo 4px", "column_gap=4.0"},
      {"row-gap: 1em 2px; column-gap: x", "row_gap=10.0", 10.0f},
      {"background: url('a.png') center red",
       "background=Color(Color { r: 1.0, g: 0.0, b: 0.0, a: 1.0 }) "
       "background_image=Some(\"a.png\") "
       "background_centered=true"},
      {"background: url(a.png) red; background-image: none", ""},
      {"background: url(a.png) red; background-color: none", "background_image=Some(\"a.png\")"},
      {"background: linear-gradient(red, blue) no-repeat",
       "background=Gradient(Gradient { angle_deg: 180.0, stops: [(Color { r: 1.0, g: 0.0, b: 0.0, "
       "a: 1.0 }, None), "
       "(Color { r: 0.0, g: 0.0, b: 1.0, a: 1.0 }, None)] })"},
      {"background: red; background: linear-gradient(red)",
       "background=Color(Color { r: 1.0, g: 0.0, b: 0.0, a: 1.0 })"},
      {"background-color: linear-gradient(90deg, red, blue 50%)",
       "background=Gradient(Gradient { angle_deg: 90.0, stops: [(Color { r: 1.0, g: 0.0, b: 0.0, "
       "a: 1.0 }, None), "
       "(Color { r: 0.0, g: 0.0, b: 1.0, a: 1.0 }, Some(0.5))] })"},
      {"background-image: url(\"b.png\") red", "background_image=Some(\"b.png\")"},
      {"background-image: blue", "background=Color(Color { r: 0.0, g: 0.0, b: 1.0, a: 1.0 })"},
      {"background-image: url(c.png center", "background_image=Some(\"c.png center\")"},
      {"background: x y", ""},
      {"background-size: 100px", "background_size=Px(100.0, -1.0)"},
      {"background-size: 100px 50px", "background_size=Px(100.0, 50.0)"},
      {"background-size: 100px x", "background_size=Px(100.0, -1.0)"},
      {"background-size: 100% 100%", "background_size=Stretch"},
      {"background-size: cover", "background_size=Cover"},
      {"background-size: auto 50px", ""},
      {"background-size: 100px 50%", ""},
      {"background-size: 1px 2px 3px", ""},
      {"background-position: 10px 1em", "background_position=(10.0, 20.0)", 20.0f},
      {"background-position: x", ""},
      {"background-position: center 5px", "background_centered=true"},
      {"overflow: hidden", "clip=true"},
      {"overflow-y: auto", "clip=true scroll=true"},
      {"overflow: scroll; overflow: visible", ""},
      {"visibility: hidden", "visible=false"},
      {"visibility: hidden; visibility: collapse", ""},
      {"pointer-events: none", "pointer_events=false"},
      {"opacity: 1.5", ""},
      {"opacity: -2", "opacity=0.0"},
      {"opacity: 0.25; opacity: 50%", "opacity=0.25"},
      {"box-shadow: 0 2px 8px rgba(0,0,0,.5), inset 0 0 2px red",
       "box_shadows=[(0.0, 2.0, 8.0, 0.0, Color { r: 0.0, g: 0.0, b: 0.0, a: 0.5 })]"},
      {"box-shadow: 0 2px -3px",
       "box_shadows=[(0.0, 2.0, 0.0, 0.0, Color { r: 0.0, g: 0.0, b: 0.0, a: 0.35 })]"},
      {"box-shadow: 1px 2px 3px 4px 5px",
       "box_shadows=[(1.0, 2.0, 3.0, 4.0, Color { r: 0.0, g: 0.0, b: 0.0, a: 0.35 })]"},
      {"box-shadow: 1px 1px; box-shadow: 5px", ""},
      {"backdrop-filter: blur(10px) saturate(180%)",
       "backdrop=Some(BackdropFilter { blur: 10.0, saturate: 1.8 })"},
      {"-webkit-backdrop-filter: blur(1em)",
       "backdrop=Some(BackdropFilter { blur: 20.0, saturate: 1.0 })", 20.0f},
      {"backdrop-filter: saturate(-1)",
       "backdrop=Some(BackdropFilter { blur: 0.0, saturate: 0.0 })"},
      {"backdrop-filter: saturate(1.0005)", ""},
      {"backdrop-filter: blur(4px); backdrop-filter: blur(0px)", ""},
      {"backdrop-filter: blur(50%) saturate(x)", ""},
      {"scrollbar-color: red blue", "scrollbar_color=Color { r: 1.0, g: 0.0, b: 0.0, a: 1.0 }"},
      {"scrollbar-color: x red", ""},
      {"color: #0f0", "color=Color { r: 0.0, g: 1.0, b: 0.0, a: 1.0 }"},
      {"color: x", ""},
      {"-moz-box-shadow: 1px 1px; font-family: serif; z-index: 3; --x: 1px", ""},
  };
  // EXPECT lets the remaining rows run after a failure. The declarations are printed because the
  // diff alone, often empty, wouldn't identify the row.
  for (const PropertyCase& c : cases) EXPECT_EQ(apply_all(c), c.changed) << c.declarations;
}

// The own font size is the one in force when a declaration is applied.
TEST(PropertyTable, EmUsesTheFontSizeAppliedSoFar) {
  // Starts with a font size of 16, which the border width expected below relies on. The parent
  // size of 10 is different on purpose, so each result reveals which size was used.
  ComputedStyle s;
  apply_property(s, 10.0f, {"border-width", "1em", false});
  // font-size is the exception: its em refers to the parent, so this gives 2 * 10 = 20 and not 2 *
  // 16 = 32.
  apply_property(s, 10.0f, {"font-size", "2em", false});
  // The same 1em as for the border, but now worth 20, since the line before changed the style's
  // own size.
  apply_property(s, 10.0f, {"letter-spacing", "1em", false});
  // Still 16: the width was turned into pixels when it was applied and isn't worked out again when
  // the font size changes. Swapping the first two declarations would make it 20.
  EXPECT_EQ(s.border_widths[0], 16.0f);
  EXPECT_EQ(s.font_size, 20.0f);
  EXPECT_EQ(s.letter_spacing, 20.0f);
}

}  // namespace
}  // namespace vel::ui
