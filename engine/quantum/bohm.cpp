// Bohmian velocities of the quantum electrons.
#include "quantum/bohm.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/aleatori.hpp"
#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "common/conversions.hpp"

namespace kestran {

double bohm_velocity_1d(std::complex<double> before, std::complex<double> at, std::complex<double> after,
                        double mass_before, double mass_at, double dx) {
  const std::complex<double> num = (after - at) / mass_at + (at - before) / mass_before;
  // Im(num / (2 dx psi)) without a complex division.
  const double im = num.imag() * at.real() - num.real() * at.imag();
  return hbar * im / (2.0 * dx * std::norm(at));
}

void calcul_determinant_gausiana(int32_t p, int32_t x, std::complex<double>& psi) {
  const auto& a = antisimetria;
  const auto& pb = definicionsdeldispositiu2.pb;
  int32_t N = a.nactives_spin1, o = 0;
  if (pb(p).spin != 1) {
    N = a.nactives - a.nactives_spin1;
    o = a.nactives_spin1;
  }
  if (N <= 0) {
    psi = 1.0;
    return;
  }
  auto& M = antisimetria.matriu_anti;
  for (int32_t b = 1; b <= N; ++b) {
    const int32_t pbb = a.llista_par(o + b);
    const int32_t node = pbb == p ? x : pb(pbb).ix;
    for (int32_t r = 1; r <= N; ++r) M(r, b) = a.wave1d(2, a.llista_par(o + r), node, pbb);
  }
  // LU with partial pivoting; a column without a non-zero pivot makes the
  // determinant zero (two electrons in one state). Each diagonal factor is
  // divided by sqrt(k) as it comes, so that N! never overflows.
  std::complex<double> det = 1.0;
  for (int32_t k = 1; k <= N; ++k) {
    int32_t piv = k;
    double best = std::abs(M(k, k));
    for (int32_t r = k + 1; r <= N; ++r) {
      const double m = std::abs(M(r, k));
      if (m > best) {
        best = m;
        piv = r;
      }
    }
    if (best == 0.0) {
      psi = 0.0;
      return;
    }
    if (piv != k) {
      for (int32_t c = 1; c <= N; ++c) std::swap(M(k, c), M(piv, c));
      det = -det;
    }
    const std::complex<double> d = M(k, k);
    det *= d / std::sqrt(double(k));
    for (int32_t r = k + 1; r <= N; ++r) {
      const std::complex<double> f = M(r, k) / d;
      if (f == 0.0) continue;
      for (int32_t c = k + 1; c <= N; ++c) M(r, c) -= f * M(k, c);
    }
  }
  psi = det;
}

void velocidad(double& v, double& /*w*/, int32_t p) {
  const bool exch = flags.flag_exchange == 1;
  if (!exch && flags.flag_quantic != 1) return;
  const int32_t nxq = malles.nxq;
  const particula& pt = definicionsdeldispositiu2.pb(p);
  // Keep the three-node stencil inside the grid.
  int32_t n = pt.ix;
  if (n > nxq - 3) n = nxq - 2;
  if (n < 3) n = 2;
  std::complex<double> a, b, c;
  if (exch) {
    calcul_determinant_gausiana(p, n + 1, c);
    calcul_determinant_gausiana(p, n - 1, a);
    calcul_determinant_gausiana(p, n, b);
  } else {
    const auto& w1 = antisimetria.wave1d;
    const int32_t sl = malles.nslices_ona;
    a = w1(2, p, n - 1, sl);
    b = w1(2, p, n, sl);
    c = w1(2, p, n + 1, sl);
  }
  if (std::abs(b) <= double(1e-10f)) {
    // No guidance where the wave vanishes: a random velocity moves the
    // trajectory off the node, and the run counts the event.
    aleatori();
    v = (0.5 - varsimul_clasica3.aleat) * 1e10;
    ++blank.nvel_fallida;
    return;
  }
  const auto& mq = definicionsdeldispositiu1.mquan;
  const double mn = mq(n, 0).massa;
  v = bohm_velocity_1d(a, b, c, mq(n - 1, 0).massa, mn, contact.dxscho);
  if (!exch && flags.flag_scattering == 1 && pt.px_extra != 0.0) v += pt.px_extra / mn;
}

namespace {

using cplx = std::complex<double>;

// The staggered step conserves Q = sum |psi|^2 - tau/2 sum_links Re(kappa
// conj(A) B) exactly (tau = vF dt), node by node: in one step each link
// between an A node and a neighbouring B node carries (tau/2) Re(kappa P)
// from the one to the other, with P = conj(A0) B0 + 2 conj(A1) B0 + conj(A1)
// B1 over the levels before (0) and after (1) the step, and kappa the link's
// coefficient in the step (the difference over 2 dx or 2 dz, and the shared
// momentum shift). Each node keeps its share of the links' Q terms.
struct DiracLinks {
  const cplx* now;   // the spinor after the last step (wave2d)
  const cplx* prev;  // before it (wave2d_ant)
  long row;
  double dx, dz, shift_re, shift_im;  // the shift part of kappa: (H + i G) / (4 hbar)

