// The box painter on small hand-made trees: paint order, opacity and culling,
// shadows, background images, borders, text placement, outlines, the scroll
// bar thumb.
#include <gtest/gtest.h>

#include <cmath>

#include "paint_fixture.h"

namespace {

using namespace painttest;
using Px = std::array<uint8_t, 4>;

const Color RED{1, 0, 0, 1}, BLUE{0, 0, 1, 1}, GREEN{0, 1, 0, 1};
const Px RED_PX{255, 0, 0, 255}, BLUE_PX{0, 0, 255, 255}, GREEN_PX{0, 255, 0, 255},
    CLEAR_PX{0, 0, 0, 0};

bool any_pixel(const Framebuffer& fb) {
  for (uint8_t b : fb.pixels())
    if (b) return true;
  return false;
}

TEST(Painter, OpacityBelowTheLimitDropsTheSubtree) {
  struct Case {
    const char* name;
    float parent, child;
    std::size_t records;  // root, parent, child
  };
  for (const Case c :
       {Case{"visible", 1.0f, 1.0f, 3}, Case{"parent 0.001", 0.001f, 1.0f, 1},
        Case{"0.03 inside 0.03", 0.03f, 0.03f, 2}, Case{"parent 0.03", 0.03f, 1.0f, 3}}) {
    SCOPED_TRACE(c.name);
    Page page;
    ComputedStyle ps = colored(RED), cs = colored(BLUE);
    ps.opacity = c.parent;
    cs.opacity = c.child;
    LayoutBox parent = Page::box(page.style(ps), 0, 0, 10, 10);
    parent.children.push_back(Page::box(page.style(cs), 5, 0, 5, 10));
    page.root = Page::box(0, 0, 0, 10, 10);
    page.root.children.push_back(parent);
    EXPECT_EQ(page.records(10, 10).size(), c.records);
    std::size_t visited = 0;
    Framebuffer fb(10, 10);
    page.draw_into(fb, {0, 0, 10, 10}, 1.0f, &visited);
    EXPECT_EQ(visited, c.records);  // the draw walk enters exactly the recorded boxes
    EXPECT_EQ(px(fb, 2, 2)[3] > 0, c.records >= 2);
    EXPECT_EQ(px(fb, 7, 2)[2] > 0, c.records == 3);
  }
}

// A tree nested past the depth limit (layout can hand one over: text boxes one
// level below its deepest box): the deeper boxes are left out, and each walk
// says so in one log line.
TEST(Painter, DepthLimitLeavesTheDeeperBoxesOutWithOneLogLine) {
  struct Case {
    std::size_t levels;  // boxes in one chain, the root included; the last one paints red
    bool painted;
  };
  for (const Case c : {Case{MAX_TREE_DEPTH + 1, true}, Case{MAX_TREE_DEPTH + 2, false},
                       Case{MAX_TREE_DEPTH + 40, false}}) {
    SCOPED_TRACE(c.levels);
    Page page;
    const NodeId clear = page.style(initial_style()), red = page.style(colored(RED));
    LayoutBox chain = Page::box(red, 0, 0, 10, 10);
    for (std::size_t i = 2; i < c.levels; ++i) {
      LayoutBox parent = Page::box(clear, 0, 0, 10, 10);
      parent.children.push_back(std::move(chain));
      chain = std::move(parent);
    }
    page.root = Page::box(0, 0, 0, 10, 10);
    page.root.children.push_back(std::move(chain));
    const std::size_t entered = std::min(c.levels, MAX_TREE_DEPTH + 1);
    EXPECT_EQ(page.records(10, 10).size(), entered);
    EXPECT_EQ(page.log.lines.size(), c.painted ? 0u : 1u);
    std::size_t visited = 0;
    Framebuffer fb(10, 10);
    page.draw_into(fb, {0, 0, 10, 10}, 1.0f, &visited);
    EXPECT_EQ(visited, entered);
    EXPECT_EQ(px(fb, 5, 5)[3] > 0, c.painted);
    ASSERT_EQ(page.log.lines.size(), c.painted ? 0u : 2u);
    if (!c.painted) {
      EXPECT_EQ(page.log.lines.front(), PAINT_DEPTH_LIMIT_LOG);
    }
  }
}

TEST(Painter, ChildOrderAndCulling) {
  Page page;
  page.root = Page::box(0, 0, 0, 40, 20);
  ComputedStyle abs = colored(RED);
  abs.position = PositionKind::Absolute;
  // Listed first but positioned: painted after its in-flow sibling, so on top.
  page.root.children.push_back(Page::box(page.style(abs), 0, 0, 10, 10));
  page.root.children.push_back(Page::box(page.style(colored(BLUE)), 0, 0, 10, 10));
  // A box far outside the clip paints nothing of its own, but its positioned
  // child that lands inside the clip is still painted.
  LayoutBox far = Page::box(page.style(colored(BLUE)), 1000, 0, 10, 10);
  far.children.push_back(Page::box(page.style(abs), -980, 0, 10, 10));
  page.root.children.push_back(far);
  const Framebuffer fb = page.draw(40, 20);
  EXPECT_EQ(px(fb, 5, 5), RED_PX);
  EXPECT_EQ(px(fb, 25, 5), RED_PX);
  EXPECT_EQ(px(fb, 35, 5), CLEAR_PX);
}

TEST(Painter, BoxShadows) {
  struct Case {
    const char* name;
    std::vector<BoxShadow> shadows;
    float radius;
    std::vector<std::pair<std::array<int, 2>, Px>> probes;
  };
  // The box is 20 x 20 at (20, 20) with a transparent background.
  const Case cases[] = {
      {"first listed on top",
       {{4, 0, 0, 0, RED}, {4, 0, 0, 0, BLUE}},
       0,
       {{{42, 30}, RED_PX}, {{30, 30}, RED_PX}, {{44, 30}, CLEAR_PX}}},
      {"offset and spread",
       {{10, 10, 0, 5, GREEN}},
       0,
       {{{25, 25}, GREEN_PX}, {{54, 54}, GREEN_PX}, {{55, 55}, CLEAR_PX}, {{24, 24}, CLEAR_PX}}},
      // Spread -5 on radius 4: radius max(4 - 5, 0) = 0, so the shrunk square keeps sharp corners.
      {"negative spread squares the corners",
       {{0, 0, 0, -5, GREEN}},
       4,
       {{{25, 25}, GREEN_PX}, {{24, 24}, CLEAR_PX}}},
      // Radius 0 stays 0 with a positive spread.
      {"spread keeps a square corner square",
       {{0, 0, 0, 5, GREEN}},
       0,
       {{{15, 15}, GREEN_PX}, {{14, 14}, CLEAR_PX}}},
      {"transparent shadow skipped", {{0, 0, 0, 5, Color{1, 1, 1, 0}}}, 0, {{{15, 15}, CLEAR_PX}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    ComputedStyle s = initial_style();
    s.box_shadows = c.shadows;
    for (auto& r : s.radii) r = Length::px(c.radius);
    page.root = Page::box(0, 0, 0, 80, 80);
    page.root.children.push_back(Page::box(page.style(s), 20, 20, 20, 20));
    const Framebuffer fb = page.draw(80, 80);
    for (const auto& [at, want] : c.probes)
      EXPECT_EQ(px(fb, at[0], at[1]), want) << at[0] << "," << at[1];
  }
  // A blurred shadow spreads softly past the box and fades outwards.
  Page page;
  ComputedStyle s = initial_style();
  s.box_shadows = {{0, 0, 10, 0, RED}};
  page.root = Page::box(0, 0, 0, 80, 80);
  page.root.children.push_back(Page::box(page.style(s), 30, 30, 20, 20));
  const Framebuffer fb = page.draw(80, 80);
  EXPECT_GT(px(fb, 28, 40)[3], px(fb, 22, 40)[3]);
  EXPECT_GT(px(fb, 22, 40)[3], 0);
  EXPECT_LT(px(fb, 40, 40)[3], 255);
}

TEST(Painter, BackgroundImageSizes) {
  TempFolder dir;
  dir.png("wide.png", 200, 50, [](uint32_t, uint32_t, unsigned ch) { return ch == 1 ? 0u : 255u; });
  dir.png("box.png", 200, 100, [](uint32_t, uint32_t, unsigned ch) { return ch == 1 ? 0u : 255u; });
  struct Case {
    const char* name;
    std::string image;
    BackgroundSize size;
    bool centered;
    float box_w, box_h;
    // Painted extent along the diagonal probes: last painted and first clear pixel.
    int inside_x, inside_y, outside_x, outside_y;
  };
  const Case cases[] = {
      {"px width alone keeps the ratio",
       "wide.png",
       {BackgroundSizeKind::Px, 100, -1},
       false,
       150,
       150,
       99,
       24,
       100,
       25},
      {"contain", "box.png", {BackgroundSizeKind::Contain, 0, 0}, false, 100, 100, 99, 49, 99, 50},
      {"auto is natural size",
       "box.png",
       {BackgroundSizeKind::Auto, 0, 0},
       false,
       150,
       150,
       149,
       99,
       149,
       100},
      {"stretch", "box.png", {BackgroundSizeKind::Stretch, 0, 0}, false, 60, 30, 59, 29, 59, 30},
      // Contain of 200 x 100 in 100 x 100, centred: rows 25 to 75.
      {"contain centred",
       "box.png",
       {BackgroundSizeKind::Contain, 0, 0},
       true,
       100,
       100,
       50,
       74,
       50,
       75},
      // Cover fills the box and is cut at it.
      {"cover", "box.png", {BackgroundSizeKind::Cover, 0, 0}, false, 100, 100, 99, 99, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    page.folder.base_dir = dir.path;
    ComputedStyle s = initial_style();
    s.background_image = c.image;
    s.background_size = c.size;
    s.background_centered = c.centered;
    page.root = Page::box(0, 0, 0, 200, 200);
    page.root.children.push_back(Page::box(page.style(s), 0, 0, c.box_w, c.box_h));
    const Framebuffer fb = page.draw(200, 200);
    EXPECT_EQ(px(fb, c.inside_x, c.inside_y), (Px{255, 0, 255, 255}));
    EXPECT_EQ(px(fb, c.outside_x, c.outside_y), CLEAR_PX);
  }
  // An image that does not load paints nothing and logs once.
  Page page;
  page.folder.base_dir = dir.path;
  ComputedStyle s = initial_style();
  s.background_image = "missing.png";
  page.root = Page::box(page.style(s), 0, 0, 10, 10);
  EXPECT_FALSE(any_pixel(page.draw(10, 10)));
  (void)page.records(10, 10);
  EXPECT_EQ(page.log.lines.size(), 1u);
}

TEST(Painter, ImgContentBox) {
  TempFolder dir;
  dir.png("a.png", 4, 4,
          [](uint32_t, uint32_t, unsigned ch) { return ch == 0 || ch == 3 ? 255u : 0u; });
  Page page;
  page.folder.base_dir = dir.path;
  ComputedStyle s = initial_style();
  s.padding = {Length::px(2), Length::px(4), Length::pct(10), Length::px(2)};
  page.root = Page::box(0, 0, 0, 100, 40);
  LayoutBox img = Page::box(page.style(s), 10, 10, 30, 20);
  img.image = "a.png";
  img.content_x = 2, img.content_y = 2;
  page.root.children.push_back(img);
  const Framebuffer fb = page.draw(100, 40);
  // Content: x 12 .. 10 + 30 - 4 = 36; y 12 .. 10 + 20 - 10% of the 100 wide parent = 20.
  EXPECT_EQ(px(fb, 12, 12), RED_PX);
  EXPECT_EQ(px(fb, 35, 19), RED_PX);
  EXPECT_EQ(px(fb, 36, 15), CLEAR_PX);
  EXPECT_EQ(px(fb, 20, 20), CLEAR_PX);
  EXPECT_EQ(px(fb, 11, 15), CLEAR_PX);

  // Positioned, a percentage resolves against the parent's padding box: 10% of
  // 100 - 5 - 5 = 9, so the content ends at row 20 - 9 = 11.
  Page abs;
  abs.folder.base_dir = dir.path;
  ComputedStyle parent = initial_style();
  parent.border_widths = {0, 5, 0, 5};
  ComputedStyle pos = s;
  pos.position = PositionKind::Absolute;
  pos.padding = {Length::px(0), Length::px(0), Length::pct(10), Length::px(0)};
  abs.root = Page::box(0, 0, 0, 100, 40);
  LayoutBox holder = Page::box(abs.style(parent), 0, 0, 100, 40);
  LayoutBox pimg = Page::box(abs.style(pos), 0, 0, 20, 20);
  pimg.image = "a.png";
  holder.children.push_back(pimg);
  abs.root.children.push_back(holder);
  const Framebuffer g = abs.draw(100, 40);
  EXPECT_EQ(px(g, 5, 10), RED_PX);
  EXPECT_EQ(px(g, 5, 11), CLEAR_PX);
}

TEST(Painter, Borders) {
  using B = BorderStyle;
  struct Case {
    const char* name;
    float width;
    std::array<B, 4> styles;
    Color color;
    // Painted pixels on the top border row of a 60 x 20 box: with dashes some stay clear.
    bool all_painted, none_painted;
  };
  const Case cases[] = {
      {"solid", 4, {B::Solid, B::Solid, B::Solid, B::Solid}, RED, true, false},
      {"dashed", 4, {B::Dashed, B::Dashed, B::Dashed, B::Dashed}, RED, false, false},
      {"dotted", 4, {B::Dotted, B::Dotted, B::Dotted, B::Dotted}, RED, false, false},
      {"none", 4, {B::None, B::None, B::None, B::None}, RED, false, true},
      {"width 0 whatever the colour",
       0,
       {B::Solid, B::Solid, B::Solid, B::Solid},
       RED,
       false,
       true},
      {"transparent colour",
       4,
       {B::Solid, B::Solid, B::Solid, B::Solid},
       Color{1, 0, 0, 0},
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    ComputedStyle s = initial_style();
    s.border_widths = {c.width, c.width, c.width, c.width};
    s.border_styles = c.styles;
    s.border_color = c.color;
    page.root = Page::box(page.style(s), 0, 0, 60, 20);
    const Framebuffer fb = page.draw(60, 20);
    int painted = 0;
    for (int x = 4; x < 56; ++x) painted += px(fb, x, 1) == RED_PX;
    if (c.all_painted) {
      EXPECT_EQ(painted, 52);
    }
    if (c.none_painted) {
      EXPECT_EQ(painted, 0);
    }
    if (!c.all_painted && !c.none_painted) {
      EXPECT_GT(painted, 0);
      EXPECT_LT(painted, 52);
    }
    EXPECT_EQ(px(fb, 30, 10), CLEAR_PX);  // the inside stays clear
  }
}

TEST(Painter, TextPlacementAndVisibility) {
  Page page;
  ComputedStyle shown = initial_style(), hidden = initial_style();
  shown.color = RED;
  hidden.color = BLUE;
  hidden.visible = false;
  const NodeId a = page.style(shown), b = page.style(hidden);
  page.root = Page::box(a, 0, 0, 200, 30);
  page.add_line(page.root, {{"Hi", b}, {"Hi", a}});
  const Framebuffer fb = page.draw(200, 30);
  const float split = page.root.lines[0].fragments[1].x;
  int blue = 0, red_left = 0, red_right = 0;
  for (uint64_t y = 0; y < 30; ++y)
    for (uint64_t x = 0; x < 200; ++x) {
      const Px p = px(fb, x, y);
      blue += p[2] > 0;
      (static_cast<float>(x) < split ? red_left : red_right) += p[0] > 0;
    }
  EXPECT_EQ(blue, 0);
  EXPECT_EQ(red_left, 0);  // the hidden fragment's place stays empty
  EXPECT_GT(red_right, 10);
}

TEST(Painter, GlyphPhaseFromDeviceX) {
  // One glyph at device x 10.3 is the phase-1 bitmap at column 10; at 10.8 phase 3.
  for (const auto& [gx, phase] : {std::pair{10.3f, 1}, std::pair{10.8f, 3}, std::pair{10.0f, 0}}) {
    SCOPED_TRACE(gx);
    Page page;
    ComputedStyle s = initial_style();
    s.color = Color{1, 1, 1, 1};
    s.font_size = 20;
    page.root = Page::box(page.style(s), 0, 0, 60, 40);
    page.add_line(page.root, {{"o", 1}});
    LineBox& line = page.root.lines[0];
    line.fragments[0].x = gx - line.fragments[0].glyphs[0].x;
    const Framebuffer fb = page.draw(60, 40);

    const PositionedGlyph& g = line.fragments[0].glyphs[0];
    const GlyphBitmap bm =
        builtin_font_set().faces[g.face].glyph_bitmap(g.glyph, 20.0f, static_cast<uint8_t>(phase));
    Framebuffer expect(60, 40);
    expect.composite_mask(*bm, 10, static_cast<int32_t>(std::round(g.y + line.ascent)),
                          {0, 0, 60, 40}, Color{1, 1, 1, 1}, 1.0f);
    EXPECT_TRUE(std::equal(fb.pixels().begin(), fb.pixels().end(), expect.pixels().begin()));
  }
}

TEST(Painter, TextOutlineAndShadowUnderTheGlyphs) {
  Page page;
  ComputedStyle s = initial_style();
  s.font_size = 24;
  s.color = RED;
  s.text_outline = TextOutline{2, BLUE, false};
  s.text_shadows = {{3, 3, GREEN}};
  page.root = Page::box(page.style(s), 0, 0, 60, 40);
  page.add_line(page.root, {{"l", 1}});
  const Framebuffer fb = page.draw(60, 40);
  int red = 0, blue = 0, green = 0;
  for (uint64_t y = 0; y < 40; ++y)
    for (uint64_t x = 0; x < 60; ++x) {
      const Px p = px(fb, x, y);
      red += p == RED_PX;
      blue += p[2] > 200 && p[0] == 0;
      green += p[1] > 200 && p[0] == 0;
    }
  EXPECT_GT(red, 10);   // the glyph on top
  EXPECT_GT(blue, 10);  // the outline ring around it
  EXPECT_GT(green, 0);  // the shadow peeks out below right
}

TEST(Outline, KernelOfWidthOne) {
  // One full cell, width 1 at scale 1: r = 2, R = 2, the 3 x 3 centre survives,
  // with weight 256 on the cross and round((2 - sqrt 2) x 256) = 150 on the diagonals.
  const CoverageMask one{{255}, 1, 1, 10, 20};
  const CoverageMask m = outline_mask(one, 1.0f, false);
  EXPECT_EQ(m.width, 5u);
  EXPECT_EQ(m.height, 5u);
  EXPECT_EQ(m.x, 8);
  EXPECT_EQ(m.y, 18);
  const uint8_t d = (255 * 150) >> 8;
  const std::vector<uint8_t> want{0, 0,   0,   0,   0,  //
                                  0, d,   255, d,   0,  //
                                  0, 255, 255, 255, 0,  //
                                  0, d,   255, d,   0,  //
                                  0, 0,   0,   0,   0};
  EXPECT_EQ(m.data, want);
  // Weaker cells scale the weights: v x weight >> 8.
  const CoverageMask half = outline_mask(CoverageMask{{128}, 1, 1, 0, 0}, 1.0f, false);
  EXPECT_EQ(half.data[12], 128);
  EXPECT_EQ(half.data[6], (128 * 150) >> 8);
}

TEST(Outline, InteriorCellsDoNotSpreadAndCountersClear) {
  // A 7 x 7 ring of full cells around a 3 x 3 hole: the hole is an enclosed
  // counter that the outside flag clears.
  CoverageMask ring{std::vector<uint8_t>(49, 255), 7, 7, 0, 0};
  for (int r = 2; r < 5; ++r)
    for (int c = 2; c < 5; ++c) ring.data[r * 7 + c] = 0;
  const CoverageMask filled = outline_mask(ring, 1.0f, false);
  const CoverageMask outside = outline_mask(ring, 1.0f, true);
  const auto at = [](const CoverageMask& m, int c, int r) {
    return m.data[(r + 2) * m.width + (c + 2)];
  };
  EXPECT_EQ(at(filled, 2, 3), 255);  // the hole's edge is reached by the ring's spread
  EXPECT_EQ(at(outside, 2, 3), 0);   // ... and cleared as a counter
  EXPECT_EQ(at(outside, 3, 3), 0);
  EXPECT_EQ(at(outside, -1, 3), 255);  // outside the ring stays
  EXPECT_EQ(at(outside, 1, 1), 255);
  // Huge or hostile widths stay within the cell limit and never hang.
  for (const float w : {1e9f, std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN(), -5.0f}) {
    const CoverageMask m = outline_mask(ring, w, true);
    EXPECT_LE(m.width * m.height, MAX_MASK_CELLS) << w;
  }
}

TEST(Painter, ScrollBarThumb) {
  // A container 100 high, content 400: track 96, thumb 24; at scroll 150 its top is 2 + 150 / 300 x
  // 72 = 38.
  Page page;
  ComputedStyle s = initial_style();
  s.scroll = true;
  s.clip = true;
  s.scrollbar_color = RED;
  const NodeId st = page.style(s);
  page.root = Page::box(st, 0, 0, 40, 100);
  page.root.content_height = 400;
  page.scroll[st] = 150;
  const Framebuffer fb = page.draw(40, 100);
  // x from 40 - 9 = 31 to 37.
  EXPECT_EQ(px(fb, 34, 50), RED_PX);
  EXPECT_EQ(px(fb, 34, 39), RED_PX);
  EXPECT_EQ(px(fb, 34, 60), RED_PX);
  EXPECT_EQ(px(fb, 34, 36), CLEAR_PX);
  EXPECT_EQ(px(fb, 34, 63), CLEAR_PX);
  EXPECT_EQ(px(fb, 30, 50), CLEAR_PX);
  EXPECT_EQ(px(fb, 38, 50), CLEAR_PX);
  // Content that fits shows no thumb.
  page.root.content_height = 100.4f;
  EXPECT_FALSE(any_pixel(page.draw(40, 100)));
}

TEST(Painter, ScrolledChildrenAndContentClip) {
  Page page;
  ComputedStyle s = initial_style();
  s.scroll = true;
  s.clip = true;
  s.scrollbar_color = Color{};
  const NodeId st = page.style(s);
  page.root = Page::box(0, 0, 0, 40, 60);
  LayoutBox scroller = Page::box(st, 0, 10, 40, 20);
  scroller.content_height = 100;
  scroller.children.push_back(Page::box(page.style(colored(RED)), 0, 0, 40, 10));
  scroller.children.push_back(Page::box(page.style(colored(BLUE)), 0, 10, 40, 90));
  page.root.children.push_back(scroller);
  page.scroll[st] = 5;
  const Framebuffer fb = page.draw(40, 60);
  EXPECT_EQ(px(fb, 5, 8), CLEAR_PX);  // above the scroller: cut by its clip
  EXPECT_EQ(px(fb, 5, 12), RED_PX);   // red moved up by 5: rows 10..15
  EXPECT_EQ(px(fb, 5, 16), BLUE_PX);
  EXPECT_EQ(px(fb, 5, 31), CLEAR_PX);  // below the scroller: cut
}

TEST(Painter, BoxRadii) {
  struct Case {
    Length length;
    float w, h, font_size, scale, want;
  };
  const Case cases[] = {
      {Length::automatic(), 10, 10, 16, 1, 0}, {Length::px(4), 10, 10, 16, 2, 8},
      {Length::pct(50), 100, 40, 16, 1, 20},   {Length::em(0.5f), 10, 10, 20, 1, 10},
      {Length::rem(1), 10, 10, 20, 1.5f, 24},
  };
  for (const Case& c : cases) {
    ComputedStyle s = initial_style();
    s.font_size = c.font_size;
    s.radii = {c.length, Length::px(0), Length::px(0), Length::px(0)};
    EXPECT_FLOAT_EQ(box_radii(s, c.w, c.h, c.scale)[0], c.want);
  }
}

TEST(Painter, HostileGeometryStaysInTheFrame) {
  const float nan = std::numeric_limits<float>::quiet_NaN(),
              inf = std::numeric_limits<float>::infinity();
  for (const float v : {nan, inf, -inf, 3e38f, -3e38f}) {
    Page page;
    ComputedStyle s = colored(RED);
    s.border_widths = {v, v, v, v};
    s.border_styles = {BorderStyle::Dashed, BorderStyle::Dotted, BorderStyle::Solid,
                       BorderStyle::None};
    s.radii = {Length::px(v), Length::pct(v), Length::em(v), Length::rem(v)};
    s.box_shadows = {{v, v, v > 0 ? 1e6f : 0.0f, v, BLUE}};
    s.background = Background::of(Gradient{v, {{RED, v}, {BLUE, std::nullopt}}});
    s.scroll = true;
    page.root = Page::box(page.style(s), v, v, v, v);
    page.root.content_height = v;
    LayoutBox child = Page::box(page.style(colored(BLUE)), 0, 0, v, 10);
    page.root.children.push_back(child);
    (void)page.draw(16, 16);
    (void)page.draw(16, 16, v);
    EXPECT_EQ(page.records(16, 16).size(), 2u) << v;
  }
}

}  // namespace
