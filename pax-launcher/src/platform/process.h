// Finding programs for the launcher window to start (the processes themselves are
// started by os::start_process).
#pragma once

#include <filesystem>
#include <string_view>

namespace pax::process {

// The first executable regular file called `name` in the folders of `path_list`
// (a PATH value: ':'-separated; empty entries are skipped, never the current
// folder); empty when there is none. A name holding '/' is never searched.
std::filesystem::path find_in_path(std::string_view name, std::string_view path_list);
// The same over the process's PATH.
std::filesystem::path find_program(std::string_view name);

}  // namespace pax::process
