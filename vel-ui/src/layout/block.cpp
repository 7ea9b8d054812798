// Block flow, inline-block runs, absolute children, relative offsets and the
// intrinsic width.
#include <cmath>
#include <limits>
#include <vector>

#include "layout/layout.h"
#include "layout/layout_pass.h"
#include "layout/layout_util.h"

namespace vel::ui {

namespace {

// A text box counts as in-flow whatever position the style it refers to holds.
bool is_absolute(std::span<const ComputedStyle> styles, const LayoutBox& box) {
  return !box.is_text && style_of(styles, box.style).position == PositionKind::Absolute;
}

// Width of one space in the style's font. The shape cache is asked first, and shaping happens on a
// miss.
float space_width(const LayoutContext& context, const ComputedStyle& style) {
  const ShapeStyle ss = shape_style(style);
  if (const ShapedRun* hit = context.shape_cache.find(" ", ss)) return hit->width;
  return shape_text(context.fonts, context.shape_cache, " ", ss).width;
}

// One placed child of a line. `x` is its left margin edge measured from the start of the line,
// before alignment. `above` and `below` are the distances from the line's baseline to the child's
// top and bottom margin edges.
struct RunItem {
  std::size_t index = 0;
  float x = 0.0f;
  float above = 0.0f;
  float below = 0.0f;
  float margin_left = 0.0f;
  float margin_top = 0.0f;
};

// `width` covers the items' margins and the spaces between them, so it is also where the next item
// would start.
struct RunLine {
  std::vector<RunItem> items;
  float width = 0.0f;
};

// Lays out children [range) on lines from `cursor`; returns the cursor after them.
// Out of line: keeps the recursive layout_box frame small.
[[gnu::noinline]] float layout_inline_run(LayoutPass& pass, LayoutBox& box,
                                          const ComputedStyle& style, IndexRange range, float cw,
                                          std::optional<float> child_height, float cursor) {
  const LayoutContext& context = pass.context;
  // The parent's own font sets a minimum ascent and descent for each line, so a line of tiny
  // children keeps normal line height.
  const LineMetrics strut = style_line_metrics(context.fonts, style);
  const float space = space_width(context, style);
  // Starting with one line keeps `lines.back()` valid. It stays empty if the whole run is skipped,
  // and the placing loop passes over it.
  std::vector<RunLine> lines(1);
  const LayoutBox* previous = nullptr;
  for (std::size_t i = range.start; i < range.end; ++i) {
    LayoutBox& child = box.children[i];
    // Skipping before `previous` is updated lets the children on either side of an absolute one
    // still be spaced as neighbours.
    if (is_absolute(context.styles, child)) continue;
    float s = 0.0f;
    // White space on both sides of the boundary still gives a single space.
    if (previous && (ends_with_space(*previous) || starts_with_space(child))) s = space;
    BoxEdges edges;
    std::optional<float> forced;
    if (child.is_text) {
      // Text takes its unwrapped width, capped at the line, so that following items can share the
      // line with it.
      forced = min_f(max_content_width_in(pass, child), cw);
    } else {
      const ComputedStyle& cs = style_of(context.styles, child.style);
      edges = resolve_edges(cs, cw);
      if (cs.width.is_auto()) {
        // Shrink to fit: the content width, but no more than what the margins leave. An explicit
        // width leaves `forced` empty and is resolved in layout_box_in.
        forced = min_f(max_content_width_in(pass, child),
                       max_f(cw - edges.margin[SIDE_LEFT] - edges.margin[SIDE_RIGHT], 0.0f));
      }
    }
    // The negated comparison also catches NaN. Without a forced width, layout_box_in uses its own
    // width rule.
    if (forced && !(*forced >= 0.0f)) forced.reset();
    layout_box_in(pass, child, cw, child_height, forced, std::nullopt);
    const float ml = edges.margin[SIDE_LEFT], mr = edges.margin[SIDE_RIGHT];
    const float mt = edges.margin[SIDE_TOP], mb = edges.margin[SIDE_BOTTOM];
    const float ow = child.width + ml + mr;
    // An item too wide for the container stays on a line of zero width rather than opening
    // another. The 0.01 absorbs float rounding. With cw 100, a line of 60 and an item of 40 fit
    // exactly, but a space of 4 between them makes 104 and wraps.
    if (lines.back().width != 0.0f && lines.back().width + s + ow > cw + 0.01f)
      lines.emplace_back();
    RunLine& line = lines.back();
    RunItem item;
    item.index = i;
    item.margin_left = ml;
    item.margin_top = mt;
    // Needs the child already laid out, since it reads line positions.
    const std::optional<float> baseline = last_baseline(child, context.styles);
    // A clipping box, or one without text lines, stands with its bottom margin edge on the
    // baseline.
    if ((!child.is_text && style_of(context.styles, child.style).clip) || !baseline) {
      item.above = child.height + mt + mb;
      item.below = 0.0f;
    } else {
      // With height 40, margins 5 and 3 and a baseline at 30, `above` is 35 and `below` is 13,
      // together the full 48 of the margin box.
      item.above = mt + *baseline;
      item.below = mb + child.height - *baseline;
    }
    // The pending space is dropped at the start of a line, so wrapped items begin flush.
    item.x = line.items.empty() ? 0.0f : line.width + s;
    line.width = item.x + ow;
    line.items.push_back(item);
    previous = &child;
  }
  // Placement waits for a second pass because a line's ascent and width are known only once all
  // its items are collected.
  for (const RunLine& line : lines) {
    if (line.items.empty()) continue;
    float asc = strut.above, desc = strut.below;
    for (const RunItem& item : line.items) {
      asc = max_f(asc, item.above);
      desc = max_f(desc, item.below);
    }
    float shift = 0.0f;
    // The clamp to zero keeps an overflowing line at the left content edge instead of pushing its
    // start out of the box.
    if (style.text_align == TextAlign::Center) shift = max_f((cw - line.width) * 0.5f, 0.0f);
    if (style.text_align == TextAlign::Right) shift = max_f(cw - line.width, 0.0f);
    for (const RunItem& item : line.items) {
      LayoutBox& child = box.children[item.index];
      child.x = box.content_x + shift + item.x + item.margin_left;
      // Puts the item's baseline at cursor + asc. With asc 35, above 20 and a top margin of 2, the
      // border box starts 17 below the cursor.
      child.y = box.content_y + cursor + asc - item.above + item.margin_top;
    }
    cursor += asc + desc;
  }
  return cursor;
}

// Out of line: keeps the recursive layout_box frame small.
[[gnu::noinline]] float layout_block_flow(LayoutPass& pass, LayoutBox& box,
                                          const ComputedStyle& style, float cw,
                                          std::optional<float> child_height) {
  const LayoutContext& context = pass.context;
  // The runs come back in child order without overlap, so one advancing index is enough to match
  // them.
  const std::vector<IndexRange> runs = inline_runs(context.styles, box.children);
  std::size_t next_run = 0;
  float cursor = 0.0f;
  // Bottom margin of the previous block, already included in `cursor`.
  float pb = 0.0f;
  for (std::size_t i = 0; i < box.children.size();) {
    if (next_run < runs.size() && runs[next_run].start == i) {
      // The run moves the cursor by its placed lines, once.
      cursor = layout_inline_run(pass, box, style, runs[next_run], cw, child_height, cursor);
      i = runs[next_run].end;
      ++next_run;
      // Margins do not collapse across a run: the next block's top margin counts in full.
      pb = 0.0f;
      continue;
    }
    LayoutBox& child = box.children[i++];
    // `pb` is left alone, so the blocks around an absolute child still collapse their margins.
    if (is_absolute(context.styles, child)) continue;
    // Layout comes before placement because auto margins need the child's final width.
    layout_box_in(pass, child, cw, child_height, std::nullopt, std::nullopt);
    float x = 0.0f, mt = 0.0f, mb = 0.0f;
    if (!child.is_text) {
      const BoxEdges e = resolve_edges(style_of(context.styles, child.style), cw);
      // Auto margins share out the free space: a child 120 wide in 200 is centred at 40. A left
      // auto margin alone pushes the child right, and a child too wide starts at 0.
      if (e.margin_auto[SIDE_LEFT] && e.margin_auto[SIDE_RIGHT]) {
        x = max_f((cw - child.width) * 0.5f, 0.0f);
      } else if (e.margin_auto[SIDE_LEFT]) {
        x = max_f(cw - child.width - e.margin[SIDE_RIGHT], 0.0f);
      } else {
        x = e.margin[SIDE_LEFT];
      }
      mt = e.margin[SIDE_TOP];
      mb = e.margin[SIDE_BOTTOM];
    }
    // Non-negative margins collapse to the larger one. After a bottom margin of 10, a top margin
    // of 16 adds 6 and one of 4 adds nothing. If either is negative they are summed: -5 and then
    // 10 leaves 5.
    const float gap = pb >= 0.0f && mt >= 0.0f ? max_f(pb, mt) - pb : mt;
    const float y = cursor + gap;
    child.x = x + box.content_x;
    child.y = y + box.content_y;
    cursor = y + child.height + mb;
    pb = mb;
  }
  // The last block's bottom margin is part of the result, so it stays inside the parent.
  return cursor;
}

// Out of line: keeps the recursive layout_box frame small.
[[gnu::noinline]] void layout_absolute_children(LayoutPass& pass, LayoutBox& box,
                                                const BoxEdges& edges) {
  const LayoutContext& context = pass.context;
  // Absolute children are positioned against the padding box, the area inside the borders, and
  // their percentages resolve against its size.
  const float bl = edges.border[SIDE_LEFT], bt = edges.border[SIDE_TOP];
  const float pw = box.width - bl - edges.border[SIDE_RIGHT];
  const float ph = box.height - bt - edges.border[SIDE_BOTTOM];
  for (LayoutBox& child : box.children) {
    if (!is_absolute(context.styles, child)) continue;
    const ComputedStyle& cs = style_of(context.styles, child.style);
    const BoxEdges e = resolve_edges(cs, pw);
    const bool has_left = !cs.left.is_auto(), has_right = !cs.right.is_auto();
    const bool has_top = !cs.top.is_auto(), has_bottom = !cs.bottom.is_auto();
    // Auto offsets come out as 0 here; the `has_` flags tell them apart from a real zero.
    const float left = resolve_length(cs.left, pw, cs), right = resolve_length(cs.right, pw, cs);
    const float top = resolve_length(cs.top, ph, cs), bottom = resolve_length(cs.bottom, ph, cs);
    const float ml = e.margin[SIDE_LEFT], mr = e.margin[SIDE_RIGHT];
    const float mt = e.margin[SIDE_TOP], mb = e.margin[SIDE_BOTTOM];
    std::optional<float> fw, fh;
    if (cs.width.is_auto()) {
      // Two fixed sides stretch an auto width between them; otherwise the child shrinks to its
      // content, at most `pw` wide.
      fw = has_left && has_right ? max_f(pw - left - right - mr - ml, 0.0f)
                                 : min_f(max_content_width_in(pass, child), pw);
    }
    // With ph 100, top 10, bottom 20 and no margins, the height is forced to 70.
    if (has_top && has_bottom && cs.height.is_auto()) fh = max_f(ph - top - bottom - mt - mb, 0.0f);
    // `ph` is passed as a known height, so percentage heights work here even where the parent's
    // own height came from its content.
    layout_box_in(pass, child, pw, ph, fw, fh);
    // Left wins over right, and top over bottom. With neither set, the child goes to the padding
    // edge plus its margin, not to its place in the flow.
    child.x = bl + (has_left ? left + ml : has_right ? pw - right - child.width - mr : ml);
    child.y = bt + (has_top ? top + mt : has_bottom ? ph - bottom - child.height - mb : mt);
  }
}

// The first or last character of the joined pieces, if any.
std::optional<char32_t> first_char(const std::vector<TextPiece>& pieces) {
  // Empty pieces are passed over, so the answer comes from the first piece with text.
  for (const TextPiece& p : pieces) {
    if (p.text.empty()) continue;
    std::size_t pos = 0;
    return next_code_point(p.text, pos);
  }
  return std::nullopt;
}

std::optional<char32_t> last_char(const std::vector<TextPiece>& pieces) {
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    const std::string& t = it->text;
    if (t.empty()) continue;
    // Decoding needs a lead byte: for the two bytes C3 A9 the search starts at A9 and steps back
    // to C3.
    std::size_t start = t.size() - 1;
    // Back up to the lead byte of the last sequence (at most 3 continuation bytes).
    while (start > 0 && t.size() - start < 4 &&
           (static_cast<unsigned char>(t[start]) & 0xC0) == 0x80)
      --start;
    // Decoding runs to the end of the text, so if the tail yields several code points the last one
    // counts.
    std::size_t pos = start;
    char32_t c = 0;
    while (pos < t.size()) c = next_code_point(t, pos);
    return c;
  }
  return std::nullopt;
}

}  // namespace

