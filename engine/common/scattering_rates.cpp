#include "common/scattering_rates.hpp"

#include <cmath>

#include "common/blocks/design.hpp"
#include "common/constants.hpp"
#include "common/mechanism_codes.hpp"

namespace kestran::rates {

namespace {

const double sqrt_2_over_hbar = std::sqrt(2.0 / hbar);  // 1.377124367716508e17

// Locals named after the symbols of the rate formulas, read from slot k of
// material n; which of them a code reads is in its row (common/mechanism_codes.hpp).
struct Slot {
  double D;      // deformation potential: [eV] acoustic codes, [eV/m] optical ones
  double hw;     // phonon or photon energy [eV]
  double Zf;     // final valleys [-]
  double alpha;  // non-parabolicity [1/eV]
  double rho;    // mass density [kg/m^3]; graphene [kg/m^2]
  double vs;     // sound velocity [m/s]
  double m;      // effective mass [m0]
  double F;      // 2-D form factor [1/m]
  double NI;     // ionised-impurity density [1/m^3]
  double einf, es;  // high-frequency and static relative permittivities [-]
  double Rph;    // photon rate [1/s]
  double T;  // lattice temperature [K]
  double E;  // energy of the point [eV]
  double N;  // phonon occupation of hw at T
};

Slot slot_of(int32_t k, int32_t n, double E) {
  const mate_rec& r = definicionsdeldispositiu1.mate(n);
  Slot s{};
  s.D = r.slot_coupling(k);
  s.hw = r.slot_energy(k);
  s.Zf = r.slot_nvalleys(k);
  s.alpha = r.slot_nonparab(k);
  s.rho = r.slot_density(k);
  s.vs = r.slot_sound(k);
  s.m = r.slot_mass(k);
  s.F = r.slot_form2d(k);
  s.NI = r.slot_nimp(k);
  s.einf = r.slot_epsinf(k);
  s.es = r.slot_epss(k);
  s.Rph = r.slot_photon_rate(k);
  s.T = contact.temperatura;
  s.E = E;
  s.N = 1.0 / (std::exp(s.hw * q_e / (k_b * s.T)) - 1.0);
  return s;
}

double gamma_np(double x, double alpha) { return x * (1.0 + alpha * x); }

// ln((sqrt(a) + sqrt(b)) / |sqrt(b) - sqrt(a)|) of two single-precision energies, in single precision.
float log_ratio(float a, float b) {
  const float sa = std::sqrt(a), sb = std::sqrt(b);
  return std::log((sa + sb) / std::fabs(sb - sa));
}

// Polar optical rate without its occupation factor and logarithm.
double pop_prefactor(const Slot& s) {
  return std::sqrt(2.0 * s.m * m0 * q_e / eps0_2) * (1.0 / s.einf - 1.0 / s.es) * s.hw;
}

// Intervalley / optical rate of the non-parabolic band without occupation and density of states.
double optical_np_prefactor(const Slot& s) {
  const double Dq = s.D * q_e;
  return s.Zf * (Dq * Dq) * std::pow(s.m * m0, 1.5) / (s.hw * s.rho * sqrt2_pi_hbar2 * q_e);
}

double optical_2d_prefactor(const Slot& s) {
  const double Dq = s.D * q_e;
  return s.F * s.Zf * (Dq * Dq) * m2d;
}

double graphene_optical_prefactor(const Slot& s, int32_t n) {
  const double vf = definicionsdeldispositiu1.mate(n).vel_lin(1);
  const double Dq = s.D * q_e;
  return (Dq * Dq) / (vf * vf * two_hbar * s.rho * q_e * s.hw);
}

}  // namespace

double calscattering_fonacu_asga_3d(int32_t k, int32_t n, double e) {
  const Slot s = slot_of(k, n, e);
  const double E = static_cast<float>(s.E);
  return (std::pow(s.m * m0, 1.5) * k_b * s.T * (s.D * s.D) * q2 * std::sqrt(E * q_e) /
          (c1_4142 * (s.vs * s.vs) * hbar4 * s.rho));
}

double calscattering_fonopt_absorcion_asga_3d(int32_t k, int32_t n, double e) {
  const Slot s = slot_of(k, n, e);
  const float E = static_cast<float>(s.E), Ep = static_cast<float>(s.E + s.hw);
  const double L = log_ratio(E, Ep);
  return (pop_prefactor(s) * (1.0 / std::sqrt(double(E))) * L * s.N * (q_e / hbar) / eight_pi_hbar_q);
}

double calscattering_fonopt_emision_asga_3d(int32_t k, int32_t n, double e) {
  const Slot s = slot_of(k, n, e);
  const float E = static_cast<float>(s.E), Epp = static_cast<float>(s.E - s.hw);
  if (Epp < 0.0f) return 0.0;
  const double L = log_ratio(Epp, E);
  return ((s.N + 1.0) * pop_prefactor(s) * (1.0 / std::sqrt(double(E))) * L * (q_e / hbar) / eight_pi_hbar_q);
}

double calscattering_impureza_asga_3d(int32_t k, int32_t n, double e) {
  const Slot s = slot_of(k, n, e);
  const double beta = std::sqrt(s.NI * q2 / (s.es * eps0 * k_b * s.T));
  const double kw = std::sqrt(2.0 * s.m * m0 * s.E * q_e) / hbar;
  const double A = s.es * eps0 * kw * hbar / q_e;
  const double kb = kw / beta, bk = beta / (2.0 * kw);
  return (s.NI * std::sqrt(2.0 * s.m * m0) * q2 / (8.0 * pi * (A * A)) * (1.0 / std::sqrt(s.E * q_e)) * (kb * kb) /
          (1.0 + bk * bk));
}

double calscattering_fonacu_si_3d(int32_t k, int32_t n, double e) {
  const Slot s = slot_of(k, n, e);
  const double E = static_cast<float>(s.E);
  const double Dv = s.D / s.vs;
  return (std::pow(s.m * m0 * q_e / hbar, 1.5) * sqrt_2_over_hbar * k_b / (hbar * pi) * (Dv * Dv) * s.T * q_e /
          (hbar * s.rho) * std::sqrt(gamma_np(E, s.alpha)) * (1.0 + 2.0 * s.alpha * E));
}

double calscattering_fonopt_absorcion_si_3d(int32_t k, int32_t n, double e) {
  const Slot s = slot_of(k, n, e);
  const double Ep = s.E + s.hw;
  return (optical_np_prefactor(s) * s.N * std::sqrt(gamma_np(Ep, s.alpha) * q_e) * (1.0 + 2.0 * s.alpha * Ep));
}

double calscattering_fonopt_emision_si_3d(int32_t k, int32_t n, double e) {
  const Slot s = slot_of(k, n, e);
  if (s.E < s.hw) return 0.0;
  const double Epp = s.E - s.hw;
  return (optical_np_prefactor(s) * (s.N + 1.0) * std::sqrt(gamma_np(Epp, s.alpha) * q_e) *
          (1.0 + 2.0 * s.alpha * Epp));
}

double calscattering_impureza_si_3d(int32_t k, int32_t n, double e) {
  const Slot s = slot_of(k, n, e);
  const mate_rec& r = definicionsdeldispositiu1.mate(n);
  // The material's doping is a charge density [C/m^3], as the design check and
  // Poisson hold it: the screening wants the number of impurities.
  const double ND = std::fabs(r.doping) / q_e;
  if (ND == 0.0) return 0.0;
  const double Z = 1.0;
  const double eps = r.eps_r * eps0;
  const double Eb = ND * q2 * hbar2 / (s.T * r.eps_r * eps0 * k_b * 2.0 * s.m * m0);
  const double g = gamma_np(s.E, s.alpha) * q_e;
  return (ND * (Z * Z) * q4 / (std::sqrt(s.m * m0) * (eps * eps) * two_sqrt2_pi * (Eb * Eb)) * std::sqrt(g) *
          (1.0 + 2.0 * s.alpha * s.E) / (1.0 + 4.0 * g / Eb) / 100.0);
}

double calscattering_fonacu_si_2d(int32_t k, int32_t n, double e) {
  const Slot s = slot_of(k, n, e);
  const double c = s.D * q_e / s.vs;
  return (s.F * s.T * two_m2d_kb * (c * c) / (hbar3 * s.rho));
}

double calscattering_fonopt_absorcion_si_2d(int32_t k, int32_t n, double e) {
  const Slot s = slot_of(k, n, e);
  return (optical_2d_prefactor(s) * s.N / (s.hw * s.rho * hbar * q_e));
}

double calscattering_fonopt_emision_si_2d(int32_t k, int32_t n, double e) {
  const Slot s = slot_of(k, n, e);
  if (s.E < s.hw) return 0.0;
  return (optical_2d_prefactor(s) * (s.N + 1.0) / (s.hw * s.rho * hbar * q_e));
}

double calscattering_fonacu_grapheno(int32_t k, int32_t n, double e) {
  const Slot s = slot_of(k, n, e);
  const double vf = definicionsdeldispositiu1.mate(n).vel_lin(1);
  const double Dq = s.D * q_e;
  return (s.T * (Dq * Dq) * k_b * s.E * q_e / (s.rho * (vf * vf) * two_hbar3 * (s.vs * s.vs)));
}

double calscattering_fonoptb_absorcion_grapheno(int32_t k, int32_t n, double e) {
  const Slot s = slot_of(k, n, e);
  return (graphene_optical_prefactor(s, n) * s.N * q_e * (s.E + s.hw));
}

double calscattering_fonoptb_emision_grapheno(int32_t k, int32_t n, double e) {
  const Slot s = slot_of(k, n, e);
  if (s.E <= s.hw) return 0.0;
  return (graphene_optical_prefactor(s, n) * (s.E - s.hw) * (s.N + 1.0) * q_e);
}

double calscattering_fonoptc_absorcion_grapheno(int32_t k, int32_t n, double e) {
  return calscattering_fonoptb_absorcion_grapheno(k, n, e);
}

double calscattering_fonoptc_emision_grapheno(int32_t k, int32_t n, double e) {
  return calscattering_fonoptb_emision_grapheno(k, n, e);
}

double calscattering_electron_foton_emision(int32_t k, int32_t n, double e) {
  const Slot s = slot_of(k, n, e);
  return (s.E > s.hw ? s.Rph : 0.0);
}

double calscattering_electron_foton_absorption(int32_t k, int32_t n, double e) {
  const Slot s = slot_of(k, n, e);
  return (s.Rph);
}

namespace {
struct CodeRate {
  int32_t code;
  RateFn rate;
};
// The rate column of the mechanism rows; inside this namespace the row's
// routine names are the functions above.
#define KESTRAN_RATE_FN(code, family, slot, emits, angle, classical, schrodinger, dirac, neither, wave_first, rate, reads) \
  {code, rate},
constexpr CodeRate kRates[] = {KESTRAN_MECHANISMS(KESTRAN_RATE_FN)};
#undef KESTRAN_RATE_FN
}  // namespace

RateFn rate_of(int32_t code) {
  for (const CodeRate& r : kRates)
    if (r.code == code) return r.rate;
  return nullptr;
}

}  // namespace kestran::rates
