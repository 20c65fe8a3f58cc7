// The example projects under examples/ are what the builders of
// example_projects.hpp make from the catalogues, and each passes the design
// check as the engine runs it. With KESTRAN_UPDATE_EXAMPLES set, the test
// writes the examples instead of comparing them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "check/memoria.hpp"
#include "common/blocks/reset.hpp"
#include "common/stop.hpp"
#include "driver/lectura.hpp"
#include "example_fixture.hpp"
#include "fermi_dirac.hpp"

namespace examples {
// Test lists and failure reports name an example by its file.
void PrintTo(const Example& ex, std::ostream* os) { *os << ex.file; }
}  // namespace examples

namespace {

class Examples : public examples::RepositoryTest, public ::testing::WithParamInterface<examples::Example> {};

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first number of every line of a result file.
std::vector<double> firstColumn(const QString& path) {
  std::vector<double> out;
  for (const QByteArray& line : readAll(path).split('\n'))
    if (!line.trimmed().isEmpty()) out.push_back(line.simplified().split(' ')[0].toDouble());
  return out;
}

// The gated graphene ribbon after its run in `dir`. The contacts fill it with
// the states up to their Fermi level, one valley and spin state per packet:
// a quarter of graphene's E_F^2 / (pi (hbar vF)^2), plus the thermal tail
// pi^2 (kT)^2 / 3 beside E_F^2. The ribbon holds at most that many packets
// (fewer while it fills), and with the gate's charge balancing theirs its
// averaged potential stays near the contacts' 0 V and drain bias, instead
// of the volts the packets' charge alone would raise.
void expectChargeBalancedRibbon(const QString& dir) {
  const double hbar = 1.054571817e-34, q = 1.602176634e-19, kT = 1.380649e-23 * 300.0 / q, vF = 1e6;
  const double ef = examples::kGrapheneFermi, hv = hbar * vF / q;  // eV m
  const double graphene = ef * ef / (M_PI * hv * hv);
  EXPECT_NEAR(graphene, 2.93e16, 0.01e16);
  const double injected = (ef * ef + M_PI * M_PI * kT * kT / 3.0) / (4.0 * M_PI * hv * hv);
  const double packets = injected * examples::kRibbonLength * examples::kRibbonWidth;

  const std::vector<double> x = firstColumn(dir + "/XAXIS.TXT"), y = firstColumn(dir + "/YAXIS.TXT"),
                            z = firstColumn(dir + "/ZAXIS.TXT");
  const QList<QByteArray> rows = readAll(dir + "/XYZDISTRIBUTION1000000.TXT").split('\n');
  ASSERT_GE(size_t(rows.size()), x.size() * y.size() * z.size());
  // The packets feel the potential of the ribbon's lower face, where their charge sits.
  const double x0 = x[1], x1 = x0 + examples::kRibbonLength, y0 = y[1], z0 = z[1],
               z1 = z0 + examples::kRibbonWidth, tol = 1e-12;
  double charge = 0, sum = 0, lo = INFINITY, hi = -INFINITY;
  int nodes = 0;
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < y.size(); ++j)
      for (size_t k = 0; k < z.size(); ++k) {
        const QList<QByteArray> f = rows[qsizetype((i * y.size() + j) * z.size() + k)].simplified().split(' ');
        ASSERT_GE(f.size(), 6);
        charge += f[5].toDouble();
        const bool inside = x[i] > x0 + tol && x[i] < x1 - tol && std::fabs(y[j] - y0) < tol && z[k] > z0 - tol &&
                            z[k] < z1 + tol;
        if (!inside) continue;
        const double v = f[1].toDouble();
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
        ++nodes;
      }
  ASSERT_EQ(nodes, 9 * 8);
  // The contacts inject both spins, so the ribbon fills to its 100 slots and
  // its charge outweighs the gate's: the potential sags below the source's
  // 0 V (-0.28 V at its lowest, -0.13 V on average on the shipped run). The
  // bounds catch a charge that runs away by volts, not this sag.
  EXPECT_GT(lo, -2 * ef);
  EXPECT_LT(hi, examples::kGrapheneDrain + 0.2);
  EXPECT_GT(sum / nodes, -ef);
  EXPECT_LT(sum / nodes, examples::kGrapheneDrain + 0.1);
  EXPECT_GT(charge, 0.4 * packets);
  EXPECT_LT(charge, 1.1 * packets);
}

