// Design arrays with their allocation markers, and whole-step rounding.
#pragma once

#include <cstdint>

#include "common/alloc_check.hpp"

namespace kestran {

// Allocation markers in varsimul_error.memory, one per design array.
enum Marker : int32_t {
  kMarkVolum = 2001,
  kMarkMalla = 4001,
  kMarkMate = 4002,
  kMarkDx = 4003,
  kMarkDy = 4004,
  kMarkDz = 4005,
  kMarkCx = 4006,
  kMarkCy = 4007,
  kMarkCz = 4008,
  kMarkIndx = 4009,
  kMarkIndxm = 4010,
  kMarkIndym = 4011,
  kMarkIndzm = 4012,
  kMarkIndmalla = 4013,
  kMarkPrimNodCont = 4014,
  kMarkUltNodCont = 4015,
  kMarkReservoir = 8001,
  kMarkMquan = 9001,
  kMarkPv = 9004,
  kMarkDxp = 10001,
  kMarkCxp = 10002,
  kMarkDyp = 10003,
  kMarkDzp = 10004,
  kMarkCyp = 10005,
  kMarkCzp = 10006,
  kMarkTpv = 10007,
};

// Creates the marker table (all 0), replacing one left by an earlier check.
void crea_taula_memoria();

// Step PART 4: the fifteen mesh-wide design arrays.
void gestor_memoria_global_inici();

// Releases every design array whose marker is set, then the marker table.
void gestor_memoria_global_final();

// Whole steps of `pas` in `valor`, counting a remainder within a relative
// 1.00001 of `pas` as one more step. A quotient beyond +-2e9 reports 3031 and
// leaves n unchanged; an undefined quotient (0/0) gives 0.
void flooracuracy(double valor, double pas, int32_t& n);

}  // namespace kestran
