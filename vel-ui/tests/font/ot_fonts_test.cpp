// Lookup application on small fonts built by make_ot_fonts.py: every lookup
// type and format shaping handles, lookup flags, mark filtering sets,
// extension lookups, nesting depth, and hostile lookup graphs.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "font/mod.h"
#include "font/ot.h"
#include "font/shape.h"
#include "plain_compare.h"

namespace {

using namespace vel::ui;

// Glyph order of make_ot_fonts.py.
enum G : uint16_t {
  notdef,
  a,
  b,
  c,
  d,
  e,
  f,
  i,
  l,
  w,
  x,
  y,
  z,
  X,
  W,
  f_i,
  f_f_i,
  acute,
  grave,
  dotbelow
};
// Lookup order of its feature file.
enum GsubLookup {
  SINGLE_DELTA,
  SINGLE_LIST,
  MULTIPLE,
  LIGATURE,
  LIG_XYZ,
  W_TO_W,
  CONTEXT,
  CHAINED,
  EXTENDED,
  FILTERED,
  MARK_TO_GRAVE,
  CALLS_ON_MARK,
  STEPS_OVER_MARKS
};
enum GposLookup {
  SINGLE_POS1,
  SINGLE_POS2,
  PAIR_GLYPHS,
  PAIR_CLASSES,
  MARK_BASE,
  MARK_MARK,
  ADD,
  CYCLE,
  CHAINED_POS
};

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

Face load(const std::string& name) {
  FaceResult r = load_face(read_file(std::string(VEL_OT_FONT_DIR) + "/" + name));
  EXPECT_TRUE(r.ok()) << name;
  return r.ok() ? std::move(r.value()) : Face{};
}

std::vector<GlyphSlot> buffer(const Face& face, std::initializer_list<uint16_t> glyphs) {
  std::vector<GlyphSlot> buf;
  for (uint16_t g : glyphs) {
    GlyphSlot s;
    s.cluster = buf.size();
    set_slot_glyph(face, s, g);
    buf.push_back(s);
  }
  return buf;
}

std::vector<uint16_t> glyphs(const std::vector<GlyphSlot>& buf) {
  std::vector<uint16_t> out;
  for (const GlyphSlot& s : buf) out.push_back(s.glyph);
  return out;
}

ApplyResult run(const Face& face, bool gpos, int lookup, std::vector<GlyphSlot>& buf,
                uint64_t start) {
  const LookupSet& set = gpos ? face.gpos : face.gsub;
  LookupBudget budget = LookupBudget::for_run(buf.size());
  return apply_lookup(face, set, set.lookups.at(lookup), buf, start, 0, budget);
}

uint16_t subtable_format(const Face& face, const LookupSet& set, int lookup) {
  return read_u16(face.font.bytes(), face.font.size(), set.lookups.at(lookup).subtables.at(0));
}

struct SubstCase {
  const char* name;
  int lookup;
  std::vector<uint16_t> in;
  uint64_t start;
  bool applied;
  uint64_t next;
  std::vector<uint16_t> out;
};

class Fonts : public ::testing::TestWithParam<int> {
 protected:
  Face face = load("ot_ctx" + std::to_string(GetParam()) + ".ttf");
};

TEST_P(Fonts, Substitutions) {
  const SubstCase cases[] = {
      {"single by delta", SINGLE_DELTA, {a}, 0, true, 1, {b}},
      {"single by list", SINGLE_LIST, {a, c, d}, 1, true, 2, {a, d, d}},
      {"single: not covered", SINGLE_LIST, {a}, 0, false, 0, {a}},
      {"multiple into three", MULTIPLE, {c, e, c}, 1, true, 4, {c, x, y, z, c}},
      {"multiple into none", MULTIPLE, {c, w, c}, 1, true, 1, {c, c}},
      {"ligature over a skipped mark", LIGATURE, {f, f, acute, i}, 0, true, 1, {f_f_i, acute}},
      {"second ligature of the set", LIGATURE, {f, i}, 0, true, 1, {f_i}},
      {"no ligature matches", LIGATURE, {f, f}, 0, false, 0, {f, f}},
      {"context: nested ligature moves later inputs",
       CONTEXT,
       {x, y, z, w, a},
       0,
       true,
       2,
       {X, W, a}},
      {"context: input incomplete", CONTEXT, {x, y, z}, 0, false, 0, {x, y, z}},
      {"chained with backtrack and lookahead", CHAINED, {l, c, d, z}, 1, true, 3, {l, d, c, z}},
      {"chained: no backtrack", CHAINED, {c, d, z}, 0, false, 0, {c, d, z}},
      {"chained: no lookahead", CHAINED, {l, c, d}, 1, false, 0, {l, c, d}},
      {"chained: a mark breaks the input",
       CHAINED,
       {l, c, acute, d, z},
       1,
       false,
       0,
       {l, c, acute, d, z}},
      {"extension unwrapped", EXTENDED, {y}, 0, true, 1, {z}},
      {"filter set: other marks skipped", FILTERED, {f, acute, i}, 0, true, 1, {f_i, acute}},
      {"filter set: its marks block", FILTERED, {f, grave, i}, 0, false, 0, {f, grave, i}},
      // The called lookup's own flags decide whether a record reaches its glyph.
      {"nested lookup ignoring the mark it is called on",
       CALLS_ON_MARK,
       {a, acute},
       0,
       true,
       2,
       {b, acute}},
      // The context lookup's flags decide how its input steps.
      {"context stepping over a mark", STEPS_OVER_MARKS, {c, acute, d}, 0, true, 3, {d, acute, c}},
  };
  for (const SubstCase& t : cases) {
    SCOPED_TRACE(t.name);
    std::vector<GlyphSlot> buf;
    for (uint16_t g : t.in) {
      GlyphSlot s;
      s.cluster = 7;
      set_slot_glyph(face, s, g);
      buf.push_back(s);
    }
    const ApplyResult r = run(face, false, t.lookup, buf, t.start);
    EXPECT_EQ(r.applied, t.applied);
    if (t.applied) {
      EXPECT_EQ(r.next, t.next);
    }
    EXPECT_EQ(glyphs(buf), t.out);
    for (const GlyphSlot& s : buf) {
      // Replaced glyphs take their own classes; the rest of the slot stays.
      EXPECT_EQ(s.glyph_class, s.glyph >= acute ? 3 : s.glyph >= f_i ? 2 : 1) << s.glyph;
      EXPECT_EQ(s.cluster, 7u);
    }
  }
  EXPECT_EQ(subtable_format(face, face.gsub, SINGLE_DELTA), 1);
  EXPECT_EQ(subtable_format(face, face.gsub, SINGLE_LIST), 2);
  EXPECT_EQ(face.gsub.lookups[EXTENDED].lookup_type, 1);
  EXPECT_EQ(subtable_format(face, face.gsub, CONTEXT), GetParam());
  EXPECT_EQ(subtable_format(face, face.gsub, CHAINED), GetParam());
  EXPECT_EQ(face.gsub.lookups[CONTEXT].lookup_type, 5);
  EXPECT_EQ(face.gsub.lookups[CHAINED].lookup_type, 6);
}

TEST_P(Fonts, Positionings) {
  auto buf = buffer(face, {a, b});
  EXPECT_TRUE(run(face, true, SINGLE_POS1, buf, 0).applied);
  EXPECT_EQ(buf[0].advance, 10.0f);

  buf = buffer(face, {c});
  EXPECT_TRUE(run(face, true, SINGLE_POS2, buf, 0).applied);
  EXPECT_EQ(subtable_format(face, face.gpos, SINGLE_POS2), 2);
  EXPECT_EQ(buf[0].x_offset, 4.0f);
  EXPECT_EQ(buf[0].y_offset, 5.0f);
  EXPECT_EQ(buf[0].advance, 6.0f);

  // Pair by glyphs: with no second value the second glyph may start a pair.
  buf = buffer(face, {a, b});
  ApplyResult r = run(face, true, PAIR_GLYPHS, buf, 0);
  EXPECT_TRUE(r.applied);
  EXPECT_EQ(r.next, 1u);
  EXPECT_EQ(buf[0].advance, -30.0f);
  buf = buffer(face, {a, c});
  r = run(face, true, PAIR_GLYPHS, buf, 0);
  EXPECT_EQ(r.next, 2u);
  EXPECT_EQ(buf[0].advance, -10.0f);
  EXPECT_EQ(buf[1].x_offset, 5.0f);
  EXPECT_EQ(buf[1].y_offset, 6.0f);
  buf = buffer(face, {a, acute, b});  // the lookup sees marks
  EXPECT_FALSE(run(face, true, PAIR_GLYPHS, buf, 0).applied);
  buf = buffer(face, {a});
  EXPECT_FALSE(run(face, true, PAIR_GLYPHS, buf, 0).applied);

  // Pair by classes; class 0 of the second glyph still applies, with zeros.
  buf = buffer(face, {x, w});
  r = run(face, true, PAIR_CLASSES, buf, 0);
  EXPECT_EQ(subtable_format(face, face.gpos, PAIR_CLASSES), 2);
  EXPECT_TRUE(r.applied);
  EXPECT_EQ(r.next, 1u);
  EXPECT_EQ(buf[0].advance, -40.0f);
  buf = buffer(face, {y, a});
  EXPECT_TRUE(run(face, true, PAIR_CLASSES, buf, 0).applied);
  EXPECT_EQ(buf[0].advance, 0.0f);

  // Chained positioning.
  buf = buffer(face, {l, a, z});
  r = run(face, true, CHAINED_POS, buf, 1);
  EXPECT_TRUE(r.applied);
  EXPECT_EQ(r.next, 2u);
  EXPECT_EQ(buf[1].advance, 10.0f);
  EXPECT_EQ(subtable_format(face, face.gpos, CHAINED_POS), GetParam());
}

TEST_P(Fonts, MarkAttachment) {
  // Mark to base: the lookup ignores ligatures, yet the ligature is the base.
  auto buf = buffer(face, {f_i, acute});
  EXPECT_TRUE(run(face, true, MARK_BASE, buf, 1).applied);
  ASSERT_TRUE(buf[1].attached);
  EXPECT_EQ(buf[1].attached->base, 0u);
  EXPECT_EQ(buf[1].attached->attach_dx, 150.0f);
  EXPECT_EQ(buf[1].attached->attach_dy, 100.0f);
  // Other marks in between are passed over by class.
  buf = buffer(face, {a, dotbelow, acute});
  EXPECT_TRUE(run(face, true, MARK_BASE, buf, 2).applied);
  EXPECT_EQ(buf[2].attached->base, 0u);
  for (auto in : {buffer(face, {acute}), buffer(face, {a, b}), buffer(face, {c, acute})}) {
    EXPECT_FALSE(run(face, true, MARK_BASE, in, in.size() - 1).applied);
  }

  // Mark to mark, and its failure on a base.
  buf = buffer(face, {a, acute, grave});
  EXPECT_TRUE(run(face, true, MARK_MARK, buf, 2).applied);
  EXPECT_EQ(buf[2].attached->base, 1u);
  EXPECT_EQ(buf[2].attached->attach_dx, -10.0f);
  EXPECT_EQ(buf[2].attached->attach_dy, 380.0f);
  buf = buffer(face, {b, grave});
  EXPECT_FALSE(run(face, true, MARK_MARK, buf, 1).applied);
}

TEST_P(Fonts, NestingStopsAtDepthSeven) {
  // CYCLE calls itself, then ADD (+10), at every level: levels 0..6 run and
  // each calls ADD one level deeper, which runs only below depth 7.
  auto buf = buffer(face, {a});
  EXPECT_TRUE(run(face, true, CYCLE, buf, 0).applied);
  EXPECT_EQ(buf[0].advance, 60.0f);
  LookupBudget budget = LookupBudget::for_run(1);
  EXPECT_FALSE(apply_lookup(face, face.gpos, face.gpos.lookups[ADD], buf, 0, 7, budget).applied);
}

INSTANTIATE_TEST_SUITE_P(ContextFormats, Fonts, ::testing::Values(1, 2, 3));

FontSet four_of(const Face& face) {
  FontSet set;
  for (int k = 0; k < 4; ++k) {
    FaceResult r = load_face(face.font.data);
    set.faces.push_back(std::move(r.value()));
  }
  return set;
}

TEST(HostileFonts, GrowthAndFanOutStayBounded) {
  const FontSet set = four_of(load("ot_hostile.ttf"));
  // 24 lookups each doubling every a: the buffer stops at its cap.
  const std::vector<ShapedGlyph> grown = shape_glyphs(set, "a", false);
  EXPECT_LE(grown.size(), LookupBudget::for_run(1).max_slots);
  EXPECT_GE(grown.size(), LookupBudget::for_run(1).max_slots / 2);
  // A lookup calling itself twenty times per level would take 20^7 calls.
  const std::vector<ShapedGlyph> fan = shape_glyphs(set, "bb", false);
  ASSERT_EQ(fan.size(), 2u);
  EXPECT_GT(fan[0].advance, 0.0f);
}

// Every lookup type and format, the hostile lookup graphs and damaged copies:
// the maps built at load must agree with reading the tables.
TEST(GlyphMaps, AgreeWithTheTablesOnEveryLayoutFont) {
  const std::vector<std::string> texts = {"xyzw lcdz ffi\u0301 e a\u0300\u0301",
                                          "WXa xbcde fffi fi",
                                          "a\u0323\u0301\u0300 wz lx",
                                          "aaaa",
                                          "bb",
                                          "\u0301a\u0300",
                                          "ce c w c"};
  std::vector<uint16_t> every{f, f, i, acute, a, grave, dotbelow, x, y, z, W, X, l, c, d, z};
  for (uint16_t g = notdef; g <= dotbelow; ++g) every.push_back(g);
  every.push_back(0xFFFF);
  for (const char* name : {"ot_ctx1.ttf", "ot_ctx2.ttf", "ot_ctx3.ttf", "ot_hostile.ttf"})
    vel::ui::testing::expect_maps_change_nothing(load(name), texts, every, name);
  const std::vector<uint8_t> full = read_file(std::string(VEL_OT_FONT_DIR) + "/ot_ctx2.ttf");
  ASSERT_FALSE(full.empty());
  for (size_t cut = 0; cut < full.size(); cut += 7) {
    FaceResult r = load_face(
        std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
    if (r.ok())
      vel::ui::testing::expect_maps_change_nothing(r.value(), texts, every,
                                                   "cut at " + std::to_string(cut));
  }
}

// Passing over lookups no buffer glyph can start must spend the lookup budget
// as the plain pass does, also when it runs out part way; the glyphs are
// changed by every GSUB type, so the set of glyphs present goes stale.
TEST(GlyphMaps, PassesSpendTheBudgetAsBefore) {
  const std::vector<std::vector<uint16_t>> inputs = {
      {f, f, i, acute, a, grave, dotbelow, x, y, z, W, X, l, c, d, z},
      {x, y, z, w, l, c, d, z, f, f, i, a, b, b, e},
      {W, X, a, x, b, c, d, e, f, f, f, i},
      {a, dotbelow, acute, grave, w, z, l, x, c, e, c, w, c},
      {notdef, 0xFFFF, a, 0x8000, b},
      // x y z made by the multiple substitution alone, then joined into X.
      {e, f, i},
      {e, e, l, c, d, z}};
  for (const char* name : {"ot_ctx1.ttf", "ot_ctx2.ttf", "ot_ctx3.ttf", "ot_hostile.ttf"}) {
    // Their lookups belong to a feature shaping does not select: select all.
    Face face = load(name);
    for (LookupSet* set : {&face.gsub, &face.gpos}) {
      set->selected.clear();
      for (size_t k = 0; k < set->lookups.size(); ++k)
        set->selected.push_back(static_cast<uint16_t>(k));
    }
    // The hostile font spends its whole budget on any input: one is enough.
    const size_t count = std::string(name) == "ot_hostile.ttf" ? 1 : inputs.size();
    for (size_t k = 0; k < count; ++k)
      vel::ui::testing::expect_passes_spend_as_before(
          face, inputs[k], std::string(name) + " input " + std::to_string(k));
  }
}

TEST(HostileFonts, TruncatedFilesShapeWithoutFaults) {
  const std::vector<uint8_t> full = read_file(std::string(VEL_OT_FONT_DIR) + "/ot_ctx2.ttf");
  ASSERT_FALSE(full.empty());
  for (size_t cut = 0; cut < full.size(); cut += 3) {
    FaceResult r = load_face(
        std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
    if (!r.ok()) continue;
    FontSet set;
    for (int k = 0; k < 4; ++k)
      set.faces.push_back(std::move(load_face(r.value().font.data).value()));
    const std::vector<ShapedGlyph> out =
        shape_glyphs(set, "xyzw lcdz ffi\u0301 e a\u0300\u0301", cut % 2 == 0);
    EXPECT_FALSE(out.empty());
  }
}

}  // namespace
