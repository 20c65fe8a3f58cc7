// The global parameter list (PART 3), called directly on the shared diode's
// list with single positions changed.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "check/steps.hpp"
#include "check/switches.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "fixtures/diode_gaas.hpp"
#include "step_helpers.hpp"

namespace kestran {
namespace {

using Mods = std::vector<std::pair<int, double>>;

// First position of scheduled entry n.
constexpr int entry(int n) { return 67 + 17 * (n - 1); }

// The k step of a packet width w: 2 pi (as the engine's single-precision constant) / w.
double dk_of(double w) { return double(6.283185f) / w; }

// The diode as a Schroedinger run with 10 time steps per Poisson step.
const Mods kTenStepsPerPoisson = {{9, 0}, {11, 1}, {18, 1e-16}, {47, 1e-15}};

// A current box 19 x 2 x 2 nodes around the channel.
const Mods kCurrentBox = {{204, 1},  {206, 1},  {207, 20}, {208, 0},  {209, 2},  {210, 0},
                          {211, 2},  {212, 10}, {213, 10}, {214, 10}, {215, 10}, {216, 0.5}};

Mods operator+(Mods a, const Mods& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The current box with a Ramo grid of 10 divisions along each axis.
const Mods kRamoBox = kCurrentBox + Mods{{212, 10}, {213, 10}, {214, 10}, {215, 10}};

class Parametres : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_blocks();
    malles.nvol = 9;  // set by the check entry before its steps
    list_ = test::diode_gaas().parametres;
  }
  void apply(const Mods& mods) {
    for (auto [pos, v] : mods) list_[pos - 1].value = v;
  }
  int32_t run() {
    varsimul_error.missatge_error.blank();
    traduccio_parametres(list_.data(), static_cast<int32_t>(list_.size()));
    return test::reported_code();
  }
  std::vector<propietat> list_;
};

TEST_F(Parametres, DiodeGivesItsDocumentedSettings) {
  ASSERT_EQ(run(), 0) << test::buffer_text();
  EXPECT_EQ(malles.npassos_dt, 1);
  EXPECT_EQ(malles.npassos_poisson, 1000);  // 1e-12 s / 1e-15 s, whichever side the quotient rounds
  EXPECT_EQ(flags.npassos_injeccio, 1000);
  EXPECT_EQ(varsimul_clasica.npassos_total, 1000);
  EXPECT_DOUBLE_EQ(contact.dtscho, 1e-15);
  EXPECT_EQ(flags.flag_kgrid_maxk, 1);
  EXPECT_EQ(flags.nk_injeccio, 100);
  EXPECT_DOUBLE_EQ(contact.dkx, 3e7);  // 3e9 / 100
  EXPECT_DOUBLE_EQ(contact.dky, 3e7);
  EXPECT_DOUBLE_EQ(contact.dkz, 3e7);
  EXPECT_DOUBLE_EQ(contact.dk_inj, 3e7);
  EXPECT_EQ(flags.salt_kx, 1);
  EXPECT_EQ(flags.salt_kz, 1);
  EXPECT_DOUBLE_EQ(contact.temperatura, 300.0);
  EXPECT_EQ(malles.nmax_particules, 1000);
  EXPECT_EQ(malles.nslices_ona, 1);
  EXPECT_EQ(malles.nelec_dim, 0);
  EXPECT_EQ(flags.flag_particles, 1);
  EXPECT_EQ(flags.flag_quantic, 0);
  EXPECT_EQ(flags.flag_poisson_pas, 1);
  EXPECT_EQ(flags.flag_injeccio_continua, 1);
  EXPECT_EQ(volum.npunts_scatt, 1000);
  EXPECT_EQ(materials.nenergies, 1000);
  EXPECT_EQ(materials.confx, 1);  // input 0: free
  EXPECT_EQ(materials.confy, 1);
  EXPECT_EQ(materials.confz, 1);
  EXPECT_DOUBLE_EQ(flags_grafiques2.factor_injeccio, 1.0);
  EXPECT_DOUBLE_EQ(parameters.dispersio_x, 1e-8);
  // 1e-14 s intervals: 10 time steps, whole Poisson steps of 1.
  for (int32_t n : {flags_grafiques.int_corrent, flags_grafiques.int_corrent1overl, flags_grafiques.int_optical_power,
                    flags_grafiques.int_particules, flags_grafiques.int_neutrality, flags_grafiques.int_reservoir,
                    flags_grafiques.int_trajectoria, flags_grafiques.int_monitor})
    EXPECT_EQ(n, 10);
  EXPECT_EQ(flags_grafiques.flag_corrent, 0);
  EXPECT_EQ(flags_grafiques.int_pelicula, 0);
  EXPECT_EQ(flags_grafiques.vol_trans2d, 1);
  EXPECT_EQ(flags_grafiques.nsortida_x, 1);
  EXPECT_EQ(flags.flag_injeccio_discreta, 0);
  for (int n = 1; n <= 8; ++n) {
    const auto& e = definicionsdeldispositiu3.injeccio_programada(n);
    EXPECT_EQ(e.activa, 0);
    EXPECT_EQ(e.pas_injeccio, 1) << n;
    EXPECT_EQ(e.pas_dispersio, 2) << n;
    EXPECT_EQ(e.vol_injeccio, 1);
    EXPECT_EQ(e.vall, 1);
    EXPECT_EQ(e.spin, 1);
    EXPECT_DOUBLE_EQ(e.aleat3, 0.5);
  }
}

TEST_F(Parametres, SchrodingerDiodeCountsInItsOwnTimeStep) {
  list_ = test::diode_gaas({.current_box = true, .schrodinger = true}).parametres;
  ASSERT_EQ(run(), 0) << test::buffer_text();
  EXPECT_DOUBLE_EQ(contact.dtscho, 1e-18);  // position 18 kept
  EXPECT_EQ(malles.npassos_dt, 100);
  EXPECT_EQ(flags.npassos_injeccio, 1000000);
  EXPECT_EQ(malles.npassos_poisson, 100);
  EXPECT_EQ(varsimul_clasica.npassos_total, 10000);
  EXPECT_EQ(flags_grafiques.flag_corrent, 1);
  EXPECT_EQ(flags_grafiques.int_corrent, 100);
  EXPECT_EQ(omega.omega_ix1, 1);
  EXPECT_EQ(omega.omega_ix2, 20);
  EXPECT_EQ(omega.omega_iz2, 2);
  EXPECT_EQ(definicionsdeldispositiu3.injeccio_programada(8).pas_dispersio, 2);
}

// One row per error of the step, with the arguments its text shows.
TEST_F(Parametres, EveryCheckReportsItsCodeAndArguments) {
  const double dk8 = dk_of(1e-8);
  const double kt = k_b * 300 / q_e;  // the thermal energy the tables' step is held to [eV]
  struct Case {
    const char* what;
    Mods mods;
    int32_t scattering;
    int32_t code, i1, i2;
    double r1, r2;
  } cases[] = {
      // One limit for every count above 9999, named (3008 no longer).
      {"repetitions above 10000", {{4, 10001}}, 0, 3039, 10001, 0, 0, 0},
      {"repetitions 2^31 - 1", {{4, 2147483647.0}}, 0, 3039, INT32_MAX, 0, 0, 0},
      // Repetition 10000 would share its run tag with repetition 0 of the next sweep step.
      {"repetitions 10000", {{4, 10000}}, 0, 3039, 10000, 0, 0, 0},
      {"repetitions 10000.5 floors to 10000", {{4, 10000.5}}, 0, 3039, 10000, 0, 0, 0},
      {"negative repetitions", {{4, -1}}, 0, 3038, -1, 0, 0, 0},
      // At 0 K the contacts inject nothing and the run ends with no electron.
      {"lattice at 0 K", {{2, 0}}, 0, 3043, 0, 0, 0, 0},
      {"lattice at -300 K", {{2, -300}}, 0, 3043, 0, 0, -300, 0},
      {"lattice temperature NaN", {{2, std::nan("")}}, 0, 3043, 0, 0, std::nan(""), 0},
      {"no particle slot", {{5, 0.9}}, 0, 3035, 0, 0, 0, 0},
      // A run shorter than one Poisson step ran no step and wrote empty files.
      {"simulated time 0", {{1, 0}}, 0, 3078, 0, 0, 0, 1e-15},
      {"simulated time half a Poisson step", {{1, 5e-16}}, 0, 3078, 0, 0, 5e-16, 1e-15},
      {"simulated time -1 ps", {{1, -1e-12}}, 0, 3078, 0, 0, -1e-12, 1e-15},
      {"simulated time NaN", {{1, std::nan("")}}, 0, 3078, 0, 0, std::nan(""), 1e-15},
      {"Dirac with scattering", {{11, 2}}, 1, 3009, 0, 0, 0, 0},
      {"exchange -0.5", {{25, -0.5}}, 0, 3001, -1, 0, 0, 0},
      {"exchange 2", {{25, 2}}, 0, 3001, 2, 0, 0, 0},
      // A switch other than 0 or 1 ran half of each mode (own_potential 2: per-electron
      // arrays not made, then read) or silently off; the value is refused, named.
      {"own_potential 2", {{50, 2}}, 0, 3083, 50, 0, 2, 0},
      {"own_potential -1", {{50, -1}}, 0, 3083, 50, 0, -1, 0},
      {"own_potential 2147483647", {{50, 2147483647.0}}, 0, 3083, 50, 0, 2147483647.0, 0},
      {"superposition -1", {{30, -1}}, 0, 3083, 30, 0, -1, 0},
      {"superposition 2", {{30, 2}}, 0, 3083, 30, 0, 2, 0},
      {"mean_transmission 2", {{248, 2}}, 0, 3083, 248, 0, 2, 0},
      {"continuous injection 1.9", {{54, 1.9}}, 0, 3083, 54, 0, 1.9, 0},
      {"extra doping 0.99", {{59, 0.99}}, 0, 3083, 59, 0, 0.99, 0},
      {"classical particles 2", {{9, 2}, {11, 1}}, 0, 3083, 9, 0, 2, 0},
      {"explicit k grid switch 2", {{63, 2}}, 0, 3083, 63, 0, 2, 0},
      {"entry 8 monitor NaN", {{entry(8) + 13, std::nan("")}}, 0, 3083, entry(8) + 13, 0, std::nan(""), 0},
      {"wave step a hair above the Poisson step", {{9, 0}, {11, 1}, {18, 1.0000001e-15}}, 0, 3004, 0, 0, 1.0000001e-15,
       1e-15},
      // Below 10 steps the contacts inject a fraction of their flux (1 and 2: none).
      {"explicit k grid of 1 step", {{64, 1}}, 0, 3071, 1, 0, 0, 0},
      {"explicit k grid of 9.99 steps", {{64, 9.99}}, 0, 3071, 9, 0, 0, 0},
      // Any other kind reached the quantum set-up (-1 wrote out of bounds).
      {"quantum kind -1", {{11, -1}}, 0, 3072, -1, 0, 0, 0},
      {"quantum kind 3", {{11, 3}}, 0, 3072, 3, 0, 0, 0},
      {"quantum kind 2^31 - 1", {{11, 2147483647.0}}, 1, 3072, INT32_MAX, 0, 0, 0},
      {"explicit k grid of 0 steps", {{64, 0}}, 0, 3033, 0, 0, 3e9, 1e-8},
      {"explicit k grid of -3 steps", {{64, -3}}, 0, 3033, 0, -3, 3e9, 1e-8},
      {"computed k grid of 4 steps", {{63, 0}, {60, 4.5 * dk8}}, 0, 3033, 0, 4, 4.5 * dk8, 1e-8},
      // 3e9 * 1e-6 / 6.283185 = 477.46
      {"computed k grid of 477 steps", {{63, 0}, {15, 1e-6}, {16, 1e-6}, {17, 1e-6}}, 0, 3034, 0, 477, 3e9, 1e-6},
      {"computed k grid of 301 steps", {{63, 0}, {60, 301.5 * dk8}}, 0, 3034, 0, 301, 301.5 * dk8, 1e-8},
      // An explicit grid has the computed one's ceiling: beyond it the
      // injection tables outgrow memory and their size 32 bits.
      {"explicit k grid of 301 steps", {{64, 301}}, 0, 3054, 301, 0, 0, 0},
      {"explicit k grid of 1e8 steps", {{64, 1e8}}, 0, 3054, 100000000, 0, 0, 0},
      {"explicit k grid of 2^31 - 1 steps", {{64, 2147483647.0}}, 0, 3054, INT32_MAX, 0, 0, 0},
      {"explicit k grid of 1e300 steps", {{64, 1e300}}, 0, 3054, INT32_MAX, 0, 0, 0},
      // Schroedinger packets divide by the components above the central one
      // and take the root of the energy for their k step.
      {"no superposition component above the central one", kTenStepsPerPoisson + Mods{{32, 0}}, 0, 3056, 0, 0, 0, 0},
      {"-4 superposition components above", kTenStepsPerPoisson + Mods{{32, -4}}, 0, 3056, -4, 0, 0, 0},
      // None below would leave no state coming from the drain side (a fifth
      // of a packet's weight missing); beyond 1000 the fit's matrix and the
      // arrays outgrow memory (2^31 - 1 ended in an allocation failure).
      {"no superposition component below the central one", kTenStepsPerPoisson + Mods{{31, 0}}, 0, 3058, 0, 0, 0, 0},
      {"-1 superposition components below", kTenStepsPerPoisson + Mods{{31, -1}}, 0, 3058, -1, 0, 0, 0},
      {"1001 superposition components below", kTenStepsPerPoisson + Mods{{31, 1001}}, 0, 3058, 1001, 0, 0, 0},
      {"2^31 - 1 superposition components below", kTenStepsPerPoisson + Mods{{31, 2147483647.0}}, 0, 3058, INT32_MAX, 0, 0, 0},
      {"1001 superposition components above", kTenStepsPerPoisson + Mods{{32, 1001}}, 0, 3059, 1001, 0, 0, 0},
      {"2^31 - 1 superposition components above", kTenStepsPerPoisson + Mods{{32, 2147483647.0}}, 0, 3059, INT32_MAX, 0, 0, 0},
      {"superposition energy 0 eV", kTenStepsPerPoisson + Mods{{34, 0}}, 0, 3057, 0, 0, 0, 0},
      {"superposition energy -0.5 eV", kTenStepsPerPoisson + Mods{{34, -0.5}}, 0, 3057, 0, 0, -0.5, 0},
      {"superposition energy NaN", kTenStepsPerPoisson + Mods{{34, std::nan("")}}, 0, 3057, 0, 0, std::nan(""), 0},
      {"superposition energy 1e-30 eV", kTenStepsPerPoisson + Mods{{34, 1e-30}}, 0, 3057, 0, 0, 1e-30, 0},
      {"superposition energy 1e300 eV", kTenStepsPerPoisson + Mods{{34, 1e300}}, 0, 3057, 0, 0, 1e300, 0},
      {"entry 3 injected before the first step", {{entry(3) + 9, 5e-16}}, 0, 3025, 3, 0, 1e-15, 5e-16},
      {"inactive entry 2 from volume 0", {{entry(2) + 10, 0}}, 0, 3010, 0, 0, 0, 0},
      {"entry 2 from volume 10 of 9", {{entry(2) + 10, 10}}, 0, 3010, 10, 0, 0, 0},
      {"entry 1 scattered at its injection step", {{entry(1) + 14, 1e-15}}, 0, 3029, 0, 0, 1e-15, 1e-15},
      {"entry 1 scattered before its injection", {{entry(1) + 9, 3e-15}}, 0, 3029, 0, 0, 2e-15, 3e-15},
      {"entry 5 aleat2 of 1", {{entry(5) + 5, 1.0}}, 0, 3007, 5, 0, 0, 0},
      {"entry 6 aleat2 of 0", {{entry(6) + 5, 0.0}}, 0, 3007, 6, 0, 0, 0},
      {"entry 8 aleat5 negative", {{entry(8) + 8, -0.5}}, 0, 3007, 8, 0, 0, 0},
      {"entry 4 aleat1 NaN", {{entry(4) + 4, std::nan("")}}, 0, 3007, 4, 0, 0, 0},
      // The valley indexes the eight valleys of the contact's material.
      {"entry 3 on in valley 9", {{entry(3), 1}, {entry(3) + 11, 9}}, 0, 3042, 3, 9, 0, 0},
      {"entry 1 on in valley 0", {{entry(1), 1}, {entry(1) + 11, 0}}, 0, 3042, 1, 0, 0, 0},
      {"entry 7 on in valley -2^31", {{entry(7), 1}, {entry(7) + 11, -2147483648.0}}, 0, 3042, 7, INT32_MIN, 0, 0},
      // Scattering tables whose energy step is 0 or negative give every
      // electron the rates of one energy.
      {"scattering table of 0 divisions", {{53, 0}}, 1, 3047, 0, 0, 0, 0},
      {"scattering table of -5 divisions", {{53, -5}}, 1, 3047, -5, 0, 0, 0},
      {"scattering table from 0 eV to 0 eV", {{52, 0}}, 1, 3048, 0, 0, 0, 0},
      {"scattering table from 2 eV down to 1 eV", {{51, 2}}, 1, 3048, 0, 0, 2, 1},
      {"scattering table up to NaN", {{52, std::nan("")}}, 1, 3048, 0, 0, 0, std::nan("")},
      // No points leave the rate tables empty: no electron ever scatters.
      {"scattering tables of 0 points", {{35, 0}}, 1, 3073, 0, 0, 0, 0},
      {"scattering tables of -1 points", {{35, -1}}, 1, 3073, -1, 0, 0, 0},
      {"scattering tables of 100001 points", {{35, 100001}, {53, 100001}}, 1, 3073, 100001, 0, 0, 0},
      {"scattering tables of 2^31 - 1 points", {{35, 2147483647.0}}, 1, 3073, INT32_MAX, 0, 0, 0},
      // Tables up to 1e300 eV wrote energies a reader cannot parse.
      {"scattering tables up to 10.5 eV", {{52, 10.5}, {53, 20000}, {35, 20000}}, 1, 3074, 0, 0, 10.5, 0},
      {"scattering tables up to 1e300 eV", {{52, 1e300}}, 1, 3074, 0, 0, 1e300, 0},
      // One division of 1 eV: every electron read the rates of 1 eV.
      {"scattering step of 1 eV", {{53, 1}}, 1, 3075, 0, 0, 1.0, kt},
      {"scattering step of 26 meV", {{53, 38}}, 1, 3075, 0, 0, 1.0 / 38, kt},
      {"scattering tables from -1e300 eV", {{51, -1e300}}, 1, 3075, 0, 0, 1e297, kt},
      // 2^31 - 1 divisions ended the tables at 4.7e-7 eV: electrons above read no rate.
      {"2^31 - 1 scattering divisions", {{53, 2147483647.0}}, 1, 3076, 0, 0, 1000.0 / 2147483647.0, 1.0},
      {"one point short of the upper energy", {{35, 999}}, 1, 3076, 0, 0, 0.999, 1.0},
      {"energy grid from -0.5 eV", {{33, -0.5}}, 1, 3076, 0, 0, 0.5, 1.0},
      // Classical electrons read the rates at their kinetic energy, from 0 up.
      {"energy grid from 0.05 eV with classical particles", {{33, 0.05}}, 1, 3070, 0, 0, 0.05, 0},
      {"energy grid from the smallest positive origin", {{33, 4.9e-324}}, 1, 3070, 0, 0, 4.9e-324, 0},
      // Ramo grids that overflow the set-up's sizes or run for hours, and shifts
      // that put the end nodes outside the box or past its middle.
      {"2^31 - 1 Ramo divisions along z", kRamoBox + Mods{{214, 2147483647.0}}, 0, 3049, INT32_MAX, 0, 0, 0},
      {"1001 Ramo divisions along x", kRamoBox + Mods{{212, 1001}}, 0, 3049, 1001, 0, 0, 0},
      {"2^31 - 1 Ramo terms", kRamoBox + Mods{{215, 2147483647.0}}, 0, 3050, INT32_MAX, 0, 0, 0},
      {"401 Ramo terms", kRamoBox + Mods{{215, 401}}, 0, 3050, 401, 0, 0, 0},
      {"Ramo shift -1e30", kRamoBox + Mods{{216, -1e30}}, 0, 3051, 0, 0, -1e30, 5},
      {"Ramo shift past the middle of 10 divisions", kRamoBox + Mods{{216, 5.5}}, 0, 3051, 0, 0, 5.5, 5},
      {"Ramo shift NaN", kRamoBox + Mods{{216, std::nan("")}}, 0, 3051, 0, 0, std::nan(""), 5},
      // No division or no term gives empty or all-zero Ramo fields; a shift of
      // half the divisions puts both end nodes in the middle; the node product
      // bounds the fields' memory.
      {"0 Ramo divisions along x", kRamoBox + Mods{{212, 0}}, 0, 3049, 0, 0, 0, 0},
      {"-3 Ramo divisions along y", kRamoBox + Mods{{213, -3}}, 0, 3049, -3, 0, 0, 0},
      {"0 Ramo terms", kRamoBox + Mods{{215, 0}}, 0, 3050, 0, 0, 0, 0},
      {"-5 Ramo terms", kRamoBox + Mods{{215, -5}}, 0, 3050, -5, 0, 0, 0},
      {"Ramo shift at the middle of 10 divisions", kRamoBox + Mods{{216, 5}}, 0, 3051, 0, 0, 5, 5},
      {"1000 x 1000 x 100 Ramo divisions", kRamoBox + Mods{{212, 1000}, {213, 1000}, {214, 100}}, 0, 3053, 0, 0,
       1001.0 * 1001 * 101, 1e8},
      {"current interval below a Poisson step", kCurrentBox + Mods{{205, 5e-16}}, 0, 3005, 0, 0, 5e-16, 1e-15},
      {"particles interval below a Poisson step", {{224, 1}, {225, 5e-16}}, 0, 3005, 0, 0, 5e-16, 1e-15},
      {"monitor interval short while off", {{242, 5e-16}}, 0, 3005, 0, 0, 5e-16, 1e-15},
      {"current box two nodes wide in x", kCurrentBox + Mods{{206, 3}, {207, 4}}, 0, 3003, 0, 0, 0, 0},
      {"current box one node wide in z", kCurrentBox + Mods{{210, 1}}, 0, 3003, 0, 0, 0, 0},
      {"frames with no step between them", {{236, 1}, {238, 2e-15}, {239, 3}}, 0, 3005, 0, 0, 2e-15 / 3, 1e-15},
      {"a million frames while off", {{239, 1e6}}, 0, 3016, 1000000, 0, 0, 0},
      {"frames ending after the run", {{236, 1}, {238, 2e-12}}, 0, 3017, 0, 0, 2e-12, 1e-12},
      {"averaged transmission of classical particles", {{248, 1}}, 0, 3018, 0, 0, 0, 0},
      {"no output per run of a sweep that runs", {{262, 1}, {271, 0.9}}, 0, 3040, 0, 0, 0, 0},
      {"-1.5 outputs per run of a sweep that runs", {{262, 1}, {271, -1.5}}, 0, 3040, -1, 0, 0, 0},
      {"2-D transmission volume 0, sweep off", {{272, 0}}, 0, 3023, 0, 0, 0, 0},
      // Injection lists of no slot were written empty.
      {"no electrode slot with the injection lists on", {{257, 1}, {258, 0}}, 0, 3079, 0, 0, 0, 0},
      {"-5 electrode slots with the injection lists on", {{257, 1}, {258, -5}}, 0, 3079, -5, 0, 0, 0},
      // 2^31 - 1 sweep points ran a packet through the device for each.
      {"10001 sweep points", {{262, 1}, {265, 10001}}, 0, 3080, 10001, 0, 0, 0},
      {"2^31 - 1 sweep points", {{262, 1}, {265, 2147483647.0}}, 0, 3080, INT32_MAX, 0, 0, 0},
      {"-1 sweep points", {{262, 1}, {265, -1}}, 0, 3080, -1, 0, 0, 0},
      // The Dirac step's variant is 0 (standard) or 1.
      {"scheme variant 2", {{44, 2}}, 0, 3083, 44, 0, 2, 0},
      {"2-D transmission volume 10 of 9", {{272, 10}, {262, 1}}, 0, 3023, 10, 0, 0, 0},
      {"1001 2-D trajectories", {{275, 1001}}, 0, 3032, 0, 0, 0, 0},
      // Floored, not truncated: -1.5 is reported as -2.
      {"-1.5 2-D trajectories floored", {{275, -1.5}}, 0, 3117, -2, 0, 0, 0},
      {"more than 2e9 Poisson steps", {{1, 1e-5}}, 0, 3031, 0, 0, 1e-5, 1e-15},
      // Neither particle kind leaves the time step unset: every time divided by
      // it overflowed (3031, naming no setting).
      {"no particle kind on fresh blocks", {{9, 0}, {11, 0}}, 0, 3091, 0, 0, 0, 0},
      // 1e6 time steps per Poisson step times 1e7 Poisson steps.
      {"more than 2e9 time steps",
       {{9, 0}, {11, 1}, {18, 1e-18}, {47, 1e-12}, {1, 1e-5}, {242, 1e-12}},
       0,
       3031,
       0,
       0,
       1e-5,
       1e-18},
  };
  for (const auto& c : cases) {
    SetUp();
    apply(c.mods);
    flags.flag_scattering = c.scattering;
    EXPECT_EQ(run(), c.code) << c.what << ": " << test::buffer_text();
    EXPECT_EQ(test::buffer_text(), test::expected_text(c.code, c.i1, c.i2, c.r1, c.r2)) << c.what;
  }
  // An entry that is off is never injected: its valley is not looked at.
  SetUp();
  apply({{entry(2) + 11, 9}});
  EXPECT_EQ(run(), 0) << test::buffer_text();
  // Settings that are not used are not looked at, and the largest Ramo grid passes.
  for (const Mods& mods : {Mods{{53, 0}, {52, 0}}, Mods{{212, 2147483647.0}, {215, 2147483647.0}, {216, -1e30}},
                           // The superposition settings serve Schroedinger packets only.
                           Mods{{32, 0}, {34, -1}}, Mods{{11, 2}, {31, 0}, {32, 0}, {34, 0}},
                           // The ends of the component counts' ranges.
                           kTenStepsPerPoisson + Mods{{31, 1}, {32, 1}},
                           kTenStepsPerPoisson + Mods{{31, 1000}, {32, 1000}},
                           // The ends of the superposition energy's range.
                           kTenStepsPerPoisson + Mods{{34, 1e-3}}, kTenStepsPerPoisson + Mods{{34, 10}},
                           Mods{{64, 300}}, Mods{{64, 10}}, Mods{{63, 0}, {60, 100.5 * dk8}, {64, 1e300}},
                           // One Poisson step; lists of no slot while off; the sweep's ends.
                           Mods{{1, 1e-15}}, Mods{{257, 0}, {258, 0}}, Mods{{265, 2147483647.0}},
                           Mods{{262, 1}, {265, 10000}, {271, 1}}, Mods{{262, 1}, {265, 0}, {271, 1}},
                           kRamoBox + Mods{{212, 1000}, {213, 1000}, {215, 400}, {216, 4.99}},
                           kRamoBox + Mods{{212, 1}, {213, 1}, {214, 1}, {215, 1}, {216, 0}}}) {
    SetUp();
    apply(mods);
    EXPECT_EQ(run(), 0) << test::buffer_text();
  }
  // The ends of the scattering tables' ranges: one point, 100000 points, a
  // top of 10 eV, a step just under half of kT (1/77 eV is just over it),
  // a top that reaches the upper energy exactly.
  for (const Mods& mods : {Mods{{35, 1}, {52, 0.01}, {53, 1}}, Mods{{35, 100000}, {53, 100000}},
                           Mods{{52, 10}, {53, 1000}}, Mods{{53, 78}}, Mods{{35, 78}, {53, 78}},
                           Mods{{33, -0.5}, {35, 1500}}, Mods{{11, 0}}, Mods{{11, 1}, {9, 0}, {18, 1e-16}}}) {
    SetUp();
    apply(mods);
    flags.flag_scattering = 1;
    EXPECT_EQ(run(), 0) << test::buffer_text();
  }
  SetUp();
  apply({{53, 77}});
  flags.flag_scattering = 1;
  EXPECT_EQ(run(), 3075) << test::buffer_text();
}

// Every switch of the list is refused at any value but 0 and 1 with its own
// name (the inverted confinement switches too: another value kept what the
// last check stored), and passes at 0 and 1.
TEST_F(Parametres, EverySwitchIsZeroOrOne) {
  for (const SwitchRow& r : kSwitches) {
    for (double v : {2.0, 1.5, 2147483647.0, -1.0}) {
      SetUp();
      apply({{r.pos, v}});
      EXPECT_EQ(run(), 3083) << r.name << " " << v << ": " << test::buffer_text();
      EXPECT_NE(test::buffer_text().find(std::string("THE SWITCH ") + r.name + " IS "), std::string::npos)
          << test::buffer_text();
    }
  }
  EXPECT_NE(test::buffer_text().find("THE SWITCH TRANSMISSION_SWEEP IS   -1.0000000     : IT MUST BE 0 (OFF) OR 1 (ON)"),
            std::string::npos)
      << test::buffer_text();
  // The other kind of particle or quantum electrons keep every mode a run can have.
  for (double v : {0.0, 1.0}) {
    for (const SwitchRow& r : kSwitches) {
      if (r.pos == 9) continue;  // no particle kind at all is refused on its own
      SetUp();
      apply({{r.pos, v}});
      const int32_t code = run();
      EXPECT_NE(code, 3083) << r.name << " " << v << ": " << test::buffer_text();
    }
  }
}

// Conversions and derived settings of single positions; every row passes.
TEST_F(Parametres, PositionsConvertToTheirTargets) {
  struct Case {
    const char* what;
    Mods mods;
    int32_t* target;
    int32_t before, after;
  } cases[] = {
      {"repetitions 9999", {{4, 9999}}, &varsimul_bucle.nrepeticions, -7, 9999},
      {"repetitions 9999.5 floors", {{4, 9999.5}}, &varsimul_bucle.nrepeticions, -7, 9999},
      {"confx 1: confined", {{22, 1}}, &materials.confx, 7, 0},
      {"confx 0: free", {{22, 0}}, &materials.confx, 7, 1},
      {"exchange 1.7: a slice per particle", {{25, 1.7}}, &malles.nslices_ona, 7, 1000},
      {"exchange 0: one slice", {{25, 0}}, &malles.nslices_ona, 7, 1},
      {"continuous injection 1", {{54, 1}}, &flags.flag_injeccio_continua, 7, 1},
      {"per-electron potential", {{50, 1}}, &malles.nelec_dim, 7, 1000},
      {"sweep outputs 7.9 truncated", {{271, 7.9}}, &flags_grafiques.nsortida_trans, 0, 7},
      {"sweep outputs -1.5 truncated", {{271, -1.5}}, &flags_grafiques.nsortida_trans, 0, -1},
      {"one output per run of a sweep that runs", {{262, 1}, {271, 1}}, &flags_grafiques.nsortida_trans, 0, 1},
      {"trajectories 2.5 floored", {{275, 2.5}}, &flags_grafiques.ntraj_trans2d, 0, 2},
      {"1000 trajectories", {{275, 1000}}, &flags_grafiques.ntraj_trans2d, 0, 1000},
      {"entry 4 in use", {{entry(4), 1}}, &flags.flag_injeccio_discreta, 7, 1},
      {"no entry in use", {}, &flags.flag_injeccio_discreta, 7, 0},
      {"entry 1 scattered one step after injection", {{entry(1) + 14, 2e-15}}, nullptr, 0, 0},
      {"aleat2 1e-9", {{entry(1) + 5, 1e-9}}, nullptr, 0, 0},
      {"aleat2 0.999999", {{entry(1) + 5, 0.999999}}, nullptr, 0, 0},
      {"entry 8 mechanism", {{entry(8) + 15, 7}}, &definicionsdeldispositiu3.injeccio_programada(8).mecanisme, 0, 7},
      {"Dirac without scattering", {{11, 2}}, &flags.flag_quantic, 0, 2},
      {"current box 3 nodes apart", kCurrentBox + Mods{{206, 3}, {207, 5}}, &omega.omega_ix2, 0, 5},
      {"current box thin while off", {{206, 3}, {207, 4}}, &omega.omega_ix2, 0, 4},
      {"current interval off below a Poisson step", {{205, 5e-16}}, &flags_grafiques.int_corrent, 7, 0},
      {"1000 frame steps over 3 frames", {{236, 1}, {238, 1e-12}, {239, 3}}, &flags_grafiques.int_pelicula, 7, 333},
      {"999999 frames", {{239, 999999}}, &flags_grafiques.int_pelicula, 7, 0},
      {"frames ending after the run while off", {{238, 2e-12}}, &flags_grafiques.int_pelicula, 7, 2000},
      {"2-D transmission volume 9", {{272, 9}}, &flags_grafiques.vol_trans2d, 0, 9},
      {"ten time steps per Poisson step", kTenStepsPerPoisson, &malles.npassos_dt, 0, 10},
      // 25 time steps, brought down to whole Poisson steps.
      {"current interval 2.5e-15 s", kTenStepsPerPoisson + Mods{{205, 2.5e-15}}, &flags_grafiques.int_corrent, 7, 20},
      {"current interval on, 2.5e-15 s", kTenStepsPerPoisson + kCurrentBox + Mods{{205, 2.5e-15}},
       &flags_grafiques.int_corrent, 7, 20},
      {"monitor interval 3.9e-15 s", kTenStepsPerPoisson + Mods{{242, 3.9e-15}}, &flags_grafiques.int_monitor, 7, 30},
      {"interval exactly one Poisson step", kTenStepsPerPoisson + Mods{{219, 1e-15}, {218, 1}},
       &flags_grafiques.int_corrent1overl, 7, 10},
      {"injection step in wave steps", kTenStepsPerPoisson, &definicionsdeldispositiu3.injeccio_programada(2).pas_injeccio,
       0, 10},
      {"average start in time steps", {{246, 3e-14}}, &malles.npas_mig, 7, 30},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.target) *c.target = c.before;
    apply(c.mods);
    EXPECT_EQ(run(), 0) << c.what << ": " << test::buffer_text();
    if (c.target) {
      EXPECT_EQ(*c.target, c.after) << c.what;
    }
  }
}

