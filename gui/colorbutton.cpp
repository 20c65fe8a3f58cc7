/*
 * Builds a style sheet from red, green and blue only; alpha is dropped, so (255, 0, 10) gives
 * #ff000a.
 */
#include "colorbutton.hpp"

QString colorButtonStyle(const QColor& color) {
  return QStringLiteral("background-color: #%1%2%3")
      .arg(color.red(), 2, 16, QLatin1Char('0'))
      .arg(color.green(), 2, 16, QLatin1Char('0'))
      .arg(color.blue(), 2, 16, QLatin1Char('0'));
}
