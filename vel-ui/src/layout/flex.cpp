// Flex layout: rows (optionally wrapped) and columns.
#include <cmath>
#include <vector>

#include "layout/layout.h"
#include "layout/layout_pass.h"
#include "layout/layout_util.h"

namespace vel::ui {

namespace {

// Sizes and places the children of a flex container and returns the height its content takes.
// layout_flex_in picks the children that take part, by index, and hands them to
// layout_flex_line_in as a single line, or through layout_flex_wrapped as several rows stacked
// with row_gap. A line is worked through in a fixed order: basis, flexing, layout at the main
// size, line cross size, stretching, free space, placing. Each step reads what the earlier ones
// left in the line's items, so the steps can't be reordered. The entry points that take a
// LayoutContext start a pass of their own.
bool is_column(const ComputedStyle& s) {
  return (static_cast<unsigned>(s.flex_direction) & 1u) != 0;
}
// Just the placing step asks this; basis, flexing and line breaking go in child order either way.
bool is_reversed(const ComputedStyle& s) {
  return s.flex_direction == FlexDirection::RowReverse ||
         s.flex_direction == FlexDirection::ColumnReverse;
}

// The text test comes first because an anonymous text box carries its container's style id: in an
// absolutely positioned container its own text would otherwise drop out of the line.
bool is_item(std::span<const ComputedStyle> styles, const LayoutBox& b) {
  return b.is_text || style_of(styles, b.style).position != PositionKind::Absolute;
}

AlignKind effective_align(const ComputedStyle& container, const ComputedStyle& item) {
  return item.align_self == AlignKind::Auto ? container.align_items : item.align_self;
}

// The forced width of a column item laid out to find its basis or at its size.
std::optional<float> column_item_width(LayoutPass& pass, LayoutBox& item, const ComputedStyle& is,
                                       const BoxEdges& e, float cw, bool stretch) {
  // An item with a width of its own gets nothing forced. A stretched one fills cw less its
  // margins, not below 0: cw 200 with margins 10 and 20 gives 170. Any other takes its widest
  // content, capped at cw.
  if (!is.width.is_auto()) return std::nullopt;
  if (stretch) return max_f(cw - e.margin[SIDE_LEFT] - e.margin[SIDE_RIGHT], 0.0f);
  return min_f(max_content_width_in(pass, item), cw);
}

}  // namespace

namespace {

// Rows that wrap: greedy lines by hypothetical size, each laid out on its own.
[[gnu::noinline]] float layout_flex_wrapped(LayoutPass& pass, LayoutBox& box,
                                            const ComputedStyle& style, float cw,
                                            std::optional<float> containing_height, float content_x,
                                            float content_y,
                                            const std::vector<std::size_t>& items) {
  const LayoutContext& context = pass.context;
  std::vector<std::vector<std::size_t>> lines(1);
  float running = 0.0f;
  for (std::size_t i : items) {
    LayoutBox& item = box.children[i];
    float size, outer;
    if (item.is_text) {
      size = min_f(max_content_width_in(pass, item), max_f(cw, 0.0f));
      outer = size;
    } else {
      const ComputedStyle& is = style_of(context.styles, item.style);
      const BoxEdges e = resolve_edges(is, cw);
      const float edges =
          e.padding[SIDE_LEFT] + e.padding[SIDE_RIGHT] + e.border[SIDE_LEFT] + e.border[SIDE_RIGHT];
      // flex_basis goes before width, as in the basis step of layout_flex_line_in. The two places
      // have to agree, or a line would be broken by other sizes than it is flexed from.
      const Length& main = !is.flex_basis.is_auto() ? is.flex_basis : is.width;
      if (!main.is_auto()) {
        // size is a border-box width: the edges are added unless border_box already counts them
        // in, and they are also its floor. With edges of 24, a width of 100 gives 124, or 100 with
        // border_box, and a border_box width of 10 gives 24.
        size = max_f(resolve_length(main, cw, is) + (is.border_box ? 0.0f : edges), edges);
      } else {
        // The content width is used as it comes, with no edges added; the margins follow below.
        size = min_f(max_content_width_in(pass, item), max_f(cw, 0.0f));
      }
      outer = size + e.margin[SIDE_LEFT] + e.margin[SIDE_RIGHT];
    }
    // An empty line takes its first item whatever the size, so no line stays empty. The 0.01
    // absorbs float rounding. With cw 300, a gap of 10 and three items 100 wide, the second brings
    // the line to 210 and stays; the third would make it 320 and opens a new line.
    if (!lines.back().empty() && style.column_gap + running + outer > cw + 0.01f) {
      lines.emplace_back();
      running = 0.0f;
    }
    running += (lines.back().empty() ? 0.0f : style.column_gap) + outer;
    lines.back().push_back(i);
  }
  // A single line holds all the items and may still fill the containing height.
  if (lines.size() == 1) {
    return layout_flex_line_in(pass, box, style, items, cw, containing_height, content_x,
                               content_y);
  }
  float offset = 0.0f;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Each of several lines gets no containing height, so its cross size comes from its own
    // tallest item and not from the whole container.
    offset += layout_flex_line_in(pass, box, style, lines[k], cw, std::nullopt, content_x,
                                  content_y + offset);
    if (k + 1 < lines.size()) offset += style.row_gap;
  }
  return offset;
}

}  // namespace