// Column `col` of a result file, from its line `from` on.
std::vector<double> column(const QString& path, int col, size_t from) {
  std::vector<double> out;
  size_t n = 0;
  for (const QByteArray& line : readAll(path).split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    if (n++ < from) continue;
    out.push_back(line.simplified().split(' ')[col].toDouble());
  }
  return out;
}

double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? NAN : s / double(v.size());
}

// A diode's current is the same everywhere along it once it is steady: over
// the second half of the run the device current along x (each electron's
// velocity over the device length) and the current through the channel
// volume's two x faces (electrons counted as they cross, plus the change of
// their field's flux) agree, though the engine finds them in two independent
// ways. A face current is counted outward: the channel's drain-side face
// (column 1, x = xmax) carries +I, its source-side face (column 4, x = xmin)
// -I. Their mean leaves out the channel's changing charge, which alone moves
// one face's mean by several per cent over a run this short. Returns the
// device current [A].
double expectContinuousDiodeCurrent(const QString& dir) {
  const QString device = dir + "/CURRENT1OVERL1000000.TXT", channel = dir + "/CUR_V_103_AND_1000000.TXT";
  const size_t records = firstColumn(channel).size();
  EXPECT_GT(records, 10u);
  EXPECT_EQ(firstColumn(device).size(), records);
  if (records <= 10 || firstColumn(device).size() != records) return NAN;
  const double ramo = mean(column(device, 1, records / 2));
  const double drainSide = mean(column(channel, 1, records / 2)), sourceSide = mean(column(channel, 4, records / 2));
  EXPECT_GT(drainSide, 0.0);
  EXPECT_LT(sourceSide, 0.0);
  const double face = (drainSide - sourceSide) / 2;
  EXPECT_NEAR(ramo / face, 1.0, 0.1) << ramo << " A along the device, " << face << " A through the channel";
  return ramo;
}

// Without scattering the potential rises monotonically from the source to
// the drain: every electron the source injects reaches the drain, and the
// drain's electrons meet a 0.5 eV barrier (a fraction exp(-0.5 eV / kT) =
// 4e-9 of them crosses it). The steady current is then the source's one-sided
// thermal flux, q A m (kT)^2 / (2 pi^2 hbar^3) F_1(eta) for the n+ GaAs
// contact (1.8e-5 A over the 30 nm square).
void expectInjectionLimitedCurrent(double current) {
  const double kt = examples::kKb * 300.0, m = 0.067 * examples::kM0;
  const double eta = examples::reducedFermiLevel(examples::kNplusDonors, examples::effectiveDensity(m, kt));
  const double flux = m * kt * kt / (2.0 * std::numbers::pi * std::numbers::pi * std::pow(examples::kHbar, 3)) *
                      examples::fermiDiracOne(eta) * examples::kDiodeArea;
  EXPECT_NEAR(current / (examples::kQ * flux), 1.0, 0.1) << current << " A against " << examples::kQ * flux << " A";
}

TEST_P(Examples, CommittedFileIsWhatTheBuilderMakes) {
  const examples::Example& ex = GetParam();
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  ex.build(project);
  EXPECT_TRUE(prompter.warnings.isEmpty()) << prompter.warningTexts().join("|").toStdString();
  const QString built = tmp.path() + "/" + ex.file;
  ASSERT_TRUE(project.saveFile(built));

  const QString committed = examples::repositoryRoot() + "/examples/" + ex.file;
  if (std::getenv("KESTRAN_UPDATE_EXAMPLES")) {
    QFile::remove(committed);
    ASSERT_TRUE(QFile::copy(built, committed));
  }
  const QByteArray want = readAll(built);
  ASSERT_FALSE(want.isEmpty());
  EXPECT_TRUE(readAll(committed) == want)
      << committed.toStdString() << " is not what the builder makes; run this test with KESTRAN_UPDATE_EXAMPLES=1";
}

