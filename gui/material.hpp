// A material: name, material number, display colour, crystal lattice with
// its basis, and its own property categories. Owned by MaterialsManager.
#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include "category.hpp"
#include "coord.hpp"

class QTextStream;

class Material {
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
