// The range the design check holds a setting to, found by the setting's name
// as the catalogue files write it ("spin_up", "s4_impurities", "pv2_mass_x",
// "circuit_r", "ramo_nx"), so that the design program can show it beside the setting
// and refuse a value outside it while the user types. It reads the check's
// own range rows (material_ranges.hpp) and named bounds (general_bounds.hpp):
// the two never disagree.
#pragma once

#include <optional>
#include <string_view>

namespace kestran {

struct SettingRange {
  double lo = 0.0;
  double hi = 0.0;
  // Exactly 0 passes: a slot's 0 gives it no rate, and a setting checked
  // only while its valley, slot or switch is on takes 0 while it is off.
  bool zero_passes = false;
  // The lower bound itself does not pass (a lattice at 0 K).
  bool lo_excluded = false;
  // The upper bound itself does not pass (a draw of 1).
  bool hi_excluded = false;
};

// The range every value of the setting must lie in wherever the check reads
// it. A setting ranged by several rows (a slot's coupling is in eV for an
// acoustic code, in eV/m for an optical one) gets the least range holding
// them all. None for a setting no row ranges, nor for one whose rows hold
// only in some circuit models: circuit_f is a capacitance for model 4, an
// inductance on a drain's line and a frequency otherwise. Names match
// without regard to case; a '#' of a row stands for the valley or slot
// number.
std::optional<SettingRange> setting_range(std::string_view name);

// Whether the value passes the range (NaN never does).
bool in_setting_range(const SettingRange& range, double value);

}  // namespace kestran