// Along x, where the fields vary, every doped semiconductor cell is at most a
// Debye length sqrt(eps kT / (q^2 N)) long (kT at 300 K): the mesh resolves the
// charge at the junctions. Across, the zero-field walls keep the devices
// one-dimensional.
TEST_P(Examples, CellsAlongXResolveTheDebyeLength) {
  GetParam().build(project);
  const double kt = 1.380649e-23 * 300.0, q = 1.602176634e-19, eps0 = 8.8541878128e-12, unit = 1e-10;
  int doped = 0;
  for (Volum& v : project.volums) {
    QList<Category>& volume = v.getCategories();
    const bool semiconductor = examples::recordAt(volume, examples::kVolInternal).property->getDoubleValue() == 1.0;
    if (!semiconductor) continue;
    QList<Category>& m = v.getMaterial()->getCategories();
    const double donors = std::fabs(examples::recordAt(m, examples::kMatDoping).property->getDoubleValue()) / q;
    if (donors == 0) continue;
    ++doped;
    const double eps = examples::recordAt(m, examples::kMatEps).property->getDoubleValue() * eps0;
    const double debye = std::sqrt(eps * kt / (q * q * donors));
    const double cell = v.getxSize() * unit / v.getxMalles();
    EXPECT_LE(cell, debye * 1.0001) << v.getName().toStdString() << ": " << cell << " m against " << debye << " m";
  }
  // Only the graphene ribbon has no doped region.
  if (std::string(GetParam().file).find("graphene") == std::string::npos) {
    EXPECT_GT(doped, 0);
  }
}

// The ribbon's wave snapshots sample the monitored packet finely enough to
// show it: the density summed over the sampled nodes, each standing for the
// sampled steps of the two axes, gives the packet's norm, 1.
void expectSnapshotsShowThePacket(const QString& dir) {
  const std::vector<double> x = firstColumn(dir + "/XQUANAXIS.TXT"), z = firstColumn(dir + "/ZQUANAXIS.TXT");
  ASSERT_GE(x.size(), 20u);
  ASSERT_GE(z.size(), 20u);
  const double cell = (x[1] - x[0]) * (z[1] - z[0]);
  const QStringList waves = QDir(dir).entryList({"WWAVE[0-9]*.TXT"}, QDir::Files);
  EXPECT_EQ(waves.size(), 8);
  for (const QString& name : waves) {
    const std::vector<double> density = firstColumn(dir + "/" + name);
    ASSERT_EQ(density.size(), x.size() * z.size()) << name.toStdString();
    double norm = 0;
    for (double d : density) norm += d * cell;
    EXPECT_GT(norm, 0.9) << name.toStdString();
    EXPECT_LT(norm, 1.05) << name.toStdString();
  }
}

// The engine reads the committed file and runs the design check in engine mode.
TEST_P(Examples, EnginePassesTheDesignCheck) {
  const std::string path = (examples::repositoryRoot() + "/examples/" + GetParam().file).toStdString();
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  const std::string folder = out.path().toStdString() + "/";
  kestran::reset_blocks();
  const char* argv[] = {"KESTRANCOM", path.c_str(), folder.c_str()};
  ::testing::internal::CaptureStdout();
  bool stopped = false;
  try {
    kestran::lectura_fitxer_entrada(3, argv);
  } catch (const kestran::EngineStop&) {
    stopped = true;
  }
  const std::string stdoutText = ::testing::internal::GetCapturedStdout();
  kestran::gestor_memoria_global_final();
  EXPECT_FALSE(stopped) << stdoutText.substr(stdoutText.size() > 2000 ? stdoutText.size() - 2000 : 0);
  EXPECT_NE(stdoutText.find(" [OK] SIMULATION DESIGN FREE FROM ERRORS"), std::string::npos);
}

