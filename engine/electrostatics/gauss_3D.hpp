// Node potentials of the charge sets from the inverse of the Poisson matrix.
//
// Charge set -1 holds the fixed charge and the contact values, set 0 the fixed
// charge and all electrons, set k >= 1 (per-electron potential mode) the fixed
// charge and every electron but electron k. At the solved nodes volt(s) is
// always the inverse applied to terme_indep_old(s, .): the full solve sets both,
// the incremental solve keeps them together.
#pragma once

#include <cstdint>

namespace kestran {

// Full solve of set s: cell charge, right-hand side kept as the set's
// reference, potential = inverse x right-hand side at every solved node.
void gauss3dinicial(int32_t s);

// Incremental solve of set s: the right-hand side is rebuilt and the inverse
// times its change (over the changed entries only, exact comparison) is added
// to the potential. With flag_poisson_pas 0, after the first time step (ipas
// not 1), the electrons' charge is frozen at that of set 0's last solve before
// it: a contact's change is still solved (set 0, and with it each listed
// particle's set in per-electron mode; set -1 holds no electrons), a charge
// change is not.
void gauss3d(int32_t s);

}  // namespace kestran
