#include "electrostatics/perfil_potencial.hpp"

#include <gtest/gtest.h>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "fixtures/poisson_mesh.hpp"

namespace kestran {
namespace {

// A mesh of 5 x 3 x 3 cells; each cell holds 4 quantum-grid intervals along x
// and 2 along z. The transport line is (jmin_act, kmin_act) = (1, 1).
class Profile : public ::testing::Test {
 protected:
  static constexpr int32_t kNx = 4, kNz = 2, kQx = 4, kQz = 2;
  void SetUp() override {
    reset_blocks();
    test::MeshSpec m;
    m.dx = test::uniform(kNx + 1, 1e-9);
    m.dy = test::uniform(3, 1e-9);
    m.dz = test::uniform(kNz + 1, 1e-9);
    test::build_mesh(m);
    test::allocate_poisson_arrays(2);
    malles.nmax_particules = 2;
    malles.nxq = kQx * (kNx + 1);
    malles.nyq = kQz * (kNz + 1);
    auto& vc = varsimul_clasica;
    vc.jmin_act = vc.kmin_act = 1;
    vc.kmax_act = kNz;
    auto& malla = definicionsdeldispositiu1.malla;
    for (int32_t i = 0; i <= kNx; ++i)
      for (int32_t j = 0; j <= 2; ++j)
        for (int32_t c = 0; c <= kNz; ++c) {
          malla(i, j, c).iq_ini = kQx * i;
          malla(i, j, c).iq_fi = kQx * (i + 1);
          malla(i, j, c).jq_ini = kQz * c;
          malla(i, j, c).jq_fi = kQz * (c + 1);
        }
    auto& mq = definicionsdeldispositiu1.mquan;
    ASSERT_EQ(mq.allocate(0, malles.nxq, 0, malles.nyq), 0);
    for (int32_t q = 0; q <= malles.nxq; ++q)
      for (int32_t r = 0; r <= malles.nyq; ++r) mq(q, r).energia_banda = 0.01 * q + 0.001 * r;
    auto& pq = particulasquantiques;
    ASSERT_EQ(pq.enepot.allocate(0, 2, 0, malles.nxq, 0, malles.nyq), 0);
    ASSERT_EQ(pq.enepot_mig.allocate(0, malles.nxq, 0, malles.nyq), 0);
    ASSERT_EQ(definicionsdeldispositiu2.pb.allocate(0, 2), 0);
    for (int p = 0; p <= 2; ++p) {
      definicionsdeldispositiu2.pb(p).iy = 2;
      definicionsdeldispositiu2.pb(p).iz = 1;
    }
    flags.flag_quantic = 1;
  }
  void TearDown() override { reset_blocks(); }

