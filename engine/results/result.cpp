// Empty until the result files are written.
#include "results/result.hpp"

namespace kestran {

void open_ficheros() {}
void close_ficheros() {}
void write_evolucio() {}
void estadistica_injeccio() {}
void mig_transmissio() {}
void writedistribucio() {}
void writepotpromig() {}
void write_framo() {}

}  // namespace kestran
