/*
 * Lists every simulation array with bounds taken from the present mesh sizes and flags, and adds
 * up the selected ones into what a run will take. taula_simulacio reads the global blocks and
 * returns one Fila per array, each with its byte count and closures that allocate, release and
 * report the bounds of the live array. memoria_run builds that table twice, with and without the
 * particle slots, and keeps the difference as the slot-dependent part. It then adds the per-slot
 * bookkeeping and, with scattering or Klein tunnelling on, the rate tables. Every byte sum stops
 * at SIZE_MAX instead of wrapping.
 */
#include "check/taula_simulacio.hpp"

#include <algorithm>
#include <complex>


namespace kestran {

namespace {

// The source reservoir's number of scanned Fermi levels; 0 while the design
// holds no source reservoir record.
int32_t numfermi_font() {
  // The block's allocation and the index range are both checked before the read, so a source index
  // outside the reservoir bounds gives 0 instead of an out-of-range access.
  const auto& res = definicionsdeldispositiu2.reservoir;
  const int32_t r = varsimul_bucle.ires_font;
  if (!res.allocated() || r < res.lbound() || r > res.ubound()) return 0;
  // With 0, rows 90 and 91 span 0..0: one element each.
  return res(r).numfermi;
}

}  // namespace

// Row numbers and names are fixed; only bounds and selection follow the sizes and flags.
std::vector<Fila> taula_simulacio(bool sense_slots) {
  const auto& m = malles;
  const auto& fl = flags;
  // Without the slots: what the run takes for no particle at all.
  const long np = sense_slots ? 0 : m.nmax_particules, ne = sense_slots ? 0 : m.nelec_dim, nx = m.nx, ny = m.ny, nz = m.nz, ntot = m.ntot;
  // nq follows the slots as np and ne do, so the slotless table also drops the wave slices'
  // extent.
  const long nres = m.nreservoirs, nxp = m.nxp, nzp = m.nzp, nq = sense_slots ? 0 : m.nslices_ona, nxq = m.nxq, nyq = m.nyq;
  // Negated in 64 bits: minus -2^31 does not fit a 32-bit integer.
  const long kd0 = -static_cast<long>(fl.nkdist_min), kd1 = fl.nkdist_max;
  // Example: nk_sup_min = 5 and nk_sup_max = 5 give rows 58 and 59 the span -5..5, 11 entries.
  const long ks0 = -static_cast<long>(fl.nk_sup_min), ks1 = fl.nk_sup_max;
  const long nse = m.nslots_electrode, npt = m.npunts_taula, nn2 = m.nneutre2, nf = numfermi_font();
  // Flags are compared with exact values: flag_quantic 1 selects the one-dimensional wave rows, 2
  // the rows of the dirac block, and any other value neither.
  const bool pe = fl.flag_potencial_electro == 1, pw = fl.flag_power == 1;
  const bool q1 = fl.flag_quantic == 1, q2 = fl.flag_quantic == 2;
  const bool sc = fl.flag_scattering == 1, an = fl.flag_analitica == 1, ab = fl.flag_absorcio == 1;
  // These are references because fila captures the array by reference, so each row's allocate and
  // release act on the global block's own array.
  auto& x1 = xarxa1;
  auto& c2 = contact2;
  auto& pw_ = power;
  auto& e = electrodes;
  auto& a = antisimetria;
  auto& es = extres_superposicio;
  auto& ct = varsimul_ctescho;
  auto& cn = contactes_netre;
  auto& d = dirac;
  // Rows 36 and 37 get 0..nzp in their last dimension with flag_quantic 2, and 0..0, a single
  // column, otherwise.
  const long nzq = q2 ? nzp : 0;  // second transverse extent of the particle potential

  // Each fila call is checked at compile time for two bounds per rank. An upper bound below its
  // lower gives zero bytes, as row 18's 1..0 bounds do.
  return {
      fila(1, "nelectrons", x1.nelectrons, true, 0, ne, 0, nx + 1, 0, ny + 1, 0, nz + 1),
      fila(2, "volt", x1.volt, true, -1, ne, 0, nx + 1, 0, ny + 1, 0, nz + 1),
      fila(3, "qftmalla", x1.qftmalla, true, 0, nx + 1, 0, ny + 1, 0, nz + 1),
      fila(4, "voltanterior", x1.voltanterior, true, 0, nx + 1, 0, ny + 1, 0, nz + 1),
      fila(5, "voltanterior2", x1.voltanterior2, true, 0, nx + 1, 0, ny + 1, 0, nz + 1),
      fila(6, "menysdnmes1ml", x1.menysdnmes1ml, true, 1, ntot),
      fila(7, "menysdnmenys1ml", x1.menysdnmenys1ml, true, 1, ntot),
      fila(8, "menysdnmmes1l", x1.menysdnmmes1l, true, 1, ntot),
      fila(9, "menysdnmmenys1l", x1.menysdnmmenys1l, true, 1, ntot),
      fila(10, "menysdnmlmes1", x1.menysdnmlmes1, true, 1, ntot),
      fila(11, "menysdnmlmenys1", x1.menysdnmlmenys1, true, 1, ntot),
      fila(12, "activatres", c2.activatres, true, -1, np),
      fila(13, "qffixamalla", x1.qffixamalla, true, 0, nx, 0, ny, 0, nz),
      fila(14, "potencialpromigx", x1.potencialpromigx, true, 0, nx, 0, ny, 0, nz),
      fila(15, "campexpromig", x1.campexpromig, true, 0, nx, 0, ny, 0, nz),
      fila(16, "campezpromig", x1.campezpromig, true, 0, nx, 0, ny, 0, nz),
      fila(17, "carregapromig", x1.carregapromig, true, 0, nx, 0, ny, 0, nz),
      // The inverse takes only the N x N block of solved nodes; lu_sist sizes
      // it once N is known, so nothing of ntot x ntot is reserved here.
      fila(18, "mat_sist", varpoisson2.mat_sist, true, 1, 0, 1, 0),
      fila(19, "terme_indep", varpoisson2.terme_indep, true, 1, ntot),
      // Only the charge sets that exist: -1..nmax_particules in per-electron
      // mode, -1..0 otherwise.
      fila(20, "terme_indep_old", varpoisson2.terme_indep_old, true, -1, ne, 1, ntot),
      fila(21, "valueres", c2.valueres, true, 0, nres),
      fila(22, "valueresold", c2.valueresold, true, 0, nres),
      fila(23, "carregapromigelect", x1.carregapromigelect, pe, 0, nx, 0, ny, 0, nz),
      fila(24, "valuereselec", c2.valuereselec, pe, 0, nres, 1, np),
      fila(25, "valueresoldelec", c2.valueresoldelec, pe, 0, nres, 1, np),
      fila(26, "powercinepromig", pw_.powercinepromig, pw, 0, nx, 0, ny, 0, nz),
      fila(27, "epcine", pw_.epcine, pw, 0, nx, 0, ny, 0, nz),
      fila(28, "epcineold", pw_.epcineold, pw, 0, nx, 0, ny, 0, nz),
      fila(29, "powerquanpromig", pw_.powerquanpromig, pw && q1, 0, nx, 0, ny, 0, nz),
      fila(30, "epquan", pw_.epquan, pw && q1, 0, nx, 0, ny, 0, nz),
      fila(31, "epquanold", pw_.epquanold, pw && q1, 0, nx, 0, ny, 0, nz),
      fila(32, "pb", definicionsdeldispositiu2.pb, true, 0, np),
      fila(33, "distrib_kx", particulesclasicques1.distrib_kx, true, kd0, kd1, 0, nx),
      fila(34, "distrib_pq", particulesclasicques1.distrib_pq, true, kd0, kd1, 0, nx),
      fila(35, "distrib_pc", particulesclasicques1.distrib_pc, true, kd0, kd1, 0, nx),
      fila(36, "enepot", particulasquantiques.enepot, true, 0, np, 0, nxp, 0, nzq),
      fila(37, "enepot_mig", particulasquantiques.enepot_mig, true, 0, nxp, 0, nzq),
      fila(38, "posicio_x_incial_drenador", e.posicio_x_incial_drenador, true, 0, nse),
      fila(39, "posicio_y_incial_drenador", e.posicio_y_incial_drenador, true, 0, nse),
      fila(40, "posicio_z_incial_drenador", e.posicio_z_incial_drenador, true, 0, nse),
      fila(41, "vector_kx_incial_drenador", e.vector_kx_incial_drenador, true, 0, nse),
      fila(42, "vector_ky_incial_drenador", e.vector_ky_incial_drenador, true, 0, nse),
      fila(43, "vector_kz_incial_drenador", e.vector_kz_incial_drenador, true, 0, nse),
      fila(44, "vector_coherencia_drenador", e.vector_coherencia_drenador, true, 0, nse),
      fila(45, "posicio_x_incial_font", e.posicio_x_incial_font, true, 0, nse),
      fila(46, "posicio_y_incial_font", e.posicio_y_incial_font, true, 0, nse),
      fila(47, "posicio_z_incial_font", e.posicio_z_incial_font, true, 0, nse),
      fila(48, "vector_kx_incial_font", e.vector_kx_incial_font, true, 0, nse),
      fila(49, "vector_ky_incial_font", e.vector_ky_incial_font, true, 0, nse),
      fila(50, "vector_kz_incial_font", e.vector_kz_incial_font, true, 0, nse),
      fila(51, "vector_coherencia_font", e.vector_coherencia_font, true, 0, nse),
      fila(52, "llista_par", a.llista_par, true, 1, np),
      fila(53, "sele_sinusy", confinamenta.sele_sinusy, true, 0, npt),
      fila(54, "sele_sinusz", confinamenta.sele_sinusz, true, 0, npt),
      fila(55, "x_tall", particulesclasiques3.x_tall, true, 0, npt),
      fila(56, "gausk", es.gausk, q1, 1, np, ks0, ks1, 1, nq),
      fila(57, "phy", es.phy, q1, 0, nxq, ks0, ks1),
      fila(58, "coef_tran", es.coef_tran, q1, ks0, ks1),
      fila(59, "coef_tran_mig", es.coef_tran_mig, q1, ks0, ks1),
      fila(60, "cte_scho1", ct.cte_scho1, q1, 0, nxq),
      fila(61, "cte_scho2", ct.cte_scho2, q1, 0, nxq),
      fila(62, "cte_scho3", ct.cte_scho3, q1, 0, nxq),
      fila(63, "cte_scho4", ct.cte_scho4, q1 && sc, 0, nxq),
      fila(64, "cte_scho5", ct.cte_scho5, q1 && sc, 0, nxq),
      fila(65, "matriu_anti", a.matriu_anti, q1, 1, np, 1, nq),
      fila(66, "wave1d", a.wave1d, q1, 0, 2, 1, np, 0, nxq, 1, nq),
      fila(67, "wave1d_ant", a.wave1d_ant, q1, 1, np, 0, nxq),
      fila(68, "gautem0", a.gautem0, q1, 0, nxq),
      fila(69, "gautem1", a.gautem1, q1, 0, nxq),
      fila(70, "gautem2", a.gautem2, q1, 0, nxq),
      fila(71, "gini", a.gini, q1, 1, np, 1, nq),
      fila(72, "gfin", a.gfin, q1, 1, np, 1, nq),
      // A single column of the mask in one dimension, the whole grid in two.
      fila(73, "boundary", varsimul_bucle.boundary, ab && (q1 || q2), 0, nxq, q2 ? 0 : 1, q2 ? nyq : 1),
      fila(74, "wave2d", d.wave2d, q2, 1, np, 0, nxq, 0, nyq),
      fila(75, "awave2d", d.awave2d, q2 && an, 1, np, 0, nxq, 0, nyq),
      fila(76, "cte_dirac3", ct.cte_dirac3, q2 && an, 0, nxq, 0, nyq),
      fila(77, "wave2d_old", d.wave2d_old, q2, 1, np, 0, nxq, 0, nyq),
      fila(78, "wave2d_ant", d.wave2d_ant, q2, 1, np, 0, nxq, 0, nyq),
      fila(79, "cte_dirac1", ct.cte_dirac1, q2, 0, nxq, 0, nyq),
      fila(80, "cte_dirac2", ct.cte_dirac2, q2, 0, nxq, 0, nyq),
      fila(81, "cte_dirac4", ct.cte_dirac4, q2, 0, nxq, 0, nyq),
      fila(82, "v_s_con", cn.v_s_con, true, 0, nn2),
      fila(83, "v_d_con", cn.v_d_con, true, 0, nn2),
      fila(84, "rho_s_con", cn.rho_s_con, true, 0, nn2),
      fila(85, "rho_d_con", cn.rho_d_con, true, 0, nn2),
      fila(86, "l_s_con", cn.l_s_con, true, 0, nn2),
      fila(87, "l_d_con", cn.l_d_con, true, 0, nn2),
      fila(88, "deriva_s_con", cn.deriva_s_con, true, 0, nn2),
      fila(89, "deriva_d_con", cn.deriva_d_con, true, 0, nn2),
      fila(90, "capa_con", cn.capa_con, true, 0, nf),
      fila(91, "fermi_con", cn.fermi_con, true, 0, nf),
      fila(92, "fermi_s_con", cn.fermi_s_con, true, 0, nn2),
      fila(93, "fermi_d_con", cn.fermi_d_con, true, 0, nn2),
  };
}

namespace {

// Saturating add: once a sum reaches SIZE_MAX, adding any positive amount overflows and the total
// stays at SIZE_MAX.
std::size_t suma(std::size_t a, std::size_t b) {
  std::size_t t;
  return __builtin_add_overflow(a, b, &t) ? SIZE_MAX : t;
}

// Saturating multiply. A zero factor still yields 0, even against SIZE_MAX.
std::size_t producte(std::size_t a, std::size_t b) {
  std::size_t t;
  return __builtin_mul_overflow(a, b, &t) ? SIZE_MAX : t;
}

// Rows switched off by their flags add nothing.
std::size_t total_seleccionat(const std::vector<Fila>& taula) {
  std::size_t t = 0;
  for (const Fila& f : taula)
    if (f.selected) t = suma(t, f.bytes);
  return t;
}

}  // namespace

// The slot totals rely on taula_simulacio seeing the same flags in both calls, so the only change
// between them is the slot-dependent bounds.
MemoriaRun memoria_run() {
  const auto& m = malles;
  const auto& fl = flags;
  MemoriaRun r;
  // Negative sizes are clamped: np to 0 and nq to at least 1, so a design without slices still
  // counts one slice per slot.
  const std::size_t np = static_cast<std::size_t>(std::max(m.nmax_particules, 0));
  const std::size_t nq = static_cast<std::size_t>(std::max(m.nslices_ona, 1));
  // The table's arrays with the slots less the same without them.
  const std::size_t amb = total_seleccionat(taula_simulacio(false));
  const std::size_t sense = total_seleccionat(taula_simulacio(true));
  // If the slotless total is the larger, the difference is clamped to 0 instead of wrapping.
  r.slots = amb >= sense ? amb - sense : 0;
  // After a saturated full table the difference means nothing, so the overflow is passed on as
  // SIZE_MAX.
  if (amb == SIZE_MAX) r.slots = SIZE_MAX;
  // Beside the table: each slot's creation serial and its live byte.
  r.slots = suma(r.slots, producte(np + 1, sizeof(int64_t) + sizeof(uint8_t)));
  // Schroedinger packets: each slot and slice keeps the build its coefficients
  // were taken on, their clock and two lists (reflected and bound states), and
  // each slot its phase fit; Dirac packets a box of changed nodes.
  if (fl.flag_quantic == 1) {
    // sizeof of a vector counts only its header, so the two lists' elements are not part of this
    // figure.
    const std::size_t per_slice = sizeof(int64_t) + sizeof(double) + 2 * sizeof(std::vector<std::complex<double>>);
    // One slice record for each of the np × nq slot and slice pairs.
    r.slots = suma(r.slots, producte(producte(np, nq), per_slice));
    // Plus, per slot, one vector header and one 64-bit value.
    r.slots = suma(r.slots, producte(np, sizeof(std::vector<double>) + sizeof(int64_t)));
  } else if (fl.flag_quantic == 2) {
    // Nine 32-bit integers per slot, counted over np slots rather than the np + 1 used for the
    // serial and live byte.
    r.slots = suma(r.slots, producte(np, 9 * sizeof(int32_t)));
  }
  // The rate tables: the slots' rates and the flight-time scale per material
  // and energy point, and one column of the energies.
  if (fl.flag_scattering == 1 || fl.flag_klein == 1) {
    // Negative counts are clamped to 0, which makes the table zero bytes.
    const std::size_t nmat = static_cast<std::size_t>(std::max(m.nmat, 0));
    const std::size_t ne = static_cast<std::size_t>(std::max(materials.nenergies, 0));
    // kSlots + 1 doubles per material and energy point: one per slot and one for the flight-time
    // scale. Example: 2 materials, 1000 energies and kSlots = 20 give 2 × 1000 × 21 × 8 = 336000
    // bytes.
    r.taules = producte(producte(nmat, ne), (kSlots + 1) * sizeof(double));
    // The energy column holds ne + 1 points.
    r.taules = suma(r.taules, producte(ne + 1, sizeof(double)));
  }
  // taules stays 0 when neither scattering nor Klein tunnelling is on.
  return r;
}

}  // namespace kestran
