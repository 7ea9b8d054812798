// Loaded faces and the font set: a parsed `Font` with what shaping and
// painting need, and glyph bitmaps cached per (glyph, size, quarter-pixel phase).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "font/ot.h"
#include "font/ttf.h"
#include "gfx/raster.h"

namespace vel::ui {

struct GlyphKey {
  uint16_t glyph = 0;
  uint32_t size_x16 = 0;  // pixel size x 16, saturated and truncated
  uint8_t subpixel = 0;   // quarter-pixel phase 0..3
  bool operator==(const GlyphKey&) const = default;
};

struct GlyphKeyHash {
  size_t operator()(const GlyphKey& k) const noexcept {
    uint64_t v = (uint64_t{k.size_x16} << 24) ^ (uint64_t{k.glyph} << 2) ^ k.subpixel;
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    return static_cast<size_t>(v);
  }
};

// The mask of one glyph: x, y place its first cell relative to the pen point
// on the baseline, y down. Shared between the cache and the painter.
using GlyphBitmap = std::shared_ptr<const CoverageMask>;

// `size_x16` of a pixel size: NaN and negatives give 0, fractions are cut off.
uint32_t glyph_size_x16(float size);

// Flattens an outline in font units into closed device-pixel polygons: each
// contour starts and ends at its first on-curve point (or the midpoint of its
// last and first points), curves get 1..32 segments at 0.2 px tolerance, and
// points map to (x scale + subpixel / 4, -y scale).
std::vector<Polygon> glyph_polygons(const std::vector<Contour>& contours, float scale,
                                    uint8_t subpixel);

// Flattens and fills one glyph outline at `size` pixels per em, shifted right
// by `subpixel` quarter pixels. Uncached; `Face::glyph_bitmap` caches it.
CoverageMask render_glyph(const Font& font, uint16_t glyph, float size, uint8_t subpixel);

struct Face {
  Font font;
  LookupSet gsub;  // empty when the table is absent or unusable
  LookupSet gpos;
  uint64_t gdef_glyph_class_def = 0;        // 0 when absent
  uint64_t gdef_mark_attach_class_def = 0;  // 0 when absent
  uint64_t gdef_mark_glyph_sets_def = 0;    // 0 when absent (or GDEF minor version < 2)
  // Both ClassDefs above read once for every glyph they list; without
  // `gdef_maps_known` (work limit, or a face not made by load_face) the
  // ClassDefs are read instead.
  GlyphMap gdef_glyph_classes;
  GlyphMap gdef_mark_classes;
  bool gdef_maps_known = false;
  // Grows by one entry per distinct key drawn; never cleared. Single-thread.
  mutable std::unordered_map<GlyphKey, GlyphBitmap, GlyphKeyHash> glyph_cache;

  // Never fails: unusable glyph data gives the (cached) empty mask.
  GlyphBitmap glyph_bitmap(uint16_t glyph, float size, uint8_t subpixel) const;
};

using FaceResult = vel::Result<Face, FontError>;

// Parses one font file into a face; takes ownership of the bytes.
FaceResult load_face(std::vector<uint8_t> bytes);

// Role indices into `FontSet::face_roles`.
enum FaceRole : size_t { THAI_REGULAR = 0, THAI_BOLD = 1, LATIN_REGULAR = 2, LATIN_BOLD = 3 };
inline constexpr size_t face_role(bool latin, bool bold) {
  return (latin ? 2 : 0) + (bold ? 1 : 0);
}

// The faces of a `Ui`, in the order the font files were given, and the face
// index of each role.
struct FontSet {
  std::vector<Face> faces;
  std::array<size_t, 4> face_roles{0, 1, 2, 3};
};

using FontSetResult = vel::Result<FontSet, FontError>;

// The font part of building a `Ui`: Thai regular, Thai bold, Latin regular,
// Latin bold, parsed in that order; the first failure ends the load and
// releases everything.
FontSetResult load_font_set(std::array<std::vector<uint8_t>, 4> files);

}  // namespace vel::ui
