// Free flight and drift of one particle over a Poisson step.
#pragma once

#include <cstdint>

namespace kestran {

// Moves the particle of `slot` for its time budget temps_restant; a particle that
// leaves frees its slot and the active list is rebuilt.
// Random numbers, in this order within a flight (a seeded run repeats them):
// the free-flight time (every flight that starts in a scattering volume with
// no event open, also below the table), the Klein test along x, then along z,
// the three slow-down factors over the table top, and last the mechanism of
// an event (then two angles for a phonon or impurity event, one for a
// graphene one).
void moure_particula(int32_t slot);

// The run's end line of the classical electrons slowed down at the top of
// the scattering tables, with their number; nothing when none was.
void over_energy_total();

// The particle walk of a Poisson step, open while the object lives: every
// particle moves once while the potential, the mesh, the materials and the
// switches stay as they are. Classical flights of the common potential then
// take their cell's walls, field and volume and their valley's masses from
// tables filled once per walk (a cell on its first visit) instead of forming
// them on every flight; the results are the same bits. Nothing may change the
// potential, the mesh, the materials or the switches while a walk is open
// (builds with bounds checks compare every table entry they use with a fresh
// one). A walk opened inside another one leaves it as it is.
class ParticleWalk {
 public:
  ParticleWalk();
  ~ParticleWalk();
  ParticleWalk(const ParticleWalk&) = delete;
  ParticleWalk& operator=(const ParticleWalk&) = delete;

 private:
  bool opened_ = false;
};

}  // namespace kestran
