// Mechanism selection, event dispatch, classical post-scattering kinematics
// and Klein tunnelling.
#include "transport/scattering.hpp"

#include <algorithm>
#include <cmath>

#include "common/aleatori.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/run.hpp"
#include "common/blocks/transport.hpp"
#include "common/constants.hpp"
#include "electrostatics/field.hpp"
#include "transport/kinematics.hpp"
#include "common/mechanism_codes.hpp"
#include "transport/scattering_quantic.hpp"

namespace kestran {

namespace {

constexpr double kEnergyFloor = double(1.0e-7f);  // eV

// The slot whose energy, step count and counter an event uses. A code found
// in another slot than its canonical one uses its own slot, the slot its rate
// came from; param_disp names that slot when it holds the code (the selection
// and the schedule set it), otherwise the canonical slot is taken.
int32_t event_slot(const particula& p, const mate_rec& m) {
  const int32_t canonical = canonical_slot(p.mecanisme);
  const int32_t k = p.param_disp;
  if (canonical != 0 && k >= 1 && k <= kSlots && m.slot_code(k) == p.mecanisme) return k;
  return canonical;
}

// Exchanged energy: emissions give energy away.
double exchanged(int32_t code, double e) { return is_emission(code) ? -e : e; }

void photon_event(int32_t ip, particula& p, const mate_rec& m) {
  const int32_t k = p.param_disp;
  if (flags.flag_quantic != 1 || k < 1 || k > kSlots) {
    // Choice: a photon kick needs the one-dimensional wave of a Schroedinger
    // particle; other particles (and a slot number out of range) keep their state.
    p.pas_event = 0;
    return;
  }
  p.energia_disp = exchanged(p.mecanisme, m.slot_energy(k));
  // A forced event that no kick can carry out is skipped, uncounted, and the
  // run says so.
  if (salta_event_forcat(ip)) return;
  // The kick comes from the packet's kinetic energy as it stands (like the
  // classical table point): the node potential and the total energy would
  // turn an emission into a kick to larger k. In bins per step, positive to
  // smaller k.
  const double abans = energia_cinetica_paquet(ip);
  const double dk = extres_superposicio.dk_superposicio;
  const int32_t steps = std::max<int32_t>(m.slot_steps(k), 1);
  p.salt_k = dk > 0.0 ? -salt_energia(ip, p.energia_disp, 0) / steps / dk : 0.0;
  p.pas_foto = 0;
  scattering_quantico(ip);
  calcenergcin(ip, 1);
  // The energy the packet lost.
  const double lost = abans - energia_cinetica_paquet(ip);
  probabilitat.nms(p.material, k) += 1;
  const CellIndex c = particle_cell(p);
  power.scatt_counter(c.i, c.j, c.k) += 1;
  power.potenciascatt(c.i, c.j, c.k) += lost;
  varcorrent3.energia_intercanviada += lost;
}

}  // namespace

int32_t energy_point(int32_t ip, bool* below) {
  const particula& p = definicionsdeldispositiu2.pb(ip);
  // energia is kinetic when the particles are classical (calcenergcin) or fly
  // as classical ones (neither wave kind).
  if (flags.flag_particles == 1 || (flags.flag_quantic != 1 && flags.flag_quantic != 2))
    return kinetic_energy_point(table_energy(p.energia, p.banda), contact.e0_scatt, contact.de_scatt,
                                materials.nenergies, below);
  const CellIndex c = particle_cell(p);
  // The band edge at the particle's own node.
  const double eb = particulasquantiques.enepot(ip, p.ix, flags.flag_quantic == 1 ? 0 : p.iz);
  return energy_point_of(p.energia, xarxa1.volt(charge_set(ip), c.i, c.j, c.k), parameters.energia_ref(c.i, c.j, c.k), eb,
                         contact.de_scatt, materials.nenergies, below);
}

void dispersio(int32_t ip) {
  particula& p = definicionsdeldispositiu2.pb(ip);
  const int32_t m = p.material;
  calcenergcin(ip, 1);
  const int32_t e = energy_point(ip);
  const double r = draw();
  const double* c = &probabilitat.pr(1, m, e);
  double prev = 0.0;
  for (int32_t k = 1; k <= kSlots; ++k) {
    if (prev < r && r <= c[k - 1]) {
      const mate_rec& mr = definicionsdeldispositiu1.mate(m);
      p.pas_event = 1;
      p.mecanisme = mr.slot_code(k);
      p.param_disp = mr.slot_index(k);
      inicio_dispersio(ip);
      return;
    }
    prev = c[k - 1];
  }
}

void inicio_dispersio(int32_t ip) {
  particula& p = definicionsdeldispositiu2.pb(ip);
  const mate_rec& m = definicionsdeldispositiu1.mate(p.material);
  const int32_t code = p.mecanisme;
  const CodeFamily family = family_of(code);
  if (family == CodeFamily::photon) {
    photon_event(ip, p, m);
    return;
  }
  const int32_t slot = event_slot(p, m);
  if (slot == 0) {
    // A code without kinematics changes nothing; its event is closed so that
    // the particle can scatter again.
    p.pas_event = 0;
    return;
  }
  if (family == CodeFamily::graphene) {
    // The angle is drawn whichever particle the event turns.
    const double r = draw();
    if (const int32_t column = graphene_angle_column(code); column != 0) {
      const int32_t row = static_cast<int32_t>(std::floor(2000.0 * r)) + 1;
      p.angle_disp = particulesclasiques3.angle_grapheno(row, column);
    } else {
      p.angle_disp = two_pi * r;
    }
  }
  p.param_disp = slot;
  p.energia_disp = exchanged(code, m.slot_energy(slot));
  run_kinematics(ip);
}

void run_kinematics(int32_t ip) {
  particula& p = definicionsdeldispositiu2.pb(ip);
  switch (event_kinematics(p.mecanisme, flags.flag_particles, flags.flag_quantic)) {
    case EventKinematics::clasico: scattering_clasico(ip); return;
    case EventKinematics::quantico_1: scattering_quantico_1(ip); return;
    case EventKinematics::grapheno_clasic: scattering_grapheno_clasic(ip); return;
    case EventKinematics::grapheno: scattering_grapheno(ip); return;
    case EventKinematics::quantico: scattering_quantico(ip); return;
    case EventKinematics::none: break;
  }
  // No kinematics for this code on this particle (a Schroedinger packet has
  // no spinor to turn, a Dirac one no GaAs-like kinematics): an event left
  // open would stop the particle from scattering for ever.
  p.pas_event = 0;
}

namespace {

// The unit direction of a new state from the two draws (cos_t uniform in
// [-1, 1], phi in [0, 2 pi)), over the free axes only, as the products
// a[i] * b[i]: a confined axis holds no kinetic energy, so a direction with a
// share on it would lose that share of the energy at every event. Three free
// axes: the sphere, theta from z (a = sin, sin, cos; b = cos phi, sin phi,
// 1, the factors in the order the wave vector has always been formed). Two:
// the circle of the free pair at angle phi, the first free axis taking the
// cosine. One: the free axis, its sign by cos_t. The confined components are
// 0, as injection leaves them. With every axis confined there is no
// direction to keep, and the sphere is taken as before.
void free_direction(double cos_t, double phi, double a[3], double b[3]) {
  const auto& mt = materials;
  const int32_t conf[3] = {mt.confx, mt.confy, mt.confz};
  int32_t free_axes[3], n = 0;
  for (int32_t i = 0; i < 3; ++i)
    if (conf[i] != 0) free_axes[n++] = i;
  if (n == 3 || n == 0) {
    const double sin_t = std::sqrt(1.0 - cos_t * cos_t);
    a[0] = a[1] = sin_t;
    a[2] = cos_t;
    b[0] = std::cos(phi);
    b[1] = std::sin(phi);
    b[2] = 1.0;
    return;
  }
  for (int32_t i = 0; i < 3; ++i) a[i] = b[i] = 0.0;
  if (n == 2) {
    a[free_axes[0]] = a[free_axes[1]] = 1.0;
    b[free_axes[0]] = std::cos(phi);
    b[free_axes[1]] = std::sin(phi);
  } else {
    a[free_axes[0]] = 1.0;
    b[free_axes[0]] = cos_t < 0.0 ? -1.0 : 1.0;
  }
}

}  // namespace

void cinematica_un_pas(int32_t ip) {
  particula& p = definicionsdeldispositiu2.pb(ip);
  const int32_t k = p.param_disp, v = p.vall;
  const mate_rec& m = definicionsdeldispositiu1.mate(p.material);
  const int32_t n = m.slot_steps(k);
  p.energia += p.energia_disp;
  if (p.energia <= 0.0) p.energia = kEnergyFloor;
  const double kmod = std::sqrt(2.0 * p.energia * m0 * q_e / hbar2);
  const double cos_t = 1.0 - 2.0 * draw();
  const double phi = two_pi * draw();
  double a[3], b[3];
  free_direction(cos_t, phi, a, b);
  const double tx = kmod * a[0] * b[0] * std::sqrt(m.mass_x(v) / m0);
  const double ty = kmod * a[1] * b[1] * std::sqrt(m.mass_y(v) / m0);
  const double tz = kmod * a[2] * b[2] * std::sqrt(m.mass_z(v) / m0);
  // A zero step count would divide by zero: one share then.
  const double share = n >= 1 ? n : 1;
  p.dkx_pas = (tx - p.kx) / share;
  p.dky_pas = (ty - p.ky) / share;
  p.dkz_pas = (tz - p.kz) / share;
  p.kx += p.dkx_pas;
  p.ky += p.dky_pas;
  p.kz += p.dkz_pas;
}

void scattering_clasico(int32_t ip) {
  particula& p = definicionsdeldispositiu2.pb(ip);
  const int32_t mat = p.material, k = p.param_disp;
  // The rate comes from the table point above the energy, so an emission can
  // be drawn up to one table step below its phonon: it does not happen (a
  // self-scattering, not counted), rather than take energy the electron lacks.
  if (p.energia_disp < 0.0 && p.energia >= 0.0 && p.energia + p.energia_disp < 0.0) {
    p.pas_event = 0;
    return;
  }
  cinematica_un_pas(ip);
  calcenergcin(ip, 1);
  p.pas_event = 0;
  probabilitat.nms(mat, k) += 1;
  const CellIndex c = particle_cell(p);
  power.scatt_counter(c.i, c.j, c.k) += 1;
  // Choice: the map holds the energy the particle lost (eV), as for photon events.
  power.potenciascatt(c.i, c.j, c.k) += -p.energia_disp;
}

double valence_fermi_level() {
  const auto& res = definicionsdeldispositiu2.reservoir;
  const auto& val = contact2.valueres;
  double mu = -INFINITY;
  if (!res.allocated() || !val.allocated()) return mu;
  const long last = std::min<long>({malles.nreservoirs, res.ubound(), val.ubound()});
  bool any = false;
  for (long r = std::max<long>({1, res.lbound(), val.lbound()}); r <= last; ++r) {
    const reservoir_rec& c = res(r);
    if (c.cara != 1 && c.cara != 4) continue;
    const double m = c.fermi - val(r);
    mu = any ? std::max(mu, m) : m;
    any = true;
  }
  return mu;
}

double potential_at_particle(int32_t ip) {
  const particula& p = definicionsdeldispositiu2.pb(ip);
  const CellIndex c = particle_cell(p);
  const int32_t s = charge_set(ip);
  const auto& v = xarxa1.volt;
  double mean = 0.0;
  for (int32_t a = 0; a <= 1; ++a)
    for (int32_t b = 0; b <= 1; ++b)
      for (int32_t d = 0; d <= 1; ++d) mean += v(s, c.i + a, c.j + b, c.k + d);
  mean /= 8.0;
  double ex = 0, ey = 0, ez = 0;
  calcul_camp_electric(s, c.i, c.j, c.k, ex, ey, ez);
  const auto& prm = parameters;
  const double xc = (prm.cxp(c.i) + prm.cxp(c.i + 1)) / 2.0;
  const double yc = (prm.cyp(c.j) + prm.cyp(c.j + 1)) / 2.0;
  const double zc = (prm.czp(c.k) + prm.czp(c.k + 1)) / 2.0;
  return mean - ex * (p.x - xc) - ey * (p.y - yc) - ez * (p.z - zc);
}

bool valence_state_occupied(int32_t ip, double e_final) {
  const double mu = valence_fermi_level();
  // Without an injecting contact there is no level to fill the band to.
  if (!(mu > -INFINITY)) return false;
  const double r = draw();
  const double kt = k_b * contact.temperatura / q_e;
  const double x = (e_final - potential_at_particle(ip) - mu) / kt;
  // At 0 K (or a level not finite) the occupation is a step.
  const double f = kt > 0.0 && std::isfinite(x) ? 1.0 / (1.0 + std::exp(x)) : (x < 0.0 ? 1.0 : 0.0);
  return r < f;
}

namespace {

// One Klein test along an axis: kc is the crossing component, kp the parallel
// one, e the field along the crossing axis.
void klein(int32_t ip, double particula::*kc, double kp, double e, int32_t& f) {
  particula& p = definicionsdeldispositiu2.pb(ip);
  const int32_t b = p.banda;
  if (b != 1 && b != -1) return;
  const double v = varsimul_operator.param_klein1;
  const double t = std::min(varsimul_operator.param_klein2, std::fabs(kp));
  // t = 0 at zero field is 0/0: no tunnelling then.
  const double ratio = (t == 0.0 && e == 0.0) ? 0.0 : (v * pi_hbar / (-q_e)) * (t * t) / std::fabs(e);
  const double tr = (t == 0.0 && e == 0.0) ? 0.0 : std::exp(ratio);
  const double r = draw();
  if (!(tr > r)) return;
  if (b == 1) {
    // Into band -1 at the same |k|: a filled valence state turns the
    // tunnelling into a reflection.
    const double e = p.energia;
    calcenergcin(ip, 1);
    const double e_final = -std::fabs(p.energia);
    p.energia = e;
    if (valence_state_occupied(ip, e_final)) return;
  }
  p.*kc = -(p.*kc);
  p.banda = -b;
  probabilitat.nms_klein(p.material, b == -1 ? 1 : 2) += 1;
  f = 1;
}

}  // namespace

namespace {

// Klein test along the axis of `along`, with `across` the other in-plane
// component and `e` the field along the axis.
template <class Field>
void klein_axis(int32_t ip, int32_t& f, double particula::*along, double particula::*across, Field e) {
  const particula& p = definicionsdeldispositiu2.pb(ip);
  if (p.banda != 1 && p.banda != -1) return;
  const CellIndex c = particle_cell(p);
  double ex = 0, ey = 0, ez = 0;
  calcul_camp_electric(charge_set(ip), c.i, c.j, c.k, ex, ey, ez);
  klein(ip, along, p.*across, e(ex, ez), f);
}

}  // namespace

void scattering_kleinx(int32_t ip, int32_t& f) {
  klein_axis(ip, f, &particula::kx, &particula::kz, [](double ex, double) { return ex; });
}

void scattering_kleinz(int32_t ip, int32_t& f) {
  klein_axis(ip, f, &particula::kz, &particula::kx, [](double, double ez) { return ez; });
}

}  // namespace kestran
