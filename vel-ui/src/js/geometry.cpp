/*
 * Reads a node's place and size for the natives from the box tree in ui.root_box, answering
 * nothing or zeros while no tree or no box for the node exists.
 */
#include <cmath>
#include <vector>

#include "host/hit_test.h"
#include "host/ui.h"
#include "js/natives.h"
#include "layout/layout.h"

namespace vel::ui {

std::optional<std::array<double, 4>> node_rect(const Ui& ui, NodeId node) {
  if (!ui.root_box) return std::nullopt;
  // find_rect already takes the scrolled ancestors' offsets off.
  const std::optional<Rect> r = find_rect(*ui.root_box, ui.styles, ui.scroll_offsets, node);
  if (!r) return std::nullopt;
  return std::array<double, 4>{r->x, r->y, r->width, r->height};
}

std::array<double, 3> node_metrics(const Ui& ui, NodeId node) {
  const LayoutBox* b = ui.root_box ? find_box(*ui.root_box, node) : nullptr;
  if (!b) return {0.0, 0.0, 0.0};
  // Content of 250 in a box 100 high gives 250, content of 40 gives 100.
  return {std::fmax(b->height, scroll_content_extent(*b)), b->height, b->width};
}

}  // namespace vel::ui
