// Steps of the design check that are not built yet: they accept every design.
// Each one moves to its own source file when it is written.
#include "check/steps.hpp"

namespace kestran {

void traduccio_malles_entrada(const volum_entrada*, int32_t) {}
void traduccio_parametres(const propietat*, int32_t) {}
void traduccio_materials(const material_entrada*, int32_t) {}
void definicio_de_boundaries(const volum_entrada*, int32_t) {}
void definicio_de_volums() {}
void control_de_coordenades() {}
void definicio_tipus_de_nodes() {}
void traduccio_variables_definicio_dispositiu() {}
void seleccio_de_contactes(const volum_entrada*, int32_t) {}
void traduccio_variables_quanticas_dispositiu() {}
void seleccio_volum_omega() {}
void traduccio_variables_particules() {}
void escritura_de_taula_de_relacio_malles_index() {}

}  // namespace kestran
