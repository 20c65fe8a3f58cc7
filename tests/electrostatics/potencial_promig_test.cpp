#include "electrostatics/potencial_promig.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/blocks.hpp"
#include "fixtures/poisson_mesh.hpp"

namespace kestran {
namespace {

// A 6 x 5 x 5 bar with contact cells at both x ends: the unknowns are the
// interior nodes without a contact cell; the contact and outer nodes are not.
class TimeAverages : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_blocks();
    test::MeshSpec m;
    m.dx = test::uniform(6, h), m.dy = test::uniform(5, h), m.dz = test::uniform(5, h);
    m.type = test::bar(5, 4, 4);
    test::build_mesh(m);
    test::allocate_poisson_arrays(kSlots);
    const int32_t nx = malles.nx, ny = malles.ny, nz = malles.nz;
    auto& x1 = xarxa1;
    for (DArray3* a : {&x1.potencialpromigx, &x1.campexpromig, &x1.campezpromig, &x1.carregapromig,
                       &x1.carregapromigelect, &power.powercinepromig, &power.epcine, &power.epcineold,
                       &power.powerquanpromig, &power.epquan, &power.epquanold})
      ASSERT_EQ(a->allocate(0, nx, 0, ny, 0, nz), 0);
    ASSERT_EQ(antisimetria.llista_par.allocate(1, kSlots), 0);
    malles.npassos_dt = 4;
    contact.dtscho = 2.5e-16;
    varsimul_clasica2.ipas = 8;
  }
  void TearDown() override { reset_blocks(); }

  // volt(s) = v0 + a x + b y + c z at every node; n(s) = w at every cell.
  static void set(int32_t s, double v0, double a, double b, double c, double w) {
    for (int32_t i = 0; i <= malles.nx + 1; ++i)
      for (int32_t j = 0; j <= malles.ny + 1; ++j)
        for (int32_t k = 0; k <= malles.nz + 1; ++k) {
          xarxa1.volt(s, i, j, k) = v0 + a * parameters.cx(i) + b * parameters.cy(j) + c * parameters.cz(k);
          xarxa1.nelectrons(s, i, j, k) = w;
        }
  }
  static bool unknown(int32_t i, int32_t j, int32_t k) {
    const int32_t n = xarxa2.indmalla(i, j, k);
    return n >= 1 && n <= xarxa2.intern3_fins;
  }
  template <class F>
  static void each_cell(F f) {
    for (int32_t i = 0; i <= malles.nx; ++i)
      for (int32_t j = 0; j <= malles.ny; ++j)
        for (int32_t k = 0; k <= malles.nz; ++k) f(i, j, k);
  }
  static constexpr double h = 1e-9;
  static constexpr int32_t kSlots = 4;
};

// Samples of a field constant in time average to it at every unknown node;
// the other nodes are never touched, and the y component is not kept.
TEST_F(TimeAverages, ConstantFieldAveragesToItselfAtUnknownNodesOnly) {
  ASSERT_GT(xarxa2.intern3_fins, 0);
  set(0, 0.7, 2e7, -5e6, 3e6, 1.5);
  for (int step = 0; step < 3; ++step) potencialpromigxcomu();
  const int32_t n = varsimul_clasica2.nmitja;
  ASSERT_EQ(n, 3);
  const auto& x1 = xarxa1;
  int32_t seen = 0;
  each_cell([&](int32_t i, int32_t j, int32_t k) {
    SCOPED_TRACE(std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(k));
    if (unknown(i, j, k)) {
      ++seen;
      EXPECT_NEAR(x1.potencialpromigx(i, j, k) / n, x1.volt(0, i, j, k), 1e-12);
      EXPECT_NEAR(x1.campexpromig(i, j, k) / n, -2e7, 1e-6 * 2e7);
      EXPECT_NEAR(x1.campezpromig(i, j, k) / n, -3e6, 1e-6 * 3e6);
      EXPECT_EQ(x1.carregapromig(i, j, k) / n, 1.5);
    } else {
      EXPECT_EQ(x1.potencialpromigx(i, j, k), 0.0);
      EXPECT_EQ(x1.campexpromig(i, j, k), 0.0);
      EXPECT_EQ(x1.campezpromig(i, j, k), 0.0);
      EXPECT_EQ(x1.carregapromig(i, j, k), 0.0);
    }
    EXPECT_EQ(x1.carregapromigelect(i, j, k), 0.0);
  });
  EXPECT_EQ(seen, xarxa2.intern3_fins);
}

