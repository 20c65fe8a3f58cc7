/*
 * A line edit whose validator accepts only characters allowed by one shared pattern; the Space key
 * is swallowed before the base class sees it.
 */
#include "volumnameedit.hpp"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace {
const QRegularExpression& namePattern() {
  static const QRegularExpression pattern(QStringLiteral("[^\\s\\[\\p{Cc}]*"));
  return pattern;
}
}  // namespace

VolumNameEdit::VolumNameEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new QRegularExpressionValidator(namePattern(), this));
}

bool VolumNameEdit::isAcceptableName(const QString& text) {
  // The anchored form has to match the whole text, whereas the validator checks the text as it is
  // being typed.
  return QRegularExpression(QRegularExpression::anchoredPattern(namePattern().pattern())).match(text).hasMatch();
}

void VolumNameEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space) return;
  QLineEdit::keyPressEvent(e);
}
