// A shipped example through the run set-ups: the initial potential they solve
// must satisfy the Poisson equations of the assembled matrix, checked here
// row by row without the inverse that produced it.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "check/memoria.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/operacions.hpp"
#include "common/stop.hpp"
#include "driver/feines_previes.hpp"
#include "driver/gestor_memoria_cos.hpp"
#include "driver/lectura.hpp"
#include "electrostatics/gauss_LU.hpp"
#include "electrostatics/poisson_sparse.hpp"
#include "fixtures/gauss_law.hpp"
#include "run_setup_fixture.hpp"

namespace {

using InitialPotential = examples::RunSetUpTest;

TEST_F(InitialPotential, SolvesThePoissonEquationsOfTheDiode) {
  using namespace kestran;
  const std::string path = (examples::repositoryRoot() + "/examples/diode_gaas.txt").toStdString();
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  ASSERT_NO_FATAL_FAILURE(examples::runSetUps(path, out.path().toStdString() + "/"));

  // The sparse factor exists (every unknown of the diode is coupled to a
  // contact) and the potential of set 0 has been solved.
  const int32_t n = xarxa2.intern3_fins;
  ASSERT_GT(n, 0);
  ASSERT_TRUE(sparse_factor_ready(n));
  const PoissonMatrix a = assemble_poisson();
  ASSERT_EQ(a.n, n);
  double bmax = 0, rmax = 0, vmax = 0;
  for (int32_t r = 1; r <= n; ++r) {
    const PoissonRow& row = a.rows[static_cast<std::size_t>(r - 1)];
    double av = 0;
    for (int32_t e = 0; e < row.nent; ++e) {
      const int32_t c = row.col[e];
      av += row.val[e] * xarxa1.volt(0, xarxa2.indxm(c), xarxa2.indym(c), xarxa2.indzm(c));
    }
    const double b = varpoisson2.terme_indep_old(0, r);
    bmax = std::max(bmax, std::fabs(b));
    rmax = std::max(rmax, std::fabs(av - b));
    vmax = std::max(vmax, std::fabs(xarxa1.volt(0, xarxa2.indxm(r), xarxa2.indym(r), xarxa2.indzm(r))));
  }
  // The doped diode has a charge, so the equations are not trivially met by 0.
  ASSERT_GT(bmax, 0.0);
  ASSERT_GT(vmax, 0.0);
  // The matrix is taken in single precision: residuals far below 1e-5 of the right-hand side.
  EXPECT_LT(rmax, 1e-5 * bmax) << "largest residual " << rmax << " against " << bmax;

  // The same equations with the right-hand side formed here from the cells'
  // doping, not taken from the solve: the node's dual cell holds an eighth of
  // each of its 8 cells, and the matrix carries 4 times the face couplings,
  // so row n reads sum(C (V' - V)) = -(sum of the 8 cell charges) / (2 eps0),
  // plus the couplings to contact nodes at their potentials.
  const auto& malla = definicionsdeldispositiu1.malla;
  const auto& p = parameters;
  const auto& x1 = xarxa1;
  double dmin = 0, dmax = 0, rind = 0, bind_max = 0;
  for (int32_t i = 0; i <= varpoisson.nxmax; ++i)
    for (int32_t j = 0; j <= varpoisson.nymax; ++j)
      for (int32_t k = 0; k <= varpoisson.nzmax; ++k) {
        dmin = std::min(dmin, malla(i, j, k).doping);
        dmax = std::max(dmax, malla(i, j, k).doping);
      }
  for (int32_t r = 1; r <= n; ++r) {
    const int32_t i = xarxa2.indxm(r), j = xarxa2.indym(r), k = xarxa2.indzm(r);
    double q = 0;
    for (int32_t ci = i - 1; ci <= i; ++ci)
      for (int32_t cj = j - 1; cj <= j; ++cj)
        for (int32_t ck = k - 1; ck <= k; ++ck) q += malla(ci, cj, ck).doping * p.dx(ci) * p.dy(cj) * p.dz(ck);
    const auto& v0 = [&](int32_t a, int32_t b, int32_t c) { return x1.volt(0, a, b, c); };
    const double contacts = x1.menysdnmes1ml(r) * v0(i + 1, j, k) + x1.menysdnmenys1ml(r) * v0(i - 1, j, k) +
                            x1.menysdnmmes1l(r) * v0(i, j + 1, k) + x1.menysdnmmenys1l(r) * v0(i, j - 1, k) +
                            x1.menysdnmlmes1(r) * v0(i, j, k + 1) + x1.menysdnmlmenys1(r) * v0(i, j, k - 1);
    const double b = -q / (2.0 * 8.854e-12) + contacts;
    const PoissonRow& row = a.rows[static_cast<std::size_t>(r - 1)];
    double av = 0;
    for (int32_t e = 0; e < row.nent; ++e) {
      const int32_t c = row.col[e];
      av += row.val[e] * v0(xarxa2.indxm(c), xarxa2.indym(c), xarxa2.indzm(c));
    }
    bind_max = std::max(bind_max, std::fabs(b));
    rind = std::max(rind, std::fabs(av - b));
  }
  ASSERT_GT(bind_max, 0.0);
  EXPECT_LT(rind, 1e-5 * bind_max) << "largest residual " << rind << " against " << bind_max;

  // Maximum principle: the contacts sit at 0 V (their update is not built
  // yet) and the fixed charge has one sign, so the potential takes that sign
  // at every solved node.
  ASSERT_TRUE(dmin >= 0 || dmax <= 0) << dmin << " " << dmax;
  const double sign = dmax > 0 ? 1.0 : -1.0;
  for (int32_t r = 1; r <= n; ++r)
    EXPECT_GE(sign * x1.volt(0, xarxa2.indxm(r), xarxa2.indym(r), xarxa2.indzm(r)), 0.0) << "node " << r;

  // A second repetition starts from the same state: the same fixed charge and
  // the same potential, bit for bit.
  const FArray<double, 3> q1 = x1.qffixamalla;
  const FArray<double, 4, false> v1 = x1.volt;
  ::testing::internal::CaptureStdout();
  feines_previes_a_dts();
  ::testing::internal::GetCapturedStdout();
  for (int32_t i = 0; i <= malles.nx; ++i)
    for (int32_t j = 0; j <= malles.ny; ++j)
      for (int32_t k = 0; k <= malles.nz; ++k) ASSERT_EQ(x1.qffixamalla(i, j, k), q1(i, j, k));
  for (int32_t r = 1; r <= n; ++r) {
    const int32_t i = xarxa2.indxm(r), j = xarxa2.indym(r), k = xarxa2.indzm(r);
    ASSERT_EQ(x1.volt(0, i, j, k), v1(0, i, j, k)) << "node " << r;
  }
}

// A 3-D diode (its cross-section in 6 x 6 cells, walls and contact rims one
// cell thick) through the set-ups on the sparse factor: the potentials of the
// dense inverse at every node, to single precision, and the Gauss law.
TEST_F(InitialPotential, ThreeDimensionalDiodeOnTheSparseFactor) {
  using namespace kestran;
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const QString project = work.path() + "/diode_3d.txt";
  QProcess script;
  script.setStandardOutputFile(project);
  script.start("bash", {examples::repositoryRoot() + "/bench/diode_3d_project.sh", "6", "1"});
  ASSERT_TRUE(script.waitForFinished(60000));
  ASSERT_EQ(script.exitCode(), 0);
  const std::string path = project.toStdString(), out = work.path().toStdString() + "/";

  auto unknowns = [](int32_t s) {
    std::vector<double> v;
    for (int32_t r = 1; r <= xarxa2.intern3_fins; ++r)
      v.push_back(xarxa1.volt(s, xarxa2.indxm(r), xarxa2.indym(r), xarxa2.indzm(r)));
    return v;
  };
  // The mesh lies above the dense limit: the inverse is asked for.
  set_dense_inverse_limit(1 << 20);
  ASSERT_NO_FATAL_FAILURE(examples::runSetUps(path, out));
  set_dense_inverse_limit(std::nullopt);
  ASSERT_TRUE(varpoisson2.mat_sist.allocated());
  std::vector<double> dense = unknowns(-1), dense0 = unknowns(0);
  dense.insert(dense.end(), dense0.begin(), dense0.end());
  const int32_t n = xarxa2.intern3_fins;
  gestor_memoria_global_final_cos();
  gestor_memoria_global_final();

  set_dense_inverse_limit(0);
  ASSERT_NO_FATAL_FAILURE(examples::runSetUps(path, out));
  set_dense_inverse_limit(std::nullopt);
  ASSERT_EQ(xarxa2.intern3_fins, n);
  EXPECT_GT(n, 1000);
  EXPECT_TRUE(sparse_factor_ready(n));
  EXPECT_FALSE(varpoisson2.mat_sist.allocated());
  std::vector<double> sparse = unknowns(-1), sparse0 = unknowns(0);
  sparse.insert(sparse.end(), sparse0.begin(), sparse0.end());
  EXPECT_LT(test::worst_relative_difference(dense, sparse), 1.2e-7);
  EXPECT_LT(test::worst_gauss_law_residual(assemble_poisson(), 0, xarxa1.qffixamalla), 1e-5);
}

// The GaAs diode runs every step it needs: no warning, a clean end.
TEST_F(InitialPotential, TheRunEndsCleanlyWithNoWarning) {
  const QString path = examples::repositoryRoot() + "/examples/diode_gaas.txt";
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  QProcess engine;
  examples::startEngine(engine, work.path(), path);
  ASSERT_TRUE(engine.waitForFinished(600000));
  const QByteArray text = engine.readAll();
  EXPECT_EQ(engine.exitCode(), 0);
  EXPECT_TRUE(text.endsWith(" Simulation ended correctly\n"));
  EXPECT_FALSE(text.contains("KESTRAN RUN WARNING")) << text.toStdString();
  EXPECT_TRUE(QFile::exists(work.path() + "/HIST0_1010001.TXT"));
  // Electrons leave at the contacts, so the bank never fills, and the
  // monitor's counters show them leaving.
  EXPECT_FALSE(text.contains("MAXIM NUMBER OF PARTICLES"));
  long left = 0;
  auto it = QRegularExpression(R"(NE4L4=\s*(\d+)\s+NE1L4=\s*(\d+)\s+NE4L1=\s*(\d+)\s+NE1L1=\s*(\d+))")
                .globalMatch(QString::fromLatin1(text));
  while (it.hasNext()) {
    const auto m = it.next();
    left += m.captured(1).toLong() + m.captured(2).toLong() + m.captured(3).toLong() + m.captured(4).toLong();
  }
  EXPECT_GT(left, 0);
}

}  // namespace
