// Layout table readers and the lookup selection: the built-in fonts' check
// values, script preference, and the edge cases of the small readers.
#include "font/ot.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "font/builtin_fonts.h"
#include "font/font_builder.h"
#include "font/mod.h"

namespace {

using namespace vel::ui;
using fontfix::Bytes;

const FontSet& builtin() { return builtin_font_set(); }

// The expected lists are literal lookup indices of the bundled fonts, so replacing a font or
// changing the wanted features means updating them. Faces 0 and 1 are held against the Thai lists,
// faces 2 and 3 against the Latin ones; reordering the faces breaks the split made by f < 2.
TEST(SelectLookups, BuiltInFontsSelectTheirFeatureLookups) {
  const std::vector<uint16_t> thai_gsub{5, 6, 7, 10, 12, 14, 16, 18};
  const std::vector<uint16_t> thai_gpos{0, 1, 3, 6, 7, 8};
  const std::vector<uint16_t> latin_gsub{2, 3, 5, 6, 41};
  std::vector<uint16_t> latin_gpos{0, 2, 3};
  // Indices 5 to 35 add 31 entries to the three above, giving 34 Latin positioning lookups; 1 and
  // 4 stay out.
  for (uint16_t i = 5; i <= 35; ++i) latin_gpos.push_back(i);
  for (size_t f = 0; f < 4; ++f) {
    SCOPED_TRACE(f);
    const Face& face = builtin().faces[f];
    const bool thai = f < 2;
    EXPECT_EQ(face.gsub.selected, thai ? thai_gsub : latin_gsub);
    EXPECT_EQ(face.gpos.selected, thai ? thai_gpos : latin_gpos);
    EXPECT_FALSE(face.gsub.is_gpos);
    EXPECT_TRUE(face.gpos.is_gpos);
    // The expected lists ascend, so the last entry is the highest index in use. It must stay below
    // the size because `selected` holds positions in `lookups`, which keeps the numbering of the
    // font's own table.
    EXPECT_GT(face.gsub.lookups.size(), face.gsub.selected.back());
    EXPECT_GT(face.gpos.lookups.size(), face.gpos.selected.back());
  }
  // Latin lookups 28..31 are mark-to-ligature (type 5), which never applies.
  const Face& latin = builtin().faces[2];
  // The fi ligature followed by an acute and a grave accent is what a mark-to-ligature lookup
  // would act on, so a false result comes from the unsupported type and not from a run without
  // candidates.
  std::vector<GlyphSlot> buf(3);
  set_slot_glyph(latin, buf[0], latin.font.glyph_index(0xFB01));
  set_slot_glyph(latin, buf[1], latin.font.glyph_index(0x0301));
  set_slot_glyph(latin, buf[2], latin.font.glyph_index(0x0300));
  for (uint16_t i = 28; i <= 31; ++i) {
    EXPECT_EQ(latin.gpos.lookups[i].lookup_type, 5);
    for (uint64_t start = 0; start < buf.size(); ++start) {
      // Every attempt gets a fresh budget; with a shared one, an exhausted budget could also end
      // in a lookup that is not applied.
      LookupBudget budget = LookupBudget::for_run(buf.size());
      EXPECT_FALSE(
          apply_lookup(latin, latin.gpos, latin.gpos.lookups[i], buf, start, 0, budget).applied);
    }
  }
}

// A layout table with the given scripts; each script's default LangSys lists
// the features of `features` (tag, lookup indices) by the indices `langsys`.
struct Feature {
  // Must be four characters long, because the offset sums in layout_table count 4 bytes per tag.
  std::string tag;
  // Indices into the lookup list, written as given without a range check.
  std::vector<unsigned> lookups;
};
struct Script {
  std::string tag;
  std::vector<unsigned> langsys;  // feature indices
  // 0xFFFF is the OpenType value for "no required feature"; another value is a feature index like
  // those in langsys.
  unsigned required = 0xFFFF;
  // When false, the script is written with a zero default offset, and langsys and required are
  // dropped.
  bool has_default = true;
};

// Builds the three lists as separate blocks first, since the header can only be written once their
// sizes are known. Offsets inside a block count from the start of that block, so the blocks can be
// joined without adjusting them.
std::vector<uint8_t> layout_table(const std::vector<Script>& scripts,
                                  const std::vector<Feature>& features,
                                  const std::vector<std::vector<uint8_t>>& lookups) {
  Bytes script_list;
  script_list.u16(static_cast<unsigned>(scripts.size()));
  std::vector<Bytes> script_tables;
  for (const Script& s : scripts) {
    Bytes t;
    if (s.has_default) {
      // The Script table is two 16-bit fields, so the language system that follows it begins at
      // byte 4.
      t.u16(4).u16(0);  // default LangSys right after, no LangSys records
      // A reserved zero, the required feature, then the count: 6 bytes before the feature indices.
      t.u16(0).u16(s.required).u16(static_cast<unsigned>(s.langsys.size()));
      for (unsigned k : s.langsys) t.u16(k);
    } else {
      t.u16(0).u16(0);
    }
    script_tables.push_back(t);
  }
  // A 2-byte count and 6 bytes per record (tag and offset) precede the first script table. With
  // two scripts that is byte 14; if the first has one feature its table takes 4 + 6 + 2 = 12
  // bytes, and the second starts at 26.
  unsigned off = 2 + 6 * static_cast<unsigned>(scripts.size());
  for (size_t i = 0; i < scripts.size(); ++i) {
    script_list.tag(scripts[i].tag.c_str()).u16(off);
    off += static_cast<unsigned>(script_tables[i].size());
  }
  // The tables must follow in the order of their records, as the offsets above were summed in that
  // order.
  for (const Bytes& t : script_tables) script_list.raw(t.v);

  Bytes feature_list;
  feature_list.u16(static_cast<unsigned>(features.size()));
  // The same scheme for features, whose tables take 4 bytes plus 2 per lookup. Three features with
  // one lookup each sit at 20, 26 and 32.
  off = 2 + 6 * static_cast<unsigned>(features.size());
  for (const Feature& f : features) {
    feature_list.tag(f.tag.c_str()).u16(off);
    off += 4 + 2 * static_cast<unsigned>(f.lookups.size());
  }
  for (const Feature& f : features) {
    feature_list.u16(0).u16(static_cast<unsigned>(f.lookups.size()));
    for (unsigned l : f.lookups) feature_list.u16(l);
  }

  Bytes lookup_list;
  lookup_list.u16(static_cast<unsigned>(lookups.size()));
  // Lookup records are bare 2-byte offsets without a tag. Four 6-byte lookups therefore start at
  // 10, 16, 22 and 28.
  off = 2 + 2 * static_cast<unsigned>(lookups.size());
  for (const auto& l : lookups) {
    lookup_list.u16(off);
    off += static_cast<unsigned>(l.size());
  }
  for (const auto& l : lookups) lookup_list.raw(l);

  Bytes t;
  // The header takes 10 bytes: a 4-byte version and three 2-byte offsets in the order scripts,
  // features, lookups.
  const unsigned sl = 10, fl = sl + static_cast<unsigned>(script_list.size());
  const unsigned ll = fl + static_cast<unsigned>(feature_list.size());
  t.u32(0x00010000)
      .u16(sl)
      .u16(fl)
      .u16(ll)
      .raw(script_list.v)
      .raw(feature_list.v)
      .raw(lookup_list.v);
  return t.v;
}

// A lookup with a subtable count of zero, 6 bytes long: enough where a test looks at which lookups
// are chosen and not at what they do.
std::vector<uint8_t> plain_lookup(unsigned type, unsigned flag = 0) {
  Bytes b;
  b.u16(type).u16(flag).u16(0);
  return b.v;
}

// Offsets are absolute, so the table is placed at a non-zero offset.
LookupSet select_at(std::vector<uint8_t> t, bool gpos = false) {
  // The filler is not zero, so a reader that forgot to add the base of 8 would meet 0xEEEE instead
  // of a harmless-looking empty table.
  std::vector<uint8_t> data(8, 0xEE);
  data.insert(data.end(), t.begin(), t.end());
  // The array order is the preference order: thai before latn before DFLT. The feature array
  // merely names what is wanted, and kern is left out of it.
  const uint32_t scripts[] = {make_tag("thai"), make_tag("latn"), make_tag("DFLT")};
  const uint32_t features[] = {make_tag("liga"), make_tag("ccmp")};
  // `data` is gone once this returns. Callers can use the types, flags and absolute offsets held
  // in the set, but have no bytes left to apply a lookup to.
  return select_lookups(data.data(), data.size(), 8, gpos, scripts, features);
}

TEST(SelectLookups, ScriptPreferenceIgnoresRecordOrder) {
  // Feature 0 leads to lookup 1, feature 1 to lookup 2 and feature 2 to lookup 3. The numbers
  // differ on purpose of the test, so a feature index mistaken for a lookup index shows up. Lookup
  // 0 belongs to no feature.
  const std::vector<Feature> features{{"liga", {1}}, {"ccmp", {2}}, {"kern", {3}}};
  const std::vector<std::vector<uint8_t>> lookups(4, plain_lookup(1));
  struct Case {
    const char* name;
    std::vector<Script> scripts;
    std::vector<uint16_t> selected;
  };
  // One script is picked and the choice is final: a thai record without a default language system
  // gives nothing, even with latn present. In the DFLT case feature 2 is kern, which is not
  // wanted, so lookup 1 alone remains. In the last case features 1, 0, 1, 0 yield lookups 2, 1, 2,
  // 1, which are sorted and merged to 1, 2.
  const Case cases[] = {
      {"thai wins over an earlier latn", {{"latn", {0}}, {"thai", {1}}}, {2}},
      {"DFLT when neither thai nor latn", {{"DFLT", {0, 2}}, {"cyrl", {1}}}, {1}},
      {"no usable script", {{"cyrl", {0, 1}}}, {}},
      {"no default language system", {{"thai", {}, 0xFFFF, false}, {"latn", {0}}}, {}},
      {"required feature appended", {{"thai", {0}, 1}}, {1, 2}},
      {"features twice, lookups once, ascending", {{"thai", {1, 0, 1, 0}}}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LookupSet set = select_at(layout_table(c.scripts, features, lookups));
    EXPECT_EQ(set.selected, c.selected);
    // With a selection the whole table of four is loaded, unselected lookups included, so that
    // indices stay valid; with none, nothing is loaded.
    EXPECT_EQ(set.lookups.size(), c.selected.empty() ? 0u : 4u);
  }
  // A single byte cannot hold even the version field, and the result must be an empty set.
  const uint8_t none[] = {0};
  EXPECT_TRUE(select_lookups(none, 1, 0, false, SCRIPT_PREFERENCE, GSUB_FEATURES).lookups.empty());
}

TEST(SelectLookups, ExtensionLookupsAreUnwrappedAndFilterSetsRead) {
  // GSUB extension (type 7) with two wrapped subtables of type 4; then a lookup
  // with UseMarkFilteringSet and set 3 after its subtable offsets.
  Bytes ext;
  // The 6-byte header and two offsets end at byte 10, where the first extension record begins. A
  // record takes 8 bytes (format, wrapped type, 32-bit offset), which puts the second at 18.
  ext.u16(7).u16(0).u16(2).u16(10).u16(18);  // header, two records
  ext.u16(1).u16(4).u32(100);                // record at +10
  // The first record decides the type of the whole lookup: it stays 4, and this subtable is kept
  // although it says 6.
  ext.u16(1).u16(6).u32(200);                // second record names another type
  Bytes filtered;
  // Flag 0x0018 combines 0x0010, which announces a filter set, with 0x0008, ignore marks. The set
  // index is read from right behind the offset array, here byte 8.
  filtered.u16(1).u16(0x0018).u16(1).u16(8).u16(3);
  const std::vector<Feature> features{{"liga", {0, 1}}};
  const auto t = layout_table({{"latn", {0}}}, features, {ext.v, filtered.v});
  const LookupSet set = select_at(t);
  ASSERT_EQ(set.lookups.size(), 2u);
  const Lookup& e = set.lookups[0];
  EXPECT_EQ(e.lookup_type, 4);
  ASSERT_EQ(e.subtables.size(), 2u);
  // The LookupList sits at 10 + script list + feature list inside the table,
  // which itself starts at 8; the records are at +10 and +18 of the lookup.
  const uint64_t lookup_at = e.subtables[0] - 10 - 100;
  // An extension offset counts from its own record and not from the lookup. Here the lookup starts
  // at byte 60 of the buffer, so the subtables are at 60 + 10 + 100 = 170 and 60 + 18 + 200 = 278.
  EXPECT_EQ(e.subtables[1], lookup_at + 18 + 200);
  EXPECT_FALSE(e.use_mark_filter);
  const Lookup& f = set.lookups[1];
  EXPECT_TRUE(f.use_mark_filter);
  EXPECT_EQ(f.mark_filter_set, 3);
  EXPECT_EQ(f.lookup_flag, 0x0018);
}

TEST(SelectLookups, HostileCountsStayBounded) {
  // Every count reads 65535 while the table holds a few bytes: the reads past
  // the end give 0, and loading still ends promptly with bounded memory.
  Bytes t;
  // All three header offsets are 10, so the same bytes serve as script, feature and lookup list,
  // with a count of 65535.
  t.pad_to(4).u32(0x00010000).u16(10).u16(10).u16(10).u16(0xFFFF);
  for (int i = 0; i < 8; ++i) t.tag("DFLT").u16(0xFFFF);
  const uint32_t scripts[] = {make_tag("DFLT")};
  // A tag read past the end comes back as 0, so listing 0 as a wanted feature makes such phantom
  // records match too.
  const uint32_t features[] = {make_tag("DFLT"), 0};
  const LookupSet set = select_lookups(t.v.data(), t.size(), 4, false, scripts, features);
  uint64_t subtables = 0;
  for (const Lookup& l : set.lookups) subtables += l.subtables.size();
  // The bound of 16384 applies to the sum over the lookups, not to one lookup by itself.
  EXPECT_LE(subtables, uint64_t{1} << 14);
}

TEST(SelectLookups, MapsStopAtTheirLimitWhateverTheSubtableCount) {
  // One lookup of 16384 subtables sharing a Coverage that lists one glyph
  // 65535 times: each reads the whole list, so only the first few may build maps.
  Bytes t;
  // The lists sit at 10, 30 and 50 from the table start at 4. The script part fills its 20 bytes
  // exactly, while the feature part needs padding before the lookup list.
  t.pad_to(4).u32(0x00010000).u16(10).u16(30).u16(50);
  t.u16(1).tag("DFLT").u16(8).u16(4).u16(0);         // ScriptList, Script
  t.u16(0).u16(0xFFFF).u16(1).u16(0);                // default LangSys: feature 0
  t.u16(1).tag("ccmp").u16(8).u16(0).u16(1).u16(0);  // FeatureList, Feature: lookup 0
  t.pad_to(4 + 50).u16(1).u16(4);                    // LookupList
  constexpr unsigned SUBTABLES = 1u << 14;
  t.u16(1).u16(0).u16(SUBTABLES);
  // Each offset is 6 + 2 * 16384 = 32774, just behind the offset array. It fits in 16 bits, and
  // all subtables are the same bytes.
  for (unsigned k = 0; k < SUBTABLES; ++k) t.u16(6 + 2 * SUBTABLES);
  // The Coverage follows the 6-byte substitution header. Without a limit, 16384 subtables times
  // 65535 glyphs would mean over a billion reads at load.
  t.u16(2).u16(6).u16(0).u16(1).u16(0xFFFF);  // single substitution, its Coverage
  for (unsigned k = 0; k < 0xFFFF; ++k) t.u16(5);
  const uint32_t scripts[] = {make_tag("DFLT")};
  const uint32_t features[] = {make_tag("ccmp")};
  const LookupSet set = select_lookups(t.v.data(), t.size(), 4, false, scripts, features);
  ASSERT_EQ(set.lookups.size(), 1u);
  // There is one entry per subtable even when its map was not built; coverage_known tells the two
  // apart.
  ASSERT_EQ(set.lookups[0].maps.size(), SUBTABLES);
  size_t mapped = 0;
  for (const SubtableMaps& m : set.lookups[0].maps) mapped += m.coverage_known ? 1 : 0;
  // Both bounds matter: zero would mean that maps are not built at all, a large number that the
  // limit does not work.
  EXPECT_GT(mapped, 0u);
  EXPECT_LE(mapped, 64u);
}

TEST(Coverage, BothFormatsAndDamagedTables) {
  Bytes f1;
  f1.u16(1).u16(3).u16(5).u16(9).u16(40);
  Bytes f2;
  f2.u16(2).u16(2).u16(10).u16(12).u16(0).u16(20).u16(29).u16(3);
  Bytes cut;  // format 1 claiming 3 glyphs, only 1 present
  cut.u16(1).u16(3).u16(7);
  struct Case {
    const char* name;
    const Bytes* table;
    uint16_t glyph;
    bool found;
    uint64_t index;
  };
  // In format 2 the index is the range's start index plus the distance into it: glyph 25 gives 3 +
  // (25 - 20) = 8. The cut table reads as 7, 0, 0; the search begins at the middle entry, so glyph
  // 0 is found at index 1, and glyph 7 sends it to the right, away from the entry that holds 7.
  const Case cases[] = {
      {"f1 first", &f1, 5, true, 0},
      {"f1 last", &f1, 40, true, 2},
      {"f1 absent", &f1, 6, false, 0},
      {"f1 below", &f1, 0, false, 0},
      {"f2 range 1", &f2, 12, true, 2},
      {"f2 range 2", &f2, 25, true, 8},
      {"f2 gap", &f2, 15, false, 0},
      {"f2 above", &f2, 30, false, 0},
      {"cut: past the end reads 0", &cut, 0, true, 1},
      {"cut: search never reaches 7", &cut, 7, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CoverageHit h = coverage_index(c.table->v.data(), c.table->v.size(), 0, c.glyph);
    EXPECT_EQ(h.found, c.found);
    // The index has a meaning on a hit alone, so misses leave it unchecked.
    if (c.found) {
      EXPECT_EQ(h.index, c.index);
    }
  }
  // Read as format 1 this would list glyph 5, so the miss shows that the format number is checked.
  const uint8_t fmt3[] = {0, 3, 0, 1, 0, 5};
  EXPECT_FALSE(coverage_index(fmt3, sizeof fmt3, 0, 5).found);
  EXPECT_FALSE(coverage_index(f1.v.data(), f1.v.size(), 1000, 5).found);
}

// The maps built at load find what coverage_index finds for every glyph id,
// whatever state the table is in.
TEST(Coverage, MapsAgreeWithTheTableForEveryGlyph) {
  auto f1 = [](std::initializer_list<unsigned> glyphs) {
    Bytes b;
    b.u16(1).u16(static_cast<unsigned>(glyphs.size()));
    for (unsigned g : glyphs) b.u16(g);
    return b.v;
  };
  auto f2 = [](std::initializer_list<std::array<unsigned, 3>> ranges) {
    Bytes b;
    b.u16(2).u16(static_cast<unsigned>(ranges.size()));
    for (const auto& r : ranges) b.u16(r[0]).u16(r[1]).u16(r[2]);
    return b.v;
  };
  // `built` false means that the map is refused and callers must read the table. Range 10 to 20
  // from 65530 would reach index 65540, too large for a 16-bit entry; glyphs 1 and 60000 would
  // need a huge span for two entries. An unknown format still builds, as a map without hits.
  const struct {
    const char* name;
    std::vector<uint8_t> table;
    bool built;
  } cases[] = {
      {"ascending glyphs", f1({5, 9, 40, 41, 300}), true},
      {"unordered glyphs", f1({40, 5, 9, 300, 41}), true},
      {"repeated glyphs", f1({5, 9, 9, 9, 40}), true},
      {"glyphs cut short", {0, 1, 0, 3, 0, 7}, true},
      {"ordered ranges", f2({{10, 12, 0}, {20, 29, 3}, {100, 110, 13}}), true},
      {"ranges up to the last glyph id", f2({{65500, 65510, 0}, {65530, 65535, 11}}), true},
      {"unordered ranges", f2({{30, 40, 0}, {10, 12, 11}, {50, 60, 14}, {5, 6, 25}}), true},
      {"overlapping ranges", f2({{10, 30, 0}, {20, 40, 21}, {35, 50, 42}}), true},
      {"ranges sharing an end glyph", f2({{10, 20, 0}, {20, 30, 11}, {30, 31, 22}}), true},
      {"a range ending before it starts", f2({{10, 12, 0}, {30, 20, 3}, {40, 41, 4}}), true},
      {"indices past 16 bits", f2({{10, 20, 65530}}), false},
      {"far too sparse", f1({1, 60000}), false},
      {"unknown format", {0, 3, 0, 1, 0, 5}, true},
  };
  for (const auto& c : cases) {
    // A new allowance per table, large enough that a refusal here is due to the table's shape and
    // not to earlier work.
    uint64_t work = uint64_t{1} << 20;
    GlyphMap map;
    EXPECT_EQ(build_coverage_map(c.table.data(), c.table.size(), 0, work, map), c.built) << c.name;
    if (!c.built) continue;
    // The counter is wider than a glyph id because a 16-bit one would wrap from 65535 to 0 and the
    // loop would not end.
    for (uint32_t g = 0; g <= 0xFFFF; ++g) {
      const CoverageHit hit = coverage_index(c.table.data(), c.table.size(), 0, uint16_t(g));
      // Maps store the index plus one, leaving 0 free for "not covered"; the first covered glyph
      // is stored as 1.
      const uint16_t want = hit.found ? static_cast<uint16_t>(hit.index + 1) : 0;
      if (map.at(uint16_t(g)) != want) {
        ADD_FAILURE() << c.name << ": glyph " << g << " maps to " << map.at(uint16_t(g))
                      << ", the table says " << want;
        // One report per table is enough; a broken map could otherwise print thousands.
        break;
      }
    }
  }
}

TEST(ClassDef, BothFormatsAndAbsence) {
  std::vector<uint8_t> data(2, 0);  // offset 0 is "absent", so tables start at 2
  Bytes f1;
  f1.u16(1).u16(10).u16(3).u16(4).u16(5).u16(6);
  Bytes f2;
  f2.u16(2).u16(2).u16(20).u16(22).u16(7).u16(30).u16(30).u16(8);
  // The first table takes 12 bytes, so the second starts at 14.
  const uint64_t o1 = 2, o2 = 2 + f1.size();
  data.insert(data.end(), f1.v.begin(), f1.v.end());
  data.insert(data.end(), f2.v.begin(), f2.v.end());
  struct Case {
    uint64_t table;
    uint16_t glyph, cls;
  };
  // Glyphs outside the listed ones have class 0, the same answer as for an absent table. The cases
  // sit on both sides of the ends: 9 and 13 around format 1's range of 10 to 12, 23 and 31 just
  // after a range.
  const Case cases[] = {{o1, 9, 0},  {o1, 10, 4}, {o1, 12, 6}, {o1, 13, 0}, {o2, 21, 7},
                        {o2, 23, 0}, {o2, 30, 8}, {o2, 31, 0}, {0, 10, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(class_def_lookup(data.data(), data.size(), c.table, c.glyph), c.cls)
        << c.table << " " << c.glyph;
  // A format 1 range that wraps past 65535 is empty.
  Bytes wrap;
  // The leading zero word keeps the table away from offset 0, which means absent.
  wrap.u16(0).u16(1).u16(65535).u16(2).u16(9).u16(9);
  EXPECT_EQ(class_def_lookup(wrap.v.data(), wrap.v.size(), 2, 65535), 0);
}

// The maps built at load answer as the ClassDef does for every glyph id,
// whatever state the table is in.
TEST(ClassDef, MapsAgreeWithTheTableForEveryGlyph) {
  auto f2 = [](std::initializer_list<std::array<unsigned, 3>> ranges) {
    Bytes b;
    b.u16(0).u16(2).u16(static_cast<unsigned>(ranges.size()));
    for (const auto& r : ranges) b.u16(r[0]).u16(r[1]).u16(r[2]);
    return b.v;
  };
  Bytes f1, wrap, cut;
  f1.u16(0).u16(1).u16(10).u16(3).u16(4).u16(5).u16(6);
  wrap.u16(0).u16(1).u16(65535).u16(2).u16(9).u16(9);
  cut.u16(0).u16(1).u16(100).u16(50).u16(3);  // class array ends after one entry
  const struct {
    const char* name;
    std::vector<uint8_t> table;
  } cases[] = {
      {"format 1", f1.v},
      {"format 1 wrapping", wrap.v},
      {"format 1 cut short", cut.v},
      {"ordered ranges", f2({{20, 22, 7}, {30, 30, 8}, {65530, 65535, 2}})},
      {"unordered ranges", f2({{30, 40, 1}, {10, 12, 2}, {50, 60, 3}, {5, 6, 4}})},
      {"overlapping ranges", f2({{10, 30, 1}, {20, 40, 2}, {35, 50, 3}})},
      {"ranges sharing an end glyph", f2({{10, 20, 1}, {20, 30, 2}, {30, 31, 3}})},
      {"a range ending before it starts", f2({{10, 12, 1}, {30, 20, 2}, {40, 41, 3}})},
      {"more ranges than bytes",
       [&] {
         std::vector<uint8_t> t = f2({{10, 12, 1}, {20, 22, 2}});
         // Bytes 0 and 1 are the padding, 2 and 3 the format, so byte 5 is the low half of the
         // range count.
         t[5] = 9;  // nine records claimed, two present
         return t;
       }()},
      {"unknown format", {0, 0, 0, 3, 0, 1, 0, 5, 0, 6, 0, 1}},
  };
  for (const auto& c : cases) {
    uint64_t work = uint64_t{1} << 20;
    GlyphMap map;
    // Unlike coverage maps, none of these tables may be refused, hence the assertion before the
    // comparison.
    ASSERT_TRUE(build_class_map(c.table.data(), c.table.size(), 2, work, map)) << c.name;
    for (uint32_t g = 0; g <= 0xFFFF; ++g) {
      // No shift by one here: class 0 already means "not listed", so the map holds the class
      // itself.
      const uint16_t want = class_def_lookup(c.table.data(), c.table.size(), 2, uint16_t(g));
      if (map.at(uint16_t(g)) != want) {
        ADD_FAILURE() << c.name << ": glyph " << g << " maps to " << map.at(uint16_t(g))
                      << ", the table says " << want;
        break;
      }
    }
  }
  // Past the work limit nothing is built and the caller reads the table.
  uint64_t work = 2;
  GlyphMap map;
  // Format 1 with three glyphs needs more than the two units of work allowed.
  EXPECT_FALSE(build_class_map(f1.v.data(), f1.v.size(), 2, work, map));
  EXPECT_TRUE(map.values.empty());
}

TEST(ValueRecord, FieldsAndLengths) {
  Bytes b;
  b.i16(-5).i16(7).i16(300).i16(11).u16(1).u16(2).u16(3).u16(4);
  const uint8_t* d = b.v.data();
  const size_t n = b.v.size();
  // Bits 0 and 2 ask for x placement and x advance. Fields absent from the format take no space,
  // so the advance is the second value in the data, 7, and the length is 2 * 2 = 4.
  const ValueRecord xa = read_value_record(d, n, 0, 0x0005);
  EXPECT_EQ(xa.length, 4u);
  EXPECT_EQ(xa.x_placement, -5.0f);
  EXPECT_EQ(xa.x_advance, 7.0f);
  EXPECT_EQ(xa.y_placement, 0.0f);
  const ValueRecord all = read_value_record(d, n, 0, 0x00FF);
  // Eight fields of 2 bytes: the y advance and the device offsets count in the length, so that the
  // next record is found.
  EXPECT_EQ(all.length, 16u);
  EXPECT_EQ(all.x_placement, -5.0f);
  EXPECT_EQ(all.y_placement, 7.0f);
  EXPECT_EQ(all.x_advance, 300.0f);
  EXPECT_EQ(read_value_record(d, n, 0, 0xFF08).length, 2u);  // high bits ignored
  // Two bytes remain, enough for the first field; the other two lie past the end and read as 0.
  const ValueRecord past = read_value_record(d, n, n - 2, 0x0007);
  EXPECT_EQ(past.y_placement, 0.0f);
  const Anchor a = read_anchor(d, n, 0);  // format field ignored
  EXPECT_EQ(a.x, 7.0f);
  EXPECT_EQ(a.y, 300.0f);
}

TEST(SkipGlyph, FlagsFilterSetsAndAttachmentType) {
  // A face whose GDEF has one mark glyph set covering glyph 50.
  Face face;
  Bytes sets;
  // The set's 32-bit offset of 8 counts from the sets table at 4, which puts its Coverage at byte
  // 12.
  sets.pad_to(4).u16(1).u16(1).u32(8).u16(1).u16(1).u16(50);
  face.font.data = sets.v;
  face.gdef_mark_glyph_sets_def = 4;
  struct Case {
    const char* name;
    uint8_t cls;
    uint16_t mark_class, glyph, flag;
    bool filter;
    uint16_t set;
    bool skipped;
  };
  // Flags 0x0002, 0x0004 and 0x0008 drop bases, ligatures and marks; the high byte asks for one
  // attachment class. A mark must pass both tests: with 0x0210, glyph 50 is in the set but has
  // class 1 instead of 2, so it is skipped.
  const Case cases[] = {
      {"base kept", 1, 0, 1, 0x0004 | 0x0008, false, 0, false},
      {"base ignored", 1, 0, 1, 0x0002, false, 0, true},
      {"ligature ignored", 2, 0, 1, 0x0004, false, 0, true},
      {"mark ignored", 3, 0, 1, 0x0008, false, 0, true},
      {"mark in filter set", 3, 0, 50, 0x0010, true, 0, false},
      {"mark outside filter set", 3, 0, 51, 0x0010, true, 0, true},
      {"filter set index too high", 3, 0, 50, 0x0010, true, 1, true},
      {"in set but wrong attach type", 3, 1, 50, 0x0210, true, 0, true},
      {"attach type 2, mark class 0", 3, 0, 7, 0x0200, false, 0, true},
      {"attach type matches", 3, 2, 7, 0x0200, false, 0, false},
      {"component never", 4, 0, 7, 0x00FF, false, 0, false},
      {"right-to-left has no effect", 1, 0, 7, 0x0001, false, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(skip_glyph(face, c.cls, c.mark_class, c.glyph, c.flag, c.filter, c.set), c.skipped)
        << c.name;
  // A face without mark glyph sets has nothing to look the glyph up in, so the mark counts as
  // outside the set.
  Face no_sets;
  EXPECT_TRUE(skip_glyph(no_sets, 3, 0, 50, 0x0010, true, 0));
}

TEST(MatchGlyphOrClass, GlyphsClassesAndTheWildcard) {
  Bytes cd;
  cd.u16(0).u16(1).u16(10).u16(2).u16(5).u16(6);
  // The first field is the rule format: 1 compares glyph ids, 2 compares classes from the ClassDef
  // at offset 2, where glyph 10 has class 5.
  const RuleContext glyphs{1, cd.v.data(), cd.v.size(), 2};
  const RuleContext classes{2, cd.v.data(), cd.v.size(), 2};
  EXPECT_TRUE(match_glyph_or_class(glyphs, 10, 10));
  EXPECT_FALSE(match_glyph_or_class(glyphs, 10, 5));
  EXPECT_TRUE(match_glyph_or_class(classes, 10, 5));
  // Glyph 99 is not in the ClassDef and thus has class 0, which a rule can ask for like another
  // class.
  EXPECT_TRUE(match_glyph_or_class(classes, 99, 0));
  EXPECT_TRUE(match_glyph_or_class(classes, 99, ANY_GLYPH));
}

}  // namespace
