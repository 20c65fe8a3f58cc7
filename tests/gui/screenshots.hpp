// Screenshots of the widgets the tests show, saved as PNG beside the test
// program in the build folder, so that a person can look at them.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

inline QString saveScreenshot(QWidget* widget, const QString& name) {
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
  QDir().mkpath(folder);
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  widget->grab().save(path, "PNG");
  return path;
}

// The shipped icons, copied into the test's working directory so that the
// buttons that read them show their pictures.
inline void copyShippedIcons() {
  QDir().mkpath(QStringLiteral("data/images"));
  for (const char* icon : {"AddIcon.png", "Delete-icon.png", "helpbutton.gif"}) {
    QFile::copy(QStringLiteral(KESTRAN_TEST_DIR "/../data/images/") + QLatin1String(icon),
                QStringLiteral("data/images/") + QLatin1String(icon));
  }
}
