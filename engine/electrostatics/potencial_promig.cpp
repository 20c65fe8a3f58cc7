// Empty until the averaging is written.
#include "electrostatics/potencial_promig.hpp"

namespace kestran {

void potencialpromigxcomu() {}
void potencialpromigxelectro() {}

}  // namespace kestran
