// Empty until the scattering tables are written.
#include "transport/dispersio.hpp"

namespace kestran {

void prob_sct() {}
void cal_angle_fonacu_grapheno() {}
void cal_angle_fonoptb_emision_grapheno() {}

}  // namespace kestran
