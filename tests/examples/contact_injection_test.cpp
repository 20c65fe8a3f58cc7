// The shipped GaAs diode's contacts inject the thermal one-sided flux of their
// n+ doping: the electrons accepted at each contact over a long stretch of
// time, counted in the particle bank, and their mean energy, against the flux
// of a Fermi-Dirac distribution computed here on its own.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>
#include <string>

#include "check/memoria.hpp"
#include "common/blocks.hpp"
#include "common/stop.hpp"
#include "driver/feines_previes.hpp"
#include "driver/gestor_memoria_cos.hpp"
#include "driver/lectura.hpp"
#include "driver/operacions.hpp"
#include "example_fixture.hpp"
#include "fermi_dirac.hpp"
#include "transport/injectar.hpp"

namespace {

class ContactInjection : public examples::RepositoryTest {
 protected:
  void TearDown() override {
    kestran::gestor_memoria_global_final_cos();
    kestran::gestor_memoria_global_final();
    kestran::reset_blocks();
    examples::RepositoryTest::TearDown();
  }
};

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(ContactInjection, GaAsContactsInjectTheirThermalFlux) {
  using namespace kestran;
  // The example as shipped, with room in the bank for every electron counted.
  QByteArray text = readFile(examples::repositoryRoot() + "/examples/diode_gaas.txt");
  const QByteArray slotLine("\nparticle_slots 1 1000 ");
  ASSERT_TRUE(text.contains(slotLine));
  text.replace(slotLine, "\nparticle_slots 1 20000 ");
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const QString input = work.filePath("diode.txt");
  {
    QFile f(input);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  const std::string path = input.toStdString(), folder = work.path().toStdString() + "/";
  reset_blocks();
  restore_operacions();
  const char* argv[] = {"KESTRANCOM", path.c_str(), folder.c_str()};
  ::testing::internal::CaptureStdout();
  bool stopped = false;
  try {
    lectura_fitxer_entrada(3, argv);
    gestor_memoria_global_inici_cos();
    feines_previes_unica();
    feines_previes_a_dts();
  } catch (const EngineStop&) {
    stopped = true;
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(stopped) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);

  // Both contacts are the catalogue's n+ GaAs contact over the 10 nm x 10 nm channel.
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
    EXPECT_NEAR((R.ymax - R.ymin) * (R.zmax - R.zmin), 1e-16, 1e-20) << r;
  }
  const double expected = perArea * 1e-16;

  // About 8000 electrons from each contact: a 1.1 % statistical spread.
  const double t = 8000.0 / expected;
  ::testing::internal::CaptureStdout();
  injeccio_fins(t);
  out = ::testing::internal::GetCapturedStdout();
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

}  // namespace
