/*
 * Runs a window on SDL2 with software drawing: the caller draws into an off-screen surface, which
 * is then copied to the window. A frame goes through client_size, buffer with that size, drawing,
 * and present; wait_events fills the time between. The off-screen pixels persist from frame to
 * frame until a new size replaces the surface, which buffer reports through `fresh`. The
 * destructor shuts SDL down for the whole process, so two of these objects must not overlap.
 */
#include "platform/window_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <string_view>

namespace pax::platform {

namespace {

WindowEvent::Button button_of(std::uint8_t b) {
  switch (b) {
    case SDL_BUTTON_LEFT:
      return WindowEvent::Button::Left;
    case SDL_BUTTON_RIGHT:
      return WindowEvent::Button::Right;
    case SDL_BUTTON_MIDDLE:
      return WindowEvent::Button::Middle;
    default:
      return WindowEvent::Button::Other;
  }
}

// Each pixel is 32 bits with the top byte unused, so buffer can hand them out as uint32_t;
// 0xFF0000 is red.
SDL_Surface* make_surface(int width, int height) {
  return SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
}

}  // namespace

vel::Result<std::unique_ptr<SdlWindow>> SdlWindow::open(const char* title, int width, int height) {
  // The window surface is a plain XRGB copy target: no GPU or software GL renderer
  // behind it (under a software GL stack that renderer alone costs several ms a frame).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return vel::fail("window");
  // Created only after SDL_Init succeeded: from here on an early return destroys `w`, and its
  // destructor undoes what was set up so far.
  auto w = std::make_unique<SdlWindow>(Key{});
  // Without a display SDL falls back to drivers that show nothing: a launcher nobody
  // can see or close must not keep running.
  const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver.empty() || driver == "offscreen" || driver == "dummy") return vel::fail("window");
  w->window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                height, SDL_WINDOW_SHOWN);
  if (!w->window_) return vel::fail("window");
  w->surface_ = make_surface(width, height);
  // Asking for the window surface now makes a display that can't give one fail at opening, not at
  // the first present.
  if (!w->surface_ || !SDL_GetWindowSurface(w->window_)) return vel::fail("surface");
  return w;
}

SdlWindow::~SdlWindow() {
  if (surface_) SDL_FreeSurface(surface_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

// Waits for one event at the longest until `wake`, then drains the queue without waiting, so a
// burst of mouse moves comes back as one batch. The result is empty after a timeout, or when only
// ignored events came.
std::vector<WindowEvent> SdlWindow::wait_events(std::chrono::steady_clock::time_point wake) {
  std::vector<WindowEvent> events;
  SDL_Event e;
  // The cast cuts fractions: with 0.7 ms left it yields 0, so the call polls and may return just
  // before `wake`.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      wake - std::chrono::steady_clock::now());
  // A timeout of 0 would poll; once the wake-up has passed, only pending events count.
  bool have = left.count() > 0 ? SDL_WaitEventTimeout(&e, static_cast<int>(left.count())) != 0
                               : SDL_PollEvent(&e) != 0;
  while (have) {
    WindowEvent out;
    bool keep = true;
    switch (e.type) {
      case SDL_QUIT:
        out.kind = WindowEvent::Kind::Close;
        break;
      case SDL_WINDOWEVENT:
        // Other window events, resizing included, are dropped; client_size asks for the current
        // size instead.
        keep = e.window.event == SDL_WINDOWEVENT_CLOSE;
        out.kind = WindowEvent::Kind::Close;
        break;
      case SDL_MOUSEMOTION:
        out.kind = WindowEvent::Kind::Motion;
        out.x = static_cast<float>(e.motion.x);
        out.y = static_cast<float>(e.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        out.kind = WindowEvent::Kind::Button;
        out.button = button_of(e.button.button);
        out.pressed = e.type == SDL_MOUSEBUTTONDOWN;
        break;
      default:
        keep = false;
    }
    if (keep) events.push_back(out);
    have = SDL_PollEvent(&e) != 0;
  }
  return events;
}

void SdlWindow::client_size(int& width, int& height) const {
  SDL_GetWindowSizeInPixels(window_, &width, &height);
  // Keeps a size of 0 from reaching buffer and the drawing code.
  width = std::max(width, 1);
  height = std::max(height, 1);
}

// The pointer holds until a call with another size frees the surface. When `fresh` is set the old
// pixels are gone and the whole picture must be drawn again. On null, `pitch` is left untouched.
std::uint32_t* SdlWindow::buffer(int width, int height, int& pitch, bool& fresh) {
  fresh = false;
  if (!surface_ || surface_->w != width || surface_->h != height) {
    fresh = true;
    if (surface_) SDL_FreeSurface(surface_);
    surface_ = make_surface(width, height);
    if (!surface_) return nullptr;
  }
  // SDL counts the pitch in bytes, callers get it in pixels: 2560 becomes 640. Rows may be padded,
  // so step by this and not by the width.
  pitch = surface_->pitch / 4;
  return static_cast<std::uint32_t*>(surface_->pixels);
}

bool SdlWindow::present() {
  // Fetched for every frame, because SDL invalidates the window surface when the window is
  // resized.
  SDL_Surface* target = SDL_GetWindowSurface(window_);
  if (!target || !surface_) return false;
  if (SDL_BlitSurface(surface_, nullptr, target, nullptr) != 0) return false;
  return SDL_UpdateWindowSurface(window_) == 0;
}

}  // namespace pax::platform
