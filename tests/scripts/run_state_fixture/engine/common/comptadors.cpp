#include "common/comptadors.hpp"

#include "common/run_state.hpp"

namespace kestran {
namespace {
int avisos_propis = 0;  // this source's own: its clearing below is enough
}  // namespace

void oblida_avisos() {
  avisos_anonims = 0;
  detall::suma_anonima = 0;
  avisos_estatics = 0;
  avisos_compartits = 0;
  avisos_del_fil = 0;
  avisos_propis = 0;
}

namespace {
[[maybe_unused]] const bool kAvisosOblidats = on_reset_blocks(&oblida_avisos);
}  // namespace
}  // namespace kestran
