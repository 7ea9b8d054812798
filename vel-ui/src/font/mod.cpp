/*
 * Turns glyph outlines into coverage masks, and font file bytes into faces ready for shaping. A
 * draw goes from glyph_bitmap through render_glyph and glyph_polygons to flatten_contour, and the
 * resulting mask stays in the face's cache. A load goes from load_font_set to load_face, which
 * parses the font, resolves the GDEF offsets, builds the class maps from them and last selects the
 * GSUB and GPOS lookups. The offsets must be set before the maps, because the map builders take
 * them as input.
 */
#include "font/mod.h"

#include <cmath>

namespace vel::ui {

namespace {

// Appends the quadratic from p0 through p1 to p2 as n points B(k / n), k = 1..n,
// n following the curve's second difference so small text gets few segments.
void append_quad(Polygon& out, Point p0, Point p1, Point p2, float tol) {
  const float ddx = p0.x - 2.0f * p1.x + p2.x, ddy = p0.y - 2.0f * p1.y + p2.y;
  // With a second difference of length 4 and a tolerance of 0.2 this is ceil(sqrt(20)) = 5
  // segments. A straight, evenly spaced curve gives 0 and keeps n at 1.
  const float steps = std::ceil(std::sqrt(std::sqrt(ddx * ddx + ddy * ddy) / tol));
  int n = 1;
  // The cap is tested while the count is still a float, so a huge or infinite value is not
  // converted to int.
  if (steps >= 32.0f)
    n = 32;
  else if (steps > 1.0f)
    n = static_cast<int>(steps);
  const float nf = static_cast<float>(n);
  for (int k = 1; k <= n; ++k) {
    // k / n, not k * (1 / n): the product rounds differently for many n.
    const float t = static_cast<float>(k) / nf, u = 1.0f - t;
    const float a = u * u, b = 2.0f * t * u, c = t * t;
    out.push_back({a * p0.x + b * p1.x + c * p2.x, a * p0.y + b * p1.y + c * p2.y});
  }
}

// One contour in font units as a closed polygon (ending at its start point).
void flatten_contour(const Contour& c, float tol, Polygon& out) {
  const size_t g = c.size();
  size_t first_on = g;
  for (size_t i = 0; i < g; ++i)
    if (c[i].on_curve) {
      first_on = i;
      break;
    }
  Point s;
  if (first_on < g)
    s = {c[first_on].x, c[first_on].y};
  else
    s = {(c[g - 1].x + c[0].x) * 0.5f, (c[g - 1].y + c[0].y) * 0.5f};

  // The start is pushed here and visited again at the end, which closes the polygon and flushes a
  // control point still pending.
  out.push_back(s);
  Point p = s, ctrl;
  bool pending = false;
  auto visit = [&](Point q, bool on) {
    if (on) {
      if (pending)
        append_quad(out, p, ctrl, q, tol);
      else
        out.push_back(q);
      p = q;
      pending = false;
    } else if (!pending) {
      ctrl = q;
      pending = true;
    } else {
      // Two off-curve points in a row imply an on-curve point halfway between them, which ends one
      // quadratic and starts the next.
      const Point m{(ctrl.x + q.x) * 0.5f, (ctrl.y + q.y) * 0.5f};
      append_quad(out, p, ctrl, m, tol);
      p = m;
      ctrl = q;
    }
  };
  if (first_on < g) {
    for (size_t k = 1; k < g; ++k) {
      const OutlinePoint& q = c[(first_on + k) % g];
      visit({q.x, q.y}, q.on_curve);
    }
  } else {
    for (const OutlinePoint& q : c) visit({q.x, q.y}, q.on_curve);
  }
  visit(s, true);
}

// Both GDEF ClassDefs can list every glyph id.
constexpr uint64_t MAX_GDEF_MAP_WORK = uint64_t{1} << 18;

}  // namespace

uint32_t glyph_size_x16(float size) {
  const float v = size * 16.0f;
  if (!(v > 0.0f)) return 0;
  // As a float this constant rounds to 2^32, so whatever passes the test fits in 32 bits. A size
  // of 12.3 gives 196.8, stored as 196.
  if (v >= 4294967295.0f) return 4294967295u;
  return static_cast<uint32_t>(v);
}

std::vector<Polygon> glyph_polygons(const std::vector<Contour>& contours, float scale,
                                    uint8_t subpixel) {
  // The tolerance is 0.2 pixels expressed in font units: at scale 0.016 it is 12.5 units. The
  // floor on scale avoids dividing by zero.
  const float tol = 0.2f / std::fmax(scale, 0.000001f);
  const float shift = static_cast<float>(subpixel) * 0.25f;
  std::vector<Polygon> polygons;
  polygons.reserve(contours.size());
  for (const Contour& c : contours) {
    if (c.empty()) continue;
    Polygon& poly = polygons.emplace_back();
    poly.reserve(c.size() * 4 + 2);
    flatten_contour(c, tol, poly);
    for (Point& q : poly) q = {q.x * scale + shift, -q.y * scale};
  }
  return polygons;
}

CoverageMask render_glyph(const Font& font, uint16_t glyph, float size, uint8_t subpixel) {
  const float scale = size > 0.0f ? size / font.units_per_em : 0.0f;
  std::vector<Contour> contours;
  font.glyph_outline(glyph, GlyphTransform{}, contours, 0);
  if (contours.empty()) return {};
  return fill_polygons(glyph_polygons(contours, scale, subpixel));
}

GlyphBitmap Face::glyph_bitmap(uint16_t glyph, float size, uint8_t subpixel) const {
  // Sizes that truncate to the same sixteenth share one entry: 12.0 and 12.05 both give 192, and
  // the first one drawn supplies the mask.
  const GlyphKey key{glyph, glyph_size_x16(size), subpixel};
  if (auto it = glyph_cache.find(key); it != glyph_cache.end()) return it->second;
  auto bitmap = std::make_shared<const CoverageMask>(render_glyph(font, glyph, size, subpixel));
  glyph_cache.emplace(key, bitmap);
  return bitmap;
}

FaceResult load_face(std::vector<uint8_t> bytes) {
  FontResult parsed = parse_font(std::move(bytes));
  if (!parsed.ok()) return vel::fail(parsed.error());
  Face face;
  face.font = std::move(*parsed);
  const Font& f = face.font;
  if (f.gdef != 0) {
    const uint8_t* d = f.bytes();
    const size_t n = f.size();
    // Offsets inside GDEF are relative to it; 0 (or unreadable) means absent.
    auto sub = [&](uint64_t at) -> uint64_t {
      const uint16_t v = read_u16(d, n, f.gdef + at);
      return v == 0 ? 0 : f.gdef + v;
    };
    const uint16_t minor = f.gdef + 4 > n ? 0 : read_u16(d, n, f.gdef + 2);
    face.gdef_glyph_class_def = sub(4);
    face.gdef_mark_attach_class_def = sub(10);
    if (minor >= 2) face.gdef_mark_glyph_sets_def = sub(12);
  }
  {
    // Both maps draw on one allowance. If either fails, gdef_maps_known stays false and
    // set_slot_glyph searches the ClassDefs itself.
    uint64_t work = MAX_GDEF_MAP_WORK;
    face.gdef_maps_known = build_class_map(f.bytes(), f.size(), face.gdef_glyph_class_def, work,
                                           face.gdef_glyph_classes) &&
                           build_class_map(f.bytes(), f.size(), face.gdef_mark_attach_class_def,
                                           work, face.gdef_mark_classes);
  }
  face.gsub = select_lookups(f.bytes(), f.size(), f.gsub, false, SCRIPT_PREFERENCE, GSUB_FEATURES);
  face.gpos = select_lookups(f.bytes(), f.size(), f.gpos, true, SCRIPT_PREFERENCE, GPOS_FEATURES);
  return face;
}

FontSetResult load_font_set(std::array<std::vector<uint8_t>, 4> files) {
  FontSet set;
  set.faces.reserve(files.size());
  for (auto& bytes : files) {
    FaceResult r = load_face(std::move(bytes));
    if (!r.ok()) return vel::fail(r.error());
    set.faces.push_back(std::move(*r));
  }
  return set;
}

}  // namespace vel::ui
