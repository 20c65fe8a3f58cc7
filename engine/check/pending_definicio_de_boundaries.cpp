// Not written yet: this step accepts every design.
#include "check/steps.hpp"

namespace kestran {

void definicio_de_boundaries(const volum_entrada*, int32_t) {}

}  // namespace kestran
