// The free flight: a particle spends its time budget in closed-form flights
// that end at a wall of its cell, at a scattering event or when the budget
// runs out.
#include "transport/mov_particules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/aleatori.hpp"
#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "common/fortran_format.hpp"
#include "common/run_state.hpp"
#include "common/stop.hpp"
#include "electrostatics/corrents.hpp"
#include "electrostatics/field.hpp"
#include "transport/contacte.hpp"
#include "transport/cell_statistics.hpp"
#include "transport/injectar.hpp"
#include "transport/kinematics.hpp"
#include "transport/particle_bank.hpp"
#include "transport/scattering.hpp"

namespace kestran {

namespace {

constexpr double kVmin = double(1e-7f);    // m/s: slower than this an axis stands still
constexpr double kAmin = 1000.0;           // m/s^2: below this the linear wall rule applies
constexpr double kInset = double(0.001f);  // fraction of a cell a moved particle keeps from a wall

enum class Kind { classical, schrodinger, dirac };
enum class Exit { lost, xmin, xmax };

// The volume number of particle-mesh cell (i, j, k), 0 outside the mesh.
int32_t volume_number(int32_t i, int32_t j, int32_t k) {
  const auto& tpv = parameters.tpv;
  return tpv.contains(i, j, k) ? tpv(i, j, k) : 0;
}

// The volume of particle-mesh cell (i, j, k), or nullptr outside the mesh or
// for a cell without a volume: such a cell is never entered and never scatters.
const volum_rec* volume_at(int32_t i, int32_t j, int32_t k) {
  const int32_t v = volume_number(i, j, k);
  const auto& vol = definicionsdeldispositiu1.volum;
  if (!vol.allocated() || v < vol.lbound() || v > vol.ubound()) return nullptr;
  return &vol(v);
}

// Scattering is drawn in a volume that enables it and holds a material with
// tables (material 0, air or no material, never scatters).
bool has_tables(const particula& p) {
  const auto& prt = probabilitat.prt;
  return p.material >= 1 && prt.allocated() && p.material <= prt.ubound(1);
}

bool scatters_in(const volum_rec* v, const particula& p) {
  if (v == nullptr || v->flag_dispersio != 1) return false;
  return has_tables(p);
}

// Time to a wall along one axis when the axis moves uniformly: direction +1
// towards hi, -1 towards lo; an axis at rest gets t0 and no direction.
struct Wall {
  double t;
  int32_t dir;
};

inline Wall linear_wall(double p, double v, double lo, double hi, double t0) {
  if (v >= kVmin || v <= -kVmin) {
    if (v <= 0) return {(p - lo) / (-v), -1};
    return {(hi - p) / v, 1};
  }
  return {t0, 0};
}

// Under a uniform acceleration: the earliest positive root of either wall;
// the first root of the upper wall is taken even beyond tfar.
inline Wall quadratic_wall(double p, double v, double a, double lo, double hi, double tfar, double t0) {
  if (!(a >= kAmin || a <= -kAmin)) return linear_wall(p, v, lo, hi, t0);
  // One division: the other quotients by a are products with 1/a.
  const double ia = 1.0 / a;
  const double u = -v * ia, A = u * u;
  // The roots u +- s of t^2 - 2ut + B: the one of larger size as it stands,
  // the other as B over it (their product is B). Taken as a difference, the
  // root near zero cancels away when B is tiny beside A (a weak field, a
  // particle a hair from a wall) and the wall is missed on every flight.
  auto roots = [u, A](double B, double& hi_root, double& lo_root) {
    if (!(B <= A)) return;
    const double s = std::sqrt(A - B);
    const double big = u >= 0 ? u + s : u - s;
    const double small = big != 0 ? B / big : 0.0;
    hi_root = u >= 0 ? big : small;
    lo_root = u >= 0 ? small : big;
  };
  double t1 = -1, t2 = -1, t3 = -1, t4 = -1;
  roots(2.0 * (p - hi) * ia, t1, t2);
  roots(2.0 * (p - lo) * ia, t3, t4);
  Wall w{tfar, 0};
  if (t1 > 0) w = {t1, 1};
  if (t2 > 0 && t2 < w.t) w = {t2, 1};
  if (t3 > 0 && t3 < w.t) w = {t3, -1};
  if (t4 > 0 && t4 < w.t) w = {t4, -1};
  return w;
}

// True when a coordinate at x in [lo, hi] moving at v with acceleration a
// cannot meet either wall within t (half_t2 = t^2 / 2): the farthest it can
// move, |v| t + |a| t^2 / 2, stays under a quarter of the way to the nearer
// wall. Its first wall then lies beyond 2t, so the wall time any rounding
// gives it (linear or quadratic) is later than t; only a quotient that
// underflows (speeds near 1e300 m/s, fields near 1e290 V/m) could break
// that. Not a number, or x outside the cell, gives false.
inline bool out_of_reach(double x, double v, double a, double lo, double hi, double t, double half_t2) {
  const double moved = std::fabs(v) * t + std::fabs(a) * half_t2;
  const double room = std::min(x - lo, hi - x);
  return moved < 0.25 * room;
}

// Holds a coordinate inside [lo, hi], a thousandth of the cell from a wall it reached.
inline void hold(double& x, double lo, double hi, double d) {
  if (x >= hi) x = hi - kInset * d;
  if (x <= lo) x = lo + kInset * d;
}

void remove_particle(int32_t ip, Exit how) {
  const particula& p = definicionsdeldispositiu2.pb(ip);
  const int32_t origin = p.reservori;
  {
    // Leaving along x it goes on through the contact there: its charge
    // crosses the contact's faces and its flux ends beyond it.
    const double ant[3] = {p.x_ant, p.y_ant, p.z_ant}, ara[3] = {p.x, p.y, p.z};
    if (how == Exit::lost) {
      electro_retirat(ant, ara, nullptr);
    } else {
      const bool high = how == Exit::xmax;
      const double fora[3] = {x_rere_contacte(volume_number(p.ix + (high ? 1 : -1), p.iy, p.iz), p.ix, high), p.y,
                              p.z};
      electro_retirat(ant, ara, fora);
    }
  }
  // A forced event the electron takes away unfinished is named, with why it
  // went: out through a side, or at the end of its lifetime (or lost).
  if (p.event_programat != 0)
    avis_event_forcat_obert(ip, how == Exit::lost ? "ITS ELECTRON'S LIFETIME ENDED (OR IT WAS LOST)"
                                                  : "ITS ELECTRON LEFT THE DEVICE");
  alliberar_slot(ip);
  auto& b = blank;
  const auto& vb = varsimul_bucle;
  // The drain is tested first: a reservoir that is both counts as the drain.
  if (origin == vb.ires_drenador) {
    b.nd1 -= 1;
    if (how == Exit::xmin) b.ne1l4 += 1;
    if (how == Exit::xmax) b.ne1l1 += 1;
  } else if (origin == vb.ires_font) {
    b.nd4 -= 1;
    if (how == Exit::xmin) b.ne4l4 += 1;
    if (how == Exit::xmax) b.ne4l1 += 1;
  }
  if (how == Exit::lost) b.nperdudes += 1;
  auto& c2 = varsimul_clasica2;
  llista_par_canviada();
  if (ip == c2.par_monitor) {
    llista_al_dia();
    const auto& a = antisimetria;
    c2.par_monitor = a.nactives > 0 && flags.flag_injeccio_discreta != 1 ? a.llista_par(1) : -1;
  }
}

// A flight loop that cannot end: a particle whose position, velocity or time
// left is not a number, or whose flights no longer shorten its budget, would
// spin for ever. After this many flights in a row that each take less than
// kStalledFraction of the budget, the particle is stuck: a legitimate flight
// of length 0 happens only at a tie with a wall, and the next one moves on,
// while 1e-12 of a femtosecond is 1e-21 m at any speed an electron has.
constexpr int32_t kStalledFlights = 1000;
constexpr double kStalledFraction = 1e-12;

// True when the position, velocity and budget are all finite: their sum
// minus itself is 0 when it is finite and NaN otherwise, so one comparison
// tests all seven. (A sum of finite values could only overflow past 1e307,
// far beyond any position, speed or time a flight can have.)
inline bool flight_sound(const particula& p, double budget) {
  const double s = ((p.x + p.y) + (p.z + budget)) + ((p.vx + p.vy) + p.vz);
  return s - s == 0.0;
}

// Stops the run naming the particle, its valley, cell and material, and
// what it holds.
[[noreturn, gnu::noinline, gnu::cold]] void flight_fault(int32_t ip, const particula& p) {
  const char* what = flight_sound(p, varsimul_clasica3.temps_restant) ? "MAKES NO PROGRESS IN TIME:"
                                                                       : "HOLDS A NUMBER THAT IS NOT FINITE:";
  const int32_t m = p.material;
  std::string name = m >= 1 && m <= 100 ? std::string(volum.nom(100 + m)) : std::string();
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  stop_with_line(Record()
                     .text("KESTRAN RUN ERROR [] THE FLIGHT OF PARTICLE")
                     .i(ip)
                     .text(what)
                     .text(" VALLEY")
                     .i(p.vall)
                     .text("CELL")
                     .i(p.ix)
                     .i(p.iy)
                     .i(p.iz)
                     .text("MATERIAL")
                     .i(m)
                     .text(name.empty() ? "(NO NAME)" : name)
                     .text(" POSITION")
                     .d(p.x)
                     .d(p.y)
                     .d(p.z)
                     .text("VELOCITY")
                     .d(p.vx)
                     .d(p.vy)
                     .d(p.vz)
                     .text("TIME LEFT")
                     .d(varsimul_clasica3.temps_restant)
                     .str());
}

// The slow-down keeps electrons inside the scattering tables; a run without
// tables has no top to keep them under (and an emax_scatt left at 0 would
// slow every electron on every flight).
bool has_table_top() { return flags.flag_scattering == 1 || flags.flag_klein == 1; }

// What a move reads from the switches, fixed while it runs.
struct Switches {
  double tfar;            // a wall further than this is never met
  double tstill;          // a classical particle at rest along x meets a wall after this
  double kx, ky, kz;      // conf * q / -hbar: the field's wave-vector change per V/m and s
  double emax;            // the top of the scattering tables
  bool slows;             // classical particles over emax are slowed down
  bool klein;             // classical Klein tunnelling
  bool scatter_after;     // an event is drawn after a scattering flight (no scheduled injection)

