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

}  // namespace
