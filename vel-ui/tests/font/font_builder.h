// Builds small TrueType files for tests and fuzz seeds: a table directory over
// raw tables, plus encoders for the tables the font reader needs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fontfix {

// Appends big-endian values to a growing byte vector, on which the table encoders and the font
// assembler are built. Each encoder returns one table's or glyph's bytes; glyph blobs are joined
// into loca and glyf, cmap subtables are wrapped in a cmap table, and build_font places the
// finished tables behind a directory. Offsets are worked out from sizes before the data they point
// to is written, so both passes must use the same order and padding.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(unsigned x) {
    v.push_back(static_cast<uint8_t>(x));
    return *this;
  }
  Bytes& u16(unsigned x) { return u8(x >> 8).u8(x); }
  // Masking keeps the two's complement form: -200 is written as FF 38.
  Bytes& i16(int x) { return u16(static_cast<unsigned>(x) & 0xFFFFu); }
  Bytes& u32(uint32_t x) { return u16(x >> 16).u16(x & 0xFFFFu); }
  // Reads four characters without checking the length.
  Bytes& tag(const char* t) {
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(t[i]));
    return *this;
  }
  Bytes& raw(const std::vector<uint8_t>& b) {
    v.insert(v.end(), b.begin(), b.end());
    return *this;
  }
  // n is a total length, not a number of bytes to add; a longer buffer is left as it is.
  Bytes& pad_to(size_t n) {
    if (v.size() < n) v.resize(n, 0);
    return *this;
  }
  size_t size() const { return v.size(); }
};

using Table = std::pair<std::string, std::vector<uint8_t>>;

// Directory (in the given order) followed by the tables, each 4-aligned.
inline std::vector<uint8_t> build_font(const std::vector<Table>& tables,
                                       uint32_t version = 0x00010000) {
  Bytes out;
  out.u32(version).u16(static_cast<unsigned>(tables.size())).u16(0).u16(0).u16(0);
  // Data begins after the 12-byte header and 16 bytes per table. Two tables of 5 and 8 bytes land
  // at 44 and 52, as the first fills 8 bytes with padding; the directory still records the length
  // 5.
  size_t off = 12 + 16 * tables.size();
  std::vector<size_t> offs;
  for (const Table& t : tables) {
    offs.push_back(off);
    off += (t.second.size() + 3) & ~size_t{3};
  }
  for (size_t i = 0; i < tables.size(); ++i)
    out.tag(tables[i].first.c_str())
        .u32(0)
        .u32(static_cast<uint32_t>(offs[i]))
        .u32(static_cast<uint32_t>(tables[i].second.size()));
  // The padding argument is evaluated after raw has appended, so it sees the new size.
  for (const Table& t : tables) out.raw(t.second).pad_to((out.size() + 3) & ~size_t{3});
  return out.v;
}

inline std::vector<uint8_t> head_table(unsigned units_per_em = 1000, int loca_format = 0) {
  Bytes b;
  // Padding puts units per em at byte 18 and the loca format at byte 50, with zeros between.
  // Format 1 is needed with the 32-bit offsets glyf_loca writes.
  b.pad_to(18).u16(units_per_em).pad_to(50).i16(loca_format).u16(0);
  return b.v;
}

inline std::vector<uint8_t> hhea_table(int ascender, int descender, int line_gap,
                                       unsigned h_metrics) {
  Bytes b;
  b.u32(0x00010000).i16(ascender).i16(descender).i16(line_gap).pad_to(34).u16(h_metrics);
  return b.v;
}

inline std::vector<uint8_t> maxp_table(unsigned num_glyphs) {
  Bytes b;
  b.u32(0x00005000).u16(num_glyphs);
  return b.v;
}

struct Seg4 {
  unsigned start, end;
  int delta;
  std::vector<unsigned> glyphs;  // empty: idRangeOffset 0
};

// A format 4 subtable; segments must be sorted and end with 0xFFFF.
inline std::vector<uint8_t> cmap_format4(const std::vector<Seg4>& segs) {
  const unsigned n = static_cast<unsigned>(segs.size());
  Bytes b;
  // The length and the three search fields stay zero; only the doubled segment count is filled in.
  b.u16(4).u16(0).u16(0).u16(2 * n).u16(0).u16(0).u16(0);
  for (const Seg4& s : segs) b.u16(s.end);
  b.u16(0);
  for (const Seg4& s : segs) b.u16(s.start);
  for (const Seg4& s : segs) b.i16(s.delta);
  unsigned array_at = 0;  // glyph array index of the next mapped segment
  for (unsigned i = 0; i < n; ++i) {
    if (segs[i].glyphs.empty()) {
      b.u16(0);
    } else {
      // The offset counts bytes from this entry itself: past the n - i entries left, then past the
      // glyphs of earlier segments. With three segments where the first two hold two glyphs each,
      // the entries are 6 and 2 * 2 + 2 * 2 = 8.
      b.u16(2 * (n - i) + 2 * array_at);
      array_at += static_cast<unsigned>(segs[i].glyphs.size());
    }
  }
  for (const Seg4& s : segs)
    for (unsigned g : s.glyphs) b.u16(g);
  return b.v;
}

