// The JavaScript engine builds, links and evaluates.
#include "quickjs.h"

#include <gtest/gtest.h>

TEST(QuickJs, EvaluatesAnExpression) {
  JSRuntime* rt = JS_NewRuntime();
  ASSERT_NE(rt, nullptr);
  JSContext* ctx = JS_NewContext(rt);
  ASSERT_NE(ctx, nullptr);
  const char src[] = "1+2";
  // The length leaves out the closing NUL: 3 for "1+2".
  JSValue v = JS_Eval(ctx, src, sizeof src - 1, "<smoke>", JS_EVAL_TYPE_GLOBAL);
  int32_t n = 0;
  ASSERT_EQ(JS_ToInt32(ctx, &n, v), 0);
  EXPECT_EQ(n, 3);
  // Freed in reverse order of creation: the value needs its context, the context its runtime.
  JS_FreeValue(ctx, v);
  JS_FreeContext(ctx);
  JS_FreeRuntime(rt);
}
