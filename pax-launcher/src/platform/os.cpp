/*
 * Wraps the POSIX and Linux calls for reading, writing and moving files, for working in folders
 * confined to a root, and for starting a detached program. A Folder pairs a descriptor with the
 * real path of its root: open_root fixes both, open_below walks down from there one name at a
 * time, and write_new_file and rename act relative to the descriptor, so they still reach the same
 * folder after its path has been moved or replaced. start_process learns through a pipe whether
 * the new program really started.
 */
#include "platform/os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "os_error.h"

namespace pax::os {

namespace {

vel::Status errno_status(int err) { return vel::fail(vel::os_error_text(err)); }

// Writes all of `bytes` to `fd`, then closes it (also on failure).
vel::Status write_and_close(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    // write may take only part of the data: if 4 of 10 bytes go out, off becomes 4 and the next
    // call offers the remaining 6.
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, as close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return errno_status(err);
    }
    off += static_cast<std::size_t>(n);
  }
  // Some filesystems report a delayed write error only at close, so success is claimed only after
  // it.
  if (::close(fd) != 0) return errno_status(errno);
  return {};
}

// Marks every descriptor from 3 up close-on-exec. Runs between fork and exec, so
// only async-signal-safe calls.
void cloexec_all_above_stderr() {
  // The descriptors are marked rather than closed, so the error pipe of start_process still works
  // when execv fails. Where the kernel refuses this call, the loop below marks them one by one, up
  // to 1024 if the limit is unknown.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  const long max = ::sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (max > 0 ? max : 1024); ++fd)
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// Sends the errno as a raw int; a pipe write this small is never split, so the parent reads a
// whole int or nothing. _exit skips exit handlers and stdio buffers that fork copied from the
// parent.
void report_and_exit(int fd, int err) {
  [[maybe_unused]] const ssize_t n = ::write(fd, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

vel::Result<FileMeta> file_meta(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return vel::fail(vel::os_error_text(errno));
  FileMeta meta;
  meta.size = static_cast<std::uint64_t>(st.st_size);
  // A negative time would wrap to a huge number when made unsigned.
  meta.mtime_s = st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
  return meta;
}

vel::Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return vel::fail(vel::os_error_text(errno));
  struct stat st {};
  // Asks the descriptor rather than the path, so the file checked is the one that gets read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return vel::fail(vel::os_error_text(err));
  }
  std::vector<std::uint8_t> bytes;
  int err = 0;
  try {
    // The size is only a hint: a file may grow meanwhile, and many under /proc report 0. The loop
    // relies on read returning 0 instead.
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::size_t used = 0;
    for (;;) {
      // Keeps at least 64 KiB free for each read. With full reads, a file of 100000 bytes grows
      // the vector to 65536, 131072 and 165536; the last read returns 0 and the size is cut back
      // to 100000.
      if (bytes.size() - used < 65536) bytes.resize(used + 65536);
      const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = errno;
        break;
      }
      if (n == 0) {
        bytes.resize(used);
        break;
      }
      used += static_cast<std::size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    // Caught here so that the descriptor is still closed below.
    err = ENOMEM;
  }
  ::close(fd);
  if (err != 0) return vel::fail(vel::os_error_text(err));
  return bytes;
}

// Truncation comes first, so a failure midway leaves a partial file. The mode 0666, less the
// umask, applies only to a file created here; an existing one keeps its own.
vel::Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno_status(errno);
  return write_and_close(fd, bytes);
}

// Readers of `to` see either the old or the new file. Between two filesystems this fails with
// EXDEV; nothing is copied.
vel::Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_status(errno);
  return {};
}

vel::Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return errno_status(errno);
  return {};
}

vel::Status create_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return errno_status(ec.value());
  return {};
}

vel::Status copy_mode(const std::filesystem::path& model, const std::filesystem::path& target) {
  struct stat st {};
  if (::stat(model.c_str(), &st) != 0) return errno_status(errno);
  // The mask drops the file type and keeps setuid, setgid and sticky bits: 0100755 becomes 0755.
  if (::chmod(target.c_str(), st.st_mode & 07777) != 0) return errno_status(errno);
  return {};
}

namespace {

// The path an open descriptor stands for now.
std::optional<std::string> fd_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long path without an error, so a result that fills the buffer may be
    // incomplete. A path of 300 characters fills 256, then fits in 512.
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// Compares whole names: with root /a/b, both /a/b and /a/b/c are inside but /a/bc is not. The
// ends_with case serves the root "/". Both arguments must be real paths, as fd_path returns them.
bool inside(const std::string& path, const std::string& root) {
  if (!path.starts_with(root)) return false;
  return path.size() == root.size() || root.ends_with('/') || path[root.size()] == '/';
}

}  // namespace

