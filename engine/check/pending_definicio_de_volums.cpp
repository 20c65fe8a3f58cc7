// Not written yet: this step accepts every design.
#include "check/steps.hpp"

namespace kestran {

void definicio_de_volums() {}

}  // namespace kestran
