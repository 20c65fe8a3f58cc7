#include "electrostatics/perfil_potencial.hpp"

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/run.hpp"
#include "quantum/superposicio.hpp"

namespace kestran {

namespace {

// Schrödinger: a line along x through the particle's row of nodes. The grid
// ranges come from the transport line; cells run in ascending order, so the
// grid point shared by cells i and i+1 ends with -V(i+1).
void perfil_1d(int32_t ip, int32_t s, int32_t iy, int32_t iz) {
  const auto& volt = xarxa1.volt;
  const auto& malla = definicionsdeldispositiu1.malla;
  const auto& mquan = definicionsdeldispositiu1.mquan;
  const auto& vc = varsimul_clasica;
  auto& e = particulasquantiques.enepot;
  const int32_t nxmax = varpoisson.nxmax;
  for (int32_t i = 0; i <= nxmax; ++i) {
    const malla_rec& m = malla(i, vc.jmin_act, vc.kmin_act);
    const int32_t a = m.iq_ini, b = m.iq_fi;
    const double v = volt(s, i, iy, iz);
    const double t = (b == a || i >= nxmax) ? 0.0 : (volt(s, i + 1, iy, iz) - v) / double(b - a);
    for (int32_t q = a; q <= b; ++q) e(ip, q, 0) = mquan(q, 0).energia_banda + (-v - double(q - a) * t);
  }
}

// Dirac: x and the second grid axis (the mesh's z), over the active z cells.
void perfil_2d(int32_t ip, int32_t s, int32_t iy) {
  const auto& volt = xarxa1.volt;
  const auto& malla = definicionsdeldispositiu1.malla;
  const auto& mquan = definicionsdeldispositiu1.mquan;
  const auto& vc = varsimul_clasica;
  auto& e = particulasquantiques.enepot;
  const int32_t nxmax = varpoisson.nxmax, nzmax = varpoisson.nzmax;
  for (int32_t i = 0; i <= nxmax; ++i)
    for (int32_t c = vc.kmin_act; c <= vc.kmax_act; ++c) {
      const malla_rec& m = malla(i, vc.jmin_act, c);
      const int32_t a = m.iq_ini, b = m.iq_fi, a2 = m.jq_ini, b2 = m.jq_fi;
      const double v = volt(s, i, iy, c);
      const double tx = (b == a || i >= nxmax) ? 0.0 : (volt(s, i + 1, iy, c) - v) / double(b - a);
      const double tz = (b2 == a2 || c >= nzmax) ? 0.0 : (volt(s, i, iy, c + 1) - v) / double(b2 - a2);
      for (int32_t q = a; q <= b; ++q)
        for (int32_t r = a2; r <= b2; ++r)
          e(ip, q, r) = mquan(q, r).energia_banda + (-v - double(q - a) * tx) - double(r - a2) * tz;
    }
}

}  // namespace

void calcul_energiapotencial_x_mig(int32_t ip) {
  const auto& f = flags;
  const int32_t s = f.flag_potencial_electro == 1 ? ip : 0;
  const particula& p = definicionsdeldispositiu2.pb(ip);
  if (f.flag_quantic == 2) {
    perfil_2d(ip, s, p.iy);
    return;
  }
  if (f.flag_quantic != 1) return;
  perfil_1d(ip, s, p.iy, p.iz);
  // The averaging starts at a Poisson step, not at a time step.
  if (flags_grafiques.flag_mig_transmissio != 1 || varsimul_clasica2.ipas_poisson < malles.npas_potmig) return;
  auto& pq = particulasquantiques;
  varsimul_clasica2.nmitja_trans += 1;
  for (int32_t q = 0; q <= malles.nxq; ++q) pq.enepot_mig(q, 0) += pq.enepot(ip, q, 0);
  calculo_tabla_phy(ip);
  auto& es = extres_superposicio;
  for (int32_t j = -flags.nk_sup_min; j <= flags.nk_sup_max; ++j) es.coef_tran_mig(j) += es.coef_tran(j);
}

}  // namespace kestran
