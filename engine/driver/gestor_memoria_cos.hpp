// The simulation arrays: obtained once per run after the design check, before
// the once-per-run set-up, and released at the end of a completed run.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kestran {

// Obtains every simulation array whose switches hold, in row order, each
// followed by the allocation check (which stops the engine on a failure).
// Before the first, the arrays are added up: a total beyond the available
// memory, or a bound beyond the 32-bit indices, stops with that check at once.
void gestor_memoria_global_inici_cos();

// Releases, group by group under the switches of their allocation, the
// simulation arrays and the set-up arrays of the run. Releasing an array that
// is not allocated does nothing, so the step may run again.
void gestor_memoria_global_final_cos();

// One simulation array as the allocation step sees it, for inspection.
struct ArraySimulacio {
  int row = 0;                                 // allocation order, 1..93
  std::string name;
  bool selected = false;                       // its switches hold now
  bool allocated = false;
  std::vector<std::pair<long, long>> bounds;   // per dimension, when allocated
};

// Every simulation array in allocation order with its present state.
std::vector<ArraySimulacio> arrays_simulacio();

// The names the release step frees under the present switches, in its order.
std::vector<std::string> arrays_alliberament();

}  // namespace kestran
