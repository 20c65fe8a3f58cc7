// The project the main window edits, without any widget: general property
// categories, default volume properties, scales, volumes, format version,
// current file; with the project-file writer and loader and the catalogue
// readers. The main window owns one and shows its state.
#pragma once

#include <QList>
#include <QString>

#include "category.hpp"
#include "volum.hpp"

class MaterialsManager;
class QTextStream;
class UiPrompter;

class ProjectModel {
 public:
  explicit ProjectModel(UiPrompter* prompter);

  // Project-file writer. Writes through a temporary file that replaces the
  // old one only when everything was written, so a failed save leaves the
  // file on disk, curFile and project_modified as they were; every failure
  // shows "Cannot write file %1:\n%2." and returns false. A volume or a
  // carried atom without a material is refused the same way before the file
  // is touched.
  bool saveFile(const QString& fileName);
  void setCurrentFile(const QString& fileName);
  // The whole project file.
  void writeProject(QTextStream& out) const;

  // Project-file loader: true when every volume entry was read, and only then
  // curFile names the file. A file that cannot be read, a missing "V", a word
  // that is not wholly a number where one is due (numbers are read as the
  // engine reads them), a scale line that does not read, a negative count or
  // one larger than the data, or a volume or atom naming a material the file
  // does not hold ends the reading with a message; "Unexpected file format"
  // names the file and the line. Sections read before the failure are kept
  // (general properties, materials), the volume list is left empty.
  bool loadFile(const QString& fileName);

  // Catalogue readers, from the data folder (datafolder.hpp).
  void loadMaterials();
  void loadDefaultVolumProperties();
  // False when the data folder's "properties.txt" is missing (the prompter then ends the process).
  bool loadPropertiesWithCategories();

  int version = 0;
  QList<Category> categories;
  QList<Category> default_volum_props;
  double xScaleMesure = 1.0, yScaleMesure = 1.0, zScaleMesure = 1.0;
  int xScaleUnit = -10, yScaleUnit = -10, zScaleUnit = -10;
  QList<Volum> volums;
  QString curFile;
  bool project_modified = false;
  MaterialsManager* materialsManager;

 private:
  UiPrompter* prompter;
};
