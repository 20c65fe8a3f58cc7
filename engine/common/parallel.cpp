// The worker pool behind parallel_for: threads started on first use and kept
// for the process. A loop is published as one atomic word (loop number,
// helpers allowed, next range) that the threads claim ranges from; the caller
// waits only for the ranges actually claimed, so a helper that wakes late
// costs the loop nothing but its help. Waiting threads spin for a short,
// bounded time before they sleep (wait_for): a helper that spun for every
// loop of a time-stepped run would burn a core between loops.
#include "common/parallel.hpp"

#include <sched.h>
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace kestran {

namespace {

constexpr int32_t kMaxThreads = 64;

int32_t default_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int32_t n = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n <= 0) n = int32_t(std::thread::hardware_concurrency());
  return std::clamp(n, 1, kMaxThreads);
}

std::atomic<int32_t>& chosen_threads() {
  static std::atomic<int32_t> n{0};
  return n;
}

// KESTRAN_THREADS, read once.
int32_t env_threads() {
  static const int32_t n = threads_setting(std::getenv("KESTRAN_THREADS"));
  return n;
}

using Body = std::function<void(int64_t, int64_t, int32_t)>;

// The published word: loop number (26 bits), helpers allowed (6), next range (32).
constexpr int kRangeBits = 32, kHelperBits = 6;
constexpr uint64_t kRangeMask = (uint64_t(1) << kRangeBits) - 1;
constexpr uint64_t kHelperMask = (uint64_t(1) << kHelperBits) - 1;
constexpr uint64_t kLoopShift = kRangeBits + kHelperBits;
static_assert(kMaxThreads - 1 <= int32_t(kHelperMask), "helper count must fit its field");

class Pool {
 public:
  ~Pool() {
    stop_.store(true);
    wake_.fetch_add(1);
    wake_all(wake_);
    for (std::thread& t : threads_) t.join();
  }

  // Returns false, having run nothing, when [0, n) holds more ranges than a
  // loop can count.
  bool run(int64_t n, int64_t grain, int32_t threads, const Body& body) {
    const int64_t ranges = (n + grain - 1) / grain;
    if (ranges >= int64_t(kRangeMask)) return false;
    // One loop at a time: a second caller waits for the first.
    std::lock_guard<std::mutex> serial(run_m_);
    while (int32_t(threads_.size()) < threads - 1) {
      const int32_t id = int32_t(threads_.size()) + 1;
      const uint32_t seen = wake_.load();
      threads_.emplace_back([this, id, seen] { work(id, seen); });
    }
    // Close the last loop's word first: a thread still reading it must not
    // claim a range past its end while the fields below change.
    state_.store(loop_ << kLoopShift, std::memory_order_release);
    body_.store(&body, std::memory_order_relaxed);
    n_.store(n, std::memory_order_relaxed);
    grain_.store(grain, std::memory_order_relaxed);
    // Released, so that a thread reading this count also sees the closed word above.
    ranges_.store(uint64_t(ranges), std::memory_order_release);
    done_.store(0, std::memory_order_relaxed);
    ++loop_;
    state_.store((loop_ << kLoopShift) | (uint64_t(threads - 1) << kRangeBits), std::memory_order_release);
    wake_.fetch_add(1, std::memory_order_release);
    wake_all(wake_);
    claim(0);
    // Only the ranges claimed are waited for: a helper that has not woken
    // yet finds the loop over when it does.
    const uint32_t all = uint32_t(ranges);
    wait_for(done_, [all](uint32_t d) { return d == all; });
    return true;
  }

 private:
  // Runs ranges of the published loop until none is left or the loop is no
  // longer the one seen (its ranges are then all claimed).
  void claim(int32_t worker) {
    uint64_t s = state_.load(std::memory_order_acquire);
    for (;;) {
      if (uint64_t(worker) > ((s >> kRangeBits) & kHelperMask)) return;
      // ranges_ may already be a later loop's; then the exchange below fails
      // (the acquire makes the closed word visible to it).
      const uint64_t r = s & kRangeMask;
      if (r >= ranges_.load(std::memory_order_acquire)) return;
      if (!state_.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
      // The loop cannot end before this range is done: its fields stay.
      const int64_t n = n_.load(std::memory_order_relaxed), grain = grain_.load(std::memory_order_relaxed);
      const uint32_t all = uint32_t(ranges_.load(std::memory_order_relaxed));
      const int64_t b = int64_t(r) * grain;
      (*body_.load(std::memory_order_relaxed))(b, std::min(n, b + grain), worker);
      if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == all) {
        wake_all(done_);
        return;
      }
      s = state_.load(std::memory_order_acquire);
    }
  }

  void work(int32_t id, uint32_t seen) {
    for (;;) {
      seen = wait_for(wake_, [seen](uint32_t w) { return w != seen; });
      if (stop_.load()) return;
      claim(id);
    }
  }

  std::mutex run_m_;
  std::vector<std::thread> threads_;
  uint64_t loop_ = 0;  // the caller's count; only its low bits are published
  std::atomic<bool> stop_{false};
  // The loop being run, written by the caller before it publishes state_.
  alignas(64) std::atomic<const Body*> body_{nullptr};
  std::atomic<int64_t> n_{0}, grain_{1};
  std::atomic<uint64_t> ranges_{0};
  // Each word the threads write on its own cache line.
  alignas(64) std::atomic<uint64_t> state_{0};
  alignas(64) std::atomic<uint32_t> done_{0};
  alignas(64) std::atomic<uint32_t> wake_{0};
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

void sleep_while(const std::atomic<uint32_t>& word, uint32_t v) {
#if defined(__linux__)
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAIT_PRIVATE, v, nullptr, nullptr, 0);
#else
  word.wait(v, std::memory_order_acquire);
#endif
}

void wake_all(std::atomic<uint32_t>& word) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
#else
  word.notify_all();
#endif
}

int32_t threads_setting(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (*end != '\0' || v <= 0) return 0;
  return int32_t(std::min<long long>(v, kMaxThreads));
}

int32_t worker_threads() {
  const int32_t n = chosen_threads().load();
  if (n > 0) return n;
  if (env_threads() > 0) return env_threads();
  static const int32_t def = default_threads();
  return def;
}

bool worker_threads_chosen() { return chosen_threads().load() > 0 || env_threads() > 0; }

int32_t threads_for_work(int64_t work, int64_t per_thread) {
  const int32_t most = worker_threads();
  if (worker_threads_chosen()) return most;
  return int32_t(std::clamp<int64_t>(work / std::max<int64_t>(per_thread, 1), 1, most));
}

void set_worker_threads(int32_t n) { chosen_threads().store(n <= 0 ? 0 : std::min(n, kMaxThreads)); }

void parallel_for(int64_t n, int64_t grain, int32_t max_threads, const Body& body) {
  if (n <= 0) return;
  grain = std::max<int64_t>(grain, 1);
  const int64_t ranges = (n + grain - 1) / grain;
  const int32_t threads = int32_t(std::clamp<int64_t>(std::min<int64_t>(max_threads, ranges), 1, kMaxThreads));
  if (threads > 1 && pool().run(n, grain, threads, body)) return;
  for (int64_t b = 0; b < n; b += grain) body(b, std::min(n, b + grain), 0);
}

}  // namespace kestran
