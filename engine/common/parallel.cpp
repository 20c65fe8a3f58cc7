// The worker pool behind parallel_for: threads started on first use and kept
// for the process, woken per loop.
#include "common/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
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

class Pool {
 public:
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void run(int64_t n, int64_t grain, int32_t threads, const std::function<void(int64_t, int64_t, int32_t)>& body) {
    // One loop at a time: a second caller waits for the first.
    std::lock_guard<std::mutex> serial(run_m_);
    while (int32_t(threads_.size()) < threads - 1) {
      const int32_t id = int32_t(threads_.size()) + 1;
      threads_.emplace_back([this, id] { work(id); });
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      body_ = &body;
      n_ = n;
      grain_ = grain;
      next_.store(0);
      helpers_ = threads - 1;
      pending_ = helpers_;
      ++generation_;
    }
    wake_.notify_all();
    chunks(0);
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [this] { return pending_ == 0; });
    body_ = nullptr;
  }

 private:
  void chunks(int32_t worker) {
    for (;;) {
      const int64_t b = next_.fetch_add(grain_);
      if (b >= n_) return;
      (*body_)(b, std::min(n_, b + grain_), worker);
    }
  }

  void work(int32_t id) {
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m_);
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        if (id > helpers_) continue;
      }
      chunks(id);
      {
        std::lock_guard<std::mutex> lock(m_);
        --pending_;
      }
      done_.notify_one();
    }
  }

  std::mutex run_m_, m_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(int64_t, int64_t, int32_t)>* body_ = nullptr;
  int64_t n_ = 0, grain_ = 1;
  std::atomic<int64_t> next_{0};
  int32_t helpers_ = 0, pending_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

int32_t worker_threads() {
  const int32_t n = chosen_threads().load();
  if (n > 0) return n;
  static const int32_t def = default_threads();
  return def;
}

void set_worker_threads(int32_t n) { chosen_threads().store(n <= 0 ? 0 : std::min(n, kMaxThreads)); }

void parallel_for(int64_t n, int64_t grain, int32_t max_threads,
                  const std::function<void(int64_t, int64_t, int32_t)>& body) {
  if (n <= 0) return;
  grain = std::max<int64_t>(grain, 1);
  const int64_t ranges = (n + grain - 1) / grain;
  const int32_t threads = int32_t(std::clamp<int64_t>(std::min<int64_t>(max_threads, ranges), 1, kMaxThreads));
  if (threads <= 1) {
    for (int64_t b = 0; b < n; b += grain) body(b, std::min(n, b + grain), 0);
    return;
  }
  pool().run(n, grain, threads, body);
}

}  // namespace kestran
