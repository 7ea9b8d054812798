// The launcher window: the built-in page, frame presentation, the progress record as
// the page sees it and the messages the page sends back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main.h"
#include "platform/os.h"

namespace pax {

// The page the window shows, built into the program.
std::string_view launcher_page();

inline constexpr int WINDOW_WIDTH = 960;
inline constexpr int WINDOW_HEIGHT = 560;
inline constexpr float PAGE_HEIGHT = 560.0f;
inline constexpr const char* WINDOW_TITLE = "Tavrin";
inline constexpr int WAKE_INTERVAL_MS = 33;
inline constexpr std::uint32_t PAGE_BACKGROUND = 0x0D1017;
// The game's web site, opened by the page's web link.
inline constexpr std::string_view WEB_SITE = "https://www.tavrin.example/";
inline constexpr std::string_view WEB_OPENER = "xdg-open";

// Composites `pixels` premultiplied RGBA pixels over the page background #0d1017 into
// 0x00RRGGBB values; `out` holds at least `pixels` values.
void present_frame(const std::uint8_t* rgba, std::size_t pixels, std::uint32_t* out);

// The compact `state` payload: keys in byte order; the channel "test" is shown as
// "ทดสอบ".
std::string state_payload(const LauncherState& state, std::string_view channel);

// The payload to hand the page when it differs from `last` (which then takes it);
// empty when the page already has it.
std::optional<std::string> publish_state(const LauncherState& frame_copy, std::string_view channel,
                                         std::string& last);

// The player name kept from a login file's bytes: the rest of the first "name " line,
// trimmed; "" when no line qualifies or the bytes are not UTF-8.
std::string login_name(std::string_view content);
// The whole new login file.
std::string login_text(std::string_view server, std::string_view name);

// What page messages act on. The defaults start real processes and workers; tests
// put their own in.
struct PageHost {
  SharedConfig config;
  SharedState progress;
  QuitFlag quit;
  std::function<void()> spawn_worker;
  std::function<vel::Status(const std::filesystem::path& exe, const std::vector<std::string>& args,
                            const std::filesystem::path& cwd)>
      start_process;
  // Finds a program on PATH; empty when there is none.
  std::function<std::filesystem::path(std::string_view name)> find_program;
};
PageHost make_page_host(SharedConfig config, SharedState progress, QuitFlag quit);

// The game folder under the launcher's folder.
std::filesystem::path game_dir(const LauncherConfig& config);

// Acts on one page message ("name\npayload" or a bare name). Returns true when the
// game started, so the window ends after this frame.
bool handle_page_message(PageHost& host, std::string_view message, const LauncherState& frame_copy);

// Rewrites the login file and starts the game; true when it started, else the
// progress record shows the failure.
bool start_game(PageHost& host, std::string_view server);

// Window mode: runs the launcher window and ends the process without static
// destructors (a worker may still be inside a download): status 0 when the window
// closed, the game started or a new build took over; status 101 with
// "pax-launcher: internal fault: {window|surface|fonts: …}" on stderr when the window
// cannot be made.
[[noreturn]] void run_window(SharedConfig config, SharedState progress);

}  // namespace pax