TEST_F(Parametres, AbsorbingWidthCountsOnlyWithTheMask) {
  apply({{38, 0}, {40, 5e-9}});
  finestrequantica.amplada_absorcio = 1.0;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(finestrequantica.amplada_absorcio, 0.0);
  apply({{38, 1}});
  ASSERT_EQ(run(), 0);
  EXPECT_DOUBLE_EQ(finestrequantica.amplada_absorcio, 5e-9);
}

TEST_F(Parametres, TimeStepsFollowTheParticleKind) {
  // Quantum particles: equal steps give one time step per Poisson step.
  apply({{9, 0}, {11, 1}, {18, 1e-15}});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(malles.npassos_dt, 1);

  // Classical particles: position 18 is replaced by the Poisson step.
  SetUp();
  apply({{18, 5e-16}});
  ASSERT_EQ(run(), 0);
  EXPECT_DOUBLE_EQ(contact.dtscho, 1e-15);
  EXPECT_EQ(malles.npassos_dt, 1);

  // Neither: refused before the time steps, which keep what they held (a
  // later check in the design program read them as set).
  SetUp();
  apply({{9, 0}, {11, 0}, {18, 5e-16}, {47, 2e-15}, {205, 4e-14}});
  malles.npassos_dt = 2;
  flags.npassos_injeccio = 7;
  ASSERT_EQ(run(), 3091) << test::buffer_text();
  EXPECT_EQ(malles.npassos_dt, 2);
  EXPECT_EQ(flags.npassos_injeccio, 7);
  EXPECT_EQ(flags_grafiques.int_corrent, 0);  // not read
}

