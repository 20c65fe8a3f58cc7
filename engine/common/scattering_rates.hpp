// The raw scattering rates [1/s] of the mechanism codes, one routine per
// code, as functions of the slot, the material and the energy alone: the
// run's tables (transport/dispersio.cpp) store them, and the design check
// reads the same values to refuse a table no solid gives.
#pragma once

#include <cstdint>

namespace kestran::rates {

// The rate of slot k of material n (the mate record, the lattice temperature
// of block contact) at energy e [eV]; not finite where the formula is not
// (a slot field of 0 and the like): the caller takes that as no rate.
double calscattering_fonacu_asga_3d(int32_t k, int32_t n, double e);
double calscattering_fonopt_absorcion_asga_3d(int32_t k, int32_t n, double e);
double calscattering_fonopt_emision_asga_3d(int32_t k, int32_t n, double e);
double calscattering_impureza_asga_3d(int32_t k, int32_t n, double e);
double calscattering_fonacu_si_3d(int32_t k, int32_t n, double e);
double calscattering_fonopt_absorcion_si_3d(int32_t k, int32_t n, double e);
double calscattering_fonopt_emision_si_3d(int32_t k, int32_t n, double e);
double calscattering_impureza_si_3d(int32_t k, int32_t n, double e);
double calscattering_fonacu_si_2d(int32_t k, int32_t n, double e);
double calscattering_fonopt_absorcion_si_2d(int32_t k, int32_t n, double e);
double calscattering_fonopt_emision_si_2d(int32_t k, int32_t n, double e);
double calscattering_fonacu_grapheno(int32_t k, int32_t n, double e);
double calscattering_fonoptb_absorcion_grapheno(int32_t k, int32_t n, double e);
double calscattering_fonoptb_emision_grapheno(int32_t k, int32_t n, double e);
double calscattering_fonoptc_absorcion_grapheno(int32_t k, int32_t n, double e);
double calscattering_fonoptc_emision_grapheno(int32_t k, int32_t n, double e);
double calscattering_electron_foton_emision(int32_t k, int32_t n, double e);
double calscattering_electron_foton_absorption(int32_t k, int32_t n, double e);

// The rate routine of a mechanism code, nullptr for a code with no rate
// (the Klein marker) or no code at all.
using RateFn = double (*)(int32_t k, int32_t n, double e);
RateFn rate_of(int32_t code);

}  // namespace kestran::rates
