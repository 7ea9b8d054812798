// What the page host needs from the script binding. Declared here so that the
// host never includes the binding's headers; the binding defines all of it.
#pragma once

#include <span>
#include <string_view>

#include "dom/dom.h"
#include "host/engine.h"
#include "host/js_host.h"

namespace vel::ui {

// One function on the prelude's `d` object.
struct NativeFn {
  std::string_view name;  // no terminator: pass it through c_string
  JSCFunction* function;
  int argc;
};

// The 38 natives in the order they are installed on `d`.
std::span<const NativeFn> native_table();

// The finalizer of the "HTMLElement" class.
void finalize_wrapper(JSRuntime* rt, JSValueConst value);

// The prelude's source text, evaluated as global code; it yields a function
// that takes `d` and returns the hooks object.
std::string_view prelude_source();

// The node's wrapper with one counted reference for the caller, or the
// exception value. The caller checks the id is below the node count.
JSValue wrapper_for(JsHost& host, NodeId node);

}  // namespace vel::ui
