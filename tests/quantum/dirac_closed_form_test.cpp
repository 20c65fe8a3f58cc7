// The closed-form Dirac packet and the analytic Bohmian step of injected
// trajectories, against the free packet's own analytics and the staggered step.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <random>
#include <vector>

#include "common/blocks/quantum.hpp"
#include "common/constants.hpp"
#include "fixtures/dirac_grid.hpp"
#include "fixtures/norm_watch.hpp"
#include "quantum/bohm.hpp"
#include "quantum/dirac.hpp"
#include "quantum/norma.hpp"
#include "transport/kinematics.hpp"

namespace kestran {
namespace {

using cplx = std::complex<double>;
using test::DiracGrid;
using test::kDxD;
using test::kVF;

particula packet_record(double x0, double z0, double sx, double sz, double k, double phi, int32_t s) {
  particula p;
  p.x0 = x0;
  p.z0 = z0;
  p.sigmax = sx;
  p.sigmaz = sz;
  p.k0x = k * std::cos(phi);
  p.k0z = k * std::sin(phi);
  p.banda = s;
  return p;
}

// At t = 0 at the centre: D = 0, A = |A| e^{i k0.r0} and B/A = s e^{i theta0}.
TEST(DiracClosedForm, AtTheCentreAtTimeZero) {
  for (int32_t s : {1, -1})
    for (double phi : {0.0, 0.8, -2.5}) {
      SCOPED_TRACE(std::to_string(s) + " " + std::to_string(phi));
      const double x0 = 37e-9, z0 = 12e-9, sx = 5e-9, sz = 8e-9, k = 3e8;
      const DiracClosedForm cf(packet_record(x0, z0, sx, sz, k, phi, s), kVF, 0.0);
      cplx A, B;
      cf.spinor(x0, z0, A, B);
      const cplx want = std::abs(A) * std::polar(1.0, k * std::cos(phi) * x0 + k * std::sin(phi) * z0);
      EXPECT_LT(std::abs(A - want), 1e-7 * std::abs(want));
      EXPECT_LT(std::abs(B / A - double(s) * std::polar(1.0, phi)), 1e-12);
    }
}

// At t = 0 the closed form is the initial packet up to one constant factor
// and the first-order spinor correction D = (k0x Rz/sz^2 - k0z Rx/sx^2)/K0^2:
// even nodes (2 + D), odd nodes (2 - D).
TEST(DiracClosedForm, AtTimeZeroItIsTheInitialPacket) {
  DiracGrid g(80, 70);
  const double sx = 6 * kDxD, sz = 8 * kDxD, k = 0.4 / kDxD, phi = 0.6;
  g.packet(40, 35, sx, sz, k, phi, -1);
  dirac.awave2d.allocate(1, 1, 0, g.nxq, 0, g.nyq);
  analiticwave(1, 0.0);
  const double kx = k * std::cos(phi), kz = k * std::sin(phi);
  cplx kappa = 0;
  int checked = 0;
  for (int32_t i = 2; i <= g.nxq - 2; ++i)
    for (int32_t j = 2; j <= g.nyq - 2; ++j) {
      const double Rx = (i - 40) * kDxD, Rz = (j - 35) * kDxD;
      if (Rx * Rx / (sx * sx) + Rz * Rz / (sz * sz) > 9) continue;  // within 3 widths
      const double D = (kx * Rz / (sz * sz) - kz * Rx / (sx * sx)) / (k * k);
      const cplx r = dirac.awave2d(1, i, j) / (g.psi(i, j) * ((i + j) % 2 == 0 ? 2 + D : 2 - D));
      if (checked++ == 0) kappa = r;
      // The initial packet's width factor 1.4142 differs from sqrt(2) by 1.7e-5.
      ASSERT_LT(std::abs(r / kappa - 1.0), 2e-4) << i << "," << j;
    }
  EXPECT_GT(checked, 400);
}

// The packet the closed form stands for (the part of it the step's source
// term takes) is normalised as the grid's packets are, sum dx dz |psi|^2 = 1
// with one component per node, and its free evolution keeps the norm:
// narrow and wide, along x and oblique, both bands, at 0 and 40 fs.
TEST(DiracClosedForm, NormalisedOnTheGridAndKeepsItsNorm) {
  struct Case {
    double sx, sz, k, phi;
    int32_t s;
  };
  const Case cases[] = {{10e-9, 10e-9, 1.5e8, 0.0, 1}, {10e-9, 10e-9, 1.5e8, 0.4636, 1}, {6e-9, 12e-9, 4e8, -2.0, -1},
                        {8e-9, 8e-9, 1e9, 1.0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phi);
    DiracGrid g(260, 260);
    g.analytic();
    g.P() = packet_record(130 * kDxD, 130 * kDxD, c.sx, c.sz, c.k, c.phi, c.s);
    for (double t : {0.0, 40e-15}) {
      analiticwave(1, t);
      double n = 0;
      for (int32_t i = 0; i <= g.nxq; ++i)
        for (int32_t j = 0; j <= g.nyq; ++j) n += std::norm(kPartPaquet * dirac.awave2d(1, i, j));
      EXPECT_NEAR(n * kDxD * kDxD, 1.0, 2e-3) << t;
    }
  }
}

// A packet that meets a potential: the grid holds the part scattered off the
// closed form and the packet is the two together. Through a 0.2 eV step
// (twice the packet's energy, Klein tunnelling at normal incidence), along
// x and obliquely, the whole packet keeps its probability within the
// closed form's own accuracy (its continuum packet is not the grid's free
// packet: 0.97 to 1.14 over 80 fs here), and the norm watch judges that,
// not the scattered part alone, which is of order one once the packet has
// crossed. Before the closed form was normalised the scattered part read as
// a norm above 2 and the watch stopped the run as unstable; with the source
// term taking the whole closed form as the packet, the probability fell to 0.58.
TEST(DiracClosedForm, PacketThroughAStepKeepsItsProbability) {
  for (double phi : {0.0, 0.4636}) {
    SCOPED_TRACE(phi);
    DiracGrid g(200, 140, 0.5);
    g.analytic();
    auto& e = particulasquantiques.enepot;
    for (int32_t i = 0; i <= g.nxq; ++i)
      for (int32_t j = 0; j <= g.nyq; ++j) e(1, i, j) = i >= 100 ? 0.2 : 0.0;
    g.packet(60, 50, 10 * kDxD, 10 * kDxD, 1.5e8, phi, 1);
    auto& a = antisimetria;
    ASSERT_EQ(a.llista_par.allocate(1, 1), 0);
    a.nactives = 1;
    a.llista_par(1) = 1;
    double scattered = 0;
    for (int n = 0; n < 8; ++n) {
      g.step(20, true);  // 10 fs; 80 fs in all, the centre 80 nm on, past the step at 40 nm
      const double total = norma_paquet_analitic(1);
      EXPECT_GT(total, 0.9) << n;
      EXPECT_LT(total, 1.2) << n;
      scattered = std::max(scattered, norma_paquet(1, 1));
      EXPECT_EQ(test::norm_watch_stop(), "") << n;
    }
    EXPECT_GT(scattered, 0.05);  // the step did scatter
  }
}

// In a potential that is the same everywhere the packet only turns its
// phase, psi(t) = closed form(t) e^{-i V t/hbar}, and keeps its norm: the
// step's source term must take the packet as exactly the part of the closed
// form the norm is judged on (were it the whole closed form, the norm would
// fall to 1/4 at half a turn). A packet many wavelengths wide (k0 sigma = 5)
// whose wavelength is many nodes (k0 dx = 0.25), so that the closed form is
// close to the grid's own free packet; 0.1 eV turns by pi in 20.7 fs. The
// rest of their difference leaves 1.06 at +0.1 eV; a wrong part gives 0.25
// or less.
TEST(DiracClosedForm, UniformPotentialKeepsTheNorm) {
  for (double V : {0.1, -0.1}) {
    SCOPED_TRACE(V);
    DiracGrid g(200, 200, 0.5);
    g.analytic();
    auto& e = particulasquantiques.enepot;
    for (int32_t i = 0; i <= g.nxq; ++i)
      for (int32_t j = 0; j <= g.nyq; ++j) e(1, i, j) = V;
    g.packet(100, 100, 20 * kDxD, 20 * kDxD, 2.5e8, 0.4636, 1);
    g.step(41);  // 20.5 fs, half a turn
    EXPECT_NEAR(norma_paquet_analitic(1), 1.0, 0.1);
  }
}

// Moments of |awave2d|^2 over the grid: centroid and rms widths [m].
void closed_form_moments(const DiracGrid& g, double& cx, double& cz, double& wx, double& wz) {
  double n = 0, sx = 0, sz = 0, sxx = 0, szz = 0;
  for (int32_t i = 0; i <= g.nxq; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j) {
      const double a = std::norm(dirac.awave2d(1, i, j)), x = i * kDxD, z = j * kDxD;
      n += a;
      sx += a * x;
      sz += a * z;
      sxx += a * x * x;
      szz += a * z * z;
    }
  cx = sx / n;
  cz = sz / n;
  wx = std::sqrt(sxx / n - cx * cx);
  wz = std::sqrt(szz / n - cz * cz);
}

// With k0 along x the centre moves to r0 + s vF t x^ (against k0 in the lower
// band), the x width stays and the z width grows as |b|/sz, b = sz^2 + i s vF t/K0.
TEST(DiracClosedForm, CentreMovesAtTheGroupVelocityAndSpreadsAcross) {
  for (int32_t s : {1, -1}) {
    SCOPED_TRACE(s);
    DiracGrid g(170, 90);
    g.analytic();
    const double sigma = 5 * kDxD, K0 = 1.0 / kDxD, t = 50 * kDxD / kVF;
    const int32_t x0 = s > 0 ? 50 : 120;
    particula& P = g.P();
    P = packet_record(x0 * kDxD, 45 * kDxD, sigma, sigma, K0, 0.0, s);
    analiticwave(1, t);
    const double tt = double(static_cast<float>(t));  // the clock is taken in single precision
    double cx, cz, wx, wz;
    closed_form_moments(g, cx, cz, wx, wz);
    EXPECT_NEAR(cx, x0 * kDxD + s * kVF * tt, 1e-3 * kVF * tt);
    EXPECT_NEAR(cz, 45 * kDxD, 1e-3 * kVF * tt);
    EXPECT_NEAR(wx, sigma / std::sqrt(2.0), 0.01 * sigma);
    const double b = std::hypot(sigma * sigma, kVF * tt / K0);
    EXPECT_NEAR(wz, b / sigma / std::sqrt(2.0), 0.02 * b / sigma);
    EXPECT_GT(wz, 2 * wx);
  }
}

// Choice: without a central wave vector the packet stays put, unspread.
TEST(DiracClosedForm, ZeroWaveVectorGivesAStaticPacket) {
  DiracGrid g(60, 60);
  g.analytic();
  g.P() = packet_record(30 * kDxD, 30 * kDxD, 4 * kDxD, 4 * kDxD, 0.0, 0.0, 1);
  analiticwave(1, 20 * kDxD / kVF);
  double cx, cz, wx, wz;
  closed_form_moments(g, cx, cz, wx, wz);
  EXPECT_NEAR(cx, 30 * kDxD, 1e-12);
  EXPECT_NEAR(cz, 30 * kDxD, 1e-12);
  EXPECT_NEAR(wx, 4 * kDxD / std::sqrt(2.0), 1e-3 * kDxD);
  double x = 33 * kDxD, z = 28 * kDxD;
  inj_analiticwave(1, 1e-14, x, z);
  EXPECT_FALSE(std::isnan(x) || std::isnan(z));
}

// While vF t stays below the width, the staggered step and the closed form
// describe the same packet: their overlap stays above 0.99.
TEST(DiracClosedForm, OverlapsTheNumericalPacket) {
  for (int32_t s : {1, -1}) {
    SCOPED_TRACE(s);
    DiracGrid g(160, 160, 0.5);
    const double sigma = 20 * kDxD;
    g.packet(80, 80, sigma, sigma, 0.3 / kDxD, 0.4, s);
    dirac.awave2d.allocate(1, 1, 0, g.nxq, 0, g.nyq);
    g.step(36);  // vF t = 18 nm
    analiticwave(1, g.P().temps);
    cplx dot = 0;
    double na = 0, nb = 0;
    for (int32_t i = 0; i <= g.nxq; ++i)
      for (int32_t j = 0; j <= g.nyq; ++j) {
        const cplx a = g.psi(i, j), b = dirac.awave2d(1, i, j);
        dot += std::conj(a) * b;
        na += std::norm(a);
        nb += std::norm(b);
      }
    EXPECT_GT(std::abs(dot) / std::sqrt(na * nb), 0.99);
  }
}

// One injected step at the centre at t = 0 moves by s vF dt along k0.
TEST(DiracInjectedStep, AtTheCentreMovesAtTheGroupVelocity) {
  DiracGrid g(10, 10);
  for (int32_t s : {1, -1})
    for (double phi : {0.0, 2.0}) {
      g.P() = packet_record(40e-9, 30e-9, 5e-9, 7e-9, 2e8, phi, s);
      double x = 40e-9, z = 30e-9;
      inj_analiticwave(1, 0.0, x, z);
      EXPECT_NEAR((x - 40e-9) / g.dt, s * kVF * std::cos(phi), 1e-6 * kVF) << s << " " << phi;
      EXPECT_NEAR((z - 30e-9) / g.dt, s * kVF * std::sin(phi), 1e-6 * kVF) << s << " " << phi;
    }
}

// |v| <= vF everywhere, also far outside the packet where G underflows:
// no step is longer than vF dt and none is NaN.
TEST(DiracInjectedStep, NeverLongerThanVFdt) {
  DiracGrid g(10, 10);
  g.P() = packet_record(0, 0, 5e-9, 3e-9, 1e8, 0.9, -1);
  for (double t : {0.0, 1e-14, 1e-13})
    for (double x0 = -1e-6; x0 <= 1e-6; x0 += 3.7e-8)
      for (double z0 = -1e-6; z0 <= 1e-6; z0 += 4.1e-8) {
        double x = x0, z = z0;
        inj_analiticwave(1, t, x, z);
        ASSERT_FALSE(std::isnan(x) || std::isnan(z));
        ASSERT_LE(std::hypot(x - x0, z - z0), kVF * g.dt * (1 + 1e-12)) << x0 << " " << z0;
      }
}

// Bohmian trajectories never cross: with k0 along x, trajectories started at
// z0 +- delta stay mirror images, and a fan of 50 keeps its transverse order.
TEST(DiracInjectedStep, TrajectoriesStayMirroredAndOrdered) {
  DiracGrid g(10, 10);
  const double z0 = 50e-9, sigma = 6e-9;
  g.P() = packet_record(20e-9, z0, sigma, sigma, 1e8, 0.0, 1);
  std::vector<double> x(50, 20e-9), z(50);
  for (int m = 0; m < 50; ++m) z[m] = z0 + (m - 24.5) * (4 * sigma / 49);
  for (int n = 0; n < 400; ++n) {
    const double t = n * g.dt;
    for (int m = 0; m < 50; ++m) inj_analiticwave(1, t, x[m], z[m]);
  }
  for (int m = 0; m < 25; ++m) {
    EXPECT_NEAR(x[m], x[49 - m], 1e-9 * x[m]) << m;
    EXPECT_NEAR(z[m] - z0, -(z[49 - m] - z0), 1e-12) << m;
  }
  for (int m = 1; m < 50; ++m) EXPECT_LT(z[m - 1], z[m]) << m;
  // They spread as the packet does: the fan widened.
  EXPECT_GT(z[49] - z[0], 4 * sigma * 1.2);
}

// The mean of 1000 trajectories drawn from |psi0|^2 follows the packet's
// centre r0 + s vF t k^.
TEST(DiracInjectedStep, MeanOfTrajectoriesFollowsTheCentre) {
  DiracGrid g(10, 10);
  const double sigma = 8e-9, phi = 0.5;
  g.P() = packet_record(0, 0, sigma, sigma, 5e8, phi, -1);
  std::mt19937 gen(11);
  std::normal_distribution<double> r(0.0, sigma / std::sqrt(2.0));  // |G|^2 at t = 0
  const int n = 1000, steps = 300;
  double mx = 0, mz = 0;
  for (int m = 0; m < n; ++m) {
    double x = r(gen), z = r(gen);
    for (int k = 0; k < steps; ++k) inj_analiticwave(1, k * g.dt, x, z);
    mx += x / n;
    mz += z / n;
  }
  const double d = kVF * steps * g.dt;  // 300 nm, against a sampling error of about 0.2 nm
  EXPECT_NEAR(mx, -d * std::cos(phi), 0.02 * d);
  EXPECT_NEAR(mz, -d * std::sin(phi), 0.02 * d);
}

// The energy of a closed-form packet is that of the closed form (and of the
// part scattered off it, zero in free space): hbar vF K0 for a packet many
// wavelengths wide (k0 sigma = 5 here; the spread of |k| over the packet
// raises the mean by about 1/(4 k0^2 sigma^2) = 1 %). The grid alone holds
// nothing, and the energy used to be left unset (WPARTI showed 0).
TEST(DiracClosedForm, EnergyIsThatOfTheWholePacket) {
  for (double phi : {0.0, 2.2}) {
    SCOPED_TRACE(phi);
    DiracGrid g(160, 160, 0.5);
    g.analytic();
    const double K0 = 5.0 / (10 * kDxD);
    g.packet(80, 80, 10 * kDxD, 10 * kDxD, K0, phi, 1);
    g.step(10);
    double E = 0;
    ASSERT_TRUE(dirac_energy(1, E));
    const double want = hbar * kVF * K0 / q_e;
    EXPECT_NEAR(E, want, 0.015 * want);
  }
}


// Trajectories of a closed-form packet follow the whole packet, the closed
// form and the part a potential step scatters off it, not the closed form
// alone, which knows no potential and sails on through the step. A packet
// many wavelengths wide (k0 sigma = 5, 0.165 eV, k0 dx = 0.25) meets a 0.2 eV
// step at x = 120 nm. At 45 degrees the step lies within hbar vF |kz| =
// 0.116 eV of the packet's energy: no wave propagates beyond it, and the
// packet comes back whole. At normal incidence the hole states beyond it
// take every direction within asin(0.035 / 0.165) = 12 degrees of the normal
// (Klein tunnelling, no reflection at the normal itself), some 70 % of this
// packet's spread of directions; at 20 degrees, near that limit, part of it
// goes on and part comes back. Trajectories drawn from the packet's density
// at the start, weighted with it, must keep the share the density has
// beyond the step and the density's centroid, every 20 fs over 120 fs, while
// the packet travels 120 nm (before, the closed form alone guided them
// through the step: 60 nm off the reflected packet's centroid).
TEST(DiracClosedForm, TrajectoriesFollowTheWholePacketAtAStep) {
  struct Row {
    const char* what;
    double phi;
    double beyond_lo, beyond_hi;  // the density's share beyond the step at the end
    bool back;                    // its centroid comes back from the step
  };
  const Row rows[] = {
      {"at_45deg_reflected", pi / 4, 0.0, 0.06, true},
      {"at_20deg_split", 0.35, 0.1, 0.4, true},
      {"normal_crosses", 0.0, 0.5, 0.8, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DiracGrid g(260, 260, 0.5);
    g.analytic();
    const int32_t step_at = 120;
    const double xs = step_at * kDxD;
    auto& e = particulasquantiques.enepot;
    for (int32_t i = 0; i <= g.nxq; ++i)
      for (int32_t j = 0; j <= g.nyq; ++j) e(1, i, j) = i >= step_at ? 0.2 : 0.0;
    const double sigma = 20 * kDxD, K0 = 5.0 / sigma;
    g.packet(70, r.phi > 0 ? 75 : 130, sigma, sigma, K0, r.phi, 1);
    struct Trajectory {
      double x, z, w;
    };
    std::vector<Trajectory> tr;
    // Points 3 nm apart, weighted with the closed form's density there.
    const DiracClosedForm cf(g.P(), kVF, 0.0);
    auto density = [&cf](double x, double z) {
      cplx A, B;
      cf.spinor(x, z, A, B);
      return std::norm(A) + std::norm(B);
    };
    const double peak = density(g.P().x0, g.P().z0);
    for (double x = 2; x < g.nxq - 2; x += 3)
      for (double z = 2; z < g.nyq - 2; z += 3)
        if (const double w = density(x * kDxD, z * kDxD); w > 1e-4 * peak) tr.push_back({x * kDxD, z * kDxD, w});
    double worst_mean = 0, worst_share = 0, far_x = 0, cx = 0, share = 0;
    for (int s = 1; s <= 240; ++s) {
      for (Trajectory& t : tr) {
        g.P().x = t.x;
        g.P().z = t.z;
        g.P().ix = static_cast<int32_t>(std::floor(t.x / kDxD));
        g.P().iz = static_cast<int32_t>(std::floor(t.z / kDxD));
        double vx = 0, vz = 0;
        velocidad2d(vx, vz, 1, 1);
        t.x += vx * g.dt;
        t.z += vz * g.dt;
      }
      g.step();
      if (s % 40 != 0) continue;
      // The whole packet's density, one component at each node.
      double n = 0, cz = 0, nb = 0;
      cx = 0;
      for (int32_t i = 0; i <= g.nxq; ++i)
        for (int32_t j = 0; j <= g.nyq; ++j) {
          const double a = std::norm(g.psi(i, j) + kPartPaquet * dirac.awave2d(1, i, j));
          n += a;
          cx += a * i * kDxD;
          cz += a * j * kDxD;
          if (i >= step_at) nb += a;
        }
      cx /= n;
      cz /= n;
      share = nb / n;
      double W = 0, mx = 0, mz = 0, wb = 0;
      for (const Trajectory& t : tr) {
        W += t.w;
        mx += t.w * t.x;
        mz += t.w * t.z;
        if (t.x >= xs) wb += t.w;
      }
      worst_mean = std::max(worst_mean, std::hypot(mx / W - cx, mz / W - cz));
      worst_share = std::max(worst_share, std::fabs(wb / W - share));
      far_x = std::max(far_x, cx);
    }
    // The density did what the row says of it.
    EXPECT_GT(share, r.beyond_lo);
    EXPECT_LT(share, r.beyond_hi);
    if (r.back) EXPECT_LT(cx, far_x - 10 * kDxD);
    else EXPECT_GT(cx, xs);
    // And the trajectories with it (within 4 nm and 4 % of the weight).
    EXPECT_LT(worst_mean, 4 * kDxD);
    EXPECT_LT(worst_share, 0.04);
  }
}

}  // namespace
}  // namespace kestran
