// Strict JSON for the update engine: a typed pull reader whose error texts and
// positions are part of the product, and a compact writer over a small value tree.
//
// Positions: line from 1; column = bytes of that line taken from the input so far,
// where looking at the next byte counts as taking it (so an empty body fails at
// line 1 column 0). An error that has no place when it arises (missing field,
// wrong type) takes the place where the value around it has been read to its end.
// Nesting is iterative or bounded by `DEPTH_LIMIT`: no input can exhaust the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pax::json {

// ---------------------------------------------------------------------------
// Reader

class Reader {
 public:
  // Arrays and objects open at once that are still read; one more is "recursion
  // limit exceeded".
  static constexpr int DEPTH_LIMIT = 128;

  explicit Reader(std::string_view text) : p_(text.data()), n_(text.size()) {}

  bool failed() const { return failed_; }
  // "{text}" or "{text} at line {} column {}".
  std::string error() const;

  // Skips blanks (space, tab, CR, LF) and looks at the next byte; -1 at the end.
  int peek_ws();
  // After the top-level value: only blanks may follow ("trailing characters").
  bool finish();

  // A JSON string (escapes decoded, UTF-8 checked) into `out`; `expected` names
  // what was wanted in a type error ("a string").
  bool read_string(std::string& out, const char* expected = "a string");
  // A non-negative integer that fits in u64.
  bool read_u64(std::uint64_t& out, const char* expected = "u64");
  // Any value, checked and dropped (keys of a record that no field takes).
  bool skip_value();

  // A record in object form (keys = `fields`, any order, unknown keys skipped) or
  // array form (exactly the fields in order). `read_field(i)` reads field i's
  // value and returns false on failure. `name` is the record's type name; at
  // most 64 fields.
  template <class ReadField>
  bool read_struct(const char* name, const char* const* fields, int nfields,
                   ReadField&& read_field);

  // An array; `read_element()` reads one element.
  template <class ReadElement>
  bool read_seq(const char* expected, ReadElement&& read_element);

  // An object; `read_entry(key)` reads the value after the key's colon.
  template <class ReadEntry>
  bool read_map(const char* expected, ReadEntry&& read_entry);

  // Sets an error that carries no position yet (fixed by the enclosing reader).
  bool fail_custom(std::string text);

 private:
  enum class Close { List, Object };
  // The elements of an array or the entries of an object, whose opening byte is
  // next; `step()` reads one (for an object, from just after its key's opening quote).
  template <class Step>
  bool read_elements(Close kind, const char* expected, Step&& step);

  int peek() {
    if (pos_ < n_) {
      pulled_ = pos_ + 1;
      return static_cast<unsigned char>(p_[pos_]);
    }
    return -1;
  }
  // The next byte, 0 at the end.
  int peek_or_null() {
    const int c = peek();
    return c < 0 ? 0 : c;
  }
  void eat() { ++pos_; }
  std::size_t here() const { return pulled_ > pos_ ? pulled_ : pos_; }

  bool fail(const char* code);  // error at the current position
  void fix_position();
  bool enter();  // counts one nesting level; fails at the limit
  void leave() { ++depth_left_; }
  // Consumes the end of a seq/map (after an element loop), as the reader does
  // whether or not the loop failed; reports its own fault only when none is set.
  bool end_seq();
  bool end_map();
  // Element/entry stepping; return 1 = another element, 0 = end, -1 = failure.
  int seq_next(bool& first);
  int map_next_key(bool& first);  // on 1 the key's opening quote is consumed
  bool parse_colon();
  bool parse_str_body(std::string& out);
  // Moves past the string bytes that need no attention ('"', '\\' and control bytes do).
  void skip_plain_bytes();
  // The four hex digits of a \u escape.
  bool read_hex4(std::uint32_t& v);
  // `null`, `true` or `false`, whose first byte `first` is next.
  bool parse_word(int first);
  bool parse_ident(const char* rest);
  // Reads a number whose first byte (digit or '-') is next; kinds: see .cpp.
  struct Number {
    enum Kind { U64, I64, F64 } kind;
    std::uint64_t u;
    std::int64_t i;
    double f;
  };
  bool parse_number(Number& out);
  // The steps of parse_number; each ends the number in `out` or fails.
  // After the integer digits: a fraction, an exponent, or an integer value.
  bool number_after_integer(std::uint64_t significand, bool positive, Number& out);
  // Integer digits beyond what a u64 holds, each one counted as a power of ten.
  bool read_long_integer(std::uint64_t significand, bool positive, Number& out);
  // From the '.': fraction digits (those past a full significand are dropped).
  bool read_fraction(std::uint64_t significand, std::int64_t before, bool positive, Number& out);
  // From the 'e' or 'E': the exponent, added to the `starting` one.
  bool read_exponent(std::uint64_t significand, std::int64_t starting, bool positive, Number& out);
  // The float built from a significand and a decimal exponent, the way the
  // texts' reader builds it (not always the nearest double).
  bool float_from_parts(std::uint64_t significand, std::int64_t exponent, bool positive,
                        Number& out);
  bool invalid_type_here(const char* expected);  // describes the next value
  bool ignore_str();
  bool ignore_number();

