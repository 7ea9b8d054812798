/*
 * Reads JSON by moving a cursor over text it does not own, so the bytes must outlive the `Reader`,
 * and turns a `Value` tree back into compact text. Reading methods return false, or -1 when
 * stepping, on failure. The first error recorded is kept and later ones are ignored, so callers
 * can unwind and still consume closing brackets. Positions come from two shared counters, the
 * bytes consumed and the furthest byte looked at, which makes the order of peeking and eating
 * visible in error texts. Wanted values are decoded, while unwanted ones take a separate path that
 * checks syntax without building anything.
 */
#include "json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>

#include "ascii.h"
#include "number_text.h"
#include "unicode.h"

namespace pax::json {
namespace {

// Skips string bytes that need no attention ('"', '\\' and control bytes do),
// eight at a time; the caller finishes byte by byte.
std::size_t plain_run_end(const char* p, std::size_t i, std::size_t n) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  while (i + 8 <= n) {
    // Copying through memcpy allows a load from any address, aligned or not.
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t quote = w ^ (ones * '"'), slash = w ^ (ones * '\\');
    // Each term sets a byte's high bit when that byte is below 0x20, a quote or a backslash; bytes
    // from 0x80 up are masked out. A borrow can also mark a byte above a real hit, but never
    // arises without one, so a word is stopped at only if it holds a byte needing attention.
    const std::uint64_t hit =
        ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash);
    if (hit & highs) break;
    i += 8;
  }
  return i;
}

// The byte a one-letter escape stands for; 0 for 'u' and for letters that are no escape.
char simple_escape(char e) {
  switch (e) {
    case '"':
    case '\\':
    case '/':
      return e;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

// Whether `value * 10 + digit` no longer fits in a u64.
bool overflows_u64(std::uint64_t value, std::uint64_t digit) {
  // UINT64_MAX is 18446744073709551615, so 1844674407370955161 can still take a final digit 5 but
  // not 6. Testing before multiplying avoids wrapping around.
  return value >= UINT64_MAX / 10 && (value > UINT64_MAX / 10 || digit > UINT64_MAX % 10);
}

// Powers of ten as the nearest doubles, built once.
const std::array<double, 309>& pow10_table() {
  // Entries run from 1e0 to 1e308, the largest power of ten a double can hold. Each is parsed from
  // its text because repeated multiplication would accumulate rounding errors.
  static const std::array<double, 309> table = [] {
    std::array<double, 309> t{};
    char buf[8];
    for (int e = 0; e < 309; ++e) {
      buf[0] = '1';
      buf[1] = 'e';
      auto r = std::to_chars(buf + 2, buf + sizeof buf, e);
      std::from_chars(buf, r.ptr, t[static_cast<std::size_t>(e)]);
    }
    return t;
  }();
  return table;
}

// Code points above U+007F that quoted strings in error texts spell as \u{..}.
bool debug_escaped(std::uint32_t cp) {
  struct Range {
    std::uint32_t lo, hi;
  };
  static constexpr Range ranges[] = {
#include "json_escapes.inc"
  };
  // Finds the first range that starts after `cp`, so the only candidate is the one before it. This
  // needs the ranges sorted by `lo` and not overlapping.
  const Range* r = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                                    [](std::uint32_t c, const Range& x) { return c < x.lo; });
  return r != std::begin(ranges) && cp <= (r - 1)->hi;
}

void append_hex_escape(std::string& out, std::uint32_t cp) {
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, cp, 16);
  out += "\\u{";
  out.append(buf, r.ptr);
  out += '}';
}

}  // namespace

// ---------------------------------------------------------------------------
// Reader

std::string Reader::error() const {
  // An error still waiting for its place is returned as bare text.
  if (!has_pos_) return err_;
  std::size_t line = 1, start = 0;
  for (std::size_t i = 0; i < err_at_ && i < n_; ++i)
    if (p_[i] == '\n') {
      ++line;
      start = i + 1;
    }
  return err_ + " at line " + std::to_string(line) + " column " + std::to_string(err_at_ - start);
}

// Always returns false so that callers can fail and return in one statement. Only the first error
// is stored, because the cleanup after a failed loop may call this again.
bool Reader::fail(const char* code) {
  if (!failed_) {
    failed_ = true;
    err_ = code;
    has_pos_ = true;
    err_at_ = here();
  }
  return false;
}

