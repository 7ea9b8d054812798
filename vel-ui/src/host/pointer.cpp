// Pointer input: hover and active state, DOM mouse events, clicks and
// left-button scroll drags.
#include <cmath>

#include "host/hit_test.h"
#include "host/js_host.h"
#include "host/script.h"
#include "host/script_binding.h"
#include "host/ui.h"
#include "layout/layout.h"

namespace vel::ui {
namespace {

constexpr float DRAG_THRESHOLD = 8.0f;
constexpr float STRIP_WIDTH = 23.0f;  // 6 + 3 + 14 page px left of the right border
constexpr float TRACK_INSET = 2.0f;
constexpr float MIN_THUMB = 24.0f;
// arm_drag passes over boxes that can scroll less than this, which also keeps its division by the
// scroll range away from zero.
constexpr float MIN_SCROLL_RANGE = 0.5f;

float clamp_to(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

// `node` and its ancestors up to the top of its chain, innermost first.
std::vector<NodeId> chain_of(const Dom& dom, std::optional<NodeId> node) {
  std::vector<NodeId> out;
  std::optional<NodeId> n = node;
  while (n && *n < dom.nodes.size()) {
    out.push_back(*n);
    n = dom.nodes[*n].parent;
  }
  return out;
}

bool contains_id(const std::vector<NodeId>& v, NodeId n) {
  for (NodeId x : v) {
    if (x == n) return true;
  }
  return false;
}

// `a` is `n` or one of its ancestors.
bool is_inclusive_ancestor(const Dom& dom, NodeId a, NodeId n) {
  std::optional<NodeId> cur = n;
  while (cur && *cur < dom.nodes.size()) {
    if (*cur == a) return true;
    cur = dom.nodes[*cur].parent;
  }
  return false;
}

}  // namespace

void Ui::set_scroll(NodeId node, float value) {
  // NaN, infinities and negative values become 0. The upper limit applies only when the last
  // layout has a box for the node; without one a positive value is stored as given.
  float v = std::isfinite(value) && value > 0.0f ? value : 0.0f;
  if (root_box) {
    if (const LayoutBox* b = find_box(*root_box, node)) v = std::fmin(v, max_scroll_offset(*b));
  }
  auto it = scroll_offsets.find(node);
  if (it != scroll_offsets.end() && it->second == v) return;
  scroll_offsets[node] = v;
  document.version++;
}

std::optional<NodeId> Ui::hit_test(float x, float y) const {
  if (!root_box) return std::nullopt;
  // Layout uses page px while the pointer arrives in window px: at scale 2 a window x of 300 is
  // tested as 150. A scale of zero or below counts as 1.
  float s = scale > 0.0f ? scale : 1.0f;
  std::vector<NodeId> chain;
  hit_test_box(*root_box, styles, scroll_offsets, 0.0f, 0.0f, x / s, y / s, chain);
  if (chain.empty()) return std::nullopt;
  return chain.front();
}

bool Ui::dispatch_mouse_event(std::string_view type, NodeId node, float x, float y,
                              std::uint32_t button, std::uint32_t buttons_mask, float dy,
                              bool bubbles) {
  // The cheap checks come first: when js->listeners counts no listener of this type, no wrapper or
  // argument is created and the engine is not entered.
  if (node >= document.nodes.size() || !js || js->listeners.empty()) return false;
  auto it = js->listeners.find(std::string(type));
  if (it == js->listeners.end() || it->second <= 0) return false;
  JsHost& host = *js;
  JSContext* ctx = host.context;
  host.ui = this;
  JSValue wrapper = wrapper_for(host, node);
  if (JS_IsException(wrapper)) {
    report_exception(host, "event: ");
    return false;
  }
  float s = scale > 0.0f ? scale : 1.0f;
  std::string t = c_string(type);
  // call_hook frees these values, the wrapper included, so they must not be freed here or used
  // after the call. Their order is the argument order of the dispatch hook.
  std::vector<JSValue> args{JS_NewStringLen(ctx, t.data(), t.size()),
                            wrapper,
                            JS_NewFloat64(ctx, x / s),
                            JS_NewFloat64(ctx, y / s),
                            JS_NewInt32(ctx, static_cast<std::int32_t>(button)),
                            JS_NewInt32(ctx, static_cast<std::int32_t>(buttons_mask)),
                            JS_NewFloat64(ctx, dy),
                            JS_NewBool(ctx, bubbles)};
  std::optional<JSValue> r = call_hook(host, *this, Hook::Dispatch, std::move(args), "event: ");
  if (!r) return false;
  bool prevented = JS_VALUE_GET_TAG(*r) == JS_TAG_INT && JS_VALUE_GET_INT(*r) == 1;
  JS_FreeValue(ctx, *r);
  return prevented;
}

// Returns true only for a press on the scroll bar strip, which pointer() then keeps from becoming
// a click. A press on content arms mode 0 and returns false, so it can still turn into a click.
bool Ui::arm_drag(float x, float y) {
  drag = ScrollDrag{};
  if (!root_box) return false;
  float s = scale > 0.0f ? scale : 1.0f;
  float px = x / s;
  float py = y / s;
  std::vector<NodeId> chain;
  hit_test_box(*root_box, styles, scroll_offsets, 0.0f, 0.0f, px, py, chain);
  const LayoutBox* box = nullptr;
  std::optional<Rect> rect;
  std::size_t index = 0;
  // The chain starts at the innermost node, so the nearest box that can really scroll wins; one
  // whose content fits is skipped in favour of an outer box.
  for (; index < chain.size(); ++index) {
    const LayoutBox* b = find_box(*root_box, chain[index]);
    if (!b || b->style >= styles.size() || !styles[b->style].scroll) continue;
    if (max_scroll_offset(*b) < MIN_SCROLL_RANGE) continue;
    rect = find_rect(*root_box, styles, scroll_offsets, chain[index]);
    if (!rect) continue;
    box = b;
    break;
  }
  if (!box) return false;
  const NodeId node = chain[index];
  const float max = max_scroll_offset(*box);
  auto stored = scroll_offsets.find(node);
  float off = clamp_to(stored == scroll_offsets.end() ? 0.0f : stored->second, 0.0f, max);
  const float viewport = rect->height - 2.0f * box->content_y;
  const float track = viewport - 2.0f * TRACK_INSET;
  const float strip_left =
      rect->x + rect->width - styles[box->style].border_widths[1] - STRIP_WIDTH;
  if (track > 0.0f && strip_left <= px && px <= rect->x + rect->width) {
    // The thumb takes the visible share of the track. With viewport 204 and max 612 the track is
    // 200, the thumb 204 * 200 / 816 = 50 and the travel 150.
    float thumb = std::fmin(track, std::fmax(MIN_THUMB, viewport * track / (viewport + max)));
    // Kept at 1 or more because it is a divisor below; a track shorter than MIN_THUMB leaves no
    // travel at all.
    float travel = std::fmax(track - thumb, 1.0f);
    float track_top = rect->y + box->content_y + TRACK_INSET;
    float thumb_top = track_top + off / max * travel;
    // A press beside the thumb jumps so that the thumb's middle sits under the pointer. With the
    // same numbers, 100 px below the track top gives (100 - 25) / 150 * 612 = 306.
    if (py < thumb_top || py > thumb_top + thumb) {
      off = clamp_to((py - track_top - thumb * 0.5f) / travel * max, 0.0f, max);
      set_scroll(node, off);
    }
    drag = ScrollDrag{1, node, x, y, off, max / travel, 2};
    return true;
  }
  // Only nodes inside the scrolling box are checked, not the box itself. A draggable one leaves
  // the drag unarmed, as reset at the top.
  for (std::size_t i = 0; i < index; ++i) {
    const std::string* v = first_attr(document.nodes[chain[i]], "draggable");
    if (v && *v == "true") return false;
  }
  drag = ScrollDrag{1, node, x, y, off, 0.0f, 0};
  return false;
}

bool Ui::pointer(float x, float y, std::uint32_t new_buttons) {
  const float s = scale > 0.0f ? scale : 1.0f;
  const std::uint32_t old_buttons = buttons;
  const bool left_down = (new_buttons & 1u) != 0;
  const bool left_was = (old_buttons & 1u) != 0;
  bool drag_stepped = false;
  bool thumb_started = false;

  if (left_down && left_was) {
    if (drag.active) {
      float dy = y - drag.anchor_y;
      if (drag.mode == 0 && std::fabs(dy) >= DRAG_THRESHOLD &&
          std::fabs(x - drag.start_x) <= std::fabs(dy)) {
        drag.mode = 1;
        // The threshold is taken out of the distance so that the content does not jump: at a move
        // of 10 the anchor shifts by 8 and the first step scrolls by 2 window px.
        drag.anchor_y += dy > 0.0f ? DRAG_THRESHOLD : -DRAG_THRESHOLD;
        dy = y - drag.anchor_y;
      }
      if (drag.mode == 1) {
        // Each step is worked out from the offset at the press, not from the last step, so
        // rounding does not add up. Content follows the pointer, hence the minus.
        set_scroll(drag.node, drag.start_scroll - dy / s);
        drag_stepped = true;
      } else if (drag.mode == 2) {
        set_scroll(drag.node, drag.start_scroll + dy / s * drag.ratio);
        drag_stepped = true;
      }
    }
  } else if (left_down) {
    thumb_started = arm_drag(x, y);
  } else {
    drag.active = 0;
  }
  // Once a drag scrolls or the bar is pressed, the pressed node stops being active, so the release
  // gives no click.
  if ((drag_stepped || thumb_started) && active) {
    active.reset();
    document.version++;
  }

  const std::optional<NodeId> hit = hit_test(x, y);
  const NodeId target = hit.value_or(DOCUMENT_NODE);

  if (hit != hover) {
    document.version++;
    const std::optional<NodeId> old = hover;
    hover = hit;
    if (js) {
      // Both chains are taken before the first handler runs, because handlers may change the tree.
      const std::vector<NodeId> old_chain = chain_of(document, old);
      const std::vector<NodeId> new_chain = chain_of(document, hit);
      auto listening = [&](NodeId n) { return js && n < js->listening.size() && js->listening[n]; };
      if (old) dispatch_mouse_event("mouseout", *old, x, y, 0, new_buttons, 0.0f, true);
      for (NodeId n : old_chain) {
        if (!contains_id(new_chain, n) && listening(n))
          dispatch_mouse_event("mouseleave", n, x, y, 0, new_buttons, 0.0f, false);
      }
      if (hit) dispatch_mouse_event("mouseover", *hit, x, y, 0, new_buttons, 0.0f, true);
      for (auto it = new_chain.rbegin(); it != new_chain.rend(); ++it) {
        if (!contains_id(old_chain, *it) && listening(*it))
          dispatch_mouse_event("mouseenter", *it, x, y, 0, new_buttons, 0.0f, false);
      }
    }
  }

  // NaN never equals, so the first call always counts as a move.
  if (js && !(x == last_pointer_x && y == last_pointer_y))
    dispatch_mouse_event("mousemove", target, x, y, 0, new_buttons, 0.0f, true);
  last_pointer_x = x;
  last_pointer_y = y;
  buttons = new_buttons;

  struct ButtonBit {
    std::uint32_t bit;
    std::uint32_t button;
  };
  // Maps mask bits to DOM button numbers, where middle is 1 and right is 2.
  static constexpr ButtonBit ORDER[3] = {{1u, 0u}, {2u, 2u}, {4u, 1u}};
  if (js) {
    for (const ButtonBit& b : ORDER) {
      if ((new_buttons & b.bit) && !(old_buttons & b.bit))
        dispatch_mouse_event("mousedown", target, x, y, b.button, new_buttons, 0.0f, true);
    }
  }

  if ((new_buttons & 2u) && !(old_buttons & 2u)) context_target = hit;
  std::optional<NodeId> click;
  if (left_down) {
    if (!active && hit && !thumb_started && !drag_stepped) {
      active = hit;
      document.version++;
    }
  } else if (active) {
    NodeId candidate = *active;
    active.reset();
    document.version++;
    // Releasing on the pressed node or inside it clicks the pressed node. A press on a button
    // released on a span within it clicks the button; the reverse gives no click.
    if (hit && is_inclusive_ancestor(document, candidate, *hit)) click = candidate;
  }

  if (js) {
    for (const ButtonBit& b : ORDER) {
      if (!(new_buttons & b.bit) && (old_buttons & b.bit))
        dispatch_mouse_event("mouseup", target, x, y, b.button, new_buttons, 0.0f, true);
    }
  }
  if (click) {
    bool prevented = dispatch_mouse_event("click", *click, x, y, 0, new_buttons, 0.0f, true);
    if (!prevented) {
      std::optional<NodeId> n = *click;
      // An unprevented click is also queued in clicked_ids, under the id of the nearest element
      // that has one.
      while (n && *n < document.nodes.size()) {
        const Node& node = document.nodes[*n];
        if (node.is_element()) {
          if (const std::string* id = first_attr(node, "id")) {
            clicked_ids.push_back(*id);
            break;
          }
        }
        n = node.parent;
      }
    }
  }

  if (!(new_buttons & 2u) && (old_buttons & 2u)) {
    std::optional<NodeId> ct = context_target;
    context_target.reset();
    if (js && ct && hit && is_inclusive_ancestor(document, *ct, *hit))
      dispatch_mouse_event("contextmenu", *ct, x, y, 2, new_buttons, 0.0f, true);
  }
  return hit.has_value();
}

}  // namespace vel::ui
