// The program's prompter: the toolkit's message boxes and override cursor.
#pragma once

#include "uiprompter.hpp"

class QWidget;

class MessageBoxPrompter : public UiPrompter {
 public:
  explicit MessageBoxPrompter(QWidget* parent);

  void warning(const QString& title, const QString& text) override;
  void warningWithoutParent(const QString& text) override;
  void helpWithoutParent(const QString& text) override;
  void exitProcess(int code) override;
  void setWaitCursor() override;
  void restoreCursor() override;

 private:
  QWidget* parent;
};
