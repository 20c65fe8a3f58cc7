// Empty until the quantum grid profile is written.
#include "electrostatics/perfil_potencial.hpp"

#include "common/pendent.hpp"

namespace kestran {

void calcul_energiapotencial_x_mig(int32_t /*ip*/) { avis_pendent("calcul_energiapotencial_x_mig"); }

}  // namespace kestran
