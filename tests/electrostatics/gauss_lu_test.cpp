#include "electrostatics/gauss_LU.hpp"

#include <cblas.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/reset.hpp"
#include "common/result_file.hpp"
#include "common/stop.hpp"
#include "electrostatics/poisson_sparse.hpp"
#include "fixtures/poisson_mesh.hpp"
#include "fixtures/stop_text.hpp"

namespace kestran {
namespace {

using test::bar;
using test::build_mesh;
using test::MeshSpec;
using test::uniform;

std::string I11(int v) {
  std::string s = std::to_string(v);
  return std::string(11 - s.size(), ' ') + s;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class PoissonMatrixTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_blocks(); }
  void TearDown() override { reset_blocks(); }

  // 6 x 6 x 6 cells, metal at both x ends, air around: sizes and permittivity
  // chosen so that the couplings of node (3, 3, 3) are whole numbers.
  void build_layered() {
    MeshSpec m;
    m.dx = {1, 1, 1, 2, 1, 1, 1};
    m.dy = {1, 1, 1, 3, 1, 1, 1};
    m.dz = {1, 1, 2, 1, 1, 1, 1};
    m.type = bar(6, 6, 6);
    m.eps = [](int32_t, int32_t, int32_t k) { return k <= 2 ? 2.0 : 5.0; };
    build_mesh(m);
    test::allocate_poisson_arrays();
  }

  int32_t num(int32_t i, int32_t j, int32_t k) { return xarxa2.indmalla(i, j, k); }
};

// Expected row: the six coefficients (+x, -x, +y, -y, +z, -z), each either a
// matrix entry or a contact coupling, or absent across a domain face.
struct RowCase {
  const char* what;
  int32_t i, j, k;
  double c[6];
  bool contact[6];
  bool face[6];
  double diag;
};

TEST_F(PoissonMatrixTest, CouplingCoefficientsByNodeClass) {
  build_layered();
  const RowCase cases[] = {
      // Sums of eps x cross-section over the four cells of each link, by hand.
      {"interior node, layered eps, non-uniform sizes", 3, 3, 3, {18, 36, 9, 27, 60, 12}, {}, {}, -162},
      {"node next to the low-x contact", 2, 3, 3, {36, 36, 6, 18, 40, 8}, {false, true}, {}, -144},
      {"zero-field node on the face j = 1", 3, 1, 3, {9, 18, 27, 0, 30, 6}, {}, {false, false, false, true}, -90},
  };
  const PoissonMatrix a = assemble_poisson();
  ASSERT_EQ(a.n, xarxa2.intern3_fins);
  const DArray1* coupling[6] = {&xarxa1.menysdnmes1ml, &xarxa1.menysdnmenys1ml, &xarxa1.menysdnmmes1l,
                                &xarxa1.menysdnmmenys1l, &xarxa1.menysdnmlmes1, &xarxa1.menysdnmlmenys1};
  const int di[6] = {1, -1, 0, 0, 0, 0}, dj[6] = {0, 0, 1, -1, 0, 0}, dk[6] = {0, 0, 0, 0, 1, -1};
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t n = num(c.i, c.j, c.k);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, a.n);
    const PoissonRow& row = a.rows[size_t(n - 1)];
    int32_t expected_entries = 1;
    for (int d = 0; d < 6; ++d) {
      const int32_t m = num(c.i + di[d], c.j + dj[d], c.k + dk[d]);
      if (c.face[d]) {
        EXPECT_EQ((*coupling[d])(n), 0.0) << d;
        if (m <= a.n) {
          EXPECT_EQ(a.at(n, m), 0.0) << d;
        }
      } else if (c.contact[d]) {
        EXPECT_EQ((*coupling[d])(n), -c.c[d]) << d;
        EXPECT_GT(m, a.n) << d;
      } else {
        EXPECT_EQ(a.at(n, m), c.c[d]) << d;
        EXPECT_EQ((*coupling[d])(n), 0.0) << d;
        ++expected_entries;
      }
    }
    EXPECT_EQ(a.at(n, n), c.diag);
    EXPECT_EQ(row.nent, expected_entries);
  }
}