// Converts a length to pixels, with `base` used for percentages alone: 50% of 300 is 150. Auto
// becomes 0, so a caller that treats auto differently must test for it first.
float resolve_length(const Length& length, float base, const ComputedStyle& style) {
  switch (length.kind) {
    case LengthKind::Auto:
      return 0.0f;
    case LengthKind::Px:
      return length.value;
    case LengthKind::Pct:
      return length.value * base / 100.0f;
    case LengthKind::Em:
      return length.value * style.font_size;
    // Rem uses a constant 16 pixels per unit, so 2rem is 32.
    case LengthKind::Rem:
      return length.value * 16.0f;
  }
  return 0.0f;
}

// Percentages on all four sides, top and bottom included, resolve against the containing width. An
// auto margin is stored as 0 with its flag set, leaving the sharing of free space to the caller.
BoxEdges resolve_edges(const ComputedStyle& style, float containing_width) {
  BoxEdges e;
  for (std::size_t i = 0; i < 4; ++i) {
    e.margin_auto[i] = style.margin[i].is_auto();
    e.margin[i] = resolve_length(style.margin[i], containing_width, style);
    e.padding[i] = resolve_length(style.padding[i], containing_width, style);
    e.border[i] = style.border_widths[i];
  }
  return e;
}

// Sums margin, border and padding on the left and on the right. The base of 0 makes percentages,
// like auto margins, contribute nothing.
InlineEdges inline_edges(const ComputedStyle& style) {
  const float start = resolve_length(style.margin[SIDE_LEFT], 0.0f, style) +
                      style.border_widths[SIDE_LEFT] +
                      resolve_length(style.padding[SIDE_LEFT], 0.0f, style);
  const float end = resolve_length(style.margin[SIDE_RIGHT], 0.0f, style) +
                    style.border_widths[SIDE_RIGHT] +
                    resolve_length(style.padding[SIDE_RIGHT], 0.0f, style);
  return {start, end};
}

