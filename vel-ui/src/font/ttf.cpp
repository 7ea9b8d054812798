/*
 * Parses a TrueType file into a `Font` and reads glyph ids and outlines from it. `parse_font`
 * notes where the tables start, picks one cmap subtable and moves the bytes into the `Font`, which
 * keeps offsets into them rather than pointers. Characters are then looked up in format 4 or 12,
 * with two blocks resolved at load and others cached on first use. Outlines go through
 * `outline_rec`, which finds the glyph in loca and passes it to the simple or the composite
 * reader; the composite reader calls back into it for each component, and all of them draw on one
 * budget.
 */
#include "font/ttf.h"

#include <algorithm>

namespace vel::ui {

namespace {

constexpr uint32_t TAG_TRUE = make_tag("true");

// Total work one top-level outline request may do: every component visit costs
// one unit, every point decoded one more and every point appended one more. A
// composite whose components refer to each other fans out exponentially within
// the depth limit, and contour ends out of order repeat points; this keeps such
// fonts from hanging or exhausting memory, far above any real glyph.
constexpr uint64_t OUTLINE_BUDGET = uint64_t{1} << 18;

// Offsets from the start of the file. The layout tables have no found flag because they are
// optional: 0 stands for absent there.
struct Tables {
  uint64_t head = 0, hhea = 0, maxp = 0, hmtx = 0, loca = 0, glyf = 0, cmap = 0;
  uint64_t gdef = 0, gsub = 0, gpos = 0;
  bool head_found = false, hhea_found = false, maxp_found = false, hmtx_found = false,
       loca_found = false, glyf_found = false, cmap_found = false;
};

// If the directory lists a tag twice, the later entry wins. Unknown tags are ignored.
void record_table(Tables& t, uint32_t tag, uint64_t off) {
  switch (tag) {
    case make_tag("head"):
      t.head = off;
      t.head_found = true;
      break;
    case make_tag("hhea"):
      t.hhea = off;
      t.hhea_found = true;
      break;
    case make_tag("maxp"):
      t.maxp = off;
      t.maxp_found = true;
      break;
    case make_tag("hmtx"):
      t.hmtx = off;
      t.hmtx_found = true;
      break;
    case make_tag("loca"):
      t.loca = off;
      t.loca_found = true;
      break;
    case make_tag("glyf"):
      t.glyf = off;
      t.glyf_found = true;
      break;
    case make_tag("cmap"):
      t.cmap = off;
      t.cmap_found = true;
      break;
    case make_tag("GDEF"):
      t.gdef = off;
      break;
    case make_tag("GSUB"):
      t.gsub = off;
      break;
    case make_tag("GPOS"):
      t.gpos = off;
      break;
    default:
      break;
  }
}

// Ranks a cmap record by how much of Unicode it can cover: the full-range encodings score 4 and 3,
// the Windows BMP one 2, other Unicode ones 1. A score of 0 is never chosen.
int cmap_score(uint16_t platform, uint16_t encoding) {
  if (platform == 3) {
    if (encoding == 10) return 4;
    if (encoding == 1) return 2;
    return 0;
  }
  if (platform == 0) return (encoding == 4 || encoding == 6) ? 3 : 1;
  return 0;
}

// The axes are the images of the unit vectors. With axes (2, 0) and (0, 2) and offset (10, 0),
// point (3, 4) becomes (16, 8).
Point apply(const GlyphTransform& t, float x, float y) {
  return {x * t.x_axis.x + y * t.y_axis.x + t.offset.x,
          x * t.x_axis.y + y * t.y_axis.y + t.offset.y};
}

// Signed fixed point with 14 fraction bits, from -2 to just under 2; 0x4000 reads as 1.0.
float f2dot14(const uint8_t* d, size_t n, uint64_t off) {
  return static_cast<float>(read_i16(d, n, off)) / 16384.0f;
}

void outline_rec(const Font& f, uint16_t glyph, const GlyphTransform& t, std::vector<Contour>& out,
                 uint32_t depth, uint64_t& budget);

// Walks the component records after the 10-byte glyph header. Flags past the end of the data read
// 0, which clears the continue bit 0x20, so a cut-off list still ends.
void composite_outline(const Font& f, uint64_t p, const GlyphTransform& t,
                       std::vector<Contour>& out, uint32_t depth, uint64_t& budget) {
  const uint8_t* d = f.bytes();
  const size_t n = f.size();
  uint64_t q = p + 10;
  for (;;) {
    if (budget == 0) return;
    // The flags are a big-endian 16-bit field; every bit tested here is in its low byte, at `q +
    // 1`.
    const uint8_t flags = read_u8(d, n, q + 1);
    const uint16_t child = read_u16(d, n, q + 2);
    float arg1, arg2;
    uint64_t next;
    if (flags & 0x01) {
      arg1 = read_i16(d, n, q + 4);
      arg2 = read_i16(d, n, q + 6);
      next = q + 8;
    } else {
      arg1 = static_cast<int8_t>(read_u8(d, n, q + 4));
      arg2 = static_cast<int8_t>(read_u8(d, n, q + 5));
      next = q + 6;
    }
    // Identity unless a flag says otherwise. The three forms hold one, two or four numbers, and
    // `next` must pass exactly those bytes to reach the following record.
    float a = 1.0f, b = 0.0f, c = 0.0f, dd = 1.0f;
    if (flags & 0x08) {
      a = dd = f2dot14(d, n, next);
      next += 2;
    } else if (flags & 0x40) {
      a = f2dot14(d, n, next);
      dd = f2dot14(d, n, next + 2);
      next += 4;
    } else if (flags & 0x80) {
      a = f2dot14(d, n, next);
      b = f2dot14(d, n, next + 2);
      c = f2dot14(d, n, next + 4);
      dd = f2dot14(d, n, next + 6);
      next += 8;
    }
    if (!(flags & 0x02)) arg1 = arg2 = 0.0f;  // point matching is not supported
    // The component's own matrix applies first, then the parent's. Its offset goes through the
    // parent's axes only: under a parent scaled by 2, an offset of 100 moves the component 200,
    // even if the component itself is scaled by 0.5.
    GlyphTransform ct;
    ct.x_axis = {a * t.x_axis.x + b * t.y_axis.x, a * t.x_axis.y + b * t.y_axis.y};
    ct.y_axis = {c * t.x_axis.x + dd * t.y_axis.x, c * t.x_axis.y + dd * t.y_axis.y};
    ct.offset = {t.offset.x + arg1 * t.x_axis.x + arg2 * t.y_axis.x,
                 t.offset.y + arg1 * t.x_axis.y + arg2 * t.y_axis.y};
    outline_rec(f, child, ct, out, depth + 1, budget);
    if (!(flags & 0x20)) return;
    q = next;
  }
}

void simple_outline(const Font& f, uint64_t p, int contours, const GlyphTransform& t,
                    std::vector<Contour>& out, uint64_t& budget) {
  const uint8_t* d = f.bytes();
  const size_t n = f.size();
  const uint64_t ends = p + 10;
  // Contours store the index of their last point, so the final entry gives the point count: ends 3
  // and 7 mean 8 points. The count is charged before the arrays are allocated.
  const uint32_t count =
      contours == 0 ? 0 : uint32_t{read_u16(d, n, ends + 2 * uint64_t(contours - 1))} + 1;
  if (count == 0) return;
  if (count > budget) {
    budget = 0;
    return;
  }
  budget -= count;

  const uint16_t instr_len = read_u16(d, n, ends + 2 * uint64_t(contours));
  // Skips the header, the contour ends, the 2-byte instruction length and the instructions
  // themselves.
  uint64_t pos = p + 12 + 2 * uint64_t(contours) + instr_len;

  std::vector<uint8_t> flags(count);
  for (uint32_t i = 0; i < count;) {
    const uint8_t fl = read_u8(d, n, pos++);
    flags[i++] = fl;
    // The next byte counts extra copies, so a repeat of 3 fills four entries. The bound on `i`
    // stops a repeat from running past the array.
    if (fl & 0x08) {
      uint32_t rep = read_u8(d, n, pos++);
      while (rep-- > 0 && i < count) flags[i++] = fl;
    }
  }

  std::vector<int32_t> xs(count), ys(count);
  // Coordinates are stored as differences. A short one is a single byte whose sign is in
  // `same_bit`: byte 5 with the bit clear means -5. Otherwise a set `same_bit` repeats the
  // previous value and takes no bytes, and a clear one reads a signed 16-bit step.
  auto coords = [&](std::vector<int32_t>& v, uint8_t short_bit, uint8_t same_bit) {
    int32_t acc = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t fl = flags[i];
      if (fl & short_bit) {
        const int32_t b = read_u8(d, n, pos);
        pos += 1;
        acc += (fl & same_bit) ? b : -b;
      } else if (!(fl & same_bit)) {
        acc += read_i16(d, n, pos);
        pos += 2;
      }
      v[i] = acc;
    }
  };
  // All x values come before the y values and both calls advance `pos`, so this order cannot
  // change.
  coords(xs, 0x02, 0x10);
  coords(ys, 0x04, 0x20);

