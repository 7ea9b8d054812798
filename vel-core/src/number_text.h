// Shortest decimal texts of floating-point numbers: the fewest digits that
// read back as the same value.
#pragma once

#include <string>
#include <string_view>

namespace vel {

// A finite value as value = (negative ? -1 : 1) x 0.d1d2d3... x 10^point, with
// the fewest digits that read back as the same f32 (or f64). -0.0 is negative.
struct ShortestDigits {
  std::string digits;  // no leading zero except for a zero value ("0")
  int point = 0;
  bool negative = false;
};
ShortestDigits shortest_digits(float v);
ShortestDigits shortest_digits(double v);

// The digits written out around the point, without sign or exponent:
// "0.00123", "1200", "12.5".
std::string plain_decimal(std::string_view digits, int point);

}  // namespace vel
