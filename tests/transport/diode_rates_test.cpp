// The rate tables of the checked GaAs diode: the design check fills the
// materials, prob_sct turns their slots into rates.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "check/comprova.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/transport.hpp"
#include "fixtures/diode_gaas.hpp"
#include "fixtures/output_folder.hpp"
#include "transport/dispersio.hpp"

namespace kestran {
namespace {

// Tables sized as the set-up sizes them, into a fresh output folder.
void tables_after_check(test::Design& d, const std::string& folder) {
  reset_blocks();
  volum.carpeta_sortida = test::output_folder(folder);
  ASSERT_EQ(d.check(kModeEngine), test::result_of(test::kOk));
  contact.de_scatt = (contact.emax_scatt - contact.emin_scatt) / volum.npunts_scatt;
  auto& p = probabilitat;
  ASSERT_EQ(p.pr.allocate(1, 10, 1, malles.nmat, 1, materials.nenergies), 0);
  ASSERT_EQ(p.prt.allocate(1, malles.nmat, 1, materials.nenergies), 0);
  ASSERT_EQ(p.nms.allocate(1, malles.nmat, 1, 10), 0);
  prob_sct();
}

// The diode's scattering variant switches four mechanisms on without their
// parameters: every rate is 0 or not finite (0/0, 1/0), and none of that
// reaches the table as NaN.
TEST(DiodeRates, SlotsWithoutParametersGiveAnEmptyTable) {
  test::Design d = test::diode_gaas({.scattering = true});
  tables_after_check(d, "diode_empty");
  for (int32_t n = 1; n <= malles.nmat; ++n)
    for (int32_t i = 1; i <= materials.nenergies; ++i) {
      ASSERT_EQ(probabilitat.prt(n, i), 1.0 / contact.dtscho);
      for (int32_t k = 1; k <= 10; ++k) ASSERT_EQ(probabilitat.pr(k, n, i), 0.0);
    }
  for (const char* f : {"DISPERSIOGaAs_nplus.TXT", "DISPERSIOGaAs_n.TXT", "DISPERSIOGaAs_wall.TXT"})
    EXPECT_TRUE(std::filesystem::exists(volum.carpeta_sortida + f)) << f;
  reset_blocks();
}

// With the parameters of data/materials/GaAs.txt entered at their positions,
// the rates at 0.1 eV are the published GaAs values.
TEST(DiodeRates, ShippedGaAsParametersGiveThePublishedRates) {
  test::Design d = test::diode_gaas({.scattering = true});
  propietat* p = d.materials[0].propietats;
  auto set = [&](int k, int offset, double v) { p[283 + 23 * (k - 1) + offset - 1].value = v; };
  enum { kCoupling = 4, kEnergy = 5, kDensity = 8, kSound = 9, kMass = 10, kNimp = 12, kEpsInf = 13, kEpsS = 14 };
  set(1, kCoupling, 7.0);
  set(1, kDensity, 5360);
  set(1, kSound, 5240);
  for (int k = 1; k <= 4; ++k) set(k, kMass, 0.067);
  for (int k : {2, 3}) {
    set(k, kEnergy, 0.03536);
    set(k, kEpsInf, 10.92);
    set(k, kEpsS, 12.9);
  }
  set(4, kNimp, 1e23);
  set(4, kEpsS, 12.9);
  tables_after_check(d, "diode_gaas");
  ASSERT_NEAR(contact.de_scatt, 0.001, 1e-15);
  const int32_t i = 100;  // 0.1 eV
  const double published[4] = {3.85e11, 2.01e12, 6.77e12, 9.10e12};
  // The cumulative table holds rate k times prt, added up.
  const double total = 1.0 / probabilitat.prt(1, i);
  double prev = 0.0;
  for (int32_t k = 1; k <= 4; ++k) {
    const double rate = (probabilitat.pr(k, 1, i) - prev) * total;
    prev = probabilitat.pr(k, 1, i);
    EXPECT_NEAR(rate / published[k - 1], 1.0, 0.005) << "slot " << k;
  }
  EXPECT_NEAR(probabilitat.pr(10, 1, i), 1.0, 1e-15);
  reset_blocks();
}

}  // namespace
}  // namespace kestran
