#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// The shipped icons, copied into the test's working directory so that the
// buttons that read them show their pictures.
inline void copyShippedIcons() {
  QDir().mkpath(QStringLiteral("data/images"));
  for (const char* icon : {"AddIcon.png", "Delete-icon.png", "helpbutton.gif"}) {
    QFile::copy(QStringLiteral(KESTRAN_TEST_DIR "/../data/images/") + QLatin1String(icon),
                QStringLiteral("data/images/") + QLatin1String(icon));
  }
}
