/*
 * Runs the launcher window from opening to process exit. run_window alternates between waiting for
 * events and redrawing, with a wake-up at least about every 33 ms so that progress made by the
 * update worker shows without input. A redraw takes one copy of the shared progress record, hands
 * it to the page as JSON if it changed, acts on the page's messages, then renders and composites
 * the repainted part into the presenter's buffer. The window side and the worker meet through the
 * config, progress and quit handles held in PageHost.
 */
#include "window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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

// The view points straight at the built-in bytes and carries their length, so no copy is made and
// no closing zero is needed.
std::string_view launcher_page() {
  const auto bytes = vel::embedded::launcher_page();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

namespace {

// The background's share of a pixel with inverse alpha ia is (ia x m) >> 16 with
// these m: for every ia in 0..255 they give exactly the values of the product forms
// 13 x ia x 4113 >> 20, 16 x ia x 4113 >> 20 and 23 x ia x 8225 >> 21, whose
// multipliers stand in for division by 255.
constexpr std::uint32_t SHARE_R = 3342, SHARE_G = 4113, SHARE_B = 5912;

// The colour is already multiplied by alpha, so only the background needs scaling. A fully clear
// pixel has ia 255 and gives 13, 16, 23, which is 0x0D1017; an opaque one has ia 0 and keeps its
// colour. The cap matters for input whose colour exceeds its alpha.
inline std::uint32_t present_pixel(const std::uint8_t* p) {
  const std::uint32_t ia = 255u - p[3];
  const std::uint32_t r = std::min<std::uint32_t>(255u, p[0] + ((ia * SHARE_R) >> 16));
  const std::uint32_t g = std::min<std::uint32_t>(255u, p[1] + ((ia * SHARE_G) >> 16));
  const std::uint32_t b = std::min<std::uint32_t>(255u, p[2] + ((ia * SHARE_B) >> 16));
  return r << 16 | g << 8 | b;
}

}  // namespace

void present_frame(const std::uint8_t* rgba, std::size_t pixels, std::uint32_t* out) {
  // Shared by both loops: the vector loop stops at the last whole group of four and the scalar
  // loop goes on from there. With 10 pixels it hands over at 8.
  std::size_t i = 0;
#if defined(__SSE2__)
  // Four pixels a step in 16-bit lanes, channels turned to B, G, R, A first.
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(255);
  // Lane order is B, G, R, A to match the shuffled pixels. The values must stay the same as in
  // present_pixel, or the tail pixels of a run would differ from the rest.
  const __m128i share = _mm_setr_epi16(SHARE_B, SHARE_G, SHARE_R, 0, SHARE_B, SHARE_G, SHARE_R, 0);
  const __m128i no_alpha = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
  const auto two = [&](__m128i px) {
    // Swaps lanes 0 and 2 and leaves 1 and 3, because a 0x00RRGGBB value lies in memory as B, G,
    // R, 0.
    const __m128i bgra = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, _MM_SHUFFLE(3, 0, 1, 2)),
                                             _MM_SHUFFLE(3, 0, 1, 2));
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, _MM_SHUFFLE(3, 3, 3, 3)),
                                          _MM_SHUFFLE(3, 3, 3, 3));
    // mulhi keeps the upper 16 bits of the unsigned product, the same as the scalar >> 16.
    const __m128i bg = _mm_mulhi_epu16(_mm_sub_epi16(full, a), share);
    // A sum is at most 255 + 23 = 278, which fits the lane, so nothing wraps before the pack. The
    // mask clears alpha to keep the top byte zero.
    return _mm_and_si128(_mm_add_epi16(bgra, bg),
                         no_alpha);  // packus then caps each channel at 255
  };
  for (; i + 4 <= pixels; i += 4) {
    // Unaligned loads and stores are needed because a run can start at any pixel of a row.
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + i * 4));
    const __m128i lo = two(_mm_unpacklo_epi8(px, zero));
    const __m128i hi = two(_mm_unpackhi_epi8(px, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < pixels; ++i) out[i] = present_pixel(rgba + i * 4);
}

// Equal states must give identical text, because publish_state detects a change by comparing whole
// payloads.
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

// An empty `last` differs from any payload, so the first call publishes.
std::optional<std::string> publish_state(const LauncherState& frame_copy, std::string_view channel,
                                         std::string& last) {
  std::string payload = state_payload(frame_copy, channel);
  if (payload == last) return std::nullopt;
  last = payload;
  return payload;
}

// For "server x\r\nname Bo \r\n" the second line loses its "\r", then its prefix and outer blanks,
// and gives "Bo".
std::string login_name(std::string_view content) {
  if (!vel::ui::is_valid_utf8(content)) return {};
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The first match ends the search even if nothing but blanks follows, so a later "name " line
    // is not tried.
    if (line.starts_with("name ")) return std::string(vel::ui::trim_white_space(line.substr(5)));
    // A last line without a line break has `end` at the size, so this steps past it and ends the
    // loop.
    start = end + 1;
  }
  return {};
}

