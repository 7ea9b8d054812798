// The one error convention of the project: a step that can fail returns its
// value or a ready-to-show error, never `true` for failure and never an
// exception across modules.
//
//   vel::Result<Image> r = load(...);      // value or error text
//   if (!r) log(r.error());
//   use(*r);
//
//   vel::Status s = write(...);            // no value, only success or error
//   if (!s) return vel::fail(s.error());
//
// The error is a text by default; a module with structured errors names its
// own error type as the second parameter. Reading the value of a failed
// result, or the error of a good one, is a broken invariant and ends the
// program.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vel {

// Wraps an error so that `Result<T, E>` can be built from it unambiguously,
// also when T and E are the same type.
template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}
// A literal stays a pointer to static text, so a view-typed error may take it.
inline Failure<const char*> fail(const char* error) { return {error}; }

// A view-typed error must never take a temporary string's text.
template <class E, class F>
inline constexpr bool keeps_error_alive =
    std::is_constructible_v<E, F&&> &&
    !(std::is_same_v<E, std::string_view> && std::is_same_v<F, std::string>);

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  requires keeps_error_alive<E, F> Result(Failure<F> f)
      : v_(std::in_place_index<1>, std::move(f.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return check(ok()), std::get<0>(v_); }
  const T& value() const& { return check(ok()), std::get<0>(v_); }
  T&& value() && { return check(ok()), std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const { return check(!ok()), std::get<1>(v_); }
  E&& take_error() && { return check(!ok()), std::get<1>(std::move(v_)); }

 private:
  static void check(bool holds) {
    if (!holds) std::abort();
  }
  std::variant<T, E> v_;
};

// Success or an error, with no value.
template <class E = std::string>
class [[nodiscard]] BasicStatus {
 public:
  BasicStatus() = default;
  template <class F>
  requires keeps_error_alive<E, F> BasicStatus(Failure<F> f)
      : failed_(true), error_(std::move(f.error)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const {
    if (!failed_) std::abort();
    return error_;
  }

 private:
  bool failed_ = false;
  E error_{};
};

using Status = BasicStatus<std::string>;

}  // namespace vel
