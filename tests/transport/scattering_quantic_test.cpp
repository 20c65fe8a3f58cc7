// Scattering of wave-packet particles and graphene events. Expected values
// come from the geometry of the rule (a wave vector of length |E| q / (hbar
// vF) turned by the scattering angle, worked out here in long double), from
// stationary waves whose energy expectation is known in closed form, and from
// an orthonormal discrete Fourier basis standing in for the scattering states.
#include "transport/scattering_quantic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "common/aleatori.hpp"
#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "common/fortran_format.hpp"
#include "common/operacions.hpp"
#include "quantum/bohm.hpp"
#include "quantum/evolucio.hpp"
#include "quantum/gausiana.hpp"
#include "quantum/superposicio.hpp"
#include "transport/kinematics.hpp"
#include "transport/scattering.hpp"
#include "transport/transport_fixture.hpp"

namespace kestran {
namespace {

using cplx = std::complex<double>;
using test::place;
using test::Script;
constexpr long double kHbar = 1.05459e-34f, kQ = 1.6e-19f;
constexpr double kVf = 1e6;

// Transport world with the event counters and maps.
void world(int32_t quantic) {
  test::transport_world(4);
  const long n = test::kCells;
  flags.flag_particles = quantic == 0 ? 1 : 0;
  flags.flag_quantic = quantic;
  ASSERT_EQ(probabilitat.nms.allocate(1, 1, 1, 10), 0);
  ASSERT_EQ(power.scatt_counter.allocate(0, n, 0, n, 0, n), 0);
  ASSERT_EQ(power.potenciascatt.allocate(0, n, 0, n, 0, n), 0);
  mate_rec& m = definicionsdeldispositiu1.mate(1);
  for (int32_t k = 1; k <= kSlots; ++k) {
    m.slot_index(k) = k;
    m.slot_steps(k) = 1;
  }
  for (int v = 1; v <= kValleys; ++v) m.vel_lin(v) = m.lin_par3(v) = kVf;
}

// A Dirac grid of (n+1) x (n+1) nodes in cell (1, 1, 1), wave 1 at every
// node; the previous level a phase phi behind, so that the energy expectation
// over the inner nodes is hbar sin(phi) / dt * inner / all.
void dirac_world(int32_t n, double energy_ev) {
  world(2);
  malles.nxq = malles.nyq = n;
  auto& mq = definicionsdeldispositiu1.mquan;
  ASSERT_EQ(mq.allocate(0, n, 0, n), 0);
  for (int32_t i = 0; i <= n; ++i)
    for (int32_t j = 0; j <= n; ++j) mq(i, j).cela_x = mq(i, j).cela_z = 1;
  auto& d = dirac;
  for (auto* a : {&d.wave2d, &d.wave2d_ant, &d.wave2d_old}) ASSERT_EQ(a->allocate(1, 4, 0, n, 0, n), 0);
  const double all = (n + 1.0) * (n + 1.0), inner = (n - 2.0) * (n - 2.0);
  const double phi = std::asin(energy_ev * q_e * contact.dtscho * all / (hbar * inner));
  for (int32_t i = 0; i <= n; ++i)
    for (int32_t j = 0; j <= n; ++j) {
      d.wave2d(1, i, j) = 1.0;
      d.wave2d_ant(1, i, j) = std::polar(1.0, phi);
      d.wave2d_old(1, i, j) = 7.0;
    }
}

// Wave vector of length |e| q / (hbar vF) at angle a, against it for e < 0.
void expected_k(long double e, long double a, long double& kx, long double& kz) {
  const long double len = e * kQ / (kHbar * kVf);
  kx = len * std::cos(a);
  kz = len * std::sin(a);
}

const long double kTheta = std::atan2(0.5L, 1.0L);  // 26.565 degrees

TEST(GrapheneScattering, DiracPacketTable) {
  struct Case {
    std::string what;
    double e, disp;
    int32_t want_band;
    double want_sign;  // s_old * s_new of the phase
  } cases[] = {
      {"the worked example: 0.2 eV + 0.05 eV, turned 0.3 rad", 0.2, 0.05, 1, 1},
      {"emission below the Dirac point: band -1, phase -e^(i delta)", 0.2, -0.25, -1, -1},
      {"valence packet absorbing past the point: band +1", -0.2, 0.25, 1, -1},
      {"valence packet staying below", -0.2, 0.05, -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dirac_world(6, c.e);
    particula& p = place(1, 0, 0, 0, c.e >= 0 ? 1 : -1);
    p.ix = p.iz = 3;
    p.vx = 1.0, p.vz = 0.5;
    p.pas_event = 1, p.param_disp = 1, p.energia_disp = c.disp, p.angle_disp = 0.3;
    p.px_extra = 1e-26, p.pz_extra = -2e-26;
    scattering_grapheno(1);
    long double kx, kz, k0x, k0z;
    expected_k(std::fabs(c.e + c.disp) * (c.e >= 0 ? 1 : -1), kTheta + 0.3L, kx, kz);
    expected_k(c.e, kTheta, k0x, k0z);
    EXPECT_NEAR(p.k0x, double(kx), 1e-9 * std::fabs(double(kx)));
    EXPECT_NEAR(p.k0z, double(kz), 1e-9 * std::fabs(double(kz)));
    EXPECT_NEAR(p.px_extra, double(1e-26L + kHbar * (kx - k0x)), 1e-36);
    EXPECT_NEAR(p.pz_extra, double(-2e-26L + kHbar * (kz - k0z)), 1e-36);
    EXPECT_EQ(p.banda, c.want_band);
    const cplx ph = c.want_sign * std::polar(1.0, 0.3);
    EXPECT_NEAR(std::abs(dirac.wave2d(1, 4, 3) - ph), 0.0, 1e-7);
    EXPECT_EQ(p.pas_event, 0);
    EXPECT_EQ(probabilitat.nms(1, 1), 1);
    EXPECT_EQ(power.scatt_counter(1, 1, 1), 1);
    // Energy lost [eV], as every mechanism books it.
    EXPECT_DOUBLE_EQ(power.potenciascatt(1, 1, 1), -c.disp);
  }
  // The figures of the worked example as published with the rule.
  dirac_world(6, 0.2);
  particula& p = place(1, 0, 0, 0);
  p.vx = 1.0, p.vz = 0.5;
  p.pas_event = 1, p.param_disp = 1, p.energia_disp = 0.05, p.angle_disp = 0.3;
  scattering_grapheno(1);
  EXPECT_NEAR(p.k0x, 2.7397120e8, 5e1);
  EXPECT_NEAR(p.k0z, 2.6230505e8, 5e1);
}

TEST(GrapheneScattering, PhaseTouchesOneSublatticeOfTheInnerNodes) {
  struct Case {
    int32_t n;
    std::vector<std::pair<int, int>> nodes;
  } cases[] = {
      {6, {{4, 3}, {3, 4}}},
      {8, {{4, 3}, {4, 5}, {6, 3}, {6, 5}, {3, 4}, {3, 6}, {5, 4}, {5, 6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    dirac_world(c.n, 0.2);
    particula& p = place(1, 0, 0, 0);
    p.vx = 1.0;
    p.pas_event = 1, p.param_disp = 1, p.energia_disp = 0.0, p.angle_disp = 0.5;
    scattering_grapheno(1);
    const cplx ph(double(std::cos(0.5f)), double(std::sin(0.5f)));
    // The previous level dirac_world left: the same turn on the same nodes,
    // so that B at A's time (their mean) turns as B does.
    const cplx ant = dirac.wave2d_ant(1, 0, 0);
    int changed = 0;
    for (int32_t i = 0; i <= c.n; ++i)
      for (int32_t j = 0; j <= c.n; ++j) {
        bool listed = false;
        for (auto [a, b] : c.nodes) listed |= a == i && b == j;
        if (listed) {
          ++changed;
          EXPECT_EQ(dirac.wave2d(1, i, j), ph) << i << "," << j;
          EXPECT_EQ(dirac.wave2d_old(1, i, j), ph) << i << "," << j;
          EXPECT_NEAR(std::abs(dirac.wave2d_ant(1, i, j) - ant * ph), 0.0, 1e-15) << i << "," << j;
        } else {
          EXPECT_EQ(dirac.wave2d(1, i, j), cplx(1.0)) << i << "," << j;
          EXPECT_EQ(dirac.wave2d_old(1, i, j), cplx(7.0)) << i << "," << j;
          EXPECT_EQ(dirac.wave2d_ant(1, i, j), ant) << i << "," << j;
        }
      }
    EXPECT_EQ(changed, int(c.nodes.size()));
  }
}

TEST(GrapheneScattering, SpreadEventExchangesFirstThenTurnsInShares) {
  dirac_world(6, 0.2);
  definicionsdeldispositiu1.mate(1).slot_steps(2) = 3;
  particula& p = place(1, 0, 0, 0);
  p.vx = 1.0, p.vz = 0.5;
  p.pas_event = 1, p.param_disp = 2, p.energia_disp = 0.05, p.angle_disp = 0.3;
  const long double angles[] = {kTheta, kTheta + 0.15L, kTheta + 0.15L};
  const long double energies[] = {0.25L, 0.2L, 0.2L};
  const int32_t events[] = {2, 3, 0};
  const auto previous = dirac.wave2d_ant;
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call + 1);
    // The packet evolves between the calls of a run; here it is set back, both
    // levels, so that each call sees the same 0.2 eV packet.
    for (int32_t i = 0; i <= 6; ++i)
      for (int32_t j = 0; j <= 6; ++j) dirac.wave2d(1, i, j) = 1.0;
    dirac.wave2d_ant = previous;
    scattering_grapheno(1);
    long double kx, kz;
    expected_k(energies[call], angles[call], kx, kz);
    EXPECT_NEAR(p.k0x, double(kx), 1e-9 * std::fabs(double(kx)));
    EXPECT_NEAR(p.k0z, double(kz), 1e-9 * std::fabs(double(kz)));
    EXPECT_EQ(p.pas_event, events[call]);
    EXPECT_EQ(probabilitat.nms(1, 2), call == 2 ? 1 : 0);
  }
}

TEST(GrapheneScattering, ZeroNormWaveClosesTheEventUntouched) {
  dirac_world(6, 0.2);
  for (int32_t i = 0; i <= 6; ++i)
    for (int32_t j = 0; j <= 6; ++j) dirac.wave2d(1, i, j) = 0.0;
  particula& p = place(1, 0, 0, 0);
  p.pas_event = 1, p.param_disp = 1, p.energia_disp = 0.05, p.angle_disp = 0.3, p.k0x = 5.0;
  scattering_grapheno(1);
  EXPECT_EQ(p.pas_event, 0);
  EXPECT_EQ(p.k0x, 5.0);
  EXPECT_EQ(probabilitat.nms(1, 1), 0);
}

TEST(GrapheneScattering, ClassicalParticleTakesTheSameRuleOnItsWaveVector) {
  struct Case {
    std::string what;
    double e, disp;
    int32_t band_in, want_band;
  } cases[] = {
      {"the worked example on (kx, kz)", 0.2, 0.05, 1, 1},
      {"emission below the point: band flips, orientation kept", 0.2, -0.25, 1, -1},
      {"valence particle absorbing past the point", -0.2, 0.25, -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    world(0);
    definicionsdeldispositiu1.mate(1).dispersion = 2;
    // A band -1 particle's wave vector points against its motion.
    long double kx, kz;
    expected_k(std::fabs(c.e), kTheta, kx, kz);
    particula& p = place(1, double(kx), 0.0, double(kz), c.band_in);
    p.pas_event = 1, p.param_disp = 3, p.energia_disp = c.disp, p.angle_disp = 0.3, p.mecanisme = 83;
    scattering_grapheno_clasic(1);
    long double wx, wz;
    expected_k(std::fabs(c.e + c.disp), kTheta + 0.3L, wx, wz);
    EXPECT_NEAR(p.kx, double(wx), 1e-9 * std::fabs(double(wx)));
    EXPECT_NEAR(p.kz, double(wz), 1e-9 * std::fabs(double(wz)));
    EXPECT_EQ(p.banda, c.want_band);
    EXPECT_NEAR(p.energia, c.e + c.disp, 1e-12);
    EXPECT_EQ(p.pas_event, 0);
    EXPECT_EQ(probabilitat.nms(1, 3), 1);
  }
}

// An event whose final state lies in band -1 is a self-scattering when that
// state is filled: the valence band is filled up to the highest contact level
// (Fermi level minus voltage), and one draw against the Fermi-Dirac
// occupation of the state's total energy (kinetic energy minus the potential
// at the electron, -Ex x here) decides. The occupation is worked out here
// with the exact SI constants; a final state in band +1 draws nothing.
TEST(GrapheneScattering, AnEventIntoAFilledValenceStateDoesNotHappen) {
  const double field = 1e6, x = 1.2e-8;
  struct Case {
    std::string what;
    double e, disp;
    int32_t band_in;
    double mu;      // the source's Fermi level at 0 V; the drain's lies lower
    double margin;  // the draw at occupation * (1 + margin); 0: no draw
    bool happens;
    int32_t forced = 0;  // the schedule entry of a forced event
  } cases[] = {
      {"band -1 emission, a draw below the occupation", -0.1, -0.16, -1, -0.25, -0.02, false},
      {"band -1 emission, a draw above it", -0.1, -0.16, -1, -0.25, 0.02, true},
      {"band -1 elastic event deep below the level", -0.1, 0.0, -1, 0.3, -1e-6, false},
      {"band +1 emission past the Dirac point", 0.2, -0.25, 1, -0.05, -0.02, false},
      {"band -1 absorption into band +1: no draw", -0.1, 0.25, -1, 0.3, 0, true},
      {"a forced emission into the filled band: skipped, and said", -0.1, -0.16, -1, -0.25, -0.02, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    world(0);
    definicionsdeldispositiu1.mate(1).dispersion = 2;
    test::uniform_field(0, field, 0, 0);
    test::injecting_contacts(c.mu, 0, c.mu - 0.5, 0);
    long double kx, kz;
    expected_k(std::fabs(c.e), kTheta, kx, kz);
    particula& p = place(1, double(kx), 0.0, double(kz), c.band_in);
    p.x = x, p.y = 1.5e-8, p.z = 1.5e-8;
    p.pas_event = 1, p.param_disp = 3, p.energia_disp = c.disp, p.angle_disp = 0.3, p.mecanisme = 83;
    const double kt = 1.380649e-23 * 300.0 / 1.602176634e-19;
    const double total = c.e + c.disp + field * x;
    const double f = 1.0 / (1.0 + std::exp((total - c.mu) / kt));
    std::vector<float> draws;
    if (c.margin != 0) {
      ASSERT_GT(f, 1e-3);
      draws.push_back(static_cast<float>(std::min(f * (1.0 + c.margin), 0.999999)));
    }
    if (c.forced != 0) {
      definicionsdeldispositiu3.injeccio_programada(c.forced).mecanisme = 83;
      p.event_programat = c.forced;
    }
    Script s(draws);
    ::testing::internal::CaptureStdout();
    scattering_grapheno_clasic(1);
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(said.find("FILLED VALENCE BAND") != std::string::npos, c.forced != 0) << said;
    EXPECT_EQ(p.event_programat, 0);
    EXPECT_EQ(s.used, static_cast<int>(draws.size()));
    EXPECT_EQ(p.pas_event, 0);
    EXPECT_EQ(probabilitat.nms(1, 3), c.happens ? 1 : 0);
    if (c.happens) {
      EXPECT_NEAR(p.energia, c.e + c.disp, 1e-12);
    } else {
      EXPECT_EQ(p.kx, double(kx));
      EXPECT_EQ(p.kz, double(kz));
      EXPECT_EQ(p.banda, c.band_in);
    }
  }
}

// A Schroedinger line of 16 nodes in cell (1, 1, 1), the active region over
// all of them; a stationary wave of energy e: level 1 at t, level 0 at t - dt,
// the copy before it at t - 2 dt, so the expectation is hbar sin(w dt) / dt.
void schrodinger_world(double e_ev) {
  world(1);
  const int32_t n = 15;
  malles.nxq = n;
  malles.nslices_ona = 1;
  auto& vc = varsimul_clasica;
  vc.imin_act = vc.imax_act = vc.jmin_act = vc.kmin_act = 1;
  definicionsdeldispositiu1.malla(1, 1, 1).iq_ini = 0;
  definicionsdeldispositiu1.malla(1, 1, 1).iq_fi = n;
  auto& mq = definicionsdeldispositiu1.mquan;
  ASSERT_EQ(mq.allocate(0, n, 0, 0), 0);
  for (int32_t i = 0; i <= n; ++i) mq(i, 0).cela_x = 1;
  auto& a = antisimetria;
  ASSERT_EQ(a.wave1d.allocate(0, 2, 1, 4, 0, n, 1, 1), 0);
  ASSERT_EQ(a.wave1d_ant.allocate(1, 4, 0, n), 0);
  const double dt = contact.dtscho, w = std::asin(e_ev * q_e * dt / hbar) / dt;
  for (int32_t i = 0; i <= n; ++i) {
    const cplx u = std::polar(0.5 + 0.03 * i, 0.4 * i);
    a.wave1d(1, 1, i, 1) = u;
    a.wave1d(0, 1, i, 1) = u * std::polar(1.0, w * dt);
    a.wave1d_ant(1, i) = u * std::polar(1.0, 2 * w * dt);
  }
}

TEST(PhotonKick, PaceTable) {
  struct Case {
    double s;
    std::vector<int32_t> shifts;  // b at each of six calls, 0 when the call does not act
    int32_t n;
  } cases[] = {
      {2.5, {2, 2, 2, 2, 2, 2}, 1},
      {-2.5, {-3, -3, -3, -3, -3, -3}, 1},
      {0.3, {0, 0, 1, 0, 0, 1}, 3},
      {-0.3, {0, 0, -1, 0, 0, -1}, 3},
      {1.0, {1, 1, 1, 1, 1, 1}, 1},
      {0.5, {0, 1, 0, 1, 0, 1}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    int32_t pas_foto = 0;
    for (int call = 0; call < 6; ++call) {
      const PasFoto f = pas_foto_kick(c.s, pas_foto);
      EXPECT_EQ(f.actua ? f.b : 0, c.shifts[call]) << "call " << call + 1;
      if (f.actua) {
        EXPECT_EQ(f.n, c.n);
        pas_foto = 0;
      }
    }
  }
}

TEST(PhotonKick, EventAdvancesByThePaceAndZeroKickCloses) {
  schrodinger_world(0.1);
  definicionsdeldispositiu1.mate(1).slot_steps(4) = 5;
  particula& p = place(1, 2e8, 0, 0);
  p.param_disp = 4, p.pas_event = 1, p.salt_k = 0.3;
  const int32_t want[] = {1, 1, 4, 4, 4, 0};
  // A packet evolving on the table; an empty one: the pace alone is under
  // test here, the shift below.
  flags.flag_superposicio = 1;
  extres_superposicio.dk_superposicio = 1e7;
  int tables = 0;
  operacions().calculo_tabla_phy = [&tables](int32_t ip) {
    EXPECT_EQ(ip, 1);
    ++tables;
  };
  for (int call = 0; call < 6; ++call) {
    scattering_quantico(1);
    EXPECT_EQ(p.pas_event, want[call]) << "call " << call + 1;
  }
  // The table is rebuilt for the particle's present profile before each shift.
  EXPECT_EQ(tables, 2);
  restore_operacions();

  p.pas_event = 1, p.pas_foto = 0, p.salt_k = 0.0;
  scattering_quantico(1);
  EXPECT_EQ(p.pas_event, 0);
  EXPECT_EQ(p.pas_foto, 0);
}

TEST(PhotonKick, DispatchCountsTheEventOnceAtItsFirstShare) {
  schrodinger_world(0.1);
  extres_superposicio.dk_superposicio = 1e7;
  mate_rec& m = definicionsdeldispositiu1.mate(1);
  m.slot_energy(6) = 0.02;
  m.slot_steps(6) = 4;
  particula& p = place(1, 2e8, 0, 0);
  p.pas_event = 1, p.mecanisme = 95, p.param_disp = 6;
  operacions().calculo_tabla_phy = [](int32_t) {};  // an empty table: the count is under test
  inicio_dispersio(1);
  restore_operacions();
  EXPECT_DOUBLE_EQ(p.energia_disp, -0.02);
  // An empty table shows no spectrum to take the photon from: no kick, the
  // event still counted (the direction is checked on a real packet below).
  EXPECT_EQ(p.salt_k, 0.0);
  EXPECT_EQ(probabilitat.nms(1, 6), 1);
  EXPECT_EQ(power.scatt_counter(1, 1, 1), 1);
}

// A flat Schroedinger line of 1000 nodes of 1 nm (GaAs mass) with a packet
// of k0 = 1e8 1/m and 60 nm width in its left lead, its scattering table
// (2 pi / dk = 4 line lengths, states up to 2e8 1/m incident from the left,
// `back` of them from the right) and the step's coefficients, as the
// repetition set-up gives them. The packet's mean k is
// read from how fast its density moves: m v / hbar.
struct KickLine {
  static constexpr int32_t kN = 1000, kStates = 128;
  static constexpr double kDx = 1e-9, kMass = 0.067 * m0, kK0 = 1e8;
  double dt = 0;

  explicit KickLine(bool superposition, int32_t back = 0) {
    world(1);
    flags.flag_scattering = 1;
    flags.flag_superposicio = superposition ? 1 : 0;
    flags.nk_sup_min = back;
    flags.nk_sup_max = kStates;
    malles.nxq = kN;
    malles.nslices_ona = 1;
    contact.dxscho = kDx;
    dt = 0.25 * kMass * kDx * kDx / hbar;
    contact.dtscho = dt;
    auto& vc = varsimul_clasica;
    vc.ixp_min = 700;
    vc.ixp_max = 800;
    vc.imin_act = vc.imax_act = vc.jmin_act = vc.kmin_act = 1;
    auto& d1 = definicionsdeldispositiu1;
    d1.malla(1, 1, 1).iq_ini = 0;
    d1.malla(1, 1, 1).iq_fi = kN;
    mate_rec& m = d1.mate(1);
    for (int v = 1; v <= kValleys; ++v) m.mass_x(v) = m.mass_y(v) = m.mass_z(v) = kMass;
    EXPECT_EQ(d1.mquan.allocate(0, kN, 0, 0), 0);
    EXPECT_EQ(parameters.cxp.allocate(0, kN + 1), 0);
    for (int32_t i = 0; i <= kN; ++i) {
      d1.mquan(i, 0).massa = kMass;
      d1.mquan(i, 0).cela_x = 1;
      parameters.cxp(i) = i * kDx;
    }
    parameters.cxp(kN + 1) = (kN + 1) * kDx;
    const int32_t np = malles.nmax_particules;
    EXPECT_EQ(particulasquantiques.enepot.allocate(0, np, 0, kN, 0, 0), 0);
    auto& a = antisimetria;
    EXPECT_EQ(a.wave1d.allocate(0, 2, 1, np, 0, kN, 1, 1), 0);
    EXPECT_EQ(a.wave1d_ant.allocate(1, np, 0, kN), 0);
    EXPECT_EQ(a.gini.allocate(1, np, 1, 1), 0);
    EXPECT_EQ(a.gfin.allocate(1, np, 1, 1), 0);
    auto& ct = varsimul_ctescho;
    for (CArray1* c : {&ct.cte_scho1, &ct.cte_scho2, &ct.cte_scho3, &ct.cte_scho4, &ct.cte_scho5})
      EXPECT_EQ(c->allocate(0, kN), 0);
    for (int32_t i = 0; i <= kN; ++i) {
      ct.cte_scho1(i) = cplx(0.0, hbar * dt / (kMass * kDx * kDx));
      ct.cte_scho2(i) = cplx(0.0, -2.0 * dt * q_e / hbar);
      ct.cte_scho3(i) = 2.0 * ct.cte_scho1(i);
      ct.cte_scho4(i) = -dt / (kMass * kDx);
      ct.cte_scho5(i) = ct.cte_scho2(i) / (double(3.2e-19f) * kMass);
    }
    auto& es = extres_superposicio;
    EXPECT_EQ(es.phy.allocate(0, kN, -back, kStates), 0);
    EXPECT_EQ(es.coef_tran.allocate(-back, kStates), 0);
    EXPECT_EQ(es.gausk.allocate(1, np, -back, kStates, 1, 1), 0);
    es.dk_superposicio = two_pi / (4.0 * kN * kDx);
    particula& p = place(1, kK0, 0, 0);
    p.node_x = 250;
    p.sigmax = 60e-9;
    p.k0x = kK0;
    paquet_schrodinger(1, 1);
    if (superposition) {
      calculo_tabla_phy(1);
      evolucion_gausiana_k(1, 1);
    }
  }
  ~KickLine() { reset_blocks(); }

  static double centroid() {
    double s = 0, sx = 0;
    for (int32_t i = 0; i <= kN; ++i) {
      const double r = std::norm(antisimetria.wave1d(2, 1, i, 1));
      s += r;
      sx += r * i * kDx;
    }
    return sx / s;
  }
  // The mean k over n steps of the run's own step.
  double mean_k(int n) {
    const double x0 = centroid();
    particula& p = definicionsdeldispositiu2.pb(1);
    for (int s = 0; s < n; ++s) {
      p.temps += dt;
      if (flags.flag_superposicio == 1) evolucion_gausiana_superposicio(1, 1);
      else evolucion_gausiana(1, 1);
    }
    return kMass * (centroid() - x0) / (n * dt) / hbar;
  }
  // The mean k of the trajectories: the density-weighted Bohmian velocity.
  static double bohmian_k() {
    double s = 0, sv = 0;
    particula& p = definicionsdeldispositiu2.pb(1);
    for (int32_t i = 3; i <= kN - 3; ++i) {
      const double r = std::norm(antisimetria.wave1d(2, 1, i, 1));
      if (r < 1e-12) continue;
      p.ix = i;
      double v = 0, w = 0;
      velocidad(v, w, 1);
      s += r;
      sv += r * v;
    }
    p.ix = 1;
    return kMass * (sv / s) / hbar;
  }
};

// A kick moves the packet's mean k by the kick, whether the packet evolves by
// the step or as a superposition of scattering states: a photon of 6 bins
// (emission, to smaller k) and a phonon share of +0.1 k0, given after 1000
// steps. The trajectories follow the kicked density, and the kicked packet
// goes on from where the kick found it: the two modes, which move a packet
// alike to 1e-5, still hold it in the same place afterwards.
TEST(QuantumKick, MeanKMovesByTheKickInBothModes) {
  for (const bool photon : {true, false}) {
    SCOPED_TRACE(photon ? "photon" : "phonon");
    double x_end[2] = {0, 0};
    for (const bool superposition : {false, true}) {
      SCOPED_TRACE(superposition ? "superposition" : "leapfrog");
      KickLine L(superposition);
      const double k_before = L.mean_k(1000);
      particula& p = definicionsdeldispositiu2.pb(1);
      p.pas_event = 1;
      p.param_disp = 2;
      definicionsdeldispositiu1.mate(1).slot_steps(2) = 1;
      double kick = 0;
      if (photon) {
        p.salt_k = 6.0;
        scattering_quantico(1);
        kick = -6 * extres_superposicio.dk_superposicio;
      } else {
        const double e = hbar * hbar * KickLine::kK0 * KickLine::kK0 / (2.0 * KickLine::kMass * q_e);
        p.energia = e;
        p.energia_disp = 0.21 * e;  // to 1.1 k0, drawn along +x
        Script draws({0.4999f, 0.999999f});
        scattering_quantico_1(1);
        kick = p.dkx_pas;
        EXPECT_NEAR(kick, 0.1 * KickLine::kK0, 1e-3 * KickLine::kK0);
      }
      L.mean_k(1);  // the step that carries the kick into the present wave
      const double k_after = L.mean_k(300);
      EXPECT_NEAR(k_after - k_before, kick, 0.02 * std::fabs(kick));
      EXPECT_NEAR(KickLine::bohmian_k(), k_after, 0.02 * std::fabs(kick));
      x_end[superposition ? 1 : 0] = KickLine::centroid();
    }
    EXPECT_NEAR(x_end[1], x_end[0], 0.05 * KickLine::kDx);
  }
}

// A phonon event spread over three steps moves the packet at each of them,
// towards a target drawn afresh, and is counted once, at the third; the kick
// is given to the wave itself, never to the step's momentum-shift term.
TEST(QuantumPhononScattering, SpreadEventRedrawsEachStepAndCountsOnce) {
  struct Case {
    int32_t steps;
    std::vector<int32_t> pas_after;  // pas_event after each call
  } cases[] = {{1, {0}}, {3, {2, 3, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    KickLine L(false);
    definicionsdeldispositiu1.mate(1).slot_steps(2) = c.steps;
    particula& p = definicionsdeldispositiu2.pb(1);
    p.pas_event = 1, p.param_disp = 2, p.energia_disp = 0.001, p.mecanisme = 22;
    Script s({0.1f, 0.2f, 0.7f, 0.9f, 0.4f, 0.6f});
    for (size_t call = 0; call < c.pas_after.size(); ++call) {
      const cplx before = antisimetria.wave1d(1, 1, 250, 1);
      const double kx_before = p.kx;
      scattering_quantico_1(1);
      EXPECT_NE(p.kx, kx_before);
      EXPECT_NEAR(std::abs(antisimetria.wave1d(1, 1, 250, 1)), std::abs(before), 1e-12 * std::abs(before));
      EXPECT_NE(antisimetria.wave1d(1, 1, 250, 1), before);
      EXPECT_EQ(p.pas_event, c.pas_after[call]);
      EXPECT_EQ(probabilitat.nms(1, 2), call + 1 == c.pas_after.size() ? 1 : 0);
      L.mean_k(1);
    }
    EXPECT_EQ(p.px_extra, 0.0);
    EXPECT_GT(p.k0x, 0.0);
    EXPECT_EQ(power.scatt_counter(1, 1, 1), 1);
    EXPECT_DOUBLE_EQ(power.potenciascatt(1, 1, 1), -0.001);
  }
}

// Photon and phonon events on a packet in the flat line, moved 0.05 eV down
// so that its total energy is negative while its kinetic energy is not: the
// mean kinetic energy of its spectrum moves by the exchanged energy (down for
// an emission, up for an absorption) within one bin's energy at the packet's
// k, the norm is kept, and the packet then goes on without losing it, in
// both modes. A phonon drawn backwards turns the packet round (the table of
// the superposition holds no state moving back, so only the step takes it).
// Expected values: the spectrum is the packet's Fourier sum on a k grid, its
// energies hbar^2 k^2 / 2m, both worked out here.
TEST(QuantumKick, EventShiftsTheMeanKineticEnergyByTheQuantumAndKeepsTheNorm) {
  struct Case {
    int32_t code;
    bool backwards;
  } cases[] = {{95, false}, {96, false}, {22, false}, {23, false}, {22, true}, {23, true}};
  for (const auto& c : cases) {
    for (const bool superposition : {false, true}) {
      if (c.backwards && superposition) continue;
      SCOPED_TRACE(std::to_string(c.code) + (c.backwards ? " backwards" : "") + (superposition ? " superposition" : " leapfrog"));
      KickLine L(superposition);
      for (int32_t i = 0; i <= KickLine::kN; ++i) particulasquantiques.enepot(1, i, 0) = -0.05;
      L.mean_k(200);
      const int32_t level = superposition ? 2 : 1;
      // Mean k and kinetic energy [eV] of the Fourier spectrum, and the norm.
      auto measure = [&](double& norm, double& kmean) {
        long double s = 0, sk = 0, se = 0;
        const double dq = 2.5e5;
        for (double k = -3e8; k <= 3e8; k += dq) {
          cplx f = 0.0;
          for (int32_t x = 0; x <= KickLine::kN; ++x)
            f += antisimetria.wave1d(level, 1, x, 1) * std::polar(1.0, -k * x * KickLine::kDx);
          const long double a = std::norm(f);
          s += a;
          sk += a * k;
          se += a * kHbar * kHbar * k * k / (2.0L * KickLine::kMass * kQ);
        }
        norm = 0;
        for (int32_t x = 0; x <= KickLine::kN; ++x) norm += std::norm(antisimetria.wave1d(level, 1, x, 1)) * KickLine::kDx;
        kmean = double(sk / s);
        return double(se / s);
      };
      double n0 = 0, n1 = 0, k0 = 0, k1 = 0;
      const double e0 = measure(n0, k0);
      const double hw = 1e-3;
      mate_rec& m = definicionsdeldispositiu1.mate(1);
      const int32_t slot = c.code >= 95 ? 5 : 2;
      m.slot_energy(slot) = hw;
      m.slot_steps(slot) = 1;
      particula& p = definicionsdeldispositiu2.pb(1);
      p.pas_event = 1, p.mecanisme = c.code, p.param_disp = slot;
      const cplx before = antisimetria.wave1d(level, 1, 400, 1);
      if (c.code >= 95) {
        inicio_dispersio(1);
      } else {
        // The direction's x component: along +x, or against it.
        Script draws({0.4999f, c.backwards ? 0.49f : 0.999999f});
        p.energia_disp = c.code == 23 ? -hw : hw;
        scattering_quantico_1(1);
      }
      const double e1 = measure(n1, k1);
      const double dk = extres_superposicio.dk_superposicio;
      const double bin = hbar * hbar * KickLine::kK0 * dk / (KickLine::kMass * q_e);
      const bool emission = c.code == 95 || c.code == 23;
      EXPECT_NEAR(e1 - e0, emission ? -hw : hw, bin);
      EXPECT_NEAR(n1, n0, 1e-3);
      if (c.backwards) EXPECT_LT(k1, 0.0);
      else EXPECT_GT(k1, 0.0);
      if (!superposition) {
        // Under the step the present level is the packet times a plane wave.
        EXPECT_NEAR(std::abs(antisimetria.wave1d(level, 1, 400, 1)), std::abs(before), 1e-12 * std::abs(before));
      }
      if (c.code >= 95) {
        // The energy booked is what the packet lost.
        EXPECT_NEAR(varcorrent3.energia_intercanviada, e0 - e1, 0.05 * hw);
      }
      // The packet goes on with its norm: the levels are one step apart.
      L.mean_k(400);
      double n2 = 0, k2 = 0;
      measure(n2, k2);
      EXPECT_NEAR(n2, n0, 1e-3);
    }
  }
}


// An emission larger than the packet's kinetic energy (k0 = 1e8 1/m in
// GaAs, a Gaussian of |psi|^2 ~ exp(-x^2 / sigma^2): hbar^2 (k0^2 + 1 /
// (2 sigma^2)) / 2m = 5.77 meV, worked out here) leaves the packet as it was. Forced by the schedule, it is skipped uncounted and the run says
// so, naming the entry, the energy found and hbar omega; drawn in flight it
// stays silent. A forced emission the packet can give acts.
TEST(QuantumKick, AForcedEventNoKickCanGiveIsSkippedWithAWarning) {
  struct Case {
    int32_t code;
    double hw;
    int32_t entry;
    bool acts, warns;
  } cases[] = {{23, 0.01, 3, false, true}, {95, 0.01, 3, false, true}, {23, 0.01, 0, false, false},
               {23, 0.001, 3, true, false}};
  const long double sigma = 60e-9L;
  const long double e_k0 =
      kHbar * kHbar * (1e16L + 1.0L / (2.0L * sigma * sigma)) / (2.0L * 0.067L * 9.109136e-31L * kQ);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.hw) + " entry " + std::to_string(c.entry));
    KickLine L(false);
    L.mean_k(200);
    mate_rec& m = definicionsdeldispositiu1.mate(1);
    const int32_t slot = c.code >= 95 ? 5 : 2;
    m.slot_energy(slot) = c.hw;
    m.slot_steps(slot) = 1;
    definicionsdeldispositiu3.injeccio_programada(3).mecanisme = c.code;
    particula& p = definicionsdeldispositiu2.pb(1);
    p.pas_event = 1, p.mecanisme = c.code, p.param_disp = slot, p.event_programat = c.entry;
    const cplx before = antisimetria.wave1d(1, 1, 400, 1);
    ::testing::internal::CaptureStdout();
    if (c.code >= 95) {
      inicio_dispersio(1);
    } else {
      Script draws({0.4999f, 0.999999f});
      p.energia_disp = -c.hw;
      scattering_quantico_1(1);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(antisimetria.wave1d(1, 1, 400, 1) != before, c.acts);
    EXPECT_EQ(p.pas_event, 0);
    EXPECT_EQ(p.event_programat, 0);
    // Counted only when it acted (a drawn event is counted as before).
    EXPECT_EQ(probabilitat.nms(1, slot), c.acts || c.entry == 0 ? 1 : 0);
    EXPECT_EQ(out.find("WARNING") != std::string::npos, c.warns) << out;
    if (!c.warns) continue;
    EXPECT_NE(out.find(Record().text("SCHEDULED INJECTION").i(3).str()), std::string::npos) << out;
    EXPECT_NE(out.find(Record().text("(MECHANISM").i(c.code).str()), std::string::npos) << out;
    EXPECT_NE(out.find(Record().text("CANNOT EMIT HBAR*OMEGA =").d(c.hw).str()), std::string::npos) << out;
    const std::size_t at = out.find("KINETIC ENERGY OF");
    ASSERT_NE(at, std::string::npos) << out;
    // The packet's kinetic energy on the line, whose nodes lower it by
    // (k0 dx)^2 / 12 = 0.08 %.
    EXPECT_NEAR(std::stod(out.substr(at + 17)), double(e_k0), 3e-3 * double(e_k0)) << out;
  }
}

// <H> [eV] of level 2 of slot 1's wave with the line's own three-point
// Hamiltonian (one mass, the slice's potential energy), over the inner nodes.
double line_hamiltonian_expectation() {
  const auto& w = antisimetria.wave1d;
  const long double t = kHbar * kHbar / (2.0L * KickLine::kMass * KickLine::kDx * KickLine::kDx * kQ);
  long double num = 0, den = 0;
  for (int32_t i = 1; i < KickLine::kN; ++i) {
    const std::complex<long double> a = w(2, 1, i, 1), l = w(2, 1, i - 1, 1), r = w(2, 1, i + 1, 1);
    const std::complex<long double> h = t * (2.0L * a - l - r) + (long double)particulasquantiques.enepot(1, i, 0) * a;
    num += (std::conj(a) * h).real();
    den += std::norm(a);
  }
  return double(num / den);
}

// A packet that evolves as a superposition has the energy expectation of the
// packet as it is now: on its own, at a kick and after it, <H> of the present
// wave on the line's grid within a table bin. It is kicked after 3 ps and
// 520 nm, inside the active region (nodes 400 on); its coefficients stand for
// clock 0, where the kicked spectrum sits far before the region. Unkicked,
// the energy stays what it was at the start: all but the packet's far tail
// stays on the grid.
TEST(QuantumKick, ASuperpositionPacketHasTheEnergyOfThePresentPacket) {
  for (const int32_t code : {95, 96, 22, 23}) {
    SCOPED_TRACE(code);
    KickLine L(true);
    for (int32_t i = 0; i <= KickLine::kN; ++i) particulasquantiques.enepot(1, i, 0) = -0.05;
    calculo_tabla_phy(1);
    particula& p = definicionsdeldispositiu2.pb(1);
    L.mean_k(1);
    const double bin = hbar * hbar * KickLine::kK0 * extres_superposicio.dk_superposicio / (KickLine::kMass * q_e);
    double e_start = 0, eq = 0;
    ASSERT_TRUE(schrodinger_energy(1, e_start));
    EXPECT_NEAR(e_start, line_hamiltonian_expectation(), 0.05 * bin);
    p.temps = 3e-12;
    evolucion_gausiana_superposicio(1, 1);
    definicionsdeldispositiu1.malla(1, 1, 1).iq_ini = 400;
    ASSERT_TRUE(schrodinger_energy(1, eq));
    EXPECT_NEAR(eq, e_start, 0.1 * bin);
    EXPECT_NEAR(eq, line_hamiltonian_expectation(), 0.05 * bin);

    const double hw = 1e-3;
    mate_rec& m = definicionsdeldispositiu1.mate(1);
    const int32_t slot = code >= 95 ? 5 : 2;
    m.slot_energy(slot) = hw;
    m.slot_steps(slot) = 1;
    p.pas_event = 1, p.mecanisme = code, p.param_disp = slot;
    if (code >= 95) {
      inicio_dispersio(1);
    } else {
      Script draws({0.4999f, 0.999999f});  // along +x
      p.energia_disp = code == 23 ? -hw : hw;
      scattering_quantico_1(1);
    }
    const bool emission = code == 95 || code == 23;
    for (const double later : {0.0, 0.3e-12}) {
      SCOPED_TRACE(later);
      if (later > 0) {
        p.temps += later;
        evolucion_gausiana_superposicio(1, 1);
      }
      ASSERT_TRUE(schrodinger_energy(1, eq));
      EXPECT_NEAR(eq, line_hamiltonian_expectation(), 0.05 * bin);
      EXPECT_NEAR(eq - e_start, emission ? -hw : hw, bin);
    }
  }
}

// <H> [eV] and the spread sqrt(<H^2> - <H>^2) [eV] of level L of slot 1's
// wave with the line's own three-point Hamiltonian, over the inner nodes.
struct Spectre {
  double mean = 0, spread = 0;
};
Spectre line_energy(int32_t level) {
  const auto& w = antisimetria.wave1d;
  const long double t = kHbar * kHbar / (2.0L * KickLine::kMass * KickLine::kDx * KickLine::kDx * kQ);
  long double h1 = 0, h2 = 0, den = 0;
  for (int32_t i = 1; i < KickLine::kN; ++i) {
    const std::complex<long double> a = w(level, 1, i, 1), l = w(level, 1, i - 1, 1), r = w(level, 1, i + 1, 1);
    const std::complex<long double> h = t * (2.0L * a - l - r) + (long double)particulasquantiques.enepot(1, i, 0) * a;
    h1 += (std::conj(a) * h).real();
    h2 += std::norm(h);
    den += std::norm(a);
  }
  const long double m = h1 / den;
  return {double(m), double(std::sqrt(std::max(0.0L, h2 / den - m * m)))};
}

// A packet that has run partly down a 0.05 eV ramp (flat before node 300,
// flat again after node 600) is a different wave vector at every place along
// it. A phonon drawn backwards turns it round whole: its energy moves by the
// phonon's quantum and its spectrum keeps its spread, it then runs back up
// the ramp, and it goes on with its norm and its energy, in both modes.
// (A plane-wave kick of -2<k> would turn it only where its k is <k> and
// widen its spectrum several times.) Energies from the line's own
// Hamiltonian, worked out here.
TEST(QuantumKick, ABackwardPhononInAChangingPotentialTurnsThePacketWhole) {
  constexpr double kDrop = 0.05, hw = 2e-3;
  double t_kick = 0;
  for (const bool superposition : {false, true}) {
    SCOPED_TRACE(superposition ? "superposition" : "leapfrog");
    KickLine L(superposition, KickLine::kStates);
    varsimul_clasica.ixp_min = 1;
    varsimul_clasica.ixp_max = KickLine::kN - 1;
    for (int32_t i = 0; i <= KickLine::kN; ++i)
      particulasquantiques.enepot(1, i, 0) = -kDrop * std::clamp((i - 300) / 300.0, 0.0, 1.0);
    particula& p = definicionsdeldispositiu2.pb(1);
    if (superposition) {
      calculo_tabla_phy(1);
      // Straight to the moment the step reached: the superposition is exact at any clock.
      p.temps = t_kick;
      evolucion_gausiana_superposicio(1, 1);
    } else {
      while (KickLine::centroid() < 380e-9) L.mean_k(100);
      t_kick = p.temps;
    }
    const int32_t level = superposition ? 2 : 1;
    const Spectre s0 = line_energy(level);
    double n0 = 0;
    for (int32_t x = 0; x <= KickLine::kN; ++x) n0 += std::norm(antisimetria.wave1d(level, 1, x, 1)) * KickLine::kDx;
    mate_rec& m = definicionsdeldispositiu1.mate(1);
    m.slot_energy(2) = hw;
    m.slot_steps(2) = 1;
    p.pas_event = 1, p.mecanisme = 23, p.param_disp = 2, p.energia_disp = -hw;
    {
      Script draws({0.4999f, 0.49f});  // against +x
      scattering_quantico_1(1);
    }
    const Spectre s1 = line_energy(level);
    const double bin = hbar * hbar * KickLine::kK0 * extres_superposicio.dk_superposicio / (KickLine::kMass * q_e);
    EXPECT_NEAR(s1.mean - s0.mean, -hw, std::max(bin, 0.1 * hw));
    EXPECT_NEAR(s1.spread, s0.spread, 0.1 * s0.spread);
    // The energy the step's own levels give, right after the kick.
    double eq = 0;
    ASSERT_TRUE(schrodinger_energy(1, eq));
    EXPECT_NEAR(eq, s1.mean, std::max(bin, 0.1 * hw));
    const double x1 = KickLine::centroid();
    L.mean_k(1000);
    const Spectre s2 = line_energy(level);
    double n2 = 0;
    for (int32_t x = 0; x <= KickLine::kN; ++x) n2 += std::norm(antisimetria.wave1d(level, 1, x, 1)) * KickLine::kDx;
    EXPECT_LT(KickLine::centroid(), x1 - 20e-9);
    EXPECT_NEAR(s2.mean, s1.mean, std::max(bin, 0.1 * hw));
    EXPECT_NEAR(n2, n0, 2e-3);
  }
}

}  // namespace
}  // namespace kestran
