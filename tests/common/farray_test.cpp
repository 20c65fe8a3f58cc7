#include "common/farray.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "common/records.hpp"

namespace kestran {
namespace {

TEST(FArray, LowerBoundsAndZeroFill) {
  FArray<double, 3> a;
  EXPECT_FALSE(a.allocated());
  ASSERT_EQ(a.allocate(-1, 2, 0, 1, 1, 3), kAllocOk);
  EXPECT_TRUE(a.allocated());
  EXPECT_EQ(a.size(), 4u * 2u * 3u);
  EXPECT_EQ(a.lbound(1), -1);
  EXPECT_EQ(a.ubound(3), 3);
  for (long k = 1; k <= 3; ++k)
    for (long j = 0; j <= 1; ++j)
      for (long i = -1; i <= 2; ++i) EXPECT_EQ(a(i, j, k), 0.0);
  a(-1, 0, 1) = 1.0;
  a(0, 0, 1) = 2.0;
  a(-1, 1, 1) = 3.0;
  // First index fastest.
  EXPECT_EQ(a.data()[0], 1.0);
  EXPECT_EQ(a.data()[1], 2.0);
  EXPECT_EQ(a.data()[4], 3.0);
}

// contains: every index within its own dimension's bounds, and only once allocated.
TEST(FArray, ContainsTestsEachIndexAgainstItsOwnBounds) {
  FArray<double, 3> a;
  EXPECT_FALSE(a.contains(0, 0, 1));
  ASSERT_EQ(a.allocate(-1, 2, 0, 1, 1, 3), kAllocOk);
  const struct {
    long i, j, k;
    bool in;
  } cases[] = {{-1, 0, 1, true}, {2, 1, 3, true},   {-2, 0, 1, false}, {3, 0, 1, false},
               {0, -1, 1, false}, {0, 2, 1, false}, {0, 0, 0, false},  {0, 0, 4, false}};
  for (const auto& c : cases) EXPECT_EQ(a.contains(c.i, c.j, c.k), c.in) << c.i << " " << c.j << " " << c.k;
  a.deallocate();
  EXPECT_FALSE(a.contains(0, 0, 1));
}

TEST(FArray, LastIndexFastestOrder) {
  FArray<int, 2, false> a;
  ASSERT_EQ(a.allocate(-1, 1, 0, 2), kAllocOk);
  a(-1, 1) = 7;
  a(0, 0) = 9;
  EXPECT_EQ(a.data()[1], 7);
  EXPECT_EQ(a.data()[3], 9);
}

TEST(FArray, EmptyDimensionAndReallocation) {
  FArray<int32_t, 1> a;
  ASSERT_EQ(a.allocate(1, 0), kAllocOk);  // upper bound below lower: empty
  EXPECT_TRUE(a.allocated());
  EXPECT_EQ(a.size(), 0u);
  ASSERT_EQ(a.allocate(0, 9), kAllocOk);
  a(9) = 5;
  ASSERT_EQ(a.allocate(0, 9), kAllocOk);  // fresh contents
  EXPECT_EQ(a(9), 0);
  a.deallocate();
  EXPECT_FALSE(a.allocated());
}

TEST(FArray, ImpossibleSizeReportsAllocationFailure) {
  FArray<double, 3> a;
  EXPECT_EQ(a.allocate(0, 2000000000L, 0, 2000000000L, 0, 2000000000L), kAllocFailed);  // overflows size_t
  EXPECT_FALSE(a.allocated());
  FArray<double, 1> b;
  EXPECT_EQ(b.allocate(1L, 1L << 50), kAllocFailed);  // 8 PiB: more than any machine has
  EXPECT_FALSE(b.allocated());
}

// Uninitialised storage, small and huge-page sized, keeps the bounds and the
// order, and a later allocate of the same array zero-fills again (the two
// kinds of storage are released each their own way, which ASan checks).
TEST(FArray, AllocationForOverwrite) {
  for (const long n : {3L, 1500L}) {  // 36 bytes and 9 MB of floats
    SCOPED_TRACE(n);
    FArray<float, 2, false> a;
    ASSERT_EQ(a.allocate_for_overwrite(1, n, 1, n), kAllocOk);
    EXPECT_TRUE(a.allocated());
    EXPECT_EQ(a.size(), std::size_t(n * n));
    EXPECT_EQ(a.lbound(2), 1);
    EXPECT_EQ(a.ubound(1), n);
    for (long i = 1; i <= n; ++i)
      for (long j = 1; j <= n; ++j) a(i, j) = float(i * 10 + j);
    EXPECT_EQ(a.data()[1], 12.0f);  // last index fastest
    EXPECT_EQ(a(n, n), float(n * 11));
    const FArray<float, 2, false> copy = a;
    EXPECT_EQ(copy(n, 1), float(n * 10 + 1));
    ASSERT_EQ(a.allocate(1, n, 1, n), kAllocOk);
    EXPECT_EQ(a(n, n), 0.0f);
    ASSERT_EQ(a.allocate_for_overwrite(0, 1, 0, 1), kAllocOk);
    a.deallocate();
    EXPECT_FALSE(a.allocated());
  }
  // Storage for a part of which is written: only that part is read back.
  FArray<double, 1> part;
  ASSERT_EQ(part.allocate_for_partial_overwrite(0L, (1L << 21) - 1), kAllocOk);  // 16 MiB
  part(0) = 1.5;
  part((1L << 21) - 1) = 2.5;
  EXPECT_EQ(part(0) + part((1L << 21) - 1), 4.0);
  ASSERT_EQ(part.allocate(0, 3), kAllocOk);
  EXPECT_EQ(part(3), 0.0);
  FArray<double, 1> huge;
  EXPECT_EQ(huge.allocate_for_overwrite(1L, 1L << 50), kAllocFailed);
  EXPECT_FALSE(huge.allocated());
  EXPECT_EQ(huge.allocate_for_partial_overwrite(1L, 1L << 50), kAllocFailed);
}

// Pages of [p, p + bytes) the process holds in memory.
std::size_t resident_pages(const void* p, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(p) / page * page;
  const std::size_t n = (reinterpret_cast<std::uintptr_t>(p) + bytes - first + page - 1) / page;
  std::vector<unsigned char> in(n);
  if (mincore(reinterpret_cast<void*>(first), n * page, in.data()) != 0) return n;
  std::size_t held = 0;
  for (unsigned char c : in) held += c & 1;
  return held;
}

// A large zero-filled array of values whose zero is all bits zero comes
// cleared from the system: its pages are not touched until they are used
// (clearing them one by one is a large share of a run's time).
template <class T>
void LargeZeroedArrayIsNotTouched() {
  constexpr long n = (64L << 20) / long(sizeof(T));  // 64 MiB
  FArray<T, 1> a;
  ASSERT_EQ(a.allocate(1L, n), kAllocOk);
  const std::size_t pages = (64U << 20) / std::size_t(sysconf(_SC_PAGESIZE));
  EXPECT_LT(resident_pages(a.data(), n * sizeof(T)), pages / 8);
  for (long i = 1; i <= n; i += 4099) EXPECT_EQ(a(i), T{}) << i;
  EXPECT_EQ(a(n), T{});
  a(n) = T{1};
  EXPECT_EQ(a(n), T{1});
  a.deallocate();  // given back the way it was obtained
}

TEST(FArray, LargeZeroedArrayIsNotTouched) {
  LargeZeroedArrayIsNotTouched<double>();
  LargeZeroedArrayIsNotTouched<std::complex<float>>();
  LargeZeroedArrayIsNotTouched<std::complex<double>>();
}

// The particle bank comes cleared from the system too, which is right only
// while every member of a particle record starts at zero (padding aside: the
// bytes a record's construction leaves as they were).
TEST(FArray, ParticleBankIsZeroedRecordsAndNotTouched) {
  alignas(particula) unsigned char ones[sizeof(particula)], zeros[sizeof(particula)];
  std::memset(ones, 0xFF, sizeof ones);
  std::memset(zeros, 0, sizeof zeros);
  new (ones) particula;
  new (zeros) particula;
  for (std::size_t i = 0; i < sizeof(particula); ++i)
    if (ones[i] == zeros[i]) {
      EXPECT_EQ(ones[i], 0) << "byte " << i;
    }

  constexpr long n = (64L << 20) / long(sizeof(particula));
  FArray<particula, 1> bank;
  ASSERT_EQ(bank.allocate(1L, n), kAllocOk);
  const std::size_t pages = (64U << 20) / std::size_t(sysconf(_SC_PAGESIZE));
  EXPECT_LT(resident_pages(bank.data(), std::size_t(n) * sizeof(particula)), pages / 8);
  EXPECT_EQ(bank(n / 2).estat, 0);
  EXPECT_EQ(bank(n).temps_final, 0.0);
}

// An array allocated again with other lower bounds, or assigned from one
// with other bounds, maps its indices by the new bounds.
TEST(FArray, NewBoundsMapIndicesAfresh) {
  FArray<int, 2> a;
  ASSERT_EQ(a.allocate(-2, 1, 3, 4), kAllocOk);
  ASSERT_EQ(a.allocate(5, 6, -1, 0), kAllocOk);
  a(5, -1) = 1;
  a(6, -1) = 2;
  a(5, 0) = 3;
  EXPECT_EQ(a.data()[0], 1);
  EXPECT_EQ(a.data()[1], 2);
  EXPECT_EQ(a.data()[2], 3);
  FArray<int, 2> c;
  ASSERT_EQ(c.allocate(0, 9, 0, 9), kAllocOk);
  c = a;
  EXPECT_EQ(c(6, -1), 2);
  EXPECT_EQ(c(5, 0), 3);

  FArray<int, 3, false> b;
  ASSERT_EQ(b.allocate(0, 1, 0, 1, 0, 1), kAllocOk);
  ASSERT_EQ(b.allocate(-3, -2, 2, 3, -1, 0), kAllocOk);
  b(-3, 2, 0) = 4;
  b(-3, 3, -1) = 5;
  b(-2, 2, -1) = 6;
  EXPECT_EQ(b.data()[1], 4);  // last index fastest
  EXPECT_EQ(b.data()[2], 5);
  EXPECT_EQ(b.data()[4], 6);
}

TEST(FArray, CopyIsDeep) {
  FArray<int, 1> a;
  ASSERT_EQ(a.allocate(1, 3), kAllocOk);
  a(2) = 4;
  FArray<int, 1> b = a;
  b(2) = 5;
  EXPECT_EQ(a(2), 4);
  EXPECT_EQ(b(2), 5);
  EXPECT_EQ(b.lbound(), 1);
}

// A container's memory limit caps what the arrays may take, whatever the host
// reports as available. The cgroup files are fakes in a temporary folder.
class ContainerMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("kestran_cgroup_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "memory");
    detail::set_cgroup_root(root_.string());
  }
  void TearDown() override {
    detail::set_cgroup_root(std::nullopt);
    detail::set_proc_cgroup(std::nullopt);
    std::filesystem::remove_all(root_);
  }
  void put(const std::string& name, const std::string& text) { std::ofstream(root_ / name) << text << "\n"; }
  std::filesystem::path root_;
};

constexpr std::size_t MiB = std::size_t{1} << 20;

TEST_F(ContainerMemory, Version2LimitLessItsUse) {
  put("memory.max", std::to_string(1024 * MiB));
  put("memory.current", std::to_string(400 * MiB));
  EXPECT_EQ(detail::container_memory_left(root_.string()), 624 * MiB);
  EXPECT_FALSE(detail::memory_available_for(700 * MiB));
  // A grid array past the limit is refused before any byte of it is obtained.
  FArray<double, 2> a;
  EXPECT_EQ(a.allocate(1, 10000, 1, 10000), kAllocFailed);  // 763 MiB
  EXPECT_FALSE(a.allocated());
}

TEST_F(ContainerMemory, Version1LimitLessItsUse) {
  put("memory/memory.limit_in_bytes", std::to_string(512 * MiB));
  put("memory/memory.usage_in_bytes", std::to_string(100 * MiB));
  EXPECT_EQ(detail::container_memory_left(root_.string()), 412 * MiB);
  EXPECT_FALSE(detail::memory_available_for(500 * MiB));
}

TEST_F(ContainerMemory, GroupUsingMoreThanItsLimitHasNothingLeft) {
  put("memory.max", std::to_string(256 * MiB));
  put("memory.current", std::to_string(300 * MiB));
  EXPECT_EQ(detail::container_memory_left(root_.string()), std::size_t{0});
}

TEST_F(ContainerMemory, GroupsWithoutALimitLeaveTheHostsFigure) {
  // v2 "max", v1's largest page-aligned count, and no files at all.
  put("memory.max", "max");
  EXPECT_EQ(detail::container_memory_left(root_.string()), std::nullopt);
  std::filesystem::remove(root_ / "memory.max");
  put("memory/memory.limit_in_bytes", "9223372036854771712");
  EXPECT_EQ(detail::container_memory_left(root_.string()), std::nullopt);
  std::filesystem::remove_all(root_ / "memory");
  EXPECT_EQ(detail::container_memory_left(root_.string()), std::nullopt);
}

// The limit sits on the process's own group (or a parent), not on the root,
// and the reclaimable page cache in memory.stat is not counted as used.
TEST_F(ContainerMemory, OwnGroupAndParentsLessTheirInactiveCache) {
  auto group = [&](const std::string& dir, std::size_t max, std::size_t current, const std::string& stat) {
    std::filesystem::create_directories(root_ / dir);
    put(dir + "/memory.max", max == 0 ? "max" : std::to_string(max));
    put(dir + "/memory.current", std::to_string(current));
    put(dir + "/memory.stat", stat);
  };
  const std::filesystem::path proc = root_ / "proc_self_cgroup";
  detail::set_proc_cgroup(proc.string());
  std::ofstream(proc) << "1:cpu:/\n4:memory,cpuacct:/\n0::/pods/run\n";
  group("pods", 0, 950 * MiB, "anon 10\n");
  group("pods/run", 1024 * MiB, 900 * MiB, "anon 400\ninactive_file " + std::to_string(500 * MiB) + "\nactive_file 7\n");
  EXPECT_EQ(detail::container_memory_left(root_.string()), 624 * MiB);
  EXPECT_TRUE(detail::memory_available_for(600 * MiB));
  // A parent with less room binds.
  group("pods", 1000 * MiB, 950 * MiB, "inactive_file " + std::to_string(10 * MiB) + "\n");
  EXPECT_EQ(detail::container_memory_left(root_.string()), 60 * MiB);

  // v1: the group of the memory controller, its cache as total_inactive_file.
  std::filesystem::remove_all(root_ / "pods");
  std::ofstream(proc) << "5:devices:/a\n4:cpuacct,memory:/job/7\n0::/\n";
  std::filesystem::create_directories(root_ / "memory/job/7");
  put("memory/job/7/memory.limit_in_bytes", std::to_string(512 * MiB));
  put("memory/job/7/memory.usage_in_bytes", std::to_string(500 * MiB));
  put("memory/job/7/memory.stat", "inactive_file 1\ntotal_inactive_file " + std::to_string(300 * MiB) + "\n");
  EXPECT_EQ(detail::container_memory_left(root_.string()), 312 * MiB);
}

#ifdef KESTRAN_BOUNDS_CHECK
TEST(FArrayDeathTest, IndexOutsideBoundsStops) {
  FArray<int, 2> a;
  ASSERT_EQ(a.allocate(0, 3, 1, 2), kAllocOk);
  EXPECT_DEATH(a(4, 1), "index out of bounds: dimension 1, index 4, bounds 0..3");
  EXPECT_DEATH(a(0, 0), "dimension 2, index 0, bounds 1..2");
  FArray<int, 1> none;
  EXPECT_DEATH(none(0), "out of bounds");
}
#endif

TEST(Blocks, ResetReturnsEveryBlockToZero) {
  malles.nx = 5;
  volum.flag_eco = 1;
  volum.set_nom(3, "GATE");
  volum.carpeta_sortida = "/tmp/";
  ASSERT_EQ(definicionsdeldispositiu1.volum.allocate(1, 3), kAllocOk);
  varsimul_error.missatge_error.blank();
  reset_blocks();
  EXPECT_EQ(malles.nx, 0);
  EXPECT_EQ(volum.flag_eco, 0);
  EXPECT_EQ(volum.nom(3), std::string(20, '\0'));
  EXPECT_TRUE(volum.carpeta_sortida.empty());
  EXPECT_FALSE(definicionsdeldispositiu1.volum.allocated());
  EXPECT_EQ(varsimul_error.missatge_error.view(), std::string(299, '\0'));
}

TEST(Blocks, NameEntriesOutsideTheTableAreBlank) {
  reset_blocks();
  volum.set_nom(200, "LAST");
  EXPECT_EQ(volum.nom(200), "LAST                ");
  EXPECT_EQ(volum.nom(0), std::string(20, ' '));
  EXPECT_EQ(volum.nom(201), std::string(20, ' '));
  volum.set_nom(-3, "X");  // ignored, no write outside the table
}

}  // namespace
}  // namespace kestran
