// Not written yet: this step accepts every design.
#include "check/steps.hpp"

namespace kestran {

void escritura_de_taula_de_relacio_malles_index() {}

}  // namespace kestran
