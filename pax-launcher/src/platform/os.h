// Operating-system calls of the update engine: files, the running executable and
// starting processes. Every failure comes back as "{message} (os error {n})".
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "result.h"

namespace pax::os {

// Size and last modification second (0 when before 1970) of the file at `path`,
// following symlinks.
struct FileMeta {
  std::uint64_t size = 0;
  std::uint64_t mtime_s = 0;
};
vel::Result<FileMeta> file_meta(const std::filesystem::path& path);

// The whole content of a regular file; anything else (a folder, a FIFO, a device)
// fails without being waited on.
vel::Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);
// Creates or truncates `path` and writes all of `bytes`.
vel::Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// Renames `from` onto `to`, replacing a file there.
vel::Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
vel::Status remove_file(const std::filesystem::path& path);
// Creates `dir` and every missing ancestor.
vel::Status create_dirs(const std::filesystem::path& dir);
// Gives `target` the permission bits of `model`.
vel::Status copy_mode(const std::filesystem::path& model, const std::filesystem::path& target);

// An open folder that writes cannot leave. Files are made in it without following a
// link at their name, and a folder below it is entered only when it, links followed,
// still lies inside the root the first folder was opened as. Links that stay inside
// keep working; the root itself may be a link to anywhere.
class Folder {
 public:
  // Opens `root`, first creating it and its missing ancestors when `create`.
  static vel::Result<Folder> open_root(const std::filesystem::path& root, bool create);
  // The folder `rel` below this one (same root), creating missing folders when
  // `create`. A link on the way that leads out of the root sets `escaped` and fails
  // with the text of ELOOP.
  vel::Result<Folder> open_below(const std::filesystem::path& rel, bool create,
                                 bool& escaped) const;
  // Creates `name` here holding `bytes`. Whatever has that name is removed first, so
  // neither a link nor a second name of a file is ever written through.
  vel::Status write_new_file(const std::filesystem::path& name,
                             std::span<const std::uint8_t> bytes) const;
  // Renames `from` onto `to`, both here, replacing a file (or link) at `to`.
  vel::Status rename(const std::filesystem::path& from, const std::filesystem::path& to) const;

  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

 private:
  Folder(int fd, std::string root) : fd_(fd), root_(std::move(root)) {}
  int fd_ = -1;
  std::string root_;  // the root's real path
};

// Full path of the running executable.
vel::Result<std::filesystem::path> executable_path();

// Starts `exe` with `args` (not counting its own name) in `cwd` (the current folder
// when empty) and returns without waiting. The child inherits no descriptor beyond
// standard input, output and error, and never lingers as a zombie of this process.
vel::Status start_process(const std::filesystem::path& exe, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd);

}  // namespace pax::os