  void potential(int32_t s, double (*f)(int32_t, int32_t, int32_t)) {
    for (int32_t i = 0; i <= malles.nx + 1; ++i)
      for (int32_t j = 0; j <= malles.ny + 1; ++j)
        for (int32_t k = 0; k <= malles.nz + 1; ++k) xarxa1.volt(s, i, j, k) = f(i, j, k);
  }
  double band(int32_t q, int32_t r = 0) const { return 0.01 * q + 0.001 * r; }
};

TEST_F(Profile, FlatPotentialShiftsTheBand) {
  potential(0, [](int32_t, int32_t, int32_t) { return 0.35; });
  calcul_energiapotencial_x_mig(1);
  for (int32_t q = 0; q <= malles.nxq; ++q) EXPECT_NEAR(particulasquantiques.enepot(1, q, 0), band(q) - 0.35, 1e-15);
}

TEST_F(Profile, LinearPotentialIsInterpolatedOnTheParticlesRow) {
  // 0.2 V per node along x on the row (2, 1); other rows hold nonsense.
  potential(0, [](int32_t i, int32_t j, int32_t k) { return j == 2 && k == 1 ? 0.2 * i : 50.0; });
  calcul_energiapotencial_x_mig(1);
  const auto& e = particulasquantiques.enepot;
  for (int32_t q = 0; q <= kQx * kNx; ++q) EXPECT_NEAR(e(1, q, 0) - band(q), -0.05 * q, 1e-12) << q;
  // The last cell has no node beyond it: constant at -V(nxmax).
  for (int32_t q = kQx * kNx; q <= malles.nxq; ++q) EXPECT_NEAR(e(1, q, 0) - band(q), -0.2 * kNx, 1e-12) << q;
}

TEST_F(Profile, PerElectronModeUsesTheParticlesOwnSet) {
  flags.flag_potencial_electro = 1;
  potential(0, [](int32_t, int32_t, int32_t) { return 1.0; });
  potential(2, [](int32_t, int32_t, int32_t) { return 0.25; });
  calcul_energiapotencial_x_mig(2);
  EXPECT_NEAR(particulasquantiques.enepot(2, 3, 0), band(3) - 0.25, 1e-15);
}

TEST_F(Profile, AveragingStartsAtItsPoissonStep) {
  flags_grafiques.flag_mig_transmissio = 1;
  malles.npas_potmig = 5;
  // The scattering-state table of each sample: uniform mass, two states a side.
  const double mass = 0.067 * 9.109e-31;
  auto& d1 = definicionsdeldispositiu1;
  for (int32_t q = 0; q <= malles.nxq; ++q) d1.mquan(q, 0).massa = mass;
  ASSERT_EQ(d1.mate.allocate(0, 1), 0);
  d1.mate(1).mass_x(1) = mass;
  ASSERT_EQ(definicionsdeldispositiu2.reservoir.allocate(1, 1), 0);
  definicionsdeldispositiu2.reservoir(1).material = 1;
  varsimul_bucle.ires_font = 1;
  flags.nk_sup_min = flags.nk_sup_max = 2;
  contact.dxscho = 1e-9;
  auto& es = extres_superposicio;
  ASSERT_EQ(es.phy.allocate(0, malles.nxq, -2, 2), 0);
  ASSERT_EQ(es.coef_tran.allocate(-2, 2), 0);
  ASSERT_EQ(es.coef_tran_mig.allocate(-2, 2), 0);
  es.dk_superposicio = 2e7;
  potential(0, [](int32_t, int32_t, int32_t) { return 0.1; });
  testing::internal::CaptureStdout();
  varsimul_clasica2.ipas_poisson = 4;
  varsimul_clasica2.ipas = 100;  // the time-step counter plays no part
  calcul_energiapotencial_x_mig(1);
  EXPECT_EQ(varsimul_clasica2.nmitja_trans, 0);
  EXPECT_EQ(particulasquantiques.enepot_mig(3, 0), 0.0);
  varsimul_clasica2.ipas_poisson = 5;
  calcul_energiapotencial_x_mig(1);
  calcul_energiapotencial_x_mig(1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(varsimul_clasica2.nmitja_trans, 2);
  EXPECT_NEAR(particulasquantiques.enepot_mig(3, 0), 2 * (band(3) - 0.1), 1e-15);
  // Each sample adds the table it built. The band rises by 0.2 eV to the
  // right: the states of both sides lie above the higher lead, so every one
  // passes in part and the step reflects the rest.
  for (int32_t j : {-2, -1, 1, 2}) {
    EXPECT_GT(es.coef_tran(j), 0.0) << j;
    EXPECT_LT(es.coef_tran(j), 1.0) << j;
    EXPECT_DOUBLE_EQ(es.coef_tran_mig(j), 2 * es.coef_tran(j)) << j;
  }
}

TEST_F(Profile, DiracProfileIsConstantAlongZInTheLastZCell) {
  flags.flag_quantic = 2;
  // Rises by 0.1 V per node along x and by 0.3 V per node along z.
  potential(0, [](int32_t i, int32_t, int32_t k) { return 0.1 * i + 0.3 * k; });
  calcul_energiapotencial_x_mig(1);
  const auto& e = particulasquantiques.enepot;
  // Inside cell (1, c = 1): both slopes.
  for (int32_t q = kQx; q <= 2 * kQx; ++q)
    for (int32_t r = kQz; r < 2 * kQz; ++r)
      EXPECT_NEAR(e(1, q, r) - band(q, r), -(0.1 + 0.1 * (q - kQx) / kQx) - (0.3 + 0.3 * (r - kQz) / kQz), 1e-12);
  // The last z cell (c = nzmax): no slope along z.
  for (int32_t r = kQz * kNz; r <= malles.nyq; ++r)
    EXPECT_NEAR(e(1, kQx, r) - band(kQx, r), -(0.1 + 0.3 * kNz), 1e-12) << r;
}

}  // namespace
}  // namespace kestran
