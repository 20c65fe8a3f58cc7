// The bounds the check of the general settings holds a count to, by name, and
// the settings each bounds: the check reads the bounds, and the design
// program finds a setting's range here, so the two never disagree.
#pragma once

#include <cstdint>

namespace kestran {

// Beyond these the Ramo set-up takes hours and tens of gigabytes; the fields
// of a current box are converged long before.
inline constexpr int32_t kMaxRamoDivisions = 1000;
inline constexpr int32_t kMaxRamoTerms = 400;
// The computed injection grid stops here too; a linear contact's tables hold
// (steps + 1)^2 classes for each valley.
inline constexpr int32_t kMaxExplicitKSteps = 300;
// Fewer classes miss the thermal flux of a contact: measured against 300
// steps in 2 ps, 1 and 2 steps inject nothing, 5 a fifth less in the GaAs
// diode and most of it less in the Si diode, 10 within the noise of both.
inline constexpr int32_t kMinExplicitKSteps = 10;
// Above this many points the scattering-rate tables take gigabytes.
inline constexpr int32_t kMaxEnergyPoints = 100000;
// A study of more sweep points than this runs for days: each point evolves a
// packet through the whole study time.
inline constexpr int32_t kMaxSweepPoints = 10000;
// Every slot carries a particle record and its lists: ten million of them
// already take gigabytes, far past any device a step can move.
inline constexpr int32_t kMaxParticleSlots = 10000000;

struct GeneralRange {
  const char* name;  // as the catalogue writes it
  int32_t lo, hi;
  // Checked only while a switch reads the setting (the current box, the
  // explicit k grid, scattering): off, any value passes, and 0 is what an
  // unused one holds.
  bool zero_passes;
};

inline constexpr GeneralRange kGeneralRanges[] = {
    {"particle_slots", 1, kMaxParticleSlots, false},
    {"energy_points", 1, kMaxEnergyPoints, true},
    {"k_steps", kMinExplicitKSteps, kMaxExplicitKSteps, true},
    {"ramo_nx", 1, kMaxRamoDivisions, true},
    {"ramo_ny", 1, kMaxRamoDivisions, true},
    {"ramo_nz", 1, kMaxRamoDivisions, true},
    {"ramo_terms", 1, kMaxRamoTerms, true},
    {"sweep_points", 0, kMaxSweepPoints, false},
};

}  // namespace kestran
