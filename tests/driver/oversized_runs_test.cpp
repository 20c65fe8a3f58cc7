// Projects that pass the design check but ask for simulation arrays beyond
// what the machine (or a 32-bit index) can hold: the run set-up refuses them
// with the allocation error before it makes any array.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/farray.hpp"
#include "driver/gestor_memoria_cos.hpp"
#include "reader_fixture.hpp"

namespace kestran {
namespace {

class OversizedRuns : public test::ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    // A fixed figure, so that the outcome does not depend on the machine.
    detail::set_memory_available(std::size_t{8} << 30);
  }
  void TearDown() override {
    detail::set_memory_available(std::nullopt);
    gestor_memoria_global_final_cos();
    ReaderTest::TearDown();
  }
};

TEST_F(OversizedRuns, StopWithTheAllocationErrorBeforeAnyArrayIsMade) {
  struct Case {
    const char* example;
    const char* name;   // property changed; empty: the example as shipped
    const char* value;
    bool stops;
  } cases[] = {
      {"diode_gaas.txt", "", "", false},
      {"barrier_schrodinger.txt", "", "", false},
      // The most slots the design check lets through, on a machine of 1 GB.
      // (The superposition's counts, the k bins, the injection lists' slots,
      // the particle slots and the table points are held to their ranges by
      // the design check itself.)
      {"diode_gaas.txt", "particle_slots", "10000000", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.example) + " " + c.name + " " + c.value);
    gestor_memoria_global_final_cos();
    reset_blocks();
    const std::string project = test::example_with(c.example, c.name, c.value);
    ASSERT_FALSE(project.empty());
    test::ReaderRun r = read_project(project);
    ASSERT_FALSE(r.stop) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    ASSERT_NE(r.out.find(" [OK] SIMULATION DESIGN FREE FROM ERRORS"), std::string::npos);

    if (c.stops) detail::set_memory_available(std::size_t{1} << 30);
    std::optional<int> status;
    ::testing::internal::CaptureStdout();
    try {
      gestor_memoria_global_inici_cos();
    } catch (const EngineStop& s) {
      status = s.status;
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (!c.stops) {
      EXPECT_FALSE(status) << out;
      continue;
    }
    EXPECT_EQ(status, kExitError);
    EXPECT_EQ(volum.estat_alloc, kAllocFailed);
    EXPECT_NE(out.find("KESTRAN ERROR [       12001 ] ALLOCATE ERROR. NOT ENOUGH MEMORY"), std::string::npos) << out;
    for (const auto& a : arrays_simulacio()) EXPECT_FALSE(a.allocated) << a.name;
  }
}

}  // namespace
}  // namespace kestran
