/*
 * Walks a laid-out box tree and either paints it into a framebuffer or, when the context carries a
 * change list, records each box's rectangle and hash instead. Walker::enter handles a box's own
 * shadows, background, image, border and text, then pushes a Frame so that run can visit the
 * children; a scroll thumb comes after them and lies on top. Positions stay in layout units until
 * multiplied by the context's scale, while clips and masks are in device pixels. Shapes become
 * coverage masks that are composited under the clip, mostly in bands of rows. outline_mask widens
 * merged glyph masks for text outlines.
 */
#include "paint/painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

namespace vel::ui {

namespace {

static_assert(MAX_MIP_LEVELS <= 16, "level views live on the stack");

float min_f(float a, float b) { return std::fmin(a, b); }
float max_f(float a, float b) { return std::fmax(a, b); }
// NaN comes out as `lo`, because max_f drops it.
float clamp_f(float v, float lo, float hi) { return min_f(max_f(v, lo), hi); }
int64_t max_i64(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t min_i64(int64_t a, int64_t b) { return a < b ? a : b; }

// Rounding to the nearest integer, halves away from zero.
float round_half_away(float v) { return std::round(v); }

// The views are stored inline, so the span points into this object and must not outlive it.
struct LevelViews {
  std::array<ImageLevelView, 16> views{};
  std::size_t count = 0;
  std::span<const ImageLevelView> span() const { return {views.data(), count}; }
};

// Stops at the first level whose pixels are fewer than its size needs, so that drawing never gets
// a view reaching past its data. Later levels are dropped too, which keeps the list a gapless run
// from level 0.
LevelViews level_views(const Image& image) {
  LevelViews v;
  for (const ImageLevel& level : image.levels) {
    if (v.count == v.views.size()) break;
    if (level.pixels.size() < level.width * level.height * 4) break;
    v.views[v.count++] = {level.pixels.data(), level.width, level.height};
  }
  return v;
}

// Rounds outward so that partly covered pixels stay inside: x 1.2 and width 3 give columns 1 to 5,
// end exclusive.
ClipRect rect_clip(float x, float y, float w, float h) {
  return {saturate_i32(std::floor(x)), saturate_i32(std::floor(y)), saturate_i32(std::ceil(x + w)),
          saturate_i32(std::ceil(y + h))};
}

bool any_positive(const std::array<float, 4>& r) {
  return r[0] > 0.0f || r[1] > 0.0f || r[2] > 0.0f || r[3] > 0.0f;
}

// Calls fn(band_y0, band_y1, band_clip) for every band of BAND_ROWS rows, fixed
// on the frame, that meets the clip, the frame and the rows top..bottom.
template <class Fn>
void for_each_band(const Framebuffer& frame, const ClipRect& clip, float top, float bottom,
                   Fn&& fn) {
  // r0 is never below 0, so the division that finds the first band rounds down as needed. The last
  // row gets one row of slack.
  const int64_t r0 = max_i64(max_i64(clip.y0, 0), saturate_i32(std::floor(top)));
  const int64_t r1 = min_i64(min_i64(clip.y1, static_cast<int64_t>(frame.height())),
                             int64_t{saturate_i32(std::ceil(bottom))} + 1);
  if (r0 >= r1 || clip.x0 >= clip.x1) return;
  for (int64_t band = r0 / BAND_ROWS; band * BAND_ROWS < r1; ++band) {
    const auto y0 = static_cast<int32_t>(band * BAND_ROWS);
    const auto y1 = static_cast<int32_t>(band * BAND_ROWS + BAND_ROWS);
    // The callback gets the band's full rows besides the cut clip, so a mask built from them does
    // not depend on how much of the band is being repainted.
    fn(y0, y1, intersect(clip, ClipRect{clip.x0, y0, clip.x1, y1}));
  }
}

// The largest cell of each merged mask cell, over the placed glyph bitmaps.
struct Placed {
  const CoverageMask* mask;
  int32_t x, y;  // device pixel of the first cell
};

// One pass over the tree with an explicit stack (no recursion a page can deepen).
class Walker {
 public:
  Walker(Framebuffer& frame, const PaintContext& ctx) : frame_(frame), ctx_(ctx) {}

  void run(const LayoutBox& root, float ox, float oy, const ClipRect& clip, float opacity) {
    // The root has no parent box, so its percentages resolve against the frame width, taken back
    // to layout units.
    enter(root, ox, oy, clip, opacity, static_cast<float>(frame_.width()) / ctx_.scale, 0);
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      const LayoutBox* next = next_child(f);
      if (next) {
        // `f` may move when the stack grows: copy what the child needs first.
        // Percentages resolve against the containing block as layout takes it: the
        // padding box for a positioned child, the content box otherwise.
        const ComputedStyle* ns = style_of(next->style);
        const bool positioned = !next->is_text && ns && ns->position == PositionKind::Absolute;
        const float cx = f.pos_x, cy = f.pos_y - f.scroll,
                    cw = positioned ? f.padding_w : f.content_w;
        const ClipRect cc = f.content_clip;
        const float op = f.opacity;
        const std::size_t depth = f.depth + 1;
        // enter may reallocate the stack and leave `f` dangling, hence the copies above and the
        // immediate `continue`. The child's place in the list was already advanced by next_child.
        enter(*next, cx, cy, cc, op, cw, depth);
        continue;
      }
      // Reached once the children are done, so the thumb covers them.
      if (f.thumb) paint_thumb(f);
      stack_.pop_back();
    }
    // Logged after the walk, so many boxes beyond the limit still give one line.
    if (too_deep_ && ctx_.log) push_log(*ctx_.log, std::string(PAINT_DEPTH_LIMIT_LOG));
  }

 private:
  // The pointers are borrowed from the box tree and the style list, so both must stay unchanged
  // until run returns.
  struct Frame {
    const LayoutBox* box;
    const ComputedStyle* style;
    float pos_x, pos_y, scroll;
    ClipRect clip, content_clip;
    float opacity;
    float content_w, padding_w;
    std::size_t depth;
    std::size_t next = 0;
    int phase = 0;
    bool thumb = false;
  };

  const ComputedStyle* style_of(NodeId id) const {
    return id < ctx_.styles.size() ? &ctx_.styles[id] : nullptr;
  }

  // held_ keeps just the latest image, and the next lookup replaces it. A caller that needs two
  // images at once has to copy held_ in between, as record does.
  const Image* image(const std::optional<std::string>& path) {
    if (!path || !ctx_.images || !ctx_.folder || !ctx_.log) return nullptr;
    held_ = ctx_.images->get(*path, *ctx_.folder, *ctx_.log);
    return held_.get();  // the cache keeps it alive for the pass
  }

  // Goes over the children twice: phase 0 yields text, boxes without a style and those not
  // absolutely positioned, phase 1 the absolute ones. With children A (absolute), B and C the
  // order is B, C, A, so positioned boxes are painted above their siblings. Both the index and the
  // phase live in the Frame, which lets the walk resume after a child's subtree.
  const LayoutBox* next_child(Frame& f) {
    const auto& kids = f.box->children;
    while (f.phase < 2) {
      while (f.next < kids.size()) {
        const LayoutBox& c = kids[f.next++];
        const ComputedStyle* cs = style_of(c.style);
        const bool in_flow = c.is_text || !cs || cs->position != PositionKind::Absolute;
        if (in_flow == (f.phase == 0)) return &c;
      }
      ++f.phase;
      f.next = 0;
    }
    return nullptr;
  }

  void enter(const LayoutBox& box, float ox, float oy, const ClipRect& clip, float opacity,
             float parent_cw, std::size_t depth) {
    if (depth > MAX_TREE_DEPTH) {
      too_deep_ = true;
      return;
    }
    const ComputedStyle* sp = style_of(box.style);
    if (!sp) return;
    const ComputedStyle& style = *sp;
    // A text box does not apply its style's opacity, so it is painted at what its parent handed
    // down.
    if (!box.is_text) opacity *= style.opacity;
    // Returning here skips the whole subtree, since opacity only reaches children through this
    // product. An invisible box is different: it paints nothing itself, but its children are still
    // entered.
    if (opacity <= 0.001f) return;
    if (ctx_.visited) ++*ctx_.visited;

    const float scale = ctx_.scale;
    const float pos_x = ox + box.x + box.offset_x;
    const float pos_y = oy + box.y + box.offset_y;
    const float rx = pos_x * scale, ry = pos_y * scale, rw = box.width * scale,
                rh = box.height * scale;
    const float scroll =
        ctx_.scroll_offsets ? scroll_offset(box, style.scroll, *ctx_.scroll_offsets) : 0.0f;
    const std::array<float, 4> radii =
        box.is_text ? std::array<float, 4>{} : box_radii(style, box.width, box.height, scale);

    // Culling drops the box's own painting and thumb, not its children, which may lie outside it.
    // Boxes with lines are exempt. `e` widens the box by the reach of its shadows, so a box just
    // off the clip still casts them into it. NaN makes the comparisons false and leaves the box
    // unculled.
    bool culled = false;
    // The same walk serves both passes, so records come in the order in which boxes are visited
    // for painting.
    if (ctx_.changes) {
      record(box, style, rx, ry, rw, rh, pos_x, pos_y, scroll, clip, opacity, radii, parent_cw);
    } else {
      const float e = shadow_extent(style, box.is_text, 2.0f) * scale;
      culled = box.lines.empty() &&
               (static_cast<float>(clip.x0) > rx + rw + e || rx - e > static_cast<float>(clip.x1) ||
                static_cast<float>(clip.y0) > ry + rh + e || ry - e > static_cast<float>(clip.y1));
      if (!box.is_text && !culled && style.visible) {
        paint_shadows(style, rx, ry, rw, rh, radii, clip, opacity);
        paint_background(style, rx, ry, rw, rh, radii, clip, opacity);
        paint_background_image(style, rx, ry, rw, rh, radii, clip, opacity);
        paint_border(style, rx, ry, rw, rh, radii, clip, opacity);
        if (box.image)
          paint_img(box, style, pos_x, pos_y, radii, rx, ry, rw, rh, clip, opacity, parent_cw);
      }
    }

    // The narrowed clip applies to the box's text and children; its own shadows and border above
    // used the outer one, or a clipping box would cut off its own shadow. It is a plain rectangle,
    // so rounded corners do not cut the children.
    ClipRect content_clip = clip;
    if (style.clip && !box.is_text) content_clip = intersect(clip, rect_clip(rx, ry, rw, rh));

    if (!ctx_.changes && style.visible && !box.lines.empty())
      paint_text(box, pos_x, pos_y, scroll, content_clip, opacity);

    const bool thumb = !ctx_.changes && !culled && !box.is_text && style.visible && style.scroll;
    // A leaf needs no frame unless a thumb is due.
    if (box.children.empty() && !thumb) return;
    // Widths for the children's percentages: a box 300 wide with content_x 20, a right border of 2
    // and right padding of 18 gives a content width of 260. With a left border of 2 as well, the
    // padding box is 296.
    const float right = box.is_text ? 0.0f : resolve_length(style.padding[1], parent_cw, style);
    const float cw = box.width - box.content_x - style.border_widths[1] - right;
    const float pw = box.width - style.border_widths[3] - style.border_widths[1];
    stack_.push_back(
        Frame{&box, &style, pos_x, pos_y, scroll, clip, content_clip, opacity, cw, pw, depth});
    stack_.back().thumb = thumb;
  }

  // ---- Record pass ----------------------------------------------------------------

  void record(const LayoutBox& box, const ComputedStyle& style, float rx, float ry, float rw,
              float rh, float pos_x, float pos_y, float scroll, const ClipRect& clip, float opacity,
              const std::array<float, 4>& radii, float parent_cw) {
    KeyInput in{style, ctx_.styles, rx, ry, rw, rh, opacity, scroll, clip, nullptr, nullptr};
    in.radii = radii;
    // The resolved padding goes into the key because a percentage depends on the parent's width,
    // so the image can change size while the style stays the same.
    if (!box.is_text && box.image) {
      in.img_padding_right = resolve_length(style.padding[1], parent_cw, style);
      in.img_padding_bottom = resolve_length(style.padding[2], parent_cw, style);
    }
    // Both images must stay alive until the key is computed, and the second lookup overwrites
    // held_.
    std::shared_ptr<const Image> bg, src;
    if (!box.is_text) {
      if (style.background_image) {
        image(style.background_image);
        bg = held_;
      }
      if (box.image) {
        image(box.image);
        src = held_;
      }
      in.background_image = bg.get();
      in.source_image = src.get();
    }
    ChangeRecord r = record_rect(box, in, pos_x, pos_y, ctx_.scale);
    r.hash = style_change_key(box, in);
    ctx_.changes->push_back(r);
    if (!box.is_text && style.visible && style.backdrop && ctx_.backdrops) {
      BackdropRecord b;
      b.x = rx, b.y = ry, b.w = rw, b.h = rh;
      for (int i = 0; i < 4; ++i) b.radii[i] = radii[i];
      // The blur is a length and is scaled to device pixels; saturation is passed on as it is.
      b.blur = style.backdrop->blur * ctx_.scale;
      b.saturate = style.backdrop->saturate;
      b.clip_x0 = static_cast<float>(clip.x0), b.clip_y0 = static_cast<float>(clip.y0);
      b.clip_x1 = static_cast<float>(clip.x1), b.clip_y1 = static_cast<float>(clip.y1);
      b.opacity = opacity;
      ctx_.backdrops->push_back(b);
    }
  }

  // ---- Own painting ---------------------------------------------------------------

  void paint_shadows(const ComputedStyle& style, float rx, float ry, float rw, float rh,
                     const std::array<float, 4>& radii, const ClipRect& clip, float opacity) {
    const float scale = ctx_.scale;
    // Goes from last to first, so the first shadow in the list ends up on top.
    for (auto it = style.box_shadows.rbegin(); it != style.box_shadows.rend(); ++it) {
      const BoxShadow& sh = *it;
      if (sh.color.a <= 0.0f) continue;
      const float s = sh.spread * scale;
      float r[4];
      // A square corner stays square whatever the spread. A radius of 8 becomes 12 with a spread
      // of 4, and 0 with a spread of -10.
      for (int i = 0; i < 4; ++i) r[i] = radii[i] > 0.0f ? max_f(radii[i] + s, 0.0f) : 0.0f;
      const Polygon p = rounded_rect_polygon(rx + sh.dx * scale - s, ry + sh.dy * scale - s,
                                             rw + 2.0f * s, rh + 2.0f * s, r);
      CoverageMask mask = fill_polygons(std::span<const Polygon>(&p, 1));
      if (mask.empty()) continue;
      // A blur whose padded mask passes the cell limit gives the empty mask: that shadow is left
      // out.
      mask = box_blur_mask(mask, sh.blur * scale * 0.5f);
      if (mask.empty()) continue;
      // Offset 0, 0 because the polygon was built in device pixels and the mask carries its own
      // position.
      frame_.composite_mask(mask, 0, 0, clip, sh.color, opacity);
    }
  }

  void paint_background(const ComputedStyle& style, float rx, float ry, float rw, float rh,
                        const std::array<float, 4>& radii, const ClipRect& clip, float opacity) {
    const Background& bg = style.background;
    const bool color =
        bg.kind == Background::Kind::Color && !(bg.color.a <= 0.0f);  // NaN is drawn (as 0s)
    const bool gradient = bg.kind == Background::Kind::Gradient;
    if (!color && !gradient) return;
    const float r[4] = {radii[0], radii[1], radii[2], radii[3]};
    const Polygon p = rounded_rect_polygon(rx, ry, rw, rh, r);
    if (p.empty()) return;
    LinearShader shader;
    // Built from the whole box, not from a band, so the gradient runs on without a step at band
    // edges.
    if (gradient) shader = LinearShader(bg.gradient, rx, ry, rw, rh);
    for_each_band(frame_, clip, ry, ry + rh, [&](int32_t y0, int32_t y1, const ClipRect& band) {
      const CoverageMask m = fill_polygon_in_rows(p, y0, y1);
      if (gradient)
        frame_.composite_mask(m, 0, 0, band, shader, opacity);
      else
        frame_.composite_mask(m, 0, 0, band, bg.color, opacity);
    });
  }

  void paint_background_image(const ComputedStyle& style, float rx, float ry, float rw, float rh,
                              const std::array<float, 4>& radii, const ClipRect& clip,
                              float opacity) {
    if (!style.background_image) return;
    const Image* img = image(style.background_image);
    // An empty image would make the divisions below divide by zero.
    if (!img || img->width == 0 || img->height == 0) return;
    const float scale = ctx_.scale;
    const float nw = static_cast<float>(img->width) * scale,
                nh = static_cast<float>(img->height) * scale;
    // Factors that fit each side. A 100 by 50 image in a 200 by 200 box at scale 1 gives 2 and 4:
    // Cover takes the larger for 400 by 200, Contain the smaller for 200 by 100.
    const float sx = rw / nw, sy = rh / nh;
    float w = nw, h = nh;
    const BackgroundSize& bs = style.background_size;
    switch (bs.kind) {
      case BackgroundSizeKind::Auto:
        break;
      case BackgroundSizeKind::Cover:
        w = nw * max_f(sx, sy), h = nh * max_f(sx, sy);
        break;
      case BackgroundSizeKind::Contain:
        w = nw * min_f(sx, sy), h = nh * min_f(sx, sy);
        break;
      case BackgroundSizeKind::Stretch:
        w = rw, h = rh;
        break;
      case BackgroundSizeKind::Px:
        w = bs.w * scale;
        // A negative height means it follows from the width in the image's proportions: 50 wide
        // for a 100 by 50 image gives 25.
        h = bs.h < 0.0f ? nh * (bs.w * scale) / nw : bs.h * scale;
        break;
    }
    float off_x, off_y;
    if (style.background_centered) {
      // Negative when the image is larger than the box: 400 wide in 200 starts at -100, and the
      // overhang is cut by `inside`.
      off_x = (rw - w) * 0.5f, off_y = (rh - h) * 0.5f;
    } else {
      off_x = style.background_position[0] * scale, off_y = style.background_position[1] * scale;
    }
    const LevelViews levels = level_views(*img);
    const ClipRect inside = intersect(clip, rect_clip(rx, ry, rw, rh));
    if (!any_positive(radii)) {
      frame_.draw_image(levels.span(), rx + off_x, ry + off_y, w, h, nullptr, inside, opacity);
      return;
    }
    const float r[4] = {radii[0], radii[1], radii[2], radii[3]};
    const Polygon p = rounded_rect_polygon(rx, ry, rw, rh, r);
    for_each_band(frame_, inside, ry, ry + rh, [&](int32_t y0, int32_t y1, const ClipRect& band) {
      const CoverageMask m = fill_polygon_in_rows(p, y0, y1);
      frame_.draw_image(levels.span(), rx + off_x, ry + off_y, w, h, &m, band, opacity);
    });
  }

  void paint_border(const ComputedStyle& style, float rx, float ry, float rw, float rh,
                    const std::array<float, 4>& radii, const ClipRect& clip, float opacity) {
    const float scale = ctx_.scale;
    const float t = style.border_widths[0] * scale, r = style.border_widths[1] * scale;
    const float b = style.border_widths[2] * scale, l = style.border_widths[3] * scale;
    // Written as negated comparisons so that a NaN width or alpha counts as no border.
    if (!(t > 0.0f || r > 0.0f || b > 0.0f || l > 0.0f) || !(style.border_color.a > 0.0f)) return;
    const float outer_r[4] = {radii[0], radii[1], radii[2], radii[3]};
    // Each inner corner loses the wider of its two adjoining sides: radius 10 with a left border
    // of 4 and a top border of 2 leaves 6. Borders wider than the radius give a square inner
    // corner.
    const float inner_r[4] = {
        max_f(0.0f, radii[0] - max_f(l, t)), max_f(0.0f, radii[1] - max_f(t, r)),
        max_f(0.0f, radii[2] - max_f(r, b)), max_f(0.0f, radii[3] - max_f(b, l))};
    std::array<Polygon, 2> rings{
        rounded_rect_polygon(rx, ry, rw, rh, outer_r),
        rounded_rect_polygon(rx + l, ry + t, rw - l - r, rh - t - b, inner_r)};
    // Reversed so that the inner outline winds against the outer one and cancels it, leaving just
    // the ring filled.
    std::reverse(rings[1].begin(), rings[1].end());
    // The shader is filled in and used when at least one side is not solid; otherwise one flat
    // color does.
    const bool solid = std::all_of(style.border_styles.begin(), style.border_styles.end(),
                                   [](BorderStyle s) { return s == BorderStyle::Solid; });
    BorderShader shader;
    if (!solid) {
      shader.x = rx, shader.y = ry, shader.w = rw, shader.h = rh;
      shader.widths[0] = t, shader.widths[1] = r, shader.widths[2] = b, shader.widths[3] = l;
      for (int i = 0; i < 4; ++i) shader.styles[i] = style.border_styles[i];
      shader.color = style.border_color;
    }
    for_each_band(frame_, clip, ry, ry + rh, [&](int32_t y0, int32_t y1, const ClipRect& band) {
      const CoverageMask m = fill_polygons_in_rows(rings, y0, y1);
      if (solid)
        frame_.composite_mask(m, 0, 0, band, style.border_color, opacity);
      else
        frame_.composite_mask(m, 0, 0, band, shader, opacity);
    });
  }

  void paint_img(const LayoutBox& box, const ComputedStyle& style, float pos_x, float pos_y,
                 const std::array<float, 4>& radii, float rx, float ry, float rw, float rh,
                 const ClipRect& clip, float opacity, float parent_cw) {
    const Image* img = image(box.image);
    if (!img) return;
    const float scale = ctx_.scale;
    const float pr = resolve_length(style.padding[1], parent_cw, style);
    const float pb = resolve_length(style.padding[2], parent_cw, style);
    const float x = (pos_x + box.content_x) * scale, y = (pos_y + box.content_y) * scale;
    // content_x covers the left inset, so only the right border and padding come off: 100 - 10 - 1
    // - 9 leaves 80 before scaling.
    const float w = (box.width - box.content_x - style.border_widths[1] - pr) * scale;
    const float h = (box.height - box.content_y - style.border_widths[2] - pb) * scale;
    const LevelViews levels = level_views(*img);
    if (!any_positive(radii)) {
      frame_.draw_image(levels.span(), x, y, w, h, nullptr, clip, opacity);
      return;
    }
    const float r[4] = {radii[0], radii[1], radii[2], radii[3]};
    // The rounding follows the box's outer edge, not the content area, so padding can keep the
    // image clear of the corners.
    const Polygon p = rounded_rect_polygon(rx, ry, rw, rh, r);
    for_each_band(frame_, clip, ry, ry + rh, [&](int32_t y0, int32_t y1, const ClipRect& band) {
      const CoverageMask m = fill_polygon_in_rows(p, y0, y1);
      frame_.draw_image(levels.span(), x, y, w, h, &m, band, opacity);
    });
  }

  // ---- Text ----------------------------------------------------------------------

  void place(const LayoutBox& box, const LineFragment& f, const ComputedStyle& s, float pos_x,
             float baseline, float dx, float dy) {
    // Each call replaces the list, so its result must be blended or merged before the next call.
    placed_.clear();
    const float scale = ctx_.scale;
    for (const PositionedGlyph& g : f.glyphs) {
      if (g.face >= ctx_.faces.size()) continue;
      const float gx = (pos_x + box.content_x + f.x + g.x + dx) * scale;
      const float px = std::floor(gx);
      // Horizontal positions keep quarter-pixel precision: gx 12.6 gives pixel 12 and phase 2,
      // from 0.6 * 4 = 2.4 rounded down. The clamp keeps the phase within 0 to 3.
      const float phase = clamp_f(std::floor((gx - px) * 4.0f), 0.0f, 3.0f);
      // The face's cache never drops an entry, so the mask outlives the pass.
      GlyphBitmap bm = ctx_.faces[g.face].glyph_bitmap(g.glyph, s.font_size * scale,
                                                       static_cast<uint8_t>(phase));
      if (!bm || bm->empty()) continue;
      // `baseline` is already in device pixels, so it is added after scaling. Vertically glyphs
      // snap to whole pixels and have no phase.
      const float gy = round_half_away((g.y + dy) * scale + baseline);
      placed_.push_back({bm.get(), saturate_i32(px), saturate_i32(gy)});
    }
  }

  // Each glyph is composited separately, so where two overlap a translucent color is applied
  // twice.
  void blend_placed(const ClipRect& clip, const Color& color, float opacity) {
    for (const Placed& p : placed_) frame_.composite_mask(*p.mask, p.x, p.y, clip, color, opacity);
  }

  // The union of the placed bitmaps, each cell the largest value covering it.
  // A union past the cell limit keeps its first rows and columns up to the limit.
  CoverageMask merged_mask() const {
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (const Placed& p : placed_) {
      x0 = min_i64(x0, int64_t{p.x} + p.mask->x);
      y0 = min_i64(y0, int64_t{p.y} + p.mask->y);
      x1 = max_i64(x1, int64_t{p.x} + p.mask->x + static_cast<int64_t>(p.mask->width));
      y1 = max_i64(y1, int64_t{p.y} + p.mask->y + static_cast<int64_t>(p.mask->height));
    }
    // With nothing placed the bounds keep their start values and the test returns here, before the
    // differences below could overflow.
    if (x0 >= x1 || y0 >= y1) return {};
    const auto limit = static_cast<int64_t>(MAX_MASK_CELLS);
    const int64_t h = min_i64(y1 - y0, limit);
    // Height is cut first and width gets what remains. h is at least 1 and at most the limit, so
    // the quotient is at least 1 and w * h stays within the limit.
    const int64_t w = min_i64(x1 - x0, limit / h);
    if (x0 < INT32_MIN || y0 < INT32_MIN || x0 > INT32_MAX || y0 > INT32_MAX) return {};
    CoverageMask m;
    m.width = static_cast<uint64_t>(w), m.height = static_cast<uint64_t>(h);
    m.x = static_cast<int32_t>(x0), m.y = static_cast<int32_t>(y0);
    m.data.assign(m.width * m.height, 0);
    for (const Placed& p : placed_) {
      // Never negative, since x0 and y0 are the minima over the same glyphs; only the far sides
      // need the range checks below.
      const int64_t bx = int64_t{p.x} + p.mask->x - x0, by = int64_t{p.y} + p.mask->y - y0;
      for (uint64_t r = 0; r < p.mask->height; ++r) {
        const int64_t row = by + static_cast<int64_t>(r);
        if (row >= h) break;
        for (uint64_t c = 0; c < p.mask->width; ++c) {
          const int64_t col = bx + static_cast<int64_t>(c);
          if (col >= w) break;
          uint8_t& cell = m.data[static_cast<uint64_t>(row * w + col)];
          cell = std::max(cell, p.mask->data[r * p.mask->width + c]);
        }
      }
    }
    return m;
  }

  void paint_text(const LayoutBox& box, float pos_x, float pos_y, float scroll,
                  const ClipRect& clip, float opacity) {
    const float scale = ctx_.scale;
    for (const LineBox& line : box.lines) {
      // Rounded once per line, so the line's fragments share one pixel row as their baseline.
      const float baseline =
          round_half_away((line.y + pos_y - scroll + box.content_y + line.ascent) * scale);
      for (const LineFragment& f : line.fragments) {
        const ComputedStyle* sp = style_of(f.style);
        if (!sp || !sp->visible) continue;
        const ComputedStyle& s = *sp;
        // Layers go from bottom to top: outline, shadows, then the text itself. The outline uses
        // one merged mask so that overlapping neighbours do not darken it.
        if (s.text_outline) {
          place(box, f, s, pos_x, baseline, 0.0f, 0.0f);
          const CoverageMask merged = merged_mask();
          if (!merged.empty()) {
            const CoverageMask outline =
                outline_mask(merged, s.text_outline->width * scale, s.text_outline->outside);
            frame_.composite_mask(outline, 0, 0, clip, s.text_outline->color, opacity);
          }
        }
        // In list order, so a later shadow covers an earlier one, the reverse of box shadows.
        for (const TextShadow& t : s.text_shadows) {
          place(box, f, s, pos_x, baseline, t.dx, t.dy);
          blend_placed(clip, t.color, opacity);
        }
        // Placed again because the outline and shadow steps share placed_ and may have left
        // shifted glyphs there.
        place(box, f, s, pos_x, baseline, 0.0f, 0.0f);
        blend_placed(clip, s.color, opacity);
      }
    }
  }

  // ---- Scroll bar ----------------------------------------------------------------

  void paint_thumb(const Frame& f) {
    const LayoutBox& box = *f.box;
    // Assumes the inset below the content equals content_y above it.
    const float viewport = box.height - 2.0f * box.content_y;
    // Half a unit of tolerance keeps rounding from showing a bar, and the test also keeps the
    // later division by the overflow from hitting zero.
    if (!(viewport > 0.0f) || !(box.content_height > viewport + 0.5f)) return;
    const float track = viewport - 4.0f;
    // The thumb's share of the track equals the visible share of the content: a viewport of 200
    // over 800 gives a track of 196 and a thumb of 49. It is at least 24 long, unless the track is
    // shorter.
    const float thumb = min_f(track, max_f(viewport * track / box.content_height, 24.0f));
    const float x = f.pos_x + box.width - f.style->border_widths[1] - 6.0f - 3.0f;
    // The scrolled fraction moves the thumb along the free track: 300 of 600 with 147 free gives
    // 73.5.
    const float y = f.pos_y + box.content_y + 2.0f +
                    f.scroll / (box.content_height - viewport) * (track - thumb);
    const float s = ctx_.scale;
    const float r[4] = {3.0f * s, 3.0f * s, 3.0f * s, 3.0f * s};
    const Polygon p = rounded_rect_polygon(x * s, y * s, 6.0f * s, thumb * s, r);
    const CoverageMask mask = fill_polygons(std::span<const Polygon>(&p, 1));
    // Uses the clip from outside the box, not the narrowed content clip.
    frame_.composite_mask(mask, 0, 0, f.clip, f.style->scrollbar_color, f.opacity);
  }

  Framebuffer& frame_;
  const PaintContext& ctx_;
  std::vector<Frame> stack_;
  std::vector<Placed> placed_;
  std::shared_ptr<const Image> held_;
  bool too_deep_ = false;
};

}  // namespace

// Spreads each covered cell over a disc and keeps the largest value per cell. The result is R
// cells larger on each side and its origin moves by -R, so it composites at the same offset as
// `merged`.
CoverageMask outline_mask(const CoverageMask& merged, float width, bool outside) {
  if (merged.empty() || merged.data.size() < merged.width * merged.height) return {};
  const int64_t W = static_cast<int64_t>(merged.width), H = static_cast<int64_t>(merged.height);
  const auto cell = [&](int64_t c, int64_t r) {
    return merged.data[static_cast<uint64_t>(r * W + c)];
  };
  // A full cell with eight full neighbours. It is written as 255 without running the kernel, which
  // spares the work inside thick strokes. Cells on the mask's rim never qualify, so the neighbour
  // lookups stay in range.
  const auto interior = [&](int64_t c, int64_t r) {
    if (cell(c, r) != 255 || c <= 0 || c >= W - 1 || r <= 0 || r >= H - 1) return false;
    for (int64_t dr = -1; dr <= 1; ++dr)
      for (int64_t dc = -1; dc <= 1; ++dc)
        if (cell(c + dc, r + dr) != 255) return false;
    return true;
  };
  int64_t spreading = 0;
  for (int64_t r = 0; r < H; ++r)
    for (int64_t c = 0; c < W; ++c)
      if (cell(c, r) > 0 && !interior(c, r)) ++spreading;

  // The extra 1 gives a soft edge one cell wide. Width 1 gives radius 2: distances 0 and 1 have
  // full weight, the diagonal at 1.414 gets 0.586 or 150 of 256, and distance 2 gets none.
  const float radius = width + 1.0f;
  // The kernel reaches R = ceil(radius) cells. An outline too wide for the cell
  // limit (the outline mask, the kernel, or kernel x spreading cells as work) is
  // drawn only up to the largest R that fits, and cut there.
  const auto limit = static_cast<int64_t>(MAX_MASK_CELLS);
  // The cap bounds the search below and keeps its products small enough for 64 bits.
  int64_t R = min_i64(max_i64(saturate_i32(std::ceil(radius)), 0), 4096);
  const auto fits = [&](int64_t r) {
    const int64_t side = 2 * r + 1;
    return (W + 2 * r) * (H + 2 * r) <= limit && side * side <= limit &&
           side * side * spreading <= limit;
  };
  while (R > 0 && !fits(R)) --R;
  // R may have dropped to 0 without fitting; a mask too large even then gives no outline.
  if ((W + 2 * R) * (H + 2 * R) > limit) return {};

  struct Entry {
    int32_t dx, dy;
    // Full weight is 256, which a byte cannot hold; with it the shift by 8 returns the cell's
    // value unchanged.
    uint16_t weight;
  };
  std::vector<Entry> kernel;
  for (int64_t dy = -R; dy <= R; ++dy)
    for (int64_t dx = -R; dx <= R; ++dx) {
      const float c =
          clamp_f(radius - std::sqrt(static_cast<float>(dx * dx + dy * dy)), 0.0f, 1.0f);
      if (c == 0.0f) continue;
      kernel.push_back({static_cast<int32_t>(dx), static_cast<int32_t>(dy),
                        static_cast<uint16_t>(round_half_away(c * 256.0f))});
    }

  CoverageMask out;
  const int64_t OW = W + 2 * R, OH = H + 2 * R;
  out.width = static_cast<uint64_t>(OW), out.height = static_cast<uint64_t>(OH);
  out.x = saturate_i32(static_cast<float>(int64_t{merged.x} - R));
  out.y = saturate_i32(static_cast<float>(int64_t{merged.y} - R));
  out.data.assign(out.width * out.height, 0);
  const auto at = [&](int64_t c, int64_t r) -> uint8_t& {
    return out.data[static_cast<uint64_t>(r * OW + c)];
  };
  for (int64_t r = 0; r < H; ++r)
    for (int64_t c = 0; c < W; ++c) {
      const uint8_t v = cell(c, r);
      if (v == 0) continue;
      if (interior(c, r)) {
        at(c + R, r + R) = 255;
        continue;
      }
      for (const Entry& e : kernel) {
        uint8_t& o = at(c + R + e.dx, r + R + e.dy);
        const auto value = static_cast<uint8_t>((uint32_t{v} * e.weight) >> 8);
        // The maximum, not a sum, so overlapping discs do not build up.
        if (value > o) o = value;
      }
    }

  if (outside) {
    // Cells below 128 reachable from the mask's border are outside the glyphs;
    // the others are enclosed counters and stay clear of the outline.
    std::vector<uint8_t> reached(merged.width * merged.height, 0);
    std::vector<int64_t> todo;
    const auto seed = [&](int64_t c, int64_t r) {
      const uint64_t i = static_cast<uint64_t>(r * W + c);
      // Marked when pushed, so a cell enters the list at most once.
      if (!reached[i] && merged.data[i] < 128)
        reached[i] = 1, todo.push_back(static_cast<int64_t>(i));
    };
    for (int64_t c = 0; c < W; ++c) seed(c, 0), seed(c, H - 1);
    for (int64_t r = 0; r < H; ++r) seed(0, r), seed(W - 1, r);
    while (!todo.empty()) {
      const int64_t i = todo.back();
      todo.pop_back();
      const int64_t c = i % W, r = i / W;
      // Spreads to four neighbours, so a gap that touches the outside just diagonally still counts
      // as enclosed.
      if (c > 0) seed(c - 1, r);
      if (c + 1 < W) seed(c + 1, r);
      if (r > 0) seed(c, r - 1);
      if (r + 1 < H) seed(c, r + 1);
    }
    for (int64_t r = 0; r < H; ++r)
      for (int64_t c = 0; c < W; ++c)
        if (cell(c, r) < 128 && !reached[static_cast<uint64_t>(r * W + c)]) at(c + R, r + R) = 0;
  }
  return out;
}

void paint_box(Framebuffer& frame, const PaintContext& context, const LayoutBox& box,
               float origin_x, float origin_y, const ClipRect& clip, float opacity) {
  // A new Walker per call, so the stack and the depth flag start fresh.
  Walker(frame, context).run(box, origin_x, origin_y, clip, opacity);
}

}  // namespace vel::ui
