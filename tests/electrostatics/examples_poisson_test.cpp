// The Poisson core on the meshes the design check builds from the shipped
// example projects: the inverse and the full solves, checked against the
// discrete Gauss law, the fixed contact values, the maximum principle and the
// mirror symmetries of the designs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "check/memoria.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/reset.hpp"
#include "common/constants.hpp"
#include "common/stop.hpp"
#include "driver/lectura.hpp"
#include "electrostatics/gauss_3D.hpp"
#include "electrostatics/gauss_LU.hpp"
#include "electrostatics/poisson_sparse.hpp"
#include "fixtures/gauss_law.hpp"
#include "fixtures/poisson_mesh.hpp"

namespace kestran {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kContact = 5;
constexpr int32_t kFixedCharge = -1;  // set -1: the charge of the doping only
constexpr int32_t kAllCharges = 0;    // set 0: no electrons yet, so the same charge

const char* const kExamples[] = {"barrier_schrodinger", "diode_gaas", "diode_gaas_scattering",
                                 "diode_si_scattering", "graphene_dirac"};

class ExamplePoisson : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    reset_blocks();
    char tmpl[] = "/tmp/kestran_expoisson_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    reset_blocks();
    fs::remove_all(dir_);
  }

  // Reader and design check on the shipped project, as the engine starts.
  void check_example(const std::string& name) {
    const std::string path = std::string(KESTRAN_TEST_DIR) + "/../examples/" + name + ".txt";
    const std::string folder = dir_.string() + "/";
    const char* argv[] = {"KESTRANCOM", path.c_str(), folder.c_str()};
    testing::internal::CaptureStdout();
    bool stopped = false;
    try {
      lectura_fitxer_entrada(3, argv);
    } catch (const EngineStop&) {
      stopped = true;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(stopped) << out;
  }

  fs::path dir_;
};

struct Node {
  int32_t i, j, k;
};

double& V(int32_t s, const Node& p) { return xarxa1.volt(s, p.i, p.j, p.k); }

// True when the mesh, its classes and its charge are the same after the
// mirror of the given axis (0 x, 1 y, 2 z).
bool mirror_symmetric(int axis) {
  const auto& malla = definicionsdeldispositiu1.malla;
  const int32_t nmax[3] = {varpoisson.nxmax, varpoisson.nymax, varpoisson.nzmax};
  for (int32_t i = 0; i <= nmax[0]; ++i)
    for (int32_t j = 0; j <= nmax[1]; ++j)
      for (int32_t k = 0; k <= nmax[2]; ++k) {
        int32_t c[3] = {i, j, k};
        c[axis] = nmax[axis] - c[axis];
        const malla_rec& x = malla(i, j, k);
        const malla_rec& y = malla(c[0], c[1], c[2]);
        if (x.eps_r != y.eps_r || x.mida_x != y.mida_x || x.mida_y != y.mida_y || x.mida_z != y.mida_z ||
            x.tipus_malla != y.tipus_malla || xarxa1.qffixamalla(i, j, k) != xarxa1.qffixamalla(c[0], c[1], c[2]))
          return false;
        // Node (i, j, k) mirrors to node nmax + 1 - i: compare the node classes too.
        int32_t m[3] = {i, j, k};
        m[axis] = nmax[axis] + 1 - m[axis];
        if (i >= 1 && j >= 1 && k >= 1 && m[0] >= 1 && m[1] >= 1 && m[2] >= 1 &&
            (x.tipus_node == kContact) != (malla(m[0], m[1], m[2]).tipus_node == kContact))
          return false;
      }
  return true;
}

