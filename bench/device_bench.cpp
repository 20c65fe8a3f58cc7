// The whole device as a user runs it: the shipped GaAs diode with scattering
// (examples/diode_gaas_scattering.txt) with its cross-section made 8 times
// larger (y sizes x2, z sizes x4; cells, materials, biases and every result
// switch as shipped, the face currents of all nine volumes among them), so
// that it holds some hundreds of electrons, run through the engine in this
// process for the example's 3,000 time steps of 1 fs. It prints the cost per
// particle-step of the whole run and of each stage (start-up, flight,
// currents, Poisson, injection, results, list rebuilds, release), in wall
// time and in CPU time of all threads, once with the engine's default
// threads (KESTRAN_THREADS when set, else as many as the step's work pays
// for) and once on one thread, with the ratio of their CPU times; and beside them the flight benchmark's
// bulk-silicon flight (flight_case.hpp) measured in the same process on one
// thread. A particle-step is one electron carried over one time step.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_BENCH=ON -DKESTRAN_TESTS=OFF
//   cmake --build build/bench --target kestran_device_bench && build/bench/bench/kestran_device_bench
//
// Measured 2026-12-15, Release, 8-core AMD EPYC virtual machine shared with
// other builds (load average 18-20 on 8 cores, so wall times are 2-3x the
// CPU times and only the CPU columns compare well); same work in every run
// (1,524,022 particle-steps, 569 electrons at the end, the same output files
// as the engine run alone):
//   the code before the face currents were reworked (one thread):
//     whole run 7.15 us CPU per particle-step, currents 5.88 us CPU
//     (82 %), flight 0.84, start-up 0.39; wall 20.2 us (209 x the flight's
//     96.5 ns wall, 44 ns CPU, measured in the same process)
//   this code, face currents on 8 threads: whole run 5.23 us wall, 4.09 us
//     CPU; currents 3.39 us wall, 2.91 us CPU (27 x the flight's 195 ns
//     wall at that moment, 69 ns CPU)
//   this code, one thread: whole run 2.68 us CPU, currents 2.09 us CPU
// So the face currents cost 2.8x less CPU per particle-step on one thread
// (the same arctangents, each distinct corner once: 120 instead of 216 per
// point in this device, and the per-face work folded); the threads divide
// their wall time further only where processors are free.
//
// Measured again 2026-12-15 on the same machine, nearly idle (load average
// 3, falling), with the corner terms through the engine's own vector
// arctangent, the electrons' currents of a step summed on a thread of their
// own beside the next step's flight, and BLAS's idle workers stopped first:
//   flight (one thread) 37.8-38.5 ns per particle-step, wall = CPU
//   face currents on 8 threads: whole run 0.344-0.346 us wall (8.9-9.1 x
//     the flight), 2.06-2.09 us CPU; the overlapped currents 0.26 us wall
//     per particle-step on their thread; main thread: flight 0.105, waiting
//     for the currents 0.097, Poisson 0.047, results 0.033, list rebuilds
//     0.024, start-up 0.021, injection 0.018 us wall
//   one thread: whole run 1.055 us (28 x), currents 0.81 us
// Measured 2026-12-16 on the same machine, busy (load average 30-40 on 8
// cores: only the CPU columns compare), pinned to one core with taskset, the
// code before and after the electrons' fluxes were evaluated once per chain
// of steps (at the records, every 10 steps here) instead of every step:
//   before: whole run 1.78 us CPU per particle-step (24 x the flight's
//     73.7 ns CPU), currents 1.245 us CPU (70 %), results 0.016
//   after:  whole run 0.42-0.54 us CPU (6.0-8.6 x the flight's 48-85 ns
//     CPU, which moves with the load), currents (now with the sums at the
//     records) 0.14-0.18 us CPU
// The face currents' CPU is thus 7-9 x smaller. Unpinned, the 8-thread run's
// CPU is dominated by the helpers' waiting, not by the currents' work.
//
// BM_DeviceCases, 2026-12-16, the same machine heavily shared (load average
// 17-18 on 8 cores: the flight's own CPU moved between 45 and 77 ns), pinned
// with taskset -c 7, one thread, least of 3 runs, each device beside the
// flight's least of 3 measured just before it; the code before (dense
// inverse up to 2,000 unknowns, slots reused first-in first-out, set 0 solved
// twice in a scattering run's contact update) and after, two sittings each:
//   GaAs x8 (176 unknowns)          before 8.2-9.4 x   after 6.4-6.6 x
//   GaAs x8, 8 cells across y (792)  before 15.1-16.1 x after 9.1-9.4 x
//   GaAs x32                        before 7.9-9.2 x   after 6.0-6.8 x
//   GaAs x128                       before 11.0-11.5 x after 4.6-5.2 x
//   Si x32                          before 7.7-7.8 x   after 5.3-6.2 x
// What remains of the 792-unknown device's Poisson stage is mostly the
// rebuilding of every cell charge and right-hand side at each solve.
//
// The stage CPU columns are the whole process's CPU while the main thread
// is in the stage: with the overlap, the currents' helpers are charged to
// the stages they ran beside.
//
// Measured 2026-12-16 on the same machine, heavily shared (load average
// about 30 on 8 cores: wall times are several times the CPU times and two
// identical runs differed by up to 1.5x in CPU), after waiting threads came
// to sleep on a futex after a 20 us spin and the default thread count to
// follow the step's work (two threads here, from about 15,000 fluxes a step
// each): default threads / one thread CPU 0.99 and 1.02, wall 0.59 and 0.67
// (two runs); with KESTRAN_THREADS 2, 4, 8: CPU 0.70, 1.06, 1.42, wall 0.14,
// 0.24, 0.20 of the one-thread run beside it.
//
// The stages are the engine's own routines, timed through the operation
// table the driver calls them by, and the list rebuilds from inside the
// rebuild itself; a routine called from inside another is charged to
// itself, not to its caller. Start-up is the reading, the check, the
// set-ups and the first touch of the arrays: the first run in the process
// pays the latter in full, later runs get memory the allocator already
// holds.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/aleatori.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/operacions.hpp"
#include "common/parallel.hpp"
#include "common/stop.hpp"
#include "driver/lectura.hpp"
#include "driver/principal.hpp"
#include "electrostatics/corrents.hpp"
#include "electrostatics/gauss_LU.hpp"
#include "electrostatics/poisson_sparse.hpp"
#include "flight_case.hpp"
#include "transport/particle_bank.hpp"

