// Band energies of the quantum grid: the band offset of each node's material
// in the 1-D grid; in the 2-D grid the potential profile its material asks
// for (constant, tilted teeth, quadratic bowl or a rotated lattice of discs).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "check/quantum_grid.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "common/conversions.hpp"

namespace kestran {

namespace {

const volum_rec* volume_of(int32_t v) {
  const auto& vol = definicionsdeldispositiu1.volum;
  if (!vol.allocated() || v < vol.lbound() || v > vol.ubound()) return nullptr;
  return &vol(v);
}

// 10 tries per whole step of `step` in `span`; none when the step does not
// advance or the span holds no step, and never more than `cap`.
int64_t chain_budget(double span, double step, int64_t cap) {
  const double q = span / step;
  if (!(step > 0) || !(q >= 1)) return 0;
  const double n = 10.0 * std::floor(q);
  return n >= static_cast<double>(cap) ? cap : static_cast<int64_t>(n);
}

// Lattice points bucketed in squares of twice the disc radius, so a node only
// looks at the points of the nine squares around it.
class DiscIndex {
 public:
  DiscIndex(const std::vector<LatticePoint>& pts, double w) : w_(w), h_(2 * w) {
    if (!(w > 0) || !std::isfinite(h_)) return;  // no distance is below a radius <= 0
    for (const LatticePoint& p : pts)
      if (std::isfinite(p.x) && std::isfinite(p.z)) buckets_[{cell(p.x), cell(p.z)}].push_back(p);
  }

  // True when (x, z) lies closer than the radius to some lattice point.
  bool near(double x, double z) const {
    if (buckets_.empty()) return false;
    const int64_t bx = cell(x), bz = cell(z);
    for (int64_t u = bx - 1; u <= bx + 1; ++u)
      for (int64_t v = bz - 1; v <= bz + 1; ++v) {
        auto it = buckets_.find({u, v});
        if (it == buckets_.end()) continue;
        for (const LatticePoint& p : it->second)
          if (std::sqrt((x - p.x) * (x - p.x) + (z - p.z) * (z - p.z)) < w_) return true;
      }
    return false;
  }

 private:
  using Key = std::pair<int64_t, int64_t>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<int64_t>()(k.first) * 1000003u ^ std::hash<int64_t>()(k.second);
    }
  };
  int64_t cell(double v) const {
    const double q = std::floor(v / h_);
    constexpr double kLimit = 1e15;  // far points share the edge squares; the distance test stays exact
    if (!(q > -kLimit)) return static_cast<int64_t>(-kLimit);
    if (q > kLimit) return static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(q);
  }

  double w_, h_;
  std::unordered_map<Key, std::vector<LatticePoint>, KeyHash> buckets_;
};

// Kind 2: a triangle of band offset on a background of prof_par1, repeated
// upwards with the period h1 + h2 rounded down to whole z steps.
double teeth(const mate_rec& m, const volum_rec& b, double x, double z, int32_t i, int32_t j) {
  const double lx = b.xmax - b.xmin;
  const double h1 = std::tan(m.angle1) * lx, h2 = std::tan(m.angle2) * lx;
  double e = m.prof_par1;
  const bool lower = b.zmin <= z && z < b.zmin + h1 && z >= b.zmin + (x - b.xmin) * h1 / lx;
  const bool upper = b.zmin + h1 <= z && z < b.zmin + h1 + h2 && z < b.zmin + h1 + h2 - (x - b.xmin) * h2 / lx;
  if (lower || upper) e = m.band_offset;
  if (b.zmin + h1 + h2 <= z && z < b.zmax) {
    // Only a row already set (below this one) can be copied.
    const int32_t n = floor_i32((h1 + h2) / contact.dzscho);
    if (n >= 1 && n <= j) e = definicionsdeldispositiu1.mquan(i, j - n).energia_banda;
  }
  return e;
}

// Kind 3: angle1 at the centre, prof_par1 / prof_par2 at the left / right
// faces, band_offset / angle2 at the bottom / top faces.
double quadratic(const mate_rec& m, const volum_rec& b, double x, double z) {
  const double lx = b.xmax - b.xmin, lz = b.zmax - b.zmin;
  const double xi = x - (b.xmin + b.xmax) / 2, zeta = z - (b.zmin + b.zmax) / 2;
  const double bx = 2 * (m.prof_par1 + m.prof_par2 - 2 * m.angle1) / (lx * lx);
  const double cx = (m.prof_par2 - m.prof_par1) / lx;
  const double bz = 2 * (m.band_offset + m.angle2 - 2 * m.angle1) / (lz * lz);
  const double cz = (m.angle2 - m.band_offset) / lz;
  return bz * zeta * zeta + bx * xi * xi + cz * zeta + cx * xi + m.angle1;
}

}  // namespace

int64_t disc_lattice_budget(int32_t nxq, int32_t nyq) {
  return (int64_t{nxq} + 1) * (int64_t{nyq} + 1) + (int64_t{1} << 16);
}

