// The particle bank: free slots chained through their own estat field (head
// slot_lliure, tail slot_cua), a freed slot going back to the head so that the
// live records stay packed at the front of the bank; one byte per slot says
// whether it is live; and the list of active slots.
#pragma once

#include <cstdint>

namespace kestran {

// Lays the free chain over slots 1..nmax_particules: estat(i) = -(i+1), the
// last slot -1; head 1, tail nmax_particules. No other field is touched.
void reiniciar_banc();

// Takes the head of the free chain, marks it active (estat 1) and returns it.
// The last free slot is never taken: with it the chain would lose its tail
// and the next release would write into an active record. Returns 0 (no slot,
// nothing changed) then, and when the head does not name a free slot.
int32_t agafar_slot();

// Puts slot s back at the head of the free chain, so that the next creation
// takes it again: last in, first out. A slot that is not active (or out of the
// bank) is left alone: freeing it twice would close the chain on itself.
void alliberar_slot(int32_t s);

// Sets estat of slot s outside the chain (a scratch particle, a trial that
// makes the head slot live for a moment) and keeps its live byte with it.
// Whatever writes estat other than through the operations above goes through
// this, or the rebuild would not see the change.
void marca_estat(int32_t s, int32_t estat);

// Rebuilds llista_par from the slots 1..nmax_particules whose estat is 1:
// spin +1 slots first, then spin -1 slots, each group in slot order; sets
// nactives and nactives_spin1. A slot with any other spin is not listed. It
// reads the live bytes, up to the highest slot ever made live, not the records.
void creacio_llista_par();

// Called, when set, with true as each rebuild of llista_par starts and false
// as it ends, wherever it is called from: a profiler's view of the rebuilds.
extern void (*vigia_llista_par)(bool inici);

// The list after the creation or removal of one particle: rebuilt at once,
// or, while a LlistaDiferida is open, once when the last one closes.
void llista_par_canviada();

// Rebuilds the list now if a creation or removal left it behind.
void llista_al_dia();

// A stretch of creations and removals in which nothing reads llista_par,
// nactives or nactives_spin1: the list is rebuilt once at its end instead of
// after every event (the rebuild scans the whole bank). The list it ends with
// is the one a rebuild after every event gives. Whatever must read the list
// inside the stretch calls llista_al_dia first. Nested stretches end with
// the outermost.
class LlistaDiferida {
 public:
  LlistaDiferida();
  ~LlistaDiferida();
  LlistaDiferida(const LlistaDiferida&) = delete;
  LlistaDiferida& operator=(const LlistaDiferida&) = delete;
};

}  // namespace kestran
