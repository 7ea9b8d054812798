/*
 * Selects a font's GSUB and GPOS lookups at load time and applies them to a buffer of glyph slots.
 * select_lookups picks a script and its wanted features, reads the whole LookupList, then
 * precomputes start-glyph sets and glyph maps within fixed work limits. apply_selected walks the
 * buffer once per selected lookup and hands each possible start to Apply, which tries the
 * subtables in order and recurses for context rules. The maps are only a shortcut: where one could
 * not be built, the same question is answered by searching the font table. The slots and the
 * budget are shared by nested lookups, and each slot's cached classes must follow its glyph, which
 * set_slot_glyph takes care of.
 */
#include "font/ot.h"

#include <algorithm>
#include <array>
#include <bit>

#include "font/mod.h"
#include "font/ttf.h"
#include "small_vector.h"

namespace vel::ui {

namespace {

// A hostile LookupList can name 65535 lookups of 65535 subtables each, and a
// FeatureList as many lookup indices per feature; the largest built-in font
// has 525 subtables. These caps keep loading bounded in time and memory.
constexpr uint64_t MAX_SUBTABLES_PER_SET = uint64_t{1} << 14;
// Counted over all wanted features of one table together, not per feature.
constexpr uint64_t MAX_FEATURE_ENTRIES = uint64_t{1} << 16;

bool is_context_lookup(uint16_t type, bool is_gpos) {
  return is_gpos ? (type == GPOS_CONTEXT || type == GPOS_CHAINED_CONTEXT)
                 : (type == GSUB_CONTEXT || type == GSUB_CHAINED_CONTEXT);
}
bool is_chained_lookup(uint16_t type, bool is_gpos) {
  return type == (is_gpos ? GPOS_CHAINED_CONTEXT : GSUB_CHAINED_CONTEXT);
}

// Word writes allowed for the start-glyph sets of one table; lookups past it
// keep "every glyph may start".
constexpr uint64_t MAX_START_WORK = uint64_t{1} << 20;

// Glyph g lives in word g / 64 at bit g % 64, so glyph 130 is bit 2 of word 2. The vector grows
// only as far as the highest glyph set.
void set_bit(std::vector<uint64_t>& bits, uint16_t g) {
  if (bits.size() <= (g >> 6)) bits.resize((g >> 6) + 1u, 0);
  bits[g >> 6] |= uint64_t{1} << (g & 63);
}

// Adds every glyph `coverage_index` could find in the table at `o`: a
// superset of the covered glyphs even for unsorted or cut tables.
bool add_coverage(std::vector<uint64_t>& bits, const uint8_t* d, size_t n, uint64_t o,
                  uint64_t& work) {
  // A table too short for its header covers nothing, which counts as success. False is kept for
  // running out of work.
  if (o > n || n - o < 4) return true;
  const uint16_t format = read_u16(d, n, o);
  const uint32_t count = read_u16(d, n, o + 2);
  if (format == 1) {
    if (work < count) return false;
    work -= count;
    for (uint32_t m = 0; m < count; ++m) set_bit(bits, read_u16(d, n, o + 4 + 2 * uint64_t{m}));
  } else if (format == 2) {
    for (uint32_t m = 0; m < count; ++m) {
      const uint64_t rec = o + 4 + 6 * uint64_t{m};
      const uint32_t start = read_u16(d, n, rec), end = read_u16(d, n, rec + 2);
      if (end < start) continue;
      // A range is charged by the words it can touch, not by its glyphs: 0..127 costs 1 + 127 / 64
      // = 2.
      const uint64_t cost = 1 + (end - start) / 64;
      if (work < cost) return false;
      work -= cost;
      // Setting the last glyph first grows the vector to its final size for this range, so the
      // loop below can write words without checking bounds.
      set_bit(bits, static_cast<uint16_t>(end));
      for (uint32_t g = start; g <= end;) {
        // A whole word is filled when g sits on a word boundary and at least 64 glyphs remain, as
        // with g = 64 and end = 127. Because g has 32 bits, it can step past 65535 and end the
        // loop.
        if ((g & 63) == 0 && end - g >= 63) {
          bits[g >> 6] = ~uint64_t{0};
          g += 64;
        } else {
          bits[g >> 6] |= uint64_t{1} << (g & 63);
          ++g;
        }
      }
    }
  }
  return true;
}

// The Coverage that `apply_lookup` checks the start glyph against in one
// subtable, or 0 for a subtable that never applies.
uint64_t start_coverage(const Lookup& lk, uint64_t sub, bool is_gpos, const uint8_t* d, size_t n) {
  const uint16_t t = lk.lookup_type;
  const bool simple = is_gpos ? (t == GPOS_SINGLE || t == GPOS_PAIR || t == GPOS_MARK_TO_BASE ||
                                 t == GPOS_MARK_TO_MARK)
                              : (t == GSUB_SINGLE || t == GSUB_MULTIPLE || t == GSUB_LIGATURE);
  // These subtable types keep their Coverage offset in the second 16-bit field, relative to the
  // subtable.
  if (simple) return sub + read_u16(d, n, sub + 2);
  if (!is_context_lookup(t, is_gpos)) return 0;
  const uint16_t format = read_u16(d, n, sub);
  if (format == 1 || format == 2) return sub + read_u16(d, n, sub + 2);
  if (format != 3) return 0;
  const bool chained = is_chained_lookup(t, is_gpos);
  const uint64_t bt = chained ? read_u16(d, n, sub + 2) : 0;
  // Format 3 has no overall Coverage, so the first input glyph's one serves. In the chained form
  // it follows the backtrack count, the backtrack offsets and the input count: with two backtrack
  // glyphs it is read at sub + 10.
  return sub + read_u16(d, n, chained ? sub + 6 + 2 * bt : sub + 6);
}

// The start-glyph set of a lookup: the union of its subtables' start Coverages.
void find_starts(Lookup& lk, bool is_gpos, const uint8_t* d, size_t n, uint64_t& work) {
  for (uint64_t sub : lk.subtables) {
    const uint64_t cov = start_coverage(lk, sub, is_gpos, d, n);
    if (cov == 0) continue;
    if (!add_coverage(lk.starts, d, n, cov, work)) {
      // A partial set would hide glyphs that later subtables accept, so it is thrown away and
      // starts_known stays false. The lookup is then tried at each glyph its flags let through.
      lk.starts.clear();
      return;
    }
  }
  // This is reached with an empty set too, when no subtable has a usable Coverage. apply_selected
  // then passes over the lookup.
  lk.starts_known = true;
}

// Entries allowed for the glyph maps of one table; subtables past it read the
// font as before.
constexpr uint64_t MAX_MAP_WORK = uint64_t{1} << 19;

}  // namespace

// Builds a table from glyph id to Coverage index + 1, with 0 for a glyph that is not covered, so
// that it answers as coverage_index would. False means no map was made and the caller must go on
// searching the font. True with an empty map means that nothing is covered.
bool build_coverage_map(const uint8_t* d, size_t n, uint64_t cov, uint64_t& work, GlyphMap& out) {
  out = {};
  // Every entry read and every bit word written is charged, so a hostile
  // font's thousands of subtables cannot each take a fresh allowance.
  const uint64_t entries_read = 1 + uint64_t{read_u16(d, n, cov + 2)};
  if (entries_read > work) return false;
  work -= entries_read;
  if (cov > n || n - cov < 4) return true;  // covers nothing
  const uint16_t format = read_u16(d, n, cov);
  const uint32_t entries = read_u16(d, n, cov + 2);
  if (entries == 0 || (format != 1 && format != 2)) return true;
  // Glyphs in ascending order, or ranges in order without overlap (as in any
  // real font), give the binary search one answer per glyph: copied directly.
  bool ordered = true;
  uint32_t lo = 0, hi = 0;
  uint64_t count = 0;
  for (uint32_t m = 0, prev = 0; m < entries && ordered; ++m) {
    if (format == 1) {
      const uint32_t g = read_u16(d, n, cov + 4 + 2 * uint64_t{m});
      // The comparison is strict because a repeated glyph has two possible indices, and which one
      // the binary search meets depends on the table's length. Such a table takes the slower path
      // below.
      ordered = m == 0 || g > prev;
      if (m == 0) lo = g;
      hi = prev = g;
      ++count;
    } else {
      const uint64_t rec = cov + 4 + 6 * uint64_t{m};
      const uint32_t start = read_u16(d, n, rec), end = read_u16(d, n, rec + 2);
      // For ranges, prev is the end of the range before, so a touching range may start at prev + 1
      // but not at prev.
      ordered = start <= end && (m == 0 || start > prev);
      if (m == 0) lo = start;
      hi = prev = end;
      count += uint64_t{end} - start + 1;
    }
  }
  std::vector<uint64_t> bits;
  if (!ordered) {
    // An unordered table may spend at most 65536 units on this pass, even when more is left.
    // add_coverage works on a copy, and what it used is then charged to work together with the
    // words to be scanned.
    const uint64_t allowance = std::min<uint64_t>(work, uint64_t{1} << 16);
    uint64_t bits_work = allowance;
    if (!add_coverage(bits, d, n, cov, bits_work)) return false;
    if (allowance - bits_work + bits.size() > work) return false;
    work -= allowance - bits_work + bits.size();
    size_t lo_word = 0;
    while (lo_word < bits.size() && bits[lo_word] == 0) ++lo_word;
    if (lo_word == bits.size()) return true;  // covers nothing
    size_t hi_word = bits.size() - 1;
    while (bits[hi_word] == 0) --hi_word;
    // The lowest and highest set bits give the bounds. If bit 3 of word 1 is the only one set, lo
    // is 64 + 3 = 67 and hi is 64 + 63 - 60 = 67.
    lo = static_cast<uint32_t>(64 * lo_word + std::countr_zero(bits[lo_word]));
    hi = static_cast<uint32_t>(64 * hi_word + 63 - std::countl_zero(bits[hi_word]));
    count = 0;
    for (size_t w = lo_word; w <= hi_word; ++w) count += std::popcount(bits[w]);
  }
  const uint64_t span = uint64_t{hi} - lo + 1;
  // A map far wider than its content is refused to save memory. Two glyphs at 10 and 2000 span
  // 1991 ids, more than 64 * 2 + 1024 = 1152, so that Coverage stays in the font and is searched
  // there.
  if (span > 64 * count + 1024 || span > work) return false;
  work -= span;
  out.first = static_cast<uint16_t>(lo);
  out.values.assign(span, 0);
  if (ordered) {
    for (uint32_t m = 0; m < entries; ++m) {
      if (format == 1) {
        out.values[read_u16(d, n, cov + 4 + 2 * uint64_t{m}) - lo] = static_cast<uint16_t>(m + 1);
        continue;
      }
      const uint64_t rec = cov + 4 + 6 * uint64_t{m};
      const uint32_t start = read_u16(d, n, rec), end = read_u16(d, n, rec + 2);
      const uint32_t first_index = read_u16(d, n, rec + 4);
      // Index + 1 must fit in 16 bits, so 65534 is the largest index a map can hold. A range of
      // six glyphs starting at index 65530 ends at 65535 and makes the whole map fail.
      if (first_index + (end - start) >= 0xFFFF) {
        out = {};
        return false;
      }
      for (uint32_t g = start; g <= end; ++g)
        out.values[g - lo] = static_cast<uint16_t>(first_index + (g - start) + 1);
    }
    return true;
  }
  // The bits only name candidates. Asking coverage_index for each one keeps the map equal to the
  // search, including listed glyphs that the search misses in an unsorted table; those stay 0.
  for (uint32_t g = lo; g <= hi; ++g) {
    if (((bits[g >> 6] >> (g & 63)) & 1) == 0) continue;
    const CoverageHit hit = coverage_index(d, n, cov, static_cast<uint16_t>(g));
    if (!hit.found) continue;
    if (hit.index >= 0xFFFF) {
      out = {};
      return false;
    }
    out.values[g - lo] = static_cast<uint16_t>(hit.index + 1);
  }
  return true;
}

namespace {

// The Coverages of a format 3 context subtable, read as Apply reads them.
bool build_rule_coverages(const uint8_t* d, size_t n, uint64_t sub, bool chained, uint64_t& work,
                          std::vector<GlyphMap>& out) {
  uint64_t at = sub + 2;
  uint64_t bt = 0, la = 0;
  uint16_t bt_count = 0, la_count = 0;
  if (chained) {
    bt_count = read_u16(d, n, at);
    bt = at + 2;
    // In the chained form the backtrack count and offsets come first, so the input count can be
    // located only after stepping over them.
    at = bt + 2 * uint64_t{bt_count};
  }
  const uint16_t in_count = read_u16(d, n, at);
  const uint64_t in = at + (chained ? 2 : 4);
  if (chained) {
    la_count = read_u16(d, n, in + 2 * uint64_t{in_count});
    la = in + 2 * uint64_t{in_count} + 2;
  }
  const uint64_t total = uint64_t{in_count} + la_count + bt_count;
  // A rule without input glyphs gets no maps; coverage_context rejects it by the same count.
  if (in_count == 0 || total > work) return false;
  work -= total;
  out.resize(total);
  size_t k = 0;
  // The maps are stored as input, lookahead, backtrack, unlike the order in the font.
  // coverage_context finds each group by adding the counts in this order, so both places must
  // change together.
  for (const auto& [list, count] : {std::pair{in, in_count}, {la, la_count}, {bt, bt_count}}) {
    for (uint32_t j = 0; j < count; ++j, ++k) {
      if (!build_coverage_map(d, n, sub + read_u16(d, n, list + 2 * uint64_t{j}), work, out[k])) {
        // One missing map drops them all, since the reader takes either a full array or none.
        out.clear();
        return false;
      }
    }
  }
  return true;
}

// Prepares one SubtableMaps for each subtable, in the same order, because Apply::run pairs them by
// index and uses them only when both lists have the same length. Each map has its own known flag,
// so a failure costs just that shortcut. The allowance is shared by the whole table, which lets
// earlier lookups use it up.
void build_maps(Lookup& lk, bool is_gpos, const uint8_t* d, size_t n, uint64_t& work) {
  lk.maps.resize(lk.subtables.size());
  for (size_t k = 0; k < lk.subtables.size(); ++k) {
    const uint64_t sub = lk.subtables[k];
    SubtableMaps& m = lk.maps[k];
    const uint64_t cov = start_coverage(lk, sub, is_gpos, d, n);
    if (cov != 0) m.coverage_known = build_coverage_map(d, n, cov, work, m.coverage);
    if (is_context_lookup(lk.lookup_type, is_gpos) && read_u16(d, n, sub) == 3)
      m.rule_coverages_known = build_rule_coverages(
          d, n, sub, is_chained_lookup(lk.lookup_type, is_gpos), work, m.rule_coverages);
    if (is_gpos && (lk.lookup_type == GPOS_MARK_TO_BASE || lk.lookup_type == GPOS_MARK_TO_MARK))
      m.base_coverage_known =
          build_coverage_map(d, n, sub + read_u16(d, n, sub + 4), work, m.base_coverage);
    // Class-based pairs need both class maps. If the second fails, the first is left unused
    // because classes_known covers the two together.
    if (is_gpos && lk.lookup_type == GPOS_PAIR && read_u16(d, n, sub) == 2) {
      m.classes_known = build_class_map(d, n, sub + read_u16(d, n, sub + 8), work, m.class1) &&
                        build_class_map(d, n, sub + read_u16(d, n, sub + 10), work, m.class2);
    }
  }
}

// The default language system of the first wanted script the ScriptList
// has (earlier preferences win whatever the record order), or 0.
uint64_t default_lang_sys(const uint8_t* d, size_t n, uint64_t script_list,
                          std::span<const uint32_t> scripts) {
  const uint16_t script_count = read_u16(d, n, script_list);
  for (uint32_t want : scripts) {
    for (uint32_t i = 0; i < script_count; ++i) {
      const uint64_t rec = script_list + 2 + 6 * uint64_t{i};
      if (read_tag(d, n, rec) != want) continue;
      const uint64_t script = script_list + read_u16(d, n, rec + 4);
      const uint16_t lang_off = read_u16(d, n, script);
      // The first script found settles the matter. If it has no default language system the result
      // is 0 and later preferences are not tried, which leaves the LookupSet empty.
      return lang_off == 0 ? 0 : script + lang_off;
    }
  }
  return 0;
}

// The lookup indices of the language system's features (the required one
// too) whose tags are wanted: ascending, each once.
std::vector<uint16_t> feature_lookups(const uint8_t* d, size_t n, uint64_t lang,
                                      uint64_t feature_list, std::span<const uint32_t> features) {
  std::vector<uint16_t> feature_indices;
  const uint16_t feature_count = read_u16(d, n, lang + 4);
  feature_indices.reserve(feature_count + 1u);
  for (uint32_t i = 0; i < feature_count; ++i)
    feature_indices.push_back(read_u16(d, n, lang + 6 + 2 * uint64_t{i}));
  // 0xFFFF means that there is no required feature. A required feature still has to pass the tag
  // filter below like the others.
  const uint16_t required = read_u16(d, n, lang + 2);
  if (required != 0xFFFF) feature_indices.push_back(required);

  // The same feature gives the same lookups, and feature order plays no part.
  std::sort(feature_indices.begin(), feature_indices.end());
  // Duplicates are removed before reading, so a repeated feature does not use up the entry limit
  // twice.
  feature_indices.erase(std::unique(feature_indices.begin(), feature_indices.end()),
                        feature_indices.end());
  std::vector<uint16_t> selected;
  uint64_t entries = 0;
  for (uint16_t k : feature_indices) {
    const uint64_t rec = feature_list + 2 + 6 * uint64_t{k};
    const uint32_t tag = read_tag(d, n, rec);
    if (std::find(features.begin(), features.end(), tag) == features.end()) continue;
    const uint64_t feature = feature_list + read_u16(d, n, rec + 4);
    const uint16_t count = read_u16(d, n, feature + 2);
    for (uint32_t j = 0; j < count && entries < MAX_FEATURE_ENTRIES; ++j, ++entries)
      selected.push_back(read_u16(d, n, feature + 4 + 2 * uint64_t{j}));
  }
  // Lookups run in LookupList order, whatever feature named them, and one shared by several
  // features must run once. Features 5, 2 and 2, 9 become 2, 5, 9.
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  return selected;
}

// Every entry of the LookupList, extensions unwrapped, with at most
// MAX_SUBTABLES_PER_SET subtables in all.
std::vector<Lookup> read_lookup_list(const uint8_t* d, size_t n, uint64_t lookup_list,
                                     bool is_gpos) {
  const uint16_t lookup_count = read_u16(d, n, lookup_list);
  const uint16_t extension = is_gpos ? GPOS_EXTENSION : GSUB_EXTENSION;
  // Every lookup keeps its place, even one no feature selected or one left without subtables by
  // the limit, because context records refer to lookups by their index in this list.
  std::vector<Lookup> lookups(lookup_count);
  uint64_t total_subtables = 0;
  for (uint32_t j = 0; j < lookup_count; ++j) {
    const uint64_t at = lookup_list + read_u16(d, n, lookup_list + 2 + 2 * uint64_t{j});
    Lookup& lk = lookups[j];
    lk.lookup_type = read_u16(d, n, at);
    lk.lookup_flag = read_u16(d, n, at + 2);
    const uint16_t sub_count = read_u16(d, n, at + 4);
    const bool is_extension = lk.lookup_type == extension;
    // take is at most room, so the total cannot pass the limit and this subtraction cannot wrap.
    // With 16380 subtables read and 10 more listed, room is 4 and four are taken.
    const uint64_t room = MAX_SUBTABLES_PER_SET - total_subtables;
    const uint64_t take = std::min<uint64_t>(sub_count, room);
    lk.subtables.reserve(take);
    for (uint64_t k = 0; k < take; ++k) {
      uint64_t sub = at + read_u16(d, n, at + 6 + 2 * k);
      // An extension subtable holds the real type and a 32-bit offset relative to itself. The type
      // comes from the first one and replaces the lookup's own, which is why is_extension was
      // saved beforehand.
      if (is_extension) {
        if (k == 0) lk.lookup_type = read_u16(d, n, sub + 2);
        sub += read_u32(d, n, sub + 4);
      }
      lk.subtables.push_back(sub);
    }
    total_subtables += take;
    if (lk.lookup_flag & USE_MARK_FILTERING_SET) {
      lk.use_mark_filter = true;
      // The set index follows the full offset array, so its place depends on sub_count and not on
      // the possibly smaller take.
      lk.mark_filter_set = read_u16(d, n, at + 6 + 2 * uint64_t{sub_count});
    }
  }
  return lookups;
}

}  // namespace

LookupSet select_lookups(const uint8_t* d, size_t n, uint64_t t, bool is_gpos,
                         std::span<const uint32_t> scripts, std::span<const uint32_t> features) {
  LookupSet set;
  set.is_gpos = is_gpos;
  if (t == 0) return set;
  const uint64_t script_list = t + read_u16(d, n, t + 4);
  const uint64_t feature_list = t + read_u16(d, n, t + 6);
  const uint64_t lookup_list = t + read_u16(d, n, t + 8);
  const uint64_t lang = default_lang_sys(d, n, script_list, scripts);
  // Without a usable language system nothing can be selected, so the LookupList is not read at
  // all.
  if (lang == 0) return set;
  set.selected = feature_lookups(d, n, lang, feature_list, features);
  set.lookups = read_lookup_list(d, n, lookup_list, is_gpos);
  // One allowance covers the start sets of all lookups and a separate one their maps. Both are
  // spent in list order, and unselected lookups take part because context rules may call them.
  uint64_t work = MAX_START_WORK;
  for (Lookup& lk : set.lookups) find_starts(lk, is_gpos, d, n, work);
  uint64_t map_work = MAX_MAP_WORK;
  for (Lookup& lk : set.lookups) build_maps(lk, is_gpos, d, n, map_work);
  return set;
}

CoverageHit coverage_index(const uint8_t* d, size_t n, uint64_t o, uint16_t g) {
  // The order of the tests matters: n - o is unsigned and would wrap if o were past the end.
  if (o > n || n - o < 4) return {};
  const uint16_t format = read_u16(d, n, o);
  const uint32_t count = read_u16(d, n, o + 2);
  if (count == 0) return {};
  uint32_t lo = 0, hi = count;
  if (format == 1) {
    // The search keeps the half-open interval [lo, hi) and relies on ascending glyph ids. In an
    // unsorted table it may miss a listed glyph.
    while (lo < hi) {
      const uint32_t m = (lo + hi) / 2;
      const uint16_t e = read_u16(d, n, o + 4 + 2 * uint64_t{m});
      if (e == g) return {true, m};
      if (e < g)
        lo = m + 1;
      else
        hi = m;
    }
    return {};
  }
  if (format == 2) {
    while (lo < hi) {
      const uint32_t m = (lo + hi) / 2;
      const uint64_t rec = o + 4 + 6 * uint64_t{m};
      const uint16_t start = read_u16(d, n, rec);
      if (g < start) {
        hi = m;
      } else if (read_u16(d, n, rec + 2) >= g) {
        // For a range 40..49 whose first index is 7, glyph 43 gives 7 + 3 = 10. The sum is 64 bits
        // wide and can exceed 65535, a case build_coverage_map has to reject.
        return {true, uint64_t{read_u16(d, n, rec + 4)} + (g - start)};
      } else {
        lo = m + 1;
      }
    }
  }
  return {};
}

// Gives the class of a glyph. Class 0 is the answer for a glyph that is not listed, for an absent
// table (offset 0) and for an unknown format, so callers cannot tell these apart.
uint16_t class_def_lookup(const uint8_t* d, size_t n, uint64_t o, uint16_t g) {
  if (o == 0 || o > n || n - o < 2) return 0;
  const uint16_t format = read_u16(d, n, o);
  if (format == 1) {
    const uint16_t start = read_u16(d, n, o + 2);
    const uint16_t end = static_cast<uint16_t>(start + read_u16(d, n, o + 4));
    if (g >= start && g < end) return read_u16(d, n, o + 6 + 2 * uint64_t{uint32_t{g} - start});
    return 0;
  }
  if (format == 2) {
    if (n - o < 4) return 0;
    uint32_t lo = 0, hi = read_u16(d, n, o + 2);
    while (lo < hi) {
      const uint32_t m = (lo + hi) / 2;
      const uint64_t rec = o + 4 + 6 * uint64_t{m};
      if (g < read_u16(d, n, rec))
        hi = m;
      else if (read_u16(d, n, rec + 2) >= g)
        return read_u16(d, n, rec + 4);
      else
        lo = m + 1;
    }
  }
  return 0;
}

// Builds a glyph-to-class table that agrees with class_def_lookup. True with an empty map means
// class 0 throughout; false means the work ran out and the ClassDef must be searched instead.
bool build_class_map(const uint8_t* d, size_t n, uint64_t o, uint64_t& work, GlyphMap& out) {
  out = {};
  // The glyphs [lo, hi) that `class_def_lookup` can find at all.
  uint32_t lo = 0, hi = 0;
  if (o == 0 || o > n || n - o < 2) return true;
  const uint16_t format = read_u16(d, n, o);
  if (format == 1) {
    lo = read_u16(d, n, o + 2);
    // The same 16-bit sum as in class_def_lookup, so both agree on which glyphs are listed.
    hi = static_cast<uint16_t>(lo + read_u16(d, n, o + 4));
  } else if (format == 2) {
    if (n - o < 4) return true;
    const uint32_t count = read_u16(d, n, o + 2);
    if (count > work) return false;
    work -= count;
    // lo starts high and hi at 0, so if each range is reversed hi stays at or below lo and the map
    // is left empty.
    lo = 0xFFFF;
    // Ranges in order without overlap (as in any real font) leave the binary
    // search one answer per glyph, so they can be copied range by range.
    bool ordered = true;
    uint32_t prev_end = 0;
    for (uint32_t m = 0; m < count; ++m) {
      const uint64_t rec = o + 4 + 6 * uint64_t{m};
      const uint32_t start = read_u16(d, n, rec), end = read_u16(d, n, rec + 2);
      // An out-of-order range only clears the flag. The loop goes on because the slower path also
      // needs the full bounds.
      if (end < start || (m > 0 && start <= prev_end)) ordered = false;
      prev_end = end;
      if (end < start) continue;
      lo = std::min(lo, start);
      hi = std::max(hi, end + 1);
    }
    if (hi <= lo) return true;
    if (ordered) {
      if (hi - lo > work) return false;
      work -= hi - lo;
      out.first = static_cast<uint16_t>(lo);
      out.values.assign(hi - lo, 0);
      for (uint32_t m = 0; m < count; ++m) {
        const uint64_t rec = o + 4 + 6 * uint64_t{m};
        const uint32_t start = read_u16(d, n, rec), end = read_u16(d, n, rec + 2);
        // Gaps between ranges keep the 0 from assign, which is the class of unlisted glyphs.
        std::fill(out.values.begin() + (start - lo), out.values.begin() + (end + 1 - lo),
                  read_u16(d, n, rec + 4));
      }
      return true;
    }
  }
  if (hi <= lo) return true;
  if (hi - lo > work) return false;
  work -= hi - lo;
  out.first = static_cast<uint16_t>(lo);
  out.values.resize(hi - lo);
  // Used for format 1 and for unordered ranges. Where ranges overlap, asking the search itself
  // keeps the class it would pick.
  for (uint32_t g = lo; g < hi; ++g)
    out.values[g - lo] = class_def_lookup(d, n, o, static_cast<uint16_t>(g));
  return true;
}

// Each set bit in the low byte of the format stands for one 16-bit field, so the record takes two
// bytes per bit: format 0x05 has two bits and needs 4 bytes. Higher bits are ignored.
uint64_t value_record_length(uint16_t format) {
  // Bit counting by hand: without a popcount instruction std::popcount is a call.
  uint32_t v = format & 0xFFu;
  v = v - ((v >> 1) & 0x55u);
  v = (v & 0x33u) + ((v >> 2) & 0x33u);
  return 2 * uint64_t{(v + (v >> 4)) & 0x0Fu};
}

ValueRecord read_value_record(const uint8_t* d, size_t n, uint64_t o, uint16_t f) {
  ValueRecord v;
  uint64_t at = o;
  if (f & X_PLACEMENT) {
    // Only the fields named in the format are stored, in bit order, so the read position moves on
    // just past those present. With a y placement and no x placement, y is the first value.
    v.x_placement = read_i16(d, n, at);
    at += 2;
  }
  if (f & Y_PLACEMENT) {
    v.y_placement = read_i16(d, n, at);
    at += 2;
  }
  if (f & X_ADVANCE) v.x_advance = read_i16(d, n, at);
  // The length counts fields that are not read here as well, so callers can step to the next
  // record correctly.
  v.length = value_record_length(f);
  return v;
}

Anchor read_anchor(const uint8_t* d, size_t n, uint64_t o) {
  // The format word at the start is passed over: x and y stand at the same place whatever it says,
  // and any further anchor data is not used.
  return {static_cast<float>(read_i16(d, n, o + 2)), static_cast<float>(read_i16(d, n, o + 4))};
}

// Decides whether a lookup ignores a glyph of class c and mark class m. Bases and ligatures depend
// on one flag bit each. Marks pass three tests in turn: the ignore-marks bit, the filtering set,
// then the attachment class. A glyph of another class is not ignored.
bool skip_glyph(const Face& face, uint8_t c, uint16_t m, uint16_t g, uint16_t flag, bool use_filter,
                uint16_t filter_set) {
  switch (c) {
    case BASE_GLYPH:
      return (flag & IGNORE_BASE_GLYPHS) != 0;
    case LIGATURE_GLYPH:
      return (flag & IGNORE_LIGATURES) != 0;
    case MARK_GLYPH:
      break;
    default:
      return false;
  }
  if (flag & IGNORE_MARKS) return true;
  if (use_filter) {
    const uint8_t* d = face.font.bytes();
    const size_t n = face.font.size();
    const uint64_t sets = face.gdef_mark_glyph_sets_def;
    // If the lookup asks for a filtering set that the font lacks or that is out of range, all
    // marks are ignored, just as if they were outside the set.
    if (sets == 0 || sets > n || n - sets < 4) return true;
    if (filter_set >= read_u16(d, n, sets + 2)) return true;
    const uint64_t cov = sets + read_u32(d, n, sets + 4 + 4 * uint64_t{filter_set});
    if (!coverage_index(d, n, cov, g).found) return true;
  }
  // The high byte of the flag names the one mark class the lookup sees: 0x0200 ignores marks whose
  // class is not 2, while 0 turns this test off.
  const uint16_t attach_type = flag >> 8;
  return attach_type != 0 && m != attach_type;
}

bool match_glyph_or_class(const RuleContext& ctx, uint16_t glyph, uint64_t value) {
  if (value == ANY_GLYPH) return true;
  if (ctx.format == 1) return glyph == value;
  // Outside format 1 the value is a class. With no class definition the offset is 0, so each glyph
  // has class 0 and matches only that value.
  return class_def_lookup(ctx.data, ctx.len, ctx.class_def, glyph) == value;
}

// Both allowances grow with the length of the run: 100 characters give 262144 + 409600 = 671744
// and 3200. Up to 8 characters the second stays at its floor of 256.
LookupBudget LookupBudget::for_run(size_t chars) {
  const uint64_t c = chars;
  return {(uint64_t{1} << 18) + (c << 12), std::max<uint64_t>(256, c * 32)};
}

bool skip_slot(const Face& face, const GlyphSlot& s, const Lookup& lk) {
  return skip_glyph(face, s.glyph_class, s.mark_class, s.glyph, lk.lookup_flag, lk.use_mark_filter,
                    lk.mark_filter_set);
}

// Changes a slot's glyph together with its cached classes. skip_slot and mark_attach look only at
// the cached ones, so writing s.glyph directly would leave them judging the old glyph.
void set_slot_glyph(const Face& face, GlyphSlot& s, uint16_t glyph) {
  s.glyph = glyph;
  uint16_t c = 0;
  if (face.gdef_maps_known) {
    c = face.gdef_glyph_classes.at(glyph);
    s.mark_class = face.gdef_mark_classes.at(glyph);
  } else {
    const uint8_t* d = face.font.bytes();
    const size_t n = face.font.size();
    c = class_def_lookup(d, n, face.gdef_glyph_class_def, glyph);
    s.mark_class = class_def_lookup(d, n, face.gdef_mark_attach_class_def, glyph);
  }
  // An unlisted glyph counts as a base. Large classes are clamped before narrowing, since 259
  // would otherwise turn into 3.
  s.glyph_class = c <= BASE_GLYPH ? BASE_GLYPH : static_cast<uint8_t>(std::min<uint16_t>(c, 255));
}

void drop_built_maps(Face& face) {
  // With the maps gone, Apply::run finds the two list lengths unequal and searches the font
  // instead. The start sets stay in place.
  for (LookupSet* set : {&face.gsub, &face.gpos})
    for (Lookup& lk : set->lookups) lk.maps.clear();
  face.gdef_maps_known = false;
  face.gdef_glyph_classes = {};
  face.gdef_mark_classes = {};
  face.font.drop_direct_cmap();
}

namespace {

constexpr uint64_t NO_SLOT = ~uint64_t{0};
// run refuses this depth. Counting an outermost lookup at depth 0, seven can be nested, which ends
// a context rule that calls itself.
constexpr uint32_t MAX_DEPTH = 7;

// Input positions of a context rule: inline for the usual short rules.
using Positions = vel::SmallVector<uint64_t, 16>;

// One lookup at one nesting level, working on references: the face, the set, the slots and the
// budget must outlive it. Nested levels share the same slots and budget, so a change to either is
// seen at once by the levels above.
struct Apply {
  const Face& face;
  const uint8_t* d;
  size_t n;
  const LookupSet& set;
  const Lookup& lk;
  std::vector<GlyphSlot>& buf;
  LookupBudget& budget;
  uint32_t depth;

