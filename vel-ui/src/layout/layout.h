// Layout: the box tree built from the styled document, inline text broken
// into lines, block / inline-block / absolute / flex placement, and the
// geometry queries (scroll offsets, page rectangles) that painting, hit
// testing and the script natives share.
//
// All lengths are page pixels in f32. Every minimum and maximum keeps the
// other operand when one is NaN. Layout writes only into the boxes; what it
// reads for one pass is the `LayoutContext`.
//
// Depth: the box tree is built iteratively and never nests deeper than
// MAX_TREE_DEPTH; content below that level is left out with one log line, so
// every later walk over boxes (layout, painting, records, queries) is bounded
// by the same constant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dom/dom.h"
#include "font/mod.h"
#include "font/shape.h"
#include "image/image.h"
#include "page/page.h"
#include "style/style.h"
#include "text/shape_style.h"
#include "unicode.h"

namespace vel::ui {

// The deepest nesting of boxes (the root box is level 0). Deeper elements and
// text are treated as absent.
inline constexpr std::size_t MAX_TREE_DEPTH = 1000;
inline constexpr std::string_view DEPTH_LIMIT_LOG =
    "[layout] page nested deeper than 1000 levels; the deeper content is left out";

// The two noncharacters that carry the horizontal edges of inline elements
// through inline text; each stands alone in its own TextPiece.
inline constexpr char32_t INLINE_START_MARK = 0xFDD0;
inline constexpr char32_t INLINE_END_MARK = 0xFDD1;
inline constexpr std::string_view INLINE_START_MARK_TEXT = "\xEF\xB7\x90";  // UTF-8 of U+FDD0
inline constexpr std::string_view INLINE_END_MARK_TEXT = "\xEF\xB7\x91";    // UTF-8 of U+FDD1

// White space comes in three roles that differ on U+00A0 (no-break space):
// - dropping whitespace-only text between blocks counts it (full White_Space);
// - line-break opportunities count it too (break_positions, text/text.h);
// - collapsing, and the space test of inline-block neighbours, do not.
constexpr bool is_dropped_white_space(char32_t c) { return is_white_space(c); }
constexpr bool is_collapsible_white_space(char32_t c) { return c != 0xA0 && is_white_space(c); }

// Box tree ---------------------------------------------------------------------

struct TextPiece {
  std::string text;  // UTF-8
  NodeId style = 0;  // whose ComputedStyle the text is laid out and painted in
  bool operator==(const TextPiece&) const = default;
};

// One run of text in one style on one line: exactly the ShapedRun that
// shape_text gave for it, placed.
struct LineFragment {
  std::vector<PositionedGlyph> glyphs;  // from the fragment origin
  float width = 0.0f;                   // the run's advance width
  NodeId style = 0;
  float x = 0.0f;         // from the left of the box's content box, alignment included
  float baseline = 0.0f;  // half-leading + ascent of the fragment's style, from the line top
};

struct LineBox {
  std::vector<LineFragment> fragments;  // left to right
  float y = 0.0f;                       // top of the line, from the top of the content box
  float height = 0.0f;                  // above + below
  float ascent = 0.0f;                  // line top to baseline
  float width = 0.0f;                   // x after the last piece; no trailing space
};

struct LayoutBox {
  std::vector<LayoutBox> children;
  std::vector<TextPiece> text;
  std::vector<LineBox> lines;
  std::optional<std::string> image;  // "src" of an img
  NodeId node = 0;                   // a text box carries its parent box's node
  NodeId style = 0;                  // always equal to node
  float x = 0.0f, y = 0.0f;          // border box, from the parent's border-box origin
  float width = 0.0f, height = 0.0f;
  float offset_x = 0.0f,
        offset_y = 0.0f;  // relative offset: painting, hit testing, rectangles only
  float content_x = 0.0f, content_y = 0.0f;  // left/top border + padding
  float content_height = 0.0f;
  bool is_text = false;
  bool trailing_space_dropped = false;
};

struct ShapedTexts;

// What laying out a text costs most and what comes out the same every time:
// the break opportunities of collapsed texts (break_positions, text/text.h)
// and the shaped runs of each text box. Kept from pass to pass by whoever runs
// the passes (the page host, one per font set), so a page drawn frame after
// frame is broken and shaped once. A box's text is known again by its pieces,
// their style ids and what shaping and the edge marks read of those styles.
// Break lists of texts without Thai letters are cheap and not kept. Each part
// is emptied completely when a new entry would take it past its count or its
// bytes (texts, glyphs and lists), so a page whose long texts change on every
// frame holds no more; an entry larger than the bytes alone is not kept.
class TextCache {
 public:
  static constexpr std::size_t MAX_ENTRIES = 1024;  // break lists
  static constexpr std::size_t MAX_TEXTS = 8192;    // shaped box texts
  static constexpr std::size_t MAX_BREAK_BYTES = std::size_t{4} << 20;
  static constexpr std::size_t MAX_TEXT_BYTES = std::size_t{32} << 20;

