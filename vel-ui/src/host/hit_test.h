// Which node lies under a page point, and the box of a node.
#pragma once

#include <unordered_map>
#include <vector>

#include "dom/dom.h"
#include "style/style.h"

namespace vel::ui {

struct LayoutBox;

// Pushes the hit chain at (px, py) page px, innermost first; true when
// something was hit. `ox`, `oy` is the origin the box's position is relative to.
bool hit_test_box(const LayoutBox& box, const std::vector<ComputedStyle>& styles,
                  const std::unordered_map<NodeId, float>& scroll_offsets, float ox, float oy,
                  float px, float py, std::vector<NodeId>& out);

// The first box, depth first in tree order, that is not a text box and
// belongs to `node`; null when none does.
const LayoutBox* find_box(const LayoutBox& box, NodeId node);

}  // namespace vel::ui
