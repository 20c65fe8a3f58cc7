#include "transport/contacte.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/aleatori.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/run.hpp"
#include "common/blocks/transport.hpp"
#include "common/fortran_format.hpp"
#include "common/operacions.hpp"
#include "common/stop.hpp"
#include "electrostatics/corrents.hpp"
#include "transport/injeccio_quantica.hpp"
#include "transport/kinematics.hpp"
#include "transport/particle_bank.hpp"

namespace kestran {

namespace {

double sorteig() {
  aleatori();
  return varsimul_clasica3.aleat;
}

template <class A>
bool dins(const A& a, long i) {
  return a.allocated() && i >= a.lbound() && i <= a.ubound();
}

// The injection record of the face: position, wave vector and own clock.
void registra(const particula& p, int32_t& ncont, DArray1& x, DArray1& y, DArray1& z, DArray1& kx, DArray1& ky,
              DArray1& kz, DArray1& t) {
  if (ncont >= malles.nslots_electrode) return;
  const int32_t n = ncont + 1;
  for (DArray1* a : {&x, &y, &z, &kx, &ky, &kz, &t})
    if (!dins(*a, n)) return;
  ncont = n;
  x(n) = p.x, y(n) = p.y, z(n) = p.z;
  kx(n) = p.kx, ky(n) = p.ky, kz(n) = p.kz;
  t(n) = p.temps;
}

// The new particle's own potential starts as a copy of the common one.
void copia_conjunt(int32_t s) {
  auto& vp2 = varpoisson2;
  auto& x1 = xarxa1;
  auto& c2 = contact2;
  const auto& vp = varpoisson;
  for (int32_t n = xarxa2.intern1_desde; n <= xarxa2.intern3_fins; ++n)
    vp2.terme_indep_old(s, n) = vp2.terme_indep_old(0, n);
  for (int32_t i = 0; i <= vp.nxmax + 1; ++i)
    for (int32_t j = 0; j <= vp.nymax + 1; ++j)
      for (int32_t k = 0; k <= vp.nzmax + 1; ++k) {
        x1.volt(s, i, j, k) = x1.volt(0, i, j, k);
        x1.nelectrons(s, i, j, k) = 0;
      }
  for (int32_t k = 1; k <= malles.nreservoirs; ++k) c2.valueresoldelec(k, s) = c2.valueres(k);
  c2.activatres(s) = 0;
}

}  // namespace

double x_rere_contacte(int32_t ivol, int32_t ix, bool high) {
  const auto& pm = parameters;
  const auto& vol = definicionsdeldispositiu1.volum;
  if (!pm.cxp.contains(ix) || !pm.cxp.contains(ix + 1) || !pm.dxp.contains(ix)) return 0.0;
  const double inset = double(0.001f) * pm.dxp(ix);
  double wall = high ? pm.cxp(ix + 1) : pm.cxp(ix);
  if (dins(vol, ivol)) wall = high ? std::max(wall, vol(ivol).xmax) : std::min(wall, vol(ivol).xmin);
  return high ? wall + inset : wall - inset;
}

bool contacte(int32_t r, int32_t e) {
  auto& bl = blank;
  auto& c2 = varsimul_clasica2;
  const auto& f = flags;
  if (bl.nd4 + bl.nd1 + 1 >= malles.nmax_particules) {
    return false;
  }
  auto& pb = definicionsdeldispositiu2.pb;
  const int32_t s = c2.slot_lliure;
  if (s < 1 || s > malles.nmax_particules || !dins(pb, s)) {
    return false;
  }
  const reservoir_rec& R = definicionsdeldispositiu2.reservoir(r);
  const auto& pm = parameters;
  particula& p = pb(s);
  const bool programada = f.flag_injeccio_discreta == 1;
  if (f.flag_quantic != 0) {
    // The wave-packet placement decides how much of the packet has entered.
    double W = 0;
    if (!placament_quantic(s, r, e, W)) return true;
    // A weight that is not a number (a packet of 0/0, or one that blew up in
    // its first steps) enters nothing.
    if (!std::isfinite(W) || W < varsimul_clasica3.aleat) {
      if (R.cara == 4) bl.nrebuig4 += 1;
      if (R.cara == 1) bl.nrebuig1 += 1;
      return true;
    }
  } else {
    p.pas_event = p.perdues = p.vores = p.event_programat = 0;
    p.temps = 0;
    p.temps_final = contact.dtscho * varsimul_clasica.npassos_total;
    if (!programada) {
      p.iy = R.iy1 + static_cast<int32_t>(std::floor(sorteig() * (R.iy2 - R.iy1 + 1)));
      p.y = pm.cyp(p.iy) + sorteig() * (pm.cyp(p.iy + 1) - pm.cyp(p.iy));
      p.iz = R.iz1 + static_cast<int32_t>(std::floor(sorteig() * (R.iz2 - R.iz1 + 1)));
      p.z = pm.czp(p.iz) + sorteig() * (pm.czp(p.iz + 1) - pm.czp(p.iz));
    } else {
      const auto& ent = definicionsdeldispositiu3.injeccio_programada(e);
      p.y = R.ymin + ent.aleat1 * (R.ymax - R.ymin);
      p.z = R.zmin + ent.aleat2 * (R.zmax - R.zmin);
    }
    // The reservoir's cells are the device cells that touch the contact: the
    // electron enters them, just inside the contact's face. Started one cell
    // further in, it skipped them, and they held only the electrons on their
    // way out: half the donors' electrons in a uniform bar at equilibrium,
    // whose other planes held all of them.
    if (R.cara == 1) {
      p.ix = R.ix2;
      p.x = pm.cxp(p.ix) + (1.0 - double(0.001f)) * pm.dxp(p.ix);
    } else {
      p.ix = R.ix1;
      p.x = pm.cxp(p.ix) + double(0.001f) * pm.dxp(p.ix);
    }
    if (programada && e >= 1 && e <= 8 && definicionsdeldispositiu3.injeccio_programada(e).monitor == 1)
      c2.par_monitor = s;
    // A classical candidate is always accepted (weight 1 against 0.5).
    varsimul_clasica3.aleat = 0.5;
  }

  if (agafar_slot() != s) return false;
  const double P = definicionsdeldispositiu1.mate(R.material).mat_par4;
  p.pes = P < 1 ? 1.0 / P : 1.0;
  auto& d2 = definicionsdeldispositiu2;
  d2.nserial += 1;
  if (!dins(d2.serial_pb, s)) {
    d2.serial_pb.deallocate();
    if (d2.serial_pb.allocate(0, pb.ubound()) != 0) stop_with_line("KESTRAN RUN ERROR [] CANNOT ALLOCATE THE SLOT SERIALS");
  }
  d2.serial_pb(s) = d2.nserial;
  if (e > 0) {
    definicionsdeldispositiu3.injeccio_programada(e).slot_pb = s;
    definicionsdeldispositiu3.serial_programada(e) = d2.nserial;
  }
  auto& el = electrodes;
  const auto& vb = varsimul_bucle;
  if (R.cara == 1) {
    if (p.banda == 1) bl.ninj_t1_pos += 1;
    if (p.banda == -1) bl.ninj_t1_neg += 1;
    p.reservori = vb.ires_drenador;
    bl.nd1 += 1;
    if (!programada) ++varsimul_bucle.injectats_drenador;
    registra(p, c2.ninj_cont1, el.posicio_x_incial_drenador, el.posicio_y_incial_drenador,
             el.posicio_z_incial_drenador, el.vector_kx_incial_drenador, el.vector_ky_incial_drenador,
             el.vector_kz_incial_drenador, el.vector_coherencia_drenador);
  } else if (R.cara == 4) {
    if (p.banda == 1) bl.ninj_t4_pos += 1;
    if (p.banda == -1) bl.ninj_t4_neg += 1;
    p.reservori = vb.ires_font;
    bl.nd4 += 1;
    if (!programada) ++varsimul_bucle.injectats_font;
    registra(p, c2.ninj_cont4, el.posicio_x_incial_font, el.posicio_y_incial_font, el.posicio_z_incial_font,
             el.vector_kx_incial_font, el.vector_ky_incial_font, el.vector_kz_incial_font,
             el.vector_coherencia_font);
  }
  llista_par_canviada();
  if (f.flag_exchange == 1) {
    llista_al_dia();  // the exchange copy walks the list
    copia_intercanvi(s);
  }
  if (!programada && c2.par_monitor == -1) c2.par_monitor = s;
  auto& c3 = varsimul_clasica3;
  c3.temps_restant = e == 0 ? sorteig() * contact.dtscho * malles.npassos_dt : 0.0;
  p.temps_mogut = c3.temps_restant;
  calcenergcin(s, 1);
  p.x_ant = p.x, p.y_ant = p.y, p.z_ant = p.z;
  {
    // It came in through the contact: its charge crossed the contact's faces.
    const double inici[3] = {p.x, p.y, p.z};
    const double origen[3] = {x_rere_contacte(R.ivol, p.ix, R.cara == 1), p.y, p.z};
    electro_creat(origen, inici);
  }
  if (f.flag_potencial_electro == 1) copia_conjunt(s);
  const auto& tpv = pm.tpv;
  const auto& vol = definicionsdeldispositiu1.volum;
  if (tpv.allocated() && p.ix >= tpv.lbound(1) && p.ix <= tpv.ubound(1) && p.iy >= tpv.lbound(2) &&
      p.iy <= tpv.ubound(2) && p.iz >= tpv.lbound(3) && p.iz <= tpv.ubound(3)) {
    const int32_t v = tpv(p.ix, p.iy, p.iz);
    if (dins(vol, v)) p.material = vol(v).material;
  }
  operacions().moure_particula(s);
  return true;
}

}  // namespace kestran
