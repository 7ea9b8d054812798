// Code point ranges generated at build time from the Unicode Character Database.
#pragma once

#include <cstddef>

namespace vel::ui::unicode_tables {

struct CodeRange {
  char32_t lo, hi;  // inclusive
};

// Sorted, disjoint and non-adjacent.
extern const CodeRange alphabetic[];
extern const std::size_t alphabetic_count;
extern const CodeRange numeric[];
extern const std::size_t numeric_count;

}  // namespace vel::ui::unicode_tables
