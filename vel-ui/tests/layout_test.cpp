#include "layout/layout.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "css/css.h"
#include "dom/html.h"
#include "font/builtin_fonts.h"
#include "style/style.h"
#include "text/text.h"

namespace vel::ui {
namespace {

// Spans of this class make every glyph and space exactly 10 wide.
constexpr std::string_view TEN = "<style>.t{font-size:0px;letter-spacing:10px}</style>";

struct Laid {
  Dom dom;
  std::vector<ComputedStyle> styles;
  ShapeCache shapes;
  PageFolder folder;
  ImageCache images;
  PageLog log;
  LayoutBox root;

  LayoutContext context() { return {builtin_font_set(), styles, shapes, folder, images, log}; }
  NodeId id(std::string_view name) const { return *dom.find_by_id(name); }
  const LayoutBox& box(std::string_view name) const {
    const NodeId n = id(name);
    std::vector<const LayoutBox*> stack{&root};
    while (!stack.empty()) {
      const LayoutBox* b = stack.back();
      stack.pop_back();
      if (!b->is_text && b->node == n) return *b;
      for (const LayoutBox& c : b->children) stack.push_back(&c);
    }
    ADD_FAILURE() << "no box for " << name;
    return root;
  }
  Rect rect(std::string_view name, const ScrollOffsets& offsets = {}) const {
    return find_rect(root, styles, offsets, id(name)).value_or(Rect{-1, -1, -1, -1});
  }
};

std::unique_ptr<Laid> lay_out(std::string_view html, float width = 960.0f, float height = 560.0f) {
  auto p = std::make_unique<Laid>();
  p->dom = parse_html(html);
  const Stylesheet rules = parse_rule_sets([&] {
    std::string css;
    for (const std::string& s : p->dom.style_texts) css += s;
    return css;
  }());
  p->styles.assign(p->dom.nodes.size(), initial_style());
  compute_styles(p->dom, DOCUMENT_NODE, rules, index_selectors(rules), p->styles, {});
  p->root = *build_box(p->dom, p->styles, DOCUMENT_NODE, &p->log);
  layout_box(p->context(), p->root, width, height, width, height);
  return p;
}

TEST(Geometry, ScrollOffsetIsClampedToTheExtent) {
  // 100 high, content_y 10, content height 150: at most 10 + 150 + 10 - 100 = 70.
  LayoutBox box;
  box.node = 7;
  box.height = 100.0f;
  box.content_y = 10.0f;
  box.content_height = 150.0f;
  EXPECT_EQ(max_scroll_offset(box), 70.0f);
  struct Case {
    float stored;
    bool scroll;
    float used;
  };
  for (const Case k : {Case{90.0f, true, 70.0f}, Case{-5.0f, true, 0.0f}, Case{30.0f, true, 30.0f},
                       Case{30.0f, false, 0.0f}}) {
    EXPECT_EQ(scroll_offset(box, k.scroll, {{7, k.stored}}), k.used) << k.stored << " " << k.scroll;
  }
  EXPECT_EQ(scroll_offset(box, true, {}), 0.0f);
  EXPECT_TRUE(std::isnan(scroll_offset(box, true, {{7, std::nanf("")}})));  // not clamped to 0
  LayoutBox text = box;
  text.is_text = true;
  EXPECT_EQ(scroll_offset(text, true, {{7, 30.0f}}), 0.0f);
}

TEST(Geometry, RectanglesShiftByAncestorScrollAndRelativeOffsets) {
  auto p = lay_out(
      "<div id=s style='height:50px;overflow:auto'><div id=in style='height:100px'>"
      "<span id=sp>x</span></div></div>"
      "<div id=r style='position:relative;left:5px;height:10px'><div id=k "
      "style='height:4px'></div></div>"
      "<div id=hidden style='display:none'></div>");
  const ScrollOffsets scrolled{{p->id("s"), 30.0f}};
  EXPECT_EQ(p->rect("in"), (Rect{0, 0, 960, 100}));
  EXPECT_EQ(p->rect("in", scrolled), (Rect{0, -30, 960, 100}));
  EXPECT_EQ(p->rect("s", scrolled), (Rect{0, 0, 960, 50}));  // the container itself does not move
  EXPECT_EQ(p->rect("r"), (Rect{5, 50, 960, 10}));
  EXPECT_EQ(p->rect("k"), (Rect{5, 50, 960, 4}));
  // No box of their own: display none, an inline element, a text node.
  for (const NodeId n : {p->id("hidden"), p->id("sp"), p->dom.node(p->id("sp")).children[0]}) {
    EXPECT_FALSE(find_rect(p->root, p->styles, {}, n)) << n;
  }
  EXPECT_EQ(find_rect(p->root, p->styles, {}, DOCUMENT_NODE), (Rect{0, 0, 960, 560}));
}

TEST(Layout, BreakRulesOfInlineText) {
  // Each glyph 10 wide in a 10 wide box: every opportunity becomes a line end.
  struct Case {
    std::string_view text;
    std::vector<float> line_widths;
  };
  const std::vector<Case> cases = {
      {"a-b", {20, 10}},   // after a hyphen
      {"a- b", {20, 10}},  // hyphen then space: only before b
      {"a/b/", {20, 20}},  // after a slash, not at the very end
      {"a\xC2\xA0"
       "b",
       {20, 10}},            // NBSP kept and breakable after
      {"a\n  b", {10, 10}},  // a line feed inside text collapses to a space
      {"(\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2",
       {40}},  // no break after an opening bracket before Thai
      {"\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2.", {40}},  // no break before a full stop after Thai
      {"\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2"
       "a",
       {30, 10}},  // Thai then Latin
  };
  for (const Case& k : cases) {
    auto p = lay_out(std::string(TEN) + "<div id=d style='width:10px'><span class=t>" +
                     std::string(k.text) + "</span></div>");
    std::vector<float> widths;
    for (const LineBox& l : p->box("d").lines) widths.push_back(l.width);
    EXPECT_EQ(widths, k.line_widths) << k.text;
  }
}

// Everything layout_inline_text placed, for comparing two layouts of a text.
std::string placed(const LayoutBox& box) {
  std::ostringstream out;
  for (const LineBox& l : box.lines) {
    out << "line " << l.y << ' ' << l.height << ' ' << l.ascent << ' ' << l.width << '\n';
    for (const LineFragment& f : l.fragments) {
      out << " frag " << f.style << ' ' << f.x << ' ' << f.width << ' ' << f.baseline << ':';
      for (const PositionedGlyph& g : f.glyphs)
        out << ' ' << g.face << '/' << g.glyph << '@' << g.x << ',' << g.y;
      out << '\n';
    }
  }
  return out.str();
}

TEST(Layout, RunsShapedFromThePiecesBytesMatchTheTextWrittenPlainly) {
  // A run is shaped straight from its piece's bytes only where they are exactly
  // its collapsed characters; elsewhere from re-encoded characters.
  struct Case {
    std::vector<std::string> pieces;
    std::string plain;
  };
  const std::vector<Case> cases = {
      {{"fo", "o bar"}, "foo bar"},            // a run across two pieces
      {{"foo\t\n  bar  baz"}, "foo bar baz"},  // collapsed white space
      {{"  foo", " ", " bar "}, "foo bar"},    // spaces dropped at piece edges
      {{"a\xFF"
        "b"},
       "a\xEF\xBF\xBD"
       "b"},                                         // an invalid byte
      {{"\xC0\x80x"}, "\xEF\xBF\xBD\xEF\xBF\xBDx"},  // an overlong form
      {{"x\xE0\xB8", "y"}, "x\xEF\xBF\xBDy"},        // a sequence cut by the piece end
      {{"\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2", "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2"},
       "\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2"},
  };
  auto p = lay_out("<div id=d>x</div>");
  const NodeId d = p->id("d");
  for (const Case& k : cases) {
    for (float width : {960.0f, 30.0f}) {
      LayoutBox split, whole;
      split.node = split.style = whole.node = whole.style = d;
      for (const std::string& t : k.pieces) split.text.push_back({t, d});
      whole.text.push_back({k.plain, d});
      layout_inline_text(p->context(), split, width);
      layout_inline_text(p->context(), whole, width);
      EXPECT_EQ(placed(split), placed(whole)) << k.plain << " at " << width;
    }
  }
}

TEST(Layout, TextCacheGivesTheBreaksOfEveryTextAndStaysBounded) {
  const std::vector<std::u32string> texts = {
      U"",
      U"plain latin words, a-b and a/b",
      U"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 \u0E07\u0E48\u0E32\u0E22",
      U"mixed \u0E44\u0E17\u0E22text\n(\u0E44\u0E17\u0E22)",
  };
  TextCache cache;
  for (int round = 0; round < 2; ++round) {  // the second round from the cache
    for (const std::u32string& t : texts) {
      const std::span<const std::size_t> got = cache.breaks(t);
      EXPECT_EQ(std::vector<std::size_t>(got.begin(), got.end()), break_positions(t));
    }
  }
  EXPECT_EQ(cache.size(), 2u);  // only the texts with Thai letters are kept
  std::size_t most = 0;
  for (char32_t a = 0x0E01; a <= 0x0E2E; ++a) {
    for (char32_t b = 0x0E01; b <= 0x0E2E; ++b) {
      cache.breaks(std::u32string{a, b});
      most = std::max(most, cache.size());
    }
  }
  EXPECT_EQ(most, TextCache::MAX_ENTRIES);

  // A page laid out through a warm cache is placed as without one.
  const std::string page =
      "<div id=d style='width:120px'>\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2\xE0\xB9\x84"
      "\xE0\xB8\x97\xE0\xB8\xA2\xE0\xB8\x87\xE0\xB9\x88\xE0\xB8\xB2\xE0\xB8\xA2 and "
      "\xE0\xB8\x95\xE0\xB8\xA3\xE0\xB8\xA7\xE0\xB8\x88\xE0\xB9\x84\xE0\xB8\x9F\xE0\xB8\xA5\xE0"
      "\xB9\x8C</div>";
  auto plain = lay_out(page);
  auto cached = lay_out(page);
  TextCache warm;
  for (int pass = 0; pass < 2; ++pass) {
    LayoutContext context = cached->context();
    context.texts = &warm;
    layout_box(context, cached->root, 960.0f, 560.0f, 960.0f, 560.0f);
    EXPECT_EQ(placed(cached->box("d")), placed(plain->box("d"))) << pass;
  }
  EXPECT_EQ(warm.size(), 1u);
  EXPECT_EQ(warm.text_count(), 1u);
}

TEST(Layout, TextCacheKnowsATextAgainOnlyWithTheSameStyleInputs) {
  // One warm cache across frames in which what shaping or the edge marks read
  // of a style changes while the text and its style ids stay: each frame is
  // placed as a fresh layout of it.
  struct Frame {
    std::string_view what;
    void (*change)(ComputedStyle& span);
  };
  const std::vector<Frame> frames = {
      {"first", [](ComputedStyle&) {}},
      {"font size", [](ComputedStyle& s) { s.font_size = 20.0f; }},
      {"bold", [](ComputedStyle& s) { s.bold = true; }},
      {"letter spacing", [](ComputedStyle& s) { s.letter_spacing = 3.0f; }},
      {"start padding", [](ComputedStyle& s) { s.padding[SIDE_LEFT] = Length::px(9.0f); }},
      {"end border", [](ComputedStyle& s) { s.border_widths[SIDE_RIGHT] = 4.0f; }},
      {"back to the first", [](ComputedStyle&) {}},
  };
  const std::string page =
      "<div id=d style='width:150px'>one <span id=s style='padding:0 1px'>two three</span> "
      "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2 four</div>";
  TextCache warm;
  for (const Frame& f : frames) {
    auto plain = lay_out(page);
    auto cached = lay_out(page);
    for (Laid* l : {plain.get(), cached.get()}) {
      f.change(l->styles[l->id("s")]);
      l->root = *build_box(l->dom, l->styles, DOCUMENT_NODE);
    }
    layout_box(plain->context(), plain->root, 960.0f, 560.0f, 960.0f, 560.0f);
    LayoutContext context = cached->context();
    context.texts = &warm;
    layout_box(context, cached->root, 960.0f, 560.0f, 960.0f, 560.0f);
    EXPECT_EQ(placed(cached->box("d")), placed(plain->box("d"))) << f.what;
  }
}

TEST(Layout, TextCacheStaysBoundedInBytesWhenALongTextChangesEveryPass) {
  // A long paragraph whose text differs in every frame (a counter inside it):
  // each pass adds a whole new entry, so a count alone lets the cache grow to
  // hundreds of copies of the paragraph, its glyphs and its break list.
  std::string thai_words;
  for (int i = 0; i < 2000; ++i) thai_words += "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2 ";
  auto laid = lay_out("<div id=d style='width:300px'>" + thai_words + "</div>");
  LayoutBox& d = const_cast<LayoutBox&>(laid->box("d"));
  TextCache warm;
  std::size_t most_texts = 0, most_breaks = 0, text_cost = 0, break_cost = 0;
  for (int pass = 0; pass < 250; ++pass) {
    d.text.at(0).text.replace(0, 3, std::to_string(100 + pass));
    LayoutContext context = laid->context();
    context.texts = &warm;
    layout_box(context, laid->root, 960.0f, 560.0f, 960.0f, 560.0f);
    most_texts = std::max(most_texts, warm.text_count());
    most_breaks = std::max(most_breaks, warm.size());
    // What one entry holds at least: its text and glyphs; its characters.
    std::size_t glyphs = 0;
    for (const LineBox& l : d.lines)
      for (const LineFragment& f : l.fragments) glyphs += f.glyphs.size();
    text_cost = d.text[0].text.size() + glyphs * sizeof(PositionedGlyph);
    break_cost = d.text[0].text.size() / 3 * sizeof(char32_t);
  }
  EXPECT_GE(most_texts, 1u);
  EXPECT_LE(most_texts * text_cost, TextCache::MAX_TEXT_BYTES) << most_texts;
  EXPECT_LE(most_breaks * break_cost, TextCache::MAX_BREAK_BYTES) << most_breaks;
}

// Latin face: ascender 1069, descender -293 per 1000; Thai face: 1061, -450.
// At 16 px: Latin A 17, D 5 (the 22 strut); Thai A 17, D 7. At 40 px: Latin 43, 12.
TEST(Layout, LineMetricsComeFromEveryFragmentAndItsGlyphFaces) {
  struct Case {
    std::string_view body;  // inside a 16 px div
    float height;
    float ascent;
    std::vector<float> baselines;  // each fragment's own L + A
  };
  const std::vector<Case> cases = {
      // A larger span raises the line; its baseline is its own ascent.
      {"x<span style='font-size:40px'>Y</span>", 55, 43, {17, 43}},
      // A span's own line height: 48, L = (48 - 22) / 2 = 13, above 30, below 18.
      {"x<span style='line-height:3'>y</span>", 48, 30, {17, 30}},
      // "(" is in the Latin face, the Thai face after it needs D 7.
      {"(\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2", 24, 17, {17}},
      // A set line height counts only the Latin face: the span's 16 (L = -3, above 14,
      // below 2) stays inside the 22 strut.
      {"<span style='line-height:1'>\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2</span>", 22, 17, {14}},
  };
  for (const Case& k : cases) {
    auto p = lay_out("<div id=d>" + std::string(k.body) + "</div>");
    const LayoutBox& d = p->box("d");
    ASSERT_EQ(d.lines.size(), 1u) << k.body;
    EXPECT_EQ(d.lines[0].height, k.height) << k.body;
    EXPECT_EQ(d.lines[0].ascent, k.ascent) << k.body;
    std::vector<float> baselines;
    for (const LineFragment& f : d.lines[0].fragments) baselines.push_back(f.baseline);
    EXPECT_EQ(baselines, k.baselines) << k.body;
  }
}

TEST(Layout, PendingSpaceIsAsWideAsASpaceInTheTrailingSpaceStyle) {
  auto p = lay_out(
      std::string(TEN) +
      "<div id=d><span id=big style='font-size:40px'>a </span><span class=t>b</span></div>");
  const ComputedStyle& big = p->styles[p->id("big")];
  const float a = shape_text(builtin_font_set(), p->shapes, "a", big).width;
  const float space = shape_text(builtin_font_set(), p->shapes, " ", big).width;
  const float box_space =
      shape_text(builtin_font_set(), p->shapes, " ", p->styles[p->id("d")]).width;
  ASSERT_NE(space, box_space);
  ASSERT_NE(space, 10.0f);
  const LineBox& line = p->box("d").lines.at(0);
  ASSERT_EQ(line.fragments.size(), 2u);
  EXPECT_EQ(line.fragments[1].x, a + space);
}

TEST(Layout, AlignmentShiftMayBeNegativeAndNeedsAFiniteWidth) {
  auto p = lay_out(std::string(TEN) +
                   "<div id=r style='text-align:right'><span id=w class=t>abc</span></div>"
                   "<div id=c style='text-align:center'></div><div id=l></div>");
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string_view box;
    float available;
    float x;
  };
  // A 30 wide word.
  for (const Case k : {Case{"r", 10, -20}, Case{"c", 10, -10}, Case{"r", 50, 20}, Case{"c", 50, 10},
                       Case{"l", 10, 0}, Case{"r", inf, 0}, Case{"c", inf, 0}}) {
    LayoutBox box;
    box.text = {{"abc", p->id("w")}};
    box.style = p->id(k.box);
    const TextExtent e = layout_inline_text(p->context(), box, k.available);
    ASSERT_EQ(box.lines.size(), 1u);
    ASSERT_EQ(box.lines[0].fragments.size(), 1u);
    EXPECT_EQ(box.lines[0].fragments[0].x, k.x) << k.box << " " << k.available;
    EXPECT_EQ(box.lines[0].width, 30.0f) << k.box << " " << k.available;
    EXPECT_EQ(e.width, 30.0f) << k.box << " " << k.available;
  }
}

TEST(Layout, EdgeMarksOnWrappedLines) {
  struct Case {
    std::string_view body;
    std::vector<float> widths;
    std::vector<std::vector<float>> xs;  // fragment x per line
  };
  const std::vector<Case> cases = {
      // The start edge goes to the next line with its word.
      {"<div id=d style='width:15px'><span class=t>a </span><span class=t "
       "style='padding-left:8px'>b</span></div>",
       {10, 18},
       {{0}, {8}}},
      // A line start holding only edges: the space after them is still dropped.
      {"<div id=d style='width:10px'><span class=t>a-</span><span style='padding:0 8px'></span> "
       "<span class=t>b</span></div>",
       {20, 26},
       {{0}, {16}}},
  };
  for (const Case& k : cases) {
    auto p = lay_out(std::string(TEN) + std::string(k.body));
    std::vector<float> widths;
    std::vector<std::vector<float>> xs;
    for (const LineBox& l : p->box("d").lines) {
      widths.push_back(l.width);
      xs.emplace_back();
      for (const LineFragment& f : l.fragments) xs.back().push_back(f.x);
    }
    EXPECT_EQ(widths, k.widths) << k.body;
    EXPECT_EQ(xs, k.xs) << k.body;
  }
}

// Every line narrower than 0 (a negative start margin): the text is as wide as
// its widest line, and a shrink-to-fit box takes that width.
TEST(Layout, NegativeStartMarginGivesANegativeTextWidth) {
  auto p = lay_out(std::string(TEN) +
                   "<div id=a style='position:absolute;left:100px'>"
                   "<span class=t style='margin-left:-30px'>a</span></div>");
  const LayoutBox& a = p->box("a");
  ASSERT_EQ(a.lines.size(), 1u);
  EXPECT_EQ(a.lines[0].width, -20.0f);
  EXPECT_EQ(a.width, -20.0f);
  EXPECT_EQ(max_content_width(p->context(), const_cast<LayoutBox&>(a)), -20.0f);
}

// A text node of its own between two inline elements: exactly one line feed
// breaks like a br; with spaces after it, it is one space of the div's style.
TEST(Layout, LineFeedTextNodeBetweenInlineElements) {
  for (const std::string_view between : {"\n", "\n   "}) {
    Dom dom = parse_html(std::string(TEN) +
                         "<div id=d><span id=a class=t>x</span><span id=b class=t>y</span></div>");
    const NodeId d = *dom.find_by_id("d");
    const NodeId lf = dom.alloc_node(TextData{std::string(between)}, std::nullopt);
    ASSERT_TRUE(dom.insert_before(d, lf, *dom.find_by_id("b")));
    std::vector<ComputedStyle> styles(dom.nodes.size(), initial_style());
    const Stylesheet rules = parse_rule_sets(dom.style_texts.at(0));
    compute_styles(dom, DOCUMENT_NODE, rules, index_selectors(rules), styles, {});
    LayoutBox root = *build_box(dom, styles, DOCUMENT_NODE);
    ShapeCache shapes;
    PageFolder folder;
    ImageCache images;
    PageLog log;
    layout_box({builtin_font_set(), styles, shapes, folder, images, log}, root, 960, 560, 960, 560);
    const std::vector<LineBox>& lines = root.children.at(0).lines;
    if (between == "\n") {
      EXPECT_EQ(lines.size(), 2u);
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].fragments.size(), 2u);
    const float space = shape_text(builtin_font_set(), shapes, " ", styles[d]).width;
    ASSERT_NE(space, 10.0f);
    EXPECT_EQ(lines[0].fragments[1].x, 10.0f + space);
  }
}

