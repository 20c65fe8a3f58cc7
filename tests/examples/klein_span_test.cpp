// Classical graphene with Klein tunnelling on the shipped ribbon made n-p-n
// (its gate at -1 V): electrons tunnel into band -1 under the gate, and no
// electron's kinetic energy may leave what the biases allow. A classical
// electron enters at its band edge or above, at most its contact's Fermi
// level plus a few kT over it, and the contacts' voltages can move it by
// their span at most, so band -1 kinetic energies lie above
// -(span + highest Fermi level + 10 kT): 1.1 V, 0.2 eV and 10 kT at 300 K
// here, worked out below from the settings this test writes. A valence band
// that nothing fills let the tunnelled electrons pile up (about 700 at 1 ps)
// at kinetic energies down to -12 eV.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "example_fixture.hpp"

namespace {

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets the value (third field) of the first line `name ...` after the line
// that holds `owner` alone (a volume's or material's name; empty: from the
// start of the file).
::testing::AssertionResult setValue(QByteArray& text, const QByteArray& owner, const QByteArray& name,
                                    const QByteArray& value) {
  QList<QByteArray> lines = text.split('\n');
  qsizetype i = 0;
  if (!owner.isEmpty()) {
    while (i < lines.size() && lines[i].trimmed() != owner) ++i;
    if (i == lines.size()) return ::testing::AssertionFailure() << "no " << owner.toStdString();
  }
  for (; i < lines.size(); ++i) {
    const QList<QByteArray> f = lines[i].split(' ');
    if (f.size() < 3 || f[0] != name) continue;
    QList<QByteArray> g = f;
    g[2] = value;
    lines[i] = g.join(' ');
    text = lines.join('\n');
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no " << name.toStdString() << " after " << owner.toStdString();
}

TEST(KleinSpan, NpnRibbonKeepsItsBandMinusOneElectronsWithinTheBiases) {
  QByteArray text = readFile(examples::repositoryRoot() + "/examples/graphene_dirac.txt");
  ASSERT_FALSE(text.isEmpty());
  const double source = 0.0, drain = 0.1, gate = -1.0, fermi = 0.2;
  struct Setting {
    const char *owner, *name, *value;
  } settings[] = {
      {"", "classical", "1"},
      {"", "quantum", "0"},
      {"", "final_time", "1e-12"},
      {"", "particle_slots", "5000"},
      {"", "frames_start", "1e-13"},
      {"", "frames_end", "1e-12"},
      {"", "frames_count", "9"},
      {"RIBBON", "scattering", "1"},
      {"Graphene", "s6_on", "1"},
      {"Graphene", "s6_code", "1"},
      {"Graphene", "s6_sound_velocity", "1e6"},
      {"Graphene", "s6_photon_rate", "1e9"},
      {"Graphene_contact", "fermi", "0.2"},
      {"SOURCE", "dc_v1", "0"},
      {"DRAIN", "dc_v1", "0.1"},
      {"GATE", "dc_v1", "-1"},
  };
  for (const Setting& s : settings) ASSERT_TRUE(setValue(text, s.owner, s.name, s.value));
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  QFile out(work.path() + "/project.txt");
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(text);
  out.close();

  QProcess engine;
  examples::startEngine(engine, work.path(), work.path() + "/project.txt");
  ASSERT_TRUE(engine.waitForFinished(600000));
  const QByteArray log = engine.readAll();
  ASSERT_EQ(engine.exitCode(), 0) << log.right(2000).toStdString();
  ASSERT_TRUE(log.endsWith(" Simulation ended correctly\n")) << log.right(2000).toStdString();
  EXPECT_FALSE(log.contains("ELECTRONS OF BAND -1 AT ONCE")) << log.right(2000).toStdString();

  const double kt = 1.380649e-23 * 300.0 / 1.602176634e-19;
  const double span = std::max({source, drain, gate}) - std::min({source, drain, gate});
  const double bound = -(span + fermi + 10.0 * kt);
  long electrons = 0, valence = 0;
  double lowest = 0.0;
  for (int frame = 0; frame < 9; ++frame) {
    const QByteArray wparti = readFile(work.path() + QString("/WPARTI%1.TXT").arg(1000000 + frame));
    ASSERT_FALSE(wparti.isEmpty()) << "frame " << frame;
    QList<QByteArray> lines = wparti.trimmed().split('\n');
    lines.removeLast();  // the monitored electron, listed again
    for (const QByteArray& line : lines) {
      const QList<QByteArray> c = line.simplified().split(' ');
      ASSERT_GE(c.size(), 8);
      const double e = c[7].toDouble();
      ++electrons;
      if (e < 0) ++valence, lowest = std::min(lowest, e);
    }
  }
  // Electrons did tunnel into band -1 under the gate, and stayed few.
  EXPECT_GT(valence, 0);
  EXPECT_LT(electrons, 9 * 200);
  EXPECT_GE(lowest, bound) << valence << " band -1 electron-frames of " << electrons;
}

}  // namespace
