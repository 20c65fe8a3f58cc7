#include "electrostatics/poisson_sparse.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "check/memoria.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/reset.hpp"
#include "common/farray.hpp"
#include "common/stop.hpp"
#include "electrostatics/gauss_3D.hpp"
#include "electrostatics/gauss_LU.hpp"
#include "fixtures/gauss_law.hpp"
#include "fixtures/poisson_mesh.hpp"

namespace kestran {
namespace {

using test::bar;
using test::build_mesh;
using test::MeshSpec;

// Runs f, which must stop the run; returns the stop and what was printed.
template <class F>
EngineStop stop_of(F f, std::string& out) {
  testing::internal::CaptureStdout();
  EngineStop stop{0, {}};
  try {
    f();
  } catch (const EngineStop& e) {
    stop = e;
  }
  out = testing::internal::GetCapturedStdout();
  return stop;
}

class SparsePoisson : public ::testing::Test {
 protected:
  void SetUp() override { reset_blocks(); }
  void TearDown() override {
    set_dense_inverse_limit(std::nullopt);
    detail::set_memory_available(std::nullopt);
    release_sparse_factor();
    reset_blocks();
  }
};

// A bar of (cx + 2) x (cy + 1) x (cz + 1) cells between two metal contacts,
// air in the outer y and z layers: cx * cy * cz unknowns.
void build_bar_mesh(int32_t cx, int32_t cy, int32_t cz, std::function<double(int32_t, int32_t, int32_t)> eps) {
  MeshSpec m;
  for (int32_t i = 0; i <= cx + 2; ++i) m.dx.push_back(1e-9 * (1 + 0.1 * (i % 4)));
  for (int32_t j = 0; j <= cy; ++j) m.dy.push_back(2e-9 * (1 + 0.3 * (j % 3)));
  for (int32_t k = 0; k <= cz; ++k) m.dz.push_back(1.5e-9 * (1 + 0.5 * (k % 2)));
  m.type = bar(cx + 2, cy, cz);
  m.eps = std::move(eps);
  build_mesh(m);
}

void dope(double rho) {
  for (int32_t i = 0; i <= varpoisson.nxmax; ++i)
    for (int32_t j = 0; j <= varpoisson.nymax; ++j)
      for (int32_t k = 0; k <= varpoisson.nzmax; ++k)
        xarxa1.qffixamalla(i, j, k) = rho * parameters.dx(i) * parameters.dy(j) * parameters.dz(k);
}

struct MeshCase {
  const char* name;
  std::function<void()> build;
  SparsePath path;
  int32_t per_electron_sets;
};

// Both paths run the same solves on the same mesh: the potentials agree to
// single precision at every node and the Gauss law holds to the same residual.
TEST_F(SparsePoisson, FactorAgreesWithTheInverseOnTestMeshes) {
  const auto layered = [](int32_t i, int32_t j, int32_t k) {
    return (j < 4 ? 12.9 : 3.9) + (k == 2 ? 1.0 : 0.0) + (i > 8 ? 5 : 0);
  };
  const MeshCase cases[] = {
      {"layered bar, 500 unknowns", [&] { build_bar_mesh(10, 10, 5, layered); }, SparsePath::cholesky, 0},
      {"sizes equal only within the mesh tolerance: not symmetric",
       [&] {
         build_bar_mesh(10, 10, 5, layered);
         definicionsdeldispositiu1.malla(5, 4, 2).mida_y *= 1.0001;
       },
       SparsePath::lu, 1},
      {"oxide block in a 3-D bar, 3,456 unknowns, per-electron sets",
       [&] {
         build_bar_mesh(18, 16, 12, [](int32_t i, int32_t j, int32_t k) {
           return (i >= 6 && i <= 12 && j >= 4 && j <= 9 && k >= 3 && k <= 7) ? 3.9 : 11.7;
         });
       },
       SparsePath::cholesky, 2},
  };
  for (const MeshCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_blocks();
    c.build();
    test::allocate_poisson_arrays(c.per_electron_sets);
    dope(-2e5);
    const auto volt = xarxa1.volt;
    // The larger meshes lie above the dense limit: the inverse is asked for.
    set_dense_inverse_limit(xarxa2.intern3_fins);
    ASSERT_EQ(choose_poisson_path(xarxa2.intern3_fins), PoissonPath::dense);
    const test::SolveSequence dense = test::run_solve_sequence();

    xarxa1.nelectrons.fill(0.0);
    xarxa1.volt = volt;
    set_dense_inverse_limit(0);
    const test::SolveSequence sparse = test::run_solve_sequence();
    set_dense_inverse_limit(std::nullopt);
    EXPECT_FALSE(varpoisson2.mat_sist.allocated());
    EXPECT_EQ(factor_sparse(assemble_poisson()), c.path);

    ASSERT_EQ(dense.v.size(), sparse.v.size());
    EXPECT_LT(test::worst_relative_difference(dense.v, sparse.v), 1.2e-7);
    EXPECT_LT(dense.residual, 1e-5);
    EXPECT_LT(sparse.residual, 1e-5);
  }
}

// The factor of a 3-D mesh large enough for CHOLMOD's supernodal route, whose
// dense blocks go through BLAS: the potentials are the same bit for bit
// whatever number of BLAS threads the run was given.
TEST_F(SparsePoisson, PotentialsDoNotDependOnTheBlasThreads) {
  const char* old = std::getenv("KESTRAN_BLAS_THREADS");
  const std::string saved = old != nullptr ? old : "";
  std::vector<double> v[2];
  const char* threads[2] = {"1", "4"};
  for (int t = 0; t < 2; ++t) {
    reset_blocks();
    build_bar_mesh(30, 28, 28, [](int32_t i, int32_t j, int32_t k) { return 3.9 + 0.7 * ((i + 2 * j + 3 * k) % 5); });
    test::allocate_poisson_arrays();
    ASSERT_EQ(xarxa2.intern3_fins, 23520);
    dope(-2e5);
    setenv("KESTRAN_BLAS_THREADS", threads[t], 1);
    v[t] = test::run_solve_sequence().v;
    EXPECT_TRUE(sparse_factor_ready(xarxa2.intern3_fins));
  }
  if (old != nullptr)
    setenv("KESTRAN_BLAS_THREADS", saved.c_str(), 1);
  else
    unsetenv("KESTRAN_BLAS_THREADS");
  pin_blas_threads();
  ASSERT_EQ(v[0].size(), v[1].size());
  std::size_t differ = 0;
  for (std::size_t t = 0; t < v[0].size(); ++t)
    if (std::bit_cast<uint64_t>(v[0][t]) != std::bit_cast<uint64_t>(v[1][t])) ++differ;
  EXPECT_EQ(differ, 0u) << "of " << v[0].size();
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST_F(SparsePoisson, ZeroRowStopsWithTheDumpFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("kestran_sparse_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  volum.carpeta_sortida = dir.string() + "/";
  // A node whose eight cells have no permittivity has no coupling at all.
  build_bar_mesh(5, 6, 6, [](int32_t i, int32_t j, int32_t k) {
    return (i >= 2 && i <= 3 && j >= 2 && j <= 3 && k >= 2 && k <= 3) ? 0.0 : 1.0;
  });
  test::allocate_poisson_arrays();
  set_dense_inverse_limit(0);
  std::string out;
  EXPECT_EQ(stop_of(lu_sist, out).status, 255);
  const std::string tail = " KESTRAN RUN ERROR [] singular matrix in ludcmp\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  const std::string dump = read_file(volum.carpeta_sortida + "filaludcmp.txt");
  const std::string n = std::to_string(xarxa2.indmalla(3, 3, 3));
  EXPECT_EQ(dump.rfind(" index_fila =  " + std::string(11 - n.size(), ' ') + n + "\n ----------------\n", 0), 0u);
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 2 + xarxa2.intern3_fins);
  std::filesystem::remove_all(dir);
}

PoissonMatrix matrix_of(const std::vector<std::vector<double>>& dense) {
  PoissonMatrix a;
  a.n = static_cast<int32_t>(dense.size());
  for (int32_t r = 1; r <= a.n; ++r) {
    PoissonRow row;
    for (int32_t c = 1; c <= a.n; ++c)
      if (c != r && dense[size_t(r - 1)][size_t(c - 1)] != 0.0) {
        row.col[row.nent] = c;
        row.val[row.nent++] = dense[size_t(r - 1)][size_t(c - 1)];
      }
    row.col[row.nent] = r;
    row.val[row.nent++] = dense[size_t(r - 1)][size_t(r - 1)];
    a.rows.push_back(row);
    a.grounded.push_back(r <= 2);
  }
  return a;
}

// Nodes 3 and 4 are coupled to each other and to nothing else: no row is zero,
// yet the system is exactly singular. The factor stops the run without a dump
// (there is no row to show); the dense path goes on with a tiny pivot.
TEST_F(SparsePoisson, FloatingPairStopsTheFactor) {
  const auto dir = std::filesystem::temp_directory_path() / ("kestran_floating_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  volum.carpeta_sortida = dir.string() + "/";
  struct Case {
    const char* name;
    PoissonMatrix a;
  };
  const Case cases[] = {
      {"symmetric: Cholesky, then LU", matrix_of({{-3, 1, 0, 0}, {1, -2, 0, 0}, {0, 0, -1, 1}, {0, 0, 1, -1}})},
      {"not symmetric: LU", matrix_of({{-3, 1, 0, 0}, {1, -2, 0, 0}, {0, 0, -2, 2}, {0, 0, 1, -1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(stop_of([&] { factor_sparse(c.a); }, out).status, 255);
    EXPECT_EQ(out, " KESTRAN RUN ERROR [] singular matrix in ludcmp\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "filaludcmp.txt"));
    EXPECT_FALSE(sparse_factor_ready(c.a.n));
    EXPECT_EQ(stop_of([&] { EXPECT_EQ(invert_lapack(c.a), InversePath::reference); }, out).status, 0);
  }
  std::filesystem::remove_all(dir);
}

// The path of a run: the factor for every system it can solve, the inverse
// for a singular one while it is small enough; a limit set for a test applies
// to both kinds.
TEST_F(SparsePoisson, PathFollowsWhatTheSystemNeeds) {
  struct Case {
    int32_t n;
    bool floating;
    std::optional<int32_t> limit;
    PoissonPath path;
  };
  const Case cases[] = {
      {1, false, std::nullopt, PoissonPath::sparse},
      {176, false, std::nullopt, PoissonPath::sparse},
      {792, false, std::nullopt, PoissonPath::sparse},
      {176, true, std::nullopt, PoissonPath::dense},
      {kDenseInverseMaxUnknowns, true, std::nullopt, PoissonPath::dense},
      {kDenseInverseMaxUnknowns + 1, true, std::nullopt, PoissonPath::sparse},
      {500, false, 500, PoissonPath::dense},
      {501, false, 500, PoissonPath::sparse},
      {176, true, 0, PoissonPath::sparse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + (c.floating ? " floating" : "") +
                 (c.limit ? " limit " + std::to_string(*c.limit) : ""));
    set_dense_inverse_limit(c.limit);
    EXPECT_EQ(choose_poisson_path(c.n, c.floating), c.path);
  }
  set_dense_inverse_limit(std::nullopt);
}

// Two dielectrics in series along the field, the interface on a node plane:
// D is the same in both, so the potential is linear in each with slopes in the
// ratio 3.9 : 11.7.
TEST_F(SparsePoisson, SeriesDielectricsGiveThePiecewiseLinearPotential) {
  const int32_t cut = 9;  // cells 1..cut-1 silicon, cut.. oxide
  const double eps1 = 11.7, eps2 = 3.9;
  build_bar_mesh(24, 5, 5, [&](int32_t i, int32_t, int32_t) { return i < cut ? eps1 : eps2; });
  test::allocate_poisson_arrays();
  const int32_t n = xarxa2.intern3_fins;
  ASSERT_EQ(n, 600);
  set_dense_inverse_limit(0);
  lu_sist();
  ASSERT_TRUE(sparse_factor_ready(n));
  const double v0 = 2.0;
  test::set_contact_volt(-1, [&](int32_t i, int32_t, int32_t) { return i == 1 ? 0.0 : v0; });
  gauss3dinicial(-1);
  const double x1 = parameters.cx(1), xm = parameters.cx(cut), x2 = parameters.cx(varpoisson.nxmax);
  const double whole = (xm - x1) / eps1 + (x2 - xm) / eps2;
  auto expected = [&](double x) { return v0 * (x <= xm ? (x - x1) / eps1 : (xm - x1) / eps1 + (x - xm) / eps2) / whole; };
  double worst = 0;
  for (int32_t m = 1; m <= n; ++m) {
    const int32_t i = xarxa2.indxm(m), j = xarxa2.indym(m), k = xarxa2.indzm(m);
    worst = std::max(worst, std::fabs(xarxa1.volt(-1, i, j, k) - expected(parameters.cx(i))));
  }
  // Single-precision couplings, 24 links in series.
  EXPECT_LT(worst, 2e-6 * v0);
}

// A mesh of 3,000 unknowns: the inverse (4 N^2 bytes) and LAPACK's buffer
// (8 N^2) are held together, 108 MB.
class MemoryForTheSolves : public SparsePoisson {
 protected:
  void build() {
    build_bar_mesh(30, 10, 10, [](int32_t, int32_t j, int32_t) { return 1.0 + 0.5 * j; });
    test::allocate_poisson_arrays();
    n_ = xarxa2.intern3_fins;
    ASSERT_EQ(n_, 3000);
  }
  std::size_t nn() const { return std::size_t(n_) * std::size_t(n_); }
  int32_t n_ = 0;
};

TEST_F(MemoryForTheSolves, InverseAndFactorisationBufferAreCountedTogether) {
  build();
  // Room for each of the two alone (36 and 72 MB), not for both.
  detail::set_memory_available(10 * nn());
  std::string out;
  const EngineStop stop = stop_of([] { invert_lapack(assemble_poisson()); }, out);
  EXPECT_EQ(stop.status, 255);
  EXPECT_EQ(volum.estat_alloc, kAllocFailed);
  EXPECT_EQ(stop.text, std::string(varsimul_error.missatge_error.trimmed()));
  EXPECT_FALSE(varpoisson2.mat_sist.allocated());
}

TEST_F(MemoryForTheSolves, MeshWhoseInverseCannotFitRunsOnTheFactor) {
  build();
  // Below the LAPACK buffer alone: the dense path would be refused.
  detail::set_memory_available(6 * nn());
  testing::internal::CaptureStdout();
  lu_sist();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(sparse_factor_ready(n_));
  EXPECT_FALSE(varpoisson2.mat_sist.allocated());
  // Laplace between the contacts with the permittivity layered across the
  // bar: the potential is linear in x, to the single precision of the
  // matrix entries (2^-24 per coupling, 32 links in series).
  const double v0 = 1.5;
  test::set_contact_volt(-1, [&](int32_t i, int32_t, int32_t) { return i == 1 ? 0.0 : v0; });
  gauss3dinicial(-1);
  const double x1 = parameters.cx(1), x2 = parameters.cx(varpoisson.nxmax);
  for (int32_t n = 1; n <= n_; ++n) {
    const int32_t i = xarxa2.indxm(n), j = xarxa2.indym(n), k = xarxa2.indzm(n);
    ASSERT_NEAR(xarxa1.volt(-1, i, j, k), v0 * (parameters.cx(i) - x1) / (x2 - x1), 5e-6 * v0) << i << " " << j << " " << k;
  }
}

}  // namespace
}  // namespace kestran
