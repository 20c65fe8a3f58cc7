// Potential energy of a quantum particle along its grid.
#pragma once

#include <cstdint>

namespace kestran {

// enepot of particle slot ip from the node potential of its charge set.
void calcul_energiapotencial_x_mig(int32_t ip);

}  // namespace kestran
