// Contacts and reservoirs: the source and drain found from the injecting
// faces of the mesh, the contact volumes that only impose a boundary
// condition, and the boundary condition of each reservoir.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "check/contact_biases.hpp"
#include "check/faces.hpp"
#include "check/input_records.hpp"
#include "check/memoria.hpp"
#include "check/message.hpp"
#include "check/record_settings.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "common/conversions.hpp"

namespace kestran {

namespace {

// Kinetic energy (eV) that the injection grid may reach in a contact's band:
// the injected classes lie a few kT above the Fermi level, and no band model
// of the materials holds this far up.
constexpr double kMaxInjectionEnergy = 10.0;

// The property list of volume v; a volume outside the list reads as zeros.
PropList volume_props(const volum_entrada* V, int32_t N, int32_t v) {
  if (V == nullptr || v < 1 || v > N) return {};
  return props_of(V[v - 1]);
}

// floor(p7) + floor(p31) + floor(p22) + floor(p65): the boundary-condition
// kinds a volume asks for. Summed in 64 bits so huge values cannot wrap to 1.
int64_t kind_count(const PropList& p) {
  return int64_t{floor_i32(p.value(7))} + floor_i32(p.value(31)) + floor_i32(p.value(22)) + floor_i32(p.value(65));
}

// The sweep runs from its first step to its last: a first step below 0 (the run
// tag would carry a sign) or after the last one (nothing would run) is refused.
// Frames one sweep step writes: the multiples of the frame interval among
// the time steps 1..npassos_total inside the frame window.
int64_t frames_per_step() {
  const auto& g = flags_grafiques;
  if (g.flag_pelicula != 1 || g.int_pelicula <= 0) return 0;
  const int64_t lo = std::max<int64_t>(1, g.pas_pelicula_ini);
  const int64_t hi = std::min<int64_t>(varsimul_clasica.npassos_total, g.pas_pelicula_fi);
  if (hi < lo) return 0;
  return hi / g.int_pelicula - (lo - 1) / g.int_pelicula;
}

bool sweep_start_valid() {
  const auto& b = varsimul_bucle;
  if (b.icanvi_ini < 0 || b.icanvi_ini > b.icanvi_fi) {
    message(3037, b.icanvi_ini, b.icanvi_fi);
    return false;
  }
  // A snapshot is numbered sweep step x 10000 + frame: frame 10000 of one
  // step would overwrite frame 0 of the next.
  const int64_t frames = frames_per_step();
  if (b.icanvi_fi > b.icanvi_ini && frames > 10000) {
    message(3041, static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX)));
    return false;
  }
  return true;
}

// Whether two boxes share a plane on every axis, within the tolerance of the
// first box's cell size.
bool touches(const reservoir_rec& r, const reservoir_rec& o) {
  auto axis = [](double rmin, double rmax, int32_t i1, int32_t i2, double omin, double omax) {
    const double tol = std::fabs((rmax - rmin) / static_cast<double>(int64_t{i2} - i1 + 1)) * tol_0_001;
    return std::fabs(rmin - omin) < tol || std::fabs(rmin - omax) < tol || std::fabs(rmax - omin) < tol ||
           std::fabs(rmax - omax) < tol;
  };
  return axis(r.xmin, r.xmax, r.ix1, r.ix2, o.xmin, o.xmax) && axis(r.ymin, r.ymax, r.iy1, r.iy2, o.ymin, o.ymax) &&
         axis(r.zmin, r.zmax, r.iz1, r.iz2, o.zmin, o.zmax);
}

// A volume reservoir's ramp or sweep must be the one already defined.
bool same_sweep(const reservoir_rec& s, const PropList& p, bool dc) {
  auto fl = [&p](int pos) { return floor_i32(p.value(pos)); };
  if (dc)
    return s.dc_v0 == p.value(23) && s.dc_v1 == p.value(24) && s.dc_v2 == p.value(25) && s.dc_n1 == fl(26) &&
           s.dc_n2 == fl(27) && s.canvi_bias == fl(28) && s.canvi_ini == fl(29);
  return s.ac_off_ini == p.value(32) && s.ac_off_fi == p.value(33) && s.ac_f_ini == p.value(34) &&
         s.ac_f_fi == p.value(35) && s.ac_log == fl(36) && s.ac_amp_ini == p.value(37) &&
         s.ac_amp_fi == p.value(38) && s.ac_fase_ini == p.value(39) && s.ac_fase_fi == p.value(40) &&
         s.ac_npunts == fl(41) && s.canvi_bias == fl(42) && s.canvi_ini == fl(43);
}

