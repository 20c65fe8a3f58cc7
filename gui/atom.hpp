// One atom of a volume: position relative to the volume's origin, material,
// and the basis offset it came from.
#pragma once

#include <QLoggingCategory>
#include <QString>

#include "material.hpp"

// "Creating Atom" lines, one per atom: off unless enabled (QT_LOGGING_RULES="kestran.atoms.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcAtoms)

class Atom {
 public:
  Atom(double x, double y, double z, Material* material, bool offset, int noffset);

  double getX() const;
  double getY() const;
  double getZ() const;
  void setX(double x);
  void setY(double y);
  void setZ(double z);
  int getNOffset() const;
  void setNOffset(int noffset);  // the offset flag stays as it is
  bool isOffset() const;
  void setOffset(bool offset);  // whether the file and the check receive noffset
  bool isSelected() const;
  void setSelected(bool selected);
  Material* getMaterial() const;
  void setMaterial(Material* material);
  // Name and number of the atom's material; empty and 0 for an atom without one.
  QString getMaterialName() const;
  int getMaterialIndex() const;

 private:
  double x, y, z;
  MaterialRef material;  // shares the material (see MaterialRef)
  bool offset;
  bool selected = false;
  int noffset;
  [[maybe_unused]] int maxoffset = 0;  // nothing reads it
};
