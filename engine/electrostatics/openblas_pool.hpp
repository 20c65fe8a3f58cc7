#pragma once

// OpenBLAS's exported entry that stops its worker threads and joins them; the
// library's public headers do not declare it, and its single-threaded build
// (which has no workers) does not export it: weak, so it is null there. The
// pool starts again on the next openblas_set_num_threads call or
// multithreaded BLAS call.
extern "C" int blas_thread_shutdown_(void) __attribute__((weak));
