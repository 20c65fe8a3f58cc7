// The engine's main routine: the project file read and checked, the
// simulation arrays, the set-ups, and the loops of repetitions, sweep steps
// and time steps that call the other subsystems in their fixed order.
#pragma once

#include <cstdint>
#include <string>

namespace kestran {

// The whole run, from the command line to "Simulation ended correctly".
// Every error stops the engine with EngineStop.
void kestrancom(int argc, const char* const* argv);

// Start-up after the check: progress reset, "STATUS.TXT", the first line,
// the simulation arrays and the once-per-run set-up.
void inici_execucio();
// The repetitions of the run, each with its sweep steps and time steps.
void bucle_repeticions();
// The release of the arrays and the closing line.
void final_execucio();

// One Poisson step of the time loop: counts cleared, every listed particle
// moved once, contacts, averages and continuous injection.
void pas_poisson();

}  // namespace kestran
