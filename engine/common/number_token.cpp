#include "common/number_token.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace kestran {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

TokenNumber parse_real_token(std::string_view t, double& value) {
  // The token is checked against the grammar here and copied in the form
  // from_chars takes (no '+', exponent letter 'e'); from_chars never looks at
  // the locale, which the design program's toolkit sets from the environment.
  std::string s;
  s.reserve(t.size());
  std::size_t p = 0;
  if (p < t.size() && (t[p] == '+' || t[p] == '-')) {
    if (t[p] == '-') s += '-';
    ++p;
  }
  std::size_t digits = 0;
  bool nonzero = false;
  for (; p < t.size() && is_digit(t[p]); ++p, ++digits) {
    s += t[p];
    nonzero = nonzero || t[p] != '0';
  }
  if (p < t.size() && t[p] == '.') {
    s += t[p++];
    for (; p < t.size() && is_digit(t[p]); ++p, ++digits) {
      s += t[p];
      nonzero = nonzero || t[p] != '0';
    }
  }
  if (digits == 0) return TokenNumber::not_a_number;
  if (p < t.size() && (t[p] == 'E' || t[p] == 'e' || t[p] == 'D' || t[p] == 'd')) {
    s += 'e';
    ++p;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) s += t[p++];
    std::size_t exponent_digits = 0;
    for (; p < t.size() && is_digit(t[p]); ++p, ++exponent_digits) s += t[p];
    if (exponent_digits == 0) return TokenNumber::not_a_number;
  }
  if (p != t.size()) return TokenNumber::not_a_number;

  double v = 0.0;
  const char* end = s.data() + s.size();
  const auto r = std::from_chars(s.data(), end, v, std::chars_format::general);
  // from_chars reports both overflow and an underflow to zero as out of range.
  if (r.ec == std::errc::result_out_of_range) return TokenNumber::out_of_range;
  if (r.ec != std::errc() || r.ptr != end) return TokenNumber::not_a_number;
  if (!std::isfinite(v) || (v == 0.0 && nonzero)) return TokenNumber::out_of_range;
  value = v;
  return TokenNumber::ok;
}

TokenNumber parse_integer_token(std::string_view t, int32_t& value) {
  std::size_t p = 0;
  bool negative = false;
  if (p < t.size() && (t[p] == '+' || t[p] == '-')) negative = t[p++] == '-';
  if (p == t.size()) return TokenNumber::not_a_number;
  int64_t acc = 0;
  bool overflow = false;
  for (; p < t.size(); ++p) {
    if (!is_digit(t[p])) return TokenNumber::not_a_number;
    if (!overflow) {
      acc = acc * 10 + (t[p] - '0');
      overflow = acc > int64_t{INT32_MAX} + 1;
    }
  }
  if (negative) acc = -acc;
  if (overflow || acc > INT32_MAX || acc < INT32_MIN) return TokenNumber::out_of_range;
  value = static_cast<int32_t>(acc);
  return TokenNumber::ok;
}

}  // namespace kestran