namespace kestran {
namespace {

enum Stage { kStartUp, kFlight, kCurrents, kPoisson, kInjection, kResults, kList, kRest, kStages };
const char* const kStageNames[kStages] = {"start-up",  "flight",  "currents",      "Poisson",
                                          "injection", "results", "list rebuilds", "release"};

// CPU seconds of a clock: the whole process's or the calling thread's.
double cpu_seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}
double process_cpu() { return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID); }
double wall_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Exclusive times per stage: the time since the last mark goes to the stage
// on top. The process CPU clock is a system call (about a microsecond here),
// too dear to read around every particle's flight, so the flight is what the
// time loop spends outside the routines timed by name: the walk over the
// particles and the driver's own bookkeeping, which is small beside it.
struct Clock {
  double wall[kStages] = {}, cpu[kStages] = {};
  std::vector<Stage> stack;
  double last_wall = 0, last_cpu = 0;
  int64_t moves = 0;

  void mark() {
    const double w = wall_now(), c = process_cpu();
    const Stage s = stack.empty() ? kRest : stack.back();
    wall[s] += w - last_wall, cpu[s] += c - last_cpu;
    last_wall = w, last_cpu = c;
  }
  void enter(Stage s) { mark(), stack.push_back(s); }
  void leave() { mark(), stack.pop_back(); }
};
Clock* g_clock = nullptr;

// The overlapped electron currents, timed on their own thread: wall time
// and that thread's CPU (its helpers' CPU is in the process clock only).
struct OverlapClock {
  double wall = 0, cpu = 0, wall0 = 0, cpu0 = 0;
  int64_t steps = 0;
};
OverlapClock* g_overlap = nullptr;

double thread_cpu() { return cpu_seconds(CLOCK_THREAD_CPUTIME_ID); }

struct Scope {
  explicit Scope(Stage s) { g_clock->enter(s); }
  ~Scope() { g_clock->leave(); }
};

template <class... A>
void wrap(std::function<void(A...)>& f, Stage s) {
  auto inner = f;
  f = [inner, s](A... a) {
    Scope scope(s);
    inner(a...);
  };
}

