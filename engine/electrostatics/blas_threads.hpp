#pragma once

#include <cstdint>
#include <cstdlib>

namespace kestran {

// The OpenBLAS thread count a run uses, so that it does not depend on the
// machine's core count: KESTRAN_BLAS_THREADS when set to a positive number
// (at most 1024), else 1. Plain C only: it is also read before the C++
// library is set up.
inline int32_t requested_blas_threads() {
  if (const char* env = std::getenv("KESTRAN_BLAS_THREADS")) {
    char* end = nullptr;
    const long v = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && v > 0 && v <= 1024) return static_cast<int32_t>(v);
  }
  return 1;
}

}  // namespace kestran
