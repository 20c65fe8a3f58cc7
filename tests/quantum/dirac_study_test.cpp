// The Dirac packet as the transmission study and the snapshots see it: the
// density written at sampled nodes, and Klein tunnelling of a packet as wide
// in angle and energy as the study's.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/constants.hpp"
#include "fixtures/dirac_grid.hpp"
#include "quantum/dirac.hpp"
#include "quantum/transmissio.hpp"

namespace kestran {
namespace {

using test::DiracGrid;
using test::kDxD;
using test::kVF;

// Mean x and z of a density sampled every s nodes along both axes, starting at node 0.
template <class F>
void centroid(const DiracGrid& g, int32_t s, F rho, double& cx, double& cz) {
  double n = 0;
  cx = cz = 0;
  for (int32_t i = 0; i <= g.nxq; i += s)
    for (int32_t j = 0; j <= g.nyq; j += s) {
      const double r = rho(i, j);
      n += r;
      cx += r * i;
      cz += r * j;
    }
  cx = cx / n * kDxD;
  cz = cz / n * kDxD;
}

// The study's packet (0.1 eV, 10 nm wide, 1 nm nodes, 0.5 fs steps) after
// 50 fs, still clear of the grid's edges: its two components have drifted apart, the upper one (A, on the
// nodes of even i + j) more than 2 nm across the motion. A file sampled with
// two even strides sees only A; the density of both sub-lattices keeps the
// mean of the whole |psi|^2 of every node.
TEST(DiracDensity, SampledNodesShowBothSubLattices) {
  const double k = 0.1 * q_e / (hbar * kVF);
  for (double phi : {0.0, 0.45}) {
    SCOPED_TRACE(phi);
    DiracGrid g(200, 200, 0.5);
    g.packet(60, 100, 10 * kDxD, 10 * kDxD, k, phi, 1);
    g.step(100);
    auto psi2 = [&](int32_t i, int32_t j) { return std::norm(g.psi(i, j)); };
    auto both = [&](int32_t i, int32_t j) { return densitat_dirac(1, i, j); };
    double fx, fz, ax, az, bx, bz;
    centroid(g, 1, psi2, fx, fz);
    centroid(g, 2, psi2, ax, az);
    centroid(g, 2, both, bx, bz);
    EXPECT_GT(std::hypot(ax - fx, az - fz), 2 * kDxD);  // what one sub-lattice alone shows
    EXPECT_NEAR(bx, fx, 0.15 * kDxD);
    EXPECT_NEAR(bz, fz, 0.15 * kDxD);
    // Over every node it is a density in the packet's own measure: it sums to
    // the norm, but for the little that has reached the grid's edges, where a
    // node has fewer neighbours.
    double n = 0, nb = 0;
    for (int32_t i = 0; i <= g.nxq; ++i)
      for (int32_t j = 0; j <= g.nyq; ++j) n += psi2(i, j), nb += both(i, j);
    EXPECT_NEAR(nb, n, 3e-4 * n);
  }
}

// Klein tunnelling of the transmission study's packet: 0.1 eV, 10 nm wide,
// through a sharp 0.2 eV n-p step. A plane wave crosses such a step (V0 = 2E)
// with T = cos^2(phi); this packet holds wave vectors spread by 1/sigma =
// 0.66 k0, so 6 % of its spinor lies in states that move away from the step,
// and much of the rest in energies near the step's Dirac point, which pass
// badly. Its continuum transmission, with both bands of the same spinor
// projected and each plane wave sent through the sharp step (spinor matched
// at the step, ratio of x currents), was summed independently in Python:
// 0.6454 at phi = 0, 0.5086 at 0.45 rad. The lattice's |psi|^2 past the step
// reaches it from below as the last, grazing parts arrive (1 nm nodes: 0.635
// and 0.505 after 300 fs; 0.5 nm nodes: 0.643 and 0.511).
TEST(KleinStep, LatticePacketPassesAsTheContinuumOne) {
  const double E = 0.1, V0 = 0.2, k = E * q_e / (hbar * kVF);
  const struct {
    double phi, continuum;
  } cases[] = {{0.0, 0.6454}, {0.45, 0.5086}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phi);
    // The grid's ends hold the wave at zero and so reflect it: the packet
    // starts 130 nm from the lower x end, so that what moves away from the
    // step, or is reflected by it, does not come back within the run.
    const int32_t xs = 200;  // first node of the step; the packet starts 70 nm before it
    DiracGrid g(480, 300, 0.5);  // dt = 0.5 fs
    for (int32_t i = xs; i <= g.nxq; ++i)
      for (int32_t j = 0; j <= g.nyq; ++j) particulasquantiques.enepot(1, i, j) = V0;
    g.packet(xs - 70, static_cast<int32_t>(150 - 70 * std::tan(c.phi)), 10 * kDxD, 10 * kDxD, k, c.phi, 1);
    g.step(600);
    double all, past, cx, cz;
    g.moments(all, cx, cz);
    g.moments(past, cx, cz, parameters.cxp(xs) - 0.5 * kDxD);
    const double T = past / all;
    EXPECT_NEAR(T, c.continuum, 0.015);
    EXPECT_LT(T, std::cos(c.phi) * std::cos(c.phi) - 0.25);  // far from the plane wave's
  }
}

}  // namespace
}  // namespace kestran
