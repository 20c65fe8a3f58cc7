// The free flight. Expected positions and wave vectors are worked out here
// from uniform motion, x = x0 + v t + a t^2 / 2 and k = k0 - q E t / hbar; the
// Drude drift v = qE / (m Gamma), the Poisson count of events and the
// equipartition energy 3/2 kT are the independent physical checks.
#include "transport/mov_particules.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "common/fortran_format.hpp"
#include "common/stop.hpp"
#include "transport/cell_statistics.hpp"
#include "transport/dispersio.hpp"
#include "transport/injectar.hpp"
#include "transport/kinematics.hpp"
#include "transport/particle_bank.hpp"
#include "transport/rates_fixture.hpp"
#include "transport/transport_fixture.hpp"
#include "fixtures/stop_text.hpp"

namespace kestran {
namespace {

using test::kMl;
using test::kMt;
using test::Script;

constexpr int32_t kN = test::kCells;  // cells 0..kN along each axis
double g_cell = test::kCell;

// The transport world with a particle mesh on the same cells: volume 1 holds
// electrons, volume 2 none; the whole x range is inside the device.
void flight_world(int32_t np, double cell = test::kCell) {
  g_cell = cell;
  test::transport_world(np);
  auto& d1 = definicionsdeldispositiu1;
  for (int32_t i = 0; i <= kN; ++i)
    for (int32_t j = 0; j <= kN; ++j)
      for (int32_t k = 0; k <= kN; ++k) {
        malla_rec& c = d1.malla(i, j, k);
        c.mida_x = c.mida_y = c.mida_z = cell;
      }
  auto& prm = parameters;
  for (DArray1* c : {&prm.cxp, &prm.cyp, &prm.czp}) {
    ASSERT_EQ(c->allocate(0, kN + 1), 0);
    for (int32_t n = 0; n <= kN + 1; ++n) (*c)(n) = n * cell;
  }
  for (DArray1* d : {&prm.dxp, &prm.dyp, &prm.dzp}) {
    ASSERT_EQ(d->allocate(0, kN), 0);
    for (int32_t n = 0; n <= kN; ++n) (*d)(n) = cell;
  }
  ASSERT_EQ(prm.tpv.allocate(0, kN, 0, kN, 0, kN), 0);
  prm.tpv.fill(1);
  malles.nvol = 2;
  ASSERT_EQ(d1.volum.allocate(1, 2), 0);
  d1.volum(1).material = d1.volum(2).material = 1;
  d1.volum(1).flagelectrons = 1;
  volum.set_nom(1, "CHANNEL");
  varsimul_clasica.ixp_min = 0;
  varsimul_clasica.ixp_max = kN;
  contact.emax_scatt = 1e6;
  blank.nd1 = blank.nd4 = 5;
  varsimul_clasica2.par_monitor = -1;
  reiniciar_banc();
}

// A particle at (x, y, z) in cell units with velocity (vx, vy, vz) [m/s] in
// band 1 and zero field, injected by the source (1) or the drain (2).
particula& launch(double x, double y, double z, double vx, double vy, double vz, int32_t origin = 2) {
  const int32_t s = agafar_slot();
  EXPECT_GE(s, 1);
  particula& p = test::place(s, vx * kMl * m0 / hbar, vy * kMt * m0 / hbar, vz * kMt * m0 / hbar);
  p.x = x * g_cell, p.y = y * g_cell, p.z = z * g_cell;
  p.ix = static_cast<int32_t>(std::floor(x)), p.iy = static_cast<int32_t>(std::floor(y));
  p.iz = static_cast<int32_t>(std::floor(z));
  p.reservori = origin;
  creacio_llista_par();
  return p;
}

int32_t slot_of(const particula& p) { return static_cast<int32_t>(&p - &definicionsdeldispositiu2.pb(0)); }

// Whether fly() moves the particle inside a particle walk, as the driver's
// Poisson step does; the results must be the same bits either way.
bool g_walk = false;

void fly(particula& p, double budget) {
  varsimul_clasica3.temps_restant = budget;
  std::optional<ParticleWalk> walk;
  if (g_walk) walk.emplace();
  moure_particula(slot_of(p));
}

// Runs a test body with every move outside a particle walk, then inside one.
void outside_and_inside_a_walk(void (*body)()) {
  for (bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "inside a particle walk" : "outside a particle walk");
    g_walk = walk;
    body();
  }
  g_walk = false;
}

double cells(double metres) { return metres / g_cell; }

void GeometryTable() {
  // A budget below 0 stands for "exactly the time to the first x wall".
  struct Case {
    const char* what;
    double x, y, z, vx, vy, vz, budget;
    bool wall_at_x2;  // cell (2, 1, 1) holds no electrons
    int32_t ix, iy, iz;
    double xe, ye, ze;  // expected position, cell units; NaN: checked by hand
    int32_t kx_sign;
  } cases[] = {
      {"a zero budget moves nothing", 1.5, 1.5, 1.5, 1e5, 0, 0, 0.0, false, 1, 1, 1, 1.5, 1.5, 1.5, 1},
      {"crosses +x and flies on", 1.5, 1.5, 1.5, 1e5, 0, 0, 1e-13, false, 2, 1, 1, 2.501, 1.5, 1.5, 1},
      {"crosses -x and flies on", 1.5, 1.5, 1.5, -1e5, 0, 0, 1e-13, false, 0, 1, 1, 0.499, 1.5, 1.5, -1},
      {"reflected by a volume without electrons", 1.5, 1.5, 1.5, 1e5, 0, 0, 1e-13, true, 1, 1, 1, 1.499, 1.5, 1.5, -1},
      {"a wall at the end of the budget is crossed", 1.5, 1.5, 1.5, 1e5, 0, 0, -1, false, 2, 1, 1, 2.001, 1.5, 1.5, 1},
      {"leaving the mesh along y is a reflection", 1.5, 3.5, 1.5, 0, 1e5, 0, 1e-13, false, 1, 3, 1, 1.5, 3.499, 1.5, 0},
      {"leaving the mesh along z is a reflection", 1.5, 1.5, 0.5, 0, 0, -1e5, 1e-13, false, 1, 1, 0, 1.5, 1.5, 0.501, 0},
      {"at rest along x, flights cut every 10 dt", 1.5, 1.5, 1.5, 0, 1e4, 0, 2.5e-15, false, 1, 1, 1, 1.5, 1.5025, 1.5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flight_world(4);
    if (c.wall_at_x2) parameters.tpv(2, 1, 1) = 2;
    particula& p = launch(c.x, c.y, c.z, c.vx, c.vy, c.vz);
    const double kx0 = p.kx, ky0 = p.ky, kz0 = p.kz;
    calc_vel_accel(slot_of(p));  // the velocity the flight takes from k
    const double budget = c.budget >= 0 ? c.budget : (parameters.cxp(2) - p.x) / p.vx;
    fly(p, budget);
    ASSERT_EQ(p.estat, 1);
    EXPECT_EQ(varsimul_clasica3.temps_restant, 0.0);
    EXPECT_EQ(p.ix, c.ix);
    EXPECT_EQ(p.iy, c.iy);
    EXPECT_EQ(p.iz, c.iz);
    EXPECT_NEAR(cells(p.x), c.xe, 1e-9);
    if (!std::isnan(c.ye)) {
      EXPECT_NEAR(cells(p.y), c.ye, 1e-9);
    }
    EXPECT_NEAR(cells(p.z), c.ze, 1e-9);
    // Zero field: the wave vector only turns round at a reflection.
    EXPECT_EQ(std::fabs(p.kx), std::fabs(kx0));
    EXPECT_EQ(std::fabs(p.ky), std::fabs(ky0));
    EXPECT_EQ(std::fabs(p.kz), std::fabs(kz0));
    if (c.kx_sign != 0) {
      EXPECT_EQ(p.kx > 0 ? 1 : -1, c.kx_sign);
    }
    EXPECT_EQ(p.material, 1);
  }
  // Equal times to an x and a y wall (same mass and speed on both axes): x is
  // crossed, and y, which reached its wall too, is held inside its cell.
  flight_world(4);
  for (int v = 1; v <= kValleys; ++v) definicionsdeldispositiu1.mate(1).mass_y(v) = kMl * m0;
  particula& p = launch(1.5, 1.5, 1.5, 1e5, 0, 0);
  p.ky = p.kx;
  calc_vel_accel(slot_of(p));
  ASSERT_EQ(p.vx, p.vy);
  fly(p, (parameters.cxp(2) - p.x) / p.vx);
  EXPECT_EQ(p.ix, 2);
  EXPECT_EQ(p.iy, 1);
  EXPECT_NEAR(cells(p.x), 2.001, 1e-9);
  EXPECT_GE(cells(p.y), 1.999 - 1e-9);
  EXPECT_LT(cells(p.y), 2.0);
  // Reflected along y and z: the turned component is the crossing one.
  flight_world(4);
  particula& q = launch(1.5, 3.5, 0.5, 0, 1e5, -1e5);
  fly(q, 1e-13);
  EXPECT_LT(q.ky, 0.0);
  EXPECT_GT(q.kz, 0.0);
}

TEST(FreeFlight, GeometryTable) { outside_and_inside_a_walk(GeometryTable); }

void ExitsAtBothEndsCountByOrigin() {
  struct Case {
    const char* what;
    double x, vx;
    int32_t origin;
    int32_t nd1, nd4, ne1l1, ne1l4, ne4l1, ne4l4;
  } cases[] = {
      {"drain particle out at x-max", 3.5, 1e5, 2, 4, 5, 1, 0, 0, 0},
      {"drain particle out at x-min", 0.5, -1e5, 2, 4, 5, 0, 1, 0, 0},
      {"source particle out at x-max", 3.5, 1e5, 1, 5, 4, 0, 0, 1, 0},
      {"source particle out at x-min", 0.5, -1e5, 1, 5, 4, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flight_world(4);
    particula& stay = launch(1.5, 1.5, 1.5, 0, 0, 0);
    particula& p = launch(c.x, 1.5, 1.5, c.vx, 0, 0, c.origin);
    const int32_t s = slot_of(p);
    ASSERT_EQ(antisimetria.nactives, 2);
    fly(p, 1e-13);
    EXPECT_NE(p.estat, 1);
    EXPECT_EQ(varsimul_clasica2.slot_lliure, s);  // the slot went back to the head of the free chain
    EXPECT_EQ(antisimetria.nactives, 1);
    EXPECT_EQ(antisimetria.llista_par(1), slot_of(stay));
    const auto& b = blank;
    EXPECT_EQ(b.nd1, c.nd1);
    EXPECT_EQ(b.nd4, c.nd4);
    EXPECT_EQ(b.ne1l1, c.ne1l1);
    EXPECT_EQ(b.ne1l4, c.ne1l4);
    EXPECT_EQ(b.ne4l1, c.ne4l1);
    EXPECT_EQ(b.ne4l4, c.ne4l4);
    EXPECT_EQ(b.nperdudes, 0);
  }
}

TEST(FreeFlight, ExitsAtBothEndsCountByOrigin) { outside_and_inside_a_walk(ExitsAtBothEndsCountByOrigin); }

// What a move leaves in the cells: each cell the charge of the time spent in
// it (a segment ending at a wall is credited to the cell it leaves), and the
// Ramo and contact currents q pes dx / L of the particle's whole displacement
// dx, the thousandth of a cell it is set past (or back from) the wall
// included. A device of no length keeps no current.
void AMoveCreditsEachCellItsTimeAndTheCurrents() {
  constexpr double kPast = double(0.001f);  // how far past a wall a particle is set [cells]
  struct Case {
    const char* what;
    bool wall_at_x2;  // cell (2, 1, 1) holds no electrons: reflected
    bool per_electron;
    bool no_length;
    double cell1, cell2;  // expected charge, in units of pes * budget / tp
    double moved;         // expected displacement [cells]: the Ramo current is q pes moved / (dtscho ic L)
  } cases[] = {
      {"crosses +x: half in each cell", false, false, false, 0.5, 0.5, 1.0 + kPast},
      {"reflected: all in the first cell, back a thousandth", true, false, false, 1.0, 0.0, -kPast},
      {"per-electron potentials: its own set as well", false, true, false, 0.5, 0.5, 1.0 + kPast},
      {"a device of no length", false, false, true, 0.5, 0.5, 1.0 + kPast},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flight_world(4);
    if (c.wall_at_x2) parameters.tpv(2, 1, 1) = 2;
    flags.flag_potencial_electro = c.per_electron ? 1 : 0;
    auto& res = definicionsdeldispositiu2.reservoir;
    res(2).tipus_condicio = 1;  // the drain is a circuit: the contact current is kept too
    if (c.no_length) res(2).xmax = res(1).xmin;
    particula& p = launch(1.5, 1.5, 1.5, 1e5, 0, 0);
    const int32_t ip = slot_of(p);
    p.pes = 0.5;
    calc_vel_accel(ip);
    const double v = p.vx;
    // Half a cell to the wall at x = 2, then as long again.
    const double budget = 2.0 * (parameters.cxp(2) - p.x) / v;
    const double x0 = p.x;
    fly(p, budget);
    ASSERT_EQ(p.estat, 1);
    EXPECT_NEAR(cells(p.x - x0), c.moved, 1e-12);
    const double tp = contact.dtscho * malles.npassos_dt;
    const double q = p.pes * budget / tp;
    auto& ne = xarxa1.nelectrons;
    for (int32_t set : {0, ip}) {
      SCOPED_TRACE(set);
      const double f = set == 0 || c.per_electron ? 1.0 : 0.0;
      EXPECT_NEAR(ne(set, 1, 1, 1), f * c.cell1 * q, 1e-12 * q);
      EXPECT_NEAR(ne(set, 2, 1, 1), f * c.cell2 * q, 1e-12 * q);
      EXPECT_EQ(contact2.activatres(set), static_cast<int32_t>(f));
    }
    const double len = res(2).xmax - res(1).xmin;
    const double dx = c.moved * g_cell;
    const double i_ramo =
        c.no_length ? 0.0 : q_e * p.pes * dx / (contact.dtscho * flags_grafiques.int_corrent1overl) / len;
    const double i_contact = c.no_length ? 0.0 : q_e * p.pes * dx / tp / len;
    const double scale = q_e * v * p.pes * budget / tp / 2e-7;
    EXPECT_NEAR(varcorrent3.corrent_ramo1d, i_ramo, 1e-12 * scale);
    EXPECT_NEAR(varcorrent3.corrent_contacte, i_contact, 1e-12 * scale);
    EXPECT_TRUE(std::isfinite(varcorrent3.corrent_ramo1d));
  }
}

TEST(FreeFlight, AMoveCreditsEachCellItsTimeAndTheCurrents) { outside_and_inside_a_walk(AMoveCreditsEachCellItsTimeAndTheCurrents); }

// Also inside a stretch whose removals defer the list's rebuild, as the
// driver's particle walk has them: the monitor must not pass to a particle
// that has already left, nor to a stale first entry.
TEST(FreeFlight, MonitorPassesToTheFirstListedParticle) {
  const struct {
    bool deferred;
    int32_t scheduled;
  } cases[] = {{false, 0}, {false, 1}, {true, 0}, {true, 1}};
  for (const auto& [deferred, scheduled] : cases) {
    SCOPED_TRACE(testing::Message() << "deferred " << deferred << ", scheduled " << scheduled);
    flight_world(4);
    flags.flag_injeccio_discreta = scheduled;
    particula& a = launch(3.5, 1.5, 1.5, 1e5, 0, 0);
    particula& b = launch(3.5, 1.5, 1.5, 1e5, 0, 0);
    std::optional<LlistaDiferida> removals;
    if (deferred) removals.emplace();
    varsimul_clasica2.par_monitor = slot_of(a);
    fly(a, 1e-13);
    EXPECT_EQ(varsimul_clasica2.par_monitor, scheduled == 0 ? slot_of(b) : -1);
    varsimul_clasica2.par_monitor = slot_of(b);
    fly(b, 1e-13);
    EXPECT_EQ(varsimul_clasica2.par_monitor, -1);  // nobody left
  }
}

TEST(FreeFlight, LostPacketsAndOwnClock) {
  flight_world(4);
  particula& p = launch(1.5, 1.5, 1.5, 1e5, 0, 0);
  p.perdues = 11;
  p.vores = 3;
  ::testing::internal::CaptureStdout();
  fly(p, 1e-13);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("OUT"), std::string::npos) << out;
  EXPECT_NE(p.estat, 1);
  EXPECT_EQ(blank.nperdudes, 1);
  EXPECT_EQ(blank.nd1, 4);
  EXPECT_EQ(p.x, 1.5 * g_cell);  // removed before any flight

  // Past its own-clock limit a particle is removed at its next wall.
  particula& q = launch(1.5, 1.5, 1.5, 1e5, 0, 0);
  q.temps = 2e-12;
  q.temps_final = 1e-12;
  fly(q, 1e-13);
  EXPECT_NE(q.estat, 1);
  EXPECT_EQ(blank.nperdudes, 2);
  EXPECT_NEAR(cells(q.x), 1.5, 1e-12);  // the position is not moved on removal
}

TEST(FreeFlight, UnknownCellKindStops) {
  flight_world(4);
  definicionsdeldispositiu1.volum(2).flagelectrons = 3;
  parameters.tpv(2, 1, 1) = 2;
  particula& p = launch(1.5, 1.5, 1.5, 1e5, 0, 0);
  ::testing::internal::CaptureStdout();
  int status = 0;
  try {
    fly(p, 1e-13);
  } catch (const EngineStop& e) {
    status = e.status;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, kExitError);
  EXPECT_NE(out.find("KESTRAN RUN ERROR [] INCORRECT CHANGE OF CELL"), std::string::npos) << out;
}

// The words of a text with single blanks between them, and blanks at both ends.
std::string words(const std::string& s) {
  std::string out = " ";
  for (std::size_t i = 0; i < s.size();) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) out += s.substr(i, j - i) + " ";
    i = j;
  }
  return out;
}

