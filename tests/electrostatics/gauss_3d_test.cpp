#include "electrostatics/gauss_3D.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "electrostatics/gauss_LU.hpp"
#include "fixtures/poisson_mesh.hpp"

namespace kestran {
namespace {

using test::bar;
using test::build_mesh;
using test::MeshSpec;

constexpr double kEps0 = 8.854e-12;  // F/m

class PotentialSolve : public ::testing::Test {
 protected:
  void SetUp() override { reset_blocks(); }
  void TearDown() override { reset_blocks(); }

  // Bar of nxmax x 4 x 3 cells with non-uniform spacing along x; contacts at
  // nodes i = 1 and i = nxmax.
  void build_bar(int32_t nxmax, std::function<double(int32_t, int32_t, int32_t)> eps, int32_t nelec_dim = 0) {
    MeshSpec m;
    for (int32_t i = 0; i <= nxmax; ++i) m.dx.push_back(1e-9 * (1.0 + 0.25 * (i % 3)));
    m.dy = {2e-9, 1e-9, 3e-9, 1.5e-9, 2e-9};
    m.dz = {1e-9, 2e-9, 1e-9, 1e-9};
    m.type = bar(nxmax, 4, 3);
    m.eps = std::move(eps);
    build_mesh(m);
    test::allocate_poisson_arrays(nelec_dim);
    lu_sist();
    nxmax_ = nxmax;
  }

  double x(int32_t i) const { return parameters.cx(i); }

  // Both contacts of set s: the low-x one at v1, the high-x one at v2.
  void contacts(int32_t s, double v1, double v2) {
    test::set_contact_volt(s, [&](int32_t i, int32_t, int32_t) { return i == 1 ? v1 : v2; });
  }

  void uniform_doping(double rho) {
    for (int32_t i = 0; i <= varpoisson.nxmax; ++i)
      for (int32_t j = 0; j <= varpoisson.nymax; ++j)
        for (int32_t k = 0; k <= varpoisson.nzmax; ++k)
          xarxa1.qffixamalla(i, j, k) = rho * parameters.dx(i) * parameters.dy(j) * parameters.dz(k);
  }

  std::vector<double> potential(int32_t s) {
    std::vector<double> v;
    for (int32_t n = 1; n <= xarxa2.intern3_fins; ++n)
      v.push_back(xarxa1.volt(s, xarxa2.indxm(n), xarxa2.indym(n), xarxa2.indzm(n)));
    return v;
  }
  std::vector<double> reference_rhs(int32_t s) {
    const double* p = &varpoisson2.terme_indep_old(s, 1);
    return std::vector<double>(p, p + xarxa2.intern3_fins);
  }

