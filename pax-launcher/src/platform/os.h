// Operating-system calls of the update engine: files, the running executable and
// starting processes. Every failure comes back as "{message} (os error {n})".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pax::os {

// "{strerror text} (os error {n})".
std::string error_text(int err);

template <class T>
struct Result {
  std::optional<T> value;
  std::string error;  // set when `value` is empty
  explicit operator bool() const { return value.has_value(); }
};
// Success carries no value; `error` is empty.
struct Status {
  std::string error;
  explicit operator bool() const { return error.empty(); }
};

// Size and last modification second (0 when before 1970) of the file at `path`,
// following symlinks.
struct FileMeta {
  std::uint64_t size = 0;
  std::uint64_t mtime_s = 0;
};
Result<FileMeta> file_meta(const std::filesystem::path& path);

// The whole content of a file (folders and other non-readable things fail).
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);
// Creates or truncates `path` and writes all of `bytes`.
Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// Renames `from` onto `to`, replacing a file there.
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
Status remove_file(const std::filesystem::path& path);
// Creates `dir` and every missing ancestor.
Status create_dirs(const std::filesystem::path& dir);
// Gives `target` the permission bits of `model`.
Status copy_mode(const std::filesystem::path& model, const std::filesystem::path& target);

// Full path of the running executable.
Result<std::filesystem::path> executable_path();

// Starts `exe` with `args` (not counting its own name) in `cwd` (the current folder
// when empty) and returns without waiting. The child inherits no descriptor beyond
// standard input, output and error, and never lingers as a zombie of this process.
Status start_process(const std::filesystem::path& exe, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd);

}  // namespace pax::os
