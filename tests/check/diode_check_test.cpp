#include <gtest/gtest.h>

#include "check/comprova.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "fixtures/diode_gaas.hpp"

namespace kestran {
namespace {

// The whole check on the shared diode, as the design program runs it: silent,
// clean, and every design array released at the end.
TEST(DiodeCheck, PassesInTheDesignProgram) {
  reset_blocks();
  test::Design d = test::diode_gaas();
  EXPECT_EQ(d.check(kModeDesign), test::result_of(test::kOk));
  EXPECT_FALSE(varsimul_error.memory.allocated());
  EXPECT_FALSE(definicionsdeldispositiu1.volum.allocated());
}

}  // namespace
}  // namespace kestran
