// The once-per-run Poisson inverse and the per-step solves at growing node
// counts, on the dense inverse and on the sparse factor. The sparse factor is
// timed next to bare CHOLMOD (analyse + factorise, and one solve, default
// settings) on the same matrix; the dense inverse cannot be built at 50,000
// unknowns (about 30 GB) and is skipped there with the reason. The inverse is timed next to a bare LAPACK factorisation and
// inversion of the same matrix (dpotrf + dpotri, or dgetrf + dgetri on the LU
// path) on a buffer that is already touched, interleaved in the same run: the
// ratio shows every overhead of ours (allocation, first touch of fresh pages,
// copy in, mirror and rounding out). It also prints the path the inverse took
// and the memory it takes beyond what was resident before.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_BENCH=ON -DKESTRAN_TESTS=OFF
//   cmake --build build/bench && build/bench/bench/kestran_poisson_bench
//
// The OpenBLAS thread count is the engine's: KESTRAN_BLAS_THREADS, 1 when unset.

#include <benchmark/benchmark.h>
#include <lapacke.h>
#include <suitesparse/cholmod.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/reset.hpp"
#include "common/conversions.hpp"
#include "electrostatics/gauss_3D.hpp"
#include "electrostatics/gauss_LU.hpp"
#include "electrostatics/poisson_sparse.hpp"
#include "fixtures/poisson_mesh.hpp"

