// Checks and conversions for file names that arrive as UTF-8 text.
#pragma once

#include <filesystem>
#include <string_view>

namespace vel {

// True when the text holds a C0 control, DEL or the UTF-8 form of a C1 control
// (U+0080..U+009F). Operating-system calls would cut a name at a NUL, and the
// other controls have no place in a file name.
bool has_control_character(std::string_view text);

// The UTF-8 text as a path, whatever the locale.
std::filesystem::path utf8_path(std::string_view text);

}  // namespace vel
