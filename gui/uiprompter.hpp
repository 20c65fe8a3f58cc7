// Every modal prompt and cursor change of the project model goes through
// this interface, so the model runs without a display; the program uses
// MessageBoxPrompter, tests a scripted one.
#pragma once

#include <QString>

class UiPrompter {
 public:
  virtual ~UiPrompter();
  // A warning box over the main window with one OK button.
  virtual void warning(const QString& title, const QString& text) = 0;
  // A warning box with no parent and no title, one OK button.
  virtual void warningWithoutParent(const QString& text) = 0;
  // A help text in a box with the question icon, no parent and no title;
  // shown as plain text, since help texts come from the catalogue files.
  virtual void helpWithoutParent(const QString& text) = 0;
  // Ends the process at once with this exit code.
  virtual void exitProcess(int code) = 0;
  // The wait cursor while a file is read or written, and back.
  virtual void setWaitCursor() = 0;
  virtual void restoreCursor() = 0;
};
