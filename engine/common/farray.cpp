#include "common/farray.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace kestran::detail {

void farray_index_error(int dim, long index, long lo, long hi) {
  std::fprintf(stderr, "array index out of bounds: dimension %d, index %ld, bounds %ld..%ld\n", dim, index, lo, hi);
  std::fflush(stderr);
  std::abort();
}

namespace {
std::optional<std::size_t>& memory_figure() {
  static std::optional<std::size_t> bytes;
  return bytes;
}
}  // namespace

void set_memory_available(std::optional<std::size_t> bytes) { memory_figure() = bytes; }

bool memory_available_for(std::size_t bytes) {
  // Small requests are left to the allocator; reading /proc for each would cost more than it saves.
  constexpr std::size_t kLarge = std::size_t(64) << 20;
  if (bytes < kLarge) return true;
  if (memory_figure()) return bytes <= *memory_figure();
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  unsigned long long kb = 0;
  std::string unit;
  unsigned long long avail = 0, swap = 0;
  bool seen = false;
  while (meminfo >> key >> kb) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") {
      avail = kb;
      seen = true;
    } else if (key == "SwapFree:") {
      swap = kb;
    }
  }
  if (!seen) return true;  // no figure to compare with: let the allocator decide
  return bytes / 1024 <= avail + swap;
}

}  // namespace kestran::detail
