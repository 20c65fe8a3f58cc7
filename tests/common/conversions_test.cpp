/*
 * Checks the scalar conversions: floor_i32 and trunc_i32 saturating to the int32 range with NaN
 * giving 0, switch_i32, conf_inverted updating a flag in place, and to_single rounding to nearest
 * and overflowing to infinity. coupling_pair builds two neighbouring single-precision coefficients
 * from interleaved record fields, so that an optimiser merging their roundings shows up as a wrong
 * bit.
 */
#include "common/conversions.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace kestran {
namespace {

TEST(Conversions, FloorTruncSwitchAndInvertedConf) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double v;
    // In these rows switch_i32 is 1 only where the floor is 1 (1.0 and 1.9), and 0 for 2.0, 0.999
    // and negatives.
    int32_t floor, trunc, sw;
  } cases[] = {
      {1.0, 1, 1, 1},       {1.9, 1, 1, 1},     {2.0, 2, 2, 0},       {0.999, 0, 0, 0},
      {-1.5, -2, -1, 0},    {7.9, 7, 7, 0},     {1e12, INT32_MAX, INT32_MAX, 0},
      {-1e12, INT32_MIN, INT32_MIN, 0},         {nan, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(floor_i32(c.v), c.floor) << c.v;
    EXPECT_EQ(trunc_i32(c.v), c.trunc) << c.v;
    EXPECT_EQ(switch_i32(c.v), c.sw) << c.v;
  }
  // conf_inverted writes 1 - floor(v) only when that floor is 0 or 1, otherwise it leaves conf
  // alone; starting at 5 makes the first write visible.
  int32_t conf = 5;
  conf_inverted(1.0, conf);
  EXPECT_EQ(conf, 0);
  conf_inverted(0.0, conf);
  EXPECT_EQ(conf, 1);
  conf_inverted(2.0, conf);
  EXPECT_EQ(conf, 1);  // unchanged
  conf_inverted(-0.5, conf);
  EXPECT_EQ(conf, 1);  // floor -1: unchanged
}

TEST(Conversions, ToSingleRoundsToNearestAndSaturatesToInfinity) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    double v;
    float expected;
  } cases[] = {
      {"exact", 0.5, 0.5f},
      {"rounded to nearest", 0.1, 0.1f},
      {"a nanometre size", 2.5e-9, 2.5e-9f},
      {"float maximum", double(FLT_MAX), FLT_MAX},
      {"beyond the float range", 1e300, INFINITY},
      {"beyond the float range, negative", -1e300, -INFINITY},
      {"infinity", inf, INFINITY},
      {"below the smallest subnormal", 1e-60, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(to_single(c.v), c.expected);
  }
  EXPECT_TRUE(std::isnan(to_single(std::numeric_limits<double>::quiet_NaN())));
}

// The shape in which GCC 12 (-O2/-O3, basic-block vectorisation) used to drop
// two neighbouring roundings: two coefficients built from interleaved record
// fields, each input and each result rounded to single precision.
struct Cell {
  double eps, sx, sy, sz;
};

[[gnu::noinline]] void coupling_pair(const Cell* m, int ny, int nz, int i, int j, int k, double* out) {
  // Flat index with r fastest, so m holds ny*nz cells per p, and i, j and k must each be at least
  // 1 for the minus-one neighbours.
  auto c = [&](int p, int q, int r) -> const Cell& { return m[(p * ny + q) * nz + r]; };
  auto e = [&](int p, int q, int r) { return double(to_single(c(p, q, r).eps)); };
  const double X1 = to_single(c(i, j, k).sx), X0 = to_single(c(i - 1, j, k).sx);
  const double Y1 = to_single(c(i, j, k).sy), Y0 = to_single(c(i, j - 1, k).sy);
  const double Z1 = to_single(c(i, j, k).sz), Z0 = to_single(c(i, j, k - 1).sz);
  // Each coefficient weights four cell permittivities by their cross-section sizes, divides by the
  // link length and rounds to single.
  const double C[2] = {
      to_single((e(i, j, k) * X1 * Y1 + e(i - 1, j, k) * X0 * Y1 + e(i, j - 1, k) * X1 * Y0 +
                 e(i - 1, j - 1, k) * X0 * Y0) / Z1),
      to_single((e(i, j, k - 1) * X1 * Y1 + e(i - 1, j, k - 1) * X0 * Y1 + e(i, j - 1, k - 1) * X1 * Y0 +
                 e(i - 1, j - 1, k - 1) * X0 * Y0) / Z0),
  };
  for (int d = 0; d < 2; ++d) out[d] = C[d];
}

TEST(Conversions, NeighbouringRoundingsSurviveVectorisation) {
  Cell m[27];
  for (Cell& x : m) x = {1.0, 2.5e-9, 2.5e-9, 2.5e-9};
  double out[2] = {};
  // A 3x3x3 grid with i = j = k = 1, so every neighbour lies inside it.
  coupling_pair(m, 3, 3, 1, 1, 1, out);
  // Four cells of permittivity 1 and cross-section h*h over a link of length h: 4h, all in single precision.
  const float h = 2.5e-9f;
  // With permittivity 1 and all sizes h, each sum is 4*h*h, and dividing by h gives 4h, about
  // 1e-8, rounded once to float.
  const double expected = double(float(4.0 * double(h) * double(h) / double(h)));
  EXPECT_EQ(out[0], expected);
  EXPECT_EQ(out[1], expected);
  // Holds only if the final rounding to single was kept.
  EXPECT_EQ(out[0], double(float(out[0])));
}

}  // namespace
}  // namespace kestran
