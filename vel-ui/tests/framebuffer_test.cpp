// Frame compositing: blend results worked out by hand from the source-over
// rule, the three shaders at telling points, and image drawing through each
// mip level, with clip, frame and mask limits.
#include "gfx/framebuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace vel::ui;

using Px = std::array<uint8_t, 4>;

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF_F = std::numeric_limits<float>::infinity();

// The four bytes are read straight from the frame's storage. The coordinates are unsigned, so a
// negative int would turn into a huge index; callers loop from 0 to the frame's own width and
// height.
Px at(const Framebuffer& fb, uint64_t x, uint64_t y) {
  const uint8_t* p = fb.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// Bytes are written past the blending code, so the state before a draw is exact and does not rest
// on the functions under test. It relies on pixels being packed at 4 bytes each with no padding
// between rows.
void fill(Framebuffer& fb, Px v) {
  for (uint64_t i = 0; i < fb.width() * fb.height(); ++i)
    std::memcpy(fb.pixels().data() + i * 4, v.data(), 4);
}

// The data holds exactly w x h bytes of one coverage value, so a mask made here always has enough
// data for its size. The short-data case has to build its mask by hand for that reason.
CoverageMask mask_of(int32_t x, int32_t y, uint64_t w, uint64_t h, uint8_t v) {
  return CoverageMask{std::vector<uint8_t>(w * h, v), w, h, x, y};
}

// Wider than every frame in these tests (the widest is 40 pixels), so with it only the frame, the
// mask or the image limits what is painted.
const ClipRect WHOLE_CLIP{-1000, -1000, 1000, 1000};

TEST(Composite, SolidBlendTable) {
  const Px clear{0, 0, 0, 0};
  const Px white{255, 255, 255, 255};
  struct Case {
    const char* name;
    Color color;
    uint8_t cov;
    float opacity;
    Px before, after;
  };
  // The rule is c = cov / 255 x opacity x alpha, then new = s x c x 255 + old x (1 - c) + 0.5, cut
  // to a byte. Half red over white has c = 0.5, so green is 0 + 127.5 + 0.5 = 128. With alpha 2, c
  // is 2 and 510 - 10 = 500 saturates to 255. A c of zero or less leaves the pixel alone, but a
  // NaN c must not count as that: it makes every channel NaN, which writes 0.
  const Case cases[] = {
      {"white full over clear", {1, 1, 1, 1}, 255, 1.0f, clear, {255, 255, 255, 255}},
      {"white half over clear", {1, 1, 1, 1}, 128, 1.0f, clear, {128, 128, 128, 128}},
      {"no coverage", {1, 1, 1, 1}, 0, 1.0f, {9, 8, 7, 6}, {9, 8, 7, 6}},
      {"half red over clear", {1, 0, 0, 0.5f}, 255, 1.0f, clear, {128, 0, 0, 128}},
      {"half red over white", {1, 0, 0, 0.5f}, 255, 1.0f, white, {255, 128, 128, 255}},
      // c = 128/255 x 0.5 = 0.25098: 255 x 0.74902 + 64 = 255, and 191.0 + 0.5 for green.
      {"half red half covered over white", {1, 0, 0, 0.5f}, 128, 1.0f, white, {255, 191, 191, 255}},
      {"opaque black over white", {0, 0, 0, 1}, 255, 1.0f, white, {0, 0, 0, 255}},
      {"opacity halves", {0, 0, 1, 1}, 255, 0.5f, clear, {0, 0, 128, 128}},
      {"alpha 0 leaves the pixel", {1, 1, 1, 0}, 255, 1.0f, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"opacity 0 leaves the pixel", {1, 1, 1, 1}, 255, 0.0f, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"negative alpha leaves the pixel", {1, 1, 1, -1}, 255, 1.0f, {1, 2, 3, 4}, {1, 2, 3, 4}},
      // Out-of-range channels saturate, NaN channels write 0.
      {"red above 1", {2, 0, 0, 1}, 255, 1.0f, clear, {255, 0, 0, 255}},
      {"green below 0", {0, -1, 0, 1}, 255, 1.0f, white, {0, 0, 0, 255}},
      {"NaN red", {NAN_F, 1, 0, 1}, 255, 1.0f, white, {0, 255, 0, 255}},
      {"NaN red half covered", {NAN_F, 1, 0, 1}, 128, 1.0f, white, {0, 255, 127, 255}},
      {"NaN alpha", {1, 1, 1, NAN_F}, 255, 1.0f, white, {0, 0, 0, 0}},
      {"NaN opacity", {1, 1, 1, 1}, 200, NAN_F, white, {0, 0, 0, 0}},
      {"infinite red", {INF_F, 0, 0, 1}, 255, 1.0f, clear, {255, 0, 0, 255}},
      {"alpha above 1", {1, 1, 1, 2}, 255, 1.0f, {10, 10, 10, 10}, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Framebuffer fb(1, 1);
    fill(fb, c.before);
    fb.composite_mask(mask_of(0, 0, 1, 1, c.cov), 0, 0, WHOLE_CLIP, c.color, c.opacity);
    EXPECT_EQ(at(fb, 0, 0), c.after);
    // The shader path must agree with the solid fast path byte for byte (a flat
    // gradient of an infinite channel interpolates to NaN, so not for that one).
    if (std::isinf(c.color.r)) continue;
    // A second frame with the same starting bytes keeps the solid result out of the shader's
    // blend.
    Framebuffer viaShader(1, 1);
    fill(viaShader, c.before);
    // With two equal stops the interpolated colour does not depend on t, so any difference from
    // the solid result comes from the blend itself.
    Gradient flat{90.0f, {{c.color, 0.0f}, {c.color, 1.0f}}};
    viaShader.composite_mask(mask_of(0, 0, 1, 1, c.cov), 0, 0, WHOLE_CLIP,
                             LinearShader(flat, 0, 0, 1, 1), c.opacity);
    EXPECT_EQ(at(viaShader, 0, 0), c.after);
  }
}

TEST(Composite, LimitedToClipFrameAndMask) {
  struct Case {
    const char* name;
    CoverageMask mask;
    int32_t dx, dy;
    ClipRect clip;
    std::vector<std::array<int, 2>> painted;  // of the 4 x 3 frame
  };
  // Painted pixels are the overlap of the shifted mask, the clip and the frame. Clip right and
  // bottom are exclusive: {1, 1, 3, 2} keeps columns 1 and 2 of row 1. In the far cases 2147483600
  // + 100 exceeds the i32 maximum, and signed overflow is undefined in C++, so the sum needs a
  // wider type or saturation. A 2 x 2 mask with 3 bytes paints nothing at all, not its first three
  // pixels.
  const Case cases[] = {
      {"inside", mask_of(1, 1, 2, 1, 255), 0, 0, WHOLE_CLIP, {{1, 1}, {2, 1}}},
      {"offset", mask_of(0, 0, 1, 1, 255), 3, 2, WHOLE_CLIP, {{3, 2}}},
      {"hangs off every edge",
       mask_of(-5, -5, 20, 20, 255),
       0,
       0,
       WHOLE_CLIP,
       {{0, 0},
        {1, 0},
        {2, 0},
        {3, 0},
        {0, 1},
        {1, 1},
        {2, 1},
        {3, 1},
        {0, 2},
        {1, 2},
        {2, 2},
        {3, 2}}},
      {"clip cuts", mask_of(0, 0, 4, 3, 255), 0, 0, {1, 1, 3, 2}, {{1, 1}, {2, 1}}},
      {"empty clip", mask_of(0, 0, 4, 3, 255), 0, 0, {2, 2, 2, 3}, {}},
      {"inverted clip", mask_of(0, 0, 4, 3, 255), 0, 0, {3, 3, 1, 1}, {}},
      {"outside the frame", mask_of(4, 0, 2, 2, 255), 0, 0, WHOLE_CLIP, {}},
      {"far away, offsets overflow i32",
       mask_of(2147483600, 2147483600, 100, 100, 255),
       100,
       100,
       WHOLE_CLIP,
       {}},
      {"far negative",
       mask_of(-2147483647, -2147483647, 1000, 1000, 255),
       -100,
       -100,
       WHOLE_CLIP,
       {}},
      {"empty mask", CoverageMask{}, 0, 0, WHOLE_CLIP, {}},
      {"short data", CoverageMask{std::vector<uint8_t>(3, 255), 2, 2, 0, 0}, 0, 0, WHOLE_CLIP, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Framebuffer fb(4, 3);
    fb.composite_mask(c.mask, c.dx, c.dy, c.clip, Color{1, 1, 1, 1}, 1.0f);
    // All 12 pixels are compared, so a stray write outside the expected list fails as well as a
    // missing one.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        bool expect = false;
        for (auto p : c.painted) expect = expect || (p[0] == x && p[1] == y);
        EXPECT_EQ(at(fb, x, y), (expect ? Px{255, 255, 255, 255} : Px{0, 0, 0, 0}))
            << x << "," << y;
      }
  }
}

TEST(Composite, ShaderSeesPixelCentresOfCoveredPixelsOnly) {
  // A gradient across a 4-pixel frame at angle 90 puts t = (x + 0.5) / 4 on each pixel.
  Gradient g{90.0f, {{Color{0, 0, 0, 1}, std::nullopt}, {Color{1, 1, 1, 1}, std::nullopt}}};
  Framebuffer fb(4, 1);
  // Pixel 1 has coverage 0 between covered neighbours. The gradient there is t = 0.375, which
  // would give a grey of 96, so the zeros checked below show that the pixel was skipped and that
  // later pixels still get their own t.
  CoverageMask m{{255, 0, 255, 255}, 4, 1, 0, 0};
  fb.composite_mask(m, 0, 0, WHOLE_CLIP, LinearShader(g, 0, 0, 4, 1), 1.0f);
  EXPECT_EQ(at(fb, 0, 0), (Px{32, 32, 32, 255}));  // t = 0.125: 31.875 + 0.5
  EXPECT_EQ(at(fb, 1, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(at(fb, 2, 0), (Px{159, 159, 159, 255}));  // t = 0.625
  EXPECT_EQ(at(fb, 3, 0), (Px{223, 223, 223, 255}));  // t = 0.875
}

// Cases where another order of the same f32 products rounds one byte the other
// way: the blends must multiply in the order of the rule.
TEST(Composite, ProductOrderWitnesses) {
  {
    // c = cov / 255 x opacity x a, not cov / 255 x (opacity x a): 44 otherwise.
    Framebuffer fb(1, 1);
    // The new value is 43 + 212c with c = 3 / 255 x 0.36 x 142 / 255 = 0.0023585, which is
    // 43.499997. Adding 0.5 ends less than one f32 step below 44, so the order of the products
    // alone decides the byte.
    fill(fb, {43, 43, 43, 43});
    fb.composite_mask(mask_of(0, 0, 1, 1, 3), 0, 0, WHOLE_CLIP, Color{1, 1, 1, 142.0f / 255.0f},
                      0.36f);
    EXPECT_EQ(at(fb, 0, 0), (Px{43, 43, 43, 43}));
  }
  {
    // s x c x 255, not s x (c x 255): 140 otherwise.
    Framebuffer fb(1, 1);
    // Here c is about 0.18115, so the source part is 40.601 and the kept part 99.899. Their sum is
    // 140.5 to within f32 rounding, and the added 0.5 lands on the edge of 141.
    fill(fb, {122, 122, 122, 122});
    const Color c{0.878912508f, 0.878912508f, 0.878912508f, 0.970745802f};
    // The equal stops hand the blend the colour unchanged while still taking the shader path,
    // which is the one this witness is for.
    fb.composite_mask(mask_of(0, 0, 1, 1, 106), 0, 0, WHOLE_CLIP,
                      LinearShader(Gradient{90, {{c, 0.0f}, {c, 1.0f}}}, 0, 0, 1, 1), 0.448929369f);
    EXPECT_EQ(at(fb, 0, 0), (Px{141, 141, 141, 146}));
  }
  {
    // draw_image: k x (m / 255), not k x m / 255 (alpha 114 otherwise).
    Framebuffer fb(2, 1);
    // The image starts at x = 0.6 and so covers 0.4 of pixel 0, giving k = 0.4 x 0.82 = 0.328.
    // With mask byte 103 the weight is 0.132486: alpha is 26.62974 + 86.87026 = 113.499996, just
    // short of rounding up to 114.
    fill(fb, {97, 97, 97, 97});
    std::vector<uint8_t> texel{132, 106, 181, 201};
    // With a single texel every sample is that texel, so filtering adds no rounding of its own.
    const ImageLevelView img[] = {{texel.data(), 1, 1}};
    const CoverageMask m{{103, 103}, 2, 1, 0, 0};
    fb.draw_image(img, 0.6f, 0, 1, 1, &m, WHOLE_CLIP, 0.82f);
    EXPECT_EQ(at(fb, 0, 0), (Px{104, 101, 111, 113}));
  }
  {
    // draw_image: channel x k x 255, not channel x (k x 255) (blue 159 otherwise).
    Framebuffer fb(2, 1);
    // Pixel 0 is covered by 0.6, so k = 0.6 x 0.5 = 0.3. The texel's alpha weight is 170 / 255 x
    // 0.3 = 0.2, and blue is 121 x 0.3 + 154 x 0.8 = 159.5, exactly on the rounding edge.
    fill(fb, {154, 154, 154, 154});
    std::vector<uint8_t> texel{5, 146, 121, 170};
    const ImageLevelView img[] = {{texel.data(), 1, 1}};
    fb.draw_image(img, 0.4f, 0, 1, 1, nullptr, WHOLE_CLIP, 0.5f);
    EXPECT_EQ(at(fb, 0, 0), (Px{125, 167, 160, 174}));
  }
}

TEST(Composite, MaskBytesAtTheirPlace) {
  // Bytes 1..12 in a 4 x 3 mask at (-1, 2) moved by (2, -1): cell (c, r) lands on
  // pixel (c + 1, r + 1). The clip cuts column 1 and row 3 away.
  CoverageMask m{{}, 4, 3, -1, 2};
  // The stored bytes are 20, 40 up to 240, all different and within a byte, so a swapped row or
  // column shows up as a wrong value. Drawn in opaque white over a clear frame, each coverage byte
  // comes back unchanged in all four channels.
  for (uint8_t i = 1; i <= 12; ++i) m.data.push_back(static_cast<uint8_t>(i * 20));
  Framebuffer fb(6, 5);
  fb.composite_mask(m, 2, -1, ClipRect{2, 0, 6, 3}, Color{1, 1, 1, 1}, 1.0f);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      // The move is undone here: the mask's corner lands on (-1 + 2, 2 - 1) = (1, 1), so the mask
      // cell is the pixel minus 1 in both directions.
      const int c = x - 1, r = y - 1;
      const bool painted = x >= 2 && y < 3 && c >= 0 && c < 4 && r >= 0 && r < 3;
      // The index is formed only when painted holds; elsewhere c or r may be -1 or past the mask,
      // and the read would be out of bounds.
      const uint8_t v = painted ? m.data[static_cast<std::size_t>(r * 4 + c)] : 0;
      EXPECT_EQ(at(fb, x, y), (Px{v, v, v, v})) << x << "," << y;
    }
}

Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};

TEST(LinearGradient, StopPositions) {
  struct Case {
    const char* name;
    std::vector<GradientStop> stops;
    std::vector<float> positions;
  };
  // A stop without a position gets index / (count - 1), whatever its neighbours say: in the mixed
  // case the middle stop is at 1 / 2 = 0.5, not halfway between 0.2 and 1. After that a stop may
  // not lie before its predecessor's raised position, which is why 0.5 becomes 0.8 when the stop
  // before it was lifted to 0.8.
  const Case cases[] = {
      {"two implicit", {{red, {}}, {blue, {}}}, {0.0f, 1.0f}},
      {"three implicit", {{red, {}}, {green, {}}, {blue, {}}}, {0.0f, 0.5f, 1.0f}},
      {"mixed", {{red, 0.2f}, {green, {}}, {blue, {}}}, {0.2f, 0.5f, 1.0f}},
      {"falling raised to predecessor", {{red, 0.8f}, {blue, 0.2f}}, {0.8f, 0.8f}},
      {"raise carries on", {{red, 0.8f}, {green, 0.2f}, {blue, 0.5f}}, {0.8f, 0.8f, 0.8f}},
      {"repeated", {{red, 0.5f}, {blue, 0.5f}}, {0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinearShader s(Gradient{180.0f, c.stops}, 0, 0, 10, 10);
    EXPECT_EQ(s.positions, c.positions);
    // Stops that end up at the same place are kept, since two colours at one position are what
    // makes a hard edge.
    EXPECT_EQ(s.colors.size(), c.stops.size());
  }
  // One stop gives 0 / 0, hence the NaN position. Evaluation must still return the lone colour
  // everywhere, so it cannot depend on a comparison with that position being true.
  LinearShader lone(Gradient{180.0f, {{green, {}}}}, 0, 0, 10, 10);
  ASSERT_EQ(lone.positions.size(), 1u);
  EXPECT_TRUE(std::isnan(lone.positions[0]));
  EXPECT_EQ(linear_shader(lone, 0.5f, 0.5f), green);
  EXPECT_EQ(linear_shader(lone, 9.5f, 9.5f), green);
  // Without stops there is nothing to interpolate, and the default colour comes back instead of a
  // read from an empty list.
  EXPECT_EQ(linear_shader(LinearShader(Gradient{180.0f, {}}, 0, 0, 10, 10), 1, 1), Color{});
}

TEST(LinearGradient, ColoursAlongTheAngle) {
  // The shader is called directly, so no byte rounding hides errors. The tolerance leaves room for
  // f32 sine and cosine, yet is far finer than one byte step of 1 / 255.
  const float eps = 1e-5f;
  struct Case {
    const char* name;
    float angle;
    std::vector<GradientStop> stops;
    float x, y, w, h;
    float px, py;
    Color expect;
  };
  // Expected colours come from a plain interpolation written here, with t worked out by hand in
  // the table, so the shader is not checked against itself.
  const auto mix = [](Color a, Color b, float t) {
    return Color{a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b),
                 a.a + t * (b.a - a.a)};
  };
  const std::vector<GradientStop> rb{{red, {}}, {blue, {}}};
  // Angle 0 points up and angles grow clockwise. The line's length is |w sin| + |h cos|, centred
  // on the box: at 45 degrees on a 100 box it is 141.42, and (0.5, 99.5) lies 70.0 before the
  // centre, so t = 0.5 - 0.495 = 0.005. Between stops t is rescaled: 0.4 between 0.3 and 0.7 gives
  // 0.25. Exactly on a hard edge the earlier colour wins.
  const Case cases[] = {
      {"90 left pixel", 90, rb, 0, 0, 100, 10, 0.5f, 5, mix(red, blue, 0.005f)},
      {"90 right pixel", 90, rb, 0, 0, 100, 10, 99.5f, 5, mix(red, blue, 0.995f)},
      {"180 top pixel", 180, rb, 0, 0, 10, 100, 5, 0.5f, mix(red, blue, 0.005f)},
      {"180 ignores x", 180, rb, 0, 0, 10, 100, 9.5f, 50, mix(red, blue, 0.5f)},
      {"0 runs upwards", 0, rb, 0, 0, 10, 100, 5, 0.5f, mix(red, blue, 0.995f)},
      {"45 bottom-left corner", 45, rb, 0, 0, 100, 100, 0.5f, 99.5f, mix(red, blue, 0.005f)},
      {"45 top-right corner", 45, rb, 0, 0, 100, 100, 99.5f, 0.5f, mix(red, blue, 0.995f)},
      {"45 centre", 45, rb, 0, 0, 100, 100, 50, 50, mix(red, blue, 0.5f)},
      {"box offset", 90, rb, 200, 50, 100, 10, 250, 55, mix(red, blue, 0.5f)},
      {"before the first stop", 90, {{red, 0.3f}, {blue, 0.7f}}, 0, 0, 100, 1, 10, 0, red},
      {"after the last stop", 90, {{red, 0.3f}, {blue, 0.7f}}, 0, 0, 100, 1, 90, 0, blue},
      {"inside narrowed stops",
       90,
       {{red, 0.3f}, {blue, 0.7f}},
       0,
       0,
       100,
       1,
       40,
       0,
       mix(red, blue, 0.25f)},
      {"three stops second half",
       90,
       {{red, {}}, {green, {}}, {blue, {}}},
       0,
       0,
       100,
       1,
       75,
       0,
       mix(green, blue, 0.5f)},
      {"three stops first half",
       90,
       {{red, {}}, {green, {}}, {blue, {}}},
       0,
       0,
       100,
       1,
       25,
       0,
       mix(red, green, 0.5f)},
      {"hard edge below", 90, {{red, 0.5f}, {blue, 0.5f}}, 0, 0, 100, 1, 49.5f, 0, red},
      {"hard edge at", 90, {{red, 0.5f}, {blue, 0.5f}}, 0, 0, 100, 1, 50, 0, red},
      {"hard edge above", 90, {{red, 0.5f}, {blue, 0.5f}}, 0, 0, 100, 1, 50.5f, 0, blue},
      // Straight alpha is interpolated like the other channels.
      {"alpha interpolates",
       90,
       {{Color{1, 1, 1, 0}, {}}, {Color{1, 1, 1, 1}, {}}},
       0,
       0,
       100,
       1,
       50,
       0,
       Color{1, 1, 1, 0.5f}},
      // A zero-sized box has no length: every point sits at t = 0.5.
      {"zero box", 90, rb, 0, 0, 0, 0, 123, 45, mix(red, blue, 0.5f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Color got =
        linear_shader(LinearShader(Gradient{c.angle, c.stops}, c.x, c.y, c.w, c.h), c.px, c.py);
    EXPECT_NEAR(got.r, c.expect.r, eps);
    EXPECT_NEAR(got.g, c.expect.g, eps);
    EXPECT_NEAR(got.b, c.expect.b, eps);
    EXPECT_NEAR(got.a, c.expect.a, eps);
  }
}

TEST(BorderShader, SidesAndDashes) {
  const Color ink{1, 1, 0, 1};
  // Widths and styles are given in the order top, right, bottom, left. The box is fixed at 100 x
  // 50, so the side centres used in the table are x = 50 and y = 25.
  const auto shader = [&](std::array<float, 4> widths, std::array<BorderStyle, 4> styles) {
    BorderShader s;
    s.x = 0, s.y = 0, s.w = 100, s.h = 50;
    for (int i = 0; i < 4; ++i) s.widths[i] = widths[i], s.styles[i] = styles[i];
    s.color = ink;
    return s;
  };
  using B = BorderStyle;
  const std::array<B, 4> dashed{B::Dashed, B::Dashed, B::Dashed, B::Dashed};
  const std::array<B, 4> dotted{B::Dotted, B::Dotted, B::Dotted, B::Dotted};
  // Top solid, right dashed, bottom none, left dotted: tells which side won.
  const std::array<B, 4> mixed{B::Solid, B::None, B::None, B::None};
  struct Case {
    const char* name;
    std::array<float, 4> widths;
    std::array<B, 4> styles;
    float px, py;
    bool inked;
  };
  // The nearest side wins, then f is the fractional part of (p - side centre) / period + 0.25, and
  // f below 0.5 is inked. Dashes have a period of 6 widths, here 60, and dots 2 widths, here 20.
  // At x = 34.5, -15.5 / 60 + 0.25 = -0.0083 must wrap to 0.9917, a gap. In the mixed rows only
  // the top has ink, so the result tells whether the top won.
  const Case cases[] = {
      {"dash centred on the top side", {10, 10, 10, 10}, dashed, 50.5f, 5.5f, true},  // f = 0.258
      {"gap on the top side", {10, 10, 10, 10}, dashed, 80.5f, 5.5f, false},          // f = 0.758
      {"dash end, just inside", {10, 10, 10, 10}, dashed, 64.5f, 5.5f, true},         // f = 0.4917
      {"gap start", {10, 10, 10, 10}, dashed, 65.5f, 5.5f, false},                    // f = 0.5083
      {"next dash", {10, 10, 10, 10}, dashed, 95.5f, 2.5f, true},                     // f = 0.0083
      {"left of the centre dash wraps negative", {10, 10, 10, 10}, dashed, 36.5f, 5.5f, true},
      {"left gap", {10, 10, 10, 10}, dashed, 34.5f, 5.5f, false},
      {"dash centred on the right side", {10, 10, 10, 10}, dashed, 95.5f, 25.5f, true},
      {"right side gap", {10, 10, 10, 10}, dashed, 95.5f, 45, false},  // p = 45, f = 0.5833
      {"dot centred on the top side", {10, 10, 10, 10}, dotted, 50.5f, 5.5f, true},
      {"dot gap", {10, 10, 10, 10}, dotted, 60.5f, 5.5f, false},
      {"second dot", {10, 10, 10, 10}, dotted, 70.5f, 5.5f, true},
      // Ties go to the earlier side: (5, 5) is as near the top as the left.
      {"corner tie to top", {10, 10, 10, 10}, mixed, 5, 5, true},
      {"nearer the left", {10, 10, 10, 10}, mixed, 4, 5, false},
      {"top of width 0 never wins", {0, 10, 10, 10}, mixed, 50, 0.5f, false},
      {"no usable side falls back to top", {0, 0, 0, 0}, mixed, 50, 25, true},
      {"NaN top quotient is skipped", {10, 10, 10, 10}, mixed, 50, NAN_F, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Colours are compared exactly: a side that is hit returns the border colour untouched, and a
    // gap or a side without a style returns the default colour.
    const Color got = border_shader(shader(c.widths, c.styles), c.px, c.py);
    EXPECT_EQ(got, c.inked ? ink : Color{});
  }
}

TEST(BorderShader, DistanceInSideWidths) {
  // Unequal widths on a box away from the origin: the nearest side is measured
  // in its own widths, and each side's pattern runs along its own axis.
  BorderShader s;
  s.x = 10, s.y = 20, s.w = 100, s.h = 50;
  const float widths[4] = {2, 10, 4, 6};
  const BorderStyle styles[4] = {BorderStyle::Solid, BorderStyle::None, BorderStyle::Dashed,
                                 BorderStyle::None};
  for (int i = 0; i < 4; ++i) s.widths[i] = widths[i], s.styles[i] = styles[i];
  s.color = Color{1, 1, 1, 1};
  struct Case {
    const char* name;
    float px, py;
    bool inked;
  };
  // At (101.5, 22.5) the top is nearer in pixels, 2.5 against 8.5, but the right side wins once
  // each distance is divided by its width. The bottom is 4 wide, so its dash period is 24: x =
  // 60.5 gives f = 0.27, inked, and x = 72.5 gives f = 0.77, a gap.
  const Case cases[] = {
      {"right wins at 0.85 over the top's 1.25", 101.5f, 22.5f, false},
      {"bottom dash centred at x = 60", 60.5f, 68.5f, true},
      {"bottom gap", 72.5f, 68.5f, false},
      {"top and left tie at 0.75: top", 14.5f, 21.5f, true},
      {"left", 12.5f, 45, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(border_shader(s, c.px, c.py), c.inked ? s.color : Color{}) << c.name;
}

TEST(BorderShader, DashGapsLeaveThePixelsAlone) {
  BorderShader s;
  s.w = 40, s.h = 4;
  for (int i = 0; i < 4; ++i) s.widths[i] = 2, s.styles[i] = BorderStyle::Dashed;
  s.color = Color{1, 1, 1, 1};
  Framebuffer fb(40, 4);
  fill(fb, {1, 2, 3, 4});
  // Only row 0 is masked. Its pixel centres are 0.25 widths from the top, and the corner pixels
  // are equally far from the left or right side, so ties going to the top make the whole row
  // follow the top's pattern.
  fb.composite_mask(mask_of(0, 0, 40, 1, 255), 0, 0, WHOLE_CLIP, s, 1.0f);
  // Period 12 centred on x = 20: dashes cover [17, 23), [29, 35), [5, 11); the rest is gap.
  for (int x = 0; x < 40; ++x) {
    // Whole pixel numbers suffice because the shader sees centres: pixel 17 is sampled at 17.5,
    // where f = -2.5 / 12 + 0.25 = 0.04, and pixel 16 at 16.5 wraps to 0.96.
    const bool inked = (x >= 5 && x < 11) || (x >= 17 && x < 23) || (x >= 29 && x < 35);
    EXPECT_EQ(at(fb, x, 0), (inked ? Px{255, 255, 255, 255} : Px{1, 2, 3, 4})) << x;
  }
}

// An image and its mip chain, for drawing; a simple box average halves each level.
struct TestImage {
  std::vector<std::vector<uint8_t>> data;
  // The views point into data and own nothing, so they are valid only while data is alive and
  // unresized. Moving a TestImage keeps the buffers in place; a copy's views would still point at
  // the original's bytes.
  std::vector<ImageLevelView> views;
};

// Each level is filled by calling value with that level's own coordinates and number, so a test
// can predict any texel of any level without filtering.
TestImage make_image(uint64_t w, uint64_t h, int levels,
                     uint8_t (*value)(uint64_t, uint64_t, int)) {
  TestImage img;
  for (int j = 0; j < levels; ++j) {
    // Sizes halve rounding down and stop at 1, so a long thin image keeps at least one row or
    // column in its small levels.
    const uint64_t lw = std::max<uint64_t>(w >> j, 1), lh = std::max<uint64_t>(h >> j, 1);
    std::vector<uint8_t> px(lw * lh * 4);
    for (uint64_t y = 0; y < lh; ++y)
      for (uint64_t x = 0; x < lw; ++x) {
        uint8_t* p = px.data() + (y * lw + x) * 4;
        p[0] = value(x, y, j);
        // The product fits a byte up to level 6 (240), so longer chains would need a smaller step.
        p[1] = static_cast<uint8_t>(j * 40);  // which level was read
        p[2] = 0;
        p[3] = 255;
      }
    img.data.push_back(std::move(px));
  }
  for (int j = 0; j < levels; ++j) {
    const uint64_t lw = std::max<uint64_t>(w >> j, 1), lh = std::max<uint64_t>(h >> j, 1);
    img.views.push_back({img.data[j].data(), lw, lh});
  }
  return img;
}

TEST(DrawImage, MipLevelChoice) {
  struct Case {
    uint64_t iw, ih;
    std::size_t levels;
    float w, h;
    uint32_t level;
  };
  // The smaller of w / iw and h / ih is the scale. The step from level 0 to level 1 lies at 0.75,
  // halfway between their scales 1 and 0.5: 75 / 100 stays at level 0 and 74 / 100 moves on. For
  // 100 x 50 into 100 x 10 the ratios are 1 and 0.2, and 0.2 is closest to level 2's 0.25.
  const Case cases[] = {
      {256, 256, 9, 64, 64, 2}, {100, 100, 7, 80, 80, 0},   {100, 100, 7, 70, 70, 1},
      {100, 100, 7, 75, 75, 0}, {100, 100, 7, 74, 74, 1},   {100, 100, 7, 200, 200, 0},
      {256, 256, 2, 16, 16, 1},  // no level beyond the last
      {100, 50, 7, 100, 10, 2},  // the smaller ratio decides
      {4, 4, 3, 1, 1, 2},       {1, 1, 1, 0.01f, 0.01f, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mip_level_for(c.iw, c.ih, c.levels, c.w, c.h), c.level) << c.iw << " into " << c.w;
}

// On a 4 x 4 level 0 the values run from 0 to 240 in steps of 16, so each texel is unique and
// nothing wraps. The factor 2^j makes the same position differ between levels, except at the
// origin.
uint8_t ramp(uint64_t x, uint64_t y, int j) {
  return static_cast<uint8_t>((x * 16 + y * 64) * (1 << j));
}

TEST(DrawImage, SamplesEachLevel) {
  // 4 x 4 ramp with 3 levels. Drawn at scale 1 the texels come back exactly;
  // at scale 0.5 level 1 is read texel for texel; at scale 0.25 level 2.
  const TestImage img = make_image(4, 4, 3, ramp);
  struct Case {
    const char* name;
    float size;
    int level;
  };
  // At scale 0.25 the single pixel has red 0, as the corner has on every level, so only its green
  // value 80 proves that level 2 was read.
  for (const Case c : {Case{"scale 1", 4, 0}, Case{"scale 0.5", 2, 1}, Case{"scale 0.25", 1, 2}}) {
    SCOPED_TRACE(c.name);
    const uint64_t n = static_cast<uint64_t>(c.size);
    Framebuffer fb(n, n);
    fb.draw_image(img.views, 0, 0, c.size, c.size, nullptr, WHOLE_CLIP, 1.0f);
    for (uint64_t y = 0; y < n; ++y)
      for (uint64_t x = 0; x < n; ++x)
        EXPECT_EQ(at(fb, x, y),
                  (Px{ramp(x, y, c.level), static_cast<uint8_t>(c.level * 40), 0, 255}));
  }
}

TEST(DrawImage, BilinearBetweenTexels) {
  // Two texels 0 and 200 drawn 4 wide: u = X / 2 - 0.25 gives weights 0, 0.25, 0.75, 1
  // (the first and last clamp to the edge texel).
  std::vector<uint8_t> px{0, 0, 0, 255, 200, 200, 200, 255};
  const ImageLevelView one[] = {{px.data(), 2, 1}};
  Framebuffer fb(4, 1);
  fb.draw_image(one, 0, 0, 4, 1, nullptr, WHOLE_CLIP, 1.0f);
  EXPECT_EQ(at(fb, 0, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(at(fb, 1, 0), (Px{50, 50, 50, 255}));
  EXPECT_EQ(at(fb, 2, 0), (Px{150, 150, 150, 255}));
  EXPECT_EQ(at(fb, 3, 0), (Px{200, 200, 200, 255}));

  // Halved with only level 0: each pixel averages a 2 x 2 block.
  const TestImage img = make_image(4, 4, 1, ramp);
  // A scale of 0.5 asks for level 1, but the chain has one level, so the choice stops at level 0.
  // The sample point is then u = 0.5 x 2 - 0.5 = 0.5, midway between texels in both directions,
  // which weighs all four equally.
  Framebuffer half(2, 2);
  half.draw_image(img.views, 0, 0, 2, 2, nullptr, WHOLE_CLIP, 1.0f);
  EXPECT_EQ(at(half, 0, 0)[0], 40);   // (0 + 16 + 64 + 80) / 4
  EXPECT_EQ(at(half, 1, 1)[0], 200);  // (160 + 176 + 224 + 240) / 4
}

TEST(DrawImage, EdgesLevelsAndPlacement) {
  // Left of the first texel centre both columns clamp to the edge texel: 100, not
  // an extrapolation (u = -0.25).
  std::vector<uint8_t> two{100, 100, 100, 255, 200, 200, 200, 255};
  const ImageLevelView pair[] = {{two.data(), 2, 1}};
  Framebuffer fb(4, 1);
  fb.draw_image(pair, 0, 0, 4, 1, nullptr, WHOLE_CLIP, 1.0f);
  // Using the weight -0.25 without clamping would give 100 - 25 = 75.
  EXPECT_EQ(at(fb, 0, 0)[0], 100);
  EXPECT_EQ(at(fb, 1, 0)[0], 125);

  // The source point comes from the level-0 size: a 5 x 5 image drawn 2 x 2 reads
  // level 1 (2 x 2, columns 0 | 200) at u = (0.5 x 2.5) / 2 - 0.5 = 0.125.
  std::vector<uint8_t> l0(5 * 5 * 4, 255), l1, l2(4, 255);
  for (int i = 0; i < 4; ++i) {
    const uint8_t v = i % 2 ? 200 : 0;
    l1.insert(l1.end(), {v, v, v, 255});
  }
  const ImageLevelView five[] = {{l0.data(), 5, 5}, {l1.data(), 2, 2}, {l2.data(), 1, 1}};
  Framebuffer small(2, 2);
  // The scale 2 / 5 = 0.4 selects level 1. Deriving the source point from level 1's own size would
  // give u = 0 and the value 0; going through the 5 wide base shifts it to 0.125, and 0.125 x 200
  // = 25.
  small.draw_image(five, 0, 0, 2, 2, nullptr, WHOLE_CLIP, 1.0f);
  EXPECT_EQ(at(small, 0, 0)[0], 25);

  // Drawn away from the origin with a mask that is not at row 0.
  Framebuffer moved(8, 3);
  const CoverageMask band{{255, 255, 255, 255, 255, 255, 255, 255}, 8, 1, 0, 1};
  // Sampling counts from the image's left edge, so frame column 3 is image column 0 and repeats
  // the values 100, 125 and 200 from above. The mask keeps its own place in the frame and does not
  // move with the image.
  moved.draw_image(pair, 3, 0, 4, 3, &band, WHOLE_CLIP, 1.0f);
  EXPECT_EQ(at(moved, 3, 0), (Px{0, 0, 0, 0}));  // row 0: outside the mask
  EXPECT_EQ(at(moved, 3, 1)[0], 100);
  EXPECT_EQ(at(moved, 4, 1)[0], 125);
  EXPECT_EQ(at(moved, 6, 1)[0], 200);
  EXPECT_EQ(at(moved, 2, 1), (Px{0, 0, 0, 0}));
}

TEST(DrawImage, CoverageMaskOpacityAndLimits) {
  // Every byte is 255, so filtering and level choice cannot change a sample and the resulting
  // alpha is just area x mask x opacity x 255.
  std::vector<uint8_t> white(4 * 4 * 4, 255);
  const ImageLevelView img[] = {{white.data(), 4, 4}};
  struct Case {
    const char* name;
    float x, y, w, h;
    const CoverageMask* mask;
    ClipRect clip;
    float opacity;
    std::vector<uint8_t> alpha;  // alpha of the 6 x 1 frame row
  };
  // The mask starts at frame column 1, so columns 1 to 3 get weights 0, 128 and 255, while columns
  // 0, 4 and 5 lie outside it and count as 0.
  const CoverageMask half_mask{{0, 128, 255}, 3, 1, 1, 0};
  // An edge pixel is weighted by the part of it that the image covers: from 0.5 to 4.5, columns 0
  // and 4 are half covered, and 127.5 + 0.5 = 128. Huge and infinite edges must be limited before
  // they become integers, as casting an out-of-range float is undefined in C++. Sizes that are
  // zero, negative or NaN paint nothing.
  const Case cases[] = {
      {"whole pixels", 1, 0, 4, 1, nullptr, WHOLE_CLIP, 1.0f, {0, 255, 255, 255, 255, 0}},
      // Starting at 10.5-style half pixels: the first and last columns get half.
      {"half-pixel edges", 0.5f, 0, 4, 1, nullptr, WHOLE_CLIP, 1.0f, {128, 255, 255, 255, 128, 0}},
      {"half-pixel rows", 0, 0.5f, 6, 1, nullptr, WHOLE_CLIP, 1.0f, {128, 128, 128, 128, 128, 128}},
      {"opacity", 0, 0, 6, 1, nullptr, WHOLE_CLIP, 0.5f, {128, 128, 128, 128, 128, 128}},
      {"mask weights, 0 outside", 0, 0, 6, 1, &half_mask, WHOLE_CLIP, 1.0f, {0, 0, 128, 255, 0, 0}},
      {"clip", 0, 0, 6, 1, nullptr, {2, 0, 4, 1}, 1.0f, {0, 0, 255, 255, 0, 0}},
      {"beyond the frame",
       -100,
       -100,
       1000,
       1000,
       nullptr,
       WHOLE_CLIP,
       1.0f,
       {255, 255, 255, 255, 255, 255}},
      {"zero width", 0, 0, 0, 1, nullptr, WHOLE_CLIP, 1.0f, {0, 0, 0, 0, 0, 0}},
      {"negative height", 0, 0, 6, -1, nullptr, WHOLE_CLIP, 1.0f, {0, 0, 0, 0, 0, 0}},
      {"NaN width", 0, 0, NAN_F, 1, nullptr, WHOLE_CLIP, 1.0f, {0, 0, 0, 0, 0, 0}},
      {"NaN position", NAN_F, NAN_F, 6, 1, nullptr, WHOLE_CLIP, 1.0f, {0, 0, 0, 0, 0, 0}},
      {"infinite size",
       0,
       0,
       INF_F,
       INF_F,
       nullptr,
       WHOLE_CLIP,
       1.0f,
       {255, 255, 255, 255, 255, 255}},
      {"huge size",
       -1e30f,
       -1e30f,
       3e30f,
       3e30f,
       nullptr,
       WHOLE_CLIP,
       1.0f,
       {255, 255, 255, 255, 255, 255}},
      {"NaN opacity", 0, 0, 6, 1, nullptr, WHOLE_CLIP, NAN_F, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Framebuffer fb(6, 1);
    fb.draw_image(img, c.x, c.y, c.w, c.h, c.mask, c.clip, c.opacity);
    std::vector<uint8_t> alpha;
    for (int x = 0; x < 6; ++x) alpha.push_back(at(fb, x, 0)[3]);
    EXPECT_EQ(alpha, c.alpha);
  }
}

TEST(DrawImage, PremultipliedSourceOver) {
  // Half-transparent red (premultiplied 128, 0, 0, 128) over opaque white.
  std::vector<uint8_t> half_red{128, 0, 0, 128};
  const ImageLevelView img[] = {{half_red.data(), 1, 1}};
  Framebuffer fb(1, 1);
  fill(fb, {255, 255, 255, 255});
  // The texel's colour is already multiplied by its alpha and is added as it is: red is 128 + 127
  // = 255. Multiplying by alpha once more would give 64 + 127 = 191.
  fb.draw_image(img, 0, 0, 1, 1, nullptr, WHOLE_CLIP, 1.0f);
  EXPECT_EQ(at(fb, 0, 0), (Px{255, 127, 127, 255}));  // 255 x (1 - 0.50196) + 0.5
  // Fully transparent texels leave the pixel alone.
  std::vector<uint8_t> none{0, 0, 0, 0};
  const ImageLevelView clear[] = {{none.data(), 1, 1}};
  // The first draw changed the pixel, so it is set again, to four different values that would
  // reveal a change in any one channel.
  fill(fb, {1, 2, 3, 4});
  fb.draw_image(clear, 0, 0, 1, 1, nullptr, WHOLE_CLIP, 1.0f);
  EXPECT_EQ(at(fb, 0, 0), (Px{1, 2, 3, 4}));
}

TEST(Framebuffer, ClearAndResize) {
  Framebuffer fb(3, 2);
  fill(fb, {9, 9, 9, 9});
  // The rectangle reaches above and to the right of the 3 x 2 frame and must be cut to it: only
  // columns 1 and 2 of row 0 are cleared, since the bottom edge 1 is exclusive.
  fb.clear_rect({1, -5, 100, 1});
  EXPECT_EQ(at(fb, 0, 0), (Px{9, 9, 9, 9}));
  EXPECT_EQ(at(fb, 1, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(at(fb, 2, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(at(fb, 2, 1), (Px{9, 9, 9, 9}));
  fb.clear_rect({2, 1, 1, 2});  // inverted: nothing
  EXPECT_EQ(at(fb, 0, 1), (Px{9, 9, 9, 9}));
  // Resizing drops the old picture: the new 2 x 2 frame has 16 bytes, and none of the 9s written
  // before may survive in them.
  fb.resize(2, 2);
  EXPECT_EQ(fb.pixels().size(), 16u);
  for (uint8_t b : fb.pixels()) EXPECT_EQ(b, 0);
}

// Both casts cut toward zero and do not round, so 127.99 gives 127 and -2.7 gives -2; the blends
// get their rounding by adding 0.5 first. NaN becomes 0 and values outside the range stop at its
// ends, where a plain cast would be undefined.
TEST(Framebuffer, SaturatingCasts) {
  EXPECT_EQ(saturate_u8(NAN_F), 0);
  EXPECT_EQ(saturate_u8(-3), 0);
  EXPECT_EQ(saturate_u8(255.9f), 255);
  EXPECT_EQ(saturate_u8(1e20f), 255);
  EXPECT_EQ(saturate_u8(127.99f), 127);
  EXPECT_EQ(saturate_i32(NAN_F), 0);
  EXPECT_EQ(saturate_i32(3e9f), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(saturate_i32(-INF_F), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(saturate_i32(-2.7f), -2);
}

}  // namespace
