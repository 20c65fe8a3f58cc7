// What happens at the end of a flight that ends in a scattering event: the
// mechanism drawn from the cumulative rate table, the event's parameters, the
// classical post-scattering kinematics, and Klein (band-to-band) tunnelling.
#pragma once

#include <cmath>
#include <cstdint>

namespace kestran {

// Energy point of particle ip in its material's scattering tables. A quantum
// particle's energia includes its potential energy, so its point is
// trunc((E - volt - E_ref) / de_scatt) + 1, with E_ref energia_ref of the
// cell, or the particle's band edge at its own node when that lies higher. A
// classical particle's energia is kinetic: its point is trunc((E - e0_scatt) /
// de_scatt) + 1, the grid point at or just above E, so that its scattering
// never depends on where zero volts is. Either point is clamped first to nenergies - 1, then to >= 1. Reads energia as it stands.
// `below`, when given, tells whether the point lay below the table (< 1
// before the clamp).
int32_t energy_point(int32_t ip, bool* below = nullptr);

// The same from its pieces: the particle's energy, volt of its charge set and
// energia_ref at its cell, its band edge eb, the table step de and the number
// of points ne.
inline int32_t energy_point_of(double energia, double volt, double eref_cell, double eb, double de, int32_t ne,
                               bool* below) {
  const double eref = eb <= eref_cell ? eref_cell : eb;
  const double q = std::trunc((energia - volt - eref) / de);
  // A point far outside the table (or not a number) cannot fit an integer: clamp as a double first.
  int32_t e = !(q + 1.0 < ne) ? ne - 1 : (q + 1.0 < 1.0 ? 0 : static_cast<int32_t>(q) + 1);
  if (below != nullptr) *below = e < 1;
  if (e < 1) e = 1;
  return e;
}

// The point of a classical particle, from its kinetic energy alone, on the
// grid whose point i lies at e0 + i de: trunc((E - e0) / de) + 1.
inline int32_t kinetic_energy_point(double energia, double e0, double de, int32_t ne, bool* below) {
  return energy_point_of(energia, e0, 0.0, 0.0, de, ne, below);
}

// The kinetic energy a classical electron reads its rates and its slow-down
// at: its distance from the band edge. A band -1 electron's energia is
// negative (the linear band's energy has the band's sign); graphene's two
// bands are mirror images, so it scatters as a band +1 electron of the same
// |E| would, not at the table's lowest point.
inline double table_energy(double energia, int32_t banda) { return banda == -1 ? -energia : energia; }

// The electrochemical potential (eV, in the frame of kinetic energy minus
// the node potential) below which the valence band is taken as filled: the
// highest of the injecting contacts' Fermi levels, each lowered by its
// contact's voltage. The contacts inject conduction electrons only, and none
// empties a valence state below its own level; a state between two
// contacts' levels is emptied by nothing in the model either, so only the
// states above the highest level are free. -infinity when no contact
// injects (nothing is blocked, and valence_state_occupied draws nothing).
double valence_fermi_level();

// Whether a final state of band -1 with kinetic energy e_final (eV) at
// particle ip's position is occupied: one draw r, occupied when r lies below
// the Fermi-Dirac occupation 1 / (1 + exp((E_f - mu) / kT)) of its total
// energy E_f = e_final - V(x) against valence_fermi_level(). Pauli blocking
// of the valence band, which the model fills only in this sense: an event or
// a tunnelling into an occupied state does not happen.
bool valence_state_occupied(int32_t ip, double e_final);

// The node potential (V) at particle ip's position: the mean of its cell's
// eight corners, carried to the position by the cell's field, the same
// field that moves it (so the kinetic energy minus it is kept in flight).
double potential_at_particle(int32_t ip);

// Refreshes the energy, draws one number and opens an event of the first slot
// whose cumulative interval (pr(k-1), pr(k)] holds it; above pr(10) nothing
// happens (self-scattering). The draw is made even then.
void dispersio(int32_t ip);

// Turns mecanisme (and param_disp) into the event's slot, exchanged energy,
// angle or photon kick, and runs the kinematics of the mechanism.
void inicio_dispersio(int32_t ip);

// Runs the kinematics routine that mecanisme's events take on this run's
// particles (common/mechanism_codes.hpp); where there is none the event
// is closed.
void run_kinematics(int32_t ip);

// One event of a phonon or impurity mechanism on a classical-kinematics
// particle: new energy, a direction uniform over the sphere (the circle or
// the line of the free axes when an axis is confined) mapped onto the
// valley's ellipsoid, one 1/N share of the move, the event closed and counted.
void scattering_clasico(int32_t ip);

// The share of a phonon or impurity event that the classical and the
// Schroedinger kinematics have in common: energia += energia_disp (floored),
// two draws for a direction mapped onto the valley's ellipsoid, dk*_pas = one
// 1/N share of the move to that state, and the wave vector moved by it.
void cinematica_un_pas(int32_t ip);

// Whether a flight that adds dk to the wave-vector component k reverses it:
// the new component must have the other sign and lie above the round-off of
// the sum (a few ulps of |dk|), so that a flight ending at the turning point
// with k + dk = 0 up to round-off is not taken for a crossing.
inline bool canvi_de_signe(double k, double dk) {
  const double nou = k + dk;
  return k * nou < 0 && std::fabs(nou) > 4.0 * 2.220446049250313e-16 * std::fabs(dk);
}

// Klein tunnelling at a sign change of kx (x routine) or kz (z routine): one
// draw; on tunnelling the component is reversed, the band flips and f = 1;
// otherwise nothing changes and f is left as it was.
void scattering_kleinx(int32_t ip, int32_t& f);
void scattering_kleinz(int32_t ip, int32_t& f);

}  // namespace kestran
