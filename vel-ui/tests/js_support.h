// Helpers of the script binding tests: a page host with scripts running, and
// evaluation of test code as one more engine entry.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "font/builtin_fonts.h"
#include "host/engine.h"
#include "host/js_host.h"
#include "host/script_binding.h"
#include "host/ui.h"
#include "ui_support.h"

namespace vel::ui::jstest {

inline std::unique_ptr<Ui> page(std::string_view html) {
  std::unique_ptr<Ui> ui = test::load(html);
  if (!ui->js) ADD_FAILURE() << "the page has no script host";
  return ui;
}

// Runs `code` as global code and gives String of its value, or "error: " and
// the String of the thrown value. Pending jobs run afterwards.
inline std::string eval(Ui& ui, std::string_view code) {
  JsHost& host = *ui.js;
  host.ui = &ui;
  host.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  JS_UpdateStackTop(host.runtime);
  JSContext* ctx = host.context;
  const std::string src = c_string(code);
  JSValue v = JS_Eval(ctx, src.c_str(), src.size(), "test.js", JS_EVAL_TYPE_GLOBAL);
  std::string out;
  if (JS_IsException(v)) {
    JSValue e = JS_GetException(ctx);
    out = "error: " + js_string(ctx, e);
    JS_FreeValue(ctx, e);
  } else {
    out = js_string(ctx, v);
    JS_FreeValue(ctx, v);
  }
  for (int i = 0; i < 1000; ++i) {
    JSContext* job = nullptr;
    if (JS_ExecutePendingJob(host.runtime, &job) == 0) break;
  }
  return out;
}

// Makes a second object of the natives visible to test code as the global `d`
// (pages never see the prelude's own).
inline void expose_natives(Ui& ui) {
  JSContext* ctx = ui.js->context;
  JSValue d = JS_NewObject(ctx);
  for (const NativeFn& f : native_table()) {
    const std::string name = c_string(f.name);
    JS_SetPropertyStr(ctx, d, name.c_str(),
                      JS_NewCFunction2(ctx, f.function, name.c_str(), f.argc, JS_CFUNC_generic, 0));
  }
  JSValue g = JS_GetGlobalObject(ctx);
  JS_SetPropertyStr(ctx, g, "d", d);
  JS_FreeValue(ctx, g);
}

using test::joined_log;
using test::log_of;

// A row of an expression table: code and the String of its value.
struct Case {
  const char* code;
  const char* want;
};

inline void check_cases(Ui& ui, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(eval(ui, c.code), c.want) << c.code;
}

}  // namespace vel::ui::jstest