TEST_F(PoissonMatrixTest, CubicCellsGiveFourHAndMinusTwentyFourH) {
  const double h = 2.5e-9;
  MeshSpec m;
  m.dx = m.dy = m.dz = uniform(7, h);
  m.type = bar(6, 6, 6);
  build_mesh(m);
  test::allocate_poisson_arrays();
  const PoissonMatrix a = assemble_poisson();
  const int32_t n = num(3, 3, 3);
  const double c = double(float(4 * double(float(h))));
  EXPECT_EQ(a.at(n, num(4, 3, 3)), c);
  EXPECT_EQ(a.at(n, num(3, 3, 2)), c);
  EXPECT_NEAR(a.at(n, n), -24 * h, 24 * h * 1e-7);
  EXPECT_EQ(a.at(n, n), -6 * c);
  EXPECT_TRUE(a.symmetric());
}

struct FaceCase {
  const char* what;
  int32_t ci, cj, ck;  // the outer cell that is not air
  int32_t ni, nj, nk;  // the node that reports
  int32_t bi, bj, bk;  // its neighbour across the face
};

TEST_F(PoissonMatrixTest, DomainFaceNotAirStopsBeforeTheInverse) {
  const FaceCase cases[] = {
      {"-y face", 3, 0, 3, 3, 1, 3, 3, 0, 3},
      {"+z face", 3, 3, 6, 3, 3, 6, 3, 3, 7},
  };
  for (const FaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset_blocks();
    build_layered();
    // Cell data changed after the classification: the node stays INTERN3.
    definicionsdeldispositiu1.malla(c.ci, c.cj, c.ck).tipus_malla = test::kInsulator;
    testing::internal::CaptureStdout();
    int status = 0;
    try {
      lu_sist();
    } catch (const EngineStop& e) {
      status = e.status;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 255);
    const std::string expected = " KESTRAN RUN ERROR [] El node ( " + I11(c.ni) + " , " + I11(c.nj) + " , " +
                                 I11(c.nk) + " ) \xE9s de tipus 3 i el node ( " + I11(c.bi) + " , " + I11(c.bj) +
                                 " , " + I11(c.bk) +
                                 " ) \xE9s l\xB4\xFAltimper\xF2 alguna de les malles que hauria de serd\xB4"
                                 "aire no ho \xE9s.\n";
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(varpoisson2.mat_sist.allocated());
  }
}

// ---- the dense elimination on crafted matrices ----

class Elimination : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_blocks();
    dir_ = std::filesystem::temp_directory_path() / ("kestran_lu_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    volum.carpeta_sortida = dir_.string() + "/";
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    reset_blocks();
  }
  FMatrix dense(const std::vector<std::vector<float>>& rows) {
    FMatrix a;
    const int32_t n = int32_t(rows.size());
    EXPECT_EQ(a.allocate(1, n, 1, n), 0);
    for (int32_t r = 1; r <= n; ++r)
      for (int32_t c = 1; c <= n; ++c) a(r, c) = rows[size_t(r - 1)][size_t(c - 1)];
    return a;
  }
  std::filesystem::path dir_;
};

TEST_F(Elimination, PivotTieGoesToTheLaterRow) {
  // Both rows scale to 1 in column 1: the later row becomes the pivot.
  FMatrix a = dense({{2, 1}, {2, 1.5f}});
  invert_reference(a, 2);
  EXPECT_EQ(varpoisson.indx(1), 2);
  EXPECT_EQ(varpoisson.indx(2), 2);
  // A^-1 = [[1.5, -1], [-2, 2]], stored transposed.
  const auto& inv = varpoisson2.mat_sist;
  EXPECT_FLOAT_EQ(inv(1, 1), 1.5f);
  EXPECT_FLOAT_EQ(inv(1, 2), -2.0f);
  EXPECT_FLOAT_EQ(inv(2, 1), -1.0f);
  EXPECT_FLOAT_EQ(inv(2, 2), 2.0f);
}

