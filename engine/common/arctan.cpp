/*
 * Runs the batch arctangent on the widest vector path the processor offers: widest() probes for
 * AVX2 and otherwise reports SSE2 when the build has it, one process-wide atomic holds the chosen
 * path, set_arctan_path clamps it, and arctan_n cuts each batch into full vectors and a scalar
 * tail, all through arctan_lanes.
 */
#include "common/arctan.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRAN_ARCTAN_X86 1
#endif

namespace kestran {

namespace {

ArctanPath widest() {
#if defined(KESTRAN_ARCTAN_X86)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return ArctanPath::kAvx2;
#if defined(__SSE2__)
  // Without SSE2 in the build, a processor lacking AVX2 gets the scalar path.
  return ArctanPath::kSse2;
#endif
#endif
  return ArctanPath::kScalar;
}

std::atomic<int32_t>& chosen() {
  static std::atomic<int32_t> p{int32_t(widest())};
  return p;
}

// The arguments V's width at a time, the rest one by one: the same
// operations per lane whatever the width.
template <class V>
[[gnu::always_inline]] inline void arctan_loop(const double* y, const double* x, double* out, size_t n) {
  constexpr size_t w = sizeof(V) / sizeof(double);
  size_t i = 0;
  for (; i + w <= n; i += w) {
    V vy, vx, r;
    // memcpy loads and stores unaligned elements without breaking aliasing rules.
    std::memcpy(&vy, y + i, sizeof vy), std::memcpy(&vx, x + i, sizeof vx);
    arctan_lanes(vy, vx, r);
    std::memcpy(out + i, &r, sizeof r);
  }
  for (; i < n; ++i) arctan_lanes(y[i], x[i], out[i]);
}

#if defined(KESTRAN_ARCTAN_X86)
__attribute__((target("avx2"))) void arctan_avx2(const double* y, const double* x, double* out, size_t n) {
  arctan_loop<__m256d>(y, x, out, n);
}
#endif

}  // namespace

bool arctan_path_available(ArctanPath path) { return int32_t(path) >= 0 && int32_t(path) <= int32_t(widest()); }

ArctanPath arctan_path() { return ArctanPath(chosen().load(std::memory_order_relaxed)); }

ArctanPath set_arctan_path(ArctanPath path) {
  // Clamped into [kScalar, widest()]: asking for kAvx2 on a processor with only SSE2 stores and
  // returns kSse2.
  const int32_t p = std::min(std::max(int32_t(path), 0), int32_t(widest()));
  chosen().store(p, std::memory_order_relaxed);
  return ArctanPath(p);
}

double arctan(double y, double x) {
  double r;
  arctan_lanes(y, x, r);
  return r;
}

void arctan_n(const double* y, const double* x, double* out, size_t n, ArctanPath path) {
#if defined(KESTRAN_ARCTAN_X86)
  // An AVX2 request that the processor cannot run falls through to the SSE2 loop.
  if (path == ArctanPath::kAvx2 && arctan_path_available(path)) return arctan_avx2(y, x, out, n);
#endif
#if defined(__SSE2__)
  if (path != ArctanPath::kScalar) return arctan_loop<__m128d>(y, x, out, n);
#endif
  arctan_loop<double>(y, x, out, n);
}

}  // namespace kestran
