// Scattering-rate tables and graphene angle tables, built once per run.
#include "transport/dispersio.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/transport.hpp"
#include "common/constants.hpp"
#include "common/fortran_format.hpp"
#include "common/mechanism_codes.hpp"
#include "common/result_file.hpp"
#include "common/safe_name.hpp"
#include "common/stop.hpp"

namespace kestran {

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

Slot slot_of(int32_t k, int32_t n, int32_t i) {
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
  s.E = i * contact.de_scatt + contact.e0_scatt;
  s.N = 1.0 / (std::exp(s.hw * q_e / (k_b * s.T)) - 1.0);
  return s;
}

// A rate that is not finite (0/0 with no impurities, a zero permittivity or
// density) is no rate at all: 0, so the cumulative table stays a probability.
void put(int32_t k, int32_t n, int32_t i, double w) { probabilitat.pr(k, n, i) = std::isfinite(w) ? w : 0.0; }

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

// The rate column of the mechanism rows.
#define KESTRAN_RATE_ROW(code, family, slot, emits, angle, classical, schrodinger, dirac, neither, wave_first, rate) \
  {code, rate},
constexpr MechanismRow kMechanisms[] = {KESTRAN_MECHANISMS(KESTRAN_RATE_ROW)};
#undef KESTRAN_RATE_ROW

[[noreturn]] void run_error(const std::string& text) { stop_with_line("KESTRAN RUN ERROR [] " + text); }

// A table of the set-up, written whole under its name (a file that cannot be
// created or written stops the run naming it).
void open_table(ResultFile& f, const std::string& name) {
  volum.nom_fitxer = name;
  f.open(name, Writing::whole);
}

void write_rate_file(int32_t n) {
  const auto& pr = probabilitat.pr;
  // "DISPERSIO" joined to the 20-character name, trailing blanks removed; the
  // name itself only as a safe file-name part.
  std::string name(volum.nom(100 + n));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const std::optional<std::string> part = safe_name_part(name);
  if (!part) run_error("THE MATERIAL NAME " + name + " CANNOT BE PART OF A FILE NAME");
  ResultFile f;
  open_table(f, output_file("DISPERSIO" + *part + ".TXT"));
  // Each line is formatted into one buffer on the stack, written in one piece.
  char line[(1 + kSlots) * 14 + 1];
  for (int32_t i = 1; i <= materials.nenergies; ++i) {
    char* o = put_e(line, 13, 6, i * contact.de_scatt + contact.e0_scatt);
    *o++ = ' ';
    for (int32_t k = 1; k <= kSlots; ++k) {
      o = put_e(o, 13, 6, pr(k, n, i));
      *o++ = ' ';
    }
    *o++ = '\n';
    f.write(line, static_cast<std::size_t>(o - line));
  }
  f.close();
}

// Newton's method for the inverse of one angle distribution; the step rule
// (stop at the first step below 0.1 rad) is the table's own, not a residual test.
template <class F, class DF>
float newton_angle(double x, F f, DF df) {
  const double tol = double(0.1f);
  for (;;) {
    const double next = x - f(x) / df(x);
    const bool done = std::fabs(next - x) < tol;
    x = next;
    if (done) return static_cast<float>(x);
  }
}

template <class F, class DF>
void angle_column(int32_t col, double x0, F f, DF df, const char* file) {
  auto& a = particulesclasiques3.angle_grapheno;
  if (!a.allocated() || a.lbound(1) > 1 || a.ubound(1) < 2000 || a.lbound(2) > 1 || a.ubound(2) < 2)
    run_error("THE GRAPHENE ANGLE TABLE IS NOT SIZED FOR ITS 2000 ROWS");
  const double pif = double(3.1415925f), n1001 = double(1001.0f);
  for (int32_t i = 1; i <= 1001; ++i) {
    const double t = pif * (i / n1001);
    a(i, col) = newton_angle(x0, [&](double x) { return f(t, x); }, df);
  }
  for (int32_t i = 1; i <= 1000; ++i) a(1000 + i, col) = 6.283185f - a(1001 - i, col);
  ResultFile out;
  open_table(out, output_file(file));
  char line[2 * 14 + 1];
  for (int32_t r = 1; r <= 2000; ++r) {
    char* o = put_e(line, 13, 6, static_cast<float>(r));
    *o++ = ' ';
    o = put_e(o, 13, 6, a(r, col));
    *o++ = ' ';
    *o++ = '\n';
    out.write(line, static_cast<std::size_t>(o - line));
  }
  out.close();
}

}  // namespace

const MechanismRow* mechanism_of(int32_t code) {
  for (const MechanismRow& r : kMechanisms)
    if (r.code == code) return &r;
  return nullptr;
}

void calscattering_fonacu_asga_3d(int32_t k, int32_t n, int32_t i) {
  const Slot s = slot_of(k, n, i);
  const double E = static_cast<float>(s.E);
  put(k, n, i,
      std::pow(s.m * m0, 1.5) * k_b * s.T * (s.D * s.D) * q2 * std::sqrt(E * q_e) /
          (c1_4142 * (s.vs * s.vs) * hbar4 * s.rho));
}

