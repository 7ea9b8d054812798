// Helpers shared by the layout files; not part of the module's contract.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "layout/layout.h"

namespace vel::ui {

// A style index outside the list is a broken invariant.
inline const ComputedStyle& style_of(std::span<const ComputedStyle> styles, NodeId id) {
  if (id >= styles.size()) {
    std::fprintf(stderr, "layout: style %llu outside the style list\n",
                 static_cast<unsigned long long>(id));
    std::abort();
  }
  return styles[id];
}

// fmin/fmax: a NaN operand leaves the other.
inline float min_f(float a, float b) { return std::fmin(a, b); }
inline float max_f(float a, float b) { return std::fmax(a, b); }

}  // namespace vel::ui