// Leaves the position open, so a reader further out can consume the closing bracket before
// `fix_position` records where it ended.
bool Reader::fail_custom(std::string text) {
  if (!failed_) {
    failed_ = true;
    err_ = std::move(text);
    has_pos_ = false;
  }
  return false;
}

// Does nothing once a position is set, so the innermost reader that calls it decides the place and
// enclosing readers can call it again without moving it.
void Reader::fix_position() {
  if (failed_ && !has_pos_) {
    has_pos_ = true;
    err_at_ = here();
  }
}

// Callers enter before eating the opening byte and pair each success with `leave`. A failed call
// takes no level, so it must not be paired. With 128 levels open, the next opening byte fails.
bool Reader::enter() {
  if (depth_left_ == 0) return fail("recursion limit exceeded");
  --depth_left_;
  return true;
}

int Reader::peek_ws() {
  while (pos_ < n_) {
    const unsigned char c = static_cast<unsigned char>(p_[pos_]);
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++pos_;
      continue;
    }
    // Looking counts as taking for error columns, although the byte stays unread. At the end of
    // input this is left alone and `here` falls back on `pos_`.
    pulled_ = pos_ + 1;
    return c;
  }
  return -1;
}

bool Reader::finish() {
  if (failed_) return false;
  if (peek_ws() >= 0) return fail("trailing characters");
  return true;
}

// Leaves the closing bracket for `end_seq` and, on 1, the element's first byte for the element
// reader. `first` belongs to the caller's loop and must start true, since the first element has no
// comma before it.
int Reader::seq_next(bool& first) {
  const int c = peek_ws();
  if (c < 0) return fail("EOF while parsing a list"), -1;
  if (c == ']') return 0;
  if (first) {
    first = false;
    return 1;
  }
  if (c != ',') return fail("expected `,` or `]`"), -1;
  eat();
  const int d = peek_ws();
  // The comma is already eaten, so a bracket here means `[1,]`. Catching it now gives a clearer
  // error than the element reader could.
  if (d == ']') return fail("trailing comma"), -1;
  if (d < 0) return fail("EOF while parsing a value"), -1;
  return 1;
}

// Also runs after a failed loop: its own error is then ignored, but eating the bracket still moves
// the place that a pending error receives. True means only that the bracket was found, so callers
// must combine it with the loop's result.
bool Reader::end_seq() {
  const int c = peek_ws();
  if (c == ']') {
    eat();
    return true;
  }
  // A comma is reached without an earlier error when a record in array form has more elements than
  // fields; `[1,2]` read into one field ends here as trailing characters.
  if (c == ',') {
    eat();
    return fail(peek_ws() == ']' ? "trailing comma" : "trailing characters");
  }
  return fail(c < 0 ? "EOF while parsing a list" : "trailing characters");
}

// Leaves the closing brace for `end_map`. A comma before the first key is not accepted as a
// separator; it falls through to the key check and fails there.
int Reader::map_next_key(bool& first) {
  int c = peek_ws();
  if (c == '}') return 0;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c < 0) {
    return fail("EOF while parsing an object"), -1;
  } else if (first) {
    first = false;
  } else {
    return fail("expected `,` or `}`"), -1;
  }
  if (c == '"') {
    eat();
    return 1;
  }
  // A closing brace can only get here after a comma, since the first test returns for one seen
  // earlier.
  if (c == '}') return fail("trailing comma"), -1;
  if (c < 0) return fail("EOF while parsing a value"), -1;
  return fail("key must be a string"), -1;
}

bool Reader::end_map() {
  const int c = peek_ws();
  if (c == '}') {
    eat();
    return true;
  }
  if (c == ',') return fail("trailing comma");
  return fail(c < 0 ? "EOF while parsing an object" : "trailing characters");
}

bool Reader::parse_colon() {
  const int c = peek_ws();
  if (c == ':') {
    eat();
    return true;
  }
  return fail(c < 0 ? "EOF while parsing an object" : "expected `:`");
}

