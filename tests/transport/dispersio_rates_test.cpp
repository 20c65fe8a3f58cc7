// Every mechanism code against its formula written out independently in long
// double (the textbook form where the model keeps it; the documented form and
// its fixed ratio to the textbook form where it departs), over an energy grid,
// and the GaAs rates at 0.1 eV against their published values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/constants.hpp"
#include "common/mechanism_codes.hpp"
#include "common/scattering_rates.hpp"
#include "transport/dispersio.hpp"
#include "transport/rates_fixture.hpp"

namespace kestran {
namespace {

using L = long double;

// The model's constants (single-precision values) in long double.
const L Q = double(1.6e-19f), HB = double(1.05459e-34f), KB = double(1.38e-23f), E0 = double(8.854e-12f),
        M0 = double(9.109136e-31f), PI = 3.14159265358979323846L, T = 300.0L;

L occupation(L hw) { return 1.0L / (std::exp(hw * Q / (KB * T)) - 1.0L); }

struct Params {
  double D = 0, hw = 0, Zf = 0, alpha = 0, rho = 0, vs = 0, m = 0, F = 0, NI = 0, einf = 0, es = 0, Rph = 0;
  double eps_r = 0, doping = 0, vF = 0;
};

void apply(const Params& p, int32_t code) {
  mate_rec& m = test::slot(1, 3, code);
  m.slot_coupling(3) = p.D;
  m.slot_energy(3) = p.hw;
  m.slot_nvalleys(3) = p.Zf;
  m.slot_nonparab(3) = p.alpha;
  m.slot_density(3) = p.rho;
  m.slot_sound(3) = p.vs;
  m.slot_mass(3) = p.m;
  m.slot_form2d(3) = p.F;
  m.slot_nimp(3) = p.NI;
  m.slot_epsinf(3) = p.einf;
  m.slot_epss(3) = p.es;
  m.slot_photon_rate(3) = p.Rph;
  m.eps_r = p.eps_r;
  m.doping = p.doping;
  m.vel_lin(1) = p.vF;
}

// Textbook rates, E in eV (already rounded to single where the routine rounds it).
// Jacoboni & Reggiani (1983): sqrt(2) m^1.5 kT Xi^2 / (pi hbar^4 u^2 rho) sqrt(gamma) (1 + 2 alpha E).
L acoustic_3d(const Params& p, L E, L alpha) {
  const L m = p.m * M0, Xi = p.D * Q, g = E * (1 + alpha * E) * Q;
  return std::sqrt(2.0L) * std::pow(m, 1.5L) * KB * T * Xi * Xi / (PI * HB * HB * HB * HB * p.vs * p.vs * p.rho) *
         std::sqrt(g) * (1 + 2 * alpha * E);
}
L pop(const Params& p, L E, L Ef, bool emission) {  // Froehlich rate, parabolic band; Ef the final energy
  if (Ef < 0) return 0;
  const L w0 = p.hw * Q / HB, m = p.m * M0, EJ = E * Q;
  const L a = std::sqrt(E), b = std::sqrt(Ef);
  const L N = occupation(p.hw) + (emission ? 1 : 0);
  return Q * Q * w0 * std::sqrt(m) * (1 / p.einf - 1 / p.es) * N /
             (4 * std::sqrt(2.0L) * PI * E0 * HB * std::sqrt(EJ)) *
         std::log((a + b) / std::fabs(a - b));
}
// Brooks-Herring: N q^4 m k / (pi hbar^3 eps^2 beta^2 (4k^2 + beta^2)), k from gamma.
L brooks_herring(L NI, L eps, L m, L E, L alpha) {
  const L beta2 = NI * Q * Q / (eps * KB * T);
  const L g = E * (1 + alpha * E) * Q;
  const L k2 = 2 * m * g / (HB * HB);
  return NI * Q * Q * Q * Q * m * std::sqrt(k2) / (PI * HB * HB * HB * eps * eps * beta2 * (4 * k2 + beta2)) *
         (1 + 2 * alpha * E);
}
// Jacoboni & Reggiani: Xi^2 m^1.5 Z / (sqrt2 pi rho hbar^3 w) N sqrt(gamma') (1 + 2 alpha E').
L optical_np(const Params& p, L E, bool emission) {
  const L Ef = emission ? E - p.hw : E + p.hw;
  if (Ef < 0) return 0;
  const L m = p.m * M0, Xi = p.D * Q, w = p.hw * Q / HB, g = Ef * (1 + p.alpha * Ef) * Q;
  const L N = occupation(p.hw) + (emission ? 1 : 0);
  return Xi * Xi * std::pow(m, 1.5L) * p.Zf / (std::sqrt(2.0L) * PI * p.rho * HB * HB * HB * w) * N * std::sqrt(g) *
         (1 + 2 * p.alpha * Ef);
}
const L M2D = double(0.19f) * M0;
L acoustic_2d(const Params& p) {  // one spin: m D^2 kT F / (hbar^3 rho u^2)
  const L Xi = p.D * Q;
  return M2D * Xi * Xi * KB * T * p.F / (HB * HB * HB * p.rho * p.vs * p.vs);
}
L optical_2d(const Params& p, L E, bool emission) {  // one spin: m Do^2 Z F N / (2 rho w hbar^2)
  if (emission && E < p.hw) return 0;
  const L Xi = p.D * Q, w = p.hw * Q / HB;
  return M2D * Xi * Xi * p.Zf * p.F * (occupation(p.hw) + (emission ? 1 : 0)) / (2 * p.rho * w * HB * HB);
}
L graphene_acoustic(const Params& p, L E) {  // D^2 kT E / (2 hbar^3 rho vF^2 vs^2)
  const L Xi = p.D * Q;
  return Xi * Xi * KB * T * E * Q / (2 * HB * HB * HB * p.rho * p.vF * p.vF * p.vs * p.vs);
}
L graphene_optical(const Params& p, L E, bool emission) {  // Do^2 (E -+ hw) / (2 hbar^2 rho w vF^2) N
  const L Ef = emission ? E - p.hw : E + p.hw;
  if (emission && E <= p.hw) return 0;
  const L Xi = p.D * Q, w = p.hw * Q / HB;
  return Xi * Xi * Ef * Q * (occupation(p.hw) + (emission ? 1 : 0)) / (2 * HB * HB * p.rho * w * p.vF * p.vF);
}

// The formula takes the energy of the grid point and rounds it (and the final
// energy) to single precision where the documented form does.
struct RateCase {
  std::string what;
  int32_t code;
  Params p;
  std::function<L(const Params&, double)> formula;
  L ratio;  // documented rate / formula, fixed
  double tol;
};

L single(double e) { return static_cast<float>(e); }
L pop_at(const Params& p, double e, bool emission) {
  return pop(p, single(e), single(emission ? e - p.hw : e + p.hw), emission);
}

Params gaas() {
  Params p;
  p.D = test::kGaAsDac;
  p.rho = test::kGaAsRho;
  p.vs = test::kGaAsSound;
  p.m = test::kGaAsMass;
  p.hw = test::kGaAsHwLO;
  p.einf = test::kGaAsEpsInf;
  p.es = test::kGaAsEpsS;
  return p;
}

Params si_optical() {  // f-type intervalley phonon of silicon (Jacoboni & Reggiani)
  Params p;
  p.D = 2e10;
  p.hw = 0.059;
  p.Zf = 4;
  p.alpha = 0.5;
  p.rho = 2329;
  p.m = 0.32;
  return p;
}

Params graphene() {  // Hwang & Das Sarma; Perebeinos & Avouris
  Params p;
  p.D = 19;
  p.rho = 7.6e-7;
  p.vs = 2.1e4;
  p.vF = 1e6;
  p.hw = 0.164;
  return p;
}

Params two_d() {
  Params p;
  p.D = 9;
  p.rho = 2329;
  p.vs = 9000;
  p.F = 2e8;
  p.Zf = 1;
  p.hw = 0.063;
  return p;
}

TEST(ScatteringRates, EveryCodeAgainstItsFormulaOverTheEnergyGrid) {
  Params bh = gaas();
  bh.NI = 1e23;
  Params np = gaas();
  np.alpha = 0.61;
  Params doped = gaas();
  doped.alpha = 0.5;
  doped.eps_r = 11.7;
  doped.doping = 1.6e-19 * 1e24;  // 1e24 donors per m^3, held as a charge density
  Params photon;
  photon.hw = 0.08;
  photon.Rph = 2.5e12;
  // clang-format off
  const RateCase cases[] = {
      // The acoustic rate of the parabolic band is pi / (sqrt2 * 1.4142) times the
      // standard one (about pi/2): a documented form users calibrate against.
      {"21 acoustic, documented pi/2 form", 21, gaas(), [](const Params& p, double e) { return acoustic_3d(p, single(e), 0); },
       PI / (std::sqrt(2.0L) * L(double(1.4142f))), 1e-6},
      {"22 polar optical absorption", 22, gaas(), [](const Params& p, double e) { return pop_at(p, e, false); }, 1, 1e-6},
      {"23 polar optical emission", 23, gaas(), [](const Params& p, double e) { return pop_at(p, e, true); }, 1, 1e-6},
      {"24 Brooks-Herring", 24, bh, [](const Params& p, double E) {
         return brooks_herring(p.NI, p.es * E0, p.m * M0, E, 0); }, 1, 1e-6},
      {"41 acoustic, non-parabolic", 41, np, [](const Params& p, double e) { return acoustic_3d(p, single(e), p.alpha); }, 1, 1e-6},
      {"41 acoustic, alpha 0 is the standard rate", 41, gaas(), [](const Params& p, double e) { return acoustic_3d(p, single(e), 0); }, 1, 1e-6},
      {"42 intervalley absorption", 42, si_optical(), [](const Params& p, double E) { return optical_np(p, E, false); }, 1, 1e-6},
      {"43 intervalley emission", 43, si_optical(), [](const Params& p, double E) { return optical_np(p, E, true); }, 1, 1e-6},
      // Brooks-Herring of the material doping (converted from C/m^3), kept at 1/100.
      {"44 impurities of the doping, documented /100", 44, doped, [](const Params& p, double E) {
         return brooks_herring(p.doping / Q, p.eps_r * E0, p.m * M0, E, p.alpha); }, 0.01L, 1e-6},
      // The two-dimensional rates are twice the single-spin forms.
      {"61 2-D acoustic, documented 2x", 61, two_d(), [](const Params& p, double) { return acoustic_2d(p); }, 2, 1e-6},
      {"62 2-D optical absorption, documented 2x", 62, two_d(), [](const Params& p, double E) { return optical_2d(p, E, false); }, 2, 1e-6},
      {"63 2-D optical emission, documented 2x", 63, two_d(), [](const Params& p, double E) { return optical_2d(p, E, true); }, 2, 1e-6},
      {"81 graphene acoustic", 81, graphene(), [](const Params& p, double E) { return graphene_acoustic(p, E); }, 1, 1e-6},
      {"82 graphene optical B absorption", 82, graphene(), [](const Params& p, double E) { return graphene_optical(p, E, false); }, 1, 1e-6},
      {"83 graphene optical B emission", 83, graphene(), [](const Params& p, double E) { return graphene_optical(p, E, true); }, 1, 1e-6},
      {"84 graphene optical C absorption", 84, graphene(), [](const Params& p, double E) { return graphene_optical(p, E, false); }, 1, 1e-6},
      {"85 graphene optical C emission", 85, graphene(), [](const Params& p, double E) { return graphene_optical(p, E, true); }, 1, 1e-6},
      {"95 photon emission", 95, photon, [](const Params& p, double E) { return E > p.hw ? L(p.Rph) : 0; }, 1, 0},
      {"96 photon absorption", 96, photon, [](const Params& p, double) { return L(p.Rph); }, 1, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t ne = 60;
    test::rates_world(1, ne, 0.004, 0.0, "rates");
    apply(c.p, c.code);
    const MechanismRow* row = mechanism_of(c.code);
    ASSERT_NE(row, nullptr);
    int nonzero = 0;
    for (int32_t i = 1; i <= ne; ++i) {
      row->rate(3, 1, i);
      const double got = probabilitat.pr(3, 1, i);
      const double e = i * 0.004;
      const L want = c.ratio * c.formula(c.p, e);
      if (want == 0) {
        EXPECT_EQ(got, 0.0) << "E = " << e;
        continue;
      }
      ++nonzero;
      EXPECT_NEAR(static_cast<double>(got / want), 1.0, c.tol)
          << "E = " << e << ": " << got << " vs " << static_cast<double>(want);
    }
    EXPECT_GT(nonzero, 15);
    // Nothing but its own entry is touched.
    for (int32_t k : {1, 2, 4, 10}) EXPECT_EQ(probabilitat.pr(k, 1, 7), 0.0);
  }
}

// Published GaAs rates at 300 K and 0.1 eV: the textbook formulas with the
// published parameters give them, and the engine's routines give the same.
TEST(ScatteringRates, GaAsAtOneTenthOfAnElectronVolt) {
  Params bh = gaas();
  bh.NI = 1e23;
  struct Case {
    std::string what;
    int32_t code;
    Params p;
    L textbook;
    double published;
  } cases[] = {
      {"polar optical absorption", 22, gaas(), pop(gaas(), 0.1L, 0.1L + test::kGaAsHwLO, false), 2.01e12},
      {"polar optical emission", 23, gaas(), pop(gaas(), 0.1L, 0.1L - test::kGaAsHwLO, true), 6.77e12},
      {"acoustic, code 41", 41, gaas(), acoustic_3d(gaas(), 0.1L, 0), 2.45e11},
      {"acoustic, code 21", 21, gaas(), PI / 2 * acoustic_3d(gaas(), 0.1L, 0), 3.85e11},
      {"Brooks-Herring, 1e23 m^-3", 24, bh,
       brooks_herring(1e23L, test::kGaAsEpsS * E0, test::kGaAsMass * M0, 0.1L, 0), 9.10e12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(static_cast<double>(c.textbook) / c.published, 1.0, 0.005);
    test::rates_world(1, 10, 0.01, 0.0, "gaas");
    apply(c.p, c.code);
    mechanism_of(c.code)->rate(3, 1, 10);  // E_10 = 0.1 eV
    EXPECT_NEAR(probabilitat.pr(3, 1, 10) / c.published, 1.0, 0.005);
    EXPECT_NEAR(probabilitat.pr(3, 1, 10) / static_cast<double>(c.textbook), 1.0, c.code == 21 ? 1e-4 : 1e-6);
  }
}

// Named edges of the documented forms.
TEST(ScatteringRates, ThresholdsAndDocumentedEdges) {
  auto column = [](int32_t code, const Params& p, int32_t ne, double de) {
    test::rates_world(1, ne, de, 0.0, "edges");
    apply(p, code);
    std::vector<double> v;
    for (int32_t i = 1; i <= ne; ++i) {
      mechanism_of(code)->rate(3, 1, i);
      v.push_back(probabilitat.pr(3, 1, i));
    }
    return v;
  };
  // Grid 0.01 eV, phonon 0.035: points 1..3 below, 4 and up above the threshold.
  Params p = two_d();
  p.hw = 0.035;
  const auto c63 = column(63, p, 8, 0.01);
  EXPECT_EQ(c63[2], 0.0);
  EXPECT_GT(c63[3], 0.0);
  EXPECT_EQ(c63[3], c63[7]);  // the full rate at once, constant above
  Params ph;
  ph.hw = 0.5;  // exactly on point 2 of a 0.25 eV grid: emission needs E > hw
  ph.Rph = 1e12;
  const auto c95 = column(95, ph, 4, 0.25);
  EXPECT_EQ(c95[1], 0.0);
  EXPECT_EQ(c95[2], 1e12);
  // Emission that rises from zero above its threshold.
  Params g = gaas();
  g.hw = 0.035;
  Params s = si_optical();
  s.hw = 0.035;
  Params gr = graphene();
  gr.hw = 0.035;
  for (const auto& [code, par] : {std::pair{23, g}, std::pair{43, s}, std::pair{83, gr}, std::pair{85, gr}}) {
    SCOPED_TRACE("code " + std::to_string(code));
    const auto c = column(code, par, 400, 0.0001);  // 0.1 meV steps
    EXPECT_EQ(c[348], 0.0);                            // 0.0349 eV
    EXPECT_GT(c[350], 0.0);                            // 0.0351 eV
    EXPECT_LT(c[350], 0.2 * c[399]);
  }
  // Branches B and C with the same parameters give the same column.
  EXPECT_EQ(column(82, gr, 30, 0.01), column(84, gr, 30, 0.01));
  EXPECT_EQ(column(83, gr, 30, 0.01), column(85, gr, 30, 0.01));
  // Negative doping gives the rate of its magnitude; no doping, no rate.
  Params d = gaas();
  d.eps_r = 12.9;
  d.doping = 1.6e5;
  const auto pos = column(44, d, 10, 0.01);
  d.doping = -1.6e5;
  EXPECT_EQ(column(44, d, 10, 0.01), pos);
  d.doping = 0;
  EXPECT_EQ(column(44, d, 10, 0.01), std::vector<double>(10, 0.0));
  // Rates without a finite value are 0, never NaN: no impurities (0/0), a
  // zero high-frequency permittivity, no density.
  Params none = gaas();
  EXPECT_EQ(column(24, none, 10, 0.01), std::vector<double>(10, 0.0));
  Params bad = gaas();
  bad.einf = 0;
  EXPECT_EQ(column(22, bad, 10, 0.01), std::vector<double>(10, 0.0));
  Params nodensity = gaas();
  nodensity.rho = 0;
  EXPECT_EQ(column(21, nodensity, 10, 0.01), std::vector<double>(10, 0.0));
}

TEST(ScatteringRates, ConstantProductsHoldTheirDocumentedValues) {
  // clang-format off
  const struct { const char* what; double got, want; } rows[] = {
      {"q^2", q2, 2.559999837519478e-38},
      {"q^4", q4, 6.553599168099754e-76},
      {"hbar^2", hbar2, 1.1121601741306686e-68},
      {"hbar^3", hbar3, 1.1728730539459074e-102},
      {"hbar^4", hbar4, 1.2369002529223592e-136},
      {"2 hbar", two_hbar, 2.1091801005420743e-34},
      {"2 hbar^3", two_hbar3, 2.3457461078918147e-102},
      {"eps0^2", eps0_2, 7.839331597252196e-23},
      {"8 pi hbar / q", eight_pi_hbar_q, 1.6565461501904833e-14},
      {"0.19 m0", m2d, 1.7307358413509138e-31},
      {"2 0.19 m0 kB", two_m2d_kb, 4.7768308448111446e-54},
      {"sqrt(2 / hbar)", std::sqrt(2.0 / hbar), 1.377124367716508e17},
      {"sqrt2 pi hbar^2", sqrt2_pi_hbar2, 4.941197140088372e-68},
      {"2 sqrt2 pi", two_sqrt2_pi, 8.88576529716272},
      {"hbar^2 / 2", hbar * hbar / 2.0, 5.560800870653343e-69},
      {"5 kB, the injection window's own literal", five_k_b, 6.899999730545008e-23},
  };
  // clang-format on
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
  EXPECT_EQ(pi, double(3.1415925f));
  EXPECT_EQ(c1_4142, double(1.4142f));
}

// A row's column of slot settings holds every one its rate reads: each
// setting changed by itself, the rate that moves reads it. (The column holds
// more: the kinematics read the energy and the duration of every event.)
TEST(ScatteringRates, EveryRowListsTheSlotSettingsItsRateReads) {
  using namespace slot_reads;
  struct Setting {
    const char* name;
    uint32_t bits;  // either unit or meaning of the setting
    double& (*at)(mate_rec&);
  } settings[] = {
      {"coupling", D_eV | D_eV_m, [](mate_rec& m) -> double& { return m.slot_coupling(3); }},
      {"energy", hw, [](mate_rec& m) -> double& { return m.slot_energy(3); }},
      {"final valleys", Zf, [](mate_rec& m) -> double& { return m.slot_nvalleys(3); }},
      {"non-parabolicity", alpha, [](mate_rec& m) -> double& { return m.slot_nonparab(3); }},
      {"density", rho_m3 | rho_m2, [](mate_rec& m) -> double& { return m.slot_density(3); }},
      {"sound velocity", vs | klein_v, [](mate_rec& m) -> double& { return m.slot_sound(3); }},
      {"mass", slot_reads::m, [](mate_rec& m) -> double& { return m.slot_mass(3); }},
      {"form factor", F, [](mate_rec& m) -> double& { return m.slot_form2d(3); }},
      {"impurities", NI, [](mate_rec& m) -> double& { return m.slot_nimp(3); }},
      {"eps_inf", einf, [](mate_rec& m) -> double& { return m.slot_epsinf(3); }},
      {"eps_static", es, [](mate_rec& m) -> double& { return m.slot_epss(3); }},
      {"photon rate", Rph | klein_k, [](mate_rec& m) -> double& { return m.slot_photon_rate(3); }},
      {"duration", dur, [](mate_rec& m) -> double& { return m.slot_duration(3); }},
  };
  // Every setting finite and apart from the others, above every threshold at the energies probed.
  Params p;
  p.D = 7.0, p.hw = 0.03, p.Zf = 2, p.alpha = 0.5, p.rho = 5360, p.vs = 5240, p.m = 0.067, p.F = 2e8, p.NI = 1e23;
  p.einf = 10.92, p.es = 12.9, p.Rph = 2.5e12, p.eps_r = 12.9, p.doping = 1.6e5, p.vF = 1e6;
  for (const MechanismCode& c : kMechanismCodes) {
    const rates::RateFn rate = rates::rate_of(c.code);
    if (rate == nullptr) continue;
    SCOPED_TRACE(c.code);
    for (const Setting& s : settings) {
      test::rates_world(1, 1, 0.1, 0.0, "reads");
      apply(p, c.code);
      mate_rec& m = definicionsdeldispositiu1.mate(1);
      m.slot_duration(3) = 1e-14;
      const double before[] = {rate(3, 1, 0.1), rate(3, 1, 0.45)};
      s.at(m) *= 1.37;
      const double after[] = {rate(3, 1, 0.1), rate(3, 1, 0.45)};
      ASSERT_TRUE(std::isfinite(before[0]) && std::isfinite(before[1])) << s.name;
      if (before[0] != after[0] || before[1] != after[1]) {
        EXPECT_NE(c.reads & s.bits, 0u) << s.name;
      }
    }
  }
}

TEST(ScatteringRates, EveryDocumentedCodeHasItsRow) {
  using F = CodeFamily;
  const struct {
    int32_t code;
    CodeFamily family;
    bool rate;
  } rows[] = {{1, F::klein, false},
              {21, F::gaas_3d, true}, {22, F::gaas_3d, true}, {23, F::gaas_3d, true}, {24, F::gaas_3d, true},
              {41, F::si_3d, true}, {42, F::si_3d, true}, {43, F::si_3d, true}, {44, F::si_3d, true},
              {61, F::si_2d, true}, {62, F::si_2d, true}, {63, F::si_2d, true},
              {81, F::graphene, true}, {82, F::graphene, true}, {83, F::graphene, true},
              {84, F::graphene, true}, {85, F::graphene, true},
              {95, F::photon, true}, {96, F::photon, true}};
  for (const auto& r : rows) {
    const MechanismRow* m = mechanism_of(r.code);
    ASSERT_NE(m, nullptr) << r.code;
    EXPECT_EQ(family_of(r.code), r.family) << r.code;
    EXPECT_EQ(m->rate != nullptr, r.rate) << r.code;
  }
  for (int32_t code : {0, 2, 20, 25, 45, 64, 80, 86, 94, 97, -21}) EXPECT_EQ(mechanism_of(code), nullptr) << code;
}

}  // namespace
}  // namespace kestran