  static Switches now() {
    Switches s;
    s.tfar = 1000.0 * (malles.npassos_dt * contact.dtscho);
    s.tstill = 10.0 * contact.dtscho;
    // (conf * (e t)) * c equals (e t) * (conf * c) to the bit for conf 0 or 1.
    constexpr double c = q_e / -hbar;
    const auto& mt = materials;
    s.kx = mt.confx * c;
    s.ky = mt.confy * c;
    s.kz = mt.confz * c;
    s.emax = contact.emax_scatt;
    s.slows = flags.flag_quantic == 0 && has_table_top();
    s.klein = flags.flag_klein == 1;
    s.scatter_after = flags.flag_injeccio_discreta == 0;
    return s;
  }
};

// A classical particle at the top of the scattering table is slowed down:
// each free component by a fresh factor in (0, 1/2). True when it was. The
// test is inline (every classical flight makes it), the slow-down out of line.
void slow_down(int32_t ip, particula& p);

inline bool over_energy(const Switches& sw, int32_t ip, particula& p) {
  if (!sw.slows || !(table_energy(p.energia, p.banda) >= sw.emax)) return false;
  slow_down(ip, p);
  return true;
}

// Electrons slowed down since the last warning, and the first of them. A
// device whose electrons keep reaching the top would print a line per event
// (a gigabyte in seconds): the first walk (Poisson step) that slows any
// down describes the first of them with its count, and the run's end gives
// the total (over_energy_total).
struct OverEnergy {
  int64_t count = 0;
  int32_t ip = 0, ix = 0, iy = 0, iz = 0, material = 0, volume = 0;
  double energia = 0, kx = 0, ky = 0, kz = 0;
};

OverEnergy& over_energy_pending() {
  static OverEnergy pending;
  return pending;
}

// The earliest and the latest slow-down of the run, each within its
// repetition [s]: the run's end says when they happened.
struct OverEnergyTimes {
  double primer = 0, darrer = 0;
};

OverEnergyTimes& over_energy_times() {
  static OverEnergyTimes times;
  return times;
}

// Electrons slowed down in one run are not the next run's to report.
void forget_over_energy() {
  over_energy_pending() = OverEnergy{};
  over_energy_times() = OverEnergyTimes{};
}
[[maybe_unused]] const bool kOverEnergyForgotten = on_reset_blocks(&forget_over_energy);

// Three draws, and the event kept for the warning when the monitor is on.
[[gnu::noinline]] void slow_down(int32_t ip, particula& p) {
  auto& b = blank;
  // When, within its repetition: the run's end says between which times.
  const double t = varsimul_clasica2.ipas * contact.dtscho;
  OverEnergyTimes& quan = over_energy_times();
  if (b.nemax_run == 0 || t < quan.primer) quan.primer = t;
  if (b.nemax_run == 0 || t > quan.darrer) quan.darrer = t;
  b.nemax += 1;
  b.nemax_run += 1;
  // The first event is described as the electron reached the top: its energy
  // and its wave vector from the same moment, before the slow-down.
  if (flags_grafiques.flag_monitor == 1) {
    OverEnergy& o = over_energy_pending();
    if (o.count++ == 0) {
      o.ip = ip;
      o.ix = p.ix, o.iy = p.iy, o.iz = p.iz;
      o.material = p.material;
      o.volume = volume_number(p.ix, p.iy, p.iz);
      o.energia = p.energia;
      o.kx = p.kx, o.ky = p.ky, o.kz = p.kz;
    }
  }
  const auto& mt = materials;
  p.kx = mt.confx * (draw() * p.kx / 2.0);
  p.ky = mt.confy * (draw() * p.ky / 2.0);
  p.kz = mt.confz * (draw() * p.kz / 2.0);
}

// The warning of the electrons kept since the last one; nothing when none.
void over_energy_warning() {
  OverEnergy& o = over_energy_pending();
  if (o.count == 0) return;
  if (blank.nemax_avisat != 0) {
    o = OverEnergy{};
    return;
  }
  blank.nemax_avisat = 1;
  const std::string line = Record()
                               .text("KESTRAN RUN WARNING [] SCATTERING ")
                               .text(std::to_string(o.count))
                               .text(" ELECTRONS HAVE OVERCOME THE MAXIMUM ENERGY ")
                               .d(contact.emax_scatt)
                               .text(" AND WERE SLOWED DOWN. The first, before its slow-down: Particle = ")
                               .i(o.ip)
                               .text("Cell = ")
                               .i(o.ix)
                               .i(o.iy)
                               .i(o.iz)
                               .text("Energy/momentum = ")
                               .d(o.energia)
                               .d(o.kx)
                               .d(o.ky)
                               .d(o.kz)
                               .text("Material=")
                               .i(o.material)
                               .text("Volum=")
                               .text(volum.nom(o.volume))
                               .text(" LATER ONES ARE COUNTED AT THE END OF THE RUN")
                               .str();
  o = OverEnergy{};
  put_line(stdout, line);
}


// What a flight reads of its cell.
struct CellView {
  double lo[3], hi[3], d[3];  // walls and size along x, y, z
  double ex, ey, ez;          // field
  const volum_rec* vol;       // nullptr: never entered, never scatters
  double* ne0;                // the cell's electrons of set 0, or nullptr
};

// The walls, size and volume of cell (i, j, k), the field of charge set s in
// cell f.
void read_cell(CellView& c, int32_t i, int32_t j, int32_t k, int32_t s, const CellIndex& f) {
  const auto& prm = parameters;
  c.lo[0] = prm.cxp(i), c.hi[0] = prm.cxp(i + 1), c.d[0] = prm.dxp(i);
  c.lo[1] = prm.cyp(j), c.hi[1] = prm.cyp(j + 1), c.d[1] = prm.dyp(j);
  c.lo[2] = prm.czp(k), c.hi[2] = prm.czp(k + 1), c.d[2] = prm.dzp(k);
  calcul_camp_electric(s, f.i, f.j, f.k, c.ex, c.ey, c.ez);
  c.vol = volume_at(i, j, k);
  c.ne0 = nullptr;
}

// All of a classical particle's cell for the walk: its own cell and set 0.
void read_walk_cell(CellView& c, int32_t i, int32_t j, int32_t k) {
  read_cell(c, i, j, k, 0, CellIndex{i, j, k});
  c.ne0 = &xarxa1.nelectrons(0, i, j, k);
}

// The open walk's tables.
struct Walk {
  uint64_t epoch = 0;  // the open walk, 0 when none is
  uint64_t last = 0;   // the last walk opened
  Switches sw{};
  std::optional<CellTally> tally;  // formed at the walk's first move

