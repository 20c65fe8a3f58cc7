// The engine's random numbers: one process-wide generator behind aleatori.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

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

  uint32_t next();
  // Uniform in [0, 1) with 24 random bits: the top 24 bits of next() times 2^-24.
  float uniform();

 private:
  uint32_t z_ = kZ, w_ = kW, jsr_ = kJsr, jcong_ = kJcong;
  static constexpr uint32_t kZ = 362436069u, kW = 521288629u, kJsr = 123456789u, kJcong = 380116160u;
};

// The generator that aleatori draws from, seeded with the built-in seed at
// process start.
Kiss32& random_generator();

// Leaves the next accepted number in varsimul_clasica3.aleat: a number in
// (1e-8, 1) other than 0.25 and 0.5, with 24-bit resolution.
void aleatori();

// Re-seeds the generator from the millisecond wall clock.
void init_random_seed();

// Seed words of init_random_seed for a clock count in milliseconds: with
// c = ms mod 2^31, word i (1-based) is c + 37 (i - 1), computed modulo 2^32.
Kiss32::Seed clock_seed(int64_t ms);

// Test hooks. A scripted source replaces the generator's single-precision draws
// (an empty function restores the generator); a clock replaces the wall clock.
void set_random_source(std::function<float()> source);
void set_random_clock(std::function<int64_t()> clock_ms);

}  // namespace kestran
