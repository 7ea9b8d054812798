// Frame rendering: restyle, relayout, record, compare with the last frame's
// records, and repaint nothing, the changed rectangle or everything.
#include <bit>
#include <chrono>
#include <cstdlib>
#include <limits>

#include "host/js_host.h"
#include "host/script.h"
#include "host/script_binding.h"
#include "host/ui.h"
#include "layout/layout.h"
#include "paint/painter.h"

namespace vel::ui {
namespace {

constexpr std::uint64_t COLLECT_THRESHOLD = 63;  // collect at 64 detachments

// Saturates, so an oversized frame dimension cannot turn negative.
std::int32_t to_i32(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
             ? std::numeric_limits<std::int32_t>::max()
             : static_cast<std::int32_t>(v);
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The root of the tree `n` is in: the top of its parent chain.
NodeId tree_root(const Dom& dom, NodeId n) {
  while (const std::optional<NodeId>& p = dom.nodes[n].parent) n = *p;
  return n;
}

// Marks `from` and all its descendants.
void mark_tree(const Dom& dom, NodeId from, std::vector<std::uint8_t>& mark, std::uint8_t value) {
  // An explicit stack, so a deeply nested page cannot exhaust the call stack.
  std::vector<NodeId> stack{from};
  while (!stack.empty()) {
    NodeId n = stack.back();
    stack.pop_back();
    if (mark[n] == value) continue;
    mark[n] = value;
    for (NodeId c : dom.nodes[n].children) stack.push_back(c);
  }
}

}  // namespace

// Frees detached nodes that script can no longer reach. The first half deals with the wrappers:
// detached trees without a held wrapper are let go, and the others are passed to the Ring hook so
// that the engine's cycle collector can judge them. The second half sweeps the document and frees
// nodes that are neither in it nor in a tree with a surviving wrapper. The order matters, as the
// sweep reads which wrappers are still present.
void Ui::collect() {
  if (js) {
    JsHost& host = *js;
    JSContext* ctx = host.context;
    // Each grouped wrapper gets its own counted reference before the first
    // engine allocation: an allocation may run the cycle collector, which
    // would otherwise free wrappers of garbage rings while they are grouped.
    struct Member {
      NodeId id;
      JSValue wrapper;  // counted
    };
    struct Group {
      std::vector<Member> alive;
      std::vector<NodeId> pinned;
    };
    std::unordered_map<NodeId, Group> groups;
    // The two tables can differ in length, so only ids valid in both are visited.
    const std::size_t n = std::min<std::size_t>(document.nodes.size(), host.wrappers.size());
    for (NodeId i = 1; i < n; ++i) {
      if (!host.wrappers[i].present) continue;
      NodeId root = tree_root(document, i);
      // Nodes in the document stay alive anyway; only detached trees are grouped, under their top
      // node.
      if (root == DOCUMENT_NODE) continue;
      Group& g = groups[root];
      g.alive.push_back({i, JS_DupValue(ctx, host.wrappers[i].value)});
      if (host.held[i]) g.pinned.push_back(i);
    }
    std::vector<JSValue> dropped;
    std::erase_if(groups, [&](const auto& kv) {
      if (!kv.second.pinned.empty()) return false;
      for (const Member& m : kv.second.alive) dropped.push_back(m.wrapper);
      return true;
    });
    // Released only now: a finalizer run by these frees may not touch the groups.
    for (JSValue v : dropped) JS_FreeValue(ctx, v);
    if (!groups.empty()) {
      std::vector<NodeId> pinned;
      JSValue list = JS_NewArray(ctx);
      std::uint32_t k = 0;
      for (auto& [root, g] : groups) {
        JSValue alive = JS_NewArray(ctx);
        JSValue held = JS_NewArray(ctx);
        std::uint32_t a = 0, p = 0;
        for (const Member& m : g.alive) {
          // The held list needs a reference of its own, since the one in the group goes to the
          // alive list on the next line.
          if (host.held[m.id]) JS_SetPropertyUint32(ctx, held, p++, JS_DupValue(ctx, m.wrapper));
          JS_SetPropertyUint32(ctx, alive, a++, m.wrapper);  // hands our reference over
        }
        JSValue pair = JS_NewArray(ctx);
        JS_SetPropertyUint32(ctx, pair, 0, alive);
        JS_SetPropertyUint32(ctx, pair, 1, held);
        JS_SetPropertyUint32(ctx, list, k++, pair);
        pinned.insert(pinned.end(), g.pinned.begin(), g.pinned.end());
      }
      host.ring_active = true;
      if (std::optional<JSValue> r = call_hook(host, *this, Hook::Ring, {list}, "collect: ")) {
        JS_FreeValue(ctx, *r);
        // The host's references are given up only if the hook succeeded; otherwise the wrappers
        // stay held. Each flag is read again because the hook ran script that may have changed it.
        for (NodeId id : pinned) {
          if (id >= host.held.size() || !host.held[id]) continue;
          // Cleared before the free, so that code run by the free does not see a reference the
          // host no longer owns.
          host.held[id] = false;
          JSValue w = host.wrappers[id].value;
          JS_FreeValue(ctx, w);
        }
        // Without the host's references, rings that only refer to themselves are now garbage, and
        // this run finds them before the sweep looks at the wrappers.
        JS_RunGC(host.runtime);
      }
    }
  }

  // Sweep: 1 reachable, 2 free.
  const std::size_t count = document.nodes.size();
  std::vector<std::uint8_t> mark(count, 0);
  mark_tree(document, DOCUMENT_NODE, mark, 1);
  // Slots already free get their own mark so that they are not freed a second time.
  for (NodeId id : document.free_slots) {
    if (id < count) mark[id] = 2;
  }
  if (js) {
    for (NodeId i = 0; i < count && i < js->wrappers.size(); ++i) {
      if (mark[i] == 0 && js->wrappers[i].present)
        mark_tree(document, tree_root(document, i), mark, 1);
    }
  }
  std::vector<NodeId> freed;
  for (NodeId i = 1; i < count; ++i) {
    if (mark[i] != 0) continue;
    document.free_slot(i);
    freed.push_back(i);
  }
  document.detached = 0;
  // Input state and scroll offsets are keyed by node id. An id left behind would apply to whatever
  // node takes the slot later.
  for (NodeId id : freed) {
    if (hover == id) hover.reset();
    if (active == id) active.reset();
    if (context_target == id) context_target.reset();
    if (drag.active && drag.node == id) drag = ScrollDrag{};
    scroll_offsets.erase(id);
  }
}

// Brings `frame` up to date and tells whether pixels changed, with the changed rectangle in
// `damage`. Style, layout and recording run over the whole page each time the key differs; only
// the final painting is limited to the damaged area.
bool Ui::render(std::uint64_t width, std::uint64_t height) {
  const std::uint64_t key =
      (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(scale)) << 32) ^ document.version;
  const FrameKey frame_key{key, width, height};
  if (last_frame && *last_frame == frame_key) {
    damage.reset();
    return false;
  }
  // Runs before styling, so that hover and active no longer name freed nodes when the styles read
  // them.
  if (document.detached > COLLECT_THRESHOLD) collect();
  if (frame.width() != width || frame.height() != height) {
    frame.resize(width, height);
    // With no old records, the count comparison below differs as soon as this frame records
    // anything, which repaints everything.
    change_records.clear();
  }
  const std::int32_t w = to_i32(width);
  const std::int32_t h = to_i32(height);
  const ClipRect whole{0, 0, w, h};
  frame_times = {0.0, 0.0, 0.0};

