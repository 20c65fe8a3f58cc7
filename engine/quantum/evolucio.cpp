// Empty until the wave-packet transport is written.
#include "quantum/evolucio.hpp"

#include "common/pendent.hpp"

namespace kestran {

void evolucion_gausiana(int32_t /*p*/, int32_t /*q*/) { avis_pendent("evolucion_gausiana"); }
void evolucion_gausiana_superposicio(int32_t /*p*/, int32_t /*q*/) { avis_pendent("evolucion_gausiana_superposicio"); }
void transmission_evolution() { avis_pendent("transmission_evolution"); }

}  // namespace kestran
