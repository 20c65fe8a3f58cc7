/*
 * Coordinates are set only by the constructors, zero by default; the material name stays empty
 * unless the four-argument constructor supplies one.
 */
#include "coord.hpp"

#include <utility>

Coord::Coord() = default;
Coord::Coord(double x, double y, double z) : x(x), y(y), z(z) {}
Coord::Coord(double x, double y, double z, QString matname) : x(x), y(y), z(z), matname(std::move(matname)) {}

double Coord::getX() const { return x; }
double Coord::getY() const { return y; }
double Coord::getZ() const { return z; }
QString Coord::getMaterialName() const { return matname; }
