// Face currents per time step: 500 electrons in three volumes of a silicon
// layer between oxide (image ratio r = 0.25), ten time steps per Poisson step,
// every electron moving at each Poisson step.
//
// The engine's figures read the sums after every step (as a record at every
// time step would), so that each step pays for all its fluxes.
//
//   BM_FaceCurrents       calcul_diredesp as the engine runs it, averaged over
//                         the time steps of a Poisson step (fluxes kept per
//                         particle between Poisson steps, the image series
//                         stopped once no order can change the sum)
//   BM_FaceCurrentsMoved  a time step right after every particle moved
//   BM_DirectReference    the direct method in the same run: both positions'
//                         fluxes through all 18 faces over all 101 orders, at
//                         every time step
// The counter `max_rel_diff` compares the face currents that the engine and
// the direct method accumulate over the same 30 time steps (0: the same bits;
// the engine's sums are read once, after the 30 steps, as a record would).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_BENCH=ON -DKESTRAN_TESTS=OFF
//   cmake --build build/bench --target kestran_currents_bench && build/bench/bench/kestran_currents_bench
//
// Measured 2026-12-14, Release, 8 cores shared with other builds (load about
// 24), so take the figures as +-50 %:
//   FaceCurrents        9.7 ms per time step (112 steps/s), max_rel_diff = 0
//   FaceCurrentsMoved   82 ms (one new position per particle: the start
//                       position's fluxes are the last step's present ones)
//   DirectReference     585 ms per time step (1.9 steps/s)
// So the engine's face currents cost 1/60 of the direct method at r = 0.25,
// with the same bits.
//
// Measured 2026-12-15 on an 8-core AMD EPYC virtual machine shared with other
// builds (load average 5-8), CPU times, two runs each, before and after the
// corner terms got their own vector arctangent (the direct method uses it
// too, so max_rel_diff stays 0):
//   FaceCurrents        before 1.08 and 0.98 ms, after 0.54 and 0.89 ms
//   FaceCurrentsMoved   before 9.0 and 10.3 ms, after 4.7 and 6.9 ms
//   DirectReference     before 588 and 518 ms, after 527 and 529 ms
// The arctangent alone costs 4.6 ns per argument four lanes at a time (AVX2),
// 11 ns two at a time (SSE2), 23 ns one at a time, the library's 9.7 ns: the
// direct method, one corner at a time, gains nothing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "electrostatics/corrents.hpp"

