/*
 * Turns launcher.cfg and the command line into one of two runs: a headless update that leaves its
 * result in a file, or the window. The settings text is read from beside the executable and parsed
 * line by line into a config shared read-only. Both runs get that config and one fresh locked
 * state record, through which the update engine reports progress. Exceptions that escape either
 * run end in a message on stderr and status 101.
 */
#include "main.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <new>

#include "os_error.h"
#include "patch.h"
#include "paths.h"
#include "platform/os.h"
#include "unicode.h"
#include "window.h"

namespace pax {

std::string config_value(std::string_view settings, std::string_view key,
                         std::string_view fallback) {
  std::size_t start = 0;
  // After a final newline `start` equals size(): substr then gives an empty last line instead of
  // throwing, and the loop breaks.
  while (start <= settings.size()) {
    std::size_t end = settings.find('\n', start);
    if (end == std::string_view::npos) end = settings.size();
    std::string_view line = settings.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The first match decides, even with an empty value: "base \nbase x" gives the fallback. An
    // indented key does not match.
    if (line.starts_with(key)) {
      const std::string_view value = vel::ui::trim_white_space(line.substr(key.size()));
      return std::string(value.empty() ? fallback : value);
    }
    if (end == settings.size()) break;
    start = end + 1;
  }
  return std::string(fallback);
}

std::string settings_text(std::string bytes) {
  // One invalid byte drops the whole text, so base and channel both take their defaults.
  return vel::ui::is_valid_utf8(bytes) ? bytes : std::string();
}

LauncherConfig make_config(std::string_view settings, std::filesystem::path dir) {
  LauncherConfig config;
  config.base = config_value(settings, "base ", BUILTIN_BASE);
  config.channel = config_value(settings, "channel ", DEFAULT_CHANNEL);
  config.dir = std::move(dir);
  return config;
}

std::optional<std::string> check_output_path(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--check") continue;
    // The next argument is taken as it stands, even if it looks like a switch.
    return i + 1 < args.size() ? args[i + 1] : std::string("check.txt");
  }
  return std::nullopt;
}

void run_check(const SharedConfig& config, const SharedState& state,
               const std::filesystem::path& output) {
  const auto start = std::chrono::steady_clock::now();
  // Runs on the calling thread and without the self-update that update_worker does first.
  const UpdateOutcome outcome = run_update(*config, state);
  const auto ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count());
  std::string line;
  try {
    // A successful run ends with done set to total, so downloaded_bytes is the sum of the manifest
    // sizes of the fetched files: 100 and 50 print 150.
    const LauncherState copy = state->read();
    const auto join = [&line](std::initializer_list<std::string_view> parts) {
      std::size_t n = 0;
      for (const auto part : parts) n += part.size();
      line.reserve(n);  // one allocation: the version alone may be tens of MiB
      for (const auto part : parts) line += part;
    };
    if (outcome) {
      const Manifest& m = *outcome;
      join({"RESULT ok version=", m.version, " server=", m.server,
            " files=", std::to_string(m.files.size()),
            " downloaded_bytes=", std::to_string(copy.done), " ms=", std::to_string(ms), "\n"});
    } else {
      join({"RESULT error ", outcome.error(), "\n"});
    }
  } catch (const std::bad_alloc&) {
    line = "RESULT error อัปเดตไม่สำเร็จ: " + vel::os_error_text(ENOMEM) + "\n";
  }
  (void)os::write_file(output, {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
}

namespace {

std::filesystem::path launcher_dir() {
  const auto exe = os::executable_path();
  // With an empty folder, launcher.cfg is looked up relative to the current directory.
  if (!exe) return {};
  return exe->parent_path();
}

std::string read_settings(const std::filesystem::path& dir) {
  const auto bytes = os::read_file(dir / "launcher.cfg");
  if (!bytes) return {};
  return settings_text(std::string(bytes->begin(), bytes->end()));
}

int run(int argc, char** argv) {
  const std::filesystem::path dir = launcher_dir();
  const auto config = std::make_shared<const LauncherConfig>(make_config(read_settings(dir), dir));
  const SharedState state = make_shared_state();
  const std::vector<std::string> args(argv, argv + argc);
  if (const auto output = check_output_path(args)) {
    run_check(config, state, vel::utf8_path(*output));
    // A failed update also exits with 0; the outcome is told only by the RESULT line.
    return 0;
  }
  run_window(config, state);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pax-launcher: internal fault: %s\n", e.what());
  } catch (...) {
    std::fputs("pax-launcher: internal fault\n", stderr);
  }
  return 101;
}

}  // namespace pax
