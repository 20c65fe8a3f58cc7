#include "common/arctan.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kestran {
namespace {

struct Pairs {
  std::vector<double> y, x;
  void add(double yy, double xx) { y.push_back(yy), x.push_back(xx); }
};

// Arguments y / x: quotients log-spaced from 1e-300 to 1e300 (a hundred per
// decade, both signs) over x = 1; a fine linear grid over [0, 3] where the
// reduction switches intervals, each interval bound and its neighbours; the
// same quotients split over pairs of very different sizes (x from 1e-300 to
// 1e300, as a corner's R |d| near or far from a face plane); random pairs;
// and pairs whose two members are drawn on their own, over the whole range
// and at the sizes of the engine's corner terms (lengths squared, ~1e-18 m^2),
// where the quotient rounds and the reduced argument is largest (y / x near
// 1/4 and the other interval bounds).
Pairs arguments() {
  Pairs p;
  for (int32_t e = -30000; e <= 30000; ++e) {
    const double v = std::pow(10.0, e / 100.0);
    p.add(v, 1.0), p.add(-v, 1.0);
  }
  for (int32_t i = 0; i <= 300000; ++i) p.add(i * 1e-5, 1.0);
  for (double b : {0.4375, 0.6875, 1.1875, 2.4375, 1.0, 0.5, 1.5, 0x1p66, 0x1p-27})
    for (double v : {std::nextafter(b, 0.0), b, std::nextafter(b, 10 * b)}) p.add(v, 1.0), p.add(-v, 1.0);
  std::mt19937_64 g(5u);
  std::uniform_real_distribution<double> mant(1.0, 2.0), slope(-3.0, 3.0);
  std::uniform_int_distribution<int32_t> ex(-990, 990), ex_small(-60, 60);
  for (int32_t i = 0; i < 200000; ++i) {
    const double x = std::ldexp(mant(g), ex(g));
    const double q = i % 2 == 0 ? std::ldexp(mant(g), ex_small(g)) : std::tan(slope(g) * 0.5);
    p.add(i % 3 == 0 ? -q * x : q * x, x);
  }
  std::uniform_int_distribution<int32_t> ex_wide(-995, 995), ex_corner(-64, -56);
  std::uniform_real_distribution<double> near(0.2, 0.3);
  for (int32_t i = 0; i < 300000; ++i) {
    const int32_t kind = i % 3;
    const double x = std::ldexp(mant(g), kind == 0 ? ex_wide(g) : ex_corner(g));
    double y = std::ldexp(mant(g), kind == 0 ? ex_wide(g) : ex_corner(g));
    if (kind == 2) y = x * near(g) * (1.0 + 1e-3 * mant(g));
    p.add(i % 2 == 0 ? -y : y, x);
  }
  return p;
}

// |r - atan(y / x)| in units of the last place of the double nearest to
// atan(y / x), the reference being the long-double arctangent of the
// long-double quotient.
double ulps(double y, double x, double r, bool& rounded) {
  const long double ref = atanl(static_cast<long double>(y) / static_cast<long double>(x));
  const double near = static_cast<double>(ref);
  rounded = r == near;
  const double a = std::fabs(near);
  const double ulp = a == 0 ? std::numeric_limits<double>::denorm_min()
                            : std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
  return static_cast<double>(std::fabs(static_cast<long double>(r) - ref) / ulp);
}

TEST(Arctan, WithinOneAndAHalfUlpOfTheLongDoubleArctangentAndMostlyCorrectlyRounded) {
  const Pairs p = arguments();
  std::vector<double> r(p.y.size());
  arctan_n(p.y.data(), p.x.data(), r.data(), r.size(), arctan_path());
  double worst = 0, at_y = 0, at_x = 0;
  size_t rounded = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    bool cr = false;
    const double u = ulps(p.y[i], p.x[i], r[i], cr);
    if (!(u <= worst)) worst = u, at_y = p.y[i], at_x = p.x[i];
    rounded += cr;
  }
  EXPECT_LE(worst, 1.5) << "at " << at_y << " / " << at_x;
  EXPECT_GE(double(rounded) / double(r.size()), 0.9);
}

