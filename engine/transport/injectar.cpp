// Empty until the injection is written.
#include "transport/injectar.hpp"

namespace kestran {

void injeccio() {}
void injeccio_discreta() {}
void injeccio_previ() {}
void seleccion_posicio_sinusy(double /*w*/) {}
void seleccion_posicio_sinusz(double /*w*/) {}
void calcul_x_tall() {}

}  // namespace kestran
