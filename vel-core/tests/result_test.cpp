/*
 * Checks that a Result or Status holds either a value or an error, converts to bool accordingly,
 * and ends the program when the wrong side is read.
 */
#include "result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

// Gives the tests both outcomes: '7' returns 7 through the plain int, 'x' an error through
// vel::fail.
vel::Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return vel::fail(std::string("not a digit: ") + c);
  return c - '0';
}

TEST(Result, CarriesTheValueOrTheError) {
  auto good = parse_digit('7');
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 7);
  auto bad = parse_digit('x');
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "not a digit: x");
}

TEST(Result, SameValueAndErrorTypeStayApart) {
  vel::Result<std::string> value = std::string("text");
  // With std::string on both sides the type cannot tell them apart; the vel::fail wrapper does.
  vel::Result<std::string> error = vel::fail("text");
  EXPECT_TRUE(value.ok());
  EXPECT_FALSE(error.ok());
  EXPECT_EQ(error.error(), "text");
}

TEST(Result, MovesOutMoveOnlyValues) {
  vel::Result<std::unique_ptr<int>> r = std::make_unique<int>(3);
  // unique_ptr cannot be copied, so value() has to be called on an rvalue to move it out.
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 3);
}

TEST(Result, StatusReadsForwards) {
  vel::Status ok;
  vel::Status failed = vel::fail("disk full");
  EXPECT_TRUE(ok);
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), "disk full");
}

TEST(ResultDeathTest, ReadingTheWrongSideEndsTheProgram) {
  auto bad = parse_digit('x');
  // The empty pattern matches any output, so only the death itself is checked.
  EXPECT_DEATH((void)bad.value(), "");
  vel::Status ok;
  EXPECT_DEATH((void)ok.error(), "");
}

}  // namespace

namespace {

// A view-typed error takes literals but never a temporary string's text.
static_assert(
    std::is_constructible_v<vel::Result<int, std::string_view>, vel::Failure<const char*>>);
static_assert(
    !std::is_constructible_v<vel::Result<int, std::string_view>, vel::Failure<std::string>>);
static_assert(std::is_constructible_v<vel::Result<int>, vel::Failure<const char*>>);

}  // namespace
