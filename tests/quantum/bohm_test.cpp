// Bohmian velocity of a Schroedinger electron from its wave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/transport.hpp"
#include "common/constants.hpp"
#include "quantum/bohm.hpp"

namespace kestran {
namespace {

constexpr double kMass = 0.067 * 9.109e-31;
constexpr double kDx = 2e-9;

struct BohmWorld {
  BohmWorld(int32_t nxq) {
    reset_blocks();
    flags.flag_quantic = 1;
    malles.nxq = nxq;
    malles.nslices_ona = 1;
    contact.dxscho = kDx;
    EXPECT_EQ(definicionsdeldispositiu2.pb.allocate(0, 2), 0);
    EXPECT_EQ(definicionsdeldispositiu1.mquan.allocate(0, nxq, 0, 0), 0);
    for (int32_t i = 0; i <= nxq; ++i) definicionsdeldispositiu1.mquan(i, 0).massa = kMass;
    EXPECT_EQ(antisimetria.wave1d.allocate(0, 2, 1, 2, 0, nxq, 1, 1), 0);
  }
  ~BohmWorld() { reset_blocks(); }
  void plane_wave(int32_t p, double k, double amp = 1.0) {
    for (int32_t i = 0; i <= malles.nxq; ++i) antisimetria.wave1d(2, p, i, 1) = std::polar(amp, k * i * kDx);
  }
  double v(int32_t p) {
    double v = -1.0, w = 7.0;
    velocidad(v, w, p);
    EXPECT_EQ(w, 7.0);
    return v;
  }
};

// A plane wave exp(ikx) gives the lattice group velocity hbar sin(k dx) / (m dx),
// hbar k / m for k dx small; the amplitude does not matter.
TEST(Bohm, PlaneWaveGivesTheGroupVelocity) {
  BohmWorld world(40);
  for (const double kdx : {-0.8, -0.05, 0.0, 0.01, 0.3, 1.2, 2.5}) {
    world.plane_wave(1, kdx / kDx, 1e-3);
    definicionsdeldispositiu2.pb(1).ix = 17;
    const double exact = hbar * std::sin(kdx) / (kMass * kDx);
    EXPECT_NEAR(world.v(1), exact, 1e-12 * (std::fabs(exact) + 1.0)) << kdx;
  }
  world.plane_wave(1, 0.01 / kDx);
  EXPECT_NEAR(world.v(1), hbar * 0.01 / kDx / kMass, 2e-5 * hbar * 0.01 / kDx / kMass);
  // The momentum shift of scattering adds G / m, only with scattering on.
  const double G = hbar * 0.02 / kDx;
  definicionsdeldispositiu2.pb(1).px_extra = G;
  const double base = hbar * std::sin(0.01) / (kMass * kDx);
  EXPECT_NEAR(world.v(1), base, 1e-9 * base);
  flags.flag_scattering = 1;
  EXPECT_NEAR(world.v(1), base + G / kMass, 1e-9 * base);
}

// The stencil is kept inside the grid: nodes near the ends read nodes 1..3
// and nxq-3..nxq-1, so a wave that differs only there shows it.
TEST(Bohm, NodeIsClampedInsideTheGrid) {
  BohmWorld world(20);
  world.plane_wave(1, 0.4 / kDx);
  const double inner = hbar * std::sin(0.4) / (kMass * kDx);
  for (const int32_t ix : {-5, 0, 1, 2, 3, 17, 18, 20, 25}) {
    definicionsdeldispositiu2.pb(1).ix = ix;
    EXPECT_NEAR(world.v(1), inner, 1e-9 * inner) << ix;
  }
  // Node 0 and nxq are never read.
  antisimetria.wave1d(2, 1, 0, 1) = std::nan("");
  antisimetria.wave1d(2, 1, 20, 1) = std::nan("");
  for (const int32_t ix : {0, 20}) {
    definicionsdeldispositiu2.pb(1).ix = ix;
    EXPECT_TRUE(std::isfinite(world.v(1))) << ix;
  }
}

// Where the wave vanishes the velocity is a random one in (-5e9, 5e9) m/s and
// the run counts it; never a NaN.
TEST(Bohm, VanishingWaveGivesACountedRandomVelocity) {
  BohmWorld world(20);
  definicionsdeldispositiu2.pb(2).ix = 10;
  antisimetria.wave1d(2, 2, 9, 1) = 1.0;
  antisimetria.wave1d(2, 2, 11, 1) = 1.0;
  antisimetria.wave1d(2, 2, 10, 1) = double(1e-10f);  // exactly the threshold: random branch
  double seen = 0;
  for (int k = 1; k <= 3; ++k) {
    const double v = world.v(2);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_LT(std::fabs(v), 5e9);
    EXPECT_NE(v, seen);
    EXPECT_EQ(v, (0.5 - varsimul_clasica3.aleat) * 1e10);
    seen = v;
    EXPECT_EQ(blank.nvel_fallida, k);
  }
  antisimetria.wave1d(2, 2, 10, 1) = 2e-10;
  EXPECT_TRUE(std::isfinite(world.v(2)));
  EXPECT_EQ(blank.nvel_fallida, 3);
}

}  // namespace
}  // namespace kestran

