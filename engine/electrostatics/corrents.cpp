// Face currents of the current box by the direct method: the displacement
// current of the Laplace potential, the displacement current of every
// electron's field (the flux of a point charge through a rectangle in closed
// form, with the image charges of two planar dielectric interfaces) and the
// conduction current of the electrons that cross a face.
#include "electrostatics/corrents.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRAN_CORNERS_X86 1
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <tuple>
#include <thread>
#include <utility>
#include <vector>

#include "common/alloc_check.hpp"
#include "common/arctan.hpp"
#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "common/parallel.hpp"
#include "electrostatics/contactes.hpp"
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

// The index (0 to 2) of the coordinate local takes as the normal for eix.
inline int32_t axis_of(int32_t eix) { return eix == 1 ? 0 : (eix == 2 ? 1 : 2); }

// Corners per vector of the widest arctangent path: the corner pass is laid
// out in whole vectors of it.
constexpr size_t kCornerWidth = 4;

// Face fluxes (electrons x faces) of a step that make a thread worth waking
// when the thread count is not chosen. With every flux evaluated each step
// (kestran_device_bench, the GaAs diode with an 8x cross-section, about
// 30,000 fluxes a step at 15 ns each) 2 threads took 0.70x the one-thread
// CPU; since an electron's fluxes are evaluated once per chain of steps
// (about 7x less work a step), 2 threads on that device took 1.3-1.6x the
// CPU and saved no wall time, so a thread now needs some 100,000 fluxes. The
// figures come from a shared 8-core machine and are rough.
constexpr int64_t kFaceFluxesPerThread = 100000;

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

double term(const pv_rec& f, double x, double y, double z, int32_t m, double r_pow) {
  if (m == 0) return combine(f.serie, 0, r_pow, fluxbis(f, x, y, z), 0, 0, 0, 0);
  double F[5] = {};
  for (int32_t k = 1; k <= 4; ++k)
    if (uses_image(f.serie, k)) F[k] = fluxbis(f, x, image_y(k, m, y), z);
  return combine(f.serie, m, r_pow, 0, F[1], F[2], F[3], F[4]);
}

