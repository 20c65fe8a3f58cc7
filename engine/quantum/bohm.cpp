// Bohmian velocities of the quantum electrons.
#include "quantum/bohm.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/aleatori.hpp"
#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "common/conversions.hpp"
#include "quantum/dirac.hpp"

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

bool velocitat_guiada(double& v, int32_t p) {
  const bool exch = flags.flag_exchange == 1;
  if (!exch && flags.flag_quantic != 1) return true;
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
  if (std::abs(b) <= double(1e-10f)) return false;
  const auto& mq = definicionsdeldispositiu1.mquan;
  const double mn = mq(n, 0).massa;
  v = bohm_velocity_1d(a, b, c, mq(n - 1, 0).massa, mn, contact.dxscho);
  if (!exch && flags.flag_scattering == 1 && pt.px_extra != 0.0) v += pt.px_extra / mn;
  return true;
}

void velocidad(double& v, double& /*w*/, int32_t p) {
  if (velocitat_guiada(v, p)) return;
  // No guidance where the wave vanishes: a random velocity moves the
  // trajectory off the node, and the run counts the event.
  aleatori();
  v = (0.5 - varsimul_clasica3.aleat) * 1e10;
  ++blank.nvel_fallida;
}

namespace {

using cplx = std::complex<double>;

// The staggered step conserves Q = sum |psi|^2 - tau sum_links Re(kappa
// conj(A) B) exactly (tau = vF dt, each link counted once), node by node: in
// one step each link between an A node and a neighbouring B node carries
// (tau/2) Re(kappa P) from the one to the other, with P = conj(A0) B0 + 2
// conj(A1) B0 + conj(A1) B1 over the levels before (0) and after (1) the
// step, and kappa the link's coefficient in the step (the difference over 2
// dx or 2 dz, and the shared momentum shift). Each node keeps half of each of
// its links' Q terms.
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
  // it, the mean of what it sent along +x and along +z (its two links on
  // each axis), and what it lost through its two x links and its two z links,
  // all in units of tau / 2 but the density.
  void node(int32_t i, int32_t j, double half_tau, double& rho, double& jx, double& jz, double& lx,
            double& lz) const {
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
    lx = e + w;
    lz = n + s;
  }
};

// The density and current over one mesh cell, from its four corner nodes
// (u, w in cell widths from the corner (0, 0)). The density runs bilinearly
// between the corners. Each corner's x loss, spread bilinearly too, is what
// the x current carries away across the cell, so the x current is quadratic
// in u: it starts from the west corners' current and ends on the east
// corners' (the step's own balance of the nodes' links makes those agree),
// and likewise along z. The density so changes exactly as the current's
// divergence says, everywhere in the cell, and the current is continuous
// across the walls: trajectories that follow current / density keep the
// density they started with.
struct CellField {
  double q[2][2], jx[2][2], jz[2][2], lx[2][2], lz[2][2];  // corner [a][b] is node (i + a, j + b)

  static double lin(double p0, double p1, double t) { return p0 + (p1 - p0) * t; }
  void at(double u, double w, double& rho, double& fx, double& fz) const {
    rho = lin(lin(q[0][0], q[0][1], w), lin(q[1][0], q[1][1], w), u);
    const double x0 = lin(lx[0][0], lx[0][1], w), x1 = lin(lx[1][0], lx[1][1], w);
    const double z0 = lin(lz[0][0], lz[1][0], u), z1 = lin(lz[0][1], lz[1][1], u);
    fx = lin(jx[0][0], jx[0][1], w) + x0 * (u - 0.5 * u * u) + x1 * 0.5 * u * u;
    fz = lin(jz[0][0], jz[1][0], u) + z0 * (w - 0.5 * w * w) + z1 * 0.5 * w * w;
  }
};

// current / density, but never faster than vF: a spinor's current is at most
// vF times its density. Where the lattice's conserved density is too small for
// its current (far tails, where it need not even be positive) the trajectory
// moves at vF along the current.
// The direction is taken as a quotient of the current's own components: in a
// far tail whose density and current are subnormal numbers, vF / |current|
// or 1 / density would overflow.
void bounded_velocity(double rho, double fx, double fz, double vF, double& vx, double& vz) {
  const double f = std::hypot(fx, fz);
  if (f == 0.0) {
    vx = vz = 0.0;
  } else if (f > vF * rho) {
    vx = vF * (fx / f);
    vz = vF * (fz / f);
  } else {
    vx = fx / rho;
    vz = fz / rho;
  }
}

