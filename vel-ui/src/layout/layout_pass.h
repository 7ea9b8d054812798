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
#include <unordered_map>

#include "layout/layout.h"

namespace vel::ui {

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

struct LayoutPass {
  const LayoutContext& context;
  std::unordered_map<const LayoutBox*, float> content_widths;
  std::unordered_map<MeasureKey, float, MeasureKeyHash> heights;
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
float max_content_text_width(const LayoutContext& context, LayoutBox& box);

// The height `box` gets when laid out with these inputs, from the pass's
// record when it was laid out so before (then the box itself is left as it is).
// Returns whether it laid the box out.
bool measured_height(LayoutPass& pass, LayoutBox& box, float cw, std::optional<float> ch,
                     std::optional<float> fw, std::optional<float> fh, float& height);

}  // namespace vel::ui
