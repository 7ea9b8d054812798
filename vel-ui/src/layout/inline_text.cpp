// Inline text: white-space collapsing, break opportunities, shaping and
// greedy line filling.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "layout/layout_pass.h"
#include "layout/layout_util.h"
#include "text/text.h"

namespace vel::ui {

namespace {

// Turns a box's text pieces into positioned lines of glyphs. prepare collapses white space, cuts
// the text into segments at break positions and shapes them as runs; fill then packs the segments
// into lines for a given width. Prepared text does not depend on the width, so it is kept twice:
// by content in the context's TextCache, and by box address in the InlineScratch of a pass.
// Segments, runs and glyphs of many boxes share the scratch's lists, and a PreparedText marks one
// box's ranges in them.
bool is_mark(char32_t c) { return c == INLINE_START_MARK || c == INLINE_END_MARK; }

// The width of one U+0020, read from the cache without copying its glyph.
float space_width(const LayoutContext& context, const ComputedStyle& style) {
  const ShapeStyle ss = shape_style(style);
  if (const ShapedRun* hit = context.shape_cache.find(" ", ss)) return hit->width;
  return shape_text(context.fonts, context.shape_cache, " ", ss).width;
}

struct FaceExtent {
  float ascent = 0.0f;
  float descent = 0.0f;
};

// Both values are positive distances from the baseline, hence the negated descender, and are
// rounded separately to whole units. At size 16 with 1000 units per em, ascender 900 and descender
// -250 give 14 and 4.
FaceExtent face_extent(const Font& font, float font_size) {
  const float s = font_size / font.units_per_em;
  return {std::round(font.ascender * s), std::round(-font.descender * s)};
}

// The choice depends on bold alone, not on the characters, so a style has the same line metrics
// whatever its text.
const Font& latin_font(const FontSet& fonts, bool bold) {
  return fonts.faces.at(fonts.face_roles[face_role(true, bold)]).font;
}

// A line being filled. x is the pen position; width is x after the last segment, so it leaves out
// a space still waiting behind that segment. Inline marks move x but do not count as text.
struct OpenLine {
  LineMetrics metrics;
  float x = 0.0f;
  float width = 0.0f;
  bool has_text = false;  // a fragment was placed (or would be, when only measuring)
};

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

void raise(LineMetrics& m, float above, float below) {
  m.above = max_f(m.above, above);
  m.below = max_f(m.below, below);
}

}  // namespace

// line_height is a multiple of the font size, and the difference from the natural height is split
// evenly above and below. Size 16 with extents 15 and 4 and line_height 1.5 makes 24 high,
// half-leading 2.5, and so 17.5 above and 6.5 below. Half-leading is negative when the line is
// tighter than the font.
LineMetrics style_line_metrics(const FontSet& fonts, const ComputedStyle& style) {
  const FaceExtent e = face_extent(latin_font(fonts, style.bold), style.font_size);
  const float natural = e.ascent + e.descent;
  const float height = style.line_height ? style.font_size * *style.line_height : natural;
  const float half_leading = (height - natural) * 0.5f;
  return {half_leading + e.ascent, half_leading + e.descent};
}

namespace {

// Steps 1-7: the box's text collapsed, broken into segments and shaped, into
// the scratch's lists (glyphs included, whether measuring or not).
PreparedText prepare(const LayoutContext& context, InlineScratch& s, const LayoutBox& box) {
  // 1. Collapse white space. Each character comes from at most one byte, so
  // the lists are sized by the bytes and written in place.
  std::size_t bytes = 0;
  for (const TextPiece& piece : box.text) bytes += piece.text.size();
  // Offsets into pieces are held in 32 bits. A longer text gives up pointing into the source and
  // has its runs encoded afresh.
  const bool pointable = bytes <= std::numeric_limits<std::uint32_t>::max();
  s.chars.resize(bytes);
  s.piece.resize(bytes);
  s.begin.resize(bytes);
  s.verbatim.resize(bytes);
  char32_t* const out_char = s.chars.data();
  std::uint32_t* const out_piece = s.piece.data();
  std::uint32_t* const out_begin = s.begin.data();
  std::uint32_t* const out_verbatim = s.verbatim.data();
  std::size_t n = 0;
  std::uint32_t group = 0;
  bool chained = false;  // the next verbatim character continues `group`
  // Records one collapsed character with its source position. Characters with the same nonzero
  // verbatim number stand next to each other in one piece's bytes; 0 means the source can't be
  // used as it is. In "a  b", "a" and the first space get 1, the second space is dropped, and "b"
  // gets 2.
  auto push = [&](char32_t c, std::size_t piece, std::size_t at, bool verbatim) {
    out_char[n] = c;
    out_piece[n] = static_cast<std::uint32_t>(piece);
    out_begin[n] = static_cast<std::uint32_t>(at);
    if (!verbatim || !pointable) {
      out_verbatim[n++] = 0;
      chained = false;
      return;
    }
    if (!chained) ++group;
    chained = true;
    out_verbatim[n++] = group;
  };
  // Starting as true drops white space at the start of the box. The flag carries over from piece
  // to piece and marks leave it alone, so spaces on both sides of an element's edge still collapse
  // into one.
  bool after_space = true;
  for (std::size_t pi = 0; pi < box.text.size(); ++pi) {
    const std::string_view t = box.text[pi].text;
    chained = false;
    // The box tree adds this piece for a br. It is a forced break, and white space right after it
    // is dropped.
    if (t == "\n") {
      push(U'\n', pi, 0, false);
      after_space = true;
      continue;
    }
    for (std::size_t i = 0; i < t.size();) {
      const std::size_t at = i;
      const unsigned char b = static_cast<unsigned char>(t[i]);
      const char32_t c = b < 0x80 ? (++i, char32_t{b}) : next_code_point(t, i);
      // True when the source bytes are what encoding the character again would give. A replacement
      // character may stand for malformed bytes, so it is not counted as exact; that costs no more
      // than a copy.
      const bool exact = b < 0x80 || (c != REPLACEMENT_CHARACTER && i - at == utf8_length(c));
      if (is_mark(c)) {
        push(c, pi, at, exact);
      } else if (is_collapsible_white_space(c)) {
        if (!after_space) {
          push(U' ', pi, at, c == U' ');
        } else {
          // The dropped character leaves a gap in the source bytes, so the next one must start a
          // new group.
          chained = false;
        }
        after_space = true;
      } else {
        push(c, pi, at, exact);
        after_space = false;
      }
    }
  }
  // 2. Trim the end.
  while (n > 0 && (out_char[n - 1] == U' ' || is_mark(out_char[n - 1]))) --n;
  // The parallel lists keep their longer size; just their first n entries belong to the text.
  s.chars.resize(n);
  const std::u32string& chars = s.chars;
  auto style_at = [&](std::size_t k) { return box.text[out_piece[k]].style; };

  // 4-7. Breaks, segments, runs, shaping.
  std::vector<std::size_t> own_breaks;
  // A span from the cache holds until the cache is next asked for breaks; own_breaks keeps the
  // positions alive when there is no cache.
  std::span<const std::size_t> breaks;
  if (context.texts) {
    breaks = context.texts->breaks(chars);
  } else {
    own_breaks = break_positions(chars);
    breaks = own_breaks;
  }
  std::vector<InlineSegment>& segments = s.segments;
  std::vector<InlineRun>& runs = s.runs;
  // Room for this text up front (about a glyph per character), growing the
  // pass's lists geometrically rather than by many small steps.
  auto make_room = [](auto& list, std::size_t more) {
    if (list.capacity() - list.size() < more)
      list.reserve(std::max(list.capacity() * 2, list.size() + more));
  };
  make_room(s.glyphs, chars.size());
  make_room(runs, breaks.size() + 1);
  make_room(segments, breaks.size() + 1);
  PreparedText prepared;
  // Ranges are kept as indices, since the lists can move in memory as later texts are appended.
  prepared.first_segment = segments.size();
  prepared.first_run = runs.size();
  prepared.first_glyph = s.glyphs.size();
  // Adds the text between two neighbouring breaks as one unbreakable segment of runs.
  auto add_segment = [&](std::size_t a, std::size_t b) {
    InlineSegment seg;
    seg.first_run = seg.end_run = runs.size();
    // A newline is recognised when it is a segment of its own, with a break on each side.
    if (b - a == 1 && chars[a] == U'\n') {
      seg.newline = true;
      segments.push_back(seg);
      return;
    }
    std::size_t e = b;
    while (e > a && chars[e - 1] == U' ') --e;
    // The space is left out of the segment's width and remembered by style alone; fill adds it if
    // another segment follows on the same line.
    if (e < b) seg.trailing_space = style_at(e);
    std::size_t k = a;
    while (k < e) {
      std::size_t end = k + 1;
      // A mark is a run by itself, and a text run ends at the next mark or change of style.
      if (!is_mark(chars[k])) {
        while (end < e && !is_mark(chars[end]) && style_at(end) == style_at(k)) ++end;
      }
      InlineRun run;
      run.style = style_at(k);
      const ComputedStyle& rs = style_of(context.styles, run.style);
      if (is_mark(chars[k])) {
        run.mark = true;
        run.glyph_begin = s.glyphs.size();
        const InlineEdges edges = inline_edges(rs);
        run.width = chars[k] == INLINE_START_MARK ? edges.start : edges.end;
      } else {
        std::string_view text;
        // Group numbers rise and are not taken up again after a gap, so equal numbers at both ends
        // mean the whole run is contiguous in the source and can be viewed without a copy.
        if (s.verbatim[k] != 0 && s.verbatim[k] == s.verbatim[end - 1]) {
          const std::size_t from = s.begin[k];
          const std::size_t to = s.begin[end - 1] + utf8_length(chars[end - 1]);
          text = std::string_view(box.text[s.piece[k]].text).substr(from, to - from);
        } else {
          s.utf8.clear();
          for (std::size_t q = k; q < end; ++q) append_utf8(s.utf8, chars[q]);
          text = s.utf8;
        }
        const ShapeStyle ss = shape_style(rs);
        run.glyph_begin = s.glyphs.size();
        // A hit is read in place, which saves copying the cached run before its glyphs are
        // appended.
        if (const ShapedRun* hit = context.shape_cache.find(text, ss)) {
          run.width = hit->width;
          s.glyphs.insert(s.glyphs.end(), hit->glyphs.begin(), hit->glyphs.end());
        } else {
          const ShapedRun fresh = shape_text(context.fonts, context.shape_cache, text, ss);
          run.width = fresh.width;
          s.glyphs.insert(s.glyphs.end(), fresh.glyphs.begin(), fresh.glyphs.end());
        }
        run.glyph_count = s.glyphs.size() - run.glyph_begin;
      }
      seg.width += run.width;
      runs.push_back(run);
      seg.end_run = runs.size();
      k = end;
    }
    segments.push_back(seg);
  };
  std::size_t start = 0;
  for (std::size_t p : breaks) {
    // Breaks at either end would make empty segments; the rest after the last inner break is added
    // below.
    if (p == 0 || p >= chars.size()) continue;
    add_segment(start, p);
    start = p;
  }
  if (start < chars.size()) add_segment(start, chars.size());
  prepared.end_segment = segments.size();
  prepared.end_run = runs.size();
  prepared.end_glyph = s.glyphs.size();
  return prepared;
}

// Steps 3 and 8-11. With `measure_only` the lines keep their widths but no
// fragments: enough for an intrinsic width, without copying glyphs that are
// dropped unread. The box's old lines and their fragments are overwritten in
// place, so a box laid out again reuses their storage.
TextExtent fill(const LayoutContext& context, InlineScratch& s, LayoutBox& box,
                PreparedText prepared, float available_width, bool measure_only) {
  const ComputedStyle& box_style = style_of(context.styles, box.style);
  const std::vector<InlineRun>& runs = s.runs;

  // 3. Strut.
  const LineMetrics strut = style_line_metrics(context.fonts, box_style);

  // 8-10. Fill lines.
  std::size_t line_count = 0;
  // Each line starts from the strut, so a line without text still has the height of the box's own
  // style.
  OpenLine cur{strut, 0.0f, 0.0f, false};
  s.placed.clear();
  auto end_line = [&] {
    // Lines left from an earlier layout are overwritten first, and new ones are added only when
    // those run out.
    if (line_count == box.lines.size()) box.lines.emplace_back();
    LineBox& line = box.lines[line_count++];
    line.height = cur.metrics.above + cur.metrics.below;
    line.ascent = cur.metrics.above;
    line.y = 0.0f;
    line.width = cur.width;
    line.fragments.resize(s.placed.size());
    for (std::size_t i = 0; i < s.placed.size(); ++i) {
      const PlacedRun& p = s.placed[i];
      const InlineRun& run = runs[p.run];
      LineFragment& frag = line.fragments[i];
      const PositionedGlyph* g = s.glyphs.data() + run.glyph_begin;
      frag.glyphs.assign(g, g + run.glyph_count);
      frag.width = run.width;
      frag.style = run.style;
      frag.x = p.x;
      frag.baseline = p.baseline;
    }
    s.placed.clear();
    cur = OpenLine{strut, 0.0f, 0.0f, false};
  };
  // Pure functions of their inputs, asked for again and again along a text.
  NodeId metrics_style = 0;
  LineMetrics metrics{};
  bool have_metrics = false;
  // The largest value stands for no face, so the first glyph looked at fills the memo.
  std::uint64_t extent_face = std::numeric_limits<std::uint64_t>::max();
  float extent_size = 0.0f;
  FaceExtent extent_memo{};
  NodeId space_style = 0;
  float space = 0.0f;
  bool have_space = false;
  float pending_space = 0.0f;
  for (std::size_t si = prepared.first_segment; si < prepared.end_segment; ++si) {
    const InlineSegment& seg = s.segments[si];
    // Ends the line even when it is empty, so two breaks in a row leave a blank line of strut
    // height.
    if (seg.newline) {
      end_line();
      pending_space = 0.0f;
      continue;
    }
    // A line without text does not break, so a segment wider than the line is placed alone instead
    // of being pushed on forever. With width 100, x 60, a space of 4 and a segment of 40, the sum
    // is 104: a new line starts and the space is dropped.
    if (!cur.has_text) {
      pending_space = 0.0f;
    } else if (!box_style.no_wrap && cur.x + pending_space + seg.width > available_width + 0.01f) {
      end_line();
      pending_space = 0.0f;
    }
    cur.x += pending_space;
    for (std::size_t ri = seg.first_run; ri < seg.end_run; ++ri) {
      const InlineRun& run = runs[ri];
      if (run.mark) {
        cur.x += run.width;
        continue;
      }
      // has_text must be set here too, or the spaces between words would be missing from the
      // measured width.
      if (measure_only) {
        cur.x += run.width;
        cur.has_text = true;
        continue;
      }
      const ComputedStyle& rs = style_of(context.styles, run.style);
      if (!have_metrics || metrics_style != run.style) {
        metrics = style_line_metrics(context.fonts, rs);
        metrics_style = run.style;
        have_metrics = true;
      }
      const LineMetrics m = metrics;
      raise(cur.metrics, m.above, m.below);
      // With no line_height set, each face that supplied glyphs can make the line taller; a set
      // line_height keeps to the style's metrics whatever fallback faces are used.
      if (!rs.line_height) {
        const std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t previous = none;
        const PositionedGlyph* g = s.glyphs.data() + run.glyph_begin;
        for (std::size_t q = 0; q < run.glyph_count; ++q) {
          // Neighbouring glyphs mostly share a face, so the extent is looked at just where the
          // face changes.
          if (g[q].face == previous) continue;
          previous = g[q].face;
          if (g[q].face != extent_face || !(rs.font_size == extent_size)) {
            extent_memo = face_extent(context.fonts.faces.at(g[q].face).font, rs.font_size);
            extent_face = g[q].face;
            extent_size = rs.font_size;
          }
          raise(cur.metrics, extent_memo.ascent, extent_memo.descent);
        }
      }
      // The baseline comes from the run's own style; the line's full ascent is not known until
      // end_line stores it.
      s.placed.push_back({ri, cur.x, m.above});
      cur.x += run.width;
      cur.has_text = true;
    }
    cur.width = cur.x;
    pending_space = 0.0f;
    if (seg.trailing_space) {
      if (!have_space || space_style != *seg.trailing_space) {
        space = space_width(context, style_of(context.styles, *seg.trailing_space));
        space_style = *seg.trailing_space;
        have_space = true;
      }
      // Held back until the next segment is known to fit, so a space at a line's end adds nothing
      // to its width.
      pending_space = space;
    }
  }

  // 11. Finish.
  if (cur.has_text || line_count == 0) end_line();
  // Cuts off lines left over from a longer earlier layout.
  box.lines.resize(line_count);
  // The widest line, taken as it is: an inline element's negative start margin
  // can make every line narrower than 0.
  TextExtent extent{0.0f, box.lines.front().width};
  const bool finite = std::isfinite(available_width);
  for (LineBox& line : box.lines) {
    line.y = extent.height;
    extent.height += line.height;
    extent.width = max_f(extent.width, line.width);
    // An infinite width, as used for measuring, has no edge to align to and would shift fragments
    // to infinity.
    if (!finite || box_style.text_align == TextAlign::Left) continue;
    float shift = available_width - line.width;
    // With 100 available and a line of 80, centring shifts by 10 and right alignment by 20. A line
    // that is too wide gets a negative shift and sticks out on the left. Fragments move, but
    // line.width stays.
    if (box_style.text_align == TextAlign::Center) shift *= 0.5f;
    if (shift == 0.0f) continue;
    for (LineFragment& f : line.fragments) f.x += shift;
  }
  return extent;
}

}  // namespace

// Just text holding a character from the Thai block is cached; other text is broken afresh into
// uncached_. The returned span may be overwritten or freed by the next call, so use it before
// asking again.
std::span<const std::size_t> TextCache::breaks(std::u32string_view chars) {
  const bool thai = std::any_of(chars.begin(), chars.end(),
                                [](char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; });
  if (!thai) {
    uncached_ = break_positions(chars);
    return uncached_;
  }
  if (const auto it = entries_.find(chars); it != entries_.end()) return it->second;
  std::vector<std::size_t> found = break_positions(chars);
  const std::size_t cost = chars.size() * sizeof(char32_t) + found.size() * sizeof(std::size_t);
  // When full, the cache is emptied as a whole; no order of use is tracked.
  if (entries_.size() >= MAX_ENTRIES || break_bytes_ + cost > MAX_BREAK_BYTES) {
    entries_.clear();
    break_bytes_ = 0;
  }
  if (cost > MAX_BREAK_BYTES) {
    uncached_ = std::move(found);
    return uncached_;
  }
  break_bytes_ += cost;
  return entries_.emplace(std::u32string(chars), std::move(found)).first->second;
}

TextCache::TextCache() : shaped_(std::make_unique<ShapedTexts>()) {}
// Defined here because destroying the unique_ptr needs the complete ShapedTexts type.
TextCache::~TextCache() = default;
std::size_t TextCache::text_count() const { return shaped_->entries.size(); }
// The byte counts must go back to 0 together with their entries, or the limits would be reached
// too early.
void TextCache::clear() {
  entries_.clear();
  break_bytes_ = 0;
  shaped_->entries.clear();
  shaped_->bytes = 0;
}

namespace {

template <class T>
void append_raw(std::string& out, const T& v) {
  // Copies the object's raw bytes, so it suits plain values without padding or pointers.
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Everything prepare reads: each piece, its style id, and its style's shaping
// inputs and edge widths (bit for bit).
void text_key(const LayoutContext& context, const LayoutBox& box, std::string& key) {
  key.clear();
  for (const TextPiece& piece : box.text) {
    const ComputedStyle& ps = style_of(context.styles, piece.style);
    const ShapeStyle ss = shape_style(ps);
    const InlineEdges edges = inline_edges(ps);
    // The id itself is part of the key, although two ids may shape alike, because the cached runs
    // carry style ids.
    append_raw(key, piece.style);
    append_raw(key, ss.font_size);
    append_raw(key, static_cast<unsigned char>(ss.bold ? 1 : 0));
    append_raw(key, ss.letter_spacing);
    append_raw(key, edges.start);
    append_raw(key, edges.end);
    // The length ahead of the text keeps keys unambiguous: a text's bytes cannot pass for the next
    // piece's fields.
    append_raw(key, piece.text.size());
    key += piece.text;
  }
}

// Appends a cached text to the scratch. Cached indices count from 0, so each is moved by the
// list's size beforehand: with 40 glyphs already there, a run starting at glyph 5 now starts at
// 45.
PreparedText append_shaped(InlineScratch& s, const ShapedText& t) {
  PreparedText p;
  p.first_segment = s.segments.size();
  p.first_run = s.runs.size();
  p.first_glyph = s.glyphs.size();
  s.glyphs.insert(s.glyphs.end(), t.glyphs.begin(), t.glyphs.end());
  for (InlineRun run : t.runs) {
    run.glyph_begin += p.first_glyph;
    s.runs.push_back(run);
  }
  for (InlineSegment seg : t.segments) {
    seg.first_run += p.first_run;
    seg.end_run += p.first_run;
    s.segments.push_back(seg);
  }
  p.end_segment = s.segments.size();
  p.end_run = s.runs.size();
  p.end_glyph = s.glyphs.size();
  return p;
}

// The reverse of append_shaped: copies one text's ranges out and moves their indices back to 0, so
// the copy fits any scratch.
ShapedText copy_shaped(const InlineScratch& s, const PreparedText& p) {
  ShapedText t;
  t.glyphs.assign(s.glyphs.begin() + static_cast<std::ptrdiff_t>(p.first_glyph),
                  s.glyphs.begin() + static_cast<std::ptrdiff_t>(p.end_glyph));
  t.runs.reserve(p.end_run - p.first_run);
  for (std::size_t i = p.first_run; i < p.end_run; ++i) {
    InlineRun run = s.runs[i];
    run.glyph_begin -= p.first_glyph;
    t.runs.push_back(run);
  }
  t.segments.reserve(p.end_segment - p.first_segment);
  for (std::size_t i = p.first_segment; i < p.end_segment; ++i) {
    InlineSegment seg = s.segments[i];
    seg.first_run -= p.first_run;
    seg.end_run -= p.first_run;
    t.segments.push_back(seg);
  }
  return t;
}

// Prepares the box's text, or takes it from the context's text cache.
PreparedText prepare_cached(const LayoutContext& context, InlineScratch& s, const LayoutBox& box) {
  if (!context.texts) return prepare(context, s, box);
  text_key(context, box, s.key);
  auto& entries = context.texts->shaped().entries;
  if (const auto it = entries.find(std::string_view(s.key)); it != entries.end())
    return append_shaped(s, it->second);
  // s.key has to survive this call, as it is stored below; prepare encodes its text into s.utf8
  // instead.
  const PreparedText p = prepare(context, s, box);
  ShapedTexts& texts = context.texts->shaped();
  const std::size_t cost = s.key.size() + (p.end_glyph - p.first_glyph) * sizeof(PositionedGlyph) +
                           (p.end_run - p.first_run) * sizeof(InlineRun) +
                           (p.end_segment - p.first_segment) * sizeof(InlineSegment);
  // Emptying the cache does not affect p, whose ranges point into the scratch.
  if (entries.size() >= TextCache::MAX_TEXTS || texts.bytes + cost > TextCache::MAX_TEXT_BYTES) {
    entries.clear();
    texts.bytes = 0;
  }
  // A text larger than the whole limit is used but not stored.
  if (cost > TextCache::MAX_TEXT_BYTES) return p;
  texts.bytes += cost;
  entries.emplace(s.key, copy_shaped(s, p));
  return p;
}

// The box's prepared text: from the scratch's table when this pass prepared it
// before (a pass never changes a box's text or styles), else prepared now.
PreparedText prepared_text(const LayoutContext& context, InlineScratch& s, const LayoutBox& box) {
  // An open-addressed table keyed by box address, so boxes must stay where they are during the
  // pass. Its size starts at 64 and doubles, staying a power of two as the mask requires.
  std::vector<PreparedSlot>& table = s.prepared;
  if (table.empty()) table.resize(64);
  std::size_t mask = table.size() - 1;
  // The low address bits vary little because of alignment, so they are dropped; the multiplication
  // spreads the rest and the shift takes the better mixed upper bits.
  std::size_t i = (reinterpret_cast<std::uintptr_t>(&box) >> 4) * 0x9E3779B97F4A7C15ull >> 20;
  for (i &= mask; table[i].box; i = (i + 1) & mask) {
    if (table[i].box == &box) return table[i].text;
  }
  const PreparedText text = prepare_cached(context, s, box);
  // Kept at most half full, so a probe is sure to reach an empty slot. With 64 slots, the 33rd
  // text doubles the table to 128.
  if (2 * (s.prepared_count + 1) > table.size()) {
    std::vector<PreparedSlot> old(table.size() * 2);
    old.swap(table);
    mask = table.size() - 1;
    for (const PreparedSlot& slot : old) {
      if (!slot.box) continue;
      std::size_t j =
          (reinterpret_cast<std::uintptr_t>(slot.box) >> 4) * 0x9E3779B97F4A7C15ull >> 20;
      for (j &= mask; table[j].box; j = (j + 1) & mask) {
      }
      table[j] = slot;
    }
    // The slot found before belonged to the old table, so it is looked up again in the larger one.
    i = (reinterpret_cast<std::uintptr_t>(&box) >> 4) * 0x9E3779B97F4A7C15ull >> 20;
    for (i &= mask; table[i].box; i = (i + 1) & mask) {
    }
  }
  table[i] = {&box, text};
  ++s.prepared_count;
  return text;
}

}  // namespace

TextExtent layout_inline_text(const LayoutContext& context, LayoutBox& box, float available_width) {
  // A scratch for this call alone: nothing prepared is kept by box, though the context's text
  // cache still helps.
  InlineScratch scratch;
  return fill(context, scratch, box, prepare_cached(context, scratch, box), available_width, false);
}

TextExtent layout_inline_text_in(LayoutPass& pass, LayoutBox& box, float available_width) {
  return fill(pass.context, pass.text, box, prepared_text(pass.context, pass.text, box),
              available_width, false);
}

// With infinite width just newlines end a line, so the result is the widest line. The box's lines
// are overwritten without fragments, so the box must be laid out again before its lines are used.
float max_content_text_width(LayoutPass& pass, LayoutBox& box) {
  return fill(pass.context, pass.text, box, prepared_text(pass.context, pass.text, box),
              std::numeric_limits<float>::infinity(), true)
      .width;
}

}  // namespace vel::ui
