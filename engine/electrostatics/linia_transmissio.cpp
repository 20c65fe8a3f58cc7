// Empty until the transmission lines are written.
#include "electrostatics/linia_transmissio.hpp"

#include "common/pendent.hpp"

namespace kestran {

void calcul_de_matriu(int32_t /*r*/) { avis_pendent("calcul_de_matriu"); }
void ludcmp_trans(int32_t /*r*/) { avis_pendent("ludcmp_trans"); }

}  // namespace kestran
