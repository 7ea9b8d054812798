// Entries into the script engine. Every entry stores the Ui's address in the
// host, sets the deadline and the engine's stack top, and afterwards runs the
// pending jobs (at most MAX_PENDING_JOBS) and logs the rejections nobody
// handled. Failures go to the page log as "[js error] " + label + text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/engine.h"
#include "host/js_host.h"
#include "result.h"

namespace vel::ui {

class Ui;

// Creates the runtime and context with their limits, the wrapper class and
// `d`, runs the prelude and fetches its hooks. On failure logs why and gives
// null; nothing of the engine is left.
std::unique_ptr<JsHost> start_js(Ui& ui, std::string_view prelude);

// Releases the host's references, clears `ui` and frees context and runtime.
void shutdown_js(JsHost& host);
// shutdown_js, then the record itself.
void drop_js_host(std::unique_ptr<JsHost>& host);

// Runs one page script as global code; line_offset line feeds go before it so
// the engine's line numbers are the page's.
void eval_script(JsHost& host, Ui& ui, std::string_view source, std::string_view file_name,
                 std::uint64_t line_offset);

// Calls a prelude hook with `args` (consumed). The caller frees the result;
// absent when the hook threw (reported with `label`).
std::optional<JSValue> call_hook(JsHost& host, Ui& ui, Hook hook, std::vector<JSValue> args,
                                 std::string_view label);

// Runs `source` as page code and gives String(result), or the exception's
// text (not logged). For test tools; an entry like any other.
Result<std::string> eval_to_text(Ui& ui, std::string_view source);

// Logs the pending exception with its stack.
void report_exception(JsHost& host, std::string_view label);

int interrupt_handler(JSContext* ctx, void* opaque);
void track_rejection(JSContext* ctx, JSValueConst promise, JSValueConst reason, bool is_handled,
                     void* opaque);

}  // namespace vel::ui
