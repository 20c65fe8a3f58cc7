// Records of the device model. Each step of the design check that builds a
// record fills in its fields; the engine reads them during the run.
#pragma once

#include <cstdint>

namespace kestran {

// One volume of the design placed on the global cell grid.
struct volum_rec {
  double xmin = 0, ymin = 0, zmin = 0;  // lower corner of the box [m]
  double xmax = 0, ymax = 0, zmax = 0;  // upper corner of the box [m]
  int32_t ix1 = 0, iy1 = 0, iz1 = 0;    // first cell along x, y, z
  int32_t ix2 = 0, iy2 = 0, iz2 = 0;    // last cell along x, y, z
  int32_t tipus_contorn = 0;            // external or internal boundary class
  int32_t material = 0;                 // material number (index of its mate record)
  int32_t flagelectrons = 0;            // 1 = holds and injects free electrons
  int32_t flag_dispersio = 0;           // 1 = scattering enabled inside the volume
};

// Mesh cell record.
struct malla_rec {};

// Material record, indexed by material number.
struct mate_rec {};

// Contact reservoir record.
struct reservoir_rec {};

// Face record of the current box.
struct pv_rec {};

// One node of the quantum grid.
struct node_quantic {};

}  // namespace kestran
