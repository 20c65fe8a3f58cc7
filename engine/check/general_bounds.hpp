// The bounds the check of the general settings holds them to, by name, and
// the settings each bounds: the check reads the bounds, and the design
// program finds a setting's range here, so the two never disagree.
#pragma once

#include <cstdint>

#include "check/quantum_grid.hpp"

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
// Repetitions run 0..n and the run tag holds 10000 of them per sweep step.
inline constexpr int32_t kMaxRepetitions = 9999;
// Above it no semiconductor stays solid (silicon melts at 1687 K), and
// the contacts' thermal window reaches volts.
inline constexpr double kMaxTemperature = 2000.0;
// The position tables step through half of their points: two at least. A
// million points resolve any profile, and 2^31 - 1 of them could not be
// allocated (they are sampled by bisection).
inline constexpr int32_t kMinTablePoints = 2;
inline constexpr int32_t kMaxTablePoints = 1000000;
// The k histograms hold (below + above + 1) bins for every cell along x,
// made whether or not the file is on.
inline constexpr int32_t kMaxKBins = 10000;
// Fourteen injection lists of this many slots are made whatever the switch.
inline constexpr int32_t kMaxElectrodeSlots = 1000000;
// Below a meV the superposition table's highest state lies far under any
// thermal packet and the reflected states below the higher lead run to
// millions; above 10 eV no effective-mass band holds.
inline constexpr double kMinSuperpositionEnergy = 1e-3;
inline constexpr double kMaxSuperpositionEnergy = 10.0;
// The k-bin width comes from this energy, as the tables' top does.
inline constexpr double kMaxDistributionEnergy = 10.0;
// The most frames one window may take.
inline constexpr int32_t kMaxFrames = 999999;
// The transmission study's trajectories: each is followed through the
// whole study volume at every step.
inline constexpr int32_t kMaxStudyTrajectories = 1000;

struct GeneralRange {
  const char* name;  // as the catalogue writes it
  double lo, hi;
  // Checked only while a switch reads the setting (the current box, the
  // explicit k grid, scattering, a result file, Schroedinger packets), or
  // its lower bound only then: off, 0 passes, and it is what an unused one
  // holds.
  bool zero_passes;
  // The lower bound itself is refused: a lattice at 0 K, bins of no energy.
  bool lo_excluded = false;
  // The upper bound itself is refused: a draw of 1.
  bool hi_excluded = false;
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
    {"temperature", 0, kMaxTemperature, false, true},
    {"repetitions", 0, kMaxRepetitions, false},
    {"table_points", kMinTablePoints, kMaxTablePoints, false},
    {"emax_superposition", kMinSuperpositionEnergy, kMaxSuperpositionEnergy, true},
    // Both read only with Schroedinger packets.
    {"nk_sup_below", 1, kMaxComponentsSuperposicio, true},
    {"nk_sup_above", 1, kMaxComponentsSuperposicio, true},
    {"nk_dist_below", 0, kMaxKBins, false},
    // At least 1 only while the k-distribution file is on.
    {"nk_dist_above", 1, kMaxKBins, true},
    {"dist_emax", 0, kMaxDistributionEnergy, true, true},
    // At least 1 only while the injection statistics are on.
    {"electrode_slots", 1, kMaxElectrodeSlots, true},
    // A count of 0 gives no frame interval over a window of some length,
    // whether or not the frames are on.
    {"frames_count", 1, kMaxFrames, false},
    {"study_trajectories", 0, kMaxStudyTrajectories, false},
    // A scheduled electron's stand-ins for the random draws placing it:
    // every entry is checked, also when off.
    {"inj#_rand#", 0, 1, false, true, true},
    // The valley indexes the material's eight valleys; read only when on.
    {"inj#_valley", 1, 8, true},
};

}  // namespace kestran