TEST_F(Elimination, PermutedThreeByThreeInverse) {
  // Needs a row exchange at the first column (|4| scaled by 1/4 beats 1/3).
  FMatrix a = dense({{1, 3, 0}, {4, 1, 2}, {0, 2, 5}});
  invert_reference(a, 3);
  EXPECT_EQ(varpoisson.indx(1), 2);
  // Inverse by cofactors: det = 1*(5-4) - 3*(20-0) + 0 = -59.
  const double inv[3][3] = {{1.0 / -59, -15.0 / -59, 6.0 / -59},
                            {-20.0 / -59, 5.0 / -59, -2.0 / -59},
                            {8.0 / -59, -2.0 / -59, -11.0 / -59}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(varpoisson2.mat_sist(c + 1, r + 1), inv[r][c], 1e-6) << r << c;
}

TEST_F(Elimination, ExactlyZeroPivotBecomesTinyWithoutMessage) {
  FMatrix a = dense({{1, 1}, {1, 1}});
  testing::internal::CaptureStdout();
  ludcmp(a, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(a(2, 2), 1e-20f);
  EXPECT_EQ(a(2, 1), 1.0f);
}

struct ZeroRowCase {
  int32_t zero_row;
  std::vector<int32_t> shown;  // rows printed for every column
};

TEST_F(Elimination, RowOfZerosWritesTheDumpAndStops) {
  const std::vector<std::vector<float>> m = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  const ZeroRowCase cases[] = {{2, {1, 2, 3}}, {1, {1, 2}}, {3, {2, 3}}};
  for (const ZeroRowCase& c : cases) {
    SCOPED_TRACE(c.zero_row);
    auto rows = m;
    rows[size_t(c.zero_row - 1)] = {0, 0, 0};
    FMatrix a = dense(rows);
    // A stale dump is replaced.
    { std::ofstream(volum.carpeta_sortida + "filaludcmp.txt") << "old contents that are longer than the new ones\n"; }
    testing::internal::CaptureStdout();
    int status = 0;
    try {
      ludcmp(a, 3);
    } catch (const EngineStop& e) {
      status = e.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " KESTRAN RUN ERROR [] singular matrix in ludcmp\n");
    EXPECT_EQ(status, 255);
    std::string expected = " index_fila =  " + I11(c.zero_row) + "\n ----------------\n";
    for (int32_t col = 1; col <= 3; ++col) {
      std::string line = " columna= " + I11(col) + " : ";
      bool first = true;
      for (int32_t r : c.shown) {
        if (!first) line += "  ";
        line += " " + list_real(rows[size_t(r - 1)][size_t(col - 1)]);
        first = false;
      }
      expected += line + "\n";
    }
    EXPECT_EQ(read_file(volum.carpeta_sortida + "filaludcmp.txt"), expected);
  }
}

// The dump goes through the checked writer: a disk that refuses it stops the
// run naming it after the reason, and a dump of an earlier run stays whole.
TEST_F(Elimination, AFullDiskStopsNamingTheDump) {
  const std::string dump = volum.carpeta_sortida + "filaludcmp.txt";
  for (const std::uint64_t room : {std::uint64_t{0}, std::uint64_t{30}}) {
    SCOPED_TRACE(room);
    { std::ofstream(dump) << "an earlier dump\n"; }
    FMatrix a = dense({{1, 2}, {0, 0}});
    detail::set_result_space(room);
    const test::Stopped s = test::stop_seen([&] { ludcmp(a, 2); });
    detail::set_result_space(std::nullopt);
    forget_result_losses();
    EXPECT_EQ(s.text, " KESTRAN RUN ERROR [] CANNOT WRITE FILE " + dump);
    EXPECT_EQ(s.printed.rfind(" KESTRAN RUN ERROR [] singular matrix in ludcmp\n", 0), 0u) << s.printed;
    EXPECT_EQ(read_file(dump), "an earlier dump\n");
  }
}

TEST_F(Elimination, DumpTakesTheOutputFolderVerbatim) {
  // A folder ending in a blank keeps it, as for every other output file:
  // trimmed, the dump would land beside the run's other results.
  volum.carpeta_sortida = (dir_ / "run ").string();
  FMatrix a = dense({{1, 2}, {0, 0}});
  EXPECT_NE(test::stop_text([&] { ludcmp(a, 2); }).find("KESTRAN RUN ERROR [] singular matrix in ludcmp"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "run filaludcmp.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "runfilaludcmp.txt"));
}

// ---- the inverse of mesh matrices ----

// The inverse itself: built whatever the path a run of this size would take.
class PoissonInverse : public PoissonMatrixTest {
 protected:
  void SetUp() override {
    PoissonMatrixTest::SetUp();
    set_dense_inverse_limit(kDenseInverseMaxUnknowns);
  }
  void TearDown() override {
    set_dense_inverse_limit(std::nullopt);
    PoissonMatrixTest::TearDown();
  }
  // A bar of 12 x 10 x 5 cells: 10 x 10 x 5 = 500 unknowns, non-uniform
  // spacing, permittivity layered along y and z plus a block along x.
  void build_500() {
    MeshSpec m;
    for (int i = 0; i <= 12; ++i) m.dx.push_back(1e-9 * (1 + 0.1 * (i % 4)));
    for (int j = 0; j <= 10; ++j) m.dy.push_back(2e-9 * (1 + 0.3 * (j % 3)));
    for (int k = 0; k <= 5; ++k) m.dz.push_back(1.5e-9 * (1 + 0.5 * (k % 2)));
    m.type = bar(12, 10, 5);
    m.eps = [](int32_t i, int32_t j, int32_t k) { return (j < 4 ? 12.9 : 3.9) + (k == 2 ? 1.0 : 0.0) + (i > 8 ? 5 : 0); };
    build_mesh(m);
    test::allocate_poisson_arrays();
  }

  // Dense copy of the stored inverse.
  std::vector<float> stored() {
    const auto& s = varpoisson2.mat_sist;
    return std::vector<float>(s.data(), s.data() + s.size());
  }

  // max |A * inverse - I| with the inverse read back from its transposed storage.
  double identity_error(const PoissonMatrix& a) {
    const int32_t n = a.n;
    const auto& s = varpoisson2.mat_sist;
    double worst = 0;
    for (int32_t r = 1; r <= n; ++r) {
      const PoissonRow& row = a.rows[size_t(r - 1)];
      for (int32_t c = 1; c <= n; ++c) {
        double v = 0;  // (A * A^-1)(r, c) = sum_k A(r, k) * A^-1(k, c) = sum_k A(r, k) * mat_sist(c, k)
        for (int32_t e = 0; e < row.nent; ++e) v += double(float(row.val[e])) * double(s(c, row.col[e]));
        worst = std::max(worst, std::fabs(v - (r == c ? 1.0 : 0.0)));
      }
    }
    return worst;
  }
};

TEST_F(PoissonInverse, LapackInverseIsSymmetricAndInvertsTheMatrix) {
  build_500();
  const PoissonMatrix a = assemble_poisson();
  ASSERT_EQ(a.n, 500);
  ASSERT_TRUE(a.symmetric());
  testing::internal::CaptureStdout();
  lu_sist();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // every group reaches a contact
  EXPECT_LT(identity_error(a), 1e-5);
  const auto& s = varpoisson2.mat_sist;
  float big = 0;
  for (size_t t = 0; t < s.size(); ++t) big = std::max(big, std::fabs(s.data()[t]));
  float asym = 0;
  for (int32_t r = 1; r <= a.n; ++r)
    for (int32_t c = 1; c < r; ++c) asym = std::max(asym, std::fabs(s(r, c) - s(c, r)));
  EXPECT_LE(asym, 1e-6 * big);
}

TEST_F(PoissonInverse, ReferenceEliminationAgreesWithLapack) {
  build_500();
  const PoissonMatrix a = assemble_poisson();
  EXPECT_EQ(invert_lapack(a), InversePath::cholesky);
  const std::vector<float> lapack = stored();
  invert_reference(a);
  const std::vector<float> ref = stored();
  ASSERT_EQ(lapack.size(), ref.size());
  float big = 0;
  for (float v : lapack) big = std::max(big, std::fabs(v));
  double worst = 0;
  for (size_t t = 0; t < ref.size(); ++t) worst = std::max(worst, double(std::fabs(ref[t] - lapack[t])));
  EXPECT_LT(worst, 1e-5 * big);
  EXPECT_LT(identity_error(a), 1e-5);
}

// Threads of this process, BLAS's idle workers among them.
std::size_t process_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Whether every thread of this process but the caller sleeps, looked at for up
// to two seconds (an idle worker may spin a little before it sleeps).
bool other_threads_asleep() {
  const std::string self = std::to_string(gettid());
  for (int look = 0; look < 200; ++look) {
    bool all = true;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
      if (e.path().filename() == self) continue;
      std::ifstream f(e.path() / "stat");
      std::string line;
      std::getline(f, line);
      // The state follows the command name, which is in parentheses.
      const size_t close = line.rfind(')');
      if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'R') all = false;
    }
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// With one BLAS thread the library's idle workers are stopped or asleep; a
// larger count puts them to work again and the inverse they compute is still
// the inverse.
TEST_F(PoissonInverse, IdleBlasWorkersStopAndComeBackWhenAsked) {
  build_500();
  const PoissonMatrix a = assemble_poisson();
  const char* old = std::getenv("KESTRAN_BLAS_THREADS");
  const std::string saved = old != nullptr ? old : "";
  struct Case {
    const char* threads;
    int32_t pinned;
  };
  const Case cases[] = {{"1", 1}, {"4", 4}, {"1", 1}, {"3", 3}, {nullptr, 1}};
  std::vector<float> one;
  float big = 0;
  std::size_t alone = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threads != nullptr ? c.threads : "unset");
    if (c.threads != nullptr)
      setenv("KESTRAN_BLAS_THREADS", c.threads, 1);
    else
      unsetenv("KESTRAN_BLAS_THREADS");
    EXPECT_EQ(invert_lapack(a), InversePath::cholesky);
    EXPECT_EQ(openblas_get_num_threads(), c.pinned);
    const std::size_t now = process_threads();
    if (one.empty()) {
      one = stored();
      for (float v : one) big = std::max(big, std::fabs(v));
      alone = now;
    }
    if (c.pinned == 1)
      EXPECT_TRUE(other_threads_asleep());
    else
      EXPECT_GE(now, alone + std::size_t(c.pinned - 1));
    EXPECT_LT(identity_error(a), 1e-5);
    const std::vector<float> s = stored();
    ASSERT_EQ(s.size(), one.size());
    double worst = 0;
    for (size_t t = 0; t < s.size(); ++t) worst = std::max(worst, double(std::fabs(s[t] - one[t])));
    EXPECT_LE(worst, 1e-5 * big);
  }
  if (old != nullptr) setenv("KESTRAN_BLAS_THREADS", saved.c_str(), 1);
  pin_blas_threads();
}

TEST_F(PoissonInverse, NonSymmetricMatrixTakesTheLuPath) {
  // Cell sizes that agree only within the mesh tolerance make the couplings of
  // a link differ by a few units in the last place between its two ends.
  build_500();
  definicionsdeldispositiu1.malla(5, 4, 2).mida_y *= 1.0001;
  const PoissonMatrix a = assemble_poisson();
  ASSERT_FALSE(a.symmetric());
  EXPECT_EQ(invert_lapack(a), InversePath::lu);
  EXPECT_LT(identity_error(a), 1e-5);
  const std::vector<float> lapack = stored();
  invert_reference(a);
  const std::vector<float> ref = stored();
  float big = 0;
  for (float v : lapack) big = std::max(big, std::fabs(v));
  double worst = 0;
  for (size_t t = 0; t < ref.size(); ++t) worst = std::max(worst, double(std::fabs(ref[t] - lapack[t])));
  EXPECT_LT(worst, 1e-5 * big);
}

TEST_F(PoissonMatrixTest, FloatingGroupIsReportedAndTheRunGoesOn) {
  // Air on every side and no contact: the potential is fixed only up to a constant.
  MeshSpec m;
  m.dx = m.dy = m.dz = uniform(5, 1e-9);
  m.type = [](int32_t i, int32_t j, int32_t k) {
    return (i == 0 || i == 4 || j == 0 || j == 4 || k == 0 || k == 4) ? int32_t(test::kAir) : int32_t(test::kSemi);
  };
  build_mesh(m);
  test::allocate_poisson_arrays();
  ASSERT_EQ(xarxa2.intern3_fins, 64);
  testing::internal::CaptureStdout();
  EXPECT_NO_THROW(lu_sist());
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string warning = " KESTRAN RUN WARNING [] no fixed-potential node is coupled to node ( " + I11(2) +
                              " , " + I11(2) + " , " + I11(2) + " ) or its group: the Poisson matrix is singular\n";
  EXPECT_EQ(out, warning);
  EXPECT_TRUE(varpoisson2.mat_sist.allocated());
}

TEST_F(PoissonMatrixTest, ZeroRowFromTheMeshStopsWithTheDump) {
  // A node whose eight cells have no permittivity has no coupling at all.
  const auto dir = std::filesystem::temp_directory_path() / ("kestran_lu_mesh_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  volum.carpeta_sortida = dir.string() + "/";
  MeshSpec m;
  m.dx = m.dy = m.dz = uniform(7, 1e-9);
  m.type = bar(6, 6, 6);
  m.eps = [](int32_t i, int32_t j, int32_t k) { return (i >= 2 && i <= 3 && j >= 2 && j <= 3 && k >= 2 && k <= 3) ? 0.0 : 1.0; };
  build_mesh(m);
  test::allocate_poisson_arrays();
  const int32_t n = num(3, 3, 3);
  testing::internal::CaptureStdout();
  int status = 0;
  try {
    lu_sist();
  } catch (const EngineStop& e) {
    status = e.status;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 255);
  // The isolated node is reported as a floating group first, then the stop.
  EXPECT_NE(out.find("KESTRAN RUN WARNING []"), std::string::npos);
  const std::string tail = " KESTRAN RUN ERROR [] singular matrix in ludcmp\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  const std::string dump = read_file(volum.carpeta_sortida + "filaludcmp.txt");
  EXPECT_EQ(dump.rfind(" index_fila =  " + I11(n) + "\n ----------------\n", 0), 0u);
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 2 + xarxa2.intern3_fins);
  std::filesystem::remove_all(dir);
}

// OpenBLAS starts its workers as it loads, before main, and the engine's
// first step pins it to its own count. A process started afresh (this test
// program, which loads the engine's libraries as the engine does), once it
// has taken that step, uses the engine's thread count whatever count the
// user set for OpenBLAS, and at the default of one holds no worker at all.
// (Above one, the library keeps the workers it started at load, one per
// core, and gives work to as many as the count.)
TEST(BlasAtLoad, LibraryStartsWithTheEnginesThreadCount) {
  const int32_t cores = std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
  struct Case {
    const char* threads;  // KESTRAN_BLAS_THREADS, or unset
    const char* user;     // OPENBLAS_NUM_THREADS as the user set it, or unset
    int32_t expected;
  };
  for (const Case& c : {Case{nullptr, nullptr, 1}, Case{"2", nullptr, std::min(2, cores)},
                        Case{nullptr, "4", 1}}) {
    SCOPED_TRACE(std::string(c.threads != nullptr ? c.threads : "unset") + " / " + (c.user != nullptr ? c.user : "unset"));
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v(*e);
      // None of the variables OpenBLAS reads its count from.
      bool drop = false;
      for (const char* name : {"KESTRAN_BLAS_THREADS=", "OPENBLAS_NUM_THREADS=", "GOTO_NUM_THREADS=", "OMP_NUM_THREADS="})
        drop = drop || v.rfind(name, 0) == 0;
      // Nor this run's shard: the child runs its one test whole.
      for (const char* name : {"GTEST_TOTAL_SHARDS=", "GTEST_SHARD_INDEX="}) drop = drop || v.rfind(name, 0) == 0;
      if (!drop) env.push_back(v);
    }
    if (c.threads != nullptr) env.push_back(std::string("KESTRAN_BLAS_THREADS=") + c.threads);
    if (c.user != nullptr) env.push_back(std::string("OPENBLAS_NUM_THREADS=") + c.user);
    env.push_back("KESTRAN_EXPECTED_BLAS_THREADS=" + std::to_string(c.expected));
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string report = testing::TempDir() + "blas_at_load_" + std::to_string(getpid()) + ".txt";
    std::string self = "/proc/self/exe", all = "--gtest_also_run_disabled_tests",
                filter = "--gtest_filter=BlasAtLoad.DISABLED_FreshProcess";
    char* argv[] = {self.data(), all.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", &files, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::ifstream in(report);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(report.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    // The child ran the one test and it passed (a filter matching nothing passes too).
    EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
  }
}

// Run by the test above in a fresh process, which takes the engine's first step.
TEST(BlasAtLoad, DISABLED_FreshProcess) {
  const char* expected = std::getenv("KESTRAN_EXPECTED_BLAS_THREADS");
  ASSERT_NE(expected, nullptr);
  const int32_t n = std::atoi(expected);
  EXPECT_EQ(pin_blas_threads(), n);
  EXPECT_EQ(openblas_get_num_threads(), n);
  if (n == 1) {
    EXPECT_EQ(process_threads(), 1u);
  }
}

}  // namespace
}  // namespace kestran
