#include "patch.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <new>
#include <thread>
#include <utility>

#include "os_error.h"
#include "paths.h"
#include "sha.h"
#include "unicode.h"

namespace pax {

namespace {

std::string last_component_text(const std::filesystem::path& path) {
  const std::u8string name = path.filename().u8string();
  std::string text(name.begin(), name.end());
  return vel::ui::is_valid_utf8(text) ? text : std::string();
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

void set_text(const SharedState& state, std::string text) {
  state->write([&](LauncherState& s) { s.text = std::move(text); });
}

// Size and second of the local file, with the unreadable defaults.
os::FileMeta local_meta(const std::filesystem::path& path) {
  const auto meta = os::file_meta(path);
  return meta ? *meta : os::FileMeta{UNKNOWN_SIZE, 0};
}

constexpr std::string_view UNREACHABLE = "ติดต่อเซิร์ฟเวอร์อัปเดตไม่ได้ — เช็กอินเทอร์เน็ตแล้วกดลองใหม่";
constexpr std::string_view LOST_CONNECTION = "เน็ตหลุดระหว่างโหลด: ";
constexpr std::string_view JSON_FAILURE = "Failed to read JSON: ";
constexpr std::string_view REFUSED = "รายการไฟล์ผิดรูป: ";
constexpr std::string_view FAULT = "อัปเดตไม่สำเร็จ: ";

std::string prefixed(std::string_view prefix, const std::string& text) {
  return std::string(prefix) + text;
}

std::string out_of_memory() { return vel::os_error_text(ENOMEM); }

std::string too_long(std::uint64_t limit) {
  return "body exceeds " + std::to_string(limit) + " bytes";
}

// A JSON document (manifest, launcher record), fetched and decoded; `Request` failures
// are the caller's to word. An answer whose body broke off or grew past its bound is a
// decoding failure; one that cannot be held in memory is a lost connection.
struct DocumentFailure {
  bool request_failed = false;
  std::string text;
};
template <class T>
using Document = vel::Result<T, DocumentFailure>;

template <class T, class Parse>
Document<T> fetch_document(net::HttpsClient& client, const std::string& url, Parse parse) {
  std::string body;
  bool no_memory = false;
  const auto failed = client.get(url, [&](std::span<const std::uint8_t> piece) {
    if (body.size() + piece.size() > MAX_DOCUMENT_BYTES) return too_long(MAX_DOCUMENT_BYTES);
    try {
      body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    } catch (const std::bad_alloc&) {
      no_memory = true;
      return out_of_memory();
    }
    return std::string();
  });
  if (!failed) {
    const net::GetError& e = failed.error();
    if (e.stage == net::GetError::Stage::Request) return vel::fail(DocumentFailure{true, e.text});
    if (e.timeout) return vel::fail(DocumentFailure{false, e.text});
    return vel::fail(
        DocumentFailure{false, prefixed(no_memory ? LOST_CONNECTION : JSON_FAILURE, e.text)});
  }
  try {
    auto decoded = parse(std::string_view(body));
    if (!decoded) return vel::fail(DocumentFailure{false, prefixed(JSON_FAILURE, decoded.error())});
    return std::move(*decoded);
  } catch (const std::bad_alloc&) {
    return vel::fail(DocumentFailure{false, prefixed(LOST_CONNECTION, out_of_memory())});
  }
}

// A fault must not take the process down, and the page must be able to re-check.
void worker_fault(const SharedState& state, const std::string& what) {
  try {
    state->write([&](LauncherState& s) {
      s.phase = "error";
      s.text = prefixed(FAULT, what);
    });
  } catch (...) {
  }
}

}  // namespace

std::optional<std::string> file_sha256(const std::filesystem::path& path) {
  try {
    const auto bytes = os::read_file(path);
    if (!bytes) return std::nullopt;
    return vel::digest_hex(vel::sha256(*bytes));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

bool path_allowed(std::string_view p) {
  if (p.empty() || p.find("..") != std::string_view::npos) return false;
  // The OS call would cut a name at a NUL and write a file under a shorter one.
  if (vel::has_control_character(p)) return false;
  if (p.front() == '/' || p.front() == '\\') return false;
  if (p.find(':') != std::string_view::npos) return false;
  bool only_dots = true;
  std::string_view last;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = p.find_first_of("/\\", start);
    last = p.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!last.empty() && last != ".") only_dots = false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // A path ending in a separator or "." names a folder, and its twin would land beside it.
  return !only_dots && !last.empty() && last != ".";
}

std::filesystem::path game_file(const std::filesystem::path& game_dir, std::string_view p) {
  std::string local(p);
  for (char& c : local)
    if (c == '\\') c = '/';
  return game_dir / vel::utf8_path(local);
}

std::filesystem::path twin_path(const std::filesystem::path& target, std::string_view ext) {
  std::u8string name = target.filename().u8string();
  const std::size_t dot = name.rfind(u8'.');
  if (dot != std::u8string::npos && dot != 0) name.resize(dot);
  name += u8'.';
  name.append(ext.begin(), ext.end());
  return target.parent_path() / std::filesystem::path(name);
}

LocalCheck check_local_files(const std::filesystem::path& game_dir,
                             const std::vector<FileEntry>& files, UpdateCache& cache) {
  LocalCheck out;
  for (const FileEntry& e : files) {
    if (!path_allowed(e.p)) {
      out.refused = e.p;
      return out;
    }
    const std::filesystem::path target = game_file(game_dir, e.p);
    const os::FileMeta meta = local_meta(target);
    std::optional<std::string> digest;
    // A missing file is never current, not even through a cache entry claiming the unknown size.
    if (meta.size == UNKNOWN_SIZE) {
    } else if (const auto hit = cache.find(e.p); hit != cache.end() &&
                                                 hit->second.size == meta.size &&
                                                 hit->second.mtime == meta.mtime_s) {
      digest = hit->second.digest;
    } else if (meta.size == e.s) {
      digest = file_sha256(target);
    }
    if (!digest) {
      out.fetch.push_back(e);
      continue;
    }
    const bool current = *digest == e.h;
    cache[e.p] = CacheEntry{meta.size, meta.mtime_s, std::move(*digest)};
    if (!current) out.fetch.push_back(e);
  }
  return out;
}

std::string write_error(const std::string& os_text) { return "เขียนไฟล์ไม่ได้: " + os_text; }
std::string replace_error(const std::string& os_text) {
  return "แทนไฟล์ไม่ได้ (เกมเปิดค้างอยู่ไหม?): " + os_text;
}

namespace {

// write_atomic below a root already open; `rel` is the target's path below it.
vel::Status write_below(const os::Folder& root, const std::filesystem::path& rel,
                        std::span<const std::uint8_t> bytes) {
  bool escaped = false;
  auto folder = root.open_below(rel.parent_path(), true, escaped);
  if (!folder) return vel::fail(escaped ? write_error(folder.error()) : folder.error());
  const std::filesystem::path name = rel.filename();
  std::filesystem::path twin = twin_path(name, "paxdl");
  // A target with the twin's own extension would be its own twin, truncated in place.
  if (twin == name) twin += ".paxdl";
  if (const auto wrote = folder->write_new_file(twin, bytes); !wrote)
    return vel::fail(write_error(wrote.error()));
  if (const auto moved = folder->rename(twin, name); !moved)
    return vel::fail(replace_error(moved.error()));
  return {};
}

}  // namespace

vel::Status write_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                         const std::filesystem::path& root) {
  const auto top = os::Folder::open_root(root, true);
  if (!top) return vel::fail(top.error());
  return write_below(*top, target.lexically_relative(root), bytes);
}

std::uint64_t game_file_limit(std::uint64_t manifest_size) {
  return saturating_add(manifest_size, saturating_add(manifest_size / 8, 1u << 20));
}

Download download_verified(net::HttpsClient& client, const std::string& url,
                           std::string_view expected, const std::filesystem::path& target,
                           const SharedState* state, std::uint64_t limit,
                           const std::function<void()>& tick) {
  std::vector<std::uint8_t> body;
  const auto take = [&](std::span<const std::uint8_t> piece) {
    if (piece.size() > limit - body.size()) return too_long(limit);
    try {
      body.insert(body.end(), piece.begin(), piece.end());
    } catch (const std::bad_alloc&) {
      return out_of_memory();
    }
    if (state)
      (*state)->write([&](LauncherState& s) { s.done = saturating_add(s.done, piece.size()); });
    return std::string();
  };
  const auto failed = client.get(url, take, tick);
  if (!failed) {
    const net::GetError& e = failed.error();
    if (e.stage == net::GetError::Stage::Request)
      return vel::fail("โหลด " + url + " ไม่ได้: " + e.text);
    return vel::fail(prefixed(LOST_CONNECTION, e.text));
  }
  std::string digest;
  try {
    digest = vel::digest_hex(vel::sha256(body));  // hashing copies the body once more
  } catch (const std::bad_alloc&) {
    return vel::fail(prefixed(LOST_CONNECTION, out_of_memory()));
  }
  if (digest != expected)
    return vel::fail("ไฟล์ที่โหลดมาไม่ครบ (" + last_component_text(target) + ") — ลองใหม่");
  return body;
}

namespace {

UpdateOutcome run_update_steps(const LauncherConfig& config, const SharedState& state);

}  // namespace

UpdateOutcome run_update(const LauncherConfig& config, const SharedState& state) {
  // The steps that can need much memory (bodies, the cache) fail on their own terms;
  // running out anywhere else still ends only this run.
  try {
    return run_update_steps(config, state);
  } catch (const std::bad_alloc&) {
    return vel::fail(prefixed(FAULT, out_of_memory()));
  }
}

namespace {

// Writes the cache at most about once a second while files are installed or fetched,
// and on every way out once something was installed (a failed run keeps what it
// installed).
class CacheWriter {
 public:
  CacheWriter(const std::filesystem::path& path, const UpdateCache& cache)
      : path_(path), cache_(cache), last_(std::chrono::steady_clock::now()) {}
  ~CacheWriter() {
    try {
      if (dirty_) write();
    } catch (...) {  // leaving through a fault: the cache is only worth a try
    }
  }
  CacheWriter(const CacheWriter&) = delete;
  CacheWriter& operator=(const CacheWriter&) = delete;

