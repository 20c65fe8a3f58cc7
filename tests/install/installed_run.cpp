// Simulates a project the way the installed design program does, from inside
// an installed tree: this program sits in bin/ beside the installed KESTRANCOM
// and finds the catalogues in share/kestran/data; the tree and the working
// folder are read-only. Arguments: the project file and the output folder.
// Exit code 0 when the run ended correctly and its files are in the output
// folder; the first failed check ends the program at once with code 1, and
// no question or chooser it would show is ever waited for.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

#include "mainwindow.hpp"
#include "materialsmanager.hpp"
#include "simulationprocessdialog.hpp"
#include "ui_simulationprocessdialog.h"
#include "uiprompter.hpp"

namespace {

// What follows a failed check would only fail after it, or wait for
// something that never comes: the test ends here.
void check(bool ok, const QString& what) {
  std::fprintf(stderr, "%s: %s\n", ok ? "ok" : "FAILED", qPrintable(what));
  if (ok) return;
  std::fflush(stderr);
  std::_Exit(1);
}

class LoggingPrompter : public UiPrompter {
 public:
  void warning(const QString& title, const QString& text) override { said(title + ": " + text); }
  void warningWithoutParent(const QString& text) override { said(text); }
  void helpWithoutParent(const QString& text) override { said(text); }
  // The program would end here.
  void exitProcess(int code) override {
    said(QStringLiteral("exit %1").arg(code));
    check(false, QStringLiteral("the program asked to exit with code %1").arg(code));
  }
  void setWaitCursor() override {}
  void restoreCursor() override {}
  int messages = 0;

 private:
  void said(const QString& text) {
    ++messages;
    std::fprintf(stderr, "box: %s\n", qPrintable(text));
  }
};

class DrivenWindow : public MainWindow {
 public:
  DrivenWindow(UiPrompter* prompter, QString project, QString folder)
      : MainWindow(nullptr, prompter), projectFile(std::move(project)), outputFolder(std::move(folder)) {}
  QString label;
  bool okEnabled = false;

 protected:
  QString askOpenFileName() override { return projectFile; }
  QString askOutputFolder(const QString&) override { return outputFolder; }
  // An opened project is never saved again before its run.
  QString askSaveFileName() override {
    check(false, QStringLiteral("the project was to be saved before the run"));
    return QString();
  }
  QMessageBox::StandardButton askSaveChanges() override { return QMessageBox::Discard; }
  QMessageBox::StandardButton askCalculateAtoms() override { return QMessageBox::Discard; }
  int runDialog(QDialog& dialog) override {
    auto* process = findChild<QProcess*>();
    // Well inside the test's time-out, so that a run that never ends is reported as one.
    if (process->state() != QProcess::NotRunning && !process->waitForFinished(240000)) {
      process->kill();
      process->waitForFinished(5000);
      check(false, QStringLiteral("the engine ended within 240 s"));
    }
    QCoreApplication::processEvents();
    auto& run = static_cast<SimulationProcessDialog&>(dialog);
    label = run.form()->statusLabel->text();
    okEnabled = run.okButton()->isEnabled();
    return okEnabled ? QDialog::Accepted : QDialog::Rejected;
  }

 private:
  QString projectFile, outputFolder;
};

bool writable(const QString& folder) {
  QFile probe(folder + QStringLiteral("/write-probe"));
  const bool ok = probe.open(QIODevice::WriteOnly);
  if (ok) probe.remove();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: installed_run project-file output-folder\n");
    return 2;
  }
  const QString project = QString::fromLocal8Bit(argv[1]);
  const QString folder = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
  const QString bin = QCoreApplication::applicationDirPath();
  const QString start = QDir::currentPath();
  // Otherwise the test would prove nothing.
  check(!writable(bin) && !writable(bin + "/../share/kestran/data") && !writable(start),
        "the installed tree and the working folder " + start + " are read-only");

  LoggingPrompter prompter;
  {
    DrivenWindow window(&prompter, project, folder);
    check(!MaterialsManager::getInstance()->getMaterials()->isEmpty(), "materials read from the installed catalogue");
    check(window.project().version > 0, "general properties read from the installed catalogue");
    check(prompter.messages == 0, "no message box at the start");
    window.openSim();
    check(window.project().curFile == project, "project opened: " + project);
    check(prompter.messages == 0, "no message box on opening");
    window.on_actionSimulate_triggered();
    check(window.okEnabled, "Ok enabled at the end of the run");
    check(window.label.contains(QStringLiteral("Simulation ended correctly")), "status: " + window.label);
  }
  check(prompter.messages == 0, "no message box");
  check(QDir::currentPath() == start, "working folder unchanged");
  QFile status(folder + "/STATUS.TXT");
  check(status.open(QIODevice::ReadOnly) && status.readAll().contains("Simulation ended correctly"),
        "STATUS.TXT in the output folder tells the end");
  QFile log(folder + "/log.txt");
  check(log.open(QIODevice::ReadOnly) && log.readAll().contains("Simulation ended correctly"),
        "log.txt in the output folder");
  check(!QDir(folder).entryList({QStringLiteral("CURRENT*.TXT")}, QDir::Files).isEmpty(), "current file written");
  return 0;
}