// The engine runs the committed file from start to end, as the design program
// starts it: project file and output folder, in a working directory of its own.
// Every example switches on the current and particle-count files and the
// Schroedinger one its trajectory (a Dirac packet has no trajectory record);
// the run writes each of them, and its particle counts show electrons that
// crossed the device from one contact to the other. No potential outgrows the
// quantum grid, and the graphene ribbon stays near charge neutrality with
// snapshots that show its packets.
TEST_P(Examples, EngineRunsToItsEndAndWritesItsResultFiles) {
  const QString path = examples::repositoryRoot() + "/examples/" + GetParam().file;
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  QProcess engine;
  examples::startEngine(engine, work.path(), path);
  ASSERT_TRUE(engine.waitForFinished(600000));
  const QByteArray out = engine.readAll();
  EXPECT_EQ(engine.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(engine.exitCode(), 0) << out.right(2000).toStdString();
  EXPECT_TRUE(out.endsWith(" Simulation ended correctly\n")) << out.right(2000).toStdString();
  EXPECT_FALSE(out.contains("KESTRAN ERROR [") || out.contains("KESTRAN RUN ERROR")) << out.right(2000).toStdString();
  // The potential stays within what the quantum grid resolves.
  const qsizetype warning = out.indexOf("FOR THE SPATIAL");
  EXPECT_LT(warning, 0) << out.mid(out.lastIndexOf('\n', warning) + 1, 200).toStdString();

  const QByteArray project = readAll(path);
  const bool schrodinger = project.contains("\nquantum 1 1 ");
  if (project.contains("\nquantum 1 2 ")) {
    expectChargeBalancedRibbon(work.path());
    expectSnapshotsShowThePacket(work.path());
  }
  if (project.contains("\nquantum 1 0 ")) {
    const double current = expectContinuousDiodeCurrent(work.path());
    if (std::string(GetParam().file) == "diode_gaas.txt") expectInjectionLimitedCurrent(current);
  }
  struct Wanted {
    const char *switchLine, *file;
  };
  for (const Wanted& w : {Wanted{"\ncurrents 0 1 ", "CURRENT"}, Wanted{"\nc1overl_file 0 1 ", "CURRENT1OVERL"},
                          Wanted{"\nparticles_file 0 1 ", "PARTICLES"}, Wanted{"\ntrajectory_file 0 1 ", "TRAJECTORY"}}) {
    SCOPED_TRACE(w.file);
    if (std::string(w.file) == "TRAJECTORY" && !schrodinger) continue;
    EXPECT_TRUE(project.contains(w.switchLine));
    const QStringList found =
        QDir(work.path()).entryList({QString(w.file) + "[0-9]*.TXT"}, QDir::Files).filter(
            QRegularExpression("^" + QString(w.file) + "[0-9]+\\.TXT$"));
    ASSERT_EQ(found.size(), 1) << found.join(' ').toStdString();
    EXPECT_GT(QFileInfo(work.filePath(found[0])).size(), 0);
  }

  // Columns after the time: ne4l4, ne1l4, ne4l1, ne1l1; the middle two count
  // electrons that entered at one side and left at the other.
  const QStringList counts = QDir(work.path()).entryList({"PARTICLES[0-9]*.TXT"}, QDir::Files);
  ASSERT_EQ(counts.size(), 1);
  long crossed = 0;
  for (const QByteArray& line : readAll(work.filePath(counts[0])).split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() < 5) continue;
    crossed += f[2].toLong() + f[3].toLong();
  }
  EXPECT_GT(crossed, 0);
}

INSTANTIATE_TEST_SUITE_P(Shipped, Examples, ::testing::ValuesIn(examples::allExamples()),
                         [](const ::testing::TestParamInfo<examples::Example>& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           return name;
                         });

}  // namespace