void calscattering_fonopt_absorcion_asga_3d(int32_t k, int32_t n, int32_t i) {
  const Slot s = slot_of(k, n, i);
  const float E = static_cast<float>(s.E), Ep = static_cast<float>(s.E + s.hw);
  const double L = log_ratio(E, Ep);
  put(k, n, i, pop_prefactor(s) * (1.0 / std::sqrt(double(E))) * L * s.N * (q_e / hbar) / eight_pi_hbar_q);
}

void calscattering_fonopt_emision_asga_3d(int32_t k, int32_t n, int32_t i) {
  const Slot s = slot_of(k, n, i);
  const float E = static_cast<float>(s.E), Epp = static_cast<float>(s.E - s.hw);
  if (Epp < 0.0f) return put(k, n, i, 0.0);
  const double L = log_ratio(Epp, E);
  put(k, n, i, (s.N + 1.0) * pop_prefactor(s) * (1.0 / std::sqrt(double(E))) * L * (q_e / hbar) / eight_pi_hbar_q);
}

void calscattering_impureza_asga_3d(int32_t k, int32_t n, int32_t i) {
  const Slot s = slot_of(k, n, i);
  const double beta = std::sqrt(s.NI * q2 / (s.es * eps0 * k_b * s.T));
  const double kw = std::sqrt(2.0 * s.m * m0 * s.E * q_e) / hbar;
  const double A = s.es * eps0 * kw * hbar / q_e;
  const double kb = kw / beta, bk = beta / (2.0 * kw);
  put(k, n, i,
      s.NI * std::sqrt(2.0 * s.m * m0) * q2 / (8.0 * pi * (A * A)) * (1.0 / std::sqrt(s.E * q_e)) * (kb * kb) /
          (1.0 + bk * bk));
}

void calscattering_fonacu_si_3d(int32_t k, int32_t n, int32_t i) {
  const Slot s = slot_of(k, n, i);
  const double E = static_cast<float>(s.E);
  const double Dv = s.D / s.vs;
  put(k, n, i,
      std::pow(s.m * m0 * q_e / hbar, 1.5) * sqrt_2_over_hbar * k_b / (hbar * pi) * (Dv * Dv) * s.T * q_e /
          (hbar * s.rho) * std::sqrt(gamma_np(E, s.alpha)) * (1.0 + 2.0 * s.alpha * E));
}

void calscattering_fonopt_absorcion_si_3d(int32_t k, int32_t n, int32_t i) {
  const Slot s = slot_of(k, n, i);
  const double Ep = s.E + s.hw;
  put(k, n, i,
      optical_np_prefactor(s) * s.N * std::sqrt(gamma_np(Ep, s.alpha) * q_e) * (1.0 + 2.0 * s.alpha * Ep));
}

void calscattering_fonopt_emision_si_3d(int32_t k, int32_t n, int32_t i) {
  const Slot s = slot_of(k, n, i);
  if (s.E < s.hw) return put(k, n, i, 0.0);
  const double Epp = s.E - s.hw;
  put(k, n, i,
      optical_np_prefactor(s) * (s.N + 1.0) * std::sqrt(gamma_np(Epp, s.alpha) * q_e) *
          (1.0 + 2.0 * s.alpha * Epp));
}

void calscattering_impureza_si_3d(int32_t k, int32_t n, int32_t i) {
  const Slot s = slot_of(k, n, i);
  const mate_rec& r = definicionsdeldispositiu1.mate(n);
  // The material's doping is a charge density [C/m^3], as the design check and
  // Poisson hold it: the screening wants the number of impurities.
  const double ND = std::fabs(r.doping) / q_e;
  if (ND == 0.0) return put(k, n, i, 0.0);
  const double Z = 1.0;
  const double eps = r.eps_r * eps0;
  const double Eb = ND * q2 * hbar2 / (s.T * r.eps_r * eps0 * k_b * 2.0 * s.m * m0);
  const double g = gamma_np(s.E, s.alpha) * q_e;
  put(k, n, i,
      ND * (Z * Z) * q4 / (std::sqrt(s.m * m0) * (eps * eps) * two_sqrt2_pi * (Eb * Eb)) * std::sqrt(g) *
          (1.0 + 2.0 * s.alpha * s.E) / (1.0 + 4.0 * g / Eb) / 100.0);
}

void calscattering_fonacu_si_2d(int32_t k, int32_t n, int32_t i) {
  const Slot s = slot_of(k, n, i);
  const double c = s.D * q_e / s.vs;
  put(k, n, i, s.F * s.T * two_m2d_kb * (c * c) / (hbar3 * s.rho));
}

void calscattering_fonopt_absorcion_si_2d(int32_t k, int32_t n, int32_t i) {
  const Slot s = slot_of(k, n, i);
  put(k, n, i, optical_2d_prefactor(s) * s.N / (s.hw * s.rho * hbar * q_e));
}

