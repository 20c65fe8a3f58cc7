// Face currents of the current box by the direct method: the displacement
// current of the Laplace potential, the displacement current of every
// electron's field (the flux of a point charge through a rectangle in closed
// form, with the image charges of two planar dielectric interfaces) and the
// conduction current of the electrons that cross a face.
#include "electrostatics/corrents.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "check/memoria.hpp"
#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "electrostatics/gauss_3D.hpp"

namespace kestran {

namespace {

// Flux of one electron over the full solid angle, with the series' own pi:
// -q / (4 pi), the two literals in single precision, the quotient in double.
const double kFluxK = -double(1.6e-19f) / (4.0 * double(3.1415925f));
constexpr int32_t kOrdreMax = 100;
// Bound of |fluxbis| (at most 2 pi, four arctangents of at most pi/2), with
// room for the rounding of the bound itself.
constexpr double kFluxBisMax = 7.0;

// The point's coordinates along the face's normal and its two transverse axes.
inline void local(int32_t eix, double x, double y, double z, double& n, double& u, double& w) {
  if (eix == 1) {
    n = x, u = y, w = z;
  } else if (eix == 2) {
    n = y, u = x, w = z;
  } else {
    n = z, u = x, w = y;
  }
}

// One order of the image series, r_pow being r^(m-1) (m >= 1). An electron in
// the middle layer has four images per order: P1 and P3, reflected at both
// interfaces m times each (strength r^m), P2 and P4, reflected once more at the
// upper or lower interface (c3 r^(m-1), c2 r^(m-1)). Below and above the layer
// the field is the transmitted part of the sources on the far side.
double term(const pv_rec& f, double x, double y, double z, int32_t m, double r_pow) {
  const auto& o = omega;
  const double c1 = o.coef_imatge1, c2 = o.coef_imatge2, c3 = o.coef_imatge3, c4 = o.coef_imatge4;
  if (m == 0) {
    const double F = fluxbis(f, x, y, z);
    if (f.serie == 1) return kFluxK * c1 * F;
    if (f.serie == 3) return kFluxK * c4 * F;
    return kFluxK * F;
  }
  const double L = o.y_omega_sup - o.y_omega_inf;
  const double y1 = y + double(2 * m) * L;
  const double y2 = 2.0 * o.y_omega_sup - y + double(2 * (m - 1)) * L;
  const double y3 = y - double(2 * m) * L;
  const double y4 = 2.0 * o.y_omega_inf - y - double(2 * (m - 1)) * L;
  if (f.serie == 1) return kFluxK * c1 * r_pow * (c3 * fluxbis(f, x, y2, z) + c2 * c3 * fluxbis(f, x, y1, z));
  if (f.serie == 3) return kFluxK * c4 * r_pow * (c2 * fluxbis(f, x, y4, z) + c2 * c3 * fluxbis(f, x, y3, z));
  return kFluxK * r_pow *
         (c2 * c3 * fluxbis(f, x, y1, z) + c3 * fluxbis(f, x, y2, z) + c2 * c3 * fluxbis(f, x, y3, z) +
          c2 * fluxbis(f, x, y4, z));
}

// Sum of |coefficient| over the images of one order, times |K| and the bound
// of fluxbis: with |r| <= 1 no order m' >= m adds more than this times r_pow.
double order_bound(const pv_rec& f) {
  const auto& o = omega;
  const double c1 = std::fabs(o.coef_imatge1), c2 = std::fabs(o.coef_imatge2), c3 = std::fabs(o.coef_imatge3),
               c4 = std::fabs(o.coef_imatge4);
  double g;
  if (f.serie == 1)
    g = c1 * (c3 + c2 * c3);
  else if (f.serie == 3)
    g = c4 * (c2 + c2 * c3);
  else
    g = c2 * c3 + c3 + c2 * c3 + c2;
  return std::fabs(kFluxK) * g * kFluxBisMax;
}

// ---------------------------------------------------------------------------
// Laplace term.

struct NodeBox {
  int32_t lo[3], hi[3];
};

void widen(NodeBox& b, int32_t axis, int32_t a, int32_t z) {
  b.lo[axis] = std::min(b.lo[axis], a);
  b.hi[axis] = std::max(b.hi[axis], z);
}

// The nodes the Laplace sums read: the box's nodes and, for every face, its
// two node planes over its transverse range (a volume may reach beyond the
// box), within the potential arrays.
NodeBox laplace_nodes() {
  const auto& o = omega;
  const auto& pv = definicionsdeldispositiu2.pv;
  NodeBox b{{o.omega_ix1, o.omega_iy1, o.omega_iz1}, {o.omega_ix2, o.omega_iy2, o.omega_iz2}};
  if (pv.allocated())
    for (int32_t v = 1; v <= std::min<int32_t>(o.omega_nvol, int32_t(pv.ubound(2))); ++v)
      for (int32_t f = 1; f <= 6; ++f) {
        const pv_rec& r = pv(f, v);
        if (r.eix < 1 || r.eix > 3) continue;
        const int32_t n = r.ipla, np = f <= 3 ? n - 1 : n + 1;
        const int32_t normal = r.eix - 1;
        const int32_t t1 = r.eix == 1 ? 1 : 0, t2 = r.eix == 3 ? 1 : 2;
        if (r.i1_fi - 1 < r.i1_ini + 1 || r.i2_fi - 1 < r.i2_ini + 1) continue;  // no term is summed
        widen(b, normal, std::min(n, np), std::max(n, np));
        widen(b, t1, r.i1_ini + 1, r.i1_fi - 1);
        widen(b, t2, r.i2_ini + 1, r.i2_fi - 1);
      }
  const auto& va = xarxa1.voltanterior;
  for (int32_t a = 0; a < 3; ++a) {
    b.lo[a] = std::max<int32_t>(b.lo[a], int32_t(va.lbound(a + 1)));
    b.hi[a] = std::min<int32_t>(b.hi[a], int32_t(va.ubound(a + 1)));
  }
  return b;
}

template <class F>
void each_node(const NodeBox& b, F&& fn) {
  for (int32_t i = b.lo[0]; i <= b.hi[0]; ++i)
    for (int32_t j = b.lo[1]; j <= b.hi[1]; ++j)
      for (int32_t k = b.lo[2]; k <= b.hi[2]; ++k) fn(i, j, k);
}

// Sum over the face's interior links of the change of the potential drop
// since the last re-solve, times the permittivity-weighted full cross-section
// of the four cells around the link over the link's length. The links of
// faces 1-3 join the last two node planes of the volume, those of faces 4-6
// the first two: exact for a potential linear across the face.
double laplace_sum(int32_t f, const pv_rec& r) {
  const auto& V = xarxa1.volt;
  const auto& VA = xarxa1.voltanterior;
  const auto& malla = definicionsdeldispositiu1.malla;
  const int32_t e = r.eix;
  if (e < 1 || e > 3) return 0;
  const int32_t n = r.ipla, np = f <= 3 ? n - 1 : n + 1, p = std::min(n, np);
  const int32_t a1 = r.i1_ini + 1, b1 = r.i1_fi - 1, a2 = r.i2_ini + 1, b2 = r.i2_fi - 1;
  if (b1 < a1 || b2 < a2) return 0;
  // Node (normal, t1, t2) and cell indices in mesh order.
  auto ijk = [e](int32_t s, int32_t t1, int32_t t2, int32_t& i, int32_t& j, int32_t& k) {
    if (e == 1) {
      i = s, j = t1, k = t2;
    } else if (e == 2) {
      i = t1, j = s, k = t2;
    } else {
      i = t1, j = t2, k = s;
    }
  };
  // A face whose links leave the mesh arrays has no term.
  {
    int32_t i0, j0, k0, i1, j1, k1;
    ijk(p, a1 - 1, a2 - 1, i0, j0, k0);
    ijk(std::max(n, np), b1, b2, i1, j1, k1);
    if (i0 < malla.lbound(1) || j0 < malla.lbound(2) || k0 < malla.lbound(3)) return 0;
    int32_t ci, cj, ck;
    ijk(p, b1, b2, ci, cj, ck);
    if (ci > malla.ubound(1) || cj > malla.ubound(2) || ck > malla.ubound(3)) return 0;
    if (i1 > VA.ubound(1) || j1 > VA.ubound(2) || k1 > VA.ubound(3)) return 0;
    if (i1 > V.ubound(2) || j1 > V.ubound(3) || k1 > V.ubound(4)) return 0;
  }
  double S = 0;
  for (int32_t t1 = a1; t1 <= b1; ++t1)
    for (int32_t t2 = a2; t2 <= b2; ++t2) {
      double C = 0;
      for (int32_t d1 = t1 - 1; d1 <= t1; ++d1)
        for (int32_t d2 = t2 - 1; d2 <= t2; ++d2) {
          int32_t i, j, k;
          ijk(p, d1, d2, i, j, k);
          const malla_rec& c = malla(i, j, k);
          if (e == 1)
            C += c.eps_r * c.mida_y * c.mida_z;
          else if (e == 2)
            C += c.eps_r * c.mida_x * c.mida_z;
          else
            C += c.eps_r * c.mida_x * c.mida_y;
        }
      int32_t i, j, k, ip, jp, kp;
      ijk(n, t1, t2, i, j, k);
      ijk(np, t1, t2, ip, jp, kp);
      int32_t ci, cj, ck;
      ijk(p, t1, t2, ci, cj, ck);
      const malla_rec& c = malla(ci, cj, ck);
      const double len = e == 1 ? c.mida_x : (e == 2 ? c.mida_y : c.mida_z);
      S += ((V(-1, i, j, k) - V(-1, ip, jp, kp)) - (VA(i, j, k) - VA(ip, jp, kp))) * C / len;
    }
  return S;
}

// ---------------------------------------------------------------------------
// Per-particle flux cache. A particle's positions change only when it moves
// (at a Poisson step) or is created, so the fluxes of its present and start
// positions are kept per slot and keyed on the exact bits of the position; the
// start position of a step is the present one of the step before. Any change
// of the box's geometry or image coefficients empties the cache.

struct Key {
  uint64_t x = 0, y = 0, z = 0;
  bool valid = false;
  bool operator==(const Key& o) const { return valid && o.valid && x == o.x && y == o.y && z == o.z; }
};

Key key_of(const double (&p)[3]) {
  return {std::bit_cast<uint64_t>(p[0]), std::bit_cast<uint64_t>(p[1]), std::bit_cast<uint64_t>(p[2]), true};
}

bool same_face(const pv_rec& a, const pv_rec& b) {
  return a.lim1_ini == b.lim1_ini && a.lim1_fi == b.lim1_fi && a.lim2_ini == b.lim2_ini && a.lim2_fi == b.lim2_fi &&
         a.pla == b.pla && a.eix == b.eix && a.serie == b.serie && a.signe == b.signe;
}

class FluxCache {
 public:
  // Fluxes through every face, index (v - 1) * 6 + (f - 1), of the slot's
  // present position (now) and start position (ant). A position found in one
  // of the slot's two entries is reused; a new one takes the entry the other
  // position does not use.
  void get(int32_t slot, const double (&now)[3], const double (&ant)[3], const double*& phi_now,
           const double*& phi_ant) {
    if (!on_ || slot < 0 || slot >= nslots_) {
      fill(scratch_.data(), now);
      fill(scratch_.data() + nfaces_, ant);
      phi_now = scratch_.data();
      phi_ant = scratch_.data() + nfaces_;
      return;
    }
    const Key kn = key_of(now), ka = key_of(ant);
    Key* keys = &keys_[size_t(slot) * 2];
    int32_t en = keys[0] == kn ? 0 : (keys[1] == kn ? 1 : -1);
    int32_t ea = keys[0] == ka ? 0 : (keys[1] == ka ? 1 : -1);
    if (en < 0) {
      en = ea == 0 ? 1 : 0;
      keys[en] = kn;
      fill(entry(slot, en), now);
      if (kn == ka) ea = en;
    }
    if (ea < 0) {
      ea = en == 0 ? 1 : 0;
      keys[ea] = ka;
      fill(entry(slot, ea), ant);
    }
    phi_now = entry(slot, en);
    phi_ant = entry(slot, ea);
  }