  void installed() {
    dirty_ = true;
    due();
  }
  // Also called while a download runs, so that a slow one holds nothing back for long.
  void due() {
    if (dirty_ && std::chrono::steady_clock::now() - last_ >= std::chrono::seconds(1)) write();
  }
  void write() {
    dirty_ = false;
    (void)write_cache(path_, cache_);  // a failure to write costs only time
    last_ = std::chrono::steady_clock::now();
  }

 private:
  const std::filesystem::path& path_;
  const UpdateCache& cache_;
  std::chrono::steady_clock::time_point last_;
  bool dirty_ = false;
};

UpdateOutcome run_update_steps(const LauncherConfig& config, const SharedState& state) {
  state->write([](LauncherState& s) {
    s.phase = "check";
    s.text = "กำลังตรวจไฟล์เกม…";
  });
  net::HttpsClient client(net::trust_anchors());
  auto fetched =
      fetch_document<Manifest>(client, manifest_url(config.base, config.channel), parse_manifest);
  if (!fetched) {
    if (fetched.error().request_failed) return vel::fail(std::string(UNREACHABLE));
    return vel::fail(std::move(fetched).take_error().text);
  }
  Manifest manifest = std::move(*fetched);
  // Both reach line-based outputs: a line break would forge a line there.
  if (vel::has_control_character(manifest.version))
    return vel::fail(std::string(REFUSED) + "version");
  if (vel::has_control_character(manifest.server))
    return vel::fail(std::string(REFUSED) + "server");

  const std::filesystem::path game_dir = config.dir / "game";
  const std::filesystem::path cache_path = game_dir / ".state.json";
  UpdateCache cache = read_cache(cache_path);

  LocalCheck check = check_local_files(game_dir, manifest.files, cache);
  if (check.refused) return vel::fail(std::string(REFUSED) + *check.refused);

  const std::size_t n = check.fetch.size();
  std::uint64_t total = 0;
  for (const FileEntry& e : check.fetch) total = saturating_add(total, e.s);
  state->write([&](LauncherState& s) {
    s.phase = "download";
    s.done = 0;
    s.total = total;
    s.text = n > 0 ? "กำลังโหลด " + std::to_string(n) + " ไฟล์" : "ไฟล์เกมเป็นรุ่นล่าสุดแล้ว";
  });

  // Rewriting the whole cache after every file would make an install quadratic in its
  // file count. A killed run loses at most the entries of about the last second: the
  // next run finds those files by hashing them, not by fetching them again.
  CacheWriter writer{cache_path, cache};
  std::optional<os::Folder> game_root;
  for (std::size_t i = 0; i < n; ++i) {
    const FileEntry& e = check.fetch[i];
    set_text(state, "กำลังโหลด " + std::to_string(i + 1) + "/" + std::to_string(n) + " · " + e.p);
    const std::filesystem::path target = game_file(game_dir, e.p);
    const std::string url = file_url(config.base, config.channel, e.p);
    Download got = download_verified(client, url, e.h, target, &state, game_file_limit(e.s),
                                     [&] { writer.due(); });
    if (!got) return vel::fail(std::move(got).take_error());
    if (!game_root) {  // opened once the first file is to be written, and kept
      auto top = os::Folder::open_root(game_dir, true);
      if (!top) return vel::fail(std::move(top).take_error());
      game_root = std::move(*top);
    }
    if (const auto wrote = write_below(*game_root, target.lexically_relative(game_dir), *got);
        !wrote)
      return vel::fail(wrote.error());
    cache[e.p] = CacheEntry{e.s, local_meta(target).mtime_s, e.h};
    writer.installed();
  }
  writer.write();

  state->write([&](LauncherState& s) {
    s.phase = "ready";
    s.text = "พร้อมเล่น";
    s.version = manifest.version;
    s.server = manifest.server;
    s.done = s.total;
  });
  return manifest;
}

}  // namespace

vel::Status restore_old_exe(const std::filesystem::path& old_twin,
                            const std::filesystem::path& exe) {
  return os::rename_file(old_twin, exe);
}

SelfUpdate self_update(const LauncherConfig& config, const SharedState& state) {
  const auto exe = os::executable_path();
  if (!exe) return {SelfUpdate::Kind::Failed, exe.error()};
  return self_update(config, state, *exe);
}

SelfUpdate self_update(const LauncherConfig& config, const SharedState& state,
                       const std::filesystem::path& exe) {
  const auto failed = [](std::string text) {
    return SelfUpdate{SelfUpdate::Kind::Failed, std::move(text)};
  };
  const std::filesystem::path old_twin = twin_path(exe, "old");
  const std::filesystem::path new_build = twin_path(exe, "new");
  (void)os::remove_file(old_twin);

  net::HttpsClient client(net::trust_anchors());
  auto fetched =
      fetch_document<LauncherInfo>(client, launcher_info_url(config.base), parse_launcher_info);
  // Without a usable answer the server simply offers no self-update.
  if (!fetched) {
    if (fetched.error().request_failed) return {};
    return failed(std::move(fetched).take_error().text);
  }
  const LauncherInfo& info = *fetched;
  if (const auto running = file_sha256(exe); running && *running == info.sha256) return {};

  state->write([](LauncherState& s) {
    s.phase = "self";
    s.text = "กำลังอัปเดตตัวเปิดเกม…";
  });
  Download got = download_verified(client, launcher_build_url(config.base, info.file), info.sha256,
                                   new_build, nullptr, MAX_BUILD_BYTES);
  if (!got) return failed(std::move(got).take_error());
  if (const auto wrote = write_atomic(new_build, *got, new_build.parent_path()); !wrote)
    return failed(wrote.error());
  std::vector<std::uint8_t>().swap(*got);  // the build is on disk now
  // A freshly written file is not executable until it has the running build's mode.
  if (const auto mode = os::copy_mode(exe, new_build); !mode) return failed(mode.error());
  if (const auto moved = os::rename_file(exe, old_twin); !moved) return failed(moved.error());
  if (const auto moved = os::rename_file(new_build, exe); !moved) {
    (void)restore_old_exe(old_twin, exe);
    return failed(moved.error());
  }
  if (const auto started = os::start_process(exe, {}, config.dir); !started)
    return failed(started.error());
  return {SelfUpdate::Kind::Relaunched, {}};
}

void update_worker(const SharedConfig& config, const SharedState& state, const QuitFlag& quit,
                   const std::filesystem::path& exe) {
  try {
    const SelfUpdate self =
        exe.empty() ? self_update(*config, state) : self_update(*config, state, exe);
    if (self.kind == SelfUpdate::Kind::Relaunched) {
      quit->write([](bool& q) { q = true; });
      return;
    }
    if (self.kind == SelfUpdate::Kind::Failed)
      set_text(state, "อัปเดตตัวเปิดเกมไม่สำเร็จ (" + self.error + ") — ใช้ตัวเดิมต่อ");
    UpdateOutcome run = run_update(*config, state);
    if (!run) {
      state->write([&](LauncherState& s) {
        s.phase = "error";
        s.text = std::move(run).take_error();
      });
    }
  } catch (const std::bad_alloc&) {
    worker_fault(state, out_of_memory());
  } catch (const std::exception& e) {
    worker_fault(state, e.what());
  } catch (...) {
    worker_fault(state, "unknown fault");
  }
}

void spawn_update_worker(SharedConfig config, SharedState state, QuitFlag quit) {
  std::thread([config = std::move(config), state = std::move(state), quit = std::move(quit)] {
    update_worker(config, state, quit);
  }).detach();
}

}  // namespace pax
