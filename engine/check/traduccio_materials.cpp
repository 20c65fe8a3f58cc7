// Material records: each input record fills the mate record at its own
// material number, its name, its valleys and its scattering slots; then every
// scheduled injection is tied to the slot that carries its mechanism.
#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "check/input_records.hpp"
#include "check/material_ranges.hpp"
#include "check/memoria.hpp"
#include "check/message.hpp"
#include "check/record_settings.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "common/conversions.hpp"
#include "common/mechanism_codes.hpp"
#include "common/scattering_rates.hpp"
#include "common/run_state.hpp"

namespace kestran {

namespace {

constexpr int kParabolicSwitch = 15;
constexpr int kParabolicGroups = 17;
constexpr int kLinearSwitch = 81;
constexpr int kLinearGroups = 83;
constexpr int kTightBinding = 150;
constexpr int kSlotGroups = 283;
constexpr int kValleyGroup = 8;
constexpr int kSlotGroup = 23;
constexpr double kMinEpsR = 1.0;
constexpr double kMaxEpsR = 1e4;

// Band of a valley: FLOOR 1 gives +1, FLOOR 0 gives -1, other values leave it.
void band_sign(double v, int32_t& sign) {
  const int32_t f = floor_i32(v);
  if (f == 1) sign = 1;
  else if (f == 0) sign = -1;
}

// The valleys each material switches on (bit v - 1 for valley v), by
// material number; a material's entry is rewritten by every check.
uint8_t g_valleys_on[101] = {};

// They describe the material records, which go with the blocks.
void forget_valleys_on() { std::fill(std::begin(g_valleys_on), std::end(g_valleys_on), uint8_t{0}); }
[[maybe_unused]] const bool kValleysForgotten = on_reset_blocks(&forget_valleys_on);

// The eight valley groups of one dispersion. A valley switched off is only
// weighted 0; its other fields keep what they held.
void valleys(const PropList& p, mate_rec& r, bool linear, uint8_t& on) {
  const int first = linear ? kLinearGroups : kParabolicGroups;
  on = 0;
  for (int v = 1; v <= kValleys; ++v) {
    const int g = first + kValleyGroup * (v - 1);
    if (switch_i32(p.value(g + 1)) != 1) {
      r.valley_weight(v) = 0.0;
      continue;
    }
    on = static_cast<uint8_t>(on | 1u << (v - 1));
    if (linear) {
      r.vel_lin(v) = p.value(g + 2);
      r.lin_par2(v) = p.value(g + 3);
      r.lin_par3(v) = p.value(g + 4);
    } else {
      // Masses are given in units of the free electron mass.
      r.mass_x(v) = p.value(g + 2) * m0;
      r.mass_y(v) = p.value(g + 3) * m0;
      r.mass_z(v) = p.value(g + 4) * m0;
    }
    r.valley_weight(v) = p.value(g + 5);
    r.valley_par5(v) = p.value(g + 6);
    band_sign(p.value(g + 7), r.band_sign(v));
  }
}

void slot(const PropList& p, mate_rec& r, int k) {
  const int g = kSlotGroups + kSlotGroup * (k - 1);
  r.slot_on(k) = floor_i32(p.value(g + 1));
  r.slot_code(k) = floor_i32(p.value(g + 2));
  r.slot_duration(k) = p.value(g + 3);
  r.slot_coupling(k) = p.value(g + 4);
  r.slot_energy(k) = p.value(g + 5);
  r.slot_nvalleys(k) = p.value(g + 6);
  r.slot_nonparab(k) = p.value(g + 7);
  r.slot_density(k) = p.value(g + 8);
  r.slot_sound(k) = p.value(g + 9);
  r.slot_mass(k) = p.value(g + 10);
  r.slot_form2d(k) = p.value(g + 11);
  r.slot_nimp(k) = p.value(g + 12);
  r.slot_epsinf(k) = p.value(g + 13);
  r.slot_epss(k) = p.value(g + 14);
  r.slot_int1(k) = floor_i32(p.value(g + 15));
  r.slot_int2(k) = floor_i32(p.value(g + 16));
  r.slot_int3(k) = floor_i32(p.value(g + 17));
  r.slot_int4(k) = floor_i32(p.value(g + 18));
  r.slot_real1(k) = p.value(g + 19);
  r.slot_real2(k) = p.value(g + 20);
  r.slot_photon_rate(k) = p.value(g + 21);
  r.slot_real3(k) = p.value(g + 22);
  r.slot_index(k) = k;
  flooracuracy(r.slot_duration(k), contact.dtscho, r.slot_steps(k));
  if (r.slot_steps(k) <= 0) r.slot_steps(k) = 1;
  // Klein tunnelling is a property of the material set, on or off: the last
  // slot with its code gives the parameters.
  if (family_of(r.slot_code(k)) == CodeFamily::klein) {
    flags.flag_klein = 1;
    varsimul_operator.param_klein1 = r.slot_sound(k);
    varsimul_operator.param_klein2 = r.slot_photon_rate(k);
  }
}

bool outside(const MaterialRange& row, double v) { return !(v >= row.lo && v <= row.hi); }

// Every mechanism of the material is one of its band: a graphene code in a
// parabolic material divided by a linear velocity of 0 and was silently
// absent, and the Klein marker (which the run reads from any slot, on or not)
// turned every classical electron of a parabolic band into a Dirac one.
// Reported (3103: a linear band's code, 3104: a parabolic band's) with the
// slot and the code; false returned.
bool codes_of_its_band(const mate_rec& r, int32_t m) {
  const CodeBand own = r.dispersion == 1 ? CodeBand::parabolic : CodeBand::linear;
  for (int k = 1; k <= kSlots; ++k) {
    const int32_t code = r.slot_code(k);
    const CodeFamily family = family_of(code);
    const CodeBand band = band_of(family);
    if (band == CodeBand::any || band == own) continue;
    const bool read = family == CodeFamily::klein || (r.slot_on(k) == 1 && flags.flag_scattering == 1);
    if (!read) continue;
    message(band == CodeBand::linear ? 3103 : 3104, m, code * 1000 + k);
    return false;
  }
  return true;
}

// The settings of one material against their rows; the first one outside is
// reported (3077, or the row's own code) and false returned.
bool material_in_range(const PropList& p, const mate_rec& r, int32_t m) {
  for (int32_t row = 0; row < kMaterialRangeRows; ++row) {
    const MaterialRange& x = kMaterialRanges[row];
    auto report = [&](int32_t index, double v) {
      message(x.code, m, material_range_code(row, index), v);
      return false;
    };
    switch (x.scope.kind) {
      case RangeKind::material:
        if (outside(x, p.value(x.offset))) return report(0, p.value(x.offset));
        break;
      case RangeKind::valley:
      case RangeKind::linear_valley:
        if (r.dispersion != (x.scope.kind == RangeKind::valley ? 1 : 2)) break;
        for (int v = 1; v <= kValleys; ++v) {
          const int g = (r.dispersion == 1 ? kParabolicGroups : kLinearGroups) + kValleyGroup * (v - 1);
          const double value = p.value(g + x.offset);
          if (switch_i32(p.value(g + 1)) == 1 && outside(x, value)) return report(v, value);
        }
        break;
      case RangeKind::slot: {
        // The slots' settings reach the run only through the rate tables;
        // each row checks the slots whose code reads its setting. The Klein
        // code turns the Klein step on by itself (slot on or off, scattering
        // or not), and the step reads its slot then.
        const bool klein = (x.scope.read & slot_reads::klein_v) != 0;
        if (flags.flag_scattering != 1 && !klein) break;
        for (int k = 1; k <= kSlots; ++k) {
          const int g = kSlotGroups + kSlotGroup * (k - 1);
          const double value = p.value(g + x.offset);
          if ((r.slot_on(k) == 1 || klein) && range_applies(x.scope, r.slot_code(k)) &&
              (value != 0.0 || !x.zero_is_no_rate) && outside(x, value))
            return report(k, value);
        }
        break;
      }
    }
  }
  // The polar rate grows as 1/eps_inf - 1/eps_static: above the static
  // permittivity the rate is negative and the flights never end.
  constexpr uint32_t kPolar = slot_reads::einf | slot_reads::es;
  if (flags.flag_scattering == 1)
    for (int k = 1; k <= kSlots; ++k) {
      const double einf = r.slot_epsinf(k), es = r.slot_epss(k);
      if (r.slot_on(k) == 1 && (slot_reads_of(r.slot_code(k)) & kPolar) == kPolar && einf != 0.0 && es != 0.0 &&
          einf > es) {
        message(3082, m, k, einf, es);
        return false;
      }
    }
  return true;
}

// The total rate no solid's scattering reaches, in 1/s. The catalogue's Si
// (acoustic and intervalley phonons) gives 1.6e16 at the tables' top of 10 eV
// and a lattice at 2000 K, the most any accepted setting of a real solid
// gives; past 10 eV / hbar (1.5e16) an electron is no particle between events
// anyway. A density of 1e-9 kg/m^3 gave 5e12 times a solid's rates, and the
// run, spending its flights on events, never ended.
constexpr double kMaxTotalRate = 1e17;

// The rate tables the run will build (the same rates at the same points), with
// the total of each point an electron reads against the ceiling; the first point over it is
// reported (3100) with the slot that gives the most, and false returned.
bool rates_below_ceiling() {
  const auto& mate = definicionsdeldispositiu1.mate;
  const auto& c = contact;
  const int32_t ne = materials.nenergies;
  const double de = volum.npunts_scatt > 0 ? (c.emax_scatt - c.emin_scatt) / volum.npunts_scatt : 0.0;
  // An electron reads point trunc((E - origin) / step) + 1, clamped to
  // 1..points - 1 (the last point never), and a classical one at or above the
  // upper energy is slowed down below it: past the point that holds an energy
  // just under it, and past points - 1, it reads none.
  int32_t top = std::max<int32_t>(1, ne - 1);
  if (de > 0.0) {
    const double q = std::trunc((std::nextafter(c.emax_scatt, 0.0) - c.e0_scatt) / de);
    if (q + 1.0 < top) top = q + 1.0 < 1.0 ? 1 : static_cast<int32_t>(q) + 1;
  }
  const int32_t last = mate.allocated() ? static_cast<int32_t>(std::min<long>(malles.nmat, mate.ubound())) : 0;
  for (int32_t n = std::max<int32_t>(1, mate.allocated() ? mate.lbound() : 1); n <= last; ++n) {
    const mate_rec& r = mate(n);
    rates::RateFn fn[kSlots + 1] = {};
    bool any = false;
    for (int k = 1; k <= kSlots; ++k)
      if (r.slot_on(k) > 0) any = (fn[k] = rates::rate_of(r.slot_code(k))) != nullptr || any;
    if (!any) continue;
    for (int32_t i = 1; i <= top; ++i) {
      const double e = i * de + c.e0_scatt;
      if (!(e > 0.0)) continue;
      double total = 0.0, most = -1.0;
      int32_t slot = 0;
      for (int k = 1; k <= kSlots; ++k) {
        if (fn[k] == nullptr) continue;
        const double w = fn[k](k, n, e);
        if (!std::isfinite(w)) continue;
        // A negative rate takes from the others' share of the table and a
        // total it sends below 0 is a flight of negative time: whatever
        // setting gave it, the slot is named (3102). The ceiling then reads a
        // total of rates of 0 or more, so no single slot passes above it.
        if (w < 0.0) {
          message(3102, n, r.slot_code(k) * 1000 + k, w, e);
          return false;
        }
        total += w;
        if (w > most) most = w, slot = k;
      }
      if (total > kMaxTotalRate) {
        message(3100, n, slot, total, e);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// PART 5.
void traduccio_materials(const material_entrada* ent_materials, int32_t innmat) {
  auto& mate = definicionsdeldispositiu1.mate;
  flags.flag_klein = 0;
  flags.flag_material_extra = 0;

  for (int32_t i = 1; i <= innmat; ++i) {
    const material_entrada& in = ent_materials[i - 1];
    const int32_t m = in.material;
    // A number without a record of its own would be written outside the
    // material table and the name table.
    if (m < 1 || m > malles.nmat || !mate.allocated() || m > mate.ubound()) {
      message(3036, m, malles.nmat);
      return;
    }
    mate_rec& r = mate(m);
    const PropList p = props_of(in);
    r.dispersion = 0;
    g_valleys_on[m] = 0;
    volum.set_nom(100 + m, std::string_view(in.name, kNameLen));
    // A switch outside 0 and 1 was read as on in one place and off in
    // another (a band sign of -1 kept the conduction band's +1).
    if (!record_settings_valid(RecordKind::material, p, m)) return;

    r.eps_r = p.value(1);
    // The Poisson matrix divides by it; 0, a negative value or NaN has no field.
    if (!(r.eps_r > 0)) {
      message(3045, m, 0, r.eps_r);
      return;
    }
    // No medium has a static permittivity below vacuum's, and the largest of
    // solids (ferroelectrics) stay within 1e4; far outside, the single-precision
    // inverse of the Poisson matrix overflows or loses every digit.
    if (r.eps_r < kMinEpsR || r.eps_r > kMaxEpsR) {
      message(3055, m, 0, r.eps_r);
      return;
    }
    r.doping = p.value(2);
    r.fermi = p.value(3);
    r.mat_par4 = p.value(4);
    r.mat_par5 = p.value(5);
    r.profile_kind = floor_i32(p.value(6));
    r.band_offset = p.value(7);
    r.angle1 = p.value(8);
    r.angle2 = p.value(9);
    r.prof_par1 = p.value(10);
    r.prof_par2 = p.value(11);
    r.prof_par3 = p.value(12);
    r.prof_par4 = p.value(13);
    r.prof_par5 = p.value(14);

    if (switch_i32(p.value(kParabolicSwitch)) == 1) {
      r.dispersion = 1;
      valleys(p, r, false, g_valleys_on[m]);
    }
    if (switch_i32(p.value(kLinearSwitch)) == 1) {
      if (r.dispersion == 1) {
        message(3020, m);
        return;
      }
      r.dispersion = 2;
      valleys(p, r, true, g_valleys_on[m]);
    }
    if (switch_i32(p.value(kTightBinding)) == 1) flags.flag_material_extra = 1;
    if (flags.flag_material_extra == 1) {
      message(3002);
      return;
    }
    if (r.dispersion == 0) {
      message(3021, m);
      return;
    }
    for (int k = 1; k <= kSlots; ++k) slot(p, r, k);
    if (!codes_of_its_band(r, m)) return;
    if (!material_in_range(p, r, m)) return;
  }
  // Every material's table, once all of them are read (the rates read only
  // their own material, but a report names the first over the ceiling).
  if (flags.flag_scattering == 1 && !rates_below_ceiling()) return;
  // The parameter step checked the rate tables only for scattering runs.
  if (flags.flag_klein == 1 && flags.flag_scattering != 1 && !taula_dispersio_valida()) return;

  // Every scheduled injection, in use or not, names a mechanism that some slot
  // carries; the last matching slot over all materials is taken.
  const int32_t last = mate.allocated() ? static_cast<int32_t>(std::min<long>(malles.nmat, mate.ubound())) : 0;
  for (int n = 1; n <= 8; ++n) {
    injeccio_programada_rec& e = definicionsdeldispositiu3.injeccio_programada(n);
    bool found = false;
    for (int32_t m = 1; m <= last; ++m) {
      for (int k = 1; k <= kSlots; ++k) {
        if (mate(m).slot_code(k) == e.mecanisme) {
          e.slot_disp = k;
          found = true;
        }
      }
    }
    if (!found) {
      message(3030, e.mecanisme);
      return;
    }
  }
}

// An electron keeps its valley when it crosses into another material, and a
// valley switched off there has no masses: the electron's velocity would be
// infinite and its flight not a number. So every valley an electron can
// carry (one a contact injects, spread over the materials it can reach
// through cells that hold free electrons) must be on wherever it can go.
void valleys_across_materials() {
  // A quantum electron crosses materials too: its motion across the packet
  // (and a Dirac one's energy) reads the valley of the material it is in.
  if (flags.flag_particles != 1 && flags.flag_quantic == 0) return;
  const auto& tpv = parameters.tpv;
  const auto& vol = definicionsdeldispositiu1.volum;
  const auto& mate = definicionsdeldispositiu1.mate;
  const auto& res = definicionsdeldispositiu2.reservoir;
  if (!tpv.allocated() || !vol.allocated() || !mate.allocated()) return;
  const int32_t nm = static_cast<int32_t>(std::min<long>({malles.nmat, mate.ubound(), 100}));

  // The material of the volume of a cell with free electrons, else 0.
  auto electron_material = [&](int32_t i, int32_t j, int32_t k) -> int32_t {
    const int32_t v = tpv(i, j, k);
    if (v < vol.lbound() || v > vol.ubound() || vol(v).flagelectrons != 1) return 0;
    const int32_t m = vol(v).material;
    return m >= 1 && m <= nm ? m : 0;
  };
  // enters[a][b]: an electron of material a can cross into material b. Only
  // the cells between the device's x ends hold electrons: one that reaches
  // an end leaves through it (a contact volume beyond is never entered).
  std::array<std::bitset<101>, 101> enters{};
  const int32_t i0 = std::max<int32_t>(static_cast<int32_t>(tpv.lbound(1)), varsimul_clasica.ixp_min);
  const int32_t i1 = std::min<int32_t>(static_cast<int32_t>(tpv.ubound(1)), varsimul_clasica.ixp_max);
  const int32_t j0 = tpv.lbound(2), j1 = tpv.ubound(2);
  const int32_t k0 = tpv.lbound(3), k1 = tpv.ubound(3);
  for (int32_t i = i0; i <= i1; ++i)
    for (int32_t j = j0; j <= j1; ++j)
      for (int32_t k = k0; k <= k1; ++k) {
        const int32_t a = electron_material(i, j, k);
        if (a == 0) continue;
        const int32_t next[3] = {i < i1 ? electron_material(i + 1, j, k) : 0, j < j1 ? electron_material(i, j + 1, k) : 0,
                                 k < k1 ? electron_material(i, j, k + 1) : 0};
        for (const int32_t b : next)
          if (b != 0 && b != a) enters[a][b] = enters[b][a] = true;
      }

  // A contact's electrons start in the cells beside it carrying the
  // contact's material and one of the valleys it injects.
  std::array<uint8_t, 101> carried{};
  const int32_t nc = res.allocated() ? static_cast<int32_t>(std::min<long>(malles.ncontactes, res.ubound())) : 0;
  for (int32_t r = std::max<int32_t>(1, res.allocated() ? res.lbound() : 1); r <= nc; ++r) {
    const reservoir_rec& R = res(r);
    const int32_t m = R.material;
    if (m < 1 || m > nm) continue;
    for (int32_t v = 1; v <= kValleys; ++v)
      if (mate(m).valley_weight(v) > 0) carried[m] = static_cast<uint8_t>(carried[m] | (g_valleys_on[m] & 1u << (v - 1)));
    if (flags.flag_quantic == 0) {
      for (int32_t i = std::max(R.ix1, i0); i <= std::min(R.ix2, i1); ++i)
        for (int32_t j = std::max(R.iy1, j0); j <= std::min(R.iy2, j1); ++j)
          for (int32_t k = std::max(R.iz1, k0); k <= std::min(R.iz2, k1); ++k) {
            const int32_t b = electron_material(i, j, k);
            if (b != 0 && b != m) enters[m][b] = true;
          }
      continue;
    }
    // A quantum electron starts on the grid node of the contact's face, in
    // the material of the volume there, as the injection places it.
    if (R.cara != 1 && R.cara != 4) continue;
    const auto& malla = definicionsdeldispositiu1.malla;
    if (!malla.allocated()) continue;
    for (int32_t j = std::max(R.iy1, j0); j <= std::min(R.iy2, j1); ++j)
      for (int32_t k = std::max(R.iz1, k0); k <= std::min(R.iz2, k1); ++k) {
        if (!malla.contains(R.ix1, j, k)) continue;
        const int32_t i = R.cara == 1 ? malla(R.ix1, j, k).iq_fi : malla(R.ix1, j, k).iq_ini;
        if (i < tpv.lbound(1) || i > tpv.ubound(1)) continue;
        const int32_t v = tpv(i, j, k);
        if (v < vol.lbound() || v > vol.ubound()) continue;
        const int32_t b = vol(v).material;
        if (b >= 1 && b <= nm && b != m) enters[m][b] = true;
      }
  }

  // Spread the valleys over the materials they reach, in material order.
  std::array<int32_t, 101> queue{};
  std::bitset<101> queued;
  int32_t head = 0, tail = 0;
  for (int32_t m = 1; m <= nm; ++m)
    if (carried[m] != 0) queue[tail++ % 101] = m, queued[m] = true;
  while (head != tail) {
    const int32_t a = queue[head++ % 101];
    queued[a] = false;
    for (int32_t b = 1; b <= nm; ++b) {
      if (!enters[a][b]) continue;
      const unsigned missing = carried[a] & ~unsigned{g_valleys_on[b]};
      if (missing != 0) {
        int32_t v = 1;
        while ((missing & 1u << (v - 1)) == 0) ++v;
        message(9024, a, b + 1000 * v);
        return;
      }
      const auto more = static_cast<uint8_t>(carried[a] & ~carried[b]);
      if (more == 0) continue;
      carried[b] = static_cast<uint8_t>(carried[b] | more);
      if (!queued[b]) queue[tail++ % 101] = b, queued[b] = true;
    }
  }
}

}  // namespace kestran
