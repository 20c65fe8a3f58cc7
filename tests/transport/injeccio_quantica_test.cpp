// Injection of quantum electrons. The injection norm of a free Gaussian
// packet is checked against the closed form of the probability that has
// crossed a point (the spreading Gaussian's complementary error function);
// the loop's stopping rules, the acceptance and the first flight against
// scripted waves and constant velocities whose outcome is known by hand.
#include "transport/injeccio_quantica.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <deque>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/aleatori.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "common/blocks/transport.hpp"
#include "common/constants.hpp"
#include "common/operacions.hpp"
#include "common/progres.hpp"
#include "quantum/bohm.hpp"
#include "quantum/dirac.hpp"
#include "quantum/gausiana.hpp"
#include "transport/contacte.hpp"
#include "transport/injectar.hpp"
#include "transport/particle_bank.hpp"
#include "fixtures/injection_line.hpp"
#include "transport/transport_fixture.hpp"

namespace kestran {
namespace {

using cplx = std::complex<double>;
constexpr double kMass = test::kLineMass;
constexpr double kDx = test::kLineDx;

// A Schroedinger line of nxq + 1 nodes with its step coefficients, in the
// transport world (cell (1, 1, 1) holds every node), slot 1 the head of the
// free chain.
struct Line {
  Line(int32_t nxq, int32_t ixp_min, int32_t ixp_max) {
    test::transport_world(4);
    flags.flag_particles = 0;
    flags.flag_quantic = 1;
    EXPECT_EQ(test::injection_line(nxq, ixp_min, ixp_max), 0);
    auto& vc = varsimul_clasica;
    vc.imin_act = vc.imax_act = vc.jmin_act = vc.kmin_act = 1;
    definicionsdeldispositiu1.malla(1, 1, 1).iq_ini = 0;
    definicionsdeldispositiu1.malla(1, 1, 1).iq_fi = nxq;
    reiniciar_banc();
    creacio_llista_par();
    definicionsdeldispositiu2.pb(1).spin = 1;
    // The packet alone: the potential it sees is the flat one set here.
    operacions().gausiana_inicial = paquet_schrodinger;
    // The accepted electron's first flight is the flight's own business.
    operacions().moure_particula = [](int32_t) {};
  }
  ~Line() {
    restore_operacions();
    set_random_source({});
  }
};

// Probability on the far side of c [m] at time t of a free Gaussian packet
// psi ~ exp(-(x - x0)^2 / sp^2) e^(i k x). The continuum's figures are off by
// 0.006 of W at kdx = 0.15, so the lattice's are taken: the centre moves at
// the group velocity of the three-point lattice, hbar sin(k dx) / (m dx),
// divided by cos(w dt) of the leapfrog, sin(w dt) = 2 r (1 - cos k dx).
double beyond(double c, double t, double x0, double sp, double k, int sign) {
  const double s0 = sp / 2.0;  // standard deviation of |psi|^2 at t = 0
  const double mk = kMass / std::cos(k * kDx);  // the lattice's mass at k
  const double st = s0 * std::sqrt(1.0 + std::pow(hbar * t / (2.0 * mk * s0 * s0), 2));
  const double r = hbar * contact.dtscho / (kMass * kDx * kDx);
  const double wdt = std::asin(2.0 * r * (1.0 - std::cos(k * kDx)));
  const double v = hbar * std::sin(k * kDx) / (kMass * kDx) / std::cos(wdt);
  const double mean = x0 + v * t;
  return 0.5 * std::erfc(sign * (c - mean) / (std::sqrt(2.0) * st));
}

TEST(InjectionNorm, GaussianPacketMatchesTheFluxIntegral) {
  struct Case {
    std::string what;
    int32_t cara, node;
    double kdx, U;
  } cases[] = {
      {"face 4, a fifth has entered", 4, 60, 0.15, 0.2},
      {"face 4, half", 4, 60, 0.15, 0.5},
      {"face 4, four fifths", 4, 60, 0.15, 0.8},
      {"face 1: a packet moving to -x gives a positive W", 1, 400, -0.15, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Line line(460, 160, 300);
    const int32_t s = varsimul_clasica2.slot_lliure;
    particula& p = definicionsdeldispositiu2.pb(s);
    const int32_t estat = p.estat;
    p.node_x = c.node;
    p.sigmax = 20e-9;
    p.k0x = c.kdx / kDx;
    varsimul_clasica3.aleat = c.U;
    double W = -1;
    calcul_norma_injeccio(W, c.cara);
    EXPECT_GE(W, c.U);
    const int32_t flux = c.cara == 4 ? 160 : 300;
    const int sign = c.cara == 4 ? 1 : -1;
    const double x0 = c.node * kDx, sp = 1.4142 * p.sigmax, t = p.temps;
    const double want = beyond(flux * kDx, t, x0, sp, p.k0x, sign) - beyond(flux * kDx, 0, x0, sp, p.k0x, sign);
    // What remains is the flux's central difference and its sum by whole
    // steps: below 1e-3 here.
    EXPECT_NEAR(W, want, 2e-3) << "t = " << t;
    // The candidate was listed only for the duration.
    EXPECT_EQ(p.estat, estat);
    EXPECT_EQ(antisimetria.nactives, 0);
  }
}

// A scripted wave at the flux node: each step adds the next increment to W
// (psi0 = 1 and psi+- = +-i a); a NaN increment leaves psi0 = 0.
struct ScriptedFlux {
  std::deque<double> dw;
  int calls = 0;
  bool listed_during = true;
  ScriptedFlux(std::vector<double> v, int32_t c, int32_t sigma) : dw(v.begin(), v.end()) {
    operacions().gausiana_inicial = [](int32_t p, int32_t) {
      definicionsdeldispositiu2.pb(p).temps = contact.dtscho;
    };
    operacions().evolucion_gausiana = [this, c, sigma](int32_t p, int32_t q) {
      ++calls;
      listed_during &= antisimetria.nactives == 1 && antisimetria.llista_par(1) == p;
      const double d = dw.empty() ? 0.0 : dw.front();
      if (!dw.empty()) dw.pop_front();
      auto& w = antisimetria.wave1d;
      const double a = std::isnan(d) ? 1.0 : d * kDx * kMass / (contact.dtscho * sigma * hbar);
      w(2, p, c, q) = std::isnan(d) ? 0.0 : 1.0;
      w(2, p, c + 1, q) = cplx(0, a);
      w(2, p, c - 1, q) = cplx(0, -a);
    };
  }
};

TEST(InjectionNorm, StoppingRules) {
  const double nan = std::nan("");
  struct Case {
    std::string what;
    std::vector<double> dw;
    double U;
    int want_steps;
    double want_w;
  } cases[] = {
      {"W reaches U", {0.3, 0.3}, 0.5, 2, 0.6},
      {"two dips in a row stop it", {0.3, -0.05, -0.05, 0.9}, 0.9, 3, 0.2},
      {"one dip, then a rise, goes on", {0.3, -0.05, 0.1, -0.05, -0.05}, 0.9, 5, 0.25},
      {"dips below 1e-5 do not stop it", {2e-6, -1e-6, -5e-7, 0.6}, 0.5, 4, 0.6000005},
      {"a vanishing psi at the flux node adds nothing", {0.2, nan, 0.3}, 0.5, 3, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Line line(40, 15, 25);
    ScriptedFlux f(c.dw, 15, 1);
    varsimul_clasica3.aleat = c.U;
    double W = 0;
    calcul_norma_injeccio(W, 4);
    EXPECT_EQ(f.calls, c.want_steps);
    EXPECT_NEAR(W, c.want_w, 1e-12);
    EXPECT_TRUE(f.listed_during);
    EXPECT_NEAR(definicionsdeldispositiu2.pb(1).temps, contact.dtscho * (1 + c.want_steps), 1e-30);
  }
  {
    SCOPED_TRACE("dt = 1e-15 s: K = 999, at most 998 steps");
    Line line(40, 15, 25);
    contact.dtscho = 1e-15;
    ScriptedFlux f({}, 25, -1);
    varsimul_clasica3.aleat = 0.5;
    double W = 0;
    calcul_norma_injeccio(W, 1);
    EXPECT_EQ(f.calls, 998);
    EXPECT_EQ(W, 0.0);
  }
}

// A scheduled face-4 candidate in slot 1, reservoir 1 with injecting cells
// (1..1, 1..2, 1..1); the packet's flux scripted.
struct Candidate {
  Line line{40, 15, 25};
  explicit Candidate(bool programada) {
    auto& R = definicionsdeldispositiu2.reservoir(1);
    R.cara = 4;
    R.iq_cara = 10;
    R.x_cara_q = 10 * kDx;
    R.xmin = 0, R.xmax = 14.5 * kDx;
    R.ymin = 1e-8, R.ymax = 3e-8, R.zmin = 1e-8, R.zmax = 2e-8;
    R.iy1 = 1, R.iy2 = 2, R.iz1 = R.iz2 = 1;
    R.material = 1;
    definicionsdeldispositiu1.mate(1).mat_par4 = 1;
    malles.nreservoirs = 2;
    malles.ncontactes = 2;
    flags.npassos_injeccio = 7;
    flags_grafiques2.factor_injeccio = 1;
    flags.flag_injeccio_discreta = programada ? 1 : 0;
    varsimul_clasica2.par_monitor = -1;
    EXPECT_EQ(parameters.cyp.allocate(0, 4), 0);
    EXPECT_EQ(parameters.czp.allocate(0, 4), 0);
    for (int32_t i = 0; i <= 4; ++i) parameters.cyp(i) = parameters.czp(i) = i * 1e-8;
    auto& e = definicionsdeldispositiu3.injeccio_programada(3);
    e.aleat1 = 0.75, e.aleat2 = 0.25, e.aleat3 = 0.5, e.monitor = 1, e.activa = 1;
    particula& p = definicionsdeldispositiu2.pb(1);
    p.kx = 1e8, p.vall = 1, p.banda = 1, p.material = 1, p.spin = 1;
  }
};

TEST(QuantumPlacement, ScheduledCandidateIsRejectedBelowItsDraw) {
  struct Case {
    std::string what;
    std::vector<double> dw;
    bool accepted;
  } cases[] = {
      {"0.6 of the packet has entered: accepted", {0.3, 0.3}, true},
      {"it turns back at 0.2: rejected", {0.3, -0.05, -0.05}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Candidate k(true);
    ScriptedFlux f(c.dw, 15, 1);
    contacte(1, 3);
    const particula& p = definicionsdeldispositiu2.pb(1);
    EXPECT_EQ(blank.nrebuig4, c.accepted ? 0 : 1);
    EXPECT_EQ(blank.nd4, c.accepted ? 1 : 0);
    EXPECT_EQ(p.estat == 1, c.accepted);
    EXPECT_EQ(varsimul_clasica2.slot_lliure, c.accepted ? 2 : 1);
    // Placed at the face whatever the outcome; the entry names the monitor.
    EXPECT_DOUBLE_EQ(p.y, 1e-8 + 0.75 * 2e-8);
    EXPECT_EQ(p.iy, 1 + int32_t(std::floor(0.75 * 2)));
    EXPECT_DOUBLE_EQ(p.z, 1e-8 + 0.25 * 1e-8);
    EXPECT_EQ(p.iz, 1);
    EXPECT_DOUBLE_EQ(p.x, 14.5 * kDx + double(0.001f) * kDx);
    EXPECT_EQ(p.ix, 14);
    EXPECT_EQ(p.node_x, 10);
    EXPECT_EQ(p.k0x, 1e8);
    EXPECT_NEAR(p.temps_final, p.temps + 7 * contact.dtscho, 1e-30);
    EXPECT_EQ(varsimul_clasica2.par_monitor, 1);
  }
}

// A weight that is not a finite number lets nothing in: a packet of width 0
// is 0/0, and its superposition of scattering states is not a number at the
// flux node; a packet that blows up in its first steps carries an infinite
// flux.
TEST(QuantumPlacement, CandidateWithoutAFiniteWeightIsRejected) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  for (const bool blown : {true, false}) {
    SCOPED_TRACE(blown ? "infinite flux" : "flux not a number");
    Candidate k(true);
    ScriptedFlux f(std::vector<double>{inf, inf}, 15, 1);  // one step of each placement
    if (!blown)
      operacions().evolucion_gausiana = [nan](int32_t p, int32_t q) { antisimetria.wave1d(2, p, 15, q) = nan; };
    double W = 0;
    placament_quantic(1, 1, 3, W);
    EXPECT_FALSE(std::isfinite(W)) << W;
    contacte(1, 3);
    EXPECT_EQ(blank.nrebuig4, 1);
    EXPECT_EQ(blank.nd4, 0);
    EXPECT_NE(definicionsdeldispositiu2.pb(1).estat, 1);
  }
}

TEST(QuantumPlacement, ContinuousCandidateDrawsPlaceThenDraw) {
  Candidate k(false);
  ScriptedFlux f({0.3, 0.3}, 15, 1);
  // r1..r5 of the placement, then the flight budget of the accepted particle.
  std::deque<float> r{0.6f, 0.375f, 0.3f, 0.125f, 0.55f, 0.1f};
  set_random_source([&r] {
    const float v = r.front();
    r.pop_front();
    return v;
  });
  contacte(1, 0);
  const particula& p = definicionsdeldispositiu2.pb(1);
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(blank.nd4, 1);
  EXPECT_EQ(p.iy, 1 + int32_t(std::floor(0.6 * 2)));
  EXPECT_DOUBLE_EQ(p.y, 2e-8 + 0.375 * 1e-8);
  EXPECT_DOUBLE_EQ(p.z, 1e-8 + 0.125f * 1e-8);
  EXPECT_EQ(f.calls, 2);  // U = 0.55: W = 0.6 after two steps
}

// Constant velocities on a 10 x 10 grid of 1 nm cells.
struct Flight {
  int evaluations = 0;
  double vx, vz;
  Flight(double vx_, double vz_) : vx(vx_), vz(vz_) {
    reset_blocks();
    malles.nxq = malles.nzp = 10;
    malles.npassos_dt = 10;
    contact.dtscho = 1e-15;
    auto& pm = parameters;
    for (DArray1* a : {&pm.cxp, &pm.czp, &pm.dxp, &pm.dzp}) EXPECT_EQ(a->allocate(0, 11), 0);
    for (int32_t i = 0; i <= 11; ++i) {
      pm.cxp(i) = pm.czp(i) = i * kDx;
      pm.dxp(i) = pm.dzp(i) = kDx;
    }
    EXPECT_EQ(definicionsdeldispositiu2.pb.allocate(0, 2), 0);
  }
  void fly(particula& p, double& b, int32_t& o) {
    vol_injeccio(1, 1, b, o, [this](double& x, double& z, int32_t, int32_t) {
      ++evaluations;
      x = vx, z = vz;
    });
    (void)p;
  }
};

TEST(FirstFlight, ConstantVelocityTable) {
  const double nudge = double(0.001f) * kDx;
  struct Case {
    std::string what;
    double vx, vz, x, z, b;
    int32_t ix, iz;
    double want_x, want_z;
    int32_t want_ix, want_iz, want_o, want_evals;
  } cases[] = {
      {"three crossings to +x: x0 + v b plus three nudges", 1e5, 0, 3.5e-9, 5.5e-9, 3.2e-14, 3, 5,
       3.5e-9 + 3.2e-9 + 3 * nudge, 5.5e-9, 6, 5, 0, 4},
      {"one crossing to -z", 0, -1e5, 4.5e-9, 5.5e-9, 1e-14, 4, 5, 4.5e-9, 4.5e-9 - nudge, 4, 4, 0, 2},
      {"too slow to cross: drift, clamped inside the cell", 5e-8, 0, 5e-9, 5.5e-9, 1e-14, 4, 5,
       5e-9 - nudge, 5.5e-9, 4, 5, 0, 1},
      {"cell 1 towards -x reaches the end: o = 1, cell kept", -1e5, 0, 1.5e-9, 5.5e-9, 1e-14, 1, 5, 1.5e-9,
       5.5e-9, 1, 5, 1, 1},
      {"cell 0 crossing along z: o = 1", 0, 1e5, 0.5e-9, 5.5e-9, 1e-14, 0, 5, 0.5e-9, 5.5e-9, 0, 5, 1, 1},
      {"past the last z cell the call ends", 0, 1e5, 4.5e-9, 9.5e-9, 3e-14, 4, 9, 4.5e-9, 10e-9 + nudge, 4, 10, 0,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Flight f(c.vx, c.vz);
    particula& p = definicionsdeldispositiu2.pb(1);
    p.x = c.x, p.z = c.z, p.ix = c.ix, p.iz = c.iz;
    double b = c.b;
    int32_t o = 0;
    f.fly(p, b, o);
    EXPECT_NEAR(p.x, c.want_x, 1e-20);
    EXPECT_NEAR(p.z, c.want_z, 1e-20);
    EXPECT_EQ(p.ix, c.want_ix);
    EXPECT_EQ(p.iz, c.want_iz);
    EXPECT_EQ(o, c.want_o);
    EXPECT_EQ(f.evaluations, c.want_evals);
    EXPECT_EQ(p.vy, 0.0);
    if (c.want_o == 0 && c.want_iz <= 9) {
      EXPECT_LT(b, contact.dtscho / 100000.0);
    }
  }
}

// A Dirac lead: a 41 x 41 grid of 1 nm, the active region between x nodes 10
// and 30, the face-4 reservoir's face at node 5; 100 flight steps. The packet
// is the real one, normalised on the grid; the velocity is a constant, and
// the flight's first step lets all but `share` of the packet's probability
// out of the grid, as an absorbing layer would.
struct DiracLead {
  int evolutions = 0, starts = 0, snapshots = 0;
  double vx, vz;
  DiracLead(double vx_, double vz_, double share, bool programada) : vx(vx_), vz(vz_) {
    test::transport_world(4);
    flags.flag_particles = 0;
    flags.flag_quantic = 2;
    flags.flag_injeccio_discreta = programada ? 1 : 0;
    flags.flag_vel_inicial = 1;
    flags.npassos_injeccio = 100;
    const int32_t n = 40;
    malles.nxq = malles.nyq = malles.nzp = n;
    malles.nslices_ona = 1;
    malles.npunts_taula = 4;
    contact.dxscho = contact.dzscho = kDx;
    contact.dtscho = 1e-15;
    varsimul_clasica.ixp_min = 10;
    varsimul_clasica.ixp_max = 30;
    parameters.dispersio_x = parameters.dispersio_z = 2e-9;
    auto& pm = parameters;
    for (DArray1* a : {&pm.cxp, &pm.czp, &pm.dxp, &pm.dzp}) EXPECT_EQ(a->allocate(0, n + 1), 0);
    for (int32_t i = 0; i <= n + 1; ++i) {
      pm.cxp(i) = pm.czp(i) = i * kDx;
      pm.dxp(i) = pm.dzp(i) = kDx;
    }
    EXPECT_EQ(pm.cyp.allocate(0, 4), 0);
    for (int32_t i = 0; i <= 4; ++i) pm.cyp(i) = i * 1e-8;
    // Deviates of the position table: -1, -0.5, 0.5, 1 for a in the four quarters.
    auto& xt = particulesclasiques3.x_tall;
    EXPECT_EQ(xt.allocate(0, 4), 0);
    const float dev[] = {0.0f, -1.0f, -0.5f, 0.5f, 1.0f};
    for (int32_t i = 0; i <= 4; ++i) xt(i) = dev[i];
    auto& mq = definicionsdeldispositiu1.mquan;
    EXPECT_EQ(mq.allocate(0, n, 0, n), 0);
    for (int32_t i = 0; i <= n; ++i)
      for (int32_t j = 0; j <= n; ++j) mq(i, j).cela_x = mq(i, j).cela_z = 1;
    for (auto* a : {&dirac.wave2d, &dirac.wave2d_old, &dirac.wave2d_ant}) EXPECT_EQ(a->allocate(1, 4, 0, n, 0, n), 0);
    auto& R = definicionsdeldispositiu2.reservoir(1);
    R.cara = 4, R.iq_cara = 5, R.iy1 = 1, R.iy2 = 2, R.ymin = 1e-8, R.ymax = 3e-8, R.material = 1;
    definicionsdeldispositiu1.mate(1).mat_par4 = 1;
    reiniciar_banc();
    creacio_llista_par();
    particula& p = definicionsdeldispositiu2.pb(1);
    p.vall = 1, p.banda = 1, p.material = 1, p.spin = 1;
    varsimul_clasica2.par_monitor = -1;
    operacions().velocidad2d = [this](double& x, double& z, int32_t, int32_t) { x = vx, z = vz; };
    operacions().grafica_nit = [this] {
      ++snapshots;
      EXPECT_EQ(antisimetria.nactives, 1);  // the candidate is listed for its snapshot
    };
    // The closed-form variant's packet is not built on this grid: its start is counted only.
    operacions().gausiana_inicial = [this](int32_t p, int32_t) {
      ++starts;
      if (flags.flag_analitica != 1) paquet_dirac(p);
    };
    operacions().evolucion_gausiana = [this, share](int32_t p, int32_t) {
      if (++evolutions > 1) return;
      for (int32_t i = 0; i <= malles.nxq; ++i)
        for (int32_t j = 0; j <= malles.nyq; ++j) {
          dirac.wave2d(p, i, j) *= std::sqrt(share);
          dirac.wave2d_old(p, i, j) = dirac.wave2d(p, i, j);
        }
    };
    operacions().moure_particula = [](int32_t) {};
  }
  ~DiracLead() {
    restore_operacions();
    set_random_source({});
  }
};

void draws(std::deque<float> r) {
  set_random_source([r]() mutable {
    const float v = r.empty() ? 0.3f : r.front();
    if (!r.empty()) r.pop_front();
    return v;
  });
}

TEST(DiracPlacement, ContinuousFirstFlightTable) {
  struct Case {
    std::string what;
    double vx, vz, share;
    int32_t vel_inicial;
    double want_w;
    bool flies;
  } cases[] = {
      {"enters with 0.6 of the packet left on the grid", 1e5, 0, 0.6, 1, 0.6, true},
      {"enters with 0.4 left: W below U = 0.5", 1e5, 0, 0.4, 1, 0.4, true},
      {"turns back towards the contact", -1e5, 0, 0.6, 1, 0, true},
      {"leaves the second axis first", 1e5, 1e6, 0.6, 1, 0, true},
      {"too slow: out of time before it enters", 1e3, 0, 0.6, 1, 0, true},
      {"the pre-check passes a slow sideways drift", 1e5, 5e4, 0.6, 0, 0.6, true},
      {"the pre-check passes vz = 0", 1e5, 0, 0.6, 0, 0.6, true},
      {"the pre-check gives up a fast sideways one", 1e5, 5e5, 0.6, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiracLead lead(c.vx, c.vz, c.share, false);
    flags.flag_vel_inicial = c.vel_inicial;
    // r1 puts z0 at 6 + 0.375 * 28 nm; r2, r3 pick the deviates -0.5 and 0.5
    // (aleatori never returns 0.5 or 0.25: it draws again).
    draws({0.375f, 0.3f, 0.6f, 0.7f, 0.1f});
    double W = -1;
    ASSERT_TRUE(placament_quantic(1, 1, 0, W));
    const particula& p = definicionsdeldispositiu2.pb(1);
    EXPECT_NEAR(W, c.want_w, 1e-12);
    EXPECT_EQ(varsimul_clasica3.aleat, 0.5);
    EXPECT_EQ(lead.evolutions > 0, c.flies);
    EXPECT_EQ(lead.starts, 1);
    EXPECT_DOUBLE_EQ(p.z0, 16.5e-9);
    EXPECT_EQ(p.node_z, 16);
    EXPECT_NEAR(p.temps_final, p.temps + 100e-15, 1e-27);
    if (c.want_w > 0) {
      EXPECT_GT(p.x, 10e-9);  // where it entered
      EXPECT_EQ(p.ix, 10);
    }
  }
  {
    SCOPED_TRACE("the start: x and z from the deviates, y in the drawn cell");
    DiracLead lead(1e5, 0, 0.6, false);
    draws({0.375f, 0.3f, 0.6f, 0.7f, 0.1f});
    flags.npassos_injeccio = 0;  // stop after one step, close to the start
    double W = 0;
    placament_quantic(1, 1, 0, W);
    const particula& p = definicionsdeldispositiu2.pb(1);
    EXPECT_NEAR(p.x, 5e-9 - 0.5 * 2e-9 + 1e5 * 1e-15, 1e-20);
    EXPECT_DOUBLE_EQ(p.z, 16.5e-9 + 0.5 * 2e-9);
    EXPECT_EQ(p.iy, 1 + int32_t(std::floor(0.7 * 2)));
    EXPECT_DOUBLE_EQ(p.y, 2e-8 + double(0.1f) * 1e-8);
  }
  for (float r1 : {0.001f, 0.999f}) {
    SCOPED_TRACE("z0 stays three widths from either end");
    DiracLead lead(1e5, 0, 0.6, false);
    draws({r1, 0.3f, 0.6f, 0.7f, 0.1f});
    double W = 0;
    placament_quantic(1, 1, 0, W);
    const double z0 = definicionsdeldispositiu2.pb(1).z0;
    EXPECT_GE(z0, 6e-9);
    EXPECT_LE(z0, 34e-9);
  }
}

TEST(DiracPlacement, ContacteRejectsBelowHalfTheNormLeft) {
  for (double share : {0.4, 0.6}) {
    SCOPED_TRACE(share);
    DiracLead lead(1e5, 0, share, false);
    draws({0.375f, 0.3f, 0.6f, 0.7f, 0.1f, 0.2f});
    contacte(1, 0);
    EXPECT_EQ(blank.nrebuig4, share < 0.5 ? 1 : 0);
    EXPECT_EQ(blank.nd4, share < 0.5 ? 0 : 1);
  }
}

// The continuous injection weighs a Dirac candidate twice, and apart: first
// the contact's occupation of its state, before anything is placed (a refusal
// there is counted nowhere); then, once its packet has flown to the active
// region, the probability still on the grid, against U = 0.5 (a refusal
// there counts in nrebuig4). An occupied state whose packet keeps too little
// is refused; an empty one is never placed, however whole its packet.
TEST(DiracPlacement, ContinuousInjectionWeighsOccupationThenTheNormLeft) {
  struct Case {
    const char* what;
    double share;  // of the packet left on the grid after the first step
    double fermi_above;  // contact's Fermi level above the state [eV]
    int32_t placed, entered, refused;
  } cases[] = {
      {"occupied, 0.6 of the packet left: enters", 0.6, 1.0, 1, 1, 0},
      {"occupied, 0.4 left: refused by the packet's weight", 0.4, 1.0, 1, 0, 1},
      {"empty state, the whole packet: never placed", 1.0, -1.0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiracLead lead(1e5, 0, c.share, false);
    // One linear-band class of the source, one emission owed by 1.5e-13 s.
    malles.ncontactes = 1;
    mate_rec& m = definicionsdeldispositiu1.mate(1);
    m.dispersion = 2;
    m.valley_weight(1) = 1;
    auto& it = injeccio_taula;
    for (auto* a : {&it.injtemps_mitja, &it.injtempsini, &it.injvelocx, &it.injkx, &it.injky, &it.injkz})
      ASSERT_EQ(a->allocate(0, 1, 1, 1, 1, 8), 0);
    ASSERT_EQ(it.injintents.allocate(0, 1, 1, 1, 1, 8), 0);
    ASSERT_EQ(it.n_inj_limit.allocate(0, 1, 1, 1, 1, 8), 0);
    ASSERT_EQ(it.vecto_res.allocate(1, 1, 1, 8), 0);
    it.n_inj_limit(1, 1, 1) = 1;
    it.injtemps_mitja(1, 1, 1) = 1e-13;
    const double k = 1e8;
    it.injkx(1, 1, 1) = k;
    const double E = hbar * test::kVx * k / q_e;  // 0.066 eV
    flags.flag_ocupacio = 1;
    definicionsdeldispositiu2.reservoir(1).fermi = E + c.fermi_above;  // 39 kT: occupation 1 or 0 exactly
    definicionsdeldispositiu2.reservoir(1).mat_par5 = 0.5;
    // Start contact, spin, acceptance; then the placement's five draws.
    draws({0.3f, 0.3f, 0.9f, 0.375f, 0.3f, 0.6f, 0.7f, 0.1f});
    ::testing::internal::CaptureStdout();
    injeccio_fins(1.5e-13);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(lead.starts, c.placed);
    EXPECT_EQ(blank.nd4, c.entered);
    EXPECT_EQ(blank.nrebuig4, c.refused);
  }
}

TEST(DiracPlacement, ClosedFormPacketSkipsTheCheckAndEntersWhole) {
  DiracLead lead(1e5, 5e5, 0.3, false);
  flags.flag_analitica = 1;
  flags.flag_vel_inicial = 0;  // a sideways speed the check would give up
  definicionsdeldispositiu2.reservoir(1).x_cara_q = 5 * kDx;  // the closed form's centre: the face node
  int steps = 0;
  operacions().inj_analiticwave = [&steps](int32_t, double, double& x, double&) {
    ++steps;
    x += 1e5 * 1e-15;
  };
  draws({0.375f, 0.3f, 0.6f, 0.7f, 0.1f});
  double W = 0;
  ASSERT_TRUE(placament_quantic(1, 1, 0, W));
  const particula& p = definicionsdeldispositiu2.pb(1);
  EXPECT_EQ(W, 1.0);
  EXPECT_EQ(lead.evolutions, 0);
  EXPECT_EQ(lead.starts, 1);  // the packet is built once it has entered
  EXPECT_GE(steps, 60);
  EXPECT_EQ(p.ix, 10);  // the cell follows the closed-form position
}

// The working directory of one test: the progress blocks go to STATUS.TXT there.
struct WorkDir {
  std::string old;
  WorkDir() {
    char tmpl[] = "/tmp/kestran_dirac_XXXXXX";
    EXPECT_NE(mkdtemp(tmpl), nullptr);
    char buf[4096];
    old = getcwd(buf, sizeof buf) ? buf : ".";
    EXPECT_EQ(chdir(tmpl), 0);
  }
  ~WorkDir() {
    tanca_fitxer_estat();
    EXPECT_EQ(chdir(old.c_str()), 0);
  }
};

TEST(DiracPlacement, ScheduledFlightShowsProgressAndSnapshots) {
  WorkDir dir;
  DiracLead lead(1e5, 0, 0.3, true);
  auto& e = definicionsdeldispositiu3.injeccio_programada(2);
  e.aleat2 = 0.5, e.aleat3 = 0.3, e.aleat4 = 0.6, e.aleat5 = 0.6, e.monitor = 1, e.activa = 1;
  auto& fg = flags_grafiques;
  fg.flag_pelicula = 1, fg.int_pelicula = 5, fg.pas_pelicula_ini = 1, fg.pas_pelicula_fi = 10;
  varsimul_clasica2.ipas = 1;
  varsimul_clasica.npassos_total = 10;
  varsimul_bucle.icanvi_ini = varsimul_bucle.icanvi_fi = varsimul_bucle.icanvi = 1;
  finestrequantica.longitud_x1 = 5e-9;
  contact2.percent_anterior = -1;
  draws({});
  ::testing::internal::CaptureStdout();
  double W = 0;
  ASSERT_TRUE(placament_quantic(1, 1, 2, W));
  const std::string out = ::testing::internal::GetCapturedStdout();
  const particula& p = definicionsdeldispositiu2.pb(1);
  // Prescribed start: x = node 5 - 0.5 widths, z0 in the middle, iy rounded.
  EXPECT_DOUBLE_EQ(p.z0, 20e-9);
  EXPECT_EQ(p.iy, 1 + int32_t(std::floor((2 - 1) * 0.6 + 0.5)));
  EXPECT_DOUBLE_EQ(p.y, 1e-8 + 0.6 * 2e-8);
  EXPECT_EQ(varsimul_clasica2.par_monitor, 1);
  // Entered: W = 1 whatever the norm; the flight took k steps from 4 nm to past 10 nm.
  EXPECT_EQ(W, 1.0);
  const int k = lead.evolutions;
  EXPECT_GE(k, 60);
  EXPECT_LE(k, 61);
  EXPECT_EQ(varsimul_clasica2.offset_progres, k);
  EXPECT_EQ(varsimul_clasica.npassos_extra, 50);  // 5 nm at 1e5 m/s in 1 fs steps
  // One block per new percentage of (ipas + offset) / (npassos_total + npassos_extra).
  std::set<int> seen;
  for (int j = 1; j <= k; ++j) seen.insert(int(std::floor(100.0 * (1 + j) / 60.0)));
  size_t blocks = 0;
  for (size_t at = out.find("*  SIMULATED TIME:"); at != std::string::npos; at = out.find("*  SIMULATED TIME:", at + 1))
    ++blocks;
  EXPECT_EQ(blocks, seen.size());
  std::ifstream status("STATUS.TXT");
  const std::string text((std::istreambuf_iterator<char>(status)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, out);
  // Snapshots at flight steps 0, 5, 10, ...; the list holds only active slots afterwards.
  EXPECT_EQ(lead.snapshots, (k - 1) / 5 + 1);
  EXPECT_EQ(antisimetria.nactives, 0);
}


// A scheduled closed-form packet has no wave on the grid yet when it is
// placed (its spinor is written during the flight), so no velocity is taken
// from the grid: nothing counts a vanishing wave, no random draw is spent on
// it, and the progress total gets no steps from a random velocity.
TEST(DiracPlacement, ScheduledClosedFormPacketTakesNoVelocityFromTheGrid) {
  WorkDir dir;
  DiracLead lead(1e5, 0, 0.3, true);
  operacions().velocidad2d = velocidad2d;
  flags.flag_analitica = 1;
  definicionsdeldispositiu2.reservoir(1).x_cara_q = 5 * kDx;  // the closed form's centre: the face node
  const int32_t n = malles.nxq;
  ASSERT_EQ(dirac.awave2d.allocate(1, 4, 0, n, 0, n), 0);  // zero: nothing written yet
  definicionsdeldispositiu1.mquan(0, 0).vfermi = 1e6;
  int steps = 0;
  operacions().inj_analiticwave = [&steps](int32_t, double, double& x, double&) {
    ++steps;
    x += 1e5 * 1e-15;
  };
  auto& e = definicionsdeldispositiu3.injeccio_programada(2);
  e.aleat2 = 0.5, e.aleat3 = 0.3, e.aleat4 = 0.6, e.aleat5 = 0.6, e.monitor = 0, e.activa = 1;
  varsimul_clasica2.ipas = 1;
  varsimul_clasica.npassos_total = 10;
  varsimul_clasica.npassos_extra = 0;
  finestrequantica.longitud_x1 = 5e-9;
  blank.nvel_fallida = 0;
  int drawn = 0;
  set_random_source([&drawn]() {
    ++drawn;
    return 0.3f;
  });
  double W = 0;
  ASSERT_TRUE(placament_quantic(1, 1, 2, W));
  EXPECT_EQ(W, 1.0);
  EXPECT_GE(steps, 60);
  EXPECT_EQ(blank.nvel_fallida, 0);
  EXPECT_EQ(drawn, 0);
  EXPECT_EQ(varsimul_clasica.npassos_extra, 0);
  dirac.awave2d.deallocate();
}

// A closed-form packet's trajectories are drawn from its own |psi|^2: the
// packet is centred a lead's length outside the grid (x_cara_q), not on the
// face's node inside it. The starts of 4000 scheduled placements, moved on
// by the analytic step, against the free packet's analytics: the centre
// moves at vF along k0 and the spread is sigma/sqrt(2) along k0 and
// sqrt(sigma^4 + (vF t/K0)^2)/(sqrt(2) sigma) across. With k0 sigma = 5 the
// closed form's first-order spinor correction changes these by about
// 1/(4 k0^2 sigma^2) = 1 % (its trajectories lag its centre by about that
// share of their travel), which the tolerances add to three sampling errors.
TEST(DiracPlacement, ClosedFormTrajectoriesSampleTheirOwnPacket) {
  for (double phi : {0.0, 0.4636}) {  // along x, and k0 = (1.2, 0.6) in direction
    SCOPED_TRACE(phi);
    WorkDir dir;
    DiracLead lead(0, 0, 1.0, true);
    flags.flag_analitica = 1;
    malles.npunts_taula = 1000;
    calcul_x_tall();
    const double sigma = parameters.dispersio_x, K0 = 5.0 / sigma, vF = 1e6;
    definicionsdeldispositiu1.mquan(0, 0).vfermi = vF;
    auto& R = definicionsdeldispositiu2.reservoir(1);
    R.x_cara_q = -40e-9;  // the face node 5 lies at +5 nm
    particula& p = definicionsdeldispositiu2.pb(1);
    p.kx = K0 * std::cos(phi);
    p.kz = K0 * std::sin(phi);
    // The first analytic step records the start and ends the flight inside.
    double x_start = 0, z_start = 0;
    operacions().inj_analiticwave = [&](int32_t, double, double& x, double& z) {
      x_start = x, z_start = z;
      x = 20e-9, z = 20e-9;
    };
    auto& e = definicionsdeldispositiu3.injeccio_programada(2);
    e.aleat2 = 0.5, e.aleat4 = 0.5, e.monitor = 0, e.activa = 1;
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(1e-6, 1.0 - 1e-6);
    const int n = 4000;
    std::vector<double> xs(n), zs(n);
    for (int m = 0; m < n; ++m) {
      e.aleat3 = u(gen), e.aleat5 = u(gen);
      double W = 0;
      ASSERT_TRUE(placament_quantic(1, 1, 2, W));
      ASSERT_EQ(W, 1.0);
      xs[m] = x_start, zs[m] = z_start;
    }
    ASSERT_DOUBLE_EQ(p.x0, -40e-9);
    const double x0 = p.x0, z0 = p.z0;
    restore_operacions();
    contact.dtscho = 2e-17;  // fine steps: the explicit step's own error stays far below the tolerances
    const double c = std::cos(phi), s = std::sin(phi);
    double t = 0;
    for (int k : {0, 100, 250}) {  // vF t = 0, 2 and 5 nm (one and 2.5 widths)
      SCOPED_TRACE(k);
      for (; t < k * contact.dtscho * (1 - 1e-9); t += contact.dtscho)
        for (int m = 0; m < n; ++m) inj_analiticwave(1, t, xs[m], zs[m]);
      const double tt = double(static_cast<float>(t)), d = vF * tt;
      // Offsets from the packet's start along k0 and across it.
      double ma = 0, mc = 0, va = 0, vc = 0;
      for (int m = 0; m < n; ++m) {
        const double dx = xs[m] - x0, dz = zs[m] - z0, a = c * dx + s * dz, b = -s * dx + c * dz;
        ma += a / n, mc += b / n, va += a * a / n, vc += b * b / n;
      }
      const double sa = std::sqrt(va - ma * ma), sc = std::sqrt(vc - mc * mc);
      const double want_sa = sigma / std::sqrt(2.0);
      const double want_sc = std::hypot(sigma * sigma, d / K0) / (std::sqrt(2.0) * sigma);
      EXPECT_NEAR(ma, d, 3 * want_sa / std::sqrt(n) + 0.01 * d);
      EXPECT_NEAR(mc, 0.0, 3 * want_sc / std::sqrt(n));
      EXPECT_NEAR(sa / want_sa, 1.0, 3 / std::sqrt(2.0 * n) + 0.01);
      EXPECT_NEAR(sc / want_sc, 1.0, 3 / std::sqrt(2.0 * n) + 0.01);
    }
  }
}

}  // namespace
}  // namespace kestran
