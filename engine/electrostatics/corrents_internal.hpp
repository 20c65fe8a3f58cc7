// What the face-current files share, for them alone: the image series'
// constants and small helpers (flux.cpp), the face geometry and the
// per-particle flux cache (face_fluxes.cpp) and the Laplace term
// (laplace_tables.cpp) that the step driver (corrents.cpp) calls. What a
// particle step calls on every particle stays inline here.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/farray.hpp"
#include "common/records.hpp"
#include "electrostatics/corrents.hpp"

namespace kestran::corrents_detail {

// Flux of one electron over the full solid angle, with the series' own pi:
// -q / (4 pi), the two literals in single precision, the quotient in double.
const double kFluxK = -double(1.6e-19f) / (4.0 * double(3.1415925f));
constexpr int32_t kOrdreMax = 100;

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

// The product of the signs of d and B, 0 when either is 0. Taken from the
// signs rather than as d B / (|d| |B|), which is 0 / 0 when the product
// underflows (a point a few subnormals from a face plane).
inline double sign_product(double d, double B) {
  if (d == 0 || B == 0) return 0.0;
  return (d > 0) == (B > 0) ? 1.0 : -1.0;
}

// One order of the image series from the signed solid-angle terms of its
// points, r_pow being r^(m-1) (m >= 1): F0 the point itself (m = 0), F1..F4
// the images P1..P4. An electron in the middle layer has four images per
// order: P1 and P3, reflected at both interfaces m times each (strength r^m),
// P2 and P4, reflected once more at the upper or lower interface (c3 r^(m-1),
// c2 r^(m-1)). Below and above the layer the field is the transmitted part of
// the sources on the far side.
inline double combine(int32_t serie, int32_t m, double r_pow, double F0, double F1, double F2, double F3, double F4) {
  const auto& o = omega;
  const double c1 = o.coef_imatge1, c2 = o.coef_imatge2, c3 = o.coef_imatge3, c4 = o.coef_imatge4;
  if (m == 0) {
    if (serie == 1) return kFluxK * c1 * F0;
    if (serie == 3) return kFluxK * c4 * F0;
    return kFluxK * F0;
  }
  if (serie == 1) return kFluxK * c1 * r_pow * (c3 * F2 + c2 * c3 * F1);
  if (serie == 3) return kFluxK * c4 * r_pow * (c2 * F4 + c2 * c3 * F3);
  return kFluxK * r_pow * (c2 * c3 * F1 + c3 * F2 + c2 * c3 * F3 + c2 * F4);
}

// The y of image k (1..4) of order m >= 1 of a point at y.
inline double image_y(int32_t k, int32_t m, double y) {
  const auto& o = omega;
  const double L = o.y_omega_sup - o.y_omega_inf;
  if (k == 1) return y + double(2 * m) * L;
  if (k == 2) return 2.0 * o.y_omega_sup - y + double(2 * (m - 1)) * L;
  if (k == 3) return y - double(2 * m) * L;
  return 2.0 * o.y_omega_inf - y - double(2 * (m - 1)) * L;
}

// Which images an order of the face's series reads.
inline bool uses_image(int32_t serie, int32_t k) { return serie == 1 ? k <= 2 : (serie == 3 ? k >= 3 : true); }

// Sum of |coefficient| over the images of one order, times |K| and the bound
// of fluxbis: with |r| <= 1 no order m' >= m adds more than this times r_pow.
double order_bound(const pv_rec& f);

// ---------------------------------------------------------------------------
// Fluxes of a point through every face at once (face_fluxes.cpp).
//
// The flux through a face comes from four corner terms T (one arctangent
// each) and two sign factors. Faces of one plane share corners (a face two
// volumes share has the same four, faces side by side two of them), so the
// distinct corners of the box are evaluated once per point and every face
// combines its four with the same arithmetic as fluxbis: the same bits. What
// depends only on the geometry (the planes, corners, sign factors, each
// order's stop bound) is tabulated once per geometry.

struct FaceGeometry {
  struct Plane {
    int32_t eix;
    double pla;
  };
  struct Face {
    int32_t c11, c21, c12, c22;  // corners (a1, b1), (a2, b1), (a1, b2), (a2, b2)
    int32_t s1, s2;              // sign factors of b1 and b2
    int32_t serie;
    double signe;
    double k0;  // factor of the direct term: K c1, K or K c4 by serie
  };
  // The faces, index (v - 1) * 6 + (f - 1).
  std::vector<Face> faces;
  std::vector<Plane> planes;
  // Corners and sign factors, those of plane p from first[p] to first[p + 1]
  // - 1: a (first transverse coordinate) and b (second).
  std::vector<int32_t> corner_plane, sigma_plane, corner_first, sigma_first;
  std::vector<double> corner_a, corner_b, sigma_b;
  // The corners again as the arctangent pass takes them: grouped by the
  // axis of their plane's normal (x, y, z), each group padded to whole
  // vectors with copies of its last corner, whose terms nobody reads. Per
  // corner its plane's coordinate and a and b; the corners of plane p are
  // pass_first[p] to pass_first[p] + (first[p + 1] - first[p]) - 1, those of
  // axis k pass_axis[k] to pass_axis[k + 1] - 1.
  std::vector<double> pass_pla, pass_a, pass_b;
  std::vector<int32_t> pass_first;
  int32_t pass_axis[4] = {};
  // r^(m-1) and the stop bound of order m per serie (index m, 1..100).
  double r_pow[kOrdreMax + 1] = {};
  double stop[4][kOrdreMax + 1] = {};
  bool may_stop = true, images = false;