ImageSize natural_image_size(const LayoutContext& context, std::string_view path) {
  const std::shared_ptr<const Image> image = context.images.get(path, context.folder, context.log);
  if (!image) return {};
  return {static_cast<float>(image->width), static_cast<float>(image->height)};
}

// Sizes the box and lays out its subtree; the caller then sets `x` and `y`. Forced sizes are
// border-box sizes and bypass the min and max limits. An empty `containing_height` means the
// height is not known yet, which makes percentage heights behave as auto. Width must come before
// content, since wrapping depends on it, and the final height before absolute children.
void layout_box_in(LayoutPass& pass, LayoutBox& box, float containing_width,
                   std::optional<float> containing_height, std::optional<float> forced_width,
                   std::optional<float> forced_height) {
  const LayoutContext& context = pass.context;
  const ComputedStyle& style = style_of(context.styles, box.style);
  // 1. Edges.
  const BoxEdges edges = box.is_text ? BoxEdges{} : resolve_edges(style, containing_width);
  // The difference between border box and content box; margins are not part of it.
  const float h_edges = edges.border[SIDE_LEFT] + edges.padding[SIDE_LEFT] +
                        edges.padding[SIDE_RIGHT] + edges.border[SIDE_RIGHT];
  const float v_edges = edges.padding[SIDE_TOP] + edges.padding[SIDE_BOTTOM] +
                        edges.border[SIDE_TOP] + edges.border[SIDE_BOTTOM];
  // 2. Image.
  ImageSize natural;
  if (box.image) natural = natural_image_size(context, *box.image);
  const float nw = natural.width, nh = natural.height;

  // 3. Width.
  auto clamp_width = [&](float w) {
    // Limits on a content-box style exclude the edges: a max-width of 200 with 20 of padding caps
    // the border box at 220.
    const float extra = style.border_box ? 0.0f : h_edges;
    if (!style.max_width.is_auto())
      w = min_f(w, resolve_length(style.max_width, containing_width, style) + extra);
    // Applied after the maximum, so the minimum wins when the two conflict.
    if (!style.min_width.is_auto())
      w = max_f(w, resolve_length(style.min_width, containing_width, style) + extra);
    // The box is never narrower than its own padding and borders.
    return max_f(w, h_edges);
  };
  float w;
  if (forced_width) {
    w = *forced_width;
  } else if (box.is_text) {
    w = containing_width;
  } else if (box.image) {
    float w0 = nw;
    // A percentage height with no known containing height gives nothing to scale by, so it counts
    // as auto.
    const bool auto_height =
        style.height.is_auto() || (style.height.kind == LengthKind::Pct && !containing_height);
    if (!auto_height) {
      const float h0 = resolve_length(style.height, containing_height.value_or(0.0f), style);
      // Keeps the aspect ratio: a 400 by 200 image with height 100 gets width 200. The test avoids
      // dividing by a zero natural height.
      w0 = nh > 0.0f ? h0 * nw / nh : nw;
    }
    w = clamp_width(w0 + h_edges);
  } else {
    if (style.width.is_auto()) {
      // An auto width fills the container between the margins.
      w = containing_width - edges.margin[SIDE_LEFT] - edges.margin[SIDE_RIGHT];
    } else {
      w = resolve_length(style.width, containing_width, style) +
          (style.border_box ? 0.0f : h_edges);
    }
    w = clamp_width(w);
  }
  box.width = w;
  const float cw = max_f(w - h_edges, 0.0f);

  // 4. Definite height.
  std::optional<float> definite;
  // A height known before the content is laid out, either forced or resolvable from the style.
  if (forced_height) {
    definite = forced_height;
  } else if (!box.is_text && !style.height.is_auto() &&
             !(style.height.kind == LengthKind::Pct && !containing_height)) {
    definite = resolve_length(style.height, containing_height.value_or(0.0f), style) +
               (style.border_box ? 0.0f : v_edges);
  }

  // 5. Content origin.
  box.content_x = edges.border[SIDE_LEFT] + edges.padding[SIDE_LEFT];
  box.content_y = edges.border[SIDE_TOP] + edges.padding[SIDE_TOP];

  // 6. Content.
  std::optional<float> child_height;
  // The base for the children's percentage heights. It stays empty while this box's height depends
  // on its content, which would otherwise be circular.
  if (definite) child_height = max_f(*definite - v_edges, 0.0f);
  float ch;
  if (box.image) {
    // Uses the final content width, so the ratio survives clamping: 400 by 200 limited to 300 wide
    // becomes 150 high.
    ch = nw > 0.0f ? nh * cw / nw : 0.0f;
  } else if (!box.text.empty()) {
    ch = layout_inline_text_in(pass, box, cw).height;
  } else if (style.display == DisplayKind::Flex) {
    ch = layout_flex_in(pass, box, style, cw, child_height, box.content_x, box.content_y);
  } else {
    ch = layout_block_flow(pass, box, style, cw, child_height);
  }

  // 7. Height.
  float h = definite ? *definite : ch + v_edges;
  if (!forced_height && !box.is_text) {
    const float extra = style.border_box ? 0.0f : v_edges;
    // A percentage limit without a known containing height is ignored rather than resolved to
    // zero.
    auto usable = [&](const Length& l) {
      return !l.is_auto() && !(l.kind == LengthKind::Pct && !containing_height);
    };
    if (usable(style.max_height)) {
      h = min_f(h,
                resolve_length(style.max_height, containing_height.value_or(0.0f), style) + extra);
    }
    // Comes after the maximum so that the minimum has the last word.
    if (usable(style.min_height)) {
      h = max_f(h,
                resolve_length(style.min_height, containing_height.value_or(0.0f), style) + extra);
    }
  }
  // The height of the flowed content is kept separately; it can exceed the box when a fixed or
  // maximum height cuts it short.
  box.content_height = ch;
  // Must be stored before the absolute children are laid out, because they read it for bottom
  // offsets and percentages.
  box.height = h;

  // 8. Absolute children.
  if (!box.is_text) layout_absolute_children(pass, box, edges);

  // 9. Relative offset.
  if (!box.is_text && style.position == PositionKind::Relative) {
    // The shift is kept apart from `x` and `y`, so siblings are placed as if it were absent. Left
    // wins over right, and a right of 10 moves the box by -10.
    box.offset_x = !style.left.is_auto()    ? resolve_length(style.left, containing_width, style)
                   : !style.right.is_auto() ? -resolve_length(style.right, containing_width, style)
                                            : 0.0f;
    const float base = containing_height.value_or(0.0f);
    box.offset_y = !style.top.is_auto()      ? resolve_length(style.top, base, style)
                   : !style.bottom.is_auto() ? -resolve_length(style.bottom, base, style)
                                             : 0.0f;
  }
}

