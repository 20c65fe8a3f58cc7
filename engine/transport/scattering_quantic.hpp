// Scattering events of the particles that carry a wave packet: the phonon
// and impurity kick of a Schroedinger packet, the photon kick that shifts a
// packet's spectrum in the scattering-state basis, and the graphene phonon
// events of Dirac packets and of classical graphene particles.
#pragma once

#include <cstdint>

namespace kestran {

// Phonon or impurity event (codes 21-24) on a Schroedinger particle, one call
// per step of the event: a new classical share towards a freshly drawn target
// (two draws), its momentum added to px_extra (in superposition mode given to
// the wave itself, on the table rebuilt for the particle's profile), k0x from
// the packet's energy expectation, and the event closed and counted after
// slot_steps calls.
void scattering_quantico_1(int32_t ip);

// Pace of a photon kick of salt_k = s bins per step: the shift b in bins, the
// steps n one shift stands for, and whether this call shifts the packet.
// |s| > 1 shifts floor(s) bins every call; a smaller kick shifts one bin
// (sign of s) every floor(1/|s|) calls, counted in pas_foto.
struct PasFoto {
  int32_t b = 0, n = 0;
  bool actua = false;
};
PasFoto pas_foto_kick(double s, int32_t& pas_foto);

// The present packet of slot ip (level 2 in superposition mode, level 1
// under the step) on the scattering states phy as they stand: its weight
// sum |c_j|^2 dk, mean k [1/m], mean kinetic energy and mean table energy [eV].
struct Espectre {
  double pes = 0, k = 0, cinetica = 0, total = 0;
};
Espectre espectre_present(int32_t ip);

// Photon kick in k bins per step (positive: to smaller k) that changes the
// mean kinetic energy of a packet of spectrum e by de [eV] when spread over
// `steps` steps; 0 when no shift can take de from it.
double salt_foto(const Espectre& e, double de, int32_t steps);

// Projects level 1 of slot ip's wave (slice nslices_ona) on the scattering
// states phy as they stand and moves its expansion down by b bins
// (coefficients pushed beyond -nk_sup_min..nk_sup_max are lost). Levels 0
// and wave1d_ant take the same change turned back one and two steps with
// each state's energy, so the three stay one step apart; the part of the
// wave the table does not represent is kept. gausk is left with the
// unshifted expansion of level 1.
void desplaca_espectre(int32_t ip, int32_t b);

// Photon kick (codes 95, 96): the pace above, then the shift of the packet
// (in superposition mode the shift of its present expansion, which the
// superposition then evolves) and pas_event advanced by n; the event closes
// after slot_steps steps. A kick of s = 0 (or not a number) changes nothing
// and closes the event.
void scattering_quantico(int32_t ip);

// Graphene phonon event (codes 81-85) on a Dirac packet: energy exchanged at
// the event's first step, the turn shared over the later ones, the band sign
// and the central wave vector updated, the change put into px_extra and
// pz_extra, one sub-lattice multiplied by the band and turn phase.
void scattering_grapheno(int32_t ip);

// The same event on a classical graphene particle: the rule acts on (kx, kz)
// directly, the band flips when the energy after the exchange is negative.
void scattering_grapheno_clasic(int32_t ip);

}  // namespace kestran
