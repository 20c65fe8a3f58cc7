// The Laplace term of the face currents: the displacement current of the
// fixed-charge potential when a contact's value changes, from tables (built
// once per run) that give each face's flux as a linear form in the node
// potentials, and the reference potential that the change is measured from.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "electrostatics/contactes.hpp"
#include "electrostatics/corrents.hpp"
#include "electrostatics/corrents_internal.hpp"
#include "electrostatics/gauss_3D.hpp"

namespace kestran {

namespace {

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
//   permittivity (0 at a held node, below). On a face plane across a
//   permittivity step along its normal, that weight is the share the node's
//   links along the plane carry on the volume's side (the tangential field is
//   one on both sides), so the face reads the flux of the link inside less
//   what leaves the volume's half of the node's control volume sideways: the
//   flux at the plane itself: in a smooth field the sampling's own error is
//   of second order in the cell size (the potential's error near a contact's
//   edge stays first order). A split by length (the mean of the links on
//   both sides) would sample at first order there.
//   Every link counts with the difference of the weights at its ends, so the
//   six faces of a volume add up to the node balances of the Poisson
//   equation times the weights: zero for a volume whose nodes are solved
//   ones (Kirchhoff's law). A face lies on a node plane: it takes each link
//   that leaves the volume across it times the weight of the node inside,
//   and each link inside that ends on it times the link's own share (the
//   permittivity times area of its quarter-cells within the face rectangle,
//   over the link's) less the node's weight. That interpolates the links on
//   both sides to the plane, and on the rectangle's edges splits a link
//   between the faces that share it as its quarter-cells carry its flux: by
//   area alone, a face beside a permittivity step would take a share of the
//   other material's flux. What the weights leave of a link on an edge (where
//   the cells beside the volume change along it, or at a held node) goes to
//   the faces it lies on.
// - A node whose value a contact holds (a contact node, or any node of a
//   contact's box) carries the contact's surface charge, so it belongs to the
//   contact alone: another volume takes the link on its own side in full
//   there, and that node's links along the face plane; a contact takes every
//   link that leaves its box.
// - A node of the mesh's outer layer that no contact holds lies beyond a
//   zero-field wall and is not solved: the Poisson matrix has no link to it,
//   so its zero-flux boundary sits in the middle of the wall cell and the
//   wall cell's outer half holds no field. The tables leave such a node and
//   every link that touches it out: a face counts only the part of its
//   rectangle inside the solved region, the field the potential carries
//   there, and a wall, a contact and the cross-section add up to what the
//   contacts' charge changes by (Kirchhoff's law holds in a wall as in the
//   core).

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
  enum Kind { kSolved, kHeld, kBeyondWall };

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