  uint32_t s = 0;
  for (int ci = 0; ci < contours; ++ci) {
    const uint32_t e = read_u16(d, n, ends + 2 * uint64_t(ci));
    // Clipped because only the final end sized the arrays; an earlier one may be larger. With ends
    // 3, 1, 7 the first contour takes points 0 to 3, the second is dropped as 4 > 1, and the third
    // takes 2 to 7.
    const uint32_t last = std::min(e, count - 1);
    if (s <= last) {
      // Ends out of order let contours overlap, so one glyph could repeat its
      // points thousands of times: every point appended is charged.
      const uint32_t len = last - s + 1;
      if (len > budget) {
        budget = 0;
        return;
      }
      budget -= len;
      Contour c;
      c.reserve(last - s + 1);
      for (uint32_t i = s; i <= last; ++i) {
        const Point v = apply(t, static_cast<float>(xs[i]), static_cast<float>(ys[i]));
        // Off-curve points are passed on as control points with the flag false; no curves are
        // built here.
        c.push_back({v.x, v.y, (flags[i] & 0x01) != 0});
      }
      out.push_back(std::move(c));
    }
    s = e + 1;
  }
}

void outline_rec(const Font& f, uint16_t glyph, const GlyphTransform& t, std::vector<Contour>& out,
                 uint32_t depth, uint64_t& budget) {
  // Depth 8 is still drawn, so a request starting at 0 reaches nine levels.
  if (depth > 8 || glyph >= f.num_glyphs || budget == 0) return;
  --budget;
  const uint8_t* d = f.bytes();
  const size_t n = f.size();
  uint64_t start, end;
  if (f.loca_long) {
    const uint64_t at = f.loca + 4 * uint64_t{glyph};
    // A glyph needs its own loca entry and the next one, which marks its end.
    if (at + 8 > n) return;
    start = read_u32(d, n, at);
    end = read_u32(d, n, at + 4);
  } else {
    const uint64_t at = f.loca + 2 * uint64_t{glyph};
    if (at + 4 > n) return;
    // The short form stores half the offset.
    start = 2 * uint64_t{read_u16(d, n, at)};
    end = 2 * uint64_t{read_u16(d, n, at + 2)};
  }
  // Equal offsets are the normal form of a glyph without an outline, such as a space.
  if (start >= end) return;
  const uint64_t p = f.glyf + start;
  const int16_t contours = read_i16(d, n, p);
  if (contours < 0)
    composite_outline(f, p, t, out, depth, budget);
  else
    simple_outline(f, p, contours, t, out, budget);
}

// Binary search over sorted 12-byte groups of first character, last character and start glyph. For
// a group from 0x10000 with start glyph 500, character 0x10002 gives 502.
uint16_t lookup_format12(const uint8_t* d, size_t n, uint64_t sub, uint32_t c) {
  if (sub + 16 > n) return 0;
  uint64_t lo = 0, hi = read_u32(d, n, sub + 12);
  while (lo < hi) {
    const uint64_t mid = (lo + hi) / 2;
    const uint64_t g = sub + 16 + 12 * mid;
    const uint32_t first = read_u32(d, n, g);
    const uint32_t last = read_u32(d, n, g + 4);
    if (c < first) {
      hi = mid;
    } else if (c > last) {
      lo = mid + 1;
    } else {
      const uint32_t start_glyph = read_u32(d, n, g + 8) & 0xFFFFu;
      return static_cast<uint16_t>(start_glyph + (c - first));
    }
  }
  return 0;
}

uint16_t lookup_format4(const uint8_t* d, size_t n, uint64_t sub, uint32_t c) {
  if (c > 0xFFFF) return 0;
  const uint64_t seg_x2 = read_u16(d, n, sub + 6);
  const uint64_t segs = seg_x2 / 2;
  if (segs == 0) return 0;
  uint64_t lo = 0, hi = segs;
  while (lo < hi) {
    const uint64_t mid = (lo + hi) / 2;
    // Finds the first segment whose end is not below `c`; only that one can hold it, and the start
    // check below settles whether it does.
    if (read_u16(d, n, sub + 14 + 2 * mid) >= c)
      hi = mid;
    else
      lo = mid + 1;
  }
  if (lo == segs) return 0;
  const uint64_t i = lo;
  // The segment arrays lie one after another, `seg_x2` bytes each, with 2 bytes of padding after
  // the end codes. That is why the base is 14 for the ends and 16 from here on.
  const uint16_t first = read_u16(d, n, sub + 16 + seg_x2 + 2 * i);
  const uint16_t delta = read_u16(d, n, sub + 16 + 2 * seg_x2 + 2 * i);
  const uint64_t iro_at = sub + 16 + 3 * seg_x2 + 2 * i;
  const uint16_t iro = read_u16(d, n, iro_at);
  if (c < first) return 0;
  // The sum wraps at 16 bits, which is how a delta lowers a value: 0x41 + 0xFFE3 gives glyph 0x24.
  if (iro == 0) return static_cast<uint16_t>(c + delta);
  // A nonzero range offset counts bytes from its own position in the file, not from the start of
  // the subtable. A 0 found there means no glyph, so the delta must not be added to it.
  const uint16_t v = read_u16(d, n, iro_at + iro + 2 * uint64_t(c - first));
  if (v == 0) return 0;
  return static_cast<uint16_t>(v + delta);
}

}  // namespace

