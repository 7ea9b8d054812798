// OpenType layout: the GSUB/GPOS lookups a face selects when it loads, the
// small table readers lookup application calls per glyph (Coverage, ClassDef,
// ValueRecord, Anchor, the lookup-flag filter), and `apply_lookup`, which runs
// one lookup at one position of a glyph buffer.
//
// Every field is read with the bounded readers of ttf.h: a field past the end
// of the data reads 0, so damaged tables give fewer lookups, uncovered glyphs
// or zero adjustments, never a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "font/ttf.h"

namespace vel::ui {

struct Face;

// A table indexed by glyph id over [first, first + values.size()), read from
// the font once at load so the hot paths need no binary search. Glyphs
// outside it read `outside`.
struct GlyphMap {
  std::vector<uint16_t> values;
  uint16_t first = 0;

  uint16_t at(uint16_t glyph, uint16_t outside = 0) const {
    const uint32_t i = uint32_t{glyph} - first;
    return glyph >= first && i < values.size() ? values[i] : outside;
  }
};

// What load works out once per subtable for lookup application; a subtable
// whose maps were not built (work limit) reads the font as before.
struct SubtableMaps {
  // The Coverage the start glyph is checked against, as index + 1 (0: not
  // covered); meaningful only with `coverage_known`.
  GlyphMap coverage;
  bool coverage_known = false;
  // Mark attachment: the base (or first mark) Coverage, as index + 1;
  // meaningful only with `base_coverage_known`.
  GlyphMap base_coverage;
  bool base_coverage_known = false;
  // Context format 3: every Coverage of the rule, input first, then
  // lookahead, then backtrack, each as index + 1; meaningful only with
  // `rule_coverages_known`.
  std::vector<GlyphMap> rule_coverages;
  bool rule_coverages_known = false;
  // Pair adjustment format 2: both ClassDefs; meaningful only with `classes_known`.
  GlyphMap class1, class2;
  bool classes_known = false;
};

// One entry of a LookupList. Extension lookups are unwrapped: `subtables` are
// the wrapped subtables and `lookup_type` the type the first of them names.
struct Lookup {
  std::vector<uint64_t> subtables;  // absolute offsets
  bool use_mark_filter = false;     // lookupFlag USE_MARK_FILTERING_SET
  uint16_t mark_filter_set = 0;     // meaningful only with use_mark_filter
  uint16_t lookup_type = 0;
  uint16_t lookup_flag = 0;
  // One bit per glyph id some subtable could start at (its first Coverage),
  // up to the highest such id, so passes skip other glyphs without reading
  // the subtables. `starts_known` false: every glyph may start.
  std::vector<uint64_t> starts;
  bool starts_known = false;
  // Parallel to `subtables`, or empty when none were built.
  std::vector<SubtableMaps> maps;

