#include "common/aleatori.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "common/blocks/reset.hpp"
#include "common/blocks/transport.hpp"

namespace kestran {
namespace {

class Random : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_blocks();
    random_generator() = Kiss32{};
  }
  void TearDown() override {
    set_random_source({});
    set_random_clock({});
    random_generator() = Kiss32{};
  }
  static std::vector<double> draws(int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) {
      aleatori();
      v.push_back(varsimul_clasica3.aleat);
    }
    return v;
  }
  // The accepted draws of a generator with the built-in seed.
  static std::vector<double> draws_from_fresh_generator(int n) {
    const Kiss32 saved = random_generator();
    random_generator() = Kiss32{};
    std::vector<double> v = draws(n);
    random_generator() = saved;
    return v;
  }
};

TEST_F(Random, KissMatchesMarsagliasPublishedCheckValue) {
  // Marsaglia's KISS check: from (z, w, jsr, jcong) = (12345, 65435, 34221,
  // 12345), after the 256 outputs that fill his table, the millionth output
  // is 1372460312.
  Kiss32 g(Kiss32::Seed{12345u, 65435u, 34221u, 12345u, 0u, 0u, 0u, 0u});
  for (int i = 0; i < 256; ++i) g.next();
  uint32_t k = 0;
  for (int i = 0; i < 1000000; ++i) k = g.next();
  EXPECT_EQ(k, 1372460312u);
}

// A second run in one process (the tests, a host that resets the blocks)
// draws what it would draw in a process of its own; it used to continue the
// first run's stream.
TEST_F(Random, AResetStartsTheStreamAgain) {
  const std::vector<double> alone = draws_from_fresh_generator(5);
  draws(1000);
  reset_blocks();
  EXPECT_EQ(draws(5), alone);
}

TEST_F(Random, ScriptedDrawsAreRejectedUntilOneIsAcceptable) {
  struct Case {
    std::vector<float> script;
    double left;
    std::size_t taken;
  } cases[] = {
      {{0.0f, 0.5f, 0.25f, 0.3f}, double(0.3f), 4},
      {{1e-8f, std::nextafter(1e-8f, 1.0f)}, double(std::nextafter(1e-8f, 1.0f)), 2},
      {{5e-9f, 1.5f, 0.75f}, 0.75, 3},
      {{0x1p-24f}, double(0x1p-24f), 1},  // the smallest value the generator gives is kept
  };
  for (const auto& c : cases) {
    std::size_t next = 0;
    set_random_source([&] { return c.script.at(next++); });
    aleatori();
    EXPECT_EQ(varsimul_clasica3.aleat, c.left) << c.script.front();
    EXPECT_EQ(next, c.taken) << c.script.front();
  }
}

TEST_F(Random, ClearingTheScriptedSourceResumesTheGeneratorWhereItStood) {
  const std::vector<double> expected = draws(3);
  random_generator() = Kiss32{};
  set_random_source([] { return 0.3f; });
  EXPECT_EQ(draws(2), (std::vector<double>{double(0.3f), double(0.3f)}));
  set_random_source({});
  EXPECT_EQ(draws(3), expected);
  const std::vector<double> fresh = draws_from_fresh_generator(4);
  set_random_source([] { return 0.7f; });
  EXPECT_EQ(draws(1)[0], double(0.7f));
  set_random_source(nullptr);
  EXPECT_EQ(draws(1)[0], fresh[3]);
}

TEST_F(Random, TheGeneratorsRejectionOnItsBitsIsTheRejectionOnItsNumber) {
  // Every one of the 2^24 values the generator can give.
  uint32_t rejected = 0;
  for (uint32_t n = 0; n < (1u << 24); ++n) {
    const bool on_number = random_detail::rejected(double(Kiss32::unit(n)));
    ASSERT_EQ(random_detail::rejected_bits(n), on_number) << n;
    rejected += on_number;
  }
  EXPECT_EQ(rejected, 3u);  // 0, 0.25 and 0.5
}

TEST_F(Random, DefaultSeedGivesTheSameSequenceEveryTime) {
  const std::vector<double> first = draws(1000);
  random_generator() = Kiss32{};
  EXPECT_EQ(draws(1000), first);
  // Another seed gives another sequence.
  random_generator().put_seed(clock_seed(12345));
  EXPECT_NE(draws(1000), first);
}

