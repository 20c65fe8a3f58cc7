// Transmission-line contacts: a lossless line of N LC segments ending in a
// load resistor, advanced by one backward-Euler step per Poisson step.
#pragma once

#include <cstdint>

namespace kestran {

// Segments of the line of reservoir r: its own count when the set-up gave one,
// else the common extent.
int32_t segments_linia(int32_t r);

// System of the transmission line of reservoir r for one contact-update interval.
void calcul_de_matriu(int32_t r);

// Replaces that system by its inverse.
void ludcmp_trans(int32_t r);

// One step of line r driven by its contact current; writes outputvoltage(r).
void calcul_boundary_circuit50(int32_t r);

}  // namespace kestran