  const char* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  std::size_t pulled_ = 0;
  int depth_left_ = DEPTH_LIMIT;
  bool failed_ = false;
  bool has_pos_ = false;
  std::size_t err_at_ = 0;
  std::string err_;
  std::string key_;  // scratch for object keys
};

// "invalid type: {what}, expected {expected}" texts describe values this way.
std::string describe_float(double v);           // "floating point `1.5`"
std::string describe_string(std::string_view);  // "string \"abc\""

// ---------------------------------------------------------------------------
// Writer

struct Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;  // keys come out sorted

struct Value {
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      v;

  Value() : v(nullptr) {}
  Value(std::nullptr_t) : v(nullptr) {}
  Value(bool b) : v(b) {}
  Value(std::uint64_t n) : v(n) {}
  Value(std::int64_t n) : v(n) {}
  Value(int n) : v(static_cast<std::int64_t>(n)) {}
  Value(double d) : v(d) {}
  Value(std::string s) : v(std::move(s)) {}
  Value(std::string_view s) : v(std::string(s)) {}
  Value(const char* s) : v(std::string(s)) {}
  Value(Array a) : v(std::move(a)) {}
  Value(Object o) : v(std::move(o)) {}
};

// Compact text: no blanks, object keys in sorted order, non-finite floats as null.
std::string write(const Value& value);
// Appends `text` as a JSON string literal ('"' and '\\' escaped, control bytes as
// \b \f \n \r \t or \u00XX; everything else as it stands).
void append_string(std::string& out, std::string_view text);
// Appends a float the way `write` spells it ("1.0", "0.1", "1e20", "-1.5e-7").
void append_float(std::string& out, double v);

// ---------------------------------------------------------------------------
// Template bodies

template <class ReadField>
bool Reader::read_struct(const char* name, const char* const* fields, int nfields,
                         ReadField&& read_field) {
  const int c = peek_ws();
  if (c < 0) return fail("EOF while parsing a value");
  bool ok;
  if (c == '[') {
    if (!enter()) return false;
    eat();
    ok = true;
    bool first = true;
    for (int i = 0; i < nfields && ok; ++i) {
      const int more = seq_next(first);
      if (more < 0) {
        ok = false;
      } else if (more == 0) {
        ok = fail_custom("invalid length " + std::to_string(i) + ", expected struct " + name +
                         " with " + std::to_string(nfields) + " elements");
      } else {
        ok = read_field(i);
      }
    }
    leave();
    ok = end_seq() && ok;
  } else if (c == '{') {
    if (!enter()) return false;
    eat();
    ok = true;
    std::uint64_t seen = 0;  // at most 64 fields
    bool first = true;
    for (;;) {
      const int more = map_next_key(first);
      if (more <= 0) {
        ok = more == 0;
        break;
      }
      if (!parse_str_body(key_)) {
        ok = false;
        break;
      }
      int field = -1;
      for (int i = 0; i < nfields; ++i)
        if (key_ == fields[i]) {
          field = i;
          break;
        }
      if (field < 0) {
        if (!parse_colon() || !skip_value()) {
          ok = false;
          break;
        }
        continue;
      }
      if (seen >> field & 1u) {
        ok = fail_custom(std::string("duplicate field `") + fields[field] + "`");
        break;
      }
      seen |= std::uint64_t{1} << field;
      if (!parse_colon() || !read_field(field)) {
        ok = false;
        break;
      }
    }
    if (ok)
      for (int i = 0; i < nfields; ++i)
        if (!(seen >> i & 1u)) {
          ok = fail_custom(std::string("missing field `") + fields[i] + "`");
          break;
        }
    leave();
    ok = end_map() && ok;
  } else {
    return invalid_type_here((std::string("struct ") + name).c_str());
  }
  if (!ok) fix_position();
  return ok;
}

template <class Step>
bool Reader::read_elements(Close kind, const char* expected, Step&& step) {
  const bool list = kind == Close::List;
  const int c = peek_ws();
  if (c < 0) return fail("EOF while parsing a value");
  if (c != (list ? '[' : '{')) return invalid_type_here(expected);
  if (!enter()) return false;
  eat();
  bool ok = true;
  bool first = true;
  for (;;) {
    const int more = list ? seq_next(first) : map_next_key(first);
    if (more <= 0) {
      ok = more == 0;
      break;
    }
    if (!step()) {
      ok = false;
      break;
    }
  }
  leave();
  ok = (list ? end_seq() : end_map()) && ok;
  if (!ok) fix_position();
  return ok;
}

template <class ReadElement>
bool Reader::read_seq(const char* expected, ReadElement&& read_element) {
  return read_elements(Close::List, expected, read_element);
}

template <class ReadEntry>
bool Reader::read_map(const char* expected, ReadEntry&& read_entry) {
  return read_elements(Close::Object, expected, [&] {
    std::string key;
    return parse_str_body(key) && parse_colon() && read_entry(std::move(key));
  });
}

}  // namespace pax::json
