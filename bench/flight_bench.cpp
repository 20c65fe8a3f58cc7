// The free flight on bulk silicon: 10,000 electrons in a uniform 10 kV/cm
// field, 1 fs steps for 5 ps, acoustic plus intervalley phonon scattering
// (tables from the rate routines), one thread, no Poisson solve. It prints
// particle-steps per second and simulated particle-picoseconds per wall
// second beside the best open peer on this case on these machines
// (1.74e7 particle-steps/s), and beside a reference measured in the same run:
// the random draws and logarithms the run made, alone (the floor of any
// flight loop with the same draw order). It also prints the drift velocity
// beside the published silicon value at 10 kV/cm, about 6.7e6 cm/s (Canali
// et al. 1975; Jacoboni and Reggiani, Rev. Mod. Phys. 55, 645 (1983)).
//
// Silicon: X valleys ml = 0.916, mt = 0.19; acoustic D = 9 eV, rho = 2329,
// v_s = 9040; intervalley phonons (Jacoboni-Reggiani) g-LA 18.5 meV
// 0.8e10 eV/m, g-LO 63 meV 11e10 eV/m (1 final valley), f-LA 47.4 meV 2e10
// eV/m, f-TO 59 meV 2e10 eV/m (4 final valleys); parabolic bands. The
// electrons are spread evenly over the six valleys, whose axes are those of
// the three crystal axes; an event keeps the valley.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_BENCH=ON -DKESTRAN_TESTS=OFF
//   cmake --build build/bench --target kestran_flight_bench && build/bench/bench/kestran_flight_bench
//
// The state digest printed last (positions, wave vectors and energies of
// every electron, then the event counts) changes only with the flight's
// arithmetic or draw order: a change made for speed keeps it, unless the
// change is meant to alter the arithmetic (then the pinned digests are
// measured again in both builds).
//
// Later on 2026-12-16: a guard against a flight loop that cannot end (a
// particle whose position, velocity or budget is not finite, or whose flights
// stop shortening its budget). A first form, with the stall counted beside
// the budget's update, cost ~11 % more instructions: GCC then left that
// update's lambda out of line; the finite test at every flight's start cost
// ~3 % more. As kept, the stall is counted at each flight's start and the
// finite test made only where a move ends or a particle leaves: callgrind (200
// steps, --toggle-collect on moure_particula) 1.358e9 instructions against
// 1.346e9 before (~679 against ~673 per particle-step, +0.9 %); the rates,
// pinned to one core and run in turn with the order swapped each pair (load
// average 10-18), 1.46e7-2.08e7 particle-steps per CPU second against
// 1.44e7-1.92e7: within the noise. The digest is unchanged
// (0xdba7c071b8e03185).
//
// 2026-12-16: the flight written as named steps (start of a flight, its end,
// the earliest wall, the motion inside the cell or to the wall, leaving,
// crossing or reflection), all inlined by the compiler without being asked
// (no out-of-line copy in the binary), and the open event's kinematics
// chosen from the table of mechanism code families. The digest is unchanged
// (0xdba7c071b8e03185, as every example's result files); ~588 instructions
// per particle-step inside moure_particula (callgrind, as below) against
// ~609 for the code before; the rates, pinned to one core and run in turn
// (load average 5-12), within the noise: 2.67e7-2.79e7 particle-steps per
// CPU second against 2.76e7-2.88e7 with the code before run first in each
// pair (3 % slower), 1.62e7-2.57e7 against 1.53e7-2.47e7 with it run second
// (3 % faster).
//
// Later on 2026-12-15, a classical electron's table point taken from its
// kinetic energy alone (the walk keeps no potential or reference per cell):
// the digest is unchanged (0xdba7c071b8e03185: here the reference cancelled
// the potential), 2.66e7-2.70e7 particle-steps/s against 2.46e7-2.63e7 for
// the code before, both pinned to one core and run in turn (load average 5-7).
//
// Next session, 2026-12-15 (each build pinned to one core, run in turn,
// load average 1-3): every step's moves are one particle walk, as in the
// driver's Poisson step. A walk keeps, per cell on its first visit, the
// walls, sizes, field, volume and table-point potential, and per material
// and valley the folded masses, instead of forming them on every flight
// (three divisions for the field, three for the masses, the bounds and
// strides of six arrays); and a flight skips the wall times of the axes that
// cannot reach a wall within it; then the flight inlined into
// moure_particula (one call frame per move). The digest is unchanged
// (0xdba7c071b8e03185, as every example's output files). 2.0e7-2.2e7
// particle-steps/s (20,000-22,000 particle-ps per wall-s) against
// 1.32e7-1.40e7 for the code before, and the best open peer's 1.74e7
// (with the inlining ~3 % faster than without it on a quiet machine). A
// fresh reviewer measured the walk before the inlining, on a machine ~10 %
// slower at the time, at 1.63e7-2.01e7 against 1.03e7-1.38e7; a second one,
// with it, 2.11e7-2.21e7 against 1.35e7-1.42e7 (load ~1) and 1.52e7-2.05e7
// against 1.12e7-1.30e7 (load 3-10). Instructions inside moure_particula
// (callgrind, as below): ~610 per particle-step from ~867 before; the walls
// skipped took only ~20 of them, yet gave most of the gain, the tables the
// rest (~1.2x alone): the wall times' divisions and their branches on the
// direction of motion, which a predictor cannot learn over particles of
// random direction, were what held the loop back.
//
// Later on 2026-12-15 (same machine, each build pinned to one core, run in
// turn): the divisions by the valley masses formed once per flight as
// reciprocals and reused for the energy, velocity and acceleration, the
// field's wave-vector change and the energy's constant factors folded, and
// one division instead of four in the quadratic wall time: 1.48e7-1.51e7
// particle-steps/s against 1.37e7-1.45e7 before (load average 3-5). Then
// the wall time's root nearest zero was taken as the product of the roots
// over the larger one (as a difference it cancelled away in weak fields, and
// an electron a hair from a wall never met it), one division more: 1.38e7-
// 1.44e7 against 1.43e7-1.47e7 for the code before both changes (load
// average 1): no net gain, and still below the peer's 1.74e7. The digest
// here is 0xdba7c071b8e03185 (this case never meets the cancelling root; the
// last bits of each flight changed with the reciprocals), the drift 8.13e6
// cm/s. The remaining divisions (linear wall times, the table point, the
// tally), the per-cell field and the start-of-flight energy are the next
// levers.
//
// Measured 2026-12-15, Release, 8 cores shared with other jobs (load average
// 1-7; the wall and the CPU rates agree):
//   1.35e7-1.43e7 particle-steps/s (13,500-14,300 particle-ps per wall-s),
//   against 1.30e7-1.40e7 for the build before the last changes, the two run
//   in turn in one session; the build before this day's changes gave
//   1.05e7-1.06e7. Still below the peer's 1.74e7. The draws and logarithms
//   alone run at ~1.05e8/s (1.1e8-1.25e8 with the draw out of line: in that
//   bare loop the inline draw is slower, in the flight it is not). ~1.005 flights per
//   particle-step (5.4 events per particle-ps).
//   Before the reciprocal masses the loop looked bound by its instruction
//   count, not by memory or by the latency of its divisions: with 1,000 electrons (bank inside L2) the rate
//   is the same, and neither ruling out walls a flight cannot reach (6
//   divisions and 2 roots fewer per flight) nor taking the table point from
//   the stored energy while the energy is recomputed changed it measurably.
//   Counted instructions inside moure_particula (callgrind on a build with
//   -DKESTRAN_FLIGHT_BENCH_STEPS=200, --toggle-collect on moure_particula):
//   ~844 per particle-step, from ~1,210 at the start of the day: ~895 after
//   the cell field from its eight corners read once, the parabolic energy and
//   velocity inline, array offsets without the lower bounds and the unit
//   stride, the over-energy test inline and the particle's hot members in its
//   first 200 bytes; ~887 with the draw's common path inline; ~851 with the
//   cell tally reading the switches and reservoirs once per move and skipping
//   the current when none is kept; ~844 with the generator's rejection tested
//   on its 24 bits and a classical particle's cell taken from its indices.
//   Where the ~844 go (callgrind): walls, motion, table point, bookkeeping
//   ~40 %, energies and velocity 13 %, array index arithmetic 15 %, cell
//   field 7 %, cell tally 6 %, aleatori 6 %, cell volume lookup 5 %, logf 4 %,
//   table index 4 %.
//   Tried and not kept: the valley masses read once per flight (GCC already
//   shares them: same count), the start volume reused for the scattering test
//   after a flight inside the cell (+3 per step, register allocation). Not
//   done: skipping the start-of-flight energy (every writer of k, valley,
//   band or material, tests included, would have to mark it stale; a copy of
//   the inputs to compare costs about what it saves) and a per-cell field
//   cache (volt has some ninety writers, tests among them, and a stale cache
//   would go unseen); a per-cell volume cache pays nothing here, where a move
//   is one flight.
//   Drift 8.13e6 cm/s against the published ~6.7e6: the model has parabolic
//   bands (no non-parabolicity, which slows hot electrons), a reduced
//   intervalley set, and keeps each electron in its valley (no transfer
//   between the longitudinal and transverse masses along the field).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "flight_case.hpp"

