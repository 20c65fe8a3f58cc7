// A small pool of worker threads for loops whose iterations are independent
// and whose result must not depend on how many threads ran them: each
// iteration writes only its own outputs, and whatever is summed across
// iterations is summed afterwards, in a fixed order, by the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace kestran {

// Calls body(begin, end, worker) on consecutive ranges covering [0, n), each
// at most `grain` long, spread over up to `threads` threads (the calling
// thread among them); worker (0 .. threads - 1) names the thread, for
// per-thread scratch. Returns once every range is done. body must not throw.
void parallel_for(int64_t n, int64_t grain, int32_t threads,
                  const std::function<void(int64_t, int64_t, int32_t)>& body);

// Spins until done() or until `limit` has passed; returns done(). For a
// thread that expects its wait to be short and sleeps only after it.
template <class Done>
bool spin_until(Done done, std::chrono::microseconds limit) {
  using clock = std::chrono::steady_clock;
  const clock::time_point end = clock::now() + limit;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#elif defined(__aarch64__)
      asm volatile("yield");
#endif
    }
    if (clock::now() >= end) return done();
  }
}

// Threads parallel_for may use: the processors this process may run on (at
// least 1, at most 64) unless set otherwise.
int32_t worker_threads();
// Sets the thread count (clamped to 1 .. 64); 0 goes back to the default.
void set_worker_threads(int32_t n);

}  // namespace kestran
