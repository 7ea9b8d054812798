/*
 * Moves values between the engine and the host, and ties each wrapper object's life to its node's
 * slot. A wrapper carries its node id in its opaque pointer: wrapper_for writes it, node_arg reads
 * it back, and finalize_wrapper uses it to clear the slot. The slot counts no reference, so a
 * listening wrapper lives on through a ring while its tree is detached, or through the host's hold
 * once rejoin_connected has taken it out of the ring.
 */
#include "js/js.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "host/ui.h"
#include "unicode.h"

namespace vel::ui {

namespace {

// Stored one up, so id 0 is not a null pointer: null is left to mean "no node" in node_arg and
// finalize_wrapper.
void* opaque_of(NodeId n) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(n + 1)); }

bool has_wrapper(const JsHost& host, NodeId n) {
  return n < host.wrappers.size() && host.wrappers[n].present;
}

// Root of the tree `n` lies in, or nothing when that tree is the document.
std::optional<NodeId> detached_root(const Dom& dom, NodeId n) {
  for (;;) {
    if (n == DOCUMENT_NODE) return std::nullopt;
    const std::optional<NodeId> up = dom.node(n).parent;
    if (!up) return n;
    n = *up;
  }
}

// A wrapper made for a node of a detached tree that already has a ring joins
// that ring, so holding the new wrapper alone keeps the tree's listeners.
void join_ring(JsHost& host, NodeId n, JSValueConst wrapper) {
  JSContext* ctx = host.context;
  std::optional<NodeId> root = detached_root(host.ui->document, n);
  if (!root) return;
  std::vector<NodeId> stack{*root};
  while (!stack.empty()) {
    const NodeId k = stack.back();
    stack.pop_back();
    // A page getter read below may edit the tree: the walk re-reads it each step.
    if (!host.ui) return;
    // The new wrapper's own slot is already filled, so n is skipped; it has no ring to offer yet.
    if (k != n && has_wrapper(host, k)) {
      // This reference is ours: the define below consumes it even when it fails, and the other
      // branch frees it.
      JSValue ring = JS_GetPropertyStr(ctx, host.wrappers[k].value, RING_PROPERTY);
      if (JS_IsException(ring)) {
        JS_FreeValue(ctx, JS_GetException(ctx));
      } else if (JS_IsObject(ring)) {
        // A define that fails (out of memory) must not leave its exception behind a normal return.
        if (JS_DefinePropertyValueStr(ctx, wrapper, RING_PROPERTY, ring,
                                      JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE) < 0)
          JS_FreeValue(ctx, JS_GetException(ctx));
        return;
      } else {
        JS_FreeValue(ctx, ring);
      }
    }
    const Dom& dom = host.ui->document;
    // k was pushed before page code could run, so its range is checked again.
    if (k >= dom.nodes.size()) continue;
    for (NodeId child : dom.node(k).children) stack.push_back(child);
  }
}

}  // namespace

Dom& NativeCall::dom() const { return host.ui->document; }

