#include "common/blocks.hpp"

#include <atomic>

namespace kestran {

namespace {
std::atomic<uint64_t> g_generation{0};
}  // namespace

uint64_t blocks_generation() { return g_generation.load(std::memory_order_acquire); }

void reset_blocks() {
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  varsimul_error = {};
  volum = {};
  malles = {};
  flags = {};
  flags_grafiques = {};
  flags_grafiques2 = {};
  contact = {};
  varsimul_bucle = {};
  varsimul_clasica = {};
  finestrequantica = {};
  materials = {};
  omega = {};
  definicionsdeldispositiu3 = blk_definicionsdeldispositiu3{};
  varsimul_operator = {};
  definicionsdeldispositiu1 = {};
  definicionsdeldispositiu2 = {};
  parameters = {};
  varpoisson = {};
  xarxa2 = {};
  varpoisson2 = {};
  xarxa1 = {};
  varsimul_clasica2 = {};
  varsimul_clasica3 = {};
  contact2 = {};
  power = {};
  particulesclasicques1 = {};
  particulasquantiques = {};
  electrodes = {};
  antisimetria = {};
  confinamenta = {};
  particulesclasiques3 = {};
  extres_superposicio = {};
  varsimul_ctescho = {};
  dirac = {};
  varsimul_dirac = {};
  contactes_netre = {};
  varcorrent1 = {};
  varcorrent2 = {};
  varcorrent3 = {};
  probabilitat = {};
  injeccio_taula = {};
  wave_guides1 = {};
  wave_guides2 = {};
  wave_guides3 = {};
  wave_guides4 = {};
  wave_guides5 = {};
  wave_guides6 = {};
  wave_guides7 = {};
  blank = {};
}

}  // namespace kestran
