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

// The x of a point just beyond the outer side of the contact that cell ix
// touches on its low (high false) or high side: past contact volume ivol
// along x (past the cell's own wall when ivol is no volume) by a thousandth
// of the cell. A particle's path from there into the cell crosses every face
// it would cross coming in through the contact.
double x_rere_contacte(int32_t ivol, int32_t ix, bool high);

}  // namespace kestran
