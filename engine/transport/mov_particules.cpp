// The free flight: a particle spends its time budget in closed-form flights
// that end at a wall of its cell, at a scattering event or when the budget
// runs out.
#include "transport/mov_particules.hpp"

#include <cmath>
#include <cstdio>

#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "common/fortran_format.hpp"
#include "transport/scattering_quantic.hpp"
#include "common/stop.hpp"
#include "driver/aleatori.hpp"
#include "electrostatics/field.hpp"
#include "transport/cell_statistics.hpp"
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

double draw() {
  aleatori();
  return varsimul_clasica3.aleat;
}

// The volume number of particle-mesh cell (i, j, k), 0 outside the mesh.
int32_t volume_number(int32_t i, int32_t j, int32_t k) {
  const auto& tpv = parameters.tpv;
  if (!tpv.allocated() || i < tpv.lbound(1) || i > tpv.ubound(1) || j < tpv.lbound(2) || j > tpv.ubound(2) || k < tpv.lbound(3) ||
      k > tpv.ubound(3))
    return 0;
  return tpv(i, j, k);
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
bool scatters_in(const volum_rec* v, const particula& p) {
  if (v == nullptr || v->flag_dispersio != 1) return false;
  const auto& prt = probabilitat.prt;
  return p.material >= 1 && prt.allocated() && p.material <= prt.ubound(1);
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

// Field change of a wave-vector component over t.
inline double dk(int32_t conf, double e, double t) { return conf * (e * t) * (q_e / -hbar); }

// Holds a coordinate inside [lo, hi], a thousandth of the cell from a wall it reached.
inline void hold(double& x, double lo, double hi, double d) {
  if (x >= hi) x = hi - kInset * d;
  if (x <= lo) x = lo + kInset * d;
}

void remove_particle(int32_t ip, Exit how) {
  const particula& p = definicionsdeldispositiu2.pb(ip);
  const int32_t origin = p.reservori;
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
  creacio_llista_par();
  if (ip == c2.par_monitor) {
    const auto& a = antisimetria;
    c2.par_monitor = a.nactives > 0 && flags.flag_injeccio_discreta != 1 ? a.llista_par(1) : -1;
  }
}

// The slow-down keeps electrons inside the scattering tables; a run without
// tables has no top to keep them under (and an emax_scatt left at 0 would
// slow every electron on every flight).
bool has_table_top() { return flags.flag_scattering == 1 || flags.flag_klein == 1; }

// A classical particle at the top of the scattering table is slowed down:
// each free component by a fresh factor in (0, 1/2). True when it was. The
// test is inline (every classical flight makes it), the slow-down out of line.
void slow_down(int32_t ip, particula& p);

inline bool over_energy(int32_t ip, particula& p) {
  if (flags.flag_quantic != 0 || !has_table_top() || !(p.energia >= contact.emax_scatt)) return false;
  slow_down(ip, p);
  return true;
}

// Three draws, and the warning when the monitor is on.
[[gnu::noinline]] void slow_down(int32_t ip, particula& p) {
  auto& b = blank;
  b.nemax += 1;
  const auto& mt = materials;
  p.kx = mt.confx * (draw() * p.kx / 2.0);
  p.ky = mt.confy * (draw() * p.ky / 2.0);
  p.kz = mt.confz * (draw() * p.kz / 2.0);
  if (flags_grafiques.flag_monitor != 1) return;
  const int32_t nv = volume_number(p.ix, p.iy, p.iz);
  const std::string line = Record()
                               .text("KESTRAN RUN WARNING [] SCATTERING ")
                               .text("An electron has overcome the maximum energy ")
                               .d(contact.emax_scatt)
                               .text(" This is the event number=")
                               .i(b.nemax)
                               .text("Particle = ")
                               .i(ip)
                               .text("Cell = ")
                               .i(p.ix)
                               .i(p.iy)
                               .i(p.iz)
                               .text("Energy/momentum = ")
                               .d(p.energia)
                               .d(p.kx)
                               .d(p.ky)
                               .d(p.kz)
                               .text("Material=")
                               .i(p.material)
                               .text("Volum=")
                               .text(volum.nom(nv))
                               .str();
  put_line(stdout, line);
}

// Advances an open event by one share, with the kinematics of its code for
// this kind of particle.
void advance_event(int32_t ip, particula& p) {
  const int32_t c = p.mecanisme;
  const bool classical = flags.flag_particles == 1 || flags.flag_quantic == 0;
  if (c >= 21 && c <= 24 && flags.flag_particles == 1) {
    scattering_clasico(ip);
  } else if (c >= 41 && c <= 63 && (c <= 44 || c >= 61)) {
    scattering_clasico(ip);
  } else if (c >= 21 && c <= 24 && flags.flag_quantic == 1) {
    scattering_quantico_1(ip);
  } else if (c >= 81 && c <= 85 && classical) {
    scattering_grapheno_clasic(ip);
  } else if (c >= 81 && c <= 85 && flags.flag_quantic == 2) {
    scattering_grapheno(ip);
  } else if ((c == 95 || c == 96) && flags.flag_quantic == 1) {
    scattering_quantico(ip);
  } else {
    // No kinematics for this code on this particle: an event left open would
    // stop the particle from scattering for ever.
    p.pas_event = 0;
  }
}

// The free-flight time draw: one number is always drawn; below the table the
// flight cannot scatter. The energy is the one the flight started with. A
// classical particle's band edge is 0 and its cell is its own.
template <bool Classical>
double free_flight_time(int32_t ip, const particula& p, int32_t set, double budget) {
  bool below = false;
  const int32_t e = Classical ? energy_point_of(p.energia, xarxa1.volt(set, p.ix, p.iy, p.iz),
                                                parameters.energia_ref(p.ix, p.iy, p.iz), 0.0, contact.de_scatt,
                                                materials.nenergies, &below)
                              : energy_point(ip, &below);
  const double r = draw();
  if (below) return 2.0 * budget;
  const float lr = std::log(static_cast<float>(r));
  return -static_cast<double>(lr) * probabilitat.prt(p.material, e);
}

// The material of a classical particle with parabolic bands, whose energy,
// velocity and acceleration the flight takes inline; nullptr for anything
// else, which goes through the general routines (the same arithmetic either
// way). The material changes only when the particle enters another cell.
template <Kind K>
inline const mate_rec* parabolic_material(const particula& p) {
  if constexpr (K == Kind::classical) {
    if (flags.flag_particles == 1) {
      const mate_rec& m = definicionsdeldispositiu1.mate(p.material);
      if (m.dispersion == 1) return &m;
    }
  }
  return nullptr;
}

// The reciprocal masses of the particle's material and valley, formed again
// only when either changed since the last call.
class InvMassCache {
 public:
  const parabolic::InvMass& of(const mate_rec& m, int32_t v) {
    if (&m != m_ || v != v_) {
      m_ = &m;
      v_ = v;
      r_ = parabolic::inv_mass(m, v);
    }
    return r_;
  }

 private:
  const mate_rec* m_ = nullptr;
  int32_t v_ = 0;
  parabolic::InvMass r_{};
};

inline void flight_energy(int32_t ip, particula& p, const mate_rec* par, InvMassCache& im, WaveEnergy& wave_energy) {
  if (par != nullptr) p.energia = parabolic::energy(p, im.of(*par, p.vall));
  else calcenergcin(ip, wave_energy);
}

template <Kind K>
void flight(int32_t ip) {
  auto& pb = definicionsdeldispositiu2.pb;
  const auto& prm = parameters;
  const auto& mt = materials;
  auto& c3 = varsimul_clasica3;
  const double tp = malles.npassos_dt * contact.dtscho;
  const double tfar = 1000.0 * tp;
  const double tstill_x = K == Kind::classical ? 10.0 * contact.dtscho : tfar;
  const int32_t set = charge_set(ip);
  const bool klein = K == Kind::classical && flags.flag_klein == 1;
  const CellTally tally;

  // The energy is a function of the wave vector, valley, band and material:
  // it is recomputed only when one of them may have changed since the last
  // computation (same inputs, same bits).
  bool energy_current = false;
  // Only a scattering event changes a quantum packet's wave during the flight.
  WaveEnergy wave_energy;
  InvMassCache im;
  for (;;) {
    particula& p = pb(ip);
    // Start of a flight.
    const mate_rec* const par = parabolic_material<K>(p);
    if (!energy_current) flight_energy(ip, p, par, im, wave_energy);
    // A classical particle's cell is its own (ix, iy, iz): this flight runs
    // only when flag_quantic is neither 1 nor 2.
    const CellIndex fc = K == Kind::classical ? CellIndex{p.ix, p.iy, p.iz} : particle_cell(p);
    double ex = 0, ey = 0, ez = 0;
    // A potential switch other than 0 or 1 reads set 0, as charge_set gives.
    calcul_camp_electric(set, fc.i, fc.j, fc.k, ex, ey, ez);
    if (par != nullptr) parabolic::vel_accel(p, im.of(*par, p.vall), ex, ey, ez);
    else calc_vel_accel(ip, ex, ey, ez);

    const double budget = c3.temps_restant;
    double tf = budget;
    bool scatter = false;
    const volum_rec* here = volume_at(p.ix, p.iy, p.iz);
    if (scatters_in(here, p)) {
      if (p.pas_event >= 1) {
        advance_event(ip, p);
        energy_current = false;
        wave_energy.valid = false;
      } else {
        const double ts = free_flight_time<K == Kind::classical>(ip, p, set, budget);
        if (ts < budget) {
          scatter = true;
          tf = ts;
        }
      }
    }

    // Wall times: the earliest wall wins, x before y before z on a tie.
    const int32_t ix = p.ix, iy = p.iy, iz = p.iz;
    const double lox = prm.cxp(ix), hix = prm.cxp(ix + 1), loy = prm.cyp(iy), hiy = prm.cyp(iy + 1);
    const double loz = prm.czp(iz), hiz = prm.czp(iz + 1);
    Wall wx, wy, wz;
    if constexpr (K == Kind::classical) {
      wx = quadratic_wall(p.x, p.vx, p.ax, lox, hix, tfar, tstill_x);
    } else {
      wx = linear_wall(p.x, p.vx, lox, hix, tfar);
    }
    wy = quadratic_wall(p.y, p.vy, p.ay, loy, hiy, tfar, tfar);
    if constexpr (K == Kind::dirac) {
      wz = linear_wall(p.z, p.vz, loz, hiz, tfar);
    } else {
      wz = quadratic_wall(p.z, p.vz, p.az, loz, hiz, tfar, tfar);
    }
    double tw = tfar;
    int32_t dx = 0, dy = 0, dz = 0;
    if (wx.t < tw) tw = wx.t, dx = wx.dir;
    if (wy.t < tw) tw = wy.t, dx = 0, dy = wy.dir;
    if (wz.t < tw) tw = wz.t, dx = 0, dy = 0, dz = wz.dir;

    const double dxc = prm.dxp(ix), dyc = prm.dyp(iy), dzc = prm.dzp(iz);
    int32_t fx = 0, fz = 0;

    if (!(tw <= tf)) {
      // The flight ends inside the cell.
      const double t = tf;
      if constexpr (K == Kind::schrodinger) {
        p.x += t * p.vx;
        p.kx = p.vx * definicionsdeldispositiu1.mate(p.material).mass_x(p.vall) / hbar;
        p.y += t * p.vy + t * t * p.ay / 2.0;
        p.ky += dk(mt.confy, ey, t);
        p.z += t * p.vz + t * t * p.az / 2.0;
        p.kz += dk(mt.confz, ez, t);
      } else if constexpr (K == Kind::dirac) {
        p.x += t * p.vx;
        p.y += t * p.vy + t * t * p.ay / 2.0;
        p.ky += dk(mt.confy, ey, t);
        p.z += t * p.vz;
      } else {
        const double dkx = dk(mt.confx, ex, t);
        if (klein && (p.kx + dkx) * p.kx < 0) scattering_kleinx(ip, fx);
        if (fx == 0) {
          p.x += t * p.vx + t * t * p.ax / 2.0;
          p.kx += dkx;
        }
        p.ky += dk(mt.confy, ey, t);
        p.y += t * p.vy + t * t * p.ay / 2.0;
        const double dkz = dk(mt.confz, ez, t);
        if (klein && (p.kz + dkz) * p.kz < 0) scattering_kleinz(ip, fz);
        if (fz == 0) {
          p.kz += dkz;
          p.z += t * p.vz + t * t * p.az / 2.0;
        }
      }
      hold(p.x, lox, hix, dxc);
      hold(p.y, loy, hiy, dyc);
      hold(p.z, loz, hiz, dzc);
      flight_energy(ip, p, par, im, wave_energy);
      c3.temps_restant -= t;
      tally.add(ip, p, K == Kind::classical ? CellIndex{ix, iy, iz} : particle_cell(p), t);
      if constexpr (K == Kind::classical) energy_current = !over_energy(ip, p);
      else energy_current = false;
      if (!scatter) return;
      if (scatters_in(volume_at(p.ix, p.iy, p.iz), p) && p.pas_event == 0 && flags.flag_injeccio_discreta == 0) {
        dispersio(ip);
        energy_current = false;
        wave_energy.valid = false;
      }
      continue;
    }

    // The flight ends at a wall.
    const double t = tw;
    if constexpr (K == Kind::schrodinger) {
      p.kx = p.vx * definicionsdeldispositiu1.mate(p.material).mass_x(p.vall) / hbar;
      p.ky += dk(mt.confy, ey, t);
      p.kz += dk(mt.confz, ez, t);
    } else if constexpr (K == Kind::dirac) {
      p.ky += dk(mt.confy, ey, t);
    } else {
      const double dkx = dk(mt.confx, ex, t);
      if (klein && (p.kx + dkx) * p.kx < 0) scattering_kleinx(ip, fx);
      if (fx == 0) p.kx += dkx;
      p.ky += dk(mt.confy, ey, t);
      const double dkz = dk(mt.confz, ez, t);
      if (klein && (p.kz + dkz) * p.kz < 0) scattering_kleinz(ip, fz);
      if (fz == 0) p.kz += dkz;
    }
    flight_energy(ip, p, par, im, wave_energy);
    c3.temps_restant -= t;
    if constexpr (K == Kind::classical) energy_current = !over_energy(ip, p);
    else energy_current = false;
    tally.add(ip, p, K == Kind::classical ? CellIndex{ix, iy, iz} : particle_cell(p), t);

    const auto& vc = varsimul_clasica;
    if (ix + dx < vc.ixp_min) {
      remove_particle(ip, Exit::xmin);
      return;
    }
    if (ix + dx > vc.ixp_max) {
      remove_particle(ip, Exit::xmax);
      return;
    }
    if (p.temps_final < p.temps) {
      remove_particle(ip, Exit::lost);
      return;
    }

    // Drift of an axis that neither crosses nor is reflected.
    auto drift = [t](double& x, double v, double a) {
      if constexpr (K == Kind::classical) {
        x += t * v + t * t * a / 2.0;
      } else {
        (void)a;
        x += t * v;
      }
    };
    // A crossing out of the mesh along y or z finds no volume: it is reflected.
    const volum_rec* dest = volume_at(ix + dx, iy + dy, iz + dz);
    const int32_t fe = dest == nullptr ? 0 : dest->flagelectrons;
    if (fe == 0) {
      // Each axis that met the wall turns round inside the cell; the others drift.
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
      if (dx != 0 && fx == 0) {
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
      if (dz != 0 && fz == 0) {
        p.z = dz > 0 ? hiz + kInset * dzc : loz - kInset * dzc;
        p.iz += dz;
        p.material = dest->material;
        energy_current = false;
      } else if (fz == 0) {
        drift(p.z, p.vz, p.az);
        hold(p.z, loz, hiz, dzc);
      }
    } else {
      stop_with_line("KESTRAN RUN ERROR [] INCORRECT CHANGE OF CELL");
    }
  }
}

}  // namespace

void moure_particula(int32_t ip) {
  particula& p = definicionsdeldispositiu2.pb(ip);
  if (p.perdues > 10 || p.vores > 30) {
    put_line(stdout, Record().text("OUT").i(ip).i(p.perdues).i(p.vores).str());
    remove_particle(ip, Exit::lost);
    return;
  }
  if (flags.flag_quantic == 1) flight<Kind::schrodinger>(ip);
  else if (flags.flag_quantic == 2) flight<Kind::dirac>(ip);
  else flight<Kind::classical>(ip);
}

}  // namespace kestran