  struct Cell {
    uint64_t epoch = 0;  // the walk that filled it
    CellView v{};
  };
  std::vector<Cell> cells;  // the particle mesh's cells, i fastest
  long lo[3] = {0, 0, 0}, n[3] = {0, 0, 0};

  struct ValleyEntry {
    bool ok = false;
    parabolic::Valley c{};
  };
  std::vector<ValleyEntry> valleys;  // [material][valley 1..8][band -1, +1]
  long m0 = 0, nm = 0;
  // The entry of material m0 + m, valley v, band -1 (b = 0) or +1 (b = 1).
  static std::size_t slot(long m, int32_t v, int32_t b) { return static_cast<std::size_t>((m * kValleys + v - 1) * 2 + b); }

  const CellView* cell(int32_t i, int32_t j, int32_t k) {
    const long a = i - lo[0], b = j - lo[1], c = k - lo[2];
    // One unsigned comparison per axis also rules out a negative offset.
    if (static_cast<unsigned long>(a) >= static_cast<unsigned long>(n[0]) ||
        static_cast<unsigned long>(b) >= static_cast<unsigned long>(n[1]) ||
        static_cast<unsigned long>(c) >= static_cast<unsigned long>(n[2]))
      return nullptr;
    Cell& e = cells[static_cast<std::size_t>((c * n[1] + b) * n[0] + a)];
    if (e.epoch != epoch) {
      read_walk_cell(e.v, i, j, k);
      e.epoch = epoch;
    } else {
      check(e.v, i, j, k);
    }
    return &e.v;
  }

