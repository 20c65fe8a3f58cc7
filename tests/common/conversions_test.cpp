#include "common/conversions.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kestran {
namespace {

TEST(Conversions, FloorTruncSwitchAndInvertedConf) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double v;
    int32_t floor, trunc, sw;
  } cases[] = {
      {1.0, 1, 1, 1},       {1.9, 1, 1, 1},     {2.0, 2, 2, 0},       {0.999, 0, 0, 0},
      {-1.5, -2, -1, 0},    {7.9, 7, 7, 0},     {1e12, INT32_MAX, INT32_MAX, 0},
      {-1e12, INT32_MIN, INT32_MIN, 0},         {nan, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(floor_i32(c.v), c.floor) << c.v;
    EXPECT_EQ(trunc_i32(c.v), c.trunc) << c.v;
    EXPECT_EQ(switch_i32(c.v), c.sw) << c.v;
  }
  int32_t conf = 5;
  conf_inverted(1.0, conf);
  EXPECT_EQ(conf, 0);
  conf_inverted(0.0, conf);
  EXPECT_EQ(conf, 1);
  conf_inverted(2.0, conf);
  EXPECT_EQ(conf, 1);  // unchanged
  conf_inverted(-0.5, conf);
  EXPECT_EQ(conf, 1);  // floor -1: unchanged
}

}  // namespace
}  // namespace kestran
