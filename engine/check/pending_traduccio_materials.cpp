// Not written yet: this step accepts every design.
#include "check/steps.hpp"

namespace kestran {

void traduccio_materials(const material_entrada*, int32_t) {}

}  // namespace kestran
