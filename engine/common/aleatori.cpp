#include "common/aleatori.hpp"

#include <unistd.h>

#include <chrono>
#include <utility>

#include "common/blocks/transport.hpp"
#include "common/run_state.hpp"

namespace kestran {

namespace {

// x = a (x & 0xffff) + (x >> 16) maps this value to itself.
constexpr uint32_t mwc_fixed_point(uint32_t a) { return (a - 1u) * 65536u + 65535u; }

std::function<float()>& source() {
  static std::function<float()> s;
  return s;
}

std::function<SeedStamp()>& test_clock() {
  static std::function<SeedStamp()> c;
  return c;
}

// A reset starts the stream again from the built-in seed, as a new process
// does: a second run in one process draws what it would draw alone.
void restart_generator() { random_detail::generator = Kiss32{}; }
[[maybe_unused]] const bool kGeneratorRestarted = on_reset_blocks(&restart_generator);

int64_t wall_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A bijective 32-bit mixer (the MurmurHash3 finaliser): every input bit
// reaches every output bit, and 0 maps to 0.
constexpr uint32_t mix32(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

}  // namespace

void Kiss32::put_seed(const Seed& s) {
  // Words 5..8 are mixed before the fold: folded raw, words that differ by a
  // small constant (the clock seed's c + 37 (i - 1)) cancel all but their low
  // bits, and nearby clock counts would give the same state. Zero words leave
  // words 1..4 as they are.
  z_ = s[0] ^ mix32(s[4]);
  w_ = s[1] ^ mix32(s[5]);
  jsr_ = s[2] ^ mix32(s[6]);
  jcong_ = s[3] ^ mix32(s[7]);
  if (z_ == 0u || z_ == mwc_fixed_point(36969u)) z_ = kZ;
  if (w_ == 0u || w_ == mwc_fixed_point(18000u)) w_ = kW;
  if (jsr_ == 0u) jsr_ = kJsr;
  // Every congruential state lies on the one full cycle: nothing to replace.
}

// aleatori with a scripted source: the same rejection rule, each candidate
// left in aleat as it is drawn.
void random_detail::aleatori_scripted() {
  do varsimul_clasica3.aleat = static_cast<double>(source()());
  while (rejected(varsimul_clasica3.aleat));
}

Kiss32::Seed clock_seed(int64_t ms) {
  constexpr int64_t period = int64_t{1} << 31;
  const uint32_t c = static_cast<uint32_t>(((ms % period) + period) % period);
  Kiss32::Seed seed{};
  for (int i = 0; i < Kiss32::kSeedSize; ++i) seed[i] = c + 37u * static_cast<uint32_t>(i);
  return seed;
}

Kiss32::Seed stamp_seed(const SeedStamp& t) {
  Kiss32::Seed seed = clock_seed(t.ms);
  // Words 5..8 pass through the generator's mixer before they are folded
  // in: a process id or a nanosecond count differing in any bit gives
  // another state.
  seed[4] ^= static_cast<uint32_t>(t.pid);
  seed[5] ^= static_cast<uint32_t>(t.pid >> 32);
  seed[6] ^= static_cast<uint32_t>(t.fine);
  seed[7] ^= static_cast<uint32_t>(t.fine >> 32);
  return seed;
}

SeedStamp seed_stamp() {
  const auto fine = std::chrono::steady_clock::now().time_since_epoch();
  return {wall_clock_ms(), static_cast<uint64_t>(getpid()),
          static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(fine).count())};
}

void init_random_seed() { random_generator().put_seed(stamp_seed(test_clock() ? test_clock()() : seed_stamp())); }

void set_random_source(std::function<float()> s) {
  source() = std::move(s);
  random_detail::scripted = static_cast<bool>(source());
}
void set_random_clock(std::function<SeedStamp()> c) { test_clock() = std::move(c); }

}  // namespace kestran