// The face search: one face reservoir per patch of injecting faces, with
// `tocat` marking the cells already in a reservoir's box. Returns false when
// it reported an error.
bool face_search(const volum_entrada* V, int32_t N, IArray3& tocat) {
  auto& malla = definicionsdeldispositiu1.malla;
  const auto& mate = definicionsdeldispositiu1.mate;
  auto& res = definicionsdeldispositiu2.reservoir;
  auto& ml = malles;
  auto& b = varsimul_bucle;
  const int32_t nxmax = varpoisson.nxmax, nymax = varpoisson.nymax, nzmax = varpoisson.nzmax;

  for (int32_t i = 0; i <= nxmax; ++i)
    for (int32_t j = 0; j <= nymax; ++j)
      for (int32_t k = 0; k <= nzmax; ++k)
        for (int32_t f = 1; f <= 6; ++f) {
          const FaceOffset& F = kFaceOffsets[f];
          auto qualifies = [&](int32_t a, int32_t c, int32_t e) {
            return malla(a, c, e).cara_flag(f) == 1 && malla(a + F.di, c + F.dj, e + F.dk).cara_flag(F.opposite) == 2 &&
                   tocat(a, c, e) == 0;
          };
          const int32_t ni = i + F.di, nj = j + F.dj, nk = k + F.dk;
          if (ni < 0 || nj < 0 || nk < 0 || ni > nxmax || nj > nymax || nk > nzmax) continue;
          if (!qualifies(i, j, k)) continue;

          // Past the capacity of the reservoir list the design has far more
          // than the two face reservoirs it may have.
          if (ml.nreservoirs >= res.ubound(1)) {
            message(8008);
            return false;
          }
          tocat(i, j, k) = 1;
          const int32_t n = ++ml.nreservoirs;
          const malla_rec& contact_cell = malla(ni, nj, nk);
          const int32_t v = contact_cell.ivol;
          const malla_rec& seed = malla(i, j, k);
          reservoir_rec& r = res(n);
          r.fermi = mate(contact_cell.material).fermi;
          r.mat_par4 = mate(contact_cell.material).mat_par4;
          r.mat_par5 = mate(contact_cell.material).mat_par5;
          r.material = contact_cell.material;
          r.ivol = v;
          r.cara = f;
          r.ix1 = r.ix2 = i;
          r.iy1 = r.iy2 = j;
          r.iz1 = r.iz2 = k;
          r.xmin = seed.orig_x;
          r.ymin = seed.orig_y;
          r.zmin = seed.orig_z;
          r.xmax = seed.orig_x + seed.mida_x;
          r.ymax = seed.orig_y + seed.mida_y;
          r.zmax = seed.orig_z + seed.mida_z;

          // Growth along the lines through the seed: every qualifying cell of a
          // scan moves the bound, so gaps are bridged. The neighbour of every
          // scanned cell stays inside the mesh by the scan limits.
          bool other_contact = false;
          auto grown = [&](int32_t a, int32_t c, int32_t e) {
            const int32_t w = malla(a + F.di, c + F.dj, e + F.dk).ivol;
            if (w != v) {
              message(8004, v, w);
              other_contact = true;
            }
          };
          for (int32_t l = std::min(i + 1, nxmax); l <= std::min(nxmax, nxmax - F.di) && !other_contact; ++l)
            if (qualifies(l, j, k)) {
              r.ix2 = l;
              r.xmax = malla(l, j, k).orig_x + malla(l, j, k).mida_x;
              grown(l, j, k);
            }
          for (int32_t l = std::max(i - 1, 0); l >= std::max(0, -F.di) && !other_contact; --l)
            if (qualifies(l, j, k)) {
              r.ix1 = l;
              r.xmin = malla(l, j, k).orig_x;
              grown(l, j, k);
            }
          for (int32_t l = std::min(j + 1, nymax); l <= std::min(nymax, nymax - F.dj) && !other_contact; ++l)
            if (qualifies(i, l, k)) {
              r.iy2 = l;
              r.ymax = malla(i, l, k).orig_y + malla(i, l, k).mida_y;
              grown(i, l, k);
            }
          for (int32_t l = std::max(j - 1, 0); l >= std::max(0, -F.dj) && !other_contact; --l)
            if (qualifies(i, l, k)) {
              r.iy1 = l;
              r.ymin = malla(i, l, k).orig_y;
              grown(i, l, k);
            }
          for (int32_t l = std::min(k + 1, nzmax); l <= std::min(nzmax, nzmax - F.dk) && !other_contact; ++l)
            if (qualifies(i, j, l)) {
              r.iz2 = l;
              r.zmax = malla(i, j, l).orig_z + malla(i, j, l).mida_z;
              grown(i, j, l);
            }
          for (int32_t l = std::max(k - 1, 0); l >= std::max(0, -F.dk) && !other_contact; --l)
            if (qualifies(i, j, l)) {
              r.iz1 = l;
              r.zmin = malla(i, j, l).orig_z;
              grown(i, j, l);
            }
          if (other_contact) return false;

          // No later seed can lie inside the box.
          for (int32_t a = r.ix1; a <= r.ix2; ++a)
            for (int32_t c = r.iy1; c <= r.iy2; ++c)
              for (int32_t e = r.iz1; e <= r.iz2; ++e) tocat(a, c, e) = 1;

          if (f == 4) {
            b.ires_font = n;
          } else if (f == 1) {
            b.ires_drenador = n;
          } else {
            message(8002);
            return false;
          }
          seleccio_de_boundaries(V, N, n, v);
          if (kind_count(volume_props(V, N, v)) != 1) {
            message(8003);
            return false;
          }
        }
  return true;
}

