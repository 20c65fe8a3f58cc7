// Injection of quantum electrons: injection norm, wave-packet placement and
// the first flight of a Dirac trajectory.
#include "transport/injeccio_quantica.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

#include "common/aleatori.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/run.hpp"
#include "common/blocks/transport.hpp"
#include "common/constants.hpp"
#include "common/conversions.hpp"
#include "common/operacions.hpp"
#include "common/progres.hpp"
#include "quantum/bohm.hpp"
#include "quantum/norma.hpp"
#include "transport/particle_bank.hpp"

namespace kestran {

namespace {

using cplx = std::complex<double>;

double sorteig() {
  aleatori();
  return varsimul_clasica3.aleat;
}

// A Gaussian deviate in [-3, 3] picked by a in (0, 1); the index is kept
// inside the table (a value of a at 1 would fall one past its end).
double gauss_taula(double a) {
  const auto& t = particulesclasiques3.x_tall;
  if (!t.allocated()) return 0.0;
  int64_t i = int64_t(floor_i32(a * malles.npunts_taula)) + 1;
  i = std::clamp<int64_t>(i, t.lbound(), t.ubound());
  return double(t(i));
}

// Advances the packet of slot L in slice q by one time step.
void evoluciona(int32_t L, int32_t q) {
  if (flags.flag_superposicio == 1) operacions().evolucion_gausiana_superposicio(L, q);
  else operacions().evolucion_gausiana(L, q);
}

}  // namespace

void copia_intercanvi(int32_t s) {
  auto& w = antisimetria.wave1d;
  const auto& a = antisimetria;
  if (!w.allocated()) return;
  for (int32_t level = 0; level <= 1; ++level)
    for (int32_t i = 0; i <= malles.nxq; ++i) {
      for (int32_t l = 1; l <= a.nactives; ++l) {
        const int32_t L = a.llista_par(l);
        if (L != s) w(level, s, i, L) = w(level, s, i, s);
      }
      for (int32_t l = 1; l <= a.nactives; ++l) {
        const int32_t L = a.llista_par(l);
        if (L != s) w(level, L, i, s) = w(level, L, i, L);
      }
    }
  for (int32_t l = 1; l <= a.nactives; ++l) {
    const int32_t L = a.llista_par(l);
    if (L == s) continue;
    copia_norma(s, s, L);
    copia_norma(L, L, s);
  }
}

void calcul_norma_injeccio(double& W, int32_t cara) {
  const int32_t s = varsimul_clasica2.slot_lliure;
  particula& p = definicionsdeldispositiu2.pb(s);
  const auto& vc = varsimul_clasica;
  const int32_t nxq = malles.nxq, sl = malles.nslices_ona;
  const double dt = contact.dtscho, dx = contact.dxscho;
  const int32_t K = floor_i32(double(1e-12f) / dt);
  const bool intercanvi = flags.flag_exchange == 1;
  const int32_t c = cara == 1 ? vc.ixp_max : vc.ixp_min;
  const double sigma = cara == 1 ? -1.0 : 1.0;
  const int32_t lead0 = cara == 1 ? vc.ixp_max : 5, lead1 = cara == 1 ? nxq - 5 : vc.ixp_min;
  const double U = varsimul_clasica3.aleat;

  const int32_t t = p.estat;
  marca_estat(s, 1);
  creacio_llista_par();
  if (intercanvi) {
    operacions().gausiana_inicial(s, s);
    copia_intercanvi(s);
  } else {
    operacions().gausiana_inicial(s, sl);
  }

  const double mc = definicionsdeldispositiu1.mquan(c, 0).massa;
  const auto& w = antisimetria.wave1d;
  const double floor_w = double(1e-5f);
  W = 0;
  double W1 = 0, W2 = 0, S0 = 0;
  for (int32_t n = 1; n < K && W < U && (W >= W1 || W >= W2 || W < floor_w); ++n) {
    W2 = W1;
    W1 = W;
    p.temps += dt;
    if (intercanvi) {
      const auto& a = antisimetria;
      for (int32_t l = 1; l <= a.nactives; ++l) evoluciona(a.llista_par(l), s);
      double S = 0;
      for (int32_t j = lead0; j <= lead1; ++j) {
        cplx psi;
        calcul_determinant_gausiana(s, j, psi);
        S += std::norm(psi);
      }
      if (n == 1) S0 = S;
      // Choice: no probability in the lead at the start means none can enter.
      W = S0 == 0.0 ? 0.0 : 1.0 - S / S0;
    } else {
      evoluciona(s, sl);
      const cplx m = w(2, s, c - 1, sl), z = w(2, s, c, sl), pl = w(2, s, c + 1, sl);
      // Im((psi+ - psi-) / (2 dx psi0)) |psi0|^2 = Im((psi+ - psi-) conj(psi0)) / (2 dx).
      if (z != 0.0) W += dt * (std::imag((pl - m) * std::conj(z)) / (2.0 * dx)) * sigma * hbar / mc;
    }
  }
  marca_estat(s, t);
  creacio_llista_par();
}

namespace {

// The first flight of a Dirac candidate, one time step at a time, until it
// enters the active region, leaves the second axis, runs out of time or (in
// continuous injection) turns back. W as the flight ends; U = 0.5.
void primer_vol(int32_t s, const reservoir_rec& R, const injeccio_programada_rec* ent, double& W) {
  particula& p = definicionsdeldispositiu2.pb(s);
  const auto& pm = parameters;
  const auto& fg = flags_grafiques;
  const auto& vc = varsimul_clasica;
  const int32_t nzp = malles.nzp, sl = malles.nslices_ona;
  const double dt = contact.dtscho, T_inj = flags.npassos_injeccio * dt;
  const bool analitica = flags.flag_analitica == 1, programada = ent != nullptr;
  const int32_t ix0 = p.ix;
  int32_t o = 0, n = 0;
  varsimul_clasica3.aleat = 0.5;
  for (bool fet = false; !fet;) {
    if (analitica) {
      operacions().inj_analiticwave(s, p.temps, p.x, p.z);
      // The closed-form packet moves the position only: keep the cell with it.
      p.ix = floor_i32((p.x - pm.cxp(0)) / contact.dxscho);
      p.iz = floor_i32((p.z - pm.czp(0)) / contact.dzscho);
    } else {
      operacions().evolucion_gausiana(s, sl);
      double b = dt;
      moure_particula_injeccio(s, s, b, o);
      if (programada) {
        varsimul_clasica2.offset_progres += 1;
        pas_progres();
        // Choice: an interval of 0 takes no snapshots rather than dividing by it.
        if (ent->monitor == 1 && fg.flag_pelicula == 1 && fg.int_pelicula >= 1 && n % fg.int_pelicula == 0 &&
            fg.pas_pelicula_ini <= varsimul_clasica2.ipas && varsimul_clasica2.ipas <= fg.pas_pelicula_fi) {
          varsimul_clasica2.par_monitor = s;
          const int32_t t = p.estat;
          marca_estat(s, 1);
          creacio_llista_par();
          operacions().grafica_nit();
          marca_estat(s, t);
          creacio_llista_par();
        }
      }
    }
    p.temps += dt;
    if (programada) n += 1;
    if (pm.cxp(vc.ixp_min) < p.x && p.x < pm.cxp(vc.ixp_max)) {
      fet = true;
      if (programada || analitica) {
        // Choice: the closed-form packet has no grid wave yet to weigh; it enters whole.
        W = 1.0;
      } else {
        // The probability still on the grid, in the measure the packet is
        // normalised in.
        W = norma_paquet(s, sl);
      }
      if (analitica) operacions().gausiana_inicial(s, sl);
    }
    if (p.z < pm.czp(0) || p.z > pm.czp(nzp)) fet = true, W = 0;
    if (p.temps > T_inj) fet = true, W = 0;
    if (!programada && ((R.cara == 1 && p.ix > ix0) || (R.cara == 4 && p.ix < ix0))) fet = true, W = 0;
  }
  p.temps_final = p.temps + T_inj;
}

}  // namespace

bool placament_dirac(int32_t s, const reservoir_rec& R, int32_t e, bool programada, double& W) {
  W = 0;
  particula& p = definicionsdeldispositiu2.pb(s);
  const auto& pm = parameters;
  const auto& vc = varsimul_clasica;
  const int32_t nyq = malles.nyq, sl = malles.nslices_ona;
  const double sx = pm.dispersio_x, sz = pm.dispersio_z, dx = contact.dxscho, dz = contact.dzscho;
  const bool analitica = flags.flag_analitica == 1;
  const double z_0 = pm.czp(0), z_n = pm.czp(nyq);
  // A trajectory is drawn from its own packet's |psi|^2. The closed form is
  // centred on the face's x_cara_q, a lead's length outside the grid, not on
  // the face's node, a lead's length inside it; drawn about the node, every
  // trajectory started some eight widths ahead of its packet.
  const double x_centre = analitica ? p.x0 : pm.cxp(p.node_x);
  auto& aleat = varsimul_clasica3.aleat;
  if (!programada) {
    p.z0 = z_0 + 3.0 * sz + sorteig() * ((z_n - z_0) - 6.0 * sz);
    p.node_z = floor_i32((p.z0 - z_0) / dz);
    p.x = x_centre + sx * gauss_taula(sorteig());
    p.z = p.z0 + sz * gauss_taula(sorteig());
    p.iy = R.iy1 + floor_i32(sorteig() * (R.iy2 - R.iy1 + 1));
    p.y = pm.cyp(p.iy) + sorteig() * (pm.cyp(p.iy + 1) - pm.cyp(p.iy));
    p.ix = floor_i32((p.x - pm.cxp(0)) / dx);
    p.iz = floor_i32((p.z - z_0) / dz);
    p.temps = 0;
    if (!analitica) operacions().gausiana_inicial(s, sl);
    // Choice: the closed-form mode has no grid wave to take a velocity from,
    // so it skips the check.
    if (flags.flag_vel_inicial == 0 && !analitica) {
      double vx = 0, vz = 0;
      operacions().velocidad2d(vx, vz, s, s);
      const double xa = pm.cxp(vc.ixp_min), xb = pm.cxp(vc.ixp_max);
      // Time to reach the active region at that velocity (negative when
      // moving away). Choice: a start inside the region has none, and no check.
      const bool fora = p.x > xb || p.x < xa;
      double T = INFINITY;
      if (vx != 0 && p.x > xb) T = (p.x - xb) / (-vx);
      if (vx != 0 && p.x < xa) T = (xa - p.x) / vx;
      if (fora && vz != 0) {
        const double V = vz > 0 ? (z_n - p.z) / T : (p.z - z_0) / T;
        if (std::fabs(vz) > std::fabs(V)) {
          W = 0;
          aleat = 0.5;
          p.temps_final = p.temps + flags.npassos_injeccio * contact.dtscho;
          return true;
        }
      }
    }
    primer_vol(s, R, nullptr, W);
    return true;
  }
  const injeccio_programada_rec& ent = definicionsdeldispositiu3.injeccio_programada(e);
  p.z0 = z_0 + ent.aleat2 * (z_n - z_0);
  p.node_z = floor_i32((p.z0 - z_0) / dz);
  aleat = ent.aleat3;
  p.x = x_centre + sx * gauss_taula(ent.aleat3);
  aleat = ent.aleat5;
  p.z = p.z0 + sz * gauss_taula(ent.aleat5);
  p.y = R.ymin + ent.aleat4 * (R.ymax - R.ymin);
  p.iy = R.iy1 + floor_i32((R.iy2 - R.iy1) * ent.aleat4 + 0.5);
  p.ix = floor_i32((p.x - pm.cxp(0)) / dx);
  p.iz = floor_i32((p.z - z_0) / dz);
  p.temps = 0;
  if (ent.monitor == 1) varsimul_clasica2.par_monitor = s;
  if (!analitica) operacions().gausiana_inicial(s, sl);
  varsimul_clasica2.offset_progres = 0;
  // Choice, as for the continuous start: the closed-form packet has no grid
  // wave yet to take a velocity from (its slot would read as a vanishing
  // spinor), and its flight adds no progress steps.
  double vx = 0, vz = 0;
  if (!analitica) operacions().velocidad2d(vx, vz, s, s);
  if (std::fabs(vx) > 0)
    varsimul_clasica.npassos_extra = floor_i32(finestrequantica.longitud_x1 / std::fabs(vx) / contact.dtscho);
  primer_vol(s, R, &ent, W);
  return true;
}

bool placament_quantic(int32_t s, int32_t r, int32_t e, double& W) {
  const reservoir_rec& R = definicionsdeldispositiu2.reservoir(r);
  particula& p = definicionsdeldispositiu2.pb(s);
  const auto& pm = parameters;
  p.sigmax = pm.dispersio_x;
  p.k0x = p.kx;
  p.sigmaz = pm.dispersio_z;
  p.k0z = p.kz;
  p.px_extra = p.py_extra = p.pz_extra = 0;
  p.pas_event = p.perdues = p.vores = p.event_programat = 0;
  p.node_x = R.iq_cara;
  p.x0 = R.x_cara_q;
  W = 0;
  // A schedule entry exists only for 1..8: anything else is drawn as continuous.
  const bool programada = flags.flag_injeccio_discreta == 1 && e >= 1 && e <= 8;
  if (flags.flag_quantic == 2) return placament_dirac(s, R, e, programada, W);
  auto& aleat = varsimul_clasica3.aleat;
  if (!programada) {
    p.iy = R.iy1 + floor_i32(sorteig() * (R.iy2 - R.iy1 + 1));
    p.y = pm.cyp(p.iy) + sorteig() * (pm.cyp(p.iy + 1) - pm.cyp(p.iy));
    p.iz = R.iz1 + floor_i32(sorteig() * (R.iz2 - R.iz1 + 1));
    p.z = pm.czp(p.iz) + sorteig() * (pm.czp(p.iz + 1) - pm.czp(p.iz));
    aleat = flags_grafiques2.factor_injeccio * sorteig();
  } else {
    const injeccio_programada_rec& ent = definicionsdeldispositiu3.injeccio_programada(e);
    p.y = R.ymin + ent.aleat1 * (R.ymax - R.ymin);
    p.iy = R.iy1 + floor_i32(ent.aleat1 * (R.iy2 - R.iy1 + 1));
    p.z = R.zmin + ent.aleat2 * (R.zmax - R.zmin);
    p.iz = R.iz1 + floor_i32(ent.aleat2 * (R.iz2 - R.iz1 + 1));
    if (ent.monitor == 1) varsimul_clasica2.par_monitor = s;
    aleat = ent.aleat3;
  }
  calcul_norma_injeccio(W, R.cara);
  const double dx = contact.dxscho;
  p.temps_final = p.temps + flags.npassos_injeccio * contact.dtscho;
  p.x = R.cara == 1 ? R.xmin - double(0.001f) * dx : R.xmax + double(0.001f) * dx;
  p.ix = floor_i32((p.x - pm.cxp(0)) / dx);
  return true;
}

void moure_particula_injeccio(int32_t p, int32_t q, double& b, int32_t& o) {
  vol_injeccio(p, q, b, o, [](double& vx, double& vz, int32_t a, int32_t c) { operacions().velocidad2d(vx, vz, a, c); });
}

}  // namespace kestran
