// The GaAs diode with its current and particle files switched on, run by the
// engine for 1 ps: one record per interval in each evolution file, the Ramo dumps
// sized by the Ramo grid, every line ended with CR LF; and runs whose output
// switches differ.
#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <utility>

#include "common/aleatori.hpp"
#include "common/parallel.hpp"
#include "common/result_file.hpp"
#include "driver/principal.hpp"
#include "example_fixture.hpp"
#include "run_setup_fixture.hpp"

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

// Sets the value of the general setting `key` ("name type value help").
void setValue(QByteArray& project, const char* key, const QByteArray& value) {
  const QByteArray k = QByteArray("\n") + key + " ";
  const qsizetype at = project.indexOf(k);
  ASSERT_GE(at, 0) << key;
  const qsizetype from = project.indexOf(' ', at + k.size()) + 1;  // past the type
  const qsizetype to = project.indexOf(' ', from);
  ASSERT_GT(from, 0) << key;
  ASSERT_GT(to, from) << key;
  project.replace(from, to - from, value);
}

// Runs the engine on the input with its results in the work folder; the run
// must end correctly. Its output is left in text.
void runEngine(const QTemporaryDir& work, const QString& input, QByteArray& text) {
  QProcess engine;
  examples::startEngine(engine, work.path(), input);
  ASSERT_TRUE(engine.waitForFinished(600000));
  text = engine.readAll();
  EXPECT_EQ(engine.exitCode(), 0) << text.toStdString();
  EXPECT_TRUE(text.endsWith(" Simulation ended correctly\n"));
}

