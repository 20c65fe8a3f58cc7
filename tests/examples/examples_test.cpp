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
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

#include "check/memoria.hpp"
#include "common/blocks.hpp"
#include "common/stop.hpp"
#include "driver/lectura.hpp"
#include "example_fixture.hpp"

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
// crossed the device from one contact to the other.
TEST_P(Examples, EngineRunsToItsEndAndWritesItsResultFiles) {
  const QString path = examples::repositoryRoot() + "/examples/" + GetParam().file;
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  QProcess engine;
  engine.setWorkingDirectory(work.path());
  engine.setProcessChannelMode(QProcess::MergedChannels);
  engine.start(KESTRANCOM_PATH, {path, work.path() + "/"});
  ASSERT_TRUE(engine.waitForFinished(600000));
  const QByteArray out = engine.readAll();
  EXPECT_EQ(engine.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(engine.exitCode(), 0) << out.right(2000).toStdString();
  EXPECT_TRUE(out.endsWith(" Simulation ended correctly\n")) << out.right(2000).toStdString();
  EXPECT_FALSE(out.contains("KESTRAN ERROR [") || out.contains("KESTRAN RUN ERROR")) << out.right(2000).toStdString();
  // Every step of a run is built: none is skipped.
  EXPECT_FALSE(out.contains("IS NOT BUILT YET")) << out.right(2000).toStdString();

  const QByteArray project = readAll(path);
  const bool schrodinger = project.contains("\nquantum 1 1 ");
  struct Wanted {
    const char *switchLine, *file;
  };
  for (const Wanted& w : {Wanted{"\ncurrents 0 1 ", "CURRENT"}, Wanted{"\nparticles_file 0 1 ", "PARTICLES"},
                          Wanted{"\ntrajectory_file 0 1 ", "TRAJECTORY"}}) {
    SCOPED_TRACE(w.file);
    if (std::string(w.file) == "TRAJECTORY" && !schrodinger) continue;
    EXPECT_TRUE(project.contains(w.switchLine));
    const QStringList found = QDir(work.path()).entryList({QString(w.file) + "[0-9]*.TXT"}, QDir::Files);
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
