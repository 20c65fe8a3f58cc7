// A material duplicated under a new name joins the catalogue: the materials
// manager at once, and a catalogue file that the next start reads back.
#pragma once

#include <QColor>
#include <QString>

class Material;

enum class NewMaterialName {
  Valid,
  // Not usable as a material and file name: 1 to 20 letters, digits or
  // "_.+-", not starting with a dot (so no "..", no separator, no blank).
  Invalid,
  // A material of this exact name exists, or its catalogue file does.
  Taken,
};

NewMaterialName checkNewMaterialName(const QString& name);

// The box texts that refuse a name (title "Duplicate Material").
QString takenMaterialNameText(const QString& name);
QString invalidMaterialNameText(const QString& name);

// The catalogue file of a material: the data folder's "materials/" + lower-case name + ".txt".
QString materialFilePath(const QString& name);

// A copy of `source` (lattice, basis, categories) named `name` with `color`
// and the material number one above the largest in the manager (at least 1);
// added to the manager, which owns it.
Material* duplicateMaterial(const Material& source, const QString& name, const QColor& color);

// Writes `material` to its catalogue file in the layout the catalogue reader
// reads. Never replaces an existing file; false when nothing was written
// (no catalogue folder, a file of that name already there, a write error).
bool writeMaterialFile(const Material& material);