// A quarter of the gap from |a| to the next double up: the series' stop
// threshold (nextafter without the library call).
inline double quarter_ulp(double a) {
  const uint64_t bits = std::bit_cast<uint64_t>(a);
  const uint64_t e = bits >> 52;
  if (e >= 2046) return (std::nextafter(a, std::numeric_limits<double>::infinity()) - a) * 0.25;
  const double ulp = e <= 52 ? std::bit_cast<double>(uint64_t{1} << (e == 0 ? 0 : e - 1))
                             : std::bit_cast<double>((e - 52) << 52);
  return ulp * 0.25;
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
//
// Between two Poisson steps only the contact values move the charge set -1
// potential, so its change dV has no charge between the contacts, and the
// displacement current through a face is the change of the flux of
// eps grad(dV) through the face rectangle. On the mesh that flux is a fixed
// linear form in dV at the nodes beside the face plane, kept per face in a
// table built once per run:
//
// - A link carries the flux of the Poisson matrix: the four cells around it,
//   each with its permittivity and a quarter of its cross-section, over the
//   link's length.
// - Each node gives the volume a weight: the part of its control volume
//   inside the volume, each cell's eighth counted with the cell's
//   permittivity (0 at a held node, below). Every link counts with the
//   difference of the weights at its ends, so the six faces of a volume add
//   up to the node balances of the Poisson equation times the weights: zero
//   for a volume whose nodes are solved ones (Kirchhoff's law). A face lies
//   on a node plane: it takes each link that leaves the volume across it
//   times the weight of the node inside, and each link inside that ends on
//   it times the link's own share (the permittivity times area of its
//   quarter-cells within the face rectangle, over the link's) less the
//   node's weight. That interpolates the links on both sides to the plane,
//   and on the rectangle's edges splits a link between the faces that share
//   it as its quarter-cells carry its flux: by area alone, a face beside a
//   permittivity step would take a share of the other material's flux. What
//   the weights leave of a link on an edge (where the cells beside the
//   volume change along it, or at a held node) goes to the faces it lies on.
// - A node whose value a contact holds (a contact node, or any node of a
//   contact's box) carries the contact's surface charge, so it belongs to the
//   contact alone: another volume takes the link on its own side in full
//   there, and that node's links along the face plane; a contact takes every
//   link that leaves its box.
// - A node of the mesh's outer layer that no contact holds lies beyond a
//   zero-field wall and is not solved: it mirrors its inner neighbour. The
//   Poisson matrix leaves the wall cell's outer half out; with the mirror it
//   carries the field of the inner half, so a wall's faces span the whole
//   wall, and a wall keeps Kirchhoff's law where the field along it does not
//   change across the wall.

struct NodeBox {
  int32_t lo[3], hi[3];
};

template <class F>
void each_node(const NodeBox& b, F&& fn) {
  for (int32_t i = b.lo[0]; i <= b.hi[0]; ++i)
    for (int32_t j = b.lo[1]; j <= b.hi[1]; ++j)
      for (int32_t k = b.lo[2]; k <= b.hi[2]; ++k) fn(i, j, k);
}

// The transverse axes of a face normal to axis a (0 x, 1 y, 2 z), in the face records' order.
inline int32_t axis1(int32_t a) { return a == 0 ? 1 : 0; }
inline int32_t axis2(int32_t a) { return a == 2 ? 1 : 2; }

// The mesh as the Laplace tables see it: cells 0..nmax, nodes 0..nmax + 1 per axis.
class LaplaceMesh {
 public:
  enum Kind { kSolved, kHeld, kMirror };

  LaplaceMesh() : malla_(definicionsdeldispositiu1.malla) {
    n_[0] = varpoisson.nxmax, n_[1] = varpoisson.nymax, n_[2] = varpoisson.nzmax;
  }

  // Whether the cell records hold every node of the mesh (their class) and every cell.
  bool usable() const {
    if (!malla_.allocated()) return false;
    for (int32_t a = 0; a < 3; ++a)
      if (n_[a] < 0 || malla_.lbound(a + 1) > 0 || malla_.ubound(a + 1) < n_[a] + 1) return false;
    return true;
  }
  int32_t last_cell(int32_t a) const { return n_[a]; }
  bool is_node(const int32_t m[3]) const {
    return m[0] >= 0 && m[1] >= 0 && m[2] >= 0 && m[0] <= n_[0] + 1 && m[1] <= n_[1] + 1 && m[2] <= n_[2] + 1;
  }
  const malla_rec& cell(const int32_t c[3]) const { return malla_(c[0], c[1], c[2]); }
  bool is_cell(const int32_t c[3]) const {
    return c[0] >= 0 && c[1] >= 0 && c[2] >= 0 && c[0] <= n_[0] && c[1] <= n_[1] && c[2] <= n_[2];
  }
  // Whether cell c lies in lo..hi along every axis but `free` (-1: none).
  static bool inside(const int32_t c[3], const int32_t lo[3], const int32_t hi[3], int32_t free) {
    for (int32_t a = 0; a < 3; ++a)
      if (a != free && (c[a] < lo[a] || c[a] > hi[a])) return false;
    return true;
  }

  // Size along axis a of the cell layer c (the mesh is rectilinear).
  double size(int32_t a, int32_t c) const {
    return a == 0 ? malla_(c, 0, 0).mida_x : (a == 1 ? malla_(0, c, 0).mida_y : malla_(0, 0, c).mida_z);
  }

  // Share of node m's control volume (the eighths of its up to eight cells)
  // in the cells lo..hi, each eighth weighted by its cell's permittivity.
  // With one permittivity it is the product of the shares along the three axes.
  double eps_share(const int32_t m[3], const int32_t lo[3], const int32_t hi[3]) const {
    double in = 0, all = 0;
    int32_t c[3];
    for (c[0] = m[0] - 1; c[0] <= m[0]; ++c[0])
      for (c[1] = m[1] - 1; c[1] <= m[1]; ++c[1])
        for (c[2] = m[2] - 1; c[2] <= m[2]; ++c[2]) {
          if (!is_cell(c)) continue;
          const malla_rec& r = cell(c);
          const double w = r.eps_r * r.mida_x * r.mida_y * r.mida_z;
          all += w;
          if (inside(c, lo, hi, -1)) in += w;
        }
    return all > 0 ? in / all : 0;
  }

  // Share of the flux of the link from m along axis a that the quarter-cells
  // in the transverse range of lo..hi carry: their permittivity times area
  // over the link's. With one permittivity it is the product of the shares
  // along the two transverse axes.
  double link_share(int32_t a, const int32_t m[3], const int32_t lo[3], const int32_t hi[3]) const {
    const int32_t b = axis1(a), d = axis2(a);
    double in = 0, all = 0;
    int32_t c[3];
    c[a] = m[a];
    for (c[b] = m[b] - 1; c[b] <= m[b]; ++c[b])
      for (c[d] = m[d] - 1; c[d] <= m[d]; ++c[d]) {
        if (!is_cell(c)) continue;
        const malla_rec& r = cell(c);
        const double sz[3] = {r.mida_x, r.mida_y, r.mida_z};
        const double w = r.eps_r * sz[b] * sz[d];
        all += w;
        if (inside(c, lo, hi, a)) in += w;
      }
    return all > 0 ? in / all : 0;
  }

  // Flux coefficient eps_r A / L of the link from m along axis a to the next
  // node plane: the four cells around the link that exist, a quarter of each
  // cell's cross-section. 0 where there is no such link.
  double link(int32_t a, const int32_t m[3]) const {
    if (m[a] < 0 || m[a] > n_[a]) return 0;
    const int32_t b = axis1(a), d = axis2(a);
    double g = 0;
    int32_t c[3];
    c[a] = m[a];
    for (c[b] = m[b] - 1; c[b] <= m[b]; ++c[b])
      for (c[d] = m[d] - 1; c[d] <= m[d]; ++c[d]) {
        if (c[b] < 0 || c[b] > n_[b] || c[d] < 0 || c[d] > n_[d]) continue;
        const malla_rec& r = cell(c);
        const double sz[3] = {r.mida_x, r.mida_y, r.mida_z};
        g += r.eps_r * sz[b] * sz[d] / (4 * sz[a]);
      }
    return g;
  }

  Kind kind(const int32_t m[3]) const {
    const int32_t t = cell(m).tipus_node;
    if (t == 1 || t == 2) return kSolved;
    int32_t c[3];
    for (c[0] = m[0] - 1; c[0] <= m[0]; ++c[0])
      for (c[1] = m[1] - 1; c[1] <= m[1]; ++c[1])
        for (c[2] = m[2] - 1; c[2] <= m[2]; ++c[2])
          if (c[0] >= 0 && c[1] >= 0 && c[2] >= 0 && c[0] <= n_[0] && c[1] <= n_[1] && c[2] <= n_[2] &&
              cell(c).tipus_malla == 3)
            return kHeld;
    for (int32_t a = 0; a < 3; ++a)
      if (m[a] == 0 || m[a] == n_[a] + 1) return kMirror;
    // An unsolved node inside the mesh is held at its value by the Poisson matrix.
    return kHeld;
  }

  // The node whose potential node m takes: itself, or for a mirror node its
  // neighbour inside the wall.
  void value_node(const int32_t m[3], int32_t v[3]) const {
    const bool mirror = kind(m) == kMirror;
    for (int32_t a = 0; a < 3; ++a) v[a] = mirror && n_[a] >= 1 ? std::clamp(m[a], 1, n_[a]) : m[a];
  }

  int64_t flat(const int32_t m[3]) const {
    return (int64_t{m[0]} * (n_[1] + 2) + m[1]) * (n_[2] + 2) + m[2];
  }
  void unflat(int64_t q, int32_t m[3]) const {
    m[2] = int32_t(q % (n_[2] + 2));
    q /= n_[2] + 2;
    m[1] = int32_t(q % (n_[1] + 2));
    m[0] = int32_t(q / (n_[1] + 2));
  }

 private:
  const FArray<malla_rec, 3>& malla_;
  int32_t n_[3];
};

// One term of a face's outward flux: coefficient [m] times the change of the potential at node (i, j, k).
struct LaplaceTerm {
  int32_t i, j, k;
  double c;
};

class LaplaceTables {
 public:
  // Builds the tables for the present mesh and current box, unless they were
  // built for them already (always when forced).
  void prepare(bool force) {
    if (!force && built_for_now()) return;
    key_ = key();
    build();
  }

  // Outward flux of eps_r grad(dV) through face q = (v - 1) * 6 + (f - 1), dV
  // = volt(-1) - voltanterior [V m].
  double flux(size_t q) const {
    if (q + 1 >= first_.size()) return 0;
    const auto& V = xarxa1.volt;
    const auto& VA = xarxa1.voltanterior;
    double s = 0;
    for (size_t t = first_[q]; t < first_[q + 1]; ++t) {
      const LaplaceTerm& e = terms_[t];
      s += e.c * (V(-1, e.i, e.j, e.k) - VA(e.i, e.j, e.k));
    }
    return s;
  }

  // The nodes whose reference the shift keeps: the current box and every node a table reads.
  const NodeBox& nodes() const { return nodes_; }

 private:
  // What the tables depend on: the mesh, the current box and the faces' axes and planes.
  struct Key {
    int32_t n[3] = {-1, -1, -1};
    const void* malla = nullptr;
    std::vector<int32_t> faces;
  };

  static int32_t volumes() {
    const auto& pv = definicionsdeldispositiu2.pv;
    return pv.allocated() ? std::min<int32_t>(omega.omega_nvol, int32_t(pv.ubound(2))) : 0;
  }

  static const void* malla_data() {
    const auto& malla = definicionsdeldispositiu1.malla;
    return malla.allocated() ? static_cast<const void*>(&malla(malla.lbound(1), malla.lbound(2), malla.lbound(3)))
                             : nullptr;
  }

  // Calls fn on every integer of the key after the mesh sizes, in order.
  template <class F>
  static void each_key_value(F&& fn) {
    const auto& o = omega;
    for (int32_t x : {o.omega_ix1, o.omega_ix2, o.omega_iy1, o.omega_iy2, o.omega_iz1, o.omega_iz2}) fn(x);
    const auto& pv = definicionsdeldispositiu2.pv;
    for (int32_t v = 1; v <= volumes(); ++v)
      for (int32_t f = 1; f <= 6; ++f) {
        fn(pv(f, v).eix);
        fn(pv(f, v).ipla);
      }
  }

  static Key key() {
    Key k;
    k.n[0] = varpoisson.nxmax, k.n[1] = varpoisson.nymax, k.n[2] = varpoisson.nzmax;
    k.malla = malla_data();
    each_key_value([&](int32_t x) { k.faces.push_back(x); });
    return k;
  }

  // Whether the tables were built for the present state (no allocation: this runs at every time step).
  bool built_for_now() const {
    if (key_.n[0] != varpoisson.nxmax || key_.n[1] != varpoisson.nymax || key_.n[2] != varpoisson.nzmax ||
        key_.malla != malla_data())
      return false;
    size_t q = 0;
    bool same = true;
    each_key_value([&](int32_t x) {
      same = same && q < key_.faces.size() && key_.faces[q] == x;
      ++q;
    });
    return same && q == key_.faces.size();
  }

  void build();

  Key key_;
  std::vector<LaplaceTerm> terms_;
  std::vector<size_t> first_;
  NodeBox nodes_{{0, 0, 0}, {-1, -1, -1}};
};

void LaplaceTables::build() {
  terms_.clear();
  first_.assign(1, 0);
  const auto& o = omega;
  NodeBox box{{o.omega_ix1, o.omega_iy1, o.omega_iz1}, {o.omega_ix2, o.omega_iy2, o.omega_iz2}};
  const LaplaceMesh mesh;
  const auto& pv = definicionsdeldispositiu2.pv;
  const int32_t nvol = volumes();
  const bool usable = mesh.usable();

  std::vector<std::pair<int64_t, double>> acc[6];
  for (int32_t v = 1; v <= nvol; ++v) {
    for (auto& a : acc) a.clear();
    // The volume's cells, from its six faces: lo from faces 4-6, hi from faces 1-3.
    int32_t lo[3], hi[3];
    bool ok = usable;
    for (int32_t a = 0; a < 3 && ok; ++a) {
      const pv_rec &up = pv(a + 1, v), &down = pv(a + 4, v);
      lo[a] = down.ipla, hi[a] = up.ipla;
      ok = up.eix == a + 1 && down.eix == a + 1 && lo[a] >= 0 && lo[a] <= hi[a] && hi[a] <= mesh.last_cell(a);
    }
    if (ok) {
      const bool contact = mesh.cell(lo).tipus_malla == 3;
      // Adds weight x the flux of the link from node `from` to its neighbour `to` (along axis a) to face f.
      auto flow = [&](int32_t f, int32_t a, double weight, const int32_t from[3], const int32_t to[3]) {
        if (weight == 0 || !mesh.is_node(from) || !mesh.is_node(to)) return;
        const int32_t* low = from[a] < to[a] ? from : to;
        const double g = weight * mesh.link(a, low);
        if (g == 0) return;
        int32_t vf[3], vt[3];
        mesh.value_node(from, vf);
        mesh.value_node(to, vt);
        acc[f - 1].emplace_back(mesh.flat(vf), g);
        acc[f - 1].emplace_back(mesh.flat(vt), -g);
      };
      if (contact) {
        // A contact holds every node of its box: it takes in full every link that leaves the box.
        for (int32_t f = 1; f <= 6; ++f) {
          const int32_t a = (f - 1) % 3, b = axis1(a), d = axis2(a);
          const int32_t s = f <= 3 ? 1 : -1;
          int32_t m[3];
          m[a] = f <= 3 ? hi[a] + 1 : lo[a];
          for (m[b] = lo[b]; m[b] <= hi[b] + 1; ++m[b])
            for (m[d] = lo[d]; m[d] <= hi[d] + 1; ++m[d]) {
              int32_t out[3] = {m[0], m[1], m[2]};
              out[a] += s;
              flow(f, a, 1.0, m, out);
            }
        }
      } else {
        // Node weights: a held node's flux is the contact's; a solved or
        // mirror node's part inside the volume is its share of the
        // permittivity over its control volume.
        auto weight = [&](const int32_t m[3]) {
          return mesh.kind(m) == LaplaceMesh::kHeld ? 0.0 : mesh.eps_share(m, lo, hi);
        };
        auto on_plane = [&](int32_t a, int32_t t) { return t == lo[a] || t == hi[a] + 1; };
        auto face_at = [&](int32_t a, int32_t t) { return t == lo[a] ? a + 4 : a + 1; };
        for (int32_t a = 0; a < 3; ++a) {
          const int32_t b = axis1(a), d = axis2(a);
          int32_t m1[3], m2[3];
          for (m1[b] = lo[b]; m1[b] <= hi[b] + 1; ++m1[b])
            for (m1[d] = lo[d]; m1[d] <= hi[d] + 1; ++m1[d]) {
              const bool edge_b = on_plane(b, m1[b]), edge_d = on_plane(d, m1[d]);
              const int32_t nf = int32_t(edge_b) + int32_t(edge_d);
              for (m1[a] = lo[a] - 1; m1[a] <= hi[a] + 1; ++m1[a]) {
                if (nf == 0 && m1[a] > lo[a] && m1[a] < hi[a]) continue;
                m2[a] = m1[a] + 1, m2[b] = m1[b], m2[d] = m1[d];
                // The links that leave the volume across a face normal to a.
                if (m1[a] == lo[a] - 1) {
                  flow(a + 4, a, weight(m2), m2, m1);
                  continue;
                }
                if (m2[a] == hi[a] + 2) {
                  flow(a + 1, a, weight(m1), m1, m2);
                  continue;
                }
                // A link inside that ends on a face plane: the face takes the
                // link's own share less the node's weight (the rest of the
                // node's weight is the link outside), the faces the link lies
                // on what the weights of its ends leave.
                const double t = mesh.link_share(a, m1, lo, hi);
                const double w1 = weight(m1), w2 = weight(m2);
                if (m1[a] == lo[a]) flow(a + 4, a, t - w1, m2, m1);
                if (m2[a] == hi[a] + 1) flow(a + 1, a, t - w2, m1, m2);
                if (nf == 0) continue;
                const double rest = ((m1[a] == lo[a] ? t : w1) - (m2[a] == hi[a] + 1 ? t : w2)) / nf;
                if (rest == 0) continue;
                if (edge_b) flow(face_at(b, m1[b]), a, rest, m1, m2);
                if (edge_d) flow(face_at(d, m1[d]), a, rest, m1, m2);
              }
            }
        }
      }
    }
    for (auto& a : acc) {
      std::sort(a.begin(), a.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      for (size_t t = 0; t < a.size();) {
        double c = 0;
        const int64_t q = a[t].first;
        for (; t < a.size() && a[t].first == q; ++t) c += a[t].second;
        if (c == 0) continue;
        int32_t n[3];
        mesh.unflat(q, n);
        terms_.push_back({n[0], n[1], n[2], c});
        for (int32_t e = 0; e < 3; ++e) {
          box.lo[e] = std::min(box.lo[e], n[e]);
          box.hi[e] = std::max(box.hi[e], n[e]);
        }
      }
      first_.push_back(terms_.size());
    }
  }
  const auto& x1 = xarxa1;
  for (int32_t a = 0; a < 3; ++a) {
    for (const DArray3* r : {&x1.voltanterior, &x1.voltanterior2})
      if (r->allocated()) {
        box.lo[a] = std::max<int32_t>(box.lo[a], int32_t(r->lbound(a + 1)));
        box.hi[a] = std::min<int32_t>(box.hi[a], int32_t(r->ubound(a + 1)));
      }
    if (x1.volt.allocated()) {
      box.lo[a] = std::max<int32_t>(box.lo[a], int32_t(x1.volt.lbound(a + 2)));
      box.hi[a] = std::min<int32_t>(box.hi[a], int32_t(x1.volt.ubound(a + 2)));
    }
  }
  nodes_ = box;
}

LaplaceTables& laplace_tables() {
  static LaplaceTables t;
  return t;
}

// Whether the reference differs from the set-up's potential (a contact's
// change at t = 0) until the first time step has counted it.
bool& change_at_start() {
  static bool pending = false;
  return pending;
}

// ---------------------------------------------------------------------------
// Fluxes of a point through every face at once.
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

  // Renumbers corners and sign factors plane by plane.
  void group_by_plane() {
    auto regroup = [&](std::vector<int32_t>& plane, std::vector<int32_t>& first, std::vector<double>* a,
                       std::vector<double>& b) {
      std::vector<int32_t> order(plane.size()), renum(plane.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = int32_t(i);
      std::stable_sort(order.begin(), order.end(),
                       [&](int32_t x, int32_t y) { return plane[size_t(x)] < plane[size_t(y)]; });
      std::vector<int32_t> p2(plane.size());
      std::vector<double> a2(a ? a->size() : 0), b2(b.size());
      for (size_t i = 0; i < order.size(); ++i) {
        const size_t o = size_t(order[i]);
        renum[o] = int32_t(i), p2[i] = plane[o], b2[i] = b[o];
        if (a) a2[i] = (*a)[o];
      }
      plane = p2, b = b2;
      if (a) *a = a2;
      first.assign(planes.size() + 1, 0);
      for (const int32_t q : plane) ++first[size_t(q) + 1];
      for (size_t q = 1; q < first.size(); ++q) first[q] += first[q - 1];
      return renum;
    };
    const std::vector<int32_t> rc = regroup(corner_plane, corner_first, &corner_a, corner_b);
    const std::vector<int32_t> rs = regroup(sigma_plane, sigma_first, nullptr, sigma_b);
    for (Face& f : faces) {
      f.c11 = rc[size_t(f.c11)], f.c21 = rc[size_t(f.c21)], f.c12 = rc[size_t(f.c12)], f.c22 = rc[size_t(f.c22)];
      f.s1 = rs[size_t(f.s1)], f.s2 = rs[size_t(f.s2)];
    }
  }

  // Lays out the arctangent pass and points the faces at it.
  void lay_out_pass(size_t width) {
    pass_pla.clear(), pass_a.clear(), pass_b.clear();
    pass_first.assign(planes.size(), 0);
    std::vector<int32_t> at(corner_a.size());
    for (int32_t k = 0; k < 3; ++k) {
      pass_axis[k] = int32_t(pass_a.size());
      for (size_t p = 0; p < planes.size(); ++p) {
        if (axis_of(planes[p].eix) != k) continue;
        pass_first[p] = int32_t(pass_a.size());
        for (int32_t c = corner_first[p]; c < corner_first[p + 1]; ++c) {
          at[size_t(c)] = int32_t(pass_a.size());
          pass_pla.push_back(planes[p].pla);
          pass_a.push_back(corner_a[size_t(c)]), pass_b.push_back(corner_b[size_t(c)]);
        }
      }
      while (pass_a.size() % width != 0)
        pass_pla.push_back(pass_pla.back()), pass_a.push_back(pass_a.back()), pass_b.push_back(pass_b.back());
    }
    pass_axis[3] = int32_t(pass_a.size());
    for (Face& f : faces)
      f.c11 = at[size_t(f.c11)], f.c21 = at[size_t(f.c21)], f.c12 = at[size_t(f.c12)], f.c22 = at[size_t(f.c22)];
  }

  void build(const FArray<pv_rec, 2>& pv, int32_t nvol) {
    faces.clear(), planes.clear();
    corner_plane.clear(), sigma_plane.clear(), corner_a.clear(), corner_b.clear(), sigma_b.clear();
    auto index = [](auto& keys, const auto& key) {
      const auto it = std::find(keys.begin(), keys.end(), key);
      if (it != keys.end()) return int32_t(it - keys.begin());
      keys.push_back(key);
      return int32_t(keys.size() - 1);
    };
    std::vector<std::pair<int32_t, uint64_t>> plane_keys;
    std::vector<std::tuple<int32_t, uint64_t, uint64_t>> corner_keys;
    std::vector<std::pair<int32_t, uint64_t>> sigma_keys;
    auto bits = [](double d) { return std::bit_cast<uint64_t>(d); };
    auto corner = [&](int32_t p, double a, double b) {
      const int32_t c = index(corner_keys, std::tuple{p, bits(a), bits(b)});
      if (c == int32_t(corner_a.size())) corner_plane.push_back(p), corner_a.push_back(a), corner_b.push_back(b);
      return c;
    };
    auto sigma = [&](int32_t p, double b) {
      const int32_t c = index(sigma_keys, std::pair{p, bits(b)});
      if (c == int32_t(sigma_b.size())) sigma_plane.push_back(p), sigma_b.push_back(b);
      return c;
    };
    for (int32_t v = 1; v <= nvol; ++v)
      for (int32_t f = 1; f <= 6; ++f) {
        const pv_rec& r = pv(f, v);
        const int32_t p = index(plane_keys, std::pair{r.eix, bits(r.pla)});
        if (p == int32_t(planes.size())) planes.push_back({r.eix, r.pla});
        faces.push_back({corner(p, r.lim1_ini, r.lim2_ini), corner(p, r.lim1_fi, r.lim2_ini),
                         corner(p, r.lim1_ini, r.lim2_fi), corner(p, r.lim1_fi, r.lim2_fi), sigma(p, r.lim2_ini),
                         sigma(p, r.lim2_fi), r.serie, double(r.signe),
                         r.serie == 1 ? kFluxK * omega.coef_imatge1
                                      : (r.serie == 3 ? kFluxK * omega.coef_imatge4 : kFluxK)});
      }
    group_by_plane();
    lay_out_pass(kCornerWidth);
    const double r = omega.coef_imatge2 * omega.coef_imatge3;
    may_stop = std::fabs(r) <= 1.0;
    double pw = 1.0;
    for (int32_t m = 1; m <= kOrdreMax; ++m) {
      r_pow[m] = pw;
      for (int32_t serie = 1; serie <= 3; ++serie) {
        pv_rec f;
        f.serie = serie;
        stop[serie][m] = order_bound(f) * std::fabs(pw);
      }
      pw *= r;
    }
    // With no order beyond the first to add, the series is the direct term.
    images = false;
    for (const Face& f : faces) images = images || !may_stop || stop[f.serie == 1 ? 1 : (f.serie == 3 ? 3 : 2)][1] != 0;
  }
};

// Per-thread scratch of the evaluation of one point.
class FaceFluxes {
 public:
  // Fluxes of the point (x, y, z) through every face of g, as flux_punt gives them.
  void eval(const FaceGeometry& g, double x, double y, double z, double* out) {
    const size_t ns = g.sigma_b.size(), nf = g.faces.size();
    if (S_.size() < ns) S_.resize(ns);
    corners(g, x, y, z);
    // The direct term, K c F (combine's order 0 with its factor folded).
    for (size_t q = 0; q < nf; ++q) {
      const FaceGeometry::Face& f = g.faces[q];
      double acc = 0;
      acc += f.k0 * fluxbis(f);
      out[q] = acc;
    }
    if (!g.images) return;
    // The images: every face goes on until its own stop, as flux_punt does.
    active_.clear();
    for (size_t q = 0; q < nf; ++q) active_.push_back(int32_t(q));
    for (int32_t m = 1; m <= kOrdreMax && !active_.empty(); ++m) {
      if (g.may_stop) {
        size_t keep = 0;
        for (const int32_t q : active_) {
          const double b = g.stop[g.faces[size_t(q)].serie == 1 ? 1 : (g.faces[size_t(q)].serie == 3 ? 3 : 2)][m];
          if (!(b == 0 || b < quarter_ulp(std::fabs(out[q])))) active_[keep++] = q;
        }
        active_.resize(keep);
      }
      double F[5][64];
      for (size_t first = 0; first < active_.size(); first += 64) {
        const size_t count = std::min<size_t>(64, active_.size() - first);
        for (int32_t k = 1; k <= 4; ++k) {
          bool needed = false;
          for (size_t i = 0; i < count; ++i)
            needed = needed || uses_image(g.faces[size_t(active_[first + i])].serie, k);
          if (!needed) continue;
          corners(g, x, image_y(k, m, y), z);
          for (size_t i = 0; i < count; ++i) F[k][i] = fluxbis(g.faces[size_t(active_[first + i])]);
        }
        for (size_t i = 0; i < count; ++i) {
          const int32_t q = active_[first + i];
          const int32_t serie = g.faces[size_t(q)].serie;
          auto at = [&](int32_t k) { return uses_image(serie, k) ? F[k][i] : 0.0; };
          out[q] += combine(serie, m, g.r_pow[m], 0, at(1), at(2), at(3), at(4));
        }
      }
    }
  }

 private:
  // The corner terms and sign factors of every corner of g for the point,
  // with fluxbis's arithmetic. The corners of all planes of one normal axis
  // go through the arctangent in one pass, the point's coordinates being the
  // same for all of them, so that the vector loop has no tail per plane.
  void corners(const FaceGeometry& g, double x, double y, double z) {
    if (T_.size() < g.pass_a.size()) T_.resize(g.pass_a.size());
    double n[3], u[3], w[3];
    for (int32_t k = 0; k < 3; ++k) local(k + 1, x, y, z, n[k], u[k], w[k]);
    bool in_plane = false;
    for (size_t p = 0; p < g.planes.size(); ++p) {
      const int32_t k = axis_of(g.planes[p].eix);
      const double d = g.planes[p].pla - n[k];
      in_plane = in_plane || d == 0;
      for (size_t s = size_t(g.sigma_first[p]); s < size_t(g.sigma_first[p + 1]); ++s) {
        S_[s] = sign_product(d, g.sigma_b[s] - w[k]);
      }
    }
    const ArctanPath path = arctan_path();
    for (int32_t k = 0; k < 3; ++k) {
      const size_t c0 = size_t(g.pass_axis[k]), c1 = size_t(g.pass_axis[k + 1]);
      corner_terms(path, n[k], u[k], w[k], g.pass_pla.data() + c0, g.pass_a.data() + c0, g.pass_b.data() + c0,
                   T_.data() + c0, c1 - c0);
    }
    // A point in a plane (d = 0) has no corner terms there: they are 0.
    if (in_plane)
      for (size_t p = 0; p < g.planes.size(); ++p)
        if (g.planes[p].pla - n[axis_of(g.planes[p].eix)] == 0) {
          const ptrdiff_t c0 = g.pass_first[p], c1 = c0 + (g.corner_first[p + 1] - g.corner_first[p]);
          std::fill(T_.begin() + c0, T_.begin() + c1, 0.0);
        }
  }

  // The corner terms atan(A |B| / (R |d|)), d = pla - n, A = a - u, B = b - w,
  // R = sqrt(d^2 + A^2 + B^2), of m corners, four or two at a time where the
  // processor has the instructions: each lane does the scalar arithmetic, in
  // its order, so the bits are the same.
  static void corner_terms(ArctanPath path, double n, double u, double w, const double* pla, const double* a,
                           const double* b, double* T, size_t m) {
    size_t c = 0;
#if defined(KESTRAN_CORNERS_X86)
    if (path == ArctanPath::kAvx2) c = corner_terms_avx2(n, u, w, pla, a, b, T, m);
#endif
#if defined(__SSE2__)
    if (path != ArctanPath::kScalar) c += corner_terms_sse2(n, u, w, pla + c, a + c, b + c, T + c, m - c);
#endif
    for (; c < m; ++c) {
      const double d = pla[c] - n, A = a[c] - u, B = b[c] - w;
      const double R = std::sqrt(d * d + A * A + B * B);
      arctan_lanes(A * std::fabs(B), R * std::fabs(d), T[c]);
    }
  }

#if defined(KESTRAN_CORNERS_X86)
  // Whole groups of four; returns how many corners it did.
  __attribute__((target("avx2"))) static size_t corner_terms_avx2(double n, double u, double w, const double* pla,
                                                                  const double* a, const double* b, double* T,
                                                                  size_t m) {
    const __m256d vn = _mm256_set1_pd(n), vu = _mm256_set1_pd(u), vw = _mm256_set1_pd(w),
                  sign = _mm256_set1_pd(-0.0);
    size_t c = 0;
    for (; c + 4 <= m; c += 4) {
      const __m256d d = _mm256_sub_pd(_mm256_loadu_pd(pla + c), vn), A = _mm256_sub_pd(_mm256_loadu_pd(a + c), vu),
                    B = _mm256_sub_pd(_mm256_loadu_pd(b + c), vw);
      const __m256d R =
          _mm256_sqrt_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d, d), _mm256_mul_pd(A, A)), _mm256_mul_pd(B, B)));
      __m256d t;
      arctan_lanes(_mm256_mul_pd(A, _mm256_andnot_pd(sign, B)), _mm256_mul_pd(R, _mm256_andnot_pd(sign, d)), t);
      _mm256_storeu_pd(T + c, t);
    }
    return c;
  }
