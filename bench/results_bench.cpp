// The averaged map of the mesh, the largest result file (11 fields per node),
// written by writepotpromig on growing meshes. Beside it, in the same run,
// the same bytes written with plain fwrite calls of 1 MiB: the ratio is what
// the formatting costs over the bare write. Both report MB/s of file text.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAN_BENCH=ON -DKESTRAN_TESTS=OFF
//   cmake --build build/bench && build/bench/bench/kestran_results_bench
//
// The files go to a fresh folder under $TMPDIR (or /tmp), removed at the end.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "common/blocks/transport.hpp"
#include "results/result.hpp"

namespace kestran {
namespace {

namespace fs = std::filesystem;

const std::string& folder() {
  static const std::string dir = [] {
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/kestran_results_bench_XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl + "/";
  }();
  return dir;
}

// A mesh of n x n x n cells (nodes 0..n+1 per axis) with every array of the
// map filled with values of all magnitudes and signs.
void mesh(int32_t n) {
  reset_blocks();
  volum.carpeta_sortida = folder();
  varsimul_clasica2.etiqueta = "1000000";
  auto& vp = varpoisson;
  vp.nxmax = vp.nymax = vp.nzmax = n;
  auto& x1 = xarxa1;
  const int32_t m = n + 1;
  if (x1.volt.allocate(-1, 0, 0, m, 0, m, 0, m) != 0) std::abort();
  for (DArray3* a : {&x1.potencialpromigx, &x1.campexpromig, &x1.campezpromig, &x1.carregapromig, &x1.qffixamalla,
                     &power.potenciascatt, &power.powercinepromig})
    if (a->allocate(0, m, 0, m, 0, m) != 0) std::abort();
  if (power.scatt_counter.allocate(0, m, 0, m, 0, m) != 0) std::abort();
  for (int32_t i = 0; i <= m; ++i)
    for (int32_t j = 0; j <= m; ++j)
      for (int32_t k = 0; k <= m; ++k) {
        const double s = 1 + i * 0.37 + j * 0.011 + k * 1.3e-4;
        x1.volt(0, i, j, k) = 0.5 - s * 1e-2;
        x1.potencialpromigx(i, j, k) = s;
        x1.campexpromig(i, j, k) = -s * 1e7;
        x1.campezpromig(i, j, k) = s * 3e5;
        x1.qffixamalla(i, j, k) = s * 1.6e-19;
        x1.carregapromig(i, j, k) = s * 0.25;
        power.scatt_counter(i, j, k) = i + j + k;
        power.potenciascatt(i, j, k) = -s * 1e-3;
        power.powercinepromig(i, j, k) = s * 1e-20;
      }
  flags.flag_power = 1, flags.flag_particles = 1;
  varsimul_clasica.npassos_total = 1000;
  contact.dtscho = 1e-15;
}

std::string map_path() { return folder() + "XYZDISTRIBUTION1000000.TXT"; }

void BM_XyzDistribution(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  mesh(n);
  for (auto _ : state) {
    varsimul_clasica2.nmitja = 3;  // the write resets it
    writepotpromig();
  }
  const auto bytes = static_cast<int64_t>(fs::file_size(map_path()));
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["lines"] = static_cast<double>(int64_t(n + 2) * (n + 2) * (n + 2));
  state.counters["MB"] = bytes / 1e6;
}

// The same text, already in memory, written to a file of its own.
void BM_PlainFwrite(benchmark::State& state) {
  mesh(static_cast<int32_t>(state.range(0)));
  varsimul_clasica2.nmitja = 3;
  writepotpromig();
  std::vector<char> text;
  {
    std::ifstream in(map_path(), std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string out = folder() + "PLAIN.TXT";
  for (auto _ : state) {
    std::FILE* f = std::fopen(out.c_str(), "wb");
    for (std::size_t b = 0; b < text.size(); b += std::size_t(1) << 20)
      std::fwrite(text.data() + b, 1, std::min(text.size() - b, std::size_t(1) << 20), f);
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["MB"] = text.size() / 1e6;
}

// 10^3 to 10^6 nodes, each size timed right before its plain write.
BENCHMARK(BM_XyzDistribution)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFwrite)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XyzDistribution)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFwrite)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XyzDistribution)->Arg(98)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFwrite)->Arg(98)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestran

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kestran::reset_blocks();
  std::filesystem::remove_all(kestran::folder());
  return 0;
}
