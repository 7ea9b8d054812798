// Page-folder files and the page log, shared by the style sheet loader, the
// image cache and the page loader. A page reads further files only from inside
// its page folder: references are turned into clean relative paths first, and
// a read refuses anything that is not a regular file inside the folder (after
// symlinks) or that is larger than the limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os_error.h"
#include "result.h"

namespace vel::ui {

inline constexpr std::uint64_t MAX_PAGE_FILE_BYTES = 4194304;  // accepted up to and including
inline constexpr std::size_t PAGE_LOG_CAP = 256;

inline constexpr std::string_view ERR_EMPTY_PATH = "empty path";
inline constexpr std::string_view ERR_OUTSIDE_FOLDER =
    "only paths inside the page folder are allowed";
inline constexpr std::string_view ERR_NO_BASE_FOLDER =
    "no base folder (call velui_set_base_dir before velui_load_html)";
inline constexpr std::string_view ERR_NOT_REGULAR_FILE = "not a regular file";

// A path or file text, or a ready-to-show error text.
using PageResult = Result<std::string>;

// Where a page's files come from, and which of them it used.
struct PageFolder {
  std::optional<std::filesystem::path> base_dir;  // absent: every read fails
  std::vector<std::string> loaded_files;          // each once, first use first
};

// The page log, oldest line first.
struct PageLog {
  std::deque<std::string> lines;
};

// The reference (cut at '?' or '#', trimmed) joined onto `base` as a clean
// relative path: segments joined by '/', none empty, "." or "..", no ':' and
// no control character. `base` is a relative folder path or empty.
PageResult resolve_page_path(std::string_view base, std::string_view reference);

// The file's bytes as they stand, at most `limit` of them. Errors: no base
// folder, a path leaving the folder (symlinks included), not a regular file,
// "file too large ({} bytes)", or the system's "{message} (os error {n})".
PageResult read_page_bytes(const PageFolder& folder, std::string_view relative_path,
                           std::uint64_t limit = MAX_PAGE_FILE_BYTES);

// The file as text: invalid UTF-8 becomes U+FFFD, one leading BOM is dropped.
PageResult read_page_file(const PageFolder& folder, std::string_view relative_path);

// Records the path unless it is already recorded.
void remember_loaded_file(PageFolder& folder, std::string_view relative_path);

// Appends a line, dropping the oldest one first when the log already holds
// more than PAGE_LOG_CAP - 1. Callers prefix their source ("[css] ", "[js] "...).
void push_log(PageLog& log, std::string line);

// "{message} (os error {n})", the form every operating-system failure takes.
using vel::os_error_text;

}  // namespace vel::ui
