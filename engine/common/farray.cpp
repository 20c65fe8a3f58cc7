#include "common/farray.hpp"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

namespace {
std::optional<std::string>& proc_cgroup() {
  static std::optional<std::string> path;
  return path;
}

// The "key value" lines of a memory.stat file: the value of `key`.
std::optional<unsigned long long> stat_value(const std::string& path, const std::string& key) {
  std::ifstream f(path);
  std::string k;
  unsigned long long v = 0;
  while (f >> k >> v)
    if (k == key) return v;
  return std::nullopt;
}

// The process's group paths from /proc/self/cgroup ("id:controllers:path"):
// the unified hierarchy's "0::" line and the v1 line whose controllers
// include memory. A missing line leaves the hierarchy's root.
struct GroupPaths {
  std::string v2 = "/", v1 = "/";
};

GroupPaths own_groups() {
  GroupPaths g;
  std::ifstream f(proc_cgroup().value_or("/proc/self/cgroup"));
  std::string line;
  while (std::getline(f, line)) {
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string id = line.substr(0, a), controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
    if (path.empty() || path[0] != '/') continue;
    if (id == "0" && controllers.empty()) {
      g.v2 = path;
      continue;
    }
    std::size_t from = 0;
    while (from <= controllers.size()) {
      std::size_t to = controllers.find(',', from);
      if (to == std::string::npos) to = controllers.size();
      if (controllers.compare(from, to - from, "memory") == 0) g.v1 = path;
      from = to + 1;
    }
  }
  return g;
}

// `base` + `path` and each of its parents up to `base` itself.
std::vector<std::string> levels(const std::string& base, std::string path) {
  std::vector<std::string> out;
  while (!path.empty() && path.back() == '/') path.pop_back();
  for (;;) {
    out.push_back(base + path);
    const std::size_t cut = path.rfind('/');
    if (cut == std::string::npos) break;
    path.erase(cut);
  }
  return out;
}
}  // namespace

void set_proc_cgroup(std::optional<std::string> path) { proc_cgroup() = std::move(path); }

std::optional<std::size_t> container_memory_left(const std::string& root) {
  // A v1 group without a limit reports the largest page-aligned count; any
  // figure beyond 2^60 bytes is no limit.
  constexpr unsigned long long kNoLimit = 1ULL << 60;
  std::optional<std::size_t> least;
  // Page cache that is not in active use is given back under pressure, so
  // like the container tools' working set it does not count as used.
  auto take = [&](std::optional<unsigned long long> limit, std::optional<unsigned long long> used,
                  std::optional<unsigned long long> cache) {
    if (!limit || *limit >= kNoLimit) return;
    unsigned long long u = used.value_or(0);
    u -= std::min(u, cache.value_or(0));
    const std::size_t left = static_cast<std::size_t>(*limit > u ? *limit - u : 0);
    if (!least || left < *least) least = left;
  };
  // Each level may set its own limit and the tightest one binds; v2 writes
  // "max" at a level without one.
  const GroupPaths own = own_groups();
  for (const std::string& dir : levels(root, own.v2)) {
    const auto max = first_token(dir + "/memory.max");
    if (!max || *max == "max") continue;
    take(bytes_in(dir + "/memory.max"), bytes_in(dir + "/memory.current"), stat_value(dir + "/memory.stat", "inactive_file"));
  }
  for (const std::string& dir : levels(root + "/memory", own.v1))
    take(bytes_in(dir + "/memory.limit_in_bytes"), bytes_in(dir + "/memory.usage_in_bytes"),
         stat_value(dir + "/memory.stat", "total_inactive_file"));
  return least;
}

std::optional<std::size_t> address_space_left() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return std::nullopt;
  // The first figure of statm: the pages mapped now.
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  if (!(statm >> pages)) return std::nullopt;
  const unsigned long long used = pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
  const unsigned long long limit = lim.rlim_cur;
  return static_cast<std::size_t>(limit > used ? limit - used : 0);
}

bool memory_available_for(std::size_t bytes) {
  // Small requests are left to the allocator; reading /proc for each would cost more than it saves.
  constexpr std::size_t kLarge = std::size_t(64) << 20;
  if (bytes < kLarge) return true;
  if (memory_figure()) return bytes <= *memory_figure();
  // Beyond the address-space limit the request fails whatever the machine has free.
  if (const auto left = address_space_left(); left && bytes > *left) return false;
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
