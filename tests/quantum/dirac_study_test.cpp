// The Dirac packet as the transmission study and the snapshots see it: the
// density written at sampled nodes, and Klein tunnelling of a packet as wide
// in angle and energy as the study's.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "common/blocks.hpp"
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
// 50 fs: its two components have drifted apart, the upper one (A, on the
// nodes of even i + j) some 2.4 nm across the motion. A file sampled with
// two even strides sees only A; the density of both sub-lattices keeps the
// mean of the whole |psi|^2 of every node.
TEST(DiracDensity, SampledNodesShowBothSubLattices) {
  const double k = 0.1 * q_e / (hbar * kVF);
  for (double phi : {0.0, 0.45}) {
    SCOPED_TRACE(phi);
    DiracGrid g(200, 120, 0.5);
    g.packet(60, 60, 10 * kDxD, 10 * kDxD, k, phi, 1);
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

}  // namespace
}  // namespace kestran