// The velocity rounded to single precision, as the particle record keeps it,
// with the speed still within vF: a speed above it is first brought to it,
// and components that rounding took past it step one single-precision unit
// toward zero.
void single_within(double ux, double uz, double vF, double& vx, double& vz) {
  if (const double s = std::hypot(ux, uz); s > vF) {
    ux *= vF / s;
    uz *= vF / s;
  }
  float x = to_single(ux), z = to_single(uz);
  while (std::hypot(double(x), double(z)) > vF) {
    x = std::nextafter(x, 0.0f);
    z = std::nextafter(z, 0.0f);
  }
  vx = x;
  vz = z;
}

// The cell index kept within 1..n-2, so that the corners' links and
// neighbours exist, and the offset of the coordinate x in it in cell widths,
// kept within the cell.
void cell_of(int32_t cell, double x, const DArray1& nodes, double d, int32_t n, int32_t& i, double& u) {
  i = std::clamp(cell, 1, n - 2);
  const double f = (x - nodes(i)) / d;
  u = std::isnan(f) ? 0.5 : std::clamp(f, 0.0, 1.0);
}

// The whole packet of a closed-form slot q, kPartPaquet times the closed
// form plus the part on the grid a potential has scattered off it, guides
// trajectory p: v = 2 vF (Re, Im)(conj(A) B) / (|A|^2 + |B|^2) at its
// position. The closed form is evaluated there, at slot q's clock (the time
// of its last step, when awave2d was taken); the scattered part runs
// bilinearly over the trajectory's cell from its corners, each corner with
// its own component and its four neighbours' mean for the other, as the
// snapshots take it. False, and nothing set, where the scattered part is zero
// on the cell's corners and their neighbours (the flat potential a closed
// form crosses unscattered), or on a grid too small for a cell.
bool velocitat_paquet_analitic(double& vx, double& vz, int32_t p, int32_t q) {
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  if (nxq < 3 || nyq < 3) return false;
  const particula& pt = definicionsdeldispositiu2.pb(p);
  int32_t i = 0, j = 0;
  double u = 0.0, w = 0.0;
  cell_of(pt.ix, pt.x, parameters.cxp, contact.dxscho, nxq, i, u);
  cell_of(pt.iz, pt.z, parameters.czp, contact.dzscho, nyq, j, w);
  (void)dirac.wave2d(q, i + 2, j + 2);
  (void)dirac.wave2d_ant(q, i + 2, j + 2);
  const auto& now = dirac.wave2d;
  const auto& ant = dirac.wave2d_ant;
  bool scattered = false;
  for (int a = -1; a <= 2 && !scattered; ++a)
    for (int b = -1; b <= 2 && !scattered; ++b)
      if ((a == 0 || a == 1 || b == 0 || b == 1) && (now(q, i + a, j + b) != 0.0 || ant(q, i + a, j + b) != 0.0))
        scattered = true;
  if (!scattered) return false;
  // The step advances B from the new A: B runs half a step ahead of A, and
  // the mean of its two levels pairs it with A's time. Paired as they are,
  // a packet's velocity turns by E dt / (2 hbar), 3.6 degrees at 0.165 eV
  // and 0.5 fs, and the trajectories drift across the motion.
  auto s = [&](int32_t ni, int32_t nj) {
    return ((ni + nj) & 1) == 0 ? now(q, ni, nj) : 0.5 * (now(q, ni, nj) + ant(q, ni, nj));
  };
  cplx A = 0.0, B = 0.0;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      const int32_t ni = i + a, nj = j + b;
      const cplx own = s(ni, nj);
      const cplx other = (s(ni + 1, nj) + s(ni - 1, nj) + s(ni, nj + 1) + s(ni, nj - 1)) / 4.0;
      const double f = (a == 0 ? 1.0 - u : u) * (b == 0 ? 1.0 - w : w);
      const bool on_a = ((ni + nj) & 1) == 0;
      A += f * (on_a ? own : other);
      B += f * (on_a ? other : own);
    }
  const particula& wave = definicionsdeldispositiu2.pb(q);
  const double vF = definicionsdeldispositiu1.mquan(0, 0).vfermi;
  const DiracClosedForm cf(wave, vF, to_single(wave.temps));
  cplx ca, cb;
  cf.spinor(pt.x, pt.z, ca, cb);
  A += kPartPaquet * ca;
  B += kPartPaquet * cb;
  // Scaled to the larger component, so that a far tail's products neither
  // underflow nor overflow.
  const double m = std::max(std::abs(A), std::abs(B));
  if (!(m > 0.0)) return false;
  A /= m;
  B /= m;
  const cplx ab = std::conj(A) * B;
  const double rho = std::norm(A) + std::norm(B);
  single_within(2.0 * vF * ab.real() / rho, 2.0 * vF * ab.imag() / rho, vF, vx, vz);
  return true;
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
    single_within(vF * std::cos(theta), vF * std::sin(theta), vF, vx, vz);
    ++blank.nvel_fallida;
  };
  if (flags.flag_analitica == 1) {
    // Where a potential has scattered part of the packet off the closed form
    // the trajectory follows the whole packet there.
    if (velocitat_paquet_analitic(vx, vz, p, q)) return;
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
    single_within(2.0 * vF * ab.real() / rho, 2.0 * vF * ab.imag() / rho, vF, vx, vz);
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
  // Every node's values, on the cell's corners and their neighbours (nodes
  // outside 1..n-1 have no links of their own and count as absent), with the
  // currents and losses in m/s times density.
  double R[4][4], JX[4][4], JZ[4][4], LX[4][4], LZ[4][4];
  bool in[4][4];
  const double cx = half_tau / dt * dx, cz = half_tau / dt * dz;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      const int32_t ni = i - 1 + a, nj = j - 1 + b;
      const bool corner_of_block = (a == 0 || a == 3) && (b == 0 || b == 3);
      in[a][b] = !corner_of_block && ni >= 1 && ni <= nxq - 1 && nj >= 1 && nj <= nyq - 1;
      if (!in[a][b]) continue;
      L.node(ni, nj, half_tau, R[a][b], JX[a][b], JZ[a][b], LX[a][b], LZ[a][b]);
      JX[a][b] *= cx;
      LX[a][b] *= cx;
      JZ[a][b] *= cz;
      LZ[a][b] *= cz;
    }
  // A node holds one component; its neighbours the other. Each corner takes
  // half its own values and half its neighbours' mean, so that both
  // components guide the trajectory everywhere (a tail in which one sub-
  // lattice has all but vanished would otherwise send it off at many times
  // vF). The same linear mean of every node keeps the nodes' balance of
  // density against current.
  CellField c{};
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      double* out[5] = {&c.q[a][b], &c.jx[a][b], &c.jz[a][b], &c.lx[a][b], &c.lz[a][b]};
      const double(*src[5])[4] = {R, JX, JZ, LX, LZ};
      int n = 0;
      double mean[5] = {0, 0, 0, 0, 0};
      for (const auto& [da, db] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        if (!in[a + 1 + da][b + 1 + db]) continue;
        ++n;
        for (int k = 0; k < 5; ++k) mean[k] += src[k][a + 1 + da][b + 1 + db];
      }
      for (int k = 0; k < 5; ++k) *out[k] = 0.5 * (src[k][a + 1][b + 1] + (n > 0 ? mean[k] / n : 0.0));
    }
  double rho = 0.0, fx = 0.0, fz = 0.0;
  c.at(u, w, rho, fx, fz);
  if (!(rho > 0.0)) return vanishing();
  // The motion holds one velocity until a wall or the step's end (the time
  // left of the particle's step, the mover's budget; outside (0, dt] it
  // counts as dt): the mean velocity of the field over that flight, followed
  // in midpoint sub-steps, so that the trajectory ends the flight where the
  // field takes it. A mean of velocities within vF stays within vF.
  auto field = [&](double uu, double ww, double& a, double& b) {
    double r = 0.0, gx = 0.0, gz = 0.0;
    c.at(std::clamp(uu, 0.0, 1.0), std::clamp(ww, 0.0, 1.0), r, gx, gz);
    bounded_velocity(r, gx, gz, vF, a, b);
  };
  const double left = varsimul_clasica3.temps_restant;
  const double flight = left > 0.0 && left < dt ? left : dt;
  constexpr int kSubsteps = 4;
  const double hs = flight / kSubsteps;
  double pu = u, pw = w, t = 0.0, a0 = 0.0, b0 = 0.0;
  field(u, w, a0, b0);
  for (int n = 0; n < kSubsteps; ++n) {
    double a1 = a0, b1 = b0, a2 = 0.0, b2 = 0.0;
    if (n > 0) field(pu, pw, a1, b1);
    field(pu + 0.5 * hs * a1 / dx, pw + 0.5 * hs * b1 / dz, a2, b2);
    const double nu = pu + hs * a2 / dx, nw = pw + hs * b2 / dz;
    // The part of the sub-step before the first wall crossed.
    double f = 1.0;
    for (const auto& [p0, p1] : {std::pair{pu, nu}, std::pair{pw, nw}}) {
      if (p1 > 1.0) f = std::min(f, (1.0 - p0) / (p1 - p0));
      if (p1 < 0.0) f = std::min(f, p0 / (p0 - p1));
    }
    pu += f * (nu - pu);
    pw += f * (nw - pw);
    t += f * hs;
    if (f < 1.0) break;
  }
  // On a wall and leaving the cell at once: the velocity there.
  const double ux = t > 0.0 ? (pu - u) * dx / t : a0, uz = t > 0.0 ? (pw - w) * dz / t : b0;
  single_within(ux, uz, vF, vx, vz);
}

}  // namespace kestran
