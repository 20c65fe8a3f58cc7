// Face currents of the current box and its Ramo weighting fields.
#pragma once

#include <cstdint>

namespace kestran {

// Current through the faces of the current box for the present time step.
void calcul_diredesp();

// Ramo weighting fields of the faces of the current box.
void creacio_framo_global();

}  // namespace kestran
