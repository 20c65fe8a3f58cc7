// Mechanism selection, event dispatch, classical post-scattering kinematics
// and Klein tunnelling. Expected values are worked out here from the
// dispersion relation E = hbar^2 k^2 / 2m, the uniform-sphere mapping and the
// transmission exp(-v pi hbar t^2 / (q |E|)), or checked statistically
// (chi-square at the 0.1 % level, binomial intervals) against the drawn law.
#include "transport/scattering.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "common/aleatori.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/transport.hpp"
#include "common/constants.hpp"
#include "transport/kinematics.hpp"
#include "transport/transport_fixture.hpp"

namespace kestran {
namespace {

using test::kMl;
using test::kMt;
using test::place;

constexpr int32_t kPoints = 20;
// The engine's constants are single-precision literals widened to double.
constexpr long double kHbar = 1.05459e-34f, kQ = 1.6e-19f, kM0 = 9.109136e-31f;

using test::Script;

// Transport world plus the scattering tables: material 1, energy step 1 meV,
// every slot code 99 (no kinematics) with its own index and one step.
void scattering_world() {
  test::transport_world(4);
  const long n = test::kCells;
  materials.nenergies = kPoints;
  contact.de_scatt = 1e-3;
  auto& pr = probabilitat;
  ASSERT_EQ(pr.pr.allocate(1, 10, 1, 1, 1, kPoints), 0);
  ASSERT_EQ(pr.prt.allocate(1, 1, 1, kPoints), 0);
  ASSERT_EQ(pr.nms.allocate(1, 1, 1, 10), 0);
  ASSERT_EQ(pr.nms_klein.allocate(1, 1, 1, 2), 0);
  ASSERT_EQ(parameters.energia_ref.allocate(0, n, 0, n, 0, n), 0);
  ASSERT_EQ(power.scatt_counter.allocate(0, n, 0, n, 0, n), 0);
  ASSERT_EQ(power.potenciascatt.allocate(0, n, 0, n, 0, n), 0);
  ASSERT_EQ(particulesclasiques3.angle_grapheno.allocate(0, 2001, 1, 2), 0);
  for (int32_t r = 0; r <= 2001; ++r) {
    particulesclasiques3.angle_grapheno(r, 1) = static_cast<float>(r);
    particulesclasiques3.angle_grapheno(r, 2) = static_cast<float>(-r);
  }
  mate_rec& m = definicionsdeldispositiu1.mate(1);
  for (int32_t k = 1; k <= kSlots; ++k) {
    m.slot_on(k) = 1;
    m.slot_code(k) = 99;
    m.slot_index(k) = k;
    m.slot_steps(k) = 1;
  }
}

// Cumulative table, the same at every energy point.
void fill_pr(const double (&c)[10]) {
  for (int32_t e = 1; e <= kPoints; ++e)
    for (int32_t k = 1; k <= 10; ++k) probabilitat.pr(k, 1, e) = c[k - 1];
}

void isotropic(double mass) {
  mate_rec& m = definicionsdeldispositiu1.mate(1);
  for (int v = 1; v <= kValleys; ++v) m.mass_x(v) = m.mass_y(v) = m.mass_z(v) = mass;
}

long double energy_of(const particula& p, long double mx, long double my, long double mz) {
  return kHbar * kHbar / 2 * (p.kx * (long double)p.kx / mx + p.ky * (long double)p.ky / my +
                              p.kz * (long double)p.kz / mz) / kQ;
}

// A classical particle's energia is kinetic: its point is that energy's,
// whatever the potential and the reference of its cell. A Schroedinger or
// Dirac particle's energia includes its potential energy: volt and the higher
// of energia_ref and its band edge at its own node are subtracted.
TEST(Scattering, EnergyPointTable) {
  struct Case {
    std::string what;
    int32_t quantic;
    double energia, volt, eref, edge;
    int32_t want;
    bool below;
  } cases[] = {
      {"inside the grid", 0, 0.0055, 0, 0, 0, 6, false},
      {"on a grid point", 0, 0.0040625, 0, 0, 0, 5, false},
      {"below the first point", 0, -0.5, 0, 0, 0, 1, true},
      {"between -de and 0 truncates to point 1", 0, -0.0009, 0, 0, 0, 1, false},
      {"top of the grid: nenergies - 1", 0, 0.0195, 0, 0, 0, kPoints - 1, false},
      {"far above the grid", 0, 1e6, 0, 0, 0, kPoints - 1, false},
      {"not a number lands at the top", 0, std::nan(""), 0, 0, 0, kPoints - 1, false},
      {"classical: a positive potential and reference change nothing", 0, 0.0055, 0.05, 0.05, 0, 6, false},
      {"classical: a negative potential and reference change nothing", 0, 0.0055, -2.0, 2.5, 0, 6, false},
      {"classical: a slow electron under a high potential still scatters", 0, 0.0015, 0.5, -0.5, 0, 2, false},
      {"Schroedinger: volt and energia_ref are subtracted", 1, 0.1055, 0.05, 0.05, 0, 6, false},
      {"Schroedinger: a band edge above energia_ref replaces it", 1, 0.1055, 0.05, 0.01, 0.05, 6, false},
      {"Schroedinger: below its reference, below the table", 1, 0.01, 0.05, 0.0, 0, 1, true},
      {"Dirac: the band edge at its own node", 2, 0.1055, 0.05, 0.01, 0.05, 6, false},
      {"Dirac: a band edge below energia_ref leaves it", 2, 0.1055, 0.05, 0.05, 0.01, 6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scattering_world();
    flags.flag_particles = c.quantic == 0 ? 1 : 0;
    flags.flag_quantic = c.quantic;
    auto& mq = definicionsdeldispositiu1.mquan;
    ASSERT_EQ(particulasquantiques.enepot.allocate(1, 1, 0, 4, 0, 4), 0);
    ASSERT_EQ(mq.allocate(0, 4, 0, 4), 0);
    for (int32_t i = 0; i <= 4; ++i)
      for (int32_t k = 0; k <= 4; ++k) mq(i, k).cela_x = i, mq(i, k).cela_z = k;
    particula& p = place(1, 0, 0, 0);
    p.energia = c.energia;
    for (int32_t i = 0; i <= 4; ++i)
      for (int32_t j = 0; j <= 4; ++j)
        for (int32_t k = 0; k <= 4; ++k) xarxa1.volt(0, i, j, k) = c.volt;
    parameters.energia_ref(1, 1, 1) = c.eref;
    // The band edge at the particle's own node; a wrong node would read 0.
    particulasquantiques.enepot(1, p.ix, c.quantic == 2 ? p.iz : 0) = c.edge;
    bool below = false;
    EXPECT_EQ(energy_point(1, &below), c.want);
    EXPECT_EQ(below, c.below);
  }
}

// Point i of the rate tables lies at e0 + i de: a classical electron of
// kinetic energy E reads the first point at or above E, wherever the grid
// starts; a quantum particle's point keeps its documented total-energy index.
TEST(Scattering, ClassicalPointCountsFromTheGridOrigin) {
  struct Case {
    const char* what;
    int32_t quantic;
    double origin, energia;
    int32_t want;
  } cases[] = {
      {"origin -5 de: 5.5 de above 0 is point 11, at 0.006", 0, -0.005, 0.0055, 11},
      {"origin -5 de: 0.4 de above 0 is point 6, at 0.001", 0, -0.005, 0.0004, 6},
      {"origin -0.5 de: at rest, point 1, at 0.0005", 0, -0.0005, 0.0, 1},
      {"origin -5 de past the top: nenergies - 1", 0, -0.005, 0.0195, kPoints - 1},
      {"Schroedinger: the origin is not subtracted", 1, -0.005, 0.0055, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scattering_world();
    contact.e0_scatt = c.origin;
    flags.flag_particles = c.quantic == 0 ? 1 : 0;
    flags.flag_quantic = c.quantic;
    ASSERT_EQ(particulasquantiques.enepot.allocate(1, 1, 0, 4, 0, 4), 0);
    ASSERT_EQ(definicionsdeldispositiu1.mquan.allocate(0, 4, 0, 4), 0);
    place(1, 0, 0, 0).energia = c.energia;
    bool below = true;
    EXPECT_EQ(energy_point(1, &below), c.want);
    EXPECT_FALSE(below);
  }
}

TEST(Scattering, SelectionTakesTheSlotWhoseIntervalHoldsTheDraw) {
  // Values a float holds exactly; slot 3 has an empty interval.
  const double c[10] = {0.125, 0.375, 0.375, 0.625, 0.6875, 0.75, 0.8125, 0.875, 0.9375, 0.96875};
  struct Case {
    std::string what;
    float r;
    int32_t slot;  // 0: self-scattering
  } cases[] = {
      {"inside slot 1", 0.0625f, 1},
      {"equal to pr(1) chooses slot 1", 0.125f, 1},
      {"just above pr(1)", 0.1250001f, 2},
      {"equal to pr(2): slot 2, never the empty slot 3", 0.375f, 2},
      {"just above the empty slot", 0.3750001f, 4},
      {"equal to pr(10)", 0.96875f, 10},
      {"above pr(10): self-scattering", 0.984375f, 0},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    scattering_world();
    fill_pr(c);
    particula& p = place(1, 1e8, 0, 0);
    p.mecanisme = -7;
    p.param_disp = -7;
    Script s({cs.r});
    dispersio(1);
    EXPECT_EQ(s.used, 1);
    if (cs.slot == 0) {
      EXPECT_EQ(p.mecanisme, -7);
      EXPECT_EQ(p.param_disp, -7);
    } else {
      EXPECT_EQ(p.mecanisme, 99);
      EXPECT_EQ(p.param_disp, cs.slot);
    }
    EXPECT_EQ(p.pas_event, 0);  // a code without kinematics closes its event
  }
}

TEST(Scattering, SelectionFollowsTheRatesChiSquare) {
  // Rates 1:2:3:4 in slots 1..4, nothing else.
  scattering_world();
  fill_pr({0.1, 0.3, 0.6, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0});
  particula& p = place(1, 1e8, 0, 0);
  const int n = 100000;
  int count[5] = {};
  for (int i = 0; i < n; ++i) {
    p.param_disp = 0;
    dispersio(1);
    ASSERT_GE(p.param_disp, 1);
    ASSERT_LE(p.param_disp, 4);
    ++count[p.param_disp];
  }
  double chi2 = 0;
  for (int k = 1; k <= 4; ++k) {
    const double want = n * k / 10.0;
    chi2 += (count[k] - want) * (count[k] - want) / want;
  }
  EXPECT_LT(chi2, 16.27);  // 3 degrees of freedom, 0.1 %
}

TEST(Scattering, DispatchUsesTheSlotTheEventCameFrom) {
  struct Case {
    std::string what;
    int32_t code, chosen_slot;
    int32_t param_disp_in;  // param_disp before inicio_dispersio (the schedule's value)
    int32_t want_slot;
    double want_disp;
  } cases[] = {
      {"code 42 in its own slot 2", 42, 2, 2, 2, +0.03},
      {"code 42 in slot 5 uses slot 5", 42, 5, 5, 5, +0.05},
      {"code 43 in slot 3: emission", 43, 3, 3, 3, -0.04},
      {"scheduled code 43 with no slot given: canonical slot", 43, 3, 0, 3, -0.04},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scattering_world();
    mate_rec& m = definicionsdeldispositiu1.mate(1);
    m.slot_energy(2) = 0.03;
    m.slot_energy(3) = 0.04;
    m.slot_energy(5) = 0.05;
    m.slot_code(c.chosen_slot) = c.code;
    // Energy enough for the emission: one below its phonon does not happen.
    particula& p = place(1, 2e9, 0, 0);
    calcenergcin(1, 1);
    ASSERT_GT(p.energia, 0.04);
    p.pas_event = 1;
    p.mecanisme = c.code;
    p.param_disp = c.param_disp_in;
    Script s({0.3f, 0.7f});
    inicio_dispersio(1);
    EXPECT_EQ(s.used, 2);
    EXPECT_EQ(p.param_disp, c.want_slot);
    EXPECT_DOUBLE_EQ(p.energia_disp, c.want_disp);
    EXPECT_EQ(probabilitat.nms(1, c.want_slot), 1);
    EXPECT_EQ(p.pas_event, 0);
  }
}

TEST(Scattering, DispatchEdges) {
  // Graphene codes on a classical particle: one draw, the angle set, (kx, kz)
  // turned by it (no energy exchanged here), ky untouched, the event closed.
  struct Case {
    std::string what;
    int32_t code;
    float r;
    double want_angle;
  } graphene[] = {
      {"81: row floor(2000 r) + 1 of column 1", 81, 0.0003f, 1.0},
      {"82: column 2", 82, 0.9999f, -2000.0},
      {"84: uniform angle", 84, 0.75f, 6.283185f * 0.75},
  };
  for (const auto& c : graphene) {
    SCOPED_TRACE(c.what);
    scattering_world();
    particula& p = place(1, 3e8, 1e8, 0);
    p.pas_event = 1;
    p.mecanisme = c.code;
    Script s({c.r});
    inicio_dispersio(1);
    EXPECT_EQ(s.used, 1);
    EXPECT_DOUBLE_EQ(p.angle_disp, c.want_angle);
    EXPECT_NEAR(p.kx, 3e8 * std::cos(c.want_angle), 1e-6);
    EXPECT_NEAR(p.kz, 3e8 * std::sin(c.want_angle), 1e-6);
    EXPECT_EQ(p.ky, 1e8);
    EXPECT_EQ(p.pas_event, 0);
  }
  {
    SCOPED_TRACE("codes 21-24 on a Dirac particle: no draw, k unchanged, event closed");
    scattering_world();
    flags.flag_particles = 0;
    flags.flag_quantic = 2;
    particula& p = place(1, 3e8, 1e8, 0);
    p.pas_event = 1;
    p.mecanisme = 22;
    Script s({});
    inicio_dispersio(1);
    EXPECT_EQ(s.used, 0);
    EXPECT_EQ(p.kx, 3e8);
    EXPECT_EQ(p.pas_event, 0);
    EXPECT_EQ(p.param_disp, 2);
  }
  {
    SCOPED_TRACE("photon code on a classical particle: nothing but the event closed");
    scattering_world();
    particula& p = place(1, 3e8, 1e8, 0);
    p.pas_event = 1;
    p.mecanisme = 95;
    p.param_disp = 6;
    Script s({});
    inicio_dispersio(1);
    EXPECT_EQ(s.used, 0);
    EXPECT_EQ(p.kx, 3e8);
    EXPECT_EQ(p.pas_event, 0);
    EXPECT_EQ(probabilitat.nms(1, 6), 0);
  }
}

TEST(Scattering, ClassicalKinematicsTable) {
  // conf: 1 free, 0 confined, for x, y, z. A confined axis holds no energy:
  // the new direction lies in the free axes and the event keeps the energy.
  struct Case {
    std::string what;
    double mx, my, mz;  // units of m0
    int32_t steps;
    int32_t conf[3];
    double e_disp;
    float r1, r2;
  } cases[] = {
      {"isotropic m0, elastic", 1, 1, 1, 1, {1, 1, 1}, 0.0, 0.2f, 0.3f},
      {"isotropic m0, absorption", 1, 1, 1, 1, {1, 1, 1}, 0.06, 0.9f, 0.1f},
      {"ellipsoidal valley", kMl, kMt, kMt, 1, {1, 1, 1}, 0.02, 0.45f, 0.85f},
      {"two steps: halfway", kMl, kMt, kMt, 2, {1, 1, 1}, 0.0, 0.1f, 0.6f},
      {"z confined, elastic", kMl, kMt, kMt, 1, {1, 1, 0}, 0.0, 0.3f, 0.2f},
      {"y confined, absorption", kMl, kMt, kMt, 1, {1, 0, 1}, 0.03, 0.7f, 0.65f},
      {"x confined, emission", kMl, kMt, kMt, 1, {0, 1, 1}, -0.01, 0.55f, 0.9f},
      {"only x free, backwards", kMl, kMt, kMt, 1, {1, 0, 0}, 0.0, 0.8f, 0.3f},
      {"only z free, forwards", kMl, kMt, kMt, 1, {0, 0, 1}, 0.0, 0.2f, 0.3f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scattering_world();
    materials.confx = c.conf[0];
    materials.confy = c.conf[1];
    materials.confz = c.conf[2];
    const int nfree = c.conf[0] + c.conf[1] + c.conf[2];
    mate_rec& m = definicionsdeldispositiu1.mate(1);
    for (int v = 1; v <= kValleys; ++v) {
      m.mass_x(v) = c.mx * m0;
      m.mass_y(v) = c.my * m0;
      m.mass_z(v) = c.mz * m0;
    }
    m.slot_steps(4) = c.steps;
    particula& p = place(1, 4e8 * c.conf[0], -2e8 * c.conf[1], 1e8 * c.conf[2]);
    calcenergcin(1, 1);
    const double e0 = p.energia, k0[3] = {p.kx, p.ky, p.kz};
    p.param_disp = 4;
    p.energia_disp = c.e_disp;
    p.pas_event = 1;
    Script s({c.r1, c.r2});
    scattering_clasico(1);
    EXPECT_EQ(s.used, 2);
    long double e1 = e0 + c.e_disp;
    if (e1 <= 0) e1 = 1.0e-7f;
    const long double K = std::sqrt(2 * e1 * kM0 * kQ) / kHbar;
    const long double ct = 1 - 2 * (long double)c.r1, st = std::sqrt(1 - ct * ct);
    const long double phi = 6.283185f * (long double)c.r2;
    const long double mass[3] = {c.mx, c.my, c.mz};
    const double got[3] = {p.kx, p.ky, p.kz};
    if (nfree == 3) {
      const long double t[3] = {K * st * std::cos(phi) * std::sqrt((long double)c.mx),
                                K * st * std::sin(phi) * std::sqrt((long double)c.my),
                                K * ct * std::sqrt((long double)c.mz)};
      for (int a = 0; a < 3; ++a) {
        const long double want = k0[a] + (t[a] - k0[a]) / c.steps;
        EXPECT_NEAR(got[a], (double)want, 1e-9 * (double)K) << "axis " << a;
      }
    } else {
      // The direction in the free axes' own (mass-scaled) coordinates: the
      // angle phi from the first free axis on a circle, the sign of cos(theta)
      // on a line; nothing on a confined axis.
      long double u[3] = {0, 0, 0};
      for (int a = 0; a < 3; ++a) u[a] = got[a] / (K * std::sqrt(mass[a]));
      int f[3], n = 0;
      for (int a = 0; a < 3; ++a) {
        if (c.conf[a] == 0) EXPECT_EQ(got[a], 0.0) << "confined axis " << a;
        else f[n++] = a;
      }
      if (n == 2) {
        EXPECT_NEAR((double)u[f[0]], (double)std::cos(phi), 1e-9);
        EXPECT_NEAR((double)u[f[1]], (double)std::sin(phi), 1e-9);
      } else {
        EXPECT_NEAR((double)u[f[0]], ct < 0 ? -1.0 : 1.0, 1e-9);
      }
    }
    if (c.steps == 1) {
      // The energy of step 1, counted on the free axes only.
      const long double big = 1e30L;
      EXPECT_NEAR(p.energia / (double)e1, 1.0, 1e-12);
      EXPECT_NEAR(energy_of(p, c.conf[0] ? c.mx * kM0 : big, c.conf[1] ? c.my * kM0 : big,
                            c.conf[2] ? c.mz * kM0 : big) / e1,
                  1.0L, 1e-12L);
    }
    EXPECT_EQ(p.pas_event, 0);
    EXPECT_EQ(probabilitat.nms(1, 4), 1);
    EXPECT_EQ(power.scatt_counter(1, 1, 1), 1);
    EXPECT_DOUBLE_EQ(power.potenciascatt(1, 1, 1), -c.e_disp);
  }
}

// An emission takes its phonon's energy or does not happen: one drawn a
// table step below the phonon (the rate is read at the point above the
// energy) leaves the electron as it was and is not counted. One that takes
// the electron's whole energy restarts it at 1e-7 eV in a drawn direction.
TEST(Scattering, EmissionNeedsThePhononEnergy) {
  const double phonon = 0.036;
  struct Case {
    std::string what;
    double e;  // eV, the electron's energy before the event
    bool happens;
    double after;  // eV, the energy it is left with when it happens
  } cases[] = {
      {"below the phonon", 0.030, false, 0.030},
      {"a hair below", 0.036 * (1 - 1e-9), false, 0.036 * (1 - 1e-9)},
      {"all of it: the floor", phonon, true, 1.0e-7f},
      {"above the phonon", 0.050, true, 0.050 - phonon},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scattering_world();
    isotropic(m0);
    const double k = std::sqrt(2 * c.e * kM0 * kQ) / kHbar;
    particula& p = place(1, k, 0, 0);
    calcenergcin(1, 1);
    p.energia = c.e;
    p.param_disp = 4;
    p.energia_disp = -phonon;
    p.pas_event = 1;
    Script s({0.3f, 0.7f});
    scattering_clasico(1);
    EXPECT_EQ(p.pas_event, 0);
    EXPECT_EQ(s.used, c.happens ? 2 : 0);
    EXPECT_EQ(probabilitat.nms(1, 4), c.happens ? 1 : 0);
    EXPECT_EQ(power.scatt_counter(1, 1, 1), c.happens ? 1 : 0);
    EXPECT_DOUBLE_EQ(power.potenciascatt(1, 1, 1), c.happens ? phonon : 0.0);
    if (c.happens) {
      EXPECT_NEAR(p.energia / c.after, 1.0, 1e-6);
    } else {
      EXPECT_EQ(p.kx, k);
      EXPECT_EQ(p.ky, 0.0);
      EXPECT_EQ(p.kz, 0.0);
      EXPECT_EQ(p.energia, c.after);
    }
  }
}

TEST(Scattering, ConfinedGasKeepsItsEnergyAndDrawsItsPlaneUniformly) {
  // A 2-D gas (y confined) scattered elastically many times: every event
  // keeps the energy it started with and the directions fill the x-z circle
  // uniformly (chi-square, 9 degrees of freedom at 0.1 %).
  scattering_world();
  isotropic(0.26 * m0);
  materials.confy = 0;
  particula& p = place(1, 3e8, 0, 1e8);
  calcenergcin(1, 1);
  const double e0 = p.energia;
  const int n = 20000, bins = 10;
  int ph[bins] = {};
  double worst = 0;
  for (int i = 0; i < n; ++i) {
    p.param_disp = 1;
    p.energia_disp = 0;
    scattering_clasico(1);
    worst = std::max(worst, std::fabs(p.energia / e0 - 1));
    double phi = std::atan2(p.kz, p.kx);
    if (phi < 0) phi += 2 * M_PI;
    ++ph[std::min(bins - 1, static_cast<int>(phi / (2 * M_PI) * bins))];
  }
  EXPECT_LT(worst, 1e-12);
  double chi2 = 0, w = double(n) / bins;
  for (int b = 0; b < bins; ++b) chi2 += (ph[b] - w) * (ph[b] - w) / w;
  EXPECT_LT(chi2, 27.88);
}

TEST(Scattering, SelectionThenKinematicsDrawOrder) {
  // One number for the slot, then cos(theta), then phi.
  scattering_world();
  isotropic(m0);
  fill_pr({0.5625, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  definicionsdeldispositiu1.mate(1).slot_code(2) = 41;
  particula& p = place(1, 1e8, 0, 0);
  Script s({0.75f, 1.0f - 0.0625f, 0.125f});  // slot 2; cos = -0.875; phi = pi/4
  dispersio(1);
  EXPECT_EQ(s.used, 3);
  EXPECT_EQ(p.param_disp, 2);
  const double k = std::hypot(std::hypot(p.kx, p.ky), p.kz);
  EXPECT_NEAR(p.kz / k, -0.875, 1e-6);
  EXPECT_NEAR(p.ky / p.kx, std::tan(6.283185f * 0.125), 1e-6);
}

TEST(Scattering, DirectionsAreUniformOverTheSphere) {
  scattering_world();
  isotropic(m0);
  particula& p = place(1, 1e8, 0, 0);
  const int n = 100000, bins = 10;
  int ct[bins] = {}, ph[bins] = {};
  for (int i = 0; i < n; ++i) {
    p.param_disp = 1;
    p.energia_disp = 0;
    scattering_clasico(1);
    const double k = std::sqrt(p.kx * p.kx + p.ky * p.ky + p.kz * p.kz);
    const double c = p.kz / k;
    double phi = std::atan2(p.ky, p.kx);
    if (phi < 0) phi += 2 * M_PI;
    ++ct[std::min(bins - 1, static_cast<int>((c + 1) / 2 * bins))];
    ++ph[std::min(bins - 1, static_cast<int>(phi / (2 * M_PI) * bins))];
  }
  auto chi2 = [&](const int* h) {
    double s = 0, w = double(n) / bins;
    for (int b = 0; b < bins; ++b) s += (h[b] - w) * (h[b] - w) / w;
    return s;
  };
  EXPECT_LT(chi2(ct), 27.88);  // 9 degrees of freedom, 0.1 %
  EXPECT_LT(chi2(ph), 27.88);
  EXPECT_EQ(probabilitat.nms(1, 1), n);
}

double transmission(double v, double kc, double kpar, double e) {
  const double t = std::min(kc, std::fabs(kpar));
  return std::exp(-(v * 3.3130921952417137e-34 / 1.6e-19) * t * t / std::fabs(e));
}

TEST(Scattering, KleinTable) {
  struct Case {
    std::string what;
    bool z_routine;
    int32_t band;
    double kx, kz, field, v, kc;
    float r;
    bool tunnels;
  } cases[] = {
      {"x: kz = 0 always tunnels", false, 1, -1e8, 0, 1e6, 1e5, 1e9, 0.999f, true},
      {"x: v = 0 always tunnels", false, -1, -1e8, 5e8, 1e6, 0, 1e9, 0.999f, true},
      {"x: below T no tunnelling", false, 1, -1e8, 2e8, 1e6, 1e5, 1e9, 0.99f, false},
      {"x: k_c caps the parallel k", false, 1, -1e8, 1e12, -1e6, 1e5, 1e8, 0.1f, true},
      {"x: zero field with t = 0: no tunnelling", false, 1, -1e8, 0, 0, 1e5, 1e9, 1e-6f, false},
      {"x: zero field with t > 0: T = 0", false, 1, -1e8, 1e7, 0, 1e5, 1e9, 1e-6f, false},
      {"z: band -1 tunnels to +1", true, -1, 0, 3e7, 1e6, 1e5, 1e9, 0.1f, true},
      {"z: band 0 is not treated", true, 0, 0, 3e7, 1e6, 1e5, 1e9, 0.1f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scattering_world();
    varsimul_operator.param_klein1 = c.v;
    varsimul_operator.param_klein2 = c.kc;
    test::uniform_field(0, c.z_routine ? 0 : c.field, 0, c.z_routine ? c.field : 0);
    particula& p = place(1, c.kx, 7e7, c.kz, c.band);
    if (c.tunnels) {
      const double T = transmission(c.v, c.kc, c.z_routine ? c.kx : c.kz, c.field);
      EXPECT_GT(T, c.r) << "the row's r must lie below T";
    }
    int32_t f = 0;
    Script s({c.r});
    if (c.z_routine)
      scattering_kleinz(1, f);
    else
      scattering_kleinx(1, f);
    EXPECT_EQ(s.used, c.band == 0 ? 0 : 1);
    EXPECT_EQ(f, c.tunnels ? 1 : 0);
    EXPECT_EQ(p.banda, c.tunnels ? -c.band : c.band);
    EXPECT_EQ(p.kx, c.tunnels && !c.z_routine ? -c.kx : c.kx);
    EXPECT_EQ(p.kz, c.tunnels && c.z_routine ? -c.kz : c.kz);
    EXPECT_EQ(p.ky, 7e7);
    EXPECT_EQ(probabilitat.nms_klein(1, 1), c.tunnels && c.band == -1 ? 1 : 0);
    EXPECT_EQ(probabilitat.nms_klein(1, 2), c.tunnels && c.band == 1 ? 1 : 0);
    EXPECT_EQ(probabilitat.nms(1, 10), 0);
  }
}

// The Fermi-Dirac occupation of a state e (eV) against the level mu at 300 K,
// with the exact SI constants (the engine's are single-precision literals).
double occupation(double e, double mu) {
  const double kt = 1.380649e-23 * 300.0 / 1.602176634e-19;
  return 1.0 / (1.0 + std::exp((e - mu) / kt));
}

// A tunnelling into band -1 lands at the same |k| with a negative kinetic
// energy; where the contacts fill the valence band that state is taken, and
// the electron turns back in its own band instead. The state's total energy
// is its kinetic energy minus the potential at the electron's position (here
// -Ex x in a uniform field); the band is filled up to the highest contact
// level, Fermi level minus voltage. A second draw decides, against the
// occupation worked out here; band -1 to +1 and a device without injecting
// contacts draw only the transmission.
TEST(Scattering, KleinIntoAFilledValenceStateTurnsBack) {
  // |k| = 1e8 along x at vF = 1e6 m/s: hbar vF |k| / q.
  const double ekin = 1.05459e-34 * 1e6 * 1e8 / 1.6e-19;
  const double field = 1e6, x = 1.2e-8;
  const double efinal = -ekin - (-field * x);  // total energy of the band -1 state
  struct Case {
    std::string what;
    int32_t band;
    double f1, v1, f2, v2;  // source and drain Fermi levels (eV) and voltages
    double mu;              // the level expected to fill the band
    double margin;          // the second draw at occupation * (1 + margin)
    bool tunnels;
  } cases[] = {
      {"half filled at the level: a draw below turns back", 1, efinal, 0, -0.5, 0, efinal, -0.02, false},
      {"half filled at the level: a draw above tunnels", 1, efinal, 0, -0.5, 0, efinal, 0.02, true},
      {"the source's level lies higher (0.2 - 0.3): below", 1, 0.2, 0.3, 0.1, 0.3, -0.1, -0.02, false},
      {"the source's level lies higher (0.2 - 0.3): above", 1, 0.2, 0.3, 0.1, 0.3, -0.1, 0.02, true},
      {"the drain's level lies higher (0.2 - 0.3): below", 1, 0.1, 0.3, 0.2, 0.3, -0.1, -0.02, false},
      {"a state deep below the level turns back at almost any draw", 1, 0.4, 0, 0.3, 0, 0.4, -1e-6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scattering_world();
    definicionsdeldispositiu1.mate(1).dispersion = 2;
    varsimul_operator.param_klein1 = 1e5;
    varsimul_operator.param_klein2 = 1e9;
    test::uniform_field(0, field, 0, 0);
    test::injecting_contacts(c.f1, c.v1, c.f2, c.v2);
    particula& p = place(1, -1e8, 0, 0, c.band);  // k parallel 0: T = 1
    p.x = x, p.y = 1.5e-8, p.z = 1.5e-8;
    const double f = occupation(efinal, c.mu);
    ASSERT_GT(f, 1e-3);
    const float r2 = static_cast<float>(std::min(f * (1.0 + c.margin), 0.999999));
    int32_t tunnelled = 0;
    Script s({0.4f, r2});
    scattering_kleinx(1, tunnelled);
    EXPECT_EQ(s.used, 2);
    EXPECT_EQ(tunnelled, c.tunnels ? 1 : 0);
    EXPECT_EQ(p.banda, c.tunnels ? -1 : 1);
    EXPECT_EQ(p.kx, c.tunnels ? 1e8 : -1e8);
    EXPECT_EQ(probabilitat.nms_klein(1, 2), c.tunnels ? 1 : 0);
  }
  struct Free {
    std::string what;
    int32_t band;
    bool contacts;
  } free_cases[] = {
      {"band -1 to +1 lands in the empty band: never blocked", -1, true},
      {"no injecting contact: nothing fills the band", 1, false},
  };
  for (const auto& c : free_cases) {
    SCOPED_TRACE(c.what);
    scattering_world();
    definicionsdeldispositiu1.mate(1).dispersion = 2;
    varsimul_operator.param_klein1 = 1e5;
    varsimul_operator.param_klein2 = 1e9;
    test::uniform_field(0, field, 0, 0);
    if (c.contacts) test::injecting_contacts(0.4, 0, 0.4, 0);
    particula& p = place(1, -1e8, 0, 0, c.band);
    p.x = x, p.y = 1.5e-8, p.z = 1.5e-8;
    int32_t tunnelled = 0;
    Script s({0.4f});
    scattering_kleinx(1, tunnelled);
    EXPECT_EQ(s.used, 1);
    EXPECT_EQ(tunnelled, 1);
    EXPECT_EQ(p.banda, -c.band);
  }
}

// A band -1 electron's energia is negative; it reads the tables at its
// distance from the band edge, |E|, as a band +1 electron of that energy
// does: not below the table (where it would never scatter).
TEST(Scattering, BandMinusOneReadsItsTablesAtItsDistanceFromTheBandEdge) {
  struct Case {
    std::string what;
    int32_t band;
    double energia;
    int32_t want;
    bool below;
  } cases[] = {
      {"band +1 at 5.5 meV", 1, 0.0055, 6, false},
      {"band -1 at -5.5 meV reads 5.5 meV", -1, -0.0055, 6, false},
      {"band -1 deep in the band reads the top", -1, -3.0, kPoints - 1, false},
      {"band +1 with a negative energy stays below", 1, -0.0055, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scattering_world();
    definicionsdeldispositiu1.mate(1).dispersion = 2;
    particula& p = place(1, 0, 0, 0, c.band);
    p.energia = c.energia;
    bool below = false;
    EXPECT_EQ(energy_point(1, &below), c.want);
    EXPECT_EQ(below, c.below);
  }
}

TEST(Scattering, KleinFractionFollowsTheTransmission) {
  scattering_world();
  varsimul_operator.param_klein1 = 1e5;
  varsimul_operator.param_klein2 = 1e9;
  const double field = 1e6, kz = 5e7;
  test::uniform_field(0, field, 0, 0);
  const double T = transmission(1e5, 1e9, kz, field);
  ASSERT_GT(T, 0.2);
  ASSERT_LT(T, 0.8);
  particula& p = place(1, -1e8, 0, kz);
  const int n = 40000;
  int hits = 0;
  for (int i = 0; i < n; ++i) {
    p.banda = 1;
    p.kx = -1e8;
    int32_t f = 0;
    scattering_kleinx(1, f);
    hits += f;
  }
  const double sigma = std::sqrt(n * T * (1 - T));
  EXPECT_NEAR(hits, n * T, 4 * sigma);
}

}  // namespace
}  // namespace kestran
