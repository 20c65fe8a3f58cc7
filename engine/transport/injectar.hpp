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

// The warning of a forced event of schedule entry e that no kick of its
// packet can carry out: the packet's kinetic energy, the lowest (emission)
// or highest (absorption) a kick can give it, and the energy the event
// exchanges (negative for an emission), all in eV.
void avis_event_forcat_sense_estat(int32_t e, double cinetica, double limit, double hw);

// The warning of a forced event still open on particle ip (its schedule entry
// in event_programat): why it stops, and the shares it applied out of its N.
void avis_event_forcat_obert(int32_t ip, const char* perque);

// The same for every scheduled electron still in the device with its forced
// event open, at the end of a sweep step's time loop.
void avis_events_forcats_oberts();

// Injection tables of every contact and valley.
void injeccio_previ();

// Lateral position table across a confined width `w` along y [m].
void seleccion_posicio_sinusy(double w);

// The same along z.
void seleccion_posicio_sinusz(double w);

// Inverse cumulative distribution of a unit Gaussian.
void calcul_x_tall();

}  // namespace kestran