void time_operations() {
  Operacions& op = operacions();
  for (auto* f : {&op.gestor_memoria_global_inici_cos, &op.feines_previes_unica, &op.feines_previes_a_dts})
    wrap(*f, kStartUp);
  auto flight = op.moure_particula;
  op.moure_particula = [flight](int32_t p) {
    ++g_clock->moves;
    flight(p);
  };
  wrap(op.calcul_diredesp, kCurrents);
  for (auto* f : {&op.actualitzacio_contactes, &op.cal_carga, &op.potencialpromigxcomu, &op.potencialpromigxelectro})
    wrap(*f, kPoisson);
  wrap(op.gauss3d, kPoisson);
  wrap(op.calcul_energiapotencial_x_mig, kPoisson);
  wrap(op.min_rms, kPoisson);
  wrap(op.injeccio, kInjection);
  wrap(op.injeccio_fins, kInjection);
  wrap(op.injeccio_discreta, kInjection);
  for (auto* f : {&op.open_ficheros, &op.close_ficheros, &op.write_evolucio, &op.estadistica_injeccio,
                  &op.mig_transmissio, &op.writedistribucio, &op.writepotpromig, &op.grafica_nit})
    wrap(*f, kResults);
  // The list is rebuilt mostly from inside other routines (a removal, the
  // injection), which call the rebuild directly: it is timed from within.
  vigia_llista_par = [](bool inici) { inici ? g_clock->enter(kList) : g_clock->leave(); };
  // The electrons' pending currents are summed when the results read them.
  vigia_corrents_pendents = [](bool inici) { inici ? g_clock->enter(kCurrents) : g_clock->leave(); };
  vigia_corrents_solapats = [](bool inici) {
    OverlapClock& o = *g_overlap;
    if (inici) {
      o.wall0 = wall_now(), o.cpu0 = thread_cpu();
      return;
    }
    o.wall += wall_now() - o.wall0, o.cpu += thread_cpu() - o.cpu0, ++o.steps;
  };
}

// A shipped diode with its cross-section scaled, as
// bench/diode_section_project.sh writes it (the one description of these
// devices, also for runs of the engine alone).
struct Device {
  const char* name;
  const char* example;
  int fy, fz, cy, slots;
};
const Device kGaAsX8 = {"GaAs diode x8 cross-section", "diode_gaas_scattering", 2, 4, 1, 4000};

std::string device_project(const Device& d) {
  const std::string cmd = std::string("bash " KESTRAN_SOURCE_DIR "/bench/diode_section_project.sh ") + d.example +
                          " " + std::to_string(d.fy) + " " + std::to_string(d.fz) + " " + std::to_string(d.cy) +
                          " " + std::to_string(d.slots);
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[1 << 16];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    if (pclose(f) != 0) out.clear();
  }
  return out;
}

struct DeviceRun {
  OverlapClock overlap;
  Clock clock;
  double wall = 0, cpu = 0;
  int64_t particle_steps = 0;
  int32_t electrons_end = 0, unknowns = 0;
  bool sparse = false;  // the solves took the sparse factor
  bool ok = false;
};

DeviceRun run_device(const std::filesystem::path& dir, const std::string& text) {
  DeviceRun r;
  const std::string project = (dir / "device.txt").string(), folder = (dir / "out").string() + "/";
  std::filesystem::create_directories(dir / "out");
  std::ofstream(project, std::ios::binary) << text;
  reset_blocks();
  restore_operacions();
  // The generator as a fresh engine process has it: every run does the same work.
  random_generator() = Kiss32();
  g_clock = &r.clock;
  g_overlap = &r.overlap;
  time_operations();
  std::fflush(stdout);
  const int saved = dup(1), null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  const char* argv[] = {"KESTRANCOM", project.c_str(), folder.c_str()};
  const double w0 = wall_now(), c0 = process_cpu();
  r.clock.last_wall = w0, r.clock.last_cpu = c0;
  try {
    {
      Scope s(kStartUp);
      lectura_fitxer_entrada(3, argv);
      inici_execucio();
    }
    {
      Scope s(kFlight);
      bucle_repeticions();
    }
    r.electrons_end = antisimetria.nactives;
    r.unknowns = xarxa2.intern3_fins;
    r.sparse = sparse_factor_ready(r.unknowns);
    Scope s(kRest);
    final_execucio();
    r.ok = true;
  } catch (const EngineStop& s) {
    std::fflush(stdout);
    dup2(saved, 1);
    std::printf("the engine stopped: %s\n", s.text.c_str());
  }
  r.clock.mark();
  r.wall = wall_now() - w0, r.cpu = process_cpu() - c0;
  std::fflush(stdout);
  dup2(saved, 1);
  close(null), close(saved);
  r.particle_steps = r.clock.moves * malles.npassos_dt;
  restore_operacions();
  reset_blocks();
  vigia_llista_par = nullptr;
  vigia_corrents_solapats = nullptr;
  vigia_corrents_pendents = nullptr;
  g_clock = nullptr;
  g_overlap = nullptr;
  return r;
}

