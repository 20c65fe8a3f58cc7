// The staggered Dirac step of one packet on a 1000 x 500 grid.
//
// Three ways to step the same packet (sigma = 10 nm, so the box is +-35
// nodes), each measured in the same run:
//   box        the local box, with the previous level copied only over the
//              last box, the present box and the mask strips, and the nodes
//              the box left behind cleared (what the run does)
//   box_copy   the same box plus a copy of the whole previous level at every
//              step (8 MB per step)
//   full       no box: all four sweeps over the whole grid
// With mask=1 the absorbing mask (10 nodes at each edge) is on, as in a run
// with absorbing ends. "nodes" is the nodes swept per step.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_BENCH=ON -DKESTRAN_TESTS=OFF
//   cmake --build build/bench --target kestran_dirac_bench && build/bench/bench/kestran_dirac_bench
//
// Measured 2026-12-14, Release, 8 cores (L2 1 MiB, L3 32 MiB), shared machine
// (load average 12):
//   mode       nodes/step   mask off           mask on
//   box        5.3 k        30.8 k steps/s     5.8 k steps/s
//   box_copy   5.3 k        2.9 k steps/s      1.4 k steps/s
//   full       496 k        159 steps/s        151 steps/s
//   The box step is 190 times the full grid; copying the whole previous level
//   would cost 10 times the box step itself. With the mask on, scaling the
//   four edge strips (33 k nodes) is most of a box step.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "fixtures/dirac_grid.hpp"
#include "quantum/dirac.hpp"

namespace kestran {
namespace {

using test::DiracGrid;
using test::kDxD;

enum Mode { kBox = 0, kBoxFullCopy = 1, kFull = 2 };

void BM_DiracStep(benchmark::State& state) {
  const Mode mode = static_cast<Mode>(state.range(0));
  const bool mask = state.range(1) == 1;
  DiracGrid g(1000, 500, 1.0);
  flags.flag_finestra_local = mode == kFull ? 0 : 1;
  if (mask) g.absorbing_border(10, 0.99);
  g.packet(500, 250, 10 * kDxD, 10 * kDxD, 0.3 / kDxD, 0.4, 1);
  pas_dirac(1);  // the first step after a new packet takes the whole previous level
  for (auto _ : state) {
    if (mode == kBoxFullCopy) {
      // What taking the whole previous level at every step would add.
      const std::size_t n = std::size_t(g.nxq + 1) * (g.nyq + 1);
      std::copy_n(&dirac.wave2d_old(1, 0, 0), n, &dirac.wave2d_ant(1, 0, 0));
    }
    pas_dirac(1);
    benchmark::DoNotOptimize(dirac.wave2d.data());
  }
  const DiracBox b = caixa_dirac(g.P(), mode != kFull);
  double nodes = 0;
  for (const DiracRange& r : b.sweep) nodes += double((r.i1 - r.i0) / 2 + 1) * ((r.j1 - r.j0) / 2 + 1);
  state.counters["nodes"] = nodes;
  state.SetItemsProcessed(state.iterations());  // items = steps
  state.SetLabel(mode == kBox ? "box" : mode == kBoxFullCopy ? "box_copy" : "full");
}
BENCHMARK(BM_DiracStep)
    ->ArgsProduct({{kBox, kBoxFullCopy, kFull}, {0, 1}})
    ->ArgNames({"mode", "mask"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestran

BENCHMARK_MAIN();
