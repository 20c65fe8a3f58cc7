#include "driver/gestor_memoria_cos.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

#include "check/memoria.hpp"
#include "common/blocks.hpp"
#include "electrostatics/poisson_sparse.hpp"

namespace kestran {

namespace {

// One array of the tables below with what the steps do to it.
struct Fila {
  int row = 0;
  const char* name = "";
  bool selected = false;
  std::size_t bytes = 0;  // what the array takes, SIZE_MAX when that overflows
  bool indexable = true;  // every bound fits the engine's 32-bit indices
  std::function<int32_t()> allocate;
  std::function<void()> release;
  std::function<bool()> allocated;
  std::function<std::vector<std::pair<long, long>>()> bounds;
};

template <class T, int R, bool F, class... B>
Fila fila(int row, const char* name, FArray<T, R, F>& a, bool selected, B... b) {
  static_assert(sizeof...(B) == 2 * R);
  Fila f;
  f.row = row;
  f.name = name;
  f.selected = selected;
  const int64_t bound[] = {static_cast<int64_t>(b)...};
  f.bytes = sizeof(T);
  for (int d = 0; d < R; ++d) {
    const int64_t lo = bound[2 * d], hi = bound[2 * d + 1];
    for (int64_t v : {lo, hi}) f.indexable = f.indexable && v >= INT32_MIN && v <= INT32_MAX;
    const std::size_t extent = hi >= lo ? static_cast<std::size_t>(hi - lo) + 1 : 0;
    if (__builtin_mul_overflow(f.bytes, extent, &f.bytes)) f.bytes = SIZE_MAX;
  }
  f.allocate = [&a, b...] { return a.allocate(static_cast<long>(b)...); };
  f.release = [&a] { a.deallocate(); };
  f.allocated = [&a] { return a.allocated(); };
  f.bounds = [&a] {
    std::vector<std::pair<long, long>> v;
    for (int d = 1; d <= R; ++d) v.emplace_back(a.lbound(d), a.ubound(d));
    return v;
  };
  return f;
}

// The source reservoir's number of scanned Fermi levels; 0 while the design
// holds no source reservoir record.
int32_t numfermi_font() {
  const auto& res = definicionsdeldispositiu2.reservoir;
  const int32_t r = varsimul_bucle.ires_font;
  if (!res.allocated() || r < res.lbound() || r > res.ubound()) return 0;
  return res(r).numfermi;
}

// The allocation table, rows 1..93, with the bounds of the present sizes.
std::vector<Fila> taula_simulacio() {
  const auto& m = malles;
  const auto& fl = flags;
  const long np = m.nmax_particules, ne = m.nelec_dim, nx = m.nx, ny = m.ny, nz = m.nz, ntot = m.ntot;
  const long nres = m.nreservoirs, nxp = m.nxp, nzp = m.nzp, nq = m.nslices_ona, nxq = m.nxq, nyq = m.nyq;
  // Negated in 64 bits: minus -2^31 does not fit a 32-bit integer.
  const long kd0 = -static_cast<long>(fl.nkdist_min), kd1 = fl.nkdist_max;
  const long ks0 = -static_cast<long>(fl.nk_sup_min), ks1 = fl.nk_sup_max;
  const long nse = m.nslots_electrode, npt = m.npunts_taula, nn2 = m.nneutre2, nf = numfermi_font();
  const bool pe = fl.flag_potencial_electro == 1, pw = fl.flag_power == 1;
  const bool q1 = fl.flag_quantic == 1, q2 = fl.flag_quantic == 2;
  const bool sc = fl.flag_scattering == 1, an = fl.flag_analitica == 1, ab = fl.flag_absorcio == 1;
  auto& x1 = xarxa1;
  auto& c2 = contact2;
  auto& pw_ = power;
  auto& e = electrodes;
  auto& a = antisimetria;
  auto& es = extres_superposicio;
  auto& ct = varsimul_ctescho;
  auto& cn = contactes_netre;
  auto& d = dirac;
  const long nzq = q2 ? nzp : 0;  // second transverse extent of the particle potential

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

// Every array the release step may free, by name: the simulation arrays and
// the set-up's arrays (those have no bounds here; only their release is used).
std::map<std::string, std::function<void()>> releasers() {
  std::map<std::string, std::function<void()>> r;
  for (Fila& f : taula_simulacio()) r[f.name] = f.release;
  auto add = [&r](const char* name, auto& a) { r[name] = [&a] { a.deallocate(); }; };
  add("fxramo", varcorrent1.fxramo);
  add("fyramo", varcorrent1.fyramo);
  add("fzramo", varcorrent1.fzramo);
  add("ram_posx", varcorrent2.ram_posx);
  add("ram_posy", varcorrent2.ram_posy);
  add("ram_posz", varcorrent2.ram_posz);
  add("ramocond", varcorrent2.ramocond);
  add("ramodesp", varcorrent2.ramodesp);
  add("direcond", varcorrent2.direcond);
  add("diredesp", varcorrent2.diredesp);
  add("pr", probabilitat.pr);
  add("prt", probabilitat.prt);
  add("nms", probabilitat.nms);
  add("nms_klein", probabilitat.nms_klein);
  add("meyer", probabilitat.meyer);
  add("scatt_counter", power.scatt_counter);
  add("potenciascatt", power.potenciascatt);
  add("l_trans", wave_guides2.l_trans);
  add("c_trans", wave_guides2.c_trans);
  add("intens_trans", wave_guides3.intens_trans);
  add("tensio_trans", wave_guides3.tensio_trans);
  add("res_trans", wave_guides4.res_trans);
  add("indx_trans", wave_guides5.indx_trans);
  add("terme_indep_trans", wave_guides6.terme_indep_trans);
  add("terme_indep2_trans", wave_guides6.terme_indep2_trans);
  add("mat_sist_trans", wave_guides7.mat_sist_trans);
  add("inputcurrent", injeccio_taula.inputcurrent);
  add("inputcurrentmenysdt", injeccio_taula.inputcurrentmenysdt);
  add("outputvoltage", injeccio_taula.outputvoltage);
  add("inputvoltagemenysdt", injeccio_taula.inputvoltagemenysdt);
  add("injtemps_mitja", injeccio_taula.injtemps_mitja);
  add("injtempsini", injeccio_taula.injtempsini);
  add("injvelocx", injeccio_taula.injvelocx);
  add("injintents", injeccio_taula.injintents);
  add("injkx", injeccio_taula.injkx);
  add("injky", injeccio_taula.injky);
  add("injkz", injeccio_taula.injkz);
  add("n_inj_limit", injeccio_taula.n_inj_limit);
  add("vecto_res", injeccio_taula.vecto_res);
  return r;
}

}  // namespace

void gestor_memoria_global_inici_cos() {
  std::vector<Fila> taula = taula_simulacio();
  // Each array is zero-filled as it is made and compared with the free memory
  // on its own: a run too large for the machine would fill gigabytes before
  // one array failed. So the arrays are first added up, and a total beyond the
  // available memory, or a bound that no 32-bit index reaches, stops the run
  // before any is made.
  std::size_t total = 0;
  bool indexable = true;
  for (const Fila& f : taula) {
    if (!f.selected) continue;
    indexable = indexable && f.indexable;
    if (__builtin_add_overflow(total, f.bytes, &total)) total = SIZE_MAX;
  }
  if (!indexable || !detail::memory_available_for(total)) check_alloc(kAllocFailed);
  // Under an address-space limit (ulimit -v) the arrays must leave the room
  // the run still maps beside them. The BLAS buffers and the threads are
  // mapped by now (they are counted in what is already used, and the start of
  // the engine checked room for them), so what is left is the run's own work
  // space: at most 18 MB beside 109 MB of arrays in the shipped examples.
  if (const auto left = detail::address_space_left();
      left && (total > *left || *left - total < detail::run_work_space(total)))
    check_alloc(kAllocFailed);
  for (Fila& f : taula) {
    if (f.selected) check_alloc(f.allocate());
  }
  // The Dirac coefficients are new: nothing is known of what they were formed from.
  varsimul_ctescho.font_dirac.deallocate();
}

std::vector<ArraySimulacio> arrays_simulacio() {
  std::vector<ArraySimulacio> v;
  for (Fila& f : taula_simulacio()) {
    ArraySimulacio s;
    s.row = f.row;
    s.name = f.name;
    s.selected = f.selected;
    s.allocated = f.allocated();
    if (s.allocated) s.bounds = f.bounds();
    v.push_back(std::move(s));
  }
  return v;
}

std::vector<std::string> arrays_alliberament() {
  const auto& f = flags;
  const bool q1 = f.flag_quantic == 1, q2 = f.flag_quantic == 2;
  std::vector<std::string> v = {"nelectrons", "volt", "qftmalla", "voltanterior", "voltanterior2",
                                "menysdnmes1ml", "menysdnmenys1ml", "menysdnmmes1l", "menysdnmmenys1l",
                                "menysdnmlmes1", "menysdnmlmenys1", "qffixamalla", "potencialpromigx",
                                "campexpromig", "campezpromig", "carregapromig", "mat_sist", "terme_indep",
                                "terme_indep_old", "valueres", "valueresold", "activatres"};
  auto add = [&v](std::initializer_list<const char*> names) { v.insert(v.end(), names.begin(), names.end()); };
  if (f.flag_potencial_electro == 1) add({"carregapromigelect", "valuereselec", "valueresoldelec"});
  if (f.flag_power == 1) {
    add({"powercinepromig", "epcine", "epcineold"});
    if (q1) add({"powerquanpromig", "epquan", "epquanold"});
  }
  if (flags_grafiques.flag_corrent == 1)
    add({"fxramo", "fyramo", "fzramo", "ram_posx", "ram_posy", "ram_posz", "ramocond", "ramodesp", "direcond",
         "diredesp"});
  add({"pb", "distrib_kx", "distrib_pq", "distrib_pc", "enepot", "enepot_mig", "posicio_x_incial_drenador",
       "posicio_y_incial_drenador", "posicio_z_incial_drenador", "vector_kx_incial_drenador",
       "vector_ky_incial_drenador", "vector_kz_incial_drenador", "vector_coherencia_drenador",
       "posicio_x_incial_font", "posicio_y_incial_font", "posicio_z_incial_font", "vector_kx_incial_font",
       "vector_ky_incial_font", "vector_kz_incial_font", "vector_coherencia_font"});
  if (q1) {
    add({"coef_tran", "coef_tran_mig", "gausk", "phy", "cte_scho1", "cte_scho2", "cte_scho3"});
    if (f.flag_scattering == 1) add({"cte_scho4", "cte_scho5"});
    add({"matriu_anti", "gautem0", "gautem1", "gautem2", "gini", "gfin"});
  }
  if (q2) {
    add({"wave2d"});
    if (f.flag_analitica == 1) add({"awave2d", "cte_dirac3"});
    if (f.flag_absorcio == 1) add({"boundary"});
    add({"wave2d_old", "cte_dirac1", "cte_dirac2", "cte_dirac4"});
  }
  add({"llista_par", "sele_sinusy", "sele_sinusz", "x_tall"});
  if (f.flag_scattering == 1 || f.flag_klein == 1)
    add({"pr", "prt", "nms", "nms_klein", "meyer", "scatt_counter", "potenciascatt"});
  if (f.flag_guia_ona == 1)
    add({"l_trans", "c_trans", "intens_trans", "tensio_trans", "res_trans", "indx_trans", "terme_indep_trans",
         "terme_indep2_trans", "mat_sist_trans"});
  add({"inputcurrent", "inputcurrentmenysdt", "outputvoltage", "inputvoltagemenysdt"});
  add({"v_s_con", "v_d_con", "rho_s_con", "rho_d_con", "l_s_con", "l_d_con", "deriva_s_con", "deriva_d_con",
       "capa_con", "fermi_con", "fermi_s_con", "fermi_d_con"});
  add({"injtemps_mitja", "injtempsini", "injvelocx", "injintents", "injkx", "injky", "injkz", "n_inj_limit",
       "vecto_res"});
  return v;
}

void gestor_memoria_global_final_cos() {
  const auto r = releasers();
  for (const std::string& name : arrays_alliberament()) r.at(name)();
  // On large meshes the sparse factor stands in for mat_sist.
  release_sparse_factor();
  varsimul_ctescho.font_dirac.deallocate();
}

}  // namespace kestran
