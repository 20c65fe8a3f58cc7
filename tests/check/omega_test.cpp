#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "check/comprova.hpp"
#include "check/memoria.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "fixtures/diode_gaas.hpp"
#include "mesh_fixture.hpp"
#include "step_helpers.hpp"

namespace kestran {
namespace {

using test::Design;
using test::Kind;

constexpr double nm = 1e-9;

const pv_rec& pv(int face, int q) { return definicionsdeldispositiu2.pv(face, q); }

std::vector<int> listed() {
  std::vector<int> v;
  for (int q = 1; q <= omega.omega_nvol; ++q) v.push_back(pv(1, q).ivol);
  return v;
}

// The diode's current box: nodes 1..20 along x, the whole cross-section.
TEST(CurrentBox, DiodeWindow) {
  reset_blocks();
  Design d = test::diode_gaas({.current_box = true});
  ASSERT_EQ(d.check(kModeEngine), test::result_of(test::kOk));
  const auto& o = omega;

  EXPECT_EQ(listed(), std::vector<int>({2, 3, 4, 6, 7, 8, 9}));
  EXPECT_EQ(definicionsdeldispositiu2.pv.ubound(1), 6);
  EXPECT_EQ(definicionsdeldispositiu2.pv.ubound(2), 7);
  EXPECT_EQ(varsimul_error.memory(kMarkPv), 1);
  // The semiconductors span x 10..210 nm and y 10..20 nm.
  EXPECT_EQ(o.omega_vol_font, 3);  // NPLUS_R
  EXPECT_DOUBLE_EQ(o.x_omega_font, 210 * nm);
  EXPECT_EQ(o.omega_vol_drenador, 1);  // NPLUS_L
  EXPECT_DOUBLE_EQ(o.x_omega_drenador, 10 * nm);
  EXPECT_DOUBLE_EQ(o.y_omega_inf, 10 * nm);
  EXPECT_DOUBLE_EQ(o.y_omega_sup, 20 * nm);

  // WALL_YLO lies below the lower plane, WALL_YHI above the upper one
  // (touching it), the rest between.
  const int series[7] = {2, 2, 2, 1, 3, 2, 2};
  for (int q = 1; q <= 7; ++q)
    for (int f = 1; f <= 6; ++f) EXPECT_EQ(pv(f, q).serie, series[q - 1]) << "position " << q << " face " << f;
  // One material permittivity everywhere: no image charges.
  EXPECT_EQ(o.coef_imatge1, 1.0);
  EXPECT_EQ(o.coef_imatge2, 0.0);
  EXPECT_EQ(o.coef_imatge3, 0.0);
  EXPECT_EQ(o.coef_imatge4, 1.0);

  // N_CHANNEL: x 60..160 nm over cells 6..15, y and z 10..20 nm over cell 1.
  struct Want {
    int eix, signe;
    double l1a, l1b, l2a, l2b, pla;  // nm
    int i1a, i1b, i2a, i2b, ipla;
  } want[6] = {
      {1, 1, 10, 20, 10, 20, 160, 1, 1, 1, 1, 15},  {2, 1, 60, 160, 10, 20, 20, 6, 15, 1, 1, 1},
      {3, 1, 60, 160, 10, 20, 20, 6, 15, 1, 1, 1},  {1, -1, 10, 20, 10, 20, 60, 1, 1, 1, 1, 6},
      {2, -1, 60, 160, 10, 20, 10, 6, 15, 1, 1, 1}, {3, -1, 60, 160, 10, 20, 10, 6, 15, 1, 1, 1},
  };
  for (int f = 1; f <= 6; ++f) {
    SCOPED_TRACE(f);
    const pv_rec& r = pv(f, 2);
    const Want& w = want[f - 1];
    EXPECT_EQ(r.eix, w.eix);
    EXPECT_EQ(r.signe, w.signe);
    EXPECT_NEAR(r.lim1_ini, w.l1a * nm, 1e-18);
    EXPECT_NEAR(r.lim1_fi, w.l1b * nm, 1e-18);
    EXPECT_NEAR(r.lim2_ini, w.l2a * nm, 1e-18);
    EXPECT_NEAR(r.lim2_fi, w.l2b * nm, 1e-18);
    EXPECT_NEAR(r.pla, w.pla * nm, 1e-18);
    EXPECT_EQ(std::vector<int>({r.i1_ini, r.i1_fi, r.i2_ini, r.i2_fi, r.ipla}),
              std::vector<int>({w.i1a, w.i1b, w.i2a, w.i2b, w.ipla}));
    EXPECT_EQ(r.ivol, f == 1 ? 3 : 0);  // the volume is named in the face-1 record only
    EXPECT_EQ(r.corrent, 0.0);
  }
  // WALL_YLO: the whole box, beyond the window: its top face at z = 30 nm, cell 2.
  EXPECT_NEAR(pv(3, 4).pla, 30 * nm, 1e-18);
  EXPECT_EQ(pv(3, 4).ipla, 2);
  EXPECT_EQ(std::vector<int>({pv(3, 4).i1_ini, pv(3, 4).i1_fi, pv(3, 4).i2_ini, pv(3, 4).i2_fi}),
            std::vector<int>({1, 20, 0, 0}));
  gestor_memoria_global_final();
}

// A channel between a lower and an upper oxide of different permittivities
// (material m has eps 10 + m). Volumes: 1 SOURCE, 2 OX_HI (eps 13),
// 3 CHANNEL (eps 11), 4 OX_LO (eps 12), 5 DRAIN, 6-9 walls (eps 11).
class CurrentBoxMesh : public test::MeshSteps {
 protected:
  static std::vector<test::Vol> layered(Kind lower_oxide = Kind::kInsulator) {
    return {
        {"SOURCE", 0, 10, 0, 50, 0, 30, 1, 5, 3, 1, Kind::kContact},
        {"OX_HI", 10, 40, 30, 40, 10, 20, 3, 1, 1, 3, Kind::kInsulator},
        {"CHANNEL", 10, 40, 20, 30, 10, 20, 3, 1, 1, 1, Kind::kSemi},
        {"OX_LO", 10, 40, 10, 20, 10, 20, 3, 1, 1, 2, lower_oxide},
        {"DRAIN", 40, 50, 0, 50, 0, 30, 1, 5, 3, 1, Kind::kContact},
        {"WALL_YLO", 10, 40, 0, 10, 0, 30, 3, 1, 3, 1, Kind::kWall},
        {"WALL_YHI", 10, 40, 40, 50, 0, 30, 3, 1, 3, 1, Kind::kWall},
        {"WALL_ZLO", 10, 40, 10, 40, 0, 10, 3, 3, 1, 1, Kind::kWall},
        {"WALL_ZHI", 10, 40, 10, 40, 20, 30, 3, 3, 1, 1, Kind::kWall},
    };
  }
  void window(int ix1, int ix2, int iy1, int iy2, int iz1, int iz2) {
    omega.omega_ix1 = ix1;
    omega.omega_ix2 = ix2;
    omega.omega_iy1 = iy1;
    omega.omega_iy2 = iy2;
    omega.omega_iz1 = iz1;
    omega.omega_iz2 = iz2;
  }
};

TEST_F(CurrentBoxMesh, ListOrderAndThreePermittivities) {
  ASSERT_TRUE(build(test::make_design(layered()))) << buffer();
  // Cells 1..3 along each axis: met in the order OX_LO, WALL_ZHI, CHANNEL, OX_HI.
  window(1, 3, 1, 3, 1, 2);
  seleccio_volum_omega();
  ASSERT_TRUE(blank()) << buffer();
  const auto& o = omega;
  EXPECT_EQ(listed(), std::vector<int>({2, 3, 4, 9}));
  EXPECT_EQ(o.omega_vol_font, 2);
  EXPECT_EQ(o.omega_vol_drenador, 2);
  EXPECT_DOUBLE_EQ(o.x_omega_font, 40 * nm);
  EXPECT_DOUBLE_EQ(o.x_omega_drenador, 10 * nm);
  EXPECT_DOUBLE_EQ(o.y_omega_inf, 20 * nm);
  EXPECT_DOUBLE_EQ(o.y_omega_sup, 30 * nm);
  EXPECT_EQ(pv(1, 1).serie, 3);  // OX_HI touches the upper plane from above
  EXPECT_EQ(pv(1, 2).serie, 2);
  EXPECT_EQ(pv(1, 3).serie, 1);  // OX_LO touches the lower plane from below
  EXPECT_EQ(pv(1, 4).serie, 2);
  // e1 = 12, e2 = 11, e3 = 13.
  EXPECT_DOUBLE_EQ(o.coef_imatge1, 24.0 / 23.0);
  EXPECT_DOUBLE_EQ(o.coef_imatge2, -1.0 / 23.0);
  EXPECT_DOUBLE_EQ(o.coef_imatge3, -2.0 / 24.0);
  EXPECT_DOUBLE_EQ(o.coef_imatge4, 26.0 / 24.0);
}

// Equal corners: the volume met first in the scan keeps the side, whatever its number.
TEST_F(CurrentBoxMesh, TiesGoToTheFirstVolumeMet) {
  ASSERT_TRUE(build(test::make_design(layered(Kind::kSemi)))) << buffer();
  window(1, 3, 1, 3, 1, 2);
  seleccio_volum_omega();
  EXPECT_EQ(listed(), std::vector<int>({2, 3, 4, 9}));
  EXPECT_EQ(omega.omega_vol_font, 3);  // OX_LO (volume 4), met before CHANNEL
  EXPECT_EQ(omega.omega_vol_drenador, 3);
  EXPECT_DOUBLE_EQ(omega.y_omega_inf, 10 * nm);
}

// Without a volume with free electrons the planes and sides keep their start
// values, the sides fall on the first position, and missing series leave no
// image term.
TEST_F(CurrentBoxMesh, NoElectronsInTheWindow) {
  ASSERT_TRUE(build(test::make_design(layered()))) << buffer();
  window(1, 3, 0, 1, 0, 2);  // WALL_YLO and OX_LO, WALL_ZLO... rows j = 0, 1
  seleccio_volum_omega();
  const auto& o = omega;
  EXPECT_EQ(listed(), std::vector<int>({4, 6, 8, 9}));
  EXPECT_EQ(o.omega_vol_font, 1);
  EXPECT_EQ(o.omega_vol_drenador, 1);
  EXPECT_DOUBLE_EQ(o.x_omega_font, parameters.cx(1));
  EXPECT_DOUBLE_EQ(o.x_omega_drenador, parameters.cx(3));
  EXPECT_DOUBLE_EQ(o.y_omega_sup, 0.0);
  EXPECT_DOUBLE_EQ(o.y_omega_inf, 10 * nm);
  EXPECT_EQ(o.coef_imatge1, 1.0);
  EXPECT_EQ(o.coef_imatge2, 0.0);
  EXPECT_EQ(o.coef_imatge3, 0.0);
  EXPECT_EQ(o.coef_imatge4, 1.0);
}

// A window up to the outer node layer takes in cells of no volume: they are
// skipped (an index outside the volume list otherwise). A window past that
// layer is refused.
TEST_F(CurrentBoxMesh, WindowAtTheOuterNodeLayer) {
  ASSERT_TRUE(build(test::make_design(layered()))) << buffer();
  const int nx = varpoisson.nxmax + 1, ny = varpoisson.nymax + 1, nz = varpoisson.nzmax + 1;
  window(0, nx, 0, ny, 0, nz);
  seleccio_volum_omega();
  ASSERT_TRUE(blank()) << buffer();
  EXPECT_EQ(listed(), std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_DOUBLE_EQ(omega.x_omega_font, 50 * nm);  // the contacts inject too
  EXPECT_EQ(omega.omega_vol_font, 5);

  window(0, nx + 1, 0, ny, 0, nz);
  seleccio_volum_omega();
  EXPECT_EQ(test::reported_code(), 3006);
}

}  // namespace
}  // namespace kestran
