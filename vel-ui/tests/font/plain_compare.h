// Checks that the glyph maps load builds change nothing: a face is shaped and
// its lookups applied once as loaded and once after drop_built_maps, and every
// glyph, position, step result and remaining budget must agree exactly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "font/mod.h"
#include "font/ot.h"
#include "font/shape.h"

namespace vel::ui::testing {

// Floats equal to the bit, so NaN from a face without units per em compares too.
inline bool same(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

inline void expect_same_slots(const std::vector<GlyphSlot>& fast,
                              const std::vector<GlyphSlot>& plain, const std::string& where) {
  ASSERT_EQ(fast.size(), plain.size()) << where;
  for (size_t k = 0; k < fast.size(); ++k) {
    const GlyphSlot &f = fast[k], &p = plain[k];
    EXPECT_TRUE(f.glyph == p.glyph && f.glyph_class == p.glyph_class &&
                f.mark_class == p.mark_class && f.cluster == p.cluster &&
                same(f.advance, p.advance) && same(f.x_offset, p.x_offset) &&
                same(f.y_offset, p.y_offset) && f.attached.has_value() == p.attached.has_value())
        << where << " slot " << k;
    if (f.attached && p.attached) {
      EXPECT_TRUE(f.attached->base == p.attached->base &&
                  same(f.attached->attach_dx, p.attached->attach_dx) &&
                  same(f.attached->attach_dy, p.attached->attach_dy))
          << where << " slot " << k;
    }
  }
}

// Shapes every text in both weights through four copies of `face`, and runs
// every lookup of both tables at every start of `glyphs`.
inline void expect_maps_change_nothing(const Face& face, const std::vector<std::string>& texts,
                                       const std::vector<uint16_t>& glyphs,
                                       const std::string& label) {
  Face plain = face;
  drop_built_maps(plain);
  FontSet fast_set, plain_set;
  fast_set.faces.assign(4, face);
  plain_set.faces.assign(4, plain);
  for (const std::string& text : texts) {
    for (bool bold : {false, true}) {
      const std::string where = label + " \"" + text + "\"";
      const std::vector<ShapedGlyph> f = shape_glyphs(fast_set, text, bold);
      const std::vector<ShapedGlyph> p = shape_glyphs(plain_set, text, bold);
      ASSERT_EQ(f.size(), p.size()) << where;
      for (size_t k = 0; k < f.size(); ++k)
        EXPECT_TRUE(f[k].glyph == p[k].glyph && same(f[k].advance, p[k].advance) &&
                    same(f[k].x_offset, p[k].x_offset) && same(f[k].y_offset, p[k].y_offset) &&
                    f[k].cluster == p[k].cluster)
            << where << " glyph " << k;
      const ShapeStyle style{13.0f, bold, 0.75f};
      const ShapedRun fr = shape_uncached(fast_set, text, style);
      const ShapedRun pr = shape_uncached(plain_set, text, style);
      ASSERT_EQ(fr.glyphs.size(), pr.glyphs.size()) << where;
      EXPECT_TRUE(same(fr.width, pr.width)) << where;
      for (size_t k = 0; k < fr.glyphs.size(); ++k)
        EXPECT_TRUE(fr.glyphs[k].face == pr.glyphs[k].face &&
                    fr.glyphs[k].glyph == pr.glyphs[k].glyph &&
                    same(fr.glyphs[k].x, pr.glyphs[k].x) && same(fr.glyphs[k].y, pr.glyphs[k].y))
            << where << " placed glyph " << k;
    }
  }
  for (bool gpos : {false, true}) {
    const LookupSet& fast_lookups = gpos ? face.gpos : face.gsub;
    const LookupSet& plain_lookups = gpos ? plain.gpos : plain.gsub;
    for (size_t i = 0; i < fast_lookups.lookups.size(); ++i) {
      for (size_t start = 0; start < glyphs.size(); ++start) {
        std::vector<GlyphSlot> fb(glyphs.size()), pb(glyphs.size());
        for (size_t k = 0; k < glyphs.size(); ++k) {
          fb[k].cluster = pb[k].cluster = k;
          set_slot_glyph(face, fb[k], glyphs[k]);
          set_slot_glyph(plain, pb[k], glyphs[k]);
        }
        LookupBudget fbud = LookupBudget::for_run(glyphs.size()), pbud = fbud;
        const ApplyResult fr =
            apply_lookup(face, fast_lookups, fast_lookups.lookups[i], fb, start, 0, fbud);
        const ApplyResult pr =
            apply_lookup(plain, plain_lookups, plain_lookups.lookups[i], pb, start, 0, pbud);
        const std::string where = label + (gpos ? " GPOS " : " GSUB ") + std::to_string(i) +
                                  " at " + std::to_string(start);
        EXPECT_EQ(fr.applied, pr.applied) << where;
        if (fr.applied && pr.applied) {
          EXPECT_EQ(fr.next, pr.next) << where;
        }
        EXPECT_EQ(fbud.steps, pbud.steps) << where;
        expect_same_slots(fb, pb, where);
      }
    }
  }
}

// The pass over the buffer as shaping first ran it: every glyph the lookup
// does not ignore is tried, with no lookup passed over whole.
inline void apply_selected_plainly(const Face& face, const LookupSet& set,
                                   std::vector<GlyphSlot>& buf, LookupBudget& budget) {
  for (uint16_t index : set.selected) {
    if (index >= set.lookups.size() || buf.empty()) continue;
    const Lookup& lk = set.lookups[index];
    uint64_t k = 0;
    while (k < buf.size()) {
      if (skip_slot(face, buf[k], lk)) {
        ++k;
        continue;
      }
      const ApplyResult r = apply_lookup(face, set, lk, buf, k, 0, budget);
      k = r.applied ? std::max(r.next, k + 1) : k + 1;
    }
  }
}

// apply_selected against the plain pass on the face read alone, with the full
// budget and with every smaller one, so the budget also runs out at every
// step of the passes: the same buffer and the same steps left every time.
inline void expect_passes_spend_as_before(const Face& face, const std::vector<uint16_t>& glyphs,
                                          const std::string& label) {
  Face plain = face;
  drop_built_maps(plain);
  for (bool gpos : {false, true}) {
    const LookupSet& fast_set = gpos ? face.gpos : face.gsub;
    const LookupSet& plain_set = gpos ? plain.gpos : plain.gsub;
    std::vector<GlyphSlot> start(glyphs.size());
    for (size_t k = 0; k < glyphs.size(); ++k) {
      start[k].cluster = k;
      set_slot_glyph(plain, start[k], glyphs[k]);
    }
    const LookupBudget full = LookupBudget::for_run(glyphs.size());
    LookupBudget spent = full;
    std::vector<GlyphSlot> probe = start;
    apply_selected_plainly(plain, plain_set, probe, spent);
    const uint64_t used = full.steps - spent.steps;
    // Every budget up to what the passes use; for a hostile font that uses
    // far more, the first and last few dozen and some between.
    std::vector<uint64_t> budgets;
    for (uint64_t s = 0; s <= used; ++s) {
      if (used > 1024 && s == 48) {
        for (uint64_t k = 1; k < 16; ++k) budgets.push_back(48 + (used - 96) * k / 16);
        s = used - 48;
      }
      budgets.push_back(s);
    }
    budgets.push_back(full.steps);
    for (uint64_t steps : budgets) {
      LookupBudget fb{steps, full.max_slots}, pb = fb;
      std::vector<GlyphSlot> fbuf = start, pbuf = start;
      apply_selected(face, fast_set, fbuf, fb);
      apply_selected_plainly(plain, plain_set, pbuf, pb);
      const std::string where =
          label + (gpos ? " GPOS" : " GSUB") + " with " + std::to_string(pb.steps) + " steps";
      ASSERT_EQ(fb.steps, pb.steps) << where << " (from " << steps << ")";
      expect_same_slots(fbuf, pbuf, where);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace vel::ui::testing
