// The script host of one loaded page. It lives at a stable heap address: the
// engine keeps that address as the runtime opaque and as the opaque argument of
// the interrupt handler and the rejection tracker. It outlives its runtime.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "dom/dom.h"
#include "host/engine.h"

namespace vel::ui {

class Ui;

inline constexpr std::int64_t JS_MEMORY_LIMIT = 67108864;
inline constexpr std::size_t JS_STACK_LIMIT = 262144;
inline constexpr std::chrono::milliseconds SCRIPT_DEADLINE{2000};
inline constexpr std::chrono::milliseconds HOOK_DEADLINE{250};
inline constexpr std::chrono::milliseconds EXCEPTION_DEADLINE{50};
inline constexpr int MAX_PENDING_JOBS = 100000;

// The prelude's hooks, in the order it returns them.
enum class Hook : std::uint8_t { Dispatch = 0, Call = 1, Tick = 2, Ring = 3 };

// A node's cached wrapper; the host holds no counted reference for it.
struct WrapperSlot {
  bool present = false;
  JSValue value = JS_UNDEFINED;
};

// A promise rejected without a handler during the current entry; logged after
// the entry's pending jobs unless a handler was attached by then.
struct PendingRejection {
  JSValue promise = JS_UNDEFINED;
  JSValue reason = JS_UNDEFINED;
};

struct JsHost {
  std::vector<WrapperSlot> wrappers;  // by NodeId
  std::vector<bool> held;             // the host owns one reference of the wrapper
  std::vector<bool> listening;        // the prelude put listeners on the wrapper
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now();
  std::unordered_map<std::string, std::int32_t> listeners;  // count per event type
  JSRuntime* runtime = nullptr;
  JSContext* context = nullptr;
  Ui* ui = nullptr;  // null after shutdown: natives then throw "the page is unloading"
  std::array<JSValue, 4> hooks{JS_UNDEFINED, JS_UNDEFINED, JS_UNDEFINED, JS_UNDEFINED};
  double next_due = std::numeric_limits<double>::infinity();
  JSClassID class_id = 0;
  bool raf_pending = false;
  bool based = false;
  bool ring_active = false;
  bool ready = false;
  std::vector<PendingRejection> rejections;  // counted references, freed when logged or at shutdown

  JSValueConst hook(Hook h) const { return hooks[static_cast<std::size_t>(h)]; }

  // Makes the three per-node lists at least n long.
  void grow_wrapper_tables(std::size_t n) {
    if (wrappers.size() < n) {
      wrappers.resize(n);
      held.resize(n, false);
      listening.resize(n, false);
    }
  }
};

// The host behind a context (its runtime opaque); null when none is set.
inline JsHost* host_of(JSContext* ctx) {
  return static_cast<JsHost*>(JS_GetRuntimeOpaque(JS_GetRuntime(ctx)));
}

}  // namespace vel::ui
