// A contact's Fermi level against the level of its doping. The levels are an
// own Fermi-Dirac integral of the GaAs Gamma valley (0.067 m0, 300 K; CODATA
// constants): n = Nc F_1/2(E_F / kT), Nc = 4.352e23 m^-3. They agree with the
// closed forms where those hold: far below the band edge E_F = kT ln(n / Nc)
// (-0.0975 eV at 1e22 m^-3, with the Joyce-Dixon term r / sqrt(8), -0.0973).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "check/comprova.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "fixtures/diode_gaas.hpp"

namespace kestran {
namespace {

constexpr double kQ = 1.6e-19;  // C, as the catalogues write q times the density

// The diode with its contact material (number 1, also the n+ regions') at a
// donor density and a Fermi level, and the occupation weight on or off.
test::Design diode(double donors, double fermi, bool occupation = true) {
  test::Design d = test::diode_gaas();
  d.materials[0].propietats[1].value = kQ * donors;
  d.materials[0].propietats[2].value = fermi;
  d.parametres[55 - 1].value = occupation ? 1 : 0;
  return d;
}

// The level (eV) the warning gives, NaN without one.
double warned_level(const std::string& text) {
  const std::string key = "HAS ITS LEVEL AT ";
  const auto at = text.find(key);
  return at == std::string::npos ? NAN : std::stod(text.substr(at + key.size()));
}

TEST(ContactFermiLevel, WarnedWhenFarFromTheLevelOfItsDoping) {
  struct Case {
    double donors, fermi;
    bool occupation;
    double level;  // eV, NaN: the plain OK line
  } cases[] = {
      {1e24, 0.0419, true, NAN},       // the level of 1e24, 0.04188 eV
      {1e24, 0.0440, true, NAN},       // 2.1 meV above: within kT/10 (2.6 meV)
      {1e24, 0.0450, true, 0.041878},   // 3.1 meV above
      {1e24, 0.0, true, 0.041878},      // left at 0, as a new material starts
      {5e23, 0.0418, true, 0.013926},  // left at 1e24's level
      {1e22, 0.0, true, -0.097335},    // non-degenerate
      // Without the occupation weight the contact injects every state of its
      // k grid, not the flux of its level: no word.
      {5e23, 0.0418, false, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.donors) + " m^-3, fermi " + std::to_string(c.fermi));
    reset_blocks();
    test::Design d = diode(c.donors, c.fermi, c.occupation);
    const std::string text = d.check(kModeDesign);
    ASSERT_EQ(text.rfind(test::kOk, 0), 0u) << text;
    if (std::isnan(c.level)) {
      EXPECT_EQ(text, test::result_of(test::kOk));
      continue;
    }
    // Source and drain share the material: one sentence names both.
    EXPECT_NE(text.find(". WARNING: CONTACTS SOURCE AND DRAIN INJECT AT FERMI "), std::string::npos) << text;
    // The engine's rounded constants (q 1.6e-19 C, k 1.38e-23 J/K) move the
    // level by 0.05 meV at most.
    EXPECT_NEAR(warned_level(text), c.level, 2e-4) << text;
  }
}

// The level itself, over the range of contact dopings: degenerate, near the
// band edge and non-degenerate; and none for a material it cannot be given for.
TEST(ContactFermiLevel, LevelOfTheDoping) {
  reset_blocks();
  auto& mate = definicionsdeldispositiu1.mate;
  ASSERT_EQ(mate.allocate(1, 1), 0);
  mate_rec& m = mate(1);
  m.dispersion = 1;
  m.valley_weight(1) = 1.0;
  m.band_sign(1) = 1;
  m.mass_x(1) = m.mass_y(1) = m.mass_z(1) = 0.067 * 9.1093837015e-31;
  struct Case {
    double donors, level;  // m^-3, eV
  } cases[] = {{2e24, 0.079055}, {1e24, 0.041878}, {5e23, 0.013926}, {1e22, -0.097335}, {1e20, -0.216596}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.donors);
    m.doping = kQ * c.donors;
    EXPECT_NEAR(nivell_fermi_dopatge(1, 300.0), c.level, 2e-4);
  }
  m.doping = 0;
  EXPECT_TRUE(std::isnan(nivell_fermi_dopatge(1, 300.0)));  // undoped
  m.doping = kQ * 1e24;
  m.band_sign(1) = -1;
  EXPECT_TRUE(std::isnan(nivell_fermi_dopatge(1, 300.0)));  // no conduction valley
  m.band_sign(1) = 1;
  m.dispersion = 2;
  EXPECT_TRUE(std::isnan(nivell_fermi_dopatge(1, 300.0)));  // a linear band
  EXPECT_TRUE(std::isnan(nivell_fermi_dopatge(2, 300.0)));  // no such material
  mate.deallocate();
}

}  // namespace
}  // namespace kestran
