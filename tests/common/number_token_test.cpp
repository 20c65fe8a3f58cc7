/*
 * Tests the two whole-token number parsers against tables: each token gives an expected
 * TokenNumber result and, when ok, a value. A token parses only when all of it is a number:
 * surrounding blanks, trailing letters, hex forms, nan and inf are not_a_number, and values beyond
 * the target type give out_of_range. On any result but ok, the output variable must keep the
 * sentinel it held before the call.
 */
#include "common/number_token.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestran {
namespace {

// D or d marks an exponent like E; leading zeros are allowed, and a zero keeps its sign even with
// a huge negative exponent.
TEST(NumberToken, RealsAreWholeTokens) {
  using enum TokenNumber;
  const struct {
    const char* token;
    TokenNumber result;
    double value;  // when ok
  } cases[] = {
      {"1", ok, 1},           {"-2.5e-09", ok, -2.5e-9},   {"1.5D-3", ok, 1.5e-3},     {"1.5d+3", ok, 1500},
      {"2E2", ok, 200},       {"+7", ok, 7},               {".5", ok, 0.5},            {"5.", ok, 5},
      {"1.E5", ok, 1e5},      {"1D-12", ok, 1e-12},        {"0", ok, 0},               {"0e5", ok, 0},
      {"0.0", ok, 0},         {"-0.0e-999", ok, -0.0},     {"1e-310", ok, 1e-310},     {"4.9e-324", ok, 4.9e-324},
      {"1.7976931348623157e308", ok, std::numeric_limits<double>::max()},
      {"000000000000000000000000000000001.5", ok, 1.5},
      {"1e400", out_of_range, 0},        {"1e-400", out_of_range, 0},   {"-1D-400", out_of_range, 0},
      {"2e-324", out_of_range, 0},       {"1e-99999999999999999999", out_of_range, 0},
      {"1.7976931348623159e308", out_of_range, 0},
      {"", not_a_number, 0},        {"-", not_a_number, 0},       {".", not_a_number, 0},   {"e5", not_a_number, 0},
      {"1e", not_a_number, 0},      {"1e+", not_a_number, 0},     {"1D-12x", not_a_number, 0},
      {"0x1p-40", not_a_number, 0}, {"0x10", not_a_number, 0},    {"nan", not_a_number, 0}, {"inf", not_a_number, 0},
      {"-infinity", not_a_number, 0}, {"1,5", not_a_number, 0},   {" 1", not_a_number, 0},  {"1 ", not_a_number, 0},
      {"1.2.3", not_a_number, 0},   {"--1", not_a_number, 0},     {"1e5.0", not_a_number, 0}, {"1Q5", not_a_number, 0},
  };
  for (const auto& c : cases) {
    // The sentinel -123.0 shows whether a failed parse wrote to v.
    double v = -123.0;
    EXPECT_EQ(parse_real_token(c.token, v), c.result) << '"' << c.token << '"';
    if (c.result == ok) {
      EXPECT_EQ(v, c.value) << c.token;
      // EXPECT_EQ counts -0.0 equal to 0.0, so the sign is checked on its own.
      EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.token;
    } else {
      EXPECT_EQ(v, -123.0) << c.token;  // untouched
    }
  }
}

// Only decimal whole numbers in int32_t's range parse; even "2.0" and "1e3" are not integers.
TEST(NumberToken, IntegersAreWholeIntegers) {
  using enum TokenNumber;
  const struct {
    const char* token;
    TokenNumber result;
    int32_t value;
  } cases[] = {
      {"0", ok, 0},   {"010", ok, 10},  {"+4", ok, 4},    {"-3", ok, -3},  {"2147483647", ok, INT32_MAX},
      {"-2147483648", ok, INT32_MIN},   {"000000000000000000000012", ok, 12},
      {"2147483648", out_of_range, 0},  {"-2147483649", out_of_range, 0}, {"99999999999999999999999", out_of_range, 0},
      {"1.5", not_a_number, 0},  {"1e3", not_a_number, 0}, {"2.0", not_a_number, 0}, {"0x10", not_a_number, 0},
      {"", not_a_number, 0},     {"-", not_a_number, 0},   {"+", not_a_number, 0},   {"12a", not_a_number, 0},
  };
  for (const auto& c : cases) {
    // The sentinel -7 must stay in v unless the result is ok.
    int32_t v = -7;
    EXPECT_EQ(parse_integer_token(c.token, v), c.result) << '"' << c.token << '"';
    EXPECT_EQ(v, c.result == ok ? c.value : -7) << c.token;
  }
}

}  // namespace
}  // namespace kestran
