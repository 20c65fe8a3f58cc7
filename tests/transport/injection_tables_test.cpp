// Transverse position tables of the source and the Gaussian sampling table,
// against the analytic square-well ground state and the Gaussian inverse CDF.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/transport.hpp"
#include "common/constants.hpp"
#include "common/stop.hpp"
#include "fixtures/output_folder.hpp"
#include "transport/injectar.hpp"
#include "transport/transport_fixture.hpp"
#include "fixtures/stop_text.hpp"

namespace kestran {
namespace {

// Physical constants in SI units (J s, C, kg), held in long double so the expected energies are
// computed apart from the library's own constants.
constexpr long double kHbar = 1.05459e-34L, kQ = 1.6e-19L, kM0 = 9.109136e-31L;
constexpr long double kPi = 3.14159265358979323846L;

// Each test writes into a folder named after itself, so a file one test writes is never seen by
// another; the linear-source test relies on this when it checks that no table file exists.
std::string out_dir(const std::string& name) { return test::output_folder(name); }

// Splits each line into whitespace-separated numbers. A file that cannot be opened gives no rows,
// so the size assertions fail instead of indexing out of range.
std::vector<std::vector<double>> read_table(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    std::vector<double> r;
    for (double v; s >> v;) r.push_back(v);
    rows.push_back(r);
  }
  return rows;
}

// Ground-state energy of a square well of width L [eV].
long double e_well(long double m, long double L) { return kHbar * kHbar * kPi * kPi / (2 * kQ * m * L * L); }

struct SourceTables : ::testing::Test {
  void SetUp() override {
    test::transport_world(4);
    volum.carpeta_sortida = out_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
};

// The two confined axes each add their square-well ground energy in eV. Both wells use the
// transverse mass, and the energy starts at 0 so the sum shows that both calls added their share.
TEST_F(SourceTables, BothAxesConfinedAddTheirEnergiesAndWriteTwoFiles) {
  malles.npunts_taula = 4;
  const double ly = 2e-8, lz = 5e-9;
  confinamenta.energia_confinament = 0;
  seleccion_posicio_sinusy(ly);
  seleccion_posicio_sinusz(lz);
  const long double want = e_well(test::kMt * kM0, ly) + e_well(test::kMt * kM0, lz);
  EXPECT_NEAR(confinamenta.energia_confinament / double(want), 1.0, 2e-6);

  for (auto [file, L] : {std::pair{"SELECCIOY.TXT", ly}, std::pair{"SELECCIOZ.TXT", lz}}) {
    const auto rows = read_table(volum.carpeta_sortida + file);
    ASSERT_EQ(rows.size(), 5u) << file;
    for (const auto& r : rows) ASSERT_EQ(r.size(), 4u) << file;
    for (double v : rows[0]) EXPECT_EQ(v, 0.0) << file;
    // On the 4-point grid the density (2/L) sin^2(pi y/L), times L/2, is 0.5, 1, 0.5, 0. The
    // cumulative is the running sum over the total of 2: 0.5/2 = 0.25, 1.5/2 = 0.75, 2/2 = 1.
    const double rho[] = {0, 0.5, 1, 0.5, 0}, cum[] = {0, 0.25, 0.75, 1, 1};
    for (int i = 1; i <= 4; ++i) {
      EXPECT_NEAR(rows[i][0], L * i / 4, 1e-6 * L) << file;
      EXPECT_NEAR(rows[i][1] * L / 2, rho[i], 1e-5) << file;
      EXPECT_NEAR(rows[i][2], cum[i], 1e-5) << file;
    }
    // Entry 2 stands for probability 0.5, which the symmetric well puts at its centre.
    EXPECT_NEAR(rows[2][3], L / 2, 1e-6 * L) << file;
    // The cumulative reaches 1 at 3L/4 (L when rounding leaves it a hair short).
    EXPECT_TRUE(std::fabs(rows[4][3] - 0.75 * L) < 1e-6 * L || std::fabs(rows[4][3] - L) < 1e-6 * L) << file;
  }
  std::ifstream in(volum.carpeta_sortida + "SELECCIOY.TXT");
  std::string first;
  std::getline(in, first);
  // The first row is checked as exact text, fixed-width exponent fields included, not only as
  // numbers.
  EXPECT_EQ(first, " 0.000000E+00  0.000000E+00  0.000000E+00  0.000000E+00 ");
}

// The inverse table against the analytic distribution C(y) = y/L - sin(2 pi y/L)/(2 pi):
// each entry's probability lies within a few grid steps' worth (density <= 2/L).
TEST_F(SourceTables, InverseTableFollowsTheGroundStateDistribution) {
  // The density is at most 2/L, so one grid step L/n moves the analytic cumulative by at most 2/n.
  // The bound of 4/n allows about two steps.
  const int32_t n = 2000;
  malles.npunts_taula = n;
  const double L = 3e-8;
  seleccion_posicio_sinusy(L);
  const auto& t = confinamenta.sele_sinusy;
  EXPECT_EQ(t(0), 0.0);
  double worst = 0;
  for (int32_t i = 1; i <= n; ++i) {
    const long double y = t(i) / L;
    const long double c = y - std::sin(2 * kPi * y) / (2 * kPi);
    worst = std::max(worst, double(std::fabs(c - (long double)i / n)));
    if (i > 1) {
      EXPECT_GE(t(i), t(i - 1));
    }
  }
  EXPECT_LE(worst, 4.0 / n);
  EXPECT_LE(t(n), L);
}

TEST_F(SourceTables, LinearSourceHasNoConfinementEnergyAndNoFile) {
  definicionsdeldispositiu1.mate(1).dispersion = 2;
  malles.npunts_taula = 4;
  confinamenta.energia_confinament = 0.3;
  seleccion_posicio_sinusy(1e-8);
  seleccion_posicio_sinusz(1e-8);
  EXPECT_EQ(confinamenta.energia_confinament, 0.0);
  EXPECT_FALSE(std::filesystem::exists(volum.carpeta_sortida + "SELECCIOY.TXT"));
  EXPECT_FALSE(std::filesystem::exists(volum.carpeta_sortida + "SELECCIOZ.TXT"));
}

TEST_F(SourceTables, MonitorLineShowsOneDirection) {
  malles.npunts_taula = 4;
  for (int monitor : {0, 1}) {
    flags_grafiques.flag_monitor = monitor;
    // Set to a nonzero value so that the printed figure can be seen to be the Z well's energy
    // alone, not the running total.
    confinamenta.energia_confinament = 1.0;
    ::testing::internal::CaptureStdout();
    seleccion_posicio_sinusz(1e-8);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (monitor == 0) {
      EXPECT_EQ(out, "");
    } else {
      ASSERT_NE(out.find("ENERGY CONF Z="), std::string::npos) << out;
      // Parses the number that follows the '=' on the monitor line.
      const double shown = std::stod(out.substr(out.find('=') + 1));
      EXPECT_NEAR(shown / double(e_well(test::kMt * kM0, 1e-8L)), 1.0, 1e-5);
    }
  }
}

TEST_F(SourceTables, NonPositiveWidthStops) {
  malles.npunts_taula = 4;
  EXPECT_NE(test::stop_text([] { seleccion_posicio_sinusy(0.0); })
                .find("THE CONFINED WIDTH AND MASS ALONG Y OF THE SOURCE MUST BE POSITIVE"), std::string::npos);
}

// Inverse CDF of the density exp(-x^2)/sqrt(pi): Phi(x) = (1 + erf(x)) / 2.
double inverse_phi(double p) {
  // Bisection on [-6, 6]. A hundred halvings is far below double resolution, and lo ends as the
  // last point where Phi < p.
  double lo = -6, hi = 6;
  for (int k = 0; k < 100; ++k) {
    const double mid = (lo + hi) / 2;
    ((1 + std::erf(mid)) / 2 < p ? lo : hi) = mid;
  }
  return lo;
}

TEST(GaussianTable, MatchesTheAnalyticInverseCdf) {
  reset_blocks();
  const int32_t n = 1000;
  malles.npunts_taula = n;
  calcul_x_tall();
  const auto& xt = particulesclasiques3.x_tall;
  // Uses integer n/2, as the table's grid does: n = 5 gives 3/2 = 1.5.
  const double step = 3.0 / (n / 2);
  double mean = 0, var = 0;
  for (int32_t i = 1; i <= n; ++i) {
    // Target quantiles i/(n+1) stay strictly inside (0, 1), so no target is infinite.
    const double want = inverse_phi(double(i) / (n + 1));
    // The first grid point past the target: at most one step above it (plus
    // the error of the five-digit erf).
    EXPECT_GE(xt(i), want - 1e-4) << i;
    EXPECT_LE(xt(i), want + step + 1e-4) << i;
    if (i > 1) {
      EXPECT_GE(xt(i), xt(i - 1)) << i;
    }
    mean += xt(i);
  }
  mean /= n;
  for (int32_t i = 1; i <= n; ++i) var += (xt(i) - mean) * (xt(i) - mean);
  var /= n;
  EXPECT_NEAR(mean, 0.0, step);
  // The density exp(-x^2)/sqrt(pi) has variance 1/2.
  EXPECT_NEAR(var, 0.5, 0.02);
  // Rebuilt identically.
  const float mid = xt(n / 2);
  calcul_x_tall();
  EXPECT_EQ(xt(n / 2), mid);
}

TEST(GaussianTable, OddSizeGridAndTooSmallTable) {
  reset_blocks();
  malles.npunts_taula = 5;  // grid step 1.5: -3, -1.5, 0, 1.5, 3, 4.5
  calcul_x_tall();
  const auto& xt = particulesclasiques3.x_tall;
  // The targets are inverse_phi(i/6): about -0.68 and -0.30 for i = 1 and 2, whose next grid point
  // is 0. For i = 4 and 5 they are about 0.30 and 0.68, whose next grid point is 1.5.
  EXPECT_EQ(xt(1), 0.0f);
  EXPECT_EQ(xt(2), 0.0f);
  EXPECT_EQ(xt(4), 1.5f);
  EXPECT_EQ(xt(5), 1.5f);
  // Tables of 0 or 1 points stop the run with the minimum-size message.
  for (int32_t n : {0, 1}) {
    malles.npunts_taula = n;
    EXPECT_NE(test::stop_text([] { calcul_x_tall(); }).find("THE NUMBER OF POINTS OF THE INJECTION TABLES MUST BE AT LEAST 2"), std::string::npos) << n;
  }
}

}  // namespace
}  // namespace kestran
