// Material records (PART 5), called directly after PART 3 on the shared diode.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/material_ranges.hpp"
#include "check/record_settings.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "fixtures/diode_gaas.hpp"
#include "step_helpers.hpp"

namespace kestran {
namespace {

constexpr double kElectronMass = double(9.109136e-31f);  // the engine's single-precision constant [kg]

// First position of scattering slot k and of valley v's group.
constexpr int slot(int k) { return 283 + 23 * (k - 1); }
constexpr int parabolic(int v) { return 17 + 8 * (v - 1); }
constexpr int linear(int v) { return 83 + 8 * (v - 1); }

// The range row of a setting as the message numbers it (row * 100), found by
// the setting's name and, where several rows name it, by the slot setting it
// reads (and the one it reads with): a row inserted anywhere in the table
// leaves the expectations of the others as they are.
int32_t row(std::string_view name, uint32_t read = 0, uint32_t with = 0) {
  int32_t found = -1;
  for (int32_t r = 0; r < kMaterialRangeRows; ++r) {
    const MaterialRange& m = kMaterialRanges[r];
    if (name != m.name || (read != 0 && (m.scope.read != read || m.scope.with != with))) continue;
    if (found >= 0) {
      ADD_FAILURE() << name << " names more than one range row: give the slot setting it reads";
      return -1;
    }
    found = r;
  }
  if (found < 0) ADD_FAILURE() << "no range row for " << name;
  return found * 100;
}

class Materials : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_blocks();
    test::Design d = test::diode_gaas();
    mats_ = std::move(d.materials);
    malles.nvol = 9;
    malles.nmat = 3;
    // PART 3 gives the time step and the scheduled entries (all mechanism 0).
    varsimul_error.missatge_error.blank();
    traduccio_parametres(d.parametres.data(), static_cast<int32_t>(d.parametres.size()));
    ASSERT_EQ(test::reported_code(), 0) << test::buffer_text();
  }
  // The records as the check hands them over, with mate sized by nmat as PART 4 does.
  int32_t run() {
    EXPECT_EQ(definicionsdeldispositiu1.mate.allocate(0, malles.nmat), kAllocOk);
    varsimul_error.missatge_error.blank();
    traduccio_materials(mats_.data(), static_cast<int32_t>(mats_.size()));
    return test::reported_code();
  }
  void set(int i, int pos, double v) { mats_[i].propietats[pos - 1].value = v; }
  // Material i on the linear band, one valley at 1e6 m/s and its slots off:
  // the band of the graphene codes and of the Klein marker, which the check
  // refuses in a parabolic one.
  void make_linear(int i) {
    set(i, 15, 0);
    set(i, 81, 1);
    for (int pos : {84, 88, 90}) set(i, pos, 1);
    set(i, 85, 1e6);
    set(i, 86, 0);
    set(i, 87, 0);
    for (int k = 1; k <= 10; ++k) set(i, slot(k) + 1, 0);
  }
  const mate_rec& mate(int m) { return definicionsdeldispositiu1.mate(m); }
  std::vector<material_entrada> mats_;
};

TEST_F(Materials, DiodeMaterialsLandWithTheirValleysAndSlots) {
  ASSERT_EQ(run(), 0) << test::buffer_text();
  EXPECT_EQ(volum.nom(101), "GaAs_nplus          ");
  EXPECT_EQ(volum.nom(102), "GaAs_n              ");
  EXPECT_EQ(volum.nom(103), "GaAs_wall           ");
  for (int m = 1; m <= 3; ++m) {
    const mate_rec& r = mate(m);
    EXPECT_EQ(r.dispersion, 1);
    EXPECT_DOUBLE_EQ(r.eps_r, 12.9);
    EXPECT_DOUBLE_EQ(r.mat_par4, 1.0);
    EXPECT_EQ(r.profile_kind, 1);
    EXPECT_EQ(r.mass_x(1), 0.067 * kElectronMass);
    EXPECT_EQ(r.mass_z(1), 0.067 * kElectronMass);
    EXPECT_EQ(r.valley_weight(1), 1.0);
    EXPECT_EQ(r.band_sign(1), 1);
    for (int v = 2; v <= 8; ++v) EXPECT_EQ(r.valley_weight(v), 0.0);
    for (int k = 1; k <= 10; ++k) {
      EXPECT_EQ(r.slot_index(k), k);
      EXPECT_EQ(r.slot_steps(k), 1);  // zero duration: at least one step
    }
  }
  EXPECT_DOUBLE_EQ(mate(1).doping, 1.6e5);
  EXPECT_DOUBLE_EQ(mate(2).doping, 1.6e3);
  EXPECT_EQ(mate(0).dispersion, 0);  // record 0 is never filled
  // Every entry asks for mechanism 0: the last zero slot, material 3 slot 10.
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(definicionsdeldispositiu3.injeccio_programada(n).slot_disp, 10);
  EXPECT_EQ(flags.flag_klein, 0);
}

