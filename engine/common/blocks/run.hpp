// Run state of the driver: repetitions and sweep, step counters, the run tag,
// progress and the contact values of the present step.
#pragma once

#include <cstdint>
#include <string>

#include "common/blocks/types.hpp"

namespace kestran {

struct blk_varsimul_bucle {
  int32_t nrepeticions = 0;  // repetitions run 0..nrepeticions
  int32_t ires_font = 0;      // source reservoir (face code 4)
  int32_t ires_drenador = 0;  // drain reservoir (face code 1)
  int32_t ires_canvi = 0;     // reservoir whose bias is swept, -1 for none
  int32_t icanvi_ini = 0, icanvi_fi = 0;  // first and last sweep point
  int32_t icanvi = 0;        // present sweep step
  DArray2 boundary;          // absorbing mask of the quantum grid
  // Electrons the source and the drain created over the run (continuous injection).
  int64_t injectats_font = 0, injectats_drenador = 0;
};

struct blk_varsimul_clasica {
  int32_t npassos_total = 0;  // time steps of a run
  int32_t npassos_extra = 0;  // steps the contact pre-run adds to the progress total
  // Active region: the index bounds of the semiconductor cells.
  int32_t imin_act = 0, imax_act = 0;
  int32_t jmin_act = 0, jmax_act = 0;
  int32_t kmin_act = 0, kmax_act = 0;
  int32_t ixp_min = 0, ixp_max = 0;  // x range of the particle mesh inside semiconductor volumes
};

struct blk_varsimul_clasica2 {
  int32_t ipas = 0;  // present time step, from 1 in every sweep step
  int32_t irepeticio = 0;     // present repetition
  int32_t ipas_poisson = 0;   // Poisson steps done
  int32_t ifotograma = 0;     // frame counter of the snapshot files
  // Reset by the per-repetition set-up.
  int32_t nmitja = 0, nmitja_trans = 0;   // samples of the time averages
  int32_t ninj_cont4 = 0, ninj_cont1 = 0;  // injections at the source and at the drain
  int32_t par_monitor = 0;    // particle slot shown by the monitor, -1 for none
  int32_t slot_lliure = 0;    // head of the free-slot chain: the slot the next particle takes
  int32_t slot_cua = 0;       // tail of the free-slot chain: a freed slot is appended behind it
  int32_t offset_progres = 0; // offset of the progress count
  std::string etiqueta;       // run tag: seven digits, more when the number needs them
};

struct blk_contact2 {
  int32_t percent_anterior = 0;  // last percentage printed, -1 before the first
  int32_t percent = 0;           // percentage of the present time step
  IArray1 activatres;            // per charge set -1..nmax_particules: 1 = potential to be recomputed
  DArray1 valueres, valueresold;  // boundary value of each reservoir 0..nreservoirs, and the previous one
  DArray2 valuereselec, valueresoldelec;  // per reservoir and electron (0..nreservoirs, 1..nmax_particules)
  int32_t mode_contacte = 0;  // iterneustart of the drain (charge neutrality)
};

inline blk_varsimul_bucle varsimul_bucle;
inline blk_varsimul_clasica varsimul_clasica;
inline blk_varsimul_clasica2 varsimul_clasica2;
inline blk_contact2 contact2;

}  // namespace kestran