TEST_F(ResultFilesRun, EvolutionFilesHoldOneRecordPerInterval) {
  QByteArray project = readFile(examples::repositoryRoot() + "/examples/diode_gaas.txt");
  ASSERT_FALSE(project.isEmpty());
  // The currents (interval 1e-14 s) and the particle counters (1e-14 s) on, in a run cut to 1e-12 s.
  setValue(project, "currents", "1");
  setValue(project, "particles_file", "1");
  setValue(project, "final_time", "1e-12");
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

// Field n of a result line of 13-wide fields with one blank between them.
double field(const QByteArray& line, int n) { return line.mid(n * 14, 13).trimmed().toDouble(); }

// The GaAs diode and the Schroedinger barrier (a Poisson step of ten time
// steps) with the k histograms and the averaged map taken over the same
// window: each x cell's histogram sums to the cell's mean electron count of
// the map (column 6, summed over the cell's node plane), and in the diode the
// whole histogram to the mean of the electrons present in the PARTICLES
// records of the window.
TEST_F(ResultFilesRun, KHistogramsCountTheElectronsOfTheAveragedMap) {
  const struct {
    const char* file;
    const char* finalTime;
    const char* from;
    int cells;       // x cells 0..cells-1
    int fixedPlane;  // a node plane of fixed potential, which the map's averages leave out; -1 for none
    bool particles;  // compare with the PARTICLES records, one each 1e-14 s
  } cases[] = {
      {"diode_gaas.txt", "5e-13", "2e-13", 47, 1, true},
      {"barrier_schrodinger.txt", "1e-13", "5e-14", 78, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    QByteArray project = readFile(examples::repositoryRoot() + "/examples/" + c.file);
    ASSERT_FALSE(project.isEmpty());
    ASSERT_NO_FATAL_FAILURE(setValue(project, "k_distribution", "1"));
    ASSERT_NO_FATAL_FAILURE(setValue(project, "average_map", "1"));
    ASSERT_NO_FATAL_FAILURE(setValue(project, "frames", "0"));
    ASSERT_NO_FATAL_FAILURE(setValue(project, "final_time", c.finalTime));
    ASSERT_NO_FATAL_FAILURE(setValue(project, "average_from", c.from));
    ASSERT_NO_FATAL_FAILURE(setValue(project, "dist_from", c.from));
    if (c.particles) {
      ASSERT_NO_FATAL_FAILURE(setValue(project, "particles_file", "1"));
      ASSERT_TRUE(project.contains("\nparticles_interval 3 1e-14 "));
    }
    ASSERT_TRUE(project.contains("\nnk_dist_below 1 50 "));
    ASSERT_TRUE(project.contains("\nnk_dist_above 1 50 "));
    QTemporaryDir work;
    QString input;
    ASSERT_NO_FATAL_FAILURE(writeInput(work, project, input));
    QByteArray text;
    ASSERT_NO_FATAL_FAILURE(runEngine(work, input, text));

    // 101 bins by the cells; the map has node planes 0..cells, each of the same nodes.
    const QList<QByteArray> map = readFile(work.filePath("XYZDISTRIBUTION1000000.TXT")).split('\n');
    const QList<QByteArray> kx = readFile(work.filePath("KXDISTRIBUTION1000000.TXT")).split('\n');
    const int n = c.cells;
    ASSERT_EQ(kx.size(), 101 * n + 1);
    ASSERT_EQ((map.size() - 1) % (n + 1), 0);
    const int plane = static_cast<int>((map.size() - 1) / (n + 1));
    double total = 0;
    for (int i = 0; i < n; ++i) {
      double h = 0;
      for (int b = 0; b <= 100; ++b) {
        const double v = field(kx[b * n + i], 0);
        ASSERT_GE(v, 0.0) << "bin " << b - 50 << " cell " << i;
        // Nothing but kx is binned.
        ASSERT_EQ(field(kx[b * n + i], 1), 0.0);
        ASSERT_EQ(field(kx[b * n + i], 2), 0.0);
        h += v;
      }
      total += h;
      if (i == c.fixedPlane) continue;
      double counted = 0;
      for (int r = 0; r < plane; ++r) counted += field(map[i * plane + r], 5);
      EXPECT_NEAR(h, counted, 1e-4 * counted + 1e-6) << "cell " << i;
    }
    EXPECT_GT(total, 1.0);
    if (!c.particles) continue;
    // The electrons present (columns 10 and 11) in the records from 2e-13 s
    // on, each a snapshot: a time average of them differs by its noise.
    const QList<QByteArray> rows = readFile(work.filePath("PARTICLES1000000.TXT")).split('\n');
    ASSERT_GE(rows.size(), 50);
    double present = 0;
    for (int r = 20; r < 50; ++r) {
      const QList<QByteArray> f = rows[r].simplified().split(' ');
      ASSERT_GE(f.size(), 11);
      present += f[9].toDouble() + f[10].toDouble();
    }
    present /= 30;
    EXPECT_GT(present, 10.0);
    EXPECT_NEAR(total / present, 1.0, 0.03) << total << " electrons in the histograms, " << present << " present";
  }
}

// Whether a result line is a run of finite numbers in the engine's fixed-width
// forms. Fields are read by their forms, not by blanks: a negative value
// fills its field and touches the one before it.
bool finiteFields(const QByteArray& line) {
  static const QRegularExpression field(
      R"(\s*([-+]?(?:\d+\.\d*|\.\d+)(?:E[-+]?\d+|([-+]\d{3}))?|[-+]?\d+))");
  const QString text = QString::fromLatin1(line).trimmed();
  qsizetype at = 0;
  while (at < text.size()) {
    const QRegularExpressionMatch m =
        field.match(text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch() || m.capturedLength() == 0) return false;
    QString number = m.captured(1);
    // The default-exponent form writes an exponent of 100 or more without its E.
    if (m.capturedLength(2) > 0) number.insert(number.size() - 4, 'E');
    bool ok = false;
    if (!std::isfinite(number.toDouble(&ok)) || !ok) return false;
    at += m.capturedLength();
  }
  return true;
}

// Checks that a result file is whole lines of finite numbers, every line
// ended alike: with CR LF (the result writers) or a bare LF (the set-up's
// rate, injection and axis tables).
void expectWholeFiniteLines(const QString& path, bool crLf) {
  const QByteArray content = readFile(path);
  const std::string name = QFileInfo(path).fileName().toStdString();
  if (content.isEmpty()) return;
  const QByteArray end = crLf ? "\r\n" : "\n";
  ASSERT_TRUE(content.endsWith(end)) << name << " ends mid-record: " << content.right(60).toStdString();
  if (!crLf) {
    ASSERT_FALSE(content.contains('\r')) << name;
  }
  const QList<QByteArray> lines = content.left(content.size() - end.size()).split('\n');
  for (qsizetype n = 0; n < lines.size(); ++n) {
    const QByteArray& l = lines[n];
    ASSERT_TRUE(!crLf || n + 1 == lines.size() || l.endsWith('\r')) << name << " line " << n + 1;
    ASSERT_TRUE(finiteFields(l)) << name << " line " << n + 1 << ": " << l.left(300).toStdString();
  }
}

// The files of a run that hold results, not the echo of its input or its progress.
QStringList resultFiles(const QString& folder) {
  QStringList out;
  for (const QString& name : QDir(folder).entryList({"*.TXT"}, QDir::Files | QDir::CaseSensitive)) {
    if (name == "STATUS.TXT" || name.startsWith("PROVA") || name.startsWith("ECHO") || name == "TAULAMALLES.TXT") continue;
    out.append(name);
  }
  return out;
}

// Each shipped example, cut short, with every result switch on: the run ends
// correctly, and every result file is made of whole lines of finite numbers.
// The optical-power record once read scattering counters that runs without
// scattering never make.
TEST_F(ResultFilesRun, EveryExampleEndsCorrectlyWithEverySwitchOn) {
  const struct {
    const char* file;
    const char* finalTime;
    const char* halfTime;
    bool quantum;
  } examplesList[] = {
      {"diode_gaas.txt", "2e-13", "1e-13", false},
      {"diode_gaas_scattering.txt", "2e-13", "1e-13", false},
      {"diode_si_scattering.txt", "2e-13", "1e-13", false},
      {"barrier_schrodinger.txt", "5e-14", "2.5e-14", true},
      {"graphene_dirac.txt", "5e-14", "2.5e-14", true},
  };
  for (const auto& e : examplesList) {
    SCOPED_TRACE(e.file);
    QByteArray project = readFile(examples::repositoryRoot() + "/examples/" + e.file);
    ASSERT_FALSE(project.isEmpty());
    for (const char* key : {"currents", "c1overl_file", "optpower_file", "particles_file", "neutrality_file",
                            "reservoir_file", "trajectory_file", "frames", "monitor", "average_map", "k_distribution",
                            "injection_statistics", "power"})
      ASSERT_NO_FATAL_FAILURE(setValue(project, key, "1"));
    ASSERT_NO_FATAL_FAILURE(setValue(project, "final_time", e.finalTime));
    ASSERT_NO_FATAL_FAILURE(setValue(project, "frames_start", "0"));
    ASSERT_NO_FATAL_FAILURE(setValue(project, "frames_end", e.finalTime));
    ASSERT_NO_FATAL_FAILURE(setValue(project, "frames_count", "2"));
    ASSERT_NO_FATAL_FAILURE(setValue(project, "average_from", e.halfTime));
    ASSERT_NO_FATAL_FAILURE(setValue(project, "dist_from", "0"));
    if (e.quantum) {
      ASSERT_NO_FATAL_FAILURE(setValue(project, "mean_transmission", "1"));
      ASSERT_NO_FATAL_FAILURE(setValue(project, "trans_average_from", e.halfTime));
      ASSERT_NO_FATAL_FAILURE(setValue(project, "transmission_sweep", "1"));
      ASSERT_NO_FATAL_FAILURE(setValue(project, "sweep_points", "2"));
      ASSERT_NO_FATAL_FAILURE(setValue(project, "sweep_time", "2e-14"));
      ASSERT_NO_FATAL_FAILURE(setValue(project, "sweep_outputs", "2"));
    }
    QTemporaryDir work;
    QString input;
    ASSERT_NO_FATAL_FAILURE(writeInput(work, project, input));
    QByteArray text;
    ASSERT_NO_FATAL_FAILURE(runEngine(work, input, text));
    const QStringList files = resultFiles(work.path());
    EXPECT_TRUE(files.contains("OPTICAL_POWER1000000.TXT")) << files.join(" ").toStdString();
    for (const QString& name : files)
      ASSERT_NO_FATAL_FAILURE(expectWholeFiniteLines(work.filePath(name), readFile(work.filePath(name)).contains('\r')));
  }
}

// A result file that cannot take its lines (a full disk: the file is a link
// to /dev/full) stops the run with an error naming it; the run never ends
// correctly with the file empty, and nothing is written after the failure.
// The echo files and the set-up's tables and dumps are checked when they close, the evolution files as the run goes, the
// end-of-step maps when the step ends, a snapshot at the time step that
// writes it: that run stops long before its last progress block.
TEST_F(ResultFilesRun, AFullDiskStopsTheRunNamingTheFile) {
  if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const struct {
    const char* example;
    const char* file;
    // A file the run writes after it, which a run stopped at the failure never makes.
    const char* later;
  } cases[] = {
      {"diode_gaas.txt", "PROVA.TXT", "XAXIS.TXT"},
      {"diode_gaas.txt", "TAULAMALLES.TXT", "XAXIS.TXT"},
      {"diode_gaas.txt", "FXRAMO3D.TXT", "FYRAMO3D.TXT"},
      {"diode_gaas.txt", "FZRAMOAXIS.TXT", "XAXIS.TXT"},
      {"diode_gaas.txt", "XAXIS.TXT", "YAXIS.TXT"},
      {"diode_gaas.txt", "CURRENT1OVERL1000000.TXT", "XYZDISTRIBUTION1000000.TXT"},
      {"diode_gaas.txt", "XYZDISTRIBUTION1000000.TXT", nullptr},
      {"diode_gaas.txt", "WPOTTOT1000001.TXT", "WPOTTOT1000002.TXT"},
      {"diode_gaas_scattering.txt", "DISPERSIOGaAs_nplus.TXT", "XAXIS.TXT"},
      {"diode_gaas_scattering.txt", "ANGLE_FONACU_GRAPHENO.TXT", "XAXIS.TXT"},
      {"diode_gaas_scattering.txt", "ANGLE_FONOPTB_EMISION_GRAPHENO.TXT", "XAXIS.TXT"},
  };
  const QRegularExpression lastBlock("SIMULATED TIME: +100 +%");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.example) + " " + c.file);
    QByteArray project = readFile(examples::repositoryRoot() + "/examples/" + c.example);
    ASSERT_FALSE(project.isEmpty());
    ASSERT_NO_FATAL_FAILURE(setValue(project, "final_time", "2e-13"));
    ASSERT_NO_FATAL_FAILURE(setValue(project, "average_from", "1e-13"));
    // A snapshot every 2 fs from the start.
    ASSERT_NO_FATAL_FAILURE(setValue(project, "frames", "1"));
    ASSERT_NO_FATAL_FAILURE(setValue(project, "frames_start", "0"));
    ASSERT_NO_FATAL_FAILURE(setValue(project, "frames_end", "2e-13"));
    ASSERT_NO_FATAL_FAILURE(setValue(project, "frames_count", "100"));
    QTemporaryDir work;
    QString input;
    ASSERT_NO_FATAL_FAILURE(writeInput(work, project, input));
    ASSERT_TRUE(QFile::link("/dev/full", work.filePath(c.file)));
    QProcess engine;
    examples::startEngine(engine, work.path(), input);
    ASSERT_TRUE(engine.waitForFinished(600000));
    const QByteArray text = engine.readAll();
    EXPECT_EQ(engine.exitCode(), 255) << text.right(2000).toStdString();
    EXPECT_FALSE(text.contains("Simulation ended correctly"));
    EXPECT_TRUE(text.contains("KESTRAN RUN ERROR [] CANNOT WRITE FILE " + work.filePath(c.file).toUtf8()))
        << text.right(2000).toStdString();
    // The first refused write stops the run: no other file fails after it.
    EXPECT_EQ(text.count("CANNOT WRITE FILE"), 1) << text.right(2000).toStdString();
    if (c.later) {
      EXPECT_FALSE(QFileInfo::exists(work.filePath(c.later))) << c.later;
    }
    if (QByteArray(c.file).startsWith("WPOTTOT")) {
      EXPECT_FALSE(lastBlock.match(QString::fromUtf8(text)).hasMatch()) << text.right(2000).toStdString();
    }
  }
}

