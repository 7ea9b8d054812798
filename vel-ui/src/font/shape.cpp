/*
 * Turns UTF-8 text into placed glyphs, through a cache or directly. Both ways of shaping decode
 * the text, cut it into runs of one face with `for_each_run` and pass each run to `shape_run`,
 * which works in font units on a buffer of slots. `shape_uncached` scales those slots to pixels
 * with a pen that carries on from run to run, while `shape_glyphs` hands them out unscaled. Inside
 * `shape_run` the order is fixed: substitution, advances, positioning, then marks, since each step
 * builds on the buffer the last one left.
 */
#include "font/shape.h"

#include <cmath>
#include <functional>

#include "font/ot.h"
#include "unicode.h"

namespace vel::ui {

namespace {

uint32_t saturate_u32(float v) {
  if (!(v > 0.0f)) return 0;  // NaN and negatives
  if (v >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(v);
}

// The range checks come before the cast because converting an out-of-range float to an integer is
// undefined. Both limits are powers of two, which a float holds exactly; 2147483647 it cannot.
int32_t saturate_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return 0x7FFFFFFF;
  if (v <= -2147483648.0f) return static_cast<int32_t>(-2147483647 - 1);
  return static_cast<int32_t>(v);
}

constexpr char32_t SARA_AM = 0x0E33;
constexpr char32_t SARA_AA = 0x0E32;
constexpr char32_t NIKHAHIT = 0x0E4D;

constexpr bool is_thai(char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; }
constexpr bool is_thai_mark(char32_t c) {
  return c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E);
}
constexpr bool is_tone_mark(char32_t c) { return c >= 0x0E48 && c <= 0x0E4B; }

// Keeps the weight when it falls back. When neither face has the character the primary one is
// returned, so the run draws that face's glyph 0.
uint64_t face_of(const FontSet& fonts, char32_t c, bool bold) {
  const bool thai = is_thai(c);
  const uint64_t primary = fonts.face_roles[face_role(!thai, bold)];
  const uint64_t fallback = fonts.face_roles[face_role(thai, bold)];
  if (fonts.faces[primary].font.glyph_index(c) != 0) return primary;
  if (fonts.faces[fallback].font.glyph_index(c) != 0) return fallback;
  return primary;
}

float advance_of(const Font& f, uint16_t glyph) {
  // Glyphs from `num_h_metrics` on share the last record's advance: with 100 records, glyph 250
  // reads record 99. The zero test keeps the subtraction from wrapping.
  const uint32_t index = f.num_h_metrics == 0 ? 0 : std::min<uint32_t>(glyph, f.num_h_metrics - 1u);
  return read_u16(f.bytes(), f.size(), f.hmtx + 4 * uint64_t{index});
}

// Steps 1 to 6 for one run: glyph slots with advances and final offsets in
// font units.
std::vector<GlyphSlot> shape_run(const Face& face, std::u32string_view chars, size_t begin,
                                 size_t end) {
  struct Char {
    char32_t c;
    uint64_t cluster;
  };
  std::vector<Char> list;
  list.reserve(end - begin + 4);
  for (size_t i = begin; i < end; ++i) {
    if (chars[i] != SARA_AM) {
      list.push_back({chars[i], i});
      continue;
    }
    // NIKHAHIT goes before the tone marks right in front of SARA AM.
    size_t at = list.size();
    while (at > 0 && is_tone_mark(list[at - 1].c)) --at;
    // Consonant, tone mark, SARA AM becomes consonant, NIKHAHIT, tone mark, SARA AA. Both new
    // entries carry the index of SARA AM, so clusters can step back: 0, 2, 1, 2.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), Char{NIKHAHIT, i});
    list.push_back({SARA_AA, i});
  }

  std::vector<GlyphSlot> buf(list.size());
  for (size_t k = 0; k < list.size(); ++k) {
    buf[k].cluster = list[k].cluster;
    set_slot_glyph(face, buf[k], face.font.glyph_index(list[k].c));
  }

  // One budget serves both tables, so steps spent on GSUB are gone for GPOS.
  LookupBudget budget = LookupBudget::for_run(list.size());
  apply_selected(face, face.gsub, buf, budget);

  const Font& f = face.font;
  for (GlyphSlot& s : buf) {
    // The glyph may have changed: classes again, and marks lose their advance.
    set_slot_glyph(face, s, s.glyph);
    // Set before GPOS runs; setting it later would overwrite the advance adjustments made there.
    s.advance = s.glyph_class == MARK_GLYPH ? 0.0f : advance_of(f, s.glyph);
  }

  apply_selected(face, face.gpos, buf, budget);

  // Marks onto their bases, in order, so a mark on a mark sees its base's
  // final offset.
  float pen = 0.0f;
  std::vector<float> pens(buf.size());
  for (size_t k = 0; k < buf.size(); ++k) {
    pens[k] = pen;
    pen += buf[k].advance;
  }
  for (size_t k = 0; k < buf.size(); ++k) {
    GlyphSlot& s = buf[k];
    if (!s.attached || s.attached->base >= k) continue;
    const GlyphSlot& b = buf[s.attached->base];
    // The pen difference cancels the advances between base and mark. With a base at pen 0, advance
    // 600 and `attach_dx` 300, the mark at pen 600 gets offset -300 and lands at 300.
    s.x_offset += pens[s.attached->base] + b.x_offset + s.attached->attach_dx - pens[k];
    s.y_offset += s.attached->attach_dy + b.y_offset;
  }
  return buf;
}

template <class Fn>
void for_each_run(const FontSet& fonts, std::u32string_view chars, bool bold, Fn&& fn) {
  size_t i = 0;
  while (i < chars.size()) {
    const uint64_t face = face_of(fonts, chars[i], bold);
    size_t j = i + 1;
    // A mark joins the run whatever face it would pick itself; only a mark that opens the text
    // chooses its own. Starting `j` at `i + 1` ensures progress.
    while (j < chars.size() && (is_thai_mark(chars[j]) || face_of(fonts, chars[j], bold) == face))
      ++j;
    fn(TextRun{i, j, face});
    i = j;
  }
}

}  // namespace

