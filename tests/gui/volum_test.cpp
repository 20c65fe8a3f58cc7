/*
 * Tests for Volum, a box with an origin and three float sizes that calculateAtomicPoints fills
 * with atoms from its material's three lattice vectors and basis offsets. The sizes are truncated
 * to whole numbers. Lattice indices run in i, j, k order with k fastest, and each lattice point's
 * offsets follow it directly. An atom is kept only inside the truncated box, and positions are
 * relative to the box origin. Materials go into the MaterialsManager singleton; cubic uses unit
 * vectors.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <limits>

#include "gui_fixture.hpp"
#include "material.hpp"
#include "volum.hpp"

namespace {

class VolumTest : public GuiTest {
 protected:
  Material* addMaterial(const QString& name, Coord a1, Coord a2, Coord a3, QList<Coord> offsets) {
    auto* m = new Material(name, 1, QColor(0, 0, 0), a1, a2, a3, offsets);
    MaterialsManager::getInstance()->addMaterial(m);
    return m;
  }
  Material* cubic(QList<Coord> offsets) {
    return addMaterial("cubic", Coord(1, 0, 0), Coord(0, 1, 0), Coord(0, 0, 1), offsets);
  }
  // The sizes are floats because addCoords takes them as floats. They are truncated when atoms are
  // calculated.
  static Volum box(Material* m, float sx, float sy, float sz) {
    Volum v("box", 1, 1, 1);
    v.setMaterial(m);
    v.addCoords(Coord(5, 6, 7), sx, sy, sz);  // atoms are relative: the origin does not matter
    return v;
  }
  struct Expected {
    double x, y, z;
    int noffset;
  };
  // Checks the exact order and coordinates. Every generated atom must be flagged as an offset atom
  // and be unselected.
  static void expectAtoms(const Volum& v, const std::vector<Expected>& expected) {
    ASSERT_EQ(v.getAtoms().size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
      const Atom& a = v.getAtoms()[qsizetype(i)];
      EXPECT_EQ(a.getX(), expected[i].x) << i;
      EXPECT_EQ(a.getY(), expected[i].y) << i;
      EXPECT_EQ(a.getZ(), expected[i].z) << i;
      EXPECT_EQ(a.getNOffset(), expected[i].noffset) << i;
      EXPECT_TRUE(a.isOffset()) << i;
      EXPECT_FALSE(a.isSelected()) << i;
    }
  }
};

// 2.9 truncates to 2, giving x indices 0, 1, 2. The sizes 1.0 give 0 and 1, so the box holds 3 × 2
// × 2 = 12 atoms.
TEST_F(VolumTest, SimpleCubicBoxKeepsWholeUnitsOnly) {
  Volum v = box(cubic({Coord(0, 0, 0, "cubic")}), 2.9f, 1.0f, 1.0f);
  EXPECT_TRUE(v.calculateAtomicPoints());
  EXPECT_TRUE(v.areAtomsCalculated());
  // Truncated length 2 along x: x = 0, 1, 2; lattice order i, j, k.
  expectAtoms(v, {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 0, 0}, {1, 0, 1, 0},
                  {1, 1, 0, 0}, {1, 1, 1, 0}, {2, 0, 0, 0}, {2, 0, 1, 0}, {2, 1, 0, 0}, {2, 1, 1, 0}});
  EXPECT_EQ(v.getAtoms()[0].getMaterialName(), "cubic");
}

TEST_F(VolumTest, SecondOffsetFollowsItsLatticePoint) {
  Volum v = box(cubic({Coord(0, 0, 0, "cubic"), Coord(0.5, 0.5, 0.5, "cubic")}), 2.9f, 1.0f, 1.0f);
  EXPECT_TRUE(v.calculateAtomicPoints());
  expectAtoms(v, {{0, 0, 0, 0}, {0.5, 0.5, 0.5, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 1, 1, 0},
                  {1, 0, 0, 0}, {1.5, 0.5, 0.5, 1}, {1, 0, 1, 0}, {1, 1, 0, 0}, {1, 1, 1, 0},
                  {2, 0, 0, 0}, {2, 0, 1, 0}, {2, 1, 0, 0}, {2, 1, 1, 0}});
}

TEST_F(VolumTest, LatticeEdgeCases) {
  // No basis: nothing placed, yet calculated.
  Volum none = box(cubic({}), 3, 3, 3);
  EXPECT_TRUE(none.calculateAtomicPoints());
  EXPECT_TRUE(none.areAtomsCalculated());
  EXPECT_EQ(none.getNumberOfAtoms(), 0);

  // Sizes below 1 truncate to 0: only the origin.
  Volum tiny = box(MaterialsManager::getInstance()->getMaterial("cubic"), 0.9f, 0.9f, 0.9f);
  tiny.getMaterial()->setAtomOffsets({Coord(0, 0, 0, "cubic")});
  EXPECT_TRUE(tiny.calculateAtomicPoints());
  expectAtoms(tiny, {{0, 0, 0, 0}});

  // A zero lattice vector contributes only index 0.
  Material* flat = addMaterial("flat", Coord(1, 0, 0), Coord(0, 1, 0), Coord(0, 0, 0), {Coord(0, 0, 0, "flat")});
  Volum layer = box(flat, 2, 1, 1);
  EXPECT_TRUE(layer.calculateAtomicPoints());
  expectAtoms(layer, {{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 0, 0}, {2, 1, 0, 0}});

  // Recalculation starts from an empty list.
  EXPECT_TRUE(layer.calculateAtomicPoints());
  EXPECT_EQ(layer.getNumberOfAtoms(), 6);
}

// An offset whose material name is empty or unknown takes the volume's material, here host. A
// known name, "other", takes that material.
TEST_F(VolumTest, OffsetWithoutKnownMaterialPlacesTheVolumesOwn) {
  Material* other = addMaterial("other", Coord(), Coord(), Coord(), {});
  Material* host = addMaterial("host", Coord(1, 0, 0), Coord(0, 1, 0), Coord(0, 0, 1),
                               {Coord(0, 0, 0, ""), Coord(0.5, 0, 0, "nowhere"), Coord(0, 0.5, 0, "other")});
  Volum v = box(host, 0.9f, 0.9f, 0.9f);
  // Truncated to 0: only offset 0 at the origin fits; widen the box to see all three.
  v.addCoords(Coord(0, 0, 0), 1, 1, 1);
  ASSERT_TRUE(v.calculateAtomicPoints());
  QList<Material*> materials;
  for (const Atom& a : v.getAtoms()) {
    if (a.getX() == 0 && a.getY() == 0 && a.getZ() == 0) materials.append(a.getMaterial());
    if (a.getX() == 0.5 && a.getY() == 0 && a.getZ() == 0) materials.append(a.getMaterial());
    if (a.getX() == 0 && a.getY() == 0.5 && a.getZ() == 0) materials.append(a.getMaterial());
  }
  EXPECT_EQ(materials, (QList<Material*>{host, host, other}));
}

// Each of these first vectors (tiny, subnormal, NaN, infinite) must make the calculation fail
// within a second. It must also clear the atom set by setAtomsInfo and leave the atoms
// uncalculated.
TEST_F(VolumTest, RefusesLatticesTooFineOrNotFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Coord vectors[] = {Coord(1e-6, 0, 0), Coord(1e-320, 0, 0), Coord(nan, 0, 0),
                           Coord(std::numeric_limits<double>::infinity(), 0, 0)};
  for (const Coord& a1 : vectors) {
    // Clearing the materials leaves "fine" as the only material on each pass.
    MaterialsManager::getInstance()->clearMaterials();
    Material* m = addMaterial("fine", a1, Coord(0, 1, 0), Coord(0, 0, 1), {Coord(0, 0, 0, "fine")});
    Volum v = box(m, 10, 10, 10);
    v.setAtomsInfo({Atom(0, 0, 0, m, false, 0)});
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(v.calculateAtomicPoints()) << a1.getX();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(v.getNumberOfAtoms(), 0);
    EXPECT_FALSE(v.areAtomsCalculated());
  }
  // Also a fine lattice with no basis: nothing to place, yet the walk would be endless.
  Material* bare = addMaterial("bare", Coord(1e-9, 0, 0), Coord(0, 1e-9, 0), Coord(0, 0, 1e-9), {});
  EXPECT_FALSE(box(bare, 10, 10, 10).calculateAtomicPoints());

  // A volume with no material cannot be calculated.
  Volum noMaterial("v", 1, 1, 1);
  noMaterial.addCoords(Coord(), 1, 1, 1);
  EXPECT_FALSE(noMaterial.calculateAtomicPoints());
}

TEST_F(VolumTest, CornersMoveAndCentre) {
  Volum v("v", 2, 3, 4);
  EXPECT_TRUE(v.isVisible());
  EXPECT_FALSE(v.isSelected());
  EXPECT_FALSE(v.isWriteAtomsInfo());
  EXPECT_FALSE(v.areAtomsCalculated());
  EXPECT_EQ(v.getMaterial(), nullptr);

  v.addCoords(Coord(2, -1, 0.5), 3.0f, 0.1f, 2.0f);
  const double dy = static_cast<double>(0.1f);  // sizes are single precision
  // The corner order is the bottom face, z = 0.5, going origin, +x, +x+y, +y, followed by the top
  // face, z = 2.5, in the same order.
  const double corners[8][3] = {{2, -1, 0.5},      {5, -1, 0.5},      {5, -1 + dy, 0.5},   {2, -1 + dy, 0.5},
                                {2, -1, 2.5},      {5, -1, 2.5},      {5, -1 + dy, 2.5},   {2, -1 + dy, 2.5}};
  ASSERT_EQ(v.getCoords().size(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(v.getCoords()[i].getX(), corners[i][0]) << i;
    EXPECT_EQ(v.getCoords()[i].getY(), corners[i][1]) << i;
    EXPECT_EQ(v.getCoords()[i].getZ(), corners[i][2]) << i;
  }
  // The centre x is 2 + 3 / 2 = 3.5.
  EXPECT_EQ(v.getCenterX(), 3.5);
  EXPECT_EQ(v.getMaxY(), -1 + dy);

  Material m("m", 1, QColor(), Coord(), Coord(), Coord(), {});
  v.setAtomsInfo({Atom(0.25, 0, 0, &m, false, 0)});
  // Moving by 1 in x shifts every corner: min x goes from 2 to 3, corner 6 from 5 to 6 and the
  // centre to 4.5. The size, the relative atoms and the calculated flag set by setAtomsInfo all
  // stay as they were.
  v.move(1, 0, 0);
  EXPECT_EQ(v.getMinX(), 3.0);
  EXPECT_EQ(v.getCoords()[6].getX(), 6.0);
  EXPECT_EQ(v.getCenterX(), 4.5);
  EXPECT_EQ(v.getxSize(), 3.0f);
  EXPECT_EQ(v.getAtoms()[0].getX(), 0.25);  // relative: moves with the box
  EXPECT_TRUE(v.areAtomsCalculated());
}

}  // namespace
