/*
 * Holds one material's name, index, colour, three atom vectors, offsets and property categories
 * behind plain getters and setters. drawMaterial puts one atom of it at a given point as a small
 * sphere through the fixed-function GL pipeline, and writeMaterialProperties hands the categories
 * to the shared property-block writer. MaterialRef pairs a raw pointer with shared ownership of
 * the same material.
 */
#include "material.hpp"

#include <QTextStream>
#include <QtGui/qopengl.h>
#include <GL/glu.h>
#include <utility>

#include "propertyblock.hpp"

Material::Material(QString name, int indexname, QColor color, Coord atomvec1, Coord atomvec2, Coord atomvec3,
                   QList<Coord> offsets)
    : name(std::move(name)),
      indexname(indexname),
      atomvec1(std::move(atomvec1)),
      atomvec2(std::move(atomvec2)),
      atomvec3(std::move(atomvec3)),
      offsets(std::move(offsets)),
      color(color) {}

QString Material::getName() const { return name; }
int Material::getIndexName() const { return indexname; }
QColor Material::getColor() const { return color; }
Coord Material::getAtomVec1() const { return atomvec1; }
Coord Material::getAtomVec2() const { return atomvec2; }
Coord Material::getAtomVec3() const { return atomvec3; }
// The non-const overloads return references, so callers can edit the offsets or categories in
// place without a setter.
QList<Coord>& Material::getOffsets() { return offsets; }
const QList<Coord>& Material::getOffsets() const { return offsets; }
QList<Category>& Material::getCategories() { return categories; }
const QList<Category>& Material::getCategories() const { return categories; }

void Material::setName(QString n) { name = std::move(n); }
void Material::setIndex(int i) { indexname = i; }
void Material::setColor(QColor c) { color = c; }
void Material::setAtomVec1(Coord v) { atomvec1 = std::move(v); }
void Material::setAtomVec2(Coord v) { atomvec2 = std::move(v); }
void Material::setAtomVec3(Coord v) { atomvec3 = std::move(v); }
void Material::setAtomOffsets(QList<Coord> o) { offsets = std::move(o); }
void Material::setCategories(QList<Category> c) { categories = std::move(c); }

int Material::getPropertiesCount() const { return flattenedPropertyCount(categories); }

void Material::drawMaterial(double x, double y, double z, bool selected) const {
  // A quadric holds only drawing settings, no GL objects: one serves every
  // atom of every frame and every context.
  static GLUquadric* const quadric = [] {
    GLUquadric* q = gluNewQuadric();
    gluQuadricNormals(q, GLU_SMOOTH);
    return q;
  }();
  if (selected) {
    glColor3f(1.0f, 0.0f, 0.0f);
  } else {
    // QColor channels run from 0 to 255 and glColor3f takes 0 to 1; a red of 128 gives about
    // 0.502.
    glColor3f(color.red() / 255.0f, color.green() / 255.0f, color.blue() / 255.0f);
  }
  // The push and pop keep the translation local, so each atom starts from the caller's matrix
  // rather than the previous atom's position.
  glPushMatrix();
  glTranslatef(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  // Radius 0.1 in model units, drawn with 10 slices and 10 stacks.
  gluSphere(quadric, 0.1, 10, 10);
  glPopMatrix();
}

void Material::writeMaterialProperties(QTextStream& out) const { writePropertyBlock(out, categories); }

// keep shares ownership only when a shared_ptr already owns the material; otherwise lock() yields
// null and only raw is held.
MaterialRef::MaterialRef(Material* material)
    : raw(material), keep(material != nullptr ? material->weak_from_this().lock() : nullptr) {}
