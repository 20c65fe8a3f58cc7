// The electric field of a mesh cell, constant over the cell.
#pragma once

#include <cstdint>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"

namespace kestran {

// Field of cell (i, j, k) [V/m] from the potential of charge set s: along each
// axis, minus the mean of the four potential differences along the cell's
// edges parallel to that axis, over the cell's size. The differences are added
// in this order and divided by 4 * size (not multiplied by a reciprocal), so
// every caller gets the same bits. Called for every flight segment: inline.
inline void calcul_camp_electric(int32_t s, int32_t i, int32_t j, int32_t k, double& ex, double& ey, double& ez) {
  const auto& v = xarxa1.volt;
  const malla_rec& c = definicionsdeldispositiu1.malla(i, j, k);
  // The eight corners, each read once (the sums below read them in the same
  // order as a read per term would, so the bits are the same). Checked
  // builds check the nearest and the farthest corner, which bound the others.
  const double* b = &v(s, i, j, k);
  (void)v(s, i + 1, j + 1, k + 1);
  const long di = v.stride(2), dj = v.stride(3), dk = v.stride(4);
  const double v000 = b[0], v100 = b[di], v010 = b[dj], v110 = b[di + dj];
  const double v001 = b[dk], v101 = b[di + dk], v011 = b[dj + dk], v111 = b[di + dj + dk];
  ex = -((v100 - v000) + (v110 - v010) + (v101 - v001) + (v111 - v011)) / (4.0 * c.mida_x);
  ey = -((v010 - v000) + (v110 - v100) + (v111 - v101) + (v011 - v001)) / (4.0 * c.mida_y);
  ez = -((v001 - v000) + (v101 - v100) + (v111 - v110) + (v011 - v010)) / (4.0 * c.mida_z);
}

}  // namespace kestran
