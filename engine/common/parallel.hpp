// A small pool of worker threads for loops whose iterations are independent
// and whose result must not depend on how many threads ran them: each
// iteration writes only its own outputs, and whatever is summed across
// iterations is summed afterwards, in a fixed order, by the caller.
#pragma once

#include <atomic>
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

// How long a waiting thread spins before it sleeps. A sleeping thread costs
// some microseconds of a core to wake and tens of microseconds of latency on
// a virtual machine; a spin as long costs a core's worth: short, so that a
// wait that turns out long burns little.
inline constexpr std::chrono::microseconds kWaitSpin{20};

// Sleeps while word holds v (it may return early), and wakes the threads
// sleeping on word: the system's own wait on a 32-bit word (a futex on
// Linux). The C++ library's atomic wait was not used: on a busy machine it
// kept yielding the processor in a loop instead of sleeping, so a waiting
// thread burned a core.
void sleep_while(const std::atomic<uint32_t>& word, uint32_t v);
void wake_all(std::atomic<uint32_t>& word);

// The one wait of the engine's threads: returns the first value of word for
// which done(value) holds, spinning for at most `spin` and then sleeping on
// word. Whoever makes done true does so by a store to word followed by
// wake_all(word).
template <class Done>
uint32_t wait_for(const std::atomic<uint32_t>& word, Done done, std::chrono::microseconds spin = kWaitSpin) {
  using clock = std::chrono::steady_clock;
  uint32_t v = word.load(std::memory_order_acquire);
  if (done(v)) return v;
  const clock::time_point end = clock::now() + spin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#elif defined(__aarch64__)
      asm volatile("yield");
#endif
      v = word.load(std::memory_order_acquire);
      if (done(v)) return v;
    }
    if (clock::now() >= end) break;
  }
  for (;;) {
    sleep_while(word, v);
    v = word.load(std::memory_order_acquire);
    if (done(v)) return v;
  }
}

// The most threads the engine's loops may use: KESTRAN_THREADS when it is a
// positive number (at most 64), else the processors this process may run on
// (at least 1, at most 64), unless set_worker_threads chose otherwise.
int32_t worker_threads();
// Sets the thread count (clamped to 1 .. 64); 0 goes back to the default.
void set_worker_threads(int32_t n);
// Whether the count was chosen (KESTRAN_THREADS or set_worker_threads) rather
// than taken from the processors.
bool worker_threads_chosen();

// Threads for a step of `work` units, each thread worth its start when it has
// at least `per_thread` of them: with a chosen count, that count; else one
// thread per `per_thread` units, at least 1, at most worker_threads().
int32_t threads_for_work(int64_t work, int64_t per_thread);

// The value of KESTRAN_THREADS: a count of 1 .. 64 (larger counts are 64),
// or 0 when text is null, empty, not a whole number or not positive.
int32_t threads_setting(const char* text);

}  // namespace kestran
