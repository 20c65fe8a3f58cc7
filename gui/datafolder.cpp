/*
 * Probes the relative "data" folder, then two folders beside the executable, for properties.txt,
 * and falls back to "data"; dataPath probes afresh on each call.
 */
#include "datafolder.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString dataFolder() {
  const QString local = QStringLiteral("data");
  // The general-properties catalogue marks a complete folder.
  const auto holdsCatalogues = [](const QString& folder) {
    return QFileInfo::exists(folder + QStringLiteral("/properties.txt"));
  };
  if (holdsCatalogues(local)) return local;
  const QDir bin(QCoreApplication::applicationDirPath());
  // Candidates found here are cleaned, so "bin/../share/kestran/data" comes back as a plain path.
  for (const QString& candidate : {bin.filePath(QStringLiteral("data")), bin.filePath(QStringLiteral("../share/kestran/data"))}) {
    if (holdsCatalogues(candidate)) return QDir::cleanPath(candidate);
  }
  return local;
}

QString dataPath(const QString& relative) { return dataFolder() + '/' + relative; }