#endif

#if defined(__SSE2__)
  // Whole pairs; returns how many corners it did.
  static size_t corner_terms_sse2(double n, double u, double w, const double* pla, const double* a, const double* b,
                                  double* T, size_t m) {
    const __m128d vn = _mm_set1_pd(n), vu = _mm_set1_pd(u), vw = _mm_set1_pd(w), sign = _mm_set1_pd(-0.0);
    size_t c = 0;
    for (; c + 2 <= m; c += 2) {
      const __m128d d = _mm_sub_pd(_mm_loadu_pd(pla + c), vn), A = _mm_sub_pd(_mm_loadu_pd(a + c), vu),
                    B = _mm_sub_pd(_mm_loadu_pd(b + c), vw);
      const __m128d R = _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(d, d), _mm_mul_pd(A, A)), _mm_mul_pd(B, B)));
      __m128d t;
      arctan_lanes(_mm_mul_pd(A, _mm_andnot_pd(sign, B)), _mm_mul_pd(R, _mm_andnot_pd(sign, d)), t);
      _mm_storeu_pd(T + c, t);
    }
    return c;
  }
#endif

  double fluxbis(const FaceGeometry::Face& f) const {
    return f.signe * (-(T_[size_t(f.c22)] - T_[size_t(f.c12)]) * S_[size_t(f.s2)] +
                      (T_[size_t(f.c21)] - T_[size_t(f.c11)]) * S_[size_t(f.s1)]);
  }

  std::vector<double> T_, S_;
  std::vector<int32_t> active_;
};

