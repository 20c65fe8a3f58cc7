// Free flight and drift of one particle over a Poisson step.
#pragma once

#include <cstdint>

namespace kestran {

// Moves the particle of `slot` for its time budget temps_restant; a particle that
// leaves frees its slot and the active list is rebuilt.
void moure_particula(int32_t slot);

}  // namespace kestran
