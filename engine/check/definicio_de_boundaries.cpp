// Boundary class of every volume: internal, zero-field wall or contact.
#include <algorithm>
#include <cstdint>

#include "check/message.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/conversions.hpp"

namespace kestran {

namespace {

// 1.001 as the single-precision constant it is.
const double kF = double(1.001f);

// Lower face of a volume starting at `v` inside a box starting at `b`. A face
// lies on the box when it is within a relative 0.001 of it; below zero the
// factor has to shrink the magnitude instead of growing it.
bool lower_inside(double v, double b) { return b >= 0 ? v > kF * b : v > (2.0 - kF) * b; }

// Upper face of a volume ending at `v` inside a box ending at `b`.
bool upper_inside(double v, double b) { return v >= 0 ? b > kF * v : b > (2.0 - kF) * v; }

}  // namespace

void definicio_de_boundaries(const volum_entrada* ent_volums, int32_t /*innv*/) {
  auto& vol = definicionsdeldispositiu1.volum;
  const int32_t nvol = malles.nvol;
  if (nvol < 1) return;

  double bx0 = vol(1).xmin, by0 = vol(1).ymin, bz0 = vol(1).zmin;
  double bx1 = vol(1).xmax, by1 = vol(1).ymax, bz1 = vol(1).zmax;
  for (int32_t n = 1; n <= nvol; ++n) {
    const volum_rec& v = vol(n);
    bx0 = std::min(bx0, v.xmin);
    by0 = std::min(by0, v.ymin);
    bz0 = std::min(bz0, v.zmin);
    bx1 = std::max(bx1, v.xmax);
    by1 = std::max(by1, v.ymax);
    bz1 = std::max(bz1, v.zmax);
  }

  for (int32_t n = 1; n <= nvol; ++n) {
    volum_rec& v = vol(n);
    const PropList p = props_of(ent_volums[n - 1]);
    auto fl = [&](int pos) { return floor_i32(p.value(pos)); };

    const bool internal = lower_inside(v.xmin, bx0) && upper_inside(v.xmax, bx1) && lower_inside(v.ymin, by0) &&
                          upper_inside(v.ymax, by1) && lower_inside(v.zmin, bz0) && upper_inside(v.zmax, bz1);
    v.tipus_contorn = -1;
    if (!internal) {
      if (fl(45) == 1) {
        if (v.flagelectrons != 0) {
          message(6001, n, 1);
          return;
        }
        v.tipus_contorn = 2;
      }
      if (fl(7) == 1 || fl(22) == 1 || fl(31) == 1 || fl(47) == 1 || fl(65) == 1) v.tipus_contorn = 3;
    }
    const int32_t internal_noboundary = fl(5);
    if (internal && internal_noboundary == 0) {
      message(6005, n);
      return;
    }
    if (!internal && internal_noboundary == 1) {
      message(6006, n);
      return;
    }
    if (internal) {
      v.tipus_contorn = v.flagelectrons == 1 ? 0 : 1;
      // Summed wide: saturated huge values must not wrap into a zero sum.
      const int64_t sum = int64_t{fl(7)} + fl(22) + fl(31) + fl(45) + fl(65);
      if (sum != 0) {
        message(6007, n);
        return;
      }
    }
    if (v.tipus_contorn == -1) {
      message(6004, n);
      return;
    }
  }
}

}  // namespace kestran
