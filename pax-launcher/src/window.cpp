#include "window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <system_error>

#include "embed/launcher_page.h"
#include "font/builtin_fonts.h"
#include "gfx/framebuffer.h"
#include "host/ui.h"
#include "json.h"
#include "patch.h"
#include "platform/process.h"
#include "platform/window_sdl.h"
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

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "pax-launcher: internal fault: %s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(101);
}

void present_into(const vel::ui::Framebuffer& frame, std::uint32_t* out, int width, int height, int pitch) {
  const auto fw = static_cast<int>(std::min<std::uint64_t>(frame.width(), static_cast<std::uint64_t>(width)));
  const auto fh = static_cast<int>(std::min<std::uint64_t>(frame.height(), static_cast<std::uint64_t>(height)));
  const std::uint8_t* px = frame.pixels().data();
  if (fw == width && pitch == width && static_cast<std::uint64_t>(width) == frame.width()) {
    present_frame(px, static_cast<std::size_t>(width) * static_cast<std::size_t>(fh), out);
  } else {
    for (int y = 0; y < fh; ++y)
      present_frame(px + static_cast<std::size_t>(y) * frame.width() * 4, static_cast<std::size_t>(fw),
                    out + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch));
  }
  // Whatever the frame does not cover shows the page background.
  for (int y = 0; y < height; ++y)
    for (int x = y < fh ? fw : 0; x < width; ++x) out[static_cast<std::size_t>(y) * pitch + x] = kPageBackground;
}

// The part of the app that exists once the window is open.
struct Running {
  std::unique_ptr<vel::ui::Ui> ui;
  std::string last_state_json;
  std::chrono::steady_clock::time_point started;
  std::unique_ptr<platform::SdlWindow> window;
  float pointer_x = 0.0f, pointer_y = 0.0f;
  std::uint32_t buttons = 0;
};

class LauncherApp {
 public:
  LauncherApp(SharedConfig config, SharedState progress, QuitFlag quit)
      : host_(make_page_host(std::move(config), std::move(progress), std::move(quit))) {}

  bool ended() const { return ended_; }
  platform::SdlWindow& window() { return *running_->window; }

  void resumed() {
    if (running_) return;
    auto window = platform::SdlWindow::open(kWindowTitle, kWindowWidth, kWindowHeight);
    if (!window) fatal(window.error());
    auto ui = vel::ui::Ui::create(vel::ui::builtin_font_files());
    if (!ui) fatal("fonts: " + vel::ui::debug_text(ui.error()));
    (*ui)->load_html(launcher_page());
    running_ = Running{std::move(*ui), {}, std::chrono::steady_clock::now(), std::move(*window)};
    host_.spawn_worker();
  }

  void event(const platform::WindowEvent& e) {
    using Kind = platform::WindowEvent::Kind;
    if (e.kind == Kind::Close) {
      ended_ = true;
      return;
    }
    if (!running_) return;
    Running& r = *running_;
    if (e.kind == Kind::Motion) {
      r.pointer_x = e.x;
      r.pointer_y = e.y;
    } else if (e.button == platform::WindowEvent::Button::Left) {
      r.buttons = e.pressed ? 1 : 0;
    } else {
      return;  // right, middle and other buttons never reach the page
    }
    (void)r.ui->pointer(r.pointer_x, r.pointer_y, r.buttons);
  }

  void about_to_wait() {
    bool quit = false;
    if (!host_.quit->write([&](bool& q) { quit = q; })) fatal("quit flag lock poisoned");
    if (quit) {
      ended_ = true;
      return;
    }
    if (running_) redraw();
  }

  void redraw() {
    Running& r = *running_;
    const LauncherState copy = host_.progress->read();
    if (auto payload = publish_state(copy, host_.config->channel, r.last_state_json))
      (void)r.ui->host_call("state", *payload);

    std::deque<std::string> messages;
    messages.swap(r.ui->messages);
    for (const std::string& m : messages)
      if (handle_page_message(host_, m, copy)) ended_ = true;

    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - r.started;
    (void)r.ui->tick(elapsed.count());

    int width = 1, height = 1;
    r.window->client_size(width, height);
    r.ui->scale = static_cast<float>(height) / kPageHeight;
    (void)r.ui->render(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));

    int pitch = 0;
    std::uint32_t* out = r.window->buffer(width, height, pitch);
    if (!out) return;
    present_into(r.ui->frame, out, width, height, pitch);
    (void)r.window->present();
  }

  // Ends the window first so a closing launcher disappears at once.
  void drop() { running_.reset(); }

 private:
  PageHost host_;
  std::optional<Running> running_;
  bool ended_ = false;
};

}  // namespace

void run_window(SharedConfig config, SharedState progress) {
  try {
    LauncherApp app(std::move(config), std::move(progress), std::make_shared<Locked<bool>>(false));
    app.resumed();
    auto wake = std::chrono::steady_clock::now();
    while (!app.ended()) {
      for (const platform::WindowEvent& e : app.window().wait_events(wake)) {
        app.event(e);
        if (app.ended()) break;
      }
      if (app.ended()) break;
      app.about_to_wait();
      wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWakeIntervalMs);
    }
    app.drop();
  } catch (const std::exception& e) {
    fatal(e.what());
  } catch (...) {
    fatal("unknown fault");
  }
  // A worker may still be inside a download: static destructors must not run under it.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace pax