std::string debug_text(const FontError& e) {
  if (std::holds_alternative<NotTrueType>(e)) return "NotTrueType";
  return "MissingTable(\"" + std::string(std::get<MissingTable>(e).table) + "\")";
}

uint64_t choose_cmap_subtable(const uint8_t* d, size_t n, uint64_t cmap) {
  if (cmap + 4 > n) return 0;
  const uint16_t records = read_u16(d, n, cmap + 2);
  uint64_t best = 0;
  int best_score = 0;  // 0: nothing chosen (a chosen offset may itself be 0 only in a hostile file)
  for (uint64_t j = 0; j < records; ++j) {
    const uint64_t r = cmap + 4 + 8 * j;
    const uint16_t platform = read_u16(d, n, r);
    const uint16_t encoding = read_u16(d, n, r + 2);
    const uint64_t sub = cmap + read_u32(d, n, r + 4);
    if (sub + 2 > n) continue;
    const uint16_t format = read_u16(d, n, sub);
    if (format != 4 && format != 12) continue;
    const int score = cmap_score(platform, encoding);
    // The strict comparison keeps the first of equally ranked records.
    if (score > best_score) {
      best_score = score;
      best = sub;
    }
  }
  return best;
}

FontResult parse_font(std::vector<uint8_t> bytes) {
  const uint8_t* d = bytes.data();
  const size_t n = bytes.size();
  if (n < 4) return vel::fail(FontError{NotTrueType{}});
  const uint32_t version = read_u32(d, n, 0);
  if (version != 0x00010000u && version != TAG_TRUE) return vel::fail(FontError{NotTrueType{}});

  const uint16_t num_tables = read_u16(d, n, 4);
  Tables t;
  // Entries are 16 bytes after a 12-byte header; a cut-off directory ends at its last whole entry.
  for (uint64_t i = 0; i < num_tables && 12 + 16 * i + 16 <= n; ++i)
    record_table(t, read_tag(d, n, 12 + 16 * i), read_u32(d, n, 12 + 16 * i + 8));

  if (!t.head_found) return vel::fail(FontError{MissingTable{"head"}});
  if (!t.hhea_found) return vel::fail(FontError{MissingTable{"hhea"}});
  if (!t.maxp_found) return vel::fail(FontError{MissingTable{"maxp"}});
  if (!t.hmtx_found) return vel::fail(FontError{MissingTable{"hmtx"}});
  if (!t.loca_found) return vel::fail(FontError{MissingTable{"loca"}});
  if (!t.glyf_found) return vel::fail(FontError{MissingTable{"glyf"}});
  if (!t.cmap_found) return vel::fail(FontError{MissingTable{"cmap"}});

  Font f;
  f.units_per_em = read_u16(d, n, t.head + 18);
  f.loca_long = t.head + 52 <= n && (d[t.head + 50] != 0 || d[t.head + 51] != 0);
  f.ascender = read_i16(d, n, t.hhea + 4);
  f.descender = read_i16(d, n, t.hhea + 6);
  f.line_gap = read_i16(d, n, t.hhea + 8);
  f.num_h_metrics = read_u16(d, n, t.hhea + 34);
  f.num_glyphs = read_u16(d, n, t.maxp + 4);

  f.cmap_subtable = choose_cmap_subtable(d, n, t.cmap);
  if (f.cmap_subtable == 0) return vel::fail(FontError{MissingTable{"cmap fmt4/12"}});
  f.cmap_format = read_u16(d, n, f.cmap_subtable);

  f.loca = t.loca;
  f.glyf = t.glyf;
  f.hmtx = t.hmtx;
  f.gdef = t.gdef;
  f.gsub = t.gsub;
  f.gpos = t.gpos;
  // `bytes` gives up its contents here, so the lookups below read through `f` and must come after
  // this line.
  f.data = std::move(bytes);
  auto lookup = [&f](uint32_t c) {
    return f.cmap_format != 4 ? lookup_format12(f.bytes(), f.size(), f.cmap_subtable, c)
                              : lookup_format4(f.bytes(), f.size(), f.cmap_subtable, c);
  };
  for (uint32_t c = 0; c < f.direct_latin.size(); ++c) f.direct_latin[c] = lookup(c);
  for (uint32_t c = 0; c < f.direct_thai.size(); ++c)
    f.direct_thai[c] = lookup(Font::THAI_BLOCK + c);
  f.direct_cmap_known = true;
  return f;
}

// Although const, this writes to `cmap_cache`, so threads sharing a `Font` can collide here.
// Characters without a glyph are cached too, as 0.
uint16_t Font::mapped_glyph_index(uint32_t c) const {
  if (auto it = cmap_cache.find(c); it != cmap_cache.end()) return it->second;
  const uint16_t g = cmap_format != 4 ? lookup_format12(bytes(), size(), cmap_subtable, c)
                                      : lookup_format4(bytes(), size(), cmap_subtable, c);
  cmap_cache.emplace(c, g);
  return g;
}

// Appends to `out` without clearing it. When the budget runs out, the contours finished so far
// stay there, and no error is reported.
void Font::glyph_outline(uint16_t glyph, const GlyphTransform& t, std::vector<Contour>& out,
                         uint32_t depth) const {
  uint64_t budget = OUTLINE_BUDGET;
  outline_rec(*this, glyph, t, out, depth, budget);
}

}  // namespace vel::ui