// The voltages the contact's boundary kind applies lie within the physical
// range; false when it reported one that does not. The source's and drain's
// DC_V0 also sets the injection window, whatever the kind.
bool biases_in_range(const PropList& p, int32_t v) {
  std::vector<int> used{23};
  if (p.value(7) == 1.0) {
    const int32_t model = trunc_i32(p.value(8));
    if (model == 2 || model == 3) used.push_back(14);
    if (model == 3) used.push_back(15);
  }
  if (p.value(22) == 1.0) used.insert(used.end(), {24, 25});
  if (p.value(31) == 1.0) used.insert(used.end(), {32, 33, 37, 38});
  for (int pos : used) {
    const double u = p.value(pos);
    if (!(std::fabs(u) <= kMaxContactBias)) {
      message(3084, v, pos, u);
      return false;
    }
  }
  return true;
}

}  // namespace

void seleccio_de_boundaries(const volum_entrada* V, int32_t N, int32_t n, int32_t v) {
  const PropList p = volume_props(V, N, v);
  reservoir_rec& r = definicionsdeldispositiu2.reservoir(n);
  auto& b = varsimul_bucle;
  auto fl = [&p](int pos) { return floor_i32(p.value(pos)); };
  if (!biases_in_range(p, v)) return;
  // A model outside 1-4 and 50 ran as no circuit and no bias at all.
  if (!circuit_settings_valid(p, v, n == b.ires_drenador)) return;

  if (p.value(7) == 1.0) r.tipus_condicio = 1;
  r.circ_model = trunc_i32(p.value(8));
  r.circ_nseg = fl(9);
  r.circ_i10 = fl(10);
  r.circ_i11 = fl(11);
  r.circ_i12 = fl(12);
  r.circ_r = p.value(13);
  r.circ_v0 = p.value(14);
  r.circ_va = p.value(15);
  r.circ_fase = p.value(16);
  r.circ_f = p.value(17);
  r.circ_p18 = p.value(18);
  r.circ_p19 = p.value(19);
  r.circ_p20 = p.value(20);

  const bool dc = p.value(22) == 1.0;
  if (dc) r.tipus_condicio = 2;
  r.dc_v0 = p.value(23);
  r.dc_v1 = p.value(24);
  r.dc_v2 = p.value(25);
  r.dc_n1 = fl(26);
  r.dc_n2 = fl(27);
  r.canvi_bias = fl(28);
  r.canvi_ini = fl(29);
  // The step counts are added in 64 bits: two large counts must not wrap
  // into an accepted sweep.
  const int64_t dc_points = int64_t{r.dc_n1} + r.dc_n2;
  if (dc && dc_points > 0) {
    b.ires_canvi = n;
    b.icanvi_ini = r.canvi_ini;
    b.icanvi_fi = clamp_i32(dc_points);
    if (dc_points > 999) {
      message(3012);
      return;
    }
    if (!sweep_start_valid()) return;
  }

  const bool ac = p.value(31) == 1.0;
  if (ac) r.tipus_condicio = 3;
  r.ac_off_ini = p.value(32);
  r.ac_off_fi = p.value(33);
  r.ac_f_ini = p.value(34);
  r.ac_f_fi = p.value(35);
  r.ac_log = fl(36);
  r.ac_amp_ini = p.value(37);
  r.ac_amp_fi = p.value(38);
  r.ac_fase_ini = p.value(39);
  r.ac_fase_fi = p.value(40);
  r.ac_npunts = fl(41);
  if (ac && r.ac_log == 1 && !(r.ac_f_ini > 0 && r.ac_f_fi > 0)) {
    message(3107, v, 0, r.ac_f_ini, r.ac_f_fi);
    return;
  }
  if (!dc) {
    r.canvi_bias = fl(42);
    r.canvi_ini = fl(43);
  }
  if (ac && r.ac_npunts > 0) {
    b.ires_canvi = n;
    b.icanvi_ini = r.canvi_ini;
    b.icanvi_fi = r.ac_npunts;
    if (b.icanvi_fi > 999) {
      message(3012);
      return;
    }
    if (!sweep_start_valid()) return;
  }

  r.con_p48 = p.value(48);
  r.long_contacte = p.value(49);
  r.con_p50 = p.value(50);
  r.con_p51 = p.value(51);
  r.con_p52 = p.value(52);
  const double dt = contact.dtscho;
  const double dt_poisson = static_cast<double>(malles.npassos_dt) * dt;
  flooracuracy(p.value(53), dt, r.iterneustart);
  flooracuracy(p.value(54), dt_poisson, r.mitja_con);
  flooracuracy(p.value(55), dt_poisson, r.filtre);
  r.nstop_con = fl(56);

  r.numfermi = fl(57);
  r.ec_min = p.value(58);
  r.ec_max = p.value(59);
  r.val_contacte = p.value(60);
  r.ninj_fermi = fl(61);
  r.fermi_p62 = fl(62);
  r.fermi_p63 = fl(63);

  if (p.value(65) == 1.0) r.tipus_condicio = 4;
}

