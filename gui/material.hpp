// A material: name, material number, display colour, crystal lattice with
// its basis, and its own property categories. Owned by MaterialsManager and
// by the volumes and atoms made of it (MaterialRef).
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <memory>

#include "category.hpp"
#include "coord.hpp"

class QTextStream;

class Material : public std::enable_shared_from_this<Material> {
 public:
  Material(QString name, int indexname, QColor color, Coord atomvec1, Coord atomvec2, Coord atomvec3,
           QList<Coord> offsets);

  QString getName() const;
  int getIndexName() const;
  QColor getColor() const;
  Coord getAtomVec1() const;
  Coord getAtomVec2() const;
  Coord getAtomVec3() const;
  QList<Coord>& getOffsets();
  const QList<Coord>& getOffsets() const;
  QList<Category>& getCategories();
  const QList<Category>& getCategories() const;

  void setName(QString name);
  void setIndex(int indexname);
  void setColor(QColor color);
  void setAtomVec1(Coord v);
  void setAtomVec2(Coord v);
  void setAtomVec3(Coord v);
  void setAtomOffsets(QList<Coord> offsets);
  void setCategories(QList<Category> categories);

  int getPropertiesCount() const;

  // One atom sphere at an absolute position: red when selected, else the
  // material colour. Needs a current GL context.
  void drawMaterial(double x, double y, double z, bool selected) const;

  // The material's property block of the project file.
  void writeMaterialProperties(QTextStream& out) const;

 private:
  QString name;
  int indexname = 0;
  Coord atomvec1, atomvec2, atomvec3;
  QList<Coord> offsets;
  QColor color;
  QList<Category> categories;
};

// What a volume or an atom holds of its material. A material the manager
// holds is shared: a reference keeps it alive after the manager has dropped
// it (a project being replaced), and the last owner frees it. A material the
// manager never held (one on the stack of a test, say) is only pointed at.
class MaterialRef {
 public:
  MaterialRef(Material* material = nullptr);  // NOLINT: implicit, a pointer is what callers hand over
  Material* get() const { return raw; }

 private:
  Material* raw = nullptr;
  std::shared_ptr<Material> keep;
};
