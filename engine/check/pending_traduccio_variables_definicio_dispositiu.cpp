// Not written yet: this step accepts every design.
#include "check/steps.hpp"

namespace kestran {

void traduccio_variables_definicio_dispositiu() {}

}  // namespace kestran
