// Empty until the injection is written.
#include "transport/injectar.hpp"

#include "common/pendent.hpp"

namespace kestran {

void injeccio() { avis_pendent("injeccio"); }
void injeccio_discreta() { avis_pendent("injeccio_discreta"); }
void injeccio_previ() { avis_pendent("injeccio_previ"); }
void seleccion_posicio_sinusy(double /*w*/) { avis_pendent("seleccion_posicio_sinusy"); }
void seleccion_posicio_sinusz(double /*w*/) { avis_pendent("seleccion_posicio_sinusz"); }
void calcul_x_tall() { avis_pendent("calcul_x_tall"); }

}  // namespace kestran
