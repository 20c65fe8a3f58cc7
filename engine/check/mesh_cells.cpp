// The mesh cells: placement of every volume's cells, the continuity and
// outer-layer checks, and the one-dimensional sizes and node coordinates.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "check/message.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/conversions.hpp"
#include "common/fortran_format.hpp"

namespace kestran {

namespace {

void plain_text(const char* text, int64_t a, int64_t b) {
  set_error_buffer(Record().text(text).i(static_cast<int32_t>(a)).i(static_cast<int32_t>(b)).str());
}

void plain_text(const char* text) { set_error_buffer(Record().text(text).str()); }

}  // namespace

namespace {
// A nanoscale device: from a hundredth of an atom's spacing to ten micrometres.
constexpr float kMinCellSize = 1e-12f;
constexpr float kMaxCellSize = 1e-5f;
}  // namespace

void definicio_de_volums() {
  const auto& vol = definicionsdeldispositiu1.volum;
  auto& malla = definicionsdeldispositiu1.malla;
  const auto& mate = definicionsdeldispositiu1.mate;
  auto& vp = varpoisson;
  const int32_t nvol = malles.nvol;
  vp.nxmax = vp.nymax = vp.nzmax = 0;

  for (int32_t v = 1; v <= nvol; ++v) {
    const volum_rec& w = vol(v);
    if (w.xmin >= w.xmax || w.ymin >= w.ymax || w.zmin >= w.zmax) {
      message(71001, v);
      return;
    }
    if (w.ix2 < w.ix1 || w.iy2 < w.iy1 || w.iz2 < w.iz1) {
      message(71002, v);
      return;
    }
    // Every cell takes its permittivity and doping from the material record.
    if (w.material < 1 || w.material > malles.nmat) {
      message(71003, v, w.material);
      return;
    }
    const float sx = to_single((w.xmax - w.xmin) / static_cast<double>(int64_t{w.ix2} - w.ix1 + 1));
    const float sy = to_single((w.ymax - w.ymin) / static_cast<double>(int64_t{w.iy2} - w.iy1 + 1));
    const float sz = to_single((w.zmax - w.zmin) / static_cast<double>(int64_t{w.iz2} - w.iz1 + 1));
    // The mesh is laid out and compared in single precision: a box or a cell
    // size beyond its range (or a size it rounds to 0) places cells at
    // infinity, and every coordinate file and field after it is NaN.
    auto placeable = [](double lo, double hi, float size) {
      return std::isfinite(to_single(lo)) && std::isfinite(to_single(hi)) && std::isfinite(size) && size > 0;
    };
    if (!placeable(w.xmin, w.xmax, sx) || !placeable(w.ymin, w.ymax, sy) || !placeable(w.zmin, w.zmax, sz)) {
      message(3046, v);
      return;
    }
    // The flight moves electrons of 1e5 m/s by steps of femtoseconds through
    // these cells and the coordinate files square them in single precision:
    // a geometry unit of 1e7 m or of 1e-20 m turned currents and coordinates
    // NaN, 5e6 m bounced electrons between walls for ever.
    const float sizes[3] = {sx, sy, sz};
    for (int32_t a = 0; a < 3; ++a)
      if (!(sizes[a] >= kMinCellSize && sizes[a] <= kMaxCellSize)) {
        message(3088, v, a + 1, sizes[a]);
        return;
      }

    for (int64_t i = w.ix1; i <= w.ix2; ++i)
      for (int64_t j = w.iy1; j <= w.iy2; ++j)
        for (int64_t k = w.iz1; k <= w.iz2; ++k) {
          vp.nxmax = std::max<int32_t>(vp.nxmax, static_cast<int32_t>(i));
          vp.nymax = std::max<int32_t>(vp.nymax, static_cast<int32_t>(j));
          vp.nzmax = std::max<int32_t>(vp.nzmax, static_cast<int32_t>(k));
          if (i >= malles.nx) {
            plain_text("ERROR(5.1.3) NOMBRE MAXIM DE MALLES SUPERAT X", i, malles.nx);
            return;
          }
          if (j >= malles.ny) {
            plain_text("ERROR(5.1.4) NOMBRE MAXIM DE MALLES SUPERAT Y", j, malles.ny);
            return;
          }
          if (k >= malles.nz) {
            plain_text("ERROR(5.1.5) NOMBRE MAXIM DE MALLES SUPERAT Z", k, malles.nz);
            return;
          }
          malla_rec& c = malla(i, j, k);
          c.orig_x = w.xmin + static_cast<double>(i - w.ix1) * double(sx);
          c.orig_y = w.ymin + static_cast<double>(j - w.iy1) * double(sy);
          c.orig_z = w.zmin + static_cast<double>(k - w.iz1) * double(sz);
          c.mida_x = sx;
          c.mida_y = sy;
          c.mida_z = sz;
          c.tipus_malla = w.tipus_contorn;
          c.ivol = v;
          c.material = w.material;
          c.doping = mate(w.material).doping;
          c.eps_r = mate(w.material).eps_r;
          for (int f = 1; f <= 6; ++f) c.cara_flag(f) = 0;
        }
  }
}

namespace {

// Two volumes that share cells are placed by a rule meant for volumes that
// only touch, and the cells then miss each other far from the overlap: name
// the first overlapping pair instead, with the overlap along the axis of the
// slip. The rule places a volume where another begins or ends; one that
// begins strictly inside another, where no volume begins or ends, is the
// slip. An overlap the rule places (one volume begins where the other does:
// the later one's cells win) is no slip, and a miss elsewhere keeps its own
// report. False when no such pair is found.
bool overlap_reported() {
  const auto& vol = definicionsdeldispositiu1.volum;
  const int32_t nvol = malles.nvol;
  auto lo_of = [](const volum_rec& v, int e) { return e == 0 ? v.xmin : e == 1 ? v.ymin : v.zmin; };
  auto hi_of = [](const volum_rec& v, int e) { return e == 0 ? v.xmax : e == 1 ? v.ymax : v.zmax; };
  // Within a thousandth of the volume's cell, as the placement allows.
  auto tol_of = [&](const volum_rec& v, int e) {
    const int32_t f = e == 0 ? v.ix1 : e == 1 ? v.iy1 : v.iz1;
    const int32_t l = e == 0 ? v.ix2 : e == 1 ? v.iy2 : v.iz2;
    return 0.001 * (hi_of(v, e) - lo_of(v, e)) / (int64_t{l} - f + 1);
  };
  // Volume m begins strictly inside volume n along axis e, where no volume
  // begins or ends.
  auto slips_into = [&](int32_t m, int32_t n, int e) {
    const double s = lo_of(vol(m), e);
    const double t = tol_of(vol(n), e);
    if (!(s > lo_of(vol(n), e) + t && s < hi_of(vol(n), e) - t)) return false;
    for (int32_t v = 1; v <= nvol; ++v) {
      if (v == m) continue;
      const double tv = tol_of(vol(v), e);
      if (std::fabs(s - lo_of(vol(v), e)) < tv || std::fabs(s - hi_of(vol(v), e)) < tv) return false;
    }
    return true;
  };
  for (int32_t a = 1; a <= nvol; ++a)
    for (int32_t b = a + 1; b <= nvol; ++b) {
      double lo[3], hi[3];
      bool overlap = true;
      for (int e = 0; e < 3; ++e) {
        lo[e] = std::max(lo_of(vol(a), e), lo_of(vol(b), e));
        hi[e] = std::min(hi_of(vol(a), e), hi_of(vol(b), e));
        overlap = overlap && hi[e] - lo[e] > std::min(tol_of(vol(a), e), tol_of(vol(b), e));
      }
      if (!overlap) continue;
      for (int e = 0; e < 3; ++e)
        if (slips_into(a, b, e) || slips_into(b, a, e)) {
          message(3108, a, (e + 1) * 1000 + std::clamp(b, 0, 999), lo[e], hi[e]);
          return true;
        }
    }
  return false;
}

}  // namespace

void control_de_coordenades() {
  const auto& malla = definicionsdeldispositiu1.malla;
  const int32_t nxmax = varpoisson.nxmax, nymax = varpoisson.nymax, nzmax = varpoisson.nzmax;

  // The seven far corners of a cell, each the lowest corner of a neighbour.
  struct Corner {
    int di, dj, dk;
  };
  static constexpr Corner kCorners[] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}};

  // The mesh is checked in single precision, so that cells cut from volumes of
  // different sizes still meet.
  for (int32_t i = 0; i <= nxmax - 1; ++i)
    for (int32_t j = 0; j <= nymax - 1; ++j)
      for (int32_t k = 0; k <= nzmax - 1; ++k) {
        const malla_rec& c = malla(i, j, k);
        const float ox = to_single(c.orig_x), oy = to_single(c.orig_y), oz = to_single(c.orig_z);
        const float sx = to_single(c.mida_x), sy = to_single(c.mida_y), sz = to_single(c.mida_z);
        const float tx = sx * 0.001f, ty = sy * 0.001f, tz = sz * 0.001f;
        for (const Corner& q : kCorners) {
          const malla_rec& nb = malla(i + q.di, j + q.dj, k + q.dk);
          const float ex = q.di ? ox + sx : ox;
          const float ey = q.dj ? oy + sy : oy;
          const float ez = q.dk ? oz + sz : oz;
          const float ddx = ex - to_single(nb.orig_x);
          const float ddy = ey - to_single(nb.orig_y);
          const float ddz = ez - to_single(nb.orig_z);
          // Named by the axis whose edges miss and where the two edges lie.
          const int axis = std::fabs(ddx) > tx ? 1 : std::fabs(ddy) > ty ? 2 : std::fabs(ddz) > tz ? 3 : 0;
          if (axis != 0) {
            if (overlap_reported()) return;
            const float here = axis == 1 ? ex : axis == 2 ? ey : ez;
            const float there = to_single(axis == 1 ? nb.orig_x : axis == 2 ? nb.orig_y : nb.orig_z);
            message(72009, c.ivol, axis * 1000 + std::clamp(nb.ivol, 0, 999), here, there);
            return;
          }
        }
      }

  // The outermost cell layer must be boundary material.
  const char* kFirst = "ERROR LA PRIMERA MALLA ES SILICI O OXID";
  const char* kLast = "ERROR LA ULTIMA MALLA ES SILICI O OXID";
  for (int32_t i = 0; i <= nxmax; ++i)
    for (int32_t j = 0; j <= nymax; ++j) {
      const malla_rec& lo = malla(i, j, 0);
      if (lo.tipus_malla <= 1) {
        message(72010, lo.ivol, lo.tipus_malla);
        return;
      }
      if (malla(i, j, nzmax).tipus_malla <= 1) {
        plain_text(kLast);
        return;
      }
    }
  for (int32_t i = 0; i <= nxmax; ++i)
    for (int32_t k = 0; k <= nzmax; ++k) {
      if (malla(i, 0, k).tipus_malla <= 1) {
        plain_text(kFirst);
        return;
      }
      if (malla(i, nymax, k).tipus_malla <= 1) {
        plain_text(kLast);
        return;
      }
    }
  for (int32_t j = 0; j <= nymax; ++j)
    for (int32_t k = 0; k <= nzmax; ++k) {
      if (malla(0, j, k).tipus_malla <= 1) {
        plain_text(kFirst);
        return;
      }
      if (malla(nxmax, j, k).tipus_malla <= 1) {
        plain_text(kLast);
        return;
      }
    }
}