void calscattering_fonopt_emision_si_2d(int32_t k, int32_t n, int32_t i) {
  const Slot s = slot_of(k, n, i);
  if (s.E < s.hw) return put(k, n, i, 0.0);
  put(k, n, i, optical_2d_prefactor(s) * (s.N + 1.0) / (s.hw * s.rho * hbar * q_e));
}

void calscattering_fonacu_grapheno(int32_t k, int32_t n, int32_t i) {
  const Slot s = slot_of(k, n, i);
  const double vf = definicionsdeldispositiu1.mate(n).vel_lin(1);
  const double Dq = s.D * q_e;
  put(k, n, i, s.T * (Dq * Dq) * k_b * s.E * q_e / (s.rho * (vf * vf) * two_hbar3 * (s.vs * s.vs)));
}

void calscattering_fonoptb_absorcion_grapheno(int32_t k, int32_t n, int32_t i) {
  const Slot s = slot_of(k, n, i);
  put(k, n, i, graphene_optical_prefactor(s, n) * s.N * q_e * (s.E + s.hw));
}

void calscattering_fonoptb_emision_grapheno(int32_t k, int32_t n, int32_t i) {
  const Slot s = slot_of(k, n, i);
  if (s.E <= s.hw) return put(k, n, i, 0.0);
  put(k, n, i, graphene_optical_prefactor(s, n) * (s.E - s.hw) * (s.N + 1.0) * q_e);
}

void calscattering_fonoptc_absorcion_grapheno(int32_t k, int32_t n, int32_t i) {
  calscattering_fonoptb_absorcion_grapheno(k, n, i);
}

void calscattering_fonoptc_emision_grapheno(int32_t k, int32_t n, int32_t i) {
  calscattering_fonoptb_emision_grapheno(k, n, i);
}

void calscattering_electron_foton_emision(int32_t k, int32_t n, int32_t i) {
  const Slot s = slot_of(k, n, i);
  put(k, n, i, s.E > s.hw ? s.Rph : 0.0);
}

void calscattering_electron_foton_absorption(int32_t k, int32_t n, int32_t i) {
  const Slot s = slot_of(k, n, i);
  put(k, n, i, s.Rph);
}

void prob_sct() {
  auto& pb = probabilitat;
  const int32_t nmat = malles.nmat, ne = materials.nenergies;
  const auto& mate = definicionsdeldispositiu1.mate;
  // Every index the build writes: slots 1..10, materials 1..nmat, points 1..ne.
  const auto covers = [](const auto& a, int dim, long hi) { return a.lbound(dim) <= 1 && a.ubound(dim) >= hi; };
  if (!pb.pr.allocated() || !pb.prt.allocated() || !mate.allocated() || !covers(pb.pr, 1, kSlots) ||
      !covers(pb.pr, 2, nmat) || !covers(pb.pr, 3, ne) || !covers(pb.prt, 1, nmat) || !covers(pb.prt, 2, ne) ||
      !covers(mate, 1, nmat))
    run_error("THE SCATTERING TABLES ARE NOT SIZED FOR THE MATERIALS AND ENERGIES");

  // 1. Raw rates and flight-time scale. A point at or below zero energy has
  // no rate (the formulas take square roots and divide by sqrt(E) there).
  for (int32_t i = 1; i <= ne; ++i) {
    const double e = i * contact.de_scatt + contact.e0_scatt;
    for (int32_t n = 1; n <= nmat; ++n) {
      const mate_rec& r = mate(n);
      double sum = 0.0;
      for (int32_t k = 1; k <= kSlots; ++k) {
        pb.pr(k, n, i) = 0.0;
        if (r.slot_on(k) > 0 && e > 0.0) {
          const MechanismRow* row = mechanism_of(r.slot_code(k));
          if (row && row->rate) row->rate(k, n, i);
        }
        sum += pb.pr(k, n, i);
      }
      pb.prt(n, i) = sum != 0.0 ? 1.0 / sum : 1.0 / contact.dtscho;
    }
  }

  // 2. The raw rates, one file per material.
  for (int32_t n = 1; n <= nmat; ++n) write_rate_file(n);

  // 3. Cumulative probabilities.
  for (int32_t i = 1; i <= ne; ++i) {
    for (int32_t n = 1; n <= nmat; ++n) {
      const double t = pb.prt(n, i);
      pb.pr(1, n, i) = pb.pr(1, n, i) * t;
      for (int32_t k = 2; k <= kSlots; ++k) pb.pr(k, n, i) = pb.pr(k, n, i) * t + pb.pr(k - 1, n, i);
    }
  }
}

void cal_angle_fonacu_grapheno() {
  angle_column(
      1, 0.0, [](double t, double x) { return t - x - std::sin(x); }, [](double x) { return -1.0 - std::cos(x); },
      "ANGLE_FONACU_GRAPHENO.TXT");
}

void cal_angle_fonoptb_emision_grapheno() {
  angle_column(
      2, double(3.1415925f), [](double t, double x) { return std::sin(x) + t - x; },
      [](double x) { return std::cos(x) - 1.0; }, "ANGLE_FONOPTB_EMISION_GRAPHENO.TXT");
}

}  // namespace kestran