  uint16_t u16(uint64_t at) const { return read_u16(d, n, at); }
  bool skipped(uint64_t i) const { return skip_slot(face, buf[i], lk); }

  // The nearest slot after `pos` this lookup does not ignore, or NO_SLOT.
  uint64_t next_unskipped(uint64_t pos) {
    // Each slot looked at costs a step. Running out gives the same answer as reaching the end, and
    // callers treat both as no match.
    for (uint64_t j = pos + 1; j < buf.size(); ++j) {
      if (!budget.spend()) return NO_SLOT;
      if (!skipped(j)) return j;
    }
    return NO_SLOT;
  }
  uint64_t prev_unskipped(uint64_t pos) {
    // j stays one above the slot examined, so the unsigned counter can stop at 0 after slot 0 has
    // been seen.
    for (uint64_t j = std::min<uint64_t>(pos, buf.size()); j > 0; --j) {
      if (!budget.spend()) return NO_SLOT;
      if (!skipped(j - 1)) return j - 1;
    }
    return NO_SLOT;
  }

  void add_value(GlyphSlot& s, uint64_t record, uint16_t format) {
    const ValueRecord v = read_value_record(d, n, record, format);
    // The values are added, so adjustments from several lookups accumulate on one slot.
    s.advance += v.x_advance;
    s.x_offset += v.x_placement;
    s.y_offset += v.y_placement;
  }

