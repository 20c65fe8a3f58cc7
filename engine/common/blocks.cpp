#include "common/blocks.hpp"

namespace kestran {

void reset_blocks() {
  varsimul_error = {};
  volum = {};
  malles = {};
  flags = {};
  flags_grafiques = {};
  flags_grafiques2 = {};
  contact = {};
  contact2 = {};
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
}

}  // namespace kestran