// Finds the stretches of children that share lines. A run starts at text or an in-flow
// inline-level child, extends over absolute children, and is kept only if it holds an inline-level
// element. For text, inline, absolute, block, text the result is the single range 0 to 3; the
// final lone text is laid out as a block. Layout and width measurement both use this, so they
// agree on the grouping.
std::vector<IndexRange> inline_runs(std::span<const ComputedStyle> styles,
                                    std::span<const LayoutBox> children) {
  std::vector<IndexRange> runs;
  auto in_run = [&](const LayoutBox& c) {
    if (c.is_text) return true;
    const ComputedStyle& s = style_of(styles, c.style);
    return s.position == PositionKind::Absolute || s.inline_level;
  };
  std::size_t i = 0;
  while (i < children.size()) {
    const LayoutBox& c = children[i];
    if (!c.is_text) {
      const ComputedStyle& s = style_of(styles, c.style);
      // Leading absolute children and blocks cannot open a run.
      if (!s.inline_level || s.position == PositionKind::Absolute) {
        ++i;
        continue;
      }
    }
    std::size_t end = i + 1;
    while (end < children.size() && in_run(children[end])) ++end;
    bool keep = false;
    for (std::size_t k = i; k < end && !keep; ++k) {
      const LayoutBox& b = children[k];
      if (b.is_text) continue;
      const ComputedStyle& s = style_of(styles, b.style);
      keep = s.inline_level && s.position != PositionKind::Absolute;
    }
    if (keep) runs.push_back({i, end});
    i = end;
  }
  return runs;
}

