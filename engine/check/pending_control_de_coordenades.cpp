// Not written yet: this step accepts every design.
#include "check/steps.hpp"

namespace kestran {

void control_de_coordenades() {}

}  // namespace kestran
