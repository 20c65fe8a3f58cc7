// Empty until the wave-packet transport is written.
#include "quantum/evolucio.hpp"

namespace kestran {

void evolucion_gausiana(int32_t /*p*/, int32_t /*q*/) {}
void evolucion_gausiana_superposicio(int32_t /*p*/, int32_t /*q*/) {}
void transmission_evolution() {}

}  // namespace kestran