  int32_t nxmax_ = 0;
};

TEST_F(PotentialSolve, LaplaceBetweenTwoContactsIsLinear) {
  // Permittivity layered across the bar only: the field stays uniform along x.
  build_bar(10, [](int32_t, int32_t j, int32_t k) { return 1.0 + 3.0 * j + 0.5 * k; });
  const double v0 = 1.5;
  contacts(-1, 0.0, v0);
  gauss3dinicial(-1);
  const double x1 = x(1), x2 = x(nxmax_);
  ASSERT_GT(xarxa2.intern3_fins, 0);
  for (int32_t n = 1; n <= xarxa2.intern3_fins; ++n) {
    const int32_t i = xarxa2.indxm(n), j = xarxa2.indym(n), k = xarxa2.indzm(n);
    EXPECT_NEAR(xarxa1.volt(-1, i, j, k), v0 * (x(i) - x1) / (x2 - x1), 1e-6 * v0) << i << " " << j << " " << k;
  }
}

TEST_F(PotentialSolve, UniformlyDopedSlabIsTheExactParabola) {
  const double epsr = 11.7, rho = 1.6e5;  // C/m^3
  // The outer y/z layers are air but carry the same permittivity and doping.
  build_bar(12, [=](int32_t, int32_t, int32_t) { return epsr; });
  uniform_doping(rho);
  contacts(-1, 0.0, 0.0);
  gauss3dinicial(-1);
  const double x1 = x(1), x2 = x(nxmax_);
  const double peak = rho / (2 * kEps0 * epsr) * (x2 - x1) * (x2 - x1) / 4;
  for (int32_t n = 1; n <= xarxa2.intern3_fins; ++n) {
    const int32_t i = xarxa2.indxm(n), j = xarxa2.indym(n), k = xarxa2.indzm(n);
    const double expected = rho / (2 * kEps0 * epsr) * (x(i) - x1) * (x2 - x(i));
    EXPECT_NEAR(xarxa1.volt(-1, i, j, k), expected, 1e-5 * peak) << i << " " << j << " " << k;
  }
}

TEST_F(PotentialSolve, TwoDielectricCapacitorSplitsTheVoltage) {
  const double e1 = 3.9, e2 = 11.7;
  const int32_t a = 4;  // cells 1..4 hold e1, cells 5..nxmax-1 hold e2
  build_bar(11, [=](int32_t i, int32_t, int32_t) { return i <= a ? e1 : e2; });
  const double v0 = 2.0;
  contacts(-1, 0.0, v0);
  gauss3dinicial(-1);
  const double d1 = x(a + 1) - x(1), d2 = x(nxmax_) - x(a + 1);
  const double expected = v0 * (d1 / e1) / (d1 / e1 + d2 / e2);
  for (int32_t j = 1; j <= varpoisson.nymax; ++j)
    for (int32_t k = 1; k <= varpoisson.nzmax; ++k) EXPECT_NEAR(xarxa1.volt(-1, a + 1, j, k), expected, 1e-6 * v0);
}

TEST_F(PotentialSolve, ClosedBoxAroundOneContactSitsAtTheContactPotential) {
  // Air on all six sides, including the nodes on the x faces that also lie on a
  // y or z face: zero flux everywhere, so no charge means one potential.
  MeshSpec m;
  m.dx = {1e-9, 2e-9, 1e-9, 1.5e-9, 1e-9, 1e-9};
  m.dy = m.dz = {1e-9, 1e-9, 2e-9, 1e-9, 1e-9, 1e-9};
  m.type = [](int32_t i, int32_t j, int32_t k) {
    if (i == 0 || i == 5 || j == 0 || j == 5 || k == 0 || k == 5) return int32_t(test::kAir);
    if (i == 2 && j == 2 && k == 2) return int32_t(test::kMetal);
    return int32_t(test::kSemi);
  };
  build_mesh(m);
  test::allocate_poisson_arrays();
  const PoissonMatrix a = assemble_poisson();
  EXPECT_TRUE(a.symmetric());
  EXPECT_EQ(xarxa2.intern3_fins, 125 - 8);
  lu_sist();
  test::set_contact_volt(-1, [](int32_t, int32_t, int32_t) { return 0.7; });
  gauss3dinicial(-1);
  for (double v : potential(-1)) EXPECT_NEAR(v, 0.7, 1e-6);
}

class IncrementalSolve : public PotentialSolve {
 protected:
  void SetUp() override {
    PotentialSolve::SetUp();
    build_bar(10, [](int32_t i, int32_t j, int32_t) { return 11.7 + (i > 5 ? 1.0 : 0.0) + 0.1 * j; }, 2);
    uniform_doping(1.6e5);
    flags.flag_poisson_pas = 1;
    varsimul_clasica2.ipas = 1;
    contacts(-1, 0.0, 0.5);
    contacts(0, 0.0, 0.5);
  }
  void add_electrons(int32_t s, int32_t i, int32_t j, int32_t k, double n) { xarxa1.nelectrons(s, i, j, k) += n; }
};

TEST_F(IncrementalSolve, AfterChargeAndContactChangesMatchesAFullSolve) {
  gauss3dinicial(0);
  std::mt19937 gen(12345);
  std::uniform_int_distribution<int32_t> ci(1, 9), cj(1, 3), ck(1, 2);
  std::uniform_real_distribution<double> w(0.1, 2.0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int e = 0; e < 20; ++e) add_electrons(0, ci(gen), cj(gen), ck(gen), w(gen) * 100);
    contacts(0, 0.0, 0.5 + 0.1 * (round + 1));
    gauss3d(0);
    const std::vector<double> incremental = potential(0);
    const std::vector<double> rhs = reference_rhs(0);
    gauss3dinicial(0);
    const std::vector<double> full = potential(0);
    double big = 0;
    for (double v : full) big = std::max(big, std::fabs(v));
    for (size_t t = 0; t < full.size(); ++t) ASSERT_NEAR(incremental[t], full[t], 1e-6 * big) << t;
    EXPECT_EQ(rhs, reference_rhs(0));  // the same right-hand side, bit for bit
  }
}

TEST_F(IncrementalSolve, NothingChangedLeavesEverythingBitIdentical) {
  add_electrons(0, 4, 2, 1, 3.0);
  gauss3dinicial(0);
  const std::vector<double> v_full = potential(0), r_full = reference_rhs(0);
  gauss3d(0);  // right after the full solve: nothing differs
  EXPECT_EQ(potential(0), v_full);
  EXPECT_EQ(reference_rhs(0), r_full);

  add_electrons(0, 6, 3, 2, 1.0);
  gauss3d(0);
  const std::vector<double> v1 = potential(0), r1 = reference_rhs(0);
  EXPECT_NE(v1, v_full);
  gauss3d(0);  // a second call with nothing changed in between
  EXPECT_EQ(potential(0), v1);
  EXPECT_EQ(reference_rhs(0), r1);
}

TEST_F(IncrementalSolve, FrozenPotentialTouchesNothingAfterTheFirstStep) {
  gauss3dinicial(0);
  flags.flag_poisson_pas = 0;
  varsimul_clasica2.ipas = 2;
  xarxa1.qftmalla.fill(7.0);
  const std::vector<double> v = potential(0), r = reference_rhs(0);
  add_electrons(0, 4, 2, 1, 5.0);
  contacts(0, 0.0, 1.0);
  gauss3d(0);
  EXPECT_EQ(potential(0), v);
  EXPECT_EQ(reference_rhs(0), r);
  for (size_t t = 0; t < xarxa1.qftmalla.size(); ++t) ASSERT_EQ(xarxa1.qftmalla.data()[t], 7.0);
  // During the first time step it still acts.
  varsimul_clasica2.ipas = 1;
  gauss3d(0);
  EXPECT_NE(potential(0), v);
}

// Per-step solve off, past the first time step: the electrons' charge stays
// that of the first step, but new contact values are solved, in the fixed
// charge's set, in set 0 and in a listed particle's own set.
TEST_F(IncrementalSolve, FrozenChargeStillFollowsTheContacts) {
  flags.flag_poisson_pas = 0;
  flags.flag_potencial_electro = 1;
  ASSERT_EQ(antisimetria.llista_par.allocate(1, 2), 0);
  antisimetria.nactives = 1;
  antisimetria.llista_par(1) = 1;
  gauss3dinicial(-1);
  gauss3dinicial(0);  // the set-up: electrons left out
  // Electron 1 is created with a copy of set 0, then the first time step takes the electrons in.
  auto& v = xarxa1.volt;
  for (int32_t i = 0; i <= varpoisson.nxmax + 1; ++i)
    for (int32_t j = 0; j <= varpoisson.nymax + 1; ++j)
      for (int32_t k = 0; k <= varpoisson.nzmax + 1; ++k) v(1, i, j, k) = v(0, i, j, k);
  for (int32_t n = 1; n <= xarxa2.intern3_fins; ++n) varpoisson2.terme_indep_old(1, n) = varpoisson2.terme_indep_old(0, n);
  add_electrons(0, 4, 2, 1, 40.0);
  add_electrons(0, 7, 1, 2, 25.0);
  add_electrons(1, 7, 1, 2, 25.0);  // electron 1's own charge
  gauss3d(0);
  gauss3d(1);
  const std::vector<double> first_step(xarxa1.nelectrons.data(), xarxa1.nelectrons.data() + xarxa1.nelectrons.size());

  varsimul_clasica2.ipas = 2;
  add_electrons(0, 2, 3, 1, 60.0);  // charge the frozen potential must not see
  add_electrons(1, 2, 3, 1, 60.0);
  for (int32_t s = -1; s <= 1; ++s) contacts(s, 0.2, 1.3);
  for (int32_t s = -1; s <= 1; ++s) gauss3d(s);
  std::vector<std::vector<double>> got;
  for (int32_t s = -1; s <= 1; ++s) got.push_back(potential(s));

  // Full solves of the first step's charge with the new contact values.
  std::copy(first_step.begin(), first_step.end(), xarxa1.nelectrons.data());
  flags.flag_poisson_pas = 1;
  for (int32_t s = -1; s <= 1; ++s) {
    SCOPED_TRACE(s);
    gauss3dinicial(s);
    const std::vector<double> full = potential(s);
    double big = 0;
    for (double x : full) big = std::max(big, std::fabs(x));
    for (size_t t = 0; t < full.size(); ++t) ASSERT_NEAR(got[size_t(s + 1)][t], full[t], 1e-6 * big) << t;
  }
  EXPECT_NE(got[1], got[2]);  // electron 1 does not see its own charge
}

TEST_F(IncrementalSolve, FullSolveOfSetZeroLeavesElectronsOutWhenFrozen) {
  add_electrons(0, 4, 2, 1, 50.0);
  gauss3dinicial(-1);
  flags.flag_poisson_pas = 0;
  gauss3dinicial(0);
  EXPECT_EQ(potential(0), potential(-1));
  flags.flag_poisson_pas = 1;
  gauss3dinicial(0);
  EXPECT_NE(potential(0), potential(-1));
}

TEST_F(IncrementalSolve, OneElectronRaisesTheRightHandSideOfItsEightCorners) {
  gauss3dinicial(0);
  const std::vector<double> before = reference_rhs(0), v_before = potential(0);
  const int32_t i = 5, j = 2, k = 1;
  add_electrons(0, i, j, k, 1.0);
  gauss3d(0);
  const std::vector<double> after = reference_rhs(0);
  std::set<int32_t> changed, corners;
  for (int32_t n = 1; n <= xarxa2.intern3_fins; ++n)
    if (after[size_t(n - 1)] != before[size_t(n - 1)]) changed.insert(n);
  for (int32_t a = i; a <= i + 1; ++a)
    for (int32_t b = j; b <= j + 1; ++b)
      for (int32_t c = k; c <= k + 1; ++c) corners.insert(xarxa2.indmalla(a, b, c));
  EXPECT_EQ(changed, corners);
  const double step = 1.6e-19 / 2 / kEps0;
  for (int32_t n : corners) {
    EXPECT_NEAR(varpoisson2.terme_indep(n), step, 1e-6 * step);
    EXPECT_LT(potential(0)[size_t(n - 1)], v_before[size_t(n - 1)]);
  }
}

TEST_F(IncrementalSolve, ContactChangeListsOnlyTheNodesNextToIt) {
  gauss3dinicial(0);
  const std::vector<double> before = reference_rhs(0), v_before = potential(0);
  const double dv = 0.25;
  contacts(0, 0.0, 0.5 + dv);
  gauss3d(0);
  const std::vector<double> after = reference_rhs(0), v_after = potential(0);
  for (int32_t n = 1; n <= xarxa2.intern3_fins; ++n) {
    const int32_t i = xarxa2.indxm(n);
    EXPECT_EQ(after[size_t(n - 1)] != before[size_t(n - 1)], i == nxmax_ - 1) << n;
    // The change is the Laplace solution of the step: between 0 and dv inside.
    const double moved = v_after[size_t(n - 1)] - v_before[size_t(n - 1)];
    EXPECT_GT(moved, 0.0);
    EXPECT_LT(moved, dv);
  }
}

TEST_F(IncrementalSolve, LoneElectronSeesOnlyTheFixedCharge) {
  // Per-electron mode: electron 1 is the only electron in the device.
  add_electrons(0, 4, 2, 1, 1.0);
  add_electrons(1, 4, 2, 1, 1.0);
  contacts(1, 0.0, 0.5);
  gauss3dinicial(-1);
  gauss3d(1);  // set 1 starts from zero potential and zero reference: consistent
  const std::vector<double> v1 = potential(1), vm1 = potential(-1);
  for (size_t t = 0; t < v1.size(); ++t) EXPECT_NEAR(v1[t], vm1[t], 1e-12 * std::fabs(vm1[t]) + 1e-15) << t;
  gauss3d(0);
  EXPECT_NE(potential(0), vm1);
}

}  // namespace
}  // namespace kestran