TEST_F(Parametres, ComputedKGridTakesTheSmallerStep) {
  const double dk8 = dk_of(1e-8);
  struct Case {
    const char* what;
    Mods mods;
    double dk_inj;
    int32_t salt_kx, salt_kz, nk;
  } cases[] = {
      {"equal widths: second branch", {{63, 0}, {60, 5.5 * dk8}}, dk8, 1, 1, 5},
      {"300 steps", {{63, 0}, {60, 300.5 * dk8}}, dk8, 1, 1, 300},
      {"x packet narrower: x stride 2", {{63, 0}, {17, 2.5e-8}, {60, 50.5 * dk_of(2.5e-8)}}, dk_of(2.5e-8), 2, 1, 50},
      {"z packet narrower: z stride 2", {{63, 0}, {15, 2.5e-8}, {60, 50.5 * dk_of(2.5e-8)}}, dk_of(2.5e-8), 1, 2, 50},
  };
  for (const auto& c : cases) {
    SetUp();
    apply(c.mods);
    ASSERT_EQ(run(), 0) << c.what << ": " << test::buffer_text();
    EXPECT_EQ(flags.flag_kgrid_maxk, 0) << c.what;
    EXPECT_DOUBLE_EQ(contact.dk_inj, c.dk_inj) << c.what;
    EXPECT_EQ(flags.salt_kx, c.salt_kx) << c.what;
    EXPECT_EQ(flags.salt_kz, c.salt_kz) << c.what;
    EXPECT_EQ(flags.nk_injeccio, c.nk) << c.what;
  }
}

