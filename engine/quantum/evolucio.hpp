// Time evolution of the wave packets and the transmission study.
#pragma once

#include <cstdint>

namespace kestran {

// Advances the wave of particle p in slice q by one time step.
void evolucion_gausiana(int32_t p, int32_t q);

// Rebuilds the wave of particle p in slice q from the tabulated scattering states.
void evolucion_gausiana_superposicio(int32_t p, int32_t q);

// The stand-alone transmission study after a sweep step.
void transmission_evolution();

}  // namespace kestran
