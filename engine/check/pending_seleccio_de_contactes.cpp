// Not written yet: this step accepts every design.
#include "check/steps.hpp"

namespace kestran {

void seleccio_de_contactes(const volum_entrada*, int32_t) {}

}  // namespace kestran
