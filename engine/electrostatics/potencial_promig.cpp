// Empty until the averaging is written.
#include "electrostatics/potencial_promig.hpp"

#include "common/pendent.hpp"

namespace kestran {

void potencialpromigxcomu() { avis_pendent("potencialpromigxcomu"); }
void potencialpromigxelectro() { avis_pendent("potencialpromigxelectro"); }

}  // namespace kestran
