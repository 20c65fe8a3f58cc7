// The averaged potential and transmission files, from accumulated samples
// and from a test particle when there are none.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/aleatori.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/run.hpp"
#include "common/blocks/transport.hpp"
#include "common/constants.hpp"
#include "fixtures/quantum_device.hpp"
#include "results/result.hpp"
#include "common/result_file.hpp"

namespace kestran {
namespace {

using test::QuantumDevice;

double energy(int32_t j) {
  const double p = j * extres_superposicio.dk_superposicio * hbar;
  return p * p / (2.0 * QuantumDevice::kMass * q_e);
}

// Four samples: the sums divided by four, one energy line per state with
// j = 0 at zero and mirrored energies; then the sums are cleared.
TEST(MigTransmissio, AveragesOfTheSamples) {
  QuantumDevice d(3, 4);  // 12 intervals, states -2..2
  auto& es = extres_superposicio;
  auto& mig = particulasquantiques.enepot_mig;
  varsimul_clasica2.nmitja_trans = 4;
  for (int32_t x = 0; x <= 12; ++x) mig(x, 0) = x == 5 ? 2.0 : 0.04 * x;
  for (int32_t j = -2; j <= 2; ++j) es.coef_tran_mig(j) = j == 0 ? 0.0 : 3.0 + j;
  mig_transmissio();
  const std::vector<std::string> pot = d.lines("AVERAGE_POT1000000.TXT");
  ASSERT_EQ(pot.size(), 13u);
  EXPECT_EQ(pot[5], e13_5(5e-9) + " " + " 0.50000E+000");
  EXPECT_EQ(pot[3], e13_5(3e-9) + " " + e13_5(0.03));
  const std::vector<std::string> tr = d.lines("AVERAGE_TRANS1000000.TXT");
  ASSERT_EQ(tr.size(), 5u);
  EXPECT_EQ(tr[2], " 0.00000E+000  0.00000E+000");
  for (int32_t j = -2; j <= 2; ++j) {
    if (j == 0) continue;
    EXPECT_EQ(tr[j + 2], e13_5(energy(j)) + " " + e13_5((3.0 + j) / 4)) << j;
    EXPECT_EQ(tr[j + 2].substr(0, 13), tr[2 - j].substr(0, 13)) << j;
  }
  EXPECT_GT(energy(2), 0.0);
  EXPECT_EQ(varsimul_clasica2.nmitja_trans, 0);
  for (int32_t x = 0; x <= 12; ++x) EXPECT_EQ(mig(x, 0), 0.0);
  for (int32_t j = -2; j <= 2; ++j) EXPECT_EQ(es.coef_tran_mig(j), 0.0);
}

// No sample: a test particle in slot 0 placed with four draws on reservoir
// 1's cross-section gives the profile of its row and a fresh table; a flat
// band transmits fully (within the grid's (k dx)^2 / 6).
TEST(MigTransmissio, TestParticleWithoutSamples) {
  QuantumDevice d(3, 4);
  for (int32_t x = 0; x <= 12; ++x) definicionsdeldispositiu1.mquan(x, 0).energia_banda = -0.01;
  varsimul_clasica2.nmitja_trans = 0;
  varsimul_clasica2.ipas = 7;  // no incremental solve
  const Kiss32 before = random_generator();
  mig_transmissio();
  aleatori();
  const double next = varsimul_clasica3.aleat;
  random_generator() = before;
  for (int n = 0; n < 5; ++n) aleatori();
  EXPECT_EQ(varsimul_clasica3.aleat, next);  // exactly four draws
  const particula& p = definicionsdeldispositiu2.pb(0);
  EXPECT_GE(p.iy, 1);
  EXPECT_LE(p.iy, 2);
  EXPECT_GE(p.iz, 1);
  EXPECT_LE(p.iz, 2);
  EXPECT_GE(p.y, parameters.cyp(p.iy));
  EXPECT_LE(p.z, parameters.czp(p.iz + 1));
  const std::vector<std::string> pot = d.lines("AVERAGE_POT1000000.TXT");
  ASSERT_EQ(pot.size(), 13u);
  for (int32_t x = 0; x <= 12; ++x) EXPECT_EQ(pot[x], e13_5(x * 1e-9) + " " + e13_5(-0.01)) << x;
  const std::vector<std::string> tr = d.lines("AVERAGE_TRANS1000000.TXT");
  ASSERT_EQ(tr.size(), 5u);
  for (int32_t j : {-2, -1, 1, 2}) {
    const double t = std::stod(tr[j + 2].substr(14));
    const double kdx = j * extres_superposicio.dk_superposicio * QuantumDevice::kDx;
    EXPECT_NEAR(t, 1.0 + kdx * kdx / 6, 1e-4) << j;
  }
  EXPECT_EQ(varsimul_clasica2.nmitja_trans, 0);
}

// Outside Schroedinger runs there is no table: a warning and no files.
TEST(MigTransmissio, DiracRunWarns) {
  QuantumDevice d(3, 4);
  flags.flag_quantic = 2;
  varsimul_clasica2.nmitja_trans = 3;
  ::testing::internal::CaptureStdout();
  mig_transmissio();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " KESTRAN RUN WARNING [] THE AVERAGED TRANSMISSION NEEDS SCHROEDINGER WAVE PACKETS: ITS FILES WERE NOT "
            "WRITTEN\n");
  EXPECT_FALSE(std::filesystem::exists(d.path("AVERAGE_POT1000000.TXT")));
  EXPECT_EQ(varsimul_clasica2.nmitja_trans, 0);
}

}  // namespace
}  // namespace kestran
