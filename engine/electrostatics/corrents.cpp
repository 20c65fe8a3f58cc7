// Empty until the face currents are written.
#include "electrostatics/corrents.hpp"

#include "common/pendent.hpp"

namespace kestran {

void calcul_diredesp() { avis_pendent("calcul_diredesp"); }
void creacio_framo_global() { avis_pendent("creacio_framo_global"); }

}  // namespace kestran
