// Not written yet: this step accepts every design.
#include "check/steps.hpp"

namespace kestran {

void traduccio_parametres(const propietat*, int32_t) {}

}  // namespace kestran
