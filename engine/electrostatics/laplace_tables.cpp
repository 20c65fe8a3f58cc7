// The Laplace term of the face currents: the displacement current of the
// fixed-charge potential when a contact's value changes, from tables (built
// once per run) that give each face's flux as a linear form in the node
// potentials, and the reference potential that the change is measured from.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "common/run_state.hpp"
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
// - A face lies on a node plane, so it cuts through the control volumes of
//   the nodes on it. Each control volume is split into octants, one per
//   cell around the node; an octant's outer sides carry its quarter-cells'
//   share of the node's links, and its inner sides (on the node's planes)
//   meet its neighbours. A face is the sum of the inner sides that part the
//   volume's octants from other cells' octants, one number per inner side,
//   so two volumes that share a face read one current through it.
// - An inner side's flux starts from the quarter's links on both sides of
//   its plane, each weighed by the other half's permittivity times length:
//   what spreads sideways from each half goes in proportion to its
//   permittivity times length (the tangential field is one on both sides),
//   so across a permittivity step along the normal this is the flux at the
//   plane itself, with an error of second order in the cell size in a smooth
//   field, where the link inside alone or the mean of both would be of first
//   order. Conductances between the octants then correct the sides, least
//   change first, until every octant keeps its share of the node's balance,
//   its permittivity times volume: a volume's octants at a node balance as
//   the Poisson equation's node balance times the volume's weight there, so
//   the six faces of a volume whose nodes are solved ones add up to zero
//   (Kirchhoff's law). Near a contact's edge, where the field is singular,
//   the potential's own error is of lower order and sets the faces' there.
// - A node whose value a contact holds (a contact node, or any node of a
//   contact's box) carries the contact's surface charge, so it belongs to the
//   contact alone: another volume's sides there carry its own links on
//   through the plane and share out (by the conductances) what its octants'
//   other links bring, so that its octants keep none of the node's flux; a
//   contact takes every link that leaves its box.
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

