// The simulation arrays with their bounds under the present sizes: the engine
// obtains them from this table, and the design check adds them up to say what
// a run will take before it starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/blocks.hpp"

namespace kestran {

// One array of the tables below with what the steps do to it.
struct Fila {
  int row = 0;
  const char* name = "";
  bool selected = false;
  std::size_t bytes = 0;  // what the array takes, SIZE_MAX when that overflows
  bool indexable = true;  // every bound fits the engine's 32-bit indices
  std::function<int32_t()> allocate;
  std::function<void()> release;
  std::function<bool()> allocated;
  std::function<std::vector<std::pair<long, long>>()> bounds;
};

template <class T, int R, bool F, class... B>
Fila fila(int row, const char* name, FArray<T, R, F>& a, bool selected, B... b) {
  static_assert(sizeof...(B) == 2 * R);
  Fila f;
  f.row = row;
  f.name = name;
  f.selected = selected;
  const int64_t bound[] = {static_cast<int64_t>(b)...};
  f.bytes = sizeof(T);
  for (int d = 0; d < R; ++d) {
    const int64_t lo = bound[2 * d], hi = bound[2 * d + 1];
    for (int64_t v : {lo, hi}) f.indexable = f.indexable && v >= INT32_MIN && v <= INT32_MAX;
    const std::size_t extent = hi >= lo ? static_cast<std::size_t>(hi - lo) + 1 : 0;
    if (__builtin_mul_overflow(f.bytes, extent, &f.bytes)) f.bytes = SIZE_MAX;
  }
  f.allocate = [&a, b...] { return a.allocate(static_cast<long>(b)...); };
  f.release = [&a] { a.deallocate(); };
  f.allocated = [&a] { return a.allocated(); };
  f.bounds = [&a] {
    std::vector<std::pair<long, long>> v;
    for (int d = 1; d <= R; ++d) v.emplace_back(a.lbound(d), a.ubound(d));
    return v;
  };
  return f;
}

// The allocation table, rows 1..93, with the bounds of the present sizes; with
// `sense_slots` the particle slots (and the per-electron potentials and
// wave slices that follow them) count as none.
std::vector<Fila> taula_simulacio(bool sense_slots = false);

// What a run of the present design will take, in bytes, of the arrays that
// grow with the particle slots (the bank and every per-slot array, the
// per-electron potentials and the exchange slices among them) and of the
// scattering-rate tables (every material, every energy point). SIZE_MAX when
// the count overflows.
struct MemoriaRun {
  std::size_t slots = 0;
  std::size_t taules = 0;
};
MemoriaRun memoria_run();

}  // namespace kestran
