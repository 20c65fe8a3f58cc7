// A box-shaped region of the device: name, corners, mesh cell counts,
// material, property categories and, optionally, its atoms.
#pragma once

#include <QList>
#include <QString>

#include "atom.hpp"
#include "category.hpp"
#include "coord.hpp"
#include "material.hpp"

class QTextStream;

class Volum {
 public:
  Volum(QString name, int xmalles, int ymalles, int zmalles);
  Volum(QString name, int xmalles, int ymalles, int zmalles, QList<Category> categories);

  // Corners 0..7 from the origin and the sizes: 0 origin, 1 +sx, 2 +sx+sy,
  // 3 +sy, 4 +sz, 5 +sx+sz, 6 +sx+sy+sz, 7 +sy+sz. The sizes are kept in
  // double precision, as the engine reads them, so that a size is saved as
  // it was typed or loaded.
  void addCoords(Coord origin, double sx, double sy, double sz);
  // Atoms are relative to the origin, so they move with the box.
  void move(double dx, double dy, double dz);

  double getxSize() const;
  double getySize() const;
  double getzSize() const;
  double getMinX() const;
  double getMinY() const;
  double getMinZ() const;
  double getMaxX() const;
  double getMaxY() const;
  double getMaxZ() const;
  double getCenterX() const;
  double getCenterY() const;
  double getCenterZ() const;

  QList<Coord>& getCoords();
  const QList<Coord>& getCoords() const;
  QList<Atom>& getAtoms();
  const QList<Atom>& getAtoms() const;
  QList<Category>& getCategories();
  const QList<Category>& getCategories() const;
  void setCategories(QList<Category> categories);

  QString getName() const;
  void setName(QString name);
  int getxMalles() const;
  int getyMalles() const;
  int getzMalles() const;
  void setNMalles(int x, int y, int z);
  Material* getMaterial() const;
  void setMaterial(Material* material);

  // Replaces the atoms and marks them calculated.
  void setAtomsInfo(QList<Atom> atoms);
  int getNumberOfAtoms() const;

  bool isVisible() const;
  void setVisible(bool visible);
  bool isSelected() const;
  void setSelected(bool selected);
  bool areAtomsCalculated() const;
  bool isWriteAtomsInfo() const;
  void setWriteAtomsInfo(bool wAI);

  int getPropertiesCount() const;

  // Fills the atom list from the material's lattice and basis. False, with
  // the list left empty and not calculated, when the volume has no material or
  // the lattice is so fine (or not finite) that the walk would exceed
  // kMaxLatticeSteps positions.
  bool calculateAtomicPoints();
  static constexpr double kMaxLatticeSteps = 1e8;
  // The positions that walk would try; NaN without a material or with
  // sizes or lattice vectors that are not finite.
  double latticePositions() const;

  // Drawing in the caller's colour; they need a current GL context.
  void drawVolum() const;
  void drawMalles() const;
  void drawAtomicStructure() const;

  // Project-file parts: the atom count line (-1 when the atoms are not
  // carried) with the atom entries, k being the volume's position; the block.
  void writeAtomsInfo(QTextStream& out, int k) const;
  void writeVolumProperties(QTextStream& out) const;

 private:
  QList<Coord> coords;
  QList<Atom> atoms;
  QList<Category> categories;
  QString name;
  int xmalles, ymalles, zmalles;
  bool visible = true;
  double xsize = 0.0, ysize = 0.0, zsize = 0.0;
  MaterialRef material;  // shares the material (see MaterialRef)
  bool selected = false;
  bool wAI = false;
  bool atoms_calculated = false;
};