namespace kestran {
namespace {

using namespace flight_case;

void BM_BulkSiliconFlight(benchmark::State& state) {
  double vd = 0, rate = 0, floor_rate = 0, events = 0, cpu_rate = 0, cpu_floor_rate = 0;
  uint64_t digest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    silicon_world();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    const auto& a = antisimetria;
    auto& pb = definicionsdeldispositiu2.pb;
    double x_half = 0;
    for (int32_t step = 1; step <= kSteps; ++step) {
      const int32_t na = a.nactives;
      // As the driver's Poisson step: one walk of every particle.
      const ParticleWalk walk;
      for (int32_t l = 1; l <= na; ++l) {
        const int32_t ip = a.llista_par(l);
        varsimul_clasica3.temps_restant = kDt;
        moure_particula(ip);
      }
      if (step == kSteps / 2)
        for (int32_t l = 1; l <= na; ++l) x_half += pb(a.llista_par(l)).x;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - c0;
    double x_end = 0;
    for (int32_t l = 1; l <= a.nactives; ++l) x_end += pb(a.llista_par(l)).x;
    vd = (x_end - x_half) / a.nactives / (kSteps / 2 * kDt);
    rate = double(kElectrons) * kSteps / wall;
    cpu_rate = double(kElectrons) * kSteps / cpu;
    events = 0;
    for (int32_t k = 1; k <= 10; ++k) events += probabilitat.nms(1, k);
    digest = state_digest();

    // The floor: one draw and one single-precision logarithm per flight
    // (a flight per step and per event, self-scattering not counted).
    state.PauseTiming();
    const long draws = long(kElectrons) * kSteps + long(events);
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = cpu_seconds();
    float acc = 0;
    for (long d = 0; d < draws; ++d) {
      aleatori();
      acc += std::log(static_cast<float>(varsimul_clasica3.aleat));
    }
    benchmark::DoNotOptimize(acc);
    const double wall_floor = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    floor_rate = double(kElectrons) * kSteps / wall_floor;
    cpu_floor_rate = double(kElectrons) * kSteps / (cpu_seconds() - c1);
    state.ResumeTiming();
  }
  state.counters["particle_steps_per_s"] = rate;
  state.counters["particle_ps_per_wall_s"] = rate * kDt * 1e12;
  state.counters["peer_particle_steps_per_s"] = 1.74e7;
  state.counters["draw_floor_particle_steps_per_s"] = floor_rate;
  state.counters["particle_steps_per_cpu_s"] = cpu_rate;
  state.counters["draw_floor_particle_steps_per_cpu_s"] = cpu_floor_rate;
  state.counters["events_per_particle_ps"] = events / kElectrons / (kSteps * kDt * 1e12);
  state.counters["drift_cm_per_s"] = vd * 100.0;
  state.counters["published_drift_cm_per_s"] = 6.7e6;
  std::printf(
      "bulk Si, 10 kV/cm, %d electrons, %d steps of 1 fs: %.3g particle-steps/s (%.0f particle-ps per wall-s); "
      "best open peer 1.74e7; draws+logs alone %.3g; drift %.3g cm/s (published ~6.7e6)\n"
      "  per CPU second of this thread: %.3g particle-steps (%.0f particle-ps); draws+logs alone %.3g\n"
      "  state digest 0x%016llx\n",
      kElectrons, kSteps, rate, rate * kDt * 1e12, floor_rate, vd * 100.0, cpu_rate, cpu_rate * kDt * 1e12,
      cpu_floor_rate, static_cast<unsigned long long>(digest));
}
BENCHMARK(BM_BulkSiliconFlight)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kestran

BENCHMARK_MAIN();
