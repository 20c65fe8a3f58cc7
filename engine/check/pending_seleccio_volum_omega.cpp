// Not written yet: this step accepts every design.
#include "check/steps.hpp"

namespace kestran {

void seleccio_volum_omega() {}

}  // namespace kestran