struct Group12 {
  uint32_t start, end, glyph;
};

inline std::vector<uint8_t> cmap_format12(const std::vector<Group12>& groups) {
  Bytes b;
  b.u16(12)
      .u16(0)
      .u32(16 + 12 * static_cast<uint32_t>(groups.size()))
      .u32(0)
      .u32(static_cast<uint32_t>(groups.size()));
  for (const Group12& g : groups) b.u32(g.start).u32(g.end).u32(g.glyph);
  return b.v;
}

struct CmapRecord {
  unsigned platform, encoding;
  std::vector<uint8_t> subtable;
};

inline std::vector<uint8_t> cmap_table(const std::vector<CmapRecord>& records) {
  Bytes b;
  b.u16(0).u16(static_cast<unsigned>(records.size()));
  // Offsets count from the start of the cmap table, so a single record's subtable is at 12.
  uint32_t off = 4 + 8 * static_cast<uint32_t>(records.size());
  for (const CmapRecord& r : records) {
    b.u16(r.platform).u16(r.encoding).u32(off);
    off += static_cast<uint32_t>(r.subtable.size());
  }
  for (const CmapRecord& r : records) b.raw(r.subtable);
  return b.v;
}

struct Pt {
  int x, y;
  bool on = true;
};

// A simple glyph with uncompressed flags and 16-bit coordinates.
inline std::vector<uint8_t> simple_glyph(const std::vector<std::vector<Pt>>& contours) {
  Bytes b;
  // The eight bytes after the contour count are the bounding box, left zero.
  b.i16(static_cast<int>(contours.size())).pad_to(10);
  unsigned end = 0;
  for (const auto& c : contours) {
    end += static_cast<unsigned>(c.size());
    // Stores the index of each contour's last point: contours of 3 and 4 points give 2 and 6.
    b.u16(end - 1);
  }
  b.u16(0);
  for (const auto& c : contours)
    for (const Pt& p : c) b.u8(p.on ? 1 : 0);
  // Coordinates are differences that run on across contours: x values 10, 30, 5 become 10, 20,
  // -25. The y pass starts again from zero.
  int last = 0;
  for (const auto& c : contours)
    for (const Pt& p : c) b.i16(p.x - last), last = p.x;
  last = 0;
  for (const auto& c : contours)
    for (const Pt& p : c) b.i16(p.y - last), last = p.y;
  return b.v;
}

// Composite glyph data from raw component records (flags, glyph, args, scale).
inline std::vector<uint8_t> composite_glyph(const std::vector<std::vector<uint8_t>>& components) {
  Bytes b;
  // A negative contour count marks the glyph as composite.
  b.i16(-1).pad_to(10);
  for (const auto& c : components) b.raw(c);
  return b.v;
}

// loca (long) + glyf for a list of glyph data blobs.
inline std::pair<std::vector<uint8_t>, std::vector<uint8_t>> glyf_loca(
    const std::vector<std::vector<uint8_t>>& glyphs) {
  Bytes loca, glyf;
  for (const auto& g : glyphs) {
    // The offset is taken before the glyph is appended. Glyphs of 10, 0 and 5 bytes give 0, 12, 12
    // and a closing 20, so an empty glyph shows as two equal offsets.
    loca.u32(static_cast<uint32_t>(glyf.size()));
    glyf.raw(g).pad_to((glyf.size() + 3) & ~size_t{3});
  }
  loca.u32(static_cast<uint32_t>(glyf.size()));
  return {loca.v, glyf.v};
}

// A complete font: the given glyphs, a format 4 cmap mapping 'A' onwards to
// glyph 1 onwards, long loca.
inline std::vector<uint8_t> font_with_glyphs(const std::vector<std::vector<uint8_t>>& glyphs,
                                             std::vector<Table> extra = {}) {
  auto [loca, glyf] = glyf_loca(glyphs);
  const unsigned n = static_cast<unsigned>(glyphs.size());
  // The cmap delta turns 0x41 into glyph 1, and the closing 0xFFFF segment wraps to glyph 0. All
  // advances in hmtx are zero.
  std::vector<Table> tables = {
      {"head", head_table(1000, 1)},
      {"hhea", hhea_table(800, -200, 0, n)},
      {"maxp", maxp_table(n)},
      {"hmtx", std::vector<uint8_t>(4 * n, 0)},
      {"loca", loca},
      {"glyf", glyf},
      {"cmap",
       cmap_table({{3, 1, cmap_format4({{0x41, 0x40 + n, -0x40, {}}, {0xFFFF, 0xFFFF, 1, {}}})}})},
  };
  // An extra table whose tag is already present adds a second directory entry and doesn't replace
  // the first.
  for (auto& t : extra) tables.push_back(std::move(t));
  return build_font(tables);
}

}  // namespace fontfix
