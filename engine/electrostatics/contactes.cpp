// Empty until the contact update is written.
#include "electrostatics/contactes.hpp"

#include "common/pendent.hpp"

namespace kestran {

void actualitzacio_contactes() { avis_pendent("actualitzacio_contactes"); }
void calcul_capacitat_contacte() { avis_pendent("calcul_capacitat_contacte"); }

}  // namespace kestran