// A run killed after a progress block (the design program's Cancel) leaves
// every evolution file whole: each ends with a complete record, and they hold
// every record up to that block.
TEST_F(ResultFilesRun, AKilledRunLeavesWholeRecords) {
  QByteArray project = readFile(examples::repositoryRoot() + "/examples/diode_gaas.txt");
  ASSERT_FALSE(project.isEmpty());
  // Records every femtosecond, so that the files pass a disk block long before the 10 % block.
  for (const char* key : {"currents", "c1overl_file", "particles_file", "neutrality_file", "reservoir_file"})
    ASSERT_NO_FATAL_FAILURE(setValue(project, key, "1"));
  for (const char* key : {"current_interval", "c1overl_interval", "particles_interval", "neutrality_interval",
                          "reservoir_interval"})
    ASSERT_NO_FATAL_FAILURE(setValue(project, key, "1e-15"));
  ASSERT_NO_FATAL_FAILURE(setValue(project, "final_time", "1e-11"));
  QTemporaryDir work;
  QString input;
  ASSERT_NO_FATAL_FAILURE(writeInput(work, project, input));
  QProcess engine;
  examples::startEngine(engine, work.path(), input);
  QByteArray text;
  const QRegularExpression tenPercent("SIMULATED TIME: +10 +%");
  while (!tenPercent.match(QString::fromUtf8(text)).hasMatch() && engine.state() != QProcess::NotRunning) {
    engine.waitForReadyRead(1000);
    text += engine.readAll();
  }
  ASSERT_EQ(engine.state(), QProcess::Running) << text.right(2000).toStdString();
  engine.kill();
  ASSERT_TRUE(engine.waitForFinished(60000));

  const QStringList files =
      QDir(work.path()).entryList({"CURRENT*.TXT", "CUR_V_*.TXT", "PARTICLES*.TXT", "NEUTRALITY*.TXT", "RESERVOIR*.TXT"});
  ASSERT_GE(files.size(), 6) << files.join(" ").toStdString();
  for (const QString& name : files) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_NO_FATAL_FAILURE(expectWholeFiniteLines(work.filePath(name), true));
    // The 10 % block is shown at step 1000, after the records of steps 1..999.
    EXPECT_GE(readFile(work.filePath(name)).count("\r\n"), 999);
  }
}

