// A small pool of worker threads for loops whose iterations are independent
// and whose result must not depend on how many threads ran them: each
// iteration writes only its own outputs, and whatever is summed across
// iterations is summed afterwards, in a fixed order, by the caller.
#pragma once

#include <cstdint>
#include <functional>

namespace kestran {

// Calls body(begin, end, worker) on consecutive ranges covering [0, n), each
// at most `grain` long, spread over up to `threads` threads (the calling
// thread among them); worker (0 .. threads - 1) names the thread, for
// per-thread scratch. Returns once every range is done. body must not throw.
void parallel_for(int64_t n, int64_t grain, int32_t threads,
                  const std::function<void(int64_t, int64_t, int32_t)>& body);

// Threads parallel_for may use: the processors this process may run on (at
// least 1, at most 64) unless set otherwise.
int32_t worker_threads();
// Sets the thread count (clamped to 1 .. 64); 0 goes back to the default.
void set_worker_threads(int32_t n);

}  // namespace kestran
