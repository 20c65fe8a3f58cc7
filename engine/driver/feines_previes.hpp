// Once-per-run and per-repetition set-up.
#pragma once

#include <cstdint>
#include <string>

#include "common/blocks/types.hpp"

namespace kestran {

// Everything fixed for the whole run: Poisson inverse, tables, set-up arrays.
void feines_previes_unica();

// Start of a simulated interval: empty bank, cleared averages, initial potentials.
void feines_previes_a_dts();

// The steps of the set-ups that tests reach on their own.

// Poisson steps of a run, P = floor(npassos_total / npassos_dt); 0 when
// npassos_dt is not positive.
int32_t passos_poisson_run();

// Reads "BIASFILE<ivol>.TXT" of every reservoir of boundary kind 4 into
// tensio_fitxer(r, 1..P) (column 0 takes column 1, or 0 when P = 0). A missing
// or short file, or a line whose first item is not a number, stops the run.
void llegeix_fitxers_bias(int32_t P);

// Top index K of the injection tables.
int64_t index_k_injeccio();

// One coordinate file: c(0..nmax), then c(nmax) + d(nmax), one E13.5 field and a blank per line.
void escriu_eix(const std::string& nom, const DArray1& c, const DArray1& d, int32_t nmax);

// The one-dimensional absorbing mask in column 1 of boundary.
void mascara_absorcio_1d();

// The two-dimensional absorbing mask over boundary(0..nxq, 0..nyq).
void mascara_absorcio_2d();

// Extra fixed charge of the active cells of a device whose contacts have
// linear dispersion, and its "DOPINGEXTRA<tag>.TXT" profile.
void dopatge_extra();

// The transmission factor of the extra doping for energies e and e2 [eV]:
// 1 - (2/pi)(asin|e| - asin|e2|), the arcsine arguments held to [0, 1].
double factor_tau(double e, double e2);

}  // namespace kestran
