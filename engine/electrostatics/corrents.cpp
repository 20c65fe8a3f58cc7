// Empty until the face currents are written.
#include "electrostatics/corrents.hpp"

namespace kestran {

void calcul_diredesp() {}
void creacio_framo_global() {}

}  // namespace kestran
