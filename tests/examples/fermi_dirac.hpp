// Fermi-Dirac integrals for the contact tests, computed here on their own.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace examples {

inline constexpr double kQ = 1.602176634e-19, kKb = 1.380649e-23, kHbar = 1.054571817e-34, kM0 = 9.1093837015e-31;

// F_1/2(eta) = 2/sqrt(pi) * integral over u >= 0 of sqrt(u) / (1 + exp(u - eta)).
// With u = t^2 the integrand 4 t^2 / (sqrt(pi) (1 + exp(t^2 - eta))) is smooth
// and decays like a Gaussian, where the trapezoidal rule converges geometrically.
inline double fermiDiracHalf(double eta) {
  const double top = std::sqrt(std::max(eta, 0.0) + 50.0);
  const int n = 20000;
  const double h = top / n;
  double sum = 0;
  for (int i = 1; i < n; ++i) {
    const double t = i * h;
    sum += t * t / (1.0 + std::exp(t * t - eta));
  }
  return 4.0 / std::sqrt(std::numbers::pi) * sum * h;
}

// Integral over u >= 0 of u^j / (1 + exp(u - eta)), by midpoints (the
// integrand is smooth and decays exponentially).
inline double fermiDiracMoment(int j, double eta) {
  const double top = std::max(eta, 0.0) + 50.0;
  const int n = 200000;
  const double h = top / n;
  double sum = 0;
  for (int i = 1; i <= n; ++i) {
    const double u = (i - 0.5) * h;
    sum += std::pow(u, j) / (1.0 + std::exp(u - eta));
  }
  return sum * h;
}

// F_1(eta) = integral of u / (1 + exp(u - eta)) = integral of ln(1 + exp(eta - u)):
// the energy integral of the one-sided flux of a three-dimensional band.
inline double fermiDiracOne(double eta) { return fermiDiracMoment(1, eta); }

// Effective density of states (1/m^3) of one spin-degenerate parabolic valley
// of density-of-states mass m (kg) at thermal energy kt (J).
inline double effectiveDensity(double m, double kt) {
  return 2.0 * std::pow(m * kt / (2.0 * std::numbers::pi * kHbar * kHbar), 1.5);
}

// The reduced Fermi level eta = E_F / kT at which nc F_1/2(eta) = n, by bisection.
inline double reducedFermiLevel(double n, double nc) {
  double lo = -40, hi = 80;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    (nc * fermiDiracHalf(mid) > n ? hi : lo) = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace examples
