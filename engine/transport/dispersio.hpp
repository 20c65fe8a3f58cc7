// Scattering-rate and scattering-angle tables.
#pragma once

#include <cstdint>

namespace kestran {

// Scattering rates per energy, material and slot, then cumulative probabilities.
void prob_sct();

// Angle table of the graphene acoustic-phonon mechanism.
void cal_angle_fonacu_grapheno();

// Angle table of graphene optical-phonon B emission.
void cal_angle_fonoptb_emision_grapheno();

}  // namespace kestran
