#include "driver/principal.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check/contact_biases.hpp"
#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "common/etiqueta.hpp"
#include "common/folder_lock.hpp"
#include "common/fortran_format.hpp"
#include "common/operacions.hpp"
#include "common/progres.hpp"
#include "common/stop.hpp"
#include "driver/lectura.hpp"
#include "electrostatics/corrents.hpp"
#include "electrostatics/gauss_LU.hpp"
#include "quantum/norma.hpp"
#include "quantum/superposicio.hpp"
#include "results/result.hpp"
#include "common/result_file.hpp"
#include "common/run_state.hpp"
#include "transport/cell_statistics.hpp"
#include "transport/injectar.hpp"
#include "transport/mov_particules.hpp"
#include "transport/particle_bank.hpp"

namespace kestran {

namespace {

void line_to_both(const char* text) {
  const std::string line = Record().text(text).str();
  // The status file first: a line it cannot take stops the run before
  // standard output claims it.
  escriu_linia_estat(line);
  put_line(stdout, line);
}

void zero(DArray1& a) {
  if (a.allocated()) a.fill(0.0);
}

// The counts and accumulators a sweep step of a reservoir sweep starts from.
void zeroes_de_canvi() {
  if (flags_grafiques.flag_corrent == 1) {
    auto& v = varcorrent2;
    for (DArray1* a : {&v.ramocond, &v.ramodesp, &v.direcond, &v.diredesp}) zero(*a);
  }
  auto& c3 = varcorrent3;
  c3.corrent_ramo1d = 0;
  c3.corrent_contacte = 0;
  c3.energia_intercanviada = 0;
  if (flags.flag_scattering == 1 || flags.flag_klein == 1) {
    // The Klein tunnellings go with the slot counts: the same record prints them.
    for (IArray2* a : {&probabilitat.nms, &probabilitat.nms_klein})
      if (a->allocated()) a->fill(0);
  }
  auto& b = blank;
  b.ne4l4 = b.ne1l4 = b.ne4l1 = b.ne1l1 = 0;
  b.ninj_t4_pos = b.ninj_t4_neg = b.ninj_t1_pos = b.ninj_t1_neg = 0;
  b.nperdudes = b.nrebuig4 = b.nrebuig1 = b.nvel_fallida = 0;
}

void forma_etiqueta() {
  varsimul_clasica2.etiqueta = etiqueta_de(varsimul_bucle.icanvi, varsimul_clasica2.irepeticio);
}

// The swept reservoir asks for a new set-up at every later sweep step.
bool canvi_bias() {
  const auto& res = definicionsdeldispositiu2.reservoir;
  const int32_t r = varsimul_bucle.ires_canvi;
  return res.allocated() && r >= res.lbound() && r <= res.ubound() && res(r).canvi_bias == 1;
}

// The list entries of the present moment: a move or a wave step may rebuild
// the list, so each walk goes over what was listed when it began.
void snapshot_llista(std::vector<int32_t>& s) {
  const auto& a = antisimetria;
  s.clear();
  for (int32_t m = 1; m <= a.nactives; ++m) s.push_back(a.llista_par(m));
}

// Upper index of a loop that the mesh sizes bound, kept inside the array.
long dins(long upper, const auto& array, int dim) { return upper < array.ubound(dim) ? upper : array.ubound(dim); }

void evolucio_quantica() {
  Operacions& op = operacions();
  auto& pb = definicionsdeldispositiu2.pb;
  const double dt = contact.dtscho;
  const auto& a = antisimetria;
  static std::vector<int32_t> list;
  snapshot_llista(list);
  const int32_t nactives = static_cast<int32_t>(list.size());
  const int32_t nspin1 = a.nactives_spin1 < nactives ? a.nactives_spin1 : nactives;
  auto slot = [](int32_t m) { return list[static_cast<std::size_t>(m - 1)]; };
  const bool sup = flags.flag_superposicio == 1, exch = flags.flag_exchange == 1;

  if (sup && exch) {
    auto& w = antisimetria.wave1d;
    if (!w.allocated()) {
      const std::string line =
          Record().text("KESTRAN RUN ERROR [] SUPERPOSITION WITH EXCHANGE NEEDS ONE-DIMENSIONAL WAVE PACKETS").str();
      put_line(stdout, line);
      engine_stop(kExitError, line);
    }
    for (int32_t i = 1; i <= nactives; ++i) {
      const int32_t si = slot(i);
      pb(si).temps += dt;
      op.evolucion_gausiana_superposicio(si, si);
      for (int32_t j = 1; j <= nactives; ++j) {
        for (int32_t k = 0; k <= malles.nxq; ++k) w(2, si, k, slot(j)) = w(2, si, k, si);
        if (slot(j) != si) copia_norma(si, si, slot(j));
      }
    }
  } else if (sup) {
    for (int32_t i = 1; i <= nactives; ++i) {
      const int32_t si = slot(i);
      pb(si).temps += dt;
      op.evolucion_gausiana_superposicio(si, malles.nslices_ona);
    }
  } else if (exch) {
    // Each spin group evolves with its own partners.
    const int32_t groups[2][2] = {{1, nspin1}, {nspin1 + 1, nactives}};
    for (const auto& g : groups) {
      for (int32_t i = g[0]; i <= g[1]; ++i) {
        const int32_t si = slot(i);
        pb(si).temps += dt;
        for (int32_t j = g[0]; j <= g[1]; ++j) op.evolucion_gausiana(si, slot(j));
      }
    }
  } else {
    for (int32_t i = 1; i <= nactives; ++i) {
      const int32_t si = slot(i);
      pb(si).temps += dt;
      op.evolucion_gausiana(si, malles.nslices_ona);
    }
  }
}

void bucle_temporal() {
  Operacions& op = operacions();
  auto& c2 = varsimul_clasica2;
  const int32_t npassos_total = varsimul_clasica.npassos_total;
  const int32_t npassos_dt = malles.npassos_dt;
  const int32_t int_monitor = flags_grafiques.int_monitor;
  // The packets' norms are looked at once per progress block and at the last
  // step: a look at every step would cost as much as the step itself.
  int32_t vist = contact2.percent_anterior;
  // A step's electron currents are summed while the next step flies.
  const SolapamentCorrents solapament;
  c2.ipas = 1;
  for (; c2.ipas <= npassos_total; ++c2.ipas) {
    // The records so far go out before the block is shown: a run killed after
    // it leaves every evolution file whole up to there.
    if (percentatge_progres() != contact2.percent_anterior) flush_ficheros();
    pas_progres();
    // A step count of 0 has no Poisson steps, and an interval of 0 or less no monitor.
    if (npassos_dt > 0 && c2.ipas % npassos_dt == 0) pas_poisson();
    if (flags.flag_injeccio_discreta == 1) op.injeccio_discreta();
    if (flags.flag_quantic > 0) {
      evolucio_quantica();
      if (contact2.percent_anterior != vist || c2.ipas == npassos_total) {
        vist = contact2.percent_anterior;
        vigila_normes();
      }
    }
    if (flags_grafiques.flag_corrent == 1) op.calcul_diredesp();
    if (flags_grafiques.flag_monitor == 1 && int_monitor > 0 && c2.ipas % int_monitor == 0) bloc_monitor();
    op.write_evolucio();
  }
}

void pas_de_canvi() {
  Operacions& op = operacions();
  const auto& vb = varsimul_bucle;
  if (vb.ires_canvi > 0) {
    if (canvi_bias() && vb.icanvi > vb.icanvi_ini) op.feines_previes_a_dts();
    forma_etiqueta();
    varsimul_clasica2.ifotograma = 0;
    op.open_ficheros();
    zeroes_de_canvi();
    op.actualitzacio_contactes();
  } else {
    op.actualitzacio_contactes();
    forma_etiqueta();
    varsimul_clasica2.ifotograma = 0;
    op.open_ficheros();
  }
  if (flags_grafiques.flag_monitor == 1) capcalera_execucio();

  const auto& fg = flags_grafiques;
  // A run that stops keeps the injections it has recorded: the lists are
  // otherwise written only when the sweep step ends.
  try {
    bucle_temporal();
  } catch (const EngineStop&) {
    if (fg.flag_estadistica_injeccio == 1) op.estadistica_injeccio();
    throw;
  }
  avis_events_forcats_oberts();

  op.close_ficheros();
  if (fg.flag_estadistica_injeccio == 1) op.estadistica_injeccio();
  if (fg.flag_mig_transmissio == 1) op.mig_transmissio();
  if (fg.flag_distribucio == 1) op.writedistribucio();
  if (fg.flag_potpromig == 1) op.writepotpromig();
  if (fg.flag_transmission_evolution == 1) {
    op.feines_previes_a_dts();
    op.transmission_evolution();
  }
  check_result_files();
}

// A contact whose Fermi level lies far below its band (a sound value) injects
// nothing: the run says so once, naming it, rather than look like a device
// that carries no current.
void avis_contactes_muts() {
  const auto& f = flags;
  const auto& vb = varsimul_bucle;
  const auto& res = definicionsdeldispositiu2.reservoir;
  if (f.flag_injeccio_continua != 1 || f.flag_injeccio_discreta == 1 || varsimul_clasica.npassos_total < 1) return;
  for (const auto& [r, n] : {std::pair{vb.ires_font, vb.injectats_font}, std::pair{vb.ires_drenador, vb.injectats_drenador}}) {
    if (n > 0 || !res.allocated() || r < res.lbound() || r > res.ubound()) continue;
    std::string nom(volum.nom(res(r).ivol));
    while (!nom.empty() && (nom.back() == ' ' || nom.back() == '\0')) nom.pop_back();
    put_line(stdout, Record()
                         .text("KESTRAN RUN WARNING [] THE CONTACT ")
                         .text(nom)
                         .text(" INJECTED NO ELECTRON IN THE WHOLE RUN: ITS FERMI LEVEL (FERMI)")
                         .r(static_cast<float>(res(r).fermi))
                         .text("EV: A LEVEL FAR BELOW THE BAND EDGE, OR A RUN SHORTER THAN THE TIME BETWEEN TWO INJECTIONS, INJECTS NOTHING")
                         .str());
  }
}

// Electrons of band -1 whose kinetic energy lies lower than the contacts'
// biases account for: a classical electron enters at its band edge or above,
// and the biases can lower its kinetic energy by their span at most. Below
// that, with a margin of the highest Fermi level and 10 kT, an electron has
// been carried deeper than injection and biases explain (in a device whose
// potential stays near its contacts' span, into valence states the model
// takes as filled). A few held there or a growing crowd: the run's end names
// them, the most at one step and the lowest, and points to its WPARTI.
struct FugaValencia {
  int64_t passos = 0;  // Poisson steps that found any
  int32_t maxim = 0;   // most found at one step
  double emin = 0;     // lowest kinetic energy found (eV)
  double limit = 0;    // the lowest kinetic energy the biases allow (eV)
  double span = 0;     // the contacts' voltage span (V)
};

FugaValencia& fuga_valencia() {
  static FugaValencia f;
  return f;
}

// Electrons counted in one run are not the next run's to report.
void oblida_fuga_valencia() { fuga_valencia() = FugaValencia{}; }
[[maybe_unused]] const bool kFugaValenciaOblidada = on_reset_blocks(&oblida_fuga_valencia);

void compta_fuga_valencia(const std::vector<int32_t>& list) {
  // Only Klein tunnelling turns a classical electron into band -1: without
  // it no Poisson step need look.
  if (flags.flag_particles != 1 || flags.flag_quantic != 0 || flags.flag_klein != 1) return;
  FugaValencia& f = fuga_valencia();
  double lo = 0.0, hi = 0.0;
  span_de_contactes(lo, hi);
  double fermi = 0.0;
  const auto& res = definicionsdeldispositiu2.reservoir;
  if (res.allocated())
    for (long r = std::max<long>(1, res.lbound()); r <= std::min<long>(malles.nreservoirs, res.ubound()); ++r)
      fermi = std::max(fermi, res(r).fermi);
  const double limit = -((hi - lo) + fermi + 10.0 * k_b * contact.temperatura / q_e);
  const auto& pb = definicionsdeldispositiu2.pb;
  int32_t n = 0;
  double emin = 0.0;
  for (int32_t s : list) {
    const particula& p = pb(s);
    if (p.estat != 1 || p.banda != -1 || !(p.energia < limit)) continue;
    emin = n == 0 ? p.energia : std::min(emin, p.energia);
    ++n;
  }
  if (n == 0) return;
  f.emin = f.passos == 0 ? emin : std::min(f.emin, emin);
  f.passos += 1;
  f.maxim = std::max(f.maxim, n);
  f.limit = limit;
  f.span = hi - lo;
}

void fuga_valencia_total() {
  const FugaValencia& f = fuga_valencia();
  if (f.passos == 0) return;
  put_line(stdout, Record()
                       .text("KESTRAN RUN WARNING [] KLEIN TUNNELLING LEFT ELECTRONS BELOW THE BIASES: UP TO " +
                             std::to_string(f.maxim) +
                             " ELECTRONS OF BAND -1 AT ONCE, IN " + std::to_string(f.passos) +
                             " POISSON STEPS, HELD KINETIC ENERGIES BELOW")
                       .d(f.limit)
                       .text("EV, THE LOWEST")
                       .d(f.emin)
                       .text("EV, WHILE THE CONTACTS' VOLTAGES SPAN")
                       .d(f.span)
                       .text("V: READ THE RUN'S WPARTI BEFORE ITS CURRENTS")
                       .str());
}

}  // namespace

void pas_poisson() {
  Operacions& op = operacions();
  const auto& f = flags;
  auto& pb = definicionsdeldispositiu2.pb;
  const bool electro = f.flag_potencial_electro == 1;

  if (f.flag_power == 1) {
    auto& p = power;
    const auto& x2 = xarxa2;
    const int32_t first = x2.intern1_desde > 1 ? x2.intern1_desde : 1;
    for (int32_t n = first; n <= dins(x2.intern3_fins, x2.indxm, 1); ++n) {
      const int32_t i = x2.indxm(n), j = x2.indym(n), k = x2.indzm(n);
      p.epcineold(i, j, k) = p.epcine(i, j, k);
      if (f.flag_quantic == 1) p.epquanold(i, j, k) = p.epquan(i, j, k);
    }
  }

  static std::vector<int32_t> list;
  snapshot_llista(list);
  {
    // With a complete mesh nx = nxmax + 1, so these loops cover the cells.
    auto& ne = xarxa1.nelectrons;
    const auto& vp = varpoisson;
    for (int32_t i = 0; i <= dins(vp.nxmax + 1, ne, 2); ++i)
      for (int32_t j = 0; j <= dins(vp.nymax + 1, ne, 3); ++j)
        for (int32_t k = 0; k <= dins(vp.nzmax + 1, ne, 4); ++k) {
          ne(0, i, j, k) = 0;
          if (electro)
            for (int32_t s : list) ne(s, i, j, k) = 0;
        }
    if (f.flag_power == 1) {
      for (DArray3* a : {&power.epcine, &power.epquan}) {
        if (a == &power.epquan && f.flag_quantic != 1) continue;
        for (int32_t i = 0; i <= dins(vp.nxmax + 1, *a, 1); ++i)
          for (int32_t j = 0; j <= dins(vp.nymax + 1, *a, 2); ++j)
            for (int32_t k = 0; k <= dins(vp.nzmax + 1, *a, 3); ++k) (*a)(i, j, k) = 0;
      }
    }
  }
  auto& act = contact2.activatres;
  act(-1) = 0;
  act(0) = 0;
  if (electro)
    for (int32_t s : list) act(s) = 0;

  // Every particle listed now moves once, even when one before it leaves and
  // the list is rebuilt under the walk.
  const double budget = malles.npassos_dt * contact.dtscho;
  {
    // The potential, the mesh and the switches hold still until every listed
    // particle has moved: the walk ends before the contacts' update solves the
    // potential again and before the injection moves new particles in it.
    const ParticleWalk walk;
    // The walk's flights are this Poisson step's share of the k histograms.
    const KHistogramStep k_step;
    // Classical flights never read the list: the removals of the walk
    // rebuild it once, at its end.
    std::optional<LlistaDiferida> removals;
    if (f.flag_quantic == 0) removals.emplace();
    for (int32_t s : list) {
      particula& p = pb(s);
      if (p.estat != 1) continue;
      p.x_ant = p.x;
      p.y_ant = p.y;
      p.z_ant = p.z;
      varsimul_clasica3.temps_restant = budget - p.temps_mogut;
      op.moure_particula(s);
      pb(s).temps_mogut = 0;
    }
  }
  // Before the injection: a new electron enters at its band edge or above.
  compta_fuga_valencia(list);

  ++varsimul_clasica2.ipas_poisson;
  op.actualitzacio_contactes();
  auto& c3 = varcorrent3;
  c3.corrent_contacte_ant = c3.corrent_contacte;
  c3.corrent_contacte = 0;
  if (f.flag_poisson_pas == 1 && f.flag_potencial_electro != 0)
    op.potencialpromigxelectro();
  else
    op.potencialpromigxcomu();
  if (f.flag_injeccio_discreta == 0 && f.flag_injeccio_continua == 1) op.injeccio();
}

void inici_execucio() {
  descarta_ficheros();
  contact2.percent_anterior = -1;
  obre_fitxer_estat();
  line_to_both("INITIALIZING DATA. IT CAN TAKE SEVERAL MINUTES");
  Operacions& op = operacions();
  // The superposition's table is sized for the quantum grid before its arrays are made.
  dimensiona_superposicio();
  op.gestor_memoria_global_inici_cos();
  op.feines_previes_unica();
  // The once-per-run tables and dumps are whole before the time loop starts.
  check_result_files();
}

void bucle_repeticions() {
  Operacions& op = operacions();
  auto& vb = varsimul_bucle;
  auto& c2 = varsimul_clasica2;
  const int32_t nrepeticions = vb.nrepeticions;
  vb.injectats_font = vb.injectats_drenador = 0;
  for (c2.irepeticio = 0; c2.irepeticio <= nrepeticions; ++c2.irepeticio) {
    if (flags.flag_llavor == 1) op.init_random_seed();
    vb.icanvi = vb.icanvi_ini;
    op.feines_previes_a_dts();
    const int32_t icanvi_fi = vb.icanvi_fi;
    for (vb.icanvi = vb.icanvi_ini; vb.icanvi <= icanvi_fi; ++vb.icanvi) pas_de_canvi();
  }
}

void final_execucio() {
  avis_contactes_muts();
  over_energy_total();
  fuga_valencia_total();
  operacions().gestor_memoria_global_final_cos();
  check_result_files();
  line_to_both("Simulation ended correctly");
  tanca_fitxer_estat();
  release_output_folder();
}

void kestrancom(int argc, const char* const* argv) {
  // First of all: BLAS's idle workers spin from the moment the library loads.
  pin_blas_threads();
  lectura_fitxer_entrada(argc, argv);
  inici_execucio();
  bucle_repeticions();
  final_execucio();
}

}  // namespace kestran
