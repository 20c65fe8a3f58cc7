// Time averages of potential, field, charge and power per cell.
#pragma once

#include <cstdint>

namespace kestran {

// Adds the present potential, field and charge to the averaged maps.
void potencialpromigxcomu();

// The same in per-electron potential mode.
void potencialpromigxelectro();

}  // namespace kestran
