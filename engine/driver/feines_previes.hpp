// Once-per-run and per-repetition set-up.
#pragma once

#include <cstdint>

namespace kestran {

// Everything fixed for the whole run: Poisson inverse, tables, set-up arrays.
void feines_previes_unica();

// Start of a simulated interval: empty bank, cleared averages, initial potentials.
void feines_previes_a_dts();

}  // namespace kestran
