// Start-up of the launcher: settings, the records shared with the update worker and
// the window, the command line and the headless check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pax {

// Used when launcher.cfg names no base.
inline constexpr std::string_view BUILTIN_BASE = "https://patch.tavrin.example/patch";
inline constexpr std::string_view DEFAULT_CHANNEL = "test";

// Read-only settings, built once at start-up.
struct LauncherConfig {
  std::string base;           // patch server base URL, used verbatim
  std::string channel;        // update channel, used verbatim
  std::filesystem::path dir;  // folder of the running executable; empty when unknown
};

// The progress record the update engine writes and the window shows. A default
// record is empty: it is what a poisoned lock gives; start-up uses `initial`.
struct LauncherState {
  std::string phase;  // check, self, download, ready, error
  std::string text;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string version;
  std::string server;

  static LauncherState initial() { return {"check", "กำลังเริ่ม…", 0, 0, {}, {}}; }
};

// A value behind a lock that a fault inside a writer poisons: later writers skip
// their write and readers get a default value.
template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  // Runs `fn(T&)` under the lock unless poisoned; returns whether it ran.
  template <class F>
  bool write(F&& fn) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    try {
      std::forward<F>(fn)(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }
  // A copy of the value; a default one when poisoned.
  T read() const {
    std::lock_guard lock(mutex_);
    return poisoned_ ? T{} : value_;
  }
  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

using SharedConfig = std::shared_ptr<const LauncherConfig>;
using SharedState = std::shared_ptr<Locked<LauncherState>>;
// Set after a self-update started the new build: the window then ends.
using QuitFlag = std::shared_ptr<Locked<bool>>;

// A shared record in its start-up state.
inline SharedState make_shared_state() {
  return std::make_shared<Locked<LauncherState>>(LauncherState::initial());
}

// The value of the first line of `settings` that begins with `key` (the key holds its
// trailing blank), trimmed of white space; `fallback` when that line gives none.
std::string config_value(std::string_view settings, std::string_view key,
                         std::string_view fallback);

// The text of launcher.cfg as read: empty unless it is valid UTF-8.
std::string settings_text(std::string bytes);

// The settings as main builds them from the text of launcher.cfg (empty when the file
// is missing, unreadable or not UTF-8).
LauncherConfig make_config(std::string_view settings, std::filesystem::path dir);

// The output path of the headless check: after the first argument that is exactly
// "--check", or "check.txt" when nothing follows; empty without the switch. The
// program's own name counts as an argument.
std::optional<std::string> check_output_path(const std::vector<std::string>& args);

// One headless update run; writes its RESULT line to `output`.
void run_check(const SharedConfig& config, const SharedState& state,
               const std::filesystem::path& output);

// The launcher with the process's command line; returns the exit status.
int main(int argc, char** argv);

}  // namespace pax