namespace kestran {
namespace {

using cplx = std::complex<double>;

// Cofactor expansion along the first row: the independent determinant.
cplx cofactor_det(const std::vector<std::vector<cplx>>& m) {
  const std::size_t n = m.size();
  if (n == 0) return 1.0;
  if (n == 1) return m[0][0];
  cplx d = 0.0;
  for (std::size_t c = 0; c < n; ++c) {
    std::vector<std::vector<cplx>> sub;
    for (std::size_t r = 1; r < n; ++r) {
      std::vector<cplx> row;
      for (std::size_t k = 0; k < n; ++k)
        if (k != c) row.push_back(m[r][k]);
      sub.push_back(row);
    }
    d += (c % 2 == 0 ? 1.0 : -1.0) * m[0][c] * cofactor_det(sub);
  }
  return d;
}

// An exchange world of n spin-up electrons in slots 1..n at nodes 10, 20, ...
// whose matrix M(a, b) (electron a's wave at electron b's node, in b's slice)
// is the given one when electron p sits at node x = 99.
struct ExchangeWorld {
  int32_t n;
  explicit ExchangeWorld(int32_t count) : n(count) {
    reset_blocks();
    flags.flag_quantic = 1;
    flags.flag_exchange = 1;
    malles.nxq = 120;
    malles.nslices_ona = n;
    malles.nmax_particules = n;
    contact.dxscho = kDx;
    EXPECT_EQ(definicionsdeldispositiu2.pb.allocate(0, n), 0);
    EXPECT_EQ(definicionsdeldispositiu1.mquan.allocate(0, 120, 0, 0), 0);
    for (int32_t i = 0; i <= 120; ++i) definicionsdeldispositiu1.mquan(i, 0).massa = kMass;
    EXPECT_EQ(antisimetria.wave1d.allocate(0, 2, 1, n, 0, 120, 1, n), 0);
    EXPECT_EQ(antisimetria.matriu_anti.allocate(1, n, 1, n), 0);
    EXPECT_EQ(antisimetria.llista_par.allocate(1, n), 0);
    antisimetria.nactives = n;
    antisimetria.nactives_spin1 = n;
    for (int32_t s = 1; s <= n; ++s) {
      antisimetria.llista_par(s) = s;
      definicionsdeldispositiu2.pb(s).spin = 1;
      definicionsdeldispositiu2.pb(s).ix = 10 * s;
    }
  }
  ~ExchangeWorld() { reset_blocks(); }
  void load(int32_t p, const std::vector<std::vector<cplx>>& m) {
    for (int32_t a = 1; a <= n; ++a)
      for (int32_t b = 1; b <= n; ++b) {
        const int32_t node = b == p ? 99 : 10 * b;
        antisimetria.wave1d(2, a, node, b) = m[a - 1][b - 1];
      }
  }
  cplx psi(int32_t p) {
    cplx v;
    calcul_determinant_gausiana(p, 99, v);
    return v;
  }
};

TEST(Determinant, SmallGroupsAgainstClosedForms) {
  {
    ExchangeWorld w(1);
    w.load(1, {{cplx(0.3, -0.7)}});
    EXPECT_EQ(w.psi(1), cplx(0.3, -0.7));
  }
  {
    ExchangeWorld w(2);
    const cplx a(1, 2), b(0.5, -1), c(-2, 0.25), d(0.1, 0.9);
    w.load(2, {{a, b}, {c, d}});
    const cplx expect = (a * d - b * c) / std::sqrt(2.0);
    EXPECT_NEAR(std::abs(w.psi(2) - expect), 0.0, 1e-14);
  }
  // No group at all: an empty product.
  ExchangeWorld w(1);
  antisimetria.nactives = antisimetria.nactives_spin1 = 0;
  EXPECT_EQ(w.psi(1), cplx(1.0, 0.0));
}

// Larger groups against cofactor expansion, with real-only and imaginary-only
// entries and a zero leading entry, so that every pivot choice is exercised.
TEST(Determinant, LargerGroupsAgainstCofactorExpansion) {
  const std::vector<std::vector<std::vector<cplx>>> cases = {
      {{0.0, 2.0, 1.0}, {3.0, 1.0, -1.0}, {1.0, 4.0, 2.0}},
      {{cplx(0, 1), 2.0, cplx(0, -3)}, {1.0, cplx(0, 2), 0.5}, {cplx(0, 4), 1.0, 2.0}},
      {{1.0, 2.0, 3.0, 4.0}, {cplx(0, 1), 0.0, 2.0, 1.0}, {0.5, cplx(1, 1), 0.0, 3.0}, {2.0, 1.0, cplx(0, -1), 0.0}},
      {{cplx(1, 0.5), cplx(-0.3, 2), cplx(0.7, 0.1), cplx(0, 1)},
       {cplx(2, -1), cplx(0.2, 0.2), cplx(-1, 0), cplx(0.5, 0.5)},
       {cplx(0, 0), cplx(1, 1), cplx(3, 0), cplx(-2, 1)},
       {cplx(0.4, 0), cplx(0, -0.6), cplx(1, 2), cplx(1, 0)}},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const auto& m = cases[k];
    const int32_t n = static_cast<int32_t>(m.size());
    ExchangeWorld w(n);
    w.load(1, m);
    const double fact = n == 3 ? 6.0 : 24.0;
    const cplx expect = cofactor_det(m) / std::sqrt(fact);
    ASSERT_GT(std::abs(expect), 0.1) << k;
    EXPECT_NEAR(std::abs(w.psi(1) - expect), 0.0, 1e-13 * std::abs(expect)) << k;
  }
}

// Antisymmetry: exchanging the places of two electrons flips the sign; two
// electrons in one state, or on one node, give zero, not a NaN.
TEST(Determinant, AntisymmetricAndPauliZero) {
  ExchangeWorld w(3);
  // Waves that do not depend on the potential slice: f_a(node).
  auto fill = [](auto f) {
    for (int32_t a = 1; a <= 3; ++a)
      for (int32_t i = 0; i <= 120; ++i)
        for (int32_t s = 1; s <= 3; ++s) antisimetria.wave1d(2, a, i, s) = f(a, i);
  };
  fill([](int32_t a, int32_t i) { return std::polar(1.0 + 0.1 * a, 0.13 * a * i) + cplx(0.01 * i, 0.0); });
  const cplx before = w.psi(1);
  ASSERT_GT(std::abs(before), 1e-3);
  definicionsdeldispositiu2.pb(2).ix = 30;
  definicionsdeldispositiu2.pb(3).ix = 20;
  EXPECT_NEAR(std::abs(w.psi(1) + before), 0.0, 1e-13 * std::abs(before));
  // Electron 1 placed on electron 2's node: two equal columns.
  cplx z;
  calcul_determinant_gausiana(1, 30, z);
  EXPECT_TRUE(std::isfinite(z.real()) && std::isfinite(z.imag()));
  EXPECT_LT(std::abs(z), 1e-14 * std::abs(before));
  // Electrons 2 and 3 in one state: two equal rows.
  fill([](int32_t a, int32_t i) { return std::polar(1.0 + 0.1 * std::min(a, 2), 0.13 * std::min(a, 2) * i); });
  z = w.psi(1);
  EXPECT_TRUE(std::isfinite(z.real()) && std::isfinite(z.imag()));
  EXPECT_LT(std::abs(z), 1e-14);
  // An all-zero column: the exact zero of a missing pivot.
  fill([](int32_t a, int32_t i) { return a == 2 ? cplx(0.0, 0.0) : cplx(1.0 + i, 0.5 * a); });
  EXPECT_EQ(w.psi(1), cplx(0.0, 0.0));
}

// A plane wave for each electron of a pair: the exchange velocity far from
// the partner is the lattice group velocity of the electron's own wave vector,
// and the momentum shift is not added.
TEST(Determinant, ExchangeVelocityOfAProductOfPlaneWaves) {
  ExchangeWorld w(2);
  const double k1 = 0.3 / kDx;
  for (int32_t i = 0; i <= 120; ++i)
    for (int32_t s = 1; s <= 2; ++s) {
      antisimetria.wave1d(2, 1, i, s) = std::polar(1.0, k1 * i * kDx);
      // Electron 2 localised at its node 20 so that the determinant factorises there.
      antisimetria.wave1d(2, 2, i, s) = i == 20 ? cplx(1.0, 0.0) : cplx(0.0, 0.0);
    }
  definicionsdeldispositiu2.pb(1).ix = 60;
  definicionsdeldispositiu2.pb(1).px_extra = 1e-25;
  flags.flag_scattering = 1;
  double v = 0, unused = 0;
  velocidad(v, unused, 1);
  const double exact = hbar * std::sin(0.3) / (kMass * kDx);
  EXPECT_NEAR(v, exact, 1e-9 * exact);
}

}  // namespace
}  // namespace kestran