namespace {

// The border-box width the content would take without wrapping, margins excluded.
float content_width_uncached(LayoutPass& pass, LayoutBox& box) {
  const LayoutContext& context = pass.context;
  const ComputedStyle& style = style_of(context.styles, box.style);
  // No containing width exists at this point, so percentage edges count as zero.
  const BoxEdges edges = resolve_edges(style, 0.0f);
  const float d = box.is_text ? 0.0f
                              : edges.padding[SIDE_LEFT] + edges.padding[SIDE_RIGHT] +
                                    edges.border[SIDE_LEFT] + edges.border[SIDE_RIGHT];
  // A pixel width answers without measuring the content: 100 plus 10 of edges on a content-box
  // style gives 110.
  if (!box.is_text && style.width.kind == LengthKind::Px)
    return style.width.value + (style.border_box ? 0.0f : d);
  float r = 0.0f;
  if (box.image) {
    const ImageSize n = natural_image_size(context, *box.image);
    r = n.width;
    if (is_fixed_length(style.height)) {
      const float h0 = resolve_length(style.height, 0.0f, style);
      r = n.height > 0.0f ? h0 * n.width / n.height : n.width;
    }
  } else if (!box.text.empty()) {
    r = max_content_text_width(pass, box);
  } else {
    // Margin-box width of each child, kept so the run totals below need no second measurement.
    // Absolute children stay at 0.
    std::vector<float> m(box.children.size(), 0.0f);
    std::size_t n = 0;
    float sum = 0.0f, largest = 0.0f;
    for (std::size_t i = 0; i < box.children.size(); ++i) {
      LayoutBox& child = box.children[i];
      if (is_absolute(context.styles, child)) continue;
      m[i] = max_content_width_in(pass, child);
      if (!child.is_text) {
        // The measured width leaves out the child's margins, so they are added here.
        const BoxEdges ce = resolve_edges(style_of(context.styles, child.style), 0.0f);
        m[i] += ce.margin[SIDE_LEFT] + ce.margin[SIDE_RIGHT];
      }
      sum += m[i];
      largest = max_f(largest, m[i]);
      ++n;
    }
    const bool flex = style.display == DisplayKind::Flex;
    // The low bit of the enum value separates column directions from row directions.
    const bool column = (static_cast<unsigned>(style.flex_direction) & 1u) != 0;
    if (flex && !column) {
      // Gaps lie only between items: widths 50, 60 and 70 with a gap of 10 give 200.
      r = sum + (n >= 2 ? static_cast<float>(n - 1) * style.column_gap : 0.0f);
    } else if (flex) {
      r = largest;
    } else {
      // Block flow is as wide as its widest child or its widest run set on one line. The runs use
      // the same spacing rule as layout_inline_run: 30 and 40 with a space of 4 need 74.
      r = largest;
      const float space = space_width(context, style);
      for (const IndexRange& run : inline_runs(context.styles, box.children)) {
        float total = 0.0f;
        const LayoutBox* previous = nullptr;
        for (std::size_t i = run.start; i < run.end; ++i) {
          const LayoutBox& child = box.children[i];
          if (is_absolute(context.styles, child)) continue;
          if (previous && (ends_with_space(*previous) || starts_with_space(child))) total += space;
          total += m[i];
          previous = &child;
        }
        r = max_f(r, total);
      }
    }
  }
  r += d;
  if (!box.is_text) {
    const float extra = style.border_box ? 0.0f : d;
    // Only limits that need no containing width can apply here, with the minimum again last.
    if (is_fixed_length(style.max_width))
      r = min_f(r, resolve_length(style.max_width, 0.0f, style) + extra);
    if (is_fixed_length(style.min_width))
      r = max_f(r, resolve_length(style.min_width, 0.0f, style) + extra);
  }
  return r;
}

}  // namespace

