// A particle's velocity, acceleration and energy from its wave vector, its
// valley and band, and the field of its cell; the cell and the charge set
// every per-particle routine works on.
#pragma once

#include <cstdint>

#include "common/records.hpp"

namespace kestran {

struct CellIndex {
  int32_t i = 0, j = 0, k = 0;
};

// The cell of a particle: its own (ix, iy, iz) when classical; for a
// Schroedinger particle, whose ix is a quantum node, the cell holding node
// (ix, 0) along x; for a Dirac particle, whose (ix, iz) is a quantum node, the
// cell holding that node along x and z. flag_quantic is tested first.
CellIndex particle_cell(const particula& p);

// The charge set whose potential particle ip sees: ip itself with
// per-electron potentials, else 0.
int32_t charge_set(int32_t ip);

// Velocity and acceleration of particle ip. Classical particles by the
// dispersion of their material (parabolic or linear); a confined axis gives 0
// on that axis; the band sign turns velocity and acceleration round. A linear
// particle with no weighted wave vector (K = 0) gets zero velocity and
// acceleration.
void calc_vel_accel(int32_t ip);
// The same with the field of the particle's cell already at hand (the free
// flight takes it once per flight).
void calc_vel_accel(int32_t ip, double ex, double ey, double ez);

// Energy of particle ip [eV] into its energia: from the wave vector for
// classical particles and for any particle with mode 0 (sum taken z, y, x;
// negative in band -1); for quantum particles (mode != 0) the wave packet's
// energy expectation plus the potential of its node. A wave with zero norm
// leaves the energy as it was.
void calcenergcin(int32_t ip, int32_t mode);

// A quantum packet's energy expectation, kept while its wave does not change
// (within one free flight, until a scattering event touches the wave): the
// expectation walks the whole wave grid, the potential at the node does not.
struct WaveEnergy {
  bool valid = false;  // eq and ok belong to the present wave
  bool ok = false;     // the wave had a norm
  double eq = 0.0;
};

// calcenergcin(ip, 1) that takes the expectation from `cache` when valid and
// stores it there otherwise; the same result bit for bit.
void calcenergcin(int32_t ip, WaveEnergy& cache);

// Energy expectation [eV] of particle ip's wave packet, without the node
// potential: the Schroedinger one over the active-region nodes of slice
// nslices_ona, the Dirac one over the inner nodes of wave2d. false, and eq
// untouched, for a wave of zero norm.
bool schrodinger_energy(int32_t ip, double& eq);
bool dirac_energy(int32_t ip, double& eq);

}  // namespace kestran
