/*
 * Turns references into clean relative paths, reads the files they name under a size limit, and
 * keeps the list of used files and the log. A read is guarded twice: split_segments refuses ".."
 * in the path's text, and lies_below compares canonical paths once symlinks are followed. Failures
 * travel as error texts in the PageResult, so ok() has to be tested before the value is used.
 */
#include "page/page.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <fstream>

#include "paths.h"
#include "unicode.h"

namespace vel::ui {

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Appends the segments of `path` (split at '/' and '\', empty and "." dropped).
// False when a ".." segment is met.
bool split_segments(std::string_view path, std::vector<std::string_view>& out) {
  std::size_t start = 0;
  // `<=` lets an empty path or a trailing separator yield one last empty segment, which is
  // dropped; start then passes the size and ends the loop.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view seg = path.substr(start, end - start);
    // Even "a/../b" is refused. `out` keeps the earlier segments, so callers discard it on false.
    if (seg == "..") return false;
    if (!seg.empty() && seg != ".") out.push_back(seg);
    start = end + 1;
  }
  return true;
}

// `inner` lies strictly below `outer`; both canonical.
bool lies_below(const fs::path& inner, const fs::path& outer) {
  // Comparing whole components keeps "/a/bc" from passing as a child of "/a/b", which a string
  // prefix test would allow.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator of the folder
    if (i == inner.end() || *i != *o) return false;
  }
  return i != inner.end();
}

std::string too_large(std::uint64_t size) {
  return "file too large (" + std::to_string(size) + " bytes)";
}

}  // namespace

PageResult resolve_page_path(std::string_view base, std::string_view reference) {
  reference = reference.substr(0, reference.find_first_of("?#"));
  reference = trim_white_space(reference);
  if (reference.empty()) return fail(ERR_EMPTY_PATH);
  if (reference.find(':') != std::string_view::npos || is_separator(reference.front()) ||
      has_control_character(reference) || has_control_character(base)) {
    return fail(ERR_OUTSIDE_FOLDER);
  }
  std::vector<std::string_view> segments;
  std::vector<std::string_view> base_segments;
  // The base comes from an earlier resolution; a ".." in it is refused all the same.
  if (!split_segments(base, base_segments) || !split_segments(reference, segments)) {
    return fail(ERR_OUTSIDE_FOLDER);
  }
  // A reference such as "./" has no segments and would otherwise name the base folder itself.
  if (segments.empty()) return fail(ERR_EMPTY_PATH);
  // Base "css" with reference "./img//a.png" gives "css/img/a.png".
  std::string out;
  for (const auto* list : {&base_segments, &segments}) {
    for (std::string_view seg : *list) {
      if (!out.empty()) out += '/';
      out += seg;
    }
  }
  return out;
}

PageResult read_page_bytes(const PageFolder& folder, std::string_view relative_path,
                           std::uint64_t limit) {
  if (!folder.base_dir) return fail(ERR_NO_BASE_FOLDER);
  std::vector<std::string_view> segments;
  // The text checks are repeated because a path may arrive without passing resolve_page_path. A
  // leading separator must go, since joining an absolute path would replace the base.
  if (relative_path.empty() || relative_path.find(':') != std::string_view::npos ||
      is_separator(relative_path.front()) || has_control_character(relative_path) ||
      !split_segments(relative_path, segments)) {
    return fail(ERR_OUTSIDE_FOLDER);
  }
  std::error_code ec;
  const fs::path base = fs::canonical(*folder.base_dir, ec);
  if (ec) return fail(os_error_text(ec.value()));
  const fs::path real = fs::canonical(base / utf8_path(relative_path), ec);
  if (ec) return fail(os_error_text(ec.value()));
  if (!lies_below(real, base)) return fail(ERR_OUTSIDE_FOLDER);
  // Checked before opening, so that a FIFO or device is never opened (that could block).
  const fs::file_status st = fs::status(real, ec);
  if (ec) return fail(os_error_text(ec.value()));
  if (st.type() == fs::file_type::directory) return fail(os_error_text(EISDIR));
  if (st.type() != fs::file_type::regular) return fail(ERR_NOT_REGULAR_FILE);
  const std::uintmax_t size = fs::file_size(real, ec);
  if (ec) return fail(os_error_text(ec.value()));
  if (size > limit) return fail(too_large(size));

  // Cleared so that a stale code is not reported; EIO stands in when the stream sets none.
  errno = 0;
  std::ifstream in(real, std::ios::binary);
  if (!in) return fail(os_error_text(errno != 0 ? errno : EIO));
  // Never more than limit + 1 bytes, whatever the file has grown to meanwhile.
  const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
  std::string bytes;
  std::size_t got = 0;
  try {
    // The spare byte lets an unchanged file reach end-of-file in the first read: 10 bytes go into
    // a buffer of 11. A file that has grown fills it, and the buffer goes to 23, up to the cap.
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit) + 1));
    while (got < cap) {
      if (got == bytes.size())
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, got * 2 + 1)));
      in.read(bytes.data() + got, static_cast<std::streamsize>(bytes.size() - got));
      got += static_cast<std::size_t>(in.gcount());
      if (in.eof()) break;
      if (in.fail()) return fail(os_error_text(errno != 0 ? errno : EIO));
    }
  } catch (const std::exception&) {
    // Only a file that cannot be held in memory gets here.
    return fail(too_large(std::max<std::uint64_t>(size, got)));
  }
  if (got > limit) {
    const std::uintmax_t now = fs::file_size(real, ec);
    return fail(too_large(ec ? got : std::max<std::uint64_t>(now, got)));
  }
  bytes.resize(got);
  return bytes;
}

PageResult read_page_file(const PageFolder& folder, std::string_view relative_path) {
  PageResult r = read_page_bytes(folder, relative_path);
  if (!r.ok()) return r;
  if (!is_valid_utf8(*r)) *r = sanitize_utf8(*r);
  if (r->starts_with("\xEF\xBB\xBF")) r->erase(0, 3);
  return r;
}

void remember_loaded_file(PageFolder& folder, std::string_view relative_path) {
  if (std::find(folder.loaded_files.begin(), folder.loaded_files.end(), relative_path) !=
      folder.loaded_files.end()) {
    return;
  }
  folder.loaded_files.emplace_back(relative_path);
}

void push_log(PageLog& log, std::string line) {
  // A log at 256 lines loses one before the append and so stays at 256.
  if (log.lines.size() > PAGE_LOG_CAP - 1) log.lines.pop_front();
  log.lines.push_back(std::move(line));
}

}  // namespace vel::ui
