// Free flight and drift of one particle over a Poisson step.
#pragma once

#include <cstdint>

namespace kestran {

// Moves the particle of `slot` for its time budget temps_restant; a particle that
// leaves frees its slot and the active list is rebuilt.
// Random numbers, in this order within a flight (a seeded run repeats them):
// the free-flight time (every flight that starts in a scattering volume with
// no event open, also below the table), the Klein test along x, then along z,
// the three slow-down factors over the table top, and last the mechanism of
// an event (then two angles for a phonon or impurity event, one for a
// graphene one).
void moure_particula(int32_t slot);

}  // namespace kestran