  auto t = std::chrono::steady_clock::now();
  styles.assign(document.nodes.size(), initial_style());
  const std::vector<IndexedSelector> selectors = index_selectors(stylesheet);
  compute_styles(document, DOCUMENT_NODE, stylesheet, selectors, styles,
                 hover_active_state(document, hover, active));
  frame_times[0] = ms_since(t);

  // Built over the last frame's tree, whose storage it takes.
  std::optional<LayoutBox> root =
      root_box ? rebuild_box(document, styles, DOCUMENT_NODE, std::move(*root_box), &log)
               : build_box(document, styles, DOCUMENT_NODE, &log);
  // The old tree was moved from, so it is dropped and not left as a usable box.
  root_box.reset();
  if (!root) {
    frame.clear();
    change_records.clear();
    damage = DamageRect{0, 0, w, h};
    damage_union = DamageBox{0, 0, w, h};
    last_frame = frame_key;
    return true;
  }

  t = std::chrono::steady_clock::now();
  const float s = scale > 0.0f ? scale : 1.0f;
  const LayoutContext layout_ctx{fonts, styles, shape_cache, folder, images, log, &text_cache};
  // Layout works in page units: a frame 1600 pixels wide at scale 2 is laid out 800 wide.
  const float page_w = static_cast<float>(width) / s;
  const float page_h = static_cast<float>(height) / s;
  layout_box(layout_ctx, *root, page_w, page_h, page_w, page_h);
  frame_times[1] = ms_since(t);

