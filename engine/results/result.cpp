// Empty until the result files are written.
#include "results/result.hpp"

#include "common/pendent.hpp"

namespace kestran {

void open_ficheros() { avis_pendent("open_ficheros"); }
void close_ficheros() { avis_pendent("close_ficheros"); }
void write_evolucio() { avis_pendent("write_evolucio"); }
void estadistica_injeccio() { avis_pendent("estadistica_injeccio"); }
void mig_transmissio() { avis_pendent("mig_transmissio"); }
void writedistribucio() { avis_pendent("writedistribucio"); }
void writepotpromig() { avis_pendent("writepotpromig"); }
void write_framo() { avis_pendent("write_framo"); }

}  // namespace kestran
