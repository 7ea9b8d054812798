// Copies of the four fonts built into the program, in the font set's order.
// Only for targets that link `vel-fonts` (the launcher, tests, tools).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "embed/font_latin_bold.h"
#include "embed/font_latin_regular.h"
#include "embed/font_thai_bold.h"
#include "embed/font_thai_regular.h"
#include "font/mod.h"

namespace vel::ui {

inline std::array<std::vector<uint8_t>, 4> builtin_font_files() {
  auto copy = [](auto blob) { return std::vector<uint8_t>(blob.begin(), blob.end()); };
  return {copy(vel::embedded::font_thai_regular()), copy(vel::embedded::font_thai_bold()),
          copy(vel::embedded::font_latin_regular()), copy(vel::embedded::font_latin_bold())};
}

// The built-in fonts parsed once, for tools and tests. They always load; a
// failure is a broken build and ends the program.
inline const FontSet& builtin_font_set() {
  static const FontSet set = [] {
    FontSetResult r = load_font_set(builtin_font_files());
    if (!r.ok()) {
      std::fprintf(stderr, "fonts: %s\n", debug_text(r.error()).c_str());
      std::abort();
    }
    return std::move(*r);
  }();
  return set;
}

}  // namespace vel::ui
