// Creation of an injected particle: the candidate in the head slot of the free
// chain is placed at its reservoir's face, taken into the bank and set moving.
#pragma once

#include <cstdint>

namespace kestran {

// Creates the candidate of slot_lliure injected by reservoir r; e is the
// schedule entry (1..8), 0 for continuous injection. A full bank leaves the
// candidate where it is and returns false; the caller warns ("MAXIM NUMBER OF
// PARTICLES"). Every other outcome, a quantum candidate that does not enter
// included, returns true.
bool contacte(int32_t r, int32_t e);

}  // namespace kestran
