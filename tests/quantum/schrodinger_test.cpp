// The leapfrog Schroedinger step against free-particle analytics, the
// scheme's exact invariant and its stability limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "fixtures/schrodinger_line.hpp"
#include "quantum/evolucio.hpp"

namespace kestran {
namespace {

using cplx = std::complex<double>;
using test::kDx;
using test::kMass;
using test::Line;

// Free Gaussian of width parameter sp (|psi|^2 has rms sp/2) centred on x0 at
// t = 0 with wave vector k, at time t.
cplx free_gaussian(double x, double t, double x0, double sp, double k) {
  const double v = hbar * k / kMass;
  const cplx f(1.0, 2.0 * hbar * t / (kMass * sp * sp));
  const double d = x - x0 - v * t;
  const double amp = std::pow(2.0 / (pi * sp * sp), 0.25);
  return amp / std::sqrt(f) * std::exp(-d * d / (sp * sp * f)) * std::polar(1.0, k * (x - x0 - v * t / 2.0));
}

void load_gaussian(Line& L, double x0, double sp, double k) {
  for (int32_t i = 0; i <= L.nxq; ++i) {
    L.at(0, i) = free_gaussian(i * kDx, 0.0, x0, sp, k);
    L.at(1, i) = free_gaussian(i * kDx, L.dt, x0, sp, k);
  }
}

// A free packet crossing from the left lead into the central region: the
// norm holds, the centre moves at hbar k / m and the width follows the
// analytic spreading.
TEST(SchrodingerStep, FreePacketMovesAndSpreadsAsAnalytic) {
  Line L(2000, 0.1, 500, 1500);
  const double sp = 20 * kDx, k = 0.1 / kDx, x0 = 470 * kDx;
  load_gaussian(L, x0, sp, k);
  double n0, m0, w0;
  L.moments(n0, m0, w0);
  EXPECT_NEAR(n0, 1.0, 1e-6);
  const int steps = 4000;
  double worst = 0;
  for (int j = 0; j < steps; ++j) {
    L.step();
    double n, mm, ww;
    if (j % 100 == 99) {
      L.moments(n, mm, ww);
      worst = std::max(worst, std::fabs(n - n0));
    }
  }
  EXPECT_LT(worst, 1e-4);  // the leapfrog norm oscillates by O(omega dt)
  double n, mean, rms;
  L.moments(n, mean, rms);
  const double t = steps * L.dt;
  const double v = hbar * k / kMass;
  EXPECT_NEAR((mean - m0) / t, v, 0.01 * v);
  const double tau = kMass * sp * sp / (2.0 * hbar);
  const double expect = (sp / 2.0) * std::sqrt(1.0 + (t / tau) * (t / tau));
  EXPECT_GT(t / tau, 1.5);  // a real spreading, not the initial width
  EXPECT_NEAR(rms, expect, 0.02 * expect);
  EXPECT_EQ(L.gini, 0);
  EXPECT_EQ(L.gfin, L.nxq);
}

// A packet through a rectangular barrier: the transmitted probability is the
// analytic T(E) averaged over the packet's momentum distribution.
TEST(SchrodingerStep, BarrierTransmissionMatchesAnalytic) {
  const int32_t b0 = 1500, width = 10;
  const double k0 = 0.1 / kDx, sp = 60 * kDx;
  const double E0 = hbar * hbar * k0 * k0 / (2 * kMass);  // J
  const double V0 = 1.3 * E0;                               // J
  Line L(3000, 0.2, 1000, 2000);
  for (int32_t i = b0; i < b0 + width; ++i) L.V[i] = V0 / q_e;
  load_gaussian(L, 1150 * kDx, sp, k0);
  L.step(36000);
  double trans = 0, total = 0;
  for (int32_t i = 0; i <= L.nxq; ++i) {
    const double p = std::norm(L.at(1, i));
    total += p;
    if (i >= b0 + width) trans += p;
  }
  ASSERT_LT(std::norm(L.at(1, 0)) + std::norm(L.at(1, L.nxq)), 1e-12 * total);  // nothing at the ends
  // |phi(k)|^2 of the packet is a Gaussian of rms 1/sp around k0.
  const double a = width * kDx;
  auto T = [&](double k) {
    const double E = hbar * hbar * k * k / (2 * kMass);
    if (std::fabs(E - V0) < 1e-6 * V0) return 1.0 / (1.0 + kMass * a * a * V0 / (2 * hbar * hbar));
    if (E < V0) {
      const double kap = std::sqrt(2 * kMass * (V0 - E)) / hbar;
      const double sh = std::sinh(kap * a);
      return 1.0 / (1.0 + V0 * V0 * sh * sh / (4 * E * (V0 - E)));
    }
    const double kk = std::sqrt(2 * kMass * (E - V0)) / hbar;
    const double sn = std::sin(kk * a);
    return 1.0 / (1.0 + V0 * V0 * sn * sn / (4 * E * (E - V0)));
  };
  double num = 0, den = 0;
  for (int j = -4000; j <= 4000; ++j) {
    const double k = k0 + j * (8.0 / sp) / 4000.0;
    if (k <= 0) continue;
    const double wgt = std::exp(-0.5 * (k - k0) * (k - k0) * sp * sp);
    num += wgt * T(k);
    den += wgt;
  }
  const double expect = num / den;
  EXPECT_GT(expect, 0.2);
  EXPECT_LT(expect, 0.8);
  EXPECT_NEAR(trans / total, expect, 0.05 * expect);
}

// Re sum conj(psi1) psi0 is exactly conserved by leapfrog with a Hermitian H:
// uniform mass, a real potential with a sharp barrier, and a momentum shift.
// The end nodes take no shift term, so with a shift the run stops before the
// fastest components of the wave reach the ends.
TEST(SchrodingerStep, LeapfrogInvariantIsExact) {
  struct Case {
    double shift;  // hbar * dk
    int steps;
  };
  for (const Case c : {Case{0.0, 10000}, Case{hbar * 0.01 / kDx, 1000}}) {
    Line L(3000, 0.3, 1300, 1700);
    for (int32_t i = 0; i <= L.nxq; ++i)
      L.V[i] = 0.05 * std::sin(0.37 * i) + (i > 1560 && i < 1580 ? 0.2 : 0.0);
    L.s.shift = c.shift;
    load_gaussian(L, 1500 * kDx, 40 * kDx, 0.02 / kDx);
    auto invariant = [&L] {
      double s = 0;
      for (int32_t i = 0; i <= L.nxq; ++i) s += (std::conj(L.at(1, i)) * L.at(0, i)).real();
      return s;
    };
    const double i0 = invariant();
    L.step(c.steps);
    EXPECT_NEAR(invariant(), i0, 1e-12 * std::fabs(i0)) << c.shift;
  }
}

// A momentum shift G moves the centre at (hbar k + G) / m; G = 0 changes nothing.
TEST(SchrodingerStep, MomentumShiftAddsToTheGroupVelocity) {
  const double sp = 20 * kDx, k = 0.05 / kDx, x0 = 300 * kDx, G = hbar * 0.05 / kDx;
  Line a(1000, 0.1, 100, 900), b(1000, 0.1, 100, 900);
  load_gaussian(a, x0, sp, k);
  load_gaussian(b, x0, sp, k);
  a.s.shift = G;
  const int steps = 3000;
  a.step(steps);
  b.step(steps);
  double n, ma, mb, r;
  a.moments(n, ma, r);
  b.moments(n, mb, r);
  const double t = steps * a.dt;
  EXPECT_NEAR((ma - x0) / t, (hbar * k + G) / kMass, 0.01 * (hbar * k + G) / kMass);
  EXPECT_NEAR((mb - x0) / t, hbar * k / kMass, 0.01 * hbar * k / kMass);
  // A zero shift is the step without one, to the bit.
  Line c(1000, 0.1, 100, 900), d(1000, 0.1, 100, 900);
  load_gaussian(c, x0, sp, k);
  load_gaussian(d, x0, sp, k);
  c.s.shift = 0.0;
  d.s.c4 = d.s.c5 = nullptr;
  c.step(50);
  d.step(50);
  for (int32_t i = 0; i <= c.nxq; ++i) ASSERT_EQ(c.at(1, i), d.at(1, i)) << i;
}

// The zig-zag mode is the fastest: hbar dt / (m dx^2) = 0.5 is the edge of
// stability. Just below it stays bounded, just above it grows geometrically.
TEST(SchrodingerStep, StabilityLimitOfTheExplicitScheme) {
  auto growth = [](double r) {
    Line L(200, r, 1, 199);
    for (int32_t i = 0; i <= L.nxq; ++i) {
      const double s = (i % 2 == 0 ? 1.0 : -1.0) * std::sin(pi * i / L.nxq);
      L.at(0, i) = s;
      L.at(1, i) = s * std::polar(1.0, -4.0 * r);
    }
    double peak = 0;
    for (int j = 0; j < 2000; ++j) {
      L.step();
      for (int32_t i = 0; i <= L.nxq; ++i) peak = std::max(peak, std::abs(L.at(1, i)));
    }
    return peak;
  };
  EXPECT_LT(growth(0.49), 3.0);
  EXPECT_GT(growth(0.51), 1e6);
}

// With a potential energy eV over the line the step's energies span
// [eV, eV + 2 hbar^2/(m dx^2)], and the leapfrog's roots of
// g^2 + 2i (dt E/hbar) g - 1 = 0 leave the unit circle once dt |E| / hbar > 1:
// a potential on the lightest nodes takes its share of the ratio 0.5, and a
// negative one deeper than the kinetic range sets the bound alone. Each row
// puts dt max|E| / hbar at a, starting from the fastest (zig-zag) and the
// slowest (smooth) mode together.
TEST(SchrodingerStep, StabilityLimitWithAPotential) {
  const double K = 2.0 * hbar * hbar / (kMass * kDx * kDx);  // 1.53 eV
  auto peak = [K](double V, double a) {
    const double E = std::max(std::fabs(K + V * q_e), std::fabs(V * q_e));
    const double dt = a * hbar / E;
    Line L(200, dt * hbar / (kMass * kDx * kDx), 1, 199);
    std::fill(L.V.begin(), L.V.end(), V);
    for (int32_t i = 0; i <= L.nxq; ++i) {
      const double s = std::sin(pi * i / L.nxq) * ((i % 2 == 0 ? 1.0 : -1.0) + 1.0 + 0.5 * std::cos(pi * i / L.nxq));
      L.at(0, i) = L.at(1, i) = s;
    }
    double p = 0;
    for (int j = 0; j < 3000 && p < 1e6; ++j) {
      L.step();
      for (int32_t i = 0; i <= L.nxq; ++i) p = std::max(p, std::abs(L.at(1, i)));
    }
    return p;
  };
  struct Row {
    const char* what;
    double V, a;
    bool bounded;
  } rows[] = {
      {"0.3 eV, just below", 0.3, 0.98, true},
      {"0.3 eV, just above", 0.3, 1.03, false},
      {"-3 eV, beyond the kinetic range, just below", -3.0, 0.98, true},
      {"-3 eV, just above", -3.0, 1.03, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const double p = peak(row.V, row.a);
    if (row.bounded) EXPECT_LT(p, 50.0);
    else EXPECT_GT(p, 1e6);
  }
  // The flat band's ratio 0.49 with 0.3 eV on every node: dt max|E| / hbar = 1.17.
  const double dt = 0.49 * kMass * kDx * kDx / hbar;
  EXPECT_GT(dt * (K + 0.3 * q_e) / hbar, 1.0);
  EXPECT_GT(peak(0.3, dt * (K + 0.3 * q_e) / hbar), 1e6);
}

// Window bookkeeping: a zero wave stays zero while its window grows by one
// node per end per step; a window end inside a lead stays zero.
TEST(SchrodingerStep, ZeroWaveAndWindowGrowth) {
  Line L(100, 0.1, 30, 70);
  L.gini = 40;
  L.gfin = 60;
  for (int k = 1; k <= 15; ++k) {
    L.step();
    EXPECT_EQ(L.gini, 40 - k);
    EXPECT_EQ(L.gfin, 60 + k);
  }
  L.step(60);
  EXPECT_EQ(L.gini, 0);
  EXPECT_EQ(L.gfin, 100);
  for (int32_t i = 0; i <= L.nxq; ++i)
    for (int l = 0; l < 3; ++l) ASSERT_EQ(L.at(l, i), cplx(0.0, 0.0));
}

// The marks of one step are its own wave's: a step right after another
// wave's, marked everywhere over the whole line, gives what it gives after a
// zero wave's, for windows in either lead or across the central region. The
// wave is below the cut threshold but at one node, so the cut shows.
TEST(SchrodingerStep, MarksAreTheSteppedWavesOwn) {
  struct Case {
    int32_t gini, gfin, big;
  };
  for (const Case c : {Case{3, 12, 8}, Case{180, 195, 190}, Case{40, 120, 75}}) {
    SCOPED_TRACE(c.big);
    auto after = [&](double other) {
      Line A(200, 0.1, 60, 140);
      for (int32_t i = 0; i <= 200; ++i) A.at(0, i) = A.at(1, i) = other * std::polar(1.0, 0.1 * i);
      A.step();
      Line B(200, 0.1, 60, 140);
      B.gini = c.gini;
      B.gfin = c.gfin;
      for (int32_t i = c.gini; i <= c.gfin; ++i) B.at(0, i) = B.at(1, i) = cplx(3e-7, -2e-7);
      B.at(1, c.big) = cplx(1e-3, 0.0);
      B.step(2);
      return B.w;
    };
    const std::vector<cplx> clean = after(0.0), dirty = after(1.0);
    for (std::size_t k = 0; k < clean.size(); ++k) ASSERT_EQ(dirty[k], clean[k]) << k;
    // The cut did act: far from the marked node the wave is gone.
    EXPECT_EQ(clean[3 * static_cast<std::size_t>(c.big + 5) + 1], cplx(0.0, 0.0));
  }
}

// The absorbing mask scales levels 0 and 1, not level 2; nodes 0 and nxq,
// where the mask is 0, become zero.
TEST(SchrodingerStep, MaskScalesTheOldLevelsOnly) {
  Line L(100, 0.1, 20, 80);
  std::vector<double> mask(101, 1.0);
  const int32_t wn = 10;
  for (int32_t i = 0; i <= wn; ++i) mask[i] = mask[100 - i] = 1.0 - std::pow(double(wn - i) / wn, 2.0);
  L.s.mask = mask.data();
  L.s.mask_nodes = wn;
  for (int32_t i = 0; i <= 100; ++i) L.at(0, i) = L.at(1, i) = cplx(0.5, 0.1);
  L.step();
  EXPECT_EQ(L.at(0, 0), cplx(0.0, 0.0));
  EXPECT_EQ(L.at(1, 100), cplx(0.0, 0.0));
  EXPECT_NE(L.at(2, 0), cplx(0.0, 0.0));
  EXPECT_NE(L.at(2, 100), cplx(0.0, 0.0));
  EXPECT_EQ(L.at(1, 5), L.at(2, 5) * mask[5]);
  EXPECT_EQ(L.at(1, 50), L.at(2, 50));
}

// With exchange every partner slice steps a packet. The copy of the level a
// step replaces, from which the packet's energy is read, is that of the
// packet's own slice, whatever order the slices step in.
TEST(SchrodingerStep, ExchangeKeepsTheLevelBeforeOfTheOwnSlice) {
  reset_blocks();
  const int32_t n = 10, np = 2;
  flags.flag_quantic = 1;
  flags.flag_exchange = 1;
  malles.nxq = n;
  malles.nslices_ona = np;
  varsimul_clasica.ixp_min = 3;
  varsimul_clasica.ixp_max = 7;
  auto& a = antisimetria;
  ASSERT_EQ(a.wave1d.allocate(0, 2, 1, np, 0, n, 1, np), 0);
  ASSERT_EQ(a.wave1d_ant.allocate(1, np, 0, n), 0);
  ASSERT_EQ(a.gini.allocate(1, np, 1, np), 0);
  ASSERT_EQ(a.gfin.allocate(1, np, 1, np), 0);
  ASSERT_EQ(particulasquantiques.enepot.allocate(0, np, 0, n, 0, 0), 0);
  ASSERT_EQ(definicionsdeldispositiu1.mquan.allocate(0, n, 0, 0), 0);
  ASSERT_EQ(definicionsdeldispositiu2.pb.allocate(0, np), 0);
  auto& ct = varsimul_ctescho;
  for (CArray1* c : {&ct.cte_scho1, &ct.cte_scho2, &ct.cte_scho3}) ASSERT_EQ(c->allocate(0, n), 0);
  for (int32_t i = 0; i <= n; ++i) definicionsdeldispositiu1.mquan(i, 0).massa = kMass;
  for (const std::vector<int32_t>& order : {std::vector<int32_t>{1, 2}, std::vector<int32_t>{2, 1}}) {
    SCOPED_TRACE(order.front());
    // Packet 1 in slice q: level 0 holds (q, i) at node i.
    for (int32_t q = 1; q <= np; ++q) {
      a.gini(1, q) = 0;
      a.gfin(1, q) = n;
      for (int32_t i = 0; i <= n; ++i) a.wave1d(0, 1, i, q) = a.wave1d(1, 1, i, q) = cplx(q, i);
    }
    for (int32_t q : order) evolucion_gausiana(1, q);
    for (int32_t i = 0; i <= n; ++i) ASSERT_EQ(a.wave1d_ant(1, i), cplx(1, i)) << "node " << i;
  }
  reset_blocks();
}

}  // namespace
}  // namespace kestran
