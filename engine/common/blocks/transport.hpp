// Particle transport: the flight budget, energies and scattering counts per
// cell, k histograms, injection and rate tables, the particle counters.
#pragma once

#include <cstdint>

#include "common/blocks/types.hpp"

namespace kestran {

struct blk_varsimul_clasica3 {
  double aleat = 0;  // the last number left by aleatori
  double temps_restant = 0;  // time budget handed to the particle mover [s]
};

struct blk_power {
  DArray3 powercinepromig, epcine, epcineold;  // kinetic power and energy per cell, 0..nx, 0..ny, 0..nz
  DArray3 powerquanpromig, epquan, epquanold;  // quantum power and energy per cell
  IArray3 scatt_counter;                       // scattering events per cell
  DArray3 potenciascatt;
  // Set by the once-per-run set-up.
  DArray2 tensio_fitxer;  // bias waveforms (1..nreservoirs, 0..P) [V], kept to the end
};

struct blk_particulesclasicques1 {
  DArray2 distrib_kx, distrib_pq, distrib_pc;  // k histograms (-nkdist_min..nkdist_max, 0..nx)
  int32_t npassos = 0;  // Poisson steps the histograms hold, the writer's divisor
};

// Initial position, wave vector and coherence of the electrons injected at
// the drain and at the source, 0..nslots_electrode.
struct blk_electrodes {
  DArray1 posicio_x_incial_drenador, posicio_y_incial_drenador, posicio_z_incial_drenador;
  DArray1 vector_kx_incial_drenador, vector_ky_incial_drenador, vector_kz_incial_drenador;
  DArray1 vector_coherencia_drenador;
  DArray1 posicio_x_incial_font, posicio_y_incial_font, posicio_z_incial_font;
  DArray1 vector_kx_incial_font, vector_ky_incial_font, vector_kz_incial_font;
  DArray1 vector_coherencia_font;
};

struct blk_confinamenta {
  DArray1 sele_sinusy, sele_sinusz;  // lateral position tables 0..npunts_taula
  // Set by the run set-ups.
  double energia_confinament = 0;    // confinement energy of the lateral tables [eV]
};

struct blk_particulesclasiques3 {
  FArray<float, 1> x_tall;  // inverse cumulative distribution of a unit Gaussian, 0..npunts_taula
  FArray<float, 2> angle_grapheno;  // graphene scattering angles [rad] (0..2001, 1..2); rows 1..2000 filled
};

struct blk_probabilitat {
  FArray<double, 3> pr;  // slot rates [1/s] while built, then cumulative probabilities (1..10, 1..nmat, 1..nenergies)
  DArray2 prt;           // free-flight time scale (1..nmat, 1..nenergies)
  IArray2 nms;           // scattering events per material and slot (1..nmat, 1..10)
  IArray2 nms_klein;     // Klein tunnellings per material (1..nmat; 1: band -1 -> +1, 2: +1 -> -1)
  DArray1 meyer;
};

struct blk_injeccio_taula {
  DArray1 inputcurrent, inputcurrentmenysdt, outputvoltage, inputvoltagemenysdt;  // 1..nreservoirs
  FArray<double, 3> injtemps_mitja, injtempsini, injvelocx, injkx, injky, injkz;  // (0..K, contacts, 1..8)
  FArray<int32_t, 3> injintents, n_inj_limit;
  DArray2 vecto_res;
  DArray2 e_inj_limit;  // (contacts, 1..8): energy window of a linear valley's classes in use [eV]
};

// The unnamed global block: particle counters and contact values.
struct blk_blank {
  int32_t ne4l4 = 0, ne1l4 = 0, ne4l1 = 0, ne1l1 = 0;  // electrons by entry face (4, 1) and exit side
  int32_t ninj_t4_pos = 0, ninj_t4_neg = 0, ninj_t1_pos = 0, ninj_t1_neg = 0;
  int32_t nd4 = 0, nd1 = 0;  // present electrons injected by the source and by the drain
  int32_t nperdudes = 0, nrebuig4 = 0, nrebuig1 = 0, nvel_fallida = 0, nemax = 0;
  double tensio_font = 0, tensio_drenador = 0;  // source and drain values of the last contact update [V]
  int64_t nemax_run = 0;     // slow-downs at the top of the scattering tables over the whole run
  int32_t nemax_avisat = 0;  // 1 once the run's first slow-down has been described
};

inline blk_varsimul_clasica3 varsimul_clasica3;
inline blk_power power;
inline blk_particulesclasicques1 particulesclasicques1;
inline blk_electrodes electrodes;
inline blk_confinamenta confinamenta;
inline blk_particulesclasiques3 particulesclasiques3;
inline blk_probabilitat probabilitat;
inline blk_injeccio_taula injeccio_taula;
inline blk_blank blank;

}  // namespace kestran
