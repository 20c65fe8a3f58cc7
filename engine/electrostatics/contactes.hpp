// Contact updates: boundary values of every reservoir and the contact charge scan.
#pragma once

#include <cstdint>

namespace kestran {

// Boundary values of every reservoir for the present Poisson step, applied to the
// contact nodes; the changed potentials are solved again.
void actualitzacio_contactes();

// Net charge of the source contact plane against its Fermi level (per-repetition set-up).
void calcul_capacitat_contacte();

}  // namespace kestran
