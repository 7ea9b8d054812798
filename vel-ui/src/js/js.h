// The script binding: what every native does on entry (the unloading check,
// argument conversions, turning error texts into TypeErrors), the node
// wrappers and the host's holds on listener-carrying ones, and the rings that
// keep a detached tree's listeners alive while a script can reach the tree.
//
// Page code can run inside any engine call (valueOf, toString, getters), and
// finalizers run inside any allocation and change the wrapper tables: nothing
// here keeps a reference into those tables or a Node& across an engine call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dom/dom.h"
#include "host/engine.h"
#include "host/js_host.h"
#include "host/script_binding.h"
#include "result.h"

namespace vel::ui {

class Ui;

inline constexpr std::string_view ERR_UNLOADING = "the page is unloading";
inline constexpr std::string_view ERR_INTERNAL = "vel-ui: internal error in a DOM call";
inline constexpr const char* RING_PROPERTY = "__velui_ring";

// A native's body gives a value or an error text; an empty error text means
// the engine already has the exception pending.
using NativeResult = vel::Result<JSValue>;

// One native call as its body sees it.
struct NativeCall {
  JSContext* ctx;
  JsHost& host;
  int argc;
  JSValueConst* argv;

  JSValueConst arg(int i) const { return i < argc ? argv[i] : JS_UNDEFINED; }
  // Re-read on every use: page code inside a conversion may enter the host.
  Ui& ui() const { return *host.ui; }
  Dom& dom() const;
};

// Argument conversions; `i` counts from 0, error texts count from 1.
vel::Result<NodeId> node_arg(const NativeCall& c, int i);
vel::Result<double> number_arg(const NativeCall& c, int i);
vel::Result<std::int32_t> int_arg(const NativeCall& c, int i);  // saturated, NaN 0, cut toward 0
vel::Result<std::string> text_arg(const NativeCall& c, int i);  // arg_string
bool flag_arg(const NativeCall& c, int i);

// Argument i converted as js_string does; a throwing conversion leaves the
// exception pending and gives the empty error text.
vel::Result<std::string> arg_string(JSContext* ctx, int argc, JSValueConst* argv, int i);

// The engine's integer form for integral i32 values (not -0), else a float.
JSValue make_number(JSContext* ctx, double v);
JSValue make_text(JSContext* ctx, std::string_view s);

// The saturating f64 -> i32 cast of the natives: NaN 0, fractions cut.
std::int32_t saturate_i32(double v);

// Takes the host's counted reference on a listening wrapper that lost it.
void hold_wrapper(JsHost& host, NodeId n, JSValueConst wrapper);
// Re-attaching under a connected parent: the moved subtrees' wrappers leave
// their rings and listening ones are held again.
void rejoin_connected(JsHost& host, NodeId root);

// Runs a native body behind the entry rules.
template <NativeResult (*Body)(const NativeCall&)>
JSValue native_entry(JSContext* ctx, JSValueConst /*this*/, int argc, JSValueConst* argv) {
  JsHost* host = host_of(ctx);
  if (!host || !host->ui) return JS_ThrowTypeError(ctx, "%s", ERR_UNLOADING.data());
  try {
    NativeResult r = Body(NativeCall{ctx, *host, argc, argv});
    if (r) return *r;
    if (r.error().empty()) return JS_EXCEPTION;
    return JS_ThrowTypeError(ctx, "%s", c_string(r.error()).c_str());
  } catch (...) {
    return JS_ThrowTypeError(ctx, "%s", ERR_INTERNAL.data());
  }
}

}  // namespace vel::ui
