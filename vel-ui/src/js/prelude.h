// The prelude: the page's DOM, events, timers and host bridge as a script,
// built into the program from prelude.js.
#pragma once

#include <string_view>

namespace vel::ui {

// The file name the host evaluates the prelude under.
inline constexpr std::string_view PRELUDE_FILE_NAME = "vel-ui-prelude.js";

}  // namespace vel::ui
