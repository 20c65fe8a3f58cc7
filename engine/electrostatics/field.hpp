// The electric field of a mesh cell, constant over the cell.
#pragma once

#include <cstdint>

#include "common/blocks.hpp"

namespace kestran {

// Field of cell (i, j, k) [V/m] from the potential of charge set s: along each
// axis, minus the mean of the four potential differences along the cell's
// edges parallel to that axis, over the cell's size. The differences are added
// in this order and divided by 4 * size (not multiplied by a reciprocal), so
// every caller gets the same bits. Called for every flight segment: inline.
inline void calcul_camp_electric(int32_t s, int32_t i, int32_t j, int32_t k, double& ex, double& ey, double& ez) {
  const auto& v = xarxa1.volt;
  const malla_rec& c = definicionsdeldispositiu1.malla(i, j, k);
  ex = -((v(s, i + 1, j, k) - v(s, i, j, k)) + (v(s, i + 1, j + 1, k) - v(s, i, j + 1, k)) +
         (v(s, i + 1, j, k + 1) - v(s, i, j, k + 1)) + (v(s, i + 1, j + 1, k + 1) - v(s, i, j + 1, k + 1))) /
       (4.0 * c.mida_x);
  ey = -((v(s, i, j + 1, k) - v(s, i, j, k)) + (v(s, i + 1, j + 1, k) - v(s, i + 1, j, k)) +
         (v(s, i + 1, j + 1, k + 1) - v(s, i + 1, j, k + 1)) + (v(s, i, j + 1, k + 1) - v(s, i, j, k + 1))) /
       (4.0 * c.mida_y);
  ez = -((v(s, i, j, k + 1) - v(s, i, j, k)) + (v(s, i + 1, j, k + 1) - v(s, i + 1, j, k)) +
         (v(s, i + 1, j + 1, k + 1) - v(s, i + 1, j + 1, k)) + (v(s, i, j + 1, k + 1) - v(s, i, j + 1, k))) /
       (4.0 * c.mida_z);
}

}  // namespace kestran