// Largest |V(node) - V(mirrored node)| over the unknowns, relative to the
// largest |V|.
double worst_mirror_difference(int32_t s, int axis) {
  const auto& x2 = xarxa2;
  const int32_t nmax[3] = {varpoisson.nxmax, varpoisson.nymax, varpoisson.nzmax};
  double worst = 0, vmax = 0;
  for (int32_t n = 1; n <= x2.intern3_fins; ++n) {
    int32_t c[3] = {x2.indxm(n), x2.indym(n), x2.indzm(n)};
    const double v = xarxa1.volt(s, c[0], c[1], c[2]);
    c[axis] = nmax[axis] + 1 - c[axis];
    worst = std::max(worst, std::fabs(v - xarxa1.volt(s, c[0], c[1], c[2])));
    vmax = std::max(vmax, std::fabs(v));
  }
  return vmax > 0 ? worst / vmax : 0;
}

TEST_P(ExamplePoisson, SolvesSatisfyGaussLawContactsAndBounds) {
  check_example(GetParam());
  if (HasFatalFailure()) return;
  test::allocate_poisson_arrays();
  const auto& x2 = xarxa2;
  const auto& malla = definicionsdeldispositiu1.malla;
  const int32_t nxmax = varpoisson.nxmax, nymax = varpoisson.nymax, nzmax = varpoisson.nzmax;
  ASSERT_GT(x2.intern3_fins, 0);

  // A shipped design's unknowns are all coupled to a contact: its run takes
  // the sparse factor, and keeps no inverse.
  lu_sist();
  ASSERT_TRUE(sparse_factor_ready(x2.intern3_fins));
  EXPECT_FALSE(varpoisson2.mat_sist.allocated());
  // The matrix lu_sist factored; symmetric, so the factor is Cholesky's.
  const PoissonMatrix a = assemble_poisson();
  EXPECT_TRUE(a.symmetric());

  std::vector<Node> contacts;
  for (int32_t i = 1; i <= nxmax; ++i)
    for (int32_t j = 1; j <= nymax; ++j)
      for (int32_t k = 1; k <= nzmax; ++k)
        if (malla(i, j, k).tipus_node == kContact) contacts.push_back({i, j, k});
  ASSERT_FALSE(contacts.empty());

  // Set -1 without charge: the contacts of the upper half in x at 0.7 V, the
  // others at -0.2 V. A node outside the block acts as 0 V, which lies between.
  const double v_low = -0.2, v_high = 0.7;
  for (const Node& p : contacts) V(kFixedCharge, p) = 2 * p.i > nxmax + 1 ? v_high : v_low;
  gauss3dinicial(kFixedCharge);

  // Set 0 with the doping charge of every cell and every contact at 0 V.
  double qmin = 0, qmax = 0;
  for (int32_t i = 0; i <= nxmax; ++i)
    for (int32_t j = 0; j <= nymax; ++j)
      for (int32_t k = 0; k <= nzmax; ++k) {
        const malla_rec& c = malla(i, j, k);
        xarxa1.qffixamalla(i, j, k) = c.doping * c.mida_x * c.mida_y * c.mida_z;
        qmin = std::min(qmin, xarxa1.qffixamalla(i, j, k));
        qmax = std::max(qmax, xarxa1.qffixamalla(i, j, k));
      }
  if (qmin == 0 && qmax == 0) {
    // No doping (the graphene sheet): a uniform positive charge in every
    // cell that is neither air nor metal, so the charge checks still bite.
    for (int32_t i = 0; i <= nxmax; ++i)
      for (int32_t j = 0; j <= nymax; ++j)
        for (int32_t k = 0; k <= nzmax; ++k) {
          const malla_rec& c = malla(i, j, k);
          if (c.tipus_malla == test::kAir || c.tipus_malla == test::kMetal) continue;
          xarxa1.qffixamalla(i, j, k) = 1e24 * q_e * c.mida_x * c.mida_y * c.mida_z;
          qmax = std::max(qmax, xarxa1.qffixamalla(i, j, k));
        }
  }
  ASSERT_TRUE(qmin < 0 || qmax > 0);
  gauss3dinicial(kAllCharges);

  for (const Node& p : contacts) {
    EXPECT_EQ(V(kFixedCharge, p), 2 * p.i > nxmax + 1 ? v_high : v_low);
    EXPECT_EQ(V(kAllCharges, p), 0.0);
  }

  // The residual of the charge-free set is measured with its own (zero) charge.
  {
    auto& q = xarxa1.qffixamalla;
    DArray3 kept = q;
    q.fill(0.0);
    EXPECT_LT(test::worst_gauss_law_residual(a, kFixedCharge, q), 1e-5);
    q = kept;
  }
  EXPECT_LT(test::worst_gauss_law_residual(a, kAllCharges, xarxa1.qffixamalla), 1e-5);

  // Maximum principle: no extremum of the charge-free potential inside, and a
  // charge of one sign pushes the potential only to its own side of the contacts.
  const double tol = 1e-5;
  double lo = 0, hi = 0, vmax = 0;
  for (int32_t n = 1; n <= x2.intern3_fins; ++n) {
    const Node p{x2.indxm(n), x2.indym(n), x2.indzm(n)};
    lo = std::min(lo, V(kFixedCharge, p));
    hi = std::max(hi, V(kFixedCharge, p));
    vmax = std::max(vmax, std::fabs(V(kAllCharges, p)));
    if (qmin >= 0) {
      EXPECT_GE(V(kAllCharges, p), -tol * vmax) << p.i << " " << p.j << " " << p.k;
    }
    if (qmax <= 0) {
      EXPECT_LE(V(kAllCharges, p), tol * vmax) << p.i << " " << p.j << " " << p.k;
    }
  }
  EXPECT_GE(lo, v_low - tol);
  EXPECT_LE(hi, v_high + tol);
  EXPECT_GT(vmax, 0.0);

  // A design that is its own mirror image has a potential that is too.
  int mirrors = 0;
  for (int axis = 0; axis < 3; ++axis) {
    if (!mirror_symmetric(axis)) continue;
    ++mirrors;
    SCOPED_TRACE(axis);
    EXPECT_LT(worst_mirror_difference(kAllCharges, axis), 1e-5);
  }
  EXPECT_GE(mirrors, 1) << "every shipped design is symmetric about some plane";
}

