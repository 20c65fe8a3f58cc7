// Volume records and their placement on the global cell grid.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "check/memoria.hpp"
#include "check/message.hpp"
#include "check/record_settings.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/conversions.hpp"

namespace kestran {

namespace {

// One axis of the placement: where a box starts and ends along it, and its
// first and last cell.
struct Axis {
  double volum_rec::*s;
  double volum_rec::*e;
  int32_t volum_rec::*f;
  int32_t volum_rec::*l;
};

// Places every volume along one axis and returns the number of cells of the
// axis: volumes are taken by increasing start, and each begins where an
// already placed volume ends or begins (within a thousandth of that volume's
// cell size), keeping its own number of cells.
int32_t place_axis(const Axis& a, FArray<int32_t, 1>& tocat) {
  auto& vol = definicionsdeldispositiu1.volum;
  const int32_t nvol = malles.nvol;
  for (int32_t n = 1; n <= nvol; ++n) tocat(n) = 0;
  int64_t first = 0;
  for (int32_t rep = 1; rep <= nvol; ++rep) {
    int32_t m = 0;
    for (int32_t n = nvol; n >= 1; --n)
      if (tocat(n) == 0) {
        m = n;
        break;
      }
    for (int32_t n = 1; n <= nvol; ++n)
      if (tocat(n) == 0 && vol(n).*a.s < vol(m).*a.s) m = n;

    const volum_rec& vm = vol(m);
    for (int32_t l = 1; l <= nvol; ++l) {
      if (l == m || tocat(l) == 0) continue;
      const volum_rec& vl = vol(l);
      const int64_t cells = int64_t{vl.*a.l} - vl.*a.f + 1;
      const double tol = (vl.*a.e - vl.*a.s) * double(0.001f) / static_cast<double>(cells);
      if (std::fabs(vm.*a.s - vl.*a.e) < tol)
        first = int64_t{vl.*a.l} + 1;
      else if (std::fabs(vm.*a.s - vl.*a.s) < tol)
        first = vl.*a.f;
    }
    tocat(m) = 1;
    volum_rec& w = vol(m);
    w.*a.l = clamp_i32(int64_t{w.*a.l} + first - w.*a.f);
    w.*a.f = clamp_i32(first);
  }
  int64_t last = 0;
  for (int32_t n = 1; n <= nvol; ++n)
    if (vol(n).*a.l > last) last = vol(n).*a.l;
  return clamp_i32(last + 1);
}

}  // namespace

void traduccio_malles_entrada(const volum_entrada* ent_volums, int32_t innv) {
  FArray<int32_t, 1> tocat;
  check_alloc(tocat.allocate(1, innv));
  auto& vol = definicionsdeldispositiu1.volum;
  check_alloc(vol.allocate(1, innv), kMarkVolum);
  flags.flag_scattering = 0;

  for (int32_t n = 1; n <= innv; ++n) {
    const volum_entrada& in = ent_volums[n - 1];
    volum_rec& v = vol(n);
    v.xmin = in.xmin;
    v.ymin = in.ymin;
    v.zmin = in.zmin;
    v.xmax = in.xmax;
    v.ymax = in.ymax;
    v.zmax = in.zmax;
    v.ix1 = in.ix1;
    v.iy1 = in.iy1;
    v.iz1 = in.iz1;
    v.ix2 = in.ix2;
    v.iy2 = in.iy2;
    v.iz2 = in.iz2;
    v.material = in.material;
    volum.set_nom(n, std::string_view(in.name, kNameLen));

    const PropList p = props_of(in);
    if (!record_settings_valid(RecordKind::volume, p, n)) return;
    v.flag_dispersio = floor_i32(p.value(1));
    if (v.flag_dispersio == 1) flags.flag_scattering = 1;
    v.flagelectrons = floor_i32(p.value(2));
    // A zero-field wall must be one cell thick along y or z.
    if (p.value(45) == 1.0 && v.iy2 != v.iy1 && v.iz2 != v.iz1) {
      message(6008, n);
      return;
    }
  }

  malles.nx = place_axis({&volum_rec::xmin, &volum_rec::xmax, &volum_rec::ix1, &volum_rec::ix2}, tocat);
  malles.ny = place_axis({&volum_rec::ymin, &volum_rec::ymax, &volum_rec::iy1, &volum_rec::iy2}, tocat);
  malles.nz = place_axis({&volum_rec::zmin, &volum_rec::zmax, &volum_rec::iz1, &volum_rec::iz2}, tocat);
}

}  // namespace kestran
