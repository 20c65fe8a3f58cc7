// Empty until the scattering tables are written.
#include "transport/dispersio.hpp"

#include "common/pendent.hpp"

namespace kestran {

void prob_sct() { avis_pendent("prob_sct"); }
void cal_angle_fonacu_grapheno() { avis_pendent("cal_angle_fonacu_grapheno"); }
void cal_angle_fonoptb_emision_grapheno() { avis_pendent("cal_angle_fonoptb_emision_grapheno"); }

}  // namespace kestran
