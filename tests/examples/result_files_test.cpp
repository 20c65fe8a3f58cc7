// The GaAs diode with its current and particle files switched on, run by the
// engine for 1 ps: one record per interval in each evolution file, the Ramo dumps
// sized by the Ramo grid, every line ended with CR LF; and runs whose output
// switches differ.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <utility>

#include "example_fixture.hpp"

namespace {

class ResultFilesRun : public examples::RepositoryTest {};

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the project as diode.txt in the work folder.
void writeInput(const QTemporaryDir& work, const QByteArray& project, QString& input) {
  ASSERT_TRUE(work.isValid());
  input = work.filePath("diode.txt");
  QFile f(input);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(project);
}

// Runs the engine on the input with its results in the work folder; the run
// must end correctly. Its output is left in text.
void runEngine(const QTemporaryDir& work, const QString& input, QByteArray& text) {
  QProcess engine;
  engine.setWorkingDirectory(work.path());
  engine.setProcessChannelMode(QProcess::MergedChannels);
  engine.start(KESTRANCOM_PATH, {input, work.path() + "/"});
  ASSERT_TRUE(engine.waitForFinished(600000));
  text = engine.readAll();
  EXPECT_EQ(engine.exitCode(), 0) << text.toStdString();
  EXPECT_TRUE(text.endsWith(" Simulation ended correctly\n"));
}

// Gives the first property line named key the value.
void setValue(QByteArray& project, const char* key, const char* value) {
  const QByteArray k = QByteArray("\n") + key + " ";
  const qsizetype at = project.indexOf(k);
  ASSERT_GE(at, 0) << key;
  const qsizetype from = project.indexOf(' ', at + k.size()) + 1;  // past the type
  const qsizetype to = project.indexOf(' ', from);
  ASSERT_GT(from, 0) << key;
  ASSERT_GT(to, from) << key;
  project.replace(from, to - from, value);
}

TEST_F(ResultFilesRun, EvolutionFilesHoldOneRecordPerInterval) {
  QByteArray project = readFile(examples::repositoryRoot() + "/examples/diode_gaas.txt");
  ASSERT_FALSE(project.isEmpty());
  // The currents (interval 1e-14 s) and the particle counters (1e-14 s) on, in a run cut to 1e-12 s.
  auto setValue = [&project](const char* key, const char* value) { ::setValue(project, key, value); };
  setValue("currents", "1");
  setValue("particles_file", "1");
  setValue("final_time", "1e-12");
  ASSERT_TRUE(project.contains("\ncurrents 0 1 "));
  ASSERT_TRUE(project.contains("\ncurrent_interval 3 1e-14 "));
  ASSERT_TRUE(project.contains("\nparticles_interval 3 1e-14 "));
  ASSERT_TRUE(project.contains("\nfinal_time 3 1e-12 "));
  ASSERT_TRUE(project.contains("\nramo_nx 1 10 "));

  QTemporaryDir work;
  QString input;
  ASSERT_NO_FATAL_FAILURE(writeInput(work, project, input));
  // A file left by an earlier run under the same name is rewritten.
  {
    QFile old(work.filePath("PARTICLES1000000.TXT"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x'));
  }
  QByteArray text;
  ASSERT_NO_FATAL_FAILURE(runEngine(work, input, text));
  for (const char* step : {"open_ficheros", "close_ficheros", "write_evolucio", "write_framo", "creacio_framo_global",
                           "calcul_diredesp", "potencialpromigxcomu"})
    EXPECT_FALSE(text.contains(QByteArray(step) + " IS NOT BUILT")) << step;

  const QStringList evolution = QDir(work.path()).entryList({"CURRENT*.TXT", "CUR_V_*.TXT", "PARTICLES*.TXT"});
  ASSERT_GE(evolution.size(), 3) << evolution.join(" ").toStdString();
  for (const QString& name : evolution) {
    const QByteArray content = readFile(work.filePath(name));
    EXPECT_EQ(content.count("\r\n"), 100) << name.toStdString();
    EXPECT_EQ(content.count('\n'), 100) << name.toStdString();
  }
  // The time column of the last record: 1e-12 s in single precision.
  const QList<QByteArray> rows = readFile(work.filePath("CURRENT1000000.TXT")).split('\n');
  ASSERT_GE(rows.size(), 100);
  EXPECT_TRUE(rows[99].startsWith(" 0.999999996E-012 ")) << rows[99].toStdString();

  for (const char* name : {"FXRAMO3D.TXT", "FYRAMO3D.TXT", "FZRAMO3D.TXT"})
    EXPECT_EQ(readFile(work.filePath(name)).count("\r\n"), 11 * 11 * 11) << name;
  for (const char* name : {"FXRAMOAXIS.TXT", "FYRAMOAXIS.TXT", "FZRAMOAXIS.TXT"})
    EXPECT_EQ(readFile(work.filePath(name)).count("\r\n"), 11) << name;
}

// The end-of-step files of the diode with the averages, the k histograms, the
// injection lists and the power switched on: one line per node of the
// 47 x 3 x 3-cell mesh plus its outer layer, and no NaN anywhere.
TEST_F(ResultFilesRun, EndOfStepFilesCoverTheMesh) {
  QByteArray project = readFile(examples::repositoryRoot() + "/examples/diode_gaas.txt");
  ASSERT_FALSE(project.isEmpty());
  for (const char* key : {"average_map 0 ", "k_distribution 0 ", "injection_statistics 0 ", "power 0 "}) {
    const QByteArray k(key);
    const qsizetype at = project.indexOf("\n" + k);
    ASSERT_GE(at, 0) << key;
    project.replace(at + 1 + k.size(), 1, "1");
  }
  ASSERT_TRUE(project.contains("\nnk_dist_below 1 50 "));
  ASSERT_TRUE(project.contains("\nnk_dist_above 1 50 "));
  ASSERT_TRUE(project.contains("\nelectrode_slots 1 100 "));
  QTemporaryDir work;
  QString input;
  ASSERT_NO_FATAL_FAILURE(writeInput(work, project, input));
  QByteArray text;
  ASSERT_NO_FATAL_FAILURE(runEngine(work, input, text));
  for (const char* step : {"writepotpromig", "writedistribucio", "estadistica_injeccio"})
    EXPECT_FALSE(text.contains(QByteArray(step) + " IS NOT BUILT")) << step;

  // Cells 0..46 along x (a 10 nm contact cell at each end, 4 nm cells between)
  // and 0..2 across: nodes 0..47 x 0..3 x 0..3.
  const QByteArray map = readFile(work.filePath("XYZDISTRIBUTION1000000.TXT"));
  const QList<QByteArray> rows = map.split('\n');
  EXPECT_EQ(map.count("\r\n"), 48 * 4 * 4);
  EXPECT_EQ(map.count('\n'), 48 * 4 * 4);
  EXPECT_FALSE(map.contains("NaN"));
  EXPECT_FALSE(map.contains("Infinity"));
  ASSERT_GE(rows.size(), 48 * 4 * 4);
  for (qsizetype n = 0; n < 48 * 4 * 4; ++n) ASSERT_EQ(rows[n].size(), 11 * 14) << n;  // 11 fields and the CR
  // Column 5, the fixed charge in electrons: 1e24 m^-3 in the 10 x 30 x 30 nm^3
  // source contact cell and 1e22 m^-3 in the 4 x 30 x 30 nm^3 channel cell (20, 1, 1).
  EXPECT_EQ(rows[0].mid(4 * 14, 13), " 0.90000E+001");
  EXPECT_EQ(rows[(20 * 4 + 1) * 4 + 1].mid(4 * 14, 13), " 0.36000E-001");

  // 101 k bins by 47 cells, and the two axes.
  const QByteArray kx = readFile(work.filePath("KXDISTRIBUTION1000000.TXT"));
  EXPECT_EQ(kx.count("\r\n"), 101 * 47);
  EXPECT_FALSE(kx.contains("NaN"));
  EXPECT_EQ(readFile(work.filePath("KDISTRIBUTIONAXIS.TXT")).count("\r\n"), 101);
  EXPECT_EQ(readFile(work.filePath("XDISTRIBUTIONAXIS.TXT")).count("\r\n"), 47);
  // The injection lists stop at the electrode slots.
  for (const char* name : {"CONT_4FACE1000000.TXT", "CONT_1FACE1000000.TXT"}) {
    const QByteArray c = readFile(work.filePath(name));
    EXPECT_LE(c.count("\r\n"), 100) << name;
    EXPECT_FALSE(c.contains("NaN")) << name;
  }
}

// An output switch never changes the simulation: the barrier with its packets
// evolved as superpositions of scattering states, run with 30 snapshots and
// without, leaves the same bytes in every file but the snapshots and the
// input echoes. Each snapshot rebuilds the scattering-state table for its
// packet, and every packet of the run evolves on that shared table.
TEST_F(ResultFilesRun, SnapshotsLeaveASuperpositionRunUnchanged) {
  QByteArray project = readFile(examples::repositoryRoot() + "/examples/barrier_schrodinger.txt");
  ASSERT_FALSE(project.isEmpty());
  for (const auto& [key, value] : {std::pair{"superposition", "1"}, {"final_time", "5e-14"}, {"lifetime", "5e-14"},
                                   {"frames_end", "5e-14"}, {"frames_count", "30"}, {"average_from", "0"}})
    ASSERT_NO_FATAL_FAILURE(setValue(project, key, value));
  ASSERT_TRUE(project.contains("\nframes 0 1 "));
  QTemporaryDir with, without;
  QString input;
  ASSERT_NO_FATAL_FAILURE(writeInput(with, project, input));
  QByteArray text;
  ASSERT_NO_FATAL_FAILURE(runEngine(with, input, text));
  ASSERT_NO_FATAL_FAILURE(setValue(project, "frames", "0"));
  ASSERT_NO_FATAL_FAILURE(writeInput(without, project, input));
  ASSERT_NO_FATAL_FAILURE(runEngine(without, input, text));

  const QStringList snapshots = QDir(with.path()).entryList({"WGAUSK*.TXT"});
  EXPECT_EQ(snapshots.size(), 30);
  QStringList compared;
  for (const QString& name : QDir(without.path()).entryList({"*.TXT"}, QDir::Files | QDir::CaseSensitive)) {
    if (name == "PROVA.TXT" || name == "PROVAIN.TXT") continue;  // the input's echoes
    EXPECT_EQ(readFile(with.filePath(name)), readFile(without.filePath(name))) << name.toStdString();
    compared << name;
  }
  EXPECT_TRUE(compared.contains("CURRENT1OVERL1000000.TXT")) << compared.join(" ").toStdString();
  EXPECT_TRUE(compared.contains("TRAJECTORY1000000.TXT")) << compared.join(" ").toStdString();
}

}  // namespace