TEST(Layout, EmptyAndWhiteSpaceTextGiveOneStrutLine) {
  auto p = lay_out("<div id=e>x</div>");
  for (const std::string_view text : {"", "   "}) {
    LayoutBox box;
    box.text = {{std::string(text), p->id("e")}};
    box.style = p->id("e");
    const TextExtent e = layout_inline_text(p->context(), box, 100.0f);
    ASSERT_EQ(box.lines.size(), 1u);
    EXPECT_TRUE(box.lines[0].fragments.empty());
    EXPECT_EQ(e.height, 22.0f);
    EXPECT_EQ(e.width, 0.0f);
  }
}

TEST(Layout, LineHeightFactorSetsTheLineAndItsBaseline) {
  // font-size 10, line-height 2: A = round(10.69) = 11, D = round(2.93) = 3,
  // L = (20 - 14) / 2 = 3: 20 high, baseline 14.
  auto p = lay_out("<div id=d style='font-size:10px;line-height:2;width:30px'>ab cd ef</div>");
  const LayoutBox& d = p->box("d");
  ASSERT_GE(d.lines.size(), 2u);
  for (const LineBox& l : d.lines) {
    EXPECT_EQ(l.height, 20.0f);
    EXPECT_EQ(l.ascent, 14.0f);
    for (const LineFragment& f : l.fragments) EXPECT_EQ(f.baseline, 14.0f);
  }
}

