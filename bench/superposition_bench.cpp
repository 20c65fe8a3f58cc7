// The superposition step of a one-dimensional packet against the leapfrog
// step on a grid of the same size, measured in the same run.
//
// nxq = 1000 nodes and M + N = 400 scattering states (the table of a barrier
// built once). One superposition step rebuilds the wave from all 401
// columns: 401 x 1001 complex multiply-adds, about 100 times the work of a
// leapfrog step, which touches each node once. The table build and the
// projection, run at creation and per averaging sample, are shown beside them.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_BENCH=ON -DKESTRAN_TESTS=OFF
//   cmake --build build/bench --target kestran_superposition_bench && build/bench/bench/kestran_superposition_bench
//
// Measured 2026-12-14, Release, 8 cores shared with other builds (load ~20):
//   superposition step   3.5 k steps/s   (401 x 1001 complex multiply-adds: ~1.4 G/s)
//   projection           2.8 k/s         (a reduction: one dependency chain per state)
//   table build          550 /s
//   leapfrog, same grid  185 k steps/s   (the reference: 53 times the superposition's rate)

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "fixtures/schrodinger_line.hpp"
#include "quantum/evolucio.hpp"
#include "quantum/superposicio.hpp"

namespace kestran {
namespace {

using cplx = std::complex<double>;
constexpr int32_t kNxq = 1000, kM = 200, kN = 200;

// The blocks of one particle on a 1 nm grid with a 20 nm barrier, its table
// built and its packet projected.
struct World {
  World() {
    reset_blocks();
    flags.flag_quantic = 1;
    flags.flag_superposicio = 1;
    flags.nk_sup_min = kM;
    flags.nk_sup_max = kN;
    malles.nxq = kNxq;
    malles.nslices_ona = 1;
    malles.nmax_particules = 1;
    contact.dxscho = test::kDx;
    auto& d1 = definicionsdeldispositiu1;
    auto& d2 = definicionsdeldispositiu2;
    d1.mquan.allocate(0, kNxq, 0, 0);
    d1.mate.allocate(0, 1);
    d1.mate(1).mass_x(1) = test::kMass;
    d2.reservoir.allocate(1, 1);
    d2.reservoir(1).material = 1;
    varsimul_bucle.ires_font = 1;
    d2.pb.allocate(0, 1);
    particulasquantiques.enepot.allocate(0, 1, 0, kNxq, 0, 0);
    for (int32_t i = 0; i <= kNxq; ++i) {
      d1.mquan(i, 0).massa = test::kMass;
      particulasquantiques.enepot(1, i, 0) = i >= 490 && i < 510 ? 0.005 : 0.0;
    }
    auto& es = extres_superposicio;
    es.phy.allocate(0, kNxq, -kM, kN);
    es.coef_tran.allocate(-kM, kN);
    es.gausk.allocate(1, 1, -kM, kN, 1, 1);
    es.dk_superposicio = 2.0 * pi / (4.0 * kNxq * test::kDx);
    antisimetria.wave1d.allocate(0, 2, 1, 1, 0, kNxq, 1, 1);
    for (int32_t i = 0; i <= kNxq; ++i) {
      const double d = (i - 250) * test::kDx, sp = 28e-9;
      antisimetria.wave1d(0, 1, i, 1) = std::exp(-d * d / (sp * sp)) * std::polar(1.0, 1.5e8 * d);
    }
    calculo_tabla_phy(1);
    evolucion_gausiana_k(1, 1);
  }
  ~World() { reset_blocks(); }
};

void BM_SuperpositionStep(benchmark::State& state) {
  World w;
  particula& p = definicionsdeldispositiu2.pb(1);
  const double dt = 1e-16;
  for (auto _ : state) {
    p.temps += dt;
    evolucion_gausiana_superposicio(1, 1);
    benchmark::DoNotOptimize(&antisimetria.wave1d(2, 1, 500, 1));
  }
  state.SetItemsProcessed(state.iterations());  // items = steps
  state.counters["states"] = kM + kN;
}

void BM_Projection(benchmark::State& state) {
  World w;
  for (auto _ : state) {
    evolucion_gausiana_k(1, 1);
    benchmark::DoNotOptimize(&extres_superposicio.gausk(1, 1, 1));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TableBuild(benchmark::State& state) {
  World w;
  for (auto _ : state) {
    calculo_tabla_phy(1);
    benchmark::DoNotOptimize(&extres_superposicio.phy(500, 1));
  }
  state.SetItemsProcessed(state.iterations());
}

// Reference: the leapfrog step on a grid of the same size.
void BM_LeapfrogSameGrid(benchmark::State& state) {
  test::Line g(kNxq, 0.1, kNxq / 4, 3 * kNxq / 4);
  for (int32_t i = 0; i <= kNxq; ++i) {
    g.at(0, i) = std::polar(1.0, 0.1 * i);
    g.at(1, i) = std::polar(1.0, 0.1 * i - 0.001);
  }
  for (auto _ : state) {
    schrodinger_step(g.s);
    benchmark::DoNotOptimize(g.w.data());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SuperpositionStep);
BENCHMARK(BM_Projection);
BENCHMARK(BM_TableBuild);
BENCHMARK(BM_LeapfrogSameGrid);

}  // namespace
}  // namespace kestran

BENCHMARK_MAIN();
