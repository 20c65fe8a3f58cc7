#include "driver/gestor_memoria_cos.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

#include "check/memoria.hpp"
#include "check/taula_simulacio.hpp"
#include "common/blocks.hpp"
#include "electrostatics/poisson_sparse.hpp"

namespace kestran {

namespace {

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
  add("e_inj_limit", injeccio_taula.e_inj_limit);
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
       "vecto_res", "e_inj_limit"});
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
