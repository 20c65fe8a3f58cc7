#include "electrostatics/linia_transmissio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/transport.hpp"
#include "common/blocks/run.hpp"
#include "common/stop.hpp"
#include "fixtures/wave_guide_line.hpp"
#include "fixtures/stop_text.hpp"

namespace kestran {
namespace {

// Line on reservoir 2 with N segments of inductance L and capacitance C, load R.
class Line : public ::testing::Test {
 protected:
  void SetUp() override { reset_blocks(); }
  void TearDown() override { reset_blocks(); }

  void build(int32_t N, double L, double C, double R, double dt, bool invert = true) {
    malles.nreservoirs = 2;
    malles.npassos_dt = 1;
    contact.dtscho = dt;
    ASSERT_EQ(test::allocate_line_arrays(N), 0);
    auto& it = injeccio_taula;
    for (DArray1* a : {&it.inputcurrent, &it.inputcurrentmenysdt, &it.outputvoltage, &it.inputvoltagemenysdt})
      ASSERT_EQ(a->allocate(1, 2), 0);
    for (int32_t i = 1; i <= N + 1; ++i) {
      wave_guides2.l_trans(i, 2) = L;
      wave_guides2.c_trans(i, 2) = C;
    }
    wave_guides4.res_trans(2) = R;
    calcul_de_matriu(2);
    if (invert) ludcmp_trans(2);
  }

  // One Poisson step with contact current ic; returns the contact voltage.
  double step(double ic) {
    auto& it = injeccio_taula;
    it.inputcurrentmenysdt(2) = it.inputcurrent(2);
    it.inputcurrent(2) = ic;
    calcul_boundary_circuit50(2);
    return it.outputvoltage(2);
  }
};

TEST_F(Line, OneSegmentSystem) {
  const double L = 2e-9, C = 4e-13, R = 50, d = 1e-12;
  build(1, L, C, R, d, false);
  const auto& a = wave_guides7.mat_sist_trans;
  // clang-format off
  const double expected[3][3] = {{d / L, -d / L, 0},
                                 {0,      1,      d / C},
                                 {0,     -1 / R,  1}};
  // clang-format on
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_DOUBLE_EQ(a(r, c, 2), expected[r - 1][c - 1]) << r << "," << c;
}

TEST_F(Line, InverseTimesSystemIsTheIdentity) {
  const int32_t N = 6;
  const double L = 1e-9, C = 1e-12, R = 40, d = 3e-12;
  build(N, L, C, R, d, false);
  const int32_t n = 2 * N + 1;
  std::vector<double> A(size_t(n * n));
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) A[size_t((r - 1) * n + c - 1)] = wave_guides7.mat_sist_trans(r, c, 2);
  ludcmp_trans(2);
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) {
      double s = 0;
      for (int m = 1; m <= n; ++m) s += A[size_t((r - 1) * n + m - 1)] * wave_guides7.mat_sist_trans(m, c, 2);
      EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 2e-5) << r << "," << c;
    }
}

TEST_F(Line, ConstantCurrentSettlesAtTheLoadVoltage) {
  const int32_t N = 4;
  const double L = 1e-9, C = 1e-12, R = 20, Ic = 2e-3;
  build(N, L, C, R, 1e-11);
  for (int s = 0; s < 20000; ++s) step(Ic);
  for (int i = 1; i <= N + 1; ++i) EXPECT_NEAR(wave_guides3.tensio_trans(2, i, 1), R * Ic, 1e-3 * R * Ic) << i;
  for (int i = 2; i <= N + 1; ++i) EXPECT_NEAR(wave_guides3.intens_trans(2, i, 1), Ic, 1e-3 * Ic) << i;
}

TEST_F(Line, MatchedLoadShowsNoReflection) {
  // Characteristic impedance Z0 = sqrt(L/C); a wave takes sqrt(LC) per segment.
  const int32_t N = 40;
  const double L = 1e-9, C = 1e-12, Z0 = std::sqrt(L / C), cell = std::sqrt(L * C), Ic = 1e-3;
  const double d = cell / 10;
  const int round_trip = int(2 * N * cell / d);  // steps
  for (double R : {Z0, 3 * Z0}) {
    SCOPED_TRACE(R);
    reset_blocks();
    build(N, L, C, R, d);
    std::vector<double> v;
    for (int s = 0; s < 3 * round_trip; ++s) v.push_back(step(Ic));
    // Before the wave comes back the line looks like Z0 whatever the load.
    for (int s : {round_trip / 4, round_trip / 2, round_trip * 9 / 10})
      EXPECT_NEAR(v[size_t(s)], Z0 * Ic, 0.05 * Z0 * Ic) << s;
    // After it, a matched load still shows Z0; a load of 3 Z0 has raised the contact.
    const double later = v[size_t(round_trip * 3 / 2)];
    if (R == Z0)
      EXPECT_NEAR(later, Z0 * Ic, 0.05 * Z0 * Ic);
    else
      EXPECT_GT(later, 1.5 * Z0 * Ic);
  }
}

