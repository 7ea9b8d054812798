// Copies of the four fonts built into the program, in the font set's order.
// Only for targets that link `vel-fonts` (the launcher, tests, tools).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "embed/font_latin_bold.h"
#include "embed/font_latin_regular.h"
#include "embed/font_thai_bold.h"
#include "embed/font_thai_regular.h"

namespace vel::ui {

inline std::array<std::vector<uint8_t>, 4> builtin_font_files() {
  auto copy = [](auto blob) { return std::vector<uint8_t>(blob.begin(), blob.end()); };
  return {copy(vel::embedded::font_thai_regular()), copy(vel::embedded::font_thai_bold()),
          copy(vel::embedded::font_latin_regular()), copy(vel::embedded::font_latin_bold())};
}

}  // namespace vel::ui
