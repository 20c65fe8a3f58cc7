// The contacts' Fermi levels in the catalogue hold the electron density of
// their doping: recomputed here from the Fermi-Dirac integral of order 1/2
// and the effective density of states of the material's own valleys.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "example_fixture.hpp"
#include "fermi_dirac.hpp"

namespace {

using examples::fermiDiracHalf;
using examples::kKb;
using examples::kM0;
using examples::kQ;

double value(QList<Category>& list, int position) { return examples::recordAt(list, position).property->getDoubleValue(); }

TEST(FermiDiracIntegrals, MatchTheirClosedForms) {
  // F_1/2(0) = (1 - 2^-1/2) zeta(3/2); far below the band edge exp(eta);
  // far above it 4 eta^1.5 / (3 sqrt(pi)) (1 + pi^2 / (8 eta^2)).
  EXPECT_NEAR(fermiDiracHalf(0.0), (1.0 - 1.0 / std::sqrt(2.0)) * 2.6123753486854883, 1e-9);
  EXPECT_NEAR(fermiDiracHalf(-10.0) / std::exp(-10.0), 1.0, 1e-4);
  const double eta = 40.0;
  EXPECT_NEAR(fermiDiracHalf(eta) / (4.0 * std::pow(eta, 1.5) / (3.0 * std::sqrt(std::numbers::pi)) *
                                     (1.0 + std::numbers::pi * std::numbers::pi / (8.0 * eta * eta))),
              1.0, 1e-6);
  // F_1(0) = pi^2 / 12; far below the band edge exp(eta); far above eta^2 / 2 + pi^2 / 6.
  EXPECT_NEAR(examples::fermiDiracOne(0.0), std::numbers::pi * std::numbers::pi / 12.0, 1e-7);
  EXPECT_NEAR(examples::fermiDiracOne(-10.0) / std::exp(-10.0), 1.0, 1e-4);
  EXPECT_NEAR(examples::fermiDiracOne(30.0), 450.0 + std::numbers::pi * std::numbers::pi / 6.0, 1e-6);
  // The second moment at eta = 0: Gamma(3) (1 - 2^-2) zeta(3).
  EXPECT_NEAR(examples::fermiDiracMoment(2, 0.0), 2.0 * 0.75 * 1.2020569031595942, 1e-7);
}

class ContactFermiLevels : public examples::RepositoryTest {};

TEST_F(ContactFermiLevels, HoldTheDensityOfTheirDoping) {
  examples::newProject(project);
  const double temperature = value(project.categories, 2);
  ASSERT_EQ(temperature, 300.0);
  const double kt = kKb * temperature;
  struct Row {
    const char* material;
    int valleys;
    double published;  // eV, n+ = 1e24 m^-3 at 300 K: Nc(GaAs) = 4.35e23, Nc(Si) = 2.8e25 m^-3
  };
  for (const Row& row : {Row{"Contact", 1, 0.042}, Row{"Contact_Si", 6, -0.086}}) {
    SCOPED_TRACE(row.material);
    Material* m = MaterialsManager::getInstance()->getMaterial(row.material);
    ASSERT_NE(m, nullptr);
    QList<Category>& p = m->getCategories();
    const double donors = value(p, examples::kMatDoping) / kQ;
    ASSERT_NEAR(donors, 1e24, 0.01e24);
    // Effective density of states of every valley in use, from its three masses.
    double nc = 0;
    int used = 0;
    for (int v = 1; v <= 8; ++v) {
      const int b = 17 + 8 * (v - 1);
      if (value(p, b + 1) != 1.0) continue;
      nc += examples::effectiveDensity(std::cbrt(value(p, b + 2) * value(p, b + 3) * value(p, b + 4)) * kM0, kt);
      ++used;
    }
    EXPECT_EQ(used, row.valleys);
    const double fermi = examples::reducedFermiLevel(donors, nc) * kt / kQ;
    const double shipped = value(p, examples::kMatFermi);
    EXPECT_NEAR(shipped, fermi, 0.002);
    EXPECT_NEAR(shipped, row.published, 0.002);
  }
}

}  // namespace
