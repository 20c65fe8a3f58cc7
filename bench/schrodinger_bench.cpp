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
// Measured 2026-12-14, Release, 8 cores (L2 1 MiB, L3 32 MiB), load average
// about 28 from other builds, so take the figures as +-50 %:
//   nxq       bytes/step   step             same-bytes pass (floor)
//   2000      384 kB       80 k steps/s     240 k passes/s   (in cache: 33 % of the floor)
//   200000    38.4 MB      538 steps/s      720 passes/s     (out of cache: 75 % of the floor)
//   In cache the step is bound by its arithmetic and the marker tests, not by
//   memory; out of cache it runs at three quarters of the bandwidth floor.

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "common/constants.hpp"
#include "quantum/evolucio.hpp"

namespace kestran {
namespace {

using cplx = std::complex<double>;

struct Grid {
  int32_t n;
  std::vector<cplx> w, c1, c2, c3, c4, c5;
  std::vector<double> V, m;
  int32_t gini = 0, gfin = 0;
  SchrodingerStep s;
  explicit Grid(int32_t nxq)
      : n(nxq), w(3 * (nxq + 1)), c1(nxq + 1), c2(nxq + 1), c3(nxq + 1), c4(nxq + 1), c5(nxq + 1), V(nxq + 1),
        m(nxq + 1, 6.1e-32) {
    const double dx = 1e-9, dt = 0.1 * 6.1e-32 * dx * dx / hbar;
    const cplx I(0, 1);
    for (int32_t i = 0; i <= n; ++i) {
      c1[i] = I * (dt * hbar / (dx * dx * m[i]));
      c2[i] = -I * (2.0 * dt * q_e / hbar);
      c3[i] = 2.0 * c1[i];
      c4[i] = -dt / (m[i] * dx);
      c5[i] = c2[i] / (double(3.2e-19f) * m[i]);
      V[i] = 0.01 * std::sin(0.01 * i);
      // A slowly varying wave well above the cut threshold everywhere.
      w[3 * i] = std::polar(1.0, 0.1 * i);
      w[3 * i + 1] = std::polar(1.0, 0.1 * i - 0.001);
    }
    gfin = n;
    s.nxq = n;
    s.ixp_min = n / 4;
    s.ixp_max = 3 * n / 4;
    s.w = w.data();
    s.V = V.data();
    s.mass = m.data();
    s.c1 = c1.data();
    s.c2 = c2.data();
    s.c3 = c3.data();
    s.c4 = c4.data();
    s.c5 = c5.data();
    s.shift = hbar * 1e6;
    s.gini = &gini;
    s.gfin = &gfin;
  }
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