// Remembers widths by box address for the length of the pass, which saves measuring nested boxes
// repeatedly. Boxes must therefore not move, and their content must not change, while the pass is
// in use.
float max_content_width_in(LayoutPass& pass, LayoutBox& box) {
  if (const auto it = pass.content_widths.find(&box); it != pass.content_widths.end())
    return it->second;
  const float w = content_width_uncached(pass, box);
  pass.content_widths.emplace(&box, w);
  return w;
}

namespace {

[[gnu::noinline]] bool find_measure(LayoutPass& pass, const LayoutBox& box, float cw,
                                    std::optional<float> ch, std::optional<float> fw,
                                    std::optional<float> fh, float& height) {
  // The key combines the box with all four constraints, because a change in any of them can change
  // the height. On a miss `height` is left untouched.
  const auto it = pass.heights.find(measure_key(box, cw, ch, fw, fh));
  if (it == pass.heights.end()) return false;
  height = it->second;
  return true;
}

[[gnu::noinline]] void store_measure(LayoutPass& pass, const LayoutBox& box, float cw,
                                     std::optional<float> ch, std::optional<float> fw,
                                     std::optional<float> fh, float height) {
  pass.heights.emplace(measure_key(box, cw, ch, fw, fh), height);
}

}  // namespace

// Returns true when the box was laid out by this call, and false when the height came from the
// cache. After false, the box and its children may still hold geometry from different constraints,
// so a caller that needs positions must lay it out again.
bool measured_height(LayoutPass& pass, LayoutBox& box, float cw, std::optional<float> ch,
                     std::optional<float> fw, std::optional<float> fh, float& height) {
  if (find_measure(pass, box, cw, ch, fw, fh, height)) return false;
  layout_box_in(pass, box, cw, ch, fw, fh);
  height = box.height;
  store_measure(pass, box, cw, ch, fw, fh, height);
  return true;
}

