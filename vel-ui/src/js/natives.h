// Layout queries of the geometry natives, over the last rendered frame.
#pragma once

#include <array>
#include <optional>

#include "dom/dom.h"

namespace vel::ui {

class Ui;

// [x, y, width, height] of the node's box in page pixels, the scrolled
// ancestors' offsets applied; nothing before the first layout or without a box.
std::optional<std::array<double, 4>> node_rect(const Ui& ui, NodeId node);

// [scrollHeight, clientHeight, clientWidth] of the node's box; zeros without one.
std::array<double, 3> node_metrics(const Ui& ui, NodeId node);

}  // namespace vel::ui
