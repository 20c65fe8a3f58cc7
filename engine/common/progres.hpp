// Progress on standard output and in "STATUS.TXT", the run header and the
// monitor block. Every block goes to standard output first, then to the
// status file, which is closed and reopened for appending before each block
// so that a reader of the file sees every block whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestran {

inline constexpr const char* kStatusFile = "STATUS.TXT";

// Creates (or empties) "STATUS.TXT" in the output folder; stops the engine
// with a run error when it cannot.
void obre_fitxer_estat();
// One line at the present end of the status file, without reopening it.
void escriu_linia_estat(std::string_view line);
// A block of lines: the file is closed, reopened for appending, written and
// flushed. Subsystems that report progress write through here too.
void escriu_bloc_estat(const std::vector<std::string>& lines);
// Closes the status file (nothing when it is not open).
void tanca_fitxer_estat();

// Percentage of the present time step from the loop counters, in 64-bit
// arithmetic; 0 when the run has no steps at all.
int32_t percentatge_progres();
// The four lines of the progress block for a percentage.
std::vector<std::string> bloc_progres(int32_t percent);
// Writes the progress block of `percent` to standard output and to the status file.
void escriu_progres(int32_t percent);
// The progress step of a time step: prints the block when the percentage changed.
void pas_progres();

// The run header, to standard output and (with its own texts) to the status file.
void capcalera_execucio();
// The monitor block, to both outputs, then the particle-count check on
// standard output alone.
void bloc_monitor();

}  // namespace kestran