// Starts with empty caches, so widths and heights from an earlier tree or style set cannot leak
// into this layout.
void layout_box(const LayoutContext& context, LayoutBox& box, float containing_width,
                std::optional<float> containing_height, std::optional<float> forced_width,
                std::optional<float> forced_height) {
  LayoutPass pass(context);
  layout_box_in(pass, box, containing_width, containing_height, forced_width, forced_height);
}

float max_content_width(const LayoutContext& context, LayoutBox& box) {
  LayoutPass pass(context);
  return max_content_width_in(pass, box);
}

// Distance from the box's top border edge to its last text baseline; the box must be laid out
// first. Its own lines come first: content_y 5, line y 20 and ascent 12 give 37. Otherwise
// children are searched from the end.
std::optional<float> last_baseline(const LayoutBox& box, std::span<const ComputedStyle> styles) {
  if (!box.lines.empty()) return box.content_y + box.lines.back().y + box.lines.back().ascent;
  for (auto it = box.children.rbegin(); it != box.children.rend(); ++it) {
    if (is_absolute(styles, *it)) continue;
    // Adding the child's `y` converts to this box's coordinates. A relative offset is not counted,
    // so it does not disturb alignment.
    if (const std::optional<float> b = last_baseline(*it, styles)) return *b + it->y;
  }
  return std::nullopt;
}

// Text with no characters has no first one and gives false.
bool starts_with_space(const LayoutBox& box) {
  if (!box.is_text) return false;
  const std::optional<char32_t> c = first_char(box.text);
  return c && is_collapsible_white_space(*c);
}

bool ends_with_space(const LayoutBox& box) {
  // A space already removed from the end still separates this box from the next, so the flag is
  // tested before the remaining text.
  if (box.trailing_space_dropped) return true;
  if (!box.is_text) return false;
  const std::optional<char32_t> c = last_char(box.text);
  return c && is_collapsible_white_space(*c);
}

}  // namespace vel::ui
