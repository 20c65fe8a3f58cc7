#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/reset.hpp"
#include "electrostatics/corrents.hpp"
#include "electrostatics/field.hpp"
#include "electrostatics/gauss_3D.hpp"
#include "electrostatics/gauss_LU.hpp"
#include "fixtures/poisson_mesh.hpp"

namespace kestran {
namespace {

// The Ramo grid over a current box whose nodes are the given coordinates.
class RamoFields : public ::testing::Test {
 protected:
  void SetUp() override { reset_blocks(); }
  void TearDown() override { reset_blocks(); }

  // Mesh nodes 0..n+1 along each axis; the box spans nodes 1..n.
  static void axis(DArray1& c, const std::vector<double>& nodes) {
    ASSERT_EQ(c.allocate(0, int32_t(nodes.size()) - 1), 0);
    for (size_t i = 0; i < nodes.size(); ++i) c(int32_t(i)) = nodes[i];
  }
  void build(double Lx, double Ly, double Lz, int32_t nx, int32_t ny, int32_t nz, int32_t nt, double despl = 0) {
    auto& p = parameters;
    axis(p.cx, {-1e-9, 0, Lx, Lx + 1e-9});
    axis(p.cy, {-1e-9, 0, Ly, Ly + 1e-9});
    axis(p.cz, {-1e-9, 0, Lz, Lz + 1e-9});
    omega.omega_ix1 = omega.omega_iy1 = omega.omega_iz1 = 1;
    omega.omega_ix2 = omega.omega_iy2 = omega.omega_iz2 = 2;
    p.nxramo = nx, p.nyramo = ny, p.nzramo = nz;
    p.ntermes_ramo = nt;
    p.despl_ramo = despl;
    p.dxramo = nx > 0 ? Lx / nx : 0;
    p.dyramo = ny > 0 ? Ly / ny : 0;
    p.dzramo = nz > 0 ? Lz / nz : 0;
    const int32_t rx = std::max(nx, 0) + 1, ry = std::max(ny, 0) + 1, rz = std::max(nz, 0) + 1;
    for (auto* a : {&varcorrent1.fxramo, &varcorrent1.fyramo, &varcorrent1.fzramo})
      ASSERT_EQ(a->allocate(1, 6, 1, rx, 1, ry, 1, rz), 0);
    ASSERT_EQ(varcorrent2.ram_posx.allocate(1, rx), 0);
    ASSERT_EQ(varcorrent2.ram_posy.allocate(1, ry), 0);
    ASSERT_EQ(varcorrent2.ram_posz.allocate(1, rz), 0);
  }
  static double F(int32_t c, int32_t f, int32_t i, int32_t j, int32_t k) {
    const auto& v = varcorrent1;
    return c == 0 ? v.fxramo(f, i, j, k) : (c == 1 ? v.fyramo(f, i, j, k) : v.fzramo(f, i, j, k));
  }
};

// Between two wide plates the weighting field is the one-dimensional 1/L:
// -1/Lx along x for the face at x = Lx, +1/Lx for the face at 0.
TEST_F(RamoFields, ThinSlabGivesTheParallelPlateField) {
  const double Lx = 1e-9, L = 20e-9;
  build(Lx, L, L, 4, 8, 8, 101);
  creacio_framo_global();
  EXPECT_NEAR(F(0, 1, 3, 5, 5) * Lx, -1.0, 0.01);
  EXPECT_NEAR(F(0, 4, 3, 5, 5) * Lx, 1.0, 0.01);
  for (int32_t f : {1, 4}) {
    EXPECT_NEAR(F(1, f, 3, 5, 5) * Lx, 0.0, 1e-3);
    EXPECT_NEAR(F(2, f, 3, 5, 5) * Lx, 0.0, 1e-3);
  }
  // The faces across the thin dimension see almost nothing at the centre.
  for (int32_t f : {2, 3, 5, 6}) EXPECT_NEAR(F(0, f, 3, 5, 5) * Lx, 0.0, 0.01) << f;
}

// In a cube each face's potential is 1/6 at the centre: the integral of
// minus the x field of face 1 from the face at 0 to the centre.
TEST_F(RamoFields, CubeCentreSeesOneSixthOfEachFace) {
  const double L = 10e-9;
  const int32_t n = 40;
  build(L, L, L, n, n, n, 61);
  creacio_framo_global();
  // The trapezoidal rule along the axis j = k = n/2 + 1 from the first node
  // inside the box to the centre. On the face itself the truncated series of
  // face 4 rings (its potential jumps there), and the mean removal carries
  // that into face 1: over the first step the field is taken as at node 2,
  // where it is flat to within 2 %.
  const int32_t c = n / 2 + 1;
  const double hstep = L / n;
  double phi = -F(0, 1, 2, c, c) * hstep;
  for (int32_t i = 2; i < c; ++i) phi += -(F(0, 1, i, c, c) + F(0, 1, i + 1, c, c)) / 2 * hstep;
  EXPECT_NEAR(phi, 1.0 / 6, 0.01 / 6);
}

// The six fields add up to zero at every node, and each face at 0 mirrors
// its partner at L with the normal component reversed.
TEST_F(RamoFields, SixFieldsSumToZeroAndMirrorEachOther) {
  const int32_t nx = 6, ny = 4, nz = 5;
  build(12e-9, 7e-9, 9e-9, nx, ny, nz, 9, 0.25);
  creacio_framo_global();
  double scale = 0;
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t f = 1; f <= 6; ++f)
      for (int32_t i = 1; i <= nx + 1; ++i)
        for (int32_t j = 1; j <= ny + 1; ++j)
          for (int32_t k = 1; k <= nz + 1; ++k) scale = std::max(scale, std::fabs(F(c, f, i, j, k)));
  ASSERT_GT(scale, 0);
  for (int32_t i = 1; i <= nx + 1; ++i)
    for (int32_t j = 1; j <= ny + 1; ++j)
      for (int32_t k = 1; k <= nz + 1; ++k) {
        SCOPED_TRACE(std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(k));
        for (int32_t c = 0; c < 3; ++c) {
          double sum = 0;
          for (int32_t f = 1; f <= 6; ++f) sum += F(c, f, i, j, k);
          EXPECT_NEAR(sum, 0, 1e-13 * scale);
        }
        const int32_t im = nx + 2 - i, jm = ny + 2 - j, km = nz + 2 - k;
        // The series' pi is single precision, so the grid's mirror symmetry
        // holds in the other faces' terms to 1e-7 only.
        const double tol = 1e-6 * scale;
        EXPECT_NEAR(F(0, 4, im, j, k), -F(0, 1, i, j, k), tol);
        EXPECT_NEAR(F(1, 4, im, j, k), F(1, 1, i, j, k), tol);
        EXPECT_NEAR(F(2, 4, im, j, k), F(2, 1, i, j, k), tol);
        EXPECT_NEAR(F(1, 5, i, jm, k), -F(1, 2, i, j, k), tol);
        EXPECT_NEAR(F(0, 5, i, jm, k), F(0, 2, i, j, k), tol);
        EXPECT_NEAR(F(2, 6, i, j, km), -F(2, 3, i, j, k), tol);
        EXPECT_NEAR(F(0, 6, i, j, km), F(0, 3, i, j, k), tol);
      }
}

// Fewer than one term gives no field; a box without extent or a grid without
// divisions gives none either, and the run is told so.
TEST_F(RamoFields, EmptySeriesOrEmptyBoxGivesZeroFields) {
  struct Row {
    const char* what;
    double Lz;
    int32_t ny, nt;
    bool warns;
  } rows[] = {{"no term", 5e-9, 4, 0, false}, {"flat box", 0, 4, 9, true}, {"no divisions", 5e-9, 0, 9, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    reset_blocks();
    build(5e-9, 5e-9, r.Lz, 3, r.ny, 3, r.nt);
    varcorrent1.fxramo.fill(1.0);
    testing::internal::CaptureStdout();
    creacio_framo_global();
    const std::string out = testing::internal::GetCapturedStdout();
    for (const auto* a : {&varcorrent1.fxramo, &varcorrent1.fyramo, &varcorrent1.fzramo})
      for (int32_t f = 1; f <= 6; ++f)
        for (int32_t i = 1; i <= 4; ++i)
          for (int32_t j = 1; j <= r.ny + 1; ++j)
            for (int32_t k = 1; k <= 4; ++k) ASSERT_EQ((*a)(f, i, j, k), 0.0);
    EXPECT_EQ(out.find("KESTRAN RUN WARNING [] THE CURRENT BOX HAS NO EXTENT") != std::string::npos, r.warns) << out;
  }
}

// Both indices run over the odd numbers up to ntermes_ramo: an even count
// adds nothing to the odd count below it.
TEST_F(RamoFields, EvenTermCountUsesTheOddIndicesBelowIt) {
  auto fields = [&](int32_t nt) {
    reset_blocks();
    build(6e-9, 5e-9, 4e-9, 3, 3, 3, nt, 0.1);
    creacio_framo_global();
    std::vector<double> v;
    for (const auto* a : {&varcorrent1.fxramo, &varcorrent1.fyramo, &varcorrent1.fzramo})
      for (int32_t f = 1; f <= 6; ++f)
        for (int32_t i = 1; i <= 4; ++i)
          for (int32_t j = 1; j <= 4; ++j)
            for (int32_t k = 1; k <= 4; ++k) v.push_back((*a)(f, i, j, k));
    return v;
  };
  const std::vector<double> three = fields(3);
  EXPECT_EQ(fields(4), three);
  EXPECT_NE(fields(5), three);
}

// The series against the Poisson solver: a cube of n^3 cells inside a metal
// shell, the shell's x = L side at 1 V and the rest at 0. The cell fields of
// the solve match face 1's weighting field at the cell centres.
TEST_F(RamoFields, MatchesTheFieldOfAPoissonSolveInTheBox) {
  const int32_t n = 8;
  const double h = 1e-9, L = n * h;
  test::MeshSpec m;
  m.dx = m.dy = m.dz = test::uniform(n + 4, h);
  m.type = [](int32_t i, int32_t j, int32_t k) {
    auto out = [](int32_t a, int32_t top) { return a == 0 || a == top; };
    if (out(i, n + 3) || out(j, n + 3) || out(k, n + 3)) return int32_t(test::kAir);
    if (out(i - 1, n + 1) || out(j - 1, n + 1) || out(k - 1, n + 1)) return int32_t(test::kMetal);
    return int32_t(test::kSemi);
  };
  test::build_mesh(m);
  test::allocate_poisson_arrays();
  lu_sist();
  test::set_contact_volt(-1, [](int32_t i, int32_t, int32_t) { return i == n + 2 ? 1.0 : 0.0; });
  gauss3dinicial(-1);

  // The Ramo grid halves the cells, so cell c's centre is grid node 2c - 2.
  auto& p = parameters;
  omega.omega_ix1 = omega.omega_iy1 = omega.omega_iz1 = 2;
  omega.omega_ix2 = omega.omega_iy2 = omega.omega_iz2 = n + 2;
  p.nxramo = p.nyramo = p.nzramo = 2 * n;
  p.ntermes_ramo = 41;
  p.dxramo = p.dyramo = p.dzramo = L / (2 * n);
  const int32_t r = 2 * n + 1;
  for (auto* a : {&varcorrent1.fxramo, &varcorrent1.fyramo, &varcorrent1.fzramo})
    ASSERT_EQ(a->allocate(1, 6, 1, r, 1, r, 1, r), 0);
  ASSERT_EQ(varcorrent2.ram_posx.allocate(1, r), 0);
  ASSERT_EQ(varcorrent2.ram_posy.allocate(1, r), 0);
  ASSERT_EQ(varcorrent2.ram_posz.allocate(1, r), 0);
  creacio_framo_global();

  // Cells at least two cells from the shell, where a mesh of eight cells
  // resolves the field: the two agree to a few per cent.
  double worst = 0;
  for (int32_t i = 4; i <= n - 1; ++i)
    for (int32_t j = 4; j <= n - 1; ++j)
      for (int32_t k = 4; k <= n - 1; ++k) {
        double e[3];
        calcul_camp_electric(-1, i, j, k, e[0], e[1], e[2]);
        const int32_t a = 2 * i - 2, b = 2 * j - 2, c = 2 * k - 2;
        double diff = 0, norm = 0;
        for (int32_t q = 0; q < 3; ++q) {
          diff += (e[q] - F(q, 1, a, b, c)) * (e[q] - F(q, 1, a, b, c));
          norm += F(q, 1, a, b, c) * F(q, 1, a, b, c);
        }
        worst = std::max(worst, std::sqrt(diff / norm));
      }
  EXPECT_LT(worst, 0.06);
}

// Each grid line's mesh cell, from the unshifted grid over uneven cells.
TEST_F(RamoFields, CellTablesUseTheUnshiftedGrid) {
  build(10e-9, 6e-9, 6e-9, 5, 3, 3, 3, 0.4);
  // Cells of 3, 4 and 3 nm along x from node 1.
  axis(parameters.cx, {-1e-9, 0, 3e-9, 7e-9, 10e-9, 11e-9});
  omega.omega_ix2 = 4;
  creacio_framo_global();
  // Lines at 0, 2, 4, 6 and 8 nm; the shift of the end lines plays no part.
  // (The last line lies on the box's last node, in the cell on either side
  // by rounding.)
  const double want[5] = {1, 1, 2, 2, 3};
  for (int32_t i = 1; i <= 5; ++i) EXPECT_EQ(varcorrent2.ram_posx(i), want[i - 1]) << i;
  for (int32_t j = 1; j <= 3; ++j) EXPECT_EQ(varcorrent2.ram_posy(j), 1) << j;
}

}  // namespace
}  // namespace kestran
