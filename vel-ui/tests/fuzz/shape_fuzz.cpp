// Mutated font bytes through lookup selection and shaping. The first byte
// picks the input form: odd = the rest is a whole font file; even = the rest
// patches the layout tables (GDEF, GSUB, GPOS) of the built-in Thai font in
// 4-byte records (3-byte offset into those tables, 1-byte value).
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "embed/font_thai_regular.h"
#include "font/mod.h"
#include "font/ot.h"
#include "font/shape.h"

namespace {

struct Base {
  std::vector<uint8_t> bytes;
  uint64_t layout = 0;  // first byte of the layout tables
};

const Base& base() {
  static const Base b = [] {
    const auto blob = vel::embedded::font_thai_regular();
    Base out{std::vector<uint8_t>(blob.begin(), blob.end()), blob.size()};
    vel::ui::FontResult parsed = vel::ui::parse_font(out.bytes);
    if (!parsed.ok()) std::abort();
    for (uint64_t t : {parsed.value().gdef, parsed.value().gsub, parsed.value().gpos})
      if (t != 0) out.layout = std::min(out.layout, t);
    return out;
  }();
  return b;
}

std::vector<uint8_t> patched_layout(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes = base().bytes;
  const uint64_t from = base().layout;
  const size_t span = bytes.size() - from;
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const size_t off =
        from + (size_t{data[i]} << 16 | size_t{data[i + 1]} << 8 | data[i + 2]) % span;
    bytes[off] = data[i + 3];
  }
  return bytes;
}

// Equal to the bit: a face with no units per em gives NaN positions.
bool same_bits(const vel::ui::ShapedRun& a, const vel::ui::ShapedRun& b) {
  auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
  if (a.glyphs.size() != b.glyphs.size() || bits(a.width) != bits(b.width)) return false;
  for (size_t k = 0; k < a.glyphs.size(); ++k) {
    const vel::ui::PositionedGlyph &g = a.glyphs[k], &h = b.glyphs[k];
    if (g.face != h.face || g.glyph != h.glyph || bits(g.x) != bits(h.x) || bits(g.y) != bits(h.y))
      return false;
  }
  return true;
}

// The pass as shaping first ran it: every glyph the lookup does not ignore
// is tried, no lookup passed over whole.
void apply_plainly(const vel::ui::Face& face, const vel::ui::LookupSet& set,
                   std::vector<vel::ui::GlyphSlot>& buf, vel::ui::LookupBudget& budget) {
  for (uint16_t index : set.selected) {
    if (index >= set.lookups.size() || buf.empty()) continue;
    const vel::ui::Lookup& lk = set.lookups[index];
    for (uint64_t k = 0; k < buf.size();) {
      if (vel::ui::skip_slot(face, buf[k], lk)) {
        ++k;
        continue;
      }
      const vel::ui::ApplyResult r = vel::ui::apply_lookup(face, set, lk, buf, k, 0, budget);
      k = r.applied ? std::max(r.next, k + 1) : k + 1;
    }
  }
}

// Both tables over the text's glyphs, with the full budget and with one that
// runs out part way: the same glyphs and the same steps left.
void check_passes(const vel::ui::Face& fast, const vel::ui::Face& plain, const char32_t* text,
                  uint64_t short_steps) {
  std::vector<vel::ui::GlyphSlot> start;
  for (const char32_t* c = text; *c; ++c) {
    start.emplace_back();
    start.back().cluster = start.size() - 1;
    vel::ui::set_slot_glyph(plain, start.back(), plain.font.glyph_index(*c));
  }
  const vel::ui::LookupBudget full = vel::ui::LookupBudget::for_run(start.size());
  for (uint64_t steps : {full.steps, short_steps}) {
    for (bool gpos : {false, true}) {
      vel::ui::LookupBudget fb{steps, full.max_slots}, pb = fb;
      std::vector<vel::ui::GlyphSlot> f = start, p = start;
      vel::ui::apply_selected(fast, gpos ? fast.gpos : fast.gsub, f, fb);
      apply_plainly(plain, gpos ? plain.gpos : plain.gsub, p, pb);
      if (fb.steps != pb.steps || f.size() != p.size()) std::abort();
      for (size_t k = 0; k < f.size(); ++k)
        if (f[k].glyph != p[k].glyph || f[k].glyph_class != p[k].glyph_class ||
            std::bit_cast<uint32_t>(f[k].advance) != std::bit_cast<uint32_t>(p[k].advance) ||
            std::bit_cast<uint32_t>(f[k].x_offset) != std::bit_cast<uint32_t>(p[k].x_offset) ||
            f[k].attached.has_value() != p[k].attached.has_value())
          std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> bytes = (data[0] & 1) ? std::vector<uint8_t>(data + 1, data + size)
                                             : patched_layout(data + 1, size - 1);
  vel::ui::FaceResult r = vel::ui::load_face(std::move(bytes));
  if (!r.ok()) return 0;
  vel::ui::FontSet set;
  set.faces.push_back(std::move(r.value()));
  set.face_roles = {0, 0, 0, 0};
  // The same face reading its tables alone: the maps load builds must agree.
  vel::ui::FontSet plain = set;
  vel::ui::drop_built_maps(plain.faces[0]);
  for (const char* text :
       {"\u0E01\u0E48\u0E33 \u0E19\u0E49\u0E33\u0E1B\u0E35\u0E48 office AV",
        "\u0E40\u0E27\u0E47\u0E1A\u0E40\u0E01\u0E21 \u0E17\u0E35\u0E48\u0E0D\u0E39\u0E4C"}) {
    const vel::ui::ShapedRun run = vel::ui::shape_uncached(set, text, {16.0f, false, 1.0f});
    for (const vel::ui::PositionedGlyph& g : run.glyphs)
      if (g.face != 0) std::abort();
    if (!same_bits(vel::ui::shape_uncached(plain, text, {16.0f, false, 1.0f}), run)) std::abort();
  }
  check_passes(set.faces[0], plain.faces[0],
               U"\u0E01\u0E48\u0E33 \u0E19\u0E49\u0E33 office AV \u0E40\u0E27\u0E47\u0E1A",
               size > 1 ? data[size - 1] * 4u : 0);
  return 0;
}