TEST_F(Random, MillionDrawsAreAcceptedUniformValuesOf24Bits) {
  constexpr int n = 1000000;
  double sum = 0, sum2 = 0, lag = 0, prev = 0;
  int bins[10] = {};
  bool all_in_range = true, all_on_grid = true, none_special = true;
  for (int i = 0; i < n; ++i) {
    aleatori();
    const double u = varsimul_clasica3.aleat;
    all_in_range &= u > double(1e-8f) && u < 1.0;
    const double scaled = u * 16777216.0;
    all_on_grid &= scaled == std::floor(scaled);
    none_special &= u != 0.25 && u != 0.5;
    sum += u;
    sum2 += u * u;
    lag += (u - 0.5) * (prev - 0.5);
    prev = u;
    ++bins[static_cast<int>(u * 10)];
  }
  EXPECT_TRUE(all_in_range);
  EXPECT_TRUE(all_on_grid);
  EXPECT_TRUE(none_special);
  // Tolerances are about five standard deviations of each estimate.
  const double mean = sum / n;
  const double var = sum2 / n - mean * mean;
  EXPECT_NEAR(mean, 0.5, 0.0015);
  EXPECT_NEAR(var, 1.0 / 12.0, 0.0004);
  EXPECT_NEAR(lag / n * 12.0, 0.0, 0.005);  // lag-1 correlation
  for (int b : bins) EXPECT_NEAR(b, n / 10, 1500);
}

TEST_F(Random, ClockSeedWrapsInsteadOfOverflowing) {
  const int64_t two31 = int64_t{1} << 31;
  const Kiss32::Seed s = clock_seed(two31 - 100);
  EXPECT_EQ(s[0], 2147483548u);
  EXPECT_EQ(s[2], 2147483622u);  // c + 74 still fits
  EXPECT_EQ(static_cast<int32_t>(s[3]), -2147483637);  // c + 111 passes 2^31 - 1 and wraps
  EXPECT_EQ(static_cast<int32_t>(s[7]), -2147483489);  // c + 259
  // The clock count is taken modulo 2^31, never negative.
  EXPECT_EQ(clock_seed(two31 + 5)[0], 5u);
  EXPECT_EQ(clock_seed(3 * two31 + 7)[1], 44u);
  EXPECT_EQ(clock_seed(-1)[0], 2147483647u);
}

TEST_F(Random, ReseedingFollowsTheClock) {
  int64_t now = 1700000000123;
  set_random_clock([&] { return now; });
  init_random_seed();
  const std::vector<double> a = draws(100);
  init_random_seed();  // the same stamp: the same sequence
  EXPECT_EQ(draws(100), a);
  now += 1;
  init_random_seed();
  EXPECT_NE(draws(100), a);
  // The generator restarts from the clock seed: nothing else carries over.
  Kiss32 fresh(clock_seed(now));
  init_random_seed();
  for (int i = 0; i < 10; ++i) {
    aleatori();
    float u;
    do u = fresh.uniform();
    while (u <= 1e-8f || u == 0.5f || u == 0.25f);
    EXPECT_EQ(varsimul_clasica3.aleat, double(u));
  }
}

// The first two accepted draws after a re-seeding at clock count ms, as one
// 48-bit key (each draw has 24 bits).
uint64_t first_draws_after_reseeding(int64_t ms) {
  set_random_clock([ms] { return ms; });
  init_random_seed();
  aleatori();
  const auto a = static_cast<uint64_t>(varsimul_clasica3.aleat * 0x1p24);
  aleatori();
  const auto b = static_cast<uint64_t>(varsimul_clasica3.aleat * 0x1p24);
  return a << 24 | b;
}

TEST_F(Random, ConsecutiveClockCountsGiveDistinctStreams) {
  // Two 24-bit draws per count: 10^5 random 48-bit keys collide with
  // probability about 2e-5, while seed words that cancel give repeats.
  for (const int64_t start : {int64_t{1700000000000}, int64_t{0}, (int64_t{1} << 31) - 50000}) {
    std::unordered_set<uint64_t> keys;
    constexpr int n = 100000;
    for (int64_t ms = start; ms < start + n; ++ms) keys.insert(first_draws_after_reseeding(ms));
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(n)) << "from " << start;
  }
}