namespace kestran {
namespace {

// A bar of semiconductor between two contacts, air around it: (nx - 2) x ny x nz unknowns.
void build_bar_for(int64_t n_unknowns) {
  int32_t cx = 10, cy = 10, cz = 5;  // interior node counts
  switch (n_unknowns) {
    case 1000: cz = 10; break;
    case 2000: cx = 20; cz = 10; break;
    case 3000: cx = 20; cy = 15; cz = 10; break;
    case 4000: cx = 20; cy = 20; cz = 10; break;
    case 5000: cx = 20; cy = 25; cz = 10; break;
    case 10000: cx = 25; cy = 20; cz = 20; break;
    case 50000: cx = 50; cy = 40; cz = 25; break;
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

// Wall-clock and this thread's CPU seconds (with one BLAS thread all the work
// runs here; the CPU figure is steadier on a busy machine).
struct Clock {
  double wall, cpu;
  static Clock now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return {wall, double(t.tv_sec) + 1e-9 * double(t.tv_nsec)};
  }
  Clock operator-(const Clock& o) const { return {wall - o.wall, cpu - o.cpu}; }
  Clock& operator+=(const Clock& o) {
    wall += o.wall;
    cpu += o.cpu;
    return *this;
  }
};

// The time of f() and the resident memory it added at its peak.
template <class F>
Clock timed_with_peak(F f, double& extra) {
  const double before = status_bytes("VmRSS:");
  reset_peak();
  const Clock t0 = Clock::now();
  f();
  const Clock t = Clock::now() - t0;
  extra = status_bytes("VmHWM:") - before;
  return t;
}

// The bare LAPACK work of the path the inverse takes, on a touched buffer:
// the matrix is copied in first, then only the factorisation and inversion
// are timed. Returns their time; info is LAPACK's status.
Clock bare_inverse(const PoissonMatrix& a, InversePath path, std::vector<double>& w, std::vector<lapack_int>& ipiv,
                   lapack_int& info) {
  const std::size_t n = std::size_t(a.n);
  std::fill(w.begin(), w.end(), 0.0);
  const double sign = path == InversePath::cholesky ? -1.0 : 1.0;
  for (std::size_t r = 0; r < n; ++r) {
    const PoissonRow& row = a.rows[r];
    for (int32_t e = 0; e < row.nent; ++e) w[r + std::size_t(row.col[e] - 1) * n] = sign * to_single(row.val[e]);
  }
  const Clock t0 = Clock::now();
  if (path == InversePath::cholesky) {
    info = LAPACKE_dpotrf(LAPACK_COL_MAJOR, 'L', a.n, w.data(), a.n);
    if (info == 0) info = LAPACKE_dpotri(LAPACK_COL_MAJOR, 'L', a.n, w.data(), a.n);
  } else {
    info = LAPACKE_dgetrf(LAPACK_COL_MAJOR, a.n, a.n, w.data(), a.n, ipiv.data());
    if (info == 0) info = LAPACKE_dgetri(LAPACK_COL_MAJOR, a.n, w.data(), a.n, ipiv.data());
  }
  benchmark::DoNotOptimize(w.data());
  return Clock::now() - t0;
}

// Each iteration runs the bare LAPACK work and then our whole inverse (fresh
// mat_sist included), so both see the same machine; the time shown is ours.
void BM_InverseVsBareLapack(benchmark::State& state) {
  build_bar_for(state.range(0));
  const PoissonMatrix a = assemble_poisson();
  const std::size_t n = std::size_t(a.n);
  const InversePath path = invert_lapack(a);  // the path, from one untimed inverse
  std::vector<double> w(n * n, 1.0);          // touched once, reused by every bare run
  std::vector<lapack_int> ipiv(n);
  Clock ours{0, 0}, bare{0, 0};
  double extra = 0;
  for (auto _ : state) {
    lapack_int info = 0;
    bare += bare_inverse(a, path, w, ipiv, info);
    if (info != 0) state.SkipWithError("bare factorisation failed");
    varpoisson2.mat_sist.deallocate();
    const Clock t = timed_with_peak([&] { invert_lapack(a); }, extra);
    ours += t;
    state.SetIterationTime(t.wall);
  }
  const double iters = double(state.iterations());
  set_counters(state, a.n);
  state.SetLabel(inverse_path_name(path));
  state.counters["bare_ms"] = 1e3 * bare.wall / iters;
  state.counters["ratio"] = ours.wall / bare.wall;
  state.counters["ours_cpu_ms"] = 1e3 * ours.cpu / iters;
  state.counters["bare_cpu_ms"] = 1e3 * bare.cpu / iters;
  state.counters["cpu_ratio"] = ours.cpu / bare.cpu;
  // Beyond the factorisation's own 8 N^2 buffer, the inverse keeps 4 N^2.
  state.counters["extra_MB"] = extra / 1e6;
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

// The dense inverse at every size, for the comparison with the sparse factor.
void lu_sist_dense() {
  set_dense_inverse_limit(std::numeric_limits<int32_t>::max());
  lu_sist();
  set_dense_inverse_limit(std::nullopt);
}

void BM_FullSolve(benchmark::State& state) {
  build_bar_for(state.range(0));
  lu_sist_dense();
  test::set_contact_volt(0, [](int32_t i, int32_t, int32_t) { return i == 1 ? 0.0 : 0.5; });
  xarxa1.qffixamalla.fill(1e-22);
  flags.flag_poisson_pas = 1;
  for (auto _ : state) gauss3dinicial(0);
  set_counters(state, xarxa2.intern3_fins);
}

void BM_IncrementalOneCell(benchmark::State& state) {
  build_bar_for(state.range(0));
  lu_sist_dense();
  flags.flag_poisson_pas = 1;
  gauss3dinicial(0);
  double w = 0;
  for (auto _ : state) {
    xarxa1.nelectrons(0, 4, 3, 2) = (w += 1.0);  // one cell's charge changes: 8 listed entries
    gauss3d(0);
  }
  set_counters(state, xarxa2.intern3_fins);
}

// One bare CHOLMOD factor of -A and solve, from the compressed columns.
struct BareCholmod {
  cholmod_common cc{};
  cholmod_factor* L = nullptr;
  CscMatrix m;
  cholmod_sparse A{};
  explicit BareCholmod(const PoissonMatrix& a) : m(to_csc(a, true)) {
    cholmod_start(&cc);
    A.nrow = A.ncol = std::size_t(a.n);
    A.nzmax = m.x.size();
    A.p = m.p.data();
    A.i = m.i.data();
    A.x = m.x.data();
    A.stype = -1;
    A.itype = CHOLMOD_INT;
    A.xtype = CHOLMOD_REAL;
    A.dtype = CHOLMOD_DOUBLE;
    A.sorted = A.packed = 1;
  }
  ~BareCholmod() {
    cholmod_free_factor(&L, &cc);
    cholmod_finish(&cc);
  }
  Clock factor() {
    cholmod_free_factor(&L, &cc);
    const Clock t0 = Clock::now();
    L = cholmod_analyze(&A, &cc);
    cholmod_factorize(&A, L, &cc);
    return Clock::now() - t0;
  }
  Clock solve() {
    cholmod_dense* b = cholmod_ones(A.nrow, 1, CHOLMOD_REAL, &cc);
    const Clock t0 = Clock::now();
    cholmod_dense* x = cholmod_solve(CHOLMOD_A, L, b, &cc);
    const Clock t = Clock::now() - t0;
    cholmod_free_dense(&x, &cc);
    cholmod_free_dense(&b, &cc);
    return t;
  }
};

// The sparse set-up of a run (lu_sist on the sparse path: assembly, check of
// the groups, factor) next to bare CHOLMOD's analyse + factorise.
void BM_SparseSetUpVsBareCholmod(benchmark::State& state) {
  build_bar_for(state.range(0));
  set_dense_inverse_limit(0);
  const PoissonMatrix a = assemble_poisson();
  BareCholmod bare_cholmod(a);
  lu_sist();  // untimed: sets the threads of both
  Clock ours{0, 0}, bare{0, 0};
  double extra = 0;
  for (auto _ : state) {
    bare += bare_cholmod.factor();
    release_sparse_factor();
    const Clock t = timed_with_peak(lu_sist, extra);
    ours += t;
    state.SetIterationTime(t.wall);
  }
  const double iters = double(state.iterations());
  set_counters(state, a.n);
  state.SetLabel(bare_cholmod.L->is_super ? "supernodal" : "simplicial");
  state.counters["bare_ms"] = 1e3 * bare.wall / iters;
  state.counters["ratio"] = ours.wall / bare.wall;
  state.counters["factor_MB"] = double(sparse_factor_bytes()) / 1e6;
  state.counters["peak_extra_MB"] = extra / 1e6;
  set_dense_inverse_limit(std::nullopt);
}

// A full solve (cell charge, right-hand side, substitution) on the sparse
// factor, beside one bare CHOLMOD solve on the same factor.
void BM_SparseFullSolve(benchmark::State& state) {
  build_bar_for(state.range(0));
  set_dense_inverse_limit(0);
  lu_sist();
  test::set_contact_volt(0, [](int32_t i, int32_t, int32_t) { return i == 1 ? 0.0 : 0.5; });
  xarxa1.qffixamalla.fill(1e-22);
  flags.flag_poisson_pas = 1;
  BareCholmod bare_cholmod(assemble_poisson());
  bare_cholmod.factor();
  Clock bare{0, 0};
  for (auto _ : state) {
    gauss3dinicial(0);
    state.PauseTiming();
    bare += bare_cholmod.solve();
    state.ResumeTiming();
  }
  set_counters(state, xarxa2.intern3_fins);
  state.counters["bare_ms"] = 1e3 * bare.wall / double(state.iterations());
  set_dense_inverse_limit(std::nullopt);
}

void BM_SparseIncrementalOneCell(benchmark::State& state) {
  build_bar_for(state.range(0));
  set_dense_inverse_limit(0);
  lu_sist();
  flags.flag_poisson_pas = 1;
  gauss3dinicial(0);
  double w = 0;
  for (auto _ : state) {
    xarxa1.nelectrons(0, 4, 3, 2) = (w += 1.0);
    gauss3d(0);
  }
  set_counters(state, xarxa2.intern3_fins);
  set_dense_inverse_limit(std::nullopt);
}

void BM_DenseAtFiftyThousand(benchmark::State& state) {
  for (auto _ : state) {
  }
  state.SkipWithError("dense inverse not built at N = 50000: 4 N^2 + 8 N^2 bytes = 30 GB, and hours on one thread");
}

BENCHMARK(BM_SparseSetUpVsBareCholmod)
    ->Arg(2000)
    ->Arg(3000)
    ->Arg(4000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_SparseFullSolve)->Arg(2000)->Arg(3000)->Arg(4000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SparseIncrementalOneCell)->Arg(2000)->Arg(3000)->Arg(4000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseAtFiftyThousand)->Iterations(1);

BENCHMARK(BM_InverseVsBareLapack)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);
BENCHMARK(BM_InverseVsBareLapack)->Arg(3000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_InverseVsBareLapack)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_InverseVsBareLapack)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ReferenceElimination)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FullSolve)->Arg(2000)->Arg(3000)->Arg(4000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalOneCell)->Arg(2000)->Arg(3000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestran

int main(int argc, char** argv) {
  // The engine inverts once per run, into fresh pages from the system. glibc
  // would otherwise raise its mmap threshold after the first free and hand the
  // next iterations recycled, already touched blocks; a fixed threshold (the
  // default starting value) keeps every iteration as the engine sees it.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
