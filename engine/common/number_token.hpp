// The one reading of numbers shared by the engine's project-file reader and
// the design program's loaders, so that both programs read a file alike.
// A token is a number only as a whole: no prefix is taken and nothing is
// left over for the next field.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestran {

enum class TokenNumber {
  ok,
  not_a_number,  // not wholly of the form below
  out_of_range,  // a real beyond the double range, or a non-zero real that would read as 0; an integer beyond 32 bits
};

// A real in free form: [sign] digits [. [digits]] or [sign] . digits, then
// optionally an exponent letter E, e, D or d, [sign] and digits. No blanks,
// no hexadecimal, no "nan" or "inf". Zero written any way (0, 0.0, 0e5) is
// zero; a value below the normal range that is still non-zero is kept as
// the nearest double.
TokenNumber parse_real_token(std::string_view token, double& value);

// A whole 32-bit integer: [sign] digits, decimal (leading zeros do not mean
// octal). `value` is untouched unless the result is ok.
TokenNumber parse_integer_token(std::string_view token, int32_t& value);

}  // namespace kestran
