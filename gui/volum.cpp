/*
 * Holds an axis-aligned box as an origin plus three sizes, with eight corner coordinates rebuilt
 * by addCoords and every min, max and centre worked out from the first corner and the stored
 * sizes. calculateAtomicPoints walks the material's three lattice vectors and basis offsets and
 * keeps the points that fall inside the box, but first asks latticePositions how many positions
 * the walk would try and refuses above kMaxLatticeSteps. Atom positions are relative to the
 * origin, so the drawing code adds the minimum corner back. The box size and material must be set
 * before atoms are calculated, and the draw methods issue immediate-mode GL calls.
 */
#include "volum.hpp"

#include <QDebug>
#include <QTextStream>
#include <QtGui/qopengl.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "material.hpp"
#include "materialsmanager.hpp"
#include "propertyblock.hpp"
#include "textformat.hpp"

Volum::Volum(QString name, int xmalles, int ymalles, int zmalles)
    : name(std::move(name)), xmalles(xmalles), ymalles(ymalles), zmalles(zmalles) {}

Volum::Volum(QString name, int xmalles, int ymalles, int zmalles, QList<Category> categories)
    : categories(std::move(categories)), name(std::move(name)), xmalles(xmalles), ymalles(ymalles), zmalles(zmalles) {}

// Each call discards the old corners. Example: origin (1, 2, 3) with sizes (4, 5, 6) gives corner
// 6 at (5, 7, 9). The max getters read the stored sizes, not the corners.
void Volum::addCoords(Coord origin, double sx, double sy, double sz) {
  xsize = sx;
  ysize = sy;
  zsize = sz;
  const double x = origin.getX(), y = origin.getY(), z = origin.getZ();
  const double dx = sx, dy = sy, dz = sz;
  coords.clear();
  coords.append(origin);
  coords.append(Coord(x + dx, y, z));
  coords.append(Coord(x + dx, y + dy, z));
  coords.append(Coord(x, y + dy, z));
  coords.append(Coord(x, y, z + dz));
  coords.append(Coord(x + dx, y, z + dz));
  coords.append(Coord(x + dx, y + dy, z + dz));
  coords.append(Coord(x, y + dy, z + dz));
}

// Only the origin shifts; the sizes are reused. Example: origin (1, 2, 3) moved by (1, 0, -1)
// becomes (2, 2, 2), and the atom list is left untouched.
void Volum::move(double dx, double dy, double dz) {
  addCoords(Coord(getMinX() + dx, getMinY() + dy, getMinZ() + dz), xsize, ysize, zsize);
}

double Volum::getxSize() const { return xsize; }
double Volum::getySize() const { return ysize; }
double Volum::getzSize() const { return zsize; }
// A volume without corners yet has its origin at 0.
double Volum::getMinX() const { return coords.isEmpty() ? 0.0 : coords.first().getX(); }
double Volum::getMinY() const { return coords.isEmpty() ? 0.0 : coords.first().getY(); }
double Volum::getMinZ() const { return coords.isEmpty() ? 0.0 : coords.first().getZ(); }
// Derived from origin plus size, so it stays consistent with move and addCoords even if a caller
// edits the list returned by getCoords.
double Volum::getMaxX() const { return getMinX() + xsize; }
double Volum::getMaxY() const { return getMinY() + ysize; }
double Volum::getMaxZ() const { return getMinZ() + zsize; }
double Volum::getCenterX() const { return (getMaxX() + getMinX()) / 2; }
double Volum::getCenterY() const { return (getMaxY() + getMinY()) / 2; }
double Volum::getCenterZ() const { return (getMaxZ() + getMinZ()) / 2; }

QList<Coord>& Volum::getCoords() { return coords; }
const QList<Coord>& Volum::getCoords() const { return coords; }
QList<Atom>& Volum::getAtoms() { return atoms; }
const QList<Atom>& Volum::getAtoms() const { return atoms; }
QList<Category>& Volum::getCategories() { return categories; }
const QList<Category>& Volum::getCategories() const { return categories; }
void Volum::setCategories(QList<Category> c) { categories = std::move(c); }

