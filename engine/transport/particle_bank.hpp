// The particle bank and its list of active particles.
#pragma once

namespace kestran {

// Rebuilds llista_par from the slots 1..nmax_particules whose estat is 1:
// spin +1 slots first, then spin -1 slots, each group in slot order; sets
// nactives and nactives_spin1. A slot with any other spin is not listed.
void creacio_llista_par();

}  // namespace kestran
