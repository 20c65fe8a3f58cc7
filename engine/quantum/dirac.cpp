// Dirac (graphene) wave packets: the initial spinor, the staggered time step
// with its local box and loss counters, and the closed-form free packet.
#include "quantum/dirac.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <utility>
#include <vector>

#include "common/alloc_check.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "common/conversions.hpp"
#include "common/fortran_format.hpp"
#include "quantum/norma.hpp"

namespace kestran {

using cplx = std::complex<double>;

namespace {

// i * r * z written out: GCC's generic complex product would call __muldc3.
inline cplx times_i(double r, cplx z) { return {-r * z.imag(), r * z.real()}; }

inline int32_t raise_to_even(int32_t v) { return (v & 1) != 0 ? v + 1 : v; }

// Below this exponent exp() gives exactly 0.
constexpr double kExpUnderflow = -746.0;

constexpr double kPi = 3.14159265358979323846;

// The nodes of sweep k: sub-lattices A (even, even), A (odd, odd), B (even,
// odd), B (odd, even). The design check stores the upper limits as (x, z)
// pairs in the order B (even, odd), B (odd, even), A (even, even), A (odd,
// odd), so sweep k reads the pair that matches its parities.
//
// All four sweeps cover one rectangle, lines 2 to dirac_last_line(n) along
// each axis, both sub-lattices on every line. A mirror of the grid swaps A
// and B, so the rectangle must have an even number of lines to be its own
// mirror image; an edge ending on one sub-lattice reflects a packet with a
// sideways shift the opposite edge does not undo (a normal-incidence packet
// in a ribbon drifted across it by several nm).
constexpr int32_t kLowI[4] = {2, 3, 2, 3};
constexpr int32_t kLowJ[4] = {2, 3, 3, 2};
constexpr int32_t kLimPair[4] = {5, 7, 1, 3};

// Copies the nodes i0..i1, j0..j1 of one slot's slab from `from` into `to`
// (j contiguous).
void copy_rect(cplx* to, const cplx* from, int32_t nyq, int32_t i0, int32_t i1, int32_t j0, int32_t j1) {
  if (i1 < i0 || j1 < j0) return;
  const long row = nyq + 1;
  const std::size_t n = static_cast<std::size_t>(j1 - j0 + 1) * sizeof(cplx);
  for (int32_t i = i0; i <= i1; ++i) std::memcpy(to + i * row + j0, from + i * row + j0, n);
}

// Per-slot rectangle of the nodes changed since wave2d_ant was taken.
IArray2& changed_rectangles() {
  IArray2& c = dirac.caixa_canviada;
  const int32_t np = malles.nmax_particules;
  if (!c.allocated() || c.ubound(2) < np) c.allocate(1, 9, 1, std::max(np, 1));
  return c;
}

// Sets to zero every node of the rectangle `within` that none of the box's
// sweeps advances. The sweeps fill the rectangle `all` they span, so those
// nodes lie outside it; each node is still tested against its own sweep.
// Returns the sum of |psi|^2 it cleared.
double clear_unswept(cplx* slab, int32_t nyq, const DiracBox& box, const DiracRange& all, const DiracRange& within) {
  const long row = nyq + 1;
  auto swept = [&](int32_t i, int32_t j) {
    const bool ie = (i & 1) == 0, je = (j & 1) == 0;
    const DiracRange& r = box.sweep[ie == je ? (ie ? 0 : 1) : (ie ? 2 : 3)];
    return i >= r.i0 && i <= r.i1 && j >= r.j0 && j <= r.j1;
  };
  double cleared = 0.0;
  auto clear = [&cleared](cplx& v) {
    cleared += std::norm(v);
    v = 0.0;
  };
  for (int32_t i = within.i0; i <= within.i1; ++i) {
    cplx* w = slab + i * row;
    if (i < all.i0 || i > all.i1 || all.j1 < all.j0) {
      for (int32_t j = within.j0; j <= within.j1; ++j) clear(w[j]);
      continue;
    }
    for (int32_t j = within.j0; j < std::min(all.j0, within.j1 + 1); ++j) clear(w[j]);
    for (int32_t j = std::max(all.j1 + 1, within.j0); j <= within.j1; ++j) clear(w[j]);
    // Inside `all` the sweeps start at most two lines in from its edges.
    const bool edge_row = i <= all.i0 + 2 || i >= all.i1 - 2;
    const int32_t j0 = std::max(all.j0, within.j0), j1 = std::min(all.j1, within.j1);
    for (int32_t j = j0; j <= j1; ++j) {
      if (!edge_row && j > all.j0 + 2 && j < all.j1 - 2) j = all.j1 - 2;
      if (!swept(i, j)) clear(w[j]);
    }
  }
  return cleared;
}

template <bool kA>
void sweep(int32_t p, const DiracRange& r, double rz, bool shift, double G, double H, const cplx* aw_slab) {
  auto& d = dirac;
  auto& ct = varsimul_ctescho;
  const int32_t nyq = malles.nyq;
  const long row = nyq + 1;
  cplx* w_slab = &d.wave2d(p, 0, 0);
  cplx* o_slab = &d.wave2d_old(p, 0, 0);
  const cplx* c1s = &ct.cte_dirac1(0, 0);
  const cplx* c2s = &ct.cte_dirac2(0, 0);
  const cplx* c4s = shift ? &ct.cte_dirac4(0, 0) : nullptr;
  const cplx* c3s = aw_slab != nullptr ? &ct.cte_dirac3(0, 0) : nullptr;
  // z term sign: +i for A, -i for B; momentum shift along z: -H for A, +H for B.
  const double zs = kA ? rz : -rz;
  const double hs = kA ? -H / 4.0 : H / 4.0;
  for (int32_t i = r.i0; i <= r.i1; i += 2) {
    cplx* w = w_slab + i * row;
    cplx* o = o_slab + i * row;
    const cplx* on = o_slab + (i + 1) * row;
    const cplx* os = o_slab + (i - 1) * row;
    const cplx* c1 = c1s + i * row;
    const cplx* c2 = c2s + i * row;
    for (int32_t j = r.j0; j <= r.j1; j += 2) {
      const cplx dx = on[j] - os[j];
      const cplx dz = o[j + 1] - o[j - 1];
      cplx out = c1[j] * w[j] - c2[j] * (dx - times_i(zs, dz));
      if (shift) {
        const cplx S = on[j] + os[j] + o[j + 1] + o[j - 1];
        const cplx c4S = c4s[i * row + j] * S;
        if (G != 0.0) out += times_i(-G / 4.0, c4S);
        if (H != 0.0) out += hs * c4S;
      }
      if (c3s != nullptr) out -= c3s[i * row + j] * aw_slab[i * row + j];
      w[j] = out;
      o[j] = out;
    }
  }
}

}  // namespace

DiracBox caixa_dirac(const particula& pt, bool local_box) {
  const auto& lims = malles.dirac_lims;
  DiracBox b;
  b.cx = raise_to_even(pt.ix);
  b.cz = raise_to_even(pt.iz);
  // Both half-widths in their own grid step (identical when dz = dx).
  b.hx = raise_to_even(floor_i32(3.5 * pt.sigmax / contact.dxscho));
  b.hz = raise_to_even(floor_i32(3.5 * pt.sigmaz / contact.dzscho));
  for (int k = 0; k < 4; ++k) {
    DiracRange& r = b.sweep[k];
    r.i0 = kLowI[k];
    r.j0 = kLowJ[k];
    r.i1 = std::min(lims(kLimPair[k]), dirac_last_line(malles.nxq));
    r.j1 = std::min(lims(kLimPair[k] + 1), dirac_last_line(malles.nyq));
    if (local_box) {
      // The lower corner keeps each sweep on its own sub-lattice.
      r.i0 = std::max(b.cx - b.hx + (kLowI[k] - 2), r.i0);
      r.j0 = std::max(b.cz - b.hz + (kLowJ[k] - 2), r.j0);
      r.i1 = std::min(b.cx + b.hx, r.i1);
      r.j1 = std::min(b.cz + b.hz, r.j1);
    }
  }
  return b;
}

void refresca_coeficients_dirac(int32_t p, int32_t i0, int32_t i1, int32_t j0, int32_t j1, bool with_c3) {
  auto& ct = varsimul_ctescho;
  const auto& vd = varsimul_dirac;
  const auto& e = particulasquantiques.enepot;
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  // a V = i alpha with alpha real, so 1/(1 + a V) = (1 - i alpha)/(1 + alpha^2):
  // no complex division per node.
  const double ai = vd.cte_dirac_a.imag();
  const double b = vd.cte_dirac_b.real(), c = vd.cte_dirac_c.real();
  i0 = std::max(i0, 0);
  j0 = std::max(j0, 0);
  i1 = std::min(i1, nxq);
  j1 = std::min(j1, nyq);
  if (i1 < i0 || j1 < j0) return;

  // The coefficients are a function of the node's potential energy alone
  // (bit for bit), so a node whose energy is the one they were formed from
  // keeps them. The record is trusted only for the arrays and constants it
  // was made for.
  auto& font = ct.font_dirac;
  const void* arrays[4] = {ct.cte_dirac1.data(), ct.cte_dirac2.data(), ct.cte_dirac4.data(), ct.cte_dirac3.data()};
  if (!font.allocated() || font.ubound(1) != nxq || font.ubound(2) != nyq || vd.cte_dirac_a != ct.font_dirac_a ||
      vd.cte_dirac_b != ct.font_dirac_b || vd.cte_dirac_c != ct.font_dirac_c ||
      !std::equal(arrays, arrays + 4, ct.font_dirac_arrays)) {
    check_alloc(font.allocate(0, nxq, 0, nyq));
    ct.font_dirac_a = vd.cte_dirac_a;
    ct.font_dirac_b = vd.cte_dirac_b;
    ct.font_dirac_c = vd.cte_dirac_c;
    std::copy(arrays, arrays + 4, ct.font_dirac_arrays);
  }
  const int32_t want = with_c3 ? 3 : 1;
  // Every array here runs fastest along j: row pointers, one row at a time.
  // The far corners are indexed first so that an array smaller than the grid
  // is caught where bounds are checked.
  (void)e(p, i1, j1);
  (void)ct.cte_dirac1(i1, j1);
  (void)ct.cte_dirac2(i1, j1);
  (void)ct.cte_dirac4(i1, j1);
  if (with_c3) (void)ct.cte_dirac3(i1, j1);
  const long row = nyq + 1;
  cplx* c1 = &ct.cte_dirac1(0, 0);
  cplx* c2 = &ct.cte_dirac2(0, 0);
  cplx* c4 = &ct.cte_dirac4(0, 0);
  cplx* c3 = with_c3 ? &ct.cte_dirac3(0, 0) : nullptr;
  font_coef_dirac* f0 = &font(0, 0);
  for (int32_t i = i0; i <= i1; ++i) {
    const double* V = &e(p, i, 0);
    const long o = i * row;
    font_coef_dirac* f = f0 + o;
    for (int32_t j = j0; j <= j1; ++j) {
      const uint64_t bits = std::bit_cast<uint64_t>(V[j]);
      if (f[j].v == bits && (f[j].fet & want) == want) continue;
      const double al = ai * V[j];
      const double inv = 1.0 / (1.0 + al * al);
      const cplx m(inv, -al * inv);  // 1/(1 + i alpha)
      c1[o + j] = cplx((1.0 - al * al) * inv, -2.0 * al * inv);
      c2[o + j] = b * m;
      c4[o + j] = c * m;
      if (c3 != nullptr) c3[o + j] = cplx(0.5 * al * al * inv, 0.5 * al * inv);
      // cte_dirac3 stays valid only while it matches the same energy.
      f[j].fet = with_c3 ? 3 : (f[j].v == bits ? (f[j].fet & 2) | 1 : 1);
      f[j].v = bits;
    }
  }
}

void paquet_dirac(int32_t p) {
  auto& d = dirac;
  const particula& pt = definicionsdeldispositiu2.pb(p);
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  const long slab = static_cast<long>(nxq + 1) * (nyq + 1);
  cplx* w = &d.wave2d(p, 0, 0);
  cplx* o = &d.wave2d_old(p, 0, 0);
  cplx* ant = &d.wave2d_ant(p, 0, 0);
  std::fill(w, w + slab, cplx(0.0));
  auto& rect = changed_rectangles();
  rect(5, p) = 0;  // a new packet: the next step takes wave2d_ant whole
  if (flags.flag_analitica == 1) {
    std::fill(o, o + slab, cplx(0.0));
    std::fill(ant, ant + slab, cplx(0.0));
    refresca_coeficients_dirac(p, 0, nxq, 0, nyq, true);
    analiticwave(p, pt.temps);
    return;
  }
  const auto& cxp = parameters.cxp;
  const auto& czp = parameters.czp;
  const int32_t nx = pt.node_x, nz = pt.node_z;
  const double sx = 1.4142 * pt.sigmax, sz = 1.4142 * pt.sigmaz;
  const cplx E = double(pt.banda) * std::polar(1.0, std::atan2(pt.k0z, pt.k0x));
  std::vector<cplx> gx(nxq + 1), gz(nyq + 1);
  for (int32_t i = 0; i <= nxq; ++i) {
    const double u = cxp(i) - cxp(nx);
    gx[i] = std::exp(-(u * u) / (sx * sx)) * std::polar(1.0, pt.k0x * u);
  }
  for (int32_t j = 0; j <= nyq; ++j) {
    const double u = czp(j) - czp(nz);
    gz[j] = std::exp(-(u * u) / (sz * sz)) * std::polar(1.0, pt.k0z * u);
  }
  const long row = nyq + 1;
  // Only the rectangle the sweeps cover is filled: no sweep ever advances
  // the lines round it, and a value left there would feed the packet as a
  // fixed source once it reaches the edge.
  const int32_t last_i = dirac_last_line(nxq), last_j = dirac_last_line(nyq);
  for (int32_t i = 2; i <= last_i; ++i)
    for (int32_t j = 2; j <= last_j; ++j) {
      const bool on_a = ((i + j) & 1) == 0;
      const cplx g = gx[i] * gz[j];
      w[i * row + j] = on_a ? g : E * g;
    }
  double N = 0.0;
  for (long k = 0; k < slab; ++k) N += std::norm(w[k]);
  N *= contact.dxscho * contact.dzscho;
  // Choice: a packet that vanishes at every node cannot be normalised; it stays zero.
  if (N > 0.0) {
    const double s = 1.0 / std::sqrt(N);
    for (long k = 0; k < slab; ++k) w[k] *= s;
  }
  std::copy(w, w + slab, o);
  // Both components of a new packet belong to one time: its own previous
  // level, so that the velocity read before the first step pairs them as they are.
  std::copy(w, w + slab, ant);
}

void avis_resolucio_dirac(int32_t p) {
  const auto& mq = definicionsdeldispositiu1.mquan;
  const auto& e = particulasquantiques.enepot;
  double vmax = 0.0, Vmax = 0.0, Vmin = 0.0;
  for (int32_t i = 1; i <= malles.nxq; ++i)
    for (int32_t j = 1; j <= malles.nyq; ++j) {
      vmax = std::max(vmax, mq(i, j).vfermi);
      Vmax = std::max(Vmax, e(p, i, j));
      Vmin = std::min(Vmin, e(p, i, j));
    }
  const double dx = contact.dxscho, dz = contact.dzscho;
  // The largest potential the grid resolves: hbar vF over the grid step.
  const double Lx = vmax * hbar / (dx * q_e), Lz = vmax * hbar / (dz * q_e);
  auto warn = [](double v, const char* what, double step) {
    put_line(stdout, Record().text("KESTRAN RUN WARNING [] THE POTENTIAL ENERGY ").d(v).text(what).d(step).str());
  };
  if (std::fabs(Vmax) > Lx) warn(Vmax, "IS TOO HIGH FOR THE SPATIAL X RESOLUTION ", dx);
  if (std::fabs(Vmin) > Lx) warn(Vmin, "IS TOO LOW FOR THE SPATIAL X RESOLUTION ", dx);
  if (std::fabs(Vmax) > Lz) warn(Vmax, "IS TOO HIGH FOR THE SPATIAL Z RESOLUTION ", dz);
  if (std::fabs(Vmin) > Lz) warn(Vmin, "IS TOO LOW FOR THE SPATIAL Z RESOLUTION ", dz);
}

void pas_dirac(int32_t p) {
  auto& d = dirac;
  const auto& f = flags;
  particula& pt = definicionsdeldispositiu2.pb(p);
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  const bool analytic = f.flag_analitica == 1;
  const DiracBox box = caixa_dirac(pt, f.flag_finestra_local == 1);

  // The rectangle every sweep lies in.
  DiracRange all{nxq, 0, nyq, 0};
  for (const DiracRange& r : box.sweep) {
    if (r.i1 < r.i0 || r.j1 < r.j0) continue;
    all.i0 = std::min(all.i0, r.i0);
    all.i1 = std::max(all.i1, r.i1);
    all.j0 = std::min(all.j0, r.j0);
    all.j1 = std::max(all.j1, r.j1);
  }

  // 1. Coefficients; the nodes outside the sweeps are never read.
  if (f.flag_poisson_pas == 1) refresca_coeficients_dirac(p, all.i0, all.i1, all.j0, all.j1, analytic);

  // 2. The previous level. Outside the nodes the last step changed (its box,
  // the nodes it cleared and the mask strips) wave2d_ant already equals wave2d_old; the present
  // box is taken too, so a node set by any other writer is never left stale.
  const cplx* o = &d.wave2d_old(p, 0, 0);
  cplx* ant = &d.wave2d_ant(p, 0, 0);
  auto& rect = changed_rectangles();
  const int32_t w = finestrequantica.nodes_absorcio;
  if (rect(5, p) != 1) {
    copy_rect(ant, o, nyq, 0, nxq, 0, nyq);
  } else {
    copy_rect(ant, o, nyq, rect(1, p), rect(2, p), rect(3, p), rect(4, p));
    // Without the box the present sweeps are the last ones: taken once.
    const bool within_last = all.i0 >= rect(1, p) && all.i1 <= rect(2, p) && all.j0 >= rect(3, p) && all.j1 <= rect(4, p);
    if (!within_last) copy_rect(ant, o, nyq, all.i0, all.i1, all.j0, all.j1);
    if (f.flag_absorcio == 1) {
      copy_rect(ant, o, nyq, 0, nxq, 0, std::min(w, nyq));
      copy_rect(ant, o, nyq, 0, nxq, std::max(nyq - w, 0), nyq);
      copy_rect(ant, o, nyq, 0, std::min(w, nxq), 0, nyq);
      copy_rect(ant, o, nyq, std::max(nxq - w, 0), nxq, 0, nyq);
    }
  }

  // 3. The closed form at the particle's clock.
  if (analytic) analiticwave(p, pt.temps);

  // 4. Loss test on the spinor before the sweeps, sampled every 20th node of
  // sweep 1's range; the centre value at the electron's own node.
  if (f.flag_scho_variant == 1) {
    const DiracRange& r = box.sweep[0];
    const double rr = 0.75 * (box.hx / 3.5 + box.hz / 3.5);
    double T = 0.0, Q = 0.0;
    for (int32_t i = r.i0; i <= r.i1; i += 20)
      for (int32_t j = r.j0; j <= r.j1; j += 20) {
        const double a = std::norm(d.wave2d(p, i, j));
        T += a;
        const double di = i - box.cx, dj = j - box.cz;
        if (di * di + dj * dj < rr * rr) Q += a;
      }
    if (pt.iz < 10 || pt.iz > nyq - 10) ++pt.vores;
    else pt.vores = 0;
    const int32_t ci = std::clamp(pt.ix, 0, nxq), cj = std::clamp(pt.iz, 0, nyq);
    if ((Q < 0.005 * T && Q != 0.0) || std::norm(d.wave2d(p, ci, cj)) < 0.0005 * T) ++pt.perdues;
  }

  // With the box, the nodes it does not advance are cleared: the part of
  // the last box's sweeps (or, for a new packet, of the grid) that it has
  // left. A value left behind would stay frozen and
  // feed the box edge as a fixed source, so that the norm grows without
  // bound once a spreading packet reaches the edge. Cleared nodes count as
  // changed.
  DiracRange changed = all;
  double sortida = 0.0;  // sum of |psi|^2 that leaves the grid in this step
  if (f.flag_finestra_local == 1) {
    DiracRange within{0, nxq, 0, nyq};
    if (rect(5, p) == 1) {
      within = DiracRange{std::min(rect(6, p), all.i0), std::max(rect(7, p), all.i1), std::min(rect(8, p), all.j0),
                          std::max(rect(9, p), all.j1)};
    }
    // What the box leaves behind has left the packet's grid.
    sortida += clear_unswept(&d.wave2d(p, 0, 0), nyq, box, all, within);
    clear_unswept(&d.wave2d_old(p, 0, 0), nyq, box, all, within);
    changed = within;
  }
  rect(1, p) = changed.i0;
  rect(2, p) = changed.i1;
  rect(3, p) = changed.j0;
  rect(4, p) = changed.j1;
  rect(5, p) = 1;
  rect(6, p) = all.i0;
  rect(7, p) = all.i1;
  rect(8, p) = all.j0;
  rect(9, p) = all.j1;

  // 5. The four sweeps: A from the previous B, then B from the new A.
  const double rz = contact.dxscho / contact.dzscho;  // the z difference over its own step
  const bool shift = f.flag_scattering == 1 && (pt.px_extra != 0.0 || pt.pz_extra != 0.0);
  const double G = pt.px_extra, H = pt.pz_extra;
  const cplx* aw = analytic ? &d.awave2d(p, 0, 0) : nullptr;
  sweep<true>(p, box.sweep[0], rz, shift, G, H, aw);
  sweep<true>(p, box.sweep[1], rz, shift, G, H, aw);
  sweep<false>(p, box.sweep[2], rz, shift, G, H, aw);
  sweep<false>(p, box.sweep[3], rz, shift, G, H, aw);

  // 6. Absorbing mask: the j strips for every i, then the i strips for every
  // j, so a corner node is scaled twice.
  if (f.flag_absorcio == 1) {
    const auto& bm = varsimul_bucle.boundary;
    auto scale = [&](int32_t i, int32_t j) {
      const double m = bm(i, j);
      sortida += (1.0 - m * m) * std::norm(d.wave2d(p, i, j));
      d.wave2d(p, i, j) *= m;
      d.wave2d_old(p, i, j) *= m;
    };
    for (int32_t i = 0; i <= nxq; ++i) {
      for (int32_t j = 0; j <= std::min(w, nyq); ++j) scale(i, j);
      for (int32_t j = std::max(nyq - w, 0); j <= nyq; ++j) scale(i, j);
    }
    for (int32_t j = 0; j <= nyq; ++j) {
      for (int32_t i = 0; i <= std::min(w, nxq); ++i) scale(i, j);
      for (int32_t i = std::max(nxq - w, 0); i <= nxq; ++i) scale(i, j);
    }
  }
  if (sortida != 0.0) anota_sortida(p, 1, sortida * contact.dxscho * contact.dzscho);
}

DiracClosedForm::DiracClosedForm(const particula& pt, double vfermi, double t) {
  const double sx = pt.sigmax, sz = pt.sigmaz;
  const double s = pt.banda;
  vF_ = vfermi;
  x0_ = pt.x0;
  z0_ = pt.z0;
  k0x_ = pt.k0x;
  k0z_ = pt.k0z;
  const double K0 = std::sqrt(k0x_ * k0x_ + k0z_ * k0z_);
  cplx a(sx * sx, 0.0), b(sz * sz, 0.0), c(0.0, 0.0);
  shift_x_ = shift_z_ = 0.0;
  dx_ = dz_ = 0.0;
  sphase_ = s;
  double time_phase = 0.0;
  // Choice: without a central wave vector the packet has no direction; it
  // stays where it was created, unspread, with D = 0 and theta0 = 0.
  if (K0 > 0.0) {
    const double tt = s * vF_ * t / (K0 * K0 * K0);
    a += cplx(0.0, tt * k0z_ * k0z_);
    b += cplx(0.0, tt * k0x_ * k0x_);
    c = cplx(0.0, -tt * k0x_ * k0z_);
    shift_x_ = s * vF_ * t * k0x_ / K0;
    shift_z_ = s * vF_ * t * k0z_ / K0;
    sphase_ = s * std::polar(1.0, std::atan2(k0z_, k0x_));
    time_phase = -vF_ * K0 * t;
  }
  const cplx det = a * b - c * c;
  bd_ = b / det;
  ad_ = a / det;
  cd_ = c / det;
  if (K0 > 0.0) {
    const double kk = K0 * K0;
    dx_ = (-k0x_ * cd_ - k0z_ * bd_) / kk;
    dz_ = (k0x_ * ad_ + k0z_ * cd_) / kk;
  }
  // The step's source term, cte_dirac3 = V (a/2)/(1 + aV), is a quarter of
  // the potential's whole-step source V 2a/(1 + aV): it takes the packet as
  // a quarter of the closed form, and that quarter is normalised as the
  // grid's packets are. The sum of |psi|^2 dx dz over the nodes, each node
  // holding one component, is the mean of |A|^2 and |B|^2 integrated,
  // pi sx sz (4 + <D^2>) |G|^2 at t = 0, where <D^2> = (k0x^2/sz^2 +
  // k0z^2/sx^2) / (2 K0^4); the free evolution keeps it. Unnormalised (2
  // sqrt(2) pi at the centre) the closed form weighed about 2100, and the
  // part the potential scatters off it read as a norm far above one; the
  // velocity, a ratio of the components, is the same.
  double d2 = 0.0;
  if (K0 > 0.0) d2 = (k0x_ * k0x_ / (sz * sz) + k0z_ * k0z_ / (sx * sx)) / (2.0 * K0 * K0 * K0 * K0);
  const double norma = kPi * (4.0 + d2);
  pref_ = std::sqrt(sx * sz / norma) / kPartPaquet / std::sqrt(det) * std::polar(1.0, time_phase);
}

void DiracClosedForm::at(double x, double z, cplx& G, cplx& D) const {
  const double Rx = x - x0_ - shift_x_, Rz = z - z0_ - shift_z_;
  D = dx_ * Rx + dz_ * Rz;
  const cplx e = -0.5 * (bd_ * (Rx * Rx) - 2.0 * cd_ * (Rx * Rz) + ad_ * (Rz * Rz)) +
                 cplx(0.0, k0x_ * x + k0z_ * z);
  G = e.real() < kExpUnderflow ? cplx(0.0) : pref_ * std::exp(e);
}

void DiracClosedForm::spinor(double x, double z, cplx& A, cplx& B) const {
  cplx G, D;
  at(x, z, G, D);
  A = G * (2.0 + D);
  B = sphase_ * G * (2.0 - D);
}

void DiracClosedForm::velocity(double x, double z, double& vx, double& vz) const {
  const double Rx = x - x0_ - shift_x_, Rz = z - z0_ - shift_z_;
  const cplx D = dx_ * Rx + dz_ * Rz;
  const cplx u = 2.0 - D, dn = 2.0 + D;
  // 2 w / (1 + |w|^2) with w = sphase u / dn, multiplied through by |dn|^2;
  // the denominator |dn|^2 + |u|^2 = 8 + 2 |D|^2 never vanishes.
  const cplx v = 2.0 * vF_ * sphase_ * u * std::conj(dn) / (std::norm(dn) + std::norm(u));
  vx = v.real();
  vz = v.imag();
}

void analiticwave(int32_t p, double t) {
  const particula& pt = definicionsdeldispositiu2.pb(p);
  const DiracClosedForm cf(pt, definicionsdeldispositiu1.mquan(0, 0).vfermi, to_single(t));
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  const auto& cxp = parameters.cxp;
  const auto& czp = parameters.czp;
  const long row = nyq + 1;
  cplx* aw = &dirac.awave2d(p, 0, 0);
  for (int32_t i = 0; i <= nxq; ++i)
    for (int32_t j = 0; j <= nyq; ++j) {
      cplx G, D;
      cf.at(cxp(i), czp(j), G, D);
      aw[i * row + j] = ((i + j) & 1) == 0 ? G * (2.0 + D) : cf.phase_b() * G * (2.0 - D);
    }
}

double densitat_paquet_analitic(int32_t p, int32_t i, int32_t k) {
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  auto psi2 = [p](int32_t a, int32_t b) {
    return std::norm(dirac.wave2d(p, a, b) + kPartPaquet * dirac.awave2d(p, a, b));
  };
  // A node holds one component; the other is its neighbours' mean, as for the grid's packets.
  double veins = 0;
  int n = 0;
  for (const auto& [a, b] : {std::pair{i - 1, k}, std::pair{i + 1, k}, std::pair{i, k - 1}, std::pair{i, k + 1}}) {
    if (a < 0 || a > nxq || b < 0 || b > nyq) continue;
    veins += psi2(a, b);
    ++n;
  }
  return 0.5 * (psi2(i, k) + (n > 0 ? veins / n : 0.0));
}

double norma_paquet_analitic(int32_t p) {
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  const long slab = static_cast<long>(nxq + 1) * (nyq + 1);
  (void)dirac.wave2d(p, nxq, nyq);
  (void)dirac.awave2d(p, nxq, nyq);
  const cplx* w = &dirac.wave2d(p, 0, 0);
  const cplx* aw = &dirac.awave2d(p, 0, 0);
  double s = 0.0;
  for (long k = 0; k < slab; ++k) s += std::norm(w[k] + kPartPaquet * aw[k]);
  return s * contact.dxscho * contact.dzscho;
}

bool energia_paquet_analitic(int32_t p, double& eq) {
  const particula& pt = definicionsdeldispositiu2.pb(p);
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  const long row = nyq + 1;
  (void)dirac.wave2d(p, nxq, nyq);
  (void)dirac.wave2d_ant(p, nxq, nyq);
  (void)dirac.awave2d(p, nxq, nyq);
  const cplx* w = &dirac.wave2d(p, 0, 0);
  const cplx* a = &dirac.wave2d_ant(p, 0, 0);
  const cplx* aw = &dirac.awave2d(p, 0, 0);
  // The previous level: the closed form one step earlier plus the scattered
  // part's previous level, as the numerical packet's energy takes it.
  const double dt = contact.dtscho;
  const DiracClosedForm cf(pt, definicionsdeldispositiu1.mquan(0, 0).vfermi, to_single(pt.temps - dt));
  const auto& cxp = parameters.cxp;
  const auto& czp = parameters.czp;
  double norm = 0.0;
  for (long k = 0; k < static_cast<long>(nxq + 1) * row; ++k) norm += std::norm(w[k] + kPartPaquet * aw[k]);
  if (norm == 0.0) return false;
  const double r = hbar / (dt * norm * q_e);
  double sum = 0.0;
  for (int32_t i = 2; i <= nxq - 1; ++i)
    for (int32_t j = 2; j <= nyq - 1; ++j) {
      cplx G, D;
      cf.at(cxp(i), czp(j), G, D);
      const cplx abans = kPartPaquet * (((i + j) & 1) == 0 ? G * (2.0 + D) : cf.phase_b() * G * (2.0 - D));
      const cplx ara = w[i * row + j] + kPartPaquet * aw[i * row + j];
      const cplx d = ara - (a[i * row + j] + abans);
      sum += r * (ara.imag() * d.real() - ara.real() * d.imag());
    }
  eq = sum;
  return true;
}

void inj_analiticwave(int32_t p, double t, double& x, double& z) {
  const particula& pt = definicionsdeldispositiu2.pb(p);
  const DiracClosedForm cf(pt, definicionsdeldispositiu1.mquan(0, 0).vfermi, to_single(t));
  double vx = 0.0, vz = 0.0;
  cf.velocity(x, z, vx, vz);
  const double dt = contact.dtscho;
  x += dt * vx;
  z += dt * vz;
}

}  // namespace kestran
