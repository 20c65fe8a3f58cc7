// Empty until the set-ups are written.
#include "driver/feines_previes.hpp"

namespace kestran {

void feines_previes_unica() {}
void feines_previes_a_dts() {}

}  // namespace kestran
