// The one place that includes the script engine's header, plus the text
// conversions every engine entry needs. Engine texts go in NUL-terminated with
// inner NUL bytes blanked, and come back as valid UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "quickjs.h"

namespace vel::ui {

// The text's bytes with every NUL replaced by a blank; std::string keeps the
// terminator, so `.c_str()` is what the engine wants.
std::string c_string(std::string_view text);

// String(value), invalid UTF-8 replaced by U+FFFD. A conversion that throws
// gives "<unprintable>" and leaves no exception pending.
std::string js_string(JSContext* ctx, JSValueConst value);

}  // namespace vel::ui
