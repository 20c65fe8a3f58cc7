// Scattering states against analytic transmission, and the superposition
// evolution against its projection and against the leapfrog step.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <functional>
#include <utility>
#include <vector>

#include <lapacke.h>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "common/stop.hpp"
#include "fixtures/schrodinger_line.hpp"
#include "fixtures/norm_watch.hpp"
#include "quantum/evolucio.hpp"
#include "quantum/norma.hpp"
#include "quantum/superposicio.hpp"

namespace kestran {
namespace {

using cplx = std::complex<double>;
constexpr double kGaAs = 0.067 * 9.109e-31;

// One slice, particle slots 1..slots (one by default), a potential profile
// in slot 1 and the source material whose mass sets the table's energies.
struct SupWorld {
  SupWorld(int32_t nxq, int32_t M, int32_t N, double dx, double mass, int32_t slots = 1) {
    reset_blocks();
    flags.flag_quantic = 1;
    flags.flag_superposicio = 1;
    flags.nk_sup_min = M;
    flags.nk_sup_max = N;
    malles.nxq = nxq;
    malles.nslices_ona = 1;
    malles.nmax_particules = slots;
    contact.dxscho = dx;
    auto& d1 = definicionsdeldispositiu1;
    auto& d2 = definicionsdeldispositiu2;
    EXPECT_EQ(d1.mquan.allocate(0, nxq, 0, 0), 0);
    for (int32_t i = 0; i <= nxq; ++i) d1.mquan(i, 0).massa = mass;
    EXPECT_EQ(d1.mate.allocate(0, 1), 0);
    d1.mate(1).mass_x(1) = mass;
    EXPECT_EQ(d2.reservoir.allocate(1, 1), 0);
    d2.reservoir(1).material = 1;
    varsimul_bucle.ires_font = 1;
    EXPECT_EQ(d2.pb.allocate(0, slots), 0);
    EXPECT_EQ(particulasquantiques.enepot.allocate(0, slots, 0, nxq, 0, 0), 0);
    auto& es = extres_superposicio;
    EXPECT_EQ(es.phy.allocate(0, nxq, -M, N), 0);
    EXPECT_EQ(es.coef_tran.allocate(-M, N), 0);
    EXPECT_EQ(es.coef_tran_mig.allocate(-M, N), 0);
    EXPECT_EQ(es.gausk.allocate(1, slots, -M, N, 1, 1), 0);
    EXPECT_EQ(antisimetria.wave1d.allocate(0, 2, 1, slots, 0, nxq, 1, 1), 0);
  }
  ~SupWorld() { reset_blocks(); }
  void profile(const std::function<double(int32_t)>& v) {
    for (int32_t i = 0; i <= malles.nxq; ++i) particulasquantiques.enepot(1, i, 0) = v(i);
  }
  // The k step that puts state N at kinetic energy emax [eV].
  static void grid_to(double emax, double mass) {
    extres_superposicio.dk_superposicio = std::sqrt(2.0 * mass * emax * q_e) / hbar / flags.nk_sup_max;
  }
  static double energy(int32_t j, double mass) {
    const double k = j * extres_superposicio.dk_superposicio;
    return hbar * hbar * k * k / (2.0 * mass) / q_e;
  }
};

// Rectangular barrier of height v0 [eV] and width a [m] at kinetic energy e [eV].
double barrier_t(double e, double v0, double a, double mass) {
  const double d = 2.0 * mass * q_e / (hbar * hbar);
  if (e < v0) {
    const double s = std::sinh(std::sqrt(d * (v0 - e)) * a);
    return 1.0 / (1.0 + v0 * v0 * s * s / (4.0 * e * (v0 - e)));
  }
  const double s = std::sin(std::sqrt(d * (e - v0)) * a);
  return 1.0 / (1.0 + v0 * v0 * s * s / (4.0 * e * (e - v0)));
}

// A 20 nm barrier of 0.01 eV, energies from deep tunnelling to well above
// the top (k dx <= 0.1): the table's T within 1 % of the analytic one, for
// states from either side, and T = 1 at the first resonance k' a = pi.
TEST(CalculoTablaPhy, SquareBarrierMatchesAnalytic) {
  const double dx = 0.5e-9, v0 = 0.01, a = 40 * dx;
  SupWorld w(200, 60, 60, dx, kGaAs);
  w.profile([](int32_t i) { return i >= 80 && i < 120 ? 0.01 : 0.0; });
  SupWorld::grid_to(0.03, kGaAs);
  calculo_tabla_phy(1);
  const auto& T = extres_superposicio.coef_tran;
  int above = 0;
  for (int32_t j = 1; j <= 60; ++j) {
    const double e = SupWorld::energy(j, kGaAs);
    const double ta = barrier_t(e, v0, a, kGaAs);
    EXPECT_NEAR(T(j), ta, 0.01 * ta) << "E = " << e;
    EXPECT_NEAR(T(-j), ta, 0.01 * ta) << "E = " << e << " from the right";
    above += e > v0;
  }
  EXPECT_GT(above, 20);
  // First resonance: one state placed on it.
  const double kr = pi / a;
  const double eres = v0 + hbar * hbar * kr * kr / (2 * kGaAs) / q_e;
  SupWorld::grid_to(eres, kGaAs);
  calculo_tabla_phy(1);
  EXPECT_NEAR(T(60), 1.0, 2e-3);
  EXPECT_LT(barrier_t(v0 + (eres - v0) / 4, v0, a, kGaAs), 0.9);  // a real resonance, not a flat T
}

// A potential step: both families share the energies above the higher lead,
// E_j = V_high + (hbar j dk)^2 / 2m, so no channel is closed, and
// T = 4 k k' / (k + k')^2 from either side at that energy. A flat profile
// transmits 1 at every energy, however coarse the grid (k dx up to 0.47).
TEST(CalculoTablaPhy, StepAndFlatProfile) {
  const double dx = 0.5e-9, v1 = 0.01;
  SupWorld w(200, 40, 40, dx, kGaAs);
  const auto& es = extres_superposicio;
  const double d = 2.0 * kGaAs * q_e / (hbar * hbar);
  // Step up towards the right, then down towards the right.
  for (const bool amunt : {true, false}) {
    w.profile([amunt](int32_t i) { return (i >= 100) == amunt ? 0.01 : 0.0; });
    SupWorld::grid_to(0.04, kGaAs);
    calculo_tabla_phy(1);
    for (int32_t j = 1; j <= 40; ++j) {
      const double e = SupWorld::energy(j, kGaAs);  // above the higher lead
      const double k = std::sqrt(d * e), kp = std::sqrt(d * (e + v1));
      const double ta = 4 * k * kp / ((k + kp) * (k + kp));
      EXPECT_NEAR(es.coef_tran(j), ta, 0.01 * ta) << amunt << " " << j;
      EXPECT_NEAR(es.coef_tran(-j), ta, 0.01 * ta) << amunt << " " << -j;
      // The wave in the higher lead is a unit wave / sqrt(2 pi) per dk of its
      // own k: incident there for one family, transmitted for the other.
      const int32_t alt = amunt ? 199 : 1;
      const double incident = std::abs(es.phy(alt, amunt ? -j : j)) * std::sqrt(two_pi);
      const double transmitted = std::abs(es.phy(alt, amunt ? j : -j)) * std::sqrt(two_pi);
      EXPECT_NEAR(transmitted, std::sqrt(ta), 0.02) << amunt << " " << j;
      EXPECT_GT(incident, 0.0) << amunt << " " << j;
    }
  }
  for (int32_t x = 0; x <= 200; ++x) EXPECT_EQ(es.phy(x, 0), cplx(0.0, 0.0));

  w.profile([](int32_t) { return 0.0; });
  SupWorld::grid_to(0.2, kGaAs);
  calculo_tabla_phy(1);
  for (int32_t j : {10, 20, 40}) {
    const double kdx = j * es.dk_superposicio * dx;
    EXPECT_NEAR(es.coef_tran(j), 1.0, 1e-12) << j;
    EXPECT_NEAR(es.coef_tran(-j), 1.0, 1e-12) << -j;
    // The incident and transmitted waves are the same unit wave / sqrt(2 pi).
    EXPECT_NEAR(std::abs(es.phy(100, j)) * std::sqrt(two_pi), 1.0, kdx * kdx) << j;
  }
}

// Equal leads, an asymmetric ramp-and-step barrier and a heavier mass inside:
// transmission is the same from both sides.
TEST(CalculoTablaPhy, ReciprocityWithMassStep) {
  const double dx = 0.5e-9;
  SupWorld w(240, 30, 30, dx, kGaAs);
  w.profile([](int32_t i) { return i >= 80 && i < 120 ? 0.02 * (i - 80) / 40.0 : (i >= 120 && i < 140 ? 0.005 : 0.0); });
  for (int32_t i = 100; i < 150; ++i) definicionsdeldispositiu1.mquan(i, 0).massa = 2.0 * kGaAs;
  SupWorld::grid_to(0.04, kGaAs);
  calculo_tabla_phy(1);
  const auto& T = extres_superposicio.coef_tran;
  for (int32_t j = 1; j <= 30; ++j) {
    ASSERT_GT(T(j), 0.0) << j;
    EXPECT_NEAR(T(-j) / T(j), 1.0, 2e-3) << j;
  }
}

// A line whose leads differ in potential (0 and -0.1 eV) and in mass (GaAs,
// 0.09 m0 at the right end), a 0.15 eV barrier, a ramp and a heavier
// region: no continuum formula holds, and the grid's own answer is known
// independently.
struct LeadsApart {
  static constexpr int32_t kN = 120, kJ = 12;
  static constexpr double kDx = 0.5e-9;
  SupWorld w{kN, kJ, kJ, kDx, kGaAs};
  LeadsApart() {
    w.profile([](int32_t i) { return i < 40 ? 0.0 : i < 60 ? 0.15 : i < 80 ? 0.15 - 0.25 * (i - 60) / 20.0 : -0.1; });
    auto& mq = definicionsdeldispositiu1.mquan;
    for (int32_t i = 50; i < 90; ++i) mq(i, 0).massa = 2.0 * kGaAs;
    for (int32_t i = 100; i <= kN; ++i) mq(i, 0).massa = 0.09 * 9.109e-31;
    SupWorld::grid_to(0.3, kGaAs);
    calculo_tabla_phy(1);
  }
  // Hopping [eV] of the bond beyond an end: the end bond's.
  static double hop(bool left) {
    const double m = definicionsdeldispositiu1.mquan(left ? 0 : kN - 1, 0).massa;
    return hbar * hbar / (2.0 * m * kDx * kDx * q_e);
  }
  // |reflected / incident|^2 of column col at energy E, incident from the
  // left (nodes 0, 1) or the right lead: psi_s = a e^{iqs} + b e^{-iqs},
  // s counted into the grid from the end node.
  static double reflected(const cplx* col, bool left, double E) {
    const double V = particulasquantiques.enepot(1, left ? 0 : kN, 0);
    const double th = std::acos(1.0 - (E - V) / (2.0 * hop(left)));
    const cplx p0 = col[left ? 0 : kN], p1 = col[left ? 1 : kN - 1];
    const cplx e = std::polar(1.0, th);
    const cplx a = (p1 - p0 / e) / (e - 1.0 / e), b = p0 - a;
    return std::norm(b) / std::norm(a);
  }
};

// The transmission of the table against a Green's-function solver of the
// same three-point Hamiltonian with exact lead self-energies (Fisher-Lee),
// at every table energy E_j = (hbar j dk)^2 / 2 m_GaAs up to 0.3 eV, both
// directions (T is the same from either side). The continuum wave vectors
// at the leads were 1 % and more off in the passband.
TEST(CalculoTablaPhy, TransmissionMatchesAnIndependentLatticeSolver) {
  LeadsApart l;
  // The engine's constants: hbar 1.05459e-34 and e 1.6e-19, in single precision.
  const double reference[LeadsApart::kJ] = {5.28535749212626e-09,  2.4062919715852037e-08, 1.2271026159495622e-07,
                                            5.087890395731677e-07, 2.6158303608054792e-06, 3.383643245208444e-05,
                                            0.0006064748075719988, 0.012165332820659892,   0.7069879734201402,
                                            0.8449581558507869,    0.8701102717070838,     0.951355906837255};
  const auto& T = extres_superposicio.coef_tran;
  for (int32_t j = 1; j <= LeadsApart::kJ; ++j) {
    EXPECT_NEAR(T(j), reference[j - 1], 1e-10 * reference[j - 1]) << j;
    EXPECT_NEAR(T(-j), reference[j - 1], 1e-10 * reference[j - 1]) << -j;
  }
}

// Every state conserves the current: T + R = 1 to round-off, R read from
// the state's own incident and reflected waves in its lead; the wholly
// reflected states between the two lead edges (from the lower, right lead)
// give R = 1.
TEST(CalculoTablaPhy, TransmittedAndReflectedAddUpToOne) {
  LeadsApart l;
  auto& es = extres_superposicio;
  for (int32_t j = -LeadsApart::kJ; j <= LeadsApart::kJ; ++j) {
    if (j == 0) continue;
    const double E = SupWorld::energy(j, kGaAs);  // over the higher (left) lead at 0 eV
    const double R = LeadsApart::reflected(&es.phy(0, j), j > 0, E);
    EXPECT_NEAR(es.coef_tran(j) + R, 1.0, 1e-12) << j;
  }
  ASSERT_GT(es.nk_reflectit, 2);
  for (int32_t i = 1; i <= es.nk_reflectit; ++i) {
    const double E = energia_reflectit(i);  // over the higher (left) lead at 0 eV
    EXPECT_NEAR(LeadsApart::reflected(es.phy_reflectit.data() + static_cast<std::size_t>(i - 1) * (LeadsApart::kN + 1), false, E), 1.0, 1e-12) << i;
  }
}

// Energies beyond the grid's band (E - V > 4t, t = hbar^2 / 2 m dx^2): on
// 2 nm nodes GaAs's band ends 0.57 eV over its edge, the right lead's
// (twice as heavy) at 0.285 eV. From the left, a state between the two
// is wholly reflected (T = 0, R = 1, the wave dying away in the right
// lead); no state exists above the incident lead's band (a zero column),
// from the left above 0.57 eV and from the right above 0.285 eV.
TEST(CalculoTablaPhy, EnergiesBeyondTheGridsBand) {
  const int32_t n = 40, J = 16;
  const double dx = 2e-9;
  SupWorld w(n, J, J, dx, kGaAs);
  w.profile([](int32_t) { return 0.0; });
  for (int32_t i = 20; i <= n; ++i) definicionsdeldispositiu1.mquan(i, 0).massa = 2.0 * kGaAs;
  SupWorld::grid_to(0.8, kGaAs);
  calculo_tabla_phy(1);
  const auto& es = extres_superposicio;
  const double top = 4.0 * hbar * hbar / (2.0 * kGaAs * dx * dx * q_e);
  int reflected = 0, closed = 0;
  for (int32_t j = -J; j <= J; ++j) {
    if (j == 0) continue;
    const double E = SupWorld::energy(j, kGaAs);
    double col = 0;
    for (int32_t x = 0; x <= n; ++x) col += std::norm(es.phy(x, j));
    ASSERT_TRUE(std::isfinite(col)) << j;
    const double top_in = j > 0 ? top : top / 2, top_out = j > 0 ? top / 2 : top;
    if (E >= top_in) {
      EXPECT_EQ(col, 0.0) << j;
      EXPECT_EQ(es.coef_tran(j), 0.0) << j;
      closed += j > 0;
    } else if (E >= top_out) {
      EXPECT_GT(col, 0.0) << j;
      EXPECT_EQ(es.coef_tran(j), 0.0) << j;
      // The wave in the right lead alternates in sign and dies away.
      EXPECT_LT(es.phy(n, j).real() * es.phy(n - 1, j).real(), 0.0) << j;
      EXPECT_LT(std::abs(es.phy(n, j)), std::abs(es.phy(n - 1, j))) << j;
      ++reflected;
    } else {
      EXPECT_GT(es.coef_tran(j), 0.0) << j;
      EXPECT_LE(es.coef_tran(j), 1.0) << j;
    }
  }
  EXPECT_GT(reflected, 2);
  EXPECT_GT(closed, 2);
}

// A barrier thick enough to overflow the shooting gives a closed channel:
// T = 0 and a zero column, never a NaN.
TEST(CalculoTablaPhy, OverflowingBarrierIsClosed) {
  const double dx = 0.5e-9;
  SupWorld w(1500, 2, 2, dx, kGaAs);
  w.profile([](int32_t i) { return i >= 100 && i < 1400 ? 1.0 : 0.0; });
  SupWorld::grid_to(0.05, kGaAs);
  calculo_tabla_phy(1);
  const auto& es = extres_superposicio;
  for (int32_t j : {-2, -1, 1, 2}) {
    EXPECT_EQ(es.coef_tran(j), 0.0) << j;
    for (int32_t x = 0; x <= 1500; ++x) ASSERT_EQ(es.phy(x, j), cplx(0.0, 0.0)) << j << " " << x;
  }
}

// Free Gaussian of width parameter sp centred on x0 with wave vector k at t = 0.
cplx gaussian(double x, double x0, double sp, double k) {
  const double d = x - x0;
  return std::pow(2.0 / (pi * sp * sp), 0.25) * std::exp(-d * d / (sp * sp)) * std::polar(1.0, k * d);
}

// Slot p's table built on its own profile and a Gaussian packet (centre x0,
// width sp, wave vector k0 [SI]) fitted on it in slice 1.
void fitted_gaussian(int32_t p, double dx, double x0, double sp, double k0) {
  calculo_tabla_phy(p);
  auto& wv = antisimetria.wave1d;
  for (int32_t i = 0; i <= malles.nxq; ++i) wv(0, p, i, 1) = gaussian(i * dx, x0, sp, k0);
  expansio_inicial(p, 1);
}

// The states are normalised per dk: a packet's plain projection on them
// carries its norm, dk sum |c_j|^2 = dx sum |psi|^2, at 0.46 eV on a grid
// of 0.5 nm (k dx = 0.45; the continuum wave vectors at the leads left
// 1.7e-4 of it out), on a flat line and in front of a 0.3 eV, 3 nm barrier.
TEST(Superposicio, AProjectedPacketsCoefficientsHoldItsNorm) {
  const int32_t n = 800, N = 400, M = 40;
  const double dx = 0.5e-9, sp = 14e-9, k0 = 9e8, x0 = 150e-9;
  for (const bool barrera : {false, true}) {
    SupWorld w(n, M, N, dx, kGaAs);
    w.profile([barrera](int32_t i) { return barrera && i >= 500 && i < 506 ? 0.3 : 0.0; });
    // 2 pi / dk = 4 grid lengths; k_N = 1.57e9, 9 widths above k0.
    extres_superposicio.dk_superposicio = two_pi / (4.0 * n * dx);
    calculo_tabla_phy(1);
    auto& wv = antisimetria.wave1d;
    double grid = 0;
    for (int32_t i = 0; i <= n; ++i) {
      wv(0, 1, i, 1) = gaussian(i * dx, x0, sp, k0);
      grid += std::norm(wv(0, 1, i, 1)) * dx;
    }
    evolucion_gausiana_k(1, 1);
    double coef = 0;
    for (int32_t j = -M; j <= N; ++j) coef += std::norm(extres_superposicio.gausk(1, j, 1));
    coef *= extres_superposicio.dk_superposicio;
    EXPECT_NEAR(grid, 1.0, 1e-6);
    EXPECT_NEAR(coef / grid, 1.0, 1e-6) << barrera;
  }
}

// Table and packet of the time tests: 600 nodes of 1 nm, a 20 nm barrier of
// 0.8 meV in the middle and a packet at 0.86 meV in the left lead.
struct Packet {
  static constexpr int32_t kN = 600, kKs = 160;
  static constexpr double kSp = 28e-9, kK = 1.5e8, kX0 = 150e-9;
  SupWorld w{kN, kKs, kKs, test::kDx, test::kMass};
  Packet() {
    w.profile([](int32_t i) { return barrier(i); });
    // 2 pi / dk = 4 grid lengths: the sum over k is a faithful integral.
    extres_superposicio.dk_superposicio = two_pi / (4.0 * kN * test::kDx);
    calculo_tabla_phy(1);
    for (int32_t i = 0; i <= kN; ++i) antisimetria.wave1d(0, 1, i, 1) = gaussian(i * test::kDx, kX0, kSp, kK);
    evolucion_gausiana_k(1, 1);
  }
  static double barrier(int32_t i) { return i >= 290 && i < 310 ? 0.0008 : 0.0; }
};

// A Gaussian packet (centre x0, width sp, wave vector k0) on 600 nodes of
// 0.5 nm beside a 0.2 eV step down at node 300, expanded on the table.
void packet_beside_the_step(SupWorld& w, double x0, double sp, double k0) {
  w.profile([](int32_t i) { return i >= 300 ? -0.2 : 0.0; });
  SupWorld::grid_to(0.5, kGaAs);
  calculo_tabla_phy(1);
  auto& wv = antisimetria.wave1d;
  for (int32_t i = 0; i <= 600; ++i) wv(0, 1, i, 1) = gaussian(i * 0.5e-9, x0, sp, k0);
  evolucion_gausiana_k(1, 1);
}

// A packet in the higher lead beside a 0.2 eV step down, as a device under
// bias sees it, on the coarse k grid of the shipped projects (50 states each
// way up to 0.5 eV): the superposition holds the Gaussian's norm, 1, at clock
// 0 and while the packet stays far from the grid's ends. Counting the
// step's other family in its own incident k starves it of the slow waves it
// sends into the higher lead and gave 1.11.
TEST(Superposicio, PacketBesideAStepKeepsTheGaussiansNorm) {
  const int32_t n = 600;
  const double dx = 0.5e-9, sp = 1.4142 * 5e-9, k0 = 1.1e8, x0 = 50e-9;
  SupWorld w(n, 50, 50, dx, kGaAs);
  packet_beside_the_step(w, x0, sp, k0);
  auto& wv = antisimetria.wave1d;
  for (const double t : {0.0, 20e-15, 50e-15}) {
    definicionsdeldispositiu2.pb(1).temps = t;
    evolucion_gausiana_superposicio(1, 1);
    double norma = 0;
    for (int32_t i = 0; i <= n; ++i) norma += std::norm(wv(2, 1, i, 1)) * dx;
    EXPECT_NEAR(norma, 1.0, 5e-3) << t;
  }
}

// The table is shared: a packet's next step after the table was rebuilt for
// another slot's profile (a step of 0.1 eV, not 0.2) goes on from where
// it stood, with its norm, instead of mixing its coefficients with states
// they were not taken on.
TEST(Superposicio, ATableRebuiltForAnotherSlotLeavesThePacketWhereItWas) {
  const int32_t n = 600;
  const double dx = 0.5e-9, sp = 1.4142 * 5e-9, k0 = 1.1e8, x0 = 50e-9;
  SupWorld w(n, 50, 50, dx, kGaAs, 2);
  auto& V = particulasquantiques.enepot;
  for (int32_t i = 0; i <= n; ++i) V(1, i, 0) = i >= 300 ? -0.2 : 0.0, V(2, i, 0) = i >= 300 ? -0.1 : 0.0;
  SupWorld::grid_to(0.5, kGaAs);
  calculo_tabla_phy(1);
  auto& wv = antisimetria.wave1d;
  for (int32_t i = 0; i <= n; ++i) wv(0, 1, i, 1) = gaussian(i * dx, x0, sp, k0);
  evolucion_gausiana_k(1, 1);
  auto& pt = definicionsdeldispositiu2.pb(1);
  pt.temps = 20e-15;
  evolucion_gausiana_superposicio(1, 1);
  std::vector<cplx> abans(n + 1);
  for (int32_t i = 0; i <= n; ++i) abans[i] = wv(2, 1, i, 1);
  calculo_tabla_phy(2);
  evolucion_gausiana_superposicio(1, 1);  // same clock: the same packet
  double norma = 0, dif = 0;
  for (int32_t i = 0; i <= n; ++i) {
    norma += std::norm(wv(2, 1, i, 1)) * dx;
    dif += std::norm(wv(2, 1, i, 1) - abans[i]) * dx;
  }
  EXPECT_NEAR(norma, 1.0, 5e-3);
  EXPECT_LT(std::sqrt(dif), 0.05);
}

// Projection and superposition at clock 0 give back the packet; a second
// call at the same clock gives the same wave.
TEST(Superposicio, ProjectAndSuperposeReproducesThePacket) {
  Packet pk;
  definicionsdeldispositiu2.pb(1).temps = 0.0;
  evolucion_gausiana_superposicio(1, 1);
  const auto& wv = antisimetria.wave1d;
  double worst = 0, peak = 0;
  for (int32_t i = 0; i <= Packet::kN; ++i) {
    worst = std::max(worst, std::abs(wv(2, 1, i, 1) - wv(0, 1, i, 1)));
    peak = std::max(peak, std::abs(wv(0, 1, i, 1)));
  }
  EXPECT_LT(worst, 1e-2 * peak);
  const cplx before = wv(2, 1, 150, 1);
  evolucion_gausiana_superposicio(1, 1);
  EXPECT_EQ(wv(2, 1, 150, 1), before);
}

// The superposition at time t against the leapfrog run to the same time on
// the same grid, through the barrier: |psi|^2 agrees within 1e-2 of its peak,
// with both reflected and transmitted parts present.
TEST(Superposicio, AgreesWithLeapfrog) {
  Packet pk;
  test::Line L(Packet::kN, 0.25, 250, 350);
  for (int32_t i = 0; i <= Packet::kN; ++i) L.V[i] = Packet::barrier(i);
  for (int32_t i = 0; i <= Packet::kN; ++i) {
    L.at(0, i) = antisimetria.wave1d(0, 1, i, 1);
    // Level 1 one step later, from the table itself.
  }
  definicionsdeldispositiu2.pb(1).temps = L.dt;
  evolucion_gausiana_superposicio(1, 1);
  for (int32_t i = 0; i <= Packet::kN; ++i) L.at(1, i) = antisimetria.wave1d(2, 1, i, 1);
  const int steps = 5000;  // the centre moves on by some 180 nm
  L.step(steps);
  definicionsdeldispositiu2.pb(1).temps = (steps + 1) * L.dt;
  evolucion_gausiana_superposicio(1, 1);
  const auto& wv = antisimetria.wave1d;
  double worst = 0, peak = 0, left = 0, right = 0;
  for (int32_t i = 0; i <= Packet::kN; ++i) {
    const double a = std::norm(L.at(1, i)), b = std::norm(wv(2, 1, i, 1));
    worst = std::max(worst, std::fabs(a - b));
    peak = std::max(peak, a);
    (i < 290 ? left : right) += a * test::kDx;
  }
  EXPECT_LT(worst, 1e-2 * peak);
  EXPECT_GT(left, 0.1);
  EXPECT_GT(right, 0.1);
}

// Under bias the two families of states have different energies at the same
// |k|: left-incident ones count from the left lead, right-incident ones from
// the right. A packet split both ways on a 10 meV ramp holds both families,
// and while its halves still overlap their fringes follow the relative phase
// of the families; one energy reference for all states moves them.
// Particle p's wave sits in slice 1 and its table comes from the profile of
// slot p, as in the main loop; returns max ||psi|^2 - leapfrog| / peak.
double biased_ramp_error(int32_t p) {
  constexpr int32_t kN = 800, kKs = 220;
  SupWorld w(kN, kKs, kKs, test::kDx, test::kMass, 2);
  auto ramp = [](int32_t i) { return i < 300 ? 0.010 : (i > 500 ? 0.0 : 0.010 * (500 - i) / 200.0); };
  auto& enepot = particulasquantiques.enepot;
  for (int32_t i = 0; i <= kN; ++i) enepot(p, i, 0) = ramp(i);
  extres_superposicio.dk_superposicio = two_pi / (4.0 * kN * test::kDx);
  calculo_tabla_phy(p);
  auto& wv = antisimetria.wave1d;
  // 34 meV each way, far above the bias: no state it needs is closed.
  const double sp = 40e-9, k0 = 3e8, x0 = 400e-9;
  for (int32_t i = 0; i <= kN; ++i)
    wv(0, p, i, 1) = (gaussian(i * test::kDx, x0, sp, k0) + gaussian(i * test::kDx, x0, sp, -k0)) / std::sqrt(2.0);
  evolucion_gausiana_k(p, 1);
  test::Line L(kN, 0.25, 300, 500);
  for (int32_t i = 0; i <= kN; ++i) {
    L.V[i] = ramp(i);
    L.at(0, i) = wv(0, p, i, 1);
  }
  particula& pt = definicionsdeldispositiu2.pb(p);
  pt.temps = L.dt;
  evolucion_gausiana_superposicio(p, 1);
  for (int32_t i = 0; i <= kN; ++i) L.at(1, i) = wv(2, p, i, 1);
  // 0.1 ps: the halves are some 70 nm apart and the families a quarter turn.
  const int steps = static_cast<int>(0.1e-12 / L.dt);
  L.step(steps);
  pt.temps = (steps + 1) * L.dt;
  evolucion_gausiana_superposicio(p, 1);
  double worst = 0, peak = 0;
  for (int32_t i = 0; i <= kN; ++i) {
    const double a = std::norm(L.at(1, i)), b = std::norm(wv(2, p, i, 1));
    worst = std::max(worst, std::fabs(a - b));
    peak = std::max(peak, a);
  }
  return worst / peak;
}

// Slot 1 on its own profile; then slot 2, whose states keep the energies of
// the table built from its profile while slot 1's profile stays flat.
TEST(Superposicio, BiasedDeviceAgreesWithLeapfrog) {
  EXPECT_LT(biased_ramp_error(1), 1e-2);
  EXPECT_LT(biased_ramp_error(2), 1e-2);
}

// Weight of slot 1's expansion on the table, both families over the higher
// lead and the reflected one: the norm it stands for, sum dk |c|^2.
double spectral_weight() {
  const auto& es = extres_superposicio;
  double s = 0;
  for (int32_t j = -flags.nk_sup_min; j <= flags.nk_sup_max; ++j) s += std::norm(es.gausk(1, j, 1));
  for (const cplx& c : coef_reflectit(1, 1)) s += std::norm(c);
  return s * es.dk_superposicio;
}

// Mean position [m] and norm of level 2 of slot 1.
std::pair<double, double> centre_and_norm(double dx) {
  double n = 0, x = 0;
  for (int32_t i = 0; i <= malles.nxq; ++i) {
    const double r = std::norm(antisimetria.wave1d(2, 1, i, 1)) * dx;
    n += r;
    x += r * i * dx;
  }
  return {x / n, n};
}

// A biased device's profile on 600 nodes of 0.5 nm [eV]: the source lead at
// 0, a ramp down to a 0.4 eV well 140 nm wide, and a ramp up to the drain
// lead at -0.2 eV from node 480 on.
double biased_well(int32_t i) {
  if (i < 40) return 0.0;
  if (i < 140) return -0.4 * (i - 40) / 100.0;
  if (i < 420) return -0.4;
  if (i < 480) return -0.4 + 0.2 * (i - 420) / 60.0;
  return -0.2;
}

// A packet in the lower lead of a 0.2 eV step, 0.05 eV above that lead's
// edge and moving towards the step, lies wholly below the higher lead: every
// state it is made of is reflected (R = 1). On the shipped k grid its
// expansion holds its whole norm, 1, it stays whole on the grid, and 200 fs
// later it has come back from the step as from a wall, with nothing left
// beyond the step.
TEST(Superposicio, APacketBelowTheHigherLeadIsWhollyReflected) {
  const int32_t n = 600;
  const double dx = 0.5e-9, sp = 1.4142 * 10e-9, k0 = -3e8, x0 = 220e-9, step = 150e-9;
  SupWorld w(n, 50, 50, dx, kGaAs);
  packet_beside_the_step(w, x0, sp, k0);
  auto& wv = antisimetria.wave1d;
  EXPECT_NEAR(spectral_weight(), 1.0, 5e-3);
  particula& pt = definicionsdeldispositiu2.pb(1);
  pt.temps = 0.0;
  evolucion_gausiana_superposicio(1, 1);
  EXPECT_NEAR(centre_and_norm(dx).second, 1.0, 5e-3);
  // The wall's image: the centre moves at hbar |k0| / m towards the step
  // and as far back; the reflection's phase delay is about a decay length
  // (1.7 nm at this energy).
  const double v = hbar * std::fabs(k0) / kGaAs, t = 200e-15;
  pt.temps = t;
  evolucion_gausiana_superposicio(1, 1);
  const auto [xc, norma] = centre_and_norm(dx);
  EXPECT_NEAR(norma, 1.0, 5e-3);
  EXPECT_NEAR(xc, 2.0 * step - x0 + v * t, 5e-9);
  double beyond = 0;
  for (int32_t i = 0; i < 290; ++i) beyond += std::norm(wv(2, 1, i, 1)) * dx;
  EXPECT_LT(beyond, 1e-4);
}

// A new packet in the drain lead of a biased device (0.2 eV under the source
// lead, beyond a 0.4 eV well), 0.14 eV above that lead's edge and heading
// for the well, lies between the two lead edges; its weight on the well's
// bound states is 9e-5 (eigenstates of the same
// discrete Hamiltonian on a line padded by 1.5 um leads). The shipped counts
// (50 each way up to 0.5 eV) are raised for the 300 nm grid to 179 each
// way; the packet then starts with its norm, 1, to 1e-3 at clock 0 and one
// step on, and with its shape (L2 distance 1e-2). On 50 states the plain
// projection rebuilt 1.62 of it and the fit 0.72; on 90 (images one round
// trip of the grid away) the fit still lost up to 2e-3 at some counts.
TEST(Superposicio, ANewPacketInTheDrainLeadStartsWithItsNorm) {
  const int32_t n = 600;
  const double dx = 0.5e-9, sp = 1.4142 * 5e-9, k0 = -5e8, x0 = 270e-9;
  int32_t M = 0, N = 0;
  {
    SupWorld shipped(n, 50, 50, dx, kGaAs);
    contact.emax_sup = 0.5;
    dimensiona_superposicio();
    M = flags.nk_sup_min, N = flags.nk_sup_max;
  }
  EXPECT_EQ(N, 179);  // ceil(2 * 300 nm * 9.37e8 1/m / pi)
  EXPECT_EQ(M, 179);
  SupWorld w(n, M, N, dx, kGaAs);
  w.profile(biased_well);
  SupWorld::grid_to(0.5, kGaAs);
  fitted_gaussian(1, dx, x0, sp, k0);
  auto& wv = antisimetria.wave1d;
  particula& pt = definicionsdeldispositiu2.pb(1);
  for (const double t : {5e-17, 0.0}) {
    SCOPED_TRACE(t);
    pt.temps = t;
    evolucion_gausiana_superposicio(1, 1);
    EXPECT_NEAR(centre_and_norm(dx).second, 1.0, 1e-3);
  }
  double dif = 0;
  for (int32_t i = 0; i <= n; ++i) dif += std::norm(wv(2, 1, i, 1) - wv(0, 1, i, 1)) * dx;
  EXPECT_LT(std::sqrt(dif), 1e-2);
}

// The states bound in the biased device's well (0.4 eV deep, its floor
// 0.2 eV under the drain lead) against an independent eigensolver
// (scipy's tridiagonal eigenvalues of the same three-point Hamiltonian on
// the grid padded by 1.5 um leads): 34 below the drain edge, from -0.399756
// to -0.200514 eV; the shallowest keeps 0.0067 of its norm in the drain
// lead, the deepest none. Being eigenstates of one Hermitian operator at
// energies apart from all others, the deep ones are orthogonal to every
// scattering and reflected state on the grid and orthonormal among
// themselves, to rounding.
TEST(CalculoTablaPhy, StatesBoundInADeepWell) {
  const int32_t n = 600;
  const double dx = 0.5e-9;
  SupWorld w(n, 179, 179, dx, kGaAs);
  w.profile(biased_well);
  SupWorld::grid_to(0.5, kGaAs);
  calculo_tabla_phy(1);
  const auto& es = extres_superposicio;
  ASSERT_EQ(es.nk_lligat, 34);
  EXPECT_NEAR(energia_lligat(1), -0.39975596, 1e-6);
  EXPECT_NEAR(energia_lligat(2), -0.39902421, 1e-6);
  EXPECT_NEAR(energia_lligat(34), -0.20051443, 1e-6);
  const double dk = es.dk_superposicio;
  auto bound = [&](int32_t i) { return es.phy_lligat.data() + static_cast<std::size_t>(i - 1) * (n + 1); };
  auto overlap = [&](const cplx* a, const cplx* b) {
    cplx s = 0.0;
    for (int32_t x = 0; x <= n; ++x) s += std::conj(a[x]) * b[x];
    return s * (dx * dk);
  };
  EXPECT_NEAR(overlap(bound(34), bound(34)).real(), 1.0 - 0.006737, 1e-4);
  EXPECT_NEAR(overlap(bound(1), bound(1)).real(), 1.0, 1e-12);
  double worst_scattering = 0, worst_bound = 0;
  for (int32_t i = 1; i <= 20; ++i) {  // deep: nothing of them reaches the leads
    for (int32_t j = -179; j <= 179; ++j) {
      const cplx* s = &es.phy(0, j);
      const double ns = overlap(s, s).real();
      if (ns > 0.0) worst_scattering = std::max(worst_scattering, std::abs(overlap(bound(i), s)) / std::sqrt(ns));
    }
    for (int32_t r = 1; r <= es.nk_reflectit; ++r) {
      const cplx* s = es.phy_reflectit.data() + static_cast<std::size_t>(r - 1) * (n + 1);
      worst_scattering = std::max(worst_scattering, std::abs(overlap(bound(i), s)) / std::sqrt(overlap(s, s).real()));
    }
    for (int32_t k = 1; k <= 20; ++k) worst_bound = std::max(worst_bound, std::abs(overlap(bound(i), bound(k)) - (i == k ? 1.0 : 0.0)));
  }
  EXPECT_LT(worst_scattering, 1e-12);
  EXPECT_LT(worst_bound, 1e-12);
  // A profile without a well below both leads has none.
  w.profile([](int32_t i) { return i >= 300 ? -0.2 : 0.0; });
  calculo_tabla_phy(1);
  EXPECT_EQ(es.nk_lligat, 0);
}

// A well on the higher lead's side, 50 nm wide, shut off from the lower lead
// by a 0.35 eV barrier of 6 nm: its levels between the two lead edges reach
// the lower lead only by tunnelling, as resonances far narrower than the
// table's k step. The reflected family must still be an orthonormal set:
// the Gram matrix dk dx Phi^H Phi of its states over the grid has no
// eigenvalue above 1 (a state sampled on a resonance counted its weight many
// times over), and a packet resting in the well is held by it with its
// whole norm, no more.
TEST(CalculoTablaPhy, ReflectedStatesOfAResonantWellAreOrthonormal) {
  const int32_t n = 200, N = 50;
  const double dx = 0.5e-9;
  SupWorld w(n, N, N, dx, kGaAs);
  w.profile([](int32_t i) { return i < 20 ? 0.1 : (i < 120 ? 0.0 : (i < 132 ? 0.35 : 0.0)); });
  SupWorld::grid_to(0.3, kGaAs);
  calculo_tabla_phy(1);
  const auto& es = extres_superposicio;
  const int32_t m = es.nk_reflectit;
  ASSERT_GT(m, 10);
  std::vector<cplx> G(static_cast<std::size_t>(m) * m);
  for (int32_t a = 0; a < m; ++a)
    for (int32_t b = 0; b < m; ++b) {
      cplx s = 0.0;
      for (int32_t x = 0; x <= n; ++x)
        s += std::conj(es.phy_reflectit[static_cast<std::size_t>(a) * (n + 1) + x]) * es.phy_reflectit[static_cast<std::size_t>(b) * (n + 1) + x];
      G[static_cast<std::size_t>(a) * m + b] = s * (dx * es.dk_superposicio);
    }
  std::vector<double> ev(static_cast<std::size_t>(m));
  ASSERT_EQ(LAPACKE_zheev(LAPACK_ROW_MAJOR, 'N', 'U', m, reinterpret_cast<lapack_complex_double*>(G.data()), m, ev.data()), 0);
  EXPECT_LT(ev.back(), 1.0 + 1e-9);
  // The well's own levels lie almost wholly on the grid: some state does.
  EXPECT_GT(ev.back(), 0.99);
  // A packet at rest in the well, 5 nm wide: its weight on the table is its norm.
  const double sp = 5e-9;
  double norma = 0;
  for (int32_t x = 0; x <= n; ++x) {
    antisimetria.wave1d(0, 1, x, 1) = gaussian(x * dx, 35e-9, sp, 0.0);
    norma += std::norm(antisimetria.wave1d(0, 1, x, 1)) * dx;
  }
  ASSERT_NEAR(norma, 1.0, 1e-6);
  evolucion_gausiana_k(1, 1);
  EXPECT_NEAR(spectral_weight(), 1.0, 1e-3);
}

// Two identical 10 nm wells, 0.3 eV deep and 80 nm apart: their states come
// in pairs split by far less than the energies' bisection tolerance (the
// two deep pairs by less than rounding, the shallow one by 5.1e-10 eV).
// Energies against an independent count bisection of the same three-point
// Hamiltonian on the grid padded by 750 nm leads; every state is one of its
// eigenvectors (the three-point equation holds on the grid at its energy)
// and the pairs are orthonormal, not one state found twice.
TEST(CalculoTablaPhy, NearlyDegenerateBoundPairsOfTwoWells) {
  const int32_t n = 400;
  const double dx = 0.5e-9;
  SupWorld w(n, 20, 20, dx, kGaAs);
  w.profile([](int32_t i) { return (i >= 100 && i < 120) || (i >= 280 && i < 300) ? -0.3 : 0.0; });
  SupWorld::grid_to(0.5, kGaAs);
  calculo_tabla_phy(1);
  const auto& es = extres_superposicio;
  const double reference[] = {-0.2660099903859, -0.2660099903859, -0.1683921586429,
                              -0.1683921586429, -0.0301419163464, -0.0301419158369};
  ASSERT_EQ(es.nk_lligat, 6);
  const double t = hbar * hbar / (2.0 * kGaAs * dx * dx * q_e);
  auto bound = [&](int32_t i) { return es.phy_lligat.data() + static_cast<std::size_t>(i - 1) * (n + 1); };
  for (int32_t i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    const double E = energia_lligat(i);
    EXPECT_NEAR(E, reference[i - 1], 1e-9);
    const cplx* b = bound(i);
    double residu = 0, gran = 0;
    for (int32_t x = 1; x < n; ++x) {
      const double v = particulasquantiques.enepot(1, x, 0);
      residu = std::max(residu, std::abs(-t * (b[x - 1] + b[x + 1]) + (v + 2.0 * t - E) * b[x]));
      gran = std::max(gran, std::abs(b[x]));
    }
    EXPECT_LT(residu, 1e-9 * gran);
    for (int32_t k = 1; k <= 6; ++k) {
      cplx s = 0.0;
      for (int32_t x = 0; x <= n; ++x) s += std::conj(b[x]) * bound(k)[x];
      s *= dx * es.dk_superposicio;
      // The shallow pair keeps a share in the leads (their norm is 1 over
      // the padded line), the deep ones none.
      if (i != k) {
        EXPECT_LT(std::abs(s), 1e-10) << k;
      } else if (i <= 4) {
        EXPECT_NEAR(s.real(), 1.0, 1e-12);
      }
    }
  }
}

// Weight of slot 1's expansion on the bound states: sum dk |c|^2.
double bound_weight() {
  double s = 0;
  for (const cplx& c : coef_lligat(1, 1)) s += std::norm(c);
  return s * extres_superposicio.dk_superposicio;
}

// New packets beside and in the biased device's well, with a share on its
// bound states (scipy on the padded line: 4.79e-3 beside it, 0.756 in it),
// on the table sized for the grid: the expansion puts that share on the
// bound states, the packet starts with its norm (1e-3) and its shape, and
// evolves as the exact evolution on the padded line does (the same
// eigensolver: norm on the grid, weight over the well and its ramps,
// nodes 40 to 479, mean position and spread, to 2e-4 of the norm and 0.05
// nm). Without the bound states the fit held the packet at clock 0 with
// scattering states alone: 0.9956 of the first one's norm, and 0.25 of the
// second one's, which then spread out of the well.
TEST(Superposicio, ANewPacketBesideADeepWellKeepsItsBoundShare) {
  const int32_t n = 600;
  const double dx = 0.5e-9, sp = 1.4142 * 5e-9;
  struct Moments {
    double t, norm, well, mean, rms;
  };
  struct Case {
    double x0, k0, share;
    std::vector<Moments> later;
  } cases[] = {
      {270e-9, -3e8, 4.785e-3, {{50e-15, 1.0, 0.36038, 243.772e-9, 13.319e-9}, {100e-15, 0.99956, 0.80151, 205.872e-9, 33.162e-9},
                                {200e-15, 0.99618, 0.91194, 106.294e-9, 63.265e-9}}},
      {200e-9, -5e8, 0.75572, {{50e-15, 1.0, 1.0, 157.353e-9, 12.325e-9}, {100e-15, 1.0, 1.0, 114.723e-9, 23.832e-9},
                               {200e-15, 0.99559, 0.99223, 61.317e-9, 21.065e-9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x0);
    SupWorld w(n, 179, 179, dx, kGaAs);
    w.profile(biased_well);
    SupWorld::grid_to(0.5, kGaAs);
    fitted_gaussian(1, dx, c.x0, sp, c.k0);
    auto& wv = antisimetria.wave1d;
    EXPECT_NEAR(bound_weight(), c.share, 0.02 * c.share);
    particula& pt = definicionsdeldispositiu2.pb(1);
    pt.temps = 0.0;
    evolucion_gausiana_superposicio(1, 1);
    EXPECT_NEAR(centre_and_norm(dx).second, 1.0, 1e-3);
    double dif = 0;
    for (int32_t i = 0; i <= n; ++i) dif += std::norm(wv(2, 1, i, 1) - wv(0, 1, i, 1)) * dx;
    EXPECT_LT(std::sqrt(dif), 1e-2);
    for (const Moments& m : c.later) {
      SCOPED_TRACE(m.t);
      pt.temps = m.t;
      evolucion_gausiana_superposicio(1, 1);
      double norm = 0, well = 0, s1 = 0, s2 = 0;
      for (int32_t i = 0; i <= n; ++i) {
        const double r = std::norm(wv(2, 1, i, 1)) * dx;
        norm += r;
        if (i >= 40 && i < 480) well += r;
        s1 += r * i * dx;
        s2 += r * i * dx * i * dx;
      }
      const double mean = s1 / norm;
      EXPECT_NEAR(norm, m.norm, 2e-4);
      EXPECT_NEAR(well, m.well, 1e-3);
      EXPECT_NEAR(mean, m.mean, 0.05e-9);
      EXPECT_NEAR(std::sqrt(s2 / norm - mean * mean), m.rms, 0.05e-9);
    }
  }
}

// The table is sized only in superposition mode, and never below the
// counts asked for: a leapfrog run keeps its 50 (its kicks and snapshots
// keep their k step), a grid of 30 nm keeps 50 (it needs 18); on 300 nm
// the components below the central one grow with those above (10 of 50
// become 36 of 179), so their states keep their energy range.
TEST(Superposicio, TheTableIsSizedOnlyWhereItIsTooCoarse) {
  struct Case {
    int32_t superposicio, nxq, below;
    int32_t below_used, above_used;
  } cases[] = {{0, 600, 50, 50, 50}, {1, 60, 50, 50, 50}, {1, 600, 50, 179, 179}, {1, 600, 10, 36, 179}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.superposicio * 100000 + c.nxq * 100 + c.below);
    SupWorld probe(c.nxq, c.below, 50, 0.5e-9, kGaAs);
    flags.flag_superposicio = c.superposicio;
    contact.emax_sup = 0.5;
    dimensiona_superposicio();
    EXPECT_EQ(flags.nk_sup_max, c.above_used);
    EXPECT_EQ(flags.nk_sup_min, c.below_used);
  }
}

// A packet over a biased device's well (0.4 eV deep, 140 nm wide, between
// ramps from the 0 eV source lead and to the -0.2 eV drain lead), 0.05 eV
// above the source lead's edge on average but with a quarter of its weight
// between the two lead edges, kicked by two k bins: the kick multiplies it
// by e^{i dk x}, which leaves its density as it was. Refitted on a k grid
// fine enough for the well (100 states each way up to 0.5 eV; 50 lose
// several per cent) it keeps that density (L1 distance below 1 %) and its
// norm (1e-3), with nothing rescaled, for an emission and an absorption
// alike, and the next step goes on from it.
TEST(Superposicio, AKickedPacketOverAWellKeepsItsDensityAndNorm) {
  const int32_t n = 600;
  const double dx = 0.5e-9, sp = 1.4142 * 10e-9, k0 = 8.9e8, x0 = 150e-9;
  auto profile = biased_well;
  for (const int32_t bins : {2, -2}) {
    SCOPED_TRACE(bins);
    SupWorld w(n, 100, 100, dx, kGaAs);
    w.profile(profile);
    SupWorld::grid_to(0.5, kGaAs);
    calculo_tabla_phy(1);
    auto& wv = antisimetria.wave1d;
    particula& pt = definicionsdeldispositiu2.pb(1);
    pt.temps = 20e-15;
    for (int32_t i = 0; i <= n; ++i) wv(2, 1, i, 1) = gaussian(i * dx, x0, sp, k0);
    impuls_superposicio(1, 1, 0, 0.0);  // the packet as the table holds it
    std::vector<double> abans(n + 1);
    double na = 0;
    for (int32_t i = 0; i <= n; ++i) na += (abans[i] = std::norm(wv(2, 1, i, 1))) * dx;
    EXPECT_NEAR(na, 1.0, 1e-2);
    impuls_superposicio(1, 1, 0, -bins * extres_superposicio.dk_superposicio);
    double nd = 0, l1 = 0;
    for (int32_t i = 0; i <= n; ++i) nd += std::norm(wv(2, 1, i, 1)) * dx;
    for (int32_t i = 0; i <= n; ++i) l1 += std::fabs(std::norm(wv(2, 1, i, 1)) / nd - abans[i] / na) * dx;
    EXPECT_NEAR(nd, na, 1e-3);
    EXPECT_LT(l1, 1e-2);
    pt.temps += 5e-17;
    evolucion_gausiana_superposicio(1, 1);
    EXPECT_NEAR(centre_and_norm(dx).second, na, 1e-3);
  }
}

// The states run on beyond the grid, so the split packet leaves it through
// both ends (the reflected half to the left, the transmitted one to the
// right): the current through the end bonds, summed over the steps, books
// what leaves, and the norm on the grid's inner nodes plus that stays the
// packet's first norm within 1e-3 while the norm falls to 1 %; the run goes on.
// The same packet whose states lose half their weight in mid-flight (a kick
// that drops part of the spectrum) stops the run.
TEST(Superposicio, APacketLeavesThroughTheEndsAndALostOneStops) {
  for (bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "half of its weight lost" : "leaving through both ends");
    Packet pk;
    contact.dtscho = 2.5e-15;
    EXPECT_EQ(antisimetria.llista_par.allocate(1, 1), 0);
    antisimetria.llista_par(1) = 1;
    antisimetria.nactives = 1;
    particula& pt = definicionsdeldispositiu2.pb(1);
    pt.temps = 0.0;
    inicia_norma(1, 1);
    double first = 0, sum_worst = 0, last = 1;
    std::string text;
    for (int32_t s = 1; s <= 2400 && text.empty(); ++s) {
      varsimul_clasica2.ipas = s;
      pt.temps += contact.dtscho;
      if (lost && s == 600)
        for (int32_t j = -Packet::kKs; j <= Packet::kKs; ++j) extres_superposicio.gausk(1, j, 1) *= std::sqrt(0.5);
      evolucion_gausiana_superposicio(1, 1);
      last = norma_paquet(1, 1);
      if (s == 1) first = last;
      sum_worst = std::max(sum_worst, std::fabs(last - antisimetria.norma_extrems(1, 1) + antisimetria.norma_sortida(1, 1) - first));
      if (s % 200 == 0) text = test::norm_watch_stop();
    }
    EXPECT_NEAR(first, 1.0, 2e-3);
    if (lost) {
      EXPECT_NE(text.find("LOST THE PACKET INSIDE THE GRID"), std::string::npos) << text;
      EXPECT_EQ(varsimul_clasica2.ipas, 600);  // at the first look after the loss
      continue;
    }
    EXPECT_EQ(text, "");
    EXPECT_LT(last, 0.05);
    EXPECT_LT(sum_worst, 1e-3);
  }
}

// A packet whose potential moves during its flight, as in a self-consistent
// run: a field of 0.1 eV over the 300 nm grid switched on linearly over
// 100 fs, the profile updated at every 1 fs step, the table built once on
// the flat profile. Its norm and mean position against an independent
// Crank-Nicolson solution of the same grid Hamiltonian (dt 0.25 fs, the
// leads extended by 3000 nodes at each end's potential, the potential at
// each step's middle): 115.857 nm and 0.99999 at 100 fs, 158.788 nm and
// 0.99791 at 200 fs. A packet left on the first table does not feel the
// field (114.41 and 148.88 nm, as the same solver without it).
TEST(Superposicio, APacketFollowsAPotentialThatMovesDuringItsFlight) {
  const int32_t n = 600;
  const double dx = 0.5e-9, sp = 1.4142 * 5e-9, k0 = 2e8, x0 = 80e-9, rampa = 100e-15;
  SupWorld w(n, 179, 179, dx, kGaAs);
  auto perfil = [&](double t) {
    const double f = std::min(t / rampa, 1.0);
    w.profile([&](int32_t i) { return -0.1 * f * i / n; });
  };
  perfil(0.0);
  SupWorld::grid_to(0.5, kGaAs);
  fitted_gaussian(1, dx, x0, sp, k0);
  particula& pt = definicionsdeldispositiu2.pb(1);
  struct Check {
    int32_t step;
    double mean, norm;
  } const checks[] = {{100, 115.857e-9, 0.99999}, {200, 158.788e-9, 0.99791}};
  for (int32_t s = 1; s <= 200; ++s) {
    pt.temps = s * 1e-15;
    perfil(pt.temps);
    evolucion_gausiana_superposicio(1, 1);
    for (const Check& c : checks) {
      if (c.step != s) continue;
      SCOPED_TRACE(s);
      const auto [mean, norm] = centre_and_norm(dx);
      EXPECT_NEAR(mean, c.mean, 0.5e-9);
      // The fits leave it 1.7e-3 below at 100 fs and 1.3e-3 at 200 fs
      // (fitted on the grid alone, three fits gained 5e-3 by 200 fs).
      EXPECT_NEAR(norm, c.norm, 2.5e-3);
    }
  }
}

// A packet fitted again at its turning point just below the higher lead's
// edge: the source lead at 0, a ramp down to -0.15 eV over nodes 100..300
// (0.5 nm), the drain lead beyond; the packet starts on the ramp at 110 nm
// with -0.01 eV (k0 = -3.74e8 1/m) and turns near 60 nm at 130 fs, while
// what it holds above the edge leaves through the source end. At 120 fs it
// is fitted again on a table rebuilt for the same profile; it must evolve
// on as if nothing had happened. Norm on the grid and mean position from
// an independent Crank-Nicolson solution of the same grid Hamiltonian (dt
// 0.1 fs, the leads extended by 4000 nodes at each end's potential): 0.969953
// and 62.27 nm at 120 fs, 0.872790 and 64.22 nm at 160 fs, 0.777360 and
// 74.30 nm at 200 fs. The fit over the grid and the leads beyond it keeps
// the norm across the fit to 4e-7 and within 4e-5 of those; fitted on the
// grid alone (its states there holding more weight beyond the grid than the
// packet has, the fit damped to a cap) it read 0.97044 before the refit and
// 0.87397 and 0.77936 after it.
TEST(Superposicio, APacketFittedAgainAtItsTurningPointEvolvesOnAsBefore) {
  const int32_t n = 600;
  const double dx = 0.5e-9, sp = 1.4142 * 5e-9, k0 = -3.74e8, x0 = 110e-9;
  SupWorld w(n, 179, 179, dx, kGaAs);
  w.profile([](int32_t i) { return i < 100 ? 0.0 : (i < 300 ? -0.15 * (i - 100) / 200.0 : -0.15); });
  SupWorld::grid_to(0.5, kGaAs);
  fitted_gaussian(1, dx, x0, sp, k0);
  particula& pt = definicionsdeldispositiu2.pb(1);
  pt.temps = 120e-15;
  evolucion_gausiana_superposicio(1, 1);
  const double abans = centre_and_norm(dx).second;
  EXPECT_NEAR(abans, 0.969953, 2e-4);
  calculo_tabla_phy(1);
  impuls_superposicio(1, 1, 0, 0.0);
  EXPECT_NEAR(centre_and_norm(dx).second, abans, 1e-5);
  struct Check {
    double t, norm, mean;
  } const checks[] = {{160e-15, 0.872790, 64.22e-9}, {200e-15, 0.777360, 74.30e-9}};
  for (const Check& c : checks) {
    SCOPED_TRACE(c.t);
    pt.temps = c.t;
    evolucion_gausiana_superposicio(1, 1);
    const auto [mean, norm] = centre_and_norm(dx);
    EXPECT_NEAR(norm, c.norm, 2e-4);
    EXPECT_NEAR(mean, c.mean, 0.05e-9);
  }
}

// Packets on different profiles each keep the table they were fitted on: a
// build for another slot, or another packet's step, leaves a packet's wave
// exactly as its own table evolves it (a fit on a foreign table would move
// it by its residual), also when a build follows a table put back (its
// number must not be one a kept table already has).
TEST(Superposicio, EachPacketKeepsTheTableItWasFittedOn) {
  const int32_t n = 600;
  const double dx = 0.5e-9, sp = 1.4142 * 5e-9;
  SupWorld w(n, 50, 50, dx, kGaAs, 3);
  auto& V = particulasquantiques.enepot;
  for (int32_t i = 0; i <= n; ++i) V(1, i, 0) = i >= 300 ? -0.2 : 0.0, V(2, i, 0) = i >= 300 ? -0.1 : 0.0, V(3, i, 0) = 0.05;
  SupWorld::grid_to(0.5, kGaAs);
  auto& wv = antisimetria.wave1d;
  auto& pb = definicionsdeldispositiu2.pb;
  const double x0[] = {250e-9, 240e-9}, k0[] = {1.5e8, 2e8};
  for (int32_t p = 1; p <= 2; ++p) {
    fitted_gaussian(p, dx, x0[p - 1], sp, k0[p - 1]);
  }
  auto pas = [&](int32_t p, double t) {
    pb(p).temps = t;
    evolucion_gausiana_superposicio(p, 1);
    std::vector<cplx> psi(n + 1);
    for (int32_t i = 0; i <= n; ++i) psi[i] = wv(2, p, i, 1);
    return psi;
  };
  auto dif = [&](const std::vector<cplx>& a, const std::vector<cplx>& b) {
    double d = 0;
    for (int32_t i = 0; i <= n; ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
  };
  const std::vector<cplx> ref1 = pas(1, 40e-15), ref2 = pas(2, 40e-15);
  // Packet 1's table is put back, then a third slot's is built.
  EXPECT_LT(dif(pas(1, 40e-15), ref1), 1e-9 * std::abs(ref1[500]));
  calculo_tabla_phy(3);
  EXPECT_LT(dif(pas(2, 40e-15), ref2), 1e-9 * std::abs(ref2[500]));
  EXPECT_LT(dif(pas(1, 40e-15), ref1), 1e-9 * std::abs(ref1[500]));
  // Node 500 lies inside both packets: the bounds above are relative to them.
  EXPECT_GT(std::norm(ref1[500]) * dx, 1e-3 * dx / sp);
  EXPECT_GT(std::norm(ref2[500]) * dx, 1e-3 * dx / sp);
}

// A packet between the two lead edges that leaves through the lower lead
// (0.1 eV of kinetic energy over a -0.2 eV half of the line whose other
// half sits at 0) stays away as long as the continuum's images do: 2 pi / dk
// of travel beyond the grid. With the closed line only pi / dk long, the
// lower lead was 190 nm here and the packet was back on the grid 600 fs
// after it had left.
TEST(Superposicio, APacketLeavingThroughTheLowerLeadDoesNotComeBack) {
  const int32_t n = 600;
  const double dx = 0.5e-9, sp = 1.4142 * 8e-9;
  SupWorld w(n, 179, 179, dx, kGaAs);
  w.profile([](int32_t i) { return i < 300 ? 0.0 : -0.2; });
  SupWorld::grid_to(0.5, kGaAs);
  const double k0 = std::sqrt(2.0 * kGaAs * 0.1 * q_e) / hbar;
  fitted_gaussian(1, dx, 200e-9, sp, k0);
  // Every state it uses lies between the edges: the packet is the family's.
  EXPECT_GT(extres_superposicio.nk_reflectit, 0);
  particula& pt = definicionsdeldispositiu2.pb(1);
  // It has left by 500 fs (0.89 um/ps over 100 nm); 2 pi / dk is 980 nm
  // here, which it covers in 1.1 ps.
  const struct {
    double t, at_most;
  } checks[] = {{500e-15, 2e-3}, {700e-15, 2e-3}, {850e-15, 2e-3}, {1000e-15, 2e-3}};
  for (const auto& c : checks) {
    SCOPED_TRACE(c.t);
    pt.temps = c.t;
    evolucion_gausiana_superposicio(1, 1);
    EXPECT_LT(centre_and_norm(dx).second, c.at_most);
  }
}

// A look at a packet from the results (its energy in a snapshot) swaps the
// packet's own kept table in, as stepping it would; once the look is done
// the run's tables and the packet's coefficients stand as before, so the
// snapshots taken do not change which tables stay kept.
TEST(Superposicio, ALookAtAPacketLeavesTheTablesAsTheyWere) {
  const int32_t n = 600;
  const double dx = 0.5e-9, sp = 1.4142 * 5e-9;
  SupWorld w(n, 50, 50, dx, kGaAs, 2);
  auto& V = particulasquantiques.enepot;
  for (int32_t i = 0; i <= n; ++i) V(1, i, 0) = i >= 300 ? -0.2 : 0.0, V(2, i, 0) = i >= 300 ? -0.1 : 0.0;
  SupWorld::grid_to(0.5, kGaAs);
  const double x0[] = {250e-9, 240e-9}, k0[] = {1.5e8, 2e8};
  for (int32_t p = 1; p <= 2; ++p) {
    fitted_gaussian(p, dx, x0[p - 1], sp, k0[p - 1]);
  }
  auto& es = extres_superposicio;
  auto versions = [&] {
    std::vector<int64_t> v{es.versio_taula};
    for (const auto& t : es.taules_desades) v.push_back(t.versio);
    return v;
  };
  const std::vector<int64_t> abans = versions();
  const EstatProjeccio projeccio = estat_projeccio(1, 1);
  std::vector<cplx> gausk;
  for (int32_t j = -flags.nk_sup_min; j <= flags.nk_sup_max; ++j) gausk.push_back(es.gausk(1, j, 1));
  std::vector<cplx> psi, d;
  {
    const MiradaSuperposicio mirada(1, 1);
    ASSERT_TRUE(canvi_superposicio(1, 1, psi, d));
    EXPECT_NE(versions(), abans) << "the look swaps packet 1's table in";
  }
  EXPECT_EQ(versions(), abans);
  EXPECT_EQ(estat_projeccio(1, 1).versio, projeccio.versio);
  std::size_t i = 0;
  for (int32_t j = -flags.nk_sup_min; j <= flags.nk_sup_max; ++j) EXPECT_EQ(es.gausk(1, j, 1), gausk[i++]) << j;
}

}  // namespace
}  // namespace kestran
