// The once-per-run Poisson inverse and the per-step solves at growing node
// counts. The inversion is printed next to a bare dpotrf + dpotri on the same
// matrix, and with the memory it takes beyond what was resident before.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_BENCH=ON -DKESTRAN_TESTS=OFF
//   cmake --build build/bench && build/bench/bench/kestran_poisson_bench
//
// KESTRAN_BLAS_THREADS sets the OpenBLAS thread count (here: every core when unset).

#include <benchmark/benchmark.h>
#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/blocks.hpp"
#include "electrostatics/gauss_3D.hpp"
#include "electrostatics/gauss_LU.hpp"
#include "fixtures/poisson_mesh.hpp"

namespace kestran {
namespace {

// A bar of semiconductor between two contacts, air around it: (nx - 2) x ny x nz unknowns.
void build_bar_for(int64_t n_unknowns) {
  int32_t cx = 10, cy = 10, cz = 5;  // interior node counts
  switch (n_unknowns) {
    case 1000: cz = 10; break;
    case 2000: cx = 20; cz = 10; break;
    case 5000: cx = 20; cy = 25; cz = 10; break;
    case 10000: cx = 25; cy = 20; cz = 20; break;
    default: break;
  }
  reset_blocks();
  test::MeshSpec m;
  const int32_t nxmax = cx + 2, nymax = cy, nzmax = cz;
  for (int32_t i = 0; i <= nxmax; ++i) m.dx.push_back(1e-9 * (1 + 0.1 * (i % 3)));
  for (int32_t j = 0; j <= nymax; ++j) m.dy.push_back(1e-9);
  for (int32_t k = 0; k <= nzmax; ++k) m.dz.push_back(2e-9);
  m.type = test::bar(nxmax, nymax, nzmax);
  m.eps = [](int32_t, int32_t j, int32_t) { return j < 3 ? 3.9 : 11.7; };
  test::build_mesh(m);
  test::allocate_poisson_arrays();
}

// Resident-set peak since the last reset, in bytes (Linux).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double status_bytes(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string k;
  while (f >> k) {
    double kb = 0;
    if (k == key && f >> kb) return kb * 1024;
  }
  return 0;
}

void set_counters(benchmark::State& state, int32_t n) {
  state.counters["N"] = n;
  state.counters["threads"] = pin_blas_threads();
  state.counters["4N2_MB"] = 4.0 * double(n) * n / 1e6;
}

void BM_Inverse(benchmark::State& state) {
  build_bar_for(state.range(0));
  const PoissonMatrix a = assemble_poisson();
  double extra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    varpoisson2.mat_sist.deallocate();
    const double before = status_bytes("VmRSS:");
    reset_peak();
    state.ResumeTiming();
    invert_lapack(a);
    state.PauseTiming();
    extra = status_bytes("VmHWM:") - before;
    state.ResumeTiming();
  }
  set_counters(state, a.n);
  // The factorisation's own buffer is 8 N^2 bytes; the rest should stay within 1.5 x 4 N^2.
  state.counters["extra_MB"] = extra / 1e6;
  state.counters["beyond_factor_MB"] = (extra - 8.0 * double(a.n) * a.n) / 1e6;
}

void BM_BareCholesky(benchmark::State& state) {
  build_bar_for(state.range(0));
  const PoissonMatrix a = assemble_poisson();
  const std::size_t n = std::size_t(a.n);
  std::vector<double> w(n * n);
  pin_blas_threads();
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(w.begin(), w.end(), 0.0);
    for (std::size_t r = 0; r < n; ++r) {
      const PoissonRow& row = a.rows[r];
      for (int32_t e = 0; e < row.nent; ++e) w[r + std::size_t(row.col[e] - 1) * n] = -double(float(row.val[e]));
    }
    state.ResumeTiming();
    lapack_int info = LAPACKE_dpotrf(LAPACK_COL_MAJOR, 'L', a.n, w.data(), a.n);
    if (info == 0) info = LAPACKE_dpotri(LAPACK_COL_MAJOR, 'L', a.n, w.data(), a.n);
    if (info != 0) state.SkipWithError("factorisation failed");
  }
  set_counters(state, a.n);
}

void BM_ReferenceElimination(benchmark::State& state) {
  build_bar_for(state.range(0));
  const PoissonMatrix a = assemble_poisson();
  for (auto _ : state) invert_reference(a);
  set_counters(state, a.n);
  // Agreement with the LAPACK inverse: max |difference| / max |element|.
  const auto& s = varpoisson2.mat_sist;
  const std::vector<float> ref(s.data(), s.data() + s.size());
  invert_lapack(a);
  double worst = 0, big = 0;
  for (std::size_t t = 0; t < ref.size(); ++t) {
    worst = std::max(worst, double(std::fabs(ref[t] - s.data()[t])));
    big = std::max(big, double(std::fabs(s.data()[t])));
  }
  state.counters["rel_diff_vs_lapack"] = big > 0 ? worst / big : 0;
}

void BM_FullSolve(benchmark::State& state) {
  build_bar_for(state.range(0));
  lu_sist();
  test::set_contact_volt(0, [](int32_t i, int32_t, int32_t) { return i == 1 ? 0.0 : 0.5; });
  xarxa1.qffixamalla.fill(1e-22);
  flags.flag_poisson_pas = 1;
  for (auto _ : state) gauss3dinicial(0);
  set_counters(state, xarxa2.intern3_fins);
}

void BM_IncrementalOneCell(benchmark::State& state) {
  build_bar_for(state.range(0));
  lu_sist();
  flags.flag_poisson_pas = 1;
  gauss3dinicial(0);
  double w = 0;
  for (auto _ : state) {
    xarxa1.nelectrons(0, 4, 3, 2) = (w += 1.0);  // one cell's charge changes: 8 listed entries
    gauss3d(0);
  }
  set_counters(state, xarxa2.intern3_fins);
}

BENCHMARK(BM_Inverse)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCholesky)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceElimination)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FullSolve)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalOneCell)->Arg(2000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestran

int main(int argc, char** argv) {
  if (std::getenv("KESTRAN_BLAS_THREADS") == nullptr)
    setenv("KESTRAN_BLAS_THREADS", std::to_string(std::thread::hardware_concurrency()).c_str(), 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
