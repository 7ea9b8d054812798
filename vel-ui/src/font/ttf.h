// TrueType font files: bounded big-endian readers, the parsed `Font` record,
// character-to-glyph mapping and glyph outlines.
//
// Every read is bounded by the end of the file only (table lengths are never
// trusted); a field that does not fit reads as 0, so hostile or truncated files
// give empty results instead of faults.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "gfx/raster.h"
#include "result.h"

namespace vel::ui {

// ---- Bounded big-endian readers ------------------------------------------

// The byte at `off`, 0 past the end.
inline uint8_t read_u8(const uint8_t* data, size_t len, uint64_t off) {
  return off < len ? data[off] : 0;
}

// The big-endian u16 at `off`; 0 when off + 2 > len.
inline uint16_t read_u16(const uint8_t* data, size_t len, uint64_t off) {
  if (off > len || len - off < 2) return 0;
  return static_cast<uint16_t>((data[off] << 8) | data[off + 1]);
}

// The same two bytes as `read_u16`, as a signed value.
inline int16_t read_i16(const uint8_t* data, size_t len, uint64_t off) {
  return static_cast<int16_t>(read_u16(data, len, off));
}

// The big-endian u32 at `off`; 0 unless all four bytes fit.
inline uint32_t read_u32(const uint8_t* data, size_t len, uint64_t off) {
  if (off > len || len - off < 4) return 0;
  return (uint32_t{data[off]} << 24) | (uint32_t{data[off + 1]} << 16) |
         (uint32_t{data[off + 2]} << 8) | uint32_t{data[off + 3]};
}

// Four raw bytes as a tag value (big-endian), 0 unless all four fit.
inline uint32_t read_tag(const uint8_t* data, size_t len, uint64_t off) {
  return read_u32(data, len, off);
}

// A tag written as four characters, e.g. make_tag("GSUB").
constexpr uint32_t make_tag(const char (&s)[5]) {
  return (uint32_t{static_cast<uint8_t>(s[0])} << 24) |
         (uint32_t{static_cast<uint8_t>(s[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[2])} << 8) | uint32_t{static_cast<uint8_t>(s[3])};
}

// ---- Errors ---------------------------------------------------------------

struct NotTrueType {
  bool operator==(const NotTrueType&) const = default;
};
struct MissingTable {
  std::string_view table;  // static text: "head" ... "cmap", or "cmap fmt4/12"
  bool operator==(const MissingTable&) const = default;
};
using FontError = std::variant<NotTrueType, MissingTable>;

// "NotTrueType" or `MissingTable("head")`.
std::string debug_text(const FontError& e);

// ---- Outlines -------------------------------------------------------------

// Affine map applied to outline points: p -> x * x_axis + y * y_axis + offset.
struct GlyphTransform {
  Point x_axis{1.0f, 0.0f};
  Point y_axis{0.0f, 1.0f};
  Point offset{0.0f, 0.0f};
};

struct OutlinePoint {
  float x = 0.0f;
  float y = 0.0f;
  bool on_curve = false;
};
using Contour = std::vector<OutlinePoint>;

// ---- Font -----------------------------------------------------------------

// One parsed font file. Owns its bytes; everything beyond the offsets and
// metrics below is read from `data` on demand.
struct Font {
  std::vector<uint8_t> data;
  uint64_t loca = 0;
  uint64_t glyf = 0;
  uint64_t hmtx = 0;
  uint64_t cmap_subtable = 0;
  uint64_t gdef = 0;  // 0 when absent
  uint64_t gsub = 0;  // 0 when absent
  uint64_t gpos = 0;  // 0 when absent
  // Every character outside the direct blocks looked up so far, misses
  // (glyph 0) included. Single-thread interior cache: look-ups do not change
  // what the font answers.
  mutable std::unordered_map<uint32_t, uint16_t> cmap_cache;
  // The direct blocks, U+0000..U+00FF and the Thai block U+0E00..U+0E7F,
  // looked up once by parse_font; unused unless `direct_cmap_known`.
  static constexpr uint32_t THAI_BLOCK = 0x0E00;
  std::array<uint16_t, 256> direct_latin{};
  std::array<uint16_t, 128> direct_thai{};
  bool direct_cmap_known = false;
  float units_per_em = 0.0f;
  float ascender = 0.0f;
  float descender = 0.0f;  // negative below the baseline
  float line_gap = 0.0f;
  uint16_t num_glyphs = 0;
  uint16_t num_h_metrics = 0;
  uint16_t cmap_format = 0;  // 4 or 12
  bool loca_long = false;

  const uint8_t* bytes() const { return data.data(); }
  size_t size() const { return data.size(); }

  // Glyph id of character `c` through the chosen cmap subtable; 0 (.notdef)
  // when the font has none.
  uint16_t glyph_index(uint32_t c) const {
    if (direct_cmap_known) {
      if (c < direct_latin.size()) return direct_latin[c];
      if (c - THAI_BLOCK < direct_thai.size()) return direct_thai[c - THAI_BLOCK];
    }
    return mapped_glyph_index(c);
  }
  // Makes glyph_index read the subtable (through the cache) for every character.
  void drop_direct_cmap() { direct_cmap_known = false; }

  // Appends the glyph's contours, transformed, to `out`. Composite glyphs
  // recurse with depth + 1; nothing is appended beyond depth 8.
  void glyph_outline(uint16_t glyph, const GlyphTransform& t, std::vector<Contour>& out,
                     uint32_t depth = 0) const;

 private:
  uint16_t mapped_glyph_index(uint32_t c) const;
};

// Result of parsing: a Font or the first failure.
using FontResult = vel::Result<Font, FontError>;

// Parses a TrueType file; takes ownership of the bytes.
FontResult parse_font(std::vector<uint8_t> data);

// The chosen cmap subtable's absolute offset, or 0 when there is no usable one.
uint64_t choose_cmap_subtable(const uint8_t* data, size_t len, uint64_t cmap);

}  // namespace vel::ui
