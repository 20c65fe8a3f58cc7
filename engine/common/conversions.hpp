// Conversions of input values (64-bit reals) into the engine's integer
// settings. FLOOR of a huge value or of NaN has no integer: they saturate
// (NaN gives 0) instead of being undefined behaviour.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace kestran {

inline int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Integer setting: the greatest integer not above the value.
inline int32_t floor_i32(double v) { return saturate_i32(std::floor(v)); }

// Truncation toward zero (the few settings that are cut, not floored).
inline int32_t trunc_i32(double v) { return saturate_i32(std::trunc(v)); }

// Switch: 1 only when the floor of the value is 1; 0 for every other value, 2 included.
inline int32_t switch_i32(double v) { return floor_i32(v) == 1 ? 1 : 0; }

// confx/confy/confz are inverted: input 1 (confined) stores 0, input 0 stores 1,
// any other value leaves the setting unchanged.
inline void conf_inverted(double v, int32_t& target) {
  int32_t f = floor_i32(v);
  if (f == 1) target = 0;
  else if (f == 0) target = 1;
}

// ---------------------------------------------------------------------------
// 64-bit integer results into 32-bit settings.
//
// Counts and indices formed from input values are worked out in 64 bits so
// that absurd inputs cannot wrap; the 32-bit setting then takes the value
// stopped at the ends of its range.
inline int32_t clamp_i32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------------------
// Rounding to single precision.
//
// Rounds a double to single precision, as the design's single-precision
// quantities are. A magnitude beyond the float range becomes an infinity of
// its sign (the plain conversion would be undefined); NaN stays NaN.
//
// GCC 12 at -O2 and -O3 may vectorise two neighbouring double -> float ->
// double round trips and then fold the vector pair away, silently keeping the
// unrounded doubles (tests/common/conversions_test.cpp has the shape). The
// empty asm hands the rounded value over as an opaque float, so no pass can
// see through the rounding; the rest of the expression still optimises.
inline float to_single(double v) {
  float f = v > FLT_MAX ? INFINITY : (v < -FLT_MAX ? -INFINITY : static_cast<float>(v));
#if defined(__GNUC__) && defined(__x86_64__)
  __asm__("" : "+x"(f));
#elif defined(__GNUC__)
  __asm__("" : "+m"(f));
#endif
  return f;
}

}  // namespace kestran