class ResultFilesInProcess : public examples::RunSetUpTest {};

// A whole run in process, in the work folder; the text of the stop that
// ended it, or "none".
std::string runWholeInProcess(const QTemporaryDir& work, const QString& input) {
  EXPECT_TRUE(QDir::setCurrent(work.path()));
  std::string out;
  const std::optional<std::string> stop =
      examples::stopOfRun(input.toStdString(), work.path().toStdString() + "/", [] {
        kestran::inici_execucio();
        kestran::bucle_repeticions();
        kestran::final_execucio();
      }, out);
  kestran::gestor_memoria_global_final_cos();
  kestran::gestor_memoria_global_final();
  return stop.value_or("none");
}

// A write that failed in one in-process run (a snapshot on a full disk, which
// stops the run at once; the current file on the full disk would be next) is
// that run's: the next run, whose files are all written, ends correctly.
TEST_F(ResultFilesInProcess, ALostWriteOfOneRunIsNotReportedByTheNext) {
  if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  QByteArray project = readFile(examples::repositoryRoot() + "/examples/diode_gaas.txt");
  ASSERT_FALSE(project.isEmpty());
  ASSERT_NO_FATAL_FAILURE(setValue(project, "final_time", "2e-13"));
  ASSERT_NO_FATAL_FAILURE(setValue(project, "average_from", "1e-13"));
  ASSERT_NO_FATAL_FAILURE(setValue(project, "c1overl_interval", "1e-15"));
  ASSERT_NO_FATAL_FAILURE(setValue(project, "frames", "1"));
  ASSERT_NO_FATAL_FAILURE(setValue(project, "frames_start", "0"));
  ASSERT_NO_FATAL_FAILURE(setValue(project, "frames_end", "2e-13"));
  ASSERT_NO_FATAL_FAILURE(setValue(project, "frames_count", "200"));
  QTemporaryDir a, b;
  QString inA, inB;
  ASSERT_NO_FATAL_FAILURE(writeInput(a, project, inA));
  ASSERT_NO_FATAL_FAILURE(writeInput(b, project, inB));
  ASSERT_TRUE(QFile::link("/dev/full", a.filePath("WPOTTOT1000000.TXT")));
  ASSERT_TRUE(QFile::link("/dev/full", a.filePath("CURRENT1OVERL1000000.TXT")));
  EXPECT_EQ(runWholeInProcess(a, inA),
            " KESTRAN RUN ERROR [] CANNOT WRITE FILE " + a.filePath("WPOTTOT1000000.TXT").toStdString());
  EXPECT_EQ(runWholeInProcess(b, inB), "none");
}