  // kappa of the link from an A node to the B node one step (di, dj) away.
  cplx kappa(int32_t di, int32_t dj) const {
    cplx k(shift_re, shift_im);
    if (di != 0) k += di / (2.0 * dx);
    else k += cplx(0.0, -dj / (2.0 * dz));
    return k;
  }
  cplx at(const cplx* w, int32_t i, int32_t j) const { return w[i * row + j]; }
  // What the last step carried from node (i, j) to its neighbour (i + di,
  // j + dj), in units of tau / 2.
  double outflow(int32_t i, int32_t j, int32_t di, int32_t dj) const {
    const bool c_on_a = ((i + j) & 1) == 0;
    const int32_t ai = c_on_a ? i : i + di, aj = c_on_a ? j : j + dj;
    const int32_t bi = c_on_a ? i + di : i, bj = c_on_a ? j + dj : j;
    const cplx a0 = std::conj(at(prev, ai, aj)), a1 = std::conj(at(now, ai, aj));
    const cplx b0 = at(prev, bi, bj), b1 = at(now, bi, bj);
    const cplx P = a0 * b0 + 2.0 * (a1 * b0) + a1 * b1;
    const double f = (kappa(bi - ai, bj - aj) * P).real();
    return c_on_a ? f : -f;
  }
  // Node (i, j) over the last step: its conserved density halfway through
  // it, and the mean of what it sent along +x and along +z (its two links on
  // each axis), all in units of tau / 2 but the density.
  void node(int32_t i, int32_t j, double half_tau, double& rho, double& jx, double& jz) const {
    const bool c_on_a = ((i + j) & 1) == 0;
    double links = 0.0;
    for (const auto& [di, dj] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
      const cplx a = at(now, c_on_a ? i : i + di, c_on_a ? j : j + dj);
      const cplx b = at(now, c_on_a ? i + di : i, c_on_a ? j + dj : j);
      links += (kappa(c_on_a ? di : -di, c_on_a ? dj : -dj) * (std::conj(a) * b)).real();
    }
    const double e = outflow(i, j, 1, 0), w = outflow(i, j, -1, 0);
    const double n = outflow(i, j, 0, 1), s = outflow(i, j, 0, -1);
    // The level before the step held what left since: the midpoint is the
    // level after it plus half of that.
    rho = std::norm(at(now, i, j)) - half_tau * links + 0.5 * half_tau * (e + w + n + s);
    jx = 0.5 * (e - w);
    jz = 0.5 * (n - s);
  }
};

// Along one axis of a cell of width d the velocity runs linearly from v0 at
// the lower wall to v1 at the upper one, so that a trajectory at offset u (in
// cell widths) moves with velocity v e^{g t}, v = v0 + (v1 - v0) u and g =
// (v1 - v0)/d, until it reaches a wall.
struct CellAxis {
  double v, g, d, u;
  CellAxis(double v0, double v1, double u_, double d_) : v(v0 + (v1 - v0) * u_), g((v1 - v0) / d_), d(d_), u(u_) {}
  // The time to the wall ahead (infinite when the motion stops short of it):
  // v (e^{g t} - 1)/g covers the distance s there.
  double wall_time() const {
    if (v == 0.0) return INFINITY;
    const double s = v > 0.0 ? (1.0 - u) * d : -u * d;
    if (g == 0.0) return s / v;
    const double z = g * s / v;
    return z > -1.0 ? std::log1p(z) / g : INFINITY;
  }
  // The mean velocity over the time h.
  double mean(double h) const {
    const double gh = g * h;
    return gh == 0.0 ? v : v * (std::expm1(gh) / gh);
  }
};

// The cell index kept within 1..n-2, so that the corners' links and
// neighbours exist, and the offset of the coordinate x in it in cell widths,
// kept within the cell.
void cell_of(int32_t cell, double x, const DArray1& nodes, double d, int32_t n, int32_t& i, double& u) {
  i = std::clamp(cell, 1, n - 2);
  const double f = (x - nodes(i)) / d;
  u = std::isnan(f) ? 0.5 : std::clamp(f, 0.0, 1.0);
}

}  // namespace

void velocidad2d(double& vx, double& vz, int32_t p, int32_t q) {
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  const particula& pt = definicionsdeldispositiu2.pb(p);
  const double vF = definicionsdeldispositiu1.mquan(0, 0).vfermi;
  // No guidance where the spinor vanishes. A trajectory given no velocity
  // would wait there for ever (and keep its charge in the device), so, as for
  // a vanishing Schroedinger wave, it moves on in a random direction, at vF
  // as every Dirac electron does, and the run counts the event.
  auto vanishing = [&] {
    aleatori();
    const double theta = two_pi * varsimul_clasica3.aleat;
    vx = to_single(vF * std::cos(theta));
    vz = to_single(vF * std::sin(theta));
    ++blank.nvel_fallida;
  };
  if (flags.flag_analitica == 1) {
    // The closed form holds both components at one time, on every node: the
    // node's own component and the mean of its four neighbours for the other.
    const int32_t i = std::clamp(pt.ix, 1, std::max(nxq - 1, 1));
    const int32_t j = std::clamp(pt.iz, 1, std::max(nyq - 1, 1));
    const auto& w = dirac.awave2d;
    const cplx c = w(q, i, j);
    const cplx n = (w(q, i, j + 1) + w(q, i, j - 1) + w(q, i + 1, j) + w(q, i - 1, j)) / 4.0;
    const bool on_a = ((i + j) & 1) == 0;
    const cplx A = on_a ? c : n, B = on_a ? n : c;
    const double rho = std::norm(A) + std::norm(B);
    if (rho == 0.0) return vanishing();
    const cplx ab = std::conj(A) * B;
    vx = to_single(2.0 * vF * ab.real() / rho);
    vz = to_single(2.0 * vF * ab.imag() / rho);
    return;
  }

  // A cell and its corners' links need four nodes along each axis.
  if (nxq < 3 || nyq < 3) return vanishing();
  const double dx = contact.dxscho, dz = contact.dzscho, dt = contact.dtscho;
  // The trajectory's cell is the one the motion keeps it in, (ix, iz).
  int32_t i = 0, j = 0;
  double u = 0.0, w = 0.0;
  cell_of(pt.ix, pt.x, parameters.cxp, dx, nxq, i, u);
  cell_of(pt.iz, pt.z, parameters.czp, dz, nyq, j, w);
  // The far corner first, so that a grid smaller than its sizes is caught
  // where bounds are checked.
  (void)dirac.wave2d(q, i + 2, j + 2);
  (void)dirac.wave2d_ant(q, i + 2, j + 2);
  const particula& wave = definicionsdeldispositiu2.pb(q);
  const bool shift = flags.flag_scattering == 1;
  DiracLinks L{&dirac.wave2d(q, 0, 0),
               &dirac.wave2d_ant(q, 0, 0),
               nyq + 1,
               dx,
               dz,
               shift ? wave.pz_extra / (4.0 * hbar) : 0.0,
               shift ? wave.px_extra / (4.0 * hbar) : 0.0};
  const double half_tau = 0.5 * vF * dt;
  // The trajectory moves through the mesh cells, whose corners are nodes:
  // a cell holds a quarter of each corner's density, and what crosses its
  // wall at x(i) (at z(j)) in a step is the mean of the +x (+z) sendings of
  // the wall's two corner nodes. These balance every cell's loss exactly.
  // The velocity carries that flux at each wall and varies linearly from
  // wall to wall, so its jumps fall on the walls, where the motion takes a
  // new velocity.
  double r[2][2], jx[2][2], jz[2][2];
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) L.node(i + a, j + b, half_tau, r[a][b], jx[a][b], jz[a][b]);
  const double rho = 0.25 * (r[0][0] + r[0][1] + r[1][0] + r[1][1]);
  if (!(rho > 0.0)) return vanishing();
  // Velocity at each wall, in m/s.
  const double sx = half_tau / rho * dx / dt, sz = half_tau / rho * dz / dt;
  const double west = sx * 0.5 * (jx[0][0] + jx[0][1]), east = sx * 0.5 * (jx[1][0] + jx[1][1]);
  const double south = sz * 0.5 * (jz[0][0] + jz[1][0]), north = sz * 0.5 * (jz[0][1] + jz[1][1]);
  // The motion holds a velocity until a wall or the step's end: the mean
  // velocity of the field over that flight, so that the trajectory reaches
  // the wall, or ends the step, where the field takes it.
  const CellAxis ax(west, east, u, dx), az(south, north, w, dz);
  // The time left of the particle's step (the mover's budget) bounds the
  // flight; a budget outside (0, dt] counts as dt.
  const double left = varsimul_clasica3.temps_restant;
  const double h = std::min({left > 0.0 && left < dt ? left : dt, ax.wall_time(), az.wall_time()});
  const double ux = ax.mean(h), uz = az.mean(h);
  vx = to_single(ux);
  vz = to_single(uz);
}

}  // namespace kestran
