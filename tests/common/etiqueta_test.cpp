// The run tag that names the result files of a sweep step and repetition.
#include "common/etiqueta.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace kestran {
namespace {

TEST(Etiqueta, SevenDigitsOrTheWholeNumber) {
  struct Case {
    int32_t icanvi, irepeticio;
    const char* tag;
  } cases[] = {
      {0, 0, "1000000"},
      {3, 2, "1030002"},
      {0, 9999, "1009999"},  // the last repetition the design check lets through
      {1, 0, "1010000"},
      {899, 9999, "9999999"},
      {900, 0, "10000000"},  // needs eight digits: written whole, not as asterisks
      {999, 9999, "10999999"},
      {-1, 0, " 990000"},
  };
  for (const auto& c : cases) EXPECT_EQ(etiqueta_de(c.icanvi, c.irepeticio), c.tag) << c.icanvi << " " << c.irepeticio;
}

TEST(Etiqueta, EveryRunOfTheCheckedRangeHasItsOwnTag) {
  // The design check allows repetitions 0..9999; sweep steps start at 0. The
  // steps around the switch to eight digits are included.
  std::set<std::string> tags;
  std::size_t runs = 0;
  for (const int32_t icanvi : {0, 1, 2, 898, 899, 900, 901})
    for (int32_t irepeticio = 0; irepeticio <= 9999; ++irepeticio, ++runs) tags.insert(etiqueta_de(icanvi, irepeticio));
  EXPECT_EQ(tags.size(), runs);
}

}  // namespace
}  // namespace kestran
