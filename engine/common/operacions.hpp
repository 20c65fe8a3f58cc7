// The operations the engine driver calls in its loops, reached through one
// table so that a test can put recording doubles in their place. Every entry
// starts as the real routine; restore_operacions() puts them all back. The
// table sits below the subsystems that call through it; the driver, which
// sees every subsystem, fills it (driver/operacions.cpp).
#pragma once

#include <cstdint>
#include <functional>

namespace kestran {

struct Operacions {
  // Set-ups and random numbers.
  std::function<void()> gestor_memoria_global_inici_cos;
  std::function<void()> gestor_memoria_global_final_cos;
  std::function<void()> feines_previes_unica;
  std::function<void()> feines_previes_a_dts;
  std::function<void()> init_random_seed;
  // Electrostatics, contacts and currents.
  std::function<void()> actualitzacio_contactes;
  // Callees of the contact update: the solves and the neutrality step.
  std::function<void(int32_t)> gauss3d;
  std::function<void(int32_t)> calcul_energiapotencial_x_mig;
  std::function<void(double&, double&)> min_rms;
  std::function<void()> cal_carga;
  std::function<void()> potencialpromigxcomu;
  std::function<void()> potencialpromigxelectro;
  std::function<void()> calcul_diredesp;
  // Particle transport.
  std::function<void(int32_t)> moure_particula;
  std::function<void()> injeccio;
  std::function<void(double)> injeccio_fins;
  std::function<void()> injeccio_discreta;
  // Wave packets.
  std::function<void(int32_t, int32_t)> gausiana_inicial;
  std::function<void(int32_t, int32_t)> evolucion_gausiana;
  std::function<void(int32_t, int32_t)> evolucion_gausiana_superposicio;
  std::function<void(int32_t)> calculo_tabla_phy;
  std::function<void(int32_t, int32_t)> evolucion_gausiana_k;
  std::function<void()> transmission_evolution;
  std::function<void(double&, double&, int32_t, int32_t)> velocidad2d;  // (vx, vz, p, q)
  std::function<void(int32_t, double, double&, double&)> inj_analiticwave;  // (p, t, x, z)
  // Result files.
  std::function<void()> open_ficheros;
  std::function<void()> close_ficheros;
  std::function<void()> write_evolucio;
  std::function<void()> estadistica_injeccio;
  std::function<void()> mig_transmissio;
  std::function<void()> writedistribucio;
  std::function<void()> writepotpromig;
  std::function<void()> grafica_nit;
  // The record of a transmission line, written as the contact update steps it.
  std::function<void(int32_t)> write_waveguide_record;
  // Callees of the run set-ups.
  std::function<void()> lu_sist;
  std::function<void(int32_t)> gauss3dinicial;
  std::function<void()> calcul_capacitat_contacte;
  std::function<void()> creacio_framo_global;
  std::function<void(int32_t)> calcul_de_matriu;
  std::function<void(int32_t)> ludcmp_trans;
  std::function<void()> prob_sct;
  std::function<void()> cal_angle_fonacu_grapheno;
  std::function<void()> cal_angle_fonoptb_emision_grapheno;
  std::function<void()> injeccio_previ;
  std::function<void(double)> seleccion_posicio_sinusy;
  std::function<void(double)> seleccion_posicio_sinusz;
  std::function<void()> calcul_x_tall;
  std::function<void()> creacio_llista_par;
  std::function<void()> write_framo;
};

// The table the driver calls through.
Operacions& operacions();
// Every entry back to the real routine.
void restore_operacions();

}  // namespace kestran
