// Bounded arrays with per-dimension lower and upper bounds, as the engine's
// data model is written: -1, 0 or 1 based, inclusive upper bounds.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

namespace kestran {

// Allocation status reported to the allocation check: 0 obtained, 5014 not.
inline constexpr int32_t kAllocOk = 0;
inline constexpr int32_t kAllocFailed = 5014;

namespace detail {
[[noreturn]] void farray_index_error(int dim, long index, long lo, long hi);
// True when `bytes` can plausibly be obtained: compared with the memory the
// system reports as available, so a huge request fails cleanly with 5014
// instead of the process being killed later.
bool memory_available_for(std::size_t bytes);
// Test hook: a figure in bytes that memory_available_for uses in place of the
// system's; an empty value restores the system's figure.
void set_memory_available(std::optional<std::size_t> bytes);
// Bytes the process's address-space limit (RLIMIT_AS, ulimit -v) still
// leaves it beyond what it has mapped; empty without a limit.
std::optional<std::size_t> address_space_left();
// Address space a run takes beside its arrays: the work buffer BLAS maps on
// its first call (128 MiB) and a worker thread's stack. Short of it OpenBLAS
// retries its buffer forever instead of failing.
inline constexpr std::size_t kRunAddressSpace = std::size_t(136) << 20;
// Address space a run maps after its arrays are made, beside `arrays` bytes
// of them (work vectors, the result files' buffers): 16 MiB and a quarter of
// the arrays.
constexpr std::size_t run_work_space(std::size_t arrays) { return (std::size_t(16) << 20) + arrays / 4; }
// Bytes the process's control group may still take, from `root` (the cgroup
// file system): the least over its own group (from /proc/self/cgroup) and the
// parents up to `root` that set a limit, of v2 memory.max - memory.current or
// v1 memory/.../memory.limit_in_bytes - memory.usage_in_bytes, the inactive
// page cache of memory.stat counting as free; empty when no level sets a limit.
std::optional<std::size_t> container_memory_left(const std::string& root);
// Test hook: the cgroup file system that memory_available_for reads in place
// of /sys/fs/cgroup; an empty value restores it.
void set_cgroup_root(std::optional<std::string> root);
// Test hook: the file read in place of /proc/self/cgroup; empty restores it.
void set_proc_cgroup(std::optional<std::string> path);
// Storage that is not initialised: nothing is written here, so no page is
// touched twice. With `huge`, blocks of a few MiB and more are aligned to
// 2 MiB and offered to the kernel's transparent huge pages, since first
// touching 4 KiB pages one by one is slow on some machines; a huge page is
// cleared whole, so it suits only blocks that are written whole.
void* allocate_uninitialised(std::size_t bytes, bool huge);
void release_uninitialised(void* p) noexcept;
// n elements of `size` bytes, every byte zero; released with
// release_uninitialised. Null when the memory cannot be had.
void* allocate_zeroed(std::size_t n, std::size_t size);
// Whether a T whose bytes are all zero is a value-initialised T: plain values,
// and complex numbers of float or double (two zero reals).
template <class T>
inline constexpr bool zero_bits_are_zero = std::is_trivially_default_constructible_v<T> &&
                                           std::is_trivially_destructible_v<T>;
template <>
inline constexpr bool zero_bits_are_zero<std::complex<float>> = true;
template <>
inline constexpr bool zero_bits_are_zero<std::complex<double>> = true;
}  // namespace detail

// FirstFastest = true stores the first index contiguously (column order).
template <class T, int Rank, bool FirstFastest = true>
class FArray {
  static_assert(Rank >= 1 && Rank <= 6);

 public:
  using value_type = T;

  FArray() = default;
  FArray(const FArray& o) { *this = o; }
  FArray(FArray&&) noexcept = default;
  FArray& operator=(FArray&&) noexcept = default;
  FArray& operator=(const FArray& o) {
    if (this == &o) return *this;
    lo_ = o.lo_;
    hi_ = o.hi_;
    stride_ = o.stride_;
    origin_ = o.origin_;
    size_ = o.size_;
    data_.reset();
    if (o.data_) {
      data_ = Storage(new T[size_ ? size_ : 1](), Release{});
      for (std::size_t i = 0; i < size_; ++i) data_[i] = o.data_[i];
    }
    return *this;
  }

  // Allocates with bounds lo1, hi1, lo2, hi2, ... (an upper bound below its
  // lower bound gives an empty dimension). Any earlier contents are released.
  // Every element is value-initialised (zero). Returns kAllocOk or kAllocFailed.
  template <class... B>
  int32_t allocate(B... bounds) {
    return allocate_as(true, false, bounds...);
  }

  // As allocate, but the elements are left uninitialised: only for arrays
  // that the caller then writes whole before reading any element.
  template <class... B>
  int32_t allocate_for_overwrite(B... bounds) {
    return allocate_uninitialised_as(true, bounds...);
  }

  // As allocate_for_overwrite, for arrays of which the caller writes and
  // reads only a part (a triangle of a matrix): pages of the part never
  // written are never touched.
  template <class... B>
  int32_t allocate_for_partial_overwrite(B... bounds) {
    return allocate_uninitialised_as(false, bounds...);
  }

  void deallocate() {
    data_.reset();
    lo_ = {};
    hi_ = {};
    stride_ = {};
    origin_ = 0;
    size_ = 0;
  }

