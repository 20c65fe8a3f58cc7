// The norm of the wave packets, watched while a run goes on: an explicit step
// beyond its stability limit grows a packet without bound, and a packet that
// is not a probability any more must not be reported as a result.
#pragma once

#include <cstdint>

namespace kestran {

// Probability on the grid of particle p's packet in slice q (the Dirac
// spinor has no slices): sum of dx |psi|^2 (dx dz |psi|^2 in the plane)
// over the newest level. 0 when the wave arrays do not hold slot p.
double norma_paquet(int32_t p, int32_t q);

// Stops the run with a run error naming particle p and time t [s] when the
// norm is not within [0, 2] (an unstable step, or a value that is not a number).
void comprova_norma(int32_t p, double norma, double t);

// Every listed particle's packet at the present time step (in exchange mode
// each of its partner slices too).
void vigila_normes();

}  // namespace kestran
