// Electron injection at the reservoirs and its tables.
#pragma once

#include <cstdint>

namespace kestran {

// Continuous injection for one Poisson step: the emissions owed up to
// ipas * dtscho.
void injeccio();

// The same up to time t [s], for callers with their own clock (the contact
// capacitance scan).
void injeccio_fins(double t);

// Scheduled injection of the present time step.
void injeccio_discreta();

// Injection tables of every contact and valley.
void injeccio_previ();

// Lateral position table across a confined width `w` along y [m].
void seleccion_posicio_sinusy(double w);

// The same along z.
void seleccion_posicio_sinusz(double w);

// Inverse cumulative distribution of a unit Gaussian.
void calcul_x_tall();

}  // namespace kestran
