// The flux of an electron's field through a face rectangle: the signed solid
// angle the rectangle subtends at a point charge, in closed form (fluxbis),
// and the series of image charges of two planar dielectric interfaces that
// sums it (flux, flux_punt).
#include <cmath>
#include <limits>

#include "common/arctan.hpp"
#include "common/blocks/design.hpp"
#include "electrostatics/corrents.hpp"
#include "electrostatics/corrents_internal.hpp"

namespace kestran {

namespace corrents_detail {

// Bound of |fluxbis| (at most 2 pi, four arctangents of at most pi/2), with
// room for the rounding of the bound itself.
constexpr double kFluxBisMax = 7.0;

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

}  // namespace corrents_detail

using namespace corrents_detail;

namespace {

double term(const pv_rec& f, double x, double y, double z, int32_t m, double r_pow) {
  if (m == 0) return combine(f.serie, 0, r_pow, fluxbis(f, x, y, z), 0, 0, 0, 0);
  double F[5] = {};
  for (int32_t k = 1; k <= 4; ++k)
    if (uses_image(f.serie, k)) F[k] = fluxbis(f, x, image_y(k, m, y), z);
  return combine(f.serie, m, r_pow, 0, F[1], F[2], F[3], F[4]);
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

}  // namespace kestran