namespace {

// The reservoir of a volume, by number; the last match wins; 0 for none.
int32_t reservoir_of(int32_t v) {
  const auto& res = definicionsdeldispositiu2.reservoir;
  int32_t found = 0;
  for (int32_t r = 1; r <= malles.nreservoirs; ++r)
    if (res(r).ivol == v) found = r;
  return found;
}

// The source and drain the face search found: both present, at least one of
// them (or the k grid's own limit) giving the injection its largest wave
// vector, no other face reservoir, and charge neutrality asked of both
// contacts or of neither, with the same settings. False when it reported an
// error.
bool source_and_drain(const volum_entrada* V, int32_t N) {
  auto& ml = malles;
  const auto& b = varsimul_bucle;
  const auto& res = definicionsdeldispositiu2.reservoir;
  const auto& mate = definicionsdeldispositiu1.mate;
  if (b.ires_font == 0) message(8010);
  if (b.ires_drenador == 0) message(8011);
  if (b.ires_font == 0 || b.ires_drenador == 0) return false;

  const reservoir_rec& font = res(b.ires_font);
  const reservoir_rec& drenador = res(b.ires_drenador);
  if (mate(font.material).dispersion != 2 && mate(drenador.material).dispersion != 2 && flags.flag_kgrid_maxk == 0) {
    message(8009);
    return false;
  }
  if (ml.nreservoirs != 2) {
    message(8008);
    return false;
  }

  const double pd = volume_props(V, N, drenador.ivol).value(47);
  const double ps = volume_props(V, N, font.ivol).value(47);
  if (pd == 1.0 && ps == 1.0) {
    flags.flag_neutralitat = 1;
  } else if ((pd == 0.0 && ps == 1.0) || (pd == 1.0 && ps == 0.0)) {
    message(8006, drenador.ivol, font.ivol);
    return false;
  }
  if (flags.flag_neutralitat == 1) {
    if (drenador.nstop_con != font.nstop_con || drenador.mitja_con != font.mitja_con ||
        drenador.filtre != font.filtre || drenador.iterneustart != font.iterneustart) {
      message(8007, drenador.ivol, font.ivol);
      return false;
    }
    ml.nneutre1 = drenador.nstop_con;
    ml.nneutre2 = drenador.mitja_con;
    contact.nval_neutre = static_cast<double>(drenador.filtre);
    contact2.mode_contacte = drenador.iterneustart;
    contact.val_font = font.val_contacte;
    contact.val_drenador = drenador.val_contacte;
  }
  return true;
}

// Active region: the bounds of the semiconductor cells.
void active_region() {
  auto& act = varsimul_clasica;
  const auto& malla = definicionsdeldispositiu1.malla;
  const int32_t nxmax = varpoisson.nxmax, nymax = varpoisson.nymax, nzmax = varpoisson.nzmax;
  act.imin_act = nxmax;
  act.jmin_act = nymax;
  act.kmin_act = nzmax;
  act.imax_act = act.jmax_act = act.kmax_act = 0;
  for (int32_t i = 0; i <= nxmax; ++i)
    for (int32_t j = 0; j <= nymax; ++j)
      for (int32_t k = 0; k <= nzmax; ++k)
        if (malla(i, j, k).tipus_malla == 0) {
          act.imin_act = std::min(act.imin_act, i);
          act.imax_act = std::max(act.imax_act, i);
          act.jmin_act = std::min(act.jmin_act, j);
          act.jmax_act = std::max(act.jmax_act, j);
          act.kmin_act = std::min(act.kmin_act, k);
          act.kmax_act = std::max(act.kmax_act, k);
        }
}

// Scheduled injections name their reservoir from here on. False when one
// names a volume without a reservoir or a valley its material has off.
bool name_scheduled_injections() {
  const auto& res = definicionsdeldispositiu2.reservoir;
  const auto& mate = definicionsdeldispositiu1.mate;
  for (int32_t e = 1; e <= 8; ++e) {
    injeccio_programada_rec& entry = definicionsdeldispositiu3.injeccio_programada(e);
    if (entry.activa != 1) continue;
    const int32_t r = reservoir_of(entry.vol_injeccio);
    if (r == 0) {
      message(3011, entry.vol_injeccio);
      return false;
    }
    entry.vol_injeccio = r;
    // The electron takes its band and masses from this valley of the
    // reservoir's material; a valley that is off there has neither.
    const int32_t m = res(r).material;
    if (!mate.allocated() || m < mate.lbound() || m > mate.ubound() || !(mate(m).valley_weight(entry.vall) > 0)) {
      message(3044, e, entry.vall);
      return false;
    }
  }
  return true;
}

// Every contact injects classes up to kmax in each valley of its material:
// a kmax far above the band's energies shrinks the class intervals until a
// single class draws billions of candidates per Poisson step. False when
// kmax reaches past kMaxInjectionEnergy in a contact's valley.
bool injection_top_within_bands() {
  const auto& res = definicionsdeldispositiu2.reservoir;
  const auto& mate = definicionsdeldispositiu1.mate;
  const double kmax = contact.maxwevevector;
  for (int32_t r = 1; r <= malles.ncontactes; ++r) {
    const int32_t m = res(r).material;
    if (!mate.allocated() || m < mate.lbound() || m > mate.ubound()) continue;
    const mate_rec& mt = mate(m);
    for (int32_t v = 1; v <= kValleys; ++v) {
      if (!(mt.valley_weight(v) > 0)) continue;
      const double e = mt.dispersion == 2 ? hbar * std::fabs(mt.vel_lin(v)) * kmax / q_e
                                          : hbar2 * kmax * kmax / (2 * mt.mass_x(v)) / q_e;
      if (!(kmax > 0) || !(e <= kMaxInjectionEnergy)) {
        message(3052, m, 0, kmax, e);
        return false;
      }
    }
  }
  return true;
}

// Every contact injects the classes of its conduction valleys up to its
// Fermi level plus 5 kT, a parabolic one at least up to 5 kT above its band
// edge; the table the run builds holds the classes of the
// k grid only, and a window past them stopped the run at its first step
// with no code and no setting named (a contact Fermi level of 10 eV, a
// lattice at 1e4 K). The same counts here, before the run. Valence valleys
// take their window from the contact voltages, known only in the run.
bool injection_window_within_grid() {
  const auto& res = definicionsdeldispositiu2.reservoir;
  const auto& mate = definicionsdeldispositiu1.mate;
  const auto& c = contact;
  const auto& f = flags;
  const double kt = c.temperatura * double(6.9e-23f) / double(1.6e-19f);
  auto steps = [](double k, double dk) -> int64_t {
    const double s = std::floor(k / dk);
    return s >= 0 && s < 2e9 ? static_cast<int64_t>(s) : INT64_MAX;
  };
  for (int32_t r = 1; r <= malles.ncontactes; ++r) {
    const int32_t m = res(r).material;
    if (!mate.allocated() || m < mate.lbound() || m > mate.ubound()) continue;
    const mate_rec& mt = mate(m);
    for (int32_t v = 1; v <= kValleys; ++v) {
      if (!(mt.valley_weight(v) > 0)) continue;
      // A parabolic valley's valence window (band switch 0) outgrew the
      // table the run builds and stopped it at set-up naming no setting;
      // the switch matters only here, where the contact hands the band out.
      if (mt.band_sign(v) != 1 && mt.dispersion == 1) {
        message(3101, m, record_setting_code(kPvBandRow, v));
        return false;
      }
      if (mt.band_sign(v) != 1) continue;
      const double e = mt.dispersion == 1 ? std::max(mt.fermi, 0.0) + kt : std::max(mt.fermi + kt, 0.0);
      bool beyond = false;
      double top = 0;
      if (mt.dispersion == 1) {
        const double k = std::sqrt(2.0 * mt.mass_x(v) * double(1.6e-19f) * e) / double(1.05459e-34f);
        beyond = steps(k, c.dkx) > f.nk_injeccio;
        const double kt_top = c.dkx * (f.nk_injeccio + 1.0);
        top = hbar2 * kt_top * kt_top / (2 * mt.mass_x(v)) / q_e;
      } else if (mt.dispersion == 2) {
        // The table adds its classes at every stride-th step along x.
        const double k = e * double(1.6e-19f) / (mt.vel_lin(v) * double(1.05459e-34f));
        const int64_t sx = std::max(f.salt_kx, 1);
        beyond = steps(k, c.dk_inj) / sx > f.nk_injeccio / sx;
        top = hbar * std::fabs(mt.vel_lin(v)) * c.dk_inj * sx * (f.nk_injeccio / sx + 1.0) / q_e;
      }
      if (beyond) {
        message(3092, m, 0, e, top);
        return false;
      }
    }
  }
  return true;
}

// The transmission study names its reservoir from here on. False when its
// volume has none.
bool name_transmission_volume() {
  if (flags_grafiques.flag_transmission_evolution != 1) return true;
  const int32_t r = reservoir_of(flags_grafiques.vol_trans2d);
  if (r == 0) {
    message(3024, flags_grafiques.vol_trans2d);
    return false;
  }
  flags_grafiques.vol_trans2d = r;
  return true;
}

// Volume reservoirs: contact volumes without a face reservoir (gates), each
// with its boundary condition; it ends at the first error it reports.
void volume_reservoirs(const volum_entrada* V, int32_t N) {
  auto& ml = malles;
  const auto& b = varsimul_bucle;
  auto& res = definicionsdeldispositiu2.reservoir;
  const auto& vol = definicionsdeldispositiu1.volum;
  for (int32_t n = 1; n <= ml.nvol; ++n) {
    if (vol(n).tipus_contorn != 3 || reservoir_of(n) != 0) continue;
    if (ml.nreservoirs >= res.ubound(1)) {
      message(8008);
      return;
    }
    const int32_t r_no = ++ml.nreservoirs;
    reservoir_rec& r = res(r_no);
    const volum_rec& w = vol(n);
    r.ivol = n;
    r.ix1 = w.ix1;
    r.iy1 = w.iy1;
    r.iz1 = w.iz1;
    r.ix2 = w.ix2;
    r.iy2 = w.iy2;
    r.iz2 = w.iz2;
    r.xmin = w.xmin;
    r.ymin = w.ymin;
    r.zmin = w.zmin;
    r.xmax = w.xmax;
    r.ymax = w.ymax;
    r.zmax = w.zmax;
    if (touches(r, res(b.ires_drenador))) r.cara = 1;
    if (touches(r, res(b.ires_font))) r.cara = 4;

    const PropList p = volume_props(V, N, n);
    if (p.value(47) == 1.0) {
      message(8001, n);
      return;
    }
    // Only against the sweep defined before this volume.
    const int64_t dc_points = int64_t{floor_i32(p.value(26))} + floor_i32(p.value(27));
    if (p.value(22) == 1.0 && b.ires_canvi != -1 && dc_points != 0 && !same_sweep(res(b.ires_canvi), p, true)) {
      message(8005, res(b.ires_canvi).ivol, n);
      return;
    }
    if (p.value(31) == 1.0 && b.ires_canvi != -1 && floor_i32(p.value(41)) != 0 &&
        !same_sweep(res(b.ires_canvi), p, false)) {
      message(8005, res(b.ires_canvi).ivol, n);
      return;
    }
    seleccio_de_boundaries(V, N, r_no, n);
    if (kind_count(p) != 1) {
      message(8003);
      return;
    }
  }
}

}  // namespace

