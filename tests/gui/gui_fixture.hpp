// Shared pieces of the design-program tests: a prompter that records instead
// of showing, a fixture that works in a fresh temporary directory with an
// empty materials manager, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>

#include "materialsmanager.hpp"
#include "uiprompter.hpp"

// GoogleTest prints QStrings (and lists of them) as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

class RecordingPrompter : public UiPrompter {
 public:
  void warning(const QString& title, const QString& text) override { warnings.append({title, text}); }
  void warningWithoutParent(const QString& text) override { parentless.append(text); }
  void helpWithoutParent(const QString& text) override { helps.append(text); }
  void exitProcess(int code) override { exits.append(code); }
  void setWaitCursor() override { ++cursorDepth; }
  void restoreCursor() override { --cursorDepth; }

  QStringList warningTexts() const {
    QStringList texts;
    for (const auto& w : warnings) texts.append(w.second);
    return texts;
  }

  QList<QPair<QString, QString>> warnings;
  QStringList parentless;
  QStringList helps;
  QList<int> exits;
  int cursorDepth = 0;
};

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    MaterialsManager::getInstance()->clearMaterials();
  }
  void TearDown() override {
    QDir::setCurrent(previous);
    MaterialsManager::getInstance()->clearMaterials();
  }

  static void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
  }
  static QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
  }

  QTemporaryDir dir;
  QString previous;
  RecordingPrompter prompter;
};

// Joins lines with CR LF, the project file's line end, and ends the last one.
inline QByteArray crlf(std::initializer_list<const char*> lines) {
  QByteArray text;
  for (const char* line : lines) text += QByteArray(line) + "\r\n";
  return text;
}
