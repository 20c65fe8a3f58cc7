/*
 * Builds a table of function entries for the engine's operations and keeps one shared copy for the
 * whole process. The driver makes its calls through operacions(), for example
 * op.moure_particula(s), and never calls the modules directly. Because of this, whatever an entry
 * holds decides which function runs at that call. The shared copy is built from real_operacions()
 * on first use. restore_operacions() sets every entry back to those real functions, undoing any
 * entry a caller has assigned.
 */
#include "common/operacions.hpp"

#include "common/aleatori.hpp"
#include "driver/feines_previes.hpp"
#include "driver/gestor_memoria_cos.hpp"
#include "electrostatics/contactes.hpp"
#include "electrostatics/corrents.hpp"
#include "electrostatics/gauss_3D.hpp"
#include "electrostatics/gauss_LU.hpp"
#include "electrostatics/linia_transmissio.hpp"
#include "electrostatics/neutralitat.hpp"
#include "electrostatics/perfil_potencial.hpp"
#include "electrostatics/potencial_promig.hpp"
#include "quantum/bohm.hpp"
#include "quantum/dirac.hpp"
#include "quantum/evolucio.hpp"
#include "quantum/superposicio.hpp"
#include "quantum/gausiana.hpp"
#include "results/result.hpp"
#include "transport/dispersio.hpp"
#include "transport/injectar.hpp"
#include "transport/mov_particules.hpp"
#include "transport/particle_bank.hpp"

namespace kestran {

namespace {

// Each field is bound to the module function of the same name. A new field in Operacions has no
// real function until it is assigned here too.
Operacions real_operacions() {
  Operacions o;
  o.gestor_memoria_global_inici_cos = gestor_memoria_global_inici_cos;
  o.gestor_memoria_global_final_cos = gestor_memoria_global_final_cos;
  o.feines_previes_unica = feines_previes_unica;
  o.feines_previes_a_dts = feines_previes_a_dts;
  o.init_random_seed = init_random_seed;
  o.actualitzacio_contactes = actualitzacio_contactes;
  o.gauss3d = gauss3d;
  o.calcul_energiapotencial_x_mig = calcul_energiapotencial_x_mig;
  o.min_rms = min_rms;
  o.cal_carga = cal_carga;
  o.potencialpromigxcomu = potencialpromigxcomu;
  o.potencialpromigxelectro = potencialpromigxelectro;
  o.calcul_diredesp = calcul_diredesp;
  o.moure_particula = moure_particula;
  o.injeccio = injeccio;
  o.injeccio_fins = injeccio_fins;
  o.injeccio_discreta = injeccio_discreta;
  o.gausiana_inicial = gausiana_inicial;
  o.evolucion_gausiana = evolucion_gausiana;
  o.evolucion_gausiana_superposicio = evolucion_gausiana_superposicio;
  o.calculo_tabla_phy = calculo_tabla_phy;
  o.evolucion_gausiana_k = evolucion_gausiana_k;
  o.transmission_evolution = transmission_evolution;
  o.velocidad2d = velocidad2d;
  o.inj_analiticwave = inj_analiticwave;
  o.open_ficheros = open_ficheros;
  o.close_ficheros = close_ficheros;
  o.write_evolucio = write_evolucio;
  o.estadistica_injeccio = estadistica_injeccio;
  o.mig_transmissio = mig_transmissio;
  o.writedistribucio = writedistribucio;
  o.writepotpromig = writepotpromig;
  o.grafica_nit = grafica_nit;
  o.write_waveguide_record = write_waveguide_record;
  o.lu_sist = lu_sist;
  o.gauss3dinicial = gauss3dinicial;
  o.calcul_capacitat_contacte = calcul_capacitat_contacte;
  o.creacio_framo_global = creacio_framo_global;
  o.calcul_de_matriu = calcul_de_matriu;
  o.ludcmp_trans = ludcmp_trans;
  o.prob_sct = prob_sct;
  o.cal_angle_fonacu_grapheno = cal_angle_fonacu_grapheno;
  o.cal_angle_fonoptb_emision_grapheno = cal_angle_fonoptb_emision_grapheno;
  o.injeccio_previ = injeccio_previ;
  o.seleccion_posicio_sinusy = seleccion_posicio_sinusy;
  o.seleccion_posicio_sinusz = seleccion_posicio_sinusz;
  o.calcul_x_tall = calcul_x_tall;
  o.creacio_llista_par = creacio_llista_par;
  o.write_framo = write_framo;
  return o;
}

}  // namespace

Operacions& operacions() {
  // This is built on the first call and lives for the rest of the process. Callers such as
  // bucle_temporal keep the returned reference across a whole loop.
  static Operacions o = real_operacions();
  return o;
}

// This assigns into the same static object, so references callers already hold see the real
// functions again without fetching operacions() anew.
void restore_operacions() { operacions() = real_operacions(); }

}  // namespace kestran
