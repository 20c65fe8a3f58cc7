/*
 * Returns the engine's global blocks to value-initialised defaults, one assignment each, after
 * first clearing the run state held beside them, so that a later run in the same process starts
 * from empty blocks.
 */
#include "common/blocks.hpp"

#include "common/run_state.hpp"

namespace kestran {

void reset_blocks() {
  // First the state beside the blocks, while the blocks it may describe still
  // stand (a step still being summed finishes first).
  detail::clear_run_state();
  varsimul_error = {};
  // volum also holds estat_alloc and flag_eco, so the allocation status and the echo flag go back
  // to their defaults.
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
  // This also clears aleat, where aleatori leaves each draw; the generator's own state lives
  // outside these blocks.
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
