// A point or vector in GUI units: volume corner, lattice vector or basis
// offset; only a basis offset names a material (the atom placed there).
#pragma once

#include <QString>

class Coord {
 public:
  Coord();
  Coord(double x, double y, double z);
  Coord(double x, double y, double z, QString matname);

  double getX() const;
  double getY() const;
  double getZ() const;
  QString getMaterialName() const;

 private:
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  [[maybe_unused]] unsigned int name = 0;  // numeric name; nothing reads it
  QString matname;
};