TEST(Layout, IntrinsicWidths) {
  auto p = lay_out(
      std::string(TEN) +
      "<div id=row style='display:flex;column-gap:4px;position:absolute'>"
      "<div style='width:10px'></div><div style='width:10px'></div><div "
      "style='width:10px'></div></div>"
      "<div id=col style='display:flex;flex-direction:column;position:absolute'>"
      "<div style='width:10px'></div><div style='width:25px;margin-left:5px'></div></div>"
      "<div id=txt style='position:absolute'><span class=t>ab cde</span></div>"
      "<div id=ib style='position:absolute'><div style='display:inline-block;width:20px'></div> "
      "<div style='display:inline-block;width:30px'></div></div>"
      "<div id=lim style='position:absolute;max-width:15px;padding:1px'><span "
      "class=t>abcdef</span></div>"
      "<div id=absonly><div style='position:absolute;width:300px'></div></div>"
      "<div id=pctmax style='max-width:10%'><div style='width:50px'></div></div>"
      "<div id=em style='width:2em'><div style='width:100px'></div></div>"
      "<div id=bb style='max-width:40px;padding:5px;box-sizing:border-box'><div "
      "style='width:100px'></div></div>"
      "<div id=cb style='max-width:40px;padding:5px'><div style='width:100px'></div></div>");
  auto ctx = p->context();
  auto mcw = [&](std::string_view id) {
    return max_content_width(ctx, const_cast<LayoutBox&>(p->box(id)));
  };
  EXPECT_EQ(mcw("row"), 38.0f);
  EXPECT_EQ(mcw("col"), 30.0f);
  EXPECT_EQ(mcw("txt"), 60.0f);
  const float space = shape_text(builtin_font_set(), p->shapes, " ", p->styles[p->id("ib")]).width;
  EXPECT_EQ(mcw("ib"), 20.0f + space + 30.0f);  // the dropped space counts as one space
  EXPECT_EQ(mcw("lim"), 17.0f);
  EXPECT_EQ(mcw("absonly"), 0.0f);  // absolutely positioned children are left out
  EXPECT_EQ(mcw("pctmax"), 50.0f);  // a Pct limit is ignored
  EXPECT_EQ(mcw("em"), 100.0f);     // only a Px width is taken as it is
  EXPECT_EQ(mcw("bb"), 40.0f);      // 100 + 10, limited to 40 with the edges inside
  EXPECT_EQ(mcw("cb"), 50.0f);      // limited to 40 + 10
}

