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
//
// Beside them, on the barrier example's own line (580 nodes of 0.5 nm, GaAs)
// and through the run's blocks: one step of a packet (the reference), a new
// packet's start level on the step's own mode (a series of whole-line step
// applications, once per packet), and the table a WGAUSK snapshot builds for
// a profile without a well and with a 0.4 eV one under both leads (its 17
// bound states solved beside the scattering states).
//   Measured 2026-12-16, Release, one pinned core of 8 shared with other
//   builds (loaded: the 2000-node step above ran at 14.8 us), beside the
//   engine before the bound states were solved in groups and the step
//   carried its slopes (same session):
//                              now        before
//   step, 580 nodes            3.5 us     4.4 us
//   start level                105 us     119 us    (about 30 steps)
//   table, no well             0.27 ms    0.28 ms
//   table, 17 bound states     2.9 ms     7.2 ms

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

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

// The barrier example's line in the run's blocks: leads of 40 nodes, one
// particle whose packet (5 nm wide) starts in the left lead, the table's
// 50 + 50 states up to 0.5 eV. `well` puts a 0.4 eV well under both leads
// (the right one 0.2 eV under the left) in the central region.
struct ExampleLine {
  static constexpr int32_t n = 579;
  static constexpr double dx = 0.5e-9, dt = 5e-17, mass = 0.067 * 9.109e-31;
  explicit ExampleLine(bool well) {
    reset_blocks();
    flags.flag_quantic = 1;
    flags.nk_sup_min = flags.nk_sup_max = 50;
    malles.nxq = n;
    malles.nslices_ona = malles.nmax_particules = 1;
    contact.dxscho = dx;
    contact.dtscho = dt;
    varsimul_clasica.ixp_min = 40;
    varsimul_clasica.ixp_max = n - 40;
    auto& d1 = definicionsdeldispositiu1;
    auto& d2 = definicionsdeldispositiu2;
    d1.mquan.allocate(0, n, 0, 0);
    d1.mate.allocate(0, 1);
    d1.mate(1).mass_x(1) = mass;
    d2.reservoir.allocate(1, 1);
    d2.reservoir(1).material = 1;
    varsimul_bucle.ires_font = 1;
    d2.pb.allocate(0, 1);
    particulasquantiques.enepot.allocate(0, 1, 0, n, 0, 0);
    auto& ct = varsimul_ctescho;
    for (CArray1* c : {&ct.cte_scho1, &ct.cte_scho2, &ct.cte_scho3}) c->allocate(0, n);
    const cplx I(0, 1);
    for (int32_t i = 0; i <= n; ++i) {
      d1.mquan(i, 0).massa = mass;
      const double ramp = -0.2 * std::clamp((i - 40) / double(n - 80), 0.0, 1.0);
      particulasquantiques.enepot(1, i, 0) = well && i >= 200 && i < 380 ? -0.4 : ramp;
      ct.cte_scho1(i) = I * (dt * hbar / (dx * dx * mass));
      ct.cte_scho2(i) = -I * (2.0 * dt * q_e / hbar);
      ct.cte_scho3(i) = 2.0 * ct.cte_scho1(i);
    }
    auto& es = extres_superposicio;
    es.phy.allocate(0, n, -50, 50);
    es.coef_tran.allocate(-50, 50);
    es.gausk.allocate(1, 1, -50, 50, 1, 1);
    es.dk_superposicio = std::sqrt(2.0 * mass * 0.5 * q_e) / hbar / 50;
    auto& a = antisimetria;
    a.wave1d.allocate(0, 2, 1, 1, 0, n, 1, 1);
    a.gini.allocate(1, 1, 1, 1);
    a.gfin.allocate(1, 1, 1, 1);
    a.gini(1, 1) = 0;
    a.gfin(1, 1) = n;
    packet.assign(n + 1, cplx(0.0));
    for (int32_t i = 0; i <= 40; ++i) {
      const double d = (i - 39) * dx, sp = 1.4142 * 5e-9;
      packet[i] = std::exp(-d * d / (sp * sp)) * std::polar(1.0, 3e8 * d);
    }
    for (int32_t i = 0; i <= n; ++i) a.wave1d(0, 1, i, 1) = a.wave1d(1, 1, i, 1) = packet[i];
  }
  ~ExampleLine() { reset_blocks(); }
  std::vector<cplx> packet, level1;
};

// Reference: one step of the packet, window over the whole line.
void BM_ExampleStep(benchmark::State& state) {
  ExampleLine line(false);
  for (auto _ : state) {
    evolucion_gausiana(1, 1);
    benchmark::DoNotOptimize(&antisimetria.wave1d(2, 1, 40, 1));
  }
  state.SetItemsProcessed(state.iterations());  // items = steps
}

// A new packet's level one step on, on the step's own mode.
void BM_ExampleStartLevel(benchmark::State& state) {
  ExampleLine line(false);
  for (auto _ : state) {
    nivell_propi(1, 1, line.packet, +1, line.level1);
    benchmark::DoNotOptimize(line.level1.data());
  }
  state.SetItemsProcessed(state.iterations());  // items = packets started
}

// The table of a WGAUSK snapshot: without a well (0) and with one (1).
void BM_ExampleSnapshotTable(benchmark::State& state) {
  ExampleLine line(state.range(0) != 0);
  for (auto _ : state) {
    calculo_tabla_phy(1);
    benchmark::DoNotOptimize(&extres_superposicio.phy(300, 1));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bound_states"] = extres_superposicio.nk_lligat;
}

BENCHMARK(BM_SchrodingerStep)->Arg(2000)->Arg(200000);
BENCHMARK(BM_StreamSameBytes)->Arg(2000)->Arg(200000);
BENCHMARK(BM_ExampleStep);
BENCHMARK(BM_ExampleStartLevel);
BENCHMARK(BM_ExampleSnapshotTable)->Arg(0)->Arg(1);

}  // namespace
}  // namespace kestran

BENCHMARK_MAIN();
