// The colour buttons of the editors show their colour through a style sheet.
#pragma once

#include <QColor>
#include <QString>

// "background-color: #rrggbb", two lower-case hexadecimal digits per channel.
QString colorButtonStyle(const QColor& color);
