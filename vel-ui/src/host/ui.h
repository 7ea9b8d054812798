// The page host: one object per page view that owns everything a page needs
// (document, style sheet, styles, last layout, frame, fonts, caches, scroll
// offsets, pointer state, the script host, the log and the outgoing messages).
//
// Not movable: it lives on the heap (`Ui::create`) so the script host can keep
// its address. Main thread only.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "css/css.h"
#include "dom/dom.h"
#include "font/mod.h"
#include "font/shape.h"
#include "gfx/framebuffer.h"
#include "image/image.h"
#include "layout/layout.h"
#include "page/page.h"
#include "result.h"
#include "style/style.h"

namespace vel::ui {

struct JsHost;
struct LayoutBox;
struct ChangeRecord;
struct BackdropRecord;

inline constexpr std::size_t MAX_MESSAGES = 4096;
inline constexpr std::string_view QUEUE_FULL_WARNING =
    "host.send: queue full (host is not reading velui_next_message), oldest message dropped";

// Left-button scroll drag. mode: 0 armed content drag, 1 content drag, 2 thumb drag.
struct ScrollDrag {
  std::uint64_t active = 0;
  NodeId node = 0;
  float start_x = 0.0f;
  float anchor_y = 0.0f;
  float start_scroll = 0.0f;
  float ratio = 0.0f;
  std::uint8_t mode = 0;
};

struct FrameKey {
  std::uint64_t key = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool operator==(const FrameKey&) const = default;
};

struct DamageRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const DamageRect&) const = default;
};

struct DamageBox {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const DamageBox&) const = default;
};

class Ui {
 public:
  // Loads the four fonts (Thai regular, Thai bold, Latin regular, Latin bold).
  static Result<std::unique_ptr<Ui>, FontError> create(
      std::array<std::vector<std::uint8_t>, 4> fonts);

  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;
  ~Ui();

  // Replaces the page: drops the old script host, parses, loads style sheets,
  // starts the engine when the page has scripts and runs them.
  void load_html(std::string_view html);
  void set_base_dir(std::optional<std::filesystem::path> dir) { folder.base_dir = std::move(dir); }

  // Renders the document at window size; true when pixels changed (`damage`).
  bool render(std::uint64_t width, std::uint64_t height);

  // true when the document's version moved during the step.
  bool tick(double now_ms);
  // 0 no handler, 1 handled, -1 failed; 0 without a script host.
  std::int32_t host_call(std::string_view name, std::string_view json);
  // The oldest outgoing message, taken off the queue.
  std::optional<std::string> next_message();

  // Stores a clamped scroll offset (page px) and raises the version when it changed.
  void set_scroll(NodeId node, float value);

  // Mouse input at window px with the current button mask (1 left, 2 right,
  // 4 middle): hover, active, DOM mouse events, clicks, scroll drags. true
  // when a node lies under the pointer.
  bool pointer(float x, float y, std::uint32_t buttons);
  // The innermost node under a window point.
  std::optional<NodeId> hit_test(float x, float y) const;
  // Hands one mouse event to the page's dispatch hook; true when a listener
  // prevented the default. Only types the page listens to are dispatched.
  bool dispatch_mouse_event(std::string_view type, NodeId node, float x, float y,
                            std::uint32_t button, std::uint32_t buttons, float dy, bool bubbles);

  // Fields. Scripts reach them through natives; keep them plain.
  std::optional<FrameKey> last_frame;
  std::optional<NodeId> hover;
  std::optional<NodeId> active;
  std::optional<NodeId> context_target;
  ScrollDrag drag;
  FontSet fonts;  // faces and face_roles
  Dom document;
  Stylesheet stylesheet;
  Framebuffer frame;
  std::vector<ComputedStyle> styles;
  std::deque<std::string> clicked_ids;
  std::deque<std::string> messages;
  PageFolder folder;  // base_dir and loaded_files
  std::vector<BackdropRecord> backdrop_records;
  std::vector<ChangeRecord> change_records;
  std::unique_ptr<LayoutBox> root_box;
  ImageCache images;
  PageLog log;
  std::unordered_map<NodeId, float> scroll_offsets;
  ShapeCache shape_cache;
  TextCache text_cache;
  std::unique_ptr<JsHost> js;
  float last_pointer_x = NAN;
  float last_pointer_y = NAN;
  std::array<double, 3> frame_times{0.0, 0.0, 0.0};
  std::optional<DamageRect> damage;
  std::optional<DamageBox> damage_union;
  float scale = 1.0f;
  std::uint32_t buttons = 0;
  bool full_repaint = true;
  // The prelude's source; the built-in one unless a test swaps it.
  std::string_view prelude;

 private:
  Ui() = default;
  bool arm_drag(float x, float y);
  void collect();
};

// Appends one page log line: "[js warn] " for level 1, "[js error] " for 2,
// "[js] " otherwise. Does nothing without a Ui (the host was shut down).
void console_log(Ui* ui, int level, std::string_view text);

}  // namespace vel::ui