  // Sizes the cache for the run's slots and faces and drops it when the
  // geometry has changed since the last call.
  void prepare(int32_t nslots, int32_t nvol) {
    const auto& pv = definicionsdeldispositiu2.pv;
    const auto& o = omega;
    const double coefs[6] = {o.coef_imatge1, o.coef_imatge2, o.coef_imatge3, o.coef_imatge4, o.y_omega_inf,
                             o.y_omega_sup};
    bool same = nvol == nvol_ && nslots == nslots_ && std::equal(coefs, coefs + 6, coefs_);
    for (int32_t v = 1; same && v <= nvol; ++v)
      for (int32_t f = 1; same && f <= 6; ++f) same = same_face(pv(f, v), geom_[size_t(v - 1) * 6 + size_t(f - 1)]);
    if (same) return;
    nvol_ = nvol;
    nslots_ = nslots;
    nfaces_ = 6 * nvol;
    std::copy(coefs, coefs + 6, coefs_);
    geom_.assign(size_t(nfaces_), pv_rec{});
    for (int32_t v = 1; v <= nvol; ++v)
      for (int32_t f = 1; f <= 6; ++f) geom_[size_t(v - 1) * 6 + size_t(f - 1)] = pv(f, v);
    scratch_.assign(size_t(2 * nfaces_), 0.0);
    // A cache beyond 128 MB is not worth its memory: every flux is then computed afresh.
    const double doubles = double(nslots) * 2.0 * double(nfaces_);
    on_ = nslots > 0 && doubles <= double(1 << 24);
    keys_.assign(on_ ? size_t(nslots) * 2 : 0, Key{});
    phi_.assign(on_ ? size_t(nslots) * 2 * size_t(nfaces_) : 0, 0.0);
  }

