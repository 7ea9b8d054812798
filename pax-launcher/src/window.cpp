#include "window.h"

#include <algorithm>
#include <system_error>

#include "embed/launcher_page.h"
#include "json.h"
#include "patch.h"
#include "platform/process.h"
#include "unicode.h"

namespace pax {

std::string_view launcher_page() {
  const auto bytes = vel::embedded::launcher_page();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void present_frame(const std::uint8_t* rgba, std::size_t pixels, std::uint32_t* out) {
  // 4113 / 2^20 and 8225 / 2^21 stand in for 1/255 closely enough for 8-bit values.
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = rgba + i * 4;
    const std::uint32_t ia = 255u - p[3];
    const std::uint32_t r = std::min<std::uint32_t>(255u, p[0] + ((13u * ia * 4113u) >> 20));
    const std::uint32_t g = std::min<std::uint32_t>(255u, p[1] + ((16u * ia * 4113u) >> 20));
    const std::uint32_t b = std::min<std::uint32_t>(255u, p[2] + ((23u * ia * 8225u) >> 21));
    out[i] = r << 16 | g << 8 | b;
  }
}

std::string state_payload(const LauncherState& state, std::string_view channel) {
  std::string out;
  out.reserve(128 + state.text.size() + state.server.size());
  out += "{\"channel\":";
  json::append_string(out, channel == "test" ? std::string_view("ทดสอบ") : channel);
  out += ",\"done\":";
  out += std::to_string(state.done);
  out += ",\"phase\":";
  json::append_string(out, state.phase);
  out += ",\"server\":";
  json::append_string(out, state.server);
  out += ",\"text\":";
  json::append_string(out, state.text);
  out += ",\"total\":";
  out += std::to_string(state.total);
  out += ",\"version\":";
  json::append_string(out, state.version);
  out += '}';
  return out;
}

std::optional<std::string> publish_state(const LauncherState& frame_copy, std::string_view channel,
                                         std::string& last) {
  std::string payload = state_payload(frame_copy, channel);
  if (payload == last) return std::nullopt;
  last = payload;
  return payload;
}

std::string login_name(std::string_view content) {
  if (!vel::ui::is_valid_utf8(content)) return {};
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("name ")) return std::string(vel::ui::trim_white_space(line.substr(5)));
    start = end + 1;
  }
  return {};
}

std::string login_text(std::string_view server, std::string_view name) {
  std::string out = "server ";
  out += server;
  out += "\nname ";
  out += name;
  out += '\n';
  return out;
}

std::filesystem::path game_dir(const LauncherConfig& config) { return config.dir / "game"; }

PageHost make_page_host(SharedConfig config, SharedState progress, QuitFlag quit) {
  PageHost host{config, progress, quit, {}, {}, {}};
  host.spawn_worker = [config, progress, quit] { spawn_update_worker(config, progress, quit); };
  host.start_process = [](const std::filesystem::path& exe, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd) { return os::start_process(exe, args, cwd); };
  host.find_program = [](std::string_view name) { return process::find_program(name); };
  return host;
}

bool start_game(PageHost& host, std::string_view server) {
  std::error_code ec;
  std::filesystem::path game = std::filesystem::absolute(game_dir(*host.config), ec);
  if (ec) game = game_dir(*host.config);
  const std::filesystem::path login = game / "data" / "characters" / "login.txt";

  std::string name;
  if (const auto bytes = os::read_file(login))
    name = login_name(std::string_view(reinterpret_cast<const char*>(bytes.value->data()), bytes.value->size()));
  (void)os::create_dirs(login.parent_path());
  const std::string text = login_text(server, name);
  (void)os::write_file(login, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});

  const os::Status started = host.start_process(game / "vel-game.exe", {"--server", std::string(server)}, game);
  if (started) return true;
  (void)host.progress->write([&](LauncherState& s) {
    s.phase = "error";
    s.text = "เปิดเกมไม่ได้: " + started.error;
  });
  return false;
}

namespace {

void retry(PageHost& host) {
  bool start = false;
  (void)host.progress->write([&](LauncherState& s) {
    if (s.phase != "ready" && s.phase != "error") return;
    s.phase = "check";
    start = true;
  });
  if (start) host.spawn_worker();
}

void open_web_site(PageHost& host) {
  const std::filesystem::path opener = host.find_program(kWebOpener);
  if (opener.empty()) return;
  (void)host.start_process(opener, {std::string(kWebSite)}, {});
}

}  // namespace

bool handle_page_message(PageHost& host, std::string_view message, const LauncherState& frame_copy) {
  const std::string_view name = message.substr(0, message.find('\n'));
  if (name == "play") return start_game(host, frame_copy.server);
  if (name == "retry") retry(host);
  if (name == "web") open_web_site(host);
  return false;
}

}  // namespace pax
