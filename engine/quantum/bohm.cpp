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

void velocidad2d(double& vx, double& vz, int32_t p, int32_t q) {
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  const particula& pt = definicionsdeldispositiu2.pb(p);
  const int32_t i = std::clamp(pt.ix, 1, std::max(nxq - 1, 1));
  const int32_t j = std::clamp(pt.iz, 1, std::max(nyq - 1, 1));
  const bool analytic = flags.flag_analitica == 1;
  const auto& w = analytic ? dirac.awave2d : dirac.wave2d;
  const auto& ant = dirac.wave2d_ant;
  // After a step the grid holds A at the particle's time and B half a step
  // later (B is advanced from the new A). Paired as stored, the two would
  // turn the velocity by about -E dt / (2 hbar) and the trajectories would
  // drift away from the density; B taken as the mean of its last two levels
  // is centred on A's time. The closed form has both at the same time.
  auto at = [&](int32_t a, int32_t b) {
    if (analytic || ((a + b) & 1) == 0) return w(q, a, b);
    return 0.5 * (w(q, a, b) + ant(q, a, b));
  };
  const std::complex<double> c = at(i, j);
  const std::complex<double> n = (at(i, j + 1) + at(i, j - 1) + at(i + 1, j) + at(i - 1, j)) / 4.0;
  const bool on_a = ((i + j) & 1) == 0;
  const std::complex<double> A = on_a ? c : n, B = on_a ? n : c;
  const double rho = std::norm(A) + std::norm(B);
  const double vF = definicionsdeldispositiu1.mquan(0, 0).vfermi;
  // No guidance where the spinor vanishes. A trajectory given no velocity
  // would wait there for ever (and keep its charge in the device), so, as for
  // a vanishing Schroedinger wave, it moves on in a random direction, at vF
  // as every Dirac electron does, and the run counts the event.
  if (rho == 0.0) {
    aleatori();
    const double theta = two_pi * varsimul_clasica3.aleat;
    vx = to_single(vF * std::cos(theta));
    vz = to_single(vF * std::sin(theta));
    ++blank.nvel_fallida;
    return;
  }
  const std::complex<double> ab = std::conj(A) * B;
  vx = to_single(2.0 * vF * ab.real() / rho);
  vz = to_single(2.0 * vF * ab.imag() / rho);
}

}  // namespace kestran
