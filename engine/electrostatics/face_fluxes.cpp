// The fluxes of a point charge through every face of the current box at
// once (the corners the faces share evaluated once, several to a vector),
// and the per-particle cache that keeps them for a particle's present and
// start positions.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRAN_CORNERS_X86 1
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "common/alloc_check.hpp"
#include "common/arctan.hpp"
#include "common/blocks/design.hpp"
#include "electrostatics/corrents_internal.hpp"

namespace kestran::corrents_detail {

namespace {

// The index (0 to 2) of the coordinate local takes as the normal for eix.
int32_t axis_of(int32_t eix) { return eix == 1 ? 0 : (eix == 2 ? 1 : 2); }

// A quarter of the gap from |a| to the next double up: the series' stop
// threshold (nextafter without the library call).
double quarter_ulp(double a) {
  const uint64_t bits = std::bit_cast<uint64_t>(a);
  const uint64_t e = bits >> 52;
  if (e >= 2046) return (std::nextafter(a, std::numeric_limits<double>::infinity()) - a) * 0.25;
  const double ulp = e <= 52 ? std::bit_cast<double>(uint64_t{1} << (e == 0 ? 0 : e - 1))
                             : std::bit_cast<double>((e - 52) << 52);
  return ulp * 0.25;
}

// Corners per vector of the widest arctangent path: the corner pass is laid
// out in whole vectors of it.
constexpr size_t kCornerWidth = 4;

#if defined(KESTRAN_CORNERS_X86)
// Whole groups of four; returns how many corners it did.
__attribute__((target("avx2"))) size_t corner_terms_avx2(double n, double u, double w, const double* pla,
                                                         const double* a, const double* b, double* T, size_t m) {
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
size_t corner_terms_sse2(double n, double u, double w, const double* pla, const double* a, const double* b, double* T,
                         size_t m) {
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

// The corner terms atan(A |B| / (R |d|)), d = pla - n, A = a - u, B = b - w,
// R = sqrt(d^2 + A^2 + B^2), of m corners, four or two at a time where the
// processor has the instructions: each lane does the scalar arithmetic, in
// its order, so the bits are the same.
void corner_terms(ArctanPath path, double n, double u, double w, const double* pla, const double* a, const double* b,
                  double* T, size_t m) {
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

bool same_face(const pv_rec& a, const pv_rec& b) {
  return a.lim1_ini == b.lim1_ini && a.lim1_fi == b.lim1_fi && a.lim2_ini == b.lim2_ini && a.lim2_fi == b.lim2_fi &&
         a.pla == b.pla && a.eix == b.eix && a.serie == b.serie && a.signe == b.signe;
}

}  // namespace

void FaceGeometry::group_by_plane() {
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

void FaceGeometry::lay_out_pass(size_t width) {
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

void FaceGeometry::build(const FArray<pv_rec, 2>& pv, int32_t nvol) {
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

void FaceFluxes::eval(const FaceGeometry& g, double x, double y, double z, double* out) {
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

// The corner terms and sign factors of every corner of g for the point,
// with fluxbis's arithmetic. The corners of all planes of one normal axis
// go through the arctangent in one pass, the point's coordinates being the
// same for all of them, so that the vector loop has no tail per plane.
void FaceFluxes::corners(const FaceGeometry& g, double x, double y, double z) {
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

bool FluxCache::matches(int32_t nslots, int32_t nvol) const {
  const auto& pv = definicionsdeldispositiu2.pv;
  const auto& o = omega;
  const double coefs[6] = {o.coef_imatge1, o.coef_imatge2, o.coef_imatge3, o.coef_imatge4, o.y_omega_inf,
                           o.y_omega_sup};
  bool same = nvol == nvol_ && nslots == nslots_ && std::equal(coefs, coefs + 6, coefs_);
  for (int32_t v = 1; same && v <= nvol; ++v)
    for (int32_t f = 1; same && f <= 6; ++f) same = same_face(pv(f, v), faces_[size_t(v - 1) * 6 + size_t(f - 1)]);
  return same;
}

void FluxCache::prepare(int32_t nslots, int32_t nvol, int32_t threads) {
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

bool FluxCache::distinct_slots(const int32_t* list, int32_t count) {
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

}  // namespace kestran::corrents_detail