TEST(Layout, SpaceTestsOfInlineBlockNeighbours) {
  const NodeId s = 0;
  auto text = [&](std::string t) {
    LayoutBox b;
    b.is_text = true;
    b.text = {{std::move(t), s}};
    return b;
  };
  EXPECT_TRUE(starts_with_space(text(" a")));
  EXPECT_TRUE(ends_with_space(text("a\t")));
  EXPECT_FALSE(
      starts_with_space(text("\xC2\xA0"
                             "a")));  // NBSP is not a space here
  EXPECT_FALSE(ends_with_space(text("a\xC2\xA0")));
  EXPECT_TRUE(ends_with_space(text("a\xE3\x80\x80")));  // U+3000
  EXPECT_FALSE(starts_with_space(text("")));
  LayoutBox element;
  element.text = {{" a ", s}};
  EXPECT_FALSE(starts_with_space(element));
  EXPECT_FALSE(ends_with_space(element));
  element.trailing_space_dropped = true;
  EXPECT_TRUE(ends_with_space(element));
}

// Strut of a 16 px style: above 17, below 5.
TEST(Layout, HeightLimits) {
  auto p = lay_out(
      "<div style='height:200px'>"
      "<div id=pct style='height:150px;max-height:50%'></div>"
      "<div id=minpct style='min-height:50%'></div>"
      "<div id=minwins style='height:10px;max-height:30px;min-height:40px'></div>"
      "<div id=content style='height:50px;padding:5px;max-height:30px'></div>"
      "<div id=border style='height:50px;padding:5px;max-height:30px;box-sizing:border-box'></div>"
      "<div id=flexed style='display:flex;flex-direction:column;height:100px'>"
      "<div id=grown style='flex-grow:1;max-height:20px'></div></div>"
      "</div>"
      "<div>"
      "<div id=nopct style='height:150px;max-height:50%'></div>"
      "<div id=nominpct style='min-height:50%'></div>"
      "</div>"
      "<div id=texty style='max-height:5px'>text<div></div></div>");
  struct Case {
    std::string_view id;
    float height;
  };
  for (const Case k :
       {Case{"pct", 100}, Case{"minpct", 100}, Case{"minwins", 40}, Case{"content", 40},
        Case{"border", 30}, Case{"grown", 100},   // a forced (flexed) height is not limited
        Case{"nopct", 150}, Case{"nominpct", 0},  // no containing height: Pct limits ignored
        Case{"texty", 5}}) {
    EXPECT_EQ(p->box(k.id).height, k.height) << k.id;
  }
  // The text box inside is not limited.
  const LayoutBox& text = p->box("texty").children.at(0);
  ASSERT_TRUE(text.is_text);
  EXPECT_EQ(text.height, 22.0f);
}