void Reader::skip_plain_bytes() {
  // The word scan stops short of a word holding a special byte, or when fewer than eight bytes
  // remain; the loop below finds the exact end.
  pos_ = plain_run_end(p_, pos_, n_);
  while (pos_ < n_) {
    const unsigned char c = static_cast<unsigned char>(p_[pos_]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++pos_;
  }
}

bool Reader::read_hex4(std::uint32_t& v) {
  if (n_ - pos_ < 4) {
    // Moving to the end makes the error point past the last byte instead of at the start of the
    // cut-off escape.
    pos_ = n_;
    return fail("EOF while parsing a string");
  }
  v = 0;
  bool good = true;
  for (int k = 0; k < 4; ++k) {
    const int h = vel::hex_digit_value(p_[pos_ + k]);
    good = good && h >= 0;
    // A bad digit counts as zero so that all four bytes are consumed before failing, which puts
    // the error after the whole group.
    v = v << 4 | static_cast<std::uint32_t>(h < 0 ? 0 : h);
  }
  pos_ += 4;
  return good || fail("invalid escape");
}

// Expects the opening quote to be eaten already and consumes the closing one. On failure `out` may
// hold the part decoded so far.
bool Reader::parse_str_body(std::string& out) {
  out.clear();
  for (;;) {
    const std::size_t start = pos_;
    skip_plain_bytes();
    // Copies a whole stretch of plain bytes at once; only escapes are handled singly.
    out.append(p_ + start, pos_ - start);
    if (pos_ >= n_) return fail("EOF while parsing a string");
    const unsigned char c = static_cast<unsigned char>(p_[pos_++]);
    if (c == '"') break;
    if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (pos_ >= n_) return fail("EOF while parsing a string");
    const char e = p_[pos_++];
    if (const char plain = simple_escape(e)) {
      out.push_back(plain);
      continue;
    }
    if (e != 'u') return fail("invalid escape");
    std::uint32_t n1;
    if (!read_hex4(n1)) return false;
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    if (n1 < 0xD800 || n1 > 0xDBFF) {
      vel::ui::append_utf8(out, n1);
      continue;
    }
    for (const char want : {'\\', 'u'}) {
      const int c2 = peek();
      if (c2 < 0) return fail("EOF while parsing a string");
      eat();
      if (c2 != want) return fail("unexpected end of hex escape");
    }
    std::uint32_t n2;
    if (!read_hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
    vel::ui::append_utf8(out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  }
  // Raw bytes were copied unchecked, so the finished text is validated once. An error therefore
  // points after the closing quote, not at the bad byte.
  if (!vel::ui::is_valid_utf8(out)) return fail("invalid unicode code point");
  return true;
}

// Follows the scan of `parse_str_body` but keeps nothing. It checks neither surrogate pairing nor
// UTF-8, so a skipped string can pass where a decoded one would fail.
bool Reader::ignore_str() {
  for (;;) {
    skip_plain_bytes();
    if (pos_ >= n_) return fail("EOF while parsing a string");
    const unsigned char c = static_cast<unsigned char>(p_[pos_++]);
    if (c == '"') return true;
    if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (pos_ >= n_) return fail("EOF while parsing a string");
    const char e = p_[pos_++];
    if (simple_escape(e)) continue;
    if (e != 'u') return fail("invalid escape");
    std::uint32_t ignored;
    if (!read_hex4(ignored)) return false;
  }
}

// Callers must have seen 'n', 't' or 'f' next; any other byte would be treated as the start of
// `false`.
bool Reader::parse_word(int first) {
  eat();
  return parse_ident(first == 'n' ? "ull" : first == 't' ? "rue" : "alse");
}

bool Reader::parse_ident(const char* rest) {
  for (; *rest; ++rest) {
    if (pos_ >= n_) return fail("EOF while parsing a value");
    // The mismatching byte is consumed too, so the error column includes it.
    if (p_[pos_++] != *rest) return fail("expected ident");
  }
  return true;
}

bool Reader::parse_number(Number& out) {
  bool positive = true;
  // Reads without a bounds check: the caller must have just peeked a byte here.
  if (p_[pos_] == '-') {
    eat();
    positive = false;
  }
  if (pos_ >= n_) return fail("EOF while parsing a value");
  const int first = static_cast<unsigned char>(p_[pos_++]);
  if (first == '0') {
    // A leading zero must stand alone, so `01` is refused while `0`, `0.5` and `0e1` go on.
    if (vel::is_ascii_digit(peek_or_null())) return fail("invalid number");
    return number_after_integer(0, positive, out);
  }
  if (!vel::is_ascii_digit(first)) return fail("invalid number");
  std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
  for (int c; vel::is_ascii_digit(c = peek_or_null());) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The digit that does not fit stays unread, so that `read_long_integer` counts it as its first
    // power of ten.
    if (overflows_u64(significand, digit)) return read_long_integer(significand, positive, out);
    eat();
    significand = significand * 10 + digit;
  }
  return number_after_integer(significand, positive, out);
}

bool Reader::number_after_integer(std::uint64_t significand, bool positive, Number& out) {
  const int c = peek_or_null();
  if (c == '.') return read_fraction(significand, 0, positive, out);
  if (c == 'e' || c == 'E') return read_exponent(significand, 0, positive, out);
  if (positive) {
    out.kind = Number::U64;
    out.u = significand;
    return true;
  }
  // Negates in unsigned arithmetic, which wraps without overflow. 5 gives -5 and
  // 9223372036854775808 gives the smallest i64, but 9223372036854775809 wraps to a positive number
  // and takes the float branch.
  const auto neg = static_cast<std::int64_t>(0u - significand);
  if (neg >= 0) {  // -0 and magnitudes beyond i64 become floats
    out.kind = Number::F64;
    out.f = -static_cast<double>(significand);
  } else {
    out.kind = Number::I64;
    out.i = neg;
  }
  return true;
}

// Drops the digits that do not fit and keeps their scale: 18446744073709551616 becomes
// 1844674407370955161 with exponent 1. The result is a float even when written without a point, so
// `read_u64` refuses it.
bool Reader::read_long_integer(std::uint64_t significand, bool positive, Number& out) {
  std::int64_t exponent = 0;
  for (;;) {
    const int d = peek_or_null();
    if (vel::is_ascii_digit(d)) {
      eat();
      ++exponent;
    } else if (d == '.') {
      return read_fraction(significand, exponent, positive, out);
    } else if (d == 'e' || d == 'E') {
      return read_exponent(significand, exponent, positive, out);
    } else {
      return float_from_parts(significand, exponent, positive, out);
    }
  }
}

// `before` is the power of ten left by dropped integer digits, or 0. Each fraction digit taken
// lowers the exponent by one: 1.25 gives significand 125 and exponent -2.
bool Reader::read_fraction(std::uint64_t significand, std::int64_t before, bool positive,
                           Number& out) {
  eat();  // '.'
  std::int64_t after = 0;
  for (int c; vel::is_ascii_digit(c = peek_or_null());) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (overflows_u64(significand, digit)) {
      // Further digits cannot change the significand: drop them.
      while (vel::is_ascii_digit(peek_or_null())) eat();
      const int e = peek_or_null();
      if (e == 'e' || e == 'E') return read_exponent(significand, before + after, positive, out);
      return float_from_parts(significand, before + after, positive, out);
    }
    eat();
    significand = significand * 10 + digit;
    --after;
  }
  // Zero means no digit followed the point, because a first digit that did not fit has already
  // returned above.
  if (after == 0) return fail(peek() >= 0 ? "invalid number" : "EOF while parsing a value");
  const int e = peek_or_null();
  if (e == 'e' || e == 'E') return read_exponent(significand, before + after, positive, out);
  return float_from_parts(significand, before + after, positive, out);
}

// Adds the written exponent to the one from the digits: 1.5e3 arrives as 15 with `starting` -1 and
// ends as 15 with exponent 2.
bool Reader::read_exponent(std::uint64_t significand, std::int64_t starting, bool positive,
                           Number& out) {
  eat();  // 'e' or 'E'
  bool positive_exp = true;
  const int s = peek_or_null();
  if (s == '+') {
    eat();
  } else if (s == '-') {
    eat();
    positive_exp = false;
  }
  if (pos_ >= n_) return fail("EOF while parsing a value");
  const int first = static_cast<unsigned char>(p_[pos_++]);
  if (!vel::is_ascii_digit(first)) return fail("invalid number");
  std::int32_t exp = first - '0';
  for (int c; vel::is_ascii_digit(c = peek_or_null());) {
    eat();
    const int digit = c - '0';
    if (exp >= INT32_MAX / 10 && (exp > INT32_MAX / 10 || digit > INT32_MAX % 10)) {
      // The exponent is past what an i32 holds. A nonzero number with a positive exponent is too
      // large, while a zero significand or a negative exponent gives zero with its sign kept.
      if (significand != 0 && positive_exp) return fail("number out of range");
      while (vel::is_ascii_digit(peek_or_null())) eat();
      out.kind = Number::F64;
      out.f = positive ? 0.0 : -0.0;
      return true;
    }
    exp = exp * 10 + digit;
  }
  std::int64_t final_exp = positive_exp ? starting + exp : starting - exp;
  // Clamping keeps the exponent within i32 when dropped digits push the sum past it; values that
  // far out overflow or become zero anyway.
  final_exp = std::max<std::int64_t>(INT32_MIN, std::min<std::int64_t>(INT32_MAX, final_exp));
  return float_from_parts(significand, final_exp, positive, out);
}

bool Reader::float_from_parts(std::uint64_t significand, std::int64_t exponent, bool positive,
                              Number& out) {
  double f = static_cast<double>(significand);
  const auto& pow10 = pow10_table();
  for (;;) {
    const std::uint64_t mag =
        exponent < 0 ? static_cast<std::uint64_t>(-exponent) : static_cast<std::uint64_t>(exponent);
    if (mag < pow10.size()) {
      if (exponent >= 0) {
        f *= pow10[mag];
        if (std::isinf(f)) return fail("number out of range");
      } else {
        f /= pow10[mag];
      }
      break;
    }
    // Zero stays zero under any exponent, so `0e400` is accepted here. This test must come before
    // the range error below.
    if (f == 0.0) break;
    if (exponent >= 0) return fail("number out of range");
    // Very small numbers are scaled in steps because the table stops at 1e308: 1e-310 is divided
    // by 1e308 and then by 100. Even the largest significand reaches zero after two such
    // divisions, so the loop ends.
    f /= 1e308;
    exponent += 308;
  }
  out.kind = Number::F64;
  out.f = positive ? f : -f;
  return true;
}

// Expects any minus sign to be eaten already. Only the form is checked, so `1e999` passes here
// though `parse_number` would refuse it. A number cut off by the end of input is reported as
// invalid, not as EOF.
bool Reader::ignore_number() {
  auto exponent_part = [&] {
    eat();
    const int s = peek_or_null();
    if (s == '+' || s == '-') eat();
    const int d = pos_ < n_ ? static_cast<unsigned char>(p_[pos_++]) : 0;
    if (!vel::is_ascii_digit(d)) return fail("invalid number");
    while (vel::is_ascii_digit(peek_or_null())) eat();
    return true;
  };
  const int first = pos_ < n_ ? static_cast<unsigned char>(p_[pos_++]) : 0;
  if (first == '0') {
    if (vel::is_ascii_digit(peek_or_null())) return fail("invalid number");
  } else if (vel::is_ascii_digit(first)) {
    while (vel::is_ascii_digit(peek_or_null())) eat();
  } else {
    return fail("invalid number");
  }
  int c = peek_or_null();
  if (c == '.') {
    eat();
    bool digits = false;
    while (vel::is_ascii_digit(peek_or_null())) {
      eat();
      digits = true;
    }
    if (!digits) return fail("invalid number");
    c = peek_or_null();
  }
  if (c == 'e' || c == 'E') return exponent_part();
  return true;
}

// Consumes a scalar to describe it, so a malformed one reports its own syntax error instead of the
// type error. Arrays and objects are only peeked at, which puts the error on their opening byte.
bool Reader::invalid_type_here(const char* expected) {
  const int c = peek_ws();
  std::string what;
  switch (c) {
    case -1:
      return fail("EOF while parsing a value");
    case 'n':
    case 't':
    case 'f':
      if (!parse_word(c)) return false;
      what = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
      break;
    case '"': {
      eat();
      std::string s;
      if (!parse_str_body(s)) return false;
      what = describe_string(s);
      break;
    }
    case '[':
      what = "sequence";
      break;
    case '{':
      what = "map";
      break;
    default: {
      if (c != '-' && !vel::is_ascii_digit(c)) return fail("expected value");
      Number n{};
      if (!parse_number(n)) return false;
      if (n.kind == Number::F64)
        what = describe_float(n.f);
      else
        what =
            "integer `" + (n.kind == Number::U64 ? std::to_string(n.u) : std::to_string(n.i)) + "`";
    }
  }
  fail_custom("invalid type: " + what + ", expected " + expected);
  // Parsing a number looks at the byte after it, and that counts: in `[1.5]` the error is at
  // column 5, the bracket. A string ends at its own quote.
  fix_position();
  return false;
}

bool Reader::read_string(std::string& out, const char* expected) {
  const int c = peek_ws();
  if (c < 0) return fail("EOF while parsing a value");
  if (c != '"') return invalid_type_here(expected);
  eat();
  return parse_str_body(out);
}

// Accepts only what `parse_number` classes as U64. A negative integer is an invalid value, whereas
// `1.0`, `1e3` and `-0` are floats and so an invalid type.
bool Reader::read_u64(std::uint64_t& out, const char* expected) {
  const int c = peek_ws();
  if (c < 0) return fail("EOF while parsing a value");
  if (c != '-' && !vel::is_ascii_digit(c)) return invalid_type_here(expected);
  Number n{};
  if (!parse_number(n)) return false;
  if (n.kind == Number::U64) {
    out = n.u;
    return true;
  }
  if (n.kind == Number::I64)
    fail_custom("invalid value: integer `" + std::to_string(n.i) + "`, expected " + expected);
  else
    fail_custom("invalid type: " + describe_float(n.f) + ", expected " + expected);
  fix_position();
  return false;
}

bool Reader::skip_value() {
  // Iterative: the frames of the arrays and objects still open, innermost last.
  std::string frames;
  // Each round reads one scalar or opening byte, closes what is complete, then reads the next key
  // if the innermost frame is an object. So `{"a":[1]}` takes three rounds: the brace with its
  // key, the bracket, and the 1 followed by both closings.
  for (;;) {
    // True once a value is complete, so a comma or closing byte must follow; false right after an
    // opening byte, when a close or a first element is due.
    bool accept_comma;
    const int c = peek_ws();
    switch (c) {
      case -1:
        return fail("EOF while parsing a value");
      case 'n':
      case 't':
      case 'f':
        if (!parse_word(c)) return false;
        accept_comma = true;
        break;
      case '"':
        eat();
        if (!ignore_str()) return false;
        accept_comma = true;
        break;
      case '[':
      case '{':
        // Draws on the same nesting budget as the enclosing readers, so skipped values cannot go
        // deeper than wanted ones.
        if (!enter()) return false;
        eat();
        frames.push_back(static_cast<char>(c));
        accept_comma = false;
        break;
      default:
        if (c == '-')
          eat();
        else if (!vel::is_ascii_digit(c))
          return fail("expected value");
        if (!ignore_number()) return false;
        accept_comma = true;
    }
    if (frames.empty()) return true;
    // Close finished frames until another value is due.
    for (;;) {
      const char frame = frames.back();
      const int d = peek_ws();
      if (d == ',' && accept_comma) {
        eat();
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        eat();
        leave();
        frames.pop_back();
        if (frames.empty()) return true;
        // The closed container is itself a finished value in its parent, so a comma or the
        // parent's closing byte must come next.
        accept_comma = true;
        continue;
      }
      if (d < 0)
        return fail(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (accept_comma) return fail(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }
    // The key and colon are consumed here so that the next round starts at the value. After a
    // comma this also catches a closing brace, reported as a missing string key.
    if (frames.back() == '{') {
      const int k = peek_ws();
      if (k != '"') return fail(k < 0 ? "EOF while parsing an object" : "key must be a string");
      eat();
      if (!ignore_str() || !parse_colon()) return false;
    }
  }
}

std::string describe_float(double v) {
  std::string out = "floating point `";
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
  } else {
    if (std::signbit(v)) out += '-';
    const vel::ShortestDigits d = vel::shortest_digits(std::fabs(v));
    out += vel::plain_decimal(d.digits, d.point);
    // Marks whole numbers as floats: digits "1" with point 3 stand for 100 and get ".0", while
    // "15" with point 1 already has a fraction.
    if (d.point >= static_cast<int>(d.digits.size())) out += ".0";
  }
  out += '`';
  return out;
}

std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '\t':
          out += "\\t";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '"':
          out += "\\\"";
          break;
        case '\0':
          out += "\\0";
          break;
        default:
          if (c < 0x20 || c == 0x7F)
            append_hex_escape(out, c);
          else
            out.push_back(static_cast<char>(c));
      }
      continue;
    }
    // The text is valid UTF-8 here (the reader checked it).
    const int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // Masks the length bits off the lead byte and adds six bits from each following byte: C3 A9
    // gives 3 << 6 | 0x29, or U+00E9.
    std::uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    if (debug_escaped(cp))
      append_hex_escape(out, cp);
    else
      out.append(s.substr(i, static_cast<std::size_t>(len)));
    i += static_cast<std::size_t>(len);
  }
  out += '"';
  return out;
}

