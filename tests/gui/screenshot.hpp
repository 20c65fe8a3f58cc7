// Saves what a widget shows as a PNG under the build folder
// (<test binary folder>/screenshots/<name>.png), so a person can look at it.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

inline QString saveScreenshot(QWidget* widget, const QString& name) {
  const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
  QDir().mkpath(folder);
  const QString path = folder + "/" + name + ".png";
  widget->grab().save(path, "PNG");
  return path;
}
