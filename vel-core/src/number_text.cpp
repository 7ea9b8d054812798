/*
 * Takes the shortest scientific text of a float or double apart into digits, sign and decimal
 * point, and lays such digits out again as a plain decimal.
 */
#include "number_text.h"

#include <charconv>

namespace vel {

namespace {

// The scientific form of to_chars gives the shortest digits; its fixed form
// would print every digit of the binary value instead.
template <class T>
ShortestDigits digits_of(T v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = sci.find('e');
  ShortestDigits out;
  for (char c : sci.substr(0, e)) {
    if (c == '-')
      out.negative = true;
    else if (c != '.')
      out.digits += c;
  }
  int exp = 0;
  // from_chars accepts no leading plus, so it is stepped over; a minus is parsed.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  // Scientific form has the point after the first digit, ours before it: 12.5 prints as 1.25e+01,
  // giving digits 125 and point 2.
  out.point = exp + 1;
  return out;
}

}  // namespace

ShortestDigits shortest_digits(float v) { return digits_of(v); }
ShortestDigits shortest_digits(double v) { return digits_of(v); }

std::string plain_decimal(std::string_view digits, int point) {
  std::string out;
  const int n = static_cast<int>(digits.size());
  // Digits 123 give 0.00123 for point -2, 1230 for point 4 and 12.3 for point 2.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits.substr(0, static_cast<std::size_t>(point)));
    out += '.';
    out.append(digits.substr(static_cast<std::size_t>(point)));
  }
  return out;
}

}  // namespace vel
