#include "common/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace kestran {
namespace {

// Every index once, in ranges no longer than the grain, on threads named
// 0 .. threads - 1; the pool is reused across loops of different sizes.
TEST(ParallelFor, CoversEveryIndexOnceOnTheNamedThreads) {
  struct Row {
    int64_t n, grain;
    int32_t threads;
  } rows[] = {{0, 4, 8},      {1, 16, 8},       {5, 1, 3},      {100, 7, 1},
              {1000, 16, 8},  {1000, 1000, 8},  {4099, 16, 64}, {37, 3, 5}};
  for (int repeat = 0; repeat < 3; ++repeat)
    for (const Row& r : rows) {
      SCOPED_TRACE("n " + std::to_string(r.n) + " grain " + std::to_string(r.grain) + " threads " +
                   std::to_string(r.threads));
      std::vector<std::atomic<int32_t>> seen(size_t(r.n));
      std::atomic<int32_t> bad_range{0}, bad_worker{0};
      parallel_for(r.n, r.grain, r.threads, [&](int64_t b, int64_t e, int32_t w) {
        if (b < 0 || e > r.n || e <= b || e - b > r.grain) ++bad_range;
        if (w < 0 || w >= r.threads) ++bad_worker;
        for (int64_t i = b; i < e && i >= 0 && i < r.n; ++i) ++seen[size_t(i)];
      });
      EXPECT_EQ(bad_range.load(), 0);
      EXPECT_EQ(bad_worker.load(), 0);
      int32_t wrong = 0;
      for (const auto& s : seen) wrong += s.load() != 1;
      EXPECT_EQ(wrong, 0);
    }
}

TEST(ParallelFor, ThreadCountIsSetAndRestored) {
  const int32_t def = worker_threads();
  EXPECT_GE(def, 1);
  set_worker_threads(3);
  EXPECT_EQ(worker_threads(), 3);
  set_worker_threads(1000);
  EXPECT_EQ(worker_threads(), 64);
  set_worker_threads(0);
  EXPECT_EQ(worker_threads(), def);
}

}  // namespace
}  // namespace kestran