// The sparse factor in place of the inverse: the same potentials to single
// precision at every node, for the full and the incremental solves, and the
// Gauss law to the same residual.
TEST_P(ExamplePoisson, SparseFactorAgreesWithTheInverse) {
  check_example(GetParam());
  if (HasFatalFailure()) return;
  test::allocate_poisson_arrays(1);
  const auto& malla = definicionsdeldispositiu1.malla;
  for (int32_t i = 0; i <= varpoisson.nxmax; ++i)
    for (int32_t j = 0; j <= varpoisson.nymax; ++j)
      for (int32_t k = 0; k <= varpoisson.nzmax; ++k) {
        const malla_rec& c = malla(i, j, k);
        xarxa1.qffixamalla(i, j, k) = c.doping * c.mida_x * c.mida_y * c.mida_z;
      }
  const DArray3 fixed = xarxa1.qffixamalla;
  const auto volt = xarxa1.volt;
  set_dense_inverse_limit(kDenseInverseMaxUnknowns);
  ASSERT_EQ(choose_poisson_path(xarxa2.intern3_fins), PoissonPath::dense);
  const test::SolveSequence dense = test::run_solve_sequence();
  ASSERT_TRUE(varpoisson2.mat_sist.allocated());

  xarxa1.nelectrons.fill(0.0);
  xarxa1.volt = volt;
  xarxa1.qffixamalla = fixed;
  set_dense_inverse_limit(0);
  const test::SolveSequence sparse = test::run_solve_sequence();
  set_dense_inverse_limit(std::nullopt);
  EXPECT_FALSE(varpoisson2.mat_sist.allocated());
  ASSERT_TRUE(sparse_factor_ready(xarxa2.intern3_fins));
  release_sparse_factor();

  ASSERT_EQ(dense.v.size(), sparse.v.size());
  EXPECT_LT(test::worst_relative_difference(dense.v, sparse.v), 1.2e-7);
  EXPECT_LT(dense.residual, 1e-5);
  EXPECT_LT(sparse.residual, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Shipped, ExamplePoisson, ::testing::ValuesIn(kExamples),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace kestran