// A flight that could not end (a particle not finite, or one whose flights
// no longer shorten its budget) stops the run naming the particle, its
// valley, its cell and its material; without the guard each case spun for
// ever or left a position that is not a number.
void AFlightThatCannotEndStopsNamingTheParticle() {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double y, vx, vy, budget;
    double ky;              // replaces the wave vector along y when not 0
    const char* fault;      // what the stop says of the flight
    const char* cell;       // the cell it names (nullptr: wherever it was stopped)
    const char* material;   // the material it names, number and name
  } cases[] = {
      {"crosses into a material whose valley has no masses", 1.5, 1e5, 0, 1e-13, 0,
       "HOLDS A NUMBER THAT IS NOT FINITE:", nullptr, "MATERIAL 2 HALF_OFF"},
      {"a position that is not a number", kNaN, 0, 1e3, 1e-13, 0, "HOLDS A NUMBER THAT IS NOT FINITE:",
       "CELL 1 1 1", "MATERIAL 1 ALL_ON"},
      {"an infinite wave vector", 1.5, 0, 0, 1e-13, std::numeric_limits<double>::infinity(),
       "HOLDS A NUMBER THAT IS NOT FINITE:", nullptr, "MATERIAL 1 ALL_ON"},
      {"a budget that is not a number", 1.5, 1e3, 0, kNaN, 0, "HOLDS A NUMBER THAT IS NOT FINITE:", "CELL 1 1 1",
       "MATERIAL 1 ALL_ON"},
      // Bouncing between the mesh's y walls: no flight shortens it.
      {"an infinite budget", 1.5, 0, 1e5, std::numeric_limits<double>::infinity(), 0,
       "HOLDS A NUMBER THAT IS NOT FINITE:", nullptr, "MATERIAL 1 ALL_ON"},
      // 1e-38 s a cell: no flight shortens a budget of 1e-13 s.
      {"bounces between the mesh's y walls without headway", 1.5, 0, 9e29, 1e-13, 0, "MAKES NO PROGRESS IN TIME:",
       nullptr, "MATERIAL 1 ALL_ON"},
      // 1e-26 s a cell shortens the budget every flight, by 1e-13 of it:
      // 1e13 flights to the end of the step.
      {"bounces between the y walls with next to no headway", 1.5, 0, 9e17, 1e-13, 0, "MAKES NO PROGRESS IN TIME:",
       nullptr, "MATERIAL 1 ALL_ON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flight_world(4);
    // Material 2, in the cells from x = 2 on, has valley 1 off: no masses.
    auto& mate = definicionsdeldispositiu1.mate;
    const mate_rec all_on = mate(1);
    ASSERT_EQ(mate.allocate(0, 2), 0);
    mate(1) = mate(2) = all_on;
    mate(2).mass_x(1) = mate(2).mass_y(1) = mate(2).mass_z(1) = 0.0;
    malles.nmat = 2;
    volum.set_nom(101, "ALL_ON");
    volum.set_nom(102, "HALF_OFF");
    definicionsdeldispositiu1.volum(2).material = 2;
    definicionsdeldispositiu1.volum(2).flagelectrons = 1;
    for (int32_t i = 2; i <= kN; ++i)
      for (int32_t j = 0; j <= kN; ++j)
        for (int32_t k = 0; k <= kN; ++k) parameters.tpv(i, j, k) = 2;
    particula& p = launch(1.5, 1.5, 1.5, c.vx, c.vy, 0);
    p.y = c.y * g_cell;
    if (c.ky != 0) p.ky = c.ky;
    const int32_t ip = slot_of(p);
    const test::Stopped s = test::stop_seen([&] { fly(p, c.budget); });
    ASSERT_TRUE(s.stopped) << c.what;
    const std::string w = words(s.text);
    EXPECT_EQ(w.rfind(" KESTRAN RUN ERROR [] THE FLIGHT OF PARTICLE " + std::to_string(ip) + " " + c.fault + " ", 0), 0u)
        << s.text;
    EXPECT_NE(w.find(" VALLEY 1 "), std::string::npos) << s.text;
    if (c.cell != nullptr) {
      EXPECT_NE(w.find(std::string(" ") + c.cell + " "), std::string::npos) << s.text;
    }
    EXPECT_NE(w.find(std::string(" ") + c.material + " "), std::string::npos) << s.text;
    EXPECT_NE(s.printed.find("KESTRAN RUN ERROR [] THE FLIGHT OF PARTICLE"), std::string::npos) << s.printed;
  }
}
TEST(FreeFlight, AFlightThatCannotEndStopsNamingTheParticle) {
  outside_and_inside_a_walk(AFlightThatCannotEndStopsNamingTheParticle);
}