QString Volum::getName() const { return name; }
void Volum::setName(QString n) { name = std::move(n); }
int Volum::getxMalles() const { return xmalles; }
int Volum::getyMalles() const { return ymalles; }
int Volum::getzMalles() const { return zmalles; }
void Volum::setNMalles(int x, int y, int z) {
  xmalles = x;
  ymalles = y;
  zmalles = z;
}
Material* Volum::getMaterial() const { return material.get(); }
void Volum::setMaterial(Material* m) { material = MaterialRef(m); }

void Volum::setAtomsInfo(QList<Atom> a) {
  atoms = std::move(a);
  atoms_calculated = true;
}
int Volum::getNumberOfAtoms() const { return static_cast<int>(atoms.size()); }

bool Volum::isVisible() const { return visible; }
void Volum::setVisible(bool v) { visible = v; }
bool Volum::isSelected() const { return selected; }
void Volum::setSelected(bool s) { selected = s; }
bool Volum::areAtomsCalculated() const { return atoms_calculated; }
bool Volum::isWriteAtomsInfo() const { return wAI; }
void Volum::setWriteAtomsInfo(bool w) { wAI = w; }

int Volum::getPropertiesCount() const { return flattenedPropertyCount(categories); }

namespace {

// Index range of one lattice vector: the largest over the axes of
// ceil(L / |component|) + 2, an axis whose component is 0 giving 0.
double latticeRange(const Coord& v, double lx, double ly, double lz) {
  double n = 0.0;
  const double components[3] = {v.getX(), v.getY(), v.getZ()};
  const double lengths[3] = {lx, ly, lz};
  for (int axis = 0; axis < 3; ++axis) {
    if (components[axis] == 0.0) continue;
    // Example: v = (0.5, 0, 2) in a 3 × 3 × 3 box gives ceil(6) + 2 = 8 on x, nothing on y and
    // ceil(1.5) + 2 = 4 on z, so the range is 8.
    n = std::fmax(n, std::ceil(lengths[axis] / std::fabs(components[axis])) + 2.0);
  }
  return n;
}

bool finiteCoord(const Coord& v) { return std::isfinite(v.getX()) && std::isfinite(v.getY()) && std::isfinite(v.getZ()); }

}  // namespace