  bool allocated() const { return static_cast<bool>(data_); }
  long lbound(int dim = 1) const { return lo_[dim - 1]; }
  long ubound(int dim = 1) const { return hi_[dim - 1]; }
  long extent(int dim = 1) const { return hi_[dim - 1] >= lo_[dim - 1] ? hi_[dim - 1] - lo_[dim - 1] + 1 : 0; }
  std::size_t size() const { return size_; }
  // True when the array is allocated and every index lies within its bounds.
  template <class... I>
  bool contains(I... idx) const {
    static_assert(sizeof...(I) == Rank, "wrong number of indices");
    const long ix[] = {idx...};
    if (!data_) return false;
    for (int d = 0; d < Rank; ++d)
      if (ix[d] < lo_[d] || ix[d] > hi_[d]) return false;
    return true;
  }
  // Elements between neighbours along dimension dim, for loops that walk the
  // storage directly.
  long stride(int dim) const { return stride_[dim - 1]; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }

  void fill(const T& v) {
    for (std::size_t i = 0; i < size_; ++i) data_[i] = v;
  }

  template <class... I>
  T& operator()(I... idx) {
    return data_[offset(static_cast<long>(idx)...)];
  }
  template <class... I>
  const T& operator()(I... idx) const {
    return data_[offset(static_cast<long>(idx)...)];
  }

 private:
  // Frees storage the way it was obtained.
  struct Release {
    bool uninitialised = false;
    void operator()(T* p) const noexcept {
      if (uninitialised)
        detail::release_uninitialised(p);
      else
        delete[] p;
    }
  };
  using Storage = std::unique_ptr<T[], Release>;

  template <class... B>
  int32_t allocate_uninitialised_as(bool huge, B... bounds) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                  "only arrays of plain values may be left uninitialised");
    static_assert(alignof(T) <= alignof(std::max_align_t));
    return allocate_as(false, huge, bounds...);
  }

  template <class... B>
  int32_t allocate_as(bool zero, bool huge, B... bounds) {
    static_assert(sizeof...(B) == 2 * Rank, "allocate takes a lower and an upper bound per dimension");
    const long b[] = {static_cast<long>(bounds)...};
    deallocate();
    std::array<long, Rank> lo{}, hi{};
    std::size_t total = 1;
    bool overflow = false;
    for (int d = 0; d < Rank; ++d) {
      lo[d] = b[2 * d];
      hi[d] = b[2 * d + 1];
      long ext = hi[d] >= lo[d] ? hi[d] - lo[d] + 1 : 0;
      if (ext > 0 && total > SIZE_MAX / sizeof(T) / static_cast<std::size_t>(ext)) overflow = true;
      total *= static_cast<std::size_t>(ext);
    }
    if (overflow || !detail::memory_available_for(total * sizeof(T))) return kAllocFailed;
    if (zero) {
      if constexpr (detail::zero_bits_are_zero<T> && alignof(T) <= alignof(std::max_align_t)) {
        // These values are zero as all bits zero: a large block then comes
        // from the system already cleared, and a page of it costs nothing
        // until it is used.
        void* p = detail::allocate_zeroed(total ? total : 1, sizeof(T));
        if (p == nullptr) return kAllocFailed;
        data_ = Storage(static_cast<T*>(p), Release{true});
      } else {
        try {
          data_ = Storage(new T[total ? total : 1](), Release{});
        } catch (const std::bad_alloc&) {
          return kAllocFailed;
        }
      }
    } else {
      void* p = detail::allocate_uninitialised((total ? total : 1) * sizeof(T), huge);
      if (p == nullptr) return kAllocFailed;
      data_ = Storage(static_cast<T*>(p), Release{true});
    }
    lo_ = lo;
    hi_ = hi;
    size_ = total;
    long s = 1;
    for (int k = 0; k < Rank; ++k) {
      int d = FirstFastest ? k : Rank - 1 - k;
      stride_[d] = s;
      s *= hi[d] >= lo[d] ? hi[d] - lo[d] + 1 : 0;
    }
    origin_ = 0;
    for (int d = 0; d < Rank; ++d) origin_ += lo[d] * stride_[d];
    return kAllocOk;
  }

  template <class... I>
  std::size_t offset(I... idx) const {
    static_assert(sizeof...(I) == Rank, "wrong number of indices");
    const long ix[] = {idx...};
    // The sum of (ix - lo) * stride, taken as sum(ix * stride) - origin; the
    // contiguous dimension's stride is 1 and is not read.
    constexpr int unit = FirstFastest ? 0 : Rank - 1;
    long off = -origin_;
    for (int d = 0; d < Rank; ++d) {
#ifdef KESTRAN_BOUNDS_CHECK
      if (!data_ || ix[d] < lo_[d] || ix[d] > hi_[d]) detail::farray_index_error(d + 1, ix[d], lo_[d], hi_[d]);
#endif
      off += d == unit ? ix[d] : ix[d] * stride_[d];
    }
    return static_cast<std::size_t>(off);
  }

  Storage data_;
  std::array<long, Rank> lo_{}, hi_{}, stride_{};
  long origin_ = 0;  // sum of lo * stride: the offset of the first element's indices
  std::size_t size_ = 0;
};

// A small fixed array indexed 1..N (per-valley and per-slot fields of records).
template <class T, int N>
struct Fixed1 {
  T v[N] = {};
  T& operator()(long i) {
#ifdef KESTRAN_BOUNDS_CHECK
    if (i < 1 || i > N) detail::farray_index_error(1, i, 1, N);
#endif
    return v[i - 1];
  }
  const T& operator()(long i) const {
#ifdef KESTRAN_BOUNDS_CHECK
    if (i < 1 || i > N) detail::farray_index_error(1, i, 1, N);
#endif
    return v[i - 1];
  }
};

}  // namespace kestran
