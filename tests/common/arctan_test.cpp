#include "common/arctan.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kestran {
namespace {

// Arguments: log-spaced from 1e-300 to 1e300 (a hundred per decade, both
// signs), a fine linear grid over [0, 3] where the reduction switches
// intervals, each interval bound and its neighbours, and the special values.
std::vector<double> arguments() {
  std::vector<double> q;
  for (int32_t e = -30000; e <= 30000; ++e) {
    const double v = std::pow(10.0, e / 100.0);
    q.push_back(v), q.push_back(-v);
  }
  for (int32_t i = 0; i <= 300000; ++i) q.push_back(i * 1e-5);
  for (double b : {0.4375, 0.6875, 1.1875, 2.4375, 1.0, 0.5, 1.5, 0x1p66, 0x1p-27})
    for (double v : {std::nextafter(b, 0.0), b, std::nextafter(b, 10 * b)}) q.push_back(v), q.push_back(-v);
  const double inf = std::numeric_limits<double>::infinity();
  for (double v : {0.0, -0.0, inf, -inf, std::numeric_limits<double>::denorm_min(),
                   std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                   -std::numeric_limits<double>::max()})
    q.push_back(v);
  return q;
}

// Distance of r from atan(q) in units of the last place of the double
// nearest to atan(q), the reference being the long-double arctangent.
double ulps(double q, double r) {
  const long double ref = atanl(static_cast<long double>(q));
  const double near = static_cast<double>(ref);
  const double a = std::fabs(near);
  const double ulp = a == 0 ? std::numeric_limits<double>::denorm_min()
                            : std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
  return static_cast<double>(std::fabs(static_cast<long double>(r) - ref) / ulp);
}

TEST(Arctan, WithinOneUlpOfTheLongDoubleArctangentAndMostlyCorrectlyRounded) {
  const std::vector<double> q = arguments();
  std::vector<double> r(q.size());
  arctan_n(q.data(), r.data(), q.size(), arctan_path());
  double worst = 0, at = 0;
  size_t rounded = 0;
  for (size_t i = 0; i < q.size(); ++i) {
    const double u = ulps(q[i], r[i]);
    if (!(u <= worst)) worst = u, at = q[i];
    rounded += r[i] == static_cast<double>(atanl(static_cast<long double>(q[i])));
  }
  EXPECT_LE(worst, 1.0) << "at " << at;
  EXPECT_GE(double(rounded) / double(q.size()), 0.95);
}

TEST(Arctan, SpecialArguments) {
  const double inf = std::numeric_limits<double>::infinity();
  // pi/2 and pi/4 rounded to doubles, written out independently.
  const double half_pi = 0x1.921fb54442d18p+0, quarter_pi = 0x1.921fb54442d18p-1;
  struct Row {
    double q, want;
  } rows[] = {
      {inf, half_pi},       {-inf, -half_pi},     {1e300, half_pi},   {-1e300, -half_pi},
      {0x1p66, half_pi},    {1.0, quarter_pi},    {-1.0, -quarter_pi}, {0.0, 0.0},
      {-0.0, -0.0},         {5e-324, 5e-324},     {-5e-324, -5e-324}, {1e-300, 1e-300},
      {0x1p-30, 0x1p-30},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.q);
    // Bits, so that the sign of a zero counts.
    EXPECT_EQ(std::bit_cast<uint64_t>(arctan(row.q)), std::bit_cast<uint64_t>(row.want));
  }
  EXPECT_TRUE(std::isnan(arctan(std::numeric_limits<double>::quiet_NaN())));
  // Odd: atan(-q) = -atan(q) bit for bit.
  for (double q : {0.3, 0.5, 0.7, 1.2, 2.0, 3.0, 1e10})
    EXPECT_EQ(std::bit_cast<uint64_t>(arctan(-q)), std::bit_cast<uint64_t>(arctan(q)) ^ (uint64_t{1} << 63)) << q;
}

// Every instruction path gives the scalar path's bits, at every length (the
// vector loops' tails included).
TEST(Arctan, EveryPathGivesTheScalarBits) {
  const std::vector<double> all = arguments();
  std::vector<double> q;
  for (size_t i = 0; i < all.size(); i += 37) q.push_back(all[i]);
  std::vector<double> want(q.size());
  for (size_t i = 0; i < q.size(); ++i) want[i] = arctan(q[i]);
  for (ArctanPath path : {ArctanPath::kScalar, ArctanPath::kSse2, ArctanPath::kAvx2}) {
    if (!arctan_path_available(path)) continue;
    SCOPED_TRACE(int32_t(path));
    for (size_t n : {q.size(), size_t{1}, size_t{3}, size_t{7}}) {
      std::vector<double> got(n);
      arctan_n(q.data(), got.data(), n, path);
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(std::bit_cast<uint64_t>(got[i]), std::bit_cast<uint64_t>(want[i])) << "q " << q[i] << " n " << n;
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
