// The shipped GaAs diode's contacts inject the thermal one-sided flux of their
// n+ doping: the electrons accepted at each contact over a long stretch of
// time, counted in the particle bank, and their mean energy, against the flux
// of a Fermi-Dirac distribution computed here on its own.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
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
// A contact material's Fermi level, when given, replaces the n+ contact's.
void setUpExample(const char* file, const QTemporaryDir& work, const char* fermi = nullptr) {
  using namespace kestran;
  QByteArray text = readFile(examples::repositoryRoot() + "/examples/" + file);
  const QByteArray slotLine("\nparticle_slots 1 1000 ");
  ASSERT_TRUE(text.contains(slotLine));
  text.replace(slotLine, "\nparticle_slots 1 20000 ");
  if (fermi) {
    const QByteArray fermiLine("\nfermi 2 -0.0861 ");
    ASSERT_TRUE(text.contains(fermiLine));
    text.replace(fermiLine, "\nfermi 2 " + QByteArray(fermi) + " ");
  }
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

// A Si contact injects its thermal flux too, though its Fermi level lies
// below the band edge: the classes along x reach five kT above the edge. A
// window ending five kT above the Fermi level kept 81 % of the shipped n+
// contact's flux, and nothing at all of a 1e23 m^-3 contact's (the level 5.6
// kT below the edge). Each case's Fermi level is the one its doping gives
// here, summed over the six X valleys.
TEST_F(ContactInjection, SiContactsInjectTheirThermalFlux) {
  using namespace kestran;
  struct Case {
    double donors;
    const char* fermi;  // the contact material's level in the project, eV; nullptr: as shipped
    double electrons;   // counted from each contact: the lower level draws ten times the candidates per electron
  };
  for (const Case& c : {Case{1e24, nullptr, 4000}, Case{1e23, "-0.1459", 1500}}) {
    SCOPED_TRACE(c.donors);
    const QTemporaryDir work;
    ASSERT_NO_FATAL_FAILURE(setUpExample("diode_si_scattering.txt", work, c.fermi));
    ASSERT_EQ(malles.ncontactes, 2);
    ASSERT_EQ(contact.temperatura, 300.0);
    const double kt = examples::kKb * contact.temperatura;
    const double ml = 0.916 * examples::kM0, mt = 0.196 * examples::kM0;
    const double nc = 6 * examples::effectiveDensity(std::cbrt(ml * mt * mt), kt);
    const double eta = examples::reducedFermiLevel(c.donors, nc);
    for (int32_t r = 1; r <= 2; ++r) {
      const reservoir_rec& R = definicionsdeldispositiu2.reservoir(r);
      ASSERT_NEAR(R.fermi, eta * kt / examples::kQ, 0.0005) << r;
      EXPECT_NEAR((R.ymax - R.ymin) * (R.zmax - R.zmin), examples::kDiodeArea, 1e-20) << r;
    }
    // Per valley the one-sided flux per area is sqrt(my mz) kT^2 / (2 pi^2
    // hbar^3) times the integral over the x energy of ln(1 + exp(eta - x)),
    // F_1(eta) (n <v_x+> for the valley's share of the electrons). Two valleys
    // have transverse masses (mt, mt), four (ml, mt).
    const double transverse = 2 * mt + 4 * std::sqrt(ml * mt);
    const double perArea = kt * kt / (2.0 * std::numbers::pi * std::numbers::pi * std::pow(examples::kHbar, 3));
    const double thermal = transverse * perArea * examples::fermiDiracOne(eta) * examples::kDiodeArea;
    // The states past five kT above the band edge carry under 1 % of it: up
    // to an x energy of w kT the integral is F_1(eta) - F_1(eta - w), and the
    // window's top lies w = 5 kT above the edge for a level below it.
    const double w = std::max(eta, 0.0) + 5;
    const double window = 1.0 - examples::fermiDiracOne(eta - w) / examples::fermiDiracOne(eta);
    ASSERT_GT(window, 0.99);
    ASSERT_LT(window, 0.995);
    const double expected = thermal * window;

    // Within 3.5 standard deviations of the count: 5.5 % for 4000 electrons.
    const double t = c.electrons / expected;
    const double tolerance = 3.5 / std::sqrt(c.electrons);
    ::testing::internal::CaptureStdout();
    injeccio_fins(t);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("MAXIM NUMBER OF PARTICLES"), std::string::npos);
    EXPECT_NEAR(blank.nd4 / t / expected, 1.0, tolerance) << blank.nd4 << " electrons in " << t << " s, thermal flux "
                                                            << thermal << " 1/s";
    EXPECT_NEAR(blank.nd1 / t / expected, 1.0, tolerance) << blank.nd1 << " electrons in " << t << " s, thermal flux "
                                                            << thermal << " 1/s";
    // The next case reads its project afresh.
    gestor_memoria_global_final_cos();
    gestor_memoria_global_final();
  }
}

}  // namespace