  // The particle's parabolic valley, nullptr when the table has none for it.
  const parabolic::Valley* valley(const particula& p) const {
    const long m = p.material - m0;
    if (m < 0 || m >= nm || p.vall < 1 || p.vall > kValleys || (p.banda != 1 && p.banda != -1)) return nullptr;
    const ValleyEntry& e = valleys[slot(m, p.vall, p.banda > 0)];
    return e.ok ? &e.c : nullptr;
  }

  // Checked builds: a cell entry in use equals a fresh reading.
  static void check([[maybe_unused]] const CellView& v, [[maybe_unused]] int32_t i, [[maybe_unused]] int32_t j,
                    [[maybe_unused]] int32_t k) {
#ifdef KESTRAN_BOUNDS_CHECK
    CellView fresh;
    read_walk_cell(fresh, i, j, k);
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    bool ok = fresh.vol == v.vol && fresh.ne0 == v.ne0 && same(fresh.ex, v.ex) && same(fresh.ey, v.ey) &&
              same(fresh.ez, v.ez);
    for (int a = 0; a < 3; ++a) ok = ok && same(fresh.lo[a], v.lo[a]) && same(fresh.hi[a], v.hi[a]) && same(fresh.d[a], v.d[a]);
    if (!ok) {
      std::fprintf(stderr, "cell (%d, %d, %d) changed during a particle walk\n", i, j, k);
      std::abort();
    }
#endif
  }

  void open() {
    epoch = ++last;
    sw = Switches::now();
    tally.reset();
    const auto& tpv = parameters.tpv;
    long want[3] = {0, 0, 0}, from[3] = {0, 0, 0};
    if (tpv.allocated())
      for (int a = 0; a < 3; ++a) from[a] = tpv.lbound(a + 1), want[a] = tpv.ubound(a + 1) - tpv.lbound(a + 1) + 1;
    if (want[0] != n[0] || want[1] != n[1] || want[2] != n[2] || from[0] != lo[0] || from[1] != lo[1] ||
        from[2] != lo[2]) {
      for (int a = 0; a < 3; ++a) lo[a] = from[a], n[a] = want[a];
      cells.assign(static_cast<std::size_t>(n[0] * n[1] * n[2]), Cell{});
    }
    const auto& mate = definicionsdeldispositiu1.mate;
    nm = 0;
    if (flags.flag_particles == 1 && mate.allocated()) {
      m0 = mate.lbound();
      nm = mate.ubound() - m0 + 1;
    }
    valleys.assign(static_cast<std::size_t>(nm * kValleys * 2), ValleyEntry{});
    for (long m = 0; m < nm; ++m) {
      const mate_rec& r = mate(static_cast<int32_t>(m0 + m));
      if (r.dispersion != 1) continue;
      for (int32_t v = 1; v <= kValleys; ++v) {
        if (r.mass_x(v) == 0 || r.mass_y(v) == 0 || r.mass_z(v) == 0) continue;
        for (int32_t b = 0; b < 2; ++b) {
          ValleyEntry& e = valleys[slot(m, v, b)];
          e.ok = true;
          e.c = parabolic::valley(r, v, b == 0 ? -1 : 1);
        }
      }
    }
  }
};

// At namespace scope: a function-local static would test its guard on every move.
Walk g_walk;

Walk& walk() { return g_walk; }

// The free-flight time draw: one number is always drawn; below the table the
// flight cannot scatter. The energy is the one the flight started with; a
// classical particle's point is its kinetic energy's.
template <bool Classical>
double free_flight_time(int32_t ip, const particula& p, double budget) {
  bool below = false;
  int32_t e = 0;
  if constexpr (Classical) {
    e = kinetic_energy_point(table_energy(p.energia, p.banda), contact.e0_scatt, contact.de_scatt,
                             materials.nenergies, &below);
  } else {
    e = energy_point(ip, &below);
  }
  const double r = draw();
  if (below) return 2.0 * budget;
  const float lr = std::log(static_cast<float>(r));
  return -static_cast<double>(lr) * probabilitat.prt(p.material, e);
}

// The valley of a classical particle with parabolic bands, whose energy,
// velocity and acceleration the flight takes inline; nullptr for anything
// else, which goes through the general routines (the same arithmetic either
// way). Taken from the walk's table when a walk is open, else formed; either
// only when the material, valley or band changed since the last call.
template <Kind K>
class Valleys {
 public:
  explicit Valleys(const Walk* w) : w_(w) {}