  // Share of the flux of a link along axis a, ending on node m of a face
  // plane normal to a, that the face rectangle takes there: per quarter of
  // the face inside the transverse range of lo..hi, the link's quarter-cell
  // flux (its permittivity times area over the link's) times the weight that
  // carries it to the plane. The volume's cell layer along a is `vol` (m[a]
  // - 1 or m[a]), the other side's `out`, and the link is the one through
  // `link_cells` (vol or out). The quarter's flux at the plane lies between
  // those of its two links, which differ by what spreads sideways from each
  // half, in proportion to its permittivity times its length: the link on
  // one side weighs the other half's permittivity times length. The same
  // number from both sides of the plane. -1 where a cell layer is missing.
  double plane_share(int32_t a, const int32_t m[3], const int32_t lo[3], const int32_t hi[3], int32_t vol,
                     int32_t out, int32_t link_cells) const {
    const int32_t b = axis1(a), d = axis2(a);
    if (std::min(vol, out) < 0 || std::max(vol, out) > n_[a]) return -1;
    double in = 0, all = 0;
    int32_t c[3];
    for (c[b] = m[b] - 1; c[b] <= m[b]; ++c[b])
      for (c[d] = m[d] - 1; c[d] <= m[d]; ++c[d]) {
        c[a] = link_cells;
        if (!is_cell(c)) continue;
        const malla_rec& r = cell(c);
        const double sz[3] = {r.mida_x, r.mida_y, r.mida_z};
        const double w = r.eps_r * sz[b] * sz[d];
        all += w;
        if (!inside(c, lo, hi, a)) continue;
        c[a] = vol;
        const double e_vol = cell(c).eps_r * size(a, vol);
        c[a] = out;
        const double e_out = cell(c).eps_r * size(a, out);
        in += w * (link_cells == vol ? e_out : e_vol) / (e_vol + e_out);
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
      if (m[a] == 0 || m[a] == n_[a] + 1) return kBeyondWall;
    // An unsolved node inside the mesh is held at its value by the Poisson matrix.
    return kHeld;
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
        // Beyond the zero-flux boundary of a wall: no field.
        if (mesh.kind(from) == LaplaceMesh::kBeyondWall || mesh.kind(to) == LaplaceMesh::kBeyondWall) return;
        const int32_t* low = from[a] < to[a] ? from : to;
        const double g = weight * mesh.link(a, low);
        if (g == 0) return;
        acc[f - 1].emplace_back(mesh.flat(from), g);
        acc[f - 1].emplace_back(mesh.flat(to), -g);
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
        // Node weights: a held node's flux is the contact's, a node beyond a
        // wall's boundary has none; a solved node's part inside the volume
        // is its share of the permittivity over its control volume.
        auto weight = [&](const int32_t m[3]) {
          return mesh.kind(m) == LaplaceMesh::kSolved ? mesh.eps_share(m, lo, hi) : 0.0;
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
              // Gives what a link's weights leave to the faces it lies on.
              auto to_edges = [&](double rest, const int32_t from[3], const int32_t to[3]) {
                if (nf == 0 || rest == 0) return;
                if (edge_b) flow(face_at(b, m1[b]), a, rest / nf, from, to);
                if (edge_d) flow(face_at(d, m1[d]), a, rest / nf, from, to);
              };
              // On a face's edge the cells beside the link may not be the
              // volume's, so the node's weight says nothing of the face's own
              // quarters: the face takes its quarters' flux at the plane (the
              // same from the volume on the other side), the faces on the edge
              // the rest. Elsewhere `fallback` (the node's weight) is that
              // number already, and at a held node or beside a wall the links
              // are not those of a solved node.
              auto at_plane = [&](const int32_t p[3], bool inside, double fallback) {
                if (nf == 0 || mesh.kind(p) != LaplaceMesh::kSolved) return fallback;
                const bool upper = p[a] == hi[a] + 1;
                int32_t q[3] = {p[0], p[1], p[2]};
                q[a] += upper ? 1 : -1;
                if (!mesh.is_node(q) || mesh.kind(q) == LaplaceMesh::kBeyondWall) return fallback;
                const int32_t vol = upper ? p[a] - 1 : p[a], out = upper ? p[a] : p[a] - 1;
                const double r = mesh.plane_share(a, p, lo, hi, vol, out, inside ? vol : out);
                return r < 0 ? fallback : r;
              };
              for (m1[a] = lo[a] - 1; m1[a] <= hi[a] + 1; ++m1[a]) {
                if (nf == 0 && m1[a] > lo[a] && m1[a] < hi[a]) continue;
                m2[a] = m1[a] + 1, m2[b] = m1[b], m2[d] = m1[d];
                // The links that leave the volume across a face normal to a.
                if (m1[a] == lo[a] - 1) {
                  const double w = weight(m2), f = at_plane(m2, false, w);
                  flow(a + 4, a, f, m2, m1);
                  to_edges(w - f, m2, m1);
                  continue;
                }
                if (m2[a] == hi[a] + 2) {
                  const double w = weight(m1), f = at_plane(m1, false, w);
                  flow(a + 1, a, f, m1, m2);
                  to_edges(w - f, m1, m2);
                  continue;
                }
                // A link inside that ends on a face plane: the face takes the
                // link's own share less the node's weight (the rest of the
                // node's weight is the link outside), the faces the link lies
                // on what the weights of its ends leave.
                const double t = mesh.link_share(a, m1, lo, hi);
                const double w1 = weight(m1), w2 = weight(m2);
                const bool at_lo = m1[a] == lo[a], at_hi = m2[a] == hi[a] + 1;
                const double f1 = at_lo ? at_plane(m1, true, t - w1) : 0;
                const double f2 = at_hi ? at_plane(m2, true, t - w2) : 0;
                if (at_lo) flow(a + 4, a, f1, m2, m1);
                if (at_hi) flow(a + 1, a, f2, m1, m2);
                to_edges(w1 - w2 + f1 - f2, m1, m2);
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

}  // namespace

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

namespace corrents_detail {

void laplace_currents(int32_t nvol) {
  auto& pv = definicionsdeldispositiu2.pv;
  auto& x1 = xarxa1;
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
}

}  // namespace corrents_detail

}  // namespace kestran