// Dense double-precision solve with partial pivoting, as the reference.
std::vector<double> solve(std::vector<double> A, std::vector<double> b) {
  const size_t n = b.size();
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(A[r * n + c]) > std::fabs(A[p * n + c])) p = r;
    for (size_t m = 0; m < n; ++m) std::swap(A[c * n + m], A[p * n + m]);
    std::swap(b[c], b[p]);
    for (size_t r = c + 1; r < n; ++r) {
      const double f = A[r * n + c] / A[c * n + c];
      for (size_t m = c; m < n; ++m) A[r * n + m] -= f * A[c * n + m];
      b[r] -= f * b[c];
    }
  }
  for (size_t c = n; c-- > 0;) {
    double s = b[c];
    for (size_t m = c + 1; m < n; ++m) s -= A[c * n + m] * b[m];
    b[c] = s / A[c * n + c];
  }
  return b;
}

TEST_F(Line, EveryStepAgreesWithADoublePrecisionSolve) {
  // Backward Euler of the ladder: L dIc/dt = V1 - V2, C dVj/dt = I(j-1) - Ij,
  // L dIj/dt = Vj - V(j+1), I(N+1) = V(N+1)/R, solved here in double.
  const int32_t N = 5, n = 2 * N + 1;
  const double L = 1e-9, C = 1e-12, R = 45, d = 5e-12;
  build(N, L, C, R, d, false);
  std::vector<double> A(size_t(n * n));
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) A[size_t((r - 1) * n + c - 1)] = wave_guides7.mat_sist_trans(r, c, 2);
  ludcmp_trans(2);
  std::vector<double> V(size_t(N + 2), 0.0), I(size_t(N + 2), 0.0);  // 1-based
  double ic_prev = 0;
  for (int s = 1; s <= 300; ++s) {
    const double ic = 1e-3 * std::sin(0.05 * s) + (s > 100 ? 5e-4 : 0.0);
    std::vector<double> b(size_t(n), 0.0);
    b[0] = ic - ic_prev;
    b[1] = V[2] + ic * d / C;
    for (int r = 3; r <= N + 1; ++r) b[size_t(r - 1)] = V[size_t(r)];
    for (int r = N + 2; r <= 2 * N; ++r) b[size_t(r - 1)] = I[size_t(r - N)];
    const std::vector<double> x = solve(A, b);
    for (int i = 1; i <= N + 1; ++i) V[size_t(i)] = x[size_t(i - 1)];
    for (int i = 2; i <= N + 1; ++i) I[size_t(i)] = x[size_t(N + i - 1)];
    ic_prev = ic;
    const double v1 = step(ic);
    ASSERT_NEAR(v1, V[1], 1e-5 * (std::fabs(V[1]) + R * 1e-3)) << s;
    for (int i = 2; i <= N + 1; ++i) {
      ASSERT_NEAR(wave_guides3.tensio_trans(2, i, 1), V[size_t(i)], 1e-5 * R * 1e-3) << s << " node " << i;
      ASSERT_NEAR(wave_guides3.intens_trans(2, i, 1), I[size_t(i)], 1e-5 * 1e-3) << s << " segment " << i;
    }
  }
}

TEST_F(Line, LinesOfDifferentLengthsKeepTheirOwnSegments) {
  const double L = 1e-9, C = 1e-12, d = 5e-12;
  auto corrent = [](int s) { return 1e-3 * std::sin(0.07 * s) + 2e-4; };
  auto sola = [&](int32_t N, double R) {
    reset_blocks();
    build(N, L, C, R, d);
    std::vector<double> v;
    for (int s = 1; s <= 60; ++s) v.push_back(step(corrent(s)));
    return v;
  };
  const std::vector<double> curta = sola(1, 30), llarga = sola(4, 70);

  // Both lines at once, in arrays sized for the longer one.
  reset_blocks();
  build(4, L, C, 70, d, false);
  ASSERT_EQ(wave_guides1.nseg_linia.allocate(1, 2), 0);
  wave_guides1.nseg_linia(1) = 1;
  wave_guides1.nseg_linia(2) = 4;
  for (int32_t i = 1; i <= 2; ++i) {
    wave_guides2.l_trans(i, 1) = L;
    wave_guides2.c_trans(i, 1) = C;
  }
  wave_guides4.res_trans(1) = 30;
  for (int32_t k = 1; k <= 2; ++k) {
    calcul_de_matriu(k);
    ludcmp_trans(k);
  }
  auto& it = injeccio_taula;
  for (int s = 1; s <= 60; ++s) {
    for (int32_t k = 1; k <= 2; ++k) {
      it.inputcurrentmenysdt(k) = it.inputcurrent(k);
      it.inputcurrent(k) = corrent(s);
      calcul_boundary_circuit50(k);
    }
    ASSERT_DOUBLE_EQ(it.outputvoltage(1), curta[size_t(s - 1)]) << s;
    ASSERT_DOUBLE_EQ(it.outputvoltage(2), llarga[size_t(s - 1)]) << s;
  }
  // A line longer than the arrays were sized for is refused.
  wave_guides1.nseg_linia(1) = 5;
  EXPECT_NE(test::stop_text([] { calcul_de_matriu(1); }).find("THE TRANSMISSION LINE OF RESERVOIR 1"), std::string::npos);
}

