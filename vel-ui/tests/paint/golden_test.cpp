// Pixel goldens of small scenes (reviewed by eye once, then compared byte for
// byte; VEL_UPDATE_GOLDENS=1 rewrites them), and the partial-repaint check: a
// pass clipped to any rectangle gives exactly the bytes of a full pass there
// and leaves every other pixel alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "paint_fixture.h"
#include "render_page.h"

namespace {

using namespace painttest;

const Color GOLD{0.914f, 0.725f, 0.286f, 1}, PALE{0.953f, 0.824f, 0.478f, 1},
    INK{0.11f, 0.09f, 0.02f, 1};
const Color WHITE{1, 1, 1, 1}, SKY{0.3f, 0.6f, 1, 1}, ROSE{0.9f, 0.3f, 0.4f, 1};

// Corners run clockwise from the top left, the order in which ComputedStyle takes them.
std::array<Length, 4> radii(float tl, float tr, float br, float bl) {
  return {Length::px(tl), Length::px(tr), Length::px(br), Length::px(bl)};
}

// With the update variable set, the image is written and nothing is compared, so such a run passes
// whatever the scene looks like. The assertions leave this function alone; the caller goes on with
// the next scene.
void expect_golden(const std::string& name, const Framebuffer& frame) {
  const std::string path = std::string(VEL_PAINT_GOLDEN_DIR) + "/" + name + ".png";
  const std::vector<uint8_t> rgb = PageRender::presented(frame);
  const auto w = static_cast<uint32_t>(frame.width()), h = static_cast<uint32_t>(frame.height());
  if (std::getenv("VEL_UPDATE_GOLDENS")) {
    // Writes 8-bit RGB without interlacing. The frame's bytes are rows of three channels, so pixel
    // (x, y) starts at (y * w + x) * 3.
    const testpng::Bytes png = testpng::png(
        {w, h, 8, 2, 0},
        [&](uint32_t x, uint32_t y, unsigned c) -> uint32_t { return rgb[(y * w + x) * 3 + c]; });
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<long>(png.size()));
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden " << path;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  const auto decoded = decode_png(bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  const DecodedPng& png = *decoded;
  ASSERT_EQ(png.width, w);
  ASSERT_EQ(png.height, h);
  std::size_t differ = 0, first = 0;
  // Decoded pixels take four bytes and the frame's three, hence the two strides; alpha is not
  // compared. `differ` counts channels, so one pixel can add up to three. Thanks to the short
  // circuit, `first` is set at the first mismatch alone.
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
    for (int c = 0; c < 3; ++c)
      if (png.pixels[i * 4 + c] != rgb[i * 3 + c] && differ++ == 0) first = i;
  // Turns the pixel number back into column and row: with a width of 200, pixel 405 is at 5,2.
  EXPECT_EQ(differ, 0u) << name << ": first difference at " << first % w << "," << first / w;
}

Page rounded_borders() {
  Page page;
  page.root = Page::box(0, 0, 0, 200, 100);
  using B = BorderStyle;
  const std::array<B, 4> styles[] = {{B::Solid, B::Solid, B::Solid, B::Solid},
                                     {B::Dashed, B::Dashed, B::Dashed, B::Dashed},
                                     {B::Dotted, B::Dotted, B::Dotted, B::Dotted},
                                     {B::Solid, B::Dashed, B::Dotted, B::None}};
  for (int i = 0; i < 4; ++i) {
    ComputedStyle s = colored(Color{0.16f, 0.19f, 0.25f, 1});
    s.border_widths = {3, 3, 3, 3};
    s.border_styles = styles[i];
    s.border_color = GOLD;
    // The last box joins unequal corners with a different style on each side, one of them absent,
    // so the transitions at the corners are drawn as well.
    s.radii = i == 3 ? radii(0, 14, 4, 20) : radii(12, 12, 12, 12);
    // The step of 48.5 and the top of 20.5 put edges between pixels: the boxes start at 6, 54.5,
    // 103 and 151.5.
    page.root.children.push_back(Page::box(page.style(s), 6 + i * 48.5f, 20.5f, 44, 60));
  }
  return page;
}

Page shadows() {
  Page page;
  page.root = Page::box(page.style(colored(Color{0.05f, 0.06f, 0.09f, 1})), 0, 0, 160, 100);
  ComputedStyle a = colored(SKY);
  a.box_shadows = {{0, 4, 8, 2, Color{0, 0, 0, 0.8f}}};
  a.radii = radii(10, 10, 10, 10);
  ComputedStyle b = colored(ROSE);
  // Two shadows on one box: the first has no blur and thus hard edges, the second is blurred and
  // shrunk by a negative spread.
  b.box_shadows = {{-6, -6, 0, 0, GOLD}, {6, 6, 12, -2, Color{0.3f, 0.6f, 1, 0.9f}}};
  page.root.children.push_back(Page::box(page.style(a), 20, 25, 50, 40));
  page.root.children.push_back(Page::box(page.style(b), 95, 30, 40, 40));
  return page;
}

Page gradient_button() {
  Page page;
  page.root = Page::box(0, 0, 0, 160, 60);
  ComputedStyle s = initial_style();
  s.background = Background::of(Gradient{90, {{GOLD, {}}, {PALE, {}}}});
  s.radii = radii(12, 12, 12, 12);
  s.color = INK;
  s.font_size = 20;
  s.bold = true;
  LayoutBox button = Page::box(page.style(s), 10, 8, 140, 44);
  page.add_line(button, {{"Play", button.style}}, 8);
  // These scenes skip the layout step, so the position of the text within the button is set by
  // hand.
  button.lines[0].fragments[0].x = 45;
  // Copies the box, so the line and its offset have to be in place before this.
  page.root.children.push_back(button);
  return page;
}

Page outlined_text() {
  Page page;
  ComputedStyle s = initial_style();
  s.font_size = 26;
  s.color = WHITE;
  s.text_outline = TextOutline{2, Color{0.1f, 0.2f, 0.6f, 1}, true};
  s.text_shadows = {{2, 3, Color{0, 0, 0, 0.7f}}};
  ComputedStyle t = s;
  t.text_outline = TextOutline{1.5f, ROSE, false};
  t.text_shadows = {};
  t.color = GOLD;
  page.root = Page::box(page.style(s), 0, 0, 220, 80);
  // The literal 1 is the id of the root's style, the first one registered on this page;
  // registering another style earlier would make the first run of text use the wrong one.
  page.add_line(page.root, {{"Tavrin", 1}, {" เล่น", page.style(t)}}, 4);
  page.root.content_x = 8;
  return page;
}

Page scaled_images(const TempFolder& dir) {
  Page page;
  page.folder.base_dir = dir.path;
  page.root = Page::box(0, 0, 0, 200, 90);
  for (int i = 0; i < 3; ++i) {
    ComputedStyle s = colored(Color{0.2f, 0.2f, 0.2f, 1});
    s.background_image = "checker.png";
    // The first box covers its area, the other two fit the image inside it, and the last of them
    // is not centred.
    s.background_size.kind = i == 0 ? BackgroundSizeKind::Cover : BackgroundSizeKind::Contain;
    s.background_centered = i != 2;
    // The middle box has a square top left corner while its other corners stay rounded.
    s.radii = radii(i == 1 ? 0 : 14, 6, 14, 6);
    page.root.children.push_back(Page::box(page.style(s), 6 + i * 64, 10, 60, 70));
  }
  return page;
}

Page scroll_container() {
  Page page;
  page.root = Page::box(0, 0, 0, 120, 100);
  ComputedStyle s = colored(Color{0.11f, 0.14f, 0.19f, 1});
  s.scroll = true;
  s.clip = true;
  s.scrollbar_color = Color{1, 1, 1, 0.5f};
  s.border_widths = {2, 2, 2, 2};
  s.border_color = Color{0.4f, 0.45f, 0.5f, 1};
  LayoutBox list = Page::box(page.style(s), 10, 10, 100, 80);
  // Equals the border width, so the rows start inside the border.
  list.content_x = list.content_y = 2;
  // Taller than the box's 80, which is what gives the container something to scroll.
  list.content_height = 200;
  for (int i = 0; i < 6; ++i) {
    ComputedStyle row = colored(i % 2 ? SKY : ROSE);
    row.radii = radii(4, 4, 4, 4);
    // Rows are 32 apart, so the last one runs from 162 to 190 and must be clipped away by the 80
    // high list.
    list.children.push_back(Page::box(page.style(row), 6, 2 + i * 32.0f, 80, 28));
  }
  page.root.children.push_back(list);
  return page;
}

Page opacity_nesting() {
  Page page;
  page.root = Page::box(page.style(colored(WHITE)), 0, 0, 140, 80);
  ComputedStyle outer = colored(SKY);
  outer.opacity = 0.6f;
  ComputedStyle inner = colored(ROSE);
  inner.opacity = 0.5f;
  ComputedStyle faint = colored(Color{0, 0, 0, 1});
  faint.opacity = 0.001f;  // dropped whole
  LayoutBox a = Page::box(page.style(outer), 10, 10, 100, 60);
  // The opacities multiply through nesting: the inner box ends up at 0.6 * 0.5 = 0.3. It also
  // reaches past its parent's right edge, so the group has to include pixels outside the parent's
  // own box.
  LayoutBox b = Page::box(page.style(inner), 30, 15, 90, 30);
  b.children.push_back(Page::box(page.style(faint), 0, 0, 20, 20));
  // Boxes are copied into their parent, so the tree is put together from the innermost box
  // outwards.
  a.children.push_back(b);
  page.root.children.push_back(a);
  return page;
}

TEST(Golden, Scenes) {
  TempFolder dir;
  dir.png("checker.png", 16, 8, [](uint32_t x, uint32_t y, unsigned c) -> uint32_t {
    const bool dark = ((x / 4) + (y / 4)) % 2;
    const uint32_t v[2][4] = {{240, 200, 60, 255}, {30, 90, 160, 255}};
    return v[dark][c];
  });
  struct Scene {
    const char* name;
    Page page;
    uint64_t w, h;
    float scale;
  };
  // The button appears twice: at scale 2 the frame is doubled too, so the whole scene stays in
  // view with finer edges.
  Scene scenes[] = {
      {"rounded_borders", rounded_borders(), 200, 100, 1},
      {"shadows", shadows(), 160, 100, 1},
      {"gradient_button", gradient_button(), 160, 60, 1},
      {"gradient_button_x2", gradient_button(), 320, 120, 2},
      {"outlined_text", outlined_text(), 220, 80, 1},
      {"scaled_images", scaled_images(dir), 200, 90, 1},
      {"scroll_container", scroll_container(), 120, 100, 1},
      {"opacity_nesting", opacity_nesting(), 140, 80, 1},
  };
  for (Scene& s : scenes) {
    SCOPED_TRACE(s.name);
    expect_golden(s.name, s.page.draw(s.w, s.h, s.scale));
  }
}

// ---- Partial repaint -------------------------------------------------------------

// A random page: up to a dozen boxes of random geometry and paint, nested a few deep.
struct RandomPage {
  Page page;
  // The seed alone decides the page, and building it twice gives two equal pages. Inserting,
  // removing or moving a random draw shifts the ones after it and so changes the page behind a
  // given seed.
  explicit RandomPage(uint32_t seed, const TempFolder& dir) {
    std::mt19937 rng(seed);
    const auto uni = [&](float lo, float hi) {
      return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const auto color = [&] {
      // Two colours in three are opaque; the rest get a random alpha.
      return Color{uni(0, 1), uni(0, 1), uni(0, 1), pick(3) ? 1.0f : uni(0, 1)};
    };
    page.folder.base_dir = dir.path;
    page.root = Page::box(0, 0, 0, 120, 100);
    // Open parents as child-index paths from the root (pointers would dangle as siblings are
    // added).
    std::vector<std::vector<std::size_t>> open{{}};
    // Walks from the root by child index. The pointer is good until the vector holding that box
    // grows again, so it is fetched anew for each box.
    const auto resolve = [&](const std::vector<std::size_t>& path) {
      LayoutBox* b = &page.root;
      for (std::size_t i : path) b = &b->children[i];
      return b;
    };
    // Gives 3 to 12 boxes, so there is at least one box besides the root.
    const int n = 3 + pick(10);
    for (int i = 0; i < n; ++i) {
      ComputedStyle s = initial_style();
      switch (pick(3)) {
        case 0:
          s.background = Background::of(color());
          break;
        case 1:
          s.background = Background::of(
              Gradient{uni(0, 360), {{color(), {}}, {color(), uni(0, 1)}, {color(), {}}}});
          break;
        default:
          break;
      }
      if (pick(2))
        s.radii = {Length::px(uni(0, 30)), Length::pct(uni(0, 50)), Length::px(uni(0, 10)),
                   Length::em(uni(0, 1))};
      if (pick(2)) {
        const float w = uni(0.5f, 6);
        s.border_widths = {w, uni(0, 6), w, uni(0, 6)};
        // Picks among the first four enumerators; reordering or extending BorderStyle changes what
        // is covered.
        for (auto& b : s.border_styles) b = static_cast<BorderStyle>(pick(4));
        s.border_color = color();
      }
      if (pick(3) == 0) s.box_shadows = {{uni(-8, 8), uni(-8, 8), uni(0, 12), uni(-4, 6), color()}};
      if (pick(4) == 0) s.opacity = uni(0, 1);
      if (pick(4) == 0) s.clip = true;
      if (pick(5) == 0) {
        s.background_image = "checker.png";
        s.background_size.kind = static_cast<BackgroundSizeKind>(pick(4));
        s.background_centered = pick(2);
        s.background_position = {uni(-10, 10), uni(-10, 10)};
      }
      // The comma puts both assignments under the condition.
      if (pick(6) == 0) s.scroll = true, s.scrollbar_color = color();
      if (pick(4) == 0) s.position = PositionKind::Absolute;
      s.color = color();
      s.font_size = uni(8, 30);
      if (pick(3) == 0) s.text_outline = TextOutline{uni(0.5f, 3), color(), pick(2) == 0};
      if (pick(3) == 0) s.text_shadows = {{uni(-3, 3), uni(-3, 3), color()}};
      const NodeId id = page.style(s);
      // Positions and sizes may reach beyond the 120 by 100 page on each side, so clipping at the
      // frame's edge is exercised too.
      LayoutBox b = Page::box(id, uni(-20, 100), uni(-20, 90), uni(1, 110), uni(1, 100));
      b.content_height = uni(0, 300);
      if (pick(4) == 0) b.image = "checker.png";
      if (pick(3) == 0) page.add_line(b, {{pick(2) ? "Tavrin" : "เล่นเกม", id}}, uni(0, 20));
      const std::vector<std::size_t> at =
          open[static_cast<std::size_t>(pick(static_cast<int>(open.size())))];
      LayoutBox* parent = resolve(at);
      parent->children.push_back(std::move(b));
      // About half of the boxes can receive children later. The root's empty path stays in the
      // list, so there is always a parent to choose.
      if (pick(2)) {
        std::vector<std::size_t> child = at;
        // The box has just been appended, so its index is the last one.
        child.push_back(parent->children.size() - 1);
        open.push_back(std::move(child));
      }
    }
  }
};

TEST(PartialRepaint, ClipGivesTheFullFramesBytes) {
  TempFolder dir;
  dir.png("checker.png", 16, 8, [](uint32_t x, uint32_t y, unsigned c) -> uint32_t {
    return ((x / 4 + y / 4) % 2) ? (c == 3 ? 255u : 40u * c) : (c == 3 ? 200u : 220u);
  });
  std::mt19937 rng(1234);
  for (uint32_t seed = 0; seed < 60; ++seed) {
    SCOPED_TRACE(seed);
    for (const float scale : {1.0f, 1.5f}) {
      // The old frame comes from an unrelated page, so pixels left over from it cannot pass for
      // the new page's by chance of similar content.
      RandomPage before(seed + 1000, dir), page(seed, dir);
      const uint64_t w = static_cast<uint64_t>(120 * scale), h = static_cast<uint64_t>(100 * scale);
      const Framebuffer full = page.page.draw(w, h, scale);
      Framebuffer frame = before.page.draw(w, h, scale);
      const Framebuffer previous = frame;
      // Values run from -10 to n + 9, so clips may stick out of the frame, lie outside it or be
      // empty.
      const auto coord = [&](uint64_t n) { return static_cast<int32_t>(rng() % (n + 20)) - 10; };
      ClipRect clip{coord(w), coord(h), coord(w), coord(h)};
      // The two edges are drawn independently and may come out reversed.
      if (clip.x0 > clip.x1) std::swap(clip.x0, clip.x1);
      if (clip.y0 > clip.y1) std::swap(clip.y0, clip.y1);
      // The old pixels must go first: translucent paint would otherwise blend with the previous
      // page and not with an empty frame.
      frame.clear_rect(clip);
      page.page.draw_into(frame, clip, scale);
      std::size_t wrong_inside = 0, touched_outside = 0;
      for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x) {
          // Compared as signed numbers because the clip's edges can be negative; the right and
          // bottom edges are exclusive.
          const bool inside =
              static_cast<int64_t>(x) >= clip.x0 && static_cast<int64_t>(x) < clip.x1 &&
              static_cast<int64_t>(y) >= clip.y0 && static_cast<int64_t>(y) < clip.y1;
          const bool same_as_full =
              std::equal(frame.pixel(x, y), frame.pixel(x, y) + 4, full.pixel(x, y));
          const bool same_as_before =
              std::equal(frame.pixel(x, y), frame.pixel(x, y) + 4, previous.pixel(x, y));
          wrong_inside += inside && !same_as_full;
          touched_outside += !inside && !same_as_before;
        }
      EXPECT_EQ(wrong_inside, 0u) << "scale " << scale << " clip " << clip.x0 << "," << clip.y0
                                  << " " << clip.x1 << "," << clip.y1;
      EXPECT_EQ(touched_outside, 0u) << "scale " << scale;
      // The record pass lists every box the draw pass enters, in the same walk.
      std::size_t visited = 0;
      Framebuffer again(w, h);
      page.page.draw_into(again, {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}, scale,
                          &visited);
      // Pairing old and new records by position depends on this: a box that is drawn but not
      // recorded could change without being repainted.
      EXPECT_EQ(page.page.records(w, h, scale).size(), visited);
    }
  }
}

TEST(PartialRepaint, RoundedCornersCutByTheClip) {
  // Shapes where filling only the clip's rows would round some coverage the
  // other way than the full fill (found by search): each box is repainted in a
  // band of rows through its corners and must still match the full frame.
  struct Case {
    float x, y, w, h, r[4];
    int32_t y0, y1;
  };
  // The values are hexadecimal floats because the rounding depends on their exact bits; shortened
  // decimals could lose the case. The first box spans roughly rows 36.7 to 55.6, so a band
  // starting at row 49 cuts through its lower corners.
  const Case cases[] = {
      {0x1.35de3cp+5f,
       0x1.25e17p+5f,
       0x1.9550acp+5f,
       0x1.2e0ef4p+4f,
       {0x1.fd15e4p+0f, 0x1.804788p+2f, 0x1.3a4a54p+4f, 0x1.3ae9fap-2f},
       49,
       83},
      {0x1.7e79eap+4f,
       0x1.4da6f2p+3f,
       0x1.c45ffcp+5f,
       0x1.4d72aap+4f,
       {0x1.1ac79cp+2f, 0x1.230572p+4f, 0x1.32fbacp+3f, 0x1.b92b86p+3f},
       16,
       40},
      {0x1.2f114ap+5f,
       0x1.e58898p+4f,
       0x1.db2ec6p+5f,
       0x1.2fce6ep+5f,
       {0x1.d44eb4p+1f, 0x1.2b35d2p+4f, 0x1.24e73ap+2f, 0x1.24ba86p+4f},
       44,
       70},
  };
  for (const Case& c : cases) {
    Page page;
    ComputedStyle s = colored(SKY);
    s.radii = radii(c.r[0], c.r[1], c.r[2], c.r[3]);
    page.root = Page::box(0, 0, 0, 128, 128);
    page.root.children.push_back(Page::box(page.style(s), c.x, c.y, c.w, c.h));
    const Framebuffer full = page.draw(128, 128);
    // A new frame has nothing to clear, so the band is drawn straight into it.
    Framebuffer part(128, 128);
    page.draw_into(part, {0, c.y0, 128, c.y1});
    // Compares whole rows of 128 pixels with four components each, inside the band alone.
    for (int32_t y = c.y0; y < c.y1; ++y)
      EXPECT_TRUE(std::equal(part.pixel(0, y), part.pixel(0, y) + 128 * 4, full.pixel(0, y)))
          << "row " << y;
  }
}

// ---- Records across two states ---------------------------------------------------

// Draws `before` in full, then repaints only the union of the records that
// differ from `after`'s, as the page host does, and compares that with a full
// draw of `after`. Returns what differs ("" when nothing does).
struct Pass {
  // Paints within the given clip and leaves clearing to the caller.
  std::function<void(Framebuffer&, const ClipRect&)> draw;
  std::function<std::vector<ChangeRecord>()> records;
};
std::string repaint_mismatch(uint64_t w, uint64_t h, const Pass& before, const Pass& after) {
  const ClipRect whole{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  Framebuffer frame(w, h), want(w, h);
  before.draw(frame, whole);
  after.draw(want, whole);
  // Records are matched by index, which is why lists of different length end the comparison below.
  const std::vector<ChangeRecord> a = before.records(), b = after.records();
  if (a.size() != b.size())
    return "the record lists differ in length (the host would repaint everything)";
  // Starts inside out, so the first joined record sets all four edges. If none is joined, x0 stays
  // above x1 and the repaint is skipped.
  ClipRect area{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  const auto join = [&](const ChangeRecord& r) {
    // An empty rectangle has no pixels but would still stretch the union.
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
    area = {std::min(area.x0, r.x0), std::min(area.y0, r.y0), std::max(area.x1, r.x1),
            std::max(area.y1, r.y1)};
  };
  // Both versions are needed: the old area has to be wiped and the new one painted. A box going
  // from columns 0 to 10 to columns 5 to 15 needs 0 to 15.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) join(a[i]), join(b[i]);
  if (area.x0 < area.x1) {
    // Records may reach beyond the frame; what lies outside needs no repaint.
    area = intersect(area, whole);
    frame.clear_rect(area);
    after.draw(frame, area);
  }
  std::size_t wrong = 0;
  // Bounds of the wrong pixels for the message. Here x1 and y1 are the last wrong column and row,
  // unlike the exclusive edges of a clip.
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = -1, y1 = -1;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      if (!std::equal(frame.pixel(x, y), frame.pixel(x, y) + 4, want.pixel(x, y))) {
        ++wrong;
        x0 = std::min<int64_t>(x0, x), y0 = std::min<int64_t>(y0, y);
        x1 = std::max<int64_t>(x1, x), y1 = std::max<int64_t>(y1, y);
      }
  if (!wrong) return "";
  return std::to_string(wrong) + " stale pixels in " + std::to_string(x0) + "," +
         std::to_string(y0) + " - " + std::to_string(x1) + "," + std::to_string(y1);
}

// The closures refer to the page and do not copy it, so it must outlive the Pass.
Pass pass_of(PageRender& r) {
  return {[&r](Framebuffer& f, const ClipRect& c) { r.draw(f, c); }, [&r] { return r.records(); }};
}
Pass pass_of(Page& p, uint64_t w, uint64_t h, float scale) {
  return {[&p, scale](Framebuffer& f, const ClipRect& c) { p.draw_into(f, c, scale); },
          [&p, w, h, scale] { return p.records(w, h, scale); }};
}

// Changes that move a box's pixels without moving its border box.
TEST(PartialRepaint, HoverChangesRepaintWhatTheyChange) {
  TempFolder dir;
  dir.png("r.png", 8, 8, [](uint32_t x, uint32_t y, unsigned c) -> uint32_t {
    return c == 3 ? 255u : ((x + y + c) % 2 ? 200u : 30u);
  });
  struct Case {
    const char* name;
    const char* html;
  };
  const std::string body = "<body style=\"margin:0;background:#fff\">";
  // Each hover rule keeps the border box in place while something inside it moves. In the em
  // radius case the radius goes from 10 to 40 pixels on an unchanged 100 pixel box. In the
  // percentage case the containing block's content shrinks from 40 to 20 pixels, so the image's
  // 50% bottom padding falls from 20 to 10.
  const Case cases[] = {
      {"padding-top of a text block",
       "<style>#d{box-sizing:border-box;height:200px;width:200px;padding-top:0;font-size:20px;"
       "color:#000}"
       "#d:hover{padding-top:20px}</style>BODY<div id=d>Hello</div>"},
      {"padding-left of a text block",
       "<style>#d{box-sizing:border-box;height:60px;width:200px;font-size:20px;color:#000}"
       "#d:hover{padding-left:30px}</style>BODY<div id=d>Hello</div>"},
      {"overflow over overflowing text",
       "<style>#d{height:10px;width:200px;font-size:20px;color:#000}#d:hover{overflow:hidden}</"
       "style>"
       "BODY<div id=d>Hello</div>"},
      {"em radius with a font-size change",
       "<style>#d{width:100px;height:100px;background:#f00;border-radius:1em;font-size:10px}"
       "#d:hover{font-size:40px}</style>BODY<div id=d></div>"},
      {"em img padding with a font-size change",
       "<style>#i{display:block;box-sizing:border-box;width:100px;height:100px;padding-bottom:1em;"
       "font-size:10px}"
       "#i:hover{font-size:30px}</style>BODY<img id=i src=r.png>"},
      {"percentage img padding, containing block resized",
       "<style>#p{box-sizing:border-box;width:40px;padding-right:0}#p:hover{padding-right:20px}"
       "#i{display:block;box-sizing:border-box;width:200px;height:100px;padding-bottom:50%}</style>"
       "BODY<div id=p><img id=i src=r.png></div>"},
      {"padding-top of a scroll container with lines",
       "<style>#d{box-sizing:border-box;height:60px;width:150px;overflow:auto;font-size:20px;color:"
       "#000;"
       "scrollbar-color:#00f}#d:hover{padding-top:10px}</style>BODY<div "
       "id=d>a<br>b<br>c<br>d<br>e</div>"},
  };
  for (const Case& c : cases) {
    std::string html = c.html;
    // Puts the shared body tag in place of the first BODY. Each snippet must contain the word,
    // since replacing at a position that was not found throws.
    html.replace(html.find("BODY"), 4, body);
    for (const float scale : {1.0f, 1.5f}) {
      SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
      PageRender a(html, dir.path), b(html, dir.path);
      const auto w = static_cast<uint64_t>(200 * scale), h = static_cast<uint64_t>(200 * scale);
      a.layout(w, h, scale);
      // The same page with the pointer at 5,5. With no body margin that point lies on the element
      // or its content, which turns the hover rule on.
      b.layout(w, h, scale, std::array<float, 2>{5, 5});
      // The hover must change some pixels, or the case shows nothing.
      const Framebuffer fa = a.frame(), fb = b.frame();
      ASSERT_FALSE(std::ranges::equal(fa.pixels(), fb.pixels()));
      EXPECT_EQ(repaint_mismatch(w, h, pass_of(a), pass_of(b)), "");
    }
  }
}

// Random pages with one painted value changed that leaves every border box in place.
TEST(PartialRepaint, RandomChangesRepaintWhatTheyChange) {
  TempFolder dir;
  dir.png("checker.png", 16, 8, [](uint32_t x, uint32_t y, unsigned c) -> uint32_t {
    return ((x / 4 + y / 4) % 2) ? (c == 3 ? 255u : 40u * c) : (c == 3 ? 200u : 220u);
  });
  const auto each_box = [](LayoutBox& root, const std::function<void(LayoutBox&, LayoutBox*)>& fn) {
    // Visits a box before its children, starting with the root. It works on plain pointers, so the
    // callback may edit boxes and styles but must not add or remove children that are already
    // queued.
    std::vector<std::pair<LayoutBox*, LayoutBox*>> todo{{&root, nullptr}};
    while (!todo.empty()) {
      auto [b, parent] = todo.back();
      todo.pop_back();
      fn(*b, parent);
      for (LayoutBox& c : b->children) todo.push_back({&c, b});
    }
  };
  using Change = std::function<void(Page&, LayoutBox&, LayoutBox*)>;
  // The edits go straight into the finished tree and no layout follows, so nothing else is moved
  // in response. The parent's width matters to the child because percentage paddings are resolved
  // from it.
  const std::pair<const char*, Change> changes[] = {
      {"font size", [](Page& p, LayoutBox& b, LayoutBox*) { p.styles[b.style].font_size *= 1.7f; }},
      {"content x", [](Page&, LayoutBox& b, LayoutBox*) { b.content_x += 3; }},
      {"content y", [](Page&, LayoutBox& b, LayoutBox*) { b.content_y += 3; }},
      {"clip flag",
       [](Page& p, LayoutBox& b, LayoutBox*) { p.styles[b.style].clip = !p.styles[b.style].clip; }},
      {"parent width",
       [](Page&, LayoutBox&, LayoutBox* parent) {
         if (parent) parent->width += 7;
       }},
  };
  for (uint32_t seed = 0; seed < 40; ++seed) {
    for (const auto& [name, change] : changes) {
      SCOPED_TRACE(std::string(name) + ", seed " + std::to_string(seed));
      // The same seed twice: the pages are equal until the change below, so a difference between
      // them stems from that change.
      RandomPage a(seed, dir), b(seed, dir);
      std::vector<LayoutBox*> boxes;
      std::vector<LayoutBox*> parents;
      // Em and percentage paddings and em radii everywhere, so that the changes reach them.
      for (Page* p : {&a.page, &b.page})
        each_box(p->root, [&](LayoutBox& box, LayoutBox* parent) {
          ComputedStyle& s = p->styles[box.style];
          // Style 0 is the root's, and it keeps its values.
          if (box.style != 0)
            s.padding = {Length::pct(5), Length::pct(10), Length::em(0.5f), Length::pct(3)};
          if (box.style != 0 && !box.lines.empty()) s.radii[3] = Length::em(0.3f);
          // Only the second page's boxes are collected, as it is the one to be changed; `boxes`
          // and `parents` must grow together to share an index.
          if (p == &b.page) boxes.push_back(&box), parents.push_back(parent);
        });
      // The root is visited first and sits at index 0, hence the 1 +. RandomPage adds at least
      // three boxes, so the divisor is not zero: with four boxes, seed 5 picks 1 + 5 % 3 = 3.
      const std::size_t pick = 1 + seed % (boxes.size() - 1);  // not the root
      change(b.page, *boxes[pick], parents[pick]);
      for (const float scale : {1.0f, 1.5f}) {
        const uint64_t w = static_cast<uint64_t>(120 * scale),
                       h = static_cast<uint64_t>(100 * scale);
        EXPECT_EQ(
            repaint_mismatch(w, h, pass_of(a.page, w, h, scale), pass_of(b.page, w, h, scale)), "")
            << "scale " << scale;
      }
    }
  }
}

}  // namespace