void seleccio_de_contactes(const volum_entrada* V, int32_t N) {
  auto& ml = malles;
  auto& b = varsimul_bucle;
  auto& res = definicionsdeldispositiu2.reservoir;

  // The face search's marks, zero from the allocation; released whichever
  // way the search ends.
  IArray3 tocat;
  check_alloc(tocat.allocate(0, ml.nx, 0, ml.ny, 0, ml.nz));
  // Up to six reservoirs per volume; the array starts zeroed, so fields a
  // reservoir does not use read 0.
  check_alloc(res.allocate(1, int64_t{6} * ml.nvol), kMarkReservoir);

  ml.nreservoirs = 0;
  b.ires_font = 0;
  b.ires_drenador = 0;
  b.ires_canvi = -1;
  b.icanvi_ini = 0;
  b.icanvi_fi = 0;
  flags.flag_neutralitat = 0;

  const bool found = face_search(V, N, tocat);
  tocat.deallocate();
  if (!found) return;
  if (!source_and_drain(V, N)) return;
  active_region();
  if (!name_scheduled_injections()) return;
  ml.ncontactes = ml.nreservoirs;
  if (!injection_top_within_bands()) return;
  if (!injection_window_within_grid()) return;
  if (!name_transmission_volume()) return;
  volume_reservoirs(V, N);
}