TEST_F(Random, ClockCountsFarApartGiveDistinctStreams) {
  // Counts that differ only in their higher bits must not fall back on the
  // same state: each pair below gave one sequence most of the time.
  int same = 0, pairs = 0;
  for (int64_t base = 1700000000000; base < 1700000000000 + 2000; ++base)
    for (const int64_t apart : {int64_t{1024}, int64_t{4096}, int64_t{1} << 20, int64_t{1} << 30}) {
      ++pairs;
      same += first_draws_after_reseeding(base) == first_draws_after_reseeding(base + apart);
    }
  EXPECT_EQ(same, 0) << "of " << pairs << " pairs";
}

TEST_F(Random, WallClockSeedDiffersFromTheDefault) {
  init_random_seed();
  const std::vector<double> seeded = draws(100);
  random_generator() = Kiss32{};
  EXPECT_NE(draws(100), seeded);
}

// Runs started in the same millisecond (the tasks of a job array) must not
// share a stream: the process id and the fine clock reach the state. Each
// row changes one part of a stamp by the least amount; a zero part leaves
// the clock seed as it was.
TEST_F(Random, StampsOfOneMillisecondGiveDistinctStreams) {
  const int64_t ms = 1700000000123;
  const SeedStamp base(ms, 4242, 987654321);
  random_generator().put_seed(stamp_seed(base));
  const std::vector<double> a = draws(50);
  random_generator().put_seed(stamp_seed(base));
  EXPECT_EQ(draws(50), a);
  const struct {
    const char* what;
    SeedStamp stamp;
  } rows[] = {
      {"next process id", {ms, 4243, 987654321}},
      {"process id in its high word", {ms, 4242 + (uint64_t{1} << 32), 987654321}},
      {"one nanosecond later", {ms, 4242, 987654322}},
      {"fine clock in its high word", {ms, 4242, 987654321 + (uint64_t{1} << 32)}},
      {"next millisecond", {ms + 1, 4242, 987654321}},
      {"no process id or fine clock", {ms, 0, 0}},
  };
  for (const auto& r : rows) {
    random_generator().put_seed(stamp_seed(r.stamp));
    EXPECT_NE(draws(50), a) << r.what;
  }
  const Kiss32::Seed plain = clock_seed(ms);
  EXPECT_EQ(stamp_seed(SeedStamp(ms)), plain);
}

// Two engine processes re-seeding at once, both in the same millisecond of
// the wall clock: the first draws of each, read back through pipes, differ.
TEST_F(Random, TwoProcessesReseededTogetherDrawDistinctStreams) {
  const int64_t ms = seed_stamp().ms;
  constexpr int kDraws = 8;
  std::array<std::array<double, kDraws>, 2> got{};
  std::array<pid_t, 2> child{};
  std::array<int, 2> fd{};
  for (int c = 0; c < 2; ++c) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    child[size_t(c)] = fork();
    ASSERT_GE(child[size_t(c)], 0);
    if (child[size_t(c)] == 0) {
      close(p[0]);
      set_random_clock([ms] {
        SeedStamp s = seed_stamp();
        s.ms = ms;
        return s;
      });
      init_random_seed();
      std::array<double, kDraws> d{};
      for (double& v : d) {
        aleatori();
        v = varsimul_clasica3.aleat;
      }
      const ssize_t w = write(p[1], d.data(), sizeof d);
      _exit(w == ssize_t(sizeof d) ? 0 : 1);
    }
    close(p[1]);
    fd[size_t(c)] = p[0];
  }
  for (int c = 0; c < 2; ++c) {
    size_t have = 0;
    auto* bytes = reinterpret_cast<char*>(got[size_t(c)].data());
    for (ssize_t r; have < sizeof got[0] && (r = read(fd[size_t(c)], bytes + have, sizeof got[0] - have)) > 0;)
      have += size_t(r);
    close(fd[size_t(c)]);
    int status = 0;
    ASSERT_EQ(waitpid(child[size_t(c)], &status, 0), child[size_t(c)]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(have, sizeof got[0]);
  }
  EXPECT_NE(got[0], got[1]);
  for (const auto& d : got)
    for (double v : d) EXPECT_TRUE(v > double(1e-8f) && v < 1.0);
}

}  // namespace
}  // namespace kestran