  void build(const FArray<pv_rec, 2>& pv, int32_t nvol);

 private:
  // Renumbers corners and sign factors plane by plane.
  void group_by_plane();
  // Lays out the arctangent pass and points the faces at it.
  void lay_out_pass(size_t width);
};

// Per-thread scratch of the evaluation of one point.
class FaceFluxes {
 public:
  // Fluxes of the point (x, y, z) through every face of g, as flux_punt gives them.
  void eval(const FaceGeometry& g, double x, double y, double z, double* out);

 private:
  // The corner terms and sign factors of every corner of g for the point,
  // with fluxbis's arithmetic.
  void corners(const FaceGeometry& g, double x, double y, double z);

  double fluxbis(const FaceGeometry::Face& f) const {
    return f.signe * (-(T_[size_t(f.c22)] - T_[size_t(f.c12)]) * S_[size_t(f.s2)] +
                      (T_[size_t(f.c21)] - T_[size_t(f.c11)]) * S_[size_t(f.s1)]);
  }

  std::vector<double> T_, S_;
  std::vector<int32_t> active_;
};

// ---------------------------------------------------------------------------
// Per-particle flux cache (face_fluxes.cpp). A particle's positions change
// only when it moves (at a Poisson step) or is created, so the fluxes of its
// present and start positions are kept per slot and keyed on the exact bits
// of the position; the start position of a step is the present one of the
// step before. Any change of the box's geometry or image coefficients empties
// the cache. Threads work on distinct slots, each with its own evaluator and
// scratch.

struct Key {
  uint64_t x = 0, y = 0, z = 0;
  bool valid = false;
  bool operator==(const Key& o) const { return valid && o.valid && x == o.x && y == o.y && z == o.z; }
};

inline Key key_of(const double (&p)[3]) {
  return {std::bit_cast<uint64_t>(p[0]), std::bit_cast<uint64_t>(p[1]), std::bit_cast<uint64_t>(p[2]), true};
}

class FluxCache {
 public:
  // Fluxes through every face, index (v - 1) * 6 + (f - 1), of the slot's
  // present position (now) and start position (ant), evaluated by thread
  // `worker`. A position found in one of the slot's two entries is reused; a
  // new one takes the entry the other position does not use.
  void get(int32_t slot, int32_t worker, const double (&now)[3], const double (&ant)[3], const double*& phi_now,
           const double*& phi_ant) {
    Worker& w = workers_[size_t(worker)];
    if (!on_ || slot < 0 || slot >= nslots_) {
      w.eval.eval(geom_, now[0], now[1], now[2], w.scratch.data());
      w.eval.eval(geom_, ant[0], ant[1], ant[2], w.scratch.data() + nfaces_);
      phi_now = w.scratch.data();
      phi_ant = w.scratch.data() + nfaces_;
      return;
    }
    const Key kn = key_of(now), ka = key_of(ant);
    Key* keys = &keys_[size_t(slot) * 2];
    int32_t en = keys[0] == kn ? 0 : (keys[1] == kn ? 1 : -1);
    int32_t ea = keys[0] == ka ? 0 : (keys[1] == ka ? 1 : -1);
    if (en < 0) {
      en = ea == 0 ? 1 : 0;
      keys[en] = kn;
      w.eval.eval(geom_, now[0], now[1], now[2], entry(slot, en));
      if (kn == ka) ea = en;
    }
    if (ea < 0) {
      ea = en == 0 ? 1 : 0;
      keys[ea] = ka;
      w.eval.eval(geom_, ant[0], ant[1], ant[2], entry(slot, ea));
    }
    phi_now = entry(slot, en);
    phi_ant = entry(slot, ea);
  }