TEST(Arctan, SpecialArguments) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  // pi/2 and pi/4 rounded to doubles, written out independently.
  const double half_pi = 0x1.921fb54442d18p+0, quarter_pi = 0x1.921fb54442d18p-1;
  struct Row {
    double y, x, want;
  } rows[] = {
      {1.0, 0.0, half_pi},        {-1.0, 0.0, -half_pi},       {1e-300, 0.0, half_pi},   // x = 0
      {1e-9, tiny, half_pi},      {-1e-9, 1e-320, -half_pi},   {1e300, 1.0, half_pi},    // y / x overflows
      {0x1p66, 1.0, half_pi},     {3e-9, 3e-9, quarter_pi},    {-2.5, 2.5, -quarter_pi}, // |y| = x
      {0.0, 0.0, 0.0},            {-0.0, 0.0, -0.0},           {0.0, 1e-9, 0.0},         // y = 0
      {-0.0, 7.0, -0.0},          {tiny, 1.0, tiny},           {-tiny, 1.0, -tiny},
      {1e-300, 1.0, 1e-300},      {0x1p-30, 1.0, 0x1p-30},     {1e-300, 1e300, 0.0},     // y / x underflows
      {-1e-300, 1e300, -0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.y) + " / " + std::to_string(row.x));
    // Bits, so that the sign of a zero counts.
    EXPECT_EQ(std::bit_cast<uint64_t>(arctan(row.y, row.x)), std::bit_cast<uint64_t>(row.want));
  }
  EXPECT_TRUE(std::isnan(arctan(std::numeric_limits<double>::quiet_NaN(), 1.0)));
  EXPECT_TRUE(std::isnan(arctan(1.0, std::numeric_limits<double>::quiet_NaN())));
  // Odd: atan(-y / x) = -atan(y / x) bit for bit.
  for (double y : {0.3, 0.5, 0.7, 1.2, 2.0, 3.0, 1e10})
    EXPECT_EQ(std::bit_cast<uint64_t>(arctan(-y, 1.3)), std::bit_cast<uint64_t>(arctan(y, 1.3)) ^ (uint64_t{1} << 63))
        << y;
}

// Every instruction path gives the scalar path's bits, at every length (the
// vector loops' tails included).
TEST(Arctan, EveryPathGivesTheScalarBits) {
  const Pairs all = arguments();
  Pairs p;
  for (size_t i = 0; i < all.y.size(); i += 37) p.add(all.y[i], all.x[i]);
  for (double y : {0.0, -0.0, 1.0, -1.0}) p.add(y, 0.0);
  std::vector<double> want(p.y.size());
  for (size_t i = 0; i < want.size(); ++i) want[i] = arctan(p.y[i], p.x[i]);
  for (ArctanPath path : {ArctanPath::kScalar, ArctanPath::kSse2, ArctanPath::kAvx2}) {
    if (!arctan_path_available(path)) continue;
    SCOPED_TRACE(int32_t(path));
    for (size_t n : {want.size(), size_t{1}, size_t{3}, size_t{7}}) {
      const size_t first = want.size() - n;  // the special pairs at the end
      std::vector<double> got(n);
      arctan_n(p.y.data() + first, p.x.data() + first, got.data(), n, path);
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(std::bit_cast<uint64_t>(got[i]), std::bit_cast<uint64_t>(want[first + i]))
            << p.y[first + i] << " / " << p.x[first + i] << ", n " << n;
    }
  }
}

TEST(Arctan, PathCanBeCappedButNotRaisedBeyondTheProcessor) {
  const ArctanPath widest = arctan_path();
  EXPECT_TRUE(arctan_path_available(widest));
  EXPECT_EQ(set_arctan_path(ArctanPath::kScalar), ArctanPath::kScalar);
  EXPECT_EQ(arctan_path(), ArctanPath::kScalar);
  EXPECT_EQ(set_arctan_path(ArctanPath::kAvx2), widest);
}

}  // namespace
}  // namespace kestran
