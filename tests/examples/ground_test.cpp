// Transport depends on the device alone, not on where zero volts is. The Si
// diode with its drain at +0.5 V and the same diode with its source at -0.5 V
// carry the same current; with both contacts at +0.3 V (no bias, a potential
// that is neither zero nor uniform: the n+ - n junctions hold their built-in
// steps) the electrons sit at the lattice temperature, with Maxwell's energy
// distribution (the X valleys are parabolic).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "check/memoria.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "common/operacions.hpp"
#include "driver/principal.hpp"
#include "run_setup_fixture.hpp"

namespace {

class Ground : public examples::RepositoryTest {
 protected:
  // The Si diode with the given contact voltages, run `repetitions` + 1
  // times for `time` seconds each, saved under `dir`.
  QString saveSiDiode(const QString& dir, double source, double drain, int repetitions = 0,
                      double time = examples::kSiTime) {
    examples::siDiode(project, source, drain);
    examples::setGeneral(project, {{examples::kRepetitions, repetitions}});
    examples::setGeneral(project, {{examples::kFinalTime, time}, {examples::kLifetime, time}});
    EXPECT_TRUE(prompter.warnings.isEmpty()) << prompter.warningTexts().join("|").toStdString();
    const QString path = dir + "/diode.txt";
    EXPECT_TRUE(project.saveFile(path));
    return path;
  }
};

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mean device current along x over the second half of repetition `r` [A].
double secondHalfCurrent(const QString& dir, int r) {
  std::vector<double> current;
  for (const QByteArray& line : readAll(dir + QString("/CURRENT1OVERL%1.TXT").arg(1000000 + r)).split('\n'))
    if (!line.trimmed().isEmpty()) current.push_back(line.simplified().split(' ')[1].toDouble());
  EXPECT_GT(current.size(), 10u);
  double sum = 0;
  for (size_t i = current.size() / 2; i < current.size(); ++i) sum += current[i];
  return current.size() < 2 ? NAN : sum / double(current.size() - current.size() / 2);
}

// The two runs go side by side, each in a working directory of its own. The
// 30 nm cross-section holds a few dozen electrons, so one run's current is
// known to about 10 % (one standard deviation over eight seeds each: 3.98 and
// 3.99 uA for the two groundings, spread 0.34 and 0.40 uA); each grounding
// runs four repetitions, and the mean of their four currents is known to
// about 5 %, the ratio of the two means to about 7 %. An electron whose
// scattering rate was read at its kinetic energy less the potential gave
// 5.5 uA with the drain at +0.5 V against 2.7 uA with the source at -0.5 V;
// at 1 V and above, where most electrons are hotter than the potential, the
// two groundings differed by less than 10 %, so 0.5 V is the bias that tells.
TEST_F(Ground, SiDiodeCarriesTheSameCurrentWhicheverContactIsGrounded) {
  QTemporaryDir drainUp, sourceDown;
  ASSERT_TRUE(drainUp.isValid() && sourceDown.isValid());
  const int repetitions = 4;
  const QString paths[2] = {saveSiDiode(drainUp.path(), 0.0, examples::kDiodeDrain, repetitions - 1),
                            saveSiDiode(sourceDown.path(), -examples::kDiodeDrain, 0.0, repetitions - 1)};
  const QString dirs[2] = {drainUp.path(), sourceDown.path()};
  QProcess engines[2];
  for (int i = 0; i < 2; ++i) {
    examples::startEngine(engines[i], dirs[i], paths[i]);
  }
  double current[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(engines[i].waitForFinished(900000));
    const QByteArray out = engines[i].readAll();
    ASSERT_EQ(engines[i].exitCode(), 0) << out.right(2000).toStdString();
    ASSERT_TRUE(out.endsWith(" Simulation ended correctly\n")) << out.right(2000).toStdString();
    current[i] = 0;
    for (int r = 0; r < repetitions; ++r) current[i] += secondHalfCurrent(dirs[i], r) / repetitions;
  }
  EXPECT_GT(current[0], 1e-6);
  EXPECT_NEAR(current[1] / current[0], 1.0, 0.2) << current[0] << " A with the drain at +0.5 V, " << current[1]
                                                  << " A with the source at -0.5 V";
}

// Energies of the active electrons, sampled at every Poisson step of the
// second half of the run.
struct EnergySamples {
  double sum = 0;
  long n = 0, below10meV = 0;
};

// The diode in process, both contacts at +0.3 V: its electrons' energies over
// the second half of a 20 ps run. Maxwell's distribution has a mean of 3/2 kT
// and P(3/2, E/kT) = erf(sqrt x) - 2 sqrt(x / pi) e^-x = 0.144 of its
// electrons below 10 meV. The contacts inject nothing above 5 kT over their
// Fermi level along x, 1.67 kT above the band edge for n+ Si, so the 40 nm
// n+ regions beside them lack part of the hot tail: over twelve seeds the
// mean is 0.945 x 3/2 kT (standard deviation 0.015) and the share below
// 10 meV 0.150 (0.016); 40 nm and more from the contacts a uniform bar
// reaches 1.02 x and 0.142. The tolerances lie about 3.5 standard deviations
// from those means. The first picoseconds are hotter (freshly injected
// electrons average 1.6 kT), and a window of 2 ps scatters more (0.053 and
// 0.020), hence the longer run. Scattering read at the kinetic energy less the
// potential left electrons under +V unscattered and drained those under -V
// of their energy: a zero-bias bar settled at 0.025 eV (36 % below 3/2 kT)
// with 45 % of its electrons below 10 meV.
TEST_F(Ground, UnbiasedSiDiodeIsAtTheLatticeTemperature) {
  using namespace kestran;
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const std::string path = saveSiDiode(work.path(), 0.3, 0.3, 0, 2e-11).toStdString();
  const std::string folder = work.path().toStdString() + "/";
  ASSERT_TRUE(QDir::setCurrent(work.path()));  // nothing the run writes lands in the sources

  EnergySamples s;
  // The whole run in process; after each Poisson step's contact update, the
  // energies of the listed electrons.
  examples::runEngine(path, folder, [&s] {
    Operacions& op = operacions();
    const auto contacts = op.actualitzacio_contactes;
    op.actualitzacio_contactes = [&s, contacts] {
      contacts();
      if (varsimul_clasica2.ipas <= varsimul_clasica.npassos_total / 2) return;
      const auto& pb = definicionsdeldispositiu2.pb;
      for (long ip = pb.lbound(); ip <= pb.ubound(); ++ip) {
        if (pb(ip).estat != 1) continue;
        s.sum += pb(ip).energia;
        ++s.n;
        if (pb(ip).energia < 0.01) ++s.below10meV;
      }
    };
    inici_execucio();
    bucle_repeticions();
    final_execucio();
  });
  restore_operacions();
  gestor_memoria_global_final();
  reset_blocks();
  ASSERT_FALSE(HasFatalFailure());

  const double kt = 1.38e-23 * 300.0 / 1.6e-19;  // eV, the engine's constants
  ASSERT_GT(s.n, 100000);
  EXPECT_NEAR(s.sum / double(s.n) / (1.5 * kt), 1.0, 0.11) << s.sum / double(s.n) << " eV";
  const double x = 0.01 / kt;
  const double maxwell = std::erf(std::sqrt(x)) - 2.0 * std::sqrt(x / std::numbers::pi) * std::exp(-x);
  EXPECT_NEAR(double(s.below10meV) / double(s.n), maxwell, 0.06) << "Maxwell: " << maxwell;
}

}  // namespace