void traduccio_variables_definicio_dispositiu() {
  const auto& malla = definicionsdeldispositiu1.malla;
  auto& p = parameters;
  const int32_t nxmax = varpoisson.nxmax, nymax = varpoisson.nymax, nzmax = varpoisson.nzmax;
  // The axes are read along the cell lines through index 1; a mesh one cell
  // thick has only index 0, whose cells carry the real coordinates.
  const int32_t i1 = std::min(1, nxmax), j1 = std::min(1, nymax), k1 = std::min(1, nzmax);

  for (int32_t i = 0; i <= nxmax; ++i) {
    p.cx(i) = malla(i, j1, k1).orig_x;
    p.dx(i) = malla(i, j1, k1).mida_x;
  }
  for (int32_t j = 0; j <= nymax; ++j) {
    p.cy(j) = malla(i1, j, k1).orig_y;
    p.dy(j) = malla(i1, j, k1).mida_y;
  }
  for (int32_t k = 0; k <= nzmax; ++k) {
    p.cz(k) = malla(i1, j1, k).orig_z;
    p.dz(k) = malla(i1, j1, k).mida_z;
  }
  p.cx(nxmax + 1) = malla(nxmax, j1, k1).orig_x + malla(nxmax, j1, k1).mida_x;
  p.cy(nymax + 1) = malla(i1, nymax, k1).orig_y + malla(i1, nymax, k1).mida_y;
  p.cz(nzmax + 1) = malla(i1, j1, nzmax).orig_z + malla(i1, j1, nzmax).mida_z;
}

}  // namespace kestran
