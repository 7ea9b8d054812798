// The launcher's built-in page rendered at 960 x 560 and at 1920 x 1120 (scale
// 2), probed where its style sheet puts known colours: the page background,
// the progress bar's track, the play button grey before the update is ready,
// gold once it is ("on"), and the hover colour under the pointer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "render_page.h"

namespace {

using namespace painttest;
using Rgb = std::array<int, 3>;

std::string launcher_page(bool ready) {
  std::ifstream in(VEL_LAUNCHER_PAGE, std::ios::binary);
  std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (ready) {  // what the page's script does in phase "ready"
    const std::size_t at = html.find("class=\"play\" id=\"play\"");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) html.replace(at, 12, "class=\"play on\"");
  }
  return html;
}

// The page rectangle of the first element carrying `cls` in its class list (by walking boxes).
std::optional<Rect> rect_of_class(const PageRender& page, std::string_view cls) {
  for (NodeId n = 0; n < page.dom().nodes.size(); ++n) {
    const std::string* c = first_attr(page.dom().nodes[n], "class");
    if (c && (*c == cls || c->starts_with(std::string(cls) + " ")))
      return page.root() ? find_rect(*page.root(), {}, {}, n) : std::nullopt;
  }
  return std::nullopt;
}

Rgb presented_at(const Framebuffer& f, float x, float y) {
  uint8_t rgb[3];
  present_over_background(f.pixel(static_cast<uint64_t>(x), static_cast<uint64_t>(y)), rgb);
  return {rgb[0], rgb[1], rgb[2]};
}

void expect_near(Rgb got, Rgb want, int tolerance) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << "channel " << c;
}

TEST(LauncherPage, ColoursAtBothScales) {
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    const auto w = static_cast<uint64_t>(960 * scale), h = static_cast<uint64_t>(560 * scale);
    PageRender idle(launcher_page(false), std::nullopt);
    idle.layout(w, h, scale);
    const std::optional<Rect> play = rect_of_class(idle, "play"), bar = rect_of_class(idle, "bar");
    ASSERT_TRUE(play && bar);
    ASSERT_GT(play->width, 0);
    const Framebuffer f = idle.frame();
    expect_near(presented_at(f, 5 * scale, 5 * scale), {0x0d, 0x10, 0x17}, 0);
    expect_near(presented_at(f, 900 * scale, 300 * scale), {0x0d, 0x10, 0x17}, 0);
    // The empty bar shows its track; the grey button away from its label.
    expect_near(
        presented_at(f, (bar->x + bar->width * 0.75f) * scale, (bar->y + bar->height / 2) * scale),
        {0x1d, 0x24, 0x31}, 0);
    const float mid_y = (play->y + play->height / 2) * scale;
    expect_near(presented_at(f, (play->x + 14) * scale, mid_y), {0x2a, 0x31, 0x3f}, 0);

    PageRender ready(launcher_page(true), std::nullopt);
    ready.layout(w, h, scale);
    const Framebuffer g = ready.frame();
    // The gold gradient runs left to right from #e9b949 to #f3d27a.
    expect_near(presented_at(g, (play->x + 1) * scale, mid_y), {0xe9, 0xb9, 0x49}, 1);
    expect_near(presented_at(g, (play->x + play->width - 1.5f) * scale, mid_y), {0xf3, 0xd2, 0x7a},
                1);

    PageRender hovered(launcher_page(true), std::nullopt);
    hovered.layout(w, h, scale, std::array<float, 2>{play->x + 20, play->y + play->height / 2});
    const Framebuffer k = hovered.frame();
    expect_near(presented_at(k, (play->x + 14) * scale, mid_y), {0xf3, 0xd2, 0x7a}, 0);
    expect_near(presented_at(k, (play->x + play->width - 14) * scale, mid_y), {0xf3, 0xd2, 0x7a},
                0);
    // Hovering changes the records of the button only, inside its rectangle.
    const std::vector<ChangeRecord> a = ready.records(), b = hovered.records();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] == b[i]) continue;
      EXPECT_GE(b[i].x0, static_cast<int32_t>((play->x - 16) * scale));
      EXPECT_LE(b[i].x1, static_cast<int32_t>((play->x + play->width + 16) * scale));
    }
  }
}

TEST(LauncherPage, RepaintOfAnyRectangleGivesTheFullFrame) {
  // The ready page repainted in random rectangles over the hovered frame, as the
  // page host does after the pointer leaves the button.
  std::mt19937 rng(99);
  for (const float scale : {1.0f, 2.0f}) {
    const auto w = static_cast<uint64_t>(960 * scale), h = static_cast<uint64_t>(560 * scale);
    PageRender ready(launcher_page(true), std::nullopt), hovered(launcher_page(true), std::nullopt);
    ready.layout(w, h, scale);
    hovered.layout(w, h, scale, std::array<float, 2>{100, 486});
    const Framebuffer full = ready.frame(), before = hovered.frame();
    for (int i = 0; i < 12; ++i) {
      ClipRect clip{static_cast<int32_t>(rng() % w), static_cast<int32_t>(rng() % h), 0, 0};
      clip.x1 = clip.x0 + 1 + static_cast<int32_t>(rng() % (w / 3));
      clip.y1 = clip.y0 + 1 + static_cast<int32_t>(rng() % (h / 3));
      Framebuffer frame = before;
      frame.clear_rect(clip);
      ready.draw(frame, clip);
      std::size_t wrong = 0;
      for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x) {
          const bool inside =
              static_cast<int64_t>(x) >= clip.x0 && static_cast<int64_t>(x) < clip.x1 &&
              static_cast<int64_t>(y) >= clip.y0 && static_cast<int64_t>(y) < clip.y1;
          const Framebuffer& want = inside ? full : before;
          wrong += !std::equal(frame.pixel(x, y), frame.pixel(x, y) + 4, want.pixel(x, y));
        }
      EXPECT_EQ(wrong, 0u) << "scale " << scale << " clip " << clip.x0 << "," << clip.y0 << " "
                           << clip.x1 << "," << clip.y1;
    }
  }
}

}  // namespace
