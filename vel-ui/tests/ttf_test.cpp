// Font file reading: bounded readers, the parse and its errors, the cmap
// choice and look-up, glyph outlines, and hostile files.
#include "font/ttf.h"

#include <gtest/gtest.h>

#include <random>

#include "font/builtin_fonts.h"
#include "font/font_builder.h"

namespace {

using namespace vel::ui;
using fontfix::Bytes;
using fontfix::Table;

// Readers take the buffer, its size and an offset. A value that does not fit completely reads as
// 0, and later tests on cut files lean on this rule.
TEST(FontRead, ValuesThatDoNotFitReadZero) {
  const uint8_t d[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  struct Case {
    uint64_t off;
    uint16_t u16;
    uint32_t u32;
  };
  // The two largest offsets are there because adding 2 or 4 to them wraps round to a small number;
  // a bounds check written as offset plus width would let them through.
  const Case cases[] = {
      {0, 0x1234, 0x12345678},
      {1, 0x3456, 0x3456789A},
      {2, 0x5678, 0},  // u32 all-or-nothing: three bytes fit
      {3, 0x789A, 0},
      {4, 0, 0},
      {5, 0, 0},
      {~uint64_t{0}, 0, 0},
      {~uint64_t{0} - 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.off);
    EXPECT_EQ(read_u16(d, sizeof d, c.off), c.u16);
    EXPECT_EQ(read_u32(d, sizeof d, c.off), c.u32);
  }
  EXPECT_EQ(read_i16(d, sizeof d, 3), static_cast<int16_t>(0x789A));
  // Big-endian 0xFFFE has its top bit set and must come back as -2, not 65534.
  const uint8_t neg[] = {0xFF, 0xFE};
  EXPECT_EQ(read_i16(neg, 2, 0), -2);
  EXPECT_EQ(read_u8(d, sizeof d, 5), 0);
  EXPECT_EQ(make_tag("GSUB"), 0x47535542u);
}

// The smallest set of tables that parses, for two empty glyphs: two 4-byte hmtx records and three
// short loca entries, all zero. The order is part of the contract, since tests replace head, maxp,
// loca and glyf by index (0, 2, 4, 5) and cmap through back().
std::vector<Table> minimal_tables() {
  return {
      {"head", fontfix::head_table(2048, 0)},
      {"hhea", fontfix::hhea_table(900, -300, 50, 2)},
      {"maxp", fontfix::maxp_table(2)},
      {"hmtx", std::vector<uint8_t>(8, 0)},
      {"loca", std::vector<uint8_t>(6, 0)},
      {"glyf", std::vector<uint8_t>(4, 0)},
      {"cmap", fontfix::cmap_table({{3, 1, fontfix::cmap_format4({{0xFFFF, 0xFFFF, 1, {}}})}})},
  };
}

// The list is taken by value, so erasing leaves the caller's tables untouched.
std::vector<Table> without(std::vector<Table> t, const std::string& tag) {
  std::erase_if(t, [&](const Table& x) { return x.first == tag; });
  return t;
}

// Folds success and each error into one string, so a table row can expect either.
std::string outcome(const std::vector<uint8_t>& bytes) {
  FontResult r = parse_font(bytes);
  return r.ok() ? "ok" : debug_text(r.error());
}

TEST(FontParse, Outcomes) {
  std::vector<uint8_t> full = fontfix::build_font(minimal_tables());
  std::vector<uint8_t> inflated = full;
  inflated[4] = inflated[5] = 0xFF;  // numTables 65535: read up to the last whole record
  // Directory records for head..glyf only, then a cut cmap record.
  Bytes cut;
  // The header is 12 bytes and promises seven records. The last one gets a tag and two numbers, 12
  // of its 16 bytes, so it does not count as present.
  cut.u32(0x00010000).u16(7).pad_to(12);
  for (const char* t : {"head", "hhea", "maxp", "hmtx", "loca", "glyf"})
    cut.tag(t).u32(0).u32(1000).u32(0);
  cut.tag("cmap").u32(0).u32(1000);
  Bytes head_only;
  // One 16-byte record after the 12-byte header puts head at offset 28. Its 54 bytes are zero,
  // which is enough to move the error on to hhea.
  head_only.u32(0x00010000).u16(1).pad_to(12).tag("head").u32(0).u32(28).u32(54).pad_to(28 + 54);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string expected;
  };
  // Missing tables are reported in a fixed order, beginning with head and hhea. In the last row
  // every record is whole but points past the end: the tables count as present, and the failure
  // comes later, when no usable cmap subtable is found.
  const Case cases[] = {
      {"valid", full, "ok"},
      {"tag true", fontfix::build_font(minimal_tables(), make_tag("true")), "ok"},
      {"inflated table count", inflated, "ok"},
      {"nothing", {}, "NotTrueType"},
      {"three bytes", {0, 1, 0}, "NotTrueType"},
      {"CFF flavour", fontfix::build_font(minimal_tables(), make_tag("OTTO")), "NotTrueType"},
      {"collection", fontfix::build_font(minimal_tables(), make_tag("ttcf")), "NotTrueType"},
      {"other version", fontfix::build_font(minimal_tables(), 0x00020000), "NotTrueType"},
      {"bare version", {0, 1, 0, 0}, "MissingTable(\"head\")"},
      {"no tables", fontfix::build_font({}), "MissingTable(\"head\")"},
      {"head only", head_only.v, "MissingTable(\"hhea\")"},
      {"no maxp", fontfix::build_font(without(minimal_tables(), "maxp")), "MissingTable(\"maxp\")"},
      {"no hmtx", fontfix::build_font(without(minimal_tables(), "hmtx")), "MissingTable(\"hmtx\")"},
      {"no loca", fontfix::build_font(without(minimal_tables(), "loca")), "MissingTable(\"loca\")"},
      {"no glyf", fontfix::build_font(without(minimal_tables(), "glyf")), "MissingTable(\"glyf\")"},
      {"no cmap", fontfix::build_font(without(minimal_tables(), "cmap")), "MissingTable(\"cmap\")"},
      {"cut directory record", cut.v, "MissingTable(\"cmap\")"},
      {"tables past the end",
       [] {
         Bytes b;
         b.u32(0x00010000).u16(7).pad_to(12);
         for (const char* t : {"head", "hhea", "maxp", "hmtx", "loca", "glyf", "cmap"})
           b.tag(t).u32(0).u32(5000).u32(0);
         return b.v;
       }(),
       "MissingTable(\"cmap fmt4/12\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.bytes), c.expected) << c.name;
}

TEST(FontParse, MetricsAndOptionalTables) {
  auto tables = minimal_tables();
  tables.push_back({"GPOS", {1, 2, 3, 4}});
  tables.push_back({"GDEF", {1, 2, 3, 4}});
  FontResult r = parse_font(fontfix::build_font(tables));
  ASSERT_TRUE(r.ok());
  const Font& f = r.value();
  EXPECT_EQ(f.units_per_em, 2048.0f);
  EXPECT_EQ(f.ascender, 900.0f);
  EXPECT_EQ(f.descender, -300.0f);
  EXPECT_EQ(f.line_gap, 50.0f);
  EXPECT_EQ(f.num_h_metrics, 2);
  EXPECT_EQ(f.num_glyphs, 2);
  EXPECT_FALSE(f.loca_long);
  EXPECT_EQ(f.cmap_format, 4);
  // Offset 0 stands for an absent table. It cannot clash with a real one, because the file header
  // is there.
  EXPECT_EQ(f.gsub, 0u);
  EXPECT_NE(f.gpos, 0u);
  EXPECT_NE(f.gdef, 0u);
  // Table offsets count from the start of the file, so the read goes through the whole buffer.
  EXPECT_EQ(read_u32(f.bytes(), f.size(), f.gpos), 0x01020304u);
}

TEST(FontParse, HeadCutShortGivesShortLocaWithoutError) {
  auto tables = minimal_tables();
  // head last, with long loca, and the file ending 20 bytes into it.
  std::rotate(tables.begin(), tables.begin() + 1, tables.end());
  // The rotation moved head to the back, so cutting the end of the file damages no other table's
  // data.
  tables.back().second = fontfix::head_table(1000, 1);
  std::vector<uint8_t> bytes = fontfix::build_font(tables);
  FontResult whole = parse_font(bytes);
  ASSERT_TRUE(whole.ok());
  EXPECT_TRUE(whole.value().loca_long);
  const size_t head_at = bytes.size() - 56;  // 54 bytes padded to 56
  // Twenty bytes keep the units per em at bytes 18 and 19 but lose the loca format at byte 50.
  // That field then reads as 0, which means short offsets.
  bytes.resize(head_at + 20);
  FontResult r = parse_font(bytes);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().loca_long);
  EXPECT_EQ(r.value().units_per_em, 1000.0f);
}

TEST(FontCmap, SubtableChoice) {
  using fontfix::CmapRecord;
  const auto f4 = fontfix::cmap_format4({{0xFFFF, 0xFFFF, 1, {}}});
  const auto f12 = fontfix::cmap_format12({});
  const std::vector<uint8_t> f0 = {0, 0, 0, 6, 0, 0};
  const std::vector<uint8_t> f6 = {0, 6, 0, 10, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<CmapRecord> records;
    int chosen;  // record index, -1 for none
  };
  // Subtables are ranked by platform and encoding, not by format: full-range pairs such as (3,10)
  // and (0,4) beat (3,1), which beats (0,3). On a tie the first record stays. Formats other than 4
  // and 12 never qualify.
  const Case cases[] = {
      {"(3,1) f4 then (3,10) f12", {{3, 1, f4}, {3, 10, f12}}, 1},
      {"(0,3) f4 then (3,1) f4", {{0, 3, f4}, {3, 1, f4}}, 1},
      {"two (3,1): first wins", {{3, 1, f4}, {3, 1, f4}}, 0},
      {"(3,1) in format 12 beats (0,3)", {{0, 3, f4}, {3, 1, f12}}, 1},
      {"(0,4) beats (3,1)", {{3, 1, f4}, {0, 4, f12}}, 1},
      {"(0,6) scores as (0,4)", {{0, 6, f4}, {0, 4, f4}}, 0},
      {"(3,0) is no candidate", {{3, 0, f4}}, -1},
      {"only platform 1", {{1, 0, f4}}, -1},
      {"only formats 0 and 6", {{3, 1, f0}, {3, 10, f6}}, -1},
      {"no records", {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> cmap = fontfix::cmap_table(c.records);
    // The base is 0 because the buffer holds nothing but the cmap, so the result equals the offset
    // stored in the record, and 0 means no choice.
    const uint64_t got = choose_cmap_subtable(cmap.data(), cmap.size(), 0);
    if (c.chosen < 0) {
      EXPECT_EQ(got, 0u);
      auto tables = minimal_tables();
      // The same table goes through parse_font too, to show that finding no subtable becomes an
      // error there.
      tables.back().second = cmap;
      EXPECT_EQ(outcome(fontfix::build_font(tables)), "MissingTable(\"cmap fmt4/12\")");
    } else {
      // Records are 8 bytes each after a 4-byte header, with the offset in their second half: for
      // record 1 it is at 4 + 8 + 4 = 16.
      EXPECT_EQ(got, read_u32(cmap.data(), cmap.size(), 4 + 8 * uint64_t(c.chosen) + 4));
    }
  }
}

Font font_with_cmap(const std::vector<uint8_t>& subtable, unsigned platform = 3,
                    unsigned encoding = 1) {
  auto tables = minimal_tables();
  tables.back().second = fontfix::cmap_table({{platform, encoding, subtable}});
  FontResult r = parse_font(fontfix::build_font(tables));
  // ASSERT macros return without a value, so they cannot be used in a function that returns a
  // Font.
  EXPECT_TRUE(r.ok());
  return std::move(r.value());
}

TEST(FontCmap, Format4Lookups) {
  // A segment either adds its delta to the character or picks from its glyph array. 0x20 + 100 is
  // 132; 0xF000 + 0x2000 is 0x11000, kept as 0x1000. The closing 0xFFFF segment wraps to 0 in the
  // same way.
  Font f = font_with_cmap(fontfix::cmap_format4({
      {0x20, 0x22, 100, {}},              // delta
      {0x41, 0x44, 0, {7, 0, 9, 65535}},  // glyph array, one hole
      {0x50, 0x50, -0x50, {}},            // maps to 0 through the delta
      {0xF000, 0xF001, 0x2000, {}},       // wraps modulo 65536
      {0xFFFF, 0xFFFF, 1, {}},
  }));
  EXPECT_EQ(f.cmap_format, 4);
  struct Case {
    uint32_t c;
    uint16_t glyph;
  };
  // Characters above 0xFFFF must miss: cutting 0x1F600 down to 16 bits would look up 0xF600
  // instead.
  const Case cases[] = {
      {0x1F, 0},        {0x20, 132},      {0x22, 134}, {0x23, 0},     {0x40, 0},
      {0x41, 7},        {0x42, 0},        {0x43, 9},   {0x44, 65535}, {0x50, 0},
      {0xF000, 0x1000}, {0xF001, 0x1001}, {0xFFFF, 0}, {0x10000, 0},  {0x1F600, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(f.glyph_index(c.c), c.glyph) << std::hex << c.c;
}

TEST(FontCmap, LookupsAreCachedMissesIncluded) {
  // U+0000..U+00FF and U+0E00..U+0E7F are all looked up by parse_font, the
  // rest when first asked.
  Font f = font_with_cmap(fontfix::cmap_format4({{0x20, 0x22, 100, {}},
                                                 {0x120, 0x122, 100, {}},
                                                 {0xE7F, 0xE80, 1, {}},
                                                 {0xFFFF, 0xFFFF, 1, {}}}));
  // The first two look-ups fall outside the blocks mapped ahead, so each leaves an entry in the
  // cache: a miss as 0, and 0x121 as 289 + 100 = 389.
  EXPECT_EQ(f.glyph_index(0x1F600), 0);
  EXPECT_EQ(f.glyph_index(0x121), 389);
  ASSERT_EQ(f.cmap_cache.count(0x1F600), 1u);
  EXPECT_EQ(f.cmap_cache.at(0x1F600), 0);
  // Wipe the subtable: answers already known no longer depend on it.
  std::fill(f.data.begin() + static_cast<long>(f.cmap_subtable), f.data.end(), 0);
  EXPECT_EQ(f.glyph_index(0x121), 389);
  // 0x120 was not asked for before the wipe, so it now reads the zeroed subtable. This shows that
  // 389 above came from the cache and not from the file bytes.
  EXPECT_EQ(f.glyph_index(0x120), 0);
  EXPECT_EQ(f.glyph_index(0x20), 132);
  EXPECT_EQ(f.glyph_index(0x21), 133);
  EXPECT_EQ(f.glyph_index(0xE7F), 0xE80);
  // 0xE80 is the first character past the second block. It had a glyph in the subtable, but
  // nothing stored it before the wipe.
  EXPECT_EQ(f.glyph_index(0xE80), 0);
  // Characters in the blocks mapped ahead are answered without adding to the cache.
  EXPECT_EQ(f.cmap_cache.count(0x21), 0u);
}

TEST(FontCmap, Format12Lookups) {
  // A group gives its first glyph plus the distance from its first character: 0x41 is 33 past
  // 0x20, so 3 + 33 = 36. The sum is cut to 16 bits, which is why 65535 is followed by 0 and 1.
  Font f = font_with_cmap(fontfix::cmap_format12({
                              {0x20, 0x7E, 3},
                              {0xE01, 0xE2E, 200},
                              {0x1F600, 0x1F602, 65535},      // wraps: 65535, 0, 1
                              {0x10FFFF, 0x10FFFF, 0x12345},  // only the low 16 bits count
                          }),
                          3, 10);
  EXPECT_EQ(f.cmap_format, 12);
  struct Case {
    uint32_t c;
    uint16_t glyph;
  };
  const Case cases[] = {
      {0x1F, 0},    {0x20, 3},          {0x41, 36},       {0x7E, 97},   {0x7F, 0},
      {0xE01, 200}, {0xE2E, 245},       {0x1F600, 65535}, {0x1F601, 0}, {0x1F602, 1},
      {0x1F603, 0}, {0x10FFFF, 0x2345}, {0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(f.glyph_index(c.c), c.glyph) << std::hex << c.c;
}

TEST(FontCmap, HostileSubtables) {
  // A format 12 header claiming 2^32 - 1 groups with none present, and a
  // format 4 with a huge segment count: both end fast with glyph 0.
  Bytes f12;
  // The last field is the group count and nothing follows it, so a loop that trusted the count
  // would run over four billion times.
  f12.u16(12).u16(0).u32(0).u32(0).u32(0xFFFFFFFF);
  Font a = font_with_cmap(f12.v, 3, 10);
  Bytes f4;
  // The field holds twice the segment count, so 0xFFFE claims 32767 segments in an 8-byte
  // subtable.
  f4.u16(4).u16(0).u16(0).u16(0xFFFE);
  Font b = font_with_cmap(f4.v);
  for (uint32_t c : {0u, 0x41u, 0xFFFFu, 0x10FFFFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(a.glyph_index(c), 0);
    EXPECT_EQ(b.glyph_index(c), 0);
  }
  // A format 12 subtable that ends inside its header.
  Font c = font_with_cmap({0, 12, 0, 0, 0, 0});
  // The group count would be at byte 12, past the six bytes present.
  EXPECT_EQ(c.glyph_index(0x41), 0);
}

// The blocks parse_font maps ahead must answer as the chosen subtable does,
// whatever its format, its damage, the other subtables beside it, or glyph
// ids past the font's glyph count.
TEST(FontCmap, DirectBlocksAgreeWithTheSubtable) {
  using fontfix::CmapRecord;
  // The segments cross the block edges on purpose: 0xA0 to 0xE05 leaves the first block and enters
  // the second, and 0xE7E to 0xE81 runs out of the second. The glyph array in between has a hole
  // and the id 65535.
  const auto f4 = fontfix::cmap_format4({{0x20, 0x7E, 100, {}},
                                         {0xA0, 0xE05, 0, {}},
                                         {0xE06, 0xE09, 0, {7, 0, 65535, 9}},
                                         {0xE7E, 0xE81, -0xE00, {}},
                                         {0xFFFF, 0xFFFF, 1, {}}});
  // The ids from 60000 on lie far above the font's two glyphs; a look-up returns them unchanged.
  const auto f12 = fontfix::cmap_format12({{0, 0x7F, 60000}, {0xFF, 0xE00, 3}, {0xE7F, 0xE7F, 1}});
  Bytes f12_cut;  // claims more groups than it holds
  // The header claims nine groups and one follows, reaching from the first block into the second.
  f12_cut.u16(12).u16(0).u32(0).u32(0).u32(9).u32(0x41).u32(0xE41).u32(5);
  Bytes f4_cut;
  f4_cut.u16(4).u16(0).u16(0).u16(0xFFFE);
  const struct {
    const char* name;
    std::vector<CmapRecord> records;
  } cases[] = {
      {"format 4", {{3, 1, f4}}},
      {"format 12", {{3, 10, f12}}},
      {"format 12 cut short", {{3, 10, f12_cut.v}}},
      {"format 4 cut short", {{3, 1, f4_cut.v}}},
      {"format 4 chosen beside a format 12", {{3, 1, f4}, {0, 3, f12}}},
      {"format 12 chosen after a format 4", {{3, 1, f4}, {3, 10, f12}}},
  };
  for (const auto& c : cases) {
    auto tables = minimal_tables();
    tables.back().second = fontfix::cmap_table(c.records);
    FontResult r = parse_font(fontfix::build_font(tables));
    ASSERT_TRUE(r.ok()) << c.name;
    const Font& fast = r.value();
    // The copy drops its mapped blocks and has to answer from the subtable, while the original
    // keeps them; both see the same file bytes.
    Font plain = fast;
    plain.drop_direct_cmap();
    for (uint32_t ch = 0; ch <= 0xE80; ++ch) {
      // Checks both blocks and one character beyond each open edge (0x100, 0xDFF, 0xE80), and
      // skips the long gap between.
      if (ch > 0x100 && ch < 0xDFF) continue;
      ASSERT_EQ(fast.glyph_index(ch), plain.glyph_index(ch)) << c.name << " U+" << std::hex << ch;
    }
  }
}

// ---- Outlines -------------------------------------------------------------

std::vector<uint8_t> component(unsigned flags, unsigned glyph, int a1, int a2,
                               std::vector<int> scale = {}) {
  Bytes b;
  b.u16(flags).u16(glyph);
  // Flag 0x01 chooses 16-bit arguments over single bytes. In the byte form the mask keeps the
  // two's complement pattern, so -3 is stored as 0xFD.
  if (flags & 0x01)
    b.i16(a1).i16(a2);
  else
    b.u8(static_cast<unsigned>(a1) & 0xFF).u8(static_cast<unsigned>(a2) & 0xFF);
  // Scales are fixed point with 16384 as 1.0. Their number has to match the flags: one for 0x08,
  // two for 0x40, four for 0x80; otherwise the next component is read from the wrong place.
  for (int s : scale) b.i16(s);
  return b.v;
}

// Glyph ids are positions in the list, and the component records refer to them by that number.
Font parse_glyphs(const std::vector<std::vector<uint8_t>>& glyphs) {
  FontResult r = parse_font(fontfix::font_with_glyphs(glyphs));
  EXPECT_TRUE(r.ok());
  return std::move(r.value());
}

// Starts at depth 0 with a transform that leaves points where they are unless the caller passes
// one.
std::vector<Contour> outline(const Font& f, uint16_t g, GlyphTransform t = {}) {
  std::vector<Contour> out;
  f.glyph_outline(g, t, out, 0);
  return out;
}

// Tests follow the point at index 2, (10, 10), because both of its coordinates react to scaling
// and swapping. The second point is off the curve.
const std::vector<uint8_t> SQUARE =
    fontfix::simple_glyph({{{0, 0}, {0, 10, false}, {10, 10}, {10, 0}}});

TEST(FontOutline, SimpleGlyphWithCompressedFlags) {
  // Two contours: a triangle with repeated flags and short coordinates, and a
  // one-point contour whose x repeats the previous one.
  Bytes g;
  // The glyph header is 10 bytes: the contour count, then a bounding box left at zero. The ends 2
  // and 3 make four points, and the last 0 is the instruction length.
  g.i16(2).pad_to(10).u16(2).u16(3).u16(0);
  g.u8(0x01 | 0x02 | 0x04 | 0x10 | 0x20 | 0x08).u8(1);  // x+, y+ short, repeated once more
  g.u8(0x00 | 0x02 | 0x04);                             // off curve, x-, y- short
  // Without the short bits, 0x10 and 0x20 mean that the coordinate is unchanged, so this point
  // stores no bytes; that is why four points have three x and three y bytes.
  g.u8(0x01 | 0x10 | 0x20);                             // same x, same y
  g.u8(5).u8(10).u8(3);                                 // x: +5 +10 -3
  g.u8(7).u8(1).u8(8);                                  // y: +7 +1 -8
  Font f = parse_glyphs({{}, g.v});
  const auto out = outline(f, 1);
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out[0].size(), 3u);
  ASSERT_EQ(out[1].size(), 1u);
  // Coordinates are running sums of the deltas: x is 5, 15, 12, 12 and y is 7, 8, 0, 0.
  const OutlinePoint want[] = {{5, 7, true}, {15, 8, true}, {12, 0, false}, {12, 0, true}};
  const OutlinePoint got[] = {out[0][0], out[0][1], out[0][2], out[1][0]};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].x, want[i].x) << i;
    EXPECT_EQ(got[i].y, want[i].y) << i;
    EXPECT_EQ(got[i].on_curve, want[i].on_curve) << i;
  }
}

TEST(FontOutline, ContourEndsOutOfOrderOrPastThePointCount) {
  // Ends 3, 1, 5 (the last sets the count to 6): contours 0..3 and, since
  // each contour starts after the previous end, 2..5; the middle one is empty.
  Bytes g;
  g.i16(3).pad_to(10).u16(3).u16(1).u16(5).u16(0);
  // Each point moves by (1, 1), so point i lies at (i + 1, i + 1) and a coordinate tells which
  // point a contour starts with.
  for (int i = 0; i < 6; ++i) g.u8(0x01 | 0x02 | 0x04 | 0x10 | 0x20);
  for (int i = 0; i < 6; ++i) g.u8(1);
  for (int i = 0; i < 6; ++i) g.u8(1);
  Font f = parse_glyphs({g.v});
  const auto out = outline(f, 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].size(), 4u);
  EXPECT_EQ(out[1].size(), 4u);
  // The last contour starts after the end 1, at point 2, whose x is 3.
  EXPECT_EQ(out[1][0].x, 3.0f);
}

TEST(FontOutline, TransformIsApplied) {
  Font f = parse_glyphs({SQUARE});
  GlyphTransform t;
  t.x_axis = {2, 0};
  t.y_axis = {1, 3};
  t.offset = {100, 200};
  const auto out = outline(f, 0, t);
  ASSERT_EQ(out.size(), 1u);
  // Each axis vector is weighted by its coordinate and the offset is added last: x is 2 x 10 + 1 x
  // 10 + 100 = 130.
  EXPECT_EQ(out[0][2].x, 100 + 20 + 10);  // (10, 10)
  EXPECT_EQ(out[0][2].y, 200 + 30);
}

TEST(FontOutline, CompositePlacement) {
  const int half = 8192, one = 16384;
  struct Case {
    const char* name;
    std::vector<uint8_t> comp;
    float x, y;  // image of the square's point (10, 10)
  };
  // The offset is not scaled: 10 x 0.5 + 1 is 6. In the matrix rows the first two numbers are the
  // image of the x axis and the next two that of the y axis, so {0, one, -one, 0} sends (10, 10)
  // to (-10, 10). A scale of 2 does not fit a signed 16-bit field, hence 32767. Without flag 0x02
  // the arguments are not used as offsets.
  const Case cases[] = {
      {"byte offsets", component(0x02, 0, 5, -3), 15, 7},
      {"word offsets", component(0x03, 0, 1000, -2000), 1010, -1990},
      {"point matching ignored", component(0x00, 0, 5, 7), 10, 10},
      {"one scale", component(0x0A, 0, 1, 1, {half}), 6, 6},
      {"x and y scale", component(0x42, 0, 0, 0, {one * 2 - 1, half}), 10 * (32767.0f / 16384), 5},
      {"two by two", component(0x82, 0, 0, 0, {0, one, one, 0}), 10, 10},
      {"two by two swaps", component(0x82, 0, 0, 0, {0, one, -one, 0}), -10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Font f = parse_glyphs({SQUARE, fontfix::composite_glyph({c.comp})});
    const auto out = outline(f, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0][2].x, c.x);
    EXPECT_FLOAT_EQ(out[0][2].y, c.y);
  }
}

TEST(FontOutline, NestedCompositeOffsetIsTransformedByTheParent) {
  // Glyph 2 scales glyph 1 by 2; glyph 1 places the square at (10, 0) and then
  // again at (0, 0) (more components).
  Font f = parse_glyphs(
      {SQUARE, fontfix::composite_glyph({component(0x22, 0, 10, 0), component(0x02, 0, 0, 0)}),
       fontfix::composite_glyph({component(0x0A, 1, 1, 1, {2 * 16384 - 1})})});
  const auto out = outline(f, 2);
  ASSERT_EQ(out.size(), 2u);
  // The nearest storable value to 2. The inner offset of 10 is multiplied by it before the outer
  // offset of 1 is added, giving 1 + 10 x s.
  const float s = 32767.0f / 16384;
  EXPECT_FLOAT_EQ(out[0][0].x, 1 + 10 * s);
  EXPECT_FLOAT_EQ(out[1][0].x, 1);
  EXPECT_FLOAT_EQ(out[1][2].x, 1 + 10 * s);
}

TEST(FontOutline, SelfReferenceStopsAfterNineLevels) {
  // Glyph 1: the square, then itself. Glyph 1 is visited at depths 0..8; its
  // square, one level deeper, is drawn only up to depth 7.
  Font f = parse_glyphs(
      {SQUARE, fontfix::composite_glyph({component(0x22, 0, 0, 0), component(0x02, 1, 0, 0)})});
  EXPECT_EQ(outline(f, 1).size(), 8u);
}

TEST(FontOutline, FanOutOfSelfReferencesIsBounded) {
  // 300 components referring to their own glyph would mean 300^9 visits.
  std::vector<std::vector<uint8_t>> comps(300, component(0x22, 0, 0, 0));
  // The last component lacks flag 0x20, which ends the list. Its index, 299, is odd, so the loop
  // below, which touches even indices, leaves it in place.
  comps.back() = component(0x02, 0, 0, 0);
  for (size_t i = 0; i < comps.size(); i += 2) comps[i] = component(0x22, 1, 0, 0);
  Font f = parse_glyphs({SQUARE, fontfix::composite_glyph(comps)});
  // The whole request stays within a fixed amount of work: a few hundred
  // thousand points, not an exponential number.
  const auto out = outline(f, 1);
  // One level alone gives 150 squares, so a larger count shows that nesting was followed before
  // the limit cut it off.
  EXPECT_GT(out.size(), 150u);
  EXPECT_LT(out.size(), 100'000u);
}

TEST(FontOutline, OverlappingContourRangesAreBounded) {
  // Ends alternating 0, 1999 over 4000 contours (2000 points): every second
  // contour restarts at point 1 and runs to the last point again, 4 million
  // points if unbounded.
  Bytes g;
  g.i16(4000).pad_to(10);
  // Odd contours run from point 1 to 1999, 1999 points each. Even ones after the first would start
  // at 2000 and end at 0, so they are empty.
  for (int i = 0; i < 4000; ++i) g.u16(i % 2 == 0 ? 0 : 1999);
  g.u16(0);
  for (int i = 0; i < 2000; ++i) g.u8(0x01 | 0x02 | 0x04 | 0x10 | 0x20);
  // One byte per point for x, then one per point for y.
  for (int i = 0; i < 4000; ++i) g.u8(1);
  Font f = parse_glyphs({g.v});
  const auto out = outline(f, 0);
  size_t points = 0;
  for (const Contour& c : out) points += c.size();
  EXPECT_GE(out.size(), 2u);
  EXPECT_LT(points, 1'000'000u);
}

TEST(FontOutline, UnusableGlyphsGiveNothing) {
  Font f = parse_glyphs({SQUARE, {}, SQUARE});
  EXPECT_EQ(outline(f, 0).size(), 1u);
  EXPECT_TRUE(outline(f, 1).empty());  // empty loca span
  EXPECT_TRUE(outline(f, 3).empty());  // id == num_glyphs
  EXPECT_TRUE(outline(f, 65535).empty());
  std::vector<Contour> out;
  // Depth 9 is past the nesting limit, so even a drawable glyph adds nothing.
  f.glyph_outline(0, {}, out, 9);
  EXPECT_TRUE(out.empty());
  // Short loca doubles its entries.
  auto [loca, glyf] = fontfix::glyf_loca({SQUARE});
  Bytes short_loca;
  // Short loca stores half of each offset, which requires the glyph data to have an even length.
  short_loca.u16(0).u16(static_cast<unsigned>(glyf.size() / 2));
  auto tables = minimal_tables();
  // The indices follow the order of minimal_tables. The glyph count drops to 1 to match the two
  // loca entries.
  tables[0].second = fontfix::head_table(1000, 0);
  tables[2].second = fontfix::maxp_table(1);
  tables[4].second = short_loca.v;
  tables[5].second = glyf;
  FontResult r = parse_font(fontfix::build_font(tables));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(outline(r.value(), 0).size(), 1u);
}

// ---- Hostile files --------------------------------------------------------

// Exercises every reader on a font; an out-of-bounds read fails under ASan.
void exercise(const std::vector<uint8_t>& bytes, uint32_t samples) {
  FontResult r = parse_font(std::vector<uint8_t>(bytes));
  // A rejected file is a fine outcome; what matters is that parsing and reading stay in bounds.
  if (!r.ok()) return;
  const Font& f = r.value();
  for (uint32_t c : {0x20u, 0x41u, 0xE01u, 0xE33u, 0x1F600u}) (void)f.glyph_index(c);
  std::vector<Contour> out;
  // Adding 1 keeps the step above zero and the visits within the sample count: 1000 glyphs with 64
  // samples give a step of 16 and 63 visits.
  const uint32_t step = f.num_glyphs / samples + 1;  // a corrupt glyph may hold 65536 points
  for (uint32_t g = 0; g < f.num_glyphs; g += step) {
    out.clear();
    f.glyph_outline(static_cast<uint16_t>(g), {}, out, 0);
  }
}

TEST(FontHostile, TruncatedBuiltInFonts) {
  const auto files = builtin_font_files();
  for (const auto& file : files) {
    // About forty lengths per file, starting with the empty one, so cuts land in headers as well
    // as in table data.
    const size_t step = file.size() / 40 + 1;
    for (size_t len = 0; len < file.size(); len += step)
      exercise(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(len)), 64);
  }
}

TEST(FontHostile, CorruptedBuiltInFont) {
  const auto files = builtin_font_files();
  // A fixed seed gives the same damage on every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (int round = 0; round < 10; ++round) {
    // Each round starts from an intact copy, so damage does not build up until every file is
    // rejected early.
    std::vector<uint8_t> bytes = files[0];
    // Corrupt the directory, the headers and random places.
    for (int k = 0; k < 12; ++k) {
      // The first four hits land in the first 300 bytes, the others anywhere in the file.
      const size_t at = k < 4 ? rng() % 300 : rng() % bytes.size();
      bytes[at] = static_cast<uint8_t>(rng());
    }
    exercise(bytes, 16);
  }
}

}  // namespace