float layout_flex_in(LayoutPass& pass, LayoutBox& box, const ComputedStyle& style,
                     float content_width, std::optional<float> containing_height, float content_x,
                     float content_y) {
  const LayoutContext& context = pass.context;
  const float cw = content_width;
  std::vector<std::size_t> items;
  // Indices are kept instead of a filtered copy because absolutely positioned boxes stay in
  // box.children; they are neither sized nor placed here.
  for (std::size_t i = 0; i < box.children.size(); ++i) {
    if (is_item(context.styles, box.children[i])) items.push_back(i);
  }
  // Columns do not wrap, and fewer than two items cannot fill a second line.
  if (!style.flex_wrap || is_column(style) || items.size() < 2) {
    return layout_flex_line_in(pass, box, style, items, cw, containing_height, content_x,
                               content_y);
  }
  return layout_flex_wrapped(pass, box, style, cw, containing_height, content_x, content_y, items);
}

float layout_flex(const LayoutContext& context, LayoutBox& box, const ComputedStyle& style,
                  float content_width, std::optional<float> containing_height, float content_x,
                  float content_y) {
  LayoutPass pass(context);
  return layout_flex_in(pass, box, style, content_width, containing_height, content_x, content_y);
}

float layout_flex_line(const LayoutContext& context, LayoutBox& box, const ComputedStyle& style,
                       std::span<const std::size_t> items, float content_width,
                       std::optional<float> containing_height, float content_x, float content_y) {
  LayoutPass pass(context);
  return layout_flex_line_in(pass, box, style, items, content_width, containing_height, content_x,
                             content_y);
}