  const parabolic::Valley* of(const particula& p) {
    if constexpr (K != Kind::classical) {
      (void)p;
      return nullptr;
    } else {
      // Most flights of a move keep the material, valley and band.
      if (p.material == m_ && p.vall == v_ && p.banda == b_) return last_;
      m_ = p.material;
      v_ = p.vall;
      b_ = p.banda;
      last_ = nullptr;
      if (w_ != nullptr) last_ = w_->valley(p);
      if (last_ != nullptr || flags.flag_particles != 1) return last_;
      const mate_rec& m = definicionsdeldispositiu1.mate(p.material);
      if (m.dispersion != 1) return last_;
      c_ = parabolic::valley(m, v_, b_);
      last_ = &c_;
      return last_;
    }
  }

 private:
  const Walk* w_;
  // The last material, valley and band asked for (none yet) and their answer.
  int32_t m_ = INT32_MIN, v_ = 0, b_ = 0;
  const parabolic::Valley* last_ = nullptr;
  parabolic::Valley c_;  // written before last_ points to it
};

// c is the particle's valley as Valleys gives it.
inline void flight_energy(int32_t ip, particula& p, const parabolic::Valley* c, WaveEnergy& wave_energy) {
  if (c != nullptr) p.energia = parabolic::energy(p, *c);
  else calcenergcin(ip, wave_energy);
}

// What a flight carries from step to step: the particle's valley, and whether
// its energy is that of its wave vector, valley, band and material as they
// stand (same inputs, same bits: it is recomputed only when one of them may
// have changed).
template <Kind K>
struct FlightState {
  Valleys<K> valleys;
  const parabolic::Valley* pv = nullptr;
  bool energy_current = false;
  // Only a scattering event changes a quantum packet's wave during the flight.
  WaveEnergy wave_energy;

  explicit FlightState(const Walk* w) : valleys(w) {}

