// Simulate from the design program with the real engine on a shipped
// example: the dialog follows the run to its end.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "example_fixture.hpp"
#include "mainwindow.hpp"
#include "simulationprocessdialog.hpp"
#include "ui_simulationprocessdialog.h"

namespace {

class EngineWindow : public MainWindow {
 public:
  explicit EngineWindow(UiPrompter* p) : MainWindow(nullptr, p) {}
  QString folder, label;
  bool okEnabled = false;

 protected:
  QString askOutputFolder(const QString&) override { return folder; }
  QString askSaveFileName() override { return saveName; }

 public:
  QString saveName;

 protected:
  QString enginePath() const override { return QStringLiteral(KESTRANCOM_PATH); }
  int runDialog(QDialog& d) override {
    auto* process = findChild<QProcess*>();
    EXPECT_TRUE(process->waitForFinished(600000));
    QCoreApplication::processEvents();
    auto* dialog = static_cast<SimulationProcessDialog*>(&d);
    label = dialog->form()->statusLabel->text();
    okEnabled = dialog->okButton()->isEnabled();
    return QDialog::Accepted;
  }
};

class SimulateExample : public examples::RepositoryTest {};

TEST_F(SimulateExample, GaAsDiodeEndsCorrectlyInTheDialog) {
  EngineWindow window(&prompter);
  ASSERT_TRUE(window.project().loadFile(examples::repositoryRoot() + "/examples/diode_gaas.txt"));
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  // Nothing the run writes may land in the sources.
  ASSERT_TRUE(QDir::setCurrent(work.path()));
  window.folder = work.path();
  window.on_actionSimulate_triggered();
  EXPECT_EQ(window.label, "<span style=\"color: green; font-weight: bold;\"> Simulation ended correctly\n</span>");
  EXPECT_TRUE(window.okEnabled);
  QFile log(work.path() + "/log.txt");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  EXPECT_TRUE(text.contains(" [OK] SIMULATION DESIGN FREE FROM ERRORS"));
  EXPECT_TRUE(text.endsWith(" Simulation ended correctly\n")) << text.right(2000).toStdString();
  EXPECT_TRUE(prompter.warnings.isEmpty()) << prompter.warningTexts().join('|').toStdString();
}

// A newcomer's first run: a new project, its volumes and materials set, and
// not one of the general settings touched. The run writes the device
// current and the particle counts, so there is a current to plot.
TEST_F(SimulateExample, NewProjectsFirstRunWritesTheDeviceCurrent) {
  EngineWindow window(&prompter);
  window.newSim();
  examples::gaasDopedMaterials();
  for (const examples::Box& b : examples::diodeBoxes("Contact", "GaAs_nplus", "GaAs_n", "GaAs"))
    examples::addVolume(window.project(), b, false);
  window.updateVolums(QString(), QString());
  window.setProjectModified();
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  ASSERT_TRUE(QDir::setCurrent(work.path()));
  window.saveName = work.path() + "/diode.txt";
  window.folder = work.path() + "/out";
  ASSERT_TRUE(QDir().mkpath(window.folder));
  window.on_actionSimulate_triggered();
  ASSERT_EQ(window.label, "<span style=\"color: green; font-weight: bold;\"> Simulation ended correctly\n</span>");
  EXPECT_TRUE(prompter.warnings.isEmpty()) << prompter.warningTexts().join('|').toStdString();

  // One record per 1e-14 s over the default 1 ps: time, current.
  QFile current(window.folder + "/CURRENT1OVERL1000000.TXT");
  ASSERT_TRUE(current.open(QIODevice::ReadOnly | QIODevice::Text));
  QList<double> amperes;
  for (const QByteArray& line : current.readAll().split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    if (line.simplified().isEmpty()) continue;
    ASSERT_EQ(f.size(), 2) << line.toStdString();
    // The time is written in single precision.
    const double due = (amperes.size() + 1) * 1e-14;
    EXPECT_NEAR(f[0].toDouble(), due, due * 1e-6);
    amperes.append(f[1].toDouble());
  }
  ASSERT_EQ(amperes.size(), 100);
  // With 0.5 V on the drain the electrons drift from source to drain: once
  // the first transits are over (0.3 ps, see the example builders), the
  // current is positive.
  double late = 0;
  for (qsizetype i = 50; i < amperes.size(); ++i) late += amperes[i];
  EXPECT_GT(late / 50, 0.0);

  // The particle counts: time and 15 counts per record.
  QFile counts(window.folder + "/PARTICLES1000000.TXT");
  ASSERT_TRUE(counts.open(QIODevice::ReadOnly | QIODevice::Text));
  const QList<QByteArray> lines = counts.readAll().trimmed().split('\n');
  ASSERT_EQ(lines.size(), 100);
  EXPECT_EQ(lines.first().simplified().split(' ').size(), 16);
}

}  // namespace
