/*
 * Defines Atom's accessors over its plain fields. The material is stored as a MaterialRef and
 * handed out through get(), and the name and index lookups both pass through getMaterial's null
 * check.
 */
#include "atom.hpp"

#include <QDebug>

#include "material.hpp"

Q_LOGGING_CATEGORY(lcAtoms, "kestran.atoms", QtInfoMsg)

Atom::Atom(double x, double y, double z, Material* material, bool offset, int noffset)
    : x(x), y(y), z(z), material(material), offset(offset), noffset(noffset) {
  // The offset count is read only when a material is set and is 0 otherwise.
  qCDebug(lcAtoms) << "Creating Atom" << x << y << z << getMaterialName()
                   << (material != nullptr ? material->getOffsets().size() : 0) << noffset;
}

double Atom::getX() const { return x; }
double Atom::getY() const { return y; }
double Atom::getZ() const { return z; }
void Atom::setX(double v) { x = v; }
void Atom::setY(double v) { y = v; }
void Atom::setZ(double v) { z = v; }
int Atom::getNOffset() const { return noffset; }
void Atom::setNOffset(int n) { noffset = n; }
bool Atom::isOffset() const { return offset; }
void Atom::setOffset(bool o) { offset = o; }
bool Atom::isSelected() const { return selected; }
void Atom::setSelected(bool s) { selected = s; }
Material* Atom::getMaterial() const { return material.get(); }
// A new MaterialRef replaces the old one; a null pointer is stored as given, and the name and
// index lookups then return their fallbacks.
void Atom::setMaterial(Material* m) { material = MaterialRef(m); }
QString Atom::getMaterialName() const { return getMaterial() != nullptr ? getMaterial()->getName() : QString(); }
int Atom::getMaterialIndex() const { return getMaterial() != nullptr ? getMaterial()->getIndexName() : 0; }
