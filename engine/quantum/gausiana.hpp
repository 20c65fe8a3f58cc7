// Initial Gaussian wave packets of the quantum electrons.
#pragma once

#include <cstdint>

namespace kestran {

// Gives the electron in slot p its initial packet in slice q, refreshes the
// potential it sees and warns when that potential is too strong for the grid.
void gausiana_inicial(int32_t p, int32_t q);

// The Schroedinger packet alone: window, three levels and the clock.
// A centre inside the central region stops the run.
void paquet_schrodinger(int32_t p, int32_t q);

// Level 1 of particle p's packet in slice q rebuilt from level 0 as the
// leapfrog step's own next level, in the potential and with the coefficients
// the step uses; level 2 equals it and the window grows to hold it.
void nivell_1_propi(int32_t p, int32_t q);

// The resolution warning of a Schroedinger run, from slot p's potential.
void avis_resolucio_schrodinger(int32_t p);

}  // namespace kestran