// ---------------------------------------------------------------------------
// Per-particle flux cache. A particle's positions change only when it moves
// (at a Poisson step) or is created, so the fluxes of its present and start
// positions are kept per slot and keyed on the exact bits of the position; the
// start position of a step is the present one of the step before. Any change
// of the box's geometry or image coefficients empties the cache. Threads work
// on distinct slots, each with its own evaluator and scratch.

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
  bool matches(int32_t nslots, int32_t nvol) const {
    const auto& pv = definicionsdeldispositiu2.pv;
    const auto& o = omega;
    const double coefs[6] = {o.coef_imatge1, o.coef_imatge2, o.coef_imatge3, o.coef_imatge4, o.y_omega_inf,
                             o.y_omega_sup};
    bool same = nvol == nvol_ && nslots == nslots_ && std::equal(coefs, coefs + 6, coefs_);
    for (int32_t v = 1; same && v <= nvol; ++v)
      for (int32_t f = 1; same && f <= 6; ++f) same = same_face(pv(f, v), faces_[size_t(v - 1) * 6 + size_t(f - 1)]);
    return same;
  }
  bool on() const { return on_; }
  // Threads that have an evaluator and scratch of their own.
  int32_t workers() const { return int32_t(workers_.size()); }

  // Sizes the cache for the run's slots, faces and threads and drops it when
  // the geometry has changed since the last call.
  void prepare(int32_t nslots, int32_t nvol, int32_t threads) {
    const auto& pv = definicionsdeldispositiu2.pv;
    const auto& o = omega;
    const double coefs[6] = {o.coef_imatge1, o.coef_imatge2, o.coef_imatge3, o.coef_imatge4, o.y_omega_inf,
                             o.y_omega_sup};
    if (int32_t(workers_.size()) < threads) workers_.resize(size_t(threads));
    if (!matches(nslots, nvol)) {
      nvol_ = nvol;
      nslots_ = nslots;
      nfaces_ = 6 * nvol;
      std::copy(coefs, coefs + 6, coefs_);
      faces_.assign(size_t(nfaces_), pv_rec{});
      for (int32_t v = 1; v <= nvol; ++v)
        for (int32_t f = 1; f <= 6; ++f) faces_[size_t(v - 1) * 6 + size_t(f - 1)] = pv(f, v);
      geom_.build(pv, nvol);
      side_.clear(), crossable_.clear();
      for (size_t q = 0; q < faces_.size(); ++q) {
        const pv_rec& r = faces_[q];
        if (r.eix == 2 && (r.serie == 2 || (r.serie == 1 && r.signe == 1) || (r.serie == 3 && r.signe == -1)))
          side_.push_back(int32_t(q));
        if (r.serie == 2) crossable_.push_back({int32_t(q), axis_of(r.eix), r.pla});
      }
      for (auto& p : crossable_planes_) p.clear();
      for (const Crossable& k : crossable_) {
        auto& p = crossable_planes_[k.axis];
        if (std::find(p.begin(), p.end(), k.pla) == p.end()) p.push_back(k.pla);
      }
      // A cache beyond 128 MB is not worth its memory: every flux is then computed afresh.
      const double doubles = double(nslots) * 2.0 * double(nfaces_);
      on_ = nslots > 0 && doubles <= double(1 << 24);
      keys_.assign(on_ ? size_t(nslots) * 2 : 0, Key{});
      // An entry is read only once its key is set, after it was written: the
      // block is taken cleared from the system, so the slots no particle
      // uses never touch memory.
      phi_.deallocate();
      if (on_ && phi_.allocate(0L, long(nslots) * 2 * nfaces_ - 1) != kAllocOk) {
        on_ = false;
        keys_.clear();
      }
    }
    for (Worker& w : workers_)
      if (w.scratch.size() != size_t(2 * nfaces_)) w.scratch.assign(size_t(2 * nfaces_), 0.0);
  }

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
  // Whether a move from ant to now crosses the plane of any crossable face
  // (strictly: a start or end on a plane crosses none). Most moves cross
  // none, and this asks without a branch per plane.
  bool may_cross(const double (&now)[3], const double (&ant)[3]) const {
    bool any = false;
    for (int32_t a = 0; a < 3; ++a) {
      const double lo = std::min(now[a], ant[a]), hi = std::max(now[a], ant[a]);
      for (const double p : crossable_planes_[a]) any |= (lo < p) & (p < hi);
    }
    return any;
  }

  // Whether the count slots listed from `list` on are distinct (slots outside
  // the cache count as distinct: they use no entry).
  bool distinct_slots(const int32_t* list, int32_t count) {
    if (!on_) return true;
    if (seen_.size() != size_t(nslots_)) seen_.assign(size_t(nslots_), 0), stamp_ = 0;
    if (++stamp_ == 0) std::fill(seen_.begin(), seen_.end(), 0), stamp_ = 1;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t s = list[i];
      if (s < 0 || s >= nslots_) continue;
      if (seen_[size_t(s)] == stamp_) return false;
      seen_[size_t(s)] = stamp_;
    }
    return true;
  }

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

