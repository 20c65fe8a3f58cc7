// Scattering of the particles that carry a wave packet, and the graphene
// phonon events.
#include "transport/scattering_quantic.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "common/conversions.hpp"
#include "common/operacions.hpp"
#include "quantum/evolucio.hpp"
#include "quantum/superposicio.hpp"
#include "transport/kinematics.hpp"
#include "transport/scattering.hpp"

namespace kestran {

namespace {

using cplx = std::complex<double>;

int32_t steps_of(const particula& p) {
  const int32_t k = p.param_disp;
  if (k < 1 || k > kSlots) return 1;
  return std::max<int32_t>(definicionsdeldispositiu1.mate(p.material).slot_steps(k), 1);
}

// A closed event is counted once: the slot's counter, the cell's event count
// and the energy the particle lost [eV] (the map holds energy lost for every
// mechanism, photons included).
void compta(particula& p) {
  p.pas_event = 0;
  if (p.param_disp >= 1 && p.param_disp <= kSlots) probabilitat.nms(p.material, p.param_disp) += 1;
  const CellIndex c = particle_cell(p);
  power.scatt_counter(c.i, c.j, c.k) += 1;
  power.potenciascatt(c.i, c.j, c.k) += -p.energia_disp;
}

// The scattering states must describe the particle's present potential
// profile before a packet is projected on them: a stale table would turn the
// packet into something else.
bool refresca_phy(int32_t ip) {
  operacions().calculo_tabla_phy(ip);
  return true;
}

// The graphene turn of one step. E is the energy before the step [eV],
// (kx, kz) the wave vector it belongs to, theta the direction of motion used
// when E = 0, banda the band sign before the step.
struct Gir {
  double kx = 0, kz = 0;  // wave vector after the step
  int32_t s_old = 1, s_new = 1;
  double delta = 0;
};

Gir gir_grafe(const particula& p, double E, double kx, double kz, double theta, int32_t banda, double vf) {
  const int32_t S = steps_of(p);
  Gir g;
  double dE = 0;
  if (p.pas_event <= 1) {
    dE = p.energia_disp * q_e;
    g.s_old = banda;
    g.s_new = E * q_e + dE >= 0 ? 1 : -1;
    g.delta = S == 1 ? p.angle_disp : 0.0;
  } else {
    g.s_old = g.s_new = banda;
    g.delta = p.angle_disp / (S - 1);
  }
  const double c = std::cos(g.delta), s = std::sin(g.delta);
  const double Eq = E * q_e;
  if (Eq != 0.0) {
    const double f = std::fabs(Eq + dE) / std::fabs(Eq);
    g.kx = f * (c * kx - s * kz);
    g.kz = f * (s * kx + c * kz);
  } else {
    // Choice: no wave vector to turn; the new one lies along the direction
    // of motion turned by delta, against it when the energy after is negative.
    const double len = (Eq + dE) / (hbar * vf);
    const double ux = std::cos(theta), uz = std::sin(theta);
    g.kx = len * (c * ux - s * uz);
    g.kz = len * (s * ux + c * uz);
  }
  return g;
}

}  // namespace

void scattering_quantico_1(int32_t ip) {
  particula& p = definicionsdeldispositiu2.pb(ip);
  cinematica_un_pas(ip);
  if (flags.flag_superposicio == 1) {
    // The superposition never reads px_extra: the wave itself takes the
    // share, and px_extra stays out of the velocity, which reads that wave.
    if (refresca_phy(ip)) impuls_superposicio(ip, llesca_propia(ip), 0, p.dkx_pas);
  } else {
    p.px_extra += hbar * p.dkx_pas;
  }
  double eq = 0;
  if (schrodinger_energy(ip, eq)) {
    const double ew = to_single(eq * q_e);
    const mate_rec& m = definicionsdeldispositiu1.mate(p.material);
    p.k0x = std::sqrt(2.0 * m.mass_y(p.vall) * std::fabs(ew)) / hbar;
  }
  p.pas_event += 1;
  if (p.pas_event > steps_of(p)) compta(p);
}

PasFoto pas_foto_kick(double s, int32_t& pas_foto) {
  PasFoto r;
  if (std::fabs(s) > 1.0) {
    r.b = floor_i32(s);
    r.n = 1;
    r.actua = true;
    return r;
  }
  r.b = s > 0 ? 1 : -1;
  r.n = std::max<int32_t>(floor_i32(1.0 / std::fabs(s)), 1);
  pas_foto += 1;
  // At or past the pace: a count left over from elsewhere must not keep the
  // event open for ever.
  r.actua = pas_foto >= r.n;
  return r;
}

Espectre espectre_present(int32_t ip) {
  Espectre r;
  const auto& es = extres_superposicio;
  const auto& w = antisimetria.wave1d;
  if (!es.phy.allocated() || !w.allocated()) return r;
  const int32_t nxq = malles.nxq, sl = llesca_propia(ip);
  const int32_t M = flags.nk_sup_min, P = flags.nk_sup_max;
  // The present packet: level 2 at the particle's clock in superposition
  // mode, level 1 (time t) under the step.
  const int32_t level = flags.flag_superposicio == 1 ? 2 : 1;
  const double dx = contact.dxscho, dk = es.dk_superposicio, ms = massa_superposicio();
  double s = 0, sk = 0, se = 0, st = 0;
  for (int32_t j = -M; j <= P; ++j) {
    const cplx* col = &es.phy(0, j);
    cplx c = 0.0;
    for (int32_t x = 0; x <= nxq; ++x) c += std::conj(col[x]) * w(level, ip, x, sl);
    const double a = std::norm(c * dx) * dk, k = j * dk;
    const double kin = hbar * hbar * k * k / (2.0 * ms * q_e);
    s += a;
    sk += a * k;
    se += a * kin;
    st += a * (kin + (j > 0 ? es.enepot_taula_0 : es.enepot_taula_n));
  }
  if (!(s > 0.0)) return r;
  r.pes = s;
  r.k = sk / s;
  r.cinetica = se / s;
  r.total = st / s;
  return r;
}

double salt_foto(const Espectre& e, double de, int32_t steps) {
  const double dk = extres_superposicio.dk_superposicio, ms = massa_superposicio();
  if (!(e.pes > 0.0) || !(dk > 0.0) || !(ms > 0.0)) return 0.0;
  // Moving every component by -d changes the mean kinetic energy by
  // hbar^2 (d^2 - 2 <k> d) / 2m: d is the root of that equal to de nearer 0.
  const double disc = e.k * e.k + 2.0 * ms * de * q_e / (hbar * hbar);
  // Choice: an emission larger than the packet's directed kinetic energy
  // cannot be taken by a shift; the packet keeps its spectrum.
  if (disc < 0.0) return 0.0;
  const double d = e.k - std::copysign(std::sqrt(disc), e.k);
  return d / std::max<int32_t>(steps, 1) / dk;
}

void desplaca_espectre(int32_t ip, int32_t b) {
  auto& es = extres_superposicio;
  auto& a = antisimetria;
  if (!es.phy.allocated() || !es.gausk.allocated() || !a.wave1d.allocated()) return;
  const int32_t nxq = malles.nxq, sl = malles.nslices_ona;
  const int64_t M = flags.nk_sup_min, P = flags.nk_sup_max;
  const double dx = contact.dxscho, dk = es.dk_superposicio, dt = contact.dtscho;
  // The present level 1 is expanded and its spectrum moved down by b bins.
  // Levels 0 and 1 (and the level before, which the energy expectation reads)
  // take the change with each state's own turn over one and two steps back,
  // so that they stay one step apart and the step's spurious mode stays
  // asleep; what the table does not represent is kept as it was.
  for (int64_t j = -M; j <= P; ++j) {
    cplx g = 0.0;
    for (int32_t x = 0; x <= nxq; ++x) g += std::conj(es.phy(x, j)) * a.wave1d(1, ip, x, sl) * dx;
    es.gausk(ip, j, sl) = g;
  }
  static std::vector<cplx> d1, d0, da;
  for (auto* v : {&d1, &d0, &da}) v->assign(static_cast<std::size_t>(nxq) + 1, cplx(0.0));
  for (int64_t j = -M; j <= P; ++j) {
    const int64_t from = j + b;
    const cplx nou = from >= -M && from <= P ? es.gausk(ip, from, sl) : cplx(0.0);
    const cplx c = (nou - es.gausk(ip, j, sl)) * dk;
    if (c == 0.0) continue;
    const cplx c0 = c / fase_estat(int32_t(j), dt), ca = c / fase_estat(int32_t(j), 2.0 * dt);
    for (int32_t x = 0; x <= nxq; ++x) {
      const cplx f = es.phy(x, j);
      d1[x] += f * c;
      d0[x] += f * c0;
      da[x] += f * ca;
    }
  }
  for (int32_t x = 0; x <= nxq; ++x) {
    a.wave1d(1, ip, x, sl) += d1[x];
    a.wave1d(0, ip, x, sl) += d0[x];
    if (a.wave1d_ant.allocated()) a.wave1d_ant(ip, x) += da[x];
  }
  // The shifted states reach over the whole line: the step's window with them.
  if (a.gini.allocated()) {
    a.gini(ip, sl) = 0;
    a.gfin(ip, sl) = nxq;
  }
}

void scattering_quantico(int32_t ip) {
  particula& p = definicionsdeldispositiu2.pb(ip);
  const double s = p.salt_k;
  if (!(std::fabs(s) > 0.0)) {
    // Choice: a kick of no energy has no pace; the event closes unchanged.
    p.pas_event = 0;
    return;
  }
  const PasFoto f = pas_foto_kick(s, p.pas_foto);
  if (!f.actua) return;
  if (refresca_phy(ip)) {
    if (flags.flag_superposicio == 1) impuls_superposicio(ip, llesca_propia(ip), f.b, 0.0);
    else desplaca_espectre(ip, f.b);
  }
  p.pas_event += f.n;
  p.pas_foto = 0;
  if (p.pas_event > steps_of(p)) p.pas_event = 0;
}

void scattering_grapheno(int32_t ip) {
  particula& p = definicionsdeldispositiu2.pb(ip);
  double E = 0;
  if (!dirac_energy(ip, E)) {
    // Choice: a wave of zero norm has no energy to change; the event closes.
    p.pas_event = 0;
    return;
  }
  const double vf = definicionsdeldispositiu1.mate(p.material).vel_lin(p.vall);
  const double theta = std::atan2(p.vz, p.vx);
  const double kabs = E * q_e / (vf * hbar);
  const double kx = std::cos(theta) * kabs, kz = std::sin(theta) * kabs;
  p.banda = E >= 0 ? 1 : -1;
  const Gir g = gir_grafe(p, E, kx, kz, theta, p.banda, vf);
  p.banda = g.s_new;
  p.k0x = g.kx;
  p.k0z = g.kz;
  p.px_extra += hbar * (g.kx - kx);
  p.pz_extra += hbar * (g.kz - kz);

  const float d = to_single(g.delta);
  const std::complex<float> ph = std::complex<float>(std::cos(d), std::sin(d)) * float(g.s_old * g.s_new);
  const cplx P(double(ph.real()), double(ph.imag()));
  auto& w = dirac.wave2d;
  auto& wo = dirac.wave2d_old;
  // B's previous level turns with it: the velocity takes B at A's time as
  // the mean of the two, and the energy from their difference.
  auto& wa = dirac.wave2d_ant;
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  for (int32_t i = 3; i <= nxq - 2; i += 2)
    for (int32_t j = 3; j <= nyq - 2; j += 2) {
      w(ip, i + 1, j) *= P;
      w(ip, i, j + 1) *= P;
      wo(ip, i + 1, j) = w(ip, i + 1, j);
      wo(ip, i, j + 1) = w(ip, i, j + 1);
      wa(ip, i + 1, j) *= P;
      wa(ip, i, j + 1) *= P;
    }

  p.pas_event += 1;
  if (p.pas_event > steps_of(p)) compta(p);
}

void scattering_grapheno_clasic(int32_t ip) {
  particula& p = definicionsdeldispositiu2.pb(ip);
  calcenergcin(ip, 1);
  const double vf = definicionsdeldispositiu1.mate(p.material).vel_lin(p.vall);
  const double theta = std::atan2(p.vz, p.vx);
  const Gir g = gir_grafe(p, p.energia, p.kx, p.kz, theta, p.banda, vf);
  p.kx = g.kx;
  p.kz = g.kz;
  p.banda = g.s_new;
  calcenergcin(ip, 1);
  p.pas_event += 1;
  if (p.pas_event > steps_of(p)) compta(p);
}

}  // namespace kestran
