// Pieces of the transmission study that the tests and the snapshot writer
// reach directly; the study itself, transmission_evolution, is declared with
// the wave steps.
#pragma once

#include <cstdint>
#include <string>

namespace kestran {

// The trajectory record of the two-dimensional study: " " + the clock of
// slot 1, then x, y, z, vx, vy, vz of trajectories 1..ntraj, each group of
// six 13-wide fields glued to the text before it (14 + 83 ntraj characters).
std::string registre_trajectories(int32_t ntraj);

// The density of slot p's Dirac spinor at node (i, k), both sub-lattices:
// the mean of the node's own |psi|^2 and the mean |psi|^2 of its neighbours
// on the grid, which carry the other component. Summed over every node times
// dx dz it gives the norm, like |psi|^2 alone; unlike it, a sampled subset
// of nodes all on one sub-lattice (two even strides) still shows the whole
// spinor.
double densitat_dirac(int32_t p, int32_t i, int32_t k);

}  // namespace kestran
