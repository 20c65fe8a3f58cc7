#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "check/comprova.hpp"
#include "check/memoria.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "fixtures/diode_gaas.hpp"
#include "mesh_fixture.hpp"
#include "step_helpers.hpp"

namespace kestran {
namespace {

constexpr double nm = 1e-9;
// Cell sizes are single-precision values: coordinates built from them agree
// with the exact lengths to a few parts in 1e8.
constexpr double tol = 5e-15;

TEST(ParticleMesh, ClassicalDiode) {
  reset_blocks();
  test::Design d = test::diode_gaas();
  ASSERT_EQ(d.check(kModeEngine), test::result_of(test::kOk));
  const auto& p = parameters;
  EXPECT_EQ(malles.nxp, 21);
  EXPECT_EQ(malles.nzp, 2);
  ASSERT_EQ(p.cxp.ubound(), 22);
  ASSERT_EQ(p.dxp.ubound(), 21);
  for (int i = 0; i <= 21; ++i) {
    EXPECT_EQ(p.cxp(i), p.cx(i)) << i;
    EXPECT_EQ(p.dxp(i), p.dx(i)) << i;
    EXPECT_NEAR(p.cxp(i), 10 * nm * i, tol) << i;
    EXPECT_NEAR(p.dxp(i), 10 * nm, tol) << i;
  }
  EXPECT_EQ(p.cxp(22), p.cx(21) + p.dx(21));
  EXPECT_NEAR(p.cxp(22), 220 * nm, tol);
  for (int j = 0; j <= 3; ++j) EXPECT_NEAR(p.cyp(j), 10 * nm * j, tol) << j;
  for (int k = 0; k <= 3; ++k) EXPECT_NEAR(p.czp(k), 10 * nm * k, tol) << k;
  EXPECT_NEAR(p.dzp(2), 10 * nm, tol);
  EXPECT_EQ(p.tpv.ubound(1), 21);
  EXPECT_EQ(p.tpv.ubound(2), 2);
  EXPECT_EQ(p.tpv.ubound(3), 2);
  EXPECT_EQ(p.tpv(0, 1, 1), 1);    // SOURCE
  EXPECT_EQ(p.tpv(1, 1, 1), 2);    // NPLUS_L
  EXPECT_EQ(p.tpv(10, 1, 1), 3);   // N_CHANNEL
  EXPECT_EQ(p.tpv(20, 1, 1), 4);   // NPLUS_R
  EXPECT_EQ(p.tpv(21, 1, 1), 5);   // DRAIN
  EXPECT_EQ(p.tpv(5, 0, 2), 6);    // WALL_YLO
  EXPECT_EQ(p.tpv(5, 1, 2), 9);    // WALL_ZHI
  EXPECT_EQ(varsimul_clasica.ixp_min, 1);
  EXPECT_EQ(varsimul_clasica.ixp_max, 20);
  for (int m = kMarkDxp; m <= kMarkTpv; ++m) EXPECT_EQ(varsimul_error.memory(m), 1) << m;
  gestor_memoria_global_final();
}

// The mesh of a short diode (cells along x: 0 SOURCE, 1..3 CHANNEL, 4 DRAIN;
// y and z: 0 and 3 walls, 1..2 channel), then the particle mesh alone.
class ParticleMeshSteps : public test::MeshSteps {
 protected:
  void SetUp() override {
    MeshSteps::SetUp();
    ASSERT_TRUE(build(test::make_design(test::mini_diode(3)))) << buffer();
    varsimul_clasica.jmin_act = 1;
    varsimul_clasica.kmin_act = 1;
  }
  // A quantum grid as the grid step leaves it: nodes 10 nm apart from
  // x = -20 nm (two lead nodes before the device) to 50 nm; along z, with
  // nyq > 0, one row per cell layer from z = 0.
  void grid(int nyq) {
    malles.nxq = 7;
    malles.nyq = nyq;
    contact.dxscho = 10 * nm;
    contact.dzscho = 10 * nm;
    ASSERT_EQ(definicionsdeldispositiu1.mquan.allocate(0, 7, 0, nyq), kAllocOk);
    const int cela_x[8] = {0, 0, 0, 1, 2, 3, 4, 4};
    for (int i = 0; i <= 7; ++i)
      for (int k = 0; k <= nyq; ++k) {
        node_quantic& q = definicionsdeldispositiu1.mquan(i, k);
        q.xq = (10.0 * i - 20) * nm;
        q.zq = nyq > 0 ? 10 * nm * k : 10 * nm;
        q.cela_x = cela_x[i];
        q.cela_z = nyq > 0 ? k : 1;
      }
  }
};

TEST_F(ParticleMeshSteps, ClassicalLineWithoutSemiconductor) {
  flags.flag_particles = 1;
  varsimul_clasica.jmin_act = 0;  // a wall row
  traduccio_variables_particules();
  EXPECT_EQ(test::reported_code(), 9004);
  // The mesh is built all the same.
  EXPECT_EQ(parameters.tpv(2, 1, 1), 2);
}

// Neither kind of particle: the bounds stay as they were, the arrays are
// allocated with them and left empty, and the step reports 9004.
TEST_F(ParticleMeshSteps, NoParticles) {
  malles.nxp = 5;
  malles.nzp = 7;
  traduccio_variables_particules();
  EXPECT_EQ(test::buffer_text(), test::expected_text(9004));
  EXPECT_EQ(malles.nxp, 5);
  EXPECT_EQ(parameters.cxp.ubound(), 6);
  EXPECT_EQ(parameters.tpv.ubound(3), 7);
  EXPECT_EQ(parameters.cxp(1), 0.0);
  EXPECT_EQ(varsimul_clasica.ixp_min, 6);
  EXPECT_EQ(varsimul_clasica.ixp_max, -1);
}

TEST_F(ParticleMeshSteps, SchroedingerGrid) {
  flags.flag_quantic = 1;
  grid(0);
  traduccio_variables_particules();
  ASSERT_TRUE(blank()) << buffer();
  const auto& p = parameters;
  EXPECT_EQ(malles.nxp, 7);
  EXPECT_EQ(malles.nzp, 3);
  for (int i = 0; i <= 7; ++i) {
    EXPECT_DOUBLE_EQ(p.cxp(i), (10.0 * i - 20) * nm) << i;
    EXPECT_EQ(p.dxp(i), 10 * nm) << i;
  }
  EXPECT_DOUBLE_EQ(p.cxp(8), 60 * nm);
  EXPECT_NEAR(p.czp(4), 40 * nm, tol);
  EXPECT_NEAR(p.cyp(4), 40 * nm, tol);
  // The lead nodes carry the volumes of the end columns.
  EXPECT_EQ(p.tpv(0, 1, 1), 1);
  EXPECT_EQ(p.tpv(2, 2, 2), 1);
  EXPECT_EQ(p.tpv(4, 1, 1), 2);
  EXPECT_EQ(p.tpv(7, 1, 1), 3);
  EXPECT_EQ(p.tpv(4, 0, 1), 4);  // WALL_YLO beside the channel node
  EXPECT_EQ(varsimul_clasica.ixp_min, 3);
  EXPECT_EQ(varsimul_clasica.ixp_max, 5);
}

TEST_F(ParticleMeshSteps, DiracGrid) {
  flags.flag_quantic = 2;
  grid(3);
  traduccio_variables_particules();
  ASSERT_TRUE(blank()) << buffer();
  const auto& p = parameters;
  EXPECT_EQ(malles.nxp, 7);
  EXPECT_EQ(malles.nzp, 3);
  for (int k = 0; k <= 3; ++k) {
    EXPECT_DOUBLE_EQ(p.czp(k), 10 * nm * k) << k;
    EXPECT_EQ(p.dzp(k), 10 * nm) << k;
  }
  EXPECT_DOUBLE_EQ(p.czp(4), 40 * nm);
  EXPECT_EQ(p.tpv(4, 1, 0), 6);  // WALL_ZLO under the channel
  EXPECT_EQ(p.tpv(4, 1, 2), 2);
  EXPECT_EQ(p.tpv(7, 1, 3), 3);  // DRAIN
  EXPECT_EQ(varsimul_clasica.ixp_min, 3);
  EXPECT_EQ(varsimul_clasica.ixp_max, 5);

  // The Dirac range scans every row of the grid: the classical layer index
  // plays no part.
  varsimul_clasica.kmin_act = 0;
  traduccio_variables_particules();
  EXPECT_TRUE(blank()) << buffer();
  EXPECT_EQ(varsimul_clasica.ixp_min, 3);
}

// With classical particles on as well, a Dirac mesh is scanned on the row of
// the classical layer kmin_act; a grid with fewer rows has no such row: the
// design is refused instead of reading past the mesh.
TEST_F(ParticleMeshSteps, DiracWithClassicalParticlesOutsideTheGrid) {
  flags.flag_quantic = 2;
  flags.flag_particles = 1;
  grid(0);
  traduccio_variables_particules();
  EXPECT_EQ(malles.nzp, 0);
  EXPECT_EQ(test::reported_code(), 9004);

  varsimul_error.missatge_error.blank();
  grid(3);
  traduccio_variables_particules();
  EXPECT_TRUE(blank()) << buffer();
  EXPECT_EQ(varsimul_clasica.ixp_min, 3);
}

TEST_F(ParticleMeshSteps, QuantumSchemeWithoutItsGrid) {
  flags.flag_quantic = 1;
  malles.nxq = 7;
  traduccio_variables_particules();
  EXPECT_EQ(test::reported_code(), 9004);
}

}  // namespace
}  // namespace kestran
