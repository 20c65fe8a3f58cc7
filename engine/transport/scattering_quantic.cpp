// Scattering of the particles that carry a wave packet, and the graphene
// phonon events.
#include "transport/scattering_quantic.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "common/aleatori.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/transport.hpp"
#include "common/constants.hpp"
#include "common/conversions.hpp"
#include "common/operacions.hpp"
#include "quantum/evolucio.hpp"
#include "quantum/superposicio.hpp"
#include "transport/injectar.hpp"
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
  p.event_programat = 0;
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

// The packet as it stands: level 2 at the particle's clock in superposition
// mode, level 1 (time t) under the step.
int32_t nivell_present() { return flags.flag_superposicio == 1 ? 2 : 1; }

// The links (i, i+1) of the present packet's line, each weighted by
// hbar^2 / (m_i dx^2) in eV, over its norm: B = sum w (|psi_i+1|^2 +
// |psi_i|^2) / 2, S = sum w psi_i+1 conj(psi_i). The line's kinetic energy of
// the packet multiplied by e^{i theta x / dx} is then B - Re(e^{i theta} S),
// and its current has the sign of Im(e^{i theta} S).
struct Enllacos {
  double B = 0;
  cplx S = 0;
  bool buit = true;
};

Enllacos enllacos(int32_t ip) {
  Enllacos e;
  const auto& w = antisimetria.wave1d;
  const auto& mq = definicionsdeldispositiu1.mquan;
  if (!w.allocated() || !mq.allocated()) return e;
  const int32_t n = malles.nxq, sl = llesca_propia(ip), L = nivell_present();
  const double dx = contact.dxscho;
  double norm = 0, B = 0;
  cplx S = 0;
  for (int32_t i = 0; i <= n; ++i) norm += std::norm(w(L, ip, i, sl));
  for (int32_t i = 0; i < n; ++i) {
    const double wi = hbar * hbar / (mq(i, 0).massa * dx * dx * q_e);
    const cplx a = w(L, ip, i, sl), b = w(L, ip, i + 1, sl);
    B += 0.5 * wi * (std::norm(a) + std::norm(b));
    S += wi * b * std::conj(a);
  }
  if (!(norm > 0.0)) return e;
  e.B = B / norm;
  e.S = S / norm;
  e.buit = false;
  return e;
}

// Whether some kick of the packet whose links are e gives it de: its kinetic
// energy after a kick ranges over B - |S| .. B + |S|.
bool abasta(const Enllacos& e, double de) {
  const double r = std::abs(e.S);
  return !e.buit && r > 0.0 && contact.dxscho > 0.0 && std::fabs((e.S.real() - de) / r) <= 1.0;
}

// A forced event that no kick can carry out is skipped, uncounted, and the
// run says so: the user asked for it.
bool salta_si_no_abasta(particula& p, const Enllacos& e) {
  if (p.event_programat == 0 || abasta(e, p.energia_disp)) return false;
  const double r = e.buit ? 0.0 : std::abs(e.S);
  const double cinetica = e.buit ? 0.0 : e.B - e.S.real();
  avis_event_forcat_sense_estat(p.event_programat, cinetica, p.energia_disp < 0 ? e.B - r : e.B + r,
                                p.energia_disp);
  p.pas_event = 0;
  p.event_programat = 0;
  return true;
}

// The kick for de on a line whose links are e.
double salt_de(const Enllacos& e, double de, int32_t sentit) {
  const double r = std::abs(e.S), dx = contact.dxscho;
  // Choice: an emission larger than the packet's kinetic energy can give,
  // or an energy beyond the line's band, leaves the packet as it is.
  if (!abasta(e, de)) return 0.0;
  // Re(S) - |S| cos(theta + phi) = de, phi = arg S: theta = -phi +- alpha.
  const double c = (e.S.real() - de) / r;
  const double phi = std::arg(e.S), alpha = std::acos(c);
  auto envolta = [](double t) { return std::remainder(t, two_pi); };
  const double on = envolta(-phi + alpha), enrere = envolta(-phi - alpha);
  double theta = 0;
  if (sentit > 0) theta = on;
  else if (sentit < 0) theta = enrere;
  else theta = std::fabs(on) <= std::fabs(enrere) ? on : enrere;
  return theta / dx;
}

}  // namespace