// Must stay readable by login_name, which recovers the name on the next start. An empty name still
// writes its line and reads back as "".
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
  // The callback holds its own copies of the handles, so it does not depend on `host` staying
  // where it is.
  host.spawn_worker = [config, progress, quit] { spawn_update_worker(config, progress, quit); };
  host.start_process = [](const std::filesystem::path& exe, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd) {
    return os::start_process(exe, args, cwd);
  };
  host.find_program = [](std::string_view name) { return process::find_program(name); };
  return host;
}

bool start_game(PageHost& host, std::string_view server) {
  std::error_code ec;
  // The folder is also the game's working directory, and a relative program path could be looked
  // up from inside it. If no absolute path can be made, the configured one is used.
  std::filesystem::path game = std::filesystem::absolute(game_dir(*host.config), ec);
  if (ec) game = game_dir(*host.config);
  const std::filesystem::path login = game / "data" / "characters" / "login.txt";

  // The old name must be read before the file is rewritten, or the player's name would be lost.
  // With no readable file it stays empty.
  std::string name;
  if (const auto bytes = os::read_file(login))
    name =
        login_name(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  (void)os::create_dirs(login.parent_path());
  const std::string text = login_text(server, name);
  (void)os::write_file(login, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});

  // The server is passed as an argument as well as in the login file, and the results of writing
  // that file do not decide whether the game is started.
  const vel::Status started =
      host.start_process(game / "vel-game.exe", {"--server", std::string(server)}, game);
  if (started) return true;
  (void)host.progress->write([&](LauncherState& s) {
    // "error" is one of the two phases from which retry() starts a new worker.
    s.phase = "error";
    s.text = "เปิดเกมไม่ได้: " + started.error();
  });
  return false;
}

namespace {

// Testing and changing the phase in one write means that two quick retries start one worker: the
// second finds "check" and leaves. The worker is spawned after the write returns, so the record is
// not held while it starts.
void retry(PageHost& host) {
  bool start = false;
  (void)host.progress->write([&](LauncherState& s) {
    if (s.phase != "ready" && s.phase != "error") return;
    s.phase = "check";
    start = true;
  });
  if (start) host.spawn_worker();
}

// The address is a constant and the message's payload is not used, so the page cannot choose what
// is opened.
void open_web_site(PageHost& host) {
  const std::filesystem::path opener = host.find_program(WEB_OPENER);
  if (opener.empty()) return;
  (void)host.start_process(opener, {std::string(WEB_SITE)}, {});
}

}  // namespace

bool handle_page_message(PageHost& host, std::string_view message,
                         const LauncherState& frame_copy) {
  // Without a line break find gives npos and substr takes the whole message, so "play" and
  // "play\nx" both name "play". Unknown names do nothing and return false.
  const std::string_view name = message.substr(0, message.find('\n'));
  if (name == "play") return start_game(host, frame_copy.server);
  if (name == "retry") retry(host);
  if (name == "web") open_web_site(host);
  return false;
}

namespace {

// _Exit runs no destructors and need not flush streams, hence the explicit flush.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "pax-launcher: internal fault: %s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(101);
}

// Composites the part [x0, x1) x [y0, y1) of the window; what the frame does not
// cover shows the page background.
void present_area(const vel::ui::Framebuffer& frame, std::uint32_t* out, int pitch, int x0, int y0,
                  int x1, int y1) {
  // The minimum is taken in 64 bits before narrowing, so a large frame size cannot wrap. The edges
  // must not be negative, as they are cast to unsigned.
  const auto fw =
      static_cast<int>(std::min<std::uint64_t>(frame.width(), static_cast<std::uint64_t>(x1)));
  const auto fh =
      static_cast<int>(std::min<std::uint64_t>(frame.height(), static_cast<std::uint64_t>(y1)));
  const std::uint8_t* px = frame.pixels().data();
  for (int y = y0; y < y1; ++y) {
    std::uint32_t* row = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
    int x = x0;
    // Checking x0 < fw keeps the pixel count fw - x0 positive; a negative one would turn into a
    // huge size.
    if (y < fh && x0 < fw) {
      present_frame(
          px + (static_cast<std::size_t>(y) * frame.width() + static_cast<std::size_t>(x0)) * 4,
          static_cast<std::size_t>(fw - x0), row + x0);
      x = fw;
    }
    // Starts at the frame's right edge on a covered row and at x0 otherwise. A 958-pixel frame in
    // a 960-pixel window leaves columns 958 and 959 to this loop.
    for (; x < x1; ++x) row[x] = PAGE_BACKGROUND;
  }
}

// The part of the app that exists once the window is open.
struct Running {
  std::unique_ptr<vel::ui::Ui> ui;
  std::string last_state_json;
  std::chrono::steady_clock::time_point started;
  // Must stay declared after `ui`: members are destroyed in reverse order, and drop() relies on
  // the window going first.
  std::unique_ptr<platform::SdlWindow> window;
  // Kept between events because a button event carries no position of its own.
  float pointer_x = 0.0f, pointer_y = 0.0f;
  std::uint32_t buttons = 0;
  bool composited = false;  // the presenter's buffer holds the whole last frame
};