// The averages start at time step npas_mig, in both variants.
TEST_F(TimeAverages, SamplingStartsAtTheAveragingStep) {
  struct Row {
    int32_t npas_mig, ipas;
    bool samples;
  } rows[] = {{40, 39, false}, {40, 40, true}, {40, 41, true}, {0, 1, true}, {1, 1, true}};
  set(0, 0.25, 0, 0, 0, 0);
  set(2, 0.5, 0, 0, 0, 0);
  antisimetria.nactives = 1;
  antisimetria.llista_par(1) = 2;
  const int32_t node = xarxa2.intern1_desde;
  const int32_t i = xarxa2.indxm(node), j = xarxa2.indym(node), k = xarxa2.indzm(node);
  for (const Row& r : rows)
    for (bool electro : {false, true}) {
      SCOPED_TRACE(std::to_string(r.npas_mig) + " " + std::to_string(r.ipas) + (electro ? " per electron" : ""));
      xarxa1.potencialpromigx.fill(0.0);
      varsimul_clasica2.nmitja = 0;
      malles.npas_mig = r.npas_mig;
      varsimul_clasica2.ipas = r.ipas;
      electro ? potencialpromigxelectro() : potencialpromigxcomu();
      EXPECT_EQ(varsimul_clasica2.nmitja, r.samples ? 1 : 0);
      EXPECT_EQ(xarxa1.potencialpromigx(i, j, k), r.samples ? (electro ? 0.5 : 0.25) : 0.0);
    }
}

// Per-electron mode: one sample per listed particle, each with its own
// potential and field, plus the charge of the other electrons.
TEST_F(TimeAverages, PerElectronModeSamplesEveryListedParticle) {
  set(0, 0.0, 0, 0, 0, 3.0);
  set(1, 0.1, 1e7, 0, 0, 1.0);
  set(3, 0.2, 2e7, 0, 0, 0.5);
  set(4, 0.3, 3e7, 0, 0, 0.0);
  auto& a = antisimetria;
  // No listed particle: nothing at all.
  potencialpromigxelectro();
  EXPECT_EQ(varsimul_clasica2.nmitja, 0);
  a.nactives = 3;
  a.llista_par(1) = 3, a.llista_par(2) = 1, a.llista_par(3) = 4;
  potencialpromigxelectro();
  potencialpromigxelectro();
  EXPECT_EQ(varsimul_clasica2.nmitja, 6);
  const auto& x1 = xarxa1;
  each_cell([&](int32_t i, int32_t j, int32_t k) {
    if (!unknown(i, j, k)) return;
    SCOPED_TRACE(std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(k));
    const double v = (x1.volt(1, i, j, k) + x1.volt(3, i, j, k) + x1.volt(4, i, j, k)) * 2;
    EXPECT_NEAR(x1.potencialpromigx(i, j, k), v, 1e-12);
    EXPECT_NEAR(x1.campexpromig(i, j, k) / 6, -2e7, 1e-6 * 2e7);
    EXPECT_EQ(x1.carregapromig(i, j, k), 6 * 3.0);
    EXPECT_EQ(x1.carregapromigelect(i, j, k), 2 * ((3.0 - 1.0) + (3.0 - 0.5) + (3.0 - 0.0)));
  });
}

// The power maps: the change of the cells' energies over the Poisson step per
// second, the quantum one only with Schroedinger packets.
TEST_F(TimeAverages, PowerFollowsTheFlags) {
  struct Row {
    int32_t flag_power, flag_quantic;
    bool cine, quan;
  } rows[] = {{0, 0, false, false}, {0, 1, false, false}, {1, 0, true, false},
              {1, 1, true, true},   {1, 2, true, false}};
  const double tp = 4 * 2.5e-16;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.flag_power) + " " + std::to_string(r.flag_quantic));
    for (DArray3* a : {&power.powercinepromig, &power.powerquanpromig}) a->fill(0.0);
    power.epcine.fill(5e-20), power.epcineold.fill(2e-20);
    power.epquan.fill(1e-21), power.epquanold.fill(4e-21);
    flags.flag_power = r.flag_power;
    flags.flag_quantic = r.flag_quantic;
    potencialpromigxcomu();
    each_cell([&](int32_t i, int32_t j, int32_t k) {
      const bool u = unknown(i, j, k);
      EXPECT_NEAR(power.powercinepromig(i, j, k), u && r.cine ? 3e-20 / tp : 0.0, 1e-9 * 3e-20 / tp);
      EXPECT_NEAR(power.powerquanpromig(i, j, k), u && r.quan ? -3e-21 / tp : 0.0, 1e-9 * 3e-21 / tp);
    });
  }
}

}  // namespace
}  // namespace kestran