  // After an event: the valley, band and energy may all have changed.
  void after_event(const particula& p) {
    energy_current = false;
    wave_energy.valid = false;
    pv = valleys.of(p);
  }
};

// The start of a flight: the particle's energy, its cell (from the walk, or
// read into own_cell) and its velocity and acceleration in the cell's field.
template <Kind K>
inline const CellView& start_flight(int32_t ip, particula& p, Walk* w, int32_t set,
                                                           FlightState<K>& st, CellView& own_cell) {
  // The valley holds until an event or a Klein tunnelling may change the
  // particle's valley, band or material (a crossing starts a new flight).
  st.pv = st.valleys.of(p);
  if (!st.energy_current) flight_energy(ip, p, st.pv, st.wave_energy);
  const int32_t ix = p.ix, iy = p.iy, iz = p.iz;
  const CellView* cv = w != nullptr ? w->cell(ix, iy, iz) : nullptr;
  if (cv == nullptr) {
    // A classical particle's cell is its own (ix, iy, iz): this flight runs
    // only when flag_quantic is neither 1 nor 2. A potential switch other
    // than 0 or 1 reads set 0, as charge_set gives.
    read_cell(own_cell, ix, iy, iz, set, K == Kind::classical ? CellIndex{ix, iy, iz} : particle_cell(p));
    cv = &own_cell;
  }
  if (st.pv != nullptr) parabolic::vel_accel(p, *st.pv, cv->ex, cv->ey, cv->ez);
  else calc_vel_accel(ip, cv->ex, cv->ey, cv->ez);
  return *cv;
}

// How long the flight may last inside its cell, and whether it then scatters.
struct FlightEnd {
  double tf;
  bool scatter;
};

// In a cell that scatters, an open event advances by one share (the flight
// then cannot scatter), else the free-flight time is drawn.
template <Kind K>
inline FlightEnd flight_end(int32_t ip, particula& p, const CellView& cell, double budget,
                                                   FlightState<K>& st) {
  const bool scatters = scatters_in(cell.vol, p);
  // A forced event is the user's, opened wherever its electron stood: its
  // further shares act wherever the electron goes, so that it completes.
  const bool forced = p.event_programat != 0 && has_tables(p);
  if (p.pas_event >= 1 && (scatters || forced)) {
    // One more share of the open event.
    run_kinematics(ip);
    if (p.pas_event == 0) p.event_programat = 0;
    st.after_event(p);
    return {budget, false};
  }
  if (!scatters) return {budget, false};
  const double ts = free_flight_time<K == Kind::classical>(ip, p, budget);
  if (ts < budget) return {ts, true};
  return {budget, false};
}

// The earliest wall of the cell: its time and the direction along the one axis
// that meets it (all 0 when none is met before tfar).
struct WallHit {
  double t;
  int32_t dx, dy, dz;
};

// The earliest wall wins, x before y before z on a tie. An axis that cannot
// reach a wall before tf (most flights of a cell larger than a flight) has its
// wall time at tfar, unformed; an axis at rest keeps its standstill time when
// that comes first.
template <Kind K>
inline WallHit earliest_wall(const particula& p, const CellView& cell, double tf, double tfar,
                                                    double tstill_x) {
  const bool calm = tfar > tf && tstill_x > tf;
  const double half_t2 = tf * tf / 2.0;
  auto reach = [&](double x, double v, double a, double lo, double hi) {
    return !(calm && out_of_reach(x, v, a, lo, hi, tf, half_t2));
  };
  const double lox = cell.lo[0], hix = cell.hi[0], loy = cell.lo[1], hiy = cell.hi[1];
  const double loz = cell.lo[2], hiz = cell.hi[2];
  Wall wx{tfar, 0}, wy{tfar, 0}, wz{tfar, 0};
  if constexpr (K == Kind::classical) {
    if (reach(p.x, p.vx, p.ax, lox, hix)) wx = quadratic_wall(p.x, p.vx, p.ax, lox, hix, tfar, tstill_x);
  } else {
    if (reach(p.x, p.vx, p.ax, lox, hix)) wx = linear_wall(p.x, p.vx, lox, hix, tfar);
  }
  if (reach(p.y, p.vy, p.ay, loy, hiy)) wy = quadratic_wall(p.y, p.vy, p.ay, loy, hiy, tfar, tfar);
  if constexpr (K == Kind::dirac) {
    if (reach(p.z, p.vz, p.az, loz, hiz)) wz = linear_wall(p.z, p.vz, loz, hiz, tfar);
  } else {
    if (reach(p.z, p.vz, p.az, loz, hiz)) wz = quadratic_wall(p.z, p.vz, p.az, loz, hiz, tfar, tfar);
  }
  WallHit h{tfar, 0, 0, 0};
  if (wx.t < h.t) h.t = wx.t, h.dx = wx.dir;
  if (wy.t < h.t) h.t = wy.t, h.dx = 0, h.dy = wy.dir;
  if (wz.t < h.t) h.t = wz.t, h.dx = 0, h.dy = 0, h.dz = wz.dir;
  return h;
}

// Klein tunnelling at a sign change of the wave vector along x or z: f set to
// 1 when the particle tunnelled.
struct Tunnelled {
  int32_t fx = 0, fz = 0;
  bool any() const { return fx != 0 || fz != 0; }
};

// Motion over t of a flight that ends inside the cell, then each coordinate
// held inside it. The field's wave-vector change is formed before a Klein
// test reads it; after a tunnelling that axis neither moves nor changes k.
template <Kind K>
inline Tunnelled move_inside(int32_t ip, particula& p, const CellView& cell, const Switches& sw,
                                                    bool klein, double t) {
  Tunnelled f;
  const double ex = cell.ex, ey = cell.ey, ez = cell.ez;
  if constexpr (K == Kind::schrodinger) {
    (void)ip, (void)ex, (void)klein;
    p.x += t * p.vx;
    p.kx = p.vx * definicionsdeldispositiu1.mate(p.material).mass_x(p.vall) / hbar;
    p.y += t * p.vy + t * t * p.ay / 2.0;
    p.ky += (ey * t) * sw.ky;
    p.z += t * p.vz + t * t * p.az / 2.0;
    p.kz += (ez * t) * sw.kz;
  } else if constexpr (K == Kind::dirac) {
    (void)ip, (void)ex, (void)ez, (void)klein;
    p.x += t * p.vx;
    p.y += t * p.vy + t * t * p.ay / 2.0;
    p.ky += (ey * t) * sw.ky;
    p.z += t * p.vz;
  } else {
    const double dkx = (ex * t) * sw.kx;
    if (klein && canvi_de_signe(p.kx, dkx)) scattering_kleinx(ip, f.fx);
    if (f.fx == 0) {
      p.x += t * p.vx + t * t * p.ax / 2.0;
      p.kx += dkx;
    }
    p.ky += (ey * t) * sw.ky;
    p.y += t * p.vy + t * t * p.ay / 2.0;
    const double dkz = (ez * t) * sw.kz;
    if (klein && canvi_de_signe(p.kz, dkz)) scattering_kleinz(ip, f.fz);
    if (f.fz == 0) {
      p.kz += dkz;
      p.z += t * p.vz + t * t * p.az / 2.0;
    }
  }
  hold(p.x, cell.lo[0], cell.hi[0], cell.d[0]);
  hold(p.y, cell.lo[1], cell.hi[1], cell.d[1]);
  hold(p.z, cell.lo[2], cell.hi[2], cell.d[2]);
  return f;
}

// The wave vector over t of a flight that ends at a wall (the position moves
// when the wall is met), with the same Klein tests as inside the cell.
template <Kind K>
inline Tunnelled kick_to_wall(int32_t ip, particula& p, const CellView& cell, const Switches& sw,
                                                     bool klein, double t) {
  Tunnelled f;
  const double ex = cell.ex, ey = cell.ey, ez = cell.ez;
  if constexpr (K == Kind::schrodinger) {
    (void)ip, (void)ex, (void)klein;
    p.kx = p.vx * definicionsdeldispositiu1.mate(p.material).mass_x(p.vall) / hbar;
    p.ky += (ey * t) * sw.ky;
    p.kz += (ez * t) * sw.kz;
  } else if constexpr (K == Kind::dirac) {
    (void)ip, (void)ex, (void)ez, (void)klein;
    p.ky += (ey * t) * sw.ky;
  } else {
    const double dkx = (ex * t) * sw.kx;
    if (klein && canvi_de_signe(p.kx, dkx)) scattering_kleinx(ip, f.fx);
    if (f.fx == 0) p.kx += dkx;
    p.ky += (ey * t) * sw.ky;
    const double dkz = (ez * t) * sw.kz;
    if (klein && canvi_de_signe(p.kz, dkz)) scattering_kleinz(ip, f.fz);
    if (f.fz == 0) p.kz += dkz;
  }
  return f;
}

// A particle whose wall lies past either end of the device along x leaves it
// there; one whose lifetime is over is lost. True when it was removed.
inline bool leaves(int32_t ip, const particula& p, int32_t ix, int32_t dx) {
  const auto& vc = varsimul_clasica;
  // A particle that is not finite leaves no charge or current behind: it
  // stops the run as at the end of a move.
  auto leave = [&](Exit how) {
    if (!flight_sound(p, varsimul_clasica3.temps_restant)) [[unlikely]]
      flight_fault(ip, p);
    remove_particle(ip, how);
    return true;
  };
  if (ix + dx < vc.ixp_min) return leave(Exit::xmin);
  if (ix + dx > vc.ixp_max) return leave(Exit::xmax);
  if (p.temps_final < p.temps) return leave(Exit::lost);
  return false;
}

// The position over t of a flight that ended at wall h of cell (ix, iy, iz):
// into a cell without electrons (or out of the mesh along y or z) the axis
// that met the wall turns round; into a cell with electrons the particle
// crosses, takes that cell's material and its energy is to be recomputed.
// The other axes drift and stay inside the cell.
template <Kind K>
inline void cross_or_reflect(particula& p, const CellView& cell, const WallHit& h, double t, int32_t ix, int32_t iy,
                             int32_t iz, Tunnelled f, bool& energy_current) {
  const double lox = cell.lo[0], hix = cell.hi[0], loy = cell.lo[1], hiy = cell.hi[1];
  const double loz = cell.lo[2], hiz = cell.hi[2];
  const double dxc = cell.d[0], dyc = cell.d[1], dzc = cell.d[2];
  const int32_t dx = h.dx, dy = h.dy, dz = h.dz;
  // Drift of an axis that neither crosses nor is reflected.
  auto drift = [t](double& x, double v, double a) {
    if constexpr (K == Kind::classical) {
      x += t * v + t * t * a / 2.0;
    } else {
      (void)a;
      x += t * v;
    }
  };
  const volum_rec* dest = volume_at(ix + dx, iy + dy, iz + dz);
  const int32_t fe = dest == nullptr ? 0 : dest->flagelectrons;
  if (fe == 0) {
    auto reflect_or_drift = [&drift](int32_t d, double& k, double& v, double a, double& x, double lo, double hi,
                                     double c) {
      if (d != 0) {
        k = -k, v = -v;
        x = d > 0 ? hi - kInset * c : lo + kInset * c;
      } else {
        drift(x, v, a);
        hold(x, lo, hi, c);
      }
    };
    reflect_or_drift(dx, p.kx, p.vx, p.ax, p.x, lox, hix, dxc);
    reflect_or_drift(dy, p.ky, p.vy, p.ay, p.y, loy, hiy, dyc);
    reflect_or_drift(dz, p.kz, p.vz, p.az, p.z, loz, hiz, dzc);
  } else if (fe == 1) {
    if (dx != 0 && f.fx == 0) {
      p.x = dx > 0 ? hix + kInset * dxc : lox - kInset * dxc;
      p.ix += dx;
      p.material = dest->material;
      energy_current = false;
    } else {
      drift(p.x, p.vx, p.ax);
      hold(p.x, lox, hix, dxc);
    }
    // After a tunnelling along x, y drifts as in a flight inside the cell.
    if (dy != 0) {
      p.y = dy > 0 ? hiy + kInset * dyc : loy - kInset * dyc;
      p.iy += dy;
      p.material = dest->material;
      energy_current = false;
    } else {
      drift(p.y, p.vy, p.ay);
      hold(p.y, loy, hiy, dyc);
    }
    if (dz != 0 && f.fz == 0) {
      p.z = dz > 0 ? hiz + kInset * dzc : loz - kInset * dzc;
      p.iz += dz;
      p.material = dest->material;
      energy_current = false;
    } else if (f.fz == 0) {
      drift(p.z, p.vz, p.az);
      hold(p.z, loz, hiz, dzc);
    }
  } else {
    stop_with_line("KESTRAN RUN ERROR [] INCORRECT CHANGE OF CELL");
  }
}

// The displacement of a flight of t that ends at wall h, before the particle
// is set beside the wall: the axis that meets it reaches the wall, the others
// drift as in a flight inside the cell (velocity and acceleration as the
// flight started).
template <Kind K>
inline Segment to_wall(const particula& p, const CellView& cell, const WallHit& h, double t) {
  auto drift = [t](double v, double a, bool uniform) { return uniform ? t * v : t * v + t * t * a / 2.0; };
  auto axis = [&](int32_t dir, double x, double v, double a, int n, bool uniform) {
    if (dir != 0) return (dir > 0 ? cell.hi[n] : cell.lo[n]) - x;
    return drift(v, a, uniform);
  };
  const bool ux = K != Kind::classical, uz = K == Kind::dirac;
  return Segment{t, axis(h.dx, p.x, p.vx, p.ax, 0, ux), axis(h.dy, p.y, p.vy, p.ay, 1, false),
                 axis(h.dz, p.z, p.vz, p.az, 2, uz)};
}

// Flights until the budget is spent or the particle leaves. w is the open
// walk for a classical particle of the common potential, else nullptr.
// Inline into moure_particula: one call frame per move.
template <Kind K>
[[gnu::always_inline]] inline void flight(int32_t ip, Walk* w) {
  auto& pb = definicionsdeldispositiu2.pb;
  auto& c3 = varsimul_clasica3;
  Switches own_switches;
  if (w == nullptr) own_switches = Switches::now();
  const Switches& sw = w != nullptr ? w->sw : own_switches;
  const double tfar = sw.tfar;
  const double tstill_x = K == Kind::classical ? sw.tstill : tfar;
  const int32_t set = charge_set(ip);
  const bool klein = K == Kind::classical && sw.klein;
  std::optional<CellTally> own_tally;
  if (w != nullptr && !w->tally) w->tally.emplace();
  const CellTally& tally = w != nullptr ? *w->tally : own_tally.emplace();

  FlightState<K> st(w);
  CellView own_cell;
  int32_t stalled = 0;  // flights in a row that took next to none of the budget
  double last = -1.0;   // the budget the last flight started with (none yet)
  for (;;) {
    particula& p = pb(ip);
    {
      const double budget = c3.temps_restant;
      // Written so that a budget that is not finite counts as no progress:
      // an infinite one never shrinks, and no comparison with NaN holds.
      const bool progressed = last < 0.0 || last - budget > kStalledFraction * last;
      stalled = progressed ? 0 : stalled + 1;
      if (stalled > kStalledFlights) [[unlikely]]
        flight_fault(ip, p);
      last = budget;
    }
    const int32_t ix = p.ix, iy = p.iy, iz = p.iz;
    const CellView& cell = start_flight<K>(ip, p, w, set, st, own_cell);
    const FlightEnd end = flight_end<K>(ip, p, cell, c3.temps_restant, st);
    const WallHit wall = earliest_wall<K>(p, cell, end.tf, tfar, tstill_x);
    const double x0 = p.x, y0 = p.y, z0 = p.z, kx0 = p.kx;

    // Credits the flight's time and displacement to the cell it was spent in.
    auto credit = [&](Segment s) {
      s.kx0 = kx0;
      if (K == Kind::classical && cell.ne0 != nullptr) tally.add(ip, p, CellIndex{ix, iy, iz}, s, *cell.ne0);
      else tally.add(ip, p, K == Kind::classical ? CellIndex{ix, iy, iz} : particle_cell(p), s);
    };
    // The energy after the motion (a tunnelling may have changed the band),
    // and the budget spent.
    auto settle = [&](Tunnelled f, double t) {
      if (f.any()) st.pv = st.valleys.of(p);
      flight_energy(ip, p, st.pv, st.wave_energy);
      c3.temps_restant -= t;
    };
    // A classical particle over the table's top is slowed down; its energy
    // is then to be recomputed. Inside the cell the tally sees the particle
    // before the slow-down, at a wall after it.
    auto slowed = [&] {
      if constexpr (K == Kind::classical) st.energy_current = !over_energy(sw, ip, p);
      else st.energy_current = false;
    };

    // The wall wins a tie with the end of the flight.
    if (!(wall.t <= end.tf)) {
      const double t = end.tf;
      settle(move_inside<K>(ip, p, cell, sw, klein, t), t);
      credit(Segment{t, p.x - x0, p.y - y0, p.z - z0});
      slowed();
      if (!end.scatter) {
        // A move ends sound: what is not finite stops here, before its
        // charge and currents reach the next step.
        if (!flight_sound(p, c3.temps_restant)) [[unlikely]]
          flight_fault(ip, p);
        return;
      }
      if (scatters_in(cell.vol, p) && p.pas_event == 0 && sw.scatter_after) {
        dispersio(ip);
        st.energy_current = false;
        st.wave_energy.valid = false;
      }
      continue;
    }

    const double t = wall.t;
    const Tunnelled f = kick_to_wall<K>(ip, p, cell, sw, klein, t);
    settle(f, t);
    slowed();
    // The motion up to the wall; where the particle is then set (just past
    // the wall, or back inside) is credited to the currents after it.
    const Segment seg = to_wall<K>(p, cell, wall, t);
    credit(seg);
    if (leaves(ip, p, ix, wall.dx)) return;
    cross_or_reflect<K>(p, cell, wall, t, ix, iy, iz, f, st.energy_current);
    tally.shift(p, p.x - (x0 + seg.dx));
  }
}

}  // namespace

void over_energy_total() {
  const int64_t n = blank.nemax_run;
  if (n == 0) return;
  put_line(stdout, Record()
                       .text("KESTRAN RUN WARNING [] " + std::to_string(n) +
                             " SLOW-DOWNS OF ELECTRONS ABOVE THE TOP OF THE SCATTERING TABLES (SCATT_EMAX")
                       .d(contact.emax_scatt)
                       .text("EV) IN THIS RUN, FROM")
                       .d(over_energy_times().primer)
                       .text("S TO")
                       .d(over_energy_times().darrer)
                       .text("S OF THEIR REPETITIONS: ITS CURRENTS ARE NOT THOSE OF THE SCATTERING MODEL WHERE "
                             "AND WHEN THEY HAPPEN")
                       .str());
}

void moure_particula(int32_t ip) {
  const particula& p = definicionsdeldispositiu2.pb(ip);
  if (p.perdues > 10 || p.vores > 30) {
    put_line(stdout, Record().text("OUT").i(ip).i(p.perdues).i(p.vores).str());
    remove_particle(ip, Exit::lost);
    return;
  }
  if (flags.flag_quantic == 1) {
    flight<Kind::schrodinger>(ip, nullptr);
  } else if (flags.flag_quantic == 2) {
    flight<Kind::dirac>(ip, nullptr);
  } else {
    Walk& w = walk();
    flight<Kind::classical>(ip, w.epoch != 0 && charge_set(ip) == 0 ? &w : nullptr);
  }
}

ParticleWalk::ParticleWalk() {
  Walk& w = walk();
  if (w.epoch != 0) return;
  w.open();
  opened_ = true;
}

// Events of flights outside a walk (new electrons moved by the injection)
// are counted into the next walk's warning.
ParticleWalk::~ParticleWalk() {
  if (!opened_) return;
  walk().epoch = 0;
  over_energy_warning();
}

}  // namespace kestran
