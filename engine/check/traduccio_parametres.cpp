// The global parameter list: run control, physics, scheduled injections,
// result files, current box and sweeps. The list is addressed by position
// only; the map below gives each position its target and conversion, and the
// checks sit between the positions exactly where the list is read, so a failed
// check leaves every later target as it was.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

#include "check/general_bounds.hpp"
#include "check/input_records.hpp"
#include "check/memoria.hpp"
#include "check/message.hpp"
#include "check/quantum_grid.hpp"
#include "check/steps.hpp"
#include "check/switches.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "common/conversions.hpp"

namespace kestran {

namespace {

// Three fields on six faces take 144 bytes a node: 14 GB at this ceiling.
constexpr int64_t kMaxRamoNodes = 100000000;
// Above this energy no effective-mass band holds.
constexpr double kMaxTableEnergy = 10.0;

enum class Conv {
  real,      // stored unchanged
  integer,   // FLOOR
  toggle,    // 1 when FLOOR is 1, else 0 (2 gives 0)
  inverted,  // confx/confy/confz: 1 stores 0, 0 stores 1 (the switch check refuses others)
  truncated, // toward zero
  steps,     // whole time steps of dtscho
  none,      // no position: a derivation or check only
};

// What runs right after a position is stored: a derived setting or a check.
// Returns false once it has reported an error; the list is then read no further.
using Then = std::function<bool()>;

struct Slot {
  int pos = 0;
  Conv conv = Conv::none;
  std::variant<std::monostate, int32_t*, double*> target;
  Then then;
};

Slot real(int pos, double& t, Then then = {}) { return {pos, Conv::real, &t, std::move(then)}; }
Slot integer(int pos, int32_t& t, Then then = {}) { return {pos, Conv::integer, &t, std::move(then)}; }
Slot toggle(int pos, int32_t& t, Then then = {}) { return {pos, Conv::toggle, &t, std::move(then)}; }
Slot inverted(int pos, int32_t& t) { return {pos, Conv::inverted, &t, {}}; }
Slot truncated(int pos, int32_t& t, Then then = {}) { return {pos, Conv::truncated, &t, std::move(then)}; }
Slot steps(int pos, int32_t& t, Then then = {}) { return {pos, Conv::steps, &t, std::move(then)}; }
Slot after(Then then) { return {0, Conv::none, {}, std::move(then)}; }

bool fail(int32_t codi, int32_t i1 = 0, int32_t i2 = 0, double r1 = 0.0, double r2 = 0.0) {
  message(codi, i1, i2, r1, r2);
  return false;
}

void store(const Slot& s, double v) {
  if (auto* d = std::get_if<double*>(&s.target)) {
    **d = v;
    return;
  }
  int32_t& t = *std::get<int32_t*>(s.target);
  switch (s.conv) {
    case Conv::integer: t = floor_i32(v); break;
    case Conv::toggle: t = switch_i32(v); break;
    case Conv::inverted: conf_inverted(v, t); break;
    case Conv::truncated: t = trunc_i32(v); break;
    case Conv::steps: flooracuracy(v, contact.dtscho, t); break;
    default: break;
  }
}

// Values of this step only, not kept in any block.
struct Working {
  double finaltime = 0;  // position 1: total simulated time [s]
  double lifetime = 0;   // position 6: lifetime of a particle created at a contact [s]
  double dtpoisson = 0;  // position 47: Poisson step [s]
  double frames = 0;     // position 239: number of frames
};

// Positions 1 to 66.
void run_control(std::vector<Slot>& m, const PropList& list, Working& w) {
  auto& f = flags;
  auto& c = contact;
  auto& ml = malles;
  auto& fq = finestrequantica;

  m.push_back(real(1, w.finaltime));
  m.push_back(real(2, c.temperatura, [] {
    // The thermal injection and the phonon populations need a lattice above 0 K.
    if (!(contact.temperatura > 0)) return fail(3043, 0, 0, contact.temperatura);
    return contact.temperatura <= kMaxTemperature ? true : fail(3093, 0, 0, contact.temperatura);
  }));
  m.push_back(integer(3, f.flag_llavor));
  m.push_back(integer(4, varsimul_bucle.nrepeticions,
                      [] {
                        const int32_t n = varsimul_bucle.nrepeticions;
                        // One limit, named, for every count above it.
                        if (n > kMaxRepetitions) return fail(3039, n);
                        return n < 0 ? fail(3038, n) : true;
                      }));
  m.push_back(integer(5, ml.nmax_particules, [] {
    if (malles.nmax_particules < 1) return fail(3035);
    return malles.nmax_particules > kMaxParticleSlots ? fail(3097, malles.nmax_particules) : true;
  }));
  m.push_back(real(6, w.lifetime));
  m.push_back(integer(9, f.flag_particles));
  m.push_back(integer(11, f.flag_quantic, [] {
    // Any other value reaches the quantum set-up as a kind it has no grid for.
    if (flags.flag_quantic < 0 || flags.flag_quantic > 2) return fail(3072, flags.flag_quantic);
    if (flags.flag_quantic == 2 && flags.flag_scattering == 1) return fail(3009);
    // Without either kind the time step is never set and every time divided by it overflows.
    return (flags.flag_particles != 1 && flags.flag_quantic == 0) ? fail(3091) : true;
  }));
  m.push_back(integer(12, ml.npunts_taula, [] {
    const int32_t n = malles.npunts_taula;
    return (n < kMinTablePoints || n > kMaxTablePoints) ? fail(3098, n) : true;
  }));
  m.push_back(real(13, fq.longitud_x1));
  m.push_back(real(14, fq.longitud_x2));
  m.push_back(real(15, parameters.dispersio_x));
  m.push_back(real(16, parameters.dispersio_y));
  m.push_back(real(17, parameters.dispersio_z));
  m.push_back(real(18, c.dtscho));
  m.push_back(real(19, c.dxscho));
  m.push_back(real(20, c.dyscho));
  m.push_back(real(21, c.dzscho));
  m.push_back(inverted(22, materials.confx));
  m.push_back(inverted(23, materials.confy));
  m.push_back(inverted(24, materials.confz));
  m.push_back(integer(25, f.flag_exchange, [] {
    if (flags.flag_exchange == 0) malles.nslices_ona = 1;
    else if (flags.flag_exchange == 1) malles.nslices_ona = malles.nmax_particules;
    else return fail(3001, flags.flag_exchange);
    return true;
  }));
  m.push_back(integer(30, f.flag_superposicio));
  m.push_back(integer(31, f.nk_sup_min, [] {
    const bool inside = flags.nk_sup_min >= 1 && flags.nk_sup_min <= kMaxComponentsSuperposicio;
    return (flags.flag_quantic == 1 && !inside) ? fail(3058, flags.nk_sup_min) : true;
  }));
  // Schroedinger packets take their k step from these two whether or not
  // they evolve in superposition (scattering kicks, snapshot energies).
  m.push_back(integer(32, f.nk_sup_max, [] {
    if (flags.flag_quantic != 1) return true;
    if (flags.nk_sup_max < 1) return fail(3056, flags.nk_sup_max);
    return flags.nk_sup_max > kMaxComponentsSuperposicio ? fail(3059, flags.nk_sup_max) : true;
  }));
  m.push_back(real(33, c.e0_scatt));
  m.push_back(real(34, c.emax_sup, [] {
    const bool inside = contact.emax_sup >= kMinSuperpositionEnergy && contact.emax_sup <= kMaxSuperpositionEnergy;
    return (flags.flag_quantic == 1 && !inside) ? fail(3057, 0, 0, contact.emax_sup) : true;
  }));
  m.push_back(integer(35, materials.nenergies));
  m.push_back(integer(38, f.flag_absorcio));
  m.push_back(real(39, fq.exponent_absorcio, [] {
    // The mask is 1 - ((w - i) / w)^p near the grid's ends: below 0 it is a
    // gain of hundreds a step, every packet blows up and no electron enters.
    // 0 leaves the waves as they are. Only quantum runs apply it.
    const bool mask = flags.flag_absorcio == 1 && flags.flag_quantic > 0;
    return (mask && !(finestrequantica.exponent_absorcio >= 0)) ? fail(3105, 0, 0, finestrequantica.exponent_absorcio) : true;
  }));
  m.push_back(real(40, fq.amplada_absorcio, [] {
    finestrequantica.amplada_absorcio *= flags.flag_absorcio;
    return true;
  }));
  m.push_back(integer(42, f.flag_finestra_local));
  m.push_back(integer(44, f.flag_scho_variant));
  m.push_back(integer(46, f.flag_analitica));

  // Time steps.
  m.push_back(real(47, w.dtpoisson, [&w] {
    auto& c = contact;
    if (flags.flag_quantic > 0) {
      flooracuracy(w.dtpoisson, c.dtscho, malles.npassos_dt);
      flooracuracy(w.lifetime, c.dtscho, flags.npassos_injeccio);
      // Raw comparison: equal steps pass.
      if (c.dtscho > w.dtpoisson) return fail(3004, 0, 0, c.dtscho, w.dtpoisson);
      // A quantum electron's clock limit is its start plus the lifetime in
      // whole steps: none removes every electron at its first step, and the
      // run ends correctly with an empty trajectory. (A count flooracuracy
      // refused above 2e9 keeps its own report.)
      if (flags.npassos_injeccio < 1 && !(std::fabs(w.lifetime / c.dtscho) > 2e9))
        return fail(3106, 0, 0, w.lifetime, c.dtscho);
    } else if (flags.flag_particles == 1) {
      c.dtscho = w.dtpoisson;
      malles.npassos_dt = 1;
      flooracuracy(w.lifetime, c.dtscho, flags.npassos_injeccio);
    }
    // A negative simulated time is less than one step however large: said
    // so by name, not as an integer out of range.
    if (w.finaltime / w.dtpoisson < 0) return fail(3078, 0, 0, w.finaltime, w.dtpoisson);
    flooracuracy(w.finaltime, w.dtpoisson, malles.npassos_poisson);
    // Less than one Poisson step runs no step at all: every result file
    // would be empty under a run that ends correctly.
    // (A quotient flooracuracy refused above 2e9 keeps its own report.)
    const bool refused = std::fabs(w.finaltime / w.dtpoisson) > 2e9;
    if (!refused && malles.npassos_poisson < 1) return fail(3078, 0, 0, w.finaltime, w.dtpoisson);
    // The total is a 32-bit step counter: a run of more than 2e9 time steps is
    // refused the way flooracuracy refuses such a count.
    const int64_t total = int64_t(malles.npassos_poisson) * malles.npassos_dt;
    if (total > 2000000000 || total < -2000000000) {
      message(3031, 0, 0, w.finaltime, c.dtscho);
      varsimul_clasica.npassos_total = saturate_i32(static_cast<double>(total));
    } else {
      varsimul_clasica.npassos_total = static_cast<int32_t>(total);
    }
    return true;
  }));

  m.push_back(real(48, c.rmin_coulomb));
  m.push_back(integer(49, f.flag_poisson_pas));
  m.push_back(integer(50, f.flag_potencial_electro, [] {
    if (flags.flag_potencial_electro == 0) malles.nelec_dim = 0;
    else if (flags.flag_potencial_electro == 1) malles.nelec_dim = malles.nmax_particules;
    return true;
  }));
  m.push_back(real(51, c.emin_scatt));
  m.push_back(real(52, c.emax_scatt));
  m.push_back(integer(53, volum.npunts_scatt, [] {
    if (flags.flag_scattering != 1) return true;
    // Klein tunnelling uses the same tables; it is known after the materials.
    if (!taula_dispersio_valida()) return false;
    // A classical electron reads the rates at its kinetic energy, from 0 up;
    // a grid starting above 0 holds none for the slowest ones.
    const bool cinetica = flags.flag_particles == 1 || (flags.flag_quantic != 1 && flags.flag_quantic != 2);
    if (cinetica && contact.e0_scatt > 0) return fail(3070, 0, 0, contact.e0_scatt);
    return true;
  }));
  m.push_back(after([] {
    flags_grafiques2.factor_injeccio = 1.0;
    return true;
  }));
  m.push_back(toggle(54, f.flag_injeccio_continua));
  m.push_back(toggle(55, f.flag_ocupacio));
  m.push_back(toggle(56, f.flag_bloqueig));
  m.push_back(toggle(57, f.flag_filtre_kz));
  m.push_back(toggle(58, f.flag_vel_inicial));
  m.push_back(toggle(59, f.flag_dopatge_extra));
  m.push_back(real(60, c.maxwevevector));

  // Injection k grid; position 64 counts only for an explicit grid.
  m.push_back(toggle(63, f.flag_kgrid_maxk, [&list] {
    auto& c = contact;
    auto& f = flags;
    if (f.flag_kgrid_maxk == 1) {
      f.nk_injeccio = floor_i32(list.value(64));
      // A step count below 1 has no grid (division by zero or negative steps).
      if (f.nk_injeccio < 1) return fail(3033, 0, f.nk_injeccio, c.maxwevevector, parameters.dispersio_x);
      if (f.nk_injeccio > kMaxExplicitKSteps) return fail(3054, f.nk_injeccio);
      if (f.nk_injeccio < kMinExplicitKSteps) return fail(3071, f.nk_injeccio);
      c.dkx = c.dky = c.dkz = c.maxwevevector / f.nk_injeccio;
      c.dk_inj = c.dkx;
      f.salt_kx = f.salt_kz = 1;
      return true;
    }
    c.dkx = two_pi / parameters.dispersio_x;
    c.dky = two_pi / parameters.dispersio_y;
    c.dkz = two_pi / parameters.dispersio_z;
    if (c.dkx > c.dkz) {
      c.dk_inj = c.dkz;
      f.salt_kz = 1;
      f.salt_kx = floor_i32(c.dkx / c.dkz);
    } else {
      c.dk_inj = c.dkx;
      f.salt_kx = 1;
      f.salt_kz = floor_i32(c.dkz / c.dkx);
    }
    f.nk_injeccio = floor_i32(c.maxwevevector / c.dk_inj);
    if (f.nk_injeccio <= 4) return fail(3033, 0, f.nk_injeccio, c.maxwevevector, parameters.dispersio_x);
    if (f.nk_injeccio > 300) return fail(3034, 0, f.nk_injeccio, c.maxwevevector, parameters.dispersio_x);
    return true;
  }));
}

// Positions 67 to 202: scheduled injection n from b = 67 + 17 (n - 1). Every
// entry is checked, in use or not.
void scheduled_entry(std::vector<Slot>& m, const PropList& list, int n) {
  const int b = 67 + 17 * (n - 1);
  injeccio_programada_rec& e = definicionsdeldispositiu3.injeccio_programada(n);
  m.push_back(integer(b, e.activa, [&e] {
    if (e.activa == 1) flags.flag_injeccio_discreta = 1;
    return true;
  }));
  m.push_back(real(b + 1, e.kx));
  m.push_back(real(b + 2, e.ky));
  m.push_back(real(b + 3, e.kz));
  m.push_back(real(b + 4, e.aleat1));
  m.push_back(real(b + 5, e.aleat2));
  m.push_back(real(b + 6, e.aleat3));
  m.push_back(real(b + 7, e.aleat4));
  m.push_back(real(b + 8, e.aleat5));
  m.push_back(steps(b + 9, e.pas_injeccio, [&e, &list, b, n] {
    return e.pas_injeccio <= 0 ? fail(3025, n, 0, contact.dtscho, list.value(b + 9)) : true;
  }));
  m.push_back(integer(b + 10, e.vol_injeccio, [&e] {
    return (e.vol_injeccio > malles.nvol || e.vol_injeccio < 1) ? fail(3010, e.vol_injeccio) : true;
  }));
  m.push_back(integer(b + 11, e.vall, [&e, n] {
    // The valley indexes the material's eight valleys.
    return (e.activa == 1 && (e.vall < 1 || e.vall > 8)) ? fail(3042, n, e.vall) : true;
  }));
  m.push_back(integer(b + 12, e.spin));
  m.push_back(integer(b + 13, e.monitor));
  m.push_back(steps(b + 14, e.pas_dispersio, [&e, &list, b] {
    return e.pas_injeccio >= e.pas_dispersio ? fail(3029, 0, 0, list.value(b + 14), list.value(b + 9)) : true;
  }));
  m.push_back(integer(b + 15, e.mecanisme, [&e, n] {
    // Strictly inside (0, 1); a NaN is not inside either.
    for (double a : {e.aleat3, e.aleat4, e.aleat5, e.aleat1, e.aleat2})
      if (!(a > 0.0 && a < 1.0)) return fail(3007, n);
    return true;
  }));
}

// A result-file interval at position p (its switch sw read before it): whole
// time steps, at least one Poisson step when the output is on (the monitor's
// always), then brought down to whole Poisson steps.
Slot interval(const PropList& list, int p, const int32_t& sw, int32_t& n, bool always_checked) {
  return steps(p, n, [&list, p, &sw, &n, always_checked] {
    const int32_t per = malles.npassos_dt;
    if (n < per && (always_checked || sw == 1)) return fail(3005, 0, 0, list.value(p), per * contact.dtscho);
    int32_t poisson_steps = n;
    flooracuracy(static_cast<double>(n), static_cast<double>(per), poisson_steps);
    n = saturate_i32(static_cast<double>(int64_t(poisson_steps) * per));
    return true;
  });
}

// Positions 204 to 275.
void outputs_and_sweeps(std::vector<Slot>& m, const PropList& list, Working& w) {
  auto& g = flags_grafiques;
  auto& g2 = flags_grafiques2;
  auto& o = omega;
  auto& p = parameters;
  auto& ml = malles;

  m.push_back(integer(204, g.flag_corrent));
  m.push_back(interval(list, 205, g.flag_corrent, g.int_corrent, false));
  m.push_back(integer(206, o.omega_ix1));
  m.push_back(integer(207, o.omega_ix2));
  m.push_back(integer(208, o.omega_iy1));
  m.push_back(integer(209, o.omega_iy2));
  m.push_back(integer(210, o.omega_iz1));
  m.push_back(integer(211, o.omega_iz2, [] {
    const auto& o = omega;
    auto thin = [](int32_t lo, int32_t hi) { return int64_t(hi) - lo <= 1; };
    if (flags_grafiques.flag_corrent == 1 &&
        (thin(o.omega_ix1, o.omega_ix2) || thin(o.omega_iy1, o.omega_iy2) || thin(o.omega_iz1, o.omega_iz2)))
      return fail(3003);
    return true;
  }));
  m.push_back(integer(212, p.nxramo));
  m.push_back(integer(213, p.nyramo));
  m.push_back(integer(214, p.nzramo));
  m.push_back(integer(215, p.ntermes_ramo));
  m.push_back(real(216, p.despl_ramo, [] {
    // The Ramo fields are built only for a current box that is on.
    if (flags_grafiques.flag_corrent != 1) return true;
    const auto& p = parameters;
    // No division or no term leaves the fields empty or zero.
    const int32_t least = std::min({p.nxramo, p.nyramo, p.nzramo});
    const int32_t most = std::max({p.nxramo, p.nyramo, p.nzramo});
    if (least < 1) return fail(3049, least);
    if (most > kMaxRamoDivisions) return fail(3049, most);
    if (p.ntermes_ramo < 1 || p.ntermes_ramo > kMaxRamoTerms) return fail(3050, p.ntermes_ramo);
    const int64_t nodes = (int64_t{p.nxramo} + 1) * (int64_t{p.nyramo} + 1) * (int64_t{p.nzramo} + 1);
    if (nodes > kMaxRamoNodes) return fail(3053, 0, 0, static_cast<double>(nodes), static_cast<double>(kMaxRamoNodes));
    // The end nodes move inward by the shift: at the middle of the box both
    // ends meet, past it (or outward) the series is summed where it does not
    // converge.
    const double half = 0.5 * least;
    if (!(p.despl_ramo >= 0 && p.despl_ramo < half)) return fail(3051, 0, 0, p.despl_ramo, half);
    return true;
  }));

  m.push_back(integer(218, g.flag_corrent1overl));
  m.push_back(interval(list, 219, g.flag_corrent1overl, g.int_corrent1overl, false));
  m.push_back(integer(221, g.flag_optical_power));
  m.push_back(interval(list, 222, g.flag_optical_power, g.int_optical_power, false));
  m.push_back(integer(224, g.flag_particules_out));
  m.push_back(interval(list, 225, g.flag_particules_out, g.int_particules, false));
  m.push_back(integer(227, g.flag_neutrality_out));
  m.push_back(interval(list, 228, g.flag_neutrality_out, g.int_neutrality, false));
  m.push_back(integer(230, g.flag_reservoir_out));
  m.push_back(interval(list, 231, g.flag_reservoir_out, g.int_reservoir, false));
  m.push_back(integer(233, g.flag_trajectoria));
  m.push_back(interval(list, 234, g.flag_trajectoria, g.int_trajectoria, false));

  // Frames.
  m.push_back(integer(236, g.flag_pelicula));
  m.push_back(steps(237, g.pas_pelicula_ini));
  m.push_back(steps(238, g.pas_pelicula_fi));
  m.push_back(real(239, w.frames, [&list, &w] {
    auto& g = flags_grafiques;
    const double ini = list.value(237), fi = list.value(238);
    // Difference of the step numbers formed without 32-bit overflow.
    flooracuracy(double(g.pas_pelicula_fi) - double(g.pas_pelicula_ini), w.frames, g.int_pelicula);
    if (g.int_pelicula <= 0 && g.flag_pelicula == 1) return fail(3005, 0, 0, (fi - ini) / w.frames, contact.dtscho);
    if (w.frames > kMaxFrames) return fail(3016, floor_i32(w.frames));
    if (g.flag_pelicula == 1 && fi > w.finaltime) return fail(3017, 0, 0, fi, w.finaltime);
    return true;
  }));

  m.push_back(integer(241, g.flag_monitor));
  m.push_back(interval(list, 242, g.flag_monitor, g.int_monitor, true));

  // Averages, distributions and the transmission sweep.
  m.push_back(integer(245, g.flag_potpromig));
  m.push_back(steps(246, ml.npas_mig));
  m.push_back(integer(248, g.flag_mig_transmissio, [] {
    return (flags_grafiques.flag_mig_transmissio == 1 && flags.flag_particles == 1) ? fail(3018) : true;
  }));
  m.push_back(steps(249, ml.npas_potmig));
  m.push_back(integer(251, g.flag_distribucio));
  m.push_back(integer(252, flags.nkdist_min, [] {
    const int32_t n = flags.nkdist_min;
    return (n < 0 || n > kMaxKBins) ? fail(3094, n) : true;
  }));
  m.push_back(integer(253, flags.nkdist_max, [] {
    const int32_t n = flags.nkdist_max;
    // The k step of the histograms divides by it while the file is on.
    const int32_t least = flags_grafiques.flag_distribucio == 1 ? 1 : 0;
    return (n < least || n > kMaxKBins) ? fail(3095, n) : true;
  }));
  m.push_back(real(254, contact.emax_distrib, [] {
    // The bin width is the wave vector of this energy over the bins: 0 gives
    // empty bins, a negative energy NaN.
    const double e = contact.emax_distrib;
    const bool inside = e > 0 && e <= kMaxDistributionEnergy;
    return (flags_grafiques.flag_distribucio == 1 && !inside) ? fail(3089, 0, 0, e) : true;
  }));
  m.push_back(steps(255, ml.npas_distrib));
  m.push_back(integer(257, g.flag_estadistica_injeccio));
  m.push_back(integer(258, ml.nslots_electrode, [] {
    // The injection lists hold this many electrons a side: none leaves them empty.
    const bool on = flags_grafiques.flag_estadistica_injeccio == 1;
    if (on && malles.nslots_electrode < 1) return fail(3079, malles.nslots_electrode);
    return malles.nslots_electrode > kMaxElectrodeSlots ? fail(3096, malles.nslots_electrode) : true;
  }));
  m.push_back(integer(260, flags.flag_power));
  m.push_back(integer(262, g.flag_transmission_evolution));
  m.push_back(real(263, g2.angle_ini));
  m.push_back(real(264, g2.angle_fi));
  m.push_back(integer(265, g.nsweep, [] {
    const auto& g = flags_grafiques;
    const bool on = g.flag_transmission_evolution == 1;
    return (on && (g.nsweep < 0 || g.nsweep > kMaxSweepPoints)) ? fail(3080, g.nsweep) : true;
  }));
  m.push_back(real(266, g2.energia_trans));
  m.push_back(integer(267, g.vall_transmissio));
  m.push_back(integer(268, g.flag_trans_variant));
  m.push_back(real(269, g2.posicio_rel_trans));
  m.push_back(real(270, g2.temps_trans));
  m.push_back(truncated(271, g.nsortida_trans, [] {
    const auto& g = flags_grafiques;
    // As for the other outputs, only a sweep that runs needs a count of at least 1.
    return (g.flag_transmission_evolution == 1 && g.nsortida_trans < 1) ? fail(3040, g.nsortida_trans) : true;
  }));
  m.push_back(integer(272, g.vol_trans2d));
  m.push_back(integer(273, g.nsortida_x));
  m.push_back(integer(274, g.nsortida_y));
  m.push_back(integer(275, g.ntraj_trans2d, [] {
    const auto& g = flags_grafiques;
    // Checked whether or not the sweep is on.
    if (g.vol_trans2d > malles.nvol || g.vol_trans2d < 1) return fail(3023, g.vol_trans2d);
    if (g.ntraj_trans2d > kMaxStudyTrajectories) return fail(3032);
    if (g.ntraj_trans2d < 0) return fail(3117, g.ntraj_trans2d);
    return true;
  }));
}

}  // namespace

bool taula_dispersio_valida() {
  // The rate tables step (upper - lower) / divisions through the energies:
  // a step of 0 or less gives every electron the rates of one energy.
  if (volum.npunts_scatt < 1) return fail(3047, volum.npunts_scatt);
  const auto& c = contact;
  const int32_t points = materials.nenergies;
  if (points < 1 || points > kMaxEnergyPoints) return fail(3073, points);
  if (!(c.emax_scatt > c.emin_scatt)) return fail(3048, 0, 0, c.emin_scatt, c.emax_scatt);
  // Kinetic energies start at the band edge: a table that ends there or
  // below gives every electron the rates of its top.
  if (!(c.emax_scatt > 0)) return fail(3090, 0, 0, c.emax_scatt);
  if (!(c.emax_scatt <= kMaxTableEnergy)) return fail(3074, 0, 0, c.emax_scatt);
  // A step wider than half of kT puts a thermal electron's rates in one or
  // two bins; a 1 eV step read every electron at the rates of 1 eV.
  const double step = (c.emax_scatt - c.emin_scatt) / volum.npunts_scatt;
  const double kt = k_b * c.temperatura / q_e;
  if (!(step <= 0.5 * kt)) return fail(3075, 0, 0, step, kt);
  // Electrons are slowed down only above the upper energy: between the
  // tables' last point and it they would read no rate at all.
  const double top = c.e0_scatt + points * step;
  if (!(top >= c.emax_scatt - 0.5 * step)) return fail(3076, 0, 0, top, c.emax_scatt);
  return true;
}

// PART 3. The count that comes with the list is its length: a position beyond
// it reads 0.0, as the engine's zeroed table would give.
void traduccio_parametres(const propietat* ent_parametres, int32_t innparam) {
  const PropList list{ent_parametres, innparam};
  Working w;
  std::vector<Slot> map;
  map.reserve(240);
  run_control(map, list, w);
  map.push_back(after([] {
    flags.flag_injeccio_discreta = 0;
    return true;
  }));
  for (int n = 1; n <= 8; ++n) scheduled_entry(map, list, n);
  outputs_and_sweeps(map, list, w);

  auto is_switch_value = [](double v) { return v == 0.0 || v == 1.0; };
  for (const Slot& s : map) {
    if (s.conv != Conv::none) {
      const double v = list.value(s.pos);
      if (switch_row(s.pos) && !is_switch_value(v)) return void(fail(3083, s.pos, 0, v));
      store(s, v);
    }
    if (s.then && !s.then()) return;
  }
  // The switches no slot reads.
  for (const SwitchRow& r : kSwitches) {
    const bool read = std::any_of(map.begin(), map.end(), [&r](const Slot& s) { return s.pos == r.pos; });
    if (!read && !is_switch_value(list.value(r.pos))) return void(fail(3083, r.pos, 0, list.value(r.pos)));
  }
}

}  // namespace kestran