void print_device(const char* what, const DeviceRun& r, double flight_ns, double flight_cpu_ns) {
  const double n = double(r.particle_steps);
  std::printf("%s: %.2f s wall, %.2f s CPU; %lld particle-steps (%d electrons at the end)\n", what, r.wall, r.cpu,
              static_cast<long long>(r.particle_steps), r.electrons_end);
  std::printf("  whole run %.3f us per particle-step wall (%.1f x the flight's %.1f ns), %.3f us CPU (%.1f x the "
              "flight's %.1f ns CPU)\n",
              1e6 * r.wall / n, 1e9 * r.wall / n / flight_ns, flight_ns, 1e6 * r.cpu / n,
              1e9 * r.cpu / n / flight_cpu_ns, flight_cpu_ns);
  for (int s = 0; s < kStages; ++s)
    std::printf("  %-14s %8.3f us wall %5.1f %%   %8.3f us CPU %5.1f %%\n", kStageNames[s], 1e6 * r.clock.wall[s] / n,
                100 * r.clock.wall[s] / r.wall, 1e6 * r.clock.cpu[s] / n, 100 * r.clock.cpu[s] / r.cpu);
  if (r.overlap.steps > 0)
    std::printf("  (the stages are the main thread's time; the electrons' currents of %lld steps ran beside them on a\n"
                "  thread of their own: %.3f us per particle-step wall, that thread's CPU %.3f us, its helpers' CPU\n"
                "  is in the process CPU of the stages it overlapped, mostly flight; the wall the main thread waited\n"
                "  for them is in currents and results)\n",
                static_cast<long long>(r.overlap.steps), 1e6 * r.overlap.wall / n, 1e6 * r.overlap.cpu / n);
}

void BM_WholeDevice(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("kestran_device_bench_" + std::to_string(getpid()));
  // As the engine does first: BLAS's idle workers, which spin from the
  // moment the library loads, stopped before anything is timed.
  pin_blas_threads();
  for (auto _ : state) {
    // The flight alone, one thread: 10,000 electrons, 1,000 steps.
    using namespace flight_case;
    silicon_world();
    constexpr int32_t kFlightSteps = 1000;
    const double fw = wall_now(), fc = process_cpu();
    run_steps(kFlightSteps);
    const double flight_wall = wall_now() - fw, flight_cpu = process_cpu() - fc;
    reset_blocks();
    const double flight_ns = 1e9 * flight_wall / (double(kElectrons) * kFlightSteps);
    const double flight_cpu_ns = 1e9 * flight_cpu / (double(kElectrons) * kFlightSteps);
    std::printf("flight (bulk Si, %d electrons, %d steps, one thread): %.1f ns per particle-step wall, %.1f ns CPU\n",
                kElectrons, kFlightSteps, flight_ns, flight_cpu_ns);

    const int32_t threads = worker_threads();
    const std::string text = device_project(kGaAsX8);
    if (text.empty()) {
      state.SkipWithError("no project from bench/diode_section_project.sh");
      return;
    }
    // A first run warms the caches, the allocator and the page tables for
    // both measured ones, which would otherwise charge the first of them.
    run_device(dir, text);
    const DeviceRun all = run_device(dir, text);
    set_worker_threads(1);
    const DeviceRun one = run_device(dir, text);
    set_worker_threads(0);
    std::filesystem::remove_all(dir);
    if (!all.ok || !one.ok) {
      state.SkipWithError("the engine stopped");
      return;
    }
    print_device(("GaAs diode x8 cross-section, default threads (" +
                  std::string(worker_threads_chosen() ? "KESTRAN_THREADS " : "by the work, at most ") +
                  std::to_string(threads) + ")")
                     .c_str(),
                 all, flight_ns, flight_cpu_ns);
    print_device("the same on one thread", one, flight_ns, flight_cpu_ns);
    std::printf("default threads / one thread: CPU %.3f, wall %.3f\n", all.cpu / one.cpu, all.wall / one.wall);
    state.counters["flight_ns_per_particle_step"] = flight_ns;
    state.counters["device_us_per_particle_step"] = 1e6 * all.wall / double(all.particle_steps);
    state.counters["device_cpu_us_per_particle_step"] = 1e6 * all.cpu / double(all.particle_steps);
    state.counters["device_1thread_us_per_particle_step"] = 1e6 * one.wall / double(one.particle_steps);
    state.counters["device_1thread_cpu_us_per_particle_step"] = 1e6 * one.cpu / double(one.particle_steps);
    state.counters["default_over_1thread_cpu"] = all.cpu / one.cpu;
    state.counters["device_over_flight"] = 1e9 * all.wall / double(all.particle_steps) / flight_ns;
    state.counters["device_1thread_cpu_over_flight_cpu"] = 1e9 * one.cpu / double(one.particle_steps) / flight_cpu_ns;
  }
}
BENCHMARK(BM_WholeDevice)->Iterations(1)->Unit(benchmark::kSecond);