std::string avis_nivells_fermi(std::size_t room) {
  const auto& b = varsimul_bucle;
  const auto& res = definicionsdeldispositiu2.reservoir;
  // Under the neutrality search the contacts' voltages and Fermi levels are
  // found during the run, not set by the bias.
  if (flags.flag_neutralitat == 1 || !res.allocated()) return {};
  const int32_t s = b.ires_font, d = b.ires_drenador;
  if (s == d || s < res.lbound() || d < res.lbound() || s > res.ubound() || d > res.ubound()) return {};
  // A difference below a tenth of kT carries no current worth a word (a level
  // typed 0.04181 beside 0.0418 is 1e-5 eV off).
  const double same = 0.1 * k_b * contact.temperatura / q_e;  // eV
  if (!(std::fabs(res(s).fermi - res(d).fermi) >= same)) return {};
  const reservoir_rec& lo = res(s).fermi < res(d).fermi ? res(s) : res(d);
  const reservoir_rec& hi = &lo == &res(s) ? res(d) : res(s);
  auto nom = [](const reservoir_rec& r) {
    std::string t(volum.nom(r.ivol));
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
  };
  // Four digits, whatever locale the design program runs in.
  auto num = [](double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 4);
    return std::string(buf, r.ptr);
  };
  const std::string head = "WARNING: CONTACTS " + nom(lo) + " AND " + nom(hi) + " HAVE FERMI LEVELS (FERMI) " +
                           num(lo.fermi) + " AND " + num(hi.fermi) + " EV ABOVE THEIR BAND EDGES";
  const std::string tail = ": ZERO CURRENT NEEDS THE SECOND BIASED " + num(hi.fermi - lo.fermi) + " V ABOVE THE FIRST";
  const std::string why = "; A BIAS FIXES THE BAND EDGE, SO EQUAL BIASES DRIVE A CURRENT";
  return head.size() + why.size() + tail.size() <= room ? head + why + tail : head + tail;
}

}  // namespace kestran
