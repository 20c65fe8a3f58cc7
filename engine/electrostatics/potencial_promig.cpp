// Time averages of potential, field, charge and power over the unknown nodes.
// The writer of the averaged maps divides every sum by nmitja.
#include "electrostatics/potencial_promig.hpp"

#include "common/blocks.hpp"
#include "electrostatics/field.hpp"

namespace kestran {

namespace {

bool averaging() { return varsimul_clasica2.ipas >= malles.npas_mig; }

// Adds one sample of charge set s at every unknown node. Set 0 is the common
// potential; a particle's own set also adds the charge of the other electrons.
// Kinetic power shares powercinepromig with the field's work that the cell
// statistics add, so that map mixes both contributions (and their units) as
// the map files have always carried them.
void sample(int32_t s) {
  auto& x1 = xarxa1;
  const auto& x2 = xarxa2;
  auto& pw = power;
  const bool electro = s != 0 && x1.carregapromigelect.allocated();
  const bool cine = flags.flag_power == 1 && pw.powercinepromig.allocated();
  const bool quan = cine && flags.flag_quantic == 1 && pw.powerquanpromig.allocated();
  const double tp = contact.dtscho * malles.npassos_dt;
  for (int32_t n = 1; n <= x2.intern3_fins; ++n) {
    const int32_t i = x2.indxm(n), j = x2.indym(n), k = x2.indzm(n);
    x1.potencialpromigx(i, j, k) += x1.volt(s, i, j, k);
    double ex, ey, ez;
    calcul_camp_electric(s, i, j, k, ex, ey, ez);
    x1.campexpromig(i, j, k) += ex;
    x1.campezpromig(i, j, k) += ez;
    x1.carregapromig(i, j, k) += x1.nelectrons(0, i, j, k);
    if (electro) x1.carregapromigelect(i, j, k) += x1.nelectrons(0, i, j, k) - x1.nelectrons(s, i, j, k);
    if (cine) pw.powercinepromig(i, j, k) += (pw.epcine(i, j, k) - pw.epcineold(i, j, k)) / tp;
    if (quan) pw.powerquanpromig(i, j, k) += (pw.epquan(i, j, k) - pw.epquanold(i, j, k)) / tp;
  }
}

}  // namespace

void potencialpromigxcomu() {
  if (!averaging()) return;
  ++varsimul_clasica2.nmitja;
  sample(0);
}

void potencialpromigxelectro() {
  if (!averaging()) return;
  const auto& a = antisimetria;
  for (int32_t l = 1; l <= a.nactives; ++l) {
    ++varsimul_clasica2.nmitja;
    sample(a.llista_par(l));
  }
}

}  // namespace kestran
