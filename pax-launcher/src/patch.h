// The update engine: one update run over the game folder, the downloads it verifies,
// the worker thread that runs it in window mode, and the launcher's self-update.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main.h"
#include "platform/https.h"
#include "platform/os.h"
#include "records.h"
#include "result.h"

namespace pax {

// Each read of a response body asks for at most this many bytes.
inline constexpr std::size_t MAX_READ = 262'144;
// The size of a file whose metadata cannot be read.
inline constexpr std::uint64_t UNKNOWN_SIZE = UINT64_MAX;

// The largest bodies taken, as delivered (after gzip decoding); a longer one fails as
// a broken read before it can exhaust memory. JSON documents (manifest, launcher
// record):
inline constexpr std::uint64_t MAX_DOCUMENT_BYTES = 64u << 20;
// The launcher build:
inline constexpr std::uint64_t MAX_BUILD_BYTES = 256u << 20;
// A game file: its manifest size plus an eighth of it plus 1 MiB, so that a manifest
// size somewhat off still works.
std::uint64_t game_file_limit(std::uint64_t manifest_size);

// The digest text of the whole file, absent when it cannot be read.
std::optional<std::string> file_sha256(const std::filesystem::path& path);

// Whether a manifest path names a file strictly inside the game folder and holds no
// control character.
bool path_allowed(std::string_view p);
// The local file of manifest path `p`; a backslash acts as a separator.
std::filesystem::path game_file(const std::filesystem::path& game_dir, std::string_view p);
// `target` with its extension replaced by `ext` (appended when it has none).
std::filesystem::path twin_path(const std::filesystem::path& target, std::string_view ext);

// Files still to fetch after the local check, in manifest order, or the first
// refused path. Updates `cache` with every digest it learns.
struct LocalCheck {
  std::vector<FileEntry> fetch;
  std::optional<std::string> refused;
};
LocalCheck check_local_files(const std::filesystem::path& game_dir,
                             const std::vector<FileEntry>& files, UpdateCache& cache);

// The manifest of a successful run, or a ready-to-show failure text.
using UpdateOutcome = vel::Result<Manifest>;
UpdateOutcome run_update(const LauncherConfig& config, const SharedState& state);

// The whole body of `url` when its digest is `expected`; `target` only names the file
// in the mismatch text. With a state, every read adds its length to `done`. A body
// longer than `limit` bytes, or one that cannot be held in memory, is a broken read.
// `tick` is called often while the download runs (see HttpsClient::get).
using Download = vel::Result<std::vector<std::uint8_t>>;
Download download_verified(net::HttpsClient& client, const std::string& url,
                           std::string_view expected, const std::filesystem::path& target,
                           const SharedState* state, std::uint64_t limit,
                           const std::function<void()>& tick = {});

// Writes `bytes` to the "paxdl" twin of `target` (a target with that extension gets a
// second one, never itself), then moves it over `target`. `target` lies below `root`,
// and no write leaves `root`: a link at the twin is replaced, not followed, and a
// folder on the way that is a link leading out of `root` fails as a write error.
vel::Status write_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                         const std::filesystem::path& root);
std::string write_error(const std::string& os_text);
std::string replace_error(const std::string& os_text);

// Starts a detached worker thread running update_worker. A thread the system refuses
// is an internal fault: std::system_error reaches main, which ends with status 101.
void spawn_update_worker(SharedConfig config, SharedState state, QuitFlag quit);
// Self-update of `exe` (the running executable when empty), then the update run.
void update_worker(const SharedConfig& config, const SharedState& state, const QuitFlag& quit,
                   const std::filesystem::path& exe = {});

struct SelfUpdate {
  enum class Kind { Relaunched, NotRelaunched, Failed };
  Kind kind = Kind::NotRelaunched;
  std::string error;  // for Failed
};
// Replaces the running executable when the server offers another build, and starts it.
SelfUpdate self_update(const LauncherConfig& config, const SharedState& state);
// The same for the executable at `exe`.
SelfUpdate self_update(const LauncherConfig& config, const SharedState& state,
                       const std::filesystem::path& exe);
// Moves the old twin back onto the executable's path.
vel::Status restore_old_exe(const std::filesystem::path& old_twin,
                            const std::filesystem::path& exe);

}  // namespace pax
