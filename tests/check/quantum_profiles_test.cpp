#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "check/quantum_grid.hpp"
#include "quantum_fixture.hpp"

namespace kestran::test {
namespace {

// Band profiles of the Dirac plane: columns of 2, 3 and 5 nm, layers 1 and 2
// (3 and 4 nm) between 1 nm walls. Node (i, j) lies at x = i - 10 nm,
// z = j + 1 nm. The profiles are laid out on volume 1, whose box the tests set:
// by default x 0..10 nm, z 1..7 nm (nodes i 10..20, j 0..6).
class Profiles : public QuantumGrid {
 public:
  void SetUp() override {
    QuantumGrid::SetUp();
    mesh({2 * nm, 3 * nm, 5 * nm}, {1 * nm, 3 * nm, 4 * nm, 1 * nm});
    for (int i = 0; i < 3; ++i) cell(i, 0).tipus_malla = cell(i, 3).tipus_malla = 2;
    varsimul_clasica.kmin_act = 1;
    varsimul_clasica.kmax_act = 2;
    dirac();
    box(0, 10 * nm, 1 * nm, 7 * nm);
  }
  static void box(double x0, double x1, double z0, double z1) {
    volum_rec& v = definicionsdeldispositiu1.volum(1);
    v.xmin = x0;
    v.xmax = x1;
    v.zmin = z0;
    v.zmax = z1;
  }
  static double e(int i, int j) { return node(i, j).energia_banda; }
};

TEST_F(Profiles, ConstantAndUnknownKinds) {
  for (int i = 0; i < 3; ++i) cell(i, 2).material = 2;
  mat(1).profile_kind = 7;  // not a profile: 0
  mat(1).band_offset = 0.5;
  mat(2).profile_kind = 1;
  mat(2).band_offset = 0.9;
  ASSERT_EQ(run(), 0) << buffer_text();
  EXPECT_EQ(e(15, 1), 0.0);  // z = 2 nm, layer 1
  EXPECT_EQ(e(15, 5), 0.9);  // z = 6 nm, layer 2
  EXPECT_EQ(e(0, 6), 0.9);   // lead node above layer 1
}

TEST_F(Profiles, QuadraticTakesItsValuesAtCentreFacesAndCorners) {
  mate_rec& m = mat(1);
  m.profile_kind = 3;
  m.angle1 = 0.3;       // centre
  m.prof_par1 = 0.1;    // left face
  m.prof_par2 = 0.5;    // right face
  m.band_offset = 0.2;  // bottom face
  m.angle2 = 0.4;       // top face
  ASSERT_EQ(run(), 0) << buffer_text();
  EXPECT_NEAR(e(15, 3), 0.3, 1e-12);  // (5, 4) nm: the centre
  EXPECT_NEAR(e(10, 3), 0.1, 1e-12);
  EXPECT_NEAR(e(20, 3), 0.5, 1e-12);
  EXPECT_NEAR(e(15, 0), 0.2, 1e-12);
  EXPECT_NEAR(e(15, 6), 0.4, 1e-12);
  EXPECT_NEAR(e(10, 0), 0.1 + 0.2 - 0.3, 1e-12);  // lower left corner: both axis terms
}

TEST_F(Profiles, QuadraticWithEqualParametersIsFlat) {
  mate_rec& m = mat(1);
  m.profile_kind = 3;
  m.angle1 = m.angle2 = m.prof_par1 = m.prof_par2 = m.band_offset = 0.25;
  ASSERT_EQ(run(), 0) << buffer_text();
  for (int j = 0; j <= malles.nyq; ++j)
    for (int i = 0; i <= malles.nxq; ++i) ASSERT_EQ(e(i, j), 0.25) << i << "," << j;
}

TEST_F(Profiles, TeethWithZeroAnglesKeepTheBackground) {
  mat(1).profile_kind = 2;
  mat(1).prof_par1 = 0.7;
  mat(1).band_offset = 0.2;
  ASSERT_EQ(run(), 0) << buffer_text();
  for (int j = 0; j <= malles.nyq; ++j)
    for (int i = 0; i <= malles.nxq; ++i) ASSERT_EQ(e(i, j), 0.7) << i << "," << j;
}

// Triangle (0, 1), (10, 3.5), (0, 5.5) nm of band offset; above z = 5.5 nm the
// rows repeat those 4 steps (floor of 4.5 nm) below.
TEST_F(Profiles, TeethTriangleAndItsRepeat) {
  mate_rec& m = mat(1);
  m.profile_kind = 2;
  m.angle1 = std::atan(0.25);  // h1 = 2.5 nm over the 10 nm box
  m.angle2 = std::atan(0.2);   // h2 = 2 nm
  m.prof_par1 = 0.7;
  m.band_offset = 0.2;
  ASSERT_EQ(run(), 0) << buffer_text();
  EXPECT_EQ(e(12, 1), 0.2);  // (2, 2): lower half of the triangle
  EXPECT_EQ(e(18, 1), 0.7);  // (8, 2): right of it
  EXPECT_EQ(e(12, 3), 0.2);  // (2, 4): upper half
  EXPECT_EQ(e(18, 3), 0.7);  // (8, 4)
  EXPECT_EQ(e(12, 5), 0.2);  // (2, 6): copy of (2, 2)
  EXPECT_EQ(e(18, 5), 0.7);  // (8, 6): copy of (8, 2)
  EXPECT_EQ(e(12, 6), 0.7);  // (2, 7): the box's top is outside the repeat
}

// A repeat period reaching below the grid has nothing to copy.
TEST_F(Profiles, TeethRepeatFromBelowTheGridKeepsTheBackground) {
  box(0, 10 * nm, -10 * nm, 7 * nm);
  mate_rec& m = mat(1);
  m.profile_kind = 2;
  m.angle1 = std::atan(0.25);
  m.angle2 = std::atan(0.2);
  m.prof_par1 = 0.7;
  m.band_offset = 0.2;
  ASSERT_EQ(run(), 0) << buffer_text();
  for (int j = 0; j <= malles.nyq; ++j) EXPECT_EQ(e(12, j), 0.7) << j;

  m.angle1 = std::atan(-0.25);  // a negative period
  m.angle2 = 0;
  box(0, 10 * nm, 1 * nm, 7 * nm);
  ASSERT_EQ(run(), 0) << buffer_text();
  for (int j = 0; j <= malles.nyq; ++j) EXPECT_EQ(e(12, j), 0.7) << j;
}

// The lattice of discs worked by hand: radius w = 2.5 nm, angle 0, spacing
// 10.5 nm snapped to 10 nm steps on a 1 nm grid, volume 60 x 60 nm.
DiscLatticeInput square_lattice() {
  DiscLatticeInput in;
  in.w = 2.5 * nm;
  in.theta = 0;
  in.L = 10.5 * nm;
  in.dxscho = in.dzscho = 1 * nm;
  in.lx = in.lz = 60 * nm;
  in.max_points = 1000000;
  return in;
}

bool has_point(const std::vector<LatticePoint>& pts, double x, double z) {
  return std::any_of(pts.begin(), pts.end(),
                     [&](const LatticePoint& p) { return std::fabs(p.x - x) < 1e-15 && std::fabs(p.z - z) < 1e-15; });
}

TEST(DiscLattice, SquareLatticeByHand) {
  const std::vector<LatticePoint> pts = disc_lattice(square_lattice());
  // The left chain climbs from (5, 8) by 10 nm until z reaches 50 nm; each of
  // its points starts a line along x of six points. The bottom chain steps
  // (20, -10) from (5, 8) and keeps (25, -2) and (45, -12).
  std::vector<LatticePoint> expected;
  for (double z : {8, 18, 28, 38, 48})
    for (double x : {5, 15, 25, 35, 45, 55}) expected.push_back({x * nm, z * nm});
  for (double x : {25, 35, 45, 55}) expected.push_back({x * nm, -2 * nm});
  for (double x : {45, 55}) expected.push_back({x * nm, -12 * nm});
  ASSERT_EQ(pts.size(), expected.size());
  for (const LatticePoint& p : expected) EXPECT_TRUE(has_point(pts, p.x, p.z)) << p.x << "," << p.z;
}

TEST(DiscLattice, ZeroSpacingIsTheFirstPointAlone) {
  DiscLatticeInput in = square_lattice();
  in.L = 0;
  const std::vector<LatticePoint> pts = disc_lattice(in);
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_NEAR(pts[0].x, 5 * nm, 1e-20);
  EXPECT_NEAR(pts[0].z, 8 * nm, 1e-20);
}

// Spacing below one x step: the lattice direction snaps to (0, 0), so its
// lines are single points; the left chain still climbs by 0.5 nm steps.
TEST(DiscLattice, LinesWithoutADirectionAreSinglePoints) {
  DiscLatticeInput in = square_lattice();
  in.w = 2.55 * nm;
  in.L = 0.55 * nm;
  in.dzscho = 0.1 * nm;
  const std::vector<LatticePoint> pts = disc_lattice(in);
  // From z = 7.7 nm up to the last below 60 - 4 w = 49.8 nm.
  ASSERT_EQ(pts.size(), 85u);
  for (const LatticePoint& p : pts) EXPECT_NEAR(p.x, 5.1 * nm, 1e-20);
  EXPECT_TRUE(has_point(pts, 5.1 * nm, 49.7 * nm));
}

// At 90 degrees with a spacing below one x step the left chain cannot move:
// its budget runs out and the points generated so far are kept.
TEST(DiscLattice, StuckChainEndsWithItsBudget) {
  DiscLatticeInput in = square_lattice();
  in.w = 2.55 * nm;
  in.theta = 90 * pi / 180;
  in.L = 0.55 * nm;
  in.dzscho = 0.1 * nm;
  const std::vector<LatticePoint> pts = disc_lattice(in);
  // One line from (5.1, 7.7) upwards in 0.5 nm steps while z + 0.5 + w < 54.9.
  ASSERT_EQ(pts.size(), 90u);
  for (const LatticePoint& p : pts) EXPECT_NEAR(p.x, 5.1 * nm, 1e-20);
}

// At 45 degrees the bottom chain's offset plus one step lands exactly on its
// row: it steps along the row.
TEST(DiscLattice, BottomChainOnItsOwnRowAtFortyFiveDegrees) {
  DiscLatticeInput in = square_lattice();
  in.theta = 45 * pi / 180;
  in.L = 14.2 * nm;  // 10 nm steps along both axes
  const std::vector<LatticePoint> pts = disc_lattice(in);
  EXPECT_TRUE(has_point(pts, 25 * nm, 8 * nm));
  EXPECT_TRUE(has_point(pts, 45 * nm, 8 * nm));
  EXPECT_FALSE(has_point(pts, 65 * nm, 8 * nm));
}

TEST(DiscLattice, MeaninglessInputsEndWithinTheLimit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    double w, theta, L, lx, lz;
  } rows[] = {
      {2.5 * nm, 0, -10.5 * nm, 60 * nm, 60 * nm},  // negative spacing
      {2.5 * nm, 0, nan, 60 * nm, 60 * nm},
      {nan, 0, 10.5 * nm, 60 * nm, 60 * nm},
      {-1e300, 0, 10.5 * nm, 60 * nm, 60 * nm},  // far outside: steps vanish against the coordinates
      {2.5 * nm, 0.3, 10.5 * nm, inf, inf},
      {2.5 * nm, 0.3, 1e-30, 60 * nm, 60 * nm},
  };
  for (const Row& r : rows) {
    DiscLatticeInput in = square_lattice();
    in.w = r.w;
    in.theta = r.theta;
    in.L = r.L;
    in.lx = r.lx;
    in.lz = r.lz;
    in.max_points = 5000;
    EXPECT_LE(disc_lattice(in).size(), 5000u);
  }
  DiscLatticeInput in = square_lattice();
  in.max_points = 10;
  EXPECT_EQ(disc_lattice(in).size(), 10u);
}

// The same lattice on the grid: columns of 20 nm, one 60 nm layer, volume 1
// the 60 x 60 nm box. Node (i, j) lies at x = i - 10 nm, z = j nm.
class DiscProfile : public QuantumGrid {
 public:
  void SetUp() override {
    QuantumGrid::SetUp();
    mesh({20 * nm, 20 * nm, 20 * nm}, {60 * nm});
    dirac();
    for (int m = 1; m <= 2; ++m) mat(m).profile_kind = 4;
    mat(1).angle2 = 2.5;  // radius [nm]
    mat(1).angle1 = 0;    // angle [degrees]
    mat(1).prof_par1 = 10.5;  // spacing [nm]
    mat(1).band_offset = 0.6;
    // Column 2 has its own offset; its lattice settings are not used.
    cell(2).material = 2;
    mat(2).band_offset = 0.7;
    mat(2).prof_par1 = 0;
  }
  static double e(double x_nm, double z_nm) {
    return node(static_cast<int>(std::lround(x_nm)) + 10, static_cast<int>(std::lround(z_nm))).energia_banda;
  }
};

TEST_F(DiscProfile, NodesInsideTheDiscsTakeTheirOwnOffset) {
  ASSERT_EQ(run(), 0) << buffer_text();
  EXPECT_EQ(malles.nxq, 79);
  EXPECT_EQ(malles.nyq, 59);
  EXPECT_EQ(e(15, 18), 0.6);  // a lattice point
  EXPECT_EQ(e(17, 18), 0.6);  // 2 nm from it
  EXPECT_EQ(e(18, 18), 0.0);  // 3 nm
  EXPECT_EQ(e(10, 13), 0.0);
  EXPECT_EQ(e(5, 48), 0.6);   // the left chain's last point
  EXPECT_EQ(e(5, 58), 0.0);
  EXPECT_EQ(e(45, 8), 0.7);   // column 2: the first material's lattice, its own offset
  EXPECT_EQ(e(55, 0), 0.7);   // 2 nm above a point of the bottom chain's line
  EXPECT_EQ(e(65, 8), 0.0);   // right lead: the lines stop at 55 nm
}

TEST_F(DiscProfile, LatticeSitsOnTheVolumeCorner) {
  definicionsdeldispositiu1.volum(1).xmin = -3 * nm;
  definicionsdeldispositiu1.volum(1).xmax = 57 * nm;
  ASSERT_EQ(run(), 0) << buffer_text();
  EXPECT_EQ(e(12, 18), 0.6);
  EXPECT_EQ(e(15, 18), 0.0);
}

TEST_F(DiscProfile, ZeroSpacingLeavesTheFirstDisc) {
  mat(1).prof_par1 = 0;
  ASSERT_EQ(run(), 0) << buffer_text();
  EXPECT_EQ(e(5, 8), 0.6);
  EXPECT_EQ(e(15, 18), 0.0);
  EXPECT_EQ(e(45, 8), 0.0);
}

}  // namespace
}  // namespace kestran::test
