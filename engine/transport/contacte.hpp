// Creation of an injected particle: the candidate in the head slot of the free
// chain is placed at its reservoir's face, taken into the bank and set moving.
#pragma once

#include <cstdint>

namespace kestran {

// Creates the candidate of slot_lliure injected by reservoir r; e is the
// schedule entry (1..8), 0 for continuous injection. A full bank prints
// "MAXIM NUMBER OF PARTICLES" and leaves the candidate where it is.
void contacte(int32_t r, int32_t e);

}  // namespace kestran