  TextCache();
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // The break positions of `chars`; valid until the next call.
  std::span<const std::size_t> breaks(std::u32string_view chars);
  std::size_t size() const { return entries_.size(); }  // break lists kept
  std::size_t text_count() const;
  void clear();

  ShapedTexts& shaped() { return *shaped_; }  // layout's own

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::u32string_view s) const noexcept {
      return std::hash<std::u32string_view>{}(s);
    }
  };
  std::unordered_map<std::u32string, std::vector<std::size_t>, Hash, std::equal_to<>> entries_;
  std::vector<std::size_t> uncached_;
  std::size_t break_bytes_ = 0;
  std::unique_ptr<ShapedTexts> shaped_;
};

// What one layout pass reads; built by the page host for each pass.
struct LayoutContext {
  const FontSet& fonts;                   // faces and face_roles
  std::span<const ComputedStyle> styles;  // by NodeId
  ShapeCache& shape_cache;
  const PageFolder& folder;  // with `images`: the image store
  ImageCache& images;
  PageLog& log;                // image failures
  TextCache* texts = nullptr;  // none: every text is broken and shaped afresh
};

// The box of `node` and its subtree; absent when the node's display is None
// (node 0 always gets a box). Iterative; `log` gets the one depth-limit line
// when the document nests deeper than MAX_TREE_DEPTH.
std::optional<LayoutBox> build_box(const Dom& dom, std::span<const ComputedStyle> styles,
                                   NodeId node, PageLog* log = nullptr);

// build_box over the storage of an earlier tree `old`, which it takes apart:
// its boxes, child and piece lists, strings and lines are used again where the
// new tree needs them, so a page laid out frame after frame stops allocating.
// The tree equals build_box's, except that a box with text may hold stale
// lines until it is laid out (layout replaces all of them).
std::optional<LayoutBox> rebuild_box(const Dom& dom, std::span<const ComputedStyle> styles,
                                     NodeId node, LayoutBox&& old, PageLog* log = nullptr);

// Moves the pending pieces into a new anonymous text box of `parent`, or
// drops them when they are all white space (marking the parent's last child);
// `pending` is empty afterwards.
void flush_text(std::vector<TextPiece>& pending, LayoutBox& parent);

// Appends the flattened text of the inline element `node` and its subtree,
// with edge marks. `depth` is the element's level below the box being built;
// content past MAX_TREE_DEPTH is left out and sets `*too_deep`.
void collect_inline_text(const Dom& dom, std::span<const ComputedStyle> styles, NodeId node,
                         std::vector<TextPiece>& pending, std::size_t depth = 1,
                         bool* too_deep = nullptr);

// Inline text ------------------------------------------------------------------

// Above and below the baseline of a style's line: the Latin face of its
// weight with the half-leading of its line height.
struct LineMetrics {
  float above = 0.0f;
  float below = 0.0f;
};
LineMetrics style_line_metrics(const FontSet& fonts, const ComputedStyle& style);

struct TextExtent {
  float height = 0.0f;  // sum of the line heights
  float width = 0.0f;   // widest line
};

