// The staggered Dirac step against the physics of graphene: free packets move
// at the Fermi velocity along their wave vector (against it in the lower
// band), the norm holds, and Klein tunnelling gives the analytic transmission.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <ostream>
#include <string>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/transport.hpp"
#include "common/constants.hpp"
#include "fixtures/dirac_grid.hpp"
#include "quantum/bohm.hpp"
#include "quantum/dirac.hpp"
#include "transport/injeccio_quantica.hpp"

namespace kestran {
namespace {

using test::DiracGrid;
using test::kDxD;
using test::kVF;

// A Gaussian of width sigma holds wave vectors spread by 1/(sqrt(2) sigma)
// across k0, so its mean group velocity falls below vF by about
// 1/(2 (k0 sigma)^2), and the lattice's by about (k dx)^2 (1 - lambda^2/4)/2:
// with k0 sigma = 10, k dx = 0.1 and lambda = 1.3 both together stay near
// 0.8 %, inside the 1 % asked of the scheme.
struct FreeCase {
  const char* what;
  double phi;  // direction of k0 from x [rad]
  int32_t band;
};

class FreePacket : public ::testing::TestWithParam<FreeCase> {};

TEST_P(FreePacket, CentroidMovesAtTheFermiVelocityAlongK) {
  const FreeCase& c = GetParam();
  const double sigma = 100 * kDxD, k = 0.1 / kDxD, lambda = 1.3;
  const int steps = 100;
  const double travel = steps * lambda;  // nodes
  const double ux = std::cos(c.phi), uz = std::sin(c.phi);
  const int32_t margin = 360;
  const int32_t nx = static_cast<int32_t>(2 * margin + travel * std::fabs(ux)) + 2;
  const int32_t nz = static_cast<int32_t>(2 * margin + travel * std::fabs(uz)) + 2;
  DiracGrid g(nx, nz, lambda);
  flags.flag_finestra_local = 1;
  // The packet starts at the end it moves away from.
  const double dirx = c.band * ux, dirz = c.band * uz;
  const int32_t x0 = dirx >= 0 ? margin : nx - margin, z0 = dirz >= 0 ? margin : nz - margin;
  g.packet(x0, z0, sigma, sigma, k, c.phi, c.band);
  double n0, cx0, cz0;
  g.moments(n0, cx0, cz0);
  EXPECT_NEAR(n0, 1.0, 1e-12);
  g.step(steps, true);
  double n, cx, cz;
  g.moments(n, cx, cz);
  const double t = steps * g.dt;
  const double vx = (cx - cx0) / t, vz = (cz - cz0) / t;
  EXPECT_NEAR(vx, c.band * kVF * ux, 0.01 * kVF) << c.what;
  EXPECT_NEAR(vz, c.band * kVF * uz, 0.01 * kVF) << c.what;
  // The two staggered levels hold the norm only to O(lambda k dx).
  EXPECT_NEAR(n, 1.0, 1e-2);
}

INSTANTIATE_TEST_SUITE_P(BothBandsThreeAngles, FreePacket,
                         ::testing::Values(FreeCase{"along_x_upper", 0.0, 1}, FreeCase{"along_x_lower", 0.0, -1},
                                           FreeCase{"at_30deg_upper", pi / 6, 1},
                                           FreeCase{"at_30deg_lower", pi / 6, -1},
                                           FreeCase{"at_120deg_upper", 2 * pi / 3, 1},
                                           FreeCase{"at_120deg_lower", 2 * pi / 3, -1}),
                         [](const auto& i) { return std::string(i.param.what); });

// Over 1000 steps the norm of a free packet (no mask, no box) stays within a
// bound measured for this scheme (4.2e-3 here): the staggered levels conserve
// a modified norm, so sum |psi|^2 settles O(lambda k dx) away from 1 within
// the first steps and then oscillates round it without drifting.
TEST(DiracStep, NormOfAFreePacketHoldsOverAThousandSteps) {
  const double sigma = 15 * kDxD, k = 0.15 / kDxD;
  DiracGrid g(1160, 160, 1.0);
  g.packet(70, 80, sigma, sigma, k, 0.0, 1);
  double n0, n, cx, cz;
  g.step(10);
  g.moments(n0, cx, cz);
  EXPECT_NEAR(n0, 1.0, 2e-2);
  double worst = 0;
  for (int s = 10; s < 1000; s += 90) {
    g.step(90);
    g.moments(n, cx, cz);
    worst = std::max(worst, std::fabs(n - n0));
  }
  EXPECT_LT(worst, 5e-3);
  // It did travel, about 930 nodes: k0 sigma = 2.25 slows the centroid to 0.93 vF.
  EXPECT_GT(cx / kDxD, 70 + 900);
}

// The transmitted probability: the norm beyond x_cut once the packet has
// left the interface.
double transmitted(DiracGrid& g, int32_t cut) {
  double all, t, cx, cz;
  g.moments(all, cx, cz);
  g.moments(t, cx, cz, parameters.cxp(cut));
  return t / all;
}

// Klein tunnelling: at normal incidence a graphene electron crosses a
// barrier higher than its energy without reflection. The packet is wide
// across (k0 sigma_z = 6) so that its spread of angles stays near normal.
TEST(DiracStep, NormalIncidenceCrossesABarrierHigherThanTheEnergy) {
  const double k = 0.15 / kDxD;
  const double E = hbar * kVF * k / q_e;  // eV
  DiracGrid g(760, 330, 1.0);
  const int32_t b0 = 380, b1 = 430;
  // The two edge nodes at half height, so that both sub-lattices meet the
  // same step on average.
  for (int32_t i = b0; i <= b1; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j) particulasquantiques.enepot(1, i, j) = (i == b0 || i == b1 ? 1.1 : 2.2) * E;
  g.packet(180, 165, 25 * kDxD, 40 * kDxD, k, 0.0, 1);
  g.step(420);
  EXPECT_GT(transmitted(g, b1 + 10), 0.95);
}

// The continuum transmission of a sharp n-p junction of height V0 = 2 E0 for
// the plane wave (kx, kz), in units of k0: the two spinor components match at
// the step, the transmitted hole moves on with negative refraction, and T is
// the ratio of the x currents.
double np_transmission(double kx, double kz) {
  const double kp = 2.0 - std::hypot(kx, kz);  // |k'| = (V0 - E)/(hbar vF)
  if (kx <= 0 || kp <= std::fabs(kz)) return 0;
  const double phi = std::atan2(kz, kx);
  const double th = std::atan2(kz, -std::sqrt(kp * kp - kz * kz));  // direction of k'
  const std::complex<double> t = 2 * std::cos(phi) / (std::polar(1.0, -phi) - std::polar(1.0, th));
  return -std::norm(t) * std::cos(th) / std::cos(phi);
}

// The same averaged over a packet's wave vectors, |psi(k)|^2 ~ exp(-|k - k0|^2 sigma^2).
double np_transmission_of_packet(double phi, double k0sigma) {
  double s = 0, w = 0;
  const int n = 120;
  const double h = 4.0 / k0sigma / n;
  for (int a = -n; a <= n; ++a)
    for (int b = -n; b <= n; ++b) {
      const double dx = a * h, dz = b * h;
      const double wt = std::exp(-(dx * dx + dz * dz) * k0sigma * k0sigma);
      s += wt * np_transmission(std::cos(phi) + dx, std::sin(phi) + dz);
      w += wt;
    }
  return s / w;
}

// A sharp symmetric n-p step (V0 = 2E) transmits cos^2(phi) at incidence phi.
// The packet (k0 sigma = 9) averages T over a spread of energies and angles,
// which lowers it by up to 2 % at 35 degrees; the lattice (k dx = 0.3) takes
// up to 6 % more.
class NpStep : public ::testing::TestWithParam<double> {};

TEST_P(NpStep, TransmissionIsCosSquared) {
  const double phi = GetParam() * pi / 180;
  const double k = 0.3 / kDxD, sigma = 30, lambda = 1.3;
  const double E = hbar * kVF * k / q_e;
  const int32_t d = static_cast<int32_t>(4.5 * sigma), x0 = d, xs = 2 * d;
  const int32_t zspan = static_cast<int32_t>(d * std::tan(phi));
  DiracGrid g(xs + 2 * d, 2 * zspan + 2 * d, lambda);
  for (int32_t i = xs; i <= g.nxq; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j) particulasquantiques.enepot(1, i, j) = i == xs ? E : 2.0 * E;  // edge at half height
  // Started so that it meets the step at the middle of the z range, and run
  // until the transmitted part has cleared the step.
  g.packet(x0, g.nyq / 2 - zspan, sigma * kDxD, sigma * kDxD, k, phi, 1);
  g.step(static_cast<int>((xs - x0 + 3.5 * sigma) / std::cos(phi) / lambda));
  const double T = transmitted(g, xs);
  const double want = std::cos(phi) * std::cos(phi);
  EXPECT_NEAR(T, want, 0.1 * want) << GetParam() << " deg";
  const double packet = np_transmission_of_packet(phi, k * sigma * kDxD);
  EXPECT_NEAR(T, packet, 0.07 * packet) << GetParam() << " deg";
}

INSTANTIATE_TEST_SUITE_P(AngleSweep, NpStep, ::testing::Values(0.0, 10.0, 20.0, 30.0, 35.0),
                         [](const auto& i) { return "deg" + std::to_string(static_cast<int>(i.param)); });

}  // namespace
}  // namespace kestran