std::vector<LatticePoint> disc_lattice(const DiscLatticeInput& in) {
  const double w = in.w, th = in.theta, len = in.L, dx = in.dxscho, dz = in.dzscho;
  const int64_t cap = std::max<int64_t>(in.max_points, 1);
  // Lattice direction u = (a, b); the chains step across it with (c, d).
  const double a = dx * std::floor(len * std::fabs(std::cos(th)) / dx);
  const double b = dz * std::floor(len * std::fabs(std::sin(th)) / dz);
  const double c = dx * std::floor(len * std::fabs(std::cos(pi_half - th)) / dx);
  const double d = dz * std::floor(len * std::fabs(std::sin(pi_half - th)) / dz);

  std::vector<LatticePoint> starts;
  const LatticePoint p1{2 * w, dz * (std::floor(w / dz) + 1) + 2 * w};
  starts.push_back(p1);

  // Left chain, upwards until it reaches the top margin.
  LatticePoint p = p1;
  for (int64_t n = chain_budget(in.lz - 6 * w, b + d, cap); n > 0; --n) {
    const LatticePoint next = p.x - p1.x >= c ? LatticePoint{p.x - c, p.z + d} : LatticePoint{p.x + a - c, p.z + b + d};
    if (next.z >= in.lz - 4 * w) break;
    starts.push_back(next);
    p = next;
  }

  // Bottom chain, rightwards until it reaches the right margin. An offset
  // exactly at d, or reaching d exactly after one lattice step, takes the step
  // that lands on the chain's own row.
  p = p1;
  for (int64_t n = chain_budget(in.lx - 2 * w, a + c, cap); n > 0; --n) {
    const double o = p.z - p1.z;
    LatticePoint next;
    if (o >= d) next = {p.x + c, p.z - d};
    else if (o < d && o + b >= d) next = {p.x + a + c, p.z + b - d};
    else if (o < d && o + b < d) next = {p.x + 2 * a + c, p.z + 2 * b - d};
    else break;  // an offset that is not a number
    if (next.x >= in.lx - 2 * w) break;
    starts.push_back(next);
    p = next;
  }

  // A start that is not a finite point cannot come near a node (and would
  // break the ordering below); equal starts give equal lines.
  starts.erase(std::remove_if(starts.begin(), starts.end(),
                              [](const LatticePoint& s) { return !std::isfinite(s.x) || !std::isfinite(s.z); }),
               starts.end());
  std::sort(starts.begin(), starts.end(),
            [](const LatticePoint& l, const LatticePoint& r) { return l.x < r.x || (l.x == r.x && l.z < r.z); });
  starts.erase(std::unique(starts.begin(), starts.end(),
                           [](const LatticePoint& l, const LatticePoint& r) { return l.x == r.x && l.z == r.z; }),
               starts.end());

  // A line grows only while its step moves it towards one of its two bounds.
  const bool advances = a > 0 || b > 0;
  std::vector<LatticePoint> pts;
  for (const LatticePoint& s : starts) {
    if (static_cast<int64_t>(pts.size()) >= cap) break;
    pts.push_back(s);
    LatticePoint q = s;
    while (advances && q.x + a + w < in.lx && q.z + b + w < in.lz - 2 * w && static_cast<int64_t>(pts.size()) < cap) {
      q = {q.x + a, q.z + b};
      pts.push_back(q);
    }
  }
  return pts;
}

void energies_de_banda() {
  auto& mquan = definicionsdeldispositiu1.mquan;
  const auto& malla = definicionsdeldispositiu1.malla;
  const auto& mate = definicionsdeldispositiu1.mate;
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  const int32_t jmin = varsimul_clasica.jmin_act, kmin = varsimul_clasica.kmin_act;

  if (flags.flag_quantic != 2) {
    for (int32_t i = 0; i <= nxq; ++i) {
      node_quantic& n = mquan(i, 0);
      n.energia_banda = mate(malla(n.cela_x, jmin, kmin).material).band_offset;
    }
    return;
  }

  // The disc lattice of the first kind-4 node serves every kind-4 node.
  std::unique_ptr<DiscIndex> discs;
  for (int32_t j = 0; j <= nyq; ++j) {
    for (int32_t i = 0; i <= nxq; ++i) {
      node_quantic& n = mquan(i, j);
      n.energia_banda = 0;
      const malla_rec& cell = malla(n.cela_x, jmin, n.cela_z);
      const mate_rec& m = mate(cell.material);
      if (m.profile_kind == 1) {
        n.energia_banda = m.band_offset;
        continue;
      }
      // The other profiles are laid out on the box of the node's volume.
      const volum_rec* box = volume_of(cell.ivol);
      if (box == nullptr) continue;
      switch (m.profile_kind) {
        case 2: n.energia_banda = teeth(m, *box, n.xq, n.zq, i, j); break;
        case 3: n.energia_banda = quadratic(m, *box, n.xq, n.zq); break;
        case 4: {
          if (!discs) {
            DiscLatticeInput in;
            in.w = m.angle2 * nm_to_m;
            in.theta = m.angle1 * pi / 180;
            in.L = m.prof_par1 * nm_to_m;
            in.dxscho = contact.dxscho;
            in.dzscho = contact.dzscho;
            in.lx = box->xmax - box->xmin;
            in.lz = box->zmax - box->zmin;
            in.max_points = disc_lattice_budget(nxq, nyq);
            std::vector<LatticePoint> pts = disc_lattice(in);
            for (LatticePoint& p : pts) {
              p.x += box->xmin;
              p.z += box->zmin;
            }
            discs = std::make_unique<DiscIndex>(pts, in.w);
          }
          if (discs->near(n.xq, n.zq)) n.energia_banda = m.band_offset;
          break;
        }
        default: break;
      }
    }
  }
}

}  // namespace kestran
