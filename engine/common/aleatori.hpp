// The engine's random numbers: one process-wide generator behind aleatori.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "common/blocks/transport.hpp"

namespace kestran {

// 32-bit KISS generator: a congruential part, a xorshift part and two
// multiply-with-carry parts, combined as ((MWC ^ CONG) + SHR3).
class Kiss32 {
 public:
  static constexpr int kSeedSize = 8;
  using Seed = std::array<uint32_t, kSeedSize>;

  Kiss32() = default;  // the fixed built-in seed
  explicit Kiss32(const Seed& seed) { put_seed(seed); }

  // Words 5..8 pass through a bijective integer mixer (which keeps 0) and are
  // XOR-folded into words 1..4 (z, w, jsr, jcong), so seeds whose words differ
  // by small constants still give unrelated states. A word that would leave
  // its part stuck (zero xorshift state, a fixed point of either
  // multiply-with-carry part) is replaced by the built-in value.
  void put_seed(const Seed& seed);

  uint32_t next() {
    z_ = 36969u * (z_ & 65535u) + (z_ >> 16);
    w_ = 18000u * (w_ & 65535u) + (w_ >> 16);
    const uint32_t mwc = (z_ << 16) + w_;
    jcong_ = 69069u * jcong_ + 1234567u;
    jsr_ ^= jsr_ << 17;
    jsr_ ^= jsr_ >> 13;
    jsr_ ^= jsr_ << 5;
    return (mwc ^ jcong_) + jsr_;
  }
  // Uniform in [0, 1) with 24 random bits: the top 24 bits of next() times 2^-24.
  float uniform() { return unit(next() >> 8); }
  // The number of 24 bits n: n 2^-24, exact.
  static float unit(uint32_t n) { return static_cast<float>(n) * 0x1p-24f; }

 private:
  uint32_t z_ = kZ, w_ = kW, jsr_ = kJsr, jcong_ = kJcong;
  static constexpr uint32_t kZ = 362436069u, kW = 521288629u, kJsr = 123456789u, kJcong = 380116160u;
};

namespace random_detail {
// Every draw of the engine goes through aleatori, so its common path is
// inline: a generator with a constant initial state (no guard on first use)
// and a plain flag for the test hook.
inline Kiss32 generator;
inline bool scripted = false;  // a scripted source replaces the generator
void aleatori_scripted();

// Drawn again: values at or below 1e-8 (0 included), exactly 0.25 or 0.5.
inline bool rejected(double a) { return a <= double(1e-8f) || a == 0.5 || a == 0.25 || a > 1.0; }
// The same rule on the generator's 24 bits n, whose number n 2^-24 is exact:
// only 0, 2^22 (0.25) and 2^23 (0.5) are rejected (1e-8 lies below 2^-24).
inline bool rejected_bits(uint32_t n) { return (n & 0x3fffffu) == 0 && n != 0xc00000u; }
}  // namespace random_detail

// The generator that aleatori draws from, seeded with the built-in seed at
// process start.
inline Kiss32& random_generator() { return random_detail::generator; }

// Leaves the next accepted number in varsimul_clasica3.aleat: a number in
// (1e-8, 1) other than 0.25 and 0.5, with 24-bit resolution.
inline void aleatori() {
  if (random_detail::scripted) {
    random_detail::aleatori_scripted();
    return;
  }
  uint32_t n;
  do n = random_detail::generator.next() >> 8;
  while (random_detail::rejected_bits(n));
  varsimul_clasica3.aleat = static_cast<double>(Kiss32::unit(n));
}

// The next accepted number itself: aleatori, then the number it left.
inline double draw() {
  aleatori();
  return varsimul_clasica3.aleat;
}

// What a re-seeding is drawn from: the wall clock in milliseconds, the
// process id and a fine clock (nanoseconds of the monotonic clock), so that
// runs started in the same millisecond, on one machine or several, get
// distinct streams.
struct SeedStamp {
  int64_t ms = 0;
  uint64_t pid = 0;
  uint64_t fine = 0;
  SeedStamp() = default;
  // A clock count alone: the seed is clock_seed(ms).
  SeedStamp(int64_t clock_ms) : ms(clock_ms) {}  // NOLINT(google-explicit-constructor)
  SeedStamp(int64_t clock_ms, uint64_t process, uint64_t fine_ns) : ms(clock_ms), pid(process), fine(fine_ns) {}
};

// The stamp of this moment in this process.
SeedStamp seed_stamp();

// Re-seeds the generator from seed_stamp() (or the test clock).
void init_random_seed();

// Seed words for a clock count in milliseconds: with c = ms mod 2^31, word i
// (1-based) is c + 37 (i - 1), computed modulo 2^32.
Kiss32::Seed clock_seed(int64_t ms);

// Seed words for a stamp: clock_seed(ms) with the process id and the fine
// clock XOR-ed into the words that the generator mixes (5..8), so that a
// stamp with both 0 gives clock_seed(ms).
Kiss32::Seed stamp_seed(const SeedStamp& stamp);

// Test hooks. A scripted source replaces the generator's single-precision draws
// (an empty function restores the generator); a clock replaces seed_stamp().
void set_random_source(std::function<float()> source);
void set_random_clock(std::function<SeedStamp()> clock);

}  // namespace kestran