// -1 marks a moved-from Folder, whose destructor then closes nothing.
Folder::Folder(Folder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), root_(std::move(other.root_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    root_ = std::move(other.root_);
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

vel::Result<Folder> Folder::open_root(const std::filesystem::path& root, bool create) {
  if (create) {
    if (const auto made = create_dirs(root); !made) return vel::fail(made.error());
  }
  const int fd = ::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return vel::fail(vel::os_error_text(errno));
  // Taken from the open descriptor, so links in `root` are already resolved and later comparisons
  // in open_below are between real paths.
  auto real = fd_path(fd);
  if (!real) {
    const int err = errno;
    ::close(fd);
    return vel::fail(vel::os_error_text(err));
  }
  return Folder(fd, std::move(*real));
}

// Walks `rel` from a duplicate descriptor, so this Folder stays as it is. Each name is first
// opened without following links; only if that fails is a link followed, and the folder reached is
// judged by the path of its open descriptor, so what was checked is what gets used. With root /r,
// a link to /r/b is entered, while one to /etc sets `escaped`.
vel::Result<Folder> Folder::open_below(const std::filesystem::path& rel, bool create,
                                       bool& escaped) const {
  escaped = false;
  vel::Result<Folder> here = Folder(::dup(fd_), root_);
  if (here->fd_ < 0) return vel::fail(vel::os_error_text(errno));
  for (const auto& part : rel) {
    if (part.empty() || part == ".") continue;
    // Refused even where it would stay inside, as in a/../b.
    if (part == "..") {
      escaped = true;
      return vel::fail(vel::os_error_text(ELOOP));
    }
    const int cur = here->fd_;
    constexpr int DIR_OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // A folder that is no link lies inside, as its parent does.
    int next = ::openat(cur, part.c_str(), DIR_OPEN_FLAGS | O_NOFOLLOW);
    // EEXIST means that something has taken the name since the first open; the second open finds
    // out what.
    if (next < 0 && errno == ENOENT && create) {
      // mkdirat makes the name itself, never the target of a link found there.
      if (::mkdirat(cur, part.c_str(), 0777) != 0 && errno != EEXIST)
        return vel::fail(vel::os_error_text(errno));
      next = ::openat(cur, part.c_str(), DIR_OPEN_FLAGS | O_NOFOLLOW);
    }
    if (next >= 0) {
      *here = Folder(next, root_);
      continue;
    }
    // A link, or no folder at all: follow it and see where it leads.
    next = ::openat(cur, part.c_str(), DIR_OPEN_FLAGS);
    // A link to a missing target ends here with ENOENT even when `create` is set: nothing is made
    // at the far end of a link.
    if (next < 0) return vel::fail(vel::os_error_text(errno));
    // Owns the descriptor from here on, so the early returns below close it.
    Folder entered(next, root_);
    const auto real = fd_path(next);
    if (!real) return vel::fail(vel::os_error_text(errno));
    if (!inside(*real, root_)) {
      escaped = true;
      return vel::fail(vel::os_error_text(ELOOP));
    }
    *here = std::move(entered);
  }
  return here;
}

// O_EXCL refuses any existing name, even a dangling link, so the bytes go into a new file. After
// EEXIST the name is removed and the open tried once more; a name that reappears is an error, and
// so is a folder, which unlinkat won't remove here.
vel::Status Folder::write_new_file(const std::filesystem::path& name,
                                   std::span<const std::uint8_t> bytes) const {
  constexpr int NEW_FILE_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(fd_, name.c_str(), NEW_FILE_FLAGS, 0666);
  if (fd < 0 && errno == EEXIST) {
    if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) return errno_status(errno);
    fd = ::openat(fd_, name.c_str(), NEW_FILE_FLAGS, 0666);
  }
  if (fd < 0) return errno_status(errno);
  return write_and_close(fd, bytes);
}

vel::Status Folder::rename(const std::filesystem::path& from,
                           const std::filesystem::path& to) const {
  if (::renameat(fd_, from.c_str(), fd_, to.c_str()) != 0) return errno_status(errno);
  return {};
}

// Linux appends " (deleted)" to this path once the running file has been unlinked or replaced by a
// rename.
vel::Result<std::filesystem::path> executable_path() {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return vel::fail(vel::os_error_text(errno));
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return std::filesystem::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

vel::Status start_process(const std::filesystem::path& exe, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd) {
  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  std::string exe_s = exe.string();
  std::string cwd_s = cwd.string();
  // Points into exe_s and arg_copies, so neither may change before execv.
  std::vector<char*> argv;
  argv.push_back(exe_s.data());
  std::vector<std::string> arg_copies = args;
  for (auto& a : arg_copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipefd[2];
  // The close-on-exec flag is what signals success: a working execv closes the last write end and
  // the parent reads end of file.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return errno_status(errno);
  // Double fork: the intermediate child exits at once and is reaped here, so the
  // started process is adopted by init and never becomes our zombie.
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return errno_status(err);
  }
  if (pid == 0) {
    ::close(pipefd[0]);
    const pid_t g = ::fork();
    if (g < 0) report_and_exit(pipefd[1], errno);
    if (g > 0) ::_exit(0);
    // Comes before execv, so a relative `exe` is looked up from `cwd`.
    if (!cwd_s.empty() && ::chdir(cwd_s.c_str()) != 0) report_and_exit(pipefd[1], errno);
    cloexec_all_above_stderr();
    ::execv(exe_s.c_str(), argv.data());
    report_and_exit(pipefd[1], errno);
  }
  ::close(pipefd[1]);
  // The parent's own write end had to be closed first, or the read below would never see end of
  // file.
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  int child_err = 0;
  ssize_t n;
  do {
    n = ::read(pipefd[0], &child_err, sizeof child_err);
  } while (n < 0 && errno == EINTR);
  ::close(pipefd[0]);
  // A whole int is the errno of a failed fork, chdir or execv in a child; a successful execv
  // leaves n at 0.
  if (n == static_cast<ssize_t>(sizeof child_err)) return errno_status(child_err);
  return {};
}

}  // namespace pax::os