// An early failure leaves every later target as the previous check left it.
TEST_F(Parametres, FailedCheckLeavesLaterTargetsAsThePreviousCheckLeftThem) {
  ASSERT_EQ(run(), 0);
  apply({{4, 10001}, {5, 50}, {18, 7e-15}, {205, 3e-14}, {275, 12}, {entry(1) + 10, 4}});
  EXPECT_EQ(run(), 3039);
  EXPECT_EQ(varsimul_bucle.nrepeticions, 10001);  // stored, then refused
  EXPECT_EQ(malles.nmax_particules, 1000);
  EXPECT_DOUBLE_EQ(contact.dtscho, 1e-15);
  EXPECT_EQ(flags_grafiques.int_corrent, 10);
  EXPECT_EQ(flags_grafiques.ntraj_trans2d, 0);
  EXPECT_EQ(definicionsdeldispositiu3.injeccio_programada(1).vol_injeccio, 1);

  // A failure in the middle: entry 2 is read up to its volume, entry 3 not at all.
  SetUp();
  ASSERT_EQ(run(), 0);
  apply({{entry(1) + 12, 0}, {entry(2) + 1, 5e8}, {entry(2) + 10, 0}, {entry(2) + 11, 3}, {entry(3) + 11, 4},
         {205, 3e-14}});
  EXPECT_EQ(run(), 3010);
  const auto& t = definicionsdeldispositiu3.injeccio_programada;
  EXPECT_EQ(t(1).spin, 0);
  EXPECT_DOUBLE_EQ(t(2).kx, 5e8);
  EXPECT_EQ(t(2).vol_injeccio, 0);
  EXPECT_EQ(t(2).vall, 1);
  EXPECT_EQ(t(3).vall, 1);
  EXPECT_EQ(flags_grafiques.int_corrent, 10);
}

// A list shorter than the positions read yields 0.0 past its end; with ASan a
// read beyond the records fails the test.
TEST_F(Parametres, ShortListReadsZerosPastItsEnd) {
  // Entries 1 and 2 end at position 100; entry 3 reads zeros: injection step 0.
  auto shorter = std::make_unique<propietat[]>(100);
  for (int i = 0; i < 100; ++i) shorter[i] = list_[i];
  varsimul_error.missatge_error.blank();
  traduccio_parametres(shorter.get(), 100);
  EXPECT_EQ(test::reported_code(), 3025);
  EXPECT_EQ(test::buffer_text(), test::expected_text(3025, 3, 0, 1e-15, 0.0));
  EXPECT_EQ(definicionsdeldispositiu3.injeccio_programada(2).vol_injeccio, 1);
  EXPECT_EQ(definicionsdeldispositiu3.injeccio_programada(3).pas_injeccio, 0);
}

}  // namespace
}  // namespace kestran
