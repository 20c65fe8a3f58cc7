#include "common/blocks.hpp"

namespace kestran {

void reset_blocks() {
  varsimul_error = {};
  volum = {};
  malles = {};
  flags = {};
  flags_grafiques = {};
  definicionsdeldispositiu1 = {};
  definicionsdeldispositiu2 = {};
  parameters = {};
  varpoisson = {};
  xarxa2 = {};
  varsimul_clasica3 = {};
}

}  // namespace kestran
