// Transmission-line contacts.
#pragma once

#include <cstdint>

namespace kestran {

// System of the transmission line of reservoir r for one contact-update interval.
void calcul_de_matriu(int32_t r);

// Replaces that system by its inverse.
void ludcmp_trans(int32_t r);

}  // namespace kestran
