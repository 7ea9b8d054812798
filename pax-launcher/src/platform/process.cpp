/*
 * Resolves a program name to a path by trying the folders of a list in order and taking the first
 * match; find_program only supplies the list from PATH, or an empty one when PATH is unset.
 */
#include "platform/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace pax::process {

std::filesystem::path find_in_path(std::string_view name, std::string_view path_list) {
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  std::size_t start = 0;
  // "/a::/b" yields /a, an empty entry and /b; the break below ends the loop after the last one.
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string_view::npos) end = path_list.size();
    const std::string_view dir = path_list.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate(dir);
      if (!candidate.ends_with('/')) candidate += '/';
      candidate += name;
      struct stat st {};
      // access alone would also accept a folder, whose execute bit means that it may be entered.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (end == path_list.size()) break;
    start = end + 1;
  }
  return {};
}

std::filesystem::path find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  return find_in_path(name, path ? path : "");
}

}  // namespace pax::process
