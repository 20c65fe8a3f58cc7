// The arctangent of the face currents' corner terms, atan(y / x) for x >= 0,
// on one double or on the lanes of a vector of doubles, with the same bits on
// every path and in every build: the same IEEE operations in the same order
// per lane, no library call and no fused multiply-add. Against the true
// arctangent of the exact quotient it stays within 1.5 ulp (1.46 at worst
// over the tests' 920,000 pairs, where y and x are drawn apart and the
// quotient rounds) and is the correctly rounded value for 92 % of them: as
// accurate as the library's atan of the rounded quotient, which it replaces.
// The domain is |y| and x below 2^1021 (the reduction forms 2|y| and |y| + x);
// the engine's arguments are lengths squared, about 1e-18 m^2.
//
// Reduction as in the classic fdlibm scheme, but on the pair (y, x), so that
// the quotient y / x is never formed and one division does: with s = |y| / x,
// atan(s) = atan(c) + atan(t), t = (|y| k - x c) / (|y| c + x k), for
// (k, c) = (1, 0) below s = 7/16, then (2, 1), (1, 1), (1, 1.5) and, beyond
// s = 39/16, (0, 1) (t = -x / |y|, atan(c) = pi/2); |t| <= 7/16 and atan(c)
// is split into hi + lo. Then atan(t) = t - t z P(z), z = t^2, P of degree
// 11. The coefficients and the split constants come from
// tools/atan_coefficients.py.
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
}  // namespace arctan_detail

// out = atan(y / x), lane by lane, for x >= 0 (+0 included) and finite y
// and x: y = 0 gives 0 with the sign of y, x = 0 gives pi/2 with the sign of
// y. V is double or a GCC vector of doubles (__m128d, __m256d); always
// inlined, so that a caller compiled for wider vectors gets this code for
// its own instruction set.
template <class V>
[[gnu::always_inline]] inline void arctan_lanes(const V& y, const V& x, V& out) {
  using namespace arctan_detail;
  constexpr bool scalar = std::is_same_v<V, double>;
  // Constants as o + c: a plain double, or c in every lane (exact for c != -0).
  const V o{};
  V ay;
  if constexpr (scalar) {
    ay = std::fabs(y);
  } else {
    using I = decltype(y < y);
    ay = (V)((I)y & ~(I{} + std::numeric_limits<int64_t>::min()));
  }
  // The lane's interval of s = |y| / x, strict so that y = x = 0 stays in the first.
  const auto m0 = ay > x * (o + 0.4375), m1 = ay > x * (o + 0.6875), m2 = ay > x * (o + 1.1875),
             m3 = ay > x * (o + 2.4375);
  V k = o + 1, c = o + 0, hi = o + 0, lo = o + 0;
  k = m0 ? o + 2 : k, c = m0 ? o + 1 : c, hi = m0 ? o + kHi[0] : hi, lo = m0 ? o + kLo[0] : lo;
  k = m1 ? o + 1 : k, hi = m1 ? o + kHi[1] : hi, lo = m1 ? o + kLo[1] : lo;
  c = m2 ? o + 1.5 : c, hi = m2 ? o + kHi[2] : hi, lo = m2 ? o + kLo[2] : lo;
  k = m3 ? o + 0 : k, c = m3 ? o + 1 : c, hi = m3 ? o + kHi[3] : hi, lo = m3 ? o + kLo[3] : lo;
  // The denominator is 0 only for y = x = 0, where t = 0 / 1 gives atan 0.
  V den = ay * c + x * k;
  den = den == o ? o + 1 : den;
  const V t = (ay * k - x * c) / den;
  const V z = t * t;
  // P(z) by Estrin's scheme: pairs, then pairs of pairs in z^2, then z^4,
  // so that the dependent chain is six operations deep rather than 22.
  const V z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
  V q[6];
  for (int i = 0; i < 6; ++i) q[i] = (o + kP[2 * i]) + (o + kP[2 * i + 1]) * z;
  const V r0 = q[0] + q[1] * z2, r1 = q[2] + q[3] * z2, r2 = q[4] + q[5] * z2;
  const V p = (r0 + r1 * z4) + r2 * z8;
  // hi + atan(t) with the small parts added first; hi = lo = 0 gives t - t z P.
  const V r = hi - ((t * (z * p) - lo) - t);
  if constexpr (scalar) {
    out = std::copysign(r, y);
  } else {
    using I = decltype(y < y);
    const I sign = I{} + std::numeric_limits<int64_t>::min();
    out = (V)(((I)r & ~sign) | ((I)y & sign));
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

// atan(y / x) of one pair, x >= 0.
double arctan(double y, double x);
// out[i] = atan(y[i] / x[i]) for i < n on the given path (one the processor has).
void arctan_n(const double* y, const double* x, double* out, size_t n, ArctanPath path);

}  // namespace kestran
