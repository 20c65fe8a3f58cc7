// The initial Schroedinger packet and the resolution warning.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "common/stop.hpp"
#include "fixtures/quantum_device.hpp"
#include "quantum/evolucio.hpp"
#include "quantum/gausiana.hpp"
#include "quantum/norma.hpp"

namespace kestran {
namespace {

using cplx = std::complex<double>;
constexpr double kMass = 0.067 * 9.109e-31;
constexpr double kDx = 1e-9;

struct PacketWorld {
  explicit PacketWorld(int32_t nxq, int32_t ixp_min, int32_t ixp_max) {
    reset_blocks();
    flags.flag_quantic = 1;
    malles.nxq = nxq;
    malles.nslices_ona = 1;
    malles.nmax_particules = 2;
    contact.dxscho = kDx;
    contact.dtscho = 0.1 * kMass * kDx * kDx / hbar;
    varsimul_clasica.ixp_min = ixp_min;
    varsimul_clasica.ixp_max = ixp_max;
    auto& d1 = definicionsdeldispositiu1;
    EXPECT_EQ(definicionsdeldispositiu2.pb.allocate(0, 2), 0);
    EXPECT_EQ(d1.mquan.allocate(0, nxq, 0, 0), 0);
    EXPECT_EQ(parameters.cxp.allocate(0, nxq), 0);
    for (int32_t i = 0; i <= nxq; ++i) {
      d1.mquan(i, 0).massa = kMass;
      parameters.cxp(i) = i * kDx;
    }
    EXPECT_EQ(antisimetria.wave1d.allocate(0, 2, 1, 2, 0, nxq, 1, 1), 0);
    EXPECT_EQ(antisimetria.gini.allocate(1, 2, 1, 1), 0);
    EXPECT_EQ(antisimetria.gfin.allocate(1, 2, 1, 1), 0);
    EXPECT_EQ(particulasquantiques.enepot.allocate(0, 2, 0, nxq, 0, 0), 0);
  }
  ~PacketWorld() { reset_blocks(); }
  particula& slot(int32_t p, int32_t node, double sigma, double k0) {
    particula& pt = definicionsdeldispositiu2.pb(p);
    pt.node_x = node;
    pt.sigmax = sigma;
    pt.k0x = k0;
    return pt;
  }
};

// The packet is normalised, and its level 1 is level 0 advanced by one step
// of the discrete free Hamiltonian to second order in dt.
TEST(GausianaInicial, NormalisedAndOneStepAhead) {
  PacketWorld w(600, 400, 500);
  particula& pt = w.slot(1, 200, 15 * kDx, 0.2 / kDx);
  paquet_schrodinger(1, 1);
  const auto& wv = antisimetria.wave1d;
  double norm = 0;
  for (int32_t i = 0; i <= 600; ++i) norm += std::norm(wv(0, 1, i, 1)) * kDx;
  EXPECT_NEAR(norm, 1.0, 1e-6);
  EXPECT_EQ(pt.temps, contact.dtscho);
  const double dt = contact.dtscho;
  double worst = 0, scale = 0;
  for (int32_t i = 100; i <= 300; ++i) {
    const cplx lap = (wv(0, 1, i + 1, 1) - 2.0 * wv(0, 1, i, 1) + wv(0, 1, i - 1, 1)) / (kDx * kDx);
    const cplx H = -hbar * hbar / (2 * kMass) * lap;
    const cplx expect = wv(0, 1, i, 1) - cplx(0, dt / hbar) * H;
    worst = std::max(worst, std::abs(wv(1, 1, i, 1) - expect));
    scale = std::max(scale, std::abs(wv(1, 1, i, 1) - wv(0, 1, i, 1)));
    ASSERT_EQ(wv(2, 1, i, 1), wv(1, 1, i, 1));
  }
  EXPECT_LT(worst, 0.02 * scale);  // the one-step change is right to a few per cent
  // With k0 = 0 level 0 is real and level 1 is not.
  w.slot(1, 200, 15 * kDx, 0.0);
  paquet_schrodinger(1, 1);
  EXPECT_EQ(wv(0, 1, 205, 1).imag(), 0.0);
  EXPECT_NE(wv(1, 1, 205, 1).imag(), 0.0);
}

// The window is the lead the centre lies in plus the first central node; a
// centre in the central region stops the run.
TEST(GausianaInicial, WindowByLead) {
  PacketWorld w(100, 40, 60);
  struct Case {
    int32_t node, gini, gfin;
  };
  for (const Case c : {Case{39, 0, 40}, Case{5, 0, 40}, Case{61, 60, 100}, Case{95, 60, 100}}) {
    antisimetria.wave1d.fill(cplx(9.0, 9.0));
    w.slot(1, c.node, 20 * kDx, 0.1 / kDx);
    paquet_schrodinger(1, 1);
    EXPECT_EQ(antisimetria.gini(1, 1), c.gini) << c.node;
    EXPECT_EQ(antisimetria.gfin(1, 1), c.gfin) << c.node;
    for (int32_t i = 0; i <= 100; ++i) {
      const bool in = i >= c.gini && i <= c.gfin;
      for (int l = 0; l <= 2; ++l) {
        if (!in) ASSERT_EQ(antisimetria.wave1d(l, 1, i, 1), cplx(0.0, 0.0)) << c.node << " " << i;
        else ASSERT_NE(antisimetria.wave1d(l, 1, i, 1), cplx(9.0, 9.0)) << c.node << " " << i;
      }
    }
  }
  for (const int32_t node : {40, 50, 60}) {
    w.slot(1, node, 20 * kDx, 0.1 / kDx);
    ::testing::internal::CaptureStdout();
    try {
      paquet_schrodinger(1, 1);
      ADD_FAILURE() << "no stop at node " << node;
    } catch (const EngineStop& stop) {
      EXPECT_EQ(stop.status, kExitError);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " KESTRAN RUN ERROR [] ERROR IN THE INITIAL WAVEPAKET SITUATION\n");
  }
}

// A new packet in a run that steps it by leapfrog starts in the scheme's own
// mode, so the probability on the grid, sum dx |psi|^2, holds step after
// step on a frozen potential: a packet whole in its lead, one cut by its
// window one node past its centre, in a lead at a potential, in the right
// lead moving left, and with the time step near the stability limit. In the
// scheme's own mode each energy of the grid's Hamiltonian only turns its
// phase, so level 1 holds level 0's probability, and on a line with closed
// (zero-slope) ends the probability stays; each row must hold it to 1e-4
// over 3000 steps (a start that is not the scheme's own mode swings by up to
// per cent).
TEST(GausianaInicial, LeapfrogStartKeepsTheNorm) {
  struct Case {
    int32_t node;
    double k0, lead, barrier, ratio;  // ratio: hbar dt / (m dx^2); 0.5 is the stability limit
  };
  const Case cases[] = {
      {40, 3e8, 0.0, 0.0, 0.25},     // whole in the left lead
      {99, 3e8, 0.0, 0.3, 0.25},     // cut at its centre by the window's end
      {99, 3e8, -0.15, 0.3, 0.25},   // cut, in a lead at -0.15 eV
      {401, -3e8, -0.1, 0.0, 0.25},  // cut, in the right lead, moving left
      {99, 6e8, 0.0, 0.1, 0.42},     // cut, near the stability limit (dt max|E| / hbar = 0.9)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "node " << c.node << " k0 " << c.k0 << " lead " << c.lead << " ratio "
                                    << c.ratio);
    test::QuantumDevice d(5, 100);
    const double m = test::QuantumDevice::kMass, dx = test::QuantumDevice::kDx;
    const double dt = c.ratio * m * dx * dx / hbar;
    contact.dtscho = dt;
    auto& ct = varsimul_ctescho;
    for (int32_t i = 0; i <= d.nxq; ++i) {
      ct.cte_scho1(i) = cplx(0, dt * hbar / (dx * dx * m));
      ct.cte_scho2(i) = cplx(0, -2.0 * dt * q_e / hbar);
      ct.cte_scho3(i) = 2.0 * ct.cte_scho1(i);
      // A band profile the potential refresh takes as it is: the node potential stays 0.
      const bool barrier = i >= 240 && i < 260;
      definicionsdeldispositiu1.mquan(i, 0).energia_banda = c.lead + (barrier ? c.barrier : 0.0);
    }
    particula& p = definicionsdeldispositiu2.pb(1);
    p.node_x = c.node;
    p.sigmax = 10e-9;
    p.k0x = c.k0;
    p.iy = p.iz = 1;
    gausiana_inicial(1, 1);
    ASSERT_EQ(particulasquantiques.enepot(1, 250, 0), c.lead + c.barrier);
    const auto& w = antisimetria.wave1d;
    double n0 = 0, n1 = 0;
    for (int32_t i = 0; i <= d.nxq; ++i) {
      n0 += std::norm(w(0, 1, i, 1)) * dx;
      n1 += std::norm(w(1, 1, i, 1)) * dx;
      ASSERT_EQ(w(2, 1, i, 1), w(1, 1, i, 1));
      if (i < antisimetria.gini(1, 1) || i > antisimetria.gfin(1, 1)) {
        ASSERT_EQ(w(1, 1, i, 1), cplx(0.0, 0.0)) << i;
      }
    }
    EXPECT_NEAR(n1, n0, 1e-8);
    double swing = 0;
    for (int step = 0; step < 3000; ++step) {
      evolucion_gausiana(1, 1);
      swing = std::max(swing, std::fabs(norma_paquet(1, 1) - n1));
    }
    EXPECT_LT(swing, 1e-4);
  }
}

// The warning names a potential above hbar^2 / (2 dx^2 m e); node 0 is not
// scanned and a potential below zero everywhere is never reported.
TEST(GausianaInicial, ResolutionWarning) {
  PacketWorld w(10, 3, 7);
  const double limit = hbar * hbar / (2 * kDx * kDx * kMass * q_e);  // about 0.57 eV
  auto& e = particulasquantiques.enepot;
  auto run = [] {
    ::testing::internal::CaptureStdout();
    avis_resolucio_schrodinger(1);
    return ::testing::internal::GetCapturedStdout();
  };
  for (int32_t i = 0; i <= 10; ++i) e(1, i, 0) = -5.0;
  e(1, 0, 0) = 10.0;
  EXPECT_EQ(run(), "");
  e(1, 4, 0) = 0.9 * limit;
  EXPECT_EQ(run(), "");
  e(1, 4, 0) = 1.25;
  EXPECT_GT(1.25, limit);
  EXPECT_EQ(run(),
            " KESTRAN RUN WARNING [] THE POTENTIAL ENERGY    1.2500000000000000      IS TOO HIGH FOR THE SPATIAL X "
            "RESOLUTION   1.00000000000000006E-009\n");
}

}  // namespace
}  // namespace kestran
