#include "common/parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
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

// Runs `loops` loops back to back, each of a size, grain and thread count
// taken in turn from the lists, and counts the loops in which an index was
// not written exactly once (plain writes: the caller must see them on return)
// or a range was run by a thread the loop did not allow.
int32_t faulty_loops(int32_t loops, const std::vector<int64_t>& sizes, const std::vector<int64_t>& grains,
                     const std::vector<int32_t>& threads) {
  int32_t faulty = 0;
  std::vector<int32_t> hits;
  for (int32_t l = 0; l < loops; ++l) {
    const int64_t n = sizes[size_t(l) % sizes.size()], grain = grains[size_t(l) % grains.size()];
    const int32_t t = threads[size_t(l) % threads.size()];
    hits.assign(size_t(n), 0);
    std::atomic<int32_t> bad{0};
    parallel_for(n, grain, t, [&](int64_t b, int64_t e, int32_t w) {
      if (w < 0 || w >= t || b < 0 || e > n || e - b > grain) ++bad;
      for (int64_t i = std::max<int64_t>(b, 0); i < std::min(e, n); ++i) hits[size_t(i)] += 1 + l;
    });
    bool ok = bad.load() == 0;
    for (int32_t h : hits) ok = ok && h == 1 + l;
    faulty += !ok;
  }
  return faulty;
}

// Loops far shorter than a thread's wake-up, back to back, with the thread
// count changing between them: threads still busy with or just woken for one
// loop must neither run a range of the next with a name it does not allow nor
// lose or repeat one.
TEST(ParallelFor, ManyTinyLoopsBackToBack) {
  struct Row {
    const char* what;
    std::vector<int64_t> sizes, grains;
    std::vector<int32_t> threads;
  } rows[] = {
      {"fewer indices than threads", {1, 2, 3, 5}, {1}, {8}},
      {"grain beyond n", {3, 7, 16}, {17, 64}, {8, 4}},
      {"thread count changing", {64, 9, 200, 1, 33}, {1, 2, 5}, {8, 2, 64, 1, 5, 3}},
      {"one range per thread", {8, 16, 64}, {1, 2, 8}, {8, 8, 8}},
      {"a short loop before a long one", {1, 64, 2, 200}, {1}, {8}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(faulty_loops(10000, r.sizes, r.grains, r.threads), 0);
  }
}

// Loops started from several threads at once run one after another, each
// complete, each on its own body.
TEST(ParallelFor, LoopsFromSeveralThreadsAtOnce) {
  constexpr int32_t kCallers = 4;
  std::vector<int32_t> faulty(kCallers, -1);
  std::vector<std::thread> callers;
  for (int32_t c = 0; c < kCallers; ++c)
    callers.emplace_back([&faulty, c] {
      faulty[size_t(c)] = faulty_loops(1000, {1 + c, 50 + 7 * c, 300}, {1, 3 + c}, {2 + c, 8, 1});
    });
  for (std::thread& t : callers) t.join();
  for (int32_t c = 0; c < kCallers; ++c) EXPECT_EQ(faulty[size_t(c)], 0) << "caller " << c;
}

// KESTRAN_THREADS, read as OMP_NUM_THREADS is: a positive whole number;
// anything else leaves the count to the engine.
TEST(ParallelFor, ThreadSettingReadsPositiveCountsOnly) {
  const struct {
    const char* text;
    int32_t want;
  } rows[] = {{nullptr, 0}, {"", 0},  {"1", 1},     {"8", 8},   {"64", 64}, {"65", 64},
              {"99999999999999999999", 64}, {"0", 0}, {"-2", 0}, {"4x", 0},  {" ", 0},  {"two", 0}};
  for (const auto& r : rows) EXPECT_EQ(threads_setting(r.text), r.want) << (r.text ? r.text : "(unset)");
}

// A chosen count is used as it is; left to the engine, a step gets one
// thread per share of work, at least one and at most the processors.
TEST(ParallelFor, StepThreadsFollowTheWorkUnlessChosen) {
  if (worker_threads_chosen()) GTEST_SKIP() << "KESTRAN_THREADS is set";
  const int32_t most = worker_threads();
  EXPECT_EQ(threads_for_work(0, 1000), 1);
  EXPECT_EQ(threads_for_work(1999, 1000), 1);
  EXPECT_EQ(threads_for_work(2000, 1000), std::min(2, most));
  EXPECT_EQ(threads_for_work(int64_t{1} << 40, 1000), most);
  set_worker_threads(5);
  EXPECT_TRUE(worker_threads_chosen());
  EXPECT_EQ(threads_for_work(0, 1000), 5);
  set_worker_threads(0);
  EXPECT_FALSE(worker_threads_chosen());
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
