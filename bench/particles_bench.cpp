// The particle bank and the scattering tables.
//
// Bank: one creation and one removal (each followed by the list rebuild, as the
// creation and the free flight do) per iteration, at growing bank sizes with
// half the slots active. Printed next to two references measured in the same
// run: a plain std::vector push/pop of a slot number (the cost of a free list
// with no ordered list at all), and a read of the estat field of every record
// (the memory floor of any rebuild that scans the bank).
// Tables: prob_sct for three materials of four mechanisms on 1000 energy
// points (rates, files, cumulative step), next to writing the same number of
// values with printf, and the two graphene angle tables. A third bank reference
// runs the two-pass rebuild over compact estat and spin arrays.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_BENCH=ON -DKESTRAN_TESTS=OFF
//   cmake --build build/bench --target kestran_particles_bench && build/bench/bench/kestran_particles_bench
//
// Measured 2026-12-14, Release, 8 cores (L2 1 MiB, L3 32 MiB), load average
// about 15 from other builds, so take the figures as +-50 %:
//   np        create/remove pairs/s   scan floor (2 reads of every estat)/s   vector push/pop/s
//   1000      387 k                   648 k                                   3.6 G
//   10000     42 k                    65 k                                    3.5 G
//   100000    1.3 k                   1.8 k                                   2.8 G
//   The pair costs two list rebuilds: each is a scan of the bank at about 70 %
//   of the memory floor of such a scan; a free list alone would cost nothing.
//   The same rebuild over compact estat/spin arrays (measured 2026-12-14, same
//   machine and load): 399 k, 38 k, 1.2 k pairs/s at np = 1000, 10000, 100000,
//   no faster than the record scan: the cost is the O(np) rebuild per event
//   (branches on the random spins), not the record layout.
//   prob_sct, 3 materials x 4 mechanisms x 1000 points with files: 20.6 ms
//   (10.3 ms CPU); printf of the same 33 k values: 23.1 ms (8.8 ms CPU).
//   Both graphene angle tables with their files: 13.2 ms (4.4 ms CPU).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/transport.hpp"
#include "common/constants.hpp"
#include "transport/dispersio.hpp"
#include "transport/particle_bank.hpp"

