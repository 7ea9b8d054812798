// One layout pass: the context and what the pass has already measured.
//
// Measuring runs (a flex item's basis or natural height before it is
// stretched, intrinsic widths) give the same answer for the same box and
// inputs within one pass, so each is computed once. Without that a page of
// nested columns or stretched rows would cost 2^depth layouts. A hit leaves
// the box as its last layout left it: every box measured this way is laid out
// again with its final inputs, and nothing may read it before that.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "layout/layout.h"

namespace vel::ui {

// A length that resolves without a containing block.
inline bool is_fixed_length(const Length& l) {
  return l.kind == LengthKind::Px || l.kind == LengthKind::Em || l.kind == LengthKind::Rem;
}

struct MeasureKey {
  const LayoutBox* box = nullptr;
  std::uint32_t bits[7] =
      {};  // containing width, then presence + value of the three optional inputs

  bool operator==(const MeasureKey& o) const {
    if (box != o.box) return false;
    for (int i = 0; i < 7; ++i) {
      if (bits[i] != o.bits[i]) return false;
    }
    return true;
  }
};

struct MeasureKeyHash {
  std::size_t operator()(const MeasureKey& k) const noexcept {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(k.box) * 0x9E3779B97F4A7C15ull;
    for (std::uint32_t b : k.bits) h = (h ^ b) * 0x100000001B3ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

inline MeasureKey measure_key(const LayoutBox& box, float cw, std::optional<float> ch,
                              std::optional<float> fw, std::optional<float> fh) {
  MeasureKey k;
  k.box = &box;
  k.bits[0] = std::bit_cast<std::uint32_t>(cw);
  const std::optional<float> opts[3] = {ch, fw, fh};
  for (int i = 0; i < 3; ++i) {
    k.bits[1 + 2 * i] = opts[i] ? 1u : 0u;
    k.bits[2 + 2 * i] = opts[i] ? std::bit_cast<std::uint32_t>(*opts[i]) : 0u;
  }
  return k;
}

// Inline text's working storage, kept by the pass so that each text box
// reuses the buffers of the one before instead of allocating its own.
struct InlineRun {
  std::size_t glyph_begin = 0;  // the run's glyphs in InlineScratch::glyphs
  std::size_t glyph_count = 0;
  NodeId style = 0;
  float width = 0.0f;
  bool mark = false;
};

struct InlineSegment {
  std::size_t first_run = 0;  // runs [first_run, end_run) of InlineScratch::runs
  std::size_t end_run = 0;
  float width = 0.0f;
  std::optional<NodeId> trailing_space;
  bool newline = false;
};

// A box's segments, runs and glyphs: ranges of InlineScratch's lists.
struct PreparedText {
  std::size_t first_segment = 0;
  std::size_t end_segment = 0;
  std::size_t first_run = 0;
  std::size_t end_run = 0;
  std::size_t first_glyph = 0;
  std::size_t end_glyph = 0;
};

// A box text as prepare left it, its indices counted from its own lists.
struct ShapedText {
  std::vector<InlineSegment> segments;
  std::vector<InlineRun> runs;
  std::vector<PositionedGlyph> glyphs;
};

struct ShapedTexts {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::unordered_map<std::string, ShapedText, Hash, std::equal_to<>> entries;
  std::size_t bytes = 0;  // of the entries' keys and lists
};

struct PreparedSlot {
  const LayoutBox* box = nullptr;
  PreparedText text;
};

struct PlacedRun {
  std::size_t run = 0;
  float x = 0.0f;
  float baseline = 0.0f;
};

struct InlineScratch {
  // One entry per collapsed character.
  std::u32string chars;
  std::vector<std::uint32_t> piece;  // the TextPiece it came from (and so its style)
  std::vector<std::uint32_t> begin;  // its first byte there
  // Characters with the same nonzero id are consecutive bytes of one piece,
  // each exactly the UTF-8 of its character: a run inside one id is shaped
  // straight from the piece's text.
  std::vector<std::uint32_t> verbatim;
  std::string utf8;
  std::string key;  // a box text's TextCache key
  // What each text box of the pass was prepared into, kept for the pass: a
  // box measured and laid out, or laid out at several sizes, is collapsed,
  // broken and shaped once.
  std::vector<InlineSegment> segments;
  std::vector<InlineRun> runs;
  std::vector<PositionedGlyph> glyphs;
  std::vector<PreparedSlot> prepared;  // open addressing by box; a power of two long
  std::size_t prepared_count = 0;
  std::vector<PlacedRun> placed;  // the open line's fragments
};

struct LayoutPass {
  explicit LayoutPass(const LayoutContext& c) : context(c) {}
  const LayoutContext& context;
  std::unordered_map<const LayoutBox*, float> content_widths;
  std::unordered_map<MeasureKey, float, MeasureKeyHash> heights;
  InlineScratch text;
};

void layout_box_in(LayoutPass& pass, LayoutBox& box, float containing_width,
                   std::optional<float> containing_height, std::optional<float> forced_width,
                   std::optional<float> forced_height);
float max_content_width_in(LayoutPass& pass, LayoutBox& box);
float layout_flex_in(LayoutPass& pass, LayoutBox& box, const ComputedStyle& style,
                     float content_width, std::optional<float> containing_height, float content_x,
                     float content_y);
float layout_flex_line_in(LayoutPass& pass, LayoutBox& box, const ComputedStyle& style,
                          std::span<const std::size_t> items, float content_width,
                          std::optional<float> containing_height, float content_x, float content_y);

// The widest line of the box's text at an unbounded width; the lines it
// leaves have no fragments (layout lays them out again).
float max_content_text_width(LayoutPass& pass, LayoutBox& box);

// layout_inline_text with the pass's buffers.
TextExtent layout_inline_text_in(LayoutPass& pass, LayoutBox& box, float available_width);

// The height `box` gets when laid out with these inputs, from the pass's
// record when it was laid out so before (then the box itself is left as it is).
// Returns whether it laid the box out.
bool measured_height(LayoutPass& pass, LayoutBox& box, float cw, std::optional<float> ch,
                     std::optional<float> fw, std::optional<float> fh, float& height);

}  // namespace vel::ui
