#include "common/farray.hpp"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <utility>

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

namespace {
std::optional<std::string>& cgroup_root() {
  static std::optional<std::string> root;
  return root;
}

// The first token of a one-line cgroup file: a byte count, or "max".
std::optional<std::string> first_token(const std::string& path) {
  std::ifstream f(path);
  std::string t;
  if (!(f >> t)) return std::nullopt;
  return t;
}

std::optional<unsigned long long> bytes_in(const std::string& path) {
  const auto t = first_token(path);
  if (!t || t->empty() || t->find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  try {
    return std::stoull(*t);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
}  // namespace

void set_cgroup_root(std::optional<std::string> root) { cgroup_root() = std::move(root); }

std::optional<std::size_t> container_memory_left(const std::string& root) {
  // A v1 group without a limit reports the largest page-aligned count; any
  // figure beyond 2^60 bytes is no limit.
  constexpr unsigned long long kNoLimit = 1ULL << 60;
  auto left = [](std::optional<unsigned long long> limit,
                 std::optional<unsigned long long> used) -> std::optional<std::size_t> {
    if (!limit || *limit >= kNoLimit) return std::nullopt;
    const unsigned long long u = used.value_or(0);
    return static_cast<std::size_t>(*limit > u ? *limit - u : 0);
  };
  // v2 writes "max" when the group sets no limit.
  if (auto max = first_token(root + "/memory.max")) {
    if (*max == "max") return std::nullopt;
    return left(bytes_in(root + "/memory.max"), bytes_in(root + "/memory.current"));
  }
  return left(bytes_in(root + "/memory/memory.limit_in_bytes"), bytes_in(root + "/memory/memory.usage_in_bytes"));
}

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
  // A container's limit stops the process long before the host's memory runs out.
  const std::optional<std::size_t> group = container_memory_left(cgroup_root().value_or("/sys/fs/cgroup"));
  if (group && bytes > *group) return false;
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
