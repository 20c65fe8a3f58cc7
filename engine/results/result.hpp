// Result files of a sweep step.
#pragma once

#include <cstdint>

namespace kestran {

// Opens the enabled evolution files of the sweep step.
void open_ficheros();

// Closes them.
void close_ficheros();

// Drops whatever an earlier run in this process left: its files still open
// (a run stopped inside its time loop) and its unreported losses.
void descarta_ficheros();

// Hands the records written so far to the system (at each progress block), so
// that a run killed afterwards leaves every evolution file whole up to there.
void flush_ficheros();

// Appends the records due at the present time step.
void write_evolucio();

// Appends the WAVEGUIDE record of transmission line c (reservoir c) to the
// drain's and/or the source's file of the sweep step.
void write_waveguide_record(int32_t c);

// Injection statistics of the sweep step.
void estadistica_injeccio();

// Averaged potential and transmission of the sweep step.
void mig_transmissio();

// Time-averaged k histograms of the sweep step, divided by the Poisson steps
// they hold; then they restart.
void writedistribucio();

// Averaged map of the sweep step.
void writepotpromig();

// Ramo field dumps.
void write_framo();

// One snapshot of the monitored packet, the potentials and the listed
// particles; advances the snapshot counter.
void grafica_nit();

}  // namespace kestran