void scattering_quantico_1(int32_t ip) {
  particula& p = definicionsdeldispositiu2.pb(ip);
  // A direction over the sphere, as for a particle: along the line only its
  // x component counts, and its sign says whether the packet goes on or back.
  const double cos_t = 1.0 - 2.0 * draw();
  const double sin_t = std::sqrt(std::max(0.0, 1.0 - cos_t * cos_t));
  const double ux = sin_t * std::cos(two_pi * draw());
  const int32_t sentit = ux >= 0.0 ? 1 : -1;
  // A packet sent back is turned round as a whole: its time reverse. A kick
  // of about -2k would turn it only where its wave vector is k; a packet
  // spread over a changing potential has another k at every place, and such
  // a kick throws its spectrum tenths of an eV above and below, most of it
  // into the wells, for a phonon of a few hundredths.
  Enllacos e = enllacos(ip);
  const bool gira = !e.buit && sentit * e.S.imag() < 0.0;
  if (gira) e.S = std::conj(e.S);
  if (p.pas_event <= 1 && salta_si_no_abasta(p, e)) return;
  // Then the kick that gives the packet, as it is now, the exchanged energy
  // on top of its kinetic energy, spread over the event's steps.
  const double dk = salt_de(e, p.energia_disp, sentit);
  p.dkx_pas = dk / steps_of(p);
  p.dky_pas = p.dkz_pas = 0.0;
  if (gira) p.kx = -p.kx;
  p.kx += p.dkx_pas;
  if (gira || p.dkx_pas != 0.0) empeny_paquet(ip, p.dkx_pas, gira);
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

double energia_cinetica_paquet(int32_t ip) {
  const Enllacos e = enllacos(ip);
  return e.buit ? 0.0 : e.B - e.S.real();
}

double salt_energia(int32_t ip, double de, int32_t sentit) { return salt_de(enllacos(ip), de, sentit); }

bool salta_event_forcat(int32_t ip) {
  return salta_si_no_abasta(definicionsdeldispositiu2.pb(ip), enllacos(ip));
}

void empeny_paquet(int32_t ip, double dk, bool inverteix) {
  auto& a = antisimetria;
  if (!a.wave1d.allocated() || (dk == 0.0 && !inverteix)) return;
  const int32_t n = malles.nxq, sl = llesca_propia(ip);
  const double dx = contact.dxscho;
  if (flags.flag_superposicio == 1) {
    if (refresca_phy(ip)) impuls_superposicio(ip, sl, 0, dk, inverteix);
    return;
  }
  // The present level takes the kick; the level before (and the one before
  // it, which the energy expectation reads) are rebuilt from it on the
  // step's own mode, so that the three are what the step would have given
  // and its spurious solution stays unexcited: two steps back follow from
  // the step itself, psi_1 = psi_a + A psi_0.
  static std::vector<cplx> p1, p0, tmp;
  p1.resize(static_cast<std::size_t>(n) + 1);
  for (int32_t x = 0; x <= n; ++x) {
    const cplx v = a.wave1d(1, ip, x, sl);
    p1[x] = (inverteix ? std::conj(v) : v) * std::polar(1.0, dk * x * dx);
  }
  nivell_propi(ip, sl, p1, -1, p0);
  aplica_pas(ip, sl, p0, tmp);
  for (int32_t x = 0; x <= n; ++x) {
    a.wave1d(0, ip, x, sl) = p0[x];
    a.wave1d(1, ip, x, sl) = p1[x];
    // The level the trajectory reads between steps.
    a.wave1d(2, ip, x, sl) = p1[x];
    if (a.wave1d_ant.allocated()) a.wave1d_ant(ip, x) = p1[x] - tmp[x];
  }
  // The rebuilt levels reach a few nodes past the old window.
  if (a.gini.allocated()) {
    a.gini(ip, sl) = 0;
    a.gfin(ip, sl) = n;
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
  empeny_paquet(ip, -f.b * extres_superposicio.dk_superposicio);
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
  // B's previous level turns with it: the velocity reads the current the
  // step carried between the two levels, and the energy their difference.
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
  // An event whose final state lies in an occupied state of band -1 does
  // not happen: a self-scattering, closed and not counted.
  if (p.pas_event <= 1 && p.energia + p.energia_disp < 0.0 && valence_state_occupied(ip, p.energia + p.energia_disp)) {
    // A forced event is the user's: the run says it did not happen.
    if (p.event_programat != 0)
      avis_event_forcat_obert(ip, "ITS FINAL STATE IN BAND -1 LIES IN THE FILLED VALENCE BAND");
    p.pas_event = 0;
    p.event_programat = 0;
    return;
  }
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
