// Inline text: white-space collapsing, break opportunities, shaping and
// greedy line filling.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "layout/layout_util.h"
#include "text/text.h"

namespace vel::ui {

namespace {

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

FaceExtent face_extent(const Font& font, float font_size) {
  const float s = font_size / font.units_per_em;
  return {std::round(font.ascender * s), std::round(-font.descender * s)};
}

const Font& latin_font(const FontSet& fonts, bool bold) {
  return fonts.faces.at(fonts.face_roles[face_role(true, bold)]).font;
}

struct Run {
  ShapedRun shaped;
  NodeId style = 0;
  bool mark = false;
};

struct Segment {
  std::size_t first_run = 0;  // runs [first_run, end_run) of the call's run list
  std::size_t end_run = 0;
  float width = 0.0f;
  std::optional<NodeId> trailing_space;
  bool newline = false;
};

struct OpenLine {
  LineBox line;
  LineMetrics metrics;
  float x = 0.0f;
  bool has_text = false;  // a fragment was placed (or would be, when only measuring)
};

void raise(LineMetrics& m, float above, float below) {
  m.above = max_f(m.above, above);
  m.below = max_f(m.below, below);
}

}  // namespace

LineMetrics style_line_metrics(const FontSet& fonts, const ComputedStyle& style) {
  const FaceExtent e = face_extent(latin_font(fonts, style.bold), style.font_size);
  const float natural = e.ascent + e.descent;
  const float height = style.line_height ? style.font_size * *style.line_height : natural;
  const float half_leading = (height - natural) * 0.5f;
  return {half_leading + e.ascent, half_leading + e.descent};
}

namespace {

// With `measure_only` the lines keep their widths but no fragments: enough
// for an intrinsic width, without copying glyphs that are dropped unread.
TextExtent inline_text(const LayoutContext& context, LayoutBox& box, float available_width,
                       bool measure_only) {
  box.lines.clear();
  const ComputedStyle& box_style = style_of(context.styles, box.style);

  // 1. Collapse white space.
  std::u32string chars;
  std::vector<NodeId> styles;
  {
    std::size_t bytes = 0;
    for (const TextPiece& piece : box.text) bytes += piece.text.size();
    chars.reserve(bytes);
    styles.reserve(bytes);
  }
  bool after_space = true;
  for (const TextPiece& piece : box.text) {
    if (piece.text == "\n") {
      chars.push_back(U'\n');
      styles.push_back(piece.style);
      after_space = true;
      continue;
    }
    const std::string_view t = piece.text;
    for (std::size_t i = 0; i < t.size();) {
      const unsigned char b = static_cast<unsigned char>(t[i]);
      const char32_t c = b < 0x80 ? (++i, char32_t{b}) : next_code_point(t, i);
      if (is_mark(c)) {
        chars.push_back(c);
        styles.push_back(piece.style);
      } else if (is_collapsible_white_space(c)) {
        if (!after_space) {
          chars.push_back(U' ');
          styles.push_back(piece.style);
        }
        after_space = true;
      } else {
        chars.push_back(c);
        styles.push_back(piece.style);
        after_space = false;
      }
    }
  }
  // 2. Trim the end.
  while (!chars.empty() && (chars.back() == U' ' || is_mark(chars.back()))) {
    chars.pop_back();
    styles.pop_back();
  }

  // 3. Strut.
  const LineMetrics strut = style_line_metrics(context.fonts, box_style);

  // 4-7. Breaks, segments, runs, shaping.
  const std::vector<std::size_t> breaks = break_positions(chars);
  std::vector<Segment> segments;
  std::vector<Run> runs;
  segments.reserve(breaks.size() + 1);
  runs.reserve(breaks.size() + 1);
  std::string utf8;
  auto add_segment = [&](std::size_t a, std::size_t b) {
    Segment seg;
    seg.first_run = seg.end_run = runs.size();
    if (b - a == 1 && chars[a] == U'\n') {
      seg.newline = true;
      segments.push_back(std::move(seg));
      return;
    }
    std::size_t e = b;
    while (e > a && chars[e - 1] == U' ') --e;
    if (e < b) seg.trailing_space = styles[e];
    std::size_t k = a;
    while (k < e) {
      std::size_t end = k + 1;
      if (!is_mark(chars[k])) {
        while (end < e && !is_mark(chars[end]) && styles[end] == styles[k]) ++end;
      }
      Run run;
      run.style = styles[k];
      const ComputedStyle& rs = style_of(context.styles, run.style);
      if (is_mark(chars[k])) {
        run.mark = true;
        const InlineEdges edges = inline_edges(rs);
        run.shaped.width = chars[k] == INLINE_START_MARK ? edges.start : edges.end;
      } else {
        utf8.clear();
        for (std::size_t q = k; q < end; ++q) append_utf8(utf8, chars[q]);
        if (measure_only) {
          const ShapeStyle ss = shape_style(rs);
          const ShapedRun* hit = context.shape_cache.find(utf8, ss);
          run.shaped.width =
              hit ? hit->width : shape_text(context.fonts, context.shape_cache, utf8, ss).width;
        } else {
          run.shaped = shape_text(context.fonts, context.shape_cache, utf8, rs);
        }
      }
      seg.width += run.shaped.width;
      runs.push_back(std::move(run));
      seg.end_run = runs.size();
      k = end;
    }
    segments.push_back(std::move(seg));
  };
  std::size_t start = 0;
  for (std::size_t p : breaks) {
    if (p == 0 || p >= chars.size()) continue;
    add_segment(start, p);
    start = p;
  }
  if (start < chars.size()) add_segment(start, chars.size());

  // 8-10. Fill lines.
  OpenLine cur{{}, strut, 0.0f, false};
  bool ended_any = false;
  auto end_line = [&] {
    cur.line.height = cur.metrics.above + cur.metrics.below;
    cur.line.ascent = cur.metrics.above;
    cur.line.y = 0.0f;
    box.lines.push_back(std::move(cur.line));
    cur = OpenLine{{}, strut, 0.0f, false};
    ended_any = true;
  };
  float pending_space = 0.0f;
  for (Segment& seg : segments) {
    if (seg.newline) {
      end_line();
      pending_space = 0.0f;
      continue;
    }
    if (!cur.has_text) {
      pending_space = 0.0f;
    } else if (!box_style.no_wrap && cur.x + pending_space + seg.width > available_width + 0.01f) {
      end_line();
      pending_space = 0.0f;
    }
    cur.x += pending_space;
    for (std::size_t ri = seg.first_run; ri < seg.end_run; ++ri) {
      Run& run = runs[ri];
      if (run.mark) {
        cur.x += run.shaped.width;
        continue;
      }
      if (measure_only) {
        cur.x += run.shaped.width;
        cur.has_text = true;
        continue;
      }
      const ComputedStyle& rs = style_of(context.styles, run.style);
      const LineMetrics m = style_line_metrics(context.fonts, rs);
      raise(cur.metrics, m.above, m.below);
      if (!rs.line_height) {
        const std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t previous = none;
        for (const PositionedGlyph& g : run.shaped.glyphs) {
          if (g.face == previous) continue;
          previous = g.face;
          const FaceExtent e = face_extent(context.fonts.faces.at(g.face).font, rs.font_size);
          raise(cur.metrics, e.ascent, e.descent);
        }
      }
      LineFragment frag;
      frag.width = run.shaped.width;
      frag.glyphs = std::move(run.shaped.glyphs);
      frag.style = run.style;
      frag.x = cur.x;
      frag.baseline = m.above;
      cur.x += frag.width;
      cur.line.fragments.push_back(std::move(frag));
      cur.has_text = true;
    }
    cur.line.width = cur.x;
    pending_space = 0.0f;
    if (seg.trailing_space) {
      pending_space = space_width(context, style_of(context.styles, *seg.trailing_space));
    }
  }

  // 11. Finish.
  if (cur.has_text || !ended_any) end_line();
  // The widest line, taken as it is: an inline element's negative start margin
  // can make every line narrower than 0.
  TextExtent extent{0.0f, box.lines.front().width};
  const bool finite = std::isfinite(available_width);
  for (LineBox& line : box.lines) {
    line.y = extent.height;
    extent.height += line.height;
    extent.width = max_f(extent.width, line.width);
    if (!finite || box_style.text_align == TextAlign::Left) continue;
    float shift = available_width - line.width;
    if (box_style.text_align == TextAlign::Center) shift *= 0.5f;
    if (shift == 0.0f) continue;
    for (LineFragment& f : line.fragments) f.x += shift;
  }
  return extent;
}

}  // namespace

TextExtent layout_inline_text(const LayoutContext& context, LayoutBox& box, float available_width) {
  return inline_text(context, box, available_width, false);
}

float max_content_text_width(const LayoutContext& context, LayoutBox& box) {
  return inline_text(context, box, std::numeric_limits<float>::infinity(), true).width;
}

}  // namespace vel::ui