// ---------------------------------------------------------------------------
// Writer

void append_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  // Start of the bytes not yet copied. They are flushed in one piece before each escape and once
  // after the loop.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void append_float(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The sign is written apart from the digits, which come from the absolute value; this also keeps
  // the sign of -0.0.
  if (std::signbit(v)) out += '-';
  const vel::ShortestDigits shortest = vel::shortest_digits(std::fabs(v));
  const std::string& digits = shortest.digits;
  const int kk = shortest.point;  // place of the decimal point after the first kk digits
  const int n = static_cast<int>(digits.size());
  const int k = kk - n;  // exponent of the last digit
  // Whole numbers of up to 16 digits are padded with zeros: 1e15 has kk 16 and is written in full,
  // while 1e16 has kk 17 and takes the exponent form.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out += '.';
    // The point falls inside the digits: "15" with kk 1 gives 1.5.
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    // Small fractions get -kk zeros after the point. 0.00001 has kk -4 and is still written out;
    // 1e-6 has kk -5 and takes the exponent form.
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    // One digit stands before the point, so the exponent is one less than kk: "15" with kk -6
    // gives 1.5e-7.
    out += std::to_string(kk - 1);
  }
}

// Walks the tree with its own stack, so deep nesting uses heap instead of call frames. The frames
// point into `value`, which must not change meanwhile.
std::string write(const Value& value) {
  std::string out;
  struct Frame {
    const Array* array;
    const Object* object;
    std::size_t index;
    Object::const_iterator it;
  };
  std::vector<Frame> stack;
  const Value* next = &value;
  for (;;) {
    if (next) {
      const auto& v = next->v;
      next = nullptr;
      // The case numbers are positions in the variant declared in `Value`; reordering its
      // alternatives requires changing them here as well.
      switch (v.index()) {
        case 0:
          out += "null";
          break;
        case 1:
          out += std::get<bool>(v) ? "true" : "false";
          break;
        case 2:
          out += std::to_string(std::get<std::uint64_t>(v));
          break;
        case 3:
          out += std::to_string(std::get<std::int64_t>(v));
          break;
        case 4:
          append_float(out, std::get<double>(v));
          break;
        case 5:
          append_string(out, std::get<std::string>(v));
          break;
        case 6:
          out += '[';
          stack.push_back({&std::get<Array>(v), nullptr, 0, {}});
          break;
        default: {
          const Object& o = std::get<Object>(v);
          out += '{';
          stack.push_back({nullptr, &o, 0, o.begin()});
        }
      }
    }
    // A lone scalar returns here at once, and a container returns after its last closing byte has
    // emptied the stack.
    if (stack.empty()) return out;
    Frame& f = stack.back();
    if (f.array) {
      if (f.index == f.array->size()) {
        out += ']';
        stack.pop_back();
        continue;
      }
      if (f.index) out += ',';
      // The index moves on before the child is written, so the frame resumes at the next element
      // once the child's own frame is gone.
      next = &(*f.array)[f.index++];
    } else {
      if (f.it == f.object->end()) {
        out += '}';
        stack.pop_back();
        continue;
      }
      if (f.it != f.object->begin()) out += ',';
      append_string(out, f.it->first);
      out += ':';
      next = &f.it->second;
      ++f.it;
    }
  }
}

}  // namespace pax::json
