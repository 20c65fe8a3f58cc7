/*
 * Tests the memory manager for the design arrays. SetUp resets the shared blocks, builds the
 * memory table and blanks the error message before each test, and TearDown releases what is left.
 * The tests check three things: the array bounds that gestor_memoria_global_inici derives from the
 * mesh counts, that gestor_memoria_global_final frees only the arrays marked in the table, and the
 * whole-step rounding in flooracuracy.
 */
#include "check/memoria.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"

namespace kestran {
namespace {

class DesignArrays : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_blocks();
    crea_taula_memoria();
    varsimul_error.missatge_error.blank();
  }
  void TearDown() override { gestor_memoria_global_final(); }
};

TEST_F(DesignArrays, MeshArraysTakeTheirBoundsAndMarkers) {
  malles.nx = 10;
  malles.ny = 4;
  malles.nz = 3;
  malles.nvol = 7;
  malles.nmat = 2;
  gestor_memoria_global_inici();
  EXPECT_EQ(malles.ntot, 360);
  const auto& m = definicionsdeldispositiu1.malla;
  // Each axis runs from 0 to n, so the mesh holds (10+1)(4+1)(3+1) = 220 nodes, the same count as
  // indmalla.
  EXPECT_EQ(m.size(), 11u * 5u * 4u);
  EXPECT_EQ(m.lbound(1), 0);
  EXPECT_EQ(m.ubound(3), 3);
  EXPECT_EQ(xarxa2.indmalla.size(), 220u);
  EXPECT_EQ(parameters.dx.size(), 11u);
  EXPECT_EQ(parameters.cx.size(), 12u);
  EXPECT_EQ(parameters.cz.ubound(), 4);
  EXPECT_EQ(definicionsdeldispositiu1.mate.ubound(), 2);
  EXPECT_EQ(varpoisson.indx.lbound(), 1);
  EXPECT_EQ(varpoisson.indx.ubound(), 360);
  EXPECT_EQ(xarxa2.prim_nod_cont.ubound(), 7);
  // Allocation sets a marker for each design array it creates. Marker 2001 belongs to no array
  // made here, so it stays 0.
  for (int marker = 4001; marker <= 4015; ++marker) EXPECT_EQ(varsimul_error.memory(marker), 1) << marker;
  EXPECT_EQ(varsimul_error.memory(2001), 0);
  // Cleared on creation, not left undefined.
  EXPECT_EQ(xarxa2.indxm(360), 0);
  EXPECT_TRUE(varsimul_error.missatge_error.is_blank());
}

TEST_F(DesignArrays, ReleaseFreesOnlyMarkedArraysAndTheTable) {
  ASSERT_EQ(definicionsdeldispositiu1.volum.allocate(1, 3), kAllocOk);
  varsimul_error.memory(kMarkVolum) = 1;
  // Allocated but not marked: not a design array of this check.
  ASSERT_EQ(parameters.dxp.allocate(0, 4), kAllocOk);
  gestor_memoria_global_final();
  EXPECT_FALSE(definicionsdeldispositiu1.volum.allocated());
  EXPECT_TRUE(parameters.dxp.allocated());
  EXPECT_FALSE(varsimul_error.memory.allocated());
  // The table is already freed by the call above, so this second call must find nothing to free
  // and must not fail.
  gestor_memoria_global_final();  // nothing left: harmless
}

// The result is the floor of valor / pas, but a quotient just below the next integer counts as
// that integer. For example, 0.99999 / 1 gives 1 while 0.99998 / 1 gives 0, and -2.5 / 1 floors to
// -3.
TEST_F(DesignArrays, WholeStepRounding) {
  const struct {
    double valor, pas;
    int32_t n;
  } cases[] = {
      {3.0e-12, 1.0e-15, 3000},  // valor / pas rounds up to exactly 3000 in double
      {1.0e-14, 1.0e-15, 10},
      {1.0e-12, 1.0e-15, 1000},
      {2.9999999e-15, 1.0e-15, 3},  // remainder within the tolerance of pas
      {0.3, 0.1, 3},                // quotient just below 3
      {2.5, 1.0, 2},
      {0.99999, 1.0, 1},
      {0.99998, 1.0, 0},
      {1.99998, 1.0, 1},
      {-2.5, 1.0, -3},
      {0.0, 1.0, 0},
      {7.0, 2.0, 3},
      {1.0e-9, 1.0e-15, 1000000},
  };
  for (const auto& c : cases) {
    int32_t n = -999;
    flooracuracy(c.valor, c.pas, n);
    EXPECT_EQ(n, c.n) << c.valor << " / " << c.pas;
  }
  EXPECT_TRUE(varsimul_error.missatge_error.is_blank());
}

// A quotient above 2e9, such as 3.0 / 1e-9 = 3e9 or a division by zero, reports 3031 and leaves n
// unchanged.
TEST_F(DesignArrays, WholeStepRoundingBeyondTheIntegerRange) {
  const struct {
    double valor, pas;
    const char *r1, *r2;  // the two reals as the message prints them
  } cases[] = {
      {3.0, 1.0e-9, "  3.0000000    ", " 9.99999972E-10"},
      {1.0, 0.0, "  1.0000000    ", "  0.0000000    "},  // pas = 0: infinite quotient
      {-3.0, 1.0e-9, " -3.0000000    ", " 9.99999972E-10"},
  };
  for (const auto& c : cases) {
    varsimul_error.missatge_error.blank();
    int32_t n = 17;
    flooracuracy(c.valor, c.pas, n);
    EXPECT_EQ(n, 17);
    std::string want = std::string(" KESTRAN ERROR [        3031 ] THE COMPUTATION OF THE INTEGER  ") + c.r1 +
                       "  /  " + c.r2 + "  IS GREATER THAN 2E9";
    EXPECT_EQ(varsimul_error.missatge_error.trimmed(), want);
  }
  // 0 / 0 has no quotient: no report, no steps.
  varsimul_error.missatge_error.blank();
  int32_t n = 17;
  // 0 / 0 is NaN, and it sets n to 0 without a report.
  flooracuracy(0.0, 0.0, n);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(varsimul_error.missatge_error.is_blank());
}

}  // namespace
}  // namespace kestran
