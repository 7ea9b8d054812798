/*
 * Decodes PNG files built in memory and checks the pixels or the error text that decode_png gives
 * back. A test describes an image as a Layout plus a sampler called with x, y and channel, the
 * testpng helpers turn that into file bytes, and the same bytes go to libpng_decode and decode_png
 * for comparison. Where the right answer can be computed or written out, it replaces libpng as the
 * reference. Random content comes from generators with fixed seeds, so a failing combination comes
 * back on the next run as long as the order of draws stays the same. The last tests feed raw RGBA
 * to build_mip_chain and check sizes and averages.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>
#include <string>

#include "image/image.h"
#include "image/inflate.h"
#include "png_writer.h"

using testpng::Bytes;
using testpng::Chunk;
using testpng::Layout;
using vel::ui::decode_png;

namespace {

// The reference result. A non-empty error means libpng gave up and the pixels must not be used, so
// callers assert on it before comparing.
struct LibpngImage {
  std::uint32_t w = 0, h = 0;
  Bytes rgba;  // premultiplied like ours
  std::string error;
};

// Read cursor handed to libpng as its I/O pointer. It borrows the file bytes, which must outlive
// the decode.
struct Reader {
  const Bytes* data;
  std::size_t pos = 0;
};

// libpng set to read as our decoder does: CRCs and Adler-32 ignored, everything expanded to
// 8-bit RGBA, 16-bit samples cut to their high byte.
LibpngImage libpng_decode(const Bytes& file) {
  LibpngImage out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Reader reader{&file};
  std::vector<png_bytep> rows;
  // libpng reports a failure in a later call by jumping back here. The reader, the row list and
  // the result are constructed above this point, so the jump does not skip their destructors.
  if (setjmp(png_jmpbuf(png))) {
    out.error = "libpng failed";
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep dst, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    // Since pos never passes the size, the subtraction cannot wrap, whereas adding n to pos could.
    // png_error does not return, so the copy below runs only when n bytes are there.
    if (r->data->size() - r->pos < n) png_error(p, "eof");
    std::memcpy(dst, r->data->data() + r->pos, n);
    r->pos += n;
  });
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(png, info);
  // Expansion turns palette indices into RGB, widens grey below 8 bits and makes alpha out of
  // tRNS. The filler further down adds 0xff only where there is still no alpha, which leaves four
  // bytes per pixel for every format, as the buffer size below assumes.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Has to come after the png_set calls, because it settles the row format that the read will
  // produce.
  png_read_update_info(png, info);
  out.w = png_get_image_width(png, info);
  out.h = png_get_image_height(png, info);
  out.rgba.resize(std::size_t{out.w} * out.h * 4);
  // The row pointers aim straight into rgba, so it must keep its size from here until the image is
  // read.
  for (std::uint32_t y = 0; y < out.h; ++y)
    rows.push_back(out.rgba.data() + std::size_t{y} * out.w * 4);
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  // libpng returns straight alpha, so colours are multiplied here with the rounding the decoder is
  // held to: 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha itself stays as it is.
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    const unsigned a = out.rgba[i + 3];
    for (int c = 0; c < 3; ++c)
      out.rgba[i + c] = static_cast<std::uint8_t>((out.rgba[i + c] * a + 127) / 255);
  }
  return out;
}

// Random palette, followed by a tRNS chunk when alphas is not zero. PLTE comes first because PNG
// wants it before tRNS, and entries beyond the given alphas are opaque. Both draw from the
// caller's generator, so changing the counts changes the content that follows.
std::vector<Chunk> palette_chunks(unsigned entries, unsigned alphas, std::mt19937& rng) {
  Chunk plte{"PLTE", {}}, trns{"tRNS", {}};
  for (unsigned i = 0; i < entries * 3; ++i) plte.data.push_back(static_cast<std::uint8_t>(rng()));
  for (unsigned i = 0; i < alphas; ++i) trns.data.push_back(static_cast<std::uint8_t>(rng()));
  std::vector<Chunk> out = {plte};
  if (alphas) out.push_back(trns);
  return out;
}

std::string name(const Layout& l, bool trns) {
  return std::to_string(l.w) + "x" + std::to_string(l.h) + " depth " + std::to_string(l.depth) +
         " color " + std::to_string(l.color) + (l.interlace ? " adam7" : "") +
         (trns ? " trns" : "");
}

}  // namespace

// Runs through the legal pairs of colour type and depth, plain and interlaced, with and without
// transparency, and compares size and pixels with libpng for the same file.
TEST(Png, MatchesLibpngForEveryColourTypeDepthAndInterlace) {
  struct Kind {
    std::uint8_t color;
    std::vector<std::uint8_t> depths;
  };
  const Kind kinds[] = {
      {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  // Sizes with Adam7 passes that have no rows or no columns, and odd remainders.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {2, 1},   {1, 5}, {5, 3},
                                                           {3, 9}, {33, 17}, {64, 2}};
  std::mt19937 rng(11);
  for (const Kind& k : kinds) {
    for (std::uint8_t depth : k.depths) {
      for (std::uint8_t interlace : {0, 1}) {
        for (const auto& [w, h] : sizes) {
          for (bool trns : {false, true}) {
            // Colour types 4 and 6 carry their own alpha, and PNG does not allow tRNS with them.
            if (trns && (k.color == 4 || k.color == 6)) continue;
            const Layout l{w, h, depth, k.color, interlace};
            // Largest sample value: 1 at depth 1, 15 at depth 4, 65535 at depth 16. Depth 16 is
            // split off here, and the palette size below is capped at 256.
            const std::uint32_t max = depth == 16 ? 0xffff : (1u << depth) - 1;
            const unsigned entries = std::min(256u, max + 1);
            std::vector<std::uint32_t> values(std::size_t{w} * h * 4);
            // Palette samples stay below the entry count, so no index here points past the
            // palette; PixelRules covers that case.
            for (auto& v : values) v = rng() % (k.color == 3 ? entries : max + 1);
            // Four values are kept for each pixel whatever the format, and formats with fewer
            // channels leave the rest unread. In a 5-wide image, pixel (2, 1) channel 3 is
            // values[(5 + 2) * 4 + 3], or values[31].
            auto sample = [&](std::uint32_t x, std::uint32_t y, unsigned c) {
              return values[(std::size_t{y} * w + x) * 4 + c];
            };
            std::vector<Chunk> extra;
            if (k.color == 3) {
              // Half of the palette gets an alpha of its own, so the rule that the remaining
              // entries are opaque is exercised too.
              extra = palette_chunks(entries, trns ? std::max(1u, entries / 2) : 0, rng);
            } else if (trns) {
              // The first pixel's colour is the transparent one, so at least one pixel is.
              Bytes t;
              for (unsigned c = 0; c < testpng::channels(k.color); ++c) {
                // tRNS stores two bytes per channel, high byte first, even for shallow images: a
                // 2-bit grey of 3 becomes 00 03. The first pixel starts at index 0, so values[c]
                // is its channel c.
                t.push_back(static_cast<std::uint8_t>(values[c] >> 8));
                t.push_back(static_cast<std::uint8_t>(values[c]));
              }
              extra.push_back({"tRNS", t});
            }
            const Bytes file = testpng::png(l, sample, extra, static_cast<unsigned>(rng()));
            SCOPED_TRACE(name(l, trns));
            const LibpngImage want = libpng_decode(file);
            ASSERT_EQ(want.error, "");
            const auto got = decode_png(file);
            ASSERT_TRUE(got.ok()) << got.error();
            EXPECT_EQ(got->width, want.w);
            EXPECT_EQ(got->height, want.h);
            // With the comparison inside EXPECT_TRUE, a mismatch reports the traced layout and
            // does not print both pixel arrays.
            EXPECT_TRUE(got->pixels == want.rgba);
          }
        }
      }
    }
  }
}

// The row loops work on several bytes at once and carry a pixel between steps: each filter
// alone on every row (so its carry runs the whole image), at widths around the step sizes
// and their remainders, for every pixel size they specialise and the plain ones.
TEST(Png, EveryFilterOnEveryRowMatchesLibpng) {
  struct Format {
    std::uint8_t depth, color;
  };
  // In bytes per pixel these are 3, 4, 4, 6, 8, 1, 2 and half a byte. For the last one PNG filters
  // look back one whole byte, as they do for 1.
  const Format formats[] = {{8, 2}, {8, 6}, {16, 4}, {16, 2}, {16, 6}, {8, 0}, {8, 4}, {4, 3}};
  const std::uint32_t widths[] = {1, 2, 3, 4, 5, 6, 7, 11, 16, 17, 21, 31, 64, 101};
  enum Content { NOISE, GRADIENT, FLAT_THEN_EDGE };
  std::mt19937 rng(5);
  for (const Format& fm : formats) {
    // PNG numbers its filters 0 to 4: None, Sub, Up, Average and Paeth.
    for (int filter = 0; filter < 5; ++filter) {
      for (std::uint32_t w : widths) {
        for (Content content : {NOISE, GRADIENT, FLAT_THEN_EDGE}) {
          for (std::uint8_t interlace : {0, 1}) {
            // Nine rows give the first Adam7 pass rows 0 and 8, so its second row has a real row
            // above it for Up, Average and Paeth to use.
            const std::uint32_t h = 9;
            const Layout l{w, h, fm.depth, fm.color, interlace};
            const std::uint32_t max = fm.depth == 16 ? 0xffff : (1u << fm.depth) - 1;
            std::vector<std::uint32_t> values(std::size_t{w} * h * 4);
            for (std::size_t i = 0; i < values.size(); ++i) {
              // Recovers the pixel from the flat index: at width 5, i = 30 is pixel 7, so x = 2, y
              // = 1 and channel 2.
              const std::uint32_t x = static_cast<std::uint32_t>(i / 4 % w);
              const std::uint32_t y = static_cast<std::uint32_t>(i / 4 / w);
              // Gradients make Paeth's ties common; an edge switches its choice mid-row.
              const std::uint32_t v = content == NOISE      ? rng()
                                      : content == GRADIENT ? (x * 37 + y * 11 + i % 4 * 50) * 257
                                                            : (x > w / 2 ? 0xffffffu : 0x1234u);
              // The modulo fits one formula to every depth. The flat value 0x1234 becomes 4 at
              // depth 4, 0x34 at depth 8 and stays whole at depth 16. The gradient's factor of 257
              // fills both bytes of a 16-bit sample: 87 becomes 0x5757, and 0x57 at depth 8.
              values[i] = v % (max + 1);
            }
            auto sample = [&](std::uint32_t x, std::uint32_t y, unsigned c) {
              return values[(std::size_t{y} * w + x) * 4 + c];
            };
            std::vector<Chunk> extra;
            // Sixteen entries cover every 4-bit index, and eight alphas leave the upper half of
            // the palette opaque.
            if (fm.color == 3) extra = palette_chunks(16, 8, rng);
            const Bytes file = testpng::png(l, sample, extra, 0, filter);
            SCOPED_TRACE(name(l, false) + " filter " + std::to_string(filter) + " content " +
                         std::to_string(content));
            const LibpngImage want = libpng_decode(file);
            ASSERT_EQ(want.error, "");
            const auto got = decode_png(file);
            ASSERT_TRUE(got.ok()) << got.error();
            EXPECT_TRUE(got->pixels == want.rgba);
          }
        }
      }
    }
  }
}

// Data that could fill the image is inflated into the output buffer itself; a file whose
// data is far smaller than its image inflates into a buffer of its own. Both give the same
// pixels: the flat images here take the second way, and the first once the stream carries
// trailing bytes (ignored after the final block) that make it look large enough.
TEST(Png, InflatingInPlaceOrApartGivesTheSamePixels) {
  struct Format {
    std::uint8_t depth, color;
  };
  const std::uint32_t w = 300, h = 400;
  for (const Format fm : {Format{8, 2}, Format{8, 6}, Format{16, 6}, Format{16, 4}, Format{1, 0},
                          Format{4, 3}, Format{16, 2}}) {
    const Layout l{w, h, fm.depth, fm.color, 0};
    SCOPED_TRACE(name(l, false));
    // Two flat column ranges, with rows that repeat every three, compress very well, which the
    // size assertion below depends on. The shift by c keeps the channels different, so swapped
    // channels would show.
    auto sample = [&](std::uint32_t x, std::uint32_t y, unsigned c) -> std::uint32_t {
      const std::uint32_t max = fm.depth == 16 ? 0xffff : (1u << fm.depth) - 1;
      return (x > 200 ? 0x5a5a5au >> c : 0xc3c3c3u >> c) * (y % 3 + 1) % (max + 1);
    };
    std::mt19937 rng(3);
    std::vector<Chunk> extra;
    if (fm.color == 3) extra = palette_chunks(16, 16, rng);
    const Bytes stream = testpng::zlib(testpng::scanlines(l, sample));
    const std::size_t scanlines = testpng::scanlines(l, sample).size();
    // Guards the premise that the stream is tiny beside its image. The tightest format is 1-bit
    // grey, with 400 rows of 39 bytes: 15600 bytes, so its stream may take at most 243.
    ASSERT_GT(scanlines, 64 * stream.size());
    Bytes padded = stream;
    // Now the IDAT is as long as the raw scanlines while its compressed stream is unchanged, so
    // one libpng result serves as reference for both files.
    padded.resize(scanlines, 0x55);
    auto file = [&](const Bytes& idat) {
      std::vector<Chunk> chunks = {testpng::ihdr(w, h, fm.depth, fm.color)};
      // Palette chunks go between IHDR and IDAT, since PNG requires PLTE ahead of the image data.
      chunks.insert(chunks.end(), extra.begin(), extra.end());
      chunks.push_back({"IDAT", idat});
      return testpng::file(chunks);
    };
    const LibpngImage want = libpng_decode(file(stream));
    ASSERT_EQ(want.error, "");
    // The cast gives both list elements the type const Bytes*; without it the list's element type
    // could not be deduced.
    for (const Bytes* idat : {&stream, static_cast<const Bytes*>(&padded)}) {
      const auto got = decode_png(file(*idat));
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_TRUE(got->pixels == want.rgba);
    }
  }
}

// Every colour value against every alpha, through each format that carries alpha: the
// premultiplied byte is (c * a + 127) / 255 exactly. 257 columns leave a ragged row end.
TEST(Png, PremultiplyIsExactForEveryColourAndAlpha) {
  struct Format {
    std::uint8_t depth, color, interlace;
  };
  // 65792 pixels cover all 65536 pairs of colour and alpha. The last 256 wrap round to alpha 0
  // again.
  const std::uint32_t w = 257, h = 256;
  auto colour = [](std::size_t k) { return static_cast<std::uint32_t>(k & 255); };
  // The pixel number holds the pair: k = 0x8040 means colour 0x40 with alpha 0x80.
  auto alpha = [](std::size_t k) { return static_cast<std::uint32_t>(k >> 8 & 255); };
  for (const Format fm :
       {Format{8, 6, 0}, Format{16, 6, 0}, Format{8, 4, 0}, Format{16, 4, 0}, Format{8, 6, 1}}) {
    SCOPED_TRACE(name({w, h, fm.depth, fm.color, fm.interlace}, false));
    const unsigned shift = fm.depth == 16 ? 8 : 0;
    auto sample = [&](std::uint32_t x, std::uint32_t y, unsigned c) -> std::uint32_t {
      const std::size_t k = std::size_t{y} * w + x;
      const std::uint32_t v = colour(k);
      // Inverting v, or multiplying it by the odd number 7 modulo 256, only reorders the 256
      // values, so each colour channel meets every pair by itself.
      const std::uint32_t channel[4] = {v, 255 - v, (v * 7) & 255, alpha(k)};
      // Grey with alpha has two channels, so channel 1 is alpha there and not green.
      const std::uint32_t s = fm.color == 4 ? (c == 0 ? v : alpha(k)) : channel[c];
      // At depth 16, s = 0x40 is written as 0x401a. A decoder that rounded, or let the low byte
      // into the product, would miss the expected value.
      return s << shift | (fm.depth == 16 ? (s ^ 0x5a) : 0);  // low bytes must not count
    };
    const auto got = decode_png(testpng::png({w, h, fm.depth, fm.color, fm.interlace}, sample));
    ASSERT_TRUE(got.ok()) << got.error();
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < std::size_t{w} * h; ++k) {
      const std::uint32_t v = colour(k), a = alpha(k);
      const std::uint32_t want[3] = {v, fm.color == 4 ? v : 255 - v,
                                     fm.color == 4 ? v : (v * 7) & 255};
      for (unsigned c = 0; c < 3; ++c) {
        // The counter goes up only on a mismatch, because && stops before it otherwise. The first
        // five are described and the rest just counted, so the total checked after the loop still
        // fails the test.
        if (got->pixels[k * 4 + c] != (want[c] * a + 127) / 255 && wrong++ < 5)
          ADD_FAILURE() << "colour " << want[c] << " alpha " << a << " gives "
                        << int(got->pixels[k * 4 + c]);
      }
      EXPECT_EQ(got->pixels[k * 4 + 3], a);
    }
    EXPECT_EQ(wrong, 0u);
  }
}

namespace {

// File with a single pixel whose channels are v0 to v3 in order. Channels the colour type lacks
// are never asked for, so callers pass 0 for them.
Bytes one_pixel(std::uint8_t depth, std::uint8_t color, std::uint32_t v0, std::uint32_t v1,
                std::uint32_t v2, std::uint32_t v3, const std::vector<Chunk>& extra = {}) {
  const std::uint32_t v[4] = {v0, v1, v2, v3};
  return testpng::png(
      {1, 1, depth, color, 0}, [&](std::uint32_t, std::uint32_t, unsigned c) { return v[c]; },
      extra);
}

// On a failed decode this reports the error and returns no bytes, so the result is not
// dereferenced and the caller's comparison fails as well.
std::vector<std::uint8_t> pixel(const Bytes& file) {
  const auto r = decode_png(file);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? r->pixels : std::vector<std::uint8_t>();
}

using Px = std::vector<std::uint8_t>;

}  // namespace

TEST(Png, PixelRules) {
  const Chunk plte3{"PLTE",
                    {10, 20, 30, 40, 50, 60, 70, 80, 90, 1}};  // three entries and a stray byte
  struct Case {
    const char* name;
    Bytes file;
    Px want;
  };
  // Expected pixels are premultiplied, so a colour matched by tRNS comes out as four zeros and not
  // as its colour with alpha 0. In the 16-bit RGBA case alpha 0x80ff is first cut to 0x80; blue
  // 0x0100 is cut to 1 and gives (128 + 127) / 255 = 1, while green 0x80 gives (16384 + 127) / 255
  // = 64, or 0x40.
  const Case cases[] = {
      {"grey depth 1", one_pixel(1, 0, 1, 0, 0, 0), {255, 255, 255, 255}},
      {"grey depth 1, tRNS 00 01", one_pixel(1, 0, 1, 0, 0, 0, {{"tRNS", {0, 1}}}), {0, 0, 0, 0}},
      {"grey depth 2 scales by 85", one_pixel(2, 0, 2, 0, 0, 0), {170, 170, 170, 255}},
      {"grey depth 4 scales by 17", one_pixel(4, 0, 3, 0, 0, 0), {51, 51, 51, 255}},
      {"grey tRNS of one byte is ignored",
       one_pixel(8, 0, 0, 0, 0, 0, {{"tRNS", {0}}}),
       {0, 0, 0, 255}},
      // The tRNS value is compared with the raw 16-bit sample, not with its high byte.
      {"grey depth 16, tRNS another low byte",
       one_pixel(16, 0, 0x1234, 0, 0, 0, {{"tRNS", {0x12, 0x35}}}),
       {0x12, 0x12, 0x12, 255}},
      {"rgb depth 16 takes the high bytes",
       one_pixel(16, 2, 0x1234, 0xabcd, 0xff00, 0),
       {0x12, 0xab, 0xff, 255}},
      {"rgb tRNS", one_pixel(8, 2, 1, 2, 3, 0, {{"tRNS", {0, 1, 0, 2, 0, 3}}}), {0, 0, 0, 0}},
      {"rgb tRNS of five bytes is ignored",
       one_pixel(8, 2, 1, 2, 3, 0, {{"tRNS", {0, 1, 0, 2, 0}}}),
       {1, 2, 3, 255}},
      {"palette index past the end", one_pixel(8, 3, 5, 0, 0, 0, {plte3}), {0, 0, 0, 0}},
      {"palette index 3: the partial entry does not count",
       one_pixel(8, 3, 3, 0, 0, 0, {plte3}),
       {0, 0, 0, 0}},
      {"palette with tRNS longer than the palette",
       one_pixel(8, 3, 2, 0, 0, 0, {plte3, {"tRNS", {9, 9, 255, 7}}}),
       {70, 80, 90, 255}},
      {"palette alpha premultiplied",
       one_pixel(8, 3, 1, 0, 0, 0, {plte3, {"tRNS", {9, 128}}}),
       {20, 25, 30, 128}},
      {"a later PLTE replaces the earlier",
       one_pixel(8, 3, 0, 0, 0, 0, {plte3, {"PLTE", {1, 2, 3}}}),
       {1, 2, 3, 255}},
      {"palette depth 16 index", one_pixel(16, 3, 1, 0, 0, 0, {plte3}), {40, 50, 60, 255}},
      {"rgb depth 1 (read although unusual)", one_pixel(1, 2, 1, 0, 1, 0), {255, 0, 255, 255}},
      {"grey alpha", one_pixel(8, 4, 200, 64, 0, 0), {50, 50, 50, 64}},
      {"rgba premultiplied", one_pixel(8, 6, 200, 100, 50, 128), {100, 50, 25, 128}},
      {"rgba alpha 0", one_pixel(8, 6, 200, 100, 50, 0), {0, 0, 0, 0}},
      {"rgba depth 16", one_pixel(16, 6, 0xffff, 0x8000, 0x0100, 0x80ff), {0x80, 0x40, 0x01, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pixel(c.file), c.want);
  }
}

TEST(Png, ChunkWalk) {
  const Layout l{2, 2, 8, 0, 0};
  auto sample = [](std::uint32_t x, std::uint32_t y, unsigned) { return x * 10 + y; };
  const Bytes scan = testpng::scanlines(l, sample);
  // The first file below cuts this stream at offsets 3 and 5, so it decodes only if the IDAT
  // pieces are joined in order and the one after IEND is left out.
  const Bytes z = testpng::zlib(scan);
  const Px want = {0, 0, 0, 255, 10, 10, 10, 255, 1, 1, 1, 255, 11, 11, 11, 255};
  // IDAT split in three, an unknown chunk between, a wrong CRC, chunks after IEND.
  std::vector<Chunk> chunks = {testpng::ihdr(2, 2, 8, 0),
                               {"IDAT", Bytes(z.begin(), z.begin() + 3)},
                               {"abCD", {1, 2, 3}},
                               {"IDAT", Bytes(z.begin() + 3, z.begin() + 5)},
                               {"IDAT", Bytes(z.begin() + 5, z.end())},
                               {"IEND", {}},
                               {"IDAT", {0xff, 0xff}}};
  Bytes file = testpng::file(chunks);
  // Skips the 8-byte signature, the chunk's length and type (8) and its 13 data bytes to reach the
  // first CRC byte.
  file[8 + 8 + 13] ^= 0xff;  // the IHDR CRC
  EXPECT_EQ(pixel(file), want);
  // Without IEND the walk stops when fewer than 8 bytes remain; a later IHDR replaces the first.
  chunks = {testpng::ihdr(7, 7, 8, 0), testpng::ihdr(2, 2, 8, 0), {"IDAT", z}};
  // A 7x7 image would need 56 bytes of scanlines and the stream holds 6, so keeping the first IHDR
  // could not pass.
  file = testpng::file(chunks);
  file.insert(file.end(), {1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(pixel(file), want);
}

TEST(Png, ErrorMessages) {
  // Valid data for a 2x2 grey image at depth 8: two rows of a filter byte and two samples, 6 bytes
  // in all. Cases that reuse it get their fault from the header or the chunk layout.
  const Bytes good_idat =
      testpng::zlib(testpng::scanlines({2, 2, 8, 0, 0}, [](auto, auto, auto) { return 7u; }));
  auto with = [](Chunk header, Bytes idat) {
    return testpng::file({header, {"IDAT", idat}, {"IEND", {}}});
  };
  auto ihdr = [](std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t color,
                 std::uint8_t il = 0) { return testpng::ihdr(w, h, depth, color, il); };
  Bytes truncated = with(ihdr(2, 2, 8, 0), good_idat);
  // An empty IEND takes 12 bytes, so removing 13 also takes the last CRC byte of the IDAT, and
  // that is the chunk running past the end.
  truncated.resize(truncated.size() - 13);  // IEND's CRC is cut: the chunk no longer fits
  Bytes huge_length = testpng::file({ihdr(2, 2, 8, 0)});
  // This chunk starts at offset 33, and 33 + 0xfffffff0 wraps to 17 in 32 bits. A bounds check
  // that added in that width would accept the chunk.
  huge_length.insert(huge_length.end(), {0xff, 0xff, 0xff, 0xf0, 'I', 'D', 'A', 'T', 0, 0, 0, 0});
  Chunk short_ihdr = ihdr(2, 2, 8, 0);
  short_ihdr.data.pop_back();
  // Interlaced 2x2 grey: passes 1 (1x1), 6 (1x1) and 7 (2x1), 2 + 2 + 3 bytes.
  const Bytes adam7_short = testpng::zlib(Bytes{0, 1, 0, 2});
  const Bytes adam7_bad_filter_first = testpng::zlib(Bytes{5, 1});
  Bytes bomb_raw(6 * 1000, 0);
  // Level 0 gives a stored block. After the cut its header still announces 6 bytes but 5 remain,
  // so inflating fails before the bad filter in the first row is looked at.
  Bytes cut_stream = testpng::zlib(Bytes{5, 1, 2, 0, 3, 4}, 0);
  cut_stream.resize(cut_stream.size() - 5);  // the Adler-32 and the last stored byte
  struct Case {
    const char* name;
    Bytes file;
    std::string_view error;
  };
  // Each file isolates one fault where it can. The zlib headers 0x7785 and 0x78bb are both
  // multiples of 31, so only the method or the dictionary bit is wrong, while 0x789d leaves
  // remainder 1 and fails that check alone. The byte 0x07 after a good header is a final block of
  // the reserved type 3. Files with several faults pin down which check runs first, so reordering
  // the decoder's checks changes their messages.
  const Case cases[] = {
      {"empty", {}, "png: signature"},
      {"seven bytes of signature", {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a}, "png: signature"},
      {"wrong signature",
       {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0b, 0, 0, 0, 0},
       "png: signature"},
      {"chunk longer than the file", truncated, "png: truncated chunk"},
      {"chunk length near 2^32", huge_length, "png: truncated chunk"},
      {"no IHDR", testpng::file({{"IDAT", good_idat}}), "png: bad size"},
      {"width 0", with(ihdr(0, 2, 8, 0), good_idat), "png: bad size"},
      {"height 0", with(ihdr(2, 0, 8, 0), good_idat), "png: bad size"},
      {"width 16385", with(ihdr(16385, 1, 8, 0), good_idat), "png: bad size"},
      {"height 16385", with(ihdr(1, 16385, 8, 0), good_idat), "png: bad size"},
      {"IHDR of 12 bytes", with(short_ihdr, good_idat), "png: short header chunk"},
      {"colour type 1", with(ihdr(2, 2, 8, 1), good_idat), "png: color type"},
      {"colour type 7", with(ihdr(2, 2, 8, 7), good_idat), "png: color type"},
      {"bit depth 0", with(ihdr(2, 2, 0, 0), good_idat), "png: bit depth"},
      {"bit depth 3", with(ihdr(2, 2, 3, 0), good_idat), "png: bit depth"},
      {"no image data", testpng::file({ihdr(2, 2, 8, 0), {"IEND", {}}}), "zlib: bad header"},
      {"one byte of image data", with(ihdr(2, 2, 8, 0), {0x78}), "zlib: bad header"},
      {"compression method 7", with(ihdr(2, 2, 8, 0), {0x77, 0x85, 0x03, 0}), "zlib: bad header"},
      {"header check not a multiple of 31", with(ihdr(2, 2, 8, 0), {0x78, 0x9d, 0x03, 0}),
       "zlib: bad header"},
      {"preset dictionary", with(ihdr(2, 2, 8, 0), {0x78, 0xbb, 0, 0, 0, 0, 0x03, 0}),
       "zlib: preset dictionary"},
      {"inflate error passes through", with(ihdr(2, 2, 8, 0), {0x78, 0x9c, 0x07}),
       "inflate: bad block type"},
      {"too little image data", with(ihdr(2, 2, 8, 0), testpng::zlib(Bytes{0, 1, 2})),
       "png: short image data"},
      // Found short before anything of the image's 1 GiB is allocated.
      {"largest image, almost no data",
       with(ihdr(16384, 16384, 8, 6), testpng::zlib(Bytes(100, 0))), "png: short image data"},
      {"filter 5", with(ihdr(2, 2, 8, 0), testpng::zlib(Bytes{0, 1, 2, 5, 3, 4})),
       "png: bad filter"},
      {"Adam7 pass missing", with(ihdr(2, 2, 8, 0, 1), adam7_short), "png: short interlaced data"},
      // Passes are taken in order: pass 1's filter fails before later passes are missed.
      {"Adam7 bad filter before missing data", with(ihdr(2, 2, 8, 0, 1), adam7_bad_filter_first),
       "png: bad filter"},
      // Several faults in one file: inflating comes first, then each pass's length, then
      // its filters.
      {"bad filter, stream cut", with(ihdr(2, 2, 8, 0), cut_stream), "inflate: stored data"},
      {"bad filter, data too long",
       with(ihdr(2, 2, 8, 0), testpng::zlib(Bytes{5, 1, 2, 0, 3, 4, 0})),
       vel::ui::INFLATE_TOO_LONG},
      {"bad filter, data short", with(ihdr(2, 2, 8, 0), testpng::zlib(Bytes{5, 1, 2, 0, 3})),
       "png: short image data"},
      // A small stream inflating far beyond the 6 bytes a 2x2 grey image needs.
      {"decompression bomb", with(ihdr(2, 2, 8, 0), testpng::zlib(bomb_raw, 9)),
       vel::ui::INFLATE_TOO_LONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = decode_png(c.file);
    // Has to stop the test here, because error() is only meaningful on a failed result.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

// The accepting side of the size limit; ErrorMessages has 16385 refused in both directions. Output
// is still four bytes per pixel, so 2049 bytes of scanline become 65536.
TEST(Png, LargestSideIsAccepted) {
  // 16384 x 1 grey at depth 1: 2049 bytes of scanline, all zero.
  const Bytes file = testpng::file(
      {testpng::ihdr(16384, 1, 1, 0), {"IDAT", testpng::zlib(Bytes(2049, 0))}, {"IEND", {}}});
  const auto r = decode_png(file);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->width, 16384u);
  EXPECT_EQ(r->pixels.size(), 16384u * 4);
}

TEST(MipChain, HalvesWithRoundedAveragesAndDropsOddEdges) {
  // 5 x 3; channel value of pixel (x, y) is 10y + x, alpha 255, in every channel but alpha.
  Bytes px;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x)
      px.insert(px.end(), {std::uint8_t(10 * y + x), std::uint8_t(0), std::uint8_t(1), 255});
  }
  // The first block's reds now add up to 23. Plain division would give 5, and the 2 added for
  // rounding makes it 6.
  px[0] = 1;  // (1 + 1 + 10 + 11 + 2) / 4 = 6: the half rounds up
  const auto levels = vel::ui::build_mip_chain(5, 3, px);
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_EQ(levels[0].pixels, px);
  EXPECT_EQ(levels[1].width, 2u);
  EXPECT_EQ(levels[1].height, 1u);
  // (2 + 3 + 12 + 13 + 2) / 4 = 8; column 4 and row 2 play no part.
  EXPECT_EQ(levels[1].pixels, (Px{6, 0, 1, 255, 8, 0, 1, 255}));
  // The level above is already one row high, so this step can only average across: reds 6 and 8
  // give 7, and the constant channels keep their values.
  EXPECT_EQ(levels[2].width, 1u);
  EXPECT_EQ(levels[2].height, 1u);
  EXPECT_EQ(levels[2].pixels, (Px{7, 0, 1, 255}));
}

TEST(MipChain, LevelCounts) {
  struct Case {
    std::uint64_t w, h;
    std::size_t levels;
    std::uint64_t last_w, last_h;
  };
  // Sides halve rounding down and stop at 1, so 1x7 goes through 1x3 to 1x1. Halving 16384 down to
  // 1 would take 15 levels; the chain is expected to end at 13, where the width is 16384 / 4096 =
  // 4. The 3x4096 image reaches 1x1 exactly at that count.
  for (const Case c : {Case{1, 1, 1, 1, 1}, Case{2, 1, 2, 1, 1}, Case{1, 7, 3, 1, 1},
                       Case{16384, 1, 13, 4, 1}, Case{3, 4096, 13, 1, 1}}) {
    // Every byte is 9, and a rounded average of equal values is that value, (36 + 2) / 4 = 9, so a
    // level that read outside its source or left bytes unwritten would tend to show in the last
    // one.
    const auto levels = vel::ui::build_mip_chain(c.w, c.h, Bytes(c.w * c.h * 4, 9));
    ASSERT_EQ(levels.size(), c.levels) << c.w << "x" << c.h;
    EXPECT_EQ(levels.back().width, c.last_w);
    EXPECT_EQ(levels.back().height, c.last_h);
    EXPECT_EQ(levels.back().pixels, Bytes(c.last_w * c.last_h * 4, 9));
  }
}