// The walk runs each index from -3r to 3r, which is 6r + 1 values. Example: r = 8 on all three
// vectors with 2 offsets gives 49 × 49 × 49 × 2 = 235298. An empty basis still counts as one, and
// a zero vector gives a factor of 1.
double Volum::latticePositions() const {
  const Material* own = material.get();
  if (own == nullptr) return std::numeric_limits<double>::quiet_NaN();
  // Truncated exactly as calculateAtomicPoints truncates, so the estimate matches the walk that
  // follows.
  const double lx = std::trunc(xsize);
  const double ly = std::trunc(ysize);
  const double lz = std::trunc(zsize);
  const Coord a1 = own->getAtomVec1(), a2 = own->getAtomVec2(), a3 = own->getAtomVec3();
  if (!std::isfinite(lx) || !std::isfinite(ly) || !std::isfinite(lz) || !finiteCoord(a1) || !finiteCoord(a2) ||
      !finiteCoord(a3)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double r1 = latticeRange(a1, lx, ly, lz), r2 = latticeRange(a2, lx, ly, lz), r3 = latticeRange(a3, lx, ly, lz);
  // The product is kept in double so that a huge range gives a large number instead of overflowing
  // an integer.
  return (6.0 * r1 + 1.0) * (6.0 * r2 + 1.0) * (6.0 * r3 + 1.0) *
         static_cast<double>(std::max<qsizetype>(own->getOffsets().size(), 1));
}

// Clearing first means every early return leaves the list empty and marked not calculated.
bool Volum::calculateAtomicPoints() {
  atoms.clear();
  atoms_calculated = false;
  Material* own = material.get();
  if (own == nullptr) return false;

  // Whole GUI units, cut toward zero (2.9 gives 2).
  const double lx = std::trunc(xsize);
  const double ly = std::trunc(ysize);
  const double lz = std::trunc(zsize);
  const Coord a1 = own->getAtomVec1(), a2 = own->getAtomVec2(), a3 = own->getAtomVec3();
  const QList<Coord> offsets = own->getOffsets();
  const double steps = latticePositions();
  // Written as a negated comparison so that a NaN from latticePositions is refused as well.
  if (!(steps <= kMaxLatticeSteps)) {
    qDebug() << "Lattice too fine for volume" << name << ":" << steps << "positions";
    return false;
  }
  const double r1 = latticeRange(a1, lx, ly, lz), r2 = latticeRange(a2, lx, ly, lz), r3 = latticeRange(a3, lx, ly, lz);
  // Each factor 6r + 1 is at most the accepted total, so every range, and three times it, fits in
  // an int.
  const int n1 = static_cast<int>(r1), n2 = static_cast<int>(r2), n3 = static_cast<int>(r3);

  MaterialsManager* manager = MaterialsManager::getInstance();
  // An offset naming no known material (or none) places the volume's own material.
  QList<Material*> offsetMaterials;
  // One entry per offset, read by the same index n inside the walk.
  for (const Coord& o : offsets) {
    Material* m = manager->getMaterial(o.getMaterialName());
    offsetMaterials.append(m != nullptr ? m : own);
  }

  for (int i = -3 * n1; i <= 3 * n1; ++i) {
    for (int j = -3 * n2; j <= 3 * n2; ++j) {
      for (int k = -3 * n3; k <= 3 * n3; ++k) {
        const double px = i * a1.getX() + j * a2.getX() + k * a3.getX();
        const double py = i * a1.getY() + j * a2.getY() + k * a3.getY();
        const double pz = i * a1.getZ() + j * a2.getZ() + k * a3.getZ();
        for (qsizetype n = 0; n < offsets.size(); ++n) {
          const double x = offsets[n].getX() + px;
          const double y = offsets[n].getY() + py;
          const double z = offsets[n].getZ() + pz;
          // The bounds are inclusive and relative to the origin, so points on a face are kept.
          // Example: a size of 2.9 gives lx = 2, so x = 2.0 is kept and x = 2.5 is dropped.
          if (x >= 0 && x <= lx && y >= 0 && y <= ly && z >= 0 && z <= lz) {
            atoms.append(Atom(x, y, z, offsetMaterials[n], true, static_cast<int>(n)));
          }
        }
      }
    }
  }
  qCDebug(lcAtoms) << "Atoms:" << atoms.size();
  atoms_calculated = true;
  return true;
}

// Each atom takes five lines: coordinates, material name, material index, the volume position k,
// and the offset number (0 when the atom is not an offset).
void Volum::writeAtomsInfo(QTextStream& out, int k) const {
  if (!wAI) {
    out << "-1" << kLineEnd;
    return;
  }
  out << atoms.size() << kLineEnd;
  for (const Atom& atom : atoms) {
    out << formatReal(atom.getX()) << ' ' << formatReal(atom.getY()) << ' ' << formatReal(atom.getZ()) << kLineEnd;
    out << atom.getMaterialName() << kLineEnd;
    out << atom.getMaterialIndex() << kLineEnd;
    out << k << kLineEnd;
    out << (atom.isOffset() ? atom.getNOffset() : 0) << kLineEnd;
  }
}

void Volum::writeVolumProperties(QTextStream& out) const { writePropertyBlock(out, categories); }

// Six quads, each made of four corner indices as addCoords numbers them; {4, 5, 6, 7} is the face
// at z + sz. Nothing is drawn until all eight corners exist.
void Volum::drawVolum() const {
  if (coords.size() < 8) return;
  static const int faces[6][4] = {{4, 0, 3, 7}, {7, 3, 2, 6}, {6, 2, 1, 5}, {5, 1, 0, 4}, {4, 5, 6, 7}, {3, 2, 1, 0}};
  for (const auto& face : faces) {
    glBegin(GL_QUADS);
    for (int corner : face) {
      const Coord& c = coords[corner];
      glVertex3f(static_cast<float>(c.getX()), static_cast<float>(c.getY()), static_cast<float>(c.getZ()));
    }
    glEnd();
  }
}

namespace {

void vertex(double x, double y, double z) {
  glVertex3f(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

// Cell planes along one axis; a count of 0 or less draws the two faces only.
int planes(int count) { return count > 0 ? count : 1; }

}  // namespace

// Each size is split into n equal steps, giving n + 1 planes per axis. Example: xsize 10 with 4
// malles puts planes at x0, +2.5, +5, +7.5 and +10. At each plane, the four batches trace that
// plane's outline along the box faces, so the grid appears only on the surface.
void Volum::drawMalles() const {
  const double x0 = getMinX(), y0 = getMinY(), z0 = getMinZ();
  const double x1 = getMaxX(), y1 = getMaxY(), z1 = getMaxZ();
  const int nx = planes(xmalles), ny = planes(ymalles), nz = planes(zmalles);
  auto xi = [&](int i) { return x0 + xsize * i * (1.0 / nx); };
  auto yj = [&](int j) { return y0 + ysize * j * (1.0 / ny); };
  auto zk = [&](int k) { return z0 + zsize * k * (1.0 / nz); };
  glLineWidth(2.0f);
  // Twelve batches: four segment kinds per axis, each over the axis's planes.
  auto batch = [](int n, auto segment) {
    glBegin(GL_LINES);
    // Counted in 64 bits: a count of INT_MAX must end, not overflow.
    for (long long i = 0; i <= n; ++i) segment(static_cast<int>(i));
    glEnd();
  };
  batch(nx, [&](int i) { vertex(xi(i), y0, z0); vertex(xi(i), y1, z0); });
  batch(nx, [&](int i) { vertex(xi(i), y0, z1); vertex(xi(i), y1, z1); });
  batch(nx, [&](int i) { vertex(xi(i), y0, z0); vertex(xi(i), y0, z1); });
  batch(nx, [&](int i) { vertex(xi(i), y1, z0); vertex(xi(i), y1, z1); });
  batch(ny, [&](int j) { vertex(x0, yj(j), z0); vertex(x1, yj(j), z0); });
  batch(ny, [&](int j) { vertex(x0, yj(j), z1); vertex(x1, yj(j), z1); });
  batch(ny, [&](int j) { vertex(x0, yj(j), z0); vertex(x0, yj(j), z1); });
  batch(ny, [&](int j) { vertex(x1, yj(j), z0); vertex(x1, yj(j), z1); });
  batch(nz, [&](int k) { vertex(x0, y0, zk(k)); vertex(x1, y0, zk(k)); });
  batch(nz, [&](int k) { vertex(x0, y1, zk(k)); vertex(x1, y1, zk(k)); });
  batch(nz, [&](int k) { vertex(x0, y0, zk(k)); vertex(x0, y1, zk(k)); });
  batch(nz, [&](int k) { vertex(x1, y0, zk(k)); vertex(x1, y1, zk(k)); });
}

void Volum::drawAtomicStructure() const {
  glLineWidth(2.0f);
  for (const Atom& atom : atoms) {
    if (atom.getMaterial() == nullptr) continue;
    // Atom coordinates are relative, so the box minimum is added back here. Atoms without a
    // material are skipped, and the line width is set back to 1 afterwards.
    atom.getMaterial()->drawMaterial(getMinX() + atom.getX(), getMinY() + atom.getY(), getMinZ() + atom.getZ(),
                                     atom.isSelected());
  }
  glLineWidth(1.0f);
}