TEST_F(Materials, ScatteringDiodeKeepsZeroSlotsForTheIdleEntries) {
  mats_ = test::diode_gaas({.scattering = true}).materials;
  ASSERT_EQ(run(), 0) << test::buffer_text();
  EXPECT_EQ(mate(1).slot_code(2), 22);
  EXPECT_EQ(mate(2).slot_on(4), 1);
  EXPECT_EQ(mate(3).slot_code(1), 0);
  EXPECT_EQ(definicionsdeldispositiu3.injeccio_programada(1).slot_disp, 10);
}

TEST_F(Materials, EveryCheckReportsItsCode) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::pair<int, double>>> mods;  // record, position, value
    int mecanisme;                                           // of scheduled entry 4
    int32_t code, i1, i2;
    double r1 = 0;
  } cases[] = {
      {"material 2 parabolic and linear", {{1, {81, 1}}}, 0, 3020, 2, 0},
      {"material 3 with no dispersion", {{2, {15, 0}}}, 0, 3021, 3, 0},
      // A switch is 0 or 1: 2 is no longer read as off.
      {"material 3 with no dispersion, switch 2", {{2, {15, 2}}}, 0, 3085, 3, record_setting_code(0, 0), 2},
      {"tight binding in material 1", {{0, {150, 1}}}, 0, 3002, 0, 0},
      {"entry 4 asks for a mechanism no slot carries", {}, 7, 3030, 7, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    for (const auto& [i, pv] : c.mods) set(i, pv.first, pv.second);
    definicionsdeldispositiu3.injeccio_programada(4).mecanisme = c.mecanisme;
    EXPECT_EQ(run(), c.code) << c.what << ": " << test::buffer_text();
    // The texts that name a material show its name from the table.
    EXPECT_EQ(test::buffer_text(), test::expected_text(c.code, c.i1, c.i2, c.r1)) << c.what;
  }
  // The material is named with all 20 characters of its name.
  SetUp();
  set(1, 81, 1);
  EXPECT_EQ(run(), 3020);
  EXPECT_NE(test::buffer_text().find(" IN MATERIAL GaAs_n               . SELECT"), std::string::npos)
      << test::buffer_text();
}

// The Poisson equation divides by the permittivity: a material without a
// positive one has no field.
TEST_F(Materials, PermittivityMustBePositive) {
  for (double eps : {0.0, -12.9, std::nan("")}) {
    SetUp();
    set(1, 1, eps);
    EXPECT_EQ(run(), 3045) << eps;
    EXPECT_EQ(test::buffer_text(), test::expected_text(3045, 2, 0, eps)) << eps;
    EXPECT_NE(test::buffer_text().find(" OF THE MATERIAL GaAs_n "), std::string::npos) << test::buffer_text();
  }
  SetUp();
  set(1, 1, 1.0);
  EXPECT_EQ(run(), 0) << test::buffer_text();
}

// No medium has a static permittivity below vacuum's, and the largest of
// solids stay within 1e4; far outside, the single-precision inverse of the
// Poisson matrix overflows and every potential becomes NaN.
TEST_F(Materials, PermittivityOutsideThePhysicalRange) {
  for (double eps : {1e300, std::numeric_limits<double>::infinity(), 10000.5, 0.999, 1e-3, 1e-300}) {
    SetUp();
    set(2, 1, eps);
    EXPECT_EQ(run(), 3055) << eps;
    EXPECT_EQ(test::buffer_text(), test::expected_text(3055, 3, 0, eps)) << eps;
    EXPECT_NE(test::buffer_text().find(" OF THE MATERIAL GaAs_wall "), std::string::npos) << test::buffer_text();
  }
  for (double eps : {1.0, 3.9, 1e4}) {
    SetUp();
    for (int i = 0; i < 3; ++i) set(i, 1, eps);
    EXPECT_EQ(run(), 0) << eps << ": " << test::buffer_text();
  }
}