  t = std::chrono::steady_clock::now();
  std::vector<ChangeRecord> records;
  std::vector<BackdropRecord> backdrops;
  PaintContext paint_ctx;
  paint_ctx.faces = fonts.faces;
  paint_ctx.styles = styles;
  paint_ctx.images = &images;
  paint_ctx.folder = &folder;
  paint_ctx.log = &log;
  paint_ctx.scroll_offsets = &scroll_offsets;
  paint_ctx.backdrops = &backdrops;
  paint_ctx.scale = s;
  paint_ctx.changes = &records;
  paint_box(frame, paint_ctx, *root, 0.0f, 0.0f, whole, 1.0f);
  // Reset before the repaint calls below, so that those add nothing to lists already compared or
  // moved away.
  paint_ctx.changes = nullptr;
  paint_ctx.backdrops = nullptr;
  backdrop_records = std::move(backdrops);

  std::optional<DamageBox> area;
  // Records are paired by index, which means nothing once the counts differ.
  if (full_repaint || records.size() != change_records.size()) {
    area = DamageBox{0, 0, w, h};
  } else {
    auto join = [&](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
      if (x0 >= x1 || y0 >= y1) return;
      if (!area) {
        area = DamageBox{x0, y0, x1, y1};
        return;
      }
      area->x0 = std::min(area->x0, x0);
      area->y0 = std::min(area->y0, y0);
      area->x1 = std::max(area->x1, x1);
      area->y1 = std::max(area->y1, y1);
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
      const ChangeRecord& a = change_records[i];
      const ChangeRecord& b = records[i];
      if (a == b) continue;
      // Both places count: the old one must be erased and the new one drawn. A record moving from
      // x 0-10 to 40-50 damages 0-50.
      join(a.x0, a.y0, a.x1, a.y1);
      join(b.x0, b.y0, b.x1, b.y1);
    }
    if (area) {
      // Changes can lie outside the frame. Clipping may leave an inverted rectangle, which counts
      // as zero size below and paints nothing.
      area->x0 = std::max(area->x0, 0);
      area->y0 = std::max(area->y0, 0);
      area->x1 = std::min(area->x1, w);
      area->y1 = std::min(area->y1, h);
    }
  }
  full_repaint = false;
  change_records = std::move(records);

  damage.reset();
  if (area) {
    const std::uint64_t dw =
        area->x1 > area->x0 ? static_cast<std::uint64_t>(area->x1 - area->x0) : 0;
    const std::uint64_t dh =
        area->y1 > area->y0 ? static_cast<std::uint64_t>(area->y1 - area->y0) : 0;
    const bool everything = area->x0 == 0 && area->y0 == 0 && area->x1 == w && area->y1 == h;
    // Above 60 percent of the frame a full repaint is done instead, tested in whole numbers. In a
    // 100 x 100 frame, 80 x 80 gives 64000 > 60000 and repaints all, while 70 x 80 gives 56000 and
    // stays partial.
    if (dw * dh * 10 > width * height * 6 || everything) {
      frame.clear();
      paint_box(frame, paint_ctx, *root, 0.0f, 0.0f, whole, 1.0f);
      damage = DamageRect{0, 0, w, h};
      damage_union = DamageBox{0, 0, w, h};
    } else if (dw > 0 && dh > 0) {
      const ClipRect clip{area->x0, area->y0, std::min(area->x1, w), std::min(area->y1, h)};
      // Cleared and painted with the same clip, so pixels outside it keep the last frame's content
      // and translucent paint does not build up inside.
      frame.clear_rect(clip);
      paint_box(frame, paint_ctx, *root, 0.0f, 0.0f, clip, 1.0f);
      damage = DamageRect{area->x0, area->y0, area->x1 - area->x0, area->y1 - area->y0};
      // `damage` covers this call only, whereas `damage_union` grows over successive calls and is
      // never cleared here.
      if (!damage_union) {
        damage_union = *area;
      } else {
        damage_union->x0 = std::min(damage_union->x0, area->x0);
        damage_union->y0 = std::min(damage_union->y0, area->y0);
        damage_union->x1 = std::max(damage_union->x1, area->x1);
        damage_union->y1 = std::max(damage_union->y1, area->y1);
      }
    }
  }
  frame_times[2] = ms_since(t);

  // Moved only after the last paint call, which still reads the tree. The next render reuses its
  // storage.
  root_box = std::make_unique<LayoutBox>(std::move(*root));
  // Stores the key taken on entry, so a version change during this call makes the next render do
  // its work.
  last_frame = frame_key;
  return damage.has_value();
}

}  // namespace vel::ui