FluxCache& cache() {
  static FluxCache c;
  return c;
}

// The displacement part (now - ant) / tau of a particle's face currents, two
// faces at a time where the processor has the instructions (the same bits).
void displacement(const double* now, const double* ant, double tau, double* cp, size_t n) {
  size_t q = 0;
#if defined(__SSE2__)
  const __m128d vt = _mm_set1_pd(tau);
  for (; q + 2 <= n; q += 2)
    _mm_storeu_pd(cp + q, _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(now + q), _mm_loadu_pd(ant + q)), vt));
#endif
  for (; q < n; ++q) cp[q] = (now[q] - ant[q]) / tau;
}

// Whether the straight path from the start to the present position meets the
// face plane inside the face rectangle (edges included).
bool crosses_inside(const pv_rec& f, double s, double u, double w, double s0, double u0, double w0) {
  const double t = (f.pla - s0) / (s - s0);
  const double uc = u0 + t * (u - u0), wc = w0 + t * (w - w0);
  return f.lim1_ini <= uc && uc <= f.lim1_fi && f.lim2_ini <= wc && wc <= f.lim2_fi;
}

// One time step's electron currents: the list and positions as they stood,
// and what the sums need of the box.
struct ParticleStep {
  static constexpr int32_t kBatch = 4096;
  struct Position {
    double now[3], ant[3];
    double moved;  // temps_mogut
    bool valid;    // the slot lies in the bank
  };
  std::vector<int32_t> slots;
  std::vector<Position> pos;
  // The sums this step adds to: each face's corrent (volume-major), then
  // each volume's corrent_total, copied from the face records before the
  // step and back after it. The summing thread writes only these, and the
  // additions are those of one walk over the records.
  std::vector<double> sums;
  int32_t nvol = 0, threads = 1, vol_font = 0, vol_drenador = 0;
  double mid = 0, tp = 0;
  bool sides = false;
  bool unfolded = false;  // sums hold a step not yet copied back
};

