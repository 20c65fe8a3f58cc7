// Injection of quantum electrons: injection norm, wave-packet placement and
// the first flight of a Dirac trajectory.
#include "transport/injeccio_quantica.hpp"

#include <cmath>
#include <complex>

#include "common/constants.hpp"
#include "common/conversions.hpp"
#include "common/pendent.hpp"
#include "driver/aleatori.hpp"
#include "driver/operacions.hpp"
#include "quantum/bohm.hpp"
#include "transport/particle_bank.hpp"

namespace kestran {

namespace {

using cplx = std::complex<double>;

double sorteig() {
  aleatori();
  return varsimul_clasica3.aleat;
}

// The Dirac Bohmian velocity comes with the Dirac packets; until then a
// trajectory is not moved by it, and the run says so.
void velocitat_2d(double& vx, double& vz, int32_t /*p*/, int32_t /*q*/) {
  avis_pendent("velocidad2d (first flight)");
  vx = vz = 0.0;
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
  p.estat = 1;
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
  p.estat = t;
  creacio_llista_par();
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
  p.pas_event = p.perdues = p.vores = 0;
  p.node_x = R.iq_cara;
  p.x0 = R.x_cara_q;
  W = 0;
  if (flags.flag_quantic != 1) {
    // The Dirac first flight needs the Dirac packets and their velocities.
    avis_pendent("contacte Dirac placement");
    return false;
  }
  auto& aleat = varsimul_clasica3.aleat;
  // A schedule entry exists only for 1..8: anything else is drawn as continuous.
  const bool programada = flags.flag_injeccio_discreta == 1 && e >= 1 && e <= 8;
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

void moure_particula_injeccio(int32_t p, int32_t q, double& b, int32_t& o) { vol_injeccio(p, q, b, o, velocitat_2d); }

}  // namespace kestran