namespace kestran {
namespace {

using test::DiracGrid;
using test::kDxD;
using test::kVF;

// Bohmian trajectories carry the density: started on every node of a packet,
// each weighted with |psi|^2 there, their weighted mean is the mean of
// |psi|^2 and must stay with it while the packet moves. The trajectories
// move as the transport moves them, with the velocity of the present wave,
// then the wave takes its step. A velocity that pairs the two components at
// different times turns by about -E dt / (2 hbar): 4.3 degrees at 0.2 eV and
// 0.5 fs, some 5 cells across the motion in 100 steps. Across the motion is
// where a turn shows; the motion along it, which depends on how the flight
// is cut at the cell walls, is checked by the ensemble test below.
struct FlowCase {
  const char* what;
  int32_t band;
  double phi;  // direction of k0 [rad]
  double V;    // potential energy on the whole grid [eV]
};

void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.what; }

class DensityFlow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(DensityFlow, TrajectoriesKeepTheMeanOfTheDensityAcrossTheMotion) {
  const FlowCase& c = GetParam();
  const double k = 0.3 / kDxD, sigma = 10 * kDxD;  // 0.2 eV of kinetic energy
  DiracGrid g(150, 200, 0.5);                      // dt = 0.5 fs, as in the graphene example
  for (int32_t i = 0; i <= g.nxq; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j) particulasquantiques.enepot(1, i, j) = c.V;
  const double ux = c.band * std::cos(c.phi), uz = c.band * std::sin(c.phi);  // direction of motion
  g.packet(ux >= 0 ? 45 : 105, uz >= 0 ? 70 : 130, sigma, sigma, k, c.phi, c.band);
  struct Trajectory {
    double x, z, w;
  };
  std::vector<Trajectory> tr;
  double peak = 0, wsum = 0;
  for (int32_t i = 0; i <= g.nxq; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j) peak = std::max(peak, std::norm(g.psi(i, j)));
  for (int32_t i = 0; i <= g.nxq; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j)
      if (const double r = std::norm(g.psi(i, j)); r > 1e-8 * peak) {
        tr.push_back({parameters.cxp(i), parameters.czp(j), r});
        wsum += r;
      }
  double worst = 0, fastest = 0;
  for (int s = 1; s <= 100; ++s) {
    for (Trajectory& t : tr) {
      // The trajectory's cell, as the transport keeps it.
      g.P().ix = static_cast<int32_t>(std::floor(t.x / kDxD));
      g.P().iz = static_cast<int32_t>(std::floor(t.z / kDxD));
      g.P().x = t.x;
      g.P().z = t.z;
      double vx = 0, vz = 0;
      velocidad2d(vx, vz, 1, 1);
      fastest = std::max(fastest, std::hypot(vx, vz));
      t.x += vx * g.dt;
      t.z += vz * g.dt;
    }
    g.step();
    double n, cx, cz, mx = 0, mz = 0;
    g.moments(n, cx, cz);
    for (const Trajectory& t : tr) {
      mx += t.w * t.x;
      mz += t.w * t.z;
    }
    const double across = -uz * (mx / wsum - cx) + ux * (mz / wsum - cz);
    worst = std::max(worst, std::fabs(across));
  }
  EXPECT_LT(worst, 0.2 * kDxD) << c.what;
  EXPECT_LE(fastest, kVF * (1 + 1e-12)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(BandsAndPotential, DensityFlow,
                         ::testing::Values(FlowCase{"upper_band", 1, 0.0, 0.0}, FlowCase{"lower_band", -1, 0.0, 0.0},
                                           FlowCase{"upper_band_at_45deg", 1, pi / 4, 0.0},
                                           FlowCase{"upper_band_on_a_plateau_of_0_2eV", 1, 0.0, 0.2}),
                         [](const auto& i) { return std::string(i.param.what); });

// Equivariance: an ensemble that starts with the lattice density |psi|^2
// (trajectories at four points of each node's cell, weighted with a quarter
// of the node's density) must still have it after the packet has moved some
// 50 cells. The trajectories move as the transport moves them, after each
// step: a velocity held from cell wall to cell wall, over the time left of
// the step. The continuum current would run ahead of the lattice packet by
// about (k dx)^2 / 2 of the distance, 2 cells here; what is asked is a mean
// within a tenth of a cell and the x distributions within 1 % (the largest
// gap between the cumulative weights, on cells centred on the nodes).
struct EnsembleCase {
  const char* what;
  int32_t band;
  double phi;   // direction of k0 [rad]
  double ramp;  // potential energy reached at the far end of a ramp over x = 60..90 [eV]
};

void PrintTo(const EnsembleCase& c, std::ostream* os) { *os << c.what; }

class Ensemble : public ::testing::TestWithParam<EnsembleCase> {};

TEST_P(Ensemble, FollowsTheLatticeDensity) {
  const EnsembleCase& c = GetParam();
  const double k = 0.3 / kDxD, sigma = 6 * kDxD;
  DiracGrid g(140, 70, 0.5);
  for (int32_t i = 0; i <= g.nxq; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j)
      particulasquantiques.enepot(1, i, j) = c.ramp * std::clamp((i - 60) / 30.0, 0.0, 1.0);
  flags.flag_poisson_pas = 1;
  const double ux = c.band * std::cos(c.phi), uz = c.band * std::sin(c.phi);
  g.packet(ux >= 0 ? 40 : 100, uz > 0.1 ? 18 : (uz < -0.1 ? 52 : 35), sigma, sigma, k, c.phi, c.band);
  struct Trajectory {
    double x, z, w;
  };
  std::vector<Trajectory> tr;
  // Each mesh cell (between nodes i, i + 1 and j, j + 1) holds the mean of
  // its corners' density, spread evenly over it (where it is not negligible).
  double peak = 0;
  for (int32_t i = 0; i <= g.nxq; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j) peak = std::max(peak, std::norm(g.psi(i, j)));
  for (int32_t i = 0; i < g.nxq; ++i)
    for (int32_t j = 0; j < g.nyq; ++j) {
      const double r = 0.25 * (std::norm(g.psi(i, j)) + std::norm(g.psi(i + 1, j)) + std::norm(g.psi(i, j + 1)) +
                               std::norm(g.psi(i + 1, j + 1)));
      if (r < 1e-7 * peak) continue;
      for (const double a : {0.25, 0.75})
        for (const double b : {0.25, 0.75}) tr.push_back({(i + a) * kDxD, (j + b) * kDxD, r / 4});
    }
  double fastest = 0;
  // One step of the motion: walls at the nodes, a new velocity at each.
  auto move = [&](Trajectory& t) {
    double left = g.dt;
    for (int n = 0; n < 100 && left > 0; ++n) {
      // The mover keeps the cell (ix, iz) with the position.
      g.P().x = t.x;
      g.P().z = t.z;
      g.P().ix = static_cast<int32_t>(std::floor(t.x / kDxD));
      g.P().iz = static_cast<int32_t>(std::floor(t.z / kDxD));
      varsimul_clasica3.temps_restant = left;
      double vx = 0, vz = 0;
      velocidad2d(vx, vz, 1, 1);
      fastest = std::max(fastest, std::hypot(vx, vz));
      auto wall = [](double x, double v) {
        const double f = x / kDxD - std::floor(x / kDxD);
        return v > 0 ? (1 - f) * kDxD / v : (v < 0 ? f * kDxD / -v : INFINITY);
      };
      const double tx = wall(t.x, vx), tz = wall(t.z, vz);
      const double h = std::min({left, tx, tz});
      t.x += vx * h;
      t.z += vz * h;
      // On a wall: into the next cell.
      if (h == tx) t.x += std::copysign(1e-9 * kDxD, vx);
      if (h == tz) t.z += std::copysign(1e-9 * kDxD, vz);
      left -= h;
    }
  };
  double worst_mean = 0, worst_cdf = 0, travelled = 0;
  double n0, x0, z0;
  g.moments(n0, x0, z0);
  for (int s = 1; s <= 100; ++s) {
    g.step();
    for (Trajectory& t : tr) move(t);
    if (s % 20 != 0) continue;
    double n, cx, cz, W = 0, mx = 0, mz = 0;
    g.moments(n, cx, cz);
    for (const Trajectory& t : tr) {
      W += t.w;
      mx += t.w * t.x;
      mz += t.w * t.z;
    }
    worst_mean = std::max(worst_mean, std::hypot(mx / W - cx, mz / W - cz));
    travelled = std::hypot(cx - x0, cz - z0);
    // Cumulative weights along x at the cell edges x(i) + dx/2.
    std::vector<double> lattice(g.nxq + 1, 0.0), ensemble(g.nxq + 1, 0.0);
    double total = 0;
    for (int32_t i = 0; i <= g.nxq; ++i)
      for (int32_t j = 0; j <= g.nyq; ++j) lattice[i] += std::norm(g.psi(i, j));
    for (double v : lattice) total += v;
    for (const Trajectory& t : tr) {
      const long i = std::lround(t.x / kDxD);
      ensemble[std::clamp<long>(i, 0, g.nxq)] += t.w / W;
    }
    double cl = 0, ce = 0;
    for (int32_t i = 0; i <= g.nxq; ++i) {
      cl += lattice[i] / total;
      ce += ensemble[i];
      worst_cdf = std::max(worst_cdf, std::fabs(cl - ce));
    }
  }
  EXPECT_GT(travelled, 35 * kDxD);
  EXPECT_LT(worst_mean, 0.1 * kDxD);
  EXPECT_LT(worst_cdf, 0.01);
  // No trajectory outruns the Fermi velocity, even in the packet's tails.
  EXPECT_LE(fastest, kVF * (1 + 1e-12));
}

INSTANTIATE_TEST_SUITE_P(BandsDirectionsAndARamp, Ensemble,
                         ::testing::Values(EnsembleCase{"upper_band_along_x", 1, 0.0, 0.0},
                                           EnsembleCase{"upper_band_at_40deg", 1, 0.7, 0.0},
                                           EnsembleCase{"lower_band", -1, 0.0, 0.0},
                                           EnsembleCase{"down_a_ramp_of_0_3eV", 1, 0.0, -0.3}),
                         [](const auto& i) { return std::string(i.param.what); });

// The transmission study's trajectories over its whole flight: moved by the
// transport's injection flight (a velocity held from wall to wall, a push of
// a thousandth of a cell past each wall) after every step of the packet, as
// the study moves them. The packet is the study's: 0.1 eV (k dx = 0.152), 10
// cells wide, 0.5 fs steps on 1 nm nodes, 100 fs. Started on the lattice
// density |psi|^2 (one trajectory in each cell's centre, weighted with the
// mean of its corners), the weighted mean x must stay with the density's
// while the packet travels some 65 to 80 cells. The continuum's group
// velocity would take the trajectories 1.5 to 2 cells ahead; what is asked
// is a quarter of a cell, a third of the sampling error of the mean of the
// study's 1000 trajectories at 100 fs (about 0.8 nm).
struct FlightCase {
  const char* what;
  int32_t band;
  double ramp;  // potential energy reached at the far end of a ramp over x = 80..100 [eV]
};

void PrintTo(const FlightCase& c, std::ostream* os) { *os << c.what; }

class StudyFlight : public ::testing::TestWithParam<FlightCase> {};

TEST_P(StudyFlight, KeepsTheMeanOfTheLatticeDensity) {
  const FlightCase& c = GetParam();
  const double k = 0.152 / kDxD, sigma = 10 * kDxD;
  // Slot 1 holds the packet, slot 2 the trajectory being moved.
  DiracGrid g(250, 70, 0.5, kDxD, 2);
  malles.nzp = g.nyq;
  malles.npassos_dt = 200;
  parameters.dxp.allocate(0, g.nxq);
  parameters.dzp.allocate(0, g.nyq);
  parameters.dxp.fill(kDxD);
  parameters.dzp.fill(kDxD);
  for (int32_t i = 0; i <= g.nxq; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j)
      particulasquantiques.enepot(1, i, j) = c.ramp * std::clamp((i - 80) / 20.0, 0.0, 1.0);
  flags.flag_poisson_pas = 1;
  const int32_t start = c.band > 0 ? 60 : 190;
  g.packet(start, 35, sigma, sigma, k, 0.0, c.band);
  struct Trajectory {
    double x, z, w;
    int32_t ix, iz;
    bool ended = false;
  };
  std::vector<Trajectory> tr;
  double peak = 0;
  for (int32_t i = 0; i <= g.nxq; ++i)
    for (int32_t j = 0; j <= g.nyq; ++j) peak = std::max(peak, std::norm(g.psi(i, j)));
  for (int32_t i = 0; i < g.nxq; ++i)
    for (int32_t j = 0; j < g.nyq; ++j) {
      const double r = 0.25 * (std::norm(g.psi(i, j)) + std::norm(g.psi(i + 1, j)) + std::norm(g.psi(i, j + 1)) +
                               std::norm(g.psi(i + 1, j + 1)));
      if (r >= 1e-6 * peak) tr.push_back({(i + 0.5) * kDxD, (j + 0.5) * kDxD, r, i, j});
    }
  double n0, x0, z0;
  g.moments(n0, x0, z0);
  double worst = 0, travelled = 0, fastest = 0;
  double left_grid = 0;  // weight of the trajectories that reached an x end
  particula& t2 = g.P(2);
  for (int s = 1; s <= 200; ++s) {
    g.P(1).temps += g.dt;
    pas_dirac(1);
    for (Trajectory& t : tr) {
      // As in the study, one that has reached an x end stays there.
      if (t.ended) continue;
      t2.x = t.x;
      t2.z = t.z;
      t2.ix = t.ix;
      t2.iz = t.iz;
      double b = g.dt;
      int32_t ended = 0;
      moure_particula_injeccio(2, 1, b, ended);
      if (ended == 1) {
        t.ended = true;
        left_grid += t.w;
      }
      fastest = std::max(fastest, std::hypot(t2.vx, t2.vz));
      t.x = t2.x;
      t.z = t2.z;
      t.ix = t2.ix;
      t.iz = t2.iz;
    }
    if (s % 20 != 0) continue;
    double n, cx, cz, W = 0, mx = 0;
    g.moments(n, cx, cz);
    for (const Trajectory& t : tr) {
      W += t.w;
      mx += t.w * t.x;
    }
    worst = std::max(worst, std::fabs(mx / W - cx));
    travelled = std::fabs(cx - x0);
  }
  double W = 0;
  for (const Trajectory& t : tr) W += t.w;
  // Only the far tails, with the density the grid's ends send back.
  EXPECT_LT(left_grid, 1e-3 * W) << c.what;
  EXPECT_GT(travelled, 60 * kDxD) << c.what;
  EXPECT_LT(worst, 0.25 * kDxD) << c.what << ": travelled " << travelled / kDxD << " cells";
  EXPECT_LE(fastest, kVF * (1 + 1e-12)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(FlatAndDownARamp, StudyFlight,
                         ::testing::Values(FlightCase{"upper_band_flat", 1, 0.0},
                                           FlightCase{"lower_band_flat", -1, 0.0},
                                           FlightCase{"upper_band_down_a_ramp_of_0_4eV", 1, -0.4}),
                         [](const auto& i) { return std::string(i.param.what); });

// A packet at normal incidence (0.1 eV, 10 nm wide, 1 nm nodes, 0.5 fs steps)
// in a flat potential. The grid is its own mirror image across z with A and
// B swapped, about the middle of its swept lines (2 to n - 2 or n - 3), and
// so is the packet's spinor: the continuum keeps <z> by that symmetry, and a
// packet half a node off the mirror line can only move toward it as it fills
// the ribbon. Its wide spread in k (k0 sigma = 1.5) sends part of it into the
// z edges within 100 fs and part back into the x end. When every edge ended
// on the A sub-lattice, the edges shifted what they reflected sideways: <z>
// rose about 2.3 nm in 100 fs in the 88-node ribbon, and an edge across x
// moved it by tenths of a nm.
struct NormalCase {
  const char* what;
  int32_t nz;     // nodes 0..nz across
  int32_t x0;     // start node along x
  double phi;     // direction of k0
  int32_t band;
};

class NormalIncidence : public ::testing::TestWithParam<NormalCase> {};

TEST_P(NormalIncidence, CentroidStaysOnTheMirrorLine) {
  const NormalCase& c = GetParam();
  DiracGrid g(220, c.nz, 0.5);
  const double k = 0.1 * q_e / (hbar * kVF);
  const int32_t jz = c.nz / 2;
  g.packet(c.x0, jz, 10 * kDxD, 10 * kDxD, k, c.phi, c.band);
  const int32_t last = c.nz % 2 == 1 ? c.nz - 2 : c.nz - 3;
  const double mirror = 0.5 * (2 + last) * kDxD;
  const double start = jz * kDxD;
  const double allowed = std::fabs(start - mirror) + 0.02 * kDxD;
  double n, cx, cz, worst = 0;
  for (int s = 0; s < 10; ++s) {
    g.step(20);
    g.moments(n, cx, cz);
    worst = std::max(worst, std::fabs(cz - mirror));
  }
  EXPECT_LE(worst, allowed) << "start " << start << " mirror line " << mirror;
}

INSTANTIATE_TEST_SUITE_P(
    RibbonsAndEnds, NormalIncidence,
    ::testing::Values(NormalCase{"even_ribbon_upper_band", 88, 50, 0.0, 1},
                      NormalCase{"odd_ribbon_upper_band", 89, 50, 0.0, 1},
                      NormalCase{"even_ribbon_lower_band", 88, 170, 0.0, -1},
                      NormalCase{"wide_grid_into_the_left_end", 240, 50, pi, 1},
                      NormalCase{"wide_grid_into_the_right_end", 241, 170, 0.0, 1}),
    [](const auto& i) { return std::string(i.param.what); });

}  // namespace
}  // namespace kestran
