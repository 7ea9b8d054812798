/*
 * Runs page scripts and the prelude in a QuickJS engine and turns what they throw into log lines
 * or error results. start_js builds the engine around a JsHost; after that eval_script,
 * eval_to_text and call_hook share one path: enter, one engine call, taking the result or
 * exception, then run_pending_jobs. The deadline set by enter covers the jobs too, and
 * interrupt_handler enforces it. Shutdown has to release the host's values before the context, and
 * the context before the runtime.
 */
#include "host/script.h"

#include <chrono>
#include <string>

#include "host/script_binding.h"
#include "host/ui.h"
#include "page/page.h"
#include "unicode.h"

namespace vel::ui {
namespace {

constexpr std::string_view PRELUDE_FILE = "vel-ui-prelude.js";
constexpr std::string_view ENGINE_START_FAILED = "[js error] could not start the JS engine";

// `text` without trailing White_Space.
std::string_view trim_end(std::string_view text) {
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = next_code_point(text, pos);
    if (!is_white_space(c)) end = pos;
  }
  return text.substr(0, end);
}

void enter(JsHost& host, Ui& ui, std::chrono::milliseconds budget) {
  host.ui = &ui;
  host.deadline = std::chrono::steady_clock::now() + budget;
  // The engine measures its stack limit from the recorded top, so a call from another thread or
  // stack depth would be judged wrongly without this update.
  JS_UpdateStackTop(host.runtime);
}

// The "stack" property's text of an exception or rejection reason; absent when
// there is none to show. A throwing getter is swallowed.
std::optional<std::string> stack_text(JSContext* ctx, JSValueConst value) {
  if (!JS_IsObject(value)) return std::nullopt;
  JSValue stack = JS_GetPropertyStr(ctx, value, "stack");
  if (JS_IsException(stack)) {
    // Taking the exception clears it; left pending, it could surface in a later, unrelated engine
    // call.
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  std::optional<std::string> out;
  if (!JS_IsNull(stack) && !JS_IsUndefined(stack)) out = js_string(ctx, stack);
  JS_FreeValue(ctx, stack);
  return out;
}

void log_rejections(JsHost& host) {
  // Turning a reason into text may run page code that rejects again; each
  // round handles what was there at its start, and the rounds are bounded.
  for (int round = 0; round < 16 && !host.rejections.empty(); ++round) {
    std::vector<PendingRejection> batch;
    // track_rejection can add to or erase from host.rejections while reasons are turned into text,
    // so the loop walks a list of its own.
    batch.swap(host.rejections);
    for (PendingRejection& r : batch) {
      std::string text = js_string(host.context, r.reason);
      if (std::optional<std::string> stack = stack_text(host.context, r.reason)) {
        text += '\n';
        text += trim_end(*stack);
      }
      JS_FreeValue(host.context, r.reason);
      JS_FreeValue(host.context, r.promise);
      console_log(host.ui, 2, "unhandled promise rejection: " + text);
    }
  }
  // What is left after 16 rounds is released without being logged, so a page that keeps rejecting
  // cannot hold the host here.
  for (PendingRejection& r : host.rejections) {
    JS_FreeValue(host.context, r.reason);
    JS_FreeValue(host.context, r.promise);
  }
  host.rejections.clear();
}

void run_pending_jobs(JsHost& host) {
  // A job that throws is reported and the next one still runs. Jobs past the limit stay queued in
  // the engine until the next entry.
  for (int i = 0; i < MAX_PENDING_JOBS; ++i) {
    JSContext* job_ctx = nullptr;
    int r = JS_ExecutePendingJob(host.runtime, &job_ctx);
    if (r == 0) break;
    if (r < 0) report_exception(host, "promise job: ");
  }
  log_rejections(host);
}

void free_host_values(JsHost& host) {
  for (std::size_t i = 0; i < host.held.size(); ++i) {
    if (!host.held[i]) continue;
    // Only held wrappers carry a reference to give back here. The flag is cleared before the free,
    // which can run the wrapper's finalizer.
    host.held[i] = false;
    if (i < host.wrappers.size() && host.wrappers[i].present)
      JS_FreeValue(host.context, host.wrappers[i].value);
  }
  for (JSValue& h : host.hooks) {
    JS_FreeValue(host.context, h);
    h = JS_UNDEFINED;
  }
  for (PendingRejection& r : host.rejections) {
    JS_FreeValue(host.context, r.reason);
    JS_FreeValue(host.context, r.promise);
  }
  host.rejections.clear();
}

}  // namespace

int interrupt_handler(JSContext*, void* opaque) {
  const JsHost* host = static_cast<const JsHost*>(opaque);
  if (!host) return 0;
  return std::chrono::steady_clock::now() > host->deadline ? 1 : 0;
}

void track_rejection(JSContext* ctx, JSValueConst promise, JSValueConst reason, bool is_handled,
                     void*) {
  try {
    JsHost* host = host_of(ctx);
    if (!host || !host->ui) return;
    // A handler attached late withdraws the rejection before it is logged. The promise is found by
    // object identity.
    if (is_handled) {
      for (std::size_t i = 0; i < host->rejections.size(); ++i) {
        PendingRejection& r = host->rejections[i];
        if (JS_VALUE_GET_PTR(r.promise) != JS_VALUE_GET_PTR(promise)) continue;
        JS_FreeValue(ctx, r.promise);
        JS_FreeValue(ctx, r.reason);
        host->rejections.erase(host->rejections.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
      return;
    }
    host->rejections.push_back({JS_DupValue(ctx, promise), JS_DupValue(ctx, reason)});
  } catch (...) {
    // The engine must never see a C++ exception; losing one log line is fine.
  }
}

void report_exception(JsHost& host, std::string_view label) {
  // The script's own deadline may already have passed, and may be the reason for the exception;
  // without a new one the conversion to text could be interrupted too.
  host.deadline = std::chrono::steady_clock::now() + EXCEPTION_DEADLINE;
  JSContext* ctx = host.context;
  JSValue exc = JS_GetException(ctx);
  std::string text = js_string(ctx, exc);
  if (std::optional<std::string> stack = stack_text(ctx, exc)) {
    if (!trim_white_space(*stack).empty()) {
      text += '\n';
      text += trim_end(*stack);
    }
  }
  JS_FreeValue(ctx, exc);
  console_log(host.ui, 2, std::string(label) + text);
}

void eval_script(JsHost& host, Ui& ui, std::string_view source, std::string_view file_name,
                 std::uint64_t line_offset) {
  enter(host, ui, SCRIPT_DEADLINE);
  std::string text(static_cast<std::size_t>(line_offset), '\n');
  text += c_string(source);
  std::string file = c_string(file_name);
  JSValue r = JS_Eval(host.context, text.c_str(), text.size(), file.c_str(), JS_EVAL_TYPE_GLOBAL);
  if (JS_IsException(r)) {
    report_exception(host, "");
  } else {
    JS_FreeValue(host.context, r);
  }
  run_pending_jobs(host);
}

Result<std::string> eval_to_text(Ui& ui, std::string_view source) {
  if (!ui.js) return fail("the page has no script host");
  JsHost& host = *ui.js;
  enter(host, ui, SCRIPT_DEADLINE);
  std::string text = c_string(source);
  JSValue r = JS_Eval(host.context, text.c_str(), text.size(), "eval", JS_EVAL_TYPE_GLOBAL);
  std::optional<std::string> error;
  std::string out;
  if (JS_IsException(r)) {
    // The exception is taken and turned into text before the pending jobs run, so a failing job
    // cannot replace it.
    JSValue exc = JS_GetException(host.context);
    error = js_string(host.context, exc);
    JS_FreeValue(host.context, exc);
  } else {
    out = js_string(host.context, r);
    JS_FreeValue(host.context, r);
  }
  run_pending_jobs(host);
  if (error) return fail(std::move(*error));
  return out;
}

std::optional<JSValue> call_hook(JsHost& host, Ui& ui, Hook hook, std::vector<JSValue> args,
                                 std::string_view label) {
  enter(host, ui, HOOK_DEADLINE);
  // JS_Call does not take over the arguments, so they are freed below whether it succeeded or
  // threw. A hook left undefined by start_js throws here and is reported like other failures.
  JSValue r = JS_Call(host.context, host.hook(hook), JS_UNDEFINED, static_cast<int>(args.size()),
                      args.data());
  for (JSValue& a : args) JS_FreeValue(host.context, a);
  std::optional<JSValue> out;
  if (JS_IsException(r)) {
    report_exception(host, label);
  } else {
    out = r;
  }
  run_pending_jobs(host);
  return out;
}

void shutdown_js(JsHost& host) {
  if (!host.runtime) return;
  if (host.context) {
    free_host_values(host);
    // Cleared before the context goes, so that code run during teardown finds no Ui to log to.
    host.ui = nullptr;
    JS_FreeContext(host.context);
    host.context = nullptr;
  }
  host.ui = nullptr;
  JS_FreeRuntime(host.runtime);
  host.runtime = nullptr;
}

void drop_js_host(std::unique_ptr<JsHost>& host) {
  if (!host) return;
  shutdown_js(*host);
  host.reset();
}

std::unique_ptr<JsHost> start_js(Ui& ui, std::string_view prelude_text) {
  auto host = std::make_unique<JsHost>();
  auto failed = [&]() -> std::unique_ptr<JsHost> {
    drop_js_host(host);
    push_log(ui.log, std::string(ENGINE_START_FAILED));
    return nullptr;
  };
  host->runtime = JS_NewRuntime();
  if (!host->runtime) return failed();
  JS_SetMemoryLimit(host->runtime, static_cast<std::size_t>(JS_MEMORY_LIMIT));
  JS_SetMaxStackSize(host->runtime, JS_STACK_LIMIT);
  host->context = JS_NewContext(host->runtime);
  if (!host->context) return failed();
  JSContext* ctx = host->context;

  JS_NewClassID(host->runtime, &host->class_id);
  JSClassDef def{};
  def.class_name = "HTMLElement";
  def.finalizer = finalize_wrapper;
  if (JS_NewClass(host->runtime, host->class_id, &def) < 0) return failed();

  // The engine keeps this raw pointer, so the JsHost must stay at its address; moving the
  // unique_ptr does not move it.
  JsHost* raw = host.get();
  JS_SetRuntimeOpaque(host->runtime, raw);
  JS_SetInterruptHandler(host->runtime, interrupt_handler, raw);
  JS_SetHostPromiseRejectionTracker(host->runtime, track_rejection, raw);
  // ui.js is still empty while the prelude runs, since load_html assigns it from the return value.
  // Jobs queued by the prelude wait for the first later entry.
  enter(*host, ui, SCRIPT_DEADLINE);

  JSValue d = JS_NewObject(ctx);
  if (JS_IsException(d)) {
    report_exception(*host, "prelude: ");
    return failed();
  }
  for (const NativeFn& row : native_table()) {
    std::string name = c_string(row.name);
    JSValue fn = JS_NewCFunction2(ctx, row.function, name.c_str(), row.argc, JS_CFUNC_generic, 0);
    // The property takes over `fn`, so it is not freed here. `d` stays owned by this function
    // until after the call below.
    JS_SetPropertyStr(ctx, d, name.c_str(), fn);
  }

  std::string prelude = c_string(prelude_text);
  std::string file(PRELUDE_FILE);
  JSValue fn = JS_Eval(ctx, prelude.c_str(), prelude.size(), file.c_str(), JS_EVAL_TYPE_GLOBAL);
  if (JS_IsException(fn)) {
    report_exception(*host, "prelude: ");
    JS_FreeValue(ctx, d);
    return failed();
  }
  JSValue hooks = JS_Call(ctx, fn, JS_UNDEFINED, 1, &d);
  JS_FreeValue(ctx, fn);
  JS_FreeValue(ctx, d);
  if (JS_IsException(hooks)) {
    report_exception(*host, "prelude: ");
    return failed();
  }
  static constexpr const char* HOOK_NAMES[4] = {"dispatch", "call", "tick", "ring"};
  // The position of a name in HOOK_NAMES is its index in host->hooks, so reordering the names
  // would swap the hooks.
  for (std::size_t i = 0; i < 4; ++i) {
    JSValue h = JS_GetPropertyStr(ctx, hooks, HOOK_NAMES[i]);
    // A throwing getter must not leave its exception for the next entry to find.
    if (JS_IsException(h)) JS_FreeValue(ctx, JS_GetException(ctx));
    host->hooks[i] = JS_IsException(h) ? JS_UNDEFINED : h;
  }
  JS_FreeValue(ctx, hooks);
  host->ready = true;
  return host;
}

}  // namespace vel::ui