std::vector<TextRun> split_runs(const FontSet& fonts, std::u32string_view chars, bool bold) {
  std::vector<TextRun> runs;
  for_each_run(fonts, chars, bold, [&](const TextRun& r) { runs.push_back(r); });
  return runs;
}

ShapedRun shape_uncached(const FontSet& fonts, std::string_view text, const ShapeStyle& style) {
  ShapedRun out;
  const std::u32string chars = decode_utf8(text);
  out.glyphs.reserve(chars.size());
  const float spacing = style.letter_spacing;
  float pen_px = 0.0f;
  float spaced = 0.0f;  // letter spacing added so far
  std::vector<float> spaced_at;
  std::vector<float> shift;
  for_each_run(fonts, chars, style.bold, [&](const TextRun& run) {
    const Face& face = fonts.faces[run.face];
    const float s = style.font_size / face.font.units_per_em;
    const std::vector<GlyphSlot> buf = shape_run(face, chars, run.begin, run.end);
    spaced_at.resize(buf.size());
    shift.assign(buf.size(), 0.0f);
    for (size_t k = 0; k < buf.size(); ++k) {
      const GlyphSlot& g = buf[k];
      spaced_at[k] = spaced;
      // An attached mark does not take the spacing added since its base.
      if (g.attached && g.attached->base < k) {
        const size_t b = g.attached->base;
        // With spacing 2, a mark right after its base gets 2 - 0 + 0 = 2 and moves back by 2 px. A
        // second mark attached to that one gets 2 - 2 + 2 = 2, because `shift[b]` hands on the
        // base's own correction.
        shift[k] = spaced_at[k] - spaced_at[b] + shift[b];
      }
      out.glyphs.push_back(
          {run.face, pen_px + g.x_offset * s - shift[k], 0.0f - g.y_offset * s, g.glyph});
      pen_px += g.advance * s;
      // Spacing also follows the last glyph, so `width` includes it.
      if (g.advance != 0.0f) {
        pen_px += spacing;
        spaced += spacing;
      }
    }
  });
  out.width = pen_px;
  return out;
}

std::vector<ShapedGlyph> shape_glyphs(const FontSet& fonts, std::string_view text, bool bold) {
  std::vector<ShapedGlyph> out;
  const std::u32string chars = decode_utf8(text);
  for_each_run(fonts, chars, bold, [&](const TextRun& run) {
    for (const GlyphSlot& g : shape_run(fonts.faces[run.face], chars, run.begin, run.end))
      out.push_back({run.face, g.glyph, g.advance, g.x_offset, g.y_offset, g.cluster});
  });
  return out;
}

ShapeKey shape_key(std::string_view text, const ShapeStyle& style) {
  return {std::string(text), saturate_u32(style.font_size * 64.0f),
          static_cast<uint8_t>(style.bold ? 1 : 0), saturate_i32(style.letter_spacing * 64.0f)};
}

// Must quantize exactly as `shape_key` does, or `find` would miss what `store` put in. Values are
// cut off, not rounded: 16.0 and 16.01 px both give 1024 and share an entry.
ShapeCache::KeyView ShapeCache::view(std::string_view text, const ShapeStyle& style) {
  return {text, saturate_u32(style.font_size * 64.0f), static_cast<uint8_t>(style.bold ? 1 : 0),
          saturate_i32(style.letter_spacing * 64.0f)};
}

namespace {
// Both `Hash` overloads end here, since lookup by `KeyView` works only if equal contents hash
// alike.
size_t mix_key(std::string_view text, uint32_t size, uint8_t bold, int32_t spacing) {
  uint64_t h = std::hash<std::string_view>{}(text);
  h ^= (uint64_t{size} << 1 | bold) * 0x9E3779B97F4A7C15ULL;
  h ^= static_cast<uint64_t>(static_cast<uint32_t>(spacing)) * 0xC2B2AE3D27D4EB4FULL;
  h ^= h >> 29;
  return static_cast<size_t>(h);
}
}  // namespace

size_t ShapeCache::Hash::operator()(const ShapeKey& k) const noexcept {
  return mix_key(k.text, k.size_x64, k.bold, k.letter_spacing_x64);
}
size_t ShapeCache::Hash::operator()(const KeyView& k) const noexcept {
  return mix_key(k.text, k.size_x64, k.bold, k.letter_spacing_x64);
}

// The pointer survives rehashing but not `clear()` or a `store` that empties the map, so
// `shape_text` copies the result at once.
const ShapedRun* ShapeCache::find(std::string_view text, const ShapeStyle& style) const {
  const auto it = entries_.find(view(text, style));
  return it == entries_.end() ? nullptr : &it->second;
}

void ShapeCache::store(std::string_view text, const ShapeStyle& style, const ShapedRun& run) {
  if (entries_.size() > MAX_ENTRIES) entries_.clear();
  entries_.insert_or_assign(shape_key(text, style), run);
}

ShapedRun shape_text(const FontSet& fonts, ShapeCache& cache, std::string_view text,
                     const ShapeStyle& style) {
  if (const ShapedRun* hit = cache.find(text, style)) return *hit;
  ShapedRun run = shape_uncached(fonts, text, style);
  cache.store(text, style, run);
  return run;
}

}  // namespace vel::ui