// The flight benchmark's bulk-silicon flight, one thread: the least CPU per
// particle-step (ns) of three runs of 1,000 steps.
double flight_cpu_ns_min3() {
  using namespace flight_case;
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    silicon_world();
    constexpr int32_t kFlightSteps = 1000;
    const double fc = process_cpu();
    run_steps(kFlightSteps);
    const double ns = 1e9 * (process_cpu() - fc) / (double(kElectrons) * kFlightSteps);
    reset_blocks();
    best = run == 0 ? ns : std::min(best, ns);
  }
  return best;
}

// The devices of the speed goal, each on one thread: the least CPU per
// particle-step of three runs (after one that warms up), beside the flight's
// least of three measured just before it. Run it pinned to one core
// (taskset -c N) so that nothing else shares the run's caches. The Poisson
// unknowns and the path the solves took are printed with each device.
// KESTRAN_DEVICE_CASES (names separated by commas, e.g. x8,x8y8) chooses
// some of them; KESTRAN_DENSE_LIMIT sets the largest number of unknowns for
// which the dense inverse is built (0: always the sparse factor), to compare
// the two paths on the same devices.
void BM_DeviceCases(benchmark::State& state) {
  static const struct {
    const char* key;
    Device d;
  } cases[] = {
      {"x8", kGaAsX8},
      {"x8y8", {"GaAs diode x8 cross-section, 8 cells across y", "diode_gaas_scattering", 2, 4, 8, 4000}},
      {"x32", {"GaAs diode x32 cross-section", "diode_gaas_scattering", 4, 8, 1, 16000}},
      {"x128", {"GaAs diode x128 cross-section", "diode_gaas_scattering", 8, 16, 1, 64000}},
      {"si32", {"Si diode x32 cross-section", "diode_si_scattering", 4, 8, 1, 16000}},
  };
  const char* only = std::getenv("KESTRAN_DEVICE_CASES");
  const std::string chosen = only ? std::string(",") + only + "," : "";
  if (const char* lim = std::getenv("KESTRAN_DENSE_LIMIT")) set_dense_inverse_limit(std::atoi(lim));
  const auto dir = std::filesystem::temp_directory_path() / ("kestran_device_cases_" + std::to_string(getpid()));
  pin_blas_threads();
  set_worker_threads(1);
  for (auto _ : state) {
    for (const auto& c : cases) {
      if (!chosen.empty() && chosen.find(std::string(",") + c.key + ",") == std::string::npos) continue;
      const std::string text = device_project(c.d);
      if (text.empty()) {
        state.SkipWithError("no project from bench/diode_section_project.sh");
        break;
      }
      const double flight_ns = flight_cpu_ns_min3();
      run_device(dir, text);
      DeviceRun best;
      for (int run = 0; run < 3; ++run) {
        DeviceRun r = run_device(dir, text);
        if (!r.ok) {
          state.SkipWithError("the engine stopped");
          break;
        }
        if (run == 0 || r.cpu / double(r.particle_steps) < best.cpu / double(best.particle_steps)) best = r;
      }
      if (!best.ok) break;
      const double us = 1e6 * best.cpu / double(best.particle_steps);
      std::printf("%s: %d unknowns (%s path), %d electrons at the end; one thread, least of 3: %.3f us CPU per "
                  "particle-step = %.2f x the flight's %.1f ns CPU (least of 3)\n",
                  c.d.name, best.unknowns, best.sparse ? "sparse" : "dense", best.electrons_end, us, 1e3 * us / flight_ns, flight_ns);
      print_device("  the least of the three", best, flight_ns, flight_ns);
      state.counters[std::string(c.key) + "_cpu_us"] = us;
      state.counters[std::string(c.key) + "_over_flight"] = 1e3 * us / flight_ns;
    }
  }
  std::filesystem::remove_all(dir);
  set_worker_threads(0);
  set_dense_inverse_limit(std::nullopt);
}
BENCHMARK(BM_DeviceCases)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kestran

BENCHMARK_MAIN();