float layout_flex_line_in(LayoutPass& pass, LayoutBox& box, const ComputedStyle& style,
                          std::span<const std::size_t> items, float content_width,
                          std::optional<float> containing_height, float content_x,
                          float content_y) {
  const LayoutContext& context = pass.context;
  const std::size_t n = items.size();
  // Must come before the gaps are counted: n is unsigned, so n - 1 would wrap around for an empty
  // line.
  if (n == 0) return 0.0f;
  const float cw = content_width;
  const bool column = is_column(style);
  // A row's main size is cw and so is known; a column's is known only with a containing height.
  // Without one, percentage bases are not resolved, nothing grows or shrinks, and no free space is
  // shared out.
  const bool definite = !column || containing_height.has_value();
  const float main_avail = column ? containing_height.value_or(0.0f) : cw;
  const float gaps = style.column_gap * static_cast<float>(n - 1);
  // Main-axis sides: start, end; cross-axis sides: start, end.
  const std::size_t ms_side = column ? SIDE_TOP : SIDE_LEFT,
                    me_side = column ? SIDE_BOTTOM : SIDE_RIGHT;
  const std::size_t cs_side = column ? SIDE_LEFT : SIDE_TOP,
                    ce_side = column ? SIDE_RIGHT : SIDE_BOTTOM;

  struct Item {
    // Points into box.children, so that list must not be resized while the line is worked on.
    LayoutBox* box;
    const ComputedStyle* style;  // the container's for a text item
    BoxEdges edges;
    AlignKind align;
    float basis = 0.0f;
    float size = 0.0f;
    float cross = 0.0f;
    bool laid = true;  // the box holds the layout at its main size
  };
  std::vector<Item> line;
  line.reserve(n);
  for (std::size_t i : items) {
    LayoutBox& b = box.children[i];
    const ComputedStyle& is = style_of(context.styles, b.style);
    Item it{&b, &is, b.is_text ? BoxEdges{} : resolve_edges(is, cw),
            b.is_text ? style.align_items : effective_align(style, is)};
    line.push_back(it);
  }

  // Basis.
  for (Item& it : line) {
    LayoutBox& b = *it.box;
    const ComputedStyle& is = *it.style;
    std::optional<float> v;
    if (!b.is_text) {
      const Length& basis = is.flex_basis;
      // The first usable length wins: flex_basis, then the width of a row item or the height of a
      // column item. A percentage with nothing to resolve against is passed over, and the size is
      // then measured from the content.
      if (is_fixed_length(basis) || (basis.kind == LengthKind::Pct && definite)) {
        v = resolve_length(basis, main_avail, is);
      } else if (!column) {
        if (!is.width.is_auto()) v = resolve_length(is.width, cw, is);
      } else if (is_fixed_length(is.height) ||
                 (is.height.kind == LengthKind::Pct && containing_height)) {
        v = resolve_length(is.height, containing_height.value_or(0.0f), is);
      }
    }
    if (v) {
      const float e = column ? it.edges.padding[SIDE_TOP] + it.edges.padding[SIDE_BOTTOM] +
                                   it.edges.border[SIDE_TOP] + it.edges.border[SIDE_BOTTOM]
                             : it.edges.padding[SIDE_LEFT] + it.edges.padding[SIDE_RIGHT] +
                                   it.edges.border[SIDE_LEFT] + it.edges.border[SIDE_RIGHT];
      // Like the sizes of the wrapping step, the basis includes padding and border, so later steps
      // add margins alone.
      it.basis = max_f(*v + (is.border_box ? 0.0f : e), e);
    } else if (!column) {
      it.basis = min_f(max_content_width_in(pass, b), max_f(cw, 0.0f));
    } else {
      // A text item's alignment here comes from its own style, the container's.
      const AlignKind align = effective_align(style, is);
      const std::optional<float> fw =
          column_item_width(pass, b, is, it.edges, cw, align == AlignKind::Stretch);
      // The return value can be ignored here because every column item is laid out again at its
      // flexed size below.
      measured_height(pass, b, cw, std::nullopt, fw, std::nullopt, it.basis);
    }
    it.size = it.basis;
  }

  // Flexing.
  if (definite) {
    float used = gaps;
    for (const Item& it : line)
      used += it.basis + it.edges.margin[ms_side] + it.edges.margin[me_side];
    const float free = main_avail - used;
    if (free > 0.0f) {
      float total = 0.0f;
      for (const Item& it : line) total += it.box->is_text ? 0.0f : it.style->flex_grow;
      // Guards the division as well: with no item that grows, the free space is left for auto
      // margins and justify_content. With 90 free and flex_grow 1 and 2, the items gain 30 and 60.
      if (total > 0.0f) {
        for (Item& it : line) {
          if (!it.box->is_text) it.size += it.style->flex_grow * free / total;
        }
      }
    } else if (free < 0.0f) {
      float total = 0.0f;
      // Shrinking is weighted by basis, so large items give up more; text shrinks with factor 1.
      // Bases 300 and 100 in a row of 300 have free -100 and total 400, and end at 225 and 75.
      for (const Item& it : line)
        total += (it.box->is_text ? 1.0f : it.style->flex_shrink) * it.basis;
      if (total > 0.0f) {
        for (Item& it : line) {
          const float shrink = it.box->is_text ? 1.0f : it.style->flex_shrink;
          // The floor matters when margins and gaps alone overflow the line: the share to give up
          // can then exceed the item's basis.
          it.size = max_f(it.size + shrink * free * it.basis / total, 0.0f);
        }
      }
    }
  }

  // Lay out at the main size.
  for (Item& it : line) {
    LayoutBox& b = *it.box;
    if (!column) {
      // Its final layout unless it is stretched below.
      it.laid = measured_height(pass, b, cw, containing_height, it.size, std::nullopt, it.cross);
    } else {
      // An auto side margin takes the spare width in the placing step, so such an item must not be
      // stretched over it.
      const bool stretch = effective_align(style, *it.style) == AlignKind::Stretch &&
                           !it.edges.margin_auto[SIDE_LEFT] && !it.edges.margin_auto[SIDE_RIGHT];
      const std::optional<float> fw = column_item_width(pass, b, *it.style, it.edges, cw, stretch);
      layout_box_in(pass, b, cw, containing_height, fw, it.size);
      it.cross = b.width;
    }
  }

  // Line cross size.
  float cross_size;
  if (column) {
    cross_size = cw;
  } else if (containing_height) {
    // A known height fixes the line, even when an item is taller than it.
    cross_size = *containing_height;
  } else {
    cross_size = 0.0f;
    for (const Item& it : line) {
      cross_size =
          max_f(cross_size, it.cross + it.edges.margin[SIDE_TOP] + it.edges.margin[SIDE_BOTTOM]);
    }
  }

  // Stretch (rows).
  if (!column) {
    for (Item& it : line) {
      if (it.align != AlignKind::Stretch) continue;
      if (!it.box->is_text && !it.style->height.is_auto()) continue;
      if (it.edges.margin_auto[SIDE_TOP] || it.edges.margin_auto[SIDE_BOTTOM]) continue;
      const float target =
          max_f(cross_size - it.edges.margin[SIDE_TOP] - it.edges.margin[SIDE_BOTTOM], 0.0f);
      // The item's width stays at its main size and just the height is forced. A difference within
      // 0.01 is not worth a second layout.
      if (std::fabs(target - it.cross) > 0.01f) {
        layout_box_in(pass, *it.box, cw, target, it.size, target);
        it.cross = it.box->height;
        it.laid = true;
      }
    }
    // Items whose height was measured without leaving a layout in the box, and that were not
    // stretched, get their layout now; otherwise they would be placed with content that does not
    // match their size.
    for (Item& it : line) {
      if (!it.laid) layout_box_in(pass, *it.box, cw, containing_height, it.size, std::nullopt);
    }
  }

  // Main-axis free space.
  float used = gaps;
  int autos = 0;
  // Added up again from the flexed sizes, which may have used up the free space or stopped at 0.
  for (const Item& it : line) {
    used += it.size + it.edges.margin[ms_side] + it.edges.margin[me_side];
    autos += (it.edges.margin_auto[ms_side] ? 1 : 0) + (it.edges.margin_auto[me_side] ? 1 : 0);
  }
  const float free = definite ? main_avail - used : 0.0f;
  float start = 0.0f, extra = 0.0f, auto_share = 0.0f;
  // Auto margins take the free space before justify_content sees it. With 90 free, one item with
  // auto on both sides gets 45 on each and is centred; on overflow they count as 0.
  if (autos > 0) {
    auto_share = free > 0.0f ? free / static_cast<float>(autos) : 0.0f;
  } else if (free > 0.0f) {
    const float count = static_cast<float>(n);
    // With 60 free and three items, SpaceBetween puts 30 between items, SpaceAround 20 between and
    // 10 at the ends, and SpaceEvenly 15 everywhere. On overflow the switch is skipped and the
    // items pack from the start.
    switch (style.justify_content) {
      case JustifyKind::Start:
        break;
      case JustifyKind::Center:
        start = free / 2.0f;
        break;
      case JustifyKind::End:
        start = free;
        break;
      case JustifyKind::SpaceBetween:
        extra = n > 1 ? free / (count - 1.0f) : 0.0f;
        break;
      case JustifyKind::SpaceAround:
        extra = free / count;
        start = extra / 2.0f;
        break;
      case JustifyKind::SpaceEvenly:
        start = free / (count + 1.0f);
        extra = start;
        break;
    }
  }

  // Place.
  const float end_base = definite ? main_avail : used;
  // p runs from the main start, or backwards from end_base when the direction is reversed.
  float p = start;
  for (Item& it : line) {
    const BoxEdges& e = it.edges;
    // Negative when the item is larger than the line. Auto margins then count as 0, while Center
    // and End let the item stick out past the line's start.
    const float x_room = cross_size - it.cross - e.margin[cs_side] - e.margin[ce_side];
    float cross_offset = 0.0f;
    if (it.box->is_text) {
      if (style.align_items == AlignKind::Center) cross_offset = x_room / 2.0f;
      if (style.align_items == AlignKind::End) cross_offset = x_room;
    } else if (e.margin_auto[cs_side]) {
      cross_offset = e.margin_auto[ce_side] ? max_f(x_room / 2.0f, 0.0f) : max_f(x_room, 0.0f);
    } else if (e.margin_auto[ce_side]) {
      cross_offset = 0.0f;
    } else if (it.align == AlignKind::Center) {
      cross_offset = x_room / 2.0f;
    } else if (it.align == AlignKind::End) {
      cross_offset = x_room;
    }
    const float ms = e.margin_auto[ms_side] ? auto_share : e.margin[ms_side];
    const float me = e.margin_auto[me_side] ? auto_share : e.margin[me_side];
    // Reversed in a row of 300 with a gap of 10 and no margins, a first item of 100 lands at 200;
    // p is then 110, so a second of 50 lands at 140.
    const float main = is_reversed(style) ? end_base - (p + me) - it.size : p + ms;
    if (!column) {
      it.box->x = main + content_x;
      it.box->y = e.margin[cs_side] + cross_offset + content_y;
    } else {
      it.box->x = e.margin[cs_side] + cross_offset + content_x;
      it.box->y = main + content_y;
    }
    p += ms + me + it.size + style.column_gap + extra;
  }
  // A column reports what its items use, even in a taller container; a row reports its line's
  // cross size.
  return column ? max_f(used, 0.0f) : cross_size;
}

}  // namespace vel::ui