// Settings the run divides by, squares into a rate or counts electrons with:
// outside their range the run hung (weight, coupling, mass, density, sound
// velocity) or wrote NaN (valley masses). The message names the setting, its
// valley or slot, the material and the range.
TEST_F(Materials, SettingsOutsideTheirRangesAreNamed) {
  using namespace slot_reads;
  const int32_t kWeight = row("PARTICLE_WEIGHT");
  const int32_t kMassX = row("PV#_MASS_X"), kMassY = row("PV#_MASS_Y"), kMassZ = row("PV#_MASS_Z");
  const int32_t kAcoustic = row("S#_COUPLING", D_eV), kOptical = row("S#_COUPLING", D_eV_m);
  // A solid's density is message 3099's row, a sheet's 3077's.
  const int32_t kSolid = row("S#_DENSITY", rho_m3), kSheet = row("S#_DENSITY", rho_m2);
  const int32_t kSound = row("S#_SOUND_VELOCITY", vs), kKlein = row("S#_SOUND_VELOCITY", klein_v);
  const int32_t kMechanismMass = row("S#_MASS", m);
  const int32_t kPolarEnergy = row("S#_ENERGY", hw, einf);
  const int32_t kEpsInf = row("S#_EPS_INF", einf), kEpsStatic = row("S#_EPS_STATIC", es);
  const int32_t kImpurities = row("S#_IMPURITIES", NI);
  const int32_t kSpinUp = row("SPIN_UP");
  const double nan = std::nan("");
  struct Case {
    const char* what;
    int code;   // mechanism code put in slot k of material 2 (0: the fixture's slots)
    int k, pos;  // slot (or valley) and the position set in material 2
    double value;
    int32_t expected;  // -1 passes; else the second integer of 3077: row * 100 + valley or slot
    const char* name;
  } cases[] = {
      {"particle weight 2^31 - 1", 0, 0, 4, 2147483647.0, kWeight, "THE PARTICLE WEIGHT (PARTICLE_WEIGHT) "},
      {"particle weight 0", 0, 0, 4, 0.0, kWeight, "THE PARTICLE WEIGHT (PARTICLE_WEIGHT) "},
      {"particle weight NaN", 0, 0, 4, nan, kWeight, "THE PARTICLE WEIGHT (PARTICLE_WEIGHT) "},
      {"particle weight 1e-3", 0, 0, 4, 1e-3, -1, nullptr},
      {"particle weight 1e3", 0, 0, 4, 1e3, -1, nullptr},
      {"valley 1 mass y -1", 0, 1, parabolic(1) + 3, -1.0, kMassY + 1, "THE EFFECTIVE MASS (PV1_MASS_Y) "},
      {"valley 1 mass z 0", 0, 1, parabolic(1) + 4, 0.0, kMassZ + 1, "THE EFFECTIVE MASS (PV1_MASS_Z) "},
      {"valley 1 mass x 100.5", 0, 1, parabolic(1) + 2, 100.5, kMassX + 1, "THE EFFECTIVE MASS (PV1_MASS_X) "},
      {"valley 1 mass x 1e-3", 0, 1, parabolic(1) + 2, 1e-3, -1, nullptr},
      {"valley 1 mass y 100", 0, 1, parabolic(1) + 3, 100.0, -1, nullptr},
      {"valley 2 mass -1 while off", 0, 2, parabolic(2) + 2, -1.0, -1, nullptr},
      {"acoustic coupling 2^31 - 1 eV", 21, 1, slot(1) + 4, 2147483647.0, kAcoustic + 1, "THE ACOUSTIC DEFORMATION POTENTIAL (S1_COUPLING) "},
      {"acoustic coupling -7 eV", 41, 5, slot(5) + 4, -7.0, kAcoustic + 5, "THE ACOUSTIC DEFORMATION POTENTIAL (S5_COUPLING) "},
      {"acoustic coupling 1e3 eV", 81, 1, slot(1) + 4, 1e3, -1, nullptr},
      {"optical coupling 1e14 eV/m", 42, 2, slot(2) + 4, 1e14, kOptical + 2, "THE OPTICAL DEFORMATION POTENTIAL (S2_COUPLING) "},
      {"optical coupling 2^31 - 1 eV/m", 85, 2, slot(2) + 4, 2147483647.0, -1, nullptr},
      {"polar optical coupling is not read", 22, 2, slot(2) + 4, 1e300, -1, nullptr},
      {"density -1", 21, 1, slot(1) + 8, -1.0, kSolid + 1, "THE MASS DENSITY (S1_DENSITY) "},
      {"density 1e-300", 63, 7, slot(7) + 8, 1e-300, kSolid + 7, "THE MASS DENSITY (S7_DENSITY) "},
      // A 3-D code reads a solid's density: the sheet's floor hung the run.
      {"density 1e-9 of a 3-D code", 41, 1, slot(1) + 8, 1e-9, kSolid + 1, "THE MASS DENSITY (S1_DENSITY) "},
      {"density 49 of a 3-D code", 21, 1, slot(1) + 8, 49.0, kSolid + 1, "THE MASS DENSITY (S1_DENSITY) "},
      {"density 3.1e4 of a 3-D code", 42, 2, slot(2) + 8, 3.1e4, kSolid + 2, "THE MASS DENSITY (S2_DENSITY) "},
      {"density 50 of a 3-D code", 21, 1, slot(1) + 8, 50.0, -1, nullptr},
      {"density of a graphene sheet", 82, 1, slot(1) + 8, 7.6e-7, -1, nullptr},
      {"density 1e-9 of a graphene sheet", 81, 1, slot(1) + 8, 1e-9, -1, nullptr},
      {"density -1 of a graphene sheet", 81, 1, slot(1) + 8, -1.0, kSheet + 1, "THE MASS DENSITY (S1_DENSITY) "},
      {"density 0: no rate", 21, 1, slot(1) + 8, 0.0, -1, nullptr},
      {"impurity density is not read", 24, 4, slot(4) + 8, -1.0, -1, nullptr},
      {"sound velocity -1", 21, 1, slot(1) + 9, -1.0, kSound + 1, "THE SOUND VELOCITY (S1_SOUND_VELOCITY) "},
      {"sound velocity 99", 61, 3, slot(3) + 9, 99.0, kSound + 3, "THE SOUND VELOCITY (S3_SOUND_VELOCITY) "},
      {"sound velocity 1e5", 81, 1, slot(1) + 9, 1e5, -1, nullptr},
      {"optical sound velocity is not read", 43, 3, slot(3) + 9, -1.0, -1, nullptr},
      {"mechanism mass 2^31 - 1", 21, 1, slot(1) + 10, 2147483647.0, kMechanismMass + 1, "THE MECHANISM MASS (S1_MASS) "},
      {"mechanism mass -0.067", 24, 4, slot(4) + 10, -0.067, kMechanismMass + 4, "THE MECHANISM MASS (S4_MASS) "},
      {"2-D mechanism mass is not read", 61, 1, slot(1) + 10, -1.0, -1, nullptr},
      // Polar optical phonons: occupation and strength turn negative or infinite.
      {"polar phonon energy -35 meV", 22, 2, slot(2) + 5, -0.035, kPolarEnergy + 2, "THE POLAR OPTICAL PHONON ENERGY (S2_ENERGY) "},
      {"polar phonon energy 1e300 eV", 23, 3, slot(3) + 5, 1e300, kPolarEnergy + 3, "THE POLAR OPTICAL PHONON ENERGY (S3_ENERGY) "},
      {"polar phonon energy NaN", 23, 3, slot(3) + 5, nan, kPolarEnergy + 3, "THE POLAR OPTICAL PHONON ENERGY (S3_ENERGY) "},
      {"polar phonon energy 1 eV", 22, 2, slot(2) + 5, 1.0, -1, nullptr},
      {"polar phonon energy 0: no rate", 22, 2, slot(2) + 5, 0.0, -1, nullptr},
      {"emitted optical phonon energy is not ranged", 43, 3, slot(3) + 5, 5.0, -1, nullptr},
      {"high-frequency permittivity -10.9", 22, 2, slot(2) + 13, -10.9, kEpsInf + 2, "THE HIGH-FREQUENCY PERMITTIVITY (S2_EPS_INF) "},
      {"high-frequency permittivity 0.5", 23, 3, slot(3) + 13, 0.5, kEpsInf + 3, "THE HIGH-FREQUENCY PERMITTIVITY (S3_EPS_INF) "},
      {"high-frequency permittivity 1e4", 22, 2, slot(2) + 13, 1e4, -1, nullptr},
      {"static permittivity 1e300 (polar)", 22, 2, slot(2) + 14, 1e300, kEpsStatic + 2, "THE STATIC PERMITTIVITY (S2_EPS_STATIC) "},
      {"static permittivity -12.9 (impurity)", 24, 4, slot(4) + 14, -12.9, kEpsStatic + 4, "THE STATIC PERMITTIVITY (S4_EPS_STATIC) "},
      {"static permittivity 1", 24, 4, slot(4) + 14, 1.0, -1, nullptr},
      {"Si impurity takes the material's permittivity", 44, 4, slot(4) + 14, -1.0, -1, nullptr},
      {"impurity density -1e22", 24, 4, slot(4) + 12, -1e22, kImpurities + 4, "THE IONISED-IMPURITY DENSITY (S4_IMPURITIES) "},
      {"impurity density 1e300", 24, 4, slot(4) + 12, 1e300, kImpurities + 4, "THE IONISED-IMPURITY DENSITY (S4_IMPURITIES) "},
      {"impurity density 1e28", 24, 4, slot(4) + 12, 1e28, -1, nullptr},
      {"impurity density 0: no rate", 24, 4, slot(4) + 12, 0.0, -1, nullptr},
      // A probability, whatever the particles: 1.5 passed and ran.
      {"spin-up probability 1.5", 0, 0, 5, 1.5, kSpinUp, "THE SPIN-UP PROBABILITY (SPIN_UP) "},
      {"spin-up probability -0.1", 0, 0, 5, -0.1, kSpinUp, "THE SPIN-UP PROBABILITY (SPIN_UP) "},
      {"spin-up probability NaN", 0, 0, 5, nan, kSpinUp, "THE SPIN-UP PROBABILITY (SPIN_UP) "},
      {"spin-up probability 0", 0, 0, 5, 0.0, -1, nullptr},
      {"spin-up probability 1", 0, 0, 5, 1.0, -1, nullptr},
      // Klein: at 0 every turning electron tunnels; 0 is no "no rate" here.
      {"Klein velocity 0", 1, 6, slot(6) + 9, 0.0, kKlein + 6, "THE KLEIN BAND VELOCITY (S6_SOUND_VELOCITY) "},
      {"Klein velocity -1e6", 1, 6, slot(6) + 9, -1e6, kKlein + 6, "THE KLEIN BAND VELOCITY (S6_SOUND_VELOCITY) "},
      {"Klein velocity 1e6", 1, 6, slot(6) + 9, 1e6, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    mats_ = test::diode_gaas({.scattering = true}).materials;
    flags.flag_scattering = 1;
    if (band_of(family_of(c.code)) == CodeBand::linear) make_linear(1);
    if (c.code != 0) {
      set(1, slot(c.k) + 1, 1);
      set(1, slot(c.k) + 2, c.code);
    }
    set(1, c.pos, c.value);
    if (c.expected < 0) {
      EXPECT_EQ(run(), 0) << test::buffer_text();
      continue;
    }
    const int32_t code = kMaterialRanges[c.expected / 100].code;
    ASSERT_EQ(run(), code) << test::buffer_text();
    EXPECT_EQ(test::buffer_text(), test::expected_text(code, 2, c.expected, c.value));
    EXPECT_NE(test::buffer_text().find(std::string("] ") + c.name), std::string::npos) << test::buffer_text();
    EXPECT_NE(test::buffer_text().find(" OF THE MATERIAL GaAs_n "), std::string::npos) << test::buffer_text();
  }
  // The slots reach the run only through the rate tables.
  SetUp();
  set(1, slot(1) + 1, 1);
  set(1, slot(1) + 2, 21);
  set(1, slot(1) + 8, -1.0);
  EXPECT_EQ(run(), 0) << test::buffer_text();
  // But the Klein code turns the Klein step on by itself, its slot switched
  // off and scattering off too: its velocity is read then.
  SetUp();
  make_linear(1);
  set(1, slot(6) + 1, 0);
  set(1, slot(6) + 2, 1);
  set(1, slot(6) + 9, 0.0);
  ASSERT_EQ(run(), 3077) << test::buffer_text();
  EXPECT_EQ(test::buffer_text(), test::expected_text(3077, 2, kKlein + 6, 0.0));
}

// Every slot setting a mechanism row reads, set negative (outside each slot
// range) in a slot holding that code, is refused by a row of that setting;
// a ranged setting the code does not read passes, unless a row checks it in
// every slot. A new row gets these checks from its column alone.
TEST_F(Materials, EverySettingACodeReadsIsRangedInItsSlot) {
  constexpr int k = 7;  // a slot the fixture leaves empty: every other setting 0, "no rate"
  uint32_t ranged = 0, every = 0;
  for (const MaterialRange& r : kMaterialRanges)
    if (r.scope.kind == RangeKind::slot) (r.scope.every_slot ? every : ranged) |= 1u << slot_offset(r.scope.read);
  for (const MechanismCode& c : kMechanismCodes) {
    for (int offset = 3; offset <= 22; ++offset) {
      bool read = false;  // a ranged setting at this offset that the code reads
      for (int b = 0; b < slot_reads::kBits; ++b)
        if ((c.reads >> b & 1u) != 0 && slot_offset(1u << b) == offset && (kUnrangedSlotReads >> b & 1u) == 0) read = true;
      if (!read && (ranged >> offset & 1u) == 0) continue;
      SCOPED_TRACE(testing::Message() << "code " << c.code << ", offset " << offset);
      SetUp();
      mats_ = test::diode_gaas({.scattering = true}).materials;
      flags.flag_scattering = 1;
      if (band_of(c.family) == CodeBand::linear) make_linear(1);
      for (int pos = 3; pos <= 22; ++pos) set(1, slot(k) + pos, 0.0);
      // The Klein code's band velocity has no "no rate" 0: a valid one.
      if (family_of(c.code) == CodeFamily::klein) set(1, slot(k) + 9, 1e6);
      set(1, slot(k) + 1, 1);
      set(1, slot(k) + 2, c.code);
      set(1, slot(k) + offset, -1.0);
      const int32_t got = run();
      if (!read && (every >> offset & 1u) == 0) {
        EXPECT_EQ(got, 0) << test::buffer_text();
        continue;
      }
      // The message names a row of this setting and the slot.
      int32_t named = -1;
      for (int32_t row = 0; row < kMaterialRangeRows; ++row)
        if (test::buffer_text() == test::expected_text(kMaterialRanges[row].code, 2, material_range_code(row, k), -1.0))
          named = row;
      ASSERT_GE(named, 0) << test::buffer_text();
      EXPECT_EQ(got, kMaterialRanges[named].code);
      EXPECT_EQ(kMaterialRanges[named].scope.kind, RangeKind::slot);
      EXPECT_EQ(kMaterialRanges[named].offset, offset) << kMaterialRanges[named].what;
    }
  }
}

// The polar rate grows as 1/eps_inf - 1/eps_static: a high-frequency
// permittivity above the static one made it negative and the flights of the
// GaAs diode never ended. Equal ones give no rate; a 0 is "no rate" and passes.
TEST_F(Materials, PolarPermittivitiesInTheWrongOrderAreRefused) {
  struct Case {
    int code;
    double einf, es;
    bool refused;
  } cases[] = {{22, 20.0, 12.9, true},  {23, 12.91, 12.9, true}, {22, 12.9, 12.9, false},
               {23, 10.92, 12.9, false}, {22, 20.0, 0.0, false},  {24, 20.0, 12.9, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.einf << " " << c.es);
    SetUp();
    mats_ = test::diode_gaas({.scattering = true}).materials;
    flags.flag_scattering = 1;
    set(1, slot(3) + 1, 1);
    set(1, slot(3) + 2, c.code);
    set(1, slot(3) + 5, 0.035);
    set(1, slot(3) + 10, 0.067);
    set(1, slot(3) + 12, 1e22);
    set(1, slot(3) + 13, c.einf);
    set(1, slot(3) + 14, c.es);
    if (!c.refused) {
      EXPECT_EQ(run(), 0) << test::buffer_text();
      continue;
    }
    ASSERT_EQ(run(), 3082) << test::buffer_text();
    EXPECT_EQ(test::buffer_text(), test::expected_text(3082, 2, 3, c.einf, c.es));
  }
  // Without scattering the slots are not read.
  SetUp();
  set(1, slot(3) + 1, 1);
  set(1, slot(3) + 2, 22);
  set(1, slot(3) + 13, 20.0);
  set(1, slot(3) + 14, 12.9);
  EXPECT_EQ(run(), 0) << test::buffer_text();
}

// A linear band's velocities: the contacts divide by the one along x, the
// motion squares all three. Valleys that are off are not read.
TEST_F(Materials, LinearBandVelocitiesOutsideTheirRangesAreNamed) {
  const int32_t kX = row("LV#_VEL_X"), kY = row("LV#_VEL_Y"), kZ = row("LV#_VEL_Z");
  struct Case {
    const char* what;
    int v, offset;  // valley and offset in its linear group (2 x, 3 y, 4 z)
    double value;
    int32_t expected;  // -1 passes
  } cases[] = {
      {"velocity x 0", 1, 2, 0.0, kX + 1},
      {"velocity x -1e6", 2, 2, -1e6, kX + 2},
      {"velocity x 1e300", 1, 2, 1e300, kX + 1},
      {"velocity x NaN", 1, 2, std::nan(""), kX + 1},
      {"velocity x 1e3", 1, 2, 1e3, -1},
      {"velocity x 1e8", 2, 2, 1e8, -1},
      {"velocity y 0: confined", 1, 3, 0.0, -1},
      {"velocity y -1", 1, 3, -1.0, kY + 1},
      {"velocity z 1.5e8", 2, 4, 1.5e8, kZ + 2},
      {"velocity x of a valley that is off", 3, 2, 0.0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Material 2 becomes a two-valley linear band of 1e6 m/s.
    set(1, 15, 0);
    set(1, 81, 1);
    for (int v = 1; v <= 2; ++v) {
      set(1, linear(v) + 1, 1);
      for (int o = 2; o <= 4; ++o) set(1, linear(v) + o, 1e6);
      set(1, linear(v) + 5, 1);
    }
    set(1, linear(c.v) + c.offset, c.value);
    if (c.expected < 0) {
      EXPECT_EQ(run(), 0) << test::buffer_text();
      continue;
    }
    const int32_t code = kMaterialRanges[c.expected / 100].code;
    ASSERT_EQ(run(), code) << test::buffer_text();
    EXPECT_EQ(test::buffer_text(), test::expected_text(code, 2, c.expected, c.value));
    const std::string axis = c.offset == 2 ? "X" : c.offset == 3 ? "Y" : "Z";
    EXPECT_NE(test::buffer_text().find("] THE LINEAR-BAND VELOCITY (LV" + std::to_string(c.v) + "_VEL_" + axis + ") "),
              std::string::npos)
        << test::buffer_text();
  }
}

// Klein tunnelling draws on the scattering-rate tables whether or not any
// volume scatters: a material with the Klein mechanism needs their energy
// range as a scattering run does.
TEST_F(Materials, KleinTunnellingNeedsTheScatteringTables) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    int klein_code;  // mechanism code of material 2, slot 3
    int32_t scattering, divisions;
    double emin, emax;
    int32_t code, i1;
  } cases[] = {
      {"Klein, table from 1 eV to 1 eV", 1, 0, 1000, 1, 1, 3048, 0},
      {"Klein, table from 2 eV down to 1 eV", 1, 0, 1000, 2, 1, 3048, 0},
      {"Klein, table up to NaN", 1, 0, 1000, 0, nan, 3048, 0},
      {"Klein, table of 0 divisions", 1, 0, 0, 0, 1, 3047, 0},
      {"Klein, table of -2 divisions", 1, 0, -2, 0, 1, 3047, -2},
      {"Klein, sound table", 1, 0, 1000, 0, 1, 0, 0},
      // Without Klein nor scattering no table is built.
      {"no Klein, empty table", 22, 0, 0, 1, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    set(1, slot(3) + 2, c.klein_code);
    if (c.klein_code == 1) make_linear(1);
    set(1, slot(3) + 9, 1e6);  // a Klein band velocity in its range
    flags.flag_scattering = c.scattering;
    volum.npunts_scatt = c.divisions;
    contact.emin_scatt = c.emin;
    contact.emax_scatt = c.emax;
    EXPECT_EQ(run(), c.code) << c.what << ": " << test::buffer_text();
    EXPECT_EQ(test::buffer_text(), test::expected_text(c.code, c.i1, 0, c.emin, c.emax)) << c.what;
    EXPECT_EQ(flags.flag_klein, c.klein_code == 1 ? 1 : 0) << c.what;
  }
}

TEST_F(Materials, MaterialNumberOutsideTheTableIsRefusedBeforeAnyWrite) {
  for (int32_t bad : {0, 4, -1, 101}) {
    SetUp();
    mats_[1].material = bad;
    test::set_name(mats_[1].name, "STRAY");
    EXPECT_EQ(run(), 3036) << bad;
    EXPECT_EQ(test::buffer_text(), test::expected_text(3036, bad, 3)) << bad;
    EXPECT_EQ(mate(1).dispersion, 1);  // the record before it is in
    EXPECT_EQ(mate(2).dispersion, 0);  // later records are not
    EXPECT_EQ(mate(3).eps_r, 0.0);
    EXPECT_EQ(volum.nom(102).find("STRAY"), std::string::npos);
    EXPECT_EQ(volum.nom(100 + bad).find("STRAY"), std::string::npos);
  }
}

TEST_F(Materials, RecordsLandAtTheirOwnNumbers) {
  std::swap(mats_[0], mats_[1]);  // records given as 2, 1, 3
  ASSERT_EQ(run(), 0);
  EXPECT_DOUBLE_EQ(mate(1).doping, 1.6e5);
  EXPECT_DOUBLE_EQ(mate(2).doping, 1.6e3);
  EXPECT_EQ(volum.nom(101), "GaAs_nplus          ");
}

TEST_F(Materials, ValleySwitchesAndBandSigns) {
  // Material 1 twice: the second record switches valley 1 off and sets band
  // signs for valleys 2 and 3; material 2 has no record and stays zero.
  mats_[1] = mats_[0];
  set(0, parabolic(2) + 1, 1);
  set(0, parabolic(2) + 7, 0);
  set(0, parabolic(3) + 1, 1);
  set(0, parabolic(3) + 7, 1);
  set(1, parabolic(1) + 1, 0);
  set(1, parabolic(1) + 2, 0.5);  // not read while the valley is off
  set(1, parabolic(2) + 1, 1);
  set(1, parabolic(2) + 7, 1);
  set(1, parabolic(3) + 1, 1);
  set(1, parabolic(3) + 7, 0);
  // A valley that is on needs its masses.
  for (int rec : {0, 1})
    for (int v : {2, 3})
      for (int axis = 2; axis <= 4; ++axis) set(rec, parabolic(v) + axis, 0.5);
  ASSERT_EQ(run(), 0) << test::buffer_text();
  const mate_rec& r = mate(1);
  EXPECT_EQ(r.valley_weight(1), 0.0);
  EXPECT_EQ(r.mass_x(1), 0.067 * kElectronMass);  // kept from the first record
  EXPECT_EQ(r.band_sign(1), 1);
  EXPECT_EQ(r.band_sign(2), 1);
  EXPECT_EQ(r.band_sign(3), -1);
  EXPECT_EQ(mate(2).dispersion, 0);
  EXPECT_EQ(mate(2).eps_r, 0.0);
  // Any other sign value is refused, naming the valley: -1 or 2 once left the
  // conduction band's +1 in place.
  for (double v : {-1.0, 2.0}) {
    SetUp();
    set(0, parabolic(2) + 7, v);
    EXPECT_EQ(run(), 3085) << v;
    EXPECT_NE(test::buffer_text().find("THE SWITCH PV2_BAND OF THE MATERIAL GaAs_nplus"), std::string::npos)
        << test::buffer_text();
  }
}

TEST_F(Materials, LinearDispersionFillsItsOwnValleyFields) {
  set(0, 15, 0);
  set(0, 81, 1);
  set(0, linear(2) + 1, 1);
  set(0, linear(2) + 2, 1e6);
  set(0, linear(2) + 3, 2e5);
  set(0, linear(2) + 4, 3e5);
  set(0, linear(2) + 5, 0.25);
  set(0, linear(2) + 6, 7.0);
  set(0, linear(2) + 7, 0);
  ASSERT_EQ(run(), 0) << test::buffer_text();
  const mate_rec& r = mate(1);
  EXPECT_EQ(r.dispersion, 2);
  EXPECT_EQ(r.vel_lin(2), 1e6);
  EXPECT_EQ(r.lin_par2(2), 2e5);
  EXPECT_EQ(r.lin_par3(2), 3e5);
  EXPECT_EQ(r.valley_weight(2), 0.25);
  EXPECT_EQ(r.valley_par5(2), 7.0);
  EXPECT_EQ(r.band_sign(2), -1);
  EXPECT_EQ(r.valley_weight(1), 0.0);  // the linear valley 1 is off
  EXPECT_EQ(r.mass_x(2), 0.0);         // parabolic fields untouched
}

TEST_F(Materials, SlotsTheirStepsAndTheKleinParameters) {
  // Both materials are of the linear band the Klein marker belongs to.
  make_linear(0);
  make_linear(1);
  // Material 1 slot 3: 2.5 time steps; slot 4 shorter than one step.
  set(0, slot(3) + 1, 1);
  set(0, slot(3) + 2, 22);
  set(0, slot(3) + 3, 2.5e-15);
  set(0, slot(3) + 4, 3.3);
  set(0, slot(3) + 14, 12.9);
  set(0, slot(3) + 15, -1.5);
  set(0, slot(3) + 22, 8.0);
  set(0, slot(4) + 3, 4e-16);
  // Klein slots, on and off: the last one in material order gives the
  // parameters.
  set(0, slot(5) + 1, 1);
  set(0, slot(5) + 2, 1);
  set(0, slot(5) + 9, 1.1e5);
  set(0, slot(5) + 21, 12.0);
  set(1, slot(9) + 1, 0);
  set(1, slot(9) + 2, 1.7);
  set(1, slot(9) + 9, 2.1e5);
  set(1, slot(9) + 21, 22.0);
  ASSERT_EQ(run(), 0) << test::buffer_text();
  const mate_rec& r = mate(1);
  EXPECT_EQ(r.slot_on(3), 1);
  EXPECT_EQ(r.slot_code(3), 22);
  EXPECT_EQ(r.slot_duration(3), 2.5e-15);
  EXPECT_EQ(r.slot_steps(3), 2);
  EXPECT_EQ(r.slot_coupling(3), 3.3);
  EXPECT_EQ(r.slot_epss(3), 12.9);
  EXPECT_EQ(r.slot_int1(3), -2);
  EXPECT_EQ(r.slot_real3(3), 8.0);
  EXPECT_EQ(r.slot_steps(4), 1);
  EXPECT_EQ(flags.flag_klein, 1);
  EXPECT_EQ(varsimul_operator.param_klein1, 2.1e5);
  EXPECT_EQ(varsimul_operator.param_klein2, 22.0);

  // A later check without a Klein slot clears the switch.
  mats_ = test::diode_gaas().materials;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(flags.flag_klein, 0);
}

TEST_F(Materials, ScheduledEntryTakesTheLastMatchingSlot) {
  // Code 22 in material 1 slot 2 and material 2 slot 1: materials are the
  // outer scan, so material 2's slot 1 is the last match.
  set(0, slot(2) + 2, 22);
  set(1, slot(1) + 2, 22);
  set(2, slot(6) + 2, 31);
  auto& t = definicionsdeldispositiu3.injeccio_programada;
  t(2).mecanisme = 22;
  t(5).mecanisme = 31;
  ASSERT_EQ(run(), 0) << test::buffer_text();
  EXPECT_EQ(t(2).slot_disp, 1);
  EXPECT_EQ(t(5).slot_disp, 6);
  EXPECT_EQ(t(1).slot_disp, 10);

  // Without a zero slot anywhere, the inactive entries' mechanism 0 is not found.
  SetUp();
  for (int i = 0; i < 3; ++i)
    for (int k = 1; k <= 10; ++k) set(i, slot(k) + 2, 40 + k);
  EXPECT_EQ(run(), 3030);
  EXPECT_EQ(test::buffer_text(), test::expected_text(3030, 0));
}

TEST_F(Materials, TightBindingOfAnEarlierCheckDoesNotStick) {
  set(2, 150, 1);
  EXPECT_EQ(run(), 3002);
  EXPECT_EQ(flags.flag_material_extra, 1);
  set(2, 150, 0);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(flags.flag_material_extra, 0);
}

}  // namespace
}  // namespace kestran