  ApplyResult run(uint64_t start);
  // `covered`: the start glyph's Coverage index + 1 when `maps` knows it.
  ApplyResult subtable(uint64_t sub, uint64_t start, const SubtableMaps* maps, uint16_t covered);
  ApplyResult single_subst(uint64_t sub, uint16_t format, uint64_t cov, uint64_t start);
  ApplyResult multiple_subst(uint64_t sub, uint64_t cov, uint64_t start);
  ApplyResult ligature_subst(uint64_t sub, uint64_t cov, uint64_t start);
  ApplyResult single_pos(uint64_t sub, uint16_t format, uint64_t cov, uint64_t start);
  ApplyResult pair_pos(uint64_t sub, uint16_t format, uint64_t cov, uint64_t start,
                       const SubtableMaps* classes);
  ApplyResult mark_attach(uint64_t sub, bool to_mark, uint64_t cov, uint64_t start,
                          const SubtableMaps* maps);
  ApplyResult context(uint64_t sub, uint16_t format, bool chained, uint64_t start,
                      const SubtableMaps* maps);
  ApplyResult coverage_context(uint64_t sub, bool chained, uint64_t start, const GlyphMap* maps);
  ApplyResult rule_set_context(uint64_t sub, uint16_t format, bool chained, uint64_t start);
  // The class definitions of a rule-based context subtable (0: none, glyph ids compare).
  struct RuleClasses {
    uint64_t backtrack = 0, input = 0, lookahead = 0;
  };
  bool match_rule(uint64_t rule, uint16_t format, bool chained, const RuleClasses& classes,
                  uint64_t start, Positions& positions, uint64_t& records, uint16_t& record_count);
  bool match_sequence(uint64_t values, uint16_t count, const RuleContext& ctx, uint64_t& pos,
                      bool forward, Positions* out);
  // `maps`: the sequence's Coverages as built at load, or null to read them.
  bool match_coverages(uint64_t sub, uint64_t offsets, uint16_t count, uint64_t& pos, bool forward,
                       Positions* out, const GlyphMap* maps);
  ApplyResult apply_records(uint64_t records, uint16_t count, Positions& positions);
};

// Tries the subtables in order at one slot and stops at the first that applies. A failing subtable
// leaves the slots as they were, so the glyph read once at the top holds for the whole loop.
ApplyResult Apply::run(uint64_t start) {
  if (depth >= MAX_DEPTH || start >= buf.size() || !lk.may_start(buf[start].glyph) ||
      !budget.spend())
    return {};
  const uint16_t glyph = buf[start].glyph;
  const bool mapped = lk.maps.size() == lk.subtables.size();
  for (size_t k = 0; k < lk.subtables.size(); ++k) {
    const SubtableMaps* maps = mapped ? &lk.maps[k] : nullptr;
    // A subtable whose Coverage misses the glyph fails before it reads or
    // spends anything else.
    const uint16_t covered =
        maps && maps->coverage_known ? maps->coverage.at(glyph) : uint16_t{0xFFFF};
    // 0 means the map rules the glyph out. 0xFFFF is also passed when no map exists, so subtable
    // checks coverage_known before it takes the number as an index.
    if (covered != 0) {
      const ApplyResult r = subtable(lk.subtables[k], start, maps, covered);
      if (r.applied) return r;
    }
    if (budget.steps == 0) break;
  }
  return {};
}

ApplyResult Apply::subtable(uint64_t sub, uint64_t start, const SubtableMaps* maps,
                            uint16_t covered) {
  const uint16_t format = u16(sub);
  const uint16_t type = lk.lookup_type;
  // Context lookups branch off first because the place of their Coverage depends on the format, so
  // they check it themselves.
  if (is_context_lookup(type, set.is_gpos))
    return context(sub, format, is_chained_lookup(type, set.is_gpos), start, maps);
  CoverageHit hit;
  if (maps && maps->coverage_known) {
    // Undoes the + 1 of the map. run does not call this with 0, so the subtraction cannot wrap.
    hit = {true, covered - 1u};
  } else {
    hit = coverage_index(d, n, sub + u16(sub + 2), buf[start].glyph);
    if (!hit.found) return {};
  }
  if (!set.is_gpos) {
    switch (type) {
      case GSUB_SINGLE:
        return single_subst(sub, format, hit.index, start);
      case GSUB_MULTIPLE:
        return multiple_subst(sub, hit.index, start);
      case GSUB_LIGATURE:
        return ligature_subst(sub, hit.index, start);
      default:
        return {};
    }
  }
  switch (type) {
    case GPOS_SINGLE:
      return single_pos(sub, format, hit.index, start);
    case GPOS_PAIR:
      return pair_pos(sub, format, hit.index, start, maps && maps->classes_known ? maps : nullptr);
    case GPOS_MARK_TO_BASE:
      return mark_attach(sub, false, hit.index, start, maps);
    case GPOS_MARK_TO_MARK:
      return mark_attach(sub, true, hit.index, start, maps);
    default:
      return {};
  }
}

ApplyResult Apply::single_subst(uint64_t sub, uint16_t format, uint64_t i, uint64_t start) {
  // Format 1 adds a delta modulo 65536, so glyph 10 with delta 65533 becomes 7. Otherwise the
  // Coverage index picks the substitute from an array.
  const uint16_t g =
      format == 1 ? static_cast<uint16_t>(buf[start].glyph + u16(sub + 4)) : u16(sub + 6 + 2 * i);
  set_slot_glyph(face, buf[start], g);
  return {true, start + 1};
}

ApplyResult Apply::multiple_subst(uint64_t sub, uint64_t i, uint64_t start) {
  const uint64_t seq = sub + u16(sub + 6 + 2 * i);
  const uint16_t count = u16(seq);
  // The limit is checked against the size the buffer would reach, before anything changes, so a
  // refusal leaves the slots whole.
  if (buf.size() - 1 + count > budget.max_slots || !budget.spend(count)) return {};
  // The inserted slots are copies of the original, so they keep its other fields and differ only
  // in glyph and classes.
  const GlyphSlot old = buf[start];
  // An empty sequence deletes the glyph, and the slot after it now stands at start.
  if (count == 0) {
    buf.erase(buf.begin() + static_cast<std::ptrdiff_t>(start));
    return {true, start};
  }
  buf.insert(buf.begin() + static_cast<std::ptrdiff_t>(start) + 1, count - 1u, old);
  for (uint32_t k = 0; k < count; ++k)
    set_slot_glyph(face, buf[start + k], u16(seq + 2 + 2 * uint64_t{k}));
  // The position after the whole sequence is returned, so this lookup does not run again on its
  // own output.
  return {true, start + count};
}

ApplyResult Apply::ligature_subst(uint64_t sub, uint64_t i, uint64_t start) {
  const uint64_t lig_set = sub + u16(sub + 6 + 2 * i);
  const uint16_t lig_count = u16(lig_set);
  Positions matched;
  // Ligatures are tried in the font's order and the first match wins, so a longer one has to be
  // listed before its own prefix.
  for (uint32_t j = 0; j < lig_count; ++j) {
    if (!budget.spend()) return {};
    const uint64_t lig = lig_set + u16(lig_set + 2 + 2 * uint64_t{j});
    const uint16_t comp_count = u16(lig + 2);
    matched.clear();
    uint64_t pos = start;
    bool ok = true;
    // Counting starts at 1 because the first component is the start glyph, already matched by the
    // Coverage and not stored in the list.
    for (uint32_t k = 1; k < comp_count; ++k) {
      pos = next_unskipped(pos);
      if (pos == NO_SLOT || buf[pos].glyph != u16(lig + 2 + 2 * uint64_t{k})) {
        ok = false;
        break;
      }
      matched.push_back(pos);
    }
    if (!ok) continue;
    set_slot_glyph(face, buf[start], u16(lig));
    // Erasing from the back keeps the remaining positions valid: with 3 and 5 matched, removing 5
    // first leaves 3 where it was. Ignored glyphs between the components stay in the buffer.
    for (size_t k = matched.size(); k > 0; --k)
      buf.erase(buf.begin() + static_cast<std::ptrdiff_t>(matched[k - 1]));
    return {true, start + 1};
  }
  return {};
}

ApplyResult Apply::single_pos(uint64_t sub, uint16_t format, uint64_t i, uint64_t start) {
  const uint16_t vf = u16(sub + 4);
  // Format 1 shares one record among all covered glyphs. Otherwise there is one per Coverage
  // index, so index 3 with 4-byte records is at sub + 20.
  const uint64_t rec = format == 1 ? sub + 6 : sub + 8 + i * value_record_length(vf);
  add_value(buf[start], rec, vf);
  return {true, start + 1};
}

ApplyResult Apply::pair_pos(uint64_t sub, uint16_t format, uint64_t i, uint64_t start,
                            const SubtableMaps* classes) {
  const uint64_t second = next_unskipped(start);
  if (second == NO_SLOT) return {};
  const uint16_t vf1 = u16(sub + 4), vf2 = u16(sub + 6);
  const uint64_t s1 = value_record_length(vf1), s2 = value_record_length(vf2);
  uint64_t v1 = 0;
  if (format == 1) {
    const uint64_t pair_set = sub + u16(sub + 10 + 2 * i);
    // Each record holds the second glyph's id and then both value records. The binary search
    // relies on the records being sorted by that id.
    const uint64_t rec_len = 2 + s1 + s2;
    uint32_t lo = 0, hi = u16(pair_set);
    const uint16_t g2 = buf[second].glyph;
    bool found = false;
    while (lo < hi) {
      const uint32_t m = (lo + hi) / 2;
      const uint64_t rec = pair_set + 2 + m * rec_len;
      const uint16_t g = u16(rec);
      if (g == g2) {
        v1 = rec + 2;
        found = true;
        break;
      }
      if (g < g2)
        lo = m + 1;
      else
        hi = m;
    }
    if (!found) return {};
  } else {
    const uint16_t g1 = buf[start].glyph, g2 = buf[second].glyph;
    const uint16_t c1 =
        classes ? classes->class1.at(g1) : class_def_lookup(d, n, sub + u16(sub + 8), g1);
    const uint16_t c2 =
        classes ? classes->class2.at(g2) : class_def_lookup(d, n, sub + u16(sub + 10), g2);
    const uint16_t c1_count = u16(sub + 12), c2_count = u16(sub + 14);
    // Without this test a class beyond the column count would read from the next row of the
    // matrix.
    if (c1 >= c1_count || c2 >= c2_count) return {};
    // The matrix is stored by rows of the first class. With classes 2 and 3, five columns and
    // 4-byte records, the entry is number 13 and starts at sub + 68. A pair with all-zero values
    // still counts as applied and keeps later subtables from being tried.
    v1 = sub + 16 + (uint64_t{c1} * c2_count + c2) * (s1 + s2);
  }
  add_value(buf[start], v1, vf1);
  add_value(buf[second], v1 + s1, vf2);
  // When the second glyph gets no value, it may be the first of the next pair, so the walk resumes
  // on it. Otherwise it is used up and passed over.
  return {true, vf2 == 0 ? second : second + 1};
}

ApplyResult Apply::mark_attach(uint64_t sub, bool to_mark, uint64_t i, uint64_t start,
                               const SubtableMaps* maps) {
  if (buf[start].glyph_class != MARK_GLYPH) return {};
  uint64_t target = NO_SLOT;
  if (to_mark) {
    // Here the lookup flags do count: the nearest slot not ignored must itself be a mark, and the
    // search does not go past a base to find one.
    target = prev_unskipped(start);
    if (target == NO_SLOT || buf[target].glyph_class != MARK_GLYPH) return {};
  } else {
    // Bases are found by class alone: the lookup flags play no part here.
    for (uint64_t j = start; j > 0; --j) {
      if (!budget.spend()) return {};
      if (buf[j - 1].glyph_class != MARK_GLYPH) {
        target = j - 1;
        break;
      }
    }
    if (target == NO_SLOT) return {};
  }
  CoverageHit base;
  if (maps && maps->base_coverage_known) {
    const uint16_t covered = maps->base_coverage.at(buf[target].glyph);
    base = {covered != 0, covered - 1u};
  } else {
    base = coverage_index(d, n, sub + u16(sub + 4), buf[target].glyph);
  }
  // Only the target found above is considered. If it is not covered, no slot further back is
  // tried.
  if (!base.found) return {};
  const uint16_t class_count = u16(sub + 6);
  const uint64_t mark_array = sub + u16(sub + 8);
  const uint64_t base_array = sub + u16(sub + 10);
  const uint64_t mark_rec = mark_array + 2 + 4 * i;
  const uint16_t mark_class = u16(mark_rec);
  const Anchor mark = read_anchor(d, n, mark_array + u16(mark_rec + 2));
  // The offsets form a matrix with one row per base and one column per mark class. Base 3 with two
  // classes and mark class 1 is entry 7, read at base_array + 16.
  const uint16_t base_off = u16(base_array + 2 + 2 * (base.index * class_count + mark_class));
  // A zero offset means that this base has no anchor for the mark's class.
  if (base_off == 0) return {};
  const Anchor b = read_anchor(d, n, base_array + base_off);
  // The offset brings the two anchors together: a base anchor at (300, 500) and a mark anchor at
  // (50, 0) give (250, 500). The target is kept as a slot index, and a later match replaces the
  // earlier attachment.
  buf[start].attached = Attachment{target, b.x - mark.x, b.y - mark.y};
  return {true, start + 1};
}

// Compares `count` u16 values from `values` with the glyphs met stepping from
// `pos`; `pos` ends at the last matched glyph.
bool Apply::match_sequence(uint64_t values, uint16_t count, const RuleContext& ctx, uint64_t& pos,
                           bool forward, Positions* out) {
  for (uint32_t k = 0; k < count; ++k) {
    pos = forward ? next_unskipped(pos) : prev_unskipped(pos);
    // On failure pos and out may hold a partial result. match_rule therefore starts each rule by
    // clearing the positions.
    if (pos == NO_SLOT || !match_glyph_or_class(ctx, buf[pos].glyph, u16(values + 2 * uint64_t{k})))
      return false;
    if (out) out->push_back(pos);
  }
  return true;
}

bool Apply::match_coverages(uint64_t sub, uint64_t offsets, uint16_t count, uint64_t& pos,
                            bool forward, Positions* out, const GlyphMap* maps) {
  for (uint32_t k = 0; k < count; ++k) {
    pos = forward ? next_unskipped(pos) : prev_unskipped(pos);
    if (pos == NO_SLOT) return false;
    const uint16_t g = buf[pos].glyph;
    // maps runs parallel to the offsets, so entry k of both describes the same glyph. A map value
    // of 0 means not covered.
    if (maps ? maps[k].at(g) == 0
             : !coverage_index(d, n, sub + u16(offsets + 2 * uint64_t{k}), g).found)
      return false;
    if (out) out->push_back(pos);
  }
  return true;
}

ApplyResult Apply::context(uint64_t sub, uint16_t format, bool chained, uint64_t start,
                           const SubtableMaps* maps) {
  if (format == 3)
    return coverage_context(
        sub, chained, start,
        maps && maps->rule_coverages_known ? maps->rule_coverages.data() : nullptr);
  if (format != 1 && format != 2) return {};
  return rule_set_context(sub, format, chained, start);
}

// Format 3: one rule of coverages for the backtrack, input and lookahead glyphs.
ApplyResult Apply::coverage_context(uint64_t sub, bool chained, uint64_t start,
                                    const GlyphMap* maps) {
  uint64_t at = sub + 2;
  uint16_t bt_count = 0;
  uint64_t bt = 0;
  if (chained) {
    bt_count = u16(at);
    bt = at + 2;
    at = bt + 2 * uint64_t{bt_count};
  }
  const uint16_t in_count = u16(at);
  const uint64_t in = at + (chained ? 2 : 4);  // plain: glyphCount, seqLookupCount, coverages
  if (in_count == 0) return {};
  if (maps ? maps[0].at(buf[start].glyph) == 0
           : !coverage_index(d, n, sub + u16(in), buf[start].glyph).found)
    return {};
  uint16_t la_count = 0;
  uint64_t la = 0, records = 0;
  uint16_t rec_count = 0;
  if (chained) {
    const uint64_t la_at = in + 2 * uint64_t{in_count};
    la_count = u16(la_at);
    la = la_at + 2;
    rec_count = u16(la + 2 * uint64_t{la_count});
    records = la + 2 * uint64_t{la_count} + 2;
  } else {
    rec_count = u16(at + 2);
    records = in + 2 * uint64_t{in_count};
  }
  Positions positions;
  positions.push_back(start);
  uint64_t pos = start;
  // The offsets follow the order in build_rule_coverages, and the first input map was used above.
  // With two inputs, one lookahead and one backtrack glyph, maps 0 and 1 are input, 2 is lookahead
  // and 3 is backtrack.
  const GlyphMap* in_maps = maps ? maps + 1 : nullptr;
  const GlyphMap* la_maps = maps ? maps + in_count : nullptr;
  const GlyphMap* bt_maps = maps ? maps + in_count + la_count : nullptr;
  if (!match_coverages(sub, in + 2, in_count - 1u, pos, true, &positions, in_maps)) return {};
  // pos still stands on the last input glyph, which is where the lookahead begins. The backtrack
  // runs the other way, so pos is set back to start before it.
  if (!match_coverages(sub, la, la_count, pos, true, nullptr, la_maps)) return {};
  pos = start;
  if (!match_coverages(sub, bt, bt_count, pos, false, nullptr, bt_maps)) return {};
  return apply_records(records, rec_count, positions);
}

// Formats 1 and 2: the rule set of the start glyph (format 1) or of its
// input class (format 2), whose first matching rule applies.
ApplyResult Apply::rule_set_context(uint64_t sub, uint16_t format, bool chained, uint64_t start) {
  const uint16_t g0 = buf[start].glyph;
  // In format 1 the Coverage index selects the rule set. In format 2 the Coverage only admits the
  // glyph and its class does the selecting.
  const CoverageHit hit = coverage_index(d, n, sub + u16(sub + 2), g0);
  if (!hit.found) return {};
  auto cd = [&](uint64_t at) -> uint64_t {
    const uint16_t v = u16(at);
    // A zero offset stays 0 instead of turning into the subtable's own address, so
    // class_def_lookup sees an absent table.
    return v == 0 ? 0 : sub + v;
  };
  RuleClasses classes;
  uint64_t sets = 0;
  uint16_t set_count = 0;
  uint64_t index = 0;
  if (format == 1) {
    set_count = u16(sub + 4);
    sets = sub + 6;
    index = hit.index;
  } else if (chained) {
    classes = {cd(sub + 4), cd(sub + 6), cd(sub + 8)};
    set_count = u16(sub + 10);
    sets = sub + 12;
    index = class_def_lookup(d, n, classes.input, g0);
  } else {
    classes.input = cd(sub + 4);
    set_count = u16(sub + 6);
    sets = sub + 8;
    index = class_def_lookup(d, n, classes.input, g0);
  }
  if (index >= set_count) return {};
  const uint16_t set_off = u16(sets + 2 * index);
  // A zero offset means there are no rules for this glyph or class.
  if (set_off == 0) return {};
  const uint64_t rule_set = sub + set_off;
  const uint16_t rule_count = u16(rule_set);
  Positions positions;
  for (uint32_t r = 0; r < rule_count; ++r) {
    if (!budget.spend()) return {};
    const uint64_t rule = rule_set + u16(rule_set + 2 + 2 * uint64_t{r});
    uint64_t records = 0;
    uint16_t record_count = 0;
    if (match_rule(rule, format, chained, classes, start, positions, records, record_count)) {
      return apply_records(records, record_count, positions);
    }
  }
  return {};
}

// Whether the glyphs around `start` match one rule; on a match `positions`
// holds the input glyphs' slots and `records` / `record_count` its lookup records.
bool Apply::match_rule(uint64_t rule, uint16_t format, bool chained, const RuleClasses& classes,
                       uint64_t start, Positions& positions, uint64_t& records,
                       uint16_t& record_count) {
  const RuleContext in_ctx{format, d, n, classes.input};
  positions.clear();
  positions.push_back(start);
  uint64_t pos = start;
  if (!chained) {
    const uint16_t glyph_count = u16(rule);
    // The count includes the start glyph, which is not stored in the rule. A count of 0 is treated
    // like 1, so the subtraction does not wrap.
    const uint16_t inputs = glyph_count == 0 ? 0 : glyph_count - 1u;
    if (!match_sequence(rule + 4, inputs, in_ctx, pos, true, &positions)) return false;
    records = rule + 4 + 2 * uint64_t{inputs};
    record_count = u16(rule + 2);
    return true;
  }
  const uint16_t bt_count = u16(rule);
  const uint64_t bt = rule + 2;
  const uint64_t in_at = bt + 2 * uint64_t{bt_count};
  const uint16_t in_count = u16(in_at);
  const uint16_t inputs = in_count == 0 ? 0 : in_count - 1u;
  // The arrays have variable length, so each place follows from the count before it. One backtrack
  // and three input glyphs put in_at at rule + 4 and la_at at rule + 10.
  const uint64_t la_at = in_at + 2 + 2 * uint64_t{inputs};
  const uint16_t la_count = u16(la_at);
  const uint64_t rec_at = la_at + 2 + 2 * uint64_t{la_count};
  // The input is matched before the backtrack, although it is stored after it, because the
  // lookahead continues from the last input slot.
  if (!match_sequence(in_at + 2, inputs, in_ctx, pos, true, &positions)) return false;
  if (!match_sequence(la_at + 2, la_count, RuleContext{format, d, n, classes.lookahead}, pos, true,
                      nullptr))
    return false;
  pos = start;
  if (!match_sequence(bt, bt_count, RuleContext{format, d, n, classes.backtrack}, pos, false,
                      nullptr))
    return false;
  records = rec_at + 2;
  record_count = u16(rec_at);
  return true;
}

// Runs the lookups of a matched rule on its input glyphs. The rule counts as applied even with no
// records or when none of them changes anything, so a font can use an empty rule to block later
// ones.
ApplyResult Apply::apply_records(uint64_t records, uint16_t count, Positions& positions) {
  for (uint32_t r = 0; r < count; ++r) {
    if (budget.steps == 0) break;
    const uint64_t rec = records + 4 * uint64_t{r};
    const uint16_t seq = u16(rec);
    const uint16_t index = u16(rec + 2);
    // seq counts matched input glyphs, not buffer slots, so ignored glyphs in between do not shift
    // it.
    if (seq >= positions.size()) continue;
    const uint64_t pos = positions[seq];
    // Earlier records may have shortened the buffer, so a stored position has to be checked again
    // before use.
    if (pos >= buf.size() || index >= set.lookups.size()) continue;
    const Lookup& called = set.lookups[index];
    // The called lookup's own flags decide whether it sees this glyph.
    if (skip_slot(face, buf[pos], called)) continue;
    const size_t before = buf.size();
    Apply nested{face, d, n, set, called, buf, budget, depth + 1};
    nested.run(pos);
    const int64_t delta = static_cast<int64_t>(buf.size()) - static_cast<int64_t>(before);
    // If a nested lookup changed the length, the later input positions move with it. With
    // positions 4, 5 and 7, turning slot 4 into three glyphs adds 2 and gives 4, 7 and 9.
    if (delta != 0) {
      for (size_t k = seq + 1u; k < positions.size(); ++k) {
        const int64_t moved = static_cast<int64_t>(positions[k]) + delta;
        positions[k] = moved < 0 ? 0 : static_cast<uint64_t>(moved);
      }
    }
  }
  // The walk resumes after the last input glyph at its shifted position. Lookahead glyphs are not
  // used up and can start a match of their own.
  return {true, positions[positions.size() - 1] + 1};
}

}  // namespace

// Makes one attempt at one slot. The caller sets the depth and walks the buffer itself.
ApplyResult apply_lookup(const Face& face, const LookupSet& set, const Lookup& lookup,
                         std::vector<GlyphSlot>& buf, uint64_t start, uint32_t depth,
                         LookupBudget& budget) {
  Apply a{face, face.font.bytes(), face.font.size(), set, lookup, buf, budget, depth};
  return a.run(start);
}

void apply_selected(const Face& face, const LookupSet& set, std::vector<GlyphSlot>& buf,
                    LookupBudget& budget) {
  // Positioning never changes glyphs or the buffer's length, so one compact
  // copy of the glyph ids serves every GPOS pass and keeps the scan for
  // possible start glyphs in cache.
  std::vector<uint16_t> ids;
  if (set.is_gpos) {
    ids.reserve(buf.size());
    for (const GlyphSlot& s : buf) ids.push_back(s.glyph);
  }
  // The glyphs in the buffer, so a lookup none of them can start is passed
  // over whole: its pass would step over every glyph without reading or
  // spending anything.
  std::vector<uint64_t> present;
  bool present_stale = true;
  for (uint16_t index : set.selected) {
    // The indices come from the font's features and may exceed its LookupList; those are passed
    // over.
    if (index >= set.lookups.size() || buf.empty()) continue;
    const Lookup& lk = set.lookups[index];
    // A lookup whose start set is unknown cannot be ruled out this way and is walked in full.
    if (lk.starts_known) {
      if (present_stale) {
        present.assign(lk.starts.size(), 0);
        for (const GlyphSlot& s : buf) {
          if ((s.glyph >> 6) >= present.size()) present.resize((s.glyph >> 6) + 1u, 0);
          present[s.glyph >> 6] |= uint64_t{1} << (s.glyph & 63);
        }
        // The glyph set is reused by the following lookups and rebuilt only after a substitution
        // has applied.
        present_stale = false;
      }
      // Words beyond the shorter of the two sets could not overlap, so they need no comparison.
      const size_t words = std::min(present.size(), lk.starts.size());
      bool any = false;
      for (size_t w = 0; w < words && !any; ++w) any = (present[w] & lk.starts[w]) != 0;
      if (!any) continue;
    }
    Apply a{face, face.font.bytes(), face.font.size(), set, lk, buf, budget, 0};
    uint64_t k = 0;
    while (k < buf.size()) {
      if (set.is_gpos) {
        while (k < ids.size() && !lk.may_start(ids[k])) ++k;
        if (k >= buf.size()) break;
      }
      // GSUB may change the glyphs during the walk, so the test reads the slot itself and not a
      // copy. A glyph the lookup ignores cannot start a match even if it is covered.
      if (!lk.may_start(buf[k].glyph) || skip_slot(face, buf[k], lk)) {
        ++k;
        continue;
      }
      const ApplyResult r = a.run(k);
      // Only substitutions change glyphs, and only when something applied.
      if (r.applied && !set.is_gpos) present_stale = true;
      // Taking at least k + 1 moves the walk forward even when a lookup returns its own start as
      // the next position.
      k = r.applied ? std::max(r.next, k + 1) : k + 1;
    }
  }
}

}  // namespace vel::ui
