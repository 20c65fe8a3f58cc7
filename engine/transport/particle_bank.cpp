#include "transport/particle_bank.hpp"

#include <cstdint>

#include "common/blocks.hpp"

namespace kestran {

void creacio_llista_par() {
  auto& a = antisimetria;
  const auto& pb = definicionsdeldispositiu2.pb;
  const int32_t np = malles.nmax_particules;
  a.nactives = 0;
  for (int32_t spin : {+1, -1}) {
    for (int32_t i = 1; i <= np; ++i) {
      if (pb(i).estat == 1 && pb(i).spin == spin) a.llista_par(++a.nactives) = i;
    }
    if (spin == +1) a.nactives_spin1 = a.nactives;
  }
}

}  // namespace kestran
