// What a flight segment leaves behind in the cells: charge for the next
// potential solve, the field's work for the power maps, and the currents.
#pragma once

#include <cstdint>

namespace kestran {

// Credits a flight segment of `t` seconds of particle ip to the cell it spent
// it in, weighted by its pes: the cell's electrons of set 0 (and of its own
// set with per-electron potentials) grow by pes * t / T_P and those sets are
// marked for a new solve; from time step npas_mig on, with flag_power, the
// field's work on a classical particle (-q v.E pes t, in J) is added to
// powercinepromig and a Schroedinger particle's quantum-potential and Bohmian
// kinetic energies to epquan and epcine; the Ramo current of the segment
// (+q v pes t over the device length) goes to corrent_ramo1d and, when the
// drain or else the source is an external circuit, its mean over the Poisson
// step to corrent_contacte. Increments without a defined value (no
// CURRENT1OVERL interval, zero device length, a vanishing wave or an end node
// of the quantum grid) are left out.
void calcnombreelectrons(int32_t ip, double t);

}  // namespace kestran
