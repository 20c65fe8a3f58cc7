// The shipped GaAs diode's contacts inject the thermal one-sided flux of their
// n+ doping: the electrons accepted at each contact over a long stretch of
// time, counted in the particle bank, and their mean energy, against the flux
// of a Fermi-Dirac distribution computed here on its own. The Si diode's
// contacts inject the part of that flux inside their energy window.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>
#include <string>

#include "common/blocks/design.hpp"
#include "common/blocks/transport.hpp"
#include "common/operacions.hpp"
#include "example_projects.hpp"
#include "fermi_dirac.hpp"
#include "run_setup_fixture.hpp"
#include "transport/injectar.hpp"

namespace {

using ContactInjection = examples::RunSetUpTest;

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads a shipped example, with room in the bank for every electron counted,
// and runs its set-up up to the injection tables.
void setUpExample(const char* file, const QTemporaryDir& work) {
  using namespace kestran;
  QByteArray text = readFile(examples::repositoryRoot() + "/examples/" + file);
  const QByteArray slotLine("\nparticle_slots 1 1000 ");
  ASSERT_TRUE(text.contains(slotLine));
  text.replace(slotLine, "\nparticle_slots 1 20000 ");
  ASSERT_TRUE(work.isValid());
  const QString input = work.filePath("diode.txt");
  {
    QFile f(input);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  ASSERT_NO_FATAL_FAILURE(examples::runSetUps(input.toStdString(), work.path().toStdString() + "/"));
}

TEST_F(ContactInjection, GaAsContactsInjectTheirThermalFlux) {
  using namespace kestran;
  const QTemporaryDir work;
  ASSERT_NO_FATAL_FAILURE(setUpExample("diode_gaas.txt", work));

  // Both contacts are the catalogue's n+ GaAs contact over the 30 nm x 30 nm channel.
  ASSERT_EQ(malles.ncontactes, 2);
  const double kt = examples::kKb * contact.temperatura;
  ASSERT_EQ(contact.temperatura, 300.0);
  const double m = 0.067 * examples::kM0;
  const double donors = 1e24;
  const double eta = examples::reducedFermiLevel(donors, examples::effectiveDensity(m, kt));
  // One-sided flux per area: 2/(2 pi)^3 times the integral of v_x f over v_x > 0,
  // m (kT)^2 / (2 pi^2 hbar^3) F_1(eta); 1.25e29 1/(m^2 s) here, 20 % above
  // the non-degenerate n sqrt(kT / (2 pi m)).
  const double perArea = m * kt * kt / (2.0 * std::numbers::pi * std::numbers::pi * std::pow(examples::kHbar, 3)) *
                         examples::fermiDiracOne(eta);
  for (int32_t r = 1; r <= 2; ++r) {
    const reservoir_rec& R = definicionsdeldispositiu2.reservoir(r);
    EXPECT_NEAR((R.ymax - R.ymin) * (R.zmax - R.zmin), examples::kDiodeArea, 1e-20) << r;
  }
  const double expected = perArea * examples::kDiodeArea;

  // About 8000 electrons from each contact: a 1.1 % statistical spread.
  const double t = 8000.0 / expected;
  ::testing::internal::CaptureStdout();
  injeccio_fins(t);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("MAXIM NUMBER OF PARTICLES"), std::string::npos);
  EXPECT_NEAR(blank.nd4 / t / expected, 1.0, 0.05) << blank.nd4 << " electrons in " << t << " s";
  EXPECT_NEAR(blank.nd1 / t / expected, 1.0, 0.05) << blank.nd1 << " electrons in " << t << " s";

  // They come with the energies of that flux: with a constant transverse
  // density of states, the flux at total energy E goes as E f(E), so the mean
  // is kT F_2 / F_1 (2 kT without degeneracy; 0.066 eV here), not the
  // fraction of an eV of a grid accepted whole.
  const auto& pb = definicionsdeldispositiu2.pb;
  double sum = 0;
  int32_t live = 0;
  for (int32_t s = 1; s <= malles.nmax_particules; ++s)
    if (pb(s).estat >= 0) sum += pb(s).energia, ++live;
  ASSERT_EQ(live, blank.nd4 + blank.nd1);
  const double mean = kt / examples::kQ * examples::fermiDiracMoment(2, eta) / examples::fermiDiracOne(eta);
  EXPECT_NEAR(sum / live / mean, 1.0, 0.05) << sum / live << " eV against " << mean << " eV";
}

// The contacts inject wave vectors along x only up to five kT above their
// Fermi level. The n+ Si contact's Fermi level lies 3.3 kT below the band edge,
// so the window ends 1.7 kT above it and cuts the flux's tail along x: the
// contact injects the flux of the states inside the window, 81 % of its
// thermal flux, summed over its six X valleys.
TEST_F(ContactInjection, SiContactsInjectTheFluxInsideTheirEnergyWindow) {
  using namespace kestran;
  const QTemporaryDir work;
  ASSERT_NO_FATAL_FAILURE(setUpExample("diode_si_scattering.txt", work));
  ASSERT_EQ(malles.ncontactes, 2);
  ASSERT_EQ(contact.temperatura, 300.0);
  const double kt = examples::kKb * contact.temperatura;
  const double ml = 0.916 * examples::kM0, mt = 0.196 * examples::kM0;
  const double nc = 6 * examples::effectiveDensity(std::cbrt(ml * mt * mt), kt);
  const double eta = examples::reducedFermiLevel(1e24, nc);
  ASSERT_NEAR(eta * kt / examples::kQ, -0.086, 0.001);
  for (int32_t r = 1; r <= 2; ++r) {
    const reservoir_rec& R = definicionsdeldispositiu2.reservoir(r);
    EXPECT_NEAR((R.ymax - R.ymin) * (R.zmax - R.zmin), examples::kDiodeArea, 1e-20) << r;
  }
  // The window along x: five kT (in the engine's own rounding, 0.1294 eV at 300 K) above the Fermi level.
  const double w = (eta * kt / examples::kQ + 0.129375) * examples::kQ / kt;
  ASSERT_GT(w, 0.0);
  // Per valley the flux per area is sqrt(my mz) kT^2 / (2 pi^2 hbar^3) times the
  // integral over the x energy of ln(1 + exp(eta - x)); up to the window that
  // integral is F_1(eta) - F_1(eta - w). Two valleys have transverse masses
  // (mt, mt), four (ml, mt).
  const double transverse = 2 * mt + 4 * std::sqrt(ml * mt);
  const double perArea = kt * kt / (2.0 * std::numbers::pi * std::numbers::pi * std::pow(examples::kHbar, 3));
  const double thermal = transverse * perArea * examples::fermiDiracOne(eta) * examples::kDiodeArea;
  const double window = 1.0 - examples::fermiDiracOne(eta - w) / examples::fermiDiracOne(eta);
  EXPECT_NEAR(window, 0.81, 0.01);
  const double expected = thermal * window;

  // About 4000 electrons from each contact: a 1.6 % statistical spread.
  const double t = 4000.0 / expected;
  ::testing::internal::CaptureStdout();
  injeccio_fins(t);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("MAXIM NUMBER OF PARTICLES"), std::string::npos);
  EXPECT_NEAR(blank.nd4 / t / expected, 1.0, 0.05) << blank.nd4 << " electrons in " << t << " s, thermal flux "
                                                    << thermal << " 1/s";
  EXPECT_NEAR(blank.nd1 / t / expected, 1.0, 0.05) << blank.nd1 << " electrons in " << t << " s, thermal flux "
                                                    << thermal << " 1/s";
}

}  // namespace
