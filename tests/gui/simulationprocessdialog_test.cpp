// The engine run from the design program, with a fake engine: a shell script
// that prints chosen lines. The progress dialog's reading of the lines, the
// log it writes, Cancel, and the Simulate command around it.
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTimer>
#include <QElapsedTimer>
#include <QMap>
#include <QStandardPaths>
#include <functional>

#include <unistd.h>

#include "gui_fixture.hpp"
#include "mainwindow.hpp"
#include "messageboxprompter.hpp"
#include "modal.hpp"
#include "common/folder_lock.hpp"
#include "designcheck.hpp"
#include "screenshot.hpp"
#include "simulationprocessdialog.hpp"
#include "ui_simulationprocessdialog.h"
#include "volum.hpp"

namespace {

const QString kRed = QStringLiteral("<span style=\"color: red; font-weight: bold;\">");
const QString kGreen = QStringLiteral("<span style=\"color: green; font-weight: bold;\">");

// A fake engine: prints its two arguments, then `body` (shell commands).
QString writeEngine(const QString& folder, const QByteArray& body) {
  const QString path = folder + "/fake-engine";
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\nprintf 'ARGS [%s] [%s]\\n' \"$1\" \"$2\"\n" + body);
  f.close();
  f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
  return path;
}

// The line the engine prints once it has made its own STATUS.TXT.
const QByteArray kStatusMade = "echo ' INITIALIZING DATA. IT CAN TAKE SEVERAL MINUTES'\n";

// Runs a script through the dialog without the modal loop, to its end.
class RunDialogTest : public GuiTest {
 protected:
  void run(const QByteArray& body, QString folder = {}) {
    if (folder.isEmpty()) folder = dir.path() + "/";
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The dialog before holds the folder until it goes.
    dialog.reset();
    dialog = std::make_unique<SimulationProcessDialog>(nullptr, &process, folder);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(writeEngine(dir.path(), body), {"p", "o/"});
    ASSERT_TRUE(finished.wait(10000));
  }
  QString label() const { return dialog->form()->statusLabel->text(); }

  QProcess process;
  std::unique_ptr<SimulationProcessDialog> dialog;
};

TEST_F(RunDialogTest, StartsWithOkOffAndTheInitialTexts) {
  SimulationProcessDialog d(nullptr, &process, dir.path() + "/");
  EXPECT_EQ(d.windowTitle(), "Simulation Process");
  EXPECT_EQ(d.size(), QSize(515, 219));
  EXPECT_EQ(d.form()->pushButton->text(), "Click to update simulation status");
  EXPECT_EQ(d.form()->statusLabel->text(), "Status: Simulation initialized.");
  EXPECT_FALSE(d.okButton()->isEnabled());
  EXPECT_TRUE(d.cancelButton()->isEnabled());
  EXPECT_TRUE(QFile::exists(dir.path() + "/log.txt"));
}

