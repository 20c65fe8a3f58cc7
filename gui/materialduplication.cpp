#include "materialduplication.hpp"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

#include "datafolder.hpp"
#include "material.hpp"
#include "materialsmanager.hpp"
#include "textformat.hpp"

namespace {

QString catalogueFolder() { return dataPath(QStringLiteral("materials")); }

// Duplicated materials go here, relative to the working folder.
const QString kDuplicatesFolder = QStringLiteral("materials");

}  // namespace

NewMaterialName checkNewMaterialName(const QString& name) {
  // The name becomes a file name and is read back as one word.
  static const QRegularExpression allowed(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_+\\-][A-Za-z0-9_.+\\-]{0,19}")));
  if (!allowed.match(name).hasMatch() || name.contains(QStringLiteral(".."))) return NewMaterialName::Invalid;
  if (MaterialsManager::getInstance()->getMaterial(name) != nullptr) return NewMaterialName::Taken;
  return NewMaterialName::Valid;
}

QString takenMaterialNameText(const QString& name) {
  return QStringLiteral("Material ") + name + QStringLiteral(" already exists yet. You must choose another name");
}

QString invalidMaterialNameText(const QString& name) {
  return QStringLiteral("Material name \"") + name +
         QStringLiteral("\" is not valid: use 1 to 20 letters, digits or the characters _ . + - "
                        "(not starting with a dot). You must choose another name");
}

QString materialFilePath(const QString& name) {
  return kDuplicatesFolder + u'/' + name.toLower() + QStringLiteral(".txt");
}

Material* duplicateMaterial(const Material& source, const QString& name, const QColor& color) {
  auto* copy = new Material(name, source.getIndexName(), color, source.getAtomVec1(), source.getAtomVec2(),
                            source.getAtomVec3(), source.getOffsets());
  int largest = 0;
  for (const Material* m : *MaterialsManager::getInstance()->getMaterials()) largest = qMax(largest, m->getIndexName());
  copy->setIndex(largest + 1);
  copy->setCategories(source.getCategories());
  MaterialsManager::getInstance()->addMaterial(copy);
  return copy;
}

bool writeMaterialFile(const Material& material) {
  const QString path = materialFilePath(material.getName());
  const QFileInfo folder(kDuplicatesFolder);
  if (!folder.isDir()) return false;
  // Started in a data folder (this program's or another's), the working
  // folder's "materials" is a catalogue folder, read whole at a start.
  const QString catalogue = QFileInfo(catalogueFolder()).canonicalFilePath();
  if (!catalogue.isEmpty() && folder.canonicalFilePath() == catalogue) return false;
  if (QFileInfo::exists(QFileInfo(folder.canonicalFilePath()).dir().filePath(QStringLiteral("properties.txt"))))
    return false;
  // The checked name has no separator; make sure the path stays in the folder anyway.
  if (QFileInfo(path).absolutePath() != folder.absoluteFilePath()) return false;
  // Writing through a link would put the material wherever the link leads.
  if (QFileInfo(path).isSymLink()) return false;

  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QTextStream out(&file);
  out.setEncoding(QStringConverter::System);  // as the catalogue reader decodes it
  out << "M" << kLineEnd;
  out << material.getName() << kLineEnd;
  out << material.getIndexName() << kLineEnd;
  const QColor color = material.getColor();
  out << color.red() << ' ' << color.green() << ' ' << color.blue() << kLineEnd;
  for (const Coord& v : {material.getAtomVec1(), material.getAtomVec2(), material.getAtomVec3()}) {
    out << formatReal(v.getX()) << ' ' << formatReal(v.getY()) << ' ' << formatReal(v.getZ()) << kLineEnd;
  }
  out << material.getOffsets().size() << kLineEnd;
  for (const Coord& o : material.getOffsets()) {
    out << formatReal(o.getX()) << ' ' << formatReal(o.getY()) << ' ' << formatReal(o.getZ()) << ' '
        << o.getMaterialName() << kLineEnd;
  }
  material.writeMaterialProperties(out);
  out.flush();
  if (out.status() != QTextStream::Ok) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}