// The disk fills up at any point of a run: wherever it does, the run stops
// naming the file it could not write, every file left in the folder ends with
// a whole line, and no temporary is left. The points are spread over all the
// bytes a whole run writes, from the input's echo to the last snapshot.
TEST_F(ResultFilesInProcess, AFullDiskAnywhereLeavesNoFileCut) {
  QByteArray project = readFile(examples::repositoryRoot() + "/examples/diode_gaas_scattering.txt");
  ASSERT_FALSE(project.isEmpty());
  for (const char* key : {"c1overl_file", "particles_file", "frames", "average_map"})
    ASSERT_NO_FATAL_FAILURE(setValue(project, key, "1"));
  ASSERT_NO_FATAL_FAILURE(setValue(project, "final_time", "1e-13"));
  ASSERT_NO_FATAL_FAILURE(setValue(project, "average_from", "5e-14"));
  ASSERT_NO_FATAL_FAILURE(setValue(project, "frames_start", "0"));
  ASSERT_NO_FATAL_FAILURE(setValue(project, "frames_end", "1e-13"));
  ASSERT_NO_FATAL_FAILURE(setValue(project, "frames_count", "5"));
  auto written = [](const QString& folder) {
    qint64 bytes = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList({"*.TXT"}, QDir::Files)) bytes += f.size();
    return bytes;
  };
  QTemporaryDir whole;
  QString in;
  ASSERT_NO_FATAL_FAILURE(writeInput(whole, project, in));
  ASSERT_EQ(runWholeInProcess(whole, in), "none");
  // The project file and the status file are not result files.
  const qint64 total = written(whole.path()) - QFileInfo(in).size() - QFileInfo(whole.filePath("STATUS.TXT")).size();
  ASSERT_GT(total, 100000);
  for (int k = 0; k < 8; ++k) {
    const qint64 room = total * (2 * k + 1) / 16 + 7;  // never a line's end
    SCOPED_TRACE(room);
    QTemporaryDir work;
    ASSERT_NO_FATAL_FAILURE(writeInput(work, project, in));
    kestran::detail::set_result_space(static_cast<std::uint64_t>(room));
    const std::string stop = runWholeInProcess(work, in);
    kestran::detail::set_result_space(std::nullopt);
    EXPECT_TRUE(QByteArray::fromStdString(stop).startsWith(" KESTRAN RUN ERROR [] CANNOT WRITE FILE " +
                                                          work.path().toUtf8() + "/"))
        << stop;
    const QFileInfoList left = QDir(work.path()).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& f : left) {
      EXPECT_FALSE(f.fileName().endsWith(".PART")) << f.fileName().toStdString();
      const QByteArray content = readFile(f.filePath());
      EXPECT_TRUE(content.isEmpty() || content.endsWith('\n'))
          << f.fileName().toStdString() << " ends with " << content.right(40).toStdString();
    }
    for (const QString& name : resultFiles(work.path()))
      ASSERT_NO_FATAL_FAILURE(expectWholeFiniteLines(work.filePath(name), readFile(work.filePath(name)).contains('\r')));
  }
}

