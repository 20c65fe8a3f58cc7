// Empty until the particle mover is written.
#include "transport/mov_particules.hpp"

#include "common/pendent.hpp"

namespace kestran {

void moure_particula(int32_t /*slot*/) { avis_pendent("moure_particula"); }

}  // namespace kestran
