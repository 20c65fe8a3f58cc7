// The norm of the wave packets, watched while a run goes on: an explicit step
// beyond its stability limit grows a packet without bound, a faulty step or
// kick can make one vanish on the grid, and a packet that is not a
// probability any more must not be reported as a result.
#pragma once

#include <cstdint>

namespace kestran {

// The most probability a packet may hold on the grid and still be written
// as a result: 1, with room for the explicit steps' own swing about it.
inline constexpr double kNormaMaxima = 1.0 + 1e-2;

// The share of its starting norm a packet may miss, on the grid and among
// what has left it, before it counts as lost by the numerics. The steps keep
// the sum to about 1e-3 (the leapfrog's level swings, the end-flux sum of the
// superposition, the Dirac levels half a step apart).
inline constexpr double kPerduaTolerada = 1e-2;

// Probability on the grid of particle p's packet in slice q (the Dirac
// spinor has no slices): sum of dx |psi|^2 (dx dz |psi|^2 in the plane)
// over the newest level. 0 when the wave arrays do not hold slot p.
double norma_paquet(int32_t p, int32_t q);

// Stops the run with a run error naming particle p and time t [s] when the
// norm is not within [0, 2] (an unstable step, or a value that is not a number).
void comprova_norma(int32_t p, double norma, double t);

// The same stop for a norm about to be written as a result: it must lie
// within [0, kNormaMaxima].
void comprova_norma_escrita(int32_t p, double norma, double t);

// A new packet of slot p in slice q: its norm now is what it must keep, and
// nothing has left it yet. A superposition packet takes its norm at its
// first superposition step, the first moment it is made of the states.
void inicia_norma(int32_t p, int32_t q);

// Probability `sortida` (in the grid's measure) has just left slot p's wave
// in slice q through the grid's ends, its absorbing strips or its local box
// (negative: it came in, and is tallied on its own as well, for the stop's
// text). A slot without a record is ignored.
void anota_sortida(int32_t p, int32_t q, double sortida);

// The probability on the two end nodes of slot p's wave in slice q, for a
// wave whose current through its end bonds books what leaves: the sum over
// the inner nodes changes exactly by that current, the end nodes hold what is
// on its way out. It is left out of the norm the loss is judged by.
void anota_extrems(int32_t p, int32_t q, double extrems);

// Slot p's wave in slice `desti` has just become a copy of its wave in
// slice `origen`: so does its bookkeeping.
void copia_norma(int32_t p, int32_t origen, int32_t desti);

// Whether slot p in slice q still waits for the norm it starts a
// superposition with, and that norm given.
bool norma_pendent(int32_t p, int32_t q);
void fixa_norma_superposicio(int32_t p, int32_t q, double norma);

// Stops the run when slot p's norm in slice q, together with what has left
// the grid, has fallen by more than kPerduaTolerada of its starting norm.
void comprova_perdua(int32_t p, int32_t q, double norma, double t);

// Every listed particle's packet at the present time step (in exchange mode
// each of its partner slices too): within [0, 2] and not lost.
void vigila_normes();

}  // namespace kestran
