// Not written yet: this step accepts every design.
#include "check/steps.hpp"

namespace kestran {

void definicio_tipus_de_nodes() {}

}  // namespace kestran