std::int32_t saturate_i32(double v) {
  // The tests come before the cast because casting an out-of-range double is undefined: 1e12 gives
  // 2147483647, -3.9 gives -3.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

vel::Result<NodeId> node_arg(const NativeCall& c, int i) {
  const auto k = reinterpret_cast<std::uintptr_t>(JS_GetOpaque(c.arg(i), c.host.class_id));
  // With 5 nodes, 1 to 5 pass and give ids 0 to 4; a value that is no wrapper has a null opaque
  // and fails as 0.
  if (k >= 1 && k <= c.dom().nodes.size()) return NodeId{k - 1};
  return vel::fail("argument " + std::to_string(i + 1) + " is not a node");
}

vel::Result<double> number_arg(const NativeCall& c, int i) {
  double v = 0;
  if (JS_ToFloat64(c.ctx, &v, c.arg(i)) < 0) return vel::fail(std::string());
  return v;
}

vel::Result<std::int32_t> int_arg(const NativeCall& c, int i) {
  vel::Result<double> v = number_arg(c, i);
  if (!v) return vel::fail(std::string());
  return saturate_i32(*v);
}

vel::Result<std::string> arg_string(JSContext* ctx, int argc, JSValueConst* argv, int i) {
  std::size_t len = 0;
  // A missing argument converts as undefined does. The text is copied before the engine's buffer
  // is released.
  const char* s = JS_ToCStringLen2(ctx, &len, i < argc ? argv[i] : JS_UNDEFINED, false);
  if (!s) return vel::fail(std::string());
  std::string out = sanitize_utf8(std::string_view(s, len));
  JS_FreeCString(ctx, s);
  return out;
}

vel::Result<std::string> text_arg(const NativeCall& c, int i) {
  return arg_string(c.ctx, c.argc, c.argv, i);
}

// JS_ToBool gives -1 on an exception, which counts as false here.
bool flag_arg(const NativeCall& c, int i) { return JS_ToBool(c.ctx, c.arg(i)) > 0; }

JSValue make_number(JSContext* ctx, double v) {
  // NaN fails the comparisons and stays a float; -0 does too, as an integer would lose its sign.
  if (v >= -2147483648.0 && v <= 2147483647.0 && std::trunc(v) == v &&
      !(v == 0 && std::signbit(v))) {
    return JS_NewInt32(ctx, static_cast<std::int32_t>(v));
  }
  return JS_NewFloat64(ctx, v);
}

JSValue make_text(JSContext* ctx, std::string_view s) {
  return JS_NewStringLen(ctx, s.data(), s.size());
}

JSValue wrapper_for(JsHost& host, NodeId n) {
  if (has_wrapper(host, n)) return JS_DupValue(host.context, host.wrappers[n].value);
  JSValue obj = JS_NewObjectClass(host.context, host.class_id);
  if (JS_IsException(obj)) return obj;
  JS_SetOpaque(obj, opaque_of(n));
  // The allocation above may have run finalizers; the tables are read afresh.
  host.grow_wrapper_tables(n + 1);
  // No reference is counted for the slot: the only one goes to the caller, and finalize_wrapper
  // empties the slot before it could dangle.
  host.wrappers[n] = WrapperSlot{true, obj};
  if (n != DOCUMENT_NODE && host.ui && host.ring_active) join_ring(host, n, obj);
  return obj;
}

void finalize_wrapper(JSRuntime* rt, JSValueConst value) {
  auto* host = static_cast<JsHost*>(JS_GetRuntimeOpaque(rt));
  if (!host) return;
  const auto k = reinterpret_cast<std::uintptr_t>(JS_GetOpaque(value, host->class_id));
  if (k == 0) return;
  const NodeId n = k - 1;
  if (n < host->wrappers.size()) host->wrappers[n] = WrapperSlot{};
  if (n < host->listening.size()) host->listening[n] = false;
  if (n < host->held.size()) host->held[n] = false;
}

void hold_wrapper(JsHost& host, NodeId n, JSValueConst wrapper) {
  host.grow_wrapper_tables(n + 1);
  // One reference per node at most, since n_pin gives back just one.
  if (host.held[n]) return;
  JS_DupValue(host.context, wrapper);
  host.held[n] = true;
}

void rejoin_connected(JsHost& host, NodeId root) {
  JSContext* ctx = host.context;
  std::vector<NodeId> stack{root};
  while (!stack.empty()) {
    const NodeId k = stack.back();
    stack.pop_back();
    if (!host.ui) return;
    const Dom& dom = host.ui->document;
    if (k >= dom.nodes.size()) continue;
    // Children are read before the engine calls below, after which dom may be stale.
    for (NodeId child : dom.node(k).children) stack.push_back(child);
    if (!has_wrapper(host, k)) continue;
    // Emptying the ring may drop the last other reference to this wrapper, so one is kept until
    // the hold is taken.
    JSValue w = JS_DupValue(ctx, host.wrappers[k].value);
    // A page may have made the property unchangeable; its listeners are then
    // still held below.
    if (JS_DefinePropertyValueStr(ctx, w, RING_PROPERTY, JS_UNDEFINED,
                                  JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE) < 0) {
      JS_FreeValue(ctx, JS_GetException(ctx));
    }
    if (k < host.listening.size() && host.listening[k] && !host.held[k]) hold_wrapper(host, k, w);
    JS_FreeValue(ctx, w);
  }
}

}  // namespace vel::ui