namespace kestran {
namespace {

constexpr double nm = 1e-9;
constexpr int32_t kParticles = 500;
constexpr int32_t kSteps = 10;  // time steps per Poisson step

std::mt19937& rng() {
  static std::mt19937 g(11u);
  return g;
}

void set_volume(int32_t q, double x0, double x1, double y0, double y1, double z0, double z1) {
  auto& pv = definicionsdeldispositiu2.pv;
  const double d[6][5] = {{y0, y1, z0, z1, x1}, {x0, x1, z0, z1, y1}, {x0, x1, y0, y1, z1},
                          {y0, y1, z0, z1, x0}, {x0, x1, z0, z1, y0}, {x0, x1, y0, y1, z0}};
  for (int32_t f = 1; f <= 6; ++f) {
    pv_rec& r = pv(f, q);
    r.eix = (f - 1) % 3 + 1;
    r.signe = f <= 3 ? 1 : -1;
    r.serie = 2;
    r.lim1_ini = d[f - 1][0], r.lim1_fi = d[f - 1][1], r.lim2_ini = d[f - 1][2], r.lim2_fi = d[f - 1][3];
    r.pla = d[f - 1][4];
  }
}

// Source, channel and drain of a 10 nm silicon layer between oxide.
void device() {
  reset_blocks();
  auto& o = omega;
  const double e1 = 3.9, e2 = 11.7, e3 = 3.9;
  o.coef_imatge1 = 2 * e1 / (e2 + e1), o.coef_imatge2 = (e2 - e1) / (e2 + e1);
  o.coef_imatge3 = (e2 - e3) / (e2 + e3), o.coef_imatge4 = 2 * e3 / (e2 + e3);
  o.y_omega_inf = 0, o.y_omega_sup = 10 * nm;
  o.omega_nvol = 3;
  o.x_omega_drenador = 0, o.x_omega_font = 100 * nm;
  o.omega_vol_drenador = 1, o.omega_vol_font = 3;
  definicionsdeldispositiu2.pv.allocate(1, 6, 1, 3);
  set_volume(1, 0, 20 * nm, 0, 10 * nm, 0, 50 * nm);
  set_volume(2, 20 * nm, 80 * nm, 0, 10 * nm, 0, 50 * nm);
  set_volume(3, 80 * nm, 100 * nm, 0, 10 * nm, 0, 50 * nm);
  malles.npassos_dt = kSteps;
  contact.dtscho = 1e-16;
  definicionsdeldispositiu2.pb.allocate(0, kParticles);
  antisimetria.llista_par.allocate(1, kParticles);
  contact2.activatres.allocate(-1, kParticles);
  std::uniform_real_distribution<double> x(1 * nm, 99 * nm), y(1 * nm, 9 * nm), z(1 * nm, 49 * nm);
  rng().seed(11u);
  for (int32_t s = 1; s <= kParticles; ++s) {
    particula& p = definicionsdeldispositiu2.pb(s);
    p.estat = 1;
    p.x = p.x_ant = x(rng()), p.y = p.y_ant = y(rng()), p.z = p.z_ant = z(rng());
    antisimetria.llista_par(s) = s;
  }
  antisimetria.nactives = kParticles;
}

// A Poisson step's flight: every particle moves by up to 1 nm per axis.
void move_all() {
  std::uniform_real_distribution<double> d(-1 * nm, 1 * nm);
  for (int32_t s = 1; s <= kParticles; ++s) {
    particula& p = definicionsdeldispositiu2.pb(s);
    p.x_ant = p.x, p.y_ant = p.y, p.z_ant = p.z;
    p.x = std::clamp(p.x + d(rng()), 0.5 * nm, 99.5 * nm);
    p.y = std::clamp(p.y + d(rng()), 0.5 * nm, 9.5 * nm);
    p.z = std::clamp(p.z + d(rng()), 0.5 * nm, 49.5 * nm);
  }
}

// The direct method: all 101 orders for both positions of every particle (the
// displacement currents; the conduction test costs next to nothing).
void direct_step() {
  auto& pv = definicionsdeldispositiu2.pv;
  const double tp = kSteps * contact.dtscho;
  for (int32_t l = 1; l <= antisimetria.nactives; ++l) {
    const particula& p = definicionsdeldispositiu2.pb(antisimetria.llista_par(l));
    for (int32_t v = 1; v <= 3; ++v)
      for (int32_t f = 1; f <= 6; ++f) {
        pv_rec& r = pv(f, v);
        double now = 0, ant = 0;
        for (int32_t m = 0; m <= 100; ++m) flux(r, p.x, p.y, p.z, m, now);
        for (int32_t m = 0; m <= 100; ++m) flux(r, p.x_ant, p.y_ant, p.z_ant, m, ant);
        r.corrent += (now - ant) / tp;
      }
  }
}

std::vector<double> currents() {
  std::vector<double> c;
  for (int32_t v = 1; v <= 3; ++v)
    for (int32_t f = 1; f <= 6; ++f) c.push_back(definicionsdeldispositiu2.pv(f, v).corrent);
  return c;
}

void zero_currents() {
  for (int32_t v = 1; v <= 3; ++v)
    for (int32_t f = 1; f <= 6; ++f) definicionsdeldispositiu2.pv(f, v).corrent = 0;
}

// The two methods over the same 30 time steps with no face crossed (every
// particle kept inside its volume), compared face by face.
double agreement() {
  device();
  for (int32_t s = 1; s <= kParticles; ++s) {  // keep every particle 2 nm from the volume faces
    particula& p = definicionsdeldispositiu2.pb(s);
    const double x0 = p.x < 20 * nm ? 0 : (p.x < 80 * nm ? 20 * nm : 80 * nm);
    const double x1 = p.x < 20 * nm ? 20 * nm : (p.x < 80 * nm ? 80 * nm : 100 * nm);
    p.x = p.x_ant = std::clamp(p.x, x0 + 2 * nm, x1 - 2 * nm);
    p.y = p.y_ant = std::clamp(p.y, 2 * nm, 8 * nm);
  }
  std::vector<double> engine, direct;
  for (int32_t pass = 0; pass < 2; ++pass) {
    std::vector<particula> saved;
    for (int32_t s = 1; s <= kParticles; ++s) saved.push_back(definicionsdeldispositiu2.pb(s));
    zero_currents();
    std::mt19937 g(5u);
    std::uniform_real_distribution<double> d(-0.4 * nm, 0.4 * nm);
    for (int32_t step = 1; step <= 30; ++step) {
      if (step % kSteps == 0)
        for (int32_t s = 1; s <= kParticles; ++s) {
          particula& p = definicionsdeldispositiu2.pb(s);
          p.x_ant = p.x, p.y_ant = p.y, p.z_ant = p.z;
          p.x += d(g), p.y += d(g), p.z += d(g);
        }
      pass == 0 ? calcul_diredesp() : direct_step();
    }
    if (pass == 0) acaba_corrents();
    (pass == 0 ? engine : direct) = currents();
    for (int32_t s = 1; s <= kParticles; ++s) definicionsdeldispositiu2.pb(s) = saved[size_t(s - 1)];
  }
  double worst = 0;
  for (size_t i = 0; i < engine.size(); ++i)
    worst = std::max(worst, std::fabs(engine[i] - direct[i]) / std::max(std::fabs(direct[i]), 1e-300));
  return worst;
}

void BM_FaceCurrents(benchmark::State& state) {
  const double diff = agreement();
  device();
  int32_t step = 0;
  for (auto _ : state) {
    if (++step % kSteps == 0) move_all();
    calcul_diredesp();
    acaba_corrents();
  }
  state.counters["particles"] = kParticles;
  state.counters["volumes"] = 3;
  state.counters["max_rel_diff"] = diff;
  state.counters["steps/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FaceCurrents)->Unit(benchmark::kMillisecond);

void BM_FaceCurrentsMoved(benchmark::State& state) {
  device();
  for (auto _ : state) {
    state.PauseTiming();
    move_all();
    state.ResumeTiming();
    calcul_diredesp();
    acaba_corrents();
  }
  state.counters["steps/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FaceCurrentsMoved)->Unit(benchmark::kMillisecond);

void BM_DirectReference(benchmark::State& state) {
  device();
  int32_t step = 0;
  for (auto _ : state) {
    if (++step % kSteps == 0) move_all();
    direct_step();
  }
  state.counters["steps/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DirectReference)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestran

BENCHMARK_MAIN();