ParticleStep& particle_step() {
  static ParticleStep s;
  return s;
}

// ---------------------------------------------------------------------------
// Pending displacement currents. A particle's displacement current over a
// step is (flux(now) - flux(ant)) / tau; over steps in which each start is
// the last step's end (bit for bit), tau and the side of the side total stay
// the same, these add up to (flux(last end) - flux(first start)) / tau. So a
// particle's steps are kept as one open segment, with the conduction terms of
// its crossings, and the fluxes are evaluated only when the chain breaks or
// the sums are read (acaba_corrents): once per record interval for most
// particles instead of once per step. Read after every step, the sums have
// the bits of the step-by-step walk; read less often, they differ from it
// only by the rounding of the terms the walk adds one by one.

// Conduction terms one segment keeps; a step that crosses more faces than
// are left closes the segment first.
constexpr int32_t kSegmentCrossings = 8;

struct Segment {
  double start[3], end[3];
  double tau;
  int32_t side;      // -1 the drain's total, +1 the source's
  int32_t crossings;  // conduction terms kept, or -1: found from start and end
  bool open;
  int32_t face[kSegmentCrossings];
  double cond[kSegmentCrossings];
};

inline bool same_bits(const double (&a)[3], const double (&b)[3]) {
  return std::bit_cast<uint64_t>(a[0]) == std::bit_cast<uint64_t>(b[0]) &&
         std::bit_cast<uint64_t>(a[1]) == std::bit_cast<uint64_t>(b[1]) &&
         std::bit_cast<uint64_t>(a[2]) == std::bit_cast<uint64_t>(b[2]);
}

// The sums to add, in the order they are added: one or two segments each
// (a segment closed and a step that could not open one).
struct RowJob {
  int32_t slot, parts;
  Segment part[2];
};

struct Pending {
  std::vector<Segment> segments;  // per slot
  std::vector<int32_t> opened;    // slots in the order their segments opened
  std::vector<RowJob> jobs;
  uint64_t generation = 0;
  // Drops every segment (they belong to other blocks or another geometry).
  void drop(size_t nslots) {
    segments.assign(nslots, Segment{});
    opened.clear();
  }
};

Pending& pending() {
  static Pending p;
  return p;
}

// Rows of a batch of jobs: the faces, the drain's and the source's side
// totals and which of them count; kept between calls so that no step allocates.
std::vector<double>& batch_currents() {
  static std::vector<double> b;
  return b;
}
std::vector<std::vector<double>>& part_scratch() {
  static std::vector<std::vector<double>> s;
  return s;
}

// The conduction terms of a move from ant to now: only a face whose plane
// lies strictly between the start and end coordinate along its normal can be
// crossed, and then only through the face itself (the same plane carries the
// faces of the volumes beside this one). fn(face, term) in face order.
template <class F>
void conduction(const double (&now)[3], const double (&ant)[3], double tau, F&& fn) {
  FluxCache& fc = cache();
  if (!fc.may_cross(now, ant)) return;
  const pv_rec* faces = fc.faces().data();
  for (const FluxCache::Crossable& k : fc.crossable_faces()) {
    const double n1 = now[k.axis], n0 = ant[k.axis];
    if (!(n1 < k.pla && k.pla < n0) && !(n0 < k.pla && k.pla < n1)) continue;
    const pv_rec& r = faces[k.face];
    double sn, un, wn, sa, ua, wa;
    local(r.eix, now[0], now[1], now[2], sn, un, wn);
    local(r.eix, ant[0], ant[1], ant[2], sa, ua, wa);
    if (sn < r.pla && r.pla < sa) {
      if (crosses_inside(r, sn, un, wn, sa, ua, wa)) fn(k.face, r.signe * (-double(1.6e-19f) / tau));
    } else if (crosses_inside(r, sn, un, wn, sa, ua, wa)) {
      fn(k.face, r.signe * (double(1.6e-19f) / tau));
    }
  }
}

// A segment's face currents into cp and its side total.
double segment_currents(const Segment& g, int32_t slot, int32_t worker, double* cp, int32_t nfaces) {
  FluxCache& fc = cache();
  const double *phi_now, *phi_ant;
  fc.get(slot, worker, g.end, g.start, phi_now, phi_ant);
  displacement(phi_now, phi_ant, g.tau, cp, size_t(nfaces));
  if (g.crossings < 0)
    conduction(g.end, g.start, g.tau, [&](int32_t q, double c) { cp[q] += c; });
  else
    for (int32_t c = 0; c < g.crossings; ++c) cp[g.face[c]] += g.cond[c];
  double s_tot = 0;
  for (const int32_t q : fc.side_faces()) s_tot += cp[q];
  return s_tot;
}

// Evaluates the jobs on the threads, each into its own row, and adds the rows
// to the step's sums (st.sums, never the face records) in job order: the sums
// have the bits of one thread's walk whatever the thread count.
void run_jobs(ParticleStep& st, const std::vector<RowJob>& jobs, int32_t threads) {
  FluxCache& fc = cache();
  const int32_t nfaces = 6 * st.nvol, row = nfaces + 3;
  const int32_t njobs = int32_t(jobs.size());
  if (njobs == 0) return;
  double* out = batch_currents().data();
  std::vector<int32_t> slots;
  for (int32_t first = 0; first < njobs; first += ParticleStep::kBatch) {
    const int32_t count = std::min(ParticleStep::kBatch, njobs - first);
    slots.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) slots[size_t(i)] = jobs[size_t(first + i)].slot;
    // Threads work on distinct slots (their cache entries); jobs naming a
    // slot twice are walked by one thread. A thread takes some tens of
    // particles at least (tens of microseconds of work), or waking it costs
    // more than it saves.
    const int32_t batch_threads = fc.distinct_slots(slots.data(), count) ? std::clamp(count / 48, 1, threads) : 1;
    const int32_t grain = std::max(8, count / (4 * batch_threads));
    parallel_for(count, grain, batch_threads, [&](int64_t begin, int64_t end, int32_t worker) {
      for (int64_t i = begin; i < end; ++i) {
        const RowJob& job = jobs[size_t(first + i)];
        double* cp = out + size_t(i) * size_t(row);
        cp[nfaces] = cp[nfaces + 1] = cp[nfaces + 2] = 0;
        for (int32_t k = 0; k < job.parts; ++k) {
          const Segment& g = job.part[k];
          double* dst = k == 0 ? cp : part_scratch()[size_t(worker)].data();
          const double s_tot = segment_currents(g, job.slot, worker, dst, nfaces);
          if (k > 0)
            for (int32_t q = 0; q < nfaces; ++q) cp[q] += dst[q];
          cp[nfaces + (g.side < 0 ? 0 : 1)] += s_tot;
          cp[nfaces + 2] = double(int32_t(cp[nfaces + 2]) | (g.side < 0 ? 1 : 2));
        }
      }
    });
    double* face_sum = st.sums.data();
    double* total_sum = face_sum + nfaces;
    for (int32_t i = 0; i < count; ++i) {
      const double* cp = out + size_t(i) * size_t(row);
      for (int32_t q = 0; q < nfaces; ++q) face_sum[q] += cp[q];
      if (!st.sides) continue;
      const int32_t used = int32_t(cp[nfaces + 2]);
      if (used & 1) total_sum[st.vol_drenador - 1] += cp[nfaces];
      if (used & 2) total_sum[st.vol_font - 1] += cp[nfaces + 1];
    }
  }
}

