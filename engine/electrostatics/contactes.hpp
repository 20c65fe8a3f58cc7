// Contact updates: boundary values of every reservoir, the lumped external
// circuits.
#pragma once

#include <cstdint>

namespace kestran {

// Boundary values of every reservoir for the present Poisson step, applied to the
// contact nodes; the changed potentials are solved again.
void actualitzacio_contactes();

// Writes V on every node of the box of reservoir k's volume in the sets that
// carry contact values, when valueres(k) changed since it was last applied, and
// marks those sets to be solved again; then checks the injection limits.
void change_bc(int32_t k, double v);

// Lumped circuits of an external-circuit reservoir: each writes outputvoltage(k)
// from inputcurrent(k). 1: R·I; 2: V0 + R·I; 3: V0 + Va·sin(2πft + φ) + R·I;
// 4: R·I + the voltage of a series capacitor that the current charges.
void calcul_boundary_circuit1(int32_t k);
void calcul_boundary_circuit2(int32_t k);
void calcul_boundary_circuit3(int32_t k);
void calcul_boundary_circuit4(int32_t k);

}  // namespace kestran
