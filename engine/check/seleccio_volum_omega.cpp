// The current box: the volumes that have cells in the window of nodes, their
// six face records, and the image coefficients of the two dielectric
// interfaces around the volumes with free electrons.
#include <cstdint>

#include "check/memoria.hpp"
#include "check/message.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"

namespace kestran {

void seleccio_volum_omega() {
  auto& o = omega;
  const auto& malla = definicionsdeldispositiu1.malla;
  const auto& vol = definicionsdeldispositiu1.volum;
  const auto& mate = definicionsdeldispositiu1.mate;
  auto& pv = definicionsdeldispositiu2.pv;
  const auto& p = parameters;
  const int32_t nvol = malles.nvol;
  const int32_t nxmax = varpoisson.nxmax, nymax = varpoisson.nymax, nzmax = varpoisson.nzmax;

  // The window's nodes index the node coordinates and, as cell indices, the
  // cells: a window beyond the outer node layer is no window of this mesh.
  // In the full check the node numbering has already refused such a window
  // with the same code, so this guards direct calls of the step only.
  auto inside = [](int32_t a, int32_t b, int32_t top) { return a >= 0 && b >= 0 && a <= top + 1 && b <= top + 1; };
  if (!inside(o.omega_ix1, o.omega_ix2, nxmax) || !inside(o.omega_iy1, o.omega_iy2, nymax) ||
      !inside(o.omega_iz1, o.omega_iz2, nzmax)) {
    message(3006);
    return;
  }

  IArray1 tocat;
  check_alloc(tocat.allocate(1, nvol));
  o.omega_nvol = 0;

  o.y_omega_sup = p.cy(o.omega_iy1);
  o.y_omega_inf = p.cy(o.omega_iy2);
  o.x_omega_font = p.cx(o.omega_ix1);
  o.x_omega_drenador = p.cx(o.omega_ix2);
  int32_t vol_font = 0, vol_drenador = 0;

  for (int32_t i = o.omega_ix1; i <= o.omega_ix2; ++i)
    for (int32_t j = o.omega_iy1; j <= o.omega_iy2; ++j)
      for (int32_t k = o.omega_iz1; k <= o.omega_iz2; ++k) {
        // Cells of the outer layer (node nmax + 1) belong to no volume.
        if (i > malla.ubound(1) || j > malla.ubound(2) || k > malla.ubound(3)) continue;
        const int32_t v = malla(i, j, k).ivol;
        if (v < 1 || v > nvol || tocat(v) != 0) continue;
        tocat(v) = v;
        ++o.omega_nvol;
        const volum_rec& w = vol(v);
        if (w.flagelectrons != 1) continue;
        if (w.ymax > o.y_omega_sup) o.y_omega_sup = w.ymax;
        if (o.y_omega_inf > w.ymin) o.y_omega_inf = w.ymin;
        if (w.xmax > o.x_omega_font) {
          o.x_omega_font = w.xmax;
          vol_font = v;
        }
        if (o.x_omega_drenador > w.xmin) {
          o.x_omega_drenador = w.xmin;
          vol_drenador = v;
        }
      }

  check_alloc(pv.allocate(1, 6, 1, o.omega_nvol), kMarkPv);

  // The list, ordered by volume number.
  o.omega_nvol = 0;
  for (int32_t v = 1; v <= nvol; ++v)
    if (tocat(v) != 0) pv(1, ++o.omega_nvol).ivol = v;

  // Volume numbers into list positions. Without a volume with free electrons
  // (or none beyond the window's start) the sides fall on the first position.
  auto position = [&](int32_t v) {
    for (int32_t q = 1; q <= o.omega_nvol; ++q)
      if (pv(1, q).ivol == v) return q;
    return o.omega_nvol > 0 ? 1 : 0;
  };
  o.omega_vol_font = position(vol_font);
  o.omega_vol_drenador = position(vol_drenador);

  // Image series by height; the last listed volume of a series gives its permittivity.
  double e[4] = {0, 0, 0, 0};
  bool seen[4] = {false, false, false, false};
  for (int32_t q = 1; q <= o.omega_nvol; ++q) {
    const volum_rec& w = vol(pv(1, q).ivol);
    int32_t serie = 2;
    if (o.y_omega_sup <= w.ymin) serie = 3;
    else if (o.y_omega_inf >= w.ymax) serie = 1;
    e[serie] = mate(w.material).eps_r;
    seen[serie] = true;
    for (int32_t f = 1; f <= 6; ++f) pv(f, q).serie = serie;
  }
  // An empty series takes the permittivity of the middle one (or of whichever
  // exists): that interface then has no image term.
  if (!seen[2]) e[2] = seen[1] ? e[1] : (seen[3] ? e[3] : 1.0);
  if (!seen[1]) e[1] = e[2];
  if (!seen[3]) e[3] = e[2];
  const double e1 = e[1], e2 = e[2], e3 = e[3];
  // Permittivities that add to zero have no ratio: no image term either.
  if (e2 + e1 != 0.0) {
    o.coef_imatge1 = (e1 + e1) / (e2 + e1);
    o.coef_imatge2 = (e2 - e1) / (e2 + e1);
  } else {
    o.coef_imatge1 = 1.0;
    o.coef_imatge2 = 0.0;
  }
  if (e2 + e3 != 0.0) {
    o.coef_imatge3 = (e2 - e3) / (e2 + e3);
    o.coef_imatge4 = (e3 + e3) / (e2 + e3);
  } else {
    o.coef_imatge3 = 0.0;
    o.coef_imatge4 = 1.0;
  }

  // Six face records per volume, over the volume's whole box.
  for (int32_t q = 1; q <= o.omega_nvol; ++q) {
    const volum_rec& w = vol(pv(1, q).ivol);
    struct Plane {
      double lo, hi;
      int32_t i1, i2;
    };
    const Plane x{w.xmin, w.xmax, w.ix1, w.ix2}, y{w.ymin, w.ymax, w.iy1, w.iy2}, z{w.zmin, w.zmax, w.iz1, w.iz2};
    struct FaceDef {
      int32_t eix, signe;
      const Plane *a, *b;
      double pla;
      int32_t ipla;
    };
    const FaceDef faces[6] = {
        {1, 1, &y, &z, w.xmax, w.ix2},  {2, 1, &x, &z, w.ymax, w.iy2},  {3, 1, &x, &y, w.zmax, w.iz2},
        {1, -1, &y, &z, w.xmin, w.ix1}, {2, -1, &x, &z, w.ymin, w.iy1}, {3, -1, &x, &y, w.zmin, w.iz1},
    };
    for (int32_t f = 1; f <= 6; ++f) {
      const FaceDef& d = faces[f - 1];
      pv_rec& r = pv(f, q);
      r.lim1_ini = d.a->lo;
      r.lim1_fi = d.a->hi;
      r.i1_ini = d.a->i1;
      r.i1_fi = d.a->i2;
      r.lim2_ini = d.b->lo;
      r.lim2_fi = d.b->hi;
      r.i2_ini = d.b->i1;
      r.i2_fi = d.b->i2;
      r.pla = d.pla;
      r.ipla = d.ipla;
      r.eix = d.eix;
      r.signe = d.signe;
    }
  }
}

}  // namespace kestran