namespace kestran {
namespace {

// A bank of np slots with np / 2 particles of random spin.
void half_full_bank(int32_t np) {
  reset_blocks();
  malles.nmax_particules = np;
  definicionsdeldispositiu2.pb.allocate(0, np);
  antisimetria.llista_par.allocate(1, np);
  reiniciar_banc();
  std::mt19937 g(7u);
  for (int32_t n = 0; n < np / 2; ++n) definicionsdeldispositiu2.pb(agafar_slot()).spin = (g() & 1) ? 1 : -1;
  creacio_llista_par();
}

void BM_BankCreateRemove(benchmark::State& state) {
  const int32_t np = static_cast<int32_t>(state.range(0));
  half_full_bank(np);
  auto& pb = definicionsdeldispositiu2.pb;
  std::mt19937 g(11u);
  for (auto _ : state) {
    const int32_t s = agafar_slot();
    pb(s).spin = (g() & 1) ? 1 : -1;
    creacio_llista_par();
    const int32_t pos = 1 + static_cast<int32_t>(g() % static_cast<uint32_t>(antisimetria.nactives));
    alliberar_slot(antisimetria.llista_par(pos));
    creacio_llista_par();
  }
  state.SetItemsProcessed(state.iterations());  // items = create/remove pairs
  state.counters["np"] = np;
  state.counters["bank_MB"] = double(np + 1) * sizeof(particula) / 1e6;
}

// Reference: a free list as a plain vector of slot numbers, no ordered list.
void BM_VectorPushPop(benchmark::State& state) {
  const int32_t np = static_cast<int32_t>(state.range(0));
  std::vector<int32_t> free;
  free.reserve(static_cast<std::size_t>(np));
  for (int32_t s = np; s > np / 2; --s) free.push_back(s);
  for (auto _ : state) {
    const int32_t s = free.back();
    free.pop_back();
    benchmark::DoNotOptimize(s);
    free.push_back(s);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["np"] = np;
}

// Reference: two reads of the estat field of every record (a create/remove
// pair rebuilds the list twice), the memory floor of a scanning rebuild.
void BM_BankScanFloor(benchmark::State& state) {
  const int32_t np = static_cast<int32_t>(state.range(0));
  half_full_bank(np);
  const auto& pb = definicionsdeldispositiu2.pb;
  for (auto _ : state) {
    int32_t n = 0;
    for (int pass = 0; pass < 2; ++pass)
      for (int32_t i = 1; i <= np; ++i) n += pb(i).estat == 1;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["np"] = np;
}

// Reference: the same two-pass rebuild over compact estat and spin arrays
// (8 bytes a slot instead of a whole record), what a layout that keeps these
// two fields apart from the records would cost per create/remove pair.
void BM_CompactListRebuild(benchmark::State& state) {
  const int32_t np = static_cast<int32_t>(state.range(0));
  half_full_bank(np);
  const auto& pb = definicionsdeldispositiu2.pb;
  std::vector<int32_t> estat(static_cast<std::size_t>(np) + 1), spin(estat.size()), list(estat.size());
  for (int32_t i = 1; i <= np; ++i) {
    estat[static_cast<std::size_t>(i)] = pb(i).estat;
    spin[static_cast<std::size_t>(i)] = pb(i).spin;
  }
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {  // a pair rebuilds the list twice
      int32_t n = 0;
      for (int32_t want : {1, -1})
        for (int32_t i = 1; i <= np; ++i)
          if (estat[static_cast<std::size_t>(i)] == 1 && spin[static_cast<std::size_t>(i)] == want)
            list[static_cast<std::size_t>(++n)] = i;
      benchmark::DoNotOptimize(list.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["np"] = np;
}

std::string bench_folder() {
  const auto dir = std::filesystem::temp_directory_path() / "kestran_particles_bench";
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

// Three materials: the GaAs mechanisms 21-24 and the non-parabolic 41-44.
void rate_world(int32_t ne) {
  reset_blocks();
  malles.nmat = 3;
  materials.nenergies = ne;
  contact.de_scatt = 0.001;
  contact.temperatura = 300;
  contact.dtscho = 1e-15;
  volum.carpeta_sortida = bench_folder();
  auto& d1 = definicionsdeldispositiu1;
  d1.mate.allocate(0, 3);
  for (int32_t n = 1; n <= 3; ++n) {
    volum.set_nom(100 + n, "BENCH" + std::to_string(n));
    mate_rec& m = d1.mate(n);
    m.eps_r = 12.9;
    m.doping = 1.6e5;
    for (int32_t k = 1; k <= 4; ++k) {
      m.slot_on(k) = 1;
      m.slot_code(k) = (n == 2 ? 40 : 20) + k;
      m.slot_coupling(k) = k == 1 ? 7.0 : 2e10;
      m.slot_energy(k) = 0.03536;
      m.slot_nvalleys(k) = 1;
      m.slot_nonparab(k) = 0.5;
      m.slot_density(k) = 5360;
      m.slot_sound(k) = 5240;
      m.slot_mass(k) = 0.067;
      m.slot_nimp(k) = 1e22;
      m.slot_epsinf(k) = 10.92;
      m.slot_epss(k) = 12.9;
    }
  }
  probabilitat.pr.allocate(1, 10, 1, 3, 1, ne);
  probabilitat.prt.allocate(1, 3, 1, ne);
  probabilitat.nms.allocate(1, 3, 1, 10);
}

void BM_RateTableBuild(benchmark::State& state) {
  const int32_t ne = static_cast<int32_t>(state.range(0));
  rate_world(ne);
  for (auto _ : state) prob_sct();
  state.counters["points"] = ne;
  state.counters["values"] = 3.0 * ne * 11;
}

// Reference: the same number of values written with printf into three files.
void BM_PrintfSameValues(benchmark::State& state) {
  const int32_t ne = static_cast<int32_t>(state.range(0));
  const std::string dir = bench_folder();
  for (auto _ : state) {
    for (int n = 1; n <= 3; ++n) {
      std::FILE* f = std::fopen((dir + "PRINTF" + std::to_string(n) + ".TXT").c_str(), "w");
      for (int32_t i = 1; i <= ne; ++i) {
        for (int k = 0; k < 11; ++k) std::fprintf(f, "%13.6E ", 1.234567e12 * (i + k));
        std::fputc('\n', f);
      }
      std::fclose(f);
    }
  }
  state.counters["values"] = 3.0 * ne * 11;
}

void BM_AngleTables(benchmark::State& state) {
  reset_blocks();
  volum.carpeta_sortida = bench_folder();
  particulesclasiques3.angle_grapheno.allocate(0, 2001, 1, 2);
  for (auto _ : state) {
    cal_angle_fonacu_grapheno();
    cal_angle_fonoptb_emision_grapheno();
  }
}

BENCHMARK(BM_BankCreateRemove)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_VectorPushPop)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_BankScanFloor)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_CompactListRebuild)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_RateTableBuild)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintfSameValues)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AngleTables)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestran

BENCHMARK_MAIN();
