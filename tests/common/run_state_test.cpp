// The reset path of the run state kept beside the blocks.
#include "common/run_state.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/blocks.hpp"

namespace kestran {
namespace {

std::string calls;
void first() { calls += "1"; }
void second() { calls += "2"; }

// Each registered function runs at every reset, once, in the order registered.
TEST(RunState, RegisteredFunctionsRunAtEveryResetInTheirOrder) {
  on_reset_blocks(&first);
  on_reset_blocks(&second);
  calls.clear();
  reset_blocks();
  EXPECT_EQ(calls, "12");
  reset_blocks();
  EXPECT_EQ(calls, "1212");
}

}  // namespace
}  // namespace kestran