  bool may_start(uint16_t glyph) const {
    if (!starts_known) return true;
    const size_t word = glyph >> 6;
    return word < starts.size() && ((starts[word] >> (glyph & 63)) & 1) != 0;
  }
};

// The lookups of one table of one face. Empty for an absent table or one
// without a usable script or default language system.
struct LookupSet {
  std::vector<Lookup> lookups;     // the whole LookupList: context rules may call any entry
  std::vector<uint16_t> selected;  // lookups of the wanted features, ascending, each once
  bool is_gpos = false;
};

// Script preference and the features shaping applies, as the font set uses them.
inline constexpr uint32_t SCRIPT_PREFERENCE[] = {make_tag("thai"), make_tag("latn"),
                                                 make_tag("DFLT")};
inline constexpr uint32_t GSUB_FEATURES[] = {make_tag("ccmp"), make_tag("locl"), make_tag("liga"),
                                             make_tag("rlig")};
inline constexpr uint32_t GPOS_FEATURES[] = {make_tag("kern"), make_tag("mark"), make_tag("mkmk"),
                                             make_tag("dist"), make_tag("abvm"), make_tag("blwm")};

// Lookup types; the others of each table are not applied.
inline constexpr uint16_t GSUB_SINGLE = 1;
inline constexpr uint16_t GSUB_MULTIPLE = 2;
inline constexpr uint16_t GSUB_LIGATURE = 4;
inline constexpr uint16_t GSUB_CONTEXT = 5;
inline constexpr uint16_t GSUB_CHAINED_CONTEXT = 6;
inline constexpr uint16_t GSUB_EXTENSION = 7;
inline constexpr uint16_t GPOS_SINGLE = 1;
inline constexpr uint16_t GPOS_PAIR = 2;
inline constexpr uint16_t GPOS_MARK_TO_BASE = 4;
inline constexpr uint16_t GPOS_MARK_TO_MARK = 6;
inline constexpr uint16_t GPOS_CONTEXT = 7;
inline constexpr uint16_t GPOS_CHAINED_CONTEXT = 8;
inline constexpr uint16_t GPOS_EXTENSION = 9;

// lookupFlag bits; the high byte is the mark attachment class to keep.
inline constexpr uint16_t IGNORE_BASE_GLYPHS = 0x0002;
inline constexpr uint16_t IGNORE_LIGATURES = 0x0004;
inline constexpr uint16_t IGNORE_MARKS = 0x0008;
inline constexpr uint16_t USE_MARK_FILTERING_SET = 0x0010;

// GDEF glyph classes (0 and anything unlisted count as base).
inline constexpr uint8_t BASE_GLYPH = 1;
inline constexpr uint8_t LIGATURE_GLYPH = 2;
inline constexpr uint8_t MARK_GLYPH = 3;

// ValueRecord format bits read; the others only take room.
inline constexpr uint16_t X_PLACEMENT = 0x0001;
inline constexpr uint16_t Y_PLACEMENT = 0x0002;
inline constexpr uint16_t X_ADVANCE = 0x0004;

// The first script of `scripts` the ScriptList has (earlier tags win whatever
// the record order), its default language system, and the lookups of its
// features whose tags are in `features`. `table` 0 means absent.
LookupSet select_lookups(const uint8_t* data, size_t len, uint64_t table, bool is_gpos,
                         std::span<const uint32_t> scripts, std::span<const uint32_t> features);

struct CoverageHit {
  bool found = false;
  uint64_t index = 0;
};
CoverageHit coverage_index(const uint8_t* data, size_t len, uint64_t coverage, uint16_t glyph);

// Class of `glyph`; 0 when `class_def` is 0 (absent) or the glyph is not listed.
uint16_t class_def_lookup(const uint8_t* data, size_t len, uint64_t class_def, uint16_t glyph);

// `coverage_index` + 1 for every glyph it can find (0: not covered), over the
// span those glyphs take when that is not much sparser than the table; false
// (nothing built) when sparser, past `work` entries (charged), or when an
// index does not fit.
bool build_coverage_map(const uint8_t* data, size_t len, uint64_t coverage, uint64_t& work,
                        GlyphMap& out);

// `class_def_lookup` for every glyph it can give a class other than 0, or
// nothing (false) when that takes more than `work` entries; `work` is charged.
bool build_class_map(const uint8_t* data, size_t len, uint64_t class_def, uint64_t& work,
                     GlyphMap& out);

// Drops every table load built from the layout and cmap tables, so shaping
// reads the font alone: for checking those tables against the plain reads.
void drop_built_maps(Face& face);

// XPlacement, YPlacement and XAdvance of a ValueRecord (font units); the other
// fields are skipped unread. `length` is 2 bytes per set bit of the low 8 bits.
struct ValueRecord {
  float x_placement = 0.0f;
  float y_placement = 0.0f;
  float x_advance = 0.0f;
  uint64_t length = 0;
};
ValueRecord read_value_record(const uint8_t* data, size_t len, uint64_t record, uint16_t format);
uint64_t value_record_length(uint16_t format);

// Every anchor format is read as format 1.
struct Anchor {
  float x = 0.0f;
  float y = 0.0f;
};
Anchor read_anchor(const uint8_t* data, size_t len, uint64_t anchor);

// Whether a lookup with these flags ignores a glyph of GDEF class
// `glyph_class` (1 base, 2 ligature, 3 mark, 4 component) and mark
// attachment class `mark_class`.
bool skip_glyph(const Face& face, uint8_t glyph_class, uint16_t mark_class, uint16_t glyph,
                uint16_t lookup_flag, bool use_mark_filter, uint16_t mark_filter_set);

// A rule value standing for any glyph: the first input position of a rule,
// which the choice of rule set has already matched.
inline constexpr uint64_t ANY_GLYPH = std::numeric_limits<uint64_t>::max();

// How the values of one sequence of a context rule are compared: glyph ids in
// format 1, classes of `class_def` otherwise.
struct RuleContext {
  uint16_t format = 1;
  const uint8_t* data = nullptr;
  size_t len = 0;
  uint64_t class_def = 0;
};
bool match_glyph_or_class(const RuleContext& ctx, uint16_t glyph, uint64_t value);

// ---- Lookup application ---------------------------------------------------

// Where a mark sits: the buffer index of its base and the base anchor minus
// the mark anchor (font units).
struct Attachment {
  uint64_t base = 0;
  float attach_dx = 0.0f;
  float attach_dy = 0.0f;
};

// One entry of the shaping buffer.
struct GlyphSlot {
  std::optional<Attachment> attached;
  uint64_t cluster = 0;  // index of the source character
  float advance = 0.0f;  // font units
  float x_offset = 0.0f;
  float y_offset = 0.0f;  // y up
  uint16_t glyph = 0;
  uint16_t mark_class = 0;
  uint8_t glyph_class = 1;  // at least 1
};

// Bounds the work hostile fonts can cause: deep fan-out of nested context
// lookups, huge rule or ligature lists, and multiple substitutions that keep
// growing the buffer. Real fonts stay far below both limits; once `steps`
// runs out, no lookup applies any more.
struct LookupBudget {
  uint64_t steps = 0;
  uint64_t max_slots = 0;

  // A budget for shaping a run of `chars` characters.
  static LookupBudget for_run(size_t chars);
  bool spend(uint64_t n = 1) {
    if (steps < n) {
      steps = 0;
      return false;
    }
    steps -= n;
    return true;
  }
};

struct ApplyResult {
  bool applied = false;
  uint64_t next = 0;  // meaningless when nothing applied
};

// Whether `lookup`'s flags ignore the glyph in `slot`.
bool skip_slot(const Face& face, const GlyphSlot& slot, const Lookup& lookup);

// Sets a slot's glyph and recomputes its GDEF classes from the face.
void set_slot_glyph(const Face& face, GlyphSlot& slot, uint16_t glyph);

// Tries `lookup` (an entry of `set`) at buffer position `start` (< buf.size()).
// Subtables are tried in order until one applies. Depth 7 never applies, which
// bounds nesting through context rules.
ApplyResult apply_lookup(const Face& face, const LookupSet& set, const Lookup& lookup,
                         std::vector<GlyphSlot>& buf, uint64_t start, uint32_t depth,
                         LookupBudget& budget);

// Runs every selected lookup of `set` over the whole buffer, in index order.
void apply_selected(const Face& face, const LookupSet& set, std::vector<GlyphSlot>& buf,
                    LookupBudget& budget);

}  // namespace vel::ui
