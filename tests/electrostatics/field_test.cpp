/*
 * Tests calcul_camp_electric on a small grid of unequal cells. SetUp sizes the mesh cells,
 * allocates the node potentials and turns the sizes into node positions. One test loads a linear
 * potential and expects minus its gradient in every cell; the other raises one cell corner and
 * expects each component to shift by a quarter of that rise over the cell size.
 */
#include "electrostatics/field.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/reset.hpp"

namespace kestran {
namespace {

class CellField : public ::testing::Test {
 protected:
  // 4 x 3 x 3 cells (indices 0..nx) of unequal sizes; volt over nodes 0..nx+1.
  void SetUp() override {
    reset_blocks();
    malles.nx = 3;
    malles.ny = 2;
    malles.nz = 2;
    dx_ = {1e-9, 2e-9, 0.5e-9, 3e-9};
    dy_ = {1.5e-9, 1e-9, 2.5e-9};
    dz_ = {2e-9, 1e-9, 1e-9};
    ASSERT_EQ(definicionsdeldispositiu1.malla.allocate(0, 3, 0, 2, 0, 2), 0);
    // Sets -1..0 and one more node than cells per axis, so the last cell of each axis still has
    // its high corner nodes.
    ASSERT_EQ(xarxa1.volt.allocate(-1, 0, 0, 4, 0, 3, 0, 3), 0);
    for (int i = 0; i <= 3; ++i)
      for (int j = 0; j <= 2; ++j)
        for (int k = 0; k <= 2; ++k) {
          auto& c = definicionsdeldispositiu1.malla(i, j, k);
          c.mida_x = dx_[size_t(i)];
          c.mida_y = dy_[size_t(j)];
          c.mida_z = dz_[size_t(k)];
        }
    cx_ = coords(dx_);
    cy_ = coords(dy_);
    cz_ = coords(dz_);
  }
  void TearDown() override { reset_blocks(); }

  static std::vector<double> coords(const std::vector<double>& d) {
    // Node positions are running sums of the sizes from 0: dx 1, 2, 0.5, 3 nm gives 0, 1, 3, 3.5,
    // 6.5 nm.
    std::vector<double> c(1, 0.0);
    for (double v : d) c.push_back(c.back() + v);
    return c;
  }
  std::vector<double> dx_, dy_, dz_, cx_, cy_, cz_;
};

TEST_F(CellField, LinearPotentialGivesMinusItsGradientInEveryCell) {
  const double a = 2.0e7, b = -3.5e6, c = 1.25e8;  // V/m
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 3; ++j)
      for (int k = 0; k <= 3; ++k) xarxa1.volt(0, i, j, k) = 0.3 + a * cx_[size_t(i)] + b * cy_[size_t(j)] + c * cz_[size_t(k)];
  // Every cell, including the last of each axis, which reads node nx + 1.
  for (int i = 0; i <= 3; ++i)
    for (int j = 0; j <= 2; ++j)
      for (int k = 0; k <= 2; ++k) {
        double ex, ey, ez;
        calcul_camp_electric(0, i, j, k, ex, ey, ez);
        EXPECT_NEAR(ex, -a, 1e-6 * a) << i << j << k;
        // b is negative, so the tolerance uses -b to stay positive.
        EXPECT_NEAR(ey, -b, 1e-6 * -b) << i << j << k;
        EXPECT_NEAR(ez, -c, 1e-6 * c) << i << j << k;
      }
}

TEST_F(CellField, OneRaisedCornerMovesEachComponentByAQuarter) {
  const int i = 1, j = 1, k = 0;
  const double dv = 0.4;
  for (int a = 0; a <= 1; ++a)
    for (int b = 0; b <= 1; ++b)
      for (int c = 0; c <= 1; ++c) {
        SCOPED_TRACE(testing::Message() << "corner " << a << b << c);
        // Clearing every set and node keeps the raised corner the only nonzero potential.
        xarxa1.volt.fill(0.0);
        // For a = 0 and dx_[1] = 2 nm, ex = 0.4 / (4 * 2e-9) = 5e7 V/m.
        xarxa1.volt(-1, i + a, j + b, k + c) = dv;
        double ex, ey, ez;
        calcul_camp_electric(-1, i, j, k, ex, ey, ez);
        // A corner at the high end of an edge raises the difference along it: the field falls.
        EXPECT_DOUBLE_EQ(ex, (a ? -1 : 1) * dv / (4 * dx_[i]));
        EXPECT_DOUBLE_EQ(ey, (b ? -1 : 1) * dv / (4 * dy_[j]));
        EXPECT_DOUBLE_EQ(ez, (c ? -1 : 1) * dv / (4 * dz_[k]));
      }
}

}  // namespace
}  // namespace kestran