// The electrons' face currents of a step are summed on threads of their own
// while the next step flies; every current record waits for them. The GaAs
// diode with scattering, run in process on one thread (no overlap) and on
// four, writes the same bytes into every current file.
TEST_F(ResultFilesInProcess, CurrentFilesAreTheSameOnOneThreadAndOnSeveral) {
  QByteArray project = readFile(examples::repositoryRoot() + "/examples/diode_gaas_scattering.txt");
  ASSERT_FALSE(project.isEmpty());
  ASSERT_NO_FATAL_FAILURE(setValue(project, "final_time", "1e-12"));
  auto run = [](const QTemporaryDir& work, const QString& input, int32_t threads) {
    kestran::set_worker_threads(threads);
    // The generator as a fresh engine process has it: both runs draw the same.
    kestran::random_generator() = kestran::Kiss32();
    EXPECT_EQ(runWholeInProcess(work, input), "none");
    kestran::set_worker_threads(0);
  };
  QTemporaryDir one, several;
  QString inOne, inSeveral;
  ASSERT_NO_FATAL_FAILURE(writeInput(one, project, inOne));
  ASSERT_NO_FATAL_FAILURE(writeInput(several, project, inSeveral));
  run(one, inOne, 1);
  run(several, inSeveral, 4);
  const QStringList files = QDir(one.path()).entryList({"CUR_V_*.TXT", "CURRENT*.TXT"}, QDir::Files);
  ASSERT_GE(files.size(), 10) << files.join(" ").toStdString();
  for (const QString& name : files) {
    const QByteArray a = readFile(one.filePath(name));
    EXPECT_GT(a.count('\n'), 50) << name.toStdString();
    EXPECT_EQ(a, readFile(several.filePath(name))) << name.toStdString();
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
