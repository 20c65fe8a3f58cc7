#include "common/farray.hpp"

#include <sys/mman.h>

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

void* allocate_uninitialised(std::size_t bytes, bool huge) {
  constexpr std::size_t kHugePage = std::size_t(2) << 20;
  if (!huge || bytes < 2 * kHugePage) return std::malloc(bytes);
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  if (rounded < bytes) return nullptr;
  void* p = std::aligned_alloc(kHugePage, rounded);
#ifdef MADV_HUGEPAGE
  // Advice only: where huge pages are off the block is used as it is.
  if (p != nullptr) ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

void release_uninitialised(void* p) noexcept { std::free(p); }

void* allocate_zeroed(std::size_t n, std::size_t size) { return std::calloc(n, size); }

}  // namespace kestran::detail
