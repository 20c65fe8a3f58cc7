// OpenBLAS starts one worker per core while it loads, before main, and each
// spins for a while before it sleeps: on a short run that costs more processor
// time than the run. This library's constructor tells it the engine's thread
// count first, so it starts only the workers that count uses. The C library
// is set up first (it resets the environment then), and OpenBLAS early, as
// so many libraries need it: this one comes between them because it needs
// nothing and is named by libkestran_blas_first.so (see there). Set up in any
// other order it changes nothing, and the engine stops the idle workers in main.
#include <cstdint>
#include <cstdlib>

#include "electrostatics/blas_threads.hpp"

namespace {

__attribute__((constructor)) void blas_threads_at_load() {
  char text[12];
  char* p = text + sizeof text;
  *--p = '\0';
  uint32_t n = static_cast<uint32_t>(kestran::requested_blas_threads());
  do *--p = static_cast<char>('0' + n % 10);
  while ((n /= 10) != 0);
  setenv("OPENBLAS_NUM_THREADS", p, 1);
}

}  // namespace
