// The whole main window on a display with the GaAs diode example opened:
// the view draws the loaded volumes and a screenshot is kept for people.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QTest>

#include "glwidget.hpp"
#include "mainwindow.hpp"
#include "uiprompter.hpp"
#include "ui_mainwindow.h"

namespace {

class CountingPrompter : public UiPrompter {
 public:
  void warning(const QString&, const QString& text) override { texts.append(text); }
  void warningWithoutParent(const QString& text) override { texts.append(text); }
  void helpWithoutParent(const QString&) override {}
  void exitProcess(int) override { ADD_FAILURE() << "exit requested"; }
  void setWaitCursor() override {}
  void restoreCursor() override {}
  QStringList texts;
};

class OpeningWindow : public MainWindow {
 public:
  OpeningWindow(UiPrompter* prompter, QString file) : MainWindow(nullptr, prompter), file(std::move(file)) {}

 protected:
  QString askOpenFileName() override { return file; }

 private:
  QString file;
};

TEST(MainWindowShot, GaAsDiodeExampleOpened) {
  const QString previous = QDir::currentPath();
  const QString source = QDir(QStringLiteral(KESTRAN_TEST_DIR "/..")).canonicalPath();
  ASSERT_TRUE(QDir::setCurrent(source));  // the catalogues
  CountingPrompter prompter;
  {
    OpeningWindow window(&prompter, source + "/examples/diode_gaas.txt");
    window.resize(1100, 750);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.openSim();
    EXPECT_TRUE(prompter.texts.isEmpty()) << prompter.texts.join("|").toStdString();
    ASSERT_GT(window.form()->volumsList->count(), 0);
    EXPECT_EQ(window.windowTitle(), source + "/examples/diode_gaas.txt - KESTRAN Simulator");
    // Back off until the whole device is in sight, as a user would.
    for (int i = 0; i < 20; ++i) QTest::keyClick(window.view(), Qt::Key_X, Qt::ShiftModifier);
    QTest::qWait(300);

    const QString folder = QStringLiteral(KESTRAN_SHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + "/mainwindow_diode_gaas.png"));
    const QImage view = window.view()->grabFramebuffer();
    ASSERT_FALSE(view.isNull());
    QList<QRgb> colours;
    for (int y = 0; y < view.height(); y += 7) {
      for (int x = 0; x < view.width(); x += 7) {
        if (!colours.contains(view.pixel(x, y))) colours.append(view.pixel(x, y));
      }
    }
    EXPECT_GT(colours.size(), 3) << "the view drew nothing";

    window.project().project_modified = false;
  }
  QDir::setCurrent(previous);
}

}  // namespace
