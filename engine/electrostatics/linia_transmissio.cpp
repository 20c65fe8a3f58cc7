// Empty until the transmission lines are written.
#include "electrostatics/linia_transmissio.hpp"

namespace kestran {

void calcul_de_matriu(int32_t /*r*/) {}
void ludcmp_trans(int32_t /*r*/) {}

}  // namespace kestran
