// The output folder and the working folder as two engines and a full disk
// meet them: one run per output folder, and the status file and the input
// echo checked as every result file is.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "example_fixture.hpp"
#include "run_setup_fixture.hpp"

namespace {

class OutputFolder : public examples::RepositoryTest {};

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The diode project with its end time set, written as diode.txt in `work`.
void writeDiode(const QTemporaryDir& work, const QByteArray& finalTime, QString& input) {
  ASSERT_TRUE(work.isValid());
  QByteArray project = readFile(examples::repositoryRoot() + "/examples/diode_gaas.txt");
  const QByteArray key = "\nfinal_time 3 ";
  const qsizetype at = project.indexOf(key);
  ASSERT_GE(at, 0);
  const qsizetype from = at + key.size(), to = project.indexOf(' ', from);
  project.replace(from, to - from, finalTime);
  input = work.filePath("diode.txt");
  QFile f(input);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(project);
}

// Reads the engine's output until `pattern` shows or the engine ends.
QByteArray readUntil(QProcess& engine, const QRegularExpression& pattern) {
  QByteArray text;
  while (!pattern.match(QString::fromUtf8(text)).hasMatch() && engine.state() != QProcess::NotRunning) {
    engine.waitForReadyRead(1000);
    text += engine.readAll();
  }
  return text + engine.readAll();
}

// An engine started on the folder gets as far as its first time step.
void expectRunStarts(const QTemporaryDir& work, const QString& input) {
  QProcess engine;
  examples::startEngine(engine, work.path(), input);
  const QByteArray text = readUntil(engine, QRegularExpression("SIMULATED TIME:"));
  EXPECT_TRUE(text.contains("SIMULATED TIME:")) << text.right(2000).toStdString();
  engine.kill();
  engine.waitForFinished(60000);
}

// A second engine on a folder that a running engine writes into stops at
// once, naming the folder, and touches none of the first run's files; once
// the first engine has gone (killed here), the folder takes a new run.
TEST_F(OutputFolder, ASecondRunOnABusyFolderStopsNamingIt) {
  QTemporaryDir work;
  QString input;
  ASSERT_NO_FATAL_FAILURE(writeDiode(work, "1e-10", input));
  QProcess first;
  examples::startEngine(first, work.path(), input);
  const QByteArray firstText = readUntil(first, QRegularExpression("SIMULATED TIME: +[1-9]"));
  ASSERT_EQ(first.state(), QProcess::Running) << firstText.right(2000).toStdString();
  const QByteArray echo = readFile(work.filePath("PROVAIN.TXT"));
  ASSERT_FALSE(echo.isEmpty());

  QProcess second;
  examples::startEngine(second, work.path(), input);
  ASSERT_TRUE(second.waitForFinished(60000));
  const QByteArray text = second.readAll();
  EXPECT_EQ(second.exitCode(), 255) << text.toStdString();
  EXPECT_TRUE(text.contains("KESTRAN RUN ERROR [] THE OUTPUT FOLDER " + work.path().toUtf8() + "/ IS IN USE BY ANOTHER RUN"))
      << text.toStdString();
  EXPECT_FALSE(text.contains("READING INPUT FILE")) << text.toStdString();
  EXPECT_EQ(readFile(work.filePath("PROVAIN.TXT")), echo);
  EXPECT_EQ(first.state(), QProcess::Running);

  first.kill();
  ASSERT_TRUE(first.waitForFinished(60000));
  expectRunStarts(work, input);
}

// Runs in one process (the tests' own in-process runs) take the folder one
// after the other: each run's stop or end frees it for the next.
TEST_F(OutputFolder, RunsInOneProcessFollowEachOtherOnOneFolder) {
  QTemporaryDir work;
  QString input;
  ASSERT_NO_FATAL_FAILURE(writeDiode(work, "1e-13", input));
  const std::string folder = work.path().toStdString() + "/";
  for (int run = 0; run < 2; ++run) {
    ASSERT_NO_FATAL_FAILURE(examples::runEngine(input.toStdString(), folder, [] {}));
    kestran::gestor_memoria_global_final();
  }
  // A run that took the folder in this process does not bar a run of another process.
  expectRunStarts(work, input);
}

// "STATUS.TXT" (in the output folder) and the echo "PROVAIN.TXT" on a full
// disk (each a link to /dev/full) stop the run with an error naming the
// file: it never ends correctly with either of them lost.
TEST_F(OutputFolder, AFullDiskLosesNeitherTheStatusFileNorTheEcho) {
  if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* file;
    QByteArray error, after;  // the file's path between the two
  } cases[] = {
      {"STATUS.TXT", "KESTRAN RUN ERROR [] CANNOT WRITE FILE ", ""},
      {"PROVAIN.TXT", "KESTRAN RUN ERROR [] CANNOT WRITE FILE ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    QTemporaryDir work;
    QString input;
    ASSERT_NO_FATAL_FAILURE(writeDiode(work, "1e-13", input));
    ASSERT_TRUE(QFile::link("/dev/full", work.filePath(c.file)));
    QProcess engine;
    examples::startEngine(engine, work.path(), input);
    ASSERT_TRUE(engine.waitForFinished(600000));
    const QByteArray text = engine.readAll();
    EXPECT_EQ(engine.exitCode(), 255) << text.right(2000).toStdString();
    EXPECT_FALSE(text.contains("Simulation ended correctly")) << text.right(2000).toStdString();
    const QByteArray error = c.error + work.filePath(c.file).toUtf8() + c.after;
    EXPECT_TRUE(text.contains(error)) << text.right(2000).toStdString();
  }
}

}  // namespace