TEST_F(RunDialogTest, OnlyAWholeHundredPercentEnablesOk) {
  const struct {
    const char* line;
    bool ok;
  } cases[] = {{"SIMULATED TIME:   100   %", true},
               {"SIMULATED TIME:  99 %", false},
               {"SIMULATED TIME: 100.0 %", false},
               {"SIMULATED TIME: 100 % SIMULATED TIME: 5 %", true},
               {"SIMULATED TIME: x %", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    run("echo '" + QByteArray(c.line) + "'\n");
    EXPECT_EQ(dialog->okButton()->isEnabled(), c.ok);
    EXPECT_EQ(dialog->cancelButton()->isEnabled(), !c.ok);
    EXPECT_EQ(label(), "Status: Simulation initialized.");
  }
}

TEST_F(RunDialogTest, OkLabelThenRedErrorThenGreenEnd) {
  run("echo ' ** PART 7.1 ** [OK] SIMULATION DESIGN FREE FROM ERRORS '\n");
  EXPECT_EQ(label(), "SIMULATION DESIGN FREE FROM ERRORS");
  // "[OK]" wins over "ERROR" on the same line.
  EXPECT_FALSE(label().contains("span"));

  run("echo 'SIMULATED TIME: 100 %'\necho ' KESTRAN RUN ERROR [] <bad> & worse'\n");
  EXPECT_EQ(label(), kRed + " KESTRAN RUN ERROR [] &lt;bad&gt; &amp; worse\n</span>");
  EXPECT_FALSE(dialog->okButton()->isEnabled());
  EXPECT_TRUE(dialog->cancelButton()->isEnabled());

  run("echo ' KESTRAN ERROR [5] X'\necho ' Simulation ended correctly'\n");
  EXPECT_EQ(label(), kGreen + " Simulation ended correctly\n</span>");
  EXPECT_TRUE(dialog->okButton()->isEnabled());
  EXPECT_FALSE(dialog->cancelButton()->isEnabled());
  dialog->show();
  saveScreenshot(dialog.get(), "simulation_process_dialog");
}

// How the engine ended is the last word: a crash or a non-zero exit is shown
// in red with where the output went, whatever the lines said before, and Ok
// stays off.
TEST_F(RunDialogTest, CrashOrNonZeroExitIsShownInRedAndKeepsOkOff) {
  const struct {
    const char* what;
    QByteArray body;
    QStringList shown;
  } cases[] = {
      {"crash after the time loop's end",
       "echo ' [OK] SIMULATION DESIGN FREE FROM ERRORS'\necho 'SIMULATED TIME: 100 %'\nkill -SEGV $$\n",
       {"The engine stopped: crashed."}},
      {"crash before any line", "kill -ABRT $$\n", {"The engine stopped: crashed."}},
      {"fatal line without the word ERROR",
       "echo ' THE MAXIMUM ENERGY OF THE INJECTION OF RESERVOIR 1 HAS BEEN FIXED INCORRECTLY'\nexit 255\n",
       {"The engine stopped: exit code 255."}},
      {"error line, then its exit code",
       "echo 'SIMULATED TIME: 100 %'\necho ' KESTRAN RUN ERROR [] THE FILE X CANNOT BE WRITTEN'\nexit 255\n",
       {"KESTRAN RUN ERROR [] THE FILE X CANNOT BE WRITTEN<br>The engine stopped: exit code 255."}},
      {"the end reported, then exit code 3", "echo ' Simulation ended correctly'\nexit 3\n",
       {"The engine stopped: exit code 3."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run(c.body);
    EXPECT_TRUE(label().startsWith(kRed)) << label().toStdString();
    for (const QString& text : c.shown) EXPECT_TRUE(label().contains(text)) << label().toStdString();
    // Zero-width spaces let the path wrap; they are not part of it.
    EXPECT_TRUE(label().remove(QChar(0x200B)).contains("Its output is in " + dir.path() + "/log.txt"))
        << label().toStdString();
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
  }
  saveScreenshot(dialog.get(), "simulation_process_dialog_failed");
}

// An output folder where no log can be written: a failed run shows the
// engine's last lines (its reason) instead of a log that does not exist.
TEST_F(RunDialogTest, FailedRunWithoutALogShowsTheEnginesLastLines) {
  const QString missing = dir.path() + "/missing/";
  const struct {
    const char* what;
    QByteArray body;
    QStringList shown, notShown;
  } cases[] = {
      {"fatal line without the word ERROR",
       "echo ' THE FILE STATUS.TXT CANNOT BE WRITTEN IN THE WORKING DIRECTORY'\nexit 255\n",
       {"THE FILE STATUS.TXT CANNOT BE WRITTEN IN THE WORKING DIRECTORY", "exit code 255"},
       {}},
      {"long output: only its end",
       "i=1; while [ $i -le 40 ]; do echo \"line number $i.\"; i=$((i+1)); done\nexit 4\n",
       {"line number 40.", "line number 37.", "exit code 4"},
       {"line number 1.", "line number 30."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    process.setProcessChannelMode(QProcess::MergedChannels);
    dialog.reset();
    dialog = std::make_unique<SimulationProcessDialog>(nullptr, &process, missing);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(writeEngine(dir.path(), c.body));
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(QFile::exists(missing + "log.txt"));
    EXPECT_TRUE(label().startsWith(kRed)) << label().toStdString();
    for (const QString& text : c.shown) EXPECT_TRUE(label().contains(text)) << label().toStdString();
    for (const QString& text : c.notShown) EXPECT_FALSE(label().contains(text)) << label().toStdString();
    EXPECT_FALSE(label().contains("Its output is in")) << label().toStdString();
    EXPECT_FALSE(dialog->okButton()->isEnabled());
  }
}

// A long line wraps in the status label; the dialog keeps its width.
TEST_F(RunDialogTest, LongLinesWrapInsteadOfWideningTheDialog) {
  const QString deep = dir.path() + "/gaas_diode_simulation_results/bias_sweep_from_0_to_0.5_volts/"
                                    "repetition_number_0001_of_0100/";
  QDir().mkpath(deep);
  const struct {
    const char* what;
    QString folder;
    QByteArray body;
  } cases[] = {
      {"long error line",
       dir.path() + "/",
       "echo ' KESTRAN RUN ERROR [] THE FILE STATUS.TXT CANNOT BE WRITTEN IN THE WORKING DIRECTORY: "
       "CHECK THAT THE FOLDER EXISTS AND THAT THE USER MAY WRITE IN IT'\n"},
      {"exit code with a deep output folder", deep, "exit 255\n"},
      // Five lines and more: past the height the dialog opens with.
      {"error line, then the exit code, with a deep output folder", deep,
       "echo ' KESTRAN RUN ERROR [] THE FILE STATUS.TXT CANNOT BE WRITTEN IN THE WORKING DIRECTORY: "
       "CHECK THAT THE FOLDER EXISTS AND THAT THE USER MAY WRITE IN IT'\nexit 255\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    process.setProcessChannelMode(QProcess::MergedChannels);
    dialog.reset();
    dialog = std::make_unique<SimulationProcessDialog>(nullptr, &process, c.folder);
    dialog->show();
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(writeEngine(dir.path(), c.body));
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_TRUE(label().startsWith(kRed));
    QCoreApplication::processEvents();
    dialog->layout()->activate();
    EXPECT_LE(dialog->minimumSizeHint().width(), 515);
    EXPECT_LE(dialog->width(), 515);
    // Wrapped, not cut: the label is as tall as its wrapped text.
    QLabel* status = dialog->form()->statusLabel;
    EXPECT_GE(status->height(), status->heightForWidth(status->width()));
  }
  saveScreenshot(dialog.get(), "simulation_process_dialog_wrapped");
}

TEST_F(RunDialogTest, OkWaitsForTheEnginesExitAfterTheLastStep) {
  process.setProcessChannelMode(QProcess::MergedChannels);
  dialog = std::make_unique<SimulationProcessDialog>(nullptr, &process, dir.path() + "/");
  QSignalSpy finished(&process, &QProcess::finished);
  // The engine still writes its end-of-step files after the last step.
  process.start(writeEngine(dir.path(), "echo 'SIMULATED TIME: 100 %'\nexec sleep 2\n"));
  QElapsedTimer wait;
  wait.start();
  while (!readFile(dir.path() + "/log.txt").contains("100 %") && wait.elapsed() < 10000) {
    process.waitForReadyRead(100);
    QCoreApplication::processEvents();
  }
  ASSERT_EQ(process.state(), QProcess::Running);
  EXPECT_FALSE(dialog->okButton()->isEnabled());
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_TRUE(dialog->okButton()->isEnabled());
  EXPECT_FALSE(dialog->cancelButton()->isEnabled());
}

TEST_F(RunDialogTest, LogHoldsEveryByteInOrderEvenAcrossSplitLines) {
  // A line sent in two pieces, a line that matches nothing, and a last line
  // without its line feed.
  run("printf 'SIMULATED TI'\nsleep 0.2\nprintf 'ME: 100 %%\\nplain line\\n'\nsleep 0.2\n"
      "printf ' Simulation ended correctly'\n");
  EXPECT_EQ(readFile(dir.path() + "/log.txt"),
            "ARGS [p] [o/]\nSIMULATED TIME: 100 %\nplain line\n Simulation ended correctly");
  EXPECT_EQ(label(), kGreen + " Simulation ended correctly</span>");
  // A new dialog on the same folder starts a new log.
  run("echo again\n");
  EXPECT_EQ(readFile(dir.path() + "/log.txt"), "ARGS [p] [o/]\nagain\n");
}

TEST_F(RunDialogTest, StatusFileIsShownAsPlainTextAndItsAbsenceInABox) {
  QString boxTitle, boxText;
  auto answerBox = [&] {
    boxTitle.clear();
    whenModalOpens([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      boxTitle = box->windowTitle();
      boxText = box->text();
      box->accept();
    });
  };
  // A run that never made its status file reads none, and says it ended
  // without one (not that it has not written one yet).
  writeFile(dir.path() + "/STATUS.TXT", "an earlier run\n");
  run("exec sleep 0.1\n");
  answerBox();
  dialog->on_pushButton_clicked();
  EXPECT_EQ(boxTitle, "info");
  EXPECT_EQ(boxText, "This run ended without writing " + QDir::toNativeSeparators(dir.path() + "/STATUS.TXT") + ".");
  EXPECT_EQ(dialog->form()->textBrowser->toPlainText(), "");

  QFile::remove(dir.path() + "/STATUS.TXT");
  run(kStatusMade);
  answerBox();
  dialog->on_pushButton_clicked();
  EXPECT_EQ(boxTitle, "info");
  EXPECT_FALSE(boxText.isEmpty());
  EXPECT_EQ(dialog->form()->textBrowser->toPlainText(), "");

  run(kStatusMade + "printf 'step <1> of 3\\n' > '" + dir.path().toUtf8() + "/STATUS.TXT'\n");
  dialog->on_pushButton_clicked();
  EXPECT_EQ(dialog->form()->textBrowser->toPlainText(), "step <1> of 3\n");
}

// Once its engine has ended, the dialog lets the folder go: a command-line
// run may take it while the dialog still shows the finished run, which then
// writes nothing into that run's log and shows no status of it.
TEST_F(RunDialogTest, AnEndedRunFreesItsFolderAndKeepsItsOwnStatus) {
  const QString out = dir.path() + "/";
  const std::string lockName = QFile::encodeName(out).toStdString();
  const QByteArray own = kStatusMade + "printf ' *  SIMULATED TIME:        100 %%   *\\n' > '" + out.toUtf8() + "STATUS.TXT'\n";
  const struct {
    const char* what;
    QByteArray body;
  } cases[] = {
      {"ended correctly", own + "echo ' Simulation ended correctly'\n"},
      {"stopped on an error", own + "echo ' KESTRAN RUN ERROR [] STOPPED'\nexit 3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int probe = -1;
    ASSERT_EQ(kestran::try_lock_folder(lockName, probe), kestran::FolderLockState::held);
    ::close(probe);
    // While the engine runs, the folder is the dialog's.
    process.setProcessChannelMode(QProcess::MergedChannels);
    dialog.reset();
    dialog = std::make_unique<SimulationProcessDialog>(nullptr, &process, out);
    EXPECT_EQ(kestran::try_lock_folder(lockName, probe), kestran::FolderLockState::busy);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(writeEngine(dir.path(), c.body), {"p", out});
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(dialog->form()->textBrowser->toPlainText(), "SIMULATED TIME: 100 %\n");
    // Ended, with the dialog still open: the folder is free for the next run.
    ASSERT_EQ(kestran::try_lock_folder(lockName, probe), kestran::FolderLockState::held);
    const QByteArray otherLog = "another run's log\n";
    writeFile(out + "log.txt", otherLog);
    writeFile(out + "STATUS.TXT", " *  SIMULATED TIME:         19 %   *\n");
    dialog->on_pushButton_clicked();
    EXPECT_EQ(dialog->form()->textBrowser->toPlainText(), "SIMULATED TIME: 100 %\n");
    dialog.reset();
    EXPECT_EQ(readFile(out + "log.txt"), otherLog);
    ::close(probe);
  }
}

// The engine writes STATUS.TXT in the output folder, its working folder;
// the design program's own working folder plays no part.
TEST_F(RunDialogTest, StatusFileIsReadFromTheOutputFolder) {
  const QString out = dir.path() + "/out/";
  QDir().mkpath(out);
  writeFile(out + "STATUS.TXT", "SIMULATED TIME: 40 %\n");
  writeFile(dir.path() + "/STATUS.TXT", "another run\n");
  run(kStatusMade, out);
  bool boxShown = false, looked = false;
  whenModalOpens([&](QWidget* w) {
    looked = true;
    if (w == nullptr) return;
    boxShown = true;
    w->close();
  });
  dialog->on_pushButton_clicked();
  // The watcher gives up after half a second without a box.
  QElapsedTimer wait;
  wait.start();
  while (!looked && wait.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(boxShown);
  EXPECT_EQ(dialog->form()->textBrowser->toPlainText(), "SIMULATED TIME: 40 %\n");
}

// A folder used before holds the last run's STATUS.TXT until the present run
// makes its own: a run that stops before (a design error) shows no progress.
TEST_F(RunDialogTest, OnlyAStatusThePresentRunWroteIsShown) {
  const QByteArray earlier = " *  SIMULATED TIME:        100 %   *\n";
  const QByteArray own = "printf ' *  SIMULATED TIME:          7 %%   *\\n' >> STATUS.TXT\n";
  const struct {
    const char* what;
    QByteArray body;
    QString shown;
  } cases[] = {
      {"design error before the run's status", "echo ' KESTRAN ERROR [ 6001 ] THE VOLUM A'\nexit 255\n", ""},
      {"the run's own status", "cd \"$2\"\n: > STATUS.TXT\n" + kStatusMade + own, "SIMULATED TIME: 7 %\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir.path() + "/STATUS.TXT", earlier);
    process.setProcessChannelMode(QProcess::MergedChannels);
    dialog.reset();
    dialog = std::make_unique<SimulationProcessDialog>(nullptr, &process, dir.path() + "/");
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(writeEngine(dir.path(), c.body), {"p", dir.path() + "/"});
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(dialog->form()->textBrowser->toPlainText(), c.shown);
  }
  saveScreenshot(dialog.get(), "simulation_process_dialog_own_status");
}

// The check's messages name the settings as "Check design" does; the log
// keeps the engine's words.
TEST_F(RunDialogTest, CheckMessagesCarryThePageNames) {
  const QByteArray line = " KESTRAN ERROR [ 8010 ] THERE IS NO RESERVOIR IN THE SOURCE THE FLAGELECTRONS HAS TO BE TRUE";
  run("echo '" + line + "'\nexit 255\n");
  EXPECT_TRUE(label().contains(withPageNames(QString::fromLatin1(line)).trimmed().toHtmlEscaped())) << label().toStdString();
  EXPECT_TRUE(label().contains("FLAGELECTRONS (setting electrons, page Volume kind)")) << label().toStdString();
  EXPECT_TRUE(readFile(dir.path() + "/log.txt").contains(line + "\n"));
  EXPECT_FALSE(readFile(dir.path() + "/log.txt").contains("page:"));
}

// A status file as a long run leaves it: the header, then per time step a
// monitor block and, whenever the percentage changes, a progress block.
QByteArray statusFile(int steps, int lastPercent) {
  const QByteArray stars = " " + QByteArray(44, '*') + "\n";
  QByteArray text = " nunber of temporal steps:from 1 to " + QByteArray::number(steps) + "\n";
  int percent = -1;
  for (int step = 1; step <= steps; ++step) {
    text += " " + QByteArray(38, '*') + "\n # OF ITERATION=" + QByteArray::number(step).rightJustified(11) +
            " TIME=  " + QByteArray::number(step * 1e-15, 'E', 7) + "\n ND4=          3 ND1=          4\n";
    const int now = step * lastPercent / steps;
    if (now == percent) continue;
    percent = now;
    text += stars + " *  SIMULATED TIME:" + QByteArray::number(percent).rightJustified(11) + " %   *\n" + stars + "\n";
  }
  return text;
}

// The run's present state comes from the end of the status file, whatever
// its length and wherever the reads of its end fall.
TEST_F(RunDialogTest, StatusShowsTheLastProgressLineFromTheFilesEnd) {
  const QByteArray longRun = statusFile(4800, 37);
  const QString atStep4800 = "SIMULATED TIME: 37 %\n# OF ITERATION= 4800 TIME= 4.8000000E-12\n";
  QByteArray olderStep = " # OF ITERATION=        200 TIME=  1.0000000E-13\n";
  for (int percent = 51; percent <= 73; ++percent)
    olderStep += " *  SIMULATED TIME:" + QByteArray::number(percent).rightJustified(11) + " %   *\n";
  const struct {
    const char* what;
    QByteArray file;
    qint64 chunk;
    QString shown;
  } cases[] = {
      {"4,800 steps, reads of 16 KiB", longRun, 16 * 1024, atStep4800},
      {"reads that split every line", longRun, 7, atStep4800},
      {"a line being written is not read yet",
       longRun + " " + QByteArray(38, '*') + "\n # OF ITERATION=       48", 64, atStep4800},
      {"progress alone", " *  SIMULATED TIME:        100 %   *\n", 5, "SIMULATED TIME: 100 %\n"},
      // Monitor blocks far apart: the last one is from before 51 %, not of the present 73 %.
      {"a monitor line older than the present percentage", olderStep, 64,
       "SIMULATED TIME: 73 %\n# OF ITERATION= 200 TIME= 1.0000000E-13 (the last monitor line, written before 51 %)\n"},
      {"no progress yet: the last lines as they are", "line one\nline two\n", 5, "line two\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir.path() + "/STATUS.TXT", c.file);
    QFile file(dir.path() + "/STATUS.TXT");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    bool found = false;
    const QByteArray tail = statusTail(file, found, c.chunk);
    EXPECT_EQ(presentStatus(tail, found), c.shown);
    EXPECT_LE(tail.size(), 2 * 1024 * 1024);
  }
  // The button shows the same from the 4,800-step file.
  writeFile(dir.path() + "/STATUS.TXT", longRun);
  run(kStatusMade);
  dialog->on_pushButton_clicked();
  EXPECT_EQ(dialog->form()->textBrowser->toPlainText(), atStep4800);
}

// While the engine runs, the dialog follows its status file by itself; the
// labels keep their own texts and colours.
TEST_F(RunDialogTest, StatusFollowsTheRunWithoutAClick) {
  const QString status = dir.path() + "/STATUS.TXT";
  QByteArray body = "echo ' [OK] SIMULATION DESIGN FREE FROM ERRORS'\n" + kStatusMade;
  for (int percent : {10, 20, 30}) {
    body += "printf ' *  SIMULATED TIME:" + QByteArray::number(percent).rightJustified(11) + " %%   *\\n' >> '" +
            status.toUtf8() + "'\n";
    body += percent == 30 ? "exec sleep 60\n" : "sleep 0.4\n";
  }
  process.setProcessChannelMode(QProcess::MergedChannels);
  dialog = std::make_unique<SimulationProcessDialog>(nullptr, &process, dir.path() + "/");
  dialog->show();
  process.start(writeEngine(dir.path(), body));
  ASSERT_TRUE(process.waitForStarted(10000));
  QElapsedTimer wait;
  wait.start();
  while (dialog->form()->textBrowser->toPlainText() != "SIMULATED TIME: 30 %\n" && wait.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(dialog->form()->textBrowser->toPlainText(), "SIMULATED TIME: 30 %\n");
  EXPECT_EQ(process.state(), QProcess::Running);
  EXPECT_TRUE(dialog->statusTimer().isActive());
  EXPECT_EQ(dialog->statusTimer().interval(), 1000);
  EXPECT_EQ(label(), "SIMULATION DESIGN FREE FROM ERRORS");
  saveScreenshot(dialog.get(), "simulation_process_dialog_running");
  process.kill();
  ASSERT_TRUE(process.waitForFinished(10000));
  QCoreApplication::processEvents();
  EXPECT_FALSE(dialog->statusTimer().isActive());
}

void copyData(const QString& from, const QString& to) {
  QDir().mkpath(to);
  for (const QFileInfo& info : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (info.isDir())
      copyData(info.filePath(), to + "/" + info.fileName());
    else
      QFile::copy(info.filePath(), to + "/" + info.fileName());
  }
}

// The main window's Simulate with the fake engine in place of KESTRANCOM.
class SimulatingWindow : public MainWindow {
 public:
  explicit SimulatingWindow(UiPrompter* p) : MainWindow(nullptr, p) {}
  QString engine, folder, saveName;
  int folderQuestions = 0, saveDialogs = 0;
  std::function<int(QDialog&)> onDialog;

 protected:
  QString askOutputFolder(const QString& start) override {
    ++folderQuestions;
    proposed = start;
    return folder;
  }
  QString askSaveFileName() override {
    ++saveDialogs;
    return saveName;
  }
  int runDialog(QDialog& dialog) override { return onDialog(dialog); }
  QString enginePath() const override { return engine; }

 public:
  QString proposed;
};

class SimulateTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    copyData(QStringLiteral(KESTRAN_TEST_DIR "/../data"), dir.path() + "/data");
    window = std::make_unique<SimulatingWindow>(&prompter);
    ASSERT_TRUE(prompter.warnings.isEmpty());
    // The engine is started for a project with something to simulate.
    Volum v(QStringLiteral("A"), 4, 4, 4, window->project().default_volum_props);
    v.addCoords(Coord(0, 0, 0), 1, 1, 1);
    v.setMaterial(MaterialsManager::getInstance()->getMaterial("GaAs"));
    window->project().volums.append(v);
    window->saveName = dir.path() + "/my project.txt";
    window->folder = dir.path() + "/out dir";
    QDir().mkpath(window->folder);
  }
  void TearDown() override {
    window.reset();
    GuiTest::TearDown();
  }
  // Waits in the dialog for the fake engine to end, then closes it with `result`.
  void closeAtEnd(int result) {
    window->onDialog = [this, result](QDialog& d) {
      auto* process = window->findChild<QProcess*>();
      if (process->state() != QProcess::NotRunning) process->waitForFinished(10000);
      QCoreApplication::processEvents();
      auto* sd = static_cast<SimulationProcessDialog*>(&d);
      labelSeen = sd->form()->statusLabel->text();
      okSeen = sd->okButton()->isEnabled();
      return result;
    };
  }
  std::unique_ptr<SimulatingWindow> window;
  QString labelSeen;
  bool okSeen = false;
};

TEST_F(SimulateTest, NeverSavedProjectIsSavedFirstAndTheEngineGetsTheTwoPaths) {
  window->engine = writeEngine(dir.path(), "echo ' Simulation ended correctly'\n");
  closeAtEnd(QDialog::Accepted);
  window->on_actionSimulate_triggered();
  EXPECT_EQ(window->saveDialogs, 1);
  EXPECT_EQ(window->proposed, dir.path() + QDir::separator());
  // Blanks in the paths reach the engine intact, as two arguments.
  EXPECT_EQ(readFile(window->folder + "/log.txt"),
            "ARGS [" + (dir.path() + "/my project.txt").toUtf8() + "] [" + (window->folder + "/").toUtf8() +
                "]\n Simulation ended correctly\n");
  EXPECT_EQ(labelSeen, kGreen + " Simulation ended correctly\n</span>");
  EXPECT_TRUE(okSeen);
  EXPECT_TRUE(prompter.warnings.isEmpty()) << prompter.warningTexts().join('|').toStdString();
}

TEST_F(SimulateTest, TheEngineRunsInTheOutputFolder) {
  window->engine = writeEngine(dir.path(), "echo \"PWD [$(pwd -P)]\"\necho ' Simulation ended correctly'\n");
  closeAtEnd(QDialog::Accepted);
  window->on_actionSimulate_triggered();
  const QByteArray log = readFile(window->folder + "/log.txt");
  EXPECT_TRUE(log.contains("PWD [" + QDir(window->folder).canonicalPath().toUtf8() + "]")) << log.toStdString();
  // The design program's own working folder stays where it was.
  EXPECT_EQ(QDir::currentPath(), dir.path());
}

TEST_F(SimulateTest, CancelledSaveOrFolderChooserStartsNothing) {
  window->engine = writeEngine(dir.path(), "echo run\n");
  closeAtEnd(QDialog::Accepted);
  window->saveName.clear();
  window->on_actionSimulate_triggered();
  EXPECT_EQ(window->folderQuestions, 0);

  window->saveName = dir.path() + "/p.txt";
  window->folder.clear();
  window->on_actionSimulate_triggered();
  EXPECT_EQ(window->folderQuestions, 1);
  EXPECT_TRUE(labelSeen.isEmpty());
  EXPECT_FALSE(QFile::exists(dir.path() + "/log.txt"));
}

TEST_F(SimulateTest, CancelKillsTheEngine) {
  window->engine = writeEngine(dir.path(), "echo started\nexec sleep 60\n");
  window->onDialog = [this](QDialog& d) {
    auto* process = window->findChild<QProcess*>();
    EXPECT_TRUE(process->waitForStarted(10000));
    // Cancel once the engine's first line has reached the log: one readyRead
    // may carry only part of what the engine wrote.
    QElapsedTimer wait;
    wait.start();
    while (!readFile(window->folder + "/log.txt").endsWith("started\n") && wait.elapsed() < 10000) {
      process->waitForReadyRead(100);
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(process->state(), QProcess::Running);
    return static_cast<int>(QDialog::Rejected);
    (void)d;
  };
  QElapsedTimer clock;
  clock.start();
  window->on_actionSimulate_triggered();
  EXPECT_EQ(window->findChild<QProcess*>()->state(), QProcess::NotRunning);
  EXPECT_LT(clock.elapsed(), 30000);
  EXPECT_TRUE(readFile(window->folder + "/log.txt").endsWith("started\n"));
  // The folder holds a run cut short: the user is told so, once.
  ASSERT_EQ(prompter.warnings.size(), 1) << prompter.warningTexts().join('|').toStdString();
  EXPECT_EQ(prompter.warnings[0].first, "Application");
  EXPECT_EQ(prompter.warnings[0].second, "The simulation was cancelled. The files in " +
                                             QDir::toNativeSeparators(window->folder + "/") +
                                             " are partial: they end where the run was stopped.");
}

// Closing the dialog after the engine has ended by itself stops nothing: no
// word of a cancelled run.
TEST_F(SimulateTest, ClosingAfterTheEngineEndedSaysNothingOfACancel) {
  for (const char* script : {"echo ' KESTRAN ERROR [ 6001 ] THE VOLUM A'\nexit 255\n",
                             "echo ' Simulation ended correctly'\n"}) {
    SCOPED_TRACE(script);
    prompter.warnings.clear();
    window->engine = writeEngine(dir.path(), script);
    closeAtEnd(QDialog::Rejected);
    window->on_actionSimulate_triggered();
    EXPECT_FALSE(labelSeen.isEmpty());
    EXPECT_TRUE(prompter.warnings.isEmpty()) << prompter.warningTexts().join('|').toStdString();
  }
}

// Every file of a folder, hidden ones too, with its bytes.
QMap<QString, QByteArray> contents(const QString& folder) {
  QMap<QString, QByteArray> files;
  for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    QFile f(info.filePath());
    files[info.fileName()] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
  }
  return files;
}

QString inUse(const QString& folder) {
  return "The output folder " + QDir::toNativeSeparators(folder) +
         " is in use by another run: wait for it to end or choose another folder.";
}

// A folder whose lock another run holds is left byte for byte as it was:
// no log is opened, no engine started, no dialog run. The lock held by the
// engine's own code in this process, and by another process.
TEST_F(SimulateTest, AFolderAnotherRunHoldsIsLeftUntouched) {
  const QString out = window->folder + "/";
  writeFile(out + "log.txt", " READING INPUT FILE p\n" + QByteArray(100000, 'x') + "\n SIMULATED TIME: 19 %\n");
  writeFile(out + "STATUS.TXT", " *  SIMULATED TIME:         19 %   *\n");
  writeFile(out + "CURRENT1000000.TXT", " 1.00000E-015 2.00000E-006\n");
  const QString started = dir.path() + "/engine started";
  window->engine = writeEngine(dir.path(), "touch '" + started.toUtf8() + "'\necho ' Simulation ended correctly'\n");
  const std::string lockName = QFile::encodeName(out).toStdString();
  QProcess holder;
  const struct {
    const char* what;
    std::function<bool()> hold;
    std::function<void()> release;
  } holders[] = {
      {"the engine's lock in this process",
       [&] {
         kestran::lock_output_folder(lockName);
         return true;
       },
       [] { kestran::release_output_folder(); }},
      {"a lock another process holds",
       [&] {
         holder.start("/bin/sh", {"-c", "exec 9>>\"$1\" && flock -n 9 && echo held && exec sleep 60", "sh",
                                  out + ".KESTRANCOM.LOCK"});
         return holder.waitForReadyRead(10000) && holder.readAll() == "held\n";
       },
       [&] {
         holder.kill();
         holder.waitForFinished(10000);
       }},
  };
  for (const auto& h : holders) {
    SCOPED_TRACE(h.what);
    if (h.what[0] == 'a' && QStandardPaths::findExecutable("flock").isEmpty()) continue;
    ASSERT_TRUE(h.hold());
    const QMap<QString, QByteArray> before = contents(out);
    prompter.warnings.clear();
    bool dialogRun = false;
    window->onDialog = [&](QDialog&) {
      dialogRun = true;
      return static_cast<int>(QDialog::Accepted);
    };
    window->on_actionSimulate_triggered();
    EXPECT_FALSE(dialogRun);
    EXPECT_EQ(prompter.warningTexts(), QStringList{inUse(out)});
    {
      // The dialog itself, made for that folder, writes nothing either.
      QProcess process;
      SimulationProcessDialog d(nullptr, &process, out);
      EXPECT_EQ(d.folderRefusal(), inUse(out));
      EXPECT_EQ(d.lockDescriptor(), -1);
      d.show();
      saveScreenshot(&d, "simulation_process_dialog_folder_in_use");
    }
    EXPECT_TRUE(contents(out) == before);
    EXPECT_EQ(contents(out)["log.txt"].size(), before["log.txt"].size());
    EXPECT_FALSE(QFile::exists(started));
    h.release();
  }
  // Free again, the folder takes the next run.
  closeAtEnd(QDialog::Accepted);
  window->on_actionSimulate_triggered();
  EXPECT_TRUE(QFile::exists(started));
  EXPECT_TRUE(readFile(out + "log.txt").endsWith("]\n Simulation ended correctly\n"));
}

// Two windows of the design program on one folder: the second is refused
// while the first one's run holds it, and the first run's log is whole.
TEST_F(SimulateTest, TwoWindowsOnOneFolderRunOneAtATime) {
  window->engine = writeEngine(dir.path(), "echo 'first run'\nexec sleep 60\n");
  SimulatingWindow second(&prompter);
  second.project().volums = window->project().volums;
  second.saveName = dir.path() + "/second.txt";
  second.folder = window->folder;
  QDir().mkpath(dir.path() + "/second");
  second.engine = writeEngine(dir.path() + "/second", "echo 'second run'\n");
  bool secondDialogRun = false;
  second.onDialog = [&](QDialog&) {
    secondDialogRun = true;
    return static_cast<int>(QDialog::Accepted);
  };
  QByteArray logWhileRunning;
  window->onDialog = [&](QDialog&) {
    auto* process = window->findChild<QProcess*>();
    EXPECT_TRUE(process->waitForStarted(10000));
    QElapsedTimer wait;
    wait.start();
    while (!readFile(window->folder + "/log.txt").endsWith("first run\n") && wait.elapsed() < 10000) {
      process->waitForReadyRead(100);
      QCoreApplication::processEvents();
    }
    logWhileRunning = readFile(window->folder + "/log.txt");
    second.on_actionSimulate_triggered();
    EXPECT_EQ(readFile(window->folder + "/log.txt"), logWhileRunning);
    return static_cast<int>(QDialog::Rejected);
  };
  window->on_actionSimulate_triggered();
  EXPECT_TRUE(logWhileRunning.endsWith("first run\n")) << logWhileRunning.toStdString();
  EXPECT_FALSE(secondDialogRun);
  EXPECT_TRUE(prompter.warningTexts().contains(inUse(window->folder + "/"))) << prompter.warningTexts().join('|').toStdString();
  EXPECT_EQ(readFile(window->folder + "/log.txt"), logWhileRunning);
  // The first dialog gone, the folder is free for the second window.
  second.onDialog = [&](QDialog&) {
    auto* process = second.findChild<QProcess*>();
    process->waitForFinished(10000);
    QCoreApplication::processEvents();
    return static_cast<int>(QDialog::Accepted);
  };
  second.on_actionSimulate_triggered();
  EXPECT_TRUE(readFile(window->folder + "/log.txt").endsWith("second run\n"));
}

// The engine started for the dialog gets the dialog's lock to hold; a
// project of the engine's own run would otherwise meet it as another run's.
TEST_F(SimulateTest, TheEngineIsHandedTheFoldersLock) {
  window->engine = writeEngine(dir.path(),
                               "fd=\"$KESTRAN_FOLDER_LOCK_FD\"\n"
                               "[ -n \"$fd\" ] && [ /proc/$$/fd/$fd -ef \"$2.KESTRANCOM.LOCK\" ] && "
                               "echo 'LOCK HANDED'\n"
                               "echo ' Simulation ended correctly'\n");
  closeAtEnd(QDialog::Accepted);
  window->on_actionSimulate_triggered();
  EXPECT_TRUE(readFile(window->folder + "/log.txt").contains("LOCK HANDED\n")) << readFile(window->folder + "/log.txt").toStdString();
}

TEST_F(SimulateTest, SecondRunWhileTheEngineRunsIsRefused) {
  window->engine = writeEngine(dir.path(), "echo 'SIMULATED TIME: 100 %'\nexec sleep 60\n");
  window->onDialog = [](QDialog&) { return static_cast<int>(QDialog::Accepted); };
  window->on_actionSimulate_triggered();
  auto* process = window->findChild<QProcess*>();
  ASSERT_TRUE(process->waitForStarted(10000));
  window->on_actionSimulate_triggered();
  EXPECT_EQ(window->folderQuestions, 1);
  ASSERT_EQ(prompter.warnings.size(), 1);
  EXPECT_EQ(prompter.warnings[0].second,
            "A simulation is still running: wait for its end before starting another.");
  process->kill();
  process->waitForFinished(10000);
}

TEST_F(SimulateTest, NextRunLogsOnlyItsOwnLinesAfterAnEngineLeftRunning) {
  // Ok closes the dialog while the engine still writes: what it writes then
  // belongs to no dialog and must not reach the next run's log.
  window->engine = writeEngine(dir.path(), "echo first\nsleep 0.3\necho late\n");
  window->onDialog = [](QDialog&) { return static_cast<int>(QDialog::Accepted); };
  window->on_actionSimulate_triggered();
  auto* process = window->findChild<QProcess*>();
  ASSERT_TRUE(process->waitForFinished(10000));
  window->engine = writeEngine(dir.path(), "echo ' Simulation ended correctly'\n");
  closeAtEnd(QDialog::Accepted);
  window->on_actionSimulate_triggered();
  const QByteArray log = readFile(window->folder + "/log.txt");
  EXPECT_FALSE(log.contains("late")) << log.toStdString();
  EXPECT_TRUE(log.endsWith("]\n Simulation ended correctly\n")) << log.toStdString();
  EXPECT_EQ(labelSeen, kGreen + " Simulation ended correctly\n</span>");
}

TEST(WarningBox, ShowsItsTextAsPlainText) {
  // The check's verdict and the paths in these boxes are never markup.
  MessageBoxPrompter prompter(nullptr);
  QString title, text;
  Qt::TextFormat format = Qt::AutoText;
  whenModalOpens([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    format = box->textFormat();
    box->accept();
  });
  prompter.warning("Application", "<b>VOL1</b> KESTRAN ERROR");
  EXPECT_EQ(title, "Application");
  EXPECT_EQ(text, "<b>VOL1</b> KESTRAN ERROR");
  EXPECT_EQ(format, Qt::PlainText);
}

// No engine where the program looks for it: the message names that path,
// and the folder is left as it was (its old log was emptied before).
TEST_F(SimulateTest, MissingEngineIsNamedAndTheFolderLeftAlone) {
  window->engine = dir.path() + "/no-such-engine";
  writeFile(window->folder + "/log.txt", "an earlier run\n");
  closeAtEnd(QDialog::Rejected);
  window->on_actionSimulate_triggered();
  EXPECT_TRUE(labelSeen.isEmpty());
  ASSERT_EQ(prompter.warnings.size(), 1);
  EXPECT_TRUE(prompter.warnings[0].second.startsWith("The engine " + QDir::toNativeSeparators(window->engine) +
                                                     " is not installed"))
      << prompter.warnings[0].second.toStdString();
  EXPECT_EQ(readFile(window->folder + "/log.txt"), "an earlier run\n");
  EXPECT_EQ(QDir(window->folder).entryList(QDir::Files), QStringList({"log.txt"}));
}

// A project without volumes is refused as Check design refuses it; the
// engine used to run and stop at message 3010 with no page to name.
TEST_F(SimulateTest, ProjectWithoutVolumsIsRefused) {
  window->engine = writeEngine(dir.path(), "echo run\n");
  window->project().volums.clear();
  closeAtEnd(QDialog::Accepted);
  window->on_actionSimulate_triggered();
  EXPECT_TRUE(labelSeen.isEmpty());
  EXPECT_EQ(window->saveDialogs, 0);
  EXPECT_EQ(prompter.warningTexts(), QStringList({"No volums to simulate!"}));
}

TEST_F(SimulateTest, OverlongPathIsRefusedWithAMessage) {
  window->engine = writeEngine(dir.path(), "echo run\n");
  closeAtEnd(QDialog::Accepted);
  window->folder = dir.path() + "/" + QString(600, 'd');
  window->on_actionSimulate_triggered();
  EXPECT_TRUE(labelSeen.isEmpty());
  ASSERT_EQ(prompter.warnings.size(), 1);
  EXPECT_TRUE(prompter.warnings[0].second.endsWith("is longer than 600 characters: the engine cannot take it."));
}

TEST_F(SimulateTest, MissingResultViewerIsReported) {
  window->on_action3D_Graphs_triggered();
  ASSERT_EQ(prompter.warnings.size(), 1);
  EXPECT_TRUE(prompter.warnings[0].second.startsWith("The result viewer ")) << prompter.warnings[0].second.toStdString();
}

}  // namespace