 private:
  double* entry(int32_t slot, int32_t e) { return &phi_[(size_t(slot) * 2 + size_t(e)) * size_t(nfaces_)]; }
  void fill(double* out, const double (&p)[3]) const {
    for (int32_t q = 0; q < nfaces_; ++q) out[q] = flux_punt(geom_[size_t(q)], p[0], p[1], p[2]);
  }

  bool on_ = false;
  int32_t nvol_ = -1, nslots_ = -1, nfaces_ = 0;
  double coefs_[6] = {};
  std::vector<pv_rec> geom_;
  std::vector<Key> keys_;
  std::vector<double> phi_, scratch_;
};

FluxCache& cache() {
  static FluxCache c;
  return c;
}

// One particle's face currents, kept between calls so that no time step allocates.
FArray<double, 2>& corrent_part() {
  static FArray<double, 2> t;
  return t;
}

// Whether the straight path from the start to the present position meets the
// face plane inside the face rectangle (edges included).
bool crosses_inside(const pv_rec& f, double s, double u, double w, double s0, double u0, double w0) {
  const double t = (f.pla - s0) / (s - s0);
  const double uc = u0 + t * (u - u0), wc = w0 + t * (w - w0);
  return f.lim1_ini <= uc && uc <= f.lim1_fi && f.lim2_ini <= wc && wc <= f.lim2_fi;
}

}  // namespace

double fluxbis(const pv_rec& f, double x, double y, double z) {
  double n, u, w;
  local(f.eix, x, y, z, n, u, w);
  const double d = f.pla - n;
  const double ad = std::fabs(d);
  // In the face plane (d = 0) the arctangent's quotient and the sign factor
  // have no value, and on an edge's plane (B = 0) the sign factor has none:
  // both are 0 there, the flux of a point in the plane being 0.
  auto T = [&](double a, double b) {
    if (d == 0) return 0.0;
    const double A = a - u, B = b - w;
    const double R = std::sqrt(d * d + A * A + B * B);
    return std::atan(A * std::fabs(B) / (R * ad));
  };
  auto sigma = [&](double b) {
    const double B = b - w;
    if (d == 0 || B == 0) return 0.0;
    return (d * B) / (ad * std::fabs(B));
  };
  const double a1 = f.lim1_ini, a2 = f.lim1_fi, b1 = f.lim2_ini, b2 = f.lim2_fi;
  return f.signe * (-(T(a2, b2) - T(a1, b2)) * sigma(b2) + (T(a2, b1) - T(a1, b1)) * sigma(b1));
}

void flux(const pv_rec& f, double x, double y, double z, int32_t m, double& acc) {
  const double r = omega.coef_imatge2 * omega.coef_imatge3;
  double r_pow = 1.0;
  for (int32_t i = 1; i <= m - 1; ++i) r_pow *= r;
  acc += term(f, x, y, z, m, r_pow);
}

double flux_punt(const pv_rec& f, double x, double y, double z) {
  const double r = omega.coef_imatge2 * omega.coef_imatge3;
  // Once a bound on every later order lies below a quarter of the sum's unit
  // in the last place, no later order changes the sum: it ends there, with
  // the bits the 101 orders give.
  const bool may_stop = std::fabs(r) <= 1.0;
  const double bound = order_bound(f);
  double acc = 0;
  acc += term(f, x, y, z, 0, 1.0);
  double r_pow = 1.0;  // r^(m-1)
  for (int32_t m = 1; m <= kOrdreMax; ++m) {
    if (may_stop) {
      const double b = bound * std::fabs(r_pow);
      const double a = std::fabs(acc);
      const double quarter_ulp = (std::nextafter(a, std::numeric_limits<double>::infinity()) - a) * 0.25;
      if (b == 0 || b < quarter_ulp) break;
    }
    acc += term(f, x, y, z, m, r_pow);
    r_pow *= r;
  }
  return acc;
}

void save_laplace_reference() {
  auto& x1 = xarxa1;
  if (!x1.voltanterior2.allocated() || !x1.volt.allocated()) return;
  NodeBox b = laplace_nodes();
  for (int32_t a = 0; a < 3; ++a) b.hi[a] = std::min<int32_t>(b.hi[a], int32_t(x1.volt.ubound(a + 2)));
  each_node(b, [&](int32_t i, int32_t j, int32_t k) { x1.voltanterior2(i, j, k) = x1.volt(-1, i, j, k); });
}

void calcul_diredesp() {
  const auto& o = omega;
  auto& pv = definicionsdeldispositiu2.pv;
  auto& x1 = xarxa1;
  const int32_t nvol = pv.allocated() ? std::min<int32_t>(o.omega_nvol, int32_t(pv.ubound(2))) : 0;

  auto& part = corrent_part();
  if (nvol > 0 && (!part.allocated() || part.ubound(2) != nvol)) check_alloc(part.allocate(1, 6, 1, nvol));

  const bool laplace = contact2.activatres.allocated() && contact2.activatres(-1) != 0;
  if (laplace && x1.voltanterior.allocated() && x1.voltanterior2.allocated()) {
    NodeBox b = laplace_nodes();
    for (int32_t a = 0; a < 3; ++a) b.hi[a] = std::min<int32_t>(b.hi[a], int32_t(x1.volt.ubound(a + 2)));
    each_node(b, [&](int32_t i, int32_t j, int32_t k) { x1.voltanterior(i, j, k) = x1.voltanterior2(i, j, k); });
    gauss3d(-1);
    each_node(b, [&](int32_t i, int32_t j, int32_t k) { x1.voltanterior2(i, j, k) = x1.volt(-1, i, j, k); });
    const double tp = 4 * malles.npassos_dt * contact.dtscho;
    if (tp != 0)
      for (int32_t v = 1; v <= nvol; ++v)
        for (int32_t f = 1; f <= 6; ++f) pv(f, v).corrent += laplace_sum(f, pv(f, v)) * eps0 / tp;
  }
  if (nvol == 0) return;

  const auto& bank = definicionsdeldispositiu2.pb;
  const auto& a = antisimetria;
  FluxCache& fc = cache();
  fc.prepare(bank.allocated() ? int32_t(bank.ubound(1)) + 1 : 0, nvol);
  const double mid = (o.x_omega_font + o.x_omega_drenador) / 2;
  const bool sides = o.omega_vol_font >= 1 && o.omega_vol_font <= nvol && o.omega_vol_drenador >= 1 &&
                     o.omega_vol_drenador <= nvol;
  for (int32_t l = 1; l <= a.nactives; ++l) {
    const int32_t s = a.llista_par(l);
    if (!bank.allocated() || s < bank.lbound(1) || s > bank.ubound(1)) continue;
    const particula& P = bank(s);
    const double tau = P.temps_mogut != 0 ? P.temps_mogut : malles.npassos_dt * contact.dtscho;
    // A particle with no time of flight carries no current.
    if (tau == 0) continue;
    const double now[3] = {P.x, P.y, P.z}, ant[3] = {P.x_ant, P.y_ant, P.z_ant};
    const double *phi_now, *phi_ant;
    fc.get(s, now, ant, phi_now, phi_ant);
    double s_tot = 0;
    for (int32_t v = 1; v <= nvol; ++v)
      for (int32_t f = 1; f <= 6; ++f) {
        pv_rec& r = pv(f, v);
        const size_t q = size_t(v - 1) * 6 + size_t(f - 1);
        double c = 0;
        if (r.serie == 2) {
          double sn, un, wn, sa, ua, wa;
          local(r.eix, P.x, P.y, P.z, sn, un, wn);
          local(r.eix, P.x_ant, P.y_ant, P.z_ant, sa, ua, wa);
          // Only a crossing through the face itself: the same plane carries
          // the faces of the volumes beside this one.
          if (sn < r.pla && r.pla < sa && crosses_inside(r, sn, un, wn, sa, ua, wa))
            c = r.signe * (-double(1.6e-19f) / tau);
          else if (sa < r.pla && r.pla < sn && crosses_inside(r, sn, un, wn, sa, ua, wa))
            c = r.signe * (double(1.6e-19f) / tau);
        }
        const double cp = (phi_now[q] - phi_ant[q]) / tau + c;
        part(f, v) = cp;
        r.corrent += cp;
        if (r.eix == 2 && (r.serie == 2 || (r.serie == 1 && r.signe == 1) || (r.serie == 3 && r.signe == -1)))
          s_tot += cp;
      }
    if (sides) pv(1, P.x < mid ? o.omega_vol_drenador : o.omega_vol_font).corrent_total += s_tot;
  }
}

}  // namespace kestran