// A uniform field along x and y, the potential shifted by v0.
void field_everywhere(double ex, double ey, double v0 = 0.0) {
  for (int32_t i = 0; i <= kN + 1; ++i)
    for (int32_t j = 0; j <= kN + 1; ++j)
      for (int32_t k = 0; k <= kN + 1; ++k) xarxa1.volt(0, i, j, k) = v0 - (ex * i + ey * j) * g_cell;
}

void BallisticFlightFollowsTheAnalyticTrajectory() {
  const double ex = -2e6, ey = 1e5;  // V/m
  struct Case {
    const char* what;
    double vx0, budget;
    int32_t crossings;
  } cases[] = {{"inside one cell", 1e4, 2e-14, 0}, {"across two walls", 1.5e5, 1.2e-13, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flight_world(4);
    field_everywhere(ex, ey);
    particula& p = launch(0.3, 1.5, 1.5, c.vx0, 0, 0);
    const double x0 = p.x, y0 = p.y, kx0 = p.kx;
    fly(p, c.budget);
    const double t = c.budget;
    const double ax = -q_e * ex / (kMl * m0), ay = -q_e * ey / (kMt * m0);
    EXPECT_NEAR(p.kx, kx0 - q_e * ex * t / hbar, 1e-12 * std::fabs(p.kx));
    EXPECT_NEAR(p.ky, -q_e * ey * t / hbar, 1e-12 * std::fabs(p.ky));
    EXPECT_EQ(p.kz, 0.0);
    // Each crossing places the particle a thousandth of a cell past the wall;
    // in a uniform field it then runs the same curve shifted by that much.
    const double xe = x0 + c.vx0 * t + ax * t * t / 2 + c.crossings * double(0.001f) * g_cell;
    EXPECT_NEAR(p.x, xe, 1e-9 * g_cell);
    EXPECT_NEAR(p.y, y0 + ay * t * t / 2, 1e-9 * g_cell);
    EXPECT_EQ(p.ix, static_cast<int32_t>(std::floor(cells(xe))));
    EXPECT_NEAR(p.energia, hbar * hbar / 2 * (p.kx * p.kx / (kMl * m0) + p.ky * p.ky / (kMt * m0)) / q_e,
                1e-12 * p.energia);
  }
}

TEST(FreeFlight, BallisticFlightFollowsTheAnalyticTrajectory) { outside_and_inside_a_walk(BallisticFlightFollowsTheAnalyticTrajectory); }

// The field alone carries an electron into a wall it is not heading for
// within the flight: at rest a tenth of a cell from the upper wall along y or
// z, or moving away from it and turned back. It crosses into cell 2 and flies
// on under the same field, a thousandth of a cell past the wall.
void FieldAloneCarriesAnElectronIntoAWall() {
  const double t = 1e-13, e = -1e6;  // V/m: a push towards +y or +z
  struct Case {
    const char* what;
    int axis;   // 1 y, 2 z
    double v0;  // m/s along that axis
  } cases[] = {{"at rest along y", 1, 0.0}, {"at rest along z", 2, 0.0}, {"turned back along y", 1, -2e4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flight_world(4);
    // The budget is within ten time steps, as in a run's Poisson step: the
    // flight is not cut short by the rule for electrons at rest along x.
    contact.dtscho = 1e-13;
    test::uniform_field(0, 0.0, c.axis == 1 ? e : 0.0, c.axis == 2 ? e : 0.0);
    // Slowly along x: no wall within reach there.
    particula& p = launch(1.5, c.axis == 1 ? 1.9 : 1.5, c.axis == 2 ? 1.9 : 1.5, 1e3, c.axis == 1 ? c.v0 : 0.0,
                          c.axis == 2 ? c.v0 : 0.0);
    const double q0 = c.axis == 1 ? p.y : p.z, k0 = c.axis == 1 ? p.ky : p.kz;
    fly(p, t);
    const double a = -q_e * e / (kMt * m0);
    const double qe = q0 + c.v0 * t + a * t * t / 2 + double(0.001f) * g_cell;
    ASSERT_LT(cells(qe), 3.0);
    EXPECT_EQ(c.axis == 1 ? p.iy : p.iz, 2);
    EXPECT_EQ(c.axis == 1 ? p.iz : p.iy, 1);
    EXPECT_EQ(p.ix, 1);
    EXPECT_NEAR(c.axis == 1 ? p.y : p.z, qe, 1e-9 * g_cell);
    EXPECT_NEAR(c.axis == 1 ? p.ky : p.kz, k0 - q_e * e * t / hbar, 1e-12 * std::fabs(q_e * e * t / hbar));
    EXPECT_NEAR(p.x, 1.5 * g_cell + 1e3 * t, 1e-9 * g_cell);
  }
}

TEST(FreeFlight, FieldAloneCarriesAnElectronIntoAWall) { outside_and_inside_a_walk(FieldAloneCarriesAnElectronIntoAWall); }

// In band -1 the velocity and the acceleration are reversed and the energy is
// negative; a confined axis neither moves nor changes its wave vector, nor
// adds to the energy.
void ConfinedAxisAndLowerBandFlyAsTheirBandSays() {
  const double ex = -2e6, ey = 1e6, t = 1e-13;  // V/m, s
  struct Case {
    int32_t band, confy;
  } cases[] = {{1, 1}, {-1, 1}, {1, 0}, {-1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("band " + std::to_string(c.band) + ", confy " + std::to_string(c.confy));
    flight_world(4, 1e-6);  // no wall within reach
    materials.confy = c.confy;
    field_everywhere(ex, ey);
    particula& p = launch(1.5, 1.5, 1.5, 1e4, 2e3, 0);
    p.banda = c.band;
    const double x0 = p.x, y0 = p.y, kx0 = p.kx, ky0 = p.ky;
    fly(p, t);
    const double s = c.band, cy = c.confy, mx = kMl * m0, my = kMt * m0;
    const double kx = kx0 - q_e * ex * t / hbar, ky = ky0 - cy * q_e * ey * t / hbar;
    EXPECT_NEAR(p.kx, kx, 1e-12 * std::fabs(kx));
    EXPECT_NEAR(p.ky, ky, 1e-12 * std::fabs(ky));
    EXPECT_NEAR(p.x, x0 + s * (hbar * kx0 / mx * t - q_e * ex / mx * t * t / 2), 1e-9 * g_cell);
    EXPECT_NEAR(p.y, y0 + cy * s * (hbar * ky0 / my * t - q_e * ey / my * t * t / 2), 1e-9 * g_cell);
    const double e = s * hbar * hbar / (2.0 * q_e) * (kx * kx / mx + cy * ky * ky / my);
    EXPECT_NEAR(p.energia, e, 1e-12 * std::fabs(e));
  }
}

TEST(FreeFlight, ConfinedAxisAndLowerBandFlyAsTheirBandSays) {
  outside_and_inside_a_walk(ConfinedAxisAndLowerBandFlyAsTheirBandSays);
}

// In a field so weak that the acceleration is just above the quadratic rule's
// threshold, a flight that ends a hair before a wall must still meet that wall
// on the next one: the root near zero is a tiny difference of two large
// numbers (v/a is ~10 s here) and was lost, holding the electron at the wall
// for ever.
void WeakFieldElectronStillCrossesWalls() {
  for (double ax : {1.5e3, 1e4, 1e5}) {
    SCOPED_TRACE(ax);
    flight_world(4);
    field_everywhere(-ax * kMl * m0 / q_e, 0.0);  // a = -q E / m along x
    particula& p = launch(0.3, 1.5, 1.5, 1e5, 0, 0);
    // 1 fs steps: 1e-10 m each, so steps end within a step of every wall.
    for (int n = 0; n < 200; ++n) fly(p, 1e-15);
    const double t = 200 * 1e-15;
    const double xe = 0.3 * g_cell + 1e5 * t + ax * t * t / 2;  // 2.3 cells, plus the insets
    EXPECT_EQ(p.ix, 2);
    EXPECT_NEAR(p.x, xe, 0.01 * g_cell);
  }
}

TEST(FreeFlight, WeakFieldElectronStillCrossesWalls) { outside_and_inside_a_walk(WeakFieldElectronStillCrossesWalls); }

// A material with linear bands: E = hbar |(vx kx, vy ky, vz kz)| / q and the
// group velocity v_i = v_i^2 k_i / |(v k)|, whatever the field; the field moves
// k by -q E t / hbar as in any band.
void LinearBandElectronFliesAtItsBandsSpeed() {
  for (double ex : {0.0, -2e6}) {
    SCOPED_TRACE(ex);
    flight_world(4, 1e-6);  // no wall within reach
    definicionsdeldispositiu1.mate(1).dispersion = 2;
    field_everywhere(ex, 0.0);
    particula& p = launch(1.5, 1.5, 1.5, 0, 0, 0);
    p.kx = 3e8, p.ky = -1e8;
    const double kk0 = std::hypot(test::kVx * p.kx, test::kVy * p.ky);
    const double vx = test::kVx * test::kVx * p.kx / kk0, vy = test::kVy * test::kVy * p.ky / kk0;
    const double x0 = p.x, y0 = p.y, kx0 = p.kx, ky0 = p.ky;
    const double t = 1e-13;
    fly(p, t);
    ASSERT_EQ(p.ix, 1);
    EXPECT_NEAR(p.kx, kx0 - q_e * ex * t / hbar, 1e-12 * std::fabs(kx0));
    EXPECT_EQ(p.ky, ky0);
    EXPECT_NEAR(p.energia, hbar * std::hypot(test::kVx * p.kx, test::kVy * p.ky) / q_e, 1e-12 * p.energia);
    if (ex == 0.0) {
      EXPECT_NEAR(p.x, x0 + vx * t, 1e-12 * g_cell);
      EXPECT_NEAR(p.y, y0 + vy * t, 1e-12 * g_cell);
    }
  }
}

TEST(FreeFlight, LinearBandElectronFliesAtItsBandsSpeed) { outside_and_inside_a_walk(LinearBandElectronFliesAtItsBandsSpeed); }

// Scattering tables for material 1: a constant free-flight time 1 / gamma on
// every point and slot 1 (code 41, elastic, one step) up to cumulative p1;
// above p1 self-scattering.
void constant_tables(double gamma, double p1, int32_t points = 20, double de = 1e-3) {
  materials.nenergies = points;
  contact.de_scatt = de;
  const long n = kN;
  auto& pr = probabilitat;
  ASSERT_EQ(pr.pr.allocate(1, 10, 1, 1, 1, points), 0);
  ASSERT_EQ(pr.prt.allocate(1, 1, 1, points), 0);
  ASSERT_EQ(pr.nms.allocate(1, 1, 1, 10), 0);
  ASSERT_EQ(pr.nms_klein.allocate(1, 1, 1, 2), 0);
  ASSERT_EQ(parameters.energia_ref.allocate(0, n, 0, n, 0, n), 0);
  ASSERT_EQ(power.scatt_counter.allocate(0, n, 0, n, 0, n), 0);
  ASSERT_EQ(power.potenciascatt.allocate(0, n, 0, n, 0, n), 0);
  for (int32_t e = 1; e <= points; ++e) {
    pr.prt(1, e) = 1.0 / gamma;
    for (int32_t k = 1; k <= 10; ++k) pr.pr(k, 1, e) = p1;
  }
  mate_rec& m = definicionsdeldispositiu1.mate(1);
  m.slot_on(1) = 1;
  m.slot_code(1) = 41;
  m.slot_index(1) = 1;
  m.slot_steps(1) = 1;
  m.slot_energy(1) = 0.0;
  definicionsdeldispositiu1.volum(1).flag_dispersio = 1;
  flags.flag_scattering = 1;
}

void ScriptedDrawOrder() {
  const double gamma = 1e14, budget = 1e-13;
  const float r_flight = 0.7f;  // t_s = -ln(0.7) / gamma = 3.57e-15 s
  const double ts = -double(std::log(r_flight)) / gamma;
  struct Case {
    const char* what;
    std::vector<float> draws;
    int32_t events;
    bool high_potential, open_event, over_energy;
  } cases[] = {
      // flight time, mechanism, cos theta, phi; then the next flight time runs past the budget
      {"an event: time, mechanism, two angles, next time", {r_flight, 0.3f, 0.2f, 0.9f, 1e-7f}, 1, false, false, false},
      {"self-scattering draws the mechanism only", {r_flight, 0.8f, 1e-7f}, 0, false, false, false},
      // A classical electron's point is its kinetic energy's: a potential
      // and a reference half a volt above it change nothing.
      {"a high potential and reference: the same event", {r_flight, 0.3f, 0.2f, 0.9f, 1e-7f}, 1, true, false, false},
      {"an open event goes on without a time draw", {0.2f, 0.9f}, 1, false, true, false},
      {"over the top: three factors after the flight", {1e-7f, 0.4f, 0.6f, 0.8f}, 0, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flight_world(4, 1e-6);  // no wall within reach
    constant_tables(gamma, 0.5);
    particula& p = launch(1.5, 1.5, 1.5, 1e5, 2e4, -3e4);
    const double kx0 = p.kx, ky0 = p.ky, kz0 = p.kz, x0 = p.x;
    calcenergcin(slot_of(p), 1);
    const double e0 = p.energia;
    if (c.high_potential) {
      field_everywhere(0.0, 0.0, e0 + 0.5);
      parameters.energia_ref(1, 1, 1) = e0 + 0.5;
    }
    if (c.open_event) {
      p.pas_event = 1;
      p.mecanisme = 41;
      p.param_disp = 1;
    }
    if (c.over_energy) contact.emax_scatt = e0;  // exactly at the limit: slowed down
    Script s(c.draws);
    fly(p, budget);
    EXPECT_EQ(s.used, static_cast<int>(c.draws.size()));
    EXPECT_EQ(probabilitat.nms(1, 1), c.events);
    EXPECT_EQ(p.pas_event, 0);
    EXPECT_EQ(varsimul_clasica3.temps_restant, 0.0);
    if (c.events == 1) {
      // Elastic: the same energy, direction from the two angles on the valley's ellipsoid.
      const double cos_t = 1.0 - 2.0 * double(0.2f), phi = two_pi * double(0.9f);
      const double sin_t = std::sqrt(1.0 - cos_t * cos_t);
      const double kk = std::sqrt(2.0 * e0 * m0 * q_e / (hbar * hbar));
      EXPECT_NEAR(p.kx, kk * sin_t * std::cos(phi) * std::sqrt(kMl), 1e-9 * kk);
      EXPECT_NEAR(p.ky, kk * sin_t * std::sin(phi) * std::sqrt(kMt), 1e-9 * kk);
      EXPECT_NEAR(p.kz, kk * cos_t * std::sqrt(kMt), 1e-9 * kk);
      EXPECT_NEAR(p.energia, e0, 1e-9 * e0);
      if (!c.open_event) {
        // Straight at 1e5 m/s until the event, then with the new velocity.
        const double vx1 = hbar * p.kx / (kMl * m0);
        EXPECT_NEAR(p.x, x0 + 1e5 * ts + vx1 * (budget - ts), 1e-6 * 1e5 * budget);
      }
    } else if (c.over_energy) {
      EXPECT_EQ(blank.nemax, 1);
      EXPECT_DOUBLE_EQ(p.kx, double(0.4f) * kx0 / 2);
      EXPECT_DOUBLE_EQ(p.ky, double(0.6f) * ky0 / 2);
      EXPECT_DOUBLE_EQ(p.kz, double(0.8f) * kz0 / 2);
    } else {
      EXPECT_EQ(p.kx, kx0);
      EXPECT_NEAR(p.x, x0 + 1e5 * budget, 1e-9 * 1e5 * budget);
    }
  }
}

TEST(FreeFlight, ScriptedDrawOrder) { outside_and_inside_a_walk(ScriptedDrawOrder); }

// An electron at rest along x ends a flight every 10 time steps even far from
// any wall: each flight draws its time, so a budget of 2.5 such spans takes
// three draws (the drawn times run past the budget).
void AtRestAlongXEachFlightEndsAfterTenSteps() {
  flight_world(4, 1e-6);  // no wall within reach
  constant_tables(1e14, 0.5);
  particula& p = launch(1.5, 1.5, 1.5, 0, 2e4, 0);
  const double y0 = p.y, span = 10.0 * contact.dtscho;
  Script s({1e-7f, 1e-7f, 1e-7f, 1e-7f});
  fly(p, 2.5 * span);
  EXPECT_EQ(s.used, 3);
  EXPECT_EQ(probabilitat.nms(1, 1), 0);
  EXPECT_NEAR(p.y, y0 + 2e4 * 2.5 * span, 1e-9 * 2e4 * span);
}

TEST(FreeFlight, AtRestAlongXEachFlightEndsAfterTenSteps) {
  outside_and_inside_a_walk(AtRestAlongXEachFlightEndsAfterTenSteps);
}

// Moves the particles of slots 1..slots still active, `n` steps of `budget`
// each, every step one particle walk when `walk` is set (as in the driver's
// Poisson step); the state after every move.
std::vector<double> steps(int32_t n, int32_t slots, double budget, bool walk) {
  std::vector<double> state;
  for (int32_t step = 0; step < n; ++step) {
    std::optional<ParticleWalk> w;
    if (walk) w.emplace();
    for (int32_t s = 1; s <= slots; ++s) {
      particula& p = definicionsdeldispositiu2.pb(s);
      if (p.estat != 1) continue;
      fly(p, budget);
      state.insert(state.end(), {p.x, p.y, p.z, p.kx, p.ky, p.kz, double(p.ix), double(p.iy), double(p.iz)});
    }
  }
  return state;
}

// A seeded run of a few electrons over several budgets: flights through
// walls, events and a field in cells 0-2, ballistic flights in the cells
// x = 3 (a volume with electrons and no scattering), exits at both ends. The
// state after every call, then the event count. With `walk`, each step's
// moves are one particle walk, as in the driver's Poisson step.
std::vector<double> seeded_run(bool walk = false) {
  flight_world(7);
  constant_tables(3e14, 0.7);
  field_everywhere(-3e6, 1e6);
  auto& d1 = definicionsdeldispositiu1;
  d1.volum(2).flagelectrons = 1;
  d1.volum(2).flag_dispersio = 0;
  for (int32_t j = 0; j <= kN; ++j)
    for (int32_t k = 0; k <= kN; ++k) parameters.tpv(kN, j, k) = 2;
  random_generator() = Kiss32();
  for (int32_t i = 0; i < 4; ++i) launch(1.5, 1.5, 1.5, 2e5 * (i - 1.5), 1e5, -5e4 * i);
  // Two ballistic electrons: one leaves at x-max, one flies into the scattering cells.
  launch(3.5, 1.5, 1.5, 3e5, -1e5, 0);
  launch(3.5, 2.5, 0.5, -3e5, 0, 2e4);
  std::vector<double> state = steps(50, 6, 1e-14, walk);
  state.push_back(probabilitat.nms(1, 1));
  return state;
}

// The same seed gives the same run, bit for bit.
TEST(FreeFlight, SeededRunIsReproducible) {
  const std::vector<double> a = seeded_run(), b = seeded_run();
  ASSERT_EQ(a.size(), b.size());
  EXPECT_GT(a.back(), 10.0);  // events happened
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
  const auto& bl = blank;
  EXPECT_GT(bl.ne1l1, 0);  // and an electron left
}

// The seeded run gives the same bits in every build: with the bounds checks
// and sanitizers at -O1 and in Release at -O3 (no hidden out-of-range read,
// no result that hangs on the optimisation level). The digest is that of
// this run's state; a deliberate change of the flight's arithmetic or draw
// order changes it, and then it is measured again in both builds.
// Moved inside particle walks, the run is the same bits.
TEST(FreeFlight, SeededRunIsTheSameInEveryBuild) {
  for (bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "inside particle walks" : "outside particle walks");
    const std::vector<double> a = seeded_run(walk);
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the bytes of the state
    for (double d : a) {
      unsigned char b[sizeof d];
      std::memcpy(b, &d, sizeof d);
      for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
    }
    EXPECT_EQ(h, 0x3194b597e7235626ull) << std::hex << "digest 0x" << h << " over " << std::dec << a.size()
                                        << " values";
  }
}

// The Ramo current summed over a run is q pes / L times the distance the
// electrons moved along x (x where a move ends, or the end of the device it
// left by, less where it began), however their velocity changed on the way:
// in a field, with scattering events or without, through walls, out of
// either end and with a weight other than 1. Each step's moves are one
// particle walk or none.
void RamoCurrentIsTheDistanceMoved() {
  for (bool scatter : {false, true}) {
    SCOPED_TRACE(scatter ? "with scattering" : "ballistic");
    flight_world(7);
    if (scatter) constant_tables(3e14, 0.7);
    field_everywhere(-3e6, 1e6);
    definicionsdeldispositiu2.reservoir(2).tipus_condicio = 1;  // the contact current is kept too
    random_generator() = Kiss32();
    for (int32_t i = 0; i < 4; ++i) launch(1.5, 1.5 + 0.3 * i, 1.5, 2e5 * (i - 1.5), 1e5, -5e4 * i);
    launch(3.5, 1.5, 1.5, 3e5, -1e5, 0);
    launch(0.5, 2.5, 0.5, -3e5, 0, 2e4);
    for (int32_t s = 1; s <= 6; ++s) definicionsdeldispositiu2.pb(s).pes = 0.5 + 0.25 * s;
    const double lo = parameters.cxp(0), hi = parameters.cxp(kN + 1);
    long double moved = 0, path = 0;  // sum of pes dx and of pes |dx| [m]
    int32_t exits = 0;
    for (int32_t step = 0; step < 40; ++step)
      for (int32_t s = 1; s <= 6; ++s) {
        particula& p = definicionsdeldispositiu2.pb(s);
        if (p.estat != 1) continue;
        const double x0 = p.x, pes = p.pes;
        const int32_t at_xmax = blank.ne1l1 + blank.ne4l1, at_xmin = blank.ne1l4 + blank.ne4l4;
        fly(p, 1e-14);
        double x1 = p.x;
        if (blank.ne1l1 + blank.ne4l1 > at_xmax) x1 = hi, ++exits;
        else if (blank.ne1l4 + blank.ne4l4 > at_xmin) x1 = lo, ++exits;
        else ASSERT_EQ(p.estat, 1);
        moved += pes * (x1 - x0);
        path += pes * std::fabs(x1 - x0);
      }
    EXPECT_GE(exits, 1);
    if (scatter) {
      EXPECT_GT(probabilitat.nms(1, 1), 10);
    }
    const auto& res = definicionsdeldispositiu2.reservoir;
    const double len = res(2).xmax - res(1).xmin;
    const double ic = contact.dtscho * flags_grafiques.int_corrent1overl;
    const double tp = contact.dtscho * malles.npassos_dt;
    const long double from_ramo = (long double)varcorrent3.corrent_ramo1d * ic * len / q_e;
    const long double from_contact = (long double)varcorrent3.corrent_contacte * tp * len / q_e;
    ASSERT_GT(path, 0.0L);
    EXPECT_NEAR(static_cast<double>((from_ramo - moved) / path), 0.0, 1e-12);
    EXPECT_NEAR(static_cast<double>((from_contact - moved) / path), 0.0, 1e-12);
  }
}

TEST(FreeFlight, RamoCurrentIsTheDistanceMoved) { outside_and_inside_a_walk(RamoCurrentIsTheDistanceMoved); }

// A free flight in a field changes kx linearly in time: the k histogram
// counts it at its time-mean kx, the mean of its two ends. An electron taken
// from 2 to 4 bins over the step sits in bin 3, not in bin 4 where the step
// leaves it.
void KHistogramTakesTheFlightsMeanKx() {
  constexpr double kDk = 1e8;
  constexpr int32_t kBins = 10;
  flight_world(3, 1e-6);
  flags_grafiques.flag_distribucio = 1;
  flags.nkdist_min = flags.nkdist_max = kBins;
  extres_superposicio.dk_distribucio = kDk;
  auto& h = particulesclasicques1.distrib_kx;
  ASSERT_EQ(h.allocate(-kBins, kBins, 0, kN), 0);
  const double tp = contact.dtscho * malles.npassos_dt;
  ASSERT_GT(tp, 0.0);
  field_everywhere(-hbar * 2 * kDk / (q_e * tp), 0.0);
  particula& p = launch(1.5, 1.5, 1.5, 0, 0, 0);
  p.kx = 2 * kDk;
  calcenergcin(slot_of(p), 1);
  {
    const KHistogramStep step;
    fly(p, tp);
  }
  EXPECT_NEAR(p.kx, 4 * kDk, 1e-6 * kDk);
  EXPECT_EQ(p.ix, 1);
  for (int32_t b = -kBins; b <= kBins; ++b) EXPECT_NEAR(h(b, 1), b == 3 ? 1.0 : 0.0, 1e-9) << b;
}

TEST(FreeFlight, KHistogramTakesTheFlightsMeanKx) { outside_and_inside_a_walk(KHistogramTakesTheFlightsMeanKx); }

// A walk's tables belong to its Poisson step: the next walk flies in the
// potential solved since, the particle's valley and cell as they are now.
// Two steps in a field, the field changed between them (and reversed for a
// second electron's material), against the same run outside walks.
TEST(FreeFlight, EachWalkSeesThePotentialOfItsStep) {
  auto run = [](bool walk) {
    flight_world(4, 1e-6);
    std::vector<double> state;
    field_everywhere(-2e6, 1e5);
    particula& a = launch(1.5, 1.5, 1.5, 1e4, 0, 0);
    particula& b = launch(2.5, 2.5, 1.5, -1e4, 2e3, 0);
    for (int32_t step = 0; step < 4; ++step) {
      if (step == 2) {
        field_everywhere(3e6, -4e5);  // the Poisson solve between the steps
        b.vall = 2;                   // another valley, with masses of its own
        definicionsdeldispositiu1.mate(1).mass_x(2) = 0.5 * kMl * m0;
      }
      std::optional<ParticleWalk> w;
      if (walk) w.emplace();
      for (particula* p : {&a, &b}) {
        fly(*p, 1e-13);
        state.insert(state.end(), {p->x, p->y, p->z, p->kx, p->ky, p->kz, p->energia});
      }
    }
    return state;
  };
  const std::vector<double> outside = run(false), inside = run(true);
  ASSERT_EQ(outside.size(), inside.size());
  for (std::size_t i = 0; i < outside.size(); ++i) EXPECT_EQ(inside[i], outside[i]) << i;
  // The field's change took effect: the first electron's kx grew in the first
  // steps and fell after (14 values per step).
  EXPECT_GT(outside[1 * 14 + 3], outside[0 * 14 + 3]);
  EXPECT_LT(outside[3 * 14 + 3], outside[2 * 14 + 3]);
}

// Four electrons in several cells flown for 20 steps, scattering with flight
// times that change with the energy point, in the potential volt(i, j, k) and
// with each cell's reference energy a contact's Fermi level 0.04 eV sets
// (0.04 - volt): the state after every move, then the event count.
std::vector<double> scattering_run(const std::function<double(int32_t, int32_t, int32_t)>& volt, bool walk) {
  flight_world(5, 1e-6);
  constant_tables(1e13, 0.7, 2000, 1e-3);
  for (int32_t e = 1; e <= 2000; ++e) probabilitat.prt(1, e) = 1e-13 / (1.0 + e / 50.0);
  for (int32_t i = 0; i <= kN + 1; ++i)
    for (int32_t j = 0; j <= kN + 1; ++j)
      for (int32_t k = 0; k <= kN + 1; ++k) xarxa1.volt(0, i, j, k) = volt(i, j, k);
  for (int32_t i = 0; i <= kN; ++i)
    for (int32_t j = 0; j <= kN; ++j)
      for (int32_t k = 0; k <= kN; ++k) parameters.energia_ref(i, j, k) = 0.04 - volt(i, j, k);
  random_generator() = Kiss32();
  for (int32_t n = 0; n < 4; ++n) launch(1.5 + n % 2, 1.5 + n / 2, 0.5 + n, 1e4 * (n - 1.5), 2e3, -1e3);
  std::vector<double> state = steps(20, 4, 1e-13, walk);
  state.push_back(probabilitat.nms(1, 1));
  return state;
}

// Inside a walk electrons scatter as they do outside walks, in a potential
// that changes along every axis (0.05, 0.03 and 0.2 V per cell).
TEST(FreeFlight, ScatteringInsideAWalkIsAsOutside) {
  auto volt = [](int32_t i, int32_t j, int32_t k) { return -(0.1 + 0.05 * i + 0.03 * j + 0.2 * k); };
  const std::vector<double> outside = scattering_run(volt, false), inside = scattering_run(volt, true);
  EXPECT_GT(outside.back(), 40.0);  // events happened
  ASSERT_EQ(outside.size(), inside.size());
  for (std::size_t i = 0; i < outside.size(); ++i) ASSERT_EQ(inside[i], outside[i]) << i;
}

// Where zero volts is changes no flight: in the same field (0.03125 and
// 0.0078125 V per cell along x and y), the potential moved by +-4 V (values a
// double holds exactly, so the field is the same to the bit) and each cell's
// reference energy moved with it, electrons fly, scatter and leave as with
// the potential near 0.
TEST(FreeFlight, FlightsDoNotDependOnWhereZeroVoltsIs) {
  auto moved = [](double v0) {
    return [v0](int32_t i, int32_t j, int32_t) { return v0 + 0.03125 * i - 0.0078125 * j; };
  };
  const std::vector<double> near0 = scattering_run(moved(0.0), true);
  EXPECT_GT(near0.back(), 40.0);  // events happened
  for (double v0 : {4.0, -4.0}) {
    SCOPED_TRACE(v0);
    const std::vector<double> run = scattering_run(moved(v0), true);
    ASSERT_EQ(run.size(), near0.size());
    for (std::size_t i = 0; i < near0.size(); ++i) ASSERT_EQ(run[i], near0[i]) << i;
  }
}

#ifdef KESTRAN_BOUNDS_CHECK
// Checked builds compare each table entry in use with a fresh reading: a
// potential changed while a walk is open is caught, not flown in silently.
TEST(FreeFlightDeathTest, APotentialChangedDuringAWalkIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        flight_world(4, 1e-6);
        field_everywhere(-2e6, 0.0);
        particula& p = launch(1.5, 1.5, 1.5, 1e4, 0, 0);
        const ParticleWalk walk;
        fly(p, 1e-14);
        field_everywhere(2e6, 0.0);
        fly(p, 1e-14);
      },
      "changed during a particle walk");
}
#endif

TEST(FreeFlight, OverEnergyWarningNamesTheVolume) {
  flight_world(4, 1e-6);
  flags.flag_scattering = 1;  // the run has scattering tables, whose top is emax_scatt
  flags_grafiques.flag_monitor = 1;
  particula& p = launch(1.5, 1.5, 1.5, 1e5, 0, 0);
  calcenergcin(slot_of(p), 1);
  contact.emax_scatt = p.energia / 2;
  const double e0 = p.energia, k0[3] = {p.kx, p.ky, p.kz};
  Script s({0.4f, 0.6f, 0.3f});
  ::testing::internal::CaptureStdout();
  g_walk = true;  // the warning comes when the walk of the step ends
  fly(p, 1e-15);
  g_walk = false;
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("KESTRAN RUN WARNING [] SCATTERING 1 ELECTRONS HAVE OVERCOME THE MAXIMUM ENERGY"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("CHANNEL"), std::string::npos) << out;
  // Its energy beside its wave vector from the same moment, as it reached the
  // top: the wave vector after the slow-down (0.2 of kx here) belongs to a
  // twenty-fifth of that energy.
  EXPECT_NE(out.find(Record().d(e0).d(k0[0]).d(k0[1]).d(k0[2]).str()), std::string::npos) << out;
  // No scattering, no draw: the three numbers were the slow-down factors.
  EXPECT_EQ(s.used, 3);
}

// A device whose electrons keep reaching the top of the tables printed a
// line per event (1.26 GB in 10 s), then one per walk (26,103 lines in three
// 3 V runs): now the first walk that slows any down describes the first of
// them with the walk's count, later walks print nothing, and the run's end
// gives the run's total, the events of flights outside a walk included.
TEST(FreeFlight, OverEnergyWarningOnceWithTheRunsTotalAtItsEnd) {
  constexpr int kElectrons = 40;
  flight_world(kElectrons + 2, 1e-6);
  flags.flag_scattering = 1;
  flags_grafiques.flag_monitor = 1;
  std::vector<int32_t> slots;
  for (int i = 0; i < kElectrons; ++i) slots.push_back(slot_of(launch(1.5, 1.5, 1.5, 1e5, 0, 0)));
  calcenergcin(slots[0], 1);
  contact.emax_scatt = definicionsdeldispositiu2.pb(slots[0]).energia / 2;
  auto lines = [](const std::string& out) {
    int n = 0;
    for (std::size_t at = out.find("MAXIMUM ENERGY"); at != std::string::npos; at = out.find("MAXIMUM ENERGY", at + 1)) ++n;
    return n;
  };
  contact.dtscho = 1e-16;
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    varsimul_clasica2.ipas = 2000 * (step + 1);
    ::testing::internal::CaptureStdout();
    {
      const ParticleWalk walk;
      for (int32_t ip : slots) {
        particula& p = definicionsdeldispositiu2.pb(ip);
        p.kx = 1e5 * kMl * m0 / hbar;  // back over the top
        calcenergcin(ip, 1);
        varsimul_clasica3.temps_restant = 1e-16;
        moure_particula(ip);
      }
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines(out), step == 0 ? 1 : 0) << out;
    if (step == 0) {
      EXPECT_NE(out.find("SCATTERING 40 ELECTRONS HAVE OVERCOME"), std::string::npos) << out;
    }
    EXPECT_EQ(blank.nemax, (step + 1) * kElectrons);
  }
  // A flight outside a walk prints nothing, nor does the next walk.
  particula& p = definicionsdeldispositiu2.pb(slots[0]);
  p.kx = 1e5 * kMl * m0 / hbar;
  calcenergcin(slots[0], 1);
  ::testing::internal::CaptureStdout();
  fly(p, 1e-16);
  { const ParticleWalk walk; }
  EXPECT_EQ(lines(::testing::internal::GetCapturedStdout()), 0);
  ::testing::internal::CaptureStdout();
  over_energy_total();
  const std::string total = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(total.find(" KESTRAN RUN WARNING [] 121 SLOW-DOWNS OF ELECTRONS ABOVE THE TOP OF THE SCATTERING TABLES"),
            std::string::npos)
      << total;
  // When they happened: from the first walk's 0.2 ps to the last one's 0.6 ps.
  EXPECT_NE(total.find(Record().text("FROM").d(2000 * 1e-16).text("S TO").d(6000 * 1e-16).text("S OF THEIR REPETITIONS").str()),
            std::string::npos)
      << total;
  flags_grafiques.flag_monitor = 0;
}