  // Whether the cache was prepared for these slots and the present geometry.
  bool matches(int32_t nslots, int32_t nvol) const;
  bool on() const { return on_; }
  // Threads that have an evaluator and scratch of their own.
  int32_t workers() const { return int32_t(workers_.size()); }

  // Sizes the cache for the run's slots, faces and threads and drops it when
  // the geometry has changed since the last call.
  void prepare(int32_t nslots, int32_t nvol, int32_t threads);

 private:
  struct Worker {
    FaceFluxes eval;
    std::vector<double> scratch;
  };
  double* entry(int32_t slot, int32_t e) { return &phi_((long(slot) * 2 + e) * nfaces_); }

 public:
  // The face records as the last prepare saw them, index (v - 1) * 6 + (f - 1).
  const std::vector<pv_rec>& faces() const { return faces_; }
  // The faces whose currents join the side total, in face order: the y
  // faces of the middle layer's volumes and those facing it from below and
  // above.
  const std::vector<int32_t>& side_faces() const { return side_; }
  // The faces an electron can cross (serie 2), with the axis of their normal
  // (0 to 2 for x to z) and their plane, in face order.
  struct Crossable {
    int32_t face, axis;
    double pla;
  };
  const std::vector<Crossable>& crossable_faces() const { return crossable_; }
  // Whether a move from ant to now crosses, reaches or leaves the plane of
  // any crossable face (a move along a plane does none of these). Most moves
  // cross none, and this asks without a branch per plane.
  bool may_cross(const double (&now)[3], const double (&ant)[3]) const {
    bool any = false;
    for (int32_t a = 0; a < 3; ++a) {
      const double lo = std::min(now[a], ant[a]), hi = std::max(now[a], ant[a]);
      for (const double p : crossable_planes_[a]) any |= (lo <= p) & (p <= hi) & (lo < hi);
    }
    return any;
  }

  // Whether the count slots listed from `list` on are distinct (slots outside
  // the cache count as distinct: they use no entry).
  bool distinct_slots(const int32_t* list, int32_t count);

 private:
  std::vector<uint32_t> seen_;
  uint32_t stamp_ = 0;
  bool on_ = false;
  int32_t nvol_ = -1, nslots_ = -1, nfaces_ = 0;
  double coefs_[6] = {};
  std::vector<pv_rec> faces_;
  std::vector<int32_t> side_;
  std::vector<Crossable> crossable_;
  std::vector<double> crossable_planes_[3];  // their distinct planes per axis
  FaceGeometry geom_;
  std::vector<Worker> workers_;
  std::vector<Key> keys_;
  FArray<double, 1> phi_;
};

// The one cache of the run; every thread of a step reads its own entries.
inline FluxCache& cache() {
  static FluxCache c;
  return c;
}

// ---------------------------------------------------------------------------
// Laplace term (laplace_tables.cpp).

// The displacement current of the Laplace potential for the present time
// step, added to corrent of the first nvol volumes' faces when a contact's
// value changed in this Poisson step (or at the run's start, for a contact
// driven by a sine); re-solves charge set -1 and moves the reference on.
void laplace_currents(int32_t nvol);

}  // namespace kestran::corrents_detail
