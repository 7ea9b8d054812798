// Temporary: entry points still being written.
#include "layout/layout.h"
#include "layout/layout_util.h"

namespace vel::ui {

// Turns style lengths into pixels and derives how far a box can scroll; the other entry points
// return empty or zero values, or do nothing. inline_edges builds on resolve_length, and
// max_scroll_offset on scroll_content_extent. No state is kept between calls.
LineMetrics style_line_metrics(const FontSet&, const ComputedStyle&) { return {}; }
TextExtent layout_inline_text(const LayoutContext&, LayoutBox& box, float) {
  box.lines.clear();
  return {};
}
// Auto yields 0, so a caller that treats auto differently must test the kind first. Pct takes
// `base` as the whole: 25 on a base of 200 gives 50. Rem uses a fixed 16, so 1.5 gives 24 whatever
// the style's font size.
float resolve_length(const Length& length, float base, const ComputedStyle& style) {
  switch (length.kind) {
    case LengthKind::Auto: return 0.0f;
    case LengthKind::Px: return length.value;
    case LengthKind::Pct: return length.value * base / 100.0f;
    case LengthKind::Em: return length.value * style.font_size;
    case LengthKind::Rem: return length.value * 16.0f;
  }
  return 0.0f;
}
BoxEdges resolve_edges(const ComputedStyle&, float) { return {}; }
// The base is 0 here, so a percentage margin or padding adds nothing.
InlineEdges inline_edges(const ComputedStyle& style) {
  const float start = resolve_length(style.margin[SIDE_LEFT], 0.0f, style) + style.border_widths[SIDE_LEFT] +
                      resolve_length(style.padding[SIDE_LEFT], 0.0f, style);
  const float end = resolve_length(style.margin[SIDE_RIGHT], 0.0f, style) + style.border_widths[SIDE_RIGHT] +
                    resolve_length(style.padding[SIDE_RIGHT], 0.0f, style);
  return {start, end};
}
void layout_box(const LayoutContext&, LayoutBox&, float, std::optional<float>, std::optional<float>,
                std::optional<float>) {}
std::vector<IndexRange> inline_runs(std::span<const ComputedStyle>, std::span<const LayoutBox>) { return {}; }
float max_content_width(const LayoutContext&, LayoutBox&) { return 0.0f; }
std::optional<float> last_baseline(const LayoutBox&) { return std::nullopt; }
bool starts_with_space(const LayoutBox&) { return false; }
bool ends_with_space(const LayoutBox&) { return false; }
ImageSize natural_image_size(const LayoutContext&, std::string_view) { return {}; }
float layout_flex(const LayoutContext&, LayoutBox&, const ComputedStyle&, float, std::optional<float>, float,
                  float) {
  return 0.0f;
}
float layout_flex_line(const LayoutContext&, LayoutBox&, const ComputedStyle&, std::span<const std::size_t>,
                       float, std::optional<float>, float, float) {
  return 0.0f;
}
// content_y counts twice, as the inset above and an equal one below: 10 and a content height of
// 300 give 320.
float scroll_content_extent(const LayoutBox& box) { return 2.0f * box.content_y + box.content_height; }
// With an extent of 320 and a height of 200 the limit is 120; content that fits gives 0.
float max_scroll_offset(const LayoutBox& box) { return max_f(0.0f, scroll_content_extent(box) - box.height); }
float scroll_offset(const LayoutBox&, bool, const ScrollOffsets&) { return 0.0f; }
std::optional<Rect> find_rect(const LayoutBox&, std::span<const ComputedStyle>, const ScrollOffsets&, NodeId) {
  return std::nullopt;
}

}  // namespace vel::ui
