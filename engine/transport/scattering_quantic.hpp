// Scattering events of the particles that carry a wave packet: the phonon
// and impurity kick of a Schroedinger packet, the photon kick that shifts a
// packet's spectrum in the scattering-state basis, and the graphene phonon
// events of Dirac packets and of classical graphene particles.
#pragma once

#include <cstdint>

namespace kestran {

// Phonon or impurity event (codes 21-24) on a Schroedinger particle, one call
// per step of the event: a direction drawn over the sphere (two draws) whose
// x component says whether the packet goes on or back. A packet sent against
// its present motion is first turned into its time reverse conj(psi), which
// reverses every part of it where it stands and keeps each part's energy;
// then the kick that gives its kinetic energy the exchanged energy, one share
// of it given to the wave, k0x from the packet's energy expectation, and the
// event closed and counted after slot_steps calls.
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

// Mean kinetic energy [eV] of slot ip's present packet (level 2 in
// superposition mode, level 1 under the step) on the line's nodes: the
// links' hbar^2 |psi_i+1 - psi_i|^2 / (2 m_i dx^2) over the norm.
double energia_cinetica_paquet(int32_t ip);

// The kick dk [1/m] (the packet multiplied by e^{i dk x}) that changes that
// kinetic energy by de [eV]: sentit > 0 the one after which the packet moves
// along +x, sentit < 0 along -x, 0 the smaller kick. 0 when no kick can.
double salt_energia(int32_t ip, double de, int32_t sentit);

// A forced event (schedule entry in event_programat) whose energia_disp no
// kick of slot ip's present packet can give is closed uncounted with a
// warning: true then, and the packet is left as it was.
bool salta_event_forcat(int32_t ip);

// Multiplies slot ip's present packet by e^{i dk x}, after turning it into
// its time reverse conj(psi) when `inverteix` is set: it keeps its norm and
// its place. Under the step the levels before are rebuilt from the new one so
// that they stay one step apart; in superposition mode the new packet is
// expanded on the table rebuilt for its profile and goes on from the
// particle's clock.
void empeny_paquet(int32_t ip, double dk, bool inverteix = false);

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
