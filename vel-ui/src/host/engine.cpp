/*
 * Copies text across the engine border in both directions, so callers never hold engine-owned
 * memory.
 */
#include "host/engine.h"

#include <algorithm>

#include "unicode.h"

namespace vel::ui {

std::string c_string(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\0', ' ');
  return out;
}

std::string js_string(JSContext* ctx, JSValueConst value) {
  std::size_t len = 0;
  const char* s = JS_ToCStringLen2(ctx, &len, value, false);
  if (!s) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return "<unprintable>";
  }
  // The copy must come before JS_FreeCString, which releases the bytes `s` points to.
  std::string out = sanitize_utf8(std::string_view(s, len));
  JS_FreeCString(ctx, s);
  return out;
}

}  // namespace vel::ui
