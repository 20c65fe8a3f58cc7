// The range of a setting found by the name the catalogue files give it, as
// the design program shows it beside the setting and refuses a value
// outside it. The bounds are those the settings' help texts give.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "check/setting_range.hpp"

namespace kestran {
namespace {

struct Case {
  const char* name;
  bool ranged;
  double lo, hi;
  bool zero_passes;
  bool lo_excluded = false;
  bool hi_excluded = false;
};

TEST(SettingRange, FoundByTheCatalogueName) {
  const Case cases[] = {
      // A probability.
      {"spin_up", true, 0.0, 1.0, false},
      {"SPIN_UP", true, 0.0, 1.0, false},
      {"fermi", true, -5.0, 5.0, false},
      // Any valley or slot number, one digit or two; a valley is checked
      // only while it is on, and an off one holds 0.
      {"pv1_mass_x", true, 1e-3, 100.0, true},
      {"pv12_mass_z", true, 1e-3, 100.0, true},
      {"lv1_vel_x", true, 1e3, 1e8, true},
      {"lv3_vel_y", true, 0.0, 1e8, true},
      {"s4_impurities", true, 1e6, 1e28, true},
      // Acoustic (eV) and optical (eV/m) couplings: the range holding both.
      {"s4_coupling", true, 0.0, 1e13, true},
      // The phonon energy of any slot, the polar phonon's narrower range inside it.
      {"s10_energy", true, 0.0, 10.0, true},
      // A sheet's density (kg/m^2) and a solid's (kg/m^3).
      {"s2_density", true, 1e-9, 1e5, true},
      // The circuit's series resistance, also the drain line's load.
      {"circuit_r", true, 0.0, 1e6, false},
      // Only the transmission line reads it.
      {"line_segments", true, 1.0, 200.0, false},
      // General counts the check bounds by name; 0 passes where a switch
      // that is off leaves the count unread.
      {"particle_slots", true, 1.0, 1e7, false},
      {"energy_points", true, 1.0, 1e5, true},
      {"k_steps", true, 10.0, 300.0, true},
      {"RAMO_NY", true, 1.0, 1000.0, true},
      {"ramo_terms", true, 1.0, 400.0, true},
      {"sweep_points", true, 0.0, 1e4, false},
      {"temperature", true, 0.0, 2000.0, false, true},
      {"repetitions", true, 0.0, 9999.0, false},
      {"table_points", true, 2.0, 1e6, false},
      {"emax_superposition", true, 1e-3, 10.0, true},
      {"nk_sup_below", true, 1.0, 1000.0, true},
      {"nk_sup_above", true, 1.0, 1000.0, true},
      {"nk_dist_below", true, 0.0, 1e4, false},
      {"nk_dist_above", true, 1.0, 1e4, true},
      {"dist_emax", true, 0.0, 10.0, true, true},
      {"electrode_slots", true, 1.0, 1e6, true},
      {"frames_count", true, 1.0, 999999.0, false},
      {"study_trajectories", true, 0.0, 1000.0, false},
      // Any scheduled entry and draw: strictly between 0 and 1.
      {"inj1_rand1", true, 0.0, 1.0, false, true, true},
      {"inj12_rand5", true, 0.0, 1.0, false, true, true},
      {"inj3_valley", true, 1.0, 8.0, true},
      {"inj_rand1", false, 0, 0, false},
      {"ramo_n", false, 0, 0, false},
      {"ramo_nxx", false, 0, 0, false},
      // A frequency, a capacitance or an inductance, by the circuit's model.
      {"circuit_f", false, 0, 0, false},
      // A voltage unless it is the source line's load.
      {"circuit_v0", false, 0, 0, false},
      {"circuit_p18", false, 0, 0, false},
      // Settings no row ranges, and names that only look like ranged ones.
      {"eps_r", false, 0, 0, false},
      {"sweep_start", false, 0, 0, false},
      {"s_coupling", false, 0, 0, false},
      {"sx_coupling", false, 0, 0, false},
      {"s4_coupling_x", false, 0, 0, false},
      {"spin_u", false, 0, 0, false},
      {"spin_upp", false, 0, 0, false},
      {"", false, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<SettingRange> r = setting_range(c.name);
    ASSERT_EQ(r.has_value(), c.ranged);
    if (!r) continue;
    EXPECT_EQ(r->lo, c.lo);
    EXPECT_EQ(r->hi, c.hi);
    EXPECT_EQ(r->zero_passes, c.zero_passes);
    EXPECT_EQ(r->lo_excluded, c.lo_excluded);
    EXPECT_EQ(r->hi_excluded, c.hi_excluded);
  }
}

TEST(SettingRange, ValuesAtTheBoundsPassAndBeyondThemNot) {
  const SettingRange probability = *setting_range("spin_up");
  const SettingRange impurities = *setting_range("s1_impurities");
  // The lower bound refused itself, alone and with 0 passing while off.
  const SettingRange temperature = setting_range("temperature").value();
  const SettingRange binEnergy = setting_range("dist_emax").value();
  // Both bounds refused themselves.
  const SettingRange draw = setting_range("inj2_rand3").value();
  const double least = std::numeric_limits<double>::denorm_min();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Value {
    const SettingRange& range;
    double v;
    bool passes;
  } values[] = {
      {probability, 0.0, true},      {probability, 1.0, true},  {probability, 0.5, true},
      {probability, 1.5, false},     {probability, -0.1, false}, {probability, nan, false},
      {probability, std::nextafter(1.0, 2.0), false},
      // 0 is no rate; below the floor otherwise refused.
      {impurities, 0.0, true},       {impurities, 1e5, false},  {impurities, 1e24, true},
      {impurities, 1e29, false},     {impurities, -1e24, false},
      {temperature, 0.0, false},     {temperature, least, true}, {temperature, 2000.0, true},
      {temperature, std::nextafter(2000.0, 3000.0), false}, {temperature, -300.0, false},
      {temperature, nan, false},
      {binEnergy, 0.0, true},        {binEnergy, -least, false}, {binEnergy, least, true},
      {binEnergy, 10.0, true},       {binEnergy, std::nextafter(10.0, 11.0), false},
      {draw, 0.0, false},            {draw, least, true},       {draw, 0.5, true},
      {draw, 1.0, false},            {draw, std::nextafter(1.0, 0.0), true}, {draw, nan, false},
  };
  for (const Value& v : values) EXPECT_EQ(in_setting_range(v.range, v.v), v.passes) << v.v;
}

}  // namespace
}  // namespace kestran