// Sizes the rows and the threads' scratch for the jobs of a step or a flush.
bool size_rows(int32_t nvol, size_t jobs, int32_t threads) {
  int32_t status = 0;
  try {
    const size_t rows = std::min(jobs, size_t(ParticleStep::kBatch)) * size_t(6 * nvol + 3);
    if (batch_currents().size() < rows) batch_currents().resize(rows);
    auto& s = part_scratch();
    if (s.size() < size_t(threads)) s.resize(size_t(threads));
    for (auto& v : s)
      if (v.size() < size_t(6 * nvol)) v.resize(size_t(6 * nvol));
  } catch (const std::bad_alloc&) {
    status = 5014;
  }
  check_alloc(status);
  return status == 0;
}

// The face records into the sums a step adds to (faces volume-major, then
// each volume's side total); fold_particle_sums copies them back.
bool load_particle_sums(ParticleStep& st) {
  const auto& pv = definicionsdeldispositiu2.pv;
  int32_t status = 0;
  try {
    st.sums.resize(size_t(7 * st.nvol));
  } catch (const std::bad_alloc&) {
    status = 5014;
  }
  check_alloc(status);
  if (status != 0) return false;
  for (int32_t v = 1; v <= st.nvol; ++v) {
    for (int32_t f = 1; f <= 6; ++f) st.sums[size_t(v - 1) * 6 + size_t(f - 1)] = pv(f, v).corrent;
    st.sums[size_t(6 * st.nvol + v - 1)] = pv(1, v).corrent_total;
  }
  st.unfolded = true;
  return true;
}

void fold_particle_sums();

// Adds every open segment to the face records, in the order they opened. On
// the main thread, once the summing thread is done.
void flush_segments(int32_t threads) {
  Pending& pd = pending();
  ParticleStep& st = particle_step();
  // No more threads than the cache has evaluators for.
  threads = std::clamp(cache().workers(), 1, std::max(threads, 1));
  const auto& pv = definicionsdeldispositiu2.pv;
  if (pd.generation != blocks_generation() || !pv.allocated() || st.nvol > pv.ubound(2)) {
    pd.drop(0);
    pd.generation = blocks_generation();
    return;
  }
  pd.jobs.clear();
  for (const int32_t s : pd.opened) {
    Segment& g = pd.segments[size_t(s)];
    if (!g.open) continue;
    g.open = false;
    RowJob& job = pd.jobs.emplace_back();
    job.slot = s, job.parts = 1, job.part[0] = g;
  }
  pd.opened.clear();
  if (pd.jobs.empty() || !size_rows(st.nvol, pd.jobs.size(), threads) || !load_particle_sums(st)) return;
  run_jobs(st, pd.jobs, threads);
  fold_particle_sums();
}

// A step of the listed particles: each either extends its slot's open
// segment or closes it (its sums then added now, in list order) and opens a
// new one.
void particle_currents(ParticleStep& st) {
  Pending& pd = pending();
  const int32_t nslots = int32_t(pd.segments.size());
  const int32_t nlist = int32_t(st.slots.size());
  pd.jobs.clear();
  int32_t face[kSegmentCrossings];
  double cond[kSegmentCrossings];
  for (int32_t i = 0; i < nlist; ++i) {
    const ParticleStep::Position& P = st.pos[size_t(i)];
    if (!P.valid) continue;
    const int32_t s = st.slots[size_t(i)];
    const double tau = P.moved != 0 ? P.moved : st.tp;
    // A particle with no time of flight carries no current.
    if (tau == 0) continue;
    const int32_t side = P.now[0] < st.mid ? -1 : 1;
    int32_t n = 0;
    conduction(P.now, P.ant, tau, [&](int32_t q, double c) {
      if (n < kSegmentCrossings) face[n] = q, cond[n] = c;
      ++n;
    });
    const bool keep = s >= 0 && s < nslots && n <= kSegmentCrossings;
    if (keep) {
      Segment& g = pd.segments[size_t(s)];
      if (g.open && same_bits(P.ant, g.end) && tau == g.tau && side == g.side &&
          g.crossings + n <= kSegmentCrossings) {
        std::copy(P.now, P.now + 3, g.end);
        for (int32_t c = 0; c < n; ++c) g.face[g.crossings + c] = face[c], g.cond[g.crossings + c] = cond[c];
        g.crossings += n;
        continue;
      }
    }
    RowJob& job = pd.jobs.emplace_back();
    job.slot = s, job.parts = 0;
    if (s >= 0 && s < nslots && pd.segments[size_t(s)].open) {
      job.part[job.parts++] = pd.segments[size_t(s)];
      pd.segments[size_t(s)].open = false;
    }
    Segment& fresh = keep ? pd.segments[size_t(s)] : job.part[job.parts++];
    std::copy(P.ant, P.ant + 3, fresh.start), std::copy(P.now, P.now + 3, fresh.end);
    fresh.tau = tau, fresh.side = side, fresh.open = true;
    fresh.crossings = n <= kSegmentCrossings ? n : -1;
    for (int32_t c = 0; c < std::min(n, kSegmentCrossings); ++c) fresh.face[c] = face[c], fresh.cond[c] = cond[c];
    if (keep) pd.opened.push_back(s);
    if (job.parts == 0) pd.jobs.pop_back();
  }
  // Unread for long, the list of openings keeps only each open slot's first.
  if (pd.opened.size() > 2 * size_t(nslots) + 1024) {
    std::vector<char> seen(size_t(nslots), 0);
    size_t kept = 0;
    for (const int32_t s : pd.opened)
      if (pd.segments[size_t(s)].open && !seen[size_t(s)]) seen[size_t(s)] = 1, pd.opened[kept++] = s;
    pd.opened.resize(kept);
  }
  // The rows were sized on the main thread for a job per listed particle.
  if (!pd.jobs.empty()) run_jobs(st, pd.jobs, st.threads);
}

// A thread of its own for the electrons' currents of one time step at a
// time, so that they overlap the next step's flight. It and a caller waiting
// for it wait as every engine thread does (wait_for).
class Overlap {
 public:
  bool on = false;

  ~Overlap() {
    wait();
    if (!thread_.joinable()) return;
    stop_.store(true, std::memory_order_release);
    posted_.fetch_add(1, std::memory_order_acq_rel);
    wake_all(posted_);
    thread_.join();
  }

  // Runs job on the thread once the previous one is done.
  void post(void (*job)()) {
    wait();
    job_ = job;
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    posted_.fetch_add(1, std::memory_order_acq_rel);
    wake_all(posted_);
  }

  // Returns once every posted job is done.
  void wait() {
    const uint32_t p = posted_.load(std::memory_order_acquire);
    if (stop_.load(std::memory_order_acquire)) return;
    wait_for(finished_, [p](uint32_t f) { return f == p; });
  }

 private:
  void loop() {
    uint32_t seen = 0;
    for (;;) {
      seen = wait_for(posted_, [seen](uint32_t p) { return p != seen; });
      if (stop_.load(std::memory_order_acquire)) return;
      job_();
      finished_.store(seen, std::memory_order_release);
      wake_all(finished_);
    }
  }

  std::thread thread_;
  void (*job_)() = nullptr;
  // Counts of jobs posted and finished; they wrap, and are only compared.
  alignas(64) std::atomic<uint32_t> posted_{0};
  alignas(64) std::atomic<uint32_t> finished_{0};
  std::atomic<bool> stop_{false};
};

Overlap& overlap() {
  static Overlap o;
  return o;
}

