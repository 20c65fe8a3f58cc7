/*
 * Turns a nonzero allocation status into an engine stop: the error buffer takes the coded message,
 * which may be echoed, and check_alloc stores a status before running that check.
 */
#include "common/alloc_check.hpp"

#include <cstdio>

#include "common/blocks/design.hpp"
#include "common/fortran_format.hpp"
#include "common/stop.hpp"

namespace kestran {

std::string alloc_error_text() {
  return Record().text("KESTRAN ERROR [").i(kCodeAlloc).text("] ALLOCATE ERROR. NOT ENOUGH MEMORY").str();
}

void alloc_check() {
  // Called after every allocation: a success leaves everything as it was.
  if (volum.estat_alloc == 0) return;
  varsimul_error.missatge_error.assign(alloc_error_text());
  if (volum.flag_eco == 1) put_record(stdout, Record().text(varsimul_error.missatge_error));
  engine_stop(kExitError, std::string(varsimul_error.missatge_error.trimmed()));
}

void check_alloc(int32_t status, int32_t marker) {
  volum.estat_alloc = status;
  alloc_check();
  // Reached only after the check, so a zero status still records a positive marker.
  if (marker > 0) varsimul_error.memory(marker) = 1;
}

}  // namespace kestran