TEST(Layout, VerticalMarginGaps) {
  struct Case {
    std::string_view first;
    std::string_view second;
    float gap;  // second top - first bottom
  };
  const std::vector<Case> cases = {
      {"margin-bottom:20px", "margin-top:30px", 30},  // collapse to the larger
      {"margin-bottom:20px", "margin-top:-5px", 15},  // a negative one adds
      {"margin-bottom:-5px", "margin-top:10px", 5},
      {"margin-bottom:-5px", "margin-top:-10px", -15},
  };
  for (const Case& k : cases) {
    auto p = lay_out("<div><div id=a style='height:10px;" + std::string(k.first) +
                     "'></div><div id=b style='" + std::string(k.second) + "'></div></div>");
    const LayoutBox& a = p->box("a");
    EXPECT_EQ(p->box("b").y - (a.y + a.height), k.gap) << k.first << " " << k.second;
  }
  // An inline run between two blocks ends the collapsing: 10 + 30, the run line
  // (17 + 5, the strut over a 10 high box), then the full 10.
  auto p = lay_out(
      "<div><div style='height:10px;margin-bottom:30px'></div>"
      "<div style='display:inline-block;width:10px;height:10px'></div>"
      "<div id=b style='margin-top:10px'></div></div>");
  EXPECT_EQ(p->box("b").y, 72.0f);
}