// The step's sums back into the face records, on the thread that owns them.
void fold_particle_sums() {
  ParticleStep& st = particle_step();
  if (!st.unfolded) return;
  st.unfolded = false;
  auto& pv = definicionsdeldispositiu2.pv;
  if (!pv.allocated() || pv.ubound(2) < st.nvol) return;  // the records went with their run
  const double* face_sum = st.sums.data();
  for (int32_t v = 1; v <= st.nvol; ++v) {
    for (int32_t f = 1; f <= 6; ++f) pv(f, v).corrent = face_sum[size_t(v - 1) * 6 + size_t(f - 1)];
    pv(1, v).corrent_total = face_sum[size_t(6 * st.nvol + v - 1)];
  }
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
    return arctan(A * std::fabs(B), R * ad);
  };
  auto sigma = [&](double b) { return sign_product(d, b - w); };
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
      const double quarter = (std::nextafter(a, std::numeric_limits<double>::infinity()) - a) * 0.25;
      if (b == 0 || b < quarter) break;
    }
    acc += term(f, x, y, z, m, r_pow);
    r_pow *= r;
  }
  return acc;
}

void save_laplace_reference() {
  auto& x1 = xarxa1;
  LaplaceTables& lt = laplace_tables();
  lt.prepare(true);
  change_at_start() = false;
  if (!x1.voltanterior2.allocated() || !x1.volt.allocated()) return;
  // The reference is the potential at t = 0: a sine-driven contact is set up
  // at its first time step's value, and the change since t = 0 belongs to
  // that step's current.
  auto& V = x1.volt;
  auto& rhs = varpoisson2.terme_indep_old;
  const int32_t n_rhs = rhs.allocated() ? int32_t(rhs.ubound(2)) : 0;
  // Set -1 as the set-up left it (its potential and the right-hand side its
  // next solve starts from), given back as it was afterwards.
  const NodeBox all{{0, 0, 0}, {int32_t(V.ubound(2)), int32_t(V.ubound(3)), int32_t(V.ubound(4))}};
  std::vector<double> kept;
  each_node(all, [&](int32_t i, int32_t j, int32_t k) { kept.push_back(V(-1, i, j, k)); });
  for (int32_t n = 1; n <= n_rhs; ++n) kept.push_back(rhs(-1, n));
  const bool sine = caixes_laplace_a_l_inici(true);
  if (sine) gauss3d(-1);
  each_node(lt.nodes(), [&](int32_t i, int32_t j, int32_t k) { x1.voltanterior2(i, j, k) = V(-1, i, j, k); });
  if (sine) {
    size_t q = 0;
    each_node(all, [&](int32_t i, int32_t j, int32_t k) { V(-1, i, j, k) = kept[q++]; });
    for (int32_t n = 1; n <= n_rhs; ++n) rhs(-1, n) = kept[q++];
    change_at_start() = true;
  }
}

void calcul_diredesp() {
  // The last step's electron currents go into the records before this step's;
  // the steps still pending stay so.
  overlap().wait();
  fold_particle_sums();
  Pending& pd = pending();
  if (pd.generation != blocks_generation()) pd.drop(0), pd.generation = blocks_generation();
  const auto& o = omega;
  auto& pv = definicionsdeldispositiu2.pv;
  auto& x1 = xarxa1;
  const int32_t nvol = pv.allocated() ? std::min<int32_t>(o.omega_nvol, int32_t(pv.ubound(2))) : 0;

  const bool laplace = (contact2.activatres.allocated() && contact2.activatres(-1) != 0) || change_at_start();
  change_at_start() = false;
  if (laplace && x1.volt.allocated() && x1.voltanterior.allocated() && x1.voltanterior2.allocated()) {
    LaplaceTables& lt = laplace_tables();
    lt.prepare(false);
    // voltanterior is the potential at the start of the Poisson step, as the
    // particles' start positions are: every time step of the Poisson step
    // adds the same current, the change over the step's length. A Poisson
    // step starts where the driver's does, and at the first time step of a
    // sweep step.
    const int32_t npas = malles.npassos_dt, ipas = varsimul_clasica2.ipas;
    if (npas <= 0 || ipas <= 1 || ipas % npas == 0)
      each_node(lt.nodes(),
                [&](int32_t i, int32_t j, int32_t k) { x1.voltanterior(i, j, k) = x1.voltanterior2(i, j, k); });
    gauss3d(-1);
    each_node(lt.nodes(), [&](int32_t i, int32_t j, int32_t k) { x1.voltanterior2(i, j, k) = x1.volt(-1, i, j, k); });
    const double tp = npas * contact.dtscho;
    // A growing outward flux is a current out of the volume.
    if (tp != 0)
      for (int32_t v = 1; v <= nvol; ++v)
        for (int32_t f = 1; f <= 6; ++f) pv(f, v).corrent -= eps0 * lt.flux(size_t(v - 1) * 6 + size_t(f - 1)) / tp;
  }
  if (nvol == 0) return;

  const auto& bank = definicionsdeldispositiu2.pb;
  const auto& a = antisimetria;
  FluxCache& fc = cache();
  const int32_t nlist = std::min<int32_t>(a.nactives, a.llista_par.allocated() ? int32_t(a.llista_par.ubound(1)) : 0);
  const int32_t threads = threads_for_work(int64_t(std::max(nlist, 0)) * 6 * nvol, kFaceFluxesPerThread);
  Overlap& ov = overlap();
  // Overlapped, the step's loop leaves the caller's processor to the flight.
  const bool later = ov.on && threads > 1;
  ParticleStep& st = particle_step();
  const int32_t nslots = bank.allocated() ? int32_t(bank.ubound(1)) + 1 : 0;
  // The open segments belong to the geometry they were opened in.
  if (!pd.segments.empty() && !fc.matches(nslots, nvol)) flush_segments(threads);
  st.nvol = nvol;
  st.threads = later ? threads - 1 : threads;
  fc.prepare(nslots, nvol, threads);
  // Segments only beside the flux cache, and within 64 MB.
  const size_t nseg = fc.on() && double(nslots) * sizeof(Segment) <= 64.0 * (1 << 20) ? size_t(nslots) : 0;
  if (pd.segments.size() != nseg) {
    if (!pd.segments.empty()) flush_segments(threads);
    pd.drop(nseg);
  }
  st.mid = (o.x_omega_font + o.x_omega_drenador) / 2;
  st.sides = o.omega_vol_font >= 1 && o.omega_vol_font <= nvol && o.omega_vol_drenador >= 1 &&
             o.omega_vol_drenador <= nvol;
  st.vol_font = o.omega_vol_font, st.vol_drenador = o.omega_vol_drenador;
  st.tp = malles.npassos_dt * contact.dtscho;

  // The list and the particles' positions as they stand now: the threads read
  // this copy, so the flight may go on writing the particle records (and
  // records read by other cores would first have to be fetched back).
  int32_t status = 0;
  try {
    st.slots.resize(size_t(std::max(nlist, 0)));
    st.pos.resize(size_t(std::max(nlist, 0)));
  } catch (const std::bad_alloc&) {
    status = 5014;
  }
  check_alloc(status);
  for (int32_t i = 0; i < nlist; ++i) {
    const int32_t s = a.llista_par(i + 1);
    st.slots[size_t(i)] = s;
    if (!bank.allocated() || s < bank.lbound(1) || s > bank.ubound(1)) {
      st.pos[size_t(i)].valid = false;
      continue;
    }
    const particula& P = bank(s);
    st.pos[size_t(i)] = {{P.x, P.y, P.z}, {P.x_ant, P.y_ant, P.z_ant}, P.temps_mogut, true};
  }
  // Sized here, on the main thread: a failed allocation is reported by the
  // thread that owns the run's state, never by the summing thread.
  if (!size_rows(nvol, size_t(std::max(nlist, 0)), threads) || !load_particle_sums(st)) return;
  if (later) {
    ov.post([] {
      if (vigia_corrents_solapats) vigia_corrents_solapats(true);
      particle_currents(particle_step());
      if (vigia_corrents_solapats) vigia_corrents_solapats(false);
    });
  } else {
    particle_currents(st);
    fold_particle_sums();
  }
}

void (*vigia_corrents_solapats)(bool inici) = nullptr;

void (*vigia_corrents_pendents)(bool inici) = nullptr;

void acaba_corrents() {
  overlap().wait();
  fold_particle_sums();
  if (vigia_corrents_pendents) vigia_corrents_pendents(true);
  flush_segments(worker_threads());
  if (vigia_corrents_pendents) vigia_corrents_pendents(false);
}

SolapamentCorrents::SolapamentCorrents() { overlap().on = true; }

SolapamentCorrents::~SolapamentCorrents() {
  acaba_corrents();
  overlap().on = false;
}

}  // namespace kestran
