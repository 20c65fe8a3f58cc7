// Time averages of potential, field, charge and power per cell.
#pragma once

#include <cstdint>

namespace kestran {

// From time step npas_mig on: one more sample (nmitja + 1) of the potential of
// set 0, the x and z field of the cell whose lower corner is the node, the
// electron count and, with flag_power, the kinetic (and with Schroedinger
// packets the quantum) power of the Poisson step, at every unknown node.
void potencialpromigxcomu();

// The same in per-electron potential mode: one sample per listed particle,
// taken with the particle's own set, plus the charge of the other electrons.
void potencialpromigxelectro();

}  // namespace kestran