// A matrix the single-precision decomposition cannot invert stopped nothing:
// the run went on with infinities (or a row of zeros) until a record or a
// NaN stopped it far from its cause. It stops at set-up naming the line.
TEST_F(Line, ASingularMatrixStopsTheRunByName) {
  // A row of zeros: the decomposition's own line first, then the stop.
  build(2, 1e-9, 1e-12, 30, 1e-12, false);
  for (int c = 1; c <= 5; ++c) wave_guides7.mat_sist_trans(5, c, 2) = 0;
  const test::Stopped zero_row = test::stop_seen([] { ludcmp_trans(2); });
  EXPECT_TRUE(zero_row.stopped);
  EXPECT_EQ(zero_row.printed.rfind(" KESTRAN RUN ERROR [] singular matrix in ludcmp\n", 0), 0u) << zero_row.printed;
  std::string text = zero_row.text;
  EXPECT_NE(text.find("THE TRANSMISSION LINE OF RESERVOIR 2 HAS A SINGULAR MATRIX IN SINGLE PRECISION (ROW 5)"),
            std::string::npos)
      << text;
  // Elements past the single-precision range: step / L under its smallest
  // number (a row of zeros), above its largest, or an inverse that overflows.
  const struct {
    const char* what;
    double L, C;
    const char* said;
  } cases[] = {
      {"L = 1e300", 1e300, 1e-12, "HAS A SINGULAR MATRIX"},
      {"L = 1e-300", 1e-300, 1e-12, "HAS A SINGULAR MATRIX"},
      {"L = C = 1e30", 1e30, 1e30, "HAS AN INVERSE MATRIX OUTSIDE THE SINGLE-PRECISION RANGE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_blocks();
    varsimul_bucle.ires_drenador = 2;
    text = test::stop_text([&] { build(2, c.L, c.C, 30, 1e-12); });
    EXPECT_NE(text.find(std::string("THE TRANSMISSION LINE OF RESERVOIR 2 ") + c.said), std::string::npos) << text;
    EXPECT_NE(text.find("L (CIRCUIT_F) ="), std::string::npos) << text;
  }
  // The ends of the design check's ranges invert, at the shortest and the
  // longest line.
  for (const int32_t N : {1, 200})
    for (const double L : {1e-15, 1e-3})
      for (const double C : {1e-21, 1e-9})
        for (const double R : {1e-6, 1e6}) {
          SCOPED_TRACE(std::to_string(N) + " " + std::to_string(L) + " " + std::to_string(C) + " " + std::to_string(R));
          reset_blocks();
          build(N, L, C, R, 1e-15);
          for (int s = 1; s <= 5; ++s) ASSERT_TRUE(std::isfinite(step(1e-6 * s))) << s;
        }
}

TEST_F(Line, ElementsThatAreNotPositiveStop) {
  struct Bad {
    const char* what;
    int32_t N;
    double L, C, R;
    bool drain;
    const char* named;  // the setting of the contact's volume that holds the bad element
  };
  for (const Bad& b : {Bad{"L", 2, 0, 1e-12, 10, true, "L (CIRCUIT_F) =   0.0000000000000000"},
                       Bad{"C", 2, 1e-9, 0, 10, true, "C (CIRCUIT_P18) =   0.0000000000000000"},
                       Bad{"R", 2, 1e-9, 1e-12, 0, true, "R (CIRCUIT_R) =   0.0000000000000000"},
                       Bad{"N", 0, 1e-9, 1e-12, 10, true, "SEGMENTS (LINE_SEGMENTS) =           0"},
                       Bad{"inf", 2, INFINITY, 1e-12, 10, true, "L (CIRCUIT_F) =             Infinity"},
                       Bad{"the source's L", 2, 0, 1e-12, 10, false, "L (CIRCUIT_P19) ="},
                       Bad{"the source's R", 2, 1e-9, 1e-12, 0, false, "R (CIRCUIT_V0) ="}}) {
    SCOPED_TRACE(b.what);
    reset_blocks();
    varsimul_bucle.ires_drenador = b.drain ? 2 : 1;
    const std::string text = test::stop_text([&] { build(b.N, b.L, b.C, b.R, 1e-12); });
    EXPECT_NE(text.find("KESTRAN RUN ERROR [] THE TRANSMISSION LINE OF RESERVOIR 2"), std::string::npos) << text;
    EXPECT_NE(text.find(b.named), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace kestran
