// A material duplicated under a new name joins the materials manager, and so
// this session and the projects saved from it. A copy of it is written, in
// the catalogue's layout, to "materials/" of the working folder; nothing reads
// that file back, and nothing is ever written into the catalogue folder, so a
// duplicate never returns in a later New or start.
#pragma once

#include <QColor>
#include <QString>

class Material;

enum class NewMaterialName {
  Valid,
  // Not usable as a material and file name: 1 to 20 letters, digits or
  // "_.+-", not starting with a dot (so no "..", no separator, no blank).
  Invalid,
  // A material of this exact name exists.
  Taken,
};

NewMaterialName checkNewMaterialName(const QString& name);

// The box texts that refuse a name (title "Duplicate Material").
QString takenMaterialNameText(const QString& name);
QString invalidMaterialNameText(const QString& name);

// The file of a duplicated material, relative to the working folder:
// "materials/" + lower-case name + ".txt".
QString materialFilePath(const QString& name);

// A copy of `source` (lattice, basis, categories) named `name` with `color`
// and the material number one above the largest in the manager (at least 1);
// added to the manager, which owns it.
Material* duplicateMaterial(const Material& source, const QString& name, const QColor& color);

// Writes `material` to its file in the layout the catalogue reader reads,
// replacing an earlier file of that name. False when nothing was written: no
// folder "materials" in the working folder (it is not created), that folder
// is the catalogue's own, the file is a link, or a write error.
bool writeMaterialFile(const Material& material);
