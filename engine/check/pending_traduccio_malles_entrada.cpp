// Not written yet: this step accepts every design.
#include "check/steps.hpp"

namespace kestran {

void traduccio_malles_entrada(const volum_entrada*, int32_t) {}

}  // namespace kestran
