// The arctangent of the face currents' corner terms, on one double or on the
// lanes of a vector of doubles, with the same bits on every path and in every
// build: the same IEEE operations in the same order per lane, no library call
// and no fused multiply-add. The result is faithfully rounded (within 1 ulp
// of the true arctangent, most often the correctly rounded value).
//
// Reduction as in the classic fdlibm scheme: |q| is taken to t, |t| <= 7/16,
// by atan(q) = atan(c) + atan((q - c) / (1 + c q)) for c = 0.5, 1, 1.5 and
// atan(q) = pi/2 + atan(-1/q) beyond 39/16, with atan(c) split into hi + lo;
// then atan(t) = t - t z P(z), z = t^2, P of degree 11. The coefficients and
// the split constants come from tools/atan_coefficients.py.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace kestran {

namespace arctan_detail {

// P(z) ~ (t - atan(t)) / t^3 on 0 <= z <= (7/16)^2, z^0 first.
inline constexpr double kP[12] = {
    0x1.5555555555555p-2,  -0x1.99999999998c5p-3, 0x1.2492492485503p-3,  -0x1.c71c71bd2b8bcp-4,
    0x1.745d154c84f7ap-4,  -0x1.3b1375ce5bdc6p-4, 0x1.110c9ce7b0572p-4,  -0x1.e170800a46210p-5,
    0x1.ab59b417b2d3fp-5,  -0x1.7001816fd063fp-5, 0x1.0f62bba6a2558p-5,  -0x1.e4167464d3de8p-7,
};
// atan(0.5), atan(1), atan(1.5) and pi/2 as hi + lo.
inline constexpr double kHi[4] = {0x1.dac670561bb4fp-2, 0x1.921fb54442d18p-1, 0x1.f730bd281f69bp-1,
                                  0x1.921fb54442d18p+0};
inline constexpr double kLo[4] = {0x1.a2b7f222f65e2p-56, 0x1.1a62633145c07p-55, 0x1.007887af0cbbdp-56,
                                  0x1.1a62633145c07p-54};
// Beyond this |q| the result is pi/2 rounded; capping there also takes +inf
// to pi/2 without an inf * 0 in the reduction.
inline constexpr double kCap = 0x1p66;

}  // namespace arctan_detail

// out = atan(q), lane by lane. V is double or a GCC vector of doubles
// (__m128d, __m256d); always inlined, so that a caller compiled for wider
// vectors gets this code for its own instruction set.
template <class V>
[[gnu::always_inline]] inline void arctan_lanes(const V& q, V& out) {
  using namespace arctan_detail;
  constexpr bool scalar = std::is_same_v<V, double>;
  // Constants as o + c: a plain double, or c in every lane (exact for c != -0).
  const V o{};
  V x;
  if constexpr (scalar) {
    x = std::fabs(q);
  } else {
    using I = decltype(q < q);
    x = (V)((I)q & ~(I{} + std::numeric_limits<int64_t>::min()));
  }
  x = x > (o + kCap) ? (o + kCap) : x;
  // t = (x na + nb) / (x da + db) and atan(c) = hi + lo of the lane's interval:
  // t = x below 7/16, (2x - 1) / (x + 2), (x - 1) / (x + 1), (x - 1.5) / (1.5x + 1), -1 / x.
  const auto m0 = x >= (o + 0.4375), m1 = x >= (o + 0.6875), m2 = x >= (o + 1.1875), m3 = x >= (o + 2.4375);
  V na = (o + 1), nb = (o + 0), da = (o + 0), db = (o + 1), hi = (o + 0), lo = (o + 0);
  na = m0 ? (o + 2) : na, nb = m0 ? (o + -1) : nb, da = m0 ? (o + 1) : da, db = m0 ? (o + 2) : db;
  hi = m0 ? (o + kHi[0]) : hi, lo = m0 ? (o + kLo[0]) : lo;
  na = m1 ? (o + 1) : na, db = m1 ? (o + 1) : db;
  hi = m1 ? (o + kHi[1]) : hi, lo = m1 ? (o + kLo[1]) : lo;
  nb = m2 ? (o + -1.5) : nb, da = m2 ? (o + 1.5) : da;
  hi = m2 ? (o + kHi[2]) : hi, lo = m2 ? (o + kLo[2]) : lo;
  na = m3 ? (o + 0) : na, nb = m3 ? (o + -1) : nb, da = m3 ? (o + 1) : da, db = m3 ? (o + 0) : db;
  hi = m3 ? (o + kHi[3]) : hi, lo = m3 ? (o + kLo[3]) : lo;
  const V t = (x * na + nb) / (x * da + db);
  const V z = t * t;
  V p = (o + kP[11]);
  for (int i = 10; i >= 0; --i) p = p * z + (o + kP[i]);
  // hi + atan(t) with the small parts added first; hi = lo = 0 gives t - t z P.
  const V r = hi - ((t * (z * p) - lo) - t);
  if constexpr (scalar) {
    out = std::copysign(r, q);
  } else {
    using I = decltype(q < q);
    const I sign = I{} + std::numeric_limits<int64_t>::min();
    out = (V)(((I)r & ~sign) | ((I)q & sign));
  }
}

// The instruction sets the vector loops can use.
enum class ArctanPath : int32_t { kScalar = 0, kSse2 = 1, kAvx2 = 2 };

// The path the vector loops take: the widest the processor has, unless set
// lower by set_arctan_path (every path gives the same bits).
ArctanPath arctan_path();
// Caps the path (to what the processor has); returns the path now in use.
ArctanPath set_arctan_path(ArctanPath path);
// Whether the processor can run a path.
bool arctan_path_available(ArctanPath path);

// atan(q) of one double.
double arctan(double q);
// out[i] = atan(q[i]) for i < n on the given path (one the processor has).
void arctan_n(const double* q, double* out, size_t n, ArctanPath path);

}  // namespace kestran
