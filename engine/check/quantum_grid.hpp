// Pieces of the quantum grid built by traduccio_variables_quanticas_dispositiu
// that stand on their own: the Dirac loop limits and the band profiles.
#pragma once

#include <cstdint>
#include <vector>

#include "common/farray.hpp"

namespace kestran {

// Components each way of the superposition at most (the check's ceiling for
// nk_sup_below and nk_sup_above): the fit of a packet factorises a square
// matrix of all of them for every table it is expanded on.
inline constexpr int32_t kMaxComponentsSuperposicio = 1000;

// Loop limits of the staggered Dirac update from the parity of nxq and nyq.
void dirac_limits(int32_t nxq, int32_t nyq, Fixed1<int32_t, 8>& lims);

struct LatticePoint {
  double x = 0, z = 0;
};

// The rotated lattice of discs of profile kind 4, in coordinates relative to
// the lower corner of its volume.
struct DiscLatticeInput {
  double w = 0;       // disc radius [m]
  double theta = 0;   // lattice angle [rad]
  double L = 0;       // lattice spacing [m]
  double dxscho = 0;  // grid steps the lattice steps are snapped to [m]
  double dzscho = 0;
  double lx = 0;      // extent of the volume [m]
  double lz = 0;
  int64_t max_points = 0;  // no more points than this are generated
};
std::vector<LatticePoint> disc_lattice(const DiscLatticeInput& in);

// Upper limit of the kind-4 lattice for a grid of (nxq + 1) x (nyq + 1) nodes.
int64_t disc_lattice_budget(int32_t nxq, int32_t nyq);

// Band energies of every node of mquan (the last part of the quantum grid).
void energies_de_banda();

}  // namespace kestran
