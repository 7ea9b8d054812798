// The launcher's window shell and presenter on SDL2: one fixed-size window, its
// events, and a 32-bit XRGB buffer blitted to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "result.h"

struct SDL_Window;
struct SDL_Surface;

namespace pax::platform {

struct WindowEvent {
  enum class Kind { Close, Motion, Button };
  enum class Button { Left, Right, Middle, Other };
  Kind kind = Kind::Close;
  float x = 0.0f, y = 0.0f;  // Motion: cursor position in window pixels
  Button button = Button::Other;
  bool pressed = false;  // Button: pressed or released
};

class SdlWindow {
 public:
  // A shown, non-resizable window with `width` x `height` client pixels. The error
  // is "window" when the window cannot be made and "surface" when its presenter
  // cannot.
  static vel::Result<std::unique_ptr<SdlWindow>> open(const char* title, int width, int height);

  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;
  ~SdlWindow();

  // Blocks until an event arrives or `wake` has passed, then takes every pending
  // event.
  std::vector<WindowEvent> wait_events(std::chrono::steady_clock::time_point wake);

  // The client area in physical pixels, each side at least 1.
  void client_size(int& width, int& height) const;

  // The presenter's buffer for a `width` x `height` frame (reallocated when the size
  // changed, which sets `fresh`); rows are `pitch` 32-bit values apart. Null when it
  // cannot be made.
  std::uint32_t* buffer(int width, int height, int& pitch, bool& fresh);
  // Shows the buffer in the window; false when the window refused it.
  bool present();

 private:
  struct Key {};

 public:
  explicit SdlWindow(Key) {}

 private:
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;
};

}  // namespace pax::platform
