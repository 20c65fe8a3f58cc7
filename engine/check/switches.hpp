// The on/off switches of the global parameter list: the design program
// writes 0 or 1 for each, and the engine tests most of them for == 1 in one
// place and == 0 or != 0 in another, so any other value would run half of
// each mode. The check of the list and the text of its message read the
// same rows.
#pragma once

namespace kestran {

struct SwitchRow {
  int pos;           // position in the global list
  const char* name;  // setting name as the message says it
};

// The exchange switch keeps its own message. confined_x/y/z are stored
// inverted, and any other number would leave whatever the last check stored,
// so a design would run differently in the design program and the engine;
// the second options of the grid-end and k-grid choices are not read, but a
// saved design holds them as switches too.
// clang-format off
inline constexpr SwitchRow kSwitches[] = {
  {3, "RESEED"}, {9, "CLASSICAL"}, {22, "CONFINED_X"}, {23, "CONFINED_Y"}, {24, "CONFINED_Z"}, {30, "SUPERPOSITION"}, {38, "ABSORBING"},
  {41, "OPEN"}, {42, "LOCAL_WINDOW"}, {44, "SCHEME_VARIANT"}, {46, "ANALYTIC"}, {49, "POISSON_EACH_STEP"}, {50, "OWN_POTENTIAL"},
  {54, "CONTINUOUS_INJECTION"}, {55, "OCCUPATION_WEIGHT"}, {56, "BLOCKING_WEIGHT"}, {57, "KZ_FILTER"},
  {58, "DIRAC_OWN_VELOCITY"}, {59, "EXTRA_DOPING"}, {63, "EXPLICIT"}, {65, "FROM_WIDTHS"},
  {67, "INJ1_ACTIVE"}, {80, "INJ1_MONITOR"}, {84, "INJ2_ACTIVE"}, {97, "INJ2_MONITOR"},
  {101, "INJ3_ACTIVE"}, {114, "INJ3_MONITOR"}, {118, "INJ4_ACTIVE"}, {131, "INJ4_MONITOR"},
  {135, "INJ5_ACTIVE"}, {148, "INJ5_MONITOR"}, {152, "INJ6_ACTIVE"}, {165, "INJ6_MONITOR"},
  {169, "INJ7_ACTIVE"}, {182, "INJ7_MONITOR"}, {186, "INJ8_ACTIVE"}, {199, "INJ8_MONITOR"},
  {204, "CURRENTS"}, {218, "C1OVERL_FILE"}, {221, "OPTPOWER_FILE"}, {224, "PARTICLES_FILE"},
  {227, "NEUTRALITY_FILE"}, {230, "RESERVOIR_FILE"}, {233, "TRAJECTORY_FILE"}, {236, "FRAMES"},
  {241, "MONITOR"}, {245, "AVERAGE_MAP"}, {248, "MEAN_TRANSMISSION"}, {251, "K_DISTRIBUTION"},
  {257, "INJECTION_STATISTICS"}, {260, "POWER"}, {262, "TRANSMISSION_SWEEP"},
};
// clang-format on

inline const SwitchRow* switch_row(int pos) {
  for (const SwitchRow& r : kSwitches)
    if (r.pos == pos) return &r;
  return nullptr;
}

}  // namespace kestran
