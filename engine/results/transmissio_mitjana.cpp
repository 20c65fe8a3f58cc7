// The averaged potential-energy profile along the transport line and the
// averaged transmission against energy, written at the end of a sweep step.
#include <cmath>
#include <cstdio>
#include <string>

#include "common/aleatori.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/run.hpp"
#include "common/blocks/transport.hpp"
#include "common/constants.hpp"
#include "common/fortran_format.hpp"
#include "electrostatics/gauss_3D.hpp"
#include "electrostatics/perfil_potencial.hpp"
#include "quantum/superposicio.hpp"
#include "results/result.hpp"
#include "common/result_file.hpp"

namespace kestran {

namespace {

// Kinetic energy in eV of k point j: p = j·dk·hbar with the mass of quantum node (0, 0), so j and
// -j give the same energy and j = 0 gives 0.
double energia_k(int32_t j) {
  const double m = definicionsdeldispositiu1.mquan(0, 0).massa;
  const double p = j * extres_superposicio.dk_superposicio * hbar;
  return p * p / (2.0 * m * q_e);
}

// aleatori leaves its draw in varsimul_clasica3.aleat, which is read back here.
double aleat() {
  aleatori();
  return varsimul_clasica3.aleat;
}

// Without accumulated samples: a test particle on reservoir 1's cross-section
// gives one profile and one table.
void particula_prova(ResultFile& pot) {
  particula& p = definicionsdeldispositiu2.pb(0);
  const auto& vc = varsimul_clasica;
  // gauss3d(0) runs with particle 0 at the lowest active y and z cells, before it is moved onto
  // reservoir 1.
  p.iy = vc.jmin_act;
  p.iz = vc.kmin_act;
  gauss3d(0);
  const reservoir_rec& r = definicionsdeldispositiu2.reservoir(1);
  const auto& cyp = parameters.cyp;
  const auto& czp = parameters.czp;
  // A cell picked evenly over iy1..iy2, e.g. iy1 = 3, iy2 = 5 and a draw of 0.7 give 3 + floor(3 ·
  // 0.7) = 5.
  p.iy = r.iy1 + static_cast<int32_t>(std::floor((r.iy2 - r.iy1 + 1) * aleat()));
  // Then a point drawn evenly inside that cell.
  p.y = cyp(p.iy) + (cyp(p.iy + 1) - cyp(p.iy)) * aleat();
  p.iz = r.iz1 + static_cast<int32_t>(std::floor((r.iz2 - r.iz1 + 1) * aleat()));
  p.z = czp(p.iz) + (czp(p.iz + 1) - czp(p.iz)) * aleat();
  calcul_energiapotencial_x_mig(0);
  const auto& cxp = parameters.cxp;
  for (int32_t x = 0; x <= malles.nxq; ++x)
    pot.line(e13_5(cxp(x)) + " " + e13_5(particulasquantiques.enepot(0, x, 0)));
}

}  // namespace

void mig_transmissio() {
  auto& c2 = varsimul_clasica2;
  // The sample counter still restarts, so the next sweep step averages from zero.
  if (flags.flag_quantic != 1) {
    // The table and its averages exist only for Schroedinger packets.
    put_record(stdout, Record().text(
                           "KESTRAN RUN WARNING [] THE AVERAGED TRANSMISSION NEEDS SCHROEDINGER WAVE PACKETS: "
                           "ITS FILES WERE NOT WRITTEN"));
    c2.nmitja_trans = 0;
    return;
  }
  auto& es = extres_superposicio;
  auto& mig = particulasquantiques.enepot_mig;
  const int32_t nxq = malles.nxq, M = flags.nk_sup_min, N = flags.nk_sup_max;
  const auto& cxp = parameters.cxp;
  ResultFile pot;
  pot.open(result_name("AVERAGE_POT", true), Writing::whole);
  // nmitja_trans counts the samples summed into enepot_mig and coef_tran_mig; each sum is divided
  // by it.
  if (c2.nmitja_trans != 0) {
    const double n = c2.nmitja_trans;
    for (int32_t x = 0; x <= nxq; ++x) pot.line(e13_5(cxp(x)) + " " + e13_5(mig(x, 0) / n));
    pot.close();
    ResultFile tr;
    tr.open(result_name("AVERAGE_TRANS", true), Writing::whole);
    for (int32_t j = -M; j <= N; ++j) tr.line(e13_5(energia_k(j)) + " " + e13_5(es.coef_tran_mig(j) / n));
    tr.close();
  } else {
    particula_prova(pot);
    pot.close();
    ResultFile tr;
    tr.open(result_name("AVERAGE_TRANS", true), Writing::whole);
    // Fills coef_tran for the test particle: one table, so nothing is divided.
    calculo_tabla_phy(0);
    for (int32_t j = -M; j <= N; ++j) tr.line(e13_5(energia_k(j)) + " " + e13_5(es.coef_tran(j)));
    tr.close();
  }
  // Both branches end here, clearing the sums and the counter so that the next sweep step's
  // averages start empty.
  for (int32_t x = 0; x <= nxq; ++x) mig(x, 0) = 0;
  es.coef_tran_mig.fill(0.0);
  c2.nmitja_trans = 0;
}

}  // namespace kestran
