// Injection of a Schroedinger electron: candidates per second.
//
// One candidate is the whole injection norm: the packet started in the lead
// of a line of nxq = 1000 nodes, stepped until half of it has crossed into
// the active region (about "steps_per_candidate" steps), the flux summed at
// each step. Printed beside a reference measured in the same run: the same
// number of bare leapfrog steps of the same packet on the same line, with no
// start, listing or flux — the floor of any candidate that must step its packet.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_BENCH=ON -DKESTRAN_TESTS=OFF
//   cmake --build build/bench --target kestran_injection_bench && build/bench/bench/kestran_injection_bench
//
// Measured 2026-12-14, Release, 8 cores, machine shared (load average 30):
//   candidate (calcul_norma_injeccio)   48.7 candidates/s   (20.5 ms CPU, 4015 steps)
//   same steps, bare leapfrog            55.3 candidates/s   (18.1 ms CPU)
//   The start, the listing and the flux at every step cost about 12 % over
//   the bare steps; a candidate is the packet's steps until it has entered.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/transport.hpp"
#include "common/operacions.hpp"
#include "fixtures/injection_line.hpp"
#include "quantum/evolucio.hpp"
#include "quantum/gausiana.hpp"
#include "transport/injeccio_quantica.hpp"
#include "transport/particle_bank.hpp"

namespace kestran {
namespace {

constexpr int32_t kNxq = 1000;

// The line, slot 1 the head of the free chain, its packet 40 nm before the
// active region, moving into it.
bool world() {
  reset_blocks();
  flags.flag_quantic = 1;
  malles.nmax_particules = 4;
  if (definicionsdeldispositiu2.pb.allocate(0, 4) != 0) return false;
  if (test::injection_line(kNxq, 400, 600) != 0) return false;
  reiniciar_banc();
  creacio_llista_par();
  operacions().gausiana_inicial = paquet_schrodinger;
  return true;
}

void candidate(particula& p) {
  p.node_x = 340;
  p.sigmax = 10e-9;
  p.k0x = 0.15 / test::kLineDx;
  varsimul_clasica3.aleat = 0.5;
}

void BM_InjectionCandidate(benchmark::State& state) {
  if (!world()) {
    state.SkipWithError("allocation failed");
    return;
  }
  particula& p = definicionsdeldispositiu2.pb(1);
  double steps = 0;
  for (auto _ : state) {
    candidate(p);
    double W = 0;
    calcul_norma_injeccio(W, 4);
    benchmark::DoNotOptimize(W);
    steps = (p.temps - contact.dtscho) / contact.dtscho;
  }
  state.SetItemsProcessed(state.iterations());  // items = candidates
  state.counters["steps_per_candidate"] = steps;
  restore_operacions();
}

void BM_BareStepsOfOneCandidate(benchmark::State& state) {
  if (!world()) {
    state.SkipWithError("allocation failed");
    return;
  }
  particula& p = definicionsdeldispositiu2.pb(1);
  candidate(p);
  double W = 0;
  calcul_norma_injeccio(W, 4);
  const int64_t steps = static_cast<int64_t>((p.temps - contact.dtscho) / contact.dtscho + 0.5);
  for (auto _ : state) {
    candidate(p);
    paquet_schrodinger(1, 1);
    for (int64_t n = 0; n < steps; ++n) evolucion_gausiana(1, 1);
    benchmark::DoNotOptimize(antisimetria.wave1d(2, 1, 500, 1));
  }
  state.SetItemsProcessed(state.iterations());  // items = candidates' worth of steps
  state.counters["steps_per_candidate"] = double(steps);
  restore_operacions();
}

BENCHMARK(BM_InjectionCandidate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStepsOfOneCandidate)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestran

BENCHMARK_MAIN();
