// Tests that work on the repository's own data/ and examples/ folders.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStringList>

#include "example_projects.hpp"
#include "gui/gui_fixture.hpp"

namespace examples {

// The repository root: the catalogue readers look for data/ in the working directory.
inline QString repositoryRoot() { return QDir(QStringLiteral(KESTRAN_TEST_DIR "/..")).absolutePath(); }

class RepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(repositoryRoot()));
    MaterialsManager::getInstance()->clearMaterials();
  }
  void TearDown() override {
    QDir::setCurrent(previous);
    MaterialsManager::getInstance()->clearMaterials();
  }

  QString previous;
  RecordingPrompter prompter;
  ProjectModel project{&prompter};
};

#ifdef KESTRANCOM_PATH
// Starts the engine on `project` with `folder` as its working and output
// folder, its output channels merged.
inline void startEngine(QProcess& engine, const QString& folder, const QString& project) {
  engine.setWorkingDirectory(folder);
  engine.setProcessChannelMode(QProcess::MergedChannels);
  engine.start(KESTRANCOM_PATH, {project, folder + "/"});
}

// Saves `project` as project.txt in `folder` and runs the engine on it to its
// end (ten minutes at most); false, with the reason, when either fails.
inline ::testing::AssertionResult saveAndRun(ProjectModel& project, const QString& folder, QProcess& engine) {
  const QString path = folder + "/project.txt";
  if (!project.saveFile(path)) return ::testing::AssertionFailure() << "cannot save " << path.toStdString();
  startEngine(engine, folder, path);
  if (!engine.waitForFinished(600000)) return ::testing::AssertionFailure() << "the engine did not end";
  return ::testing::AssertionSuccess();
}
#endif

// Collects the debug output while it lives.
class DebugLines {
 public:
  DebugLines() {
    lines().clear();
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtDebugMsg) lines().append(text);
    });
  }
  ~DebugLines() { qInstallMessageHandler(previous); }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;
  static QStringList& lines() {
    static QStringList all;
    return all;
  }

 private:
  QtMessageHandler previous;
};

}  // namespace examples
