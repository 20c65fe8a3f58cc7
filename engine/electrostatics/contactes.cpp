// Empty until the contact update is written.
#include "electrostatics/contactes.hpp"

namespace kestran {

void actualitzacio_contactes() {}
void calcul_capacitat_contacte() {}

}  // namespace kestran
