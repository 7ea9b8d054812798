// The box painter: walks a laid-out box tree and paints each box into the
// frame (shadows, background colour or gradient, background image, border,
// img content, text with outline and shadows, children, scroll bar thumb), or,
// in the record pass, lists one change record per box instead of drawing.
//
// Box positions are page pixels; the painter works in device pixels (page x
// scale). The walk is iterative. Masks of shapes larger than a band are filled
// in bands of BAND_ROWS device rows fixed on the frame, never in bands that
// follow the clip, so a repaint of any rectangle gives exactly the bytes a
// full repaint gives there.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "font/mod.h"
#include "gfx/framebuffer.h"
#include "image/image.h"
#include "layout/layout.h"
#include "page/page.h"
#include "paint/records.h"
#include "style/style.h"

namespace vel::ui {

inline constexpr int32_t BAND_ROWS = 32;

// Logged once by a walk that meets boxes nested past MAX_TREE_DEPTH (layout can
// place text boxes one level below its deepest box); those are left out.
inline constexpr std::string_view PAINT_DEPTH_LIMIT_LOG =
    "[paint] boxes nested deeper than 1000 levels; the deeper ones are left out";
static_assert(MAX_TREE_DEPTH == 1000, "the log line names the limit");

// What one pass reads (and, in the record pass, writes).
struct PaintContext {
  // Present: the record pass (nothing is drawn). Absent: the draw pass.
  std::vector<ChangeRecord>* changes = nullptr;
  std::vector<BackdropRecord>* backdrops = nullptr;
  std::span<const Face> faces;            // by PositionedGlyph::face
  std::span<const ComputedStyle> styles;  // by LayoutBox::style
  // The image store; without it no image loads.
  ImageCache* images = nullptr;
  const PageFolder* folder = nullptr;
  PageLog* log = nullptr;
  const ScrollOffsets* scroll_offsets = nullptr;  // none: every offset is 0
  float scale = 1.0f;
  // Counts every box the walk enters (both passes), for tests and tools.
  std::size_t* visited = nullptr;
};

// Paints `box` and its subtree with its border-box origin at `origin` plus the
// box's own position (page pixels), limited to `clip`, at `opacity`. The page
// host calls it on the root with origin (0, 0), the clip of the pass and 1.
void paint_box(Framebuffer& frame, const PaintContext& context, const LayoutBox& box,
               float origin_x, float origin_y, const ClipRect& clip, float opacity);

// The outline mask of a merged glyph mask: a dilation by `width` device pixels
// (+1 for the soft edge), with the glyphs' enclosed counters cleared when
// `outside` is set. Bounded: see the definition.
CoverageMask outline_mask(const CoverageMask& merged, float width, bool outside);

}  // namespace vel::ui