// A run without scattering tables has no table top to keep electrons under:
// a ballistic electron keeps its wave vector, even with emax_scatt left at 0
// (which would otherwise slow every electron on every flight).
void NoSlowDownWithoutScatteringTables() {
  for (int32_t klein : {0, 1}) {
    SCOPED_TRACE(klein);
    flight_world(4, 1e-6);
    contact.emax_scatt = 0.0;
    flags.flag_scattering = 0;
    flags.flag_klein = klein;
    particula& p = launch(1.5, 1.5, 1.5, 1e5, 2e4, 0);
    const double kx0 = p.kx, ky0 = p.ky, x0 = p.x;
    Script s({0.4f, 0.6f, 0.8f});
    fly(p, 1e-13);
    if (klein == 0) {
      EXPECT_EQ(s.used, 0);
      EXPECT_EQ(blank.nemax, 0);
      EXPECT_EQ(p.kx, kx0);
      EXPECT_EQ(p.ky, ky0);
      EXPECT_NEAR(p.x, x0 + 1e5 * 1e-13, 1e-9 * g_cell);
    } else {
      // With the Klein tables the limit stands as given.
      EXPECT_EQ(s.used, 3);
      EXPECT_EQ(blank.nemax, 1);
      EXPECT_EQ(p.kx, double(0.4f) * kx0 / 2);
    }
  }
}