// Replaces `box.lines` with the box's text broken into lines no wider than
// `available_width` (+infinity measures the max-content width).
TextExtent layout_inline_text(const LayoutContext& context, LayoutBox& box, float available_width);

// Block, inline-block, absolute ------------------------------------------------

// Sides in the order top, right, bottom, left.
struct BoxEdges {
  std::array<bool, 4> margin_auto{false, false, false, false};
  std::array<float, 4> margin{0.0f, 0.0f, 0.0f, 0.0f};  // an Auto margin is 0
  std::array<float, 4> padding{0.0f, 0.0f, 0.0f, 0.0f};
  std::array<float, 4> border{0.0f, 0.0f, 0.0f, 0.0f};
};
inline constexpr std::size_t SIDE_TOP = 0, SIDE_RIGHT = 1, SIDE_BOTTOM = 2, SIDE_LEFT = 3;

// Auto 0, Px value, Pct value x base / 100, Em value x the style's own
// font_size, Rem value x 16.
float resolve_length(const Length& length, float base, const ComputedStyle& style);

// Margins and paddings against the containing width; borders copied.
BoxEdges resolve_edges(const ComputedStyle& style, float containing_width);

// Left margin + border + padding, and the right ones; percentages count 0.
struct InlineEdges {
  float start = 0.0f;
  float end = 0.0f;
};
InlineEdges inline_edges(const ComputedStyle& style);

// Lays out `box` and its subtree in place.
void layout_box(const LayoutContext& context, LayoutBox& box, float containing_width,
                std::optional<float> containing_height, std::optional<float> forced_width,
                std::optional<float> forced_height);

// Children [start, end) laid out together on lines as an inline run.
struct IndexRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const IndexRange&) const = default;
};
std::vector<IndexRange> inline_runs(std::span<const ComputedStyle> styles,
                                    std::span<const LayoutBox> children);

// The intrinsic (max-content) border-box width. Replaces the lines of boxes
// with text (layout lays them out again afterwards).
float max_content_width(const LayoutContext& context, LayoutBox& box);

// The baseline of the box's last line, from the box's top edge; absolutely
// positioned children (known by their style) are passed over.
std::optional<float> last_baseline(const LayoutBox& box, std::span<const ComputedStyle> styles);

bool starts_with_space(const LayoutBox& box);
bool ends_with_space(const LayoutBox& box);

// The natural size of an image through the image store; 0 x 0 when it does not load.
struct ImageSize {
  float width = 0.0f;
  float height = 0.0f;
};
ImageSize natural_image_size(const LayoutContext& context, std::string_view path);

// Flex -------------------------------------------------------------------------

// Lays out the items of a flex container; returns its content height.
float layout_flex(const LayoutContext& context, LayoutBox& box, const ComputedStyle& style,
                  float content_width, std::optional<float> containing_height, float content_x,
                  float content_y);

// One line of items (indices into box.children). Returns the cross size of a
// row line, or the used main size of a column.
float layout_flex_line(const LayoutContext& context, LayoutBox& box, const ComputedStyle& style,
                       std::span<const std::size_t> items, float content_width,
                       std::optional<float> containing_height, float content_x, float content_y);

// Geometry ---------------------------------------------------------------------

using ScrollOffsets = std::unordered_map<NodeId, float>;

// 2 x content_y + content_height: the top edges stand in for the bottom ones.
float scroll_content_extent(const LayoutBox& box);
// max(0, content extent - height).
float max_scroll_offset(const LayoutBox& box);

// The offset used for painting and geometry: the stored one clamped to the
// box's extent; 0 for a text box or without the style's `scroll` flag.
float scroll_offset(const LayoutBox& box, bool scroll, const ScrollOffsets& offsets);

struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  bool operator==(const Rect&) const = default;
};

// The page rectangle of `node`'s box (relative offsets applied, ancestors'
// scroll offsets subtracted once); absent for nodes without a box of their own.
std::optional<Rect> find_rect(const LayoutBox& root, std::span<const ComputedStyle> styles,
                              const ScrollOffsets& offsets, NodeId node);

}  // namespace vel::ui
