// The Dirac packet, step, closed form and velocities: what each routine
// writes, against formulas evaluated here independently.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/transport.hpp"
#include "common/constants.hpp"
#include "common/conversions.hpp"
#include "fixtures/dirac_grid.hpp"
#include "quantum/bohm.hpp"
#include "quantum/dirac.hpp"
#include "quantum/evolucio.hpp"

namespace kestran {
namespace {

using cplx = std::complex<double>;
using test::DiracGrid;
using test::kDxD;
using test::kVF;

// The packet against the Gaussian written out here: zero outside lines 2 to
// 39 along x (41 nodes) and 2 to 27 along z (30 nodes), where no sweep
// advances, unit norm, the mirror equal, and B = s e^{i theta} A node by node.
TEST(DiracPacket, IsTheNormalisedTwoComponentGaussian) {
  for (int32_t s : {1, -1}) {
    SCOPED_TRACE(s);
    DiracGrid g(41, 30, 1.0, 2 * kDxD);
    const double sx = 4 * kDxD, sz = 6 * kDxD, k = 0.3 / kDxD, phi = 0.5;
    g.packet(20, 15, sx, sz, k, phi, s);
    std::vector<cplx> want((g.nxq + 1) * (g.nyq + 1));
    double N = 0;
    for (int32_t i = 0; i <= g.nxq; ++i)
      for (int32_t j = 0; j <= g.nyq; ++j) {
        cplx v = 0;
        if (i >= 2 && i <= 39 && j >= 2 && j <= 27) {
          const double x = (i - 20) * kDxD, z = (j - 15) * 2 * kDxD;
          // The widths enter as (1.4142 sigma)^2, the factor written so.
          v = std::exp(-x * x / ((1.4142 * sx) * (1.4142 * sx)) - z * z / ((1.4142 * sz) * (1.4142 * sz))) *
              std::polar(1.0, k * std::cos(phi) * x + k * std::sin(phi) * z);
          if ((i + j) % 2 == 1) v *= double(s) * std::polar(1.0, phi);
        }
        want[i * (g.nyq + 1) + j] = v;
        N += std::norm(v) * kDxD * 2 * kDxD;
      }
    double norm = 0;
    for (int32_t i = 0; i <= g.nxq; ++i)
      for (int32_t j = 0; j <= g.nyq; ++j) {
        const cplx got = g.psi(i, j), w = want[i * (g.nyq + 1) + j] / std::sqrt(N);
        ASSERT_LE(std::abs(got - w), 1e-12 * std::abs(w)) << i << "," << j;
        ASSERT_EQ(dirac.wave2d_old(1, i, j), got);
        norm += std::norm(got) * kDxD * 2 * kDxD;
        if (i < 2 || i > 39 || j < 2 || j > 27) {
          ASSERT_EQ(got, cplx(0)) << i << "," << j;
        }
      }
    EXPECT_NEAR(norm, 1.0, 1e-12);
  }
}

// The per-node coefficients without a complex division equal the defining
// quotients (1 - aV)/(1 + aV), b/(1 + aV), c/(1 + aV), V (a/2)/(1 + aV).
TEST(DiracCoefficients, ClosedFormEqualsTheQuotients) {
  DiracGrid g(6, 6);
  g.analytic();
  const double Vs[] = {0.0, 0.1, -0.35, 2.0, 1e3};
  int32_t n = 0;
  for (double V : Vs) {
    particulasquantiques.enepot(1, 2 + n % 3, 2 + n / 3) = V;
    ++n;
  }
  refresca_coeficients_dirac(1, 0, g.nxq, 0, g.nyq, true);
  const auto& vd = varsimul_dirac;
  const auto& ct = varsimul_ctescho;
  for (int32_t i = 0; i <= g.nxq; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j) {
      const double V = particulasquantiques.enepot(1, i, j);
      const cplx D = 1.0 + vd.cte_dirac_a * V;
      const auto near = [](cplx a, cplx b) { return std::abs(a - b) <= 1e-14 * std::abs(b) + 1e-300; };
      EXPECT_TRUE(near(ct.cte_dirac1(i, j), (1.0 - vd.cte_dirac_a * V) / D)) << V;
      EXPECT_TRUE(near(ct.cte_dirac2(i, j), vd.cte_dirac_b / D)) << V;
      EXPECT_TRUE(near(ct.cte_dirac4(i, j), vd.cte_dirac_c / D)) << V;
      EXPECT_TRUE(near(ct.cte_dirac3(i, j), V * (vd.cte_dirac_a / 2.0) / D)) << V;
    }
}

// The coefficients of all four arrays at every node, for exact comparison.
std::vector<cplx> coefficients(bool with_c3) {
  const auto& ct = varsimul_ctescho;
  std::vector<cplx> v;
  for (int32_t i = 0; i <= malles.nxq; ++i)
    for (int32_t j = 0; j <= malles.nyq; ++j) {
      v.push_back(ct.cte_dirac1(i, j));
      v.push_back(ct.cte_dirac2(i, j));
      v.push_back(ct.cte_dirac4(i, j));
      if (with_c3) v.push_back(ct.cte_dirac3(i, j));
    }
  return v;
}

// The coefficients of slot p formed afresh at every node, with nothing known
// of what the arrays held.
std::vector<cplx> full_refresh(int32_t p, bool with_c3) {
  varsimul_ctescho.font_dirac.deallocate();
  refresca_coeficients_dirac(p, 0, malles.nxq, 0, malles.nyq, with_c3);
  return coefficients(with_c3);
}

// A refresh after the potential energy changed in a few nodes (or the slot,
// the constants or the c3 switch changed) leaves exactly, bit for bit, what a
// refresh of every node leaves; a sign of zero counts as a change.
TEST(DiracCoefficients, RefreshAfterAChangeEqualsAFullRefresh) {
  struct Case {
    const char* name;
    bool c3_before, c3_after;
    int32_t slot_after;
    std::function<void()> change;
  };
  auto& e = particulasquantiques.enepot;
  const Case cases[] = {
      {"three nodes", false, false, 1, [&] { e(1, 2, 3) = 0.7, e(1, 9, 9) = -1.25, e(1, 10, 0) = 1e-3; }},
      {"zero turns negative", false, false, 1, [&] { e(1, 4, 4) = -0.0; }},
      {"nothing", true, true, 1, [] {}},
      {"c3 asked for later", false, true, 1, [&] { e(1, 5, 6) = 0.25; }},
      {"c3 formed, then not", true, false, 1, [&] { e(1, 5, 6) = 0.25; }},
      {"another slot", false, false, 2, [&] { e(2, 3, 3) = 2.0; }},
      {"another time step", true, true, 1, [] { varsimul_dirac.cte_dirac_a *= 2.0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiracGrid g(10, 12, 1.0, kDxD, 2);
    g.analytic();
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    for (int32_t p : {1, 2})
      for (int32_t i = 0; i <= g.nxq; ++i)
        for (int32_t j = 0; j <= g.nyq; ++j) e(p, i, j) = p == 1 ? u(gen) : e(1, i, j);
    e(1, 4, 4) = e(2, 4, 4) = 0.0;
    refresca_coeficients_dirac(1, 0, g.nxq, 0, g.nyq, c.c3_before);
    c.change();
    refresca_coeficients_dirac(c.slot_after, 0, g.nxq, 0, g.nyq, c.c3_after);
    const std::vector<cplx> got = coefficients(c.c3_after);
    const std::vector<cplx> want = full_refresh(c.slot_after, c.c3_after);
    ASSERT_EQ(got.size(), want.size());
    // Bits, not values: -0 and 0 compare equal.
    using Bits = std::array<uint64_t, 2>;
    for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(std::bit_cast<Bits>(got[k]), std::bit_cast<Bits>(want[k])) << k;
  }
}

// A node whose potential energy is the one its coefficients were formed from
// is not formed again; only the nodes that changed are.
TEST(DiracCoefficients, RefreshFormsOnlyTheNodesWhoseEnergyChanged) {
  DiracGrid g(10, 10);
  auto& e = particulasquantiques.enepot;
  auto& ct = varsimul_ctescho;
  for (int32_t i = 0; i <= g.nxq; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j) e(1, i, j) = 0.01 * (i - j);
  refresca_coeficients_dirac(1, 0, g.nxq, 0, g.nyq, false);
  // Marks that a node formed again would overwrite.
  const cplx mark(123.0, 456.0);
  for (int32_t i = 0; i <= g.nxq; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j) ct.cte_dirac1(i, j) = mark;
  e(1, 3, 7) = 0.5;
  e(1, 8, 2) = -0.5;
  refresca_coeficients_dirac(1, 0, g.nxq, 0, g.nyq, false);
  int32_t formed = 0;
  for (int32_t i = 0; i <= g.nxq; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j) formed += ct.cte_dirac1(i, j) != mark;
  EXPECT_EQ(formed, 2);
  EXPECT_NE(ct.cte_dirac1(3, 7), mark);
  EXPECT_NE(ct.cte_dirac1(8, 2), mark);
}

// One node update worked out here from the equations: A from the present B,
// B from the new A, with a potential, both momentum shifts and dz != dx (the
// z difference over dz).
TEST(DiracStep, OneNodeFollowsTheDiscreteEquations) {
  DiracGrid g(8, 8, 0.5, 2 * kDxD);
  flags.flag_scattering = 1;
  particula& P = g.P();
  P.ix = P.iz = 4;
  P.px_extra = 3e-27;
  P.pz_extra = -2e-27;
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int32_t i = 0; i <= 8; ++i)
    for (int32_t j = 0; j <= 8; ++j) {
      dirac.wave2d(1, i, j) = dirac.wave2d_old(1, i, j) = cplx(u(gen), u(gen));
      particulasquantiques.enepot(1, i, j) = 0.05 * (i + j);
    }
  refresca_coeficients_dirac(1, 0, 8, 0, 8, false);
  const auto before = dirac.wave2d;
  pas_dirac(1);
  auto O = [&](int32_t i, int32_t j) { return before(1, i, j); };
  const cplx I(0, 1);
  const double dt = g.dt, dx = kDxD, dz = 2 * kDxD;
  // A node (4, 4): iħ dA/dt = vF (px - i pz) B + eV A with the B of the start.
  auto coef = [&](int32_t i, int32_t j, cplx& c1, cplx& D) {
    const cplx a = I * (dt * q_e / double(2.10918e-34f));
    D = 1.0 + a * particulasquantiques.enepot(1, i, j);
    c1 = (1.0 - a * particulasquantiques.enepot(1, i, j)) / D;
  };
  cplx c1, D;
  coef(4, 4, c1, D);
  const double b = kVF * dt / (2 * dx), bz = kVF * dt / (2 * dz), c = kVF * dt / hbar;
  const cplx S = O(5, 4) + O(3, 4) + O(4, 5) + O(4, 3);
  const cplx A = c1 * O(4, 4) - b / D * (O(5, 4) - O(3, 4)) + I * bz / D * (O(4, 5) - O(4, 3)) -
                 I * c / D * P.px_extra * S / 4.0 - c / D * P.pz_extra * S / 4.0;
  EXPECT_LT(std::abs(g.psi(4, 4) - A), 1e-12 * std::abs(A));
  // B node (4, 5), from the new A at its neighbours.
  coef(4, 5, c1, D);
  auto N = [&](int32_t i, int32_t j) { return g.psi(i, j); };
  const cplx S2 = N(5, 5) + N(3, 5) + N(4, 6) + N(4, 4);
  const cplx B = c1 * O(4, 5) - b / D * (N(5, 5) - N(3, 5)) - I * bz / D * (N(4, 6) - N(4, 4)) -
                 I * c / D * P.px_extra * S2 / 4.0 + c / D * P.pz_extra * S2 / 4.0;
  EXPECT_LT(std::abs(g.psi(4, 5) - B), 1e-12 * std::abs(B));
  for (int32_t i = 0; i <= 8; ++i)
    for (int32_t j = 0; j <= 8; ++j) ASSERT_EQ(dirac.wave2d_old(1, i, j), g.psi(i, j));
}

// Rows and columns 0 and 1, and the nodes past each sweep's upper limit, are
// never updated, for every parity of the grid; with scattering on and both
// shifts zero the step is bit for bit the step without scattering.
TEST(DiracStep, EdgesStayAndZeroShiftsChangeNothing) {
  for (const auto& size : {std::pair{20, 16}, {21, 16}, {20, 17}, {21, 17}}) {
    // Named variables, not a structured binding: the lambda below captures them.
    const int32_t nx = size.first, nz = size.second;
    SCOPED_TRACE(std::to_string(nx) + "x" + std::to_string(nz));
    DiracGrid g(nx, nz, 1.0);
    const int32_t lx = nx % 2 == 1 ? nx - 2 : nx - 3, lz = nz % 2 == 1 ? nz - 2 : nz - 3;
    auto run = [&](int32_t scattering) {
      flags.flag_scattering = scattering;
      g.packet(nx / 2, nz / 2, 3 * kDxD, 3 * kDxD, 0.4 / kDxD, 0.3, 1);
      for (int32_t i = 0; i <= nx; ++i)
        for (int32_t j = 0; j <= nz; ++j)
          if (i < 3 || j < 3 || i >= lx || j >= lz)
            dirac.wave2d(1, i, j) = dirac.wave2d_old(1, i, j) = cplx(i, j);
      g.step(5);
      return dirac.wave2d;
    };
    const auto plain = run(0);
    // Both sub-lattices are swept from line 2 up to n - 2 (odd n) or n - 3
    // (even n): an even number of lines along each axis.
    for (int32_t i = 0; i <= nx; ++i)
      for (int32_t j = 0; j <= nz; ++j) {
        const bool reached = i >= 2 && j >= 2 && i <= lx && j <= lz;
        if (!reached) {
          ASSERT_EQ(plain(1, i, j), cplx(i, j)) << i << "," << j;
        } else {
          ASSERT_NE(plain(1, i, j), cplx(i, j)) << i << "," << j;
        }
      }
    const auto shifted = run(1);
    for (int32_t i = 0; i <= nx; ++i)
      for (int32_t j = 0; j <= nz; ++j) ASSERT_EQ(shifted(1, i, j), plain(1, i, j));
  }
}

// Every node the step never advances starts at zero and stays so, whatever
// the packet reaches: a value frozen there would act as a fixed source on
// its neighbours. A packet started against the lower corner (its tail
// reaching rows and columns 2 and 3, lines 0 and 1 never swept) then keeps its norm, within the
// O(lambda k dx) by which the two staggered levels' sum |psi|^2 departs from
// the conserved one; frozen tails made it grow to 2.7 in 50 steps. That
// offset only adds here: the norm of the packet (1 as built) stays between
// 1.053 and 1.131 in both directions over the 100 steps, so a step that lost
// even 1 % a step would fall below 1 within six.
TEST(DiracStep, APacketAtTheCornerKeepsItsNorm) {
  for (double phi : {pi / 4, -3 * pi / 4}) {  // away from the corner, and into it
    SCOPED_TRACE(phi);
    DiracGrid g(60, 60, 1.0);
    g.packet(10, 10, 4 * kDxD, 4 * kDxD, 0.5 / kDxD, phi, 1);
    for (int32_t k = 0; k <= 60; ++k) {
      ASSERT_EQ(g.psi(1, k), cplx(0)) << k;
      ASSERT_EQ(g.psi(k, 1), cplx(0)) << k;
    }
    double worst = 0, least = 1e300, n, cx, cz;
    for (int s = 0; s < 100; ++s) {
      g.step();
      g.moments(n, cx, cz);
      worst = std::max(worst, n);
      least = std::min(least, n);
    }
    EXPECT_LT(worst, 1.2);
    EXPECT_GT(least, 1.0);
    EXPECT_EQ(g.psi(1, 11), cplx(0));
    EXPECT_EQ(g.psi(11, 1), cplx(0));
  }
}

// With the box on, the nodes it does not advance are zero after each step,
// so a packet that spreads beyond the box (k0 sigma = 1 here) loses what
// leaves it instead of being fed by frozen values at the box edge: its norm
// never rises above 1 by more than the staggered levels' offset. Before,
// the frozen values drove it to 260 within 350 steps.
TEST(DiracStep, AMovingBoxLeavesNothingBehind) {
  DiracGrid g(400, 200, 1.0);
  flags.flag_finestra_local = 1;
  const double sigma = 10 * kDxD;
  g.packet(100, 100, sigma, sigma, 1.0 / sigma, 0.3, 1);
  double worst = 0, n, cx, cz;
  for (int s = 0; s < 350; ++s) {
    g.step(1, s % 10 == 0);
    g.moments(n, cx, cz);
    worst = std::max(worst, n);
  }
  EXPECT_LT(worst, 1.02);
  EXPECT_GT(n, 0.05);  // the part that stays in the box is still there
  // Nothing outside the last box's sweeps.
  const DiracBox b = caixa_dirac(g.P(), true);
  auto swept = [&](int32_t i, int32_t j) {
    const int k = (i % 2 == 0) == (j % 2 == 0) ? (i % 2 == 0 ? 0 : 1) : (i % 2 == 0 ? 2 : 3);
    const DiracRange& r = b.sweep[k];
    return i >= r.i0 && i <= r.i1 && j >= r.j0 && j <= r.j1;
  };
  int outside = 0;
  for (int32_t i = 0; i <= g.nxq; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j)
      if (!swept(i, j) && (g.psi(i, j) != cplx(0) || dirac.wave2d_old(1, i, j) != cplx(0))) ++outside;
  EXPECT_EQ(outside, 0);
}

// The box: centre and half-widths made even, the lower corners clamped at
// 2 or 3 and the upper corners at the last swept line, so it shrinks at the
// grid corners instead of leaving the grid.
TEST(DiracBox, ClampsAtTheCornersAndStaysOnTheSubLattices) {
  DiracGrid g(40, 30, 1.0, 2 * kDxD);
  struct Row {
    const char* what;
    int32_t ix, iz;
    double sx, sz;  // nodes along x and z
    DiracBox want;
  };
  // sigma 3 nodes along x: hx = floor(10.5) = 10; sigma 1.5 nodes of dz: hz = floor(5.25) = 5 -> 6.
  // For nxq = 40, nyq = 30 every sweep ends at line 37 along x and 27 along z.
  const Row rows[] = {
      {"middle", 20, 15, 3, 1.5, {20, 16, 10, 6, {{10, 30, 10, 22}, {11, 30, 11, 22}, {10, 30, 11, 22}, {11, 30, 10, 22}}}},
      {"odd_ix_moves_the_box", 21, 16, 3, 1.5, {22, 16, 10, 6, {{12, 32, 10, 22}, {13, 32, 11, 22}, {12, 32, 11, 22}, {13, 32, 10, 22}}}},
      {"lower_corner", 1, 0, 3, 1.5, {2, 0, 10, 6, {{2, 12, 2, 6}, {3, 12, 3, 6}, {2, 12, 3, 6}, {3, 12, 2, 6}}}},
      {"upper_corner", 40, 30, 3, 1.5, {40, 30, 10, 6, {{30, 37, 24, 27}, {31, 37, 25, 27}, {30, 37, 25, 27}, {31, 37, 24, 27}}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    particula P;
    P.ix = r.ix;
    P.iz = r.iz;
    P.sigmax = r.sx * kDxD;
    P.sigmaz = r.sz * 2 * kDxD;
    const DiracBox b = caixa_dirac(P, true);
    EXPECT_EQ(b.cx, r.want.cx);
    EXPECT_EQ(b.cz, r.want.cz);
    EXPECT_EQ(b.hx, r.want.hx);
    EXPECT_EQ(b.hz, r.want.hz);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(b.sweep[k].i0, r.want.sweep[k].i0) << k;
      EXPECT_EQ(b.sweep[k].i1, r.want.sweep[k].i1) << k;
      EXPECT_EQ(b.sweep[k].j0, r.want.sweep[k].j0) << k;
      EXPECT_EQ(b.sweep[k].j1, r.want.sweep[k].j1) << k;
    }
  }
}

// wave2d_ant holds the spinor before each step at every node, although the
// step copies only the last box, the present box and the mask strips.
TEST(DiracStep, PreviousLevelIsWholeWhileOnlyTheBoxesAreCopied) {
  for (const int32_t box : {1, 0}) {
  SCOPED_TRACE(box);
  DiracGrid g(120, 90, 1.0);
  flags.flag_finestra_local = box;
  g.absorbing_border(4, 0.9);
  g.packet(30, 45, 5 * kDxD, 5 * kDxD, 0.3 / kDxD, 0.0, 1);
  // Something in the strips for the mask to change.
  for (int32_t i = 0; i <= g.nxq; ++i) dirac.wave2d(1, i, 1) = dirac.wave2d_old(1, i, 1) = 1.0;
  for (int s = 0; s < 25; ++s) {
    g.P().ix = 30 + 3 * s;  // the box moves on
    const auto before = dirac.wave2d_old;
    g.step();
    for (int32_t i = 0; i <= g.nxq; ++i)
      for (int32_t j = 0; j <= g.nyq; ++j) ASSERT_EQ(dirac.wave2d_ant(1, i, j), before(1, i, j)) << s << ":" << i << "," << j;
  }
  // A new packet in the slot: the next step takes the whole slab again.
  g.packet(60, 45, 5 * kDxD, 5 * kDxD, 0.3 / kDxD, 0.0, 1);
  const auto before = dirac.wave2d_old;
  g.step();
  for (int32_t i = 0; i <= g.nxq; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j) ASSERT_EQ(dirac.wave2d_ant(1, i, j), before(1, i, j));
  }
}

// The loss counters: vores counts the steps within 10 nodes of a z edge and
// resets elsewhere; perdues grows when the packet's centre has little weight.
TEST(DiracStep, LossCountersAtTheEdgesAndAwayFromThePacket) {
  struct Row {
    const char* what;
    int32_t iz;
    int32_t ix_offset;  // electron node relative to the packet centre
    int32_t vores_after, perdues_after;
  };
  // nyq = 80: the z edges are at iz < 10 and iz > 70; vores starts at 5, perdues at 2.
  const Row rows[] = {
      {"iz_9_counts", 9, 0, 6, 2},        {"iz_10_resets", 10, 0, 0, 2},
      {"iz_nyq_minus_10_resets", 70, 0, 0, 2}, {"iz_nyq_minus_9_counts", 71, 0, 6, 2},
      {"centre_far_from_packet", 40, 60, 0, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DiracGrid g(160, 80, 1.0);
    flags.flag_scho_variant = 1;
    flags.flag_finestra_local = 1;
    g.packet(60, r.iz, 8 * kDxD, 8 * kDxD, 0.3 / kDxD, 0.0, 1);
    g.P().ix = 60 + r.ix_offset;
    g.P().vores = 5;
    g.P().perdues = 2;
    g.step();
    EXPECT_EQ(g.P().vores, r.vores_after);
    EXPECT_EQ(g.P().perdues, r.perdues_after);
  }
}

// The inner sum Q = 0 alone never counts as lost; the centre value then decides.
TEST(DiracStep, AnEmptyCentreCountsOnlyThroughTheCentreValue) {
  for (double centre : {1.0, 0.0}) {
    DiracGrid g(160, 80, 1.0);
    flags.flag_scho_variant = 1;
    flags.flag_finestra_local = 1;
    particula& P = g.P();
    P.ix = 61;  // odd: not on the sampled lattice
    P.iz = 41;
    P.sigmax = P.sigmaz = 20 * kDxD;  // box +-70 (clamped), r = 0.75 (20 + 20) = 30 nodes
    // Weight only on sampled nodes outside r, and at the electron's own node.
    const DiracBox b = caixa_dirac(P, true);
    const int32_t i0 = b.sweep[0].i0, j0 = b.sweep[0].j0;
    dirac.wave2d(1, i0, j0) = 1.0;
    dirac.wave2d(1, i0 + 100, j0) = 1.0;
    dirac.wave2d(1, 61, 41) = centre;
    dirac.wave2d_old = dirac.wave2d;
    P.perdues = 0;
    pas_dirac(1);
    EXPECT_EQ(P.perdues, centre == 0.0 ? 1 : 0) << centre;
  }
}

// A spinor that holds still over the last step, the same at every node
// (wave2d_ant = wave2d), carries its continuum current: 2 vF (Re, Im)(conj(A)
// B) / (|A|^2 + |B|^2), wherever the trajectory lies in its cell, and a
// trajectory outside the grid takes the nearest cell.
TEST(DiracVelocity, AUniformSpinorCarriesItsCurrent) {
  DiracGrid g(10, 10);
  struct Row {
    const char* what;
    double x, z;  // the trajectory's position, in grid steps
    cplx a, b;    // the two components on every node
    double vx, vz;  // in units of vF
  };
  const double th = 0.7;
  const Row rows[] = {
      {"B_zero_no_current", 4.5, 4.5, 1.0, 0.0, 0, 0},
      {"equal_modulus_moves_at_vF_along_theta", 4.2, 5.9, cplx(0.3, 0.2), cplx(0.3, 0.2) * std::polar(1.0, th),
       std::cos(th), std::sin(th)},
      {"against_theta", 3.0, 4.0, cplx(0.5, 0), std::polar(0.5, -th), std::cos(th), -std::sin(th)},
      {"half_modulus", 6.7, 6.1, 2.0, 1.0, 0.8, 0},
      {"below_the_grid_uses_the_first_cell", -3.0, 4.5, 1.0, cplx(0, 1), 0, 1},
      {"beyond_the_grid_uses_the_last_cell", 14.0, 12.0, 1.0, -1.0, -1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (int32_t i = 0; i <= g.nxq; ++i)
      for (int32_t j = 0; j <= g.nyq; ++j) dirac.wave2d(1, i, j) = (i + j) % 2 == 0 ? r.a : r.b;
    dirac.wave2d_ant = dirac.wave2d;
    g.P().x = r.x * kDxD;
    g.P().z = r.z * kDxD;
    double vx = 99, vz = 99;
    velocidad2d(vx, vz, 1, 1);
    EXPECT_NEAR(vx, r.vx * kVF, 1e-6 * kVF);
    EXPECT_NEAR(vz, r.vz * kVF, 1e-6 * kVF);
    EXPECT_EQ(vx, double(to_single(vx)));
    EXPECT_EQ(vz, double(to_single(vz)));
    // Rounded to single precision, a speed of vF stays within it.
    EXPECT_LE(std::hypot(vx, vz), kVF);
  }
}

// A plane wave of the lattice: with sin(w dt / 2) = (vF dt / 2) |s(k)|, s =
// (sin(kx dx)/dx, sin(kz dz)/dz), the staggered step maps A = e^{i k.r} and
// B = e^{i k.r} (sx + i sz)/|s| e^{-i w dt / 2} (B is half a step ahead) to
// e^{-i w dt} times themselves, and the probability moves at the group
// velocity dw/dk of that dispersion, below vF by about (k dx)^2 / 2 where
// the continuum current would give vF. The velocity read after a step must
// be that group velocity (here from a numerical derivative of w(k)). The
// lower band: B with the opposite sign and w < 0.
TEST(DiracVelocity, ALatticePlaneWaveMovesAtTheLatticeGroupVelocity) {
  struct Row {
    const char* what;
    double kdx, phi;  // |k| dx and the direction of k
    int32_t band;
    double lambda, dz;  // vF dt / dx and the z step in dx
  };
  const Row rows[] = {
      {"along_x", 0.5, 0.0, 1, 1.0, 1.0},
      {"at_30deg", 0.4, pi / 6, 1, 0.5, 1.0},
      {"lower_band_at_120deg", 0.6, 2 * pi / 3, -1, 0.7, 1.0},
      {"taller_z_steps", 0.3, 1.0, 1, 0.5, 2.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DiracGrid g(24, 24, r.lambda, r.dz * kDxD);
    const double dx = kDxD, dz = r.dz * kDxD, dt = g.dt;
    const double kx = r.kdx / dx * std::cos(r.phi), kz = r.kdx / dx * std::sin(r.phi);
    auto omega = [&](double qx, double qz) {
      const double sx = std::sin(qx * dx) / dx, sz = std::sin(qz * dz) / dz;
      return r.band * 2.0 / dt * std::asin(0.5 * kVF * dt * std::hypot(sx, sz));
    };
    const double w = omega(kx, kz), h = 1e-4 / dx;
    const double vgx = (omega(kx + h, kz) - omega(kx - h, kz)) / (2 * h);
    const double vgz = (omega(kx, kz + h) - omega(kx, kz - h)) / (2 * h);
    const cplx turn = double(r.band) * cplx(std::sin(kx * dx) / dx, std::sin(kz * dz) / dz) /
                      std::hypot(std::sin(kx * dx) / dx, std::sin(kz * dz) / dz);
    auto wave = [&](int32_t i, int32_t j, int n) {
      const cplx e = std::polar(1.0, kx * i * dx + kz * j * dz - w * n * dt);
      return (i + j) % 2 == 0 ? e : e * turn * std::polar(1.0, -0.5 * w * dt);
    };
    for (int32_t i = 0; i <= g.nxq; ++i)
      for (int32_t j = 0; j <= g.nyq; ++j) g.psi(i, j) = dirac.wave2d_old(1, i, j) = wave(i, j, 0);
    refresca_coeficients_dirac(1, 0, g.nxq, 0, g.nyq, false);
    g.step();
    // The wave is a mode of the step: one step turns it by -w dt away from the edges.
    for (int32_t i = 6; i <= 18; ++i)
      for (int32_t j = 6; j <= 18; ++j) ASSERT_LT(std::abs(g.psi(i, j) - wave(i, j, 1)), 1e-9) << i << "," << j;
    for (const auto& [x, z] : {std::pair{10.5, 11.5}, std::pair{11.02, 12.97}}) {
      g.P().x = x * dx;
      g.P().z = z * dz;
      g.P().ix = static_cast<int32_t>(x);
      g.P().iz = static_cast<int32_t>(z);
      double vx = 0, vz = 0;
      velocidad2d(vx, vz, 1, 1);
      EXPECT_NEAR(vx, vgx, 2e-6 * kVF);
      EXPECT_NEAR(vz, vgz, 2e-6 * kVF);
    }
    EXPECT_LT(std::hypot(vgx, vgz), (1 - 0.2 * r.kdx * r.kdx) * kVF);  // well below the continuum's vF
  }
}

// Before its first step a packet's two components belong to one time: the
// slot's previous level is the new packet itself, whatever the slot held.
TEST(DiracPacket, ANewPacketIsItsOwnPreviousLevel) {
  DiracGrid g(10, 10);
  dirac.wave2d_ant.fill(cplx(5.0, -3.0));
  g.packet(5, 5, 2 * kDxD, 2 * kDxD, 0.3 / kDxD, 0.7, 1);
  for (int32_t i = 0; i <= g.nxq; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j) ASSERT_EQ(dirac.wave2d_ant(1, i, j), g.psi(i, j)) << i << "," << j;
}

// Any spinor, however rough (random values at both levels, so that a cell's
// density may be negative or far too small for its current), gives a finite
// velocity no faster than vF, also in a far tail whose densities are
// subnormal numbers (current over density would overflow there); in the
// analytic variant awave2d is read, at the node (ix, iz).
TEST(DiracVelocity, FiniteForAnySpinorAndReadsTheClosedFormWhenAnalytic) {
  DiracGrid g(12, 12);
  for (const double scale : {1.0, 1e-158, 1e-160, 1e-161, 1e-162}) {
    SCOPED_TRACE(scale);
    std::mt19937 gen(3);
    std::normal_distribution<double> n(0, 1);
    for (int32_t i = 0; i <= 12; ++i)
      for (int32_t j = 0; j <= 12; ++j) {
        dirac.wave2d(1, i, j) = scale * cplx(n(gen), n(gen));
        dirac.wave2d_ant(1, i, j) = scale * cplx(n(gen), n(gen));
      }
    for (double x = -1.0; x <= 13.0; x += 0.37)
      for (double z = -1.0; z <= 13.0; z += 0.41) {
        g.P().x = x * kDxD;
        g.P().z = z * kDxD;
        double vx, vz;
        velocidad2d(vx, vz, 1, 1);
        ASSERT_TRUE(std::isfinite(vx) && std::isfinite(vz)) << x << "," << z;
        ASSERT_LE(std::hypot(vx, vz), kVF) << x << "," << z;
      }
  }
  g.analytic();
  // No part scattered off the closed form, at either level: the closed form
  // alone guides. The packet has a wave vector, so its closed form is a
  // number at every point: a level left over would divert the guidance to
  // the whole packet's branch.
  dirac.wave2d.fill(cplx(0));
  dirac.wave2d_ant.fill(cplx(0));
  g.P().k0x = 1e8;
  g.P().sigmax = g.P().sigmaz = 1e-8;
  g.P().ix = g.P().iz = 5;
  double vx, vz;
  blank.nvel_fallida = 0;
  velocidad2d(vx, vz, 1, 1);
  EXPECT_EQ(blank.nvel_fallida, 1);  // awave2d is still zero: the vanishing-spinor branch
  dirac.awave2d(1, 5, 5) = 1.0;
  dirac.awave2d(1, 6, 5) = dirac.awave2d(1, 4, 5) = dirac.awave2d(1, 5, 6) = dirac.awave2d(1, 5, 4) = cplx(0, 1);
  velocidad2d(vx, vz, 1, 1);
  EXPECT_NEAR(vz, kVF, 1e-6 * kVF);
}


// Where the spinor vanishes at the node and its neighbours the trajectory is
// not left standing (it would wait there for ever): it moves at vF in a
// random direction, one draw each time, and the run counts the event.
TEST(DiracVelocity, VanishingSpinorMovesAtVFInARandomDirectionAndIsCounted) {
  DiracGrid g(10, 10);
  dirac.wave2d.fill(cplx(0));
  g.P().ix = g.P().iz = 4;
  g.P().x = g.P().z = 4.5 * kDxD;
  blank.nvel_fallida = 0;
  double angles[3];
  for (int k = 0; k < 3; ++k) {
    double vx = 99, vz = 99;
    velocidad2d(vx, vz, 1, 1);
    EXPECT_TRUE(std::isfinite(vx) && std::isfinite(vz));
    EXPECT_NEAR(std::hypot(vx, vz), kVF, 1e-6 * kVF);
    EXPECT_EQ(vx, double(to_single(vx)));
    EXPECT_EQ(vz, double(to_single(vz)));
    EXPECT_NEAR(std::atan2(vz, vx), std::remainder(two_pi * varsimul_clasica3.aleat, two_pi), 1e-6);
    EXPECT_EQ(blank.nvel_fallida, k + 1);
    angles[k] = std::atan2(vz, vx);
  }
  EXPECT_NE(angles[0], angles[1]);
  EXPECT_NE(angles[1], angles[2]);
  // A spinor with any weight at the node takes the Bohmian branch and is not counted.
  dirac.wave2d(1, 4, 4) = 1.0;
  double vx, vz;
  velocidad2d(vx, vz, 1, 1);
  EXPECT_EQ(vx, 0.0);
  EXPECT_EQ(vz, 0.0);
  EXPECT_EQ(blank.nvel_fallida, 3);
}

// The four resolution warnings, each on its own and in their order: the
// limits are hbar vF/(e dx) = 0.659 eV along x and half that along z (dz = 2 dx).
TEST(DiracPacket, ResolutionWarningsForEachAxisAndSign) {
  struct Row {
    const char* what;
    double vmax, vmin;
    std::vector<const char*> lines;
  };
  const Row rows[] = {
      {"within_both", 0.3, -0.3, {}},
      {"too_high_for_z_only", 0.5, 0.0, {"TOO HIGH FOR THE SPATIAL Z"}},
      {"too_low_for_z_only", 0.0, -0.5, {"TOO LOW FOR THE SPATIAL Z"}},
      {"both_signs_both_axes", 0.7, -0.8,
       {"TOO HIGH FOR THE SPATIAL X", "TOO LOW FOR THE SPATIAL X", "TOO HIGH FOR THE SPATIAL Z",
        "TOO LOW FOR THE SPATIAL Z"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DiracGrid g(10, 10, 1.0, 2 * kDxD);
    auto& e = particulasquantiques.enepot;
    e(1, 3, 4) = r.vmax;
    e(1, 6, 2) = r.vmin;
    e(1, 0, 5) = 9.0;  // row and column 0 are not scanned
    e(1, 5, 0) = -9.0;
    ::testing::internal::CaptureStdout();
    avis_resolucio_dirac(1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::size_t at = 0;
    for (const char* l : r.lines) {
      at = out.find(l, at);
      ASSERT_NE(at, std::string::npos) << l << "\n" << out;
    }
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), static_cast<long>(r.lines.size())) << out;
  }
}

// The analytic variant: the numerical spinor starts at zero, awave2d holds the
// closed form at the particle's clock, and each step subtracts c3 awave2d.
TEST(DiracStep, AnalyticVariantAddsTheClosedFormSource) {
  DiracGrid g(40, 40);
  g.analytic();
  for (int32_t i = 0; i <= 40; ++i)
    for (int32_t j = 0; j <= 40; ++j) particulasquantiques.enepot(1, i, j) = 0.01 * i;
  g.packet(20, 20, 4 * kDxD, 4 * kDxD, 0.5 / kDxD, 0.0, 1);
  for (int32_t i = 0; i <= 40; ++i)
    for (int32_t j = 0; j <= 40; ++j) ASSERT_EQ(g.psi(i, j), cplx(0));
  const DiracClosedForm cf(g.P(), kVF, 0.0);
  cplx A, B;
  cf.spinor(20 * kDxD, 20 * kDxD, A, B);
  EXPECT_EQ(dirac.awave2d(1, 20, 20), A);
  g.step();  // temps = dt: awave2d refreshed first, then the source
  const DiracClosedForm cf1(g.P(), kVF, g.dt);
  cf1.spinor(20 * kDxD, 20 * kDxD, A, B);
  EXPECT_LT(std::abs(dirac.awave2d(1, 20, 20) - A), 1e-6 * std::abs(A));
  const cplx a(0, g.dt * q_e / double(2.10918e-34f));
  const double V = 0.2;
  EXPECT_LT(std::abs(g.psi(20, 20) + V * (a / 2.0) / (1.0 + a * V) * A), 1e-9 * std::abs(A));
}

}  // namespace
}  // namespace kestran