TEST(FreeFlight, NoSlowDownWithoutScatteringTables) { outside_and_inside_a_walk(NoSlowDownWithoutScatteringTables); }

void NoScatteringInMaterialZero() {
  flight_world(4, 1e-6);
  constant_tables(1e15, 1.0);
  particula& p = launch(1.5, 1.5, 1.5, 1e5, 0, 0);
  p.material = 0;
  definicionsdeldispositiu1.mate(0) = definicionsdeldispositiu1.mate(1);  // same masses, no tables
  Script s({});
  fly(p, 1e-13);
  EXPECT_EQ(s.used, 0);
  EXPECT_EQ(probabilitat.nms(1, 1), 0);
  EXPECT_NEAR(cells(p.x), 1.5 + 1e5 * 1e-13 / g_cell, 1e-9);
}

TEST(FreeFlight, NoScatteringInMaterialZero) { outside_and_inside_a_walk(NoScatteringInMaterialZero); }

// A field that would turn kx round within the flight: with no transverse
// wave vector the transmission is 1 and the electron tunnels (kx reversed,
// band flipped, x held); with a large one it is ~0 and kx runs through zero.
// kx_dk: the start kx as a multiple of -dkx, the change the flight brings (0:
// the launch's). A flight that ends at the turning point up to round-off is
// no crossing, even with no transverse k: no draw, no band change.
void KleinTunnellingInAFlight() {
  struct Case {
    const char* what;
    double kz, kx_dk;
    bool tunnels;
    int draws;
  } cases[] = {{"no transverse k: always tunnels", 0.0, 0.0, true, 1},
               {"large transverse k: reflected by the field", 5e8, 0.0, false, 1},
               {"no transverse k, kx + dkx two ulps below 0: no crossing", 0.0, 1.0 - 0x1p-51, false, 0},
               {"no transverse k, kx + dkx 1e-9 of dkx below 0: tunnels", 0.0, 1.0 - 1e-9, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flight_world(4, 1e-6);
    constant_tables(1e13, 1.0);
    definicionsdeldispositiu1.volum(1).flag_dispersio = 0;
    flags.flag_klein = 1;
    varsimul_operator.param_klein1 = 1e6;  // m/s
    varsimul_operator.param_klein2 = 1e9;  // 1/m
    field_everywhere(1e6, 0.0);            // pushes the electron towards -x
    particula& p = launch(1.5, 1.5, 1.5, 1e3, 0, 0);
    p.kz = c.kz;
    const double t = 1e-14;
    const double dkx = (1e6 * t * q_e) / (-hbar);
    if (c.kx_dk != 0) p.kx = -dkx * c.kx_dk;
    const double kx0 = p.kx, x0 = p.x;
    ASSERT_LT((kx0 + dkx) * kx0, 0.0);
    Script s({0.9f});
    fly(p, t);
    EXPECT_EQ(s.used, c.draws);
    if (c.tunnels) {
      EXPECT_EQ(p.kx, -kx0);
      EXPECT_EQ(p.banda, -1);
      EXPECT_EQ(p.x, x0);
      EXPECT_EQ(probabilitat.nms_klein(1, 2), 1);
      // The energy the flight leaves is that of the band it tunnelled into.
      EXPECT_NEAR(p.energia, -hbar * hbar * kx0 * kx0 / (2.0 * kMl * m0 * q_e), 1e-12 * std::fabs(p.energia));
    } else {
      EXPECT_EQ(p.kx, kx0 + dkx);
      EXPECT_EQ(p.banda, 1);
      EXPECT_NE(p.x, x0);
      EXPECT_EQ(probabilitat.nms_klein(1, 2), 0);
    }
  }
}

TEST(FreeFlight, KleinTunnellingInAFlight) { outside_and_inside_a_walk(KleinTunnellingInAFlight); }

// An event spread over three shares, its first given where it opened, in a
// volume without scattering. One the schedule forced applies a further share
// at the start of each later flight and is counted once, at its third; one
// the flight drew stays open there, to go on where scattering is on. The
// graphene turn is the kinematics a classical electron takes in shares.
// An electron whose three-share graphene event (code 83) has applied its
// first share, in a volume without scattering and with no wall within reach;
// `entry` is the schedule entry that forced it (0: drawn in flight).
particula& electronWithAnOpenEvent(int32_t entry) {
  flight_world(4, 1e-6);
  constant_tables(1e13, 1.0);
  definicionsdeldispositiu1.volum(1).flag_dispersio = 0;
  mate_rec& m = definicionsdeldispositiu1.mate(1);
  m.slot_code(2) = 83;
  m.slot_index(2) = 2;
  m.slot_steps(2) = 3;
  particula& p = launch(1.5, 1.5, 1.5, 1e5, 0, 0);
  p.pas_event = 2;
  p.mecanisme = 83;
  p.param_disp = 2;
  p.angle_disp = 0.3;
  p.event_programat = entry;
  return p;
}

void AForcedEventCompletesOutsideScattering() {
  for (const int32_t entry : {1, 0}) {
    SCOPED_TRACE(entry != 0 ? "forced by the schedule" : "drawn in flight");
    particula& p = electronWithAnOpenEvent(entry);
    Script none({});
    const std::vector<int32_t> after = entry != 0 ? std::vector<int32_t>{3, 0, 0} : std::vector<int32_t>{2, 2, 2};
    definicionsdeldispositiu3.injeccio_programada(1).activa = 1;
    definicionsdeldispositiu3.injeccio_programada(1).slot_pb = slot_of(p);
    definicionsdeldispositiu3.injeccio_programada(1).mecanisme = 83;
    for (std::size_t f = 0; f < after.size(); ++f) {
      fly(p, 1e-14);
      EXPECT_EQ(p.pas_event, after[f]) << "flight " << f + 1;
      // A run that ended here names the forced event it left unfinished.
      ::testing::internal::CaptureStdout();
      avis_events_forcats_oberts();
      const std::string out = ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(out.find(Record().text("AFTER").i(2).text("OF ITS").i(3).text("SHARES").str()) != std::string::npos,
                entry != 0 && f == 0)
          << out;
      EXPECT_EQ(out.empty(), entry == 0 || f > 0) << out;
    }
    EXPECT_EQ(none.used, 0);
    EXPECT_EQ(probabilitat.nms(1, 2), entry != 0 ? 1 : 0);
    EXPECT_EQ(p.event_programat, 0);  // a closed event is no longer the schedule's
  }
}

TEST(FreeFlight, AForcedEventCompletesOutsideScattering) {
  outside_and_inside_a_walk(AForcedEventCompletesOutsideScattering);
}

// A forced event still open when its electron's lifetime ends is named with
// that reason, not as an electron that left the device: two of its three
// shares applied, the second at the start of the flight that ends it.
void AnUnfinishedForcedEventSaysWhyItsElectronWent() {
  particula& p = electronWithAnOpenEvent(1);
  p.temps = 2e-12, p.temps_final = 1e-12;
  Script none({});
  definicionsdeldispositiu3.injeccio_programada(1).mecanisme = 83;
  ::testing::internal::CaptureStdout();
  fly(p, 1e-10);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(p.estat, 1);
  EXPECT_NE(out.find(Record()
                         .text("IS NOT COMPLETE: ITS ELECTRON'S LIFETIME ENDED (OR IT WAS LOST) AFTER")
                         .i(2)
                         .text("OF ITS")
                         .i(3)
                         .str()),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("LEFT THE DEVICE"), std::string::npos) << out;
  EXPECT_EQ(none.used, 0);
}

TEST(FreeFlight, AnUnfinishedForcedEventSaysWhyItsElectronWent) {
  outside_and_inside_a_walk(AnUnfinishedForcedEventSaysWhyItsElectronWent);
}

// One elastic, energy-independent mechanism of rate gamma in a uniform field:
// the mean displacement over T is v_d (T - (1 - exp(-gamma T)) / gamma) with
// v_d = qE / (m_x gamma), whatever the heating; and the number of events is
// Poisson with mean N gamma T.
TEST(FreeFlight, DrudeDriftAndEventCount) {
  const double gamma = 1e13, T = 1e-12, ex = -1e5;
  const int32_t n = 100000;
  flight_world(2, 1e-4);  // the bank never hands out its last free slot
  constant_tables(gamma, 1.0, 100, 1e-3);
  field_everywhere(ex, 0.0);
  particula& p = launch(1.5, 1.5, 1.5, 0, 0, 0);
  const int32_t s = slot_of(p);
  random_generator() = Kiss32();
  // The budget in two calls: the velocity after 1 / gamma is v_d (1 - 1/e).
  const double t1 = 1.0 / gamma;
  double sum = 0.0, sum2 = 0.0, v1 = 0.0, ev = 0.0, ev2 = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    p.x = p.y = p.z = 1.5 * g_cell;
    p.ix = p.iy = p.iz = 1;
    p.kx = p.ky = p.kz = 0.0;
    const double before = probabilitat.nms(1, 1);
    varsimul_clasica3.temps_restant = t1;
    moure_particula(s);
    v1 += hbar * p.kx / (kMl * m0);
    varsimul_clasica3.temps_restant = T - t1;
    moure_particula(s);
    ASSERT_EQ(p.ix, 1);
    const double d = p.x - 1.5 * g_cell;
    sum += d;
    sum2 += d * d;
    const double k = probabilitat.nms(1, 1) - before;
    ev += k;
    ev2 += k * k;
  }
  const double vd = -q_e * ex / (kMl * m0 * gamma);
  const double want = vd * (T - (1.0 - std::exp(-gamma * T)) / gamma);
  const double mean = sum / n, se = std::sqrt((sum2 / n - mean * mean) / n);
  EXPECT_NEAR(mean / want, 1.0, 0.01) << "standard error " << se / want;
  EXPECT_LT(se / want, 0.004);  // the 1 % bound is at least 2.5 standard errors
  EXPECT_NEAR(v1 / n / (vd * (1.0 - std::exp(-1.0))), 1.0, 0.015);  // ~7 standard errors
  const double events = probabilitat.nms(1, 1), expect = n * gamma * T;
  EXPECT_NEAR(events, expect, 4.0 * std::sqrt(expect));
  // Poisson: the count per electron has its variance equal to its mean.
  const double m_ev = ev / n;
  EXPECT_NEAR((ev2 / n - m_ev * m_ev) / m_ev, 1.0, 0.03);  // ~6 standard errors
}