TEST(Layout, InlineRunItems) {
  // Margins enter above and below: baseline 17, above 5 + 17, below 7 + 22 - 17;
  // the line is 22 + 12.
  {
    auto p = lay_out(
        "<div id=d><div id=m style='display:inline-block;margin:5px 3px 7px 2px'>x</div></div>");
    EXPECT_EQ(p->box("d").content_height, 34.0f);
    EXPECT_EQ(p->box("m").x, 2.0f);
    EXPECT_EQ(p->box("m").y, 5.0f);
  }
  // The baseline comes from a child block (padding 5 + 17), skipping the
  // absolutely positioned last child: above 22, below 27 - 22.
  {
    auto p = lay_out(
        "<div id=d><div id=ib style='display:inline-block'><div style='padding-top:5px'>x</div>"
        "<div style='position:absolute'>yy</div></div></div>");
    EXPECT_EQ(last_baseline(p->box("ib"), p->styles), 22.0f);
    EXPECT_EQ(p->box("d").content_height, 27.0f);
    EXPECT_EQ(p->box("ib").y, 0.0f);
  }
  // An absolutely positioned box in a run takes no room and no space.
  {
    auto p = lay_out(
        "<div id=d style='padding:3px'><div "
        "style='display:inline-block;width:10px;height:10px'></div>"
        "<div id=x style='position:absolute;width:7px;height:7px'></div>"
        "<div id=b style='display:inline-block;width:10px;height:10px'></div></div>");
    EXPECT_EQ(p->box("b").x, 13.0f);
    EXPECT_EQ((std::pair{p->box("x").x, p->box("x").y}),
              (std::pair{0.0f, 0.0f}));  // the padding-box corner
  }
  // A text box wider than the line is forced to it and wraps; the next item
  // goes to a new line. Text box: lines 22 + 22, baseline 39, below 5.
  {
    auto p = lay_out(std::string(TEN) +
                     "<div id=d style='width:50px'><span class=t>aaaa bbbb</span>"
                     "<div id=b style='display:inline-block;width:10px;height:10px'></div></div>");
    const LayoutBox& text = p->box("d").children.at(0);
    ASSERT_TRUE(text.is_text);
    EXPECT_EQ(text.width, 50.0f);
    EXPECT_EQ(text.lines.size(), 2u);
    EXPECT_EQ(p->box("b").x, 0.0f);
    EXPECT_EQ(p->box("b").y, 44.0f + 17.0f - 10.0f);
  }
  // An inline-flex item: flex-laid (10 wide, 30 high row), no baseline, so its
  // margin box sits on the line's baseline; the text after it is at 10, baseline 30.
  {
    auto p = lay_out(
        "<div id=d><div id=f style='display:inline-flex'><div style='width:10px;height:30px'></div>"
        "</div>x</div>");
    EXPECT_EQ(p->box("f").width, 10.0f);
    EXPECT_EQ(p->box("f").y, 0.0f);
    const LayoutBox& text = p->box("d").children.at(1);
    ASSERT_TRUE(text.is_text);
    EXPECT_EQ((std::pair{text.x, text.y}), (std::pair{10.0f, 13.0f}));
    EXPECT_EQ(p->box("d").content_height, 35.0f);
  }
  // A text box ending in a space: one space of the parent's style before the next item.
  {
    auto p = lay_out(std::string(TEN) +
                     "<div id=d><span class=t>ab </span>"
                     "<div id=b style='display:inline-block;width:10px;height:10px'></div></div>");
    const float space = shape_text(builtin_font_set(), p->shapes, " ", p->styles[p->id("d")]).width;
    EXPECT_EQ(p->box("b").x, 20.0f + space);
  }
}

TEST(Layout, RelativeOffsetsInPercent) {
  struct Case {
    std::string_view offsets;
    bool definite_parent;
    float x, y;
  };
  for (const Case k :
       {Case{"left:10%;top:10%", true, 96, 20}, Case{"right:10%;bottom:10%", true, -96, -20},
        Case{"top:10%", false, 0, 0}, Case{"bottom:10%", false, 0, 0}}) {
    auto p = lay_out(std::string("<div style='") + (k.definite_parent ? "height:200px" : "") +
                     "'><div id=r style='position:relative;height:5px;" + std::string(k.offsets) +
                     "'></div></div>");
    EXPECT_EQ(p->box("r").offset_x, k.x) << k.offsets;
    EXPECT_EQ(p->box("r").offset_y, k.y) << k.offsets;
  }
}

TEST(Geometry, NestedScrolledAncestorsEachCountOnce) {
  auto p = lay_out(
      "<div id=s1 style='height:50px;overflow:auto'>"
      "<div id=s2 style='height:50px;overflow:auto'><div id=k style='height:10px'></div>"
      "<div style='height:200px'></div></div>"
      "<div id=r style='position:relative;left:5px;top:7px;height:10px'></div>"
      "<div style='height:100px'></div></div>");
  const ScrollOffsets offsets{{p->id("s1"), 30.0f}, {p->id("s2"), 20.0f}};
  EXPECT_EQ(p->rect("k", offsets), (Rect{0, -50, 960, 10}));
  EXPECT_EQ(p->rect("s2", offsets), (Rect{0, -30, 960, 50}));
  EXPECT_EQ(p->rect("r", offsets), (Rect{5, 50 + 7 - 30, 960, 10}));
}

