#include "messageboxprompter.hpp"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>

MessageBoxPrompter::MessageBoxPrompter(QWidget* parent) : parent(parent) {}

void MessageBoxPrompter::warning(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  // These texts carry paths, names from project files and the design check's
  // verdict: never read them as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void MessageBoxPrompter::warningWithoutParent(const QString& text) {
  QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok);
  // The texts carry names from project files: never read them as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void MessageBoxPrompter::helpWithoutParent(const QString& text) {
  QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void MessageBoxPrompter::exitProcess(int code) { std::exit(code); }

void MessageBoxPrompter::setWaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

void MessageBoxPrompter::restoreCursor() { QApplication::restoreOverrideCursor(); }
