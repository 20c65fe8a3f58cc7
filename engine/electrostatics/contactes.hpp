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

// The run set-up gives a contact driven by a sine the value of the first time
// step's end. With inici, writes the sine's value at t = 0 into the box of
// charge set -1 of every such contact whose value differs; without, writes
// their present values back. Whether any contact's value at t = 0 differs.
bool caixes_laplace_a_l_inici(bool inici);

// Lumped circuits of an external-circuit reservoir: each writes outputvoltage(k)
// from inputcurrent(k). 1: R·I; 2: V0 + R·I; 3: V0 + Va·sin(2πft + φ) + R·I;
// 4: R·I + the voltage of a series capacitor that the current charges.
void calcul_boundary_circuit1(int32_t k);
void calcul_boundary_circuit2(int32_t k);
void calcul_boundary_circuit3(int32_t k);
void calcul_boundary_circuit4(int32_t k);

}  // namespace kestran
