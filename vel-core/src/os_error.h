// The one text form of operating-system failures.
#pragma once

#include <string>

namespace vel {

// "{message} (os error {code})", the message being the system's own for `code`.
std::string os_error_text(int code);

}  // namespace vel