// Bare text in a flex container is a text item in the container's own style.
TEST(Layout, FlexTextItems) {
  // A 70 wide text beside a 90 wide item in 100: both shrink by basis (free -60,
  // total 160); growing leaves the text alone.
  const std::string ten_flex = "<div id=f class=t style='display:flex;width:100px'>abc def";
  {
    auto p = lay_out(std::string(TEN) + ten_flex +
                     "<div id=i style='width:90px;height:10px'></div></div>");
    const LayoutBox& text = p->box("f").children.at(0);
    ASSERT_TRUE(text.is_text);
    EXPECT_EQ(text.width, 70.0f - 60.0f * 70.0f / 160.0f);
    EXPECT_EQ(p->box("i").width, 90.0f - 60.0f * 90.0f / 160.0f);
    EXPECT_EQ(p->box("i").x, 70.0f - 60.0f * 70.0f / 160.0f);
  }
  {
    auto p = lay_out(std::string(TEN) + ten_flex +
                     "<div id=i style='width:20px;flex-grow:1;height:10px'></div></div>");
    EXPECT_EQ(p->box("f").children.at(0).width, 70.0f);
    EXPECT_EQ(p->box("i").width, 30.0f);
  }
  // Cross offset of a text item from the container's align-items: line 100, text 22.
  struct Align {
    std::string_view align;
    float y;
  };
  for (const Align k : {Align{"center", 39}, Align{"flex-end", 78}, Align{"flex-start", 0}}) {
    auto p =
        lay_out("<div id=f style='display:flex;height:100px;align-items:" + std::string(k.align) +
                "'>abc<div style='width:5px'></div></div>");
    const LayoutBox& text = p->box("f").children.at(0);
    ASSERT_TRUE(text.is_text);
    EXPECT_EQ(text.y, k.y) << k.align;
  }
  // In a column a text item reads `width` from its style, the container's: a set
  // width means no forced width, so the text spans the container.
  for (const bool set_width : {true, false}) {
    auto p = lay_out(
        std::string("<div id=f style='display:flex;flex-direction:column;align-items:center;") +
        (set_width ? "width:300px" : "") + "'>abc<div style='height:5px'></div></div>");
    const LayoutBox& text = p->box("f").children.at(0);
    ASSERT_TRUE(text.is_text);
    const float w = shape_text(builtin_font_set(), p->shapes, "abc", p->styles[p->id("f")]).width;
    EXPECT_EQ(text.width, set_width ? 300.0f : w) << set_width;
    EXPECT_EQ(text.x, set_width ? 0.0f : (960.0f - w) * 0.5f) << set_width;
  }
}

TEST(Layout, FlexPathsBeyondOneSimpleLine) {
  // Wrapped lines are laid out without the container's height: items stretch to their own line.
  {
    auto p = lay_out(
        "<div style='display:flex;flex-wrap:wrap;width:250px;height:300px;row-gap:4px'>"
        "<div id=a style='width:150px'><div style='height:40px'></div></div>"
        "<div id=b style='width:150px'><div style='height:20px'></div></div></div>");
    EXPECT_EQ(p->box("a").height, 40.0f);
    EXPECT_EQ(p->box("b").y, 44.0f);
    EXPECT_EQ(p->box("b").height, 20.0f);
  }
  // Packing reads flex-basis before width, and counts margins.
  struct Pack {
    std::string_view item;
    bool wraps;
  };
  for (const Pack k :
       {Pack{"width:50px;flex-basis:150px", true}, Pack{"width:150px;flex-basis:50px", false},
        Pack{"width:100px;margin-left:30px", true}, Pack{"width:100px", false}}) {
    auto p =
        lay_out("<div style='display:flex;flex-wrap:wrap;width:250px'><div style='height:10px;" +
                std::string(k.item) + "'></div><div id=b style='height:10px;" +
                std::string(k.item) + "'></div></div>");
    EXPECT_EQ(p->box("b").y > 0.0f, k.wraps) << k.item;
  }
  // column-reverse with a gap mirrors from the container's height.
  {
    auto p = lay_out(
        "<div style='display:flex;flex-direction:column-reverse;height:100px;column-gap:10px'>"
        "<div id=a style='height:20px'></div><div id=b style='height:30px'></div></div>");
    EXPECT_EQ(p->box("a").y, 80.0f);
    EXPECT_EQ(p->box("b").y, 40.0f);
  }
  // A percentage basis in a row.
  {
    auto p = lay_out(
        "<div style='display:flex;width:200px'><div id=a style='flex-basis:50%'></div></div>");
    EXPECT_EQ(p->box("a").width, 100.0f);
  }
  // A stretched item is laid out again with the line as its containing height.
  {
    auto p = lay_out(
        "<div style='display:flex;width:100px'><div id=a><div id=half "
        "style='height:50%'></div></div>"
        "<div style='height:80px;width:10px'></div></div>");
    EXPECT_EQ(p->box("a").height, 80.0f);
    EXPECT_EQ(p->box("half").height, 40.0f);
  }
  // A column item with an auto start margin is not stretched: shrink to fit, at the far side.
  {
    auto p = lay_out(std::string(TEN) +
                     "<div style='display:flex;flex-direction:column;width:300px'>"
                     "<div id=a style='margin-left:auto'><span class=t>abc</span></div></div>");
    EXPECT_EQ(p->box("a").width, 30.0f);
    EXPECT_EQ(p->box("a").x, 270.0f);
  }
}

TEST(Layout, FlexItemWithZeroBasisNeverShrinks) {
  auto p = lay_out(
      "<div style='display:flex;width:100px'><div id=a style='flex-basis:0px'></div>"
      "<div id=b style='flex-basis:150px'></div></div>");
  EXPECT_EQ(p->box("a").width, 0.0f);
  EXPECT_EQ(p->box("b").width, 100.0f);
}

