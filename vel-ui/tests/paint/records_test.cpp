// Change records: which changes move a box's key (and only that box's), the
// record rectangles with their shadow and text reach, backdrop records, and
// the hasher's streaming.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "paint_fixture.h"

namespace {

using namespace painttest;

// Hashes the bytes in two writes cut at split, so a caller can compare every cut of the same
// message. split must not exceed bytes.size(), or the second length wraps around. A split of 0
// makes the first write empty and puts the whole message into the second.
uint64_t hash_bytes(std::span<const uint8_t> bytes, std::size_t split) {
  SipHasher13 h;
  h.write(bytes.data(), split);
  h.write(bytes.data() + split, bytes.size() - split);
  return h.finish();
}

TEST(Records, SipHashReferenceVectors) {
  // The published SipHash-2-4 vectors (key 00..0f, messages 00, 01, ...) check the
  // rounds and the padding the keys' SipHash-1-3 shares.
  const uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  // Builds the message 00, 01, ... of n bytes and feeds it one byte at a time, so the hasher has
  // to collect the bytes into words itself. n = 0 hashes the empty message. n = 15 is one full
  // 8-byte word and 7 left over, the longest tail there can be.
  const auto sip24 = [&](std::size_t n) {
    SipHasher<2, 4> h(k0, k1);
    for (std::size_t i = 0; i < n; ++i) h.write_u8(static_cast<uint8_t>(i));
    return h.finish();
  };
  EXPECT_EQ(sip24(0), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(sip24(15), 0xa129ca6149be45e5ULL);
}

TEST(Records, HasherStreamsAndWriterRunsTextsTogether) {
  // 40 bytes are five whole 8-byte words, so the lengths 0 to 40 pass through every tail length
  // several times. The values i * 7 + 1, cut to a byte, are all different and not zero here, so a
  // lost or misplaced byte changes the message.
  std::vector<uint8_t> bytes(40);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<uint64_t> by_length;
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::span<const uint8_t> part(bytes.data(), n);
    const uint64_t whole = hash_bytes(part, 0);
    // A cut at n leaves the second write empty, and the cut at 0 in whole leaves the first one
    // empty, so both empty writes are checked to change nothing.
    for (std::size_t split = 1; split <= n; ++split)
      ASSERT_EQ(hash_bytes(part, split), whole) << n << "/" << split;
    for (uint64_t earlier : by_length)
      EXPECT_NE(earlier, whole) << n;  // the length is part of the hash
    by_length.push_back(whole);
  }
  // Each call starts a new hasher, and the result is taken from the hasher and not from the
  // writer. The writer must therefore have passed on all its text by the time feed returns.
  const auto text_hash = [](const std::function<void(HashWriter&)>& feed) {
    SipHasher13 h;
    HashWriter w(h);
    feed(w);
    return h.finish();
  };
  const uint64_t abc = text_hash([](HashWriter& w) { w.write_str("abc"); });
  // No separator or length goes between two texts, so "ab" + "c" and "a" + "bc" hash the same.
  // Adding one to the writer would change every key that is built from texts, and FixedKeyBytes
  // would fail with it.
  EXPECT_EQ(text_hash([](HashWriter& w) { w.write_str("ab"), w.write_str("c"); }), abc);
  EXPECT_EQ(text_hash([](HashWriter& w) { w.write_fmt(std::string("a"), std::string_view("bc")); }),
            abc);
  EXPECT_EQ(
      text_hash([](HashWriter& w) { w.write_char(U'a'), w.write_char(U'b'), w.write_char(U'c'); }),
      abc);
  // These take two, three and four bytes in UTF-8, next to the one-byte letters above. write_char
  // must hash the encoded bytes and not the 32-bit code point.
  for (const char32_t c : {U'\u00e9', U'\u0e01', U'\U0001F600'}) {
    std::string utf8;
    vel::ui::append_utf8(utf8, c);
    EXPECT_EQ(text_hash([&](HashWriter& w) { w.write_char(c); }),
              text_hash([&](HashWriter& w) { w.write_str(utf8); }));
  }
  // Numbers go in as little-endian bytes, f32 as its bits, flags as one byte.
  SipHasher13 a, b;
  a.write_u32(0x04030201u), a.write_f32(1.0f), a.write_flag(true), a.write_i32(-1);
  // 4 + 4 + 1 + 4 = 13 bytes: 1.0f is 0x3f800000 and so gives 0, 0, 0x80, 0x3f, and -1 gives four
  // 0xff bytes.
  const uint8_t raw[] = {1, 2, 3, 4, 0, 0, 0x80, 0x3f, 1, 0xff, 0xff, 0xff, 0xff};
  b.write(raw, sizeof raw);
  EXPECT_EQ(a.finish(), b.finish());
}

// A root with two sibling boxes A and B (no lines) and a text box C.
struct KeyPage {
  Page page;
  // Ids returned by page.style, which also index page.styles. A test may edit a style through them
  // after construction, as long as it does so before it asks for records.
  NodeId a, b, c;
  KeyPage() {
    a = page.style(colored(Color{1, 0, 0, 1}));
    b = page.style(colored(Color{0, 1, 0, 1}));
    ComputedStyle t = initial_style();
    t.font_size = 20;
    c = page.style(t);
    page.root = Page::box(0, 0, 0, 200, 100);
    page.root.children.push_back(Page::box(a, 10, 10, 40, 30));
    page.root.children.push_back(Page::box(b, 60, 10, 40, 30));
    LayoutBox text = Page::box(c, 0, 50, 200, 30);
    text.is_text = true;
    page.add_line(text, {{"Key", c}});
    page.root.children.push_back(text);
  }
  // Finds the box by its place among the children, not by its style id, so after the children are
  // reordered this returns whichever box is first.
  LayoutBox& box_a() { return page.root.children[0]; }
  LayoutBox& box_c() { return page.root.children[2]; }
  // Lists the records anew from the page as it is now and keeps the hashes in list order: 0 is the
  // root, 1 is A, 2 is B and 3 is C. The 200 x 100 target is the size of the root box.
  std::vector<uint64_t> keys() {
    std::vector<uint64_t> k;
    for (const ChangeRecord& r : page.records(200, 100)) k.push_back(r.hash);
    return k;
  }
};

// The key of one non-text box with an image source and of one text box, against
// bytes laid out here by hand: geometry, flags, clip, the value texts back to
// back, the lines; then what this painter adds (content offset, resolved radii,
// the padding texts of a box without lines, img paddings).
TEST(Records, FixedKeyBytes) {
  KeyPage p;
  p.box_a().image = "a.png";  // no page folder: it does not load
  p.box_a().content_x = 2, p.box_a().content_y = 3;
  // The radius enters the key twice: as the text Em(0.5) and, further on, as the resolved 0.5 x 8
  // = 4. A changed font size can thus move the key of a box without text when it has em radii.
  p.page.styles[p.a].radii[0] = Length::em(0.5f);
  p.page.styles[p.a].font_size = 8;
  const std::vector<ChangeRecord> records = p.page.records(200, 100);
  ASSERT_EQ(records.size(), 4u);

  // The hash is over one stream of bytes, so the order of the writes below is as much a part of
  // the key as their values. A field added, dropped or moved in the painter has to be matched here
  // in the same place.
  SipHasher13 a;
  HashWriter aw(a);
  for (const float v : {10.0f, 10.0f, 40.0f, 30.0f, 1.0f, 0.0f, 0.0f})
    a.write_f32(v);              // R, opacity, scroll, content height
  a.write_u8(1), a.write_u8(0);  // visible, not text
  // The clip goes in as whole numbers, unlike the rectangle above it, which goes in as floats.
  for (const int32_t v : {0, 0, 200, 100}) a.write_i32(v);
  // Inside these texts a whole float keeps its decimal, "0.0" and not "0". The font size of the
  // text box below is the exception and is written as "20".
  aw.write_str("[Em(0.5), Px(0.0), Px(0.0), Px(0.0)]");
  aw.write_str("Color(Color { r: 1.0, g: 0.0, b: 0.0, a: 1.0 })");
  aw.write_str("None");
  aw.write_str("Auto");
  aw.write_str("false");
  aw.write_str("(0.0, 0.0)");
  aw.write_str("[0.0, 0.0, 0.0, 0.0]");
  aw.write_str("Color { r: 0.0, g: 0.0, b: 0.0, a: 1.0 }");  // border colour
  aw.write_str("[Solid, Solid, Solid, Solid]");
  aw.write_str("[]");
  aw.write_str("false");
  aw.write_str("Color { r: 0.0, g: 0.0, b: 0.0, a: 0.35 }");
  aw.write_str("Some(\"a.png\")");
  a.write_u8(0);  // the source did not load
  // Additions: content offset, device radii (0.5em of 8px), paddings.
  a.write_f32(2), a.write_f32(3);
  for (const float v : {4.0f, 0.0f, 0.0f, 0.0f}) a.write_f32(v);
  aw.write_str("[Px(0.0), Px(0.0), Px(0.0), Px(0.0)]");
  a.write_f32(0), a.write_f32(0);  // img padding right and bottom
  EXPECT_EQ(records[1].hash, a.finish());

  SipHasher13 c;
  HashWriter cw(c);
  // A text box starts with the same geometry, flags and clip, but then goes straight to its lines:
  // no background, border, radius or padding texts follow.
  for (const float v : {0.0f, 50.0f, 200.0f, 30.0f, 1.0f, 0.0f, 0.0f}) c.write_f32(v);
  c.write_u8(1), c.write_u8(1);
  for (const int32_t v : {0, 0, 200, 100}) c.write_i32(v);
  const LineBox& line = p.box_c().lines[0];
  c.write_f32(0), c.write_f32(20);  // line y, ascent
  cw.write_str("Color { r: 1.0, g: 1.0, b: 1.0, a: 1.0 }");
  cw.write_str("None");
  cw.write_str("[]");
  cw.write_str("20");  // the font size in its plain form
  cw.write_str("true");
  c.write_f32(0);  // fragment x
  // With no glyphs the loop below would add nothing and the test could pass without checking how a
  // glyph is written.
  ASSERT_FALSE(line.fragments[0].glyphs.empty());
  // 20 bytes for each glyph: id, x, y and the 64-bit face, so the same glyph id from another font
  // face gives another key.
  for (const PositionedGlyph& g : line.fragments[0].glyphs)
    c.write_u32(g.glyph), c.write_f32(g.x), c.write_f32(g.y), c.write_u64(g.face);
  c.write_f32(0), c.write_f32(0);  // content offset
  EXPECT_EQ(records[3].hash, c.finish());
}

TEST(Records, EachKeyedFieldChangesExactlyItsBox) {
  struct Case {
    const char* name;
    std::size_t changed;  // index in the record list: 1 = A, 3 = C; 0 = none
    std::function<void(KeyPage&)> change;
  };
  // The written return type matters: a plain lambda would return a copy of the style, the change
  // would be lost and the key would stay as it was.
  const auto sa = [](KeyPage& p) -> ComputedStyle& { return p.page.styles[p.a]; };
  const auto sc = [](KeyPage& p) -> ComputedStyle& { return p.page.styles[p.c]; };
  // Each change runs on a page of its own and touches one field of A or C; B is never edited and
  // serves as a control. The negative zero case compares equal to the default as a float, yet it
  // must still give a new key.
  const Case cases[] = {
      {"moved one pixel", 1, [](KeyPage& p) { p.box_a().x += 1; }},
      {"relative offset", 1, [](KeyPage& p) { p.box_a().offset_y = 1; }},
      {"width", 1, [](KeyPage& p) { p.box_a().width += 1; }},
      {"content height", 1, [](KeyPage& p) { p.box_a().content_height = 5; }},
      {"content offset", 1, [](KeyPage& p) { p.box_a().content_x = 2; }},
      {"padding", 1, [&](KeyPage& p) { sa(p).padding[1] = Length::px(3); }},
      {"opacity", 1, [&](KeyPage& p) { sa(p).opacity = 0.5f; }},
      {"visible", 1, [&](KeyPage& p) { sa(p).visible = false; }},
      {"radii", 1, [&](KeyPage& p) { sa(p).radii[2] = Length::pct(10); }},
      {"background colour", 1, [&](KeyPage& p) { sa(p).background.color.g = 0.5f; }},
      {"background gradient", 1,
       [&](KeyPage& p) {
         sa(p).background =
             Background::of(Gradient{90, {{Color{1, 0, 0, 1}, {}}, {Color{0, 0, 1, 1}, {}}}});
       }},
      {"background image", 1, [&](KeyPage& p) { sa(p).background_image = "x.png"; }},
      {"background size", 1,
       [&](KeyPage& p) { sa(p).background_size.kind = BackgroundSizeKind::Cover; }},
      {"background centred", 1, [&](KeyPage& p) { sa(p).background_centered = true; }},
      {"background position", 1, [&](KeyPage& p) { sa(p).background_position[1] = 2; }},
      {"border widths", 1, [&](KeyPage& p) { sa(p).border_widths[3] = 1; }},
      {"border colour", 1, [&](KeyPage& p) { sa(p).border_color.a = 0.5f; }},
      {"border styles", 1, [&](KeyPage& p) { sa(p).border_styles[0] = BorderStyle::Dotted; }},
      {"box shadows", 1,
       [&](KeyPage& p) {
         sa(p).box_shadows.push_back({1, 1, 0, 0, Color{0, 0, 0, 1}});
       }},
      {"scroll flag", 1, [&](KeyPage& p) { sa(p).scroll = true; }},
      {"scroll bar colour", 1, [&](KeyPage& p) { sa(p).scrollbar_color.r = 1; }},
      {"image source", 1, [](KeyPage& p) { p.box_a().image = "a.png"; }},
      {"negative zero position", 1, [&](KeyPage& p) { sa(p).background_position[0] = -0.0f; }},
      {"text colour", 3, [&](KeyPage& p) { sc(p).color.b = 0.5f; }},
      {"text outline", 3,
       [&](KeyPage& p) {
         sc(p).text_outline = TextOutline{1, Color{0, 0, 0, 1}, true};
       }},
      {"text shadows", 3,
       [&](KeyPage& p) {
         sc(p).text_shadows.push_back({1, 1, Color{0, 0, 0, 1}});
       }},
      {"font size", 3, [&](KeyPage& p) { sc(p).font_size = 21; }},
      {"text visible", 3, [&](KeyPage& p) { sc(p).visible = false; }},
      {"glyph id", 3, [](KeyPage& p) { p.box_c().lines[0].fragments[0].glyphs[0].glyph += 1; }},
      {"glyph x", 3, [](KeyPage& p) { p.box_c().lines[0].fragments[0].glyphs[1].x += 0.25f; }},
      {"fragment x", 3, [](KeyPage& p) { p.box_c().lines[0].fragments[0].x = 3; }},
      {"line y", 3, [](KeyPage& p) { p.box_c().lines[0].y = 1; }},
      {"line ascent", 3, [](KeyPage& p) { p.box_c().lines[0].ascent += 1; }},
      // Fields outside the key: only a geometry change they cause would show.
      {"margin", 0, [&](KeyPage& p) { sa(p).margin[0] = Length::px(7); }},
      {"flex grow", 0, [&](KeyPage& p) { sa(p).flex_grow = 1; }},
      {"pointer events", 0, [&](KeyPage& p) { sa(p).pointer_events = false; }},
      {"letter spacing", 0, [&](KeyPage& p) { sc(p).letter_spacing = 2; }},
      {"clip flag without children", 0, [&](KeyPage& p) { sa(p).clip = true; }},
      {"line width", 0, [](KeyPage& p) { p.box_c().lines[0].width += 5; }},
  };
  // Keys of the untouched page. Comparing them with keys from a newly built page only works
  // because building the same page twice gives the same keys, which the cases with index 0
  // confirm.
  const std::vector<uint64_t> base = KeyPage().keys();
  ASSERT_EQ(base.size(), 4u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page for every case, so that changes do not add up from one case to the next.
    KeyPage p;
    c.change(p);
    const std::vector<uint64_t> keys = p.keys();
    ASSERT_EQ(keys.size(), base.size());
    // The second half of the condition turns index 0 into "none": for changed = 3 only i = 3
    // expects a difference, while for changed = 0 even i = 0 expects equality. The root's key is
    // therefore never expected to move.
    for (std::size_t i = 0; i < keys.size(); ++i)
      EXPECT_EQ(keys[i] != base[i], i == c.changed && c.changed) << i;
  }
}

TEST(Records, ImageSizeIsPartOfTheKey) {
  TempFolder one, two;
  // Both files have the same name and plain pixels and differ only in height, 4 against 5, so the
  // source text in the key is the same for both.
  one.png("a.png", 4, 4, [](uint32_t, uint32_t, unsigned) { return 255u; });
  two.png("a.png", 4, 5, [](uint32_t, uint32_t, unsigned) { return 255u; });
  std::vector<uint64_t> keys;
  // Pointers, because a braced list of the folders themselves would hold copies. The first folder
  // comes round again to show that its key returns after another image has been used.
  for (const auto* dir : {&one, &two, &one}) {
    KeyPage p;
    p.page.folder.base_dir = dir->path;
    p.box_a().image = "a.png";
    keys.push_back(p.keys()[1]);
  }
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_EQ(keys[0], keys[2]);
}

TEST(Records, Rectangles) {
  struct Case {
    const char* name;
    std::function<void(KeyPage&)> change;
    float scale;
    std::size_t index;
    // Fields in order: hash, left, top, right, bottom. Right and bottom are exclusive, in device
    // pixels.
    ChangeRecord want;  // hash ignored
  };
  const Case cases[] = {
      // A at (10, 10) 40 x 30 reaches 1 page pixel past its border box.
      {"plain box", [](KeyPage&) {}, 1, 1, {0, 9, 9, 51, 41}},
      {"plain box at scale 2", [](KeyPage&) {}, 2, 1, {0, 18, 18, 102, 82}},
      // Blur 10: 10 x 1.6 + 2 = 18 on every side, cut to the clip.
      {"blurred shadow",
       [](KeyPage& p) {
         // 10 - 18 = -8 is cut to 0 on the left and top; 50 + 18 = 68 and 40 + 18 = 58 fit in the
         // clip.
         p.page.styles[p.a].box_shadows = {{0, 0, 10, 0, Color{0, 0, 0, 1}}};
       },
       1,
       1,
       {0, 0, 0, 68, 58}},
      {"offset and spread",
       [](KeyPage& p) {
         // The first shadow reaches 5 + 2 + 2 = 9: the larger offset without its sign, the spread
         // and the fixed 2. It applies to all four sides alike, giving 10 - 9 = 1 and 50 + 9 = 59.
         // The second comes to 1 - 9 + 2 = -6 and must not shrink the result.
         p.page.styles[p.a].box_shadows = {{-3, 5, 0, 2, Color{0, 0, 0, 1}},
                                           {1, 1, 0, -9, Color{}}};
       },
       1,
       1,
       {0, 1, 1, 59, 49}},
      // Text of font size 20 reaches 0.6 x 20 + 2 = 14 past each fragment.
      {"text", [](KeyPage&) {}, 1, 3, {0, 0, 36, 0, 0}},
      {"text outline",
       [](KeyPage& p) {
         // The outline width adds to the text reach: 50 - (14 + 3) = 33.
         p.page.styles[p.c].text_outline = TextOutline{3, Color{}, false};
       },
       1,
       3,
       {0, 0, 33, 0, 0}},
      {"text shadow",
       [](KeyPage& p) {
         // The offset counts by its size: 50 - (14 + 20) = 16.
         p.page.styles[p.c].text_shadows = {{0, -20, Color{}}};
       },
       1,
       3,
       {0, 0, 16, 0, 0}},
      {"scrolled away", [](KeyPage& p) { p.box_a().y = -500; }, 1, 1, {0, 9, 0, 51, -469}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyPage p;
    c.change(p);
    // The target grows with the scale, so at scale 2 the clip is 400 x 200 and still covers the
    // whole page.
    const int32_t w = static_cast<int32_t>(200 * c.scale), h = static_cast<int32_t>(100 * c.scale);
    std::vector<ChangeRecord> records = p.page.records(w, h, c.scale);
    ChangeRecord got = records.at(c.index);
    if (c.index == 3) {
      // Text: only the top edge is checked here (the fragment widths depend on the font).
      EXPECT_EQ(got.y0, c.want.y0);
      continue;
    }
    // The expected records carry hash 0, so this leaves only the rectangles to compare. The box
    // scrolled away keeps its record, with the top cut to 0 and the bottom left at -500 + 30 + 1 =
    // -469: an empty rectangle has its bottom above its top and is not set to zero.
    got.hash = 0;
    EXPECT_EQ(got, c.want);
  }
  // The text reach sideways: 14 beyond the fragment's left edge and its advance.
  KeyPage p;
  const LineFragment& f = p.box_c().lines[0].fragments[0];
  // The target is wider and taller than the page, so the clip does not cut the right and bottom
  // edges that are checked below.
  const ChangeRecord r = p.page.records(400, 200).at(3);
  EXPECT_EQ(r.x0, 0);  // floor(0 - 14) cut to the clip
  // The record joins the box's own rectangle with the reach of its text, so the right edge is at
  // least 200 + 1 = 201 even when the text is short.
  EXPECT_EQ(r.x1, static_cast<int32_t>(std::max(200.0f + 1, std::ceil(f.width + 14))));
  // Here the text is expected to win over the box's own bottom edge, 50 + 30 + 1 = 81, which holds
  // when the line is more than 16 high.
  EXPECT_EQ(r.y1, static_cast<int32_t>(std::ceil(50.0f + p.box_c().lines[0].height + 14.0f)));
}

// Every pixel one box paints, alone on a clear frame, lies inside its record.
TEST(Records, PaintedPixelsStayInsideTheRecord) {
  struct Case {
    const char* name;
    std::function<void(ComputedStyle&)> style;
    // Also picks the starting style: with text the box starts from the initial style, without it
    // from a filled red box.
    const char* text;  // absent: a box without text
  };
  const Color ink{0.2f, 0.4f, 0.9f, 1};
  const Case cases[] = {
      {"blurred shadow",
       [&](ComputedStyle& s) {
         s.box_shadows = {{0, 0, 10, 0, ink}};
       },
       nullptr},
      {"offset blurred spread shadow",
       [&](ComputedStyle& s) {
         s.box_shadows = {{12, -9, 4, 3, ink}};
       },
       nullptr},
      {"sharp spread shadow up left",
       [&](ComputedStyle& s) {
         s.box_shadows = {{-7, -11, 0, 8, ink}};
       },
       nullptr},
      {"rounded shadows, one inset by spread",
       [&](ComputedStyle& s) {
         s.radii = {Length::px(12), Length::em(1), Length::pct(50), Length::px(0)};
         // A spread of -30 takes 30 from every side of the 60 x 40 box, so nothing is left of the
         // second shadow.
         s.box_shadows = {{3, 3, 20, 5, ink}, {-2, 0, 1, -30, ink}};
       },
       nullptr},
      {"outline",
       [&](ComputedStyle& s) {
         s.text_outline = TextOutline{3, ink, true};
       },
       "Wygj"},
      {"wide outline inside",
       [&](ComputedStyle& s) {
         s.text_outline = TextOutline{16, ink, false};
       },
       "Hello"},
      {"text shadows",
       [&](ComputedStyle& s) {
         // Offsets of 24 and 22 are larger than the plain text reach of 14, so the shadows leave
         // the record unless it allows for them.
         s.text_shadows = {{6, 24, ink}, {-22, -10, ink}};
       },
       "Tavrin"},
      {"Thai with outline and shadow",
       [&](ComputedStyle& s) {
         s.font_size = 30;
         s.text_outline = TextOutline{2, ink, true};
         s.text_shadows = {{18, 20, ink}};
       },
       "ปุ่มเล่นเกมที่นี่"},
  };
  for (const Case& c : cases) {
    // At 1.5 odd lengths land on half pixels, for example an offset of 3 becomes 4.5, so the
    // record must round outwards to hold the edge pixels.
    for (const float scale : {1.0f, 1.5f}) {
      SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
      Page page;
      ComputedStyle s = c.text ? initial_style() : colored(Color{1, 0, 0, 1});
      // Set before the case's own changes so that a case can override it, as the Thai one does
      // with 30. It also fixes 1em at 20 page pixels for the rounded shadows.
      s.font_size = 20;
      c.style(s);
      const NodeId id = page.style(s);
      page.root = Page::box(0, 0, 0, 300, 200);
      // The box has at least 70 page pixels free on every side, so paint that leaves the record
      // still lands in the frame and gets counted instead of being cut off.
      LayoutBox b = Page::box(id, 100, 70, 60, 40);
      if (c.text) {
        b.is_text = true;
        page.add_line(b, {{c.text, id}});
      }
      page.root.children.push_back(std::move(b));
      const auto w = static_cast<uint64_t>(300 * scale), h = static_cast<uint64_t>(200 * scale);
      // Index 1 is the box under test, after the root. Records and drawing get the same size and
      // scale, as their pixels are compared directly.
      const ChangeRecord r = page.records(w, h, scale).at(1);
      const Framebuffer fb = page.draw(w, h, scale);
      std::size_t painted = 0, outside = 0;
      for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x) {
          const uint8_t* p = fb.pixel(x, y);
          // Only a pixel with all four bytes zero counts as unpainted, so even the faintest edge
          // of a blur has to lie inside the record.
          if (!(p[0] | p[1] | p[2] | p[3])) continue;
          ++painted;
          const auto xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
          outside += xi < r.x0 || xi >= r.x1 || yi < r.y0 || yi >= r.y1;
        }
      // Without this a case that draws nothing would pass, as no pixel could be outside.
      EXPECT_GT(painted, 0u);
      EXPECT_EQ(outside, 0u) << "record " << r.x0 << "," << r.y0 << " - " << r.x1 << "," << r.y1;
    }
  }
}

TEST(Records, OrderFollowsPaintingAndSwapsShow) {
  KeyPage p;
  const std::vector<uint64_t> before = p.keys();
  std::swap(p.page.root.children[0], p.page.root.children[1]);
  // Swapping x back as well leaves the rectangles in the list as they were, since A and B share
  // their size and y. Only the colours have changed places, so the keys must differ because of the
  // style alone.
  std::swap(p.page.root.children[0].x, p.page.root.children[1].x);
  const std::vector<uint64_t> after = p.keys();
  EXPECT_NE(after[1], before[1]);
  EXPECT_NE(after[2], before[2]);
  EXPECT_EQ(after.size(), before.size());

  // Absolutely positioned children come after the in-flow ones.
  KeyPage q;
  // The children stay in their order in the tree; it is the paint order that moves A behind the
  // others. B and C keep the keys they had one place further down, so a key does not depend on its
  // position in the list.
  q.page.styles[q.a].position = PositionKind::Absolute;
  const std::vector<uint64_t> moved = q.keys();
  EXPECT_EQ(moved[1], before[2]);  // B first now
  EXPECT_EQ(moved[2], before[3]);  // then the text box
}

TEST(Records, BackdropRecords) {
  KeyPage p;
  p.page.styles[p.a].backdrop = BackdropFilter{4, 1.5f};
  // At scale 2 the pixel radii double to 4, 0 and 2. 50% becomes 30, half of the 60 device pixel
  // height and not of the 80 pixel width.
  p.page.styles[p.a].radii = {Length::px(2), Length::px(0), Length::pct(50), Length::px(1)};
  p.page.styles[p.a].opacity = 0.5f;
  // B has a filter too, so only its visibility keeps it out of the list.
  p.page.styles[p.b].backdrop = BackdropFilter{1, 1};
  p.page.styles[p.b].visible = false;  // invisible boxes list none
  std::vector<BackdropRecord> backdrops;
  (void)p.page.records(200, 100, 2.0f, &backdrops);
  ASSERT_EQ(backdrops.size(), 1u);
  const BackdropRecord& r = backdrops[0];
  // Position and size are in device pixels: (10, 10) 40 x 30 doubled.
  EXPECT_EQ((std::array<float, 4>{r.x, r.y, r.w, r.h}), (std::array<float, 4>{20, 20, 80, 60}));
  EXPECT_EQ((std::array<float, 4>{r.radii[0], r.radii[1], r.radii[2], r.radii[3]}),
            (std::array<float, 4>{4, 0, 30, 2}));
  // The blur is a length and scales, 4 x 2 = 8, while the saturation below is a factor and stays
  // at 1.5.
  EXPECT_EQ(r.blur, 8);
  EXPECT_EQ(r.saturate, 1.5f);
  // The target given is 200 x 100 device pixels, and the clip is not multiplied by the scale
  // again.
  EXPECT_EQ((std::array<float, 4>{r.clip_x0, r.clip_y0, r.clip_x1, r.clip_y1}),
            (std::array<float, 4>{0, 0, 200, 100}));
  EXPECT_EQ(r.opacity, 0.5f);
}

}  // namespace