// Zero field, acoustic (elastic) plus two optical absorption/emission pairs
// from the rate routines, which obey detailed balance: the electrons reach the
// lattice temperature, mean energy 3/2 kT. (A slot code outside its canonical
// slot exchanges its own slot's energy.) Where zero volts is changes nothing:
// a potential of +-0.3 V, and the reference a contact's Fermi level 0.04 eV
// sets, F - volt, give the same temperature (a table point read at E - volt
// - reference would leave slow electrons unscattered under a positive
// potential and drain them of energy under a negative one). Nor does where
// the rate grid starts: with its origin at -0.05 eV a kinetic energy E must
// read the point at E, not at E - 0.05 eV.
void equipartition(double origin, std::initializer_list<double> volts) {
  const std::string dir = test::rates_world(1, 4000, 2.5e-4, origin, "equipartition");
  auto slot = [](int32_t k, int32_t code, double hw) {
    mate_rec& m = test::slot(1, k, code);
    m.slot_coupling(k) = code == 41 ? 9.0 : 3e11;
    m.slot_energy(k) = hw;
    m.slot_nvalleys(k) = 1;
    m.slot_density(k) = 2329;
    m.slot_sound(k) = 9040;
    m.slot_mass(k) = 0.19;
    m.slot_steps(k) = 1;
  };
  slot(1, 41, 0.0);
  slot(2, 42, 0.02);
  slot(3, 43, 0.02);
  // A second pair whose energy is not a multiple of the first: with one pair
  // alone an electron would stay on the ladder E0 + n hw of its start.
  slot(4, 42, 0.0314159);
  slot(5, 43, 0.0314159);
  prob_sct();
  const FArray<double, 3> pr = probabilitat.pr;
  const DArray2 prt = probabilitat.prt;
  const mate_rec mat = definicionsdeldispositiu1.mate(1);
  std::filesystem::remove_all(dir);

  for (double volt : volts) {
    SCOPED_TRACE(testing::Message() << "volt " << volt << ", grid origin " << origin);
    const int32_t np = 400;
    random_generator() = Kiss32();  // the built-in seed: the figure does not depend on the tests run before
    flight_world(np + 1, 1e-3);
    field_everywhere(0.0, 0.0, volt);
    constant_tables(1.0, 1.0, 4000, 2.5e-4);
    contact.e0_scatt = origin;
    probabilitat.pr = pr;
    probabilitat.prt = prt;
    definicionsdeldispositiu1.mate(1) = mat;
    for (int32_t i = 0; i <= kN; ++i)
      for (int32_t j = 0; j <= kN; ++j)
        for (int32_t k = 0; k <= kN; ++k) parameters.energia_ref(i, j, k) = 0.04 - volt;
    for (int v = 1; v <= kValleys; ++v) {
      mate_rec& m = definicionsdeldispositiu1.mate(1);
      m.mass_x(v) = kMl * m0, m.mass_y(v) = kMt * m0, m.mass_z(v) = kMt * m0;
    }
    contact.emax_scatt = 0.999;
    // Start at 3/2 kT along x; the events spread the directions and energies.
    const double kt = k_b * contact.temperatura / q_e;
    const double k0 = std::sqrt(2.0 * kMl * m0 * 1.5 * kt * q_e) / hbar;
    for (int32_t i = 0; i < np; ++i) launch(1.5, 1.5, 1.5, 0, 0, 0).kx = k0;
    const double dt = 2e-14;
    double sum = 0.0, axis[3] = {0, 0, 0};
    long samples = 0;
    const double c = hbar * hbar / 2.0 / q_e;
    for (int32_t step = 1; step <= 300; ++step) {
      for (int32_t s = 1; s <= np; ++s) {
        particula& p = definicionsdeldispositiu2.pb(s);
        varsimul_clasica3.temps_restant = dt;
        moure_particula(s);
        if (step > 50) {
          sum += p.energia, ++samples;
          axis[0] += c * p.kx * p.kx / (kMl * m0);
          axis[1] += c * p.ky * p.ky / (kMt * m0);
          axis[2] += c * p.kz * p.kz / (kMt * m0);
        }
      }
    }
    EXPECT_NEAR(sum / samples / (1.5 * kt), 1.0, 0.02) << sum / samples;
    // kT/2 on each axis, the heavy one included: the ellipsoid mapping of the
    // events shares the energy out evenly (all of it started along x).
    for (double e : axis) EXPECT_NEAR(e / samples / (0.5 * kt), 1.0, 0.05) << e / samples;
  }
}

TEST(FreeFlight, EquipartitionAtZeroFieldWhereverZeroVoltsIs) { equipartition(0.0, {0.0, 0.3, -0.3}); }

TEST(FreeFlight, EquipartitionWhereverTheRateGridStarts) { equipartition(-0.05, {0.0}); }


}  // namespace
}  // namespace kestran