TEST(Layout, EmptyFlexContainerHasNoHeight) {
  auto p = lay_out(
      "<div id=f style='display:flex'></div><div id=c "
      "style='display:flex;flex-direction:column'></div>");
  EXPECT_EQ(p->box("f").height, 0.0f);
  EXPECT_EQ(p->box("c").height, 0.0f);
}

// NaN, infinite and huge lengths never crash or hang layout, and with no
// negative length anywhere no box gets a negative size (negative lengths may
// legitimately give negative widths: only the content sizes are clamped).
TEST(Layout, HostileLengthsKeepSizesSane) {
  const std::vector<std::string_view> values = {"nan",    "nanpx",   "inf", "infpx",
                                                "1e30px", "1e38em",  "50%", "-50px",
                                                "-infpx", "-1e30px", "-3em"};
  for (const std::string_view v : values) {
    std::string css;
    for (const std::string_view prop :
         {"width", "height", "padding", "margin", "min-width", "max-width", "flex-basis", "left",
          "top", "font-size", "letter-spacing", "column-gap", "border-width"}) {
      css += std::string(prop) + ":" + std::string(v) + ";";
    }
    const std::string html =
        "<div id=a style='" + css + "'><div id=b style='display:flex;flex-wrap:wrap;" + css +
        "'><span style='" + css + "'>text</span><div style='display:inline-block;" + css +
        "'>x</div><div>y z</div></div><div style='position:absolute;" + css +
        "'>y</div><div style='display:flex;flex-direction:column;" + css + "'>w</div></div>";
    auto p = lay_out(html);
    if (v.starts_with("-")) continue;
    std::vector<const LayoutBox*> stack{&p->root};
    while (!stack.empty()) {
      const LayoutBox* b = stack.back();
      stack.pop_back();
      EXPECT_FALSE(b->width < 0.0f) << v;
      EXPECT_FALSE(b->height < 0.0f) << v;
      EXPECT_FALSE(b->content_height < 0.0f) << v;
      for (const LayoutBox& c : b->children) stack.push_back(&c);
    }
  }
}

// Layout walks a tree at the depth limit without exhausting the stack. An
// optimised build must fit in 1 MiB, the main-thread stack of the target
// platform; instrumented and unoptimised builds get more room.
TEST(Layout, DeepestAllowedTreeLaysOutWithinAOneMebibyteStack) {
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
  const std::size_t stack_bytes = std::size_t{1} << 20;
#else
  const std::size_t stack_bytes = std::size_t{64} << 20;
#endif
  const std::vector<std::string_view> all = {"", "display:flex;",
                                             "display:flex;flex-direction:column;",
                                             "display:inline-block;", "position:absolute;"};
  const char* only = std::getenv("DEEP_ONLY");
  for (const std::string_view inner : all) {
    if (only && inner != only) continue;
    std::string html;
    for (std::size_t i = 0; i < MAX_TREE_DEPTH + 50; ++i)
      html += "<div style='" + std::string(inner) + "padding:1px'>";
    html += "x";
    struct Job {
      std::string html;
      std::unique_ptr<Laid> laid;
    } job{html, nullptr};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                    auto* j = static_cast<Job*>(arg);
                    j->laid = lay_out(j->html);
                    return nullptr;
                  },
                  &job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    ASSERT_TRUE(job.laid) << inner;
    EXPECT_EQ(job.laid->log.lines.size(), 1u) << inner;
    EXPECT_GT(job.laid->root.children.at(0).height, 0.0f) << inner;
  }
}

// The launcher's built-in page at 960 x 560, scale 1.
TEST(Layout, LauncherPageBoxes) {
  std::ifstream in(VEL_LAUNCHER_PAGE, std::ios::binary);
  ASSERT_TRUE(in) << VEL_LAUNCHER_PAGE;
  std::stringstream html;
  html << in.rdbuf();
  auto p = lay_out(html.str());
  auto by_class = [&](std::string_view cls) {
    for (NodeId n = 0; n < p->dom.nodes.size(); ++n) {
      const std::string* c = first_attr(p->dom.node(n), "class");
      if (c && *c == cls)
        return find_rect(p->root, p->styles, {}, n).value_or(Rect{-1, -1, -1, -1});
    }
    ADD_FAILURE() << cls;
    return Rect{};
  };
  const Rect title = by_class("title"), sub = by_class("sub"), bottom = by_class("bottom");
  EXPECT_EQ((std::pair{title.x, title.y}), (std::pair{48.0f, 64.0f}));
  EXPECT_EQ(title.height, 60.0f);
  EXPECT_EQ((std::pair{sub.x, sub.y}), (std::pair{50.0f, 128.0f}));
  EXPECT_EQ(sub.height, 24.0f);
  EXPECT_EQ(bottom, (Rect{48, 400, 864, 116}));
  EXPECT_EQ(by_class("bar").y, 432.0f);
  const Rect row = by_class("row");
  EXPECT_EQ(row.y, 458.0f);
  const Rect play = p->rect("play");
  EXPECT_EQ((std::pair{play.width, play.height}), (std::pair{220.0f, 58.0f}));
  EXPECT_EQ(play.y, row.y);
  for (const std::string_view link : {"retry", "web"}) {
    const Rect r = p->rect(link);
    EXPECT_EQ(r.height, 39.0f) << link;
    EXPECT_EQ(r.y, row.y + (58.0f - 39.0f) / 2.0f) << link;
  }
  const Rect ver = p->rect("ver");
  EXPECT_EQ(ver.x + ver.width, bottom.x + bottom.width);
  EXPECT_EQ(ver.width, 0.0f);
}

}  // namespace
}  // namespace vel::ui
