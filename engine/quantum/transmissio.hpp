// Pieces of the transmission study that the tests reach directly; the study
// itself, transmission_evolution, is declared with the wave steps.
#pragma once

#include <cstdint>
#include <string>

namespace kestran {

// The trajectory record of the two-dimensional study: " " + the clock of
// slot 1, then x, y, z, vx, vy, vz of trajectories 1..ntraj, each group of
// six 13-wide fields glued to the text before it (14 + 83 ntraj characters).
std::string registre_trajectories(int32_t ntraj);

}  // namespace kestran
