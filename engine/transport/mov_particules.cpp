// Empty until the particle mover is written.
#include "transport/mov_particules.hpp"

namespace kestran {

void moure_particula(int32_t /*slot*/) {}

}  // namespace kestran