// Owns the window, the page and the links to the worker. resumed() must come first, since window()
// and redraw() use running_ without checking it; after drop() neither may be called.
class LauncherApp {
 public:
  LauncherApp(SharedConfig config, SharedState progress, QuitFlag quit)
      : host_(make_page_host(std::move(config), std::move(progress), std::move(quit))) {}

  bool ended() const { return ended_; }
  platform::SdlWindow& window() { return *running_->window; }

  void resumed() {
    // A repeated call must not open a second window or start a second worker.
    if (running_) return;
    auto window = platform::SdlWindow::open(WINDOW_TITLE, WINDOW_WIDTH, WINDOW_HEIGHT);
    if (!window) fatal(window.error());
    auto ui = vel::ui::Ui::create(vel::ui::builtin_font_files());
    if (!ui) fatal("fonts: " + vel::ui::debug_text(ui.error()));
    (*ui)->load_html(launcher_page());
    running_ = Running{std::move(*ui), {}, std::chrono::steady_clock::now(), std::move(*window)};
    // Comes last, so a failure to open the window or load the fonts ends the process before a
    // worker exists.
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
      // Bit 0 stands for the left button and stays set until release, so motion in between reaches
      // the page as a drag.
      r.buttons = e.pressed ? 1 : 0;
    } else {
      return;  // right, middle and other buttons never reach the page
    }
    (void)r.ui->pointer(r.pointer_x, r.pointer_y, r.buttons);
  }

  void about_to_wait() {
    bool quit = false;
    // The flag is read through write() so that a failed lock is noticed; the loop stops with a
    // fault then instead of running on without a way to be told to quit.
    if (!host_.quit->write([&](bool& q) { quit = q; })) fatal("quit flag lock poisoned");
    if (quit) {
      ended_ = true;
      return;
    }
    if (running_) redraw();
  }

  void redraw() {
    Running& r = *running_;
    // One copy serves the whole frame, so a "play" message uses the server from the same state the
    // page was just given, even if the worker changes the record meanwhile.
    const LauncherState copy = host_.progress->read();
    if (auto payload = publish_state(copy, host_.config->channel, r.last_state_json))
      (void)r.ui->host_call("state", *payload);

    std::deque<std::string> messages;
    // Swapping empties the page's queue before the messages are handled; whatever is added later
    // in this frame waits for the next redraw.
    messages.swap(r.ui->messages);
    for (const std::string& m : messages)
      if (handle_page_message(host_, m, copy)) ended_ = true;

    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - r.started;
    (void)r.ui->tick(elapsed.count());

    int width = 1, height = 1;
    r.window->client_size(width, height);
    // Scale follows height alone: 560 pixels give 1.0 and 840 give 1.5. It must be set before
    // render.
    r.ui->scale = static_cast<float>(height) / PAGE_HEIGHT;
    (void)r.ui->render(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));

    // The presenter's buffer keeps the last composited frame, so only what the page
    // repainted is composited again; the buffer is shown on every redraw.
    int pitch = 0;
    bool fresh = false;
    std::uint32_t* out = r.window->buffer(width, height, pitch, fresh);
    if (!out) return;
    // A new buffer holds no earlier frame, so compositing just the damage would leave the rest
    // undefined. With an old buffer and no damage, nothing is composited.
    if (fresh || !r.composited) {
      present_area(r.ui->frame, out, pitch, 0, 0, width, height);
      r.composited = true;
    } else if (const auto& d = r.ui->damage) {
      // Damage may reach past the window. With width 960, x = 950 and a width of 40 give 950 to
      // 960. Using x0 as the lower limit for x1 makes a rectangle wholly outside come out empty,
      // not reversed.
      const int x0 = std::clamp(d->x, 0, width), y0 = std::clamp(d->y, 0, height);
      const int x1 = std::clamp(d->x + d->width, x0, width),
                y1 = std::clamp(d->y + d->height, y0, height);
      present_area(r.ui->frame, out, pitch, x0, y0, x1, y1);
    }
    (void)r.window->present();
  }

  // Ends the window first so a closing launcher disappears at once.
  void drop() { running_.reset(); }

 private:
  PageHost host_;
  std::optional<Running> running_;
  // Set by a close event, the quit flag or a started game, and not cleared again.
  bool ended_ = false;
};

}  // namespace

void run_window(SharedConfig config, SharedState progress) {
  try {
    LauncherApp app(std::move(config), std::move(progress), std::make_shared<Locked<bool>>(false));
    app.resumed();
    // A wake time of now keeps the first wait from blocking, so the first frame is drawn at once.
    auto wake = std::chrono::steady_clock::now();
    while (!app.ended()) {
      for (const platform::WindowEvent& e : app.window().wait_events(wake)) {
        app.event(e);
        // Events after the one that ended the app are dropped, and the check below skips the
        // redraw.
        if (app.ended()) break;
      }
      if (app.ended()) break;
      app.about_to_wait();
      // Measured from the end of the frame, so a slow redraw still leaves a full interval for
      // waiting.
      wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAKE_INTERVAL_MS);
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