// The flux through each inner side of a solved node's control volume (the
// octants above).
struct NodeFlux {
  // Inner side (a, q): normal a, quarter q = 2 sb + sd (sb, sd the octants'
  // sides along axis1(a), axis2(a)). Its flux along +a as a linear form in
  // the fluxes of the node's six links, each along its own axis: link 2 a + s,
  // s = 0 the one from the node below along a, 1 the one to the node above.
  bool exists[3][4] = {};
  double c[3][4][6] = {};
};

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

  // Octant o = 4 s0 + 2 s1 + s2 of node p lies in the cell p - 1 + s.
  static void octant_cell(const int32_t p[3], int32_t o, int32_t c[3]) {
    for (int32_t a = 0; a < 3; ++a) c[a] = p[a] - 1 + ((o >> (2 - a)) & 1);
  }
  static int32_t octant(int32_t a, int32_t sa, int32_t q) {
    int32_t s[3];
    s[a] = sa, s[axis1(a)] = q >> 1, s[axis2(a)] = q & 1;
    return 4 * s[0] + 2 * s[1] + s[2];
  }

  // The octants' shares of the node's links and the conductances between
  // octants: piece[a][s][q] of link 2 a + s in quarter q, g[a][q] of inner
  // side (a, q) (0 where one of its octants is missing).
  struct Octants {
    bool have[8] = {};
    double vol_eps[8] = {};
    double piece[3][2][4] = {};
    double g[3][4] = {};
    double eps[8] = {}, len[3][8] = {};
  };
  Octants octants(const int32_t p[3]) const {
    Octants t;
    for (int32_t o = 0; o < 8; ++o) {
      int32_t c[3];
      octant_cell(p, o, c);
      if (!(t.have[o] = is_cell(c))) continue;
      const malla_rec& r = cell(c);
      const double sz[3] = {r.mida_x, r.mida_y, r.mida_z};
      t.vol_eps[o] = r.eps_r * sz[0] * sz[1] * sz[2];
      t.eps[o] = r.eps_r;
      for (int32_t a = 0; a < 3; ++a) t.len[a][o] = sz[a];
    }
    for (int32_t a = 0; a < 3; ++a) {
      const int32_t b = axis1(a), d = axis2(a);
      for (int32_t sa = 0; sa < 2; ++sa) {
        double all = 0;
        for (int32_t q = 0; q < 4; ++q) {
          const int32_t o = octant(a, sa, q);
          if (!t.have[o]) continue;
          int32_t c[3];
          octant_cell(p, o, c);
          t.piece[a][sa][q] = t.vol_eps[o] / size(a, c[a]);
          all += t.piece[a][sa][q];
        }
        for (double& x : t.piece[a][sa]) x = all > 0 ? x / all : 0;
      }
      for (int32_t q = 0; q < 4; ++q) {
        const int32_t o0 = octant(a, 0, q), o1 = octant(a, 1, q);
        if (!t.have[o0] || !t.have[o1]) continue;
        int32_t c[3];
        octant_cell(p, o0, c);
        const double area = size(b, c[b]) * size(d, c[d]);
        t.g[a][q] = area / (t.len[a][o0] / t.eps[o0] + t.len[a][o1] / t.eps[o1]);
      }
    }
    return t;
  }

  // The inner sides' fluxes at a solved node (see NodeFlux).
  NodeFlux node_flux(const int32_t p[3]) const {
    NodeFlux nf;
    const Octants t = octants(p);
    double share_sum = 0;
    for (int32_t o = 0; o < 8; ++o) share_sum += t.vol_eps[o];
    // r[o]: the octant's net outflow less its share of the node's balance.
    double r[8][6] = {};
    for (int32_t a = 0; a < 3; ++a)
      for (int32_t q = 0; q < 4; ++q) {
        const int32_t o0 = octant(a, 0, q), o1 = octant(a, 1, q);
        r[o0][2 * a] -= t.piece[a][0][q];
        r[o1][2 * a + 1] += t.piece[a][1][q];
        if (t.g[a][q] == 0) continue;
        // The quarter's flux at the plane: the link on each side weighed by
        // the other half's permittivity times length.
        const double e0 = t.eps[o0] * t.len[a][o0], e1 = t.eps[o1] * t.len[a][o1];
        nf.exists[a][q] = true;
        double* c = nf.c[a][q];
        c[2 * a] = t.piece[a][0][q] * e1 / (e0 + e1);
        c[2 * a + 1] = t.piece[a][1][q] * e0 / (e0 + e1);
        for (int32_t l = 0; l < 6; ++l) r[o0][l] += c[l], r[o1][l] -= c[l];
      }
    for (int32_t o = 0; o < 8; ++o)
      if (t.have[o] && share_sum > 0)
        for (int32_t a = 0; a < 3; ++a) {
          r[o][2 * a + 1] -= t.vol_eps[o] / share_sum;
          r[o][2 * a] += t.vol_eps[o] / share_sum;
        }
    // Potentials psi of the octants (the first one 0) with L psi = -r, L the
    // octants' conductance matrix; each inner side then carries g (psi0 - psi1) more.
    int32_t idx[8], n = 0, first = -1;
    for (int32_t o = 0; o < 8; ++o) {
      idx[o] = -1;
      if (!t.have[o]) continue;
      if (first < 0) first = o;
      else idx[o] = n++;
    }
    double m[7][7] = {}, rhs[7][6] = {};
    for (int32_t a = 0; a < 3; ++a)
      for (int32_t q = 0; q < 4; ++q) {
        const double g = t.g[a][q];
        if (g == 0) continue;
        const int32_t i0 = idx[octant(a, 0, q)], i1 = idx[octant(a, 1, q)];
        if (i0 >= 0) m[i0][i0] += g;
        if (i1 >= 0) m[i1][i1] += g;
        if (i0 >= 0 && i1 >= 0) m[i0][i1] -= g, m[i1][i0] -= g;
      }
    for (int32_t o = 0; o < 8; ++o)
      if (idx[o] >= 0)
        for (int32_t l = 0; l < 6; ++l) rhs[idx[o]][l] = -r[o][l];
    for (int32_t k = 0; k < n; ++k) {
      int32_t piv = k;
      for (int32_t i = k + 1; i < n; ++i)
        if (std::fabs(m[i][k]) > std::fabs(m[piv][k])) piv = i;
      std::swap(m[k], m[piv]);
      std::swap(rhs[k], rhs[piv]);
      for (int32_t i = k + 1; i < n; ++i) {
        const double f = m[i][k] / m[k][k];
        for (int32_t j = k; j < n; ++j) m[i][j] -= f * m[k][j];
        for (int32_t l = 0; l < 6; ++l) rhs[i][l] -= f * rhs[k][l];
      }
    }
    double psi[8][6] = {};
    for (int32_t k = n - 1; k >= 0; --k)
      for (int32_t l = 0; l < 6; ++l) {
        double x = rhs[k][l];
        for (int32_t j = k + 1; j < n; ++j) x -= m[k][j] * rhs[j][l];
        rhs[k][l] = x / m[k][k];
      }
    for (int32_t o = 0; o < 8; ++o)
      if (idx[o] >= 0)
        for (int32_t l = 0; l < 6; ++l) psi[o][l] = rhs[idx[o]][l];
    for (int32_t a = 0; a < 3; ++a)
      for (int32_t q = 0; q < 4; ++q)
        if (nf.exists[a][q])
          for (int32_t l = 0; l < 6; ++l)
            nf.c[a][q][l] += t.g[a][q] * (psi[octant(a, 0, q)][l] - psi[octant(a, 1, q)][l]);
    return nf;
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
        // The volume's faces are the inner sides of its boundary nodes'
        // control volumes that part its octants from others'.
        auto in_volume = [&](const int32_t c[3]) { return LaplaceMesh::inside(c, lo, hi, -1); };
        int32_t p[3];
        for (p[0] = lo[0]; p[0] <= hi[0] + 1; ++p[0])
          for (p[1] = lo[1]; p[1] <= hi[1] + 1; ++p[1])
            for (p[2] = lo[2]; p[2] <= hi[2] + 1; ++p[2]) {
              bool boundary = false;
              for (int32_t a = 0; a < 3; ++a) boundary = boundary || p[a] == lo[a] || p[a] == hi[a] + 1;
              if (!boundary) continue;
              const LaplaceMesh::Kind kind = mesh.kind(p);
              if (kind == LaplaceMesh::kBeyondWall) continue;
              bool mine[8];
              for (int32_t o = 0; o < 8; ++o) {
                int32_t c[3];
                LaplaceMesh::octant_cell(p, o, c);
                mine[o] = mesh.is_cell(c) && in_volume(c);
              }
              // Adds `coef` times the form `c` in the node's links to face f.
              auto add = [&](int32_t f, double coef, const double c[6]) {
                for (int32_t l = 0; l < 6; ++l) {
                  const int32_t la = l / 2;
                  int32_t low[3] = {p[0], p[1], p[2]}, high[3] = {p[0], p[1], p[2]};
                  (l % 2 == 0 ? low : high)[la] += l % 2 == 0 ? -1 : 1;
                  flow(f, la, coef * c[l], low, high);
                }
              };
              if (kind == LaplaceMesh::kSolved) {
                const NodeFlux nf = mesh.node_flux(p);
                for (int32_t a = 0; a < 3; ++a)
                  for (int32_t q = 0; q < 4; ++q) {
                    const int32_t o0 = LaplaceMesh::octant(a, 0, q), o1 = LaplaceMesh::octant(a, 1, q);
                    if (!nf.exists[a][q] || mine[o0] == mine[o1]) continue;
                    add(mine[o0] ? a + 1 : a + 4, mine[o0] ? 1.0 : -1.0, nf.c[a][q]);
                  }
                continue;
              }
              // A held node's flux is the contact's: the volume's sides there
              // carry its own links on through the plane, and share out what
              // its octants' other links bring (by their conductances), so
              // that its octants keep no flux of the node's.
              const LaplaceMesh::Octants t = mesh.octants(p);
              double rest[6] = {}, gsum = 0;
              for (int32_t a = 0; a < 3; ++a)
                for (int32_t q = 0; q < 4; ++q) {
                  const int32_t o0 = LaplaceMesh::octant(a, 0, q), o1 = LaplaceMesh::octant(a, 1, q);
                  if (mine[o0]) rest[2 * a] -= t.piece[a][0][q];
                  if (mine[o1]) rest[2 * a + 1] += t.piece[a][1][q];
                  if (t.g[a][q] == 0 || mine[o0] == mine[o1]) continue;
                  gsum += t.g[a][q];
                  double own[6] = {};
                  own[mine[o0] ? 2 * a : 2 * a + 1] = t.piece[a][mine[o0] ? 0 : 1][q];
                  add(mine[o0] ? a + 1 : a + 4, mine[o0] ? 1.0 : -1.0, own);
                  // The outflow through the side, already counted.
                  for (int32_t l = 0; l < 6; ++l) rest[l] += own[l] * (mine[o0] ? 1 : -1);
                }
              // (No side to share it out through: the node's cells are all the volume's.)
              if (gsum == 0) continue;
              for (int32_t a = 0; a < 3; ++a)
                for (int32_t q = 0; q < 4; ++q) {
                  const int32_t o0 = LaplaceMesh::octant(a, 0, q), o1 = LaplaceMesh::octant(a, 1, q);
                  if (t.g[a][q] == 0 || mine[o0] == mine[o1]) continue;
                  add(mine[o0] ? a + 1 : a + 4, -t.g[a][q] / gsum, rest);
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

// The tables are keyed on the mesh's address, which the next run's mesh may take.
void forget_laplace_tables() {
  laplace_tables() = LaplaceTables();
  change_at_start() = false;
}
[[maybe_unused]] const bool kLaplaceForgotten = on_reset_blocks(&forget_laplace_tables);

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
