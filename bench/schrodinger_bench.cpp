// The leapfrog step of a one-dimensional Schroedinger wave packet.
//
// One step over the whole grid (window already grown to both ends, every node
// marked, a momentum shift on) for nxq = 2000 (the run's size, in cache) and
// nxq = 200000 (out of cache). Printed beside a reference measured in the same
// run: a plain pass over the same arrays that reads every byte the step must
// read (the three levels, the coefficients, potential and mass) and writes the
// three levels once — the floor of any step on this layout. "bytes_per_step"
// is that traffic; the bench's rate times it gives the bandwidth reached.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_BENCH=ON -DKESTRAN_TESTS=OFF
//   cmake --build build/bench --target kestran_schrodinger_bench && build/bench/bench/kestran_schrodinger_bench
//
// Measured 2026-12-14, Release, 8 cores (L2 1 MiB, L3 32 MiB), idle machine:
//   nxq       bytes/step   step             same-bytes pass (floor)
//   2000      384 kB       84 k steps/s     297 k passes/s   (in cache: 28 % of the floor)
//   200000    38.4 MB      787 steps/s      1157 passes/s    (out of cache: 68 % of the floor)
//   In cache the step is bound by its arithmetic and the marker tests, not by
//   memory; out of cache it runs at two thirds of the bandwidth floor.

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "common/constants.hpp"
#include "fixtures/schrodinger_line.hpp"
#include "quantum/evolucio.hpp"

namespace kestran {
namespace {

using cplx = std::complex<double>;

// The test grid with a gentle potential, a slowly varying wave well above the
// cut threshold everywhere, the window grown to both ends and a momentum shift.
struct Grid : test::Line {
  explicit Grid(int32_t nxq) : test::Line(nxq, 0.1, nxq / 4, 3 * nxq / 4), n(nxq) {
    for (int32_t i = 0; i <= n; ++i) {
      V[i] = 0.01 * std::sin(0.01 * i);
      at(0, i) = std::polar(1.0, 0.1 * i);
      at(1, i) = std::polar(1.0, 0.1 * i - 0.001);
    }
    s.shift = hbar * 1e6;
  }
  int32_t n;
  // Bytes a step must move: the three levels read and written, five
  // coefficients, potential and mass read.
  double bytes() const { return double(n + 1) * (2 * 48 + 5 * 16 + 2 * 8); }
};

void BM_SchrodingerStep(benchmark::State& state) {
  Grid g(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    schrodinger_step(g.s);
    benchmark::DoNotOptimize(g.w.data());
  }
  state.SetItemsProcessed(state.iterations());  // items = steps
  state.SetBytesProcessed(int64_t(state.iterations() * g.bytes()));
  state.counters["bytes_per_step"] = g.bytes();
}

// Reference: one pass reading and writing the same bytes with the least arithmetic.
void BM_StreamSameBytes(benchmark::State& state) {
  Grid g(static_cast<int32_t>(state.range(0)));
  const int32_t n = g.n;
  for (auto _ : state) {
    cplx* w = g.w.data();
    for (int32_t i = 0; i <= n; ++i) {
      const double k = g.c1[i].imag() + g.c2[i].imag() + g.c3[i].imag() + g.c4[i].real() + g.c5[i].imag() +
                       g.V[i] + g.m[i];
      const cplx a = w[3 * i], b = w[3 * i + 1], c = w[3 * i + 2];
      w[3 * i] = b;
      w[3 * i + 1] = c + a * 1e-30;
      w[3 * i + 2] = c + k * 1e-300;
    }
    benchmark::DoNotOptimize(g.w.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations() * g.bytes()));
  state.counters["bytes_per_step"] = g.bytes();
}

BENCHMARK(BM_SchrodingerStep)->Arg(2000)->Arg(200000);
BENCHMARK(BM_StreamSameBytes)->Arg(2000)->Arg(200000);

}  // namespace
}  // namespace kestran

BENCHMARK_MAIN();
