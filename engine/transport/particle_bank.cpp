#include "transport/particle_bank.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/run.hpp"
#include "common/run_state.hpp"
#include "electrostatics/corrents.hpp"

namespace kestran {

namespace {

// Open LlistaDiferida objects, and whether an event is waiting for the rebuild.
int32_t diferides = 0;
bool pendent = false;

// One byte per slot, 1 while the slot is live: the rebuild scans these
// instead of the records (352 bytes each). They belong to one bank (its
// record array and size, and they go with the blocks); for any other the
// rebuild lays them again from the records. alt is the highest slot made
// live since, the end of the scan.
struct Vius {
  std::vector<uint8_t> viu;
  int32_t alt = 0;
  const particula* banc = nullptr;
};
Vius vius;

// A new bank may take the freed one's address.
void oblida_vius() { vius = Vius{}; }
[[maybe_unused]] const bool kViusOblidats = on_reset_blocks(&oblida_vius);

bool vius_del_banc() {
  const auto& pb = definicionsdeldispositiu2.pb;
  const int32_t np = malles.nmax_particules;
  return vius.viu.size() == std::size_t(np) + 1 && np >= 1 && vius.banc == &pb(0);
}

// Lays the bytes from the records' estat.
void llegeix_vius() {
  const auto& pb = definicionsdeldispositiu2.pb;
  const int32_t np = std::max<int32_t>(malles.nmax_particules, 0);
  vius.viu.assign(std::size_t(np) + 1, 0);
  vius.alt = 0;
  vius.banc = np >= 1 ? &pb(0) : nullptr;
  for (int32_t i = 1; i <= np; ++i)
    if (pb(i).estat == 1) vius.viu[std::size_t(i)] = 1, vius.alt = i;
}

void posa_viu(int32_t s, bool viu) {
  if (!vius_del_banc()) llegeix_vius();
  vius.viu[std::size_t(s)] = viu ? 1 : 0;
  if (viu) vius.alt = std::max(vius.alt, s);
}

}  // namespace

void (*vigia_llista_par)(bool inici) = nullptr;

void reiniciar_banc() {
  auto& pb = definicionsdeldispositiu2.pb;
  const int32_t np = malles.nmax_particules;
  for (int32_t i = 1; i < np; ++i) pb(i).estat = -(i + 1);
  if (np >= 1) pb(np).estat = -1;
  varsimul_clasica2.slot_lliure = 1;
  varsimul_clasica2.slot_cua = np;
  llegeix_vius();
  // The electrons created and removed before are gone with the bank.
  descarta_electrons_pendents();
}

int32_t agafar_slot() {
  auto& pb = definicionsdeldispositiu2.pb;
  auto& c2 = varsimul_clasica2;
  const int32_t s = c2.slot_lliure;
  // The head must be a free slot other than the tail. (An estat of -1 alone
  // does not mark the tail: it is also the link to a free slot 1.)
  if (s < 1 || s > malles.nmax_particules || pb(s).estat >= 0 || s == c2.slot_cua) return 0;
  c2.slot_lliure = -pb(s).estat;
  pb(s).estat = 1;
  posa_viu(s, true);
  return s;
}

void alliberar_slot(int32_t s) {
  auto& pb = definicionsdeldispositiu2.pb;
  auto& c2 = varsimul_clasica2;
  if (s < 1 || s > malles.nmax_particules || pb(s).estat != 1) return;
  // Back at the head: the slot still warm in the caches is taken next, and
  // the live records stay at the front of the bank instead of spreading
  // over all of it. The tail, the last free slot, stays where it is.
  pb(s).estat = -c2.slot_lliure;
  c2.slot_lliure = s;
  posa_viu(s, false);
}

void marca_estat(int32_t s, int32_t estat) {
  auto& pb = definicionsdeldispositiu2.pb;
  pb(s).estat = estat;
  if (s >= 1 && s <= malles.nmax_particules) posa_viu(s, estat == 1);
}

void creacio_llista_par() {
  if (vigia_llista_par) vigia_llista_par(true);
  pendent = false;
  auto& a = antisimetria;
  const auto& pb = definicionsdeldispositiu2.pb;
  const int32_t np = malles.nmax_particules;
  // One pass over the records: spin +1 slots from the front of the list, spin
  // -1 slots from its back (at most np entries in all, so they never meet),
  // then the back group is turned round into place behind the front one.
  // The walk below goes through a raw pointer: index the last entry first so
  // that a list shorter than the bank is caught where bounds are checked.
  if (np > 0) (void)a.llista_par(np);
  int32_t* l = np > 0 ? &a.llista_par(1) : nullptr;
  if (np > 0 && !vius_del_banc()) llegeix_vius();
#ifdef KESTRAN_BOUNDS_CHECK
  // Every estat written past the operations above must have kept its byte.
  for (int32_t i = 1; i <= np; ++i)
    if ((pb(i).estat == 1) != (vius.viu[std::size_t(i)] == 1) || (pb(i).estat == 1 && i > vius.alt)) {
      std::fprintf(stderr, "particle bank: slot %d has estat %d but live byte %d\n", i, pb(i).estat,
                   int(vius.viu[std::size_t(i)]));
      std::abort();
    }
#endif
  int32_t front = 0, back = np;
  const uint8_t* viu = np > 0 ? vius.viu.data() : nullptr;
  const int32_t alt = np > 0 ? std::min(vius.alt, np) : 0;
  for (int32_t i = 1; i <= alt; ++i) {
    if (!viu[i]) continue;
    const int32_t spin = pb(i).spin;
    if (spin == 1) l[front++] = i;
    else if (spin == -1) l[--back] = i;
  }
  a.nactives_spin1 = front;
  std::reverse(l + back, l + np);
  if (front != back) std::copy(l + back, l + np, l + front);
  a.nactives = front + (np - back);
  if (vigia_llista_par) vigia_llista_par(false);
}

void llista_par_canviada() {
  if (diferides > 0)
    pendent = true;
  else
    creacio_llista_par();
}

void llista_al_dia() {
  if (pendent) creacio_llista_par();
}

LlistaDiferida::LlistaDiferida() { ++diferides; }

LlistaDiferida::~LlistaDiferida() {
  if (--diferides > 0) return;
  // A stop unwinding through the stretch finds the list whole too.
  try {
    llista_al_dia();
  } catch (...) {
  }
}

}  // namespace kestran
