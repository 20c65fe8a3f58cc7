// The list of active particles: spin +1 slots first, each group in slot order.
#include "transport/particle_bank.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "common/blocks.hpp"

namespace kestran {
namespace {

// A bank of `np` slots with the given (estat, spin) per slot 1..np, listed.
std::vector<int32_t> list_of(const std::vector<std::pair<int32_t, int32_t>>& slots) {
  reset_blocks();
  const int32_t np = static_cast<int32_t>(slots.size());
  malles.nmax_particules = np;
  auto& pb = definicionsdeldispositiu2.pb;
  EXPECT_EQ(pb.allocate(0, np), 0);
  EXPECT_EQ(antisimetria.llista_par.allocate(1, np), 0);
  for (int32_t s = 1; s <= np; ++s) {
    pb(s).estat = slots[static_cast<std::size_t>(s - 1)].first;
    pb(s).spin = slots[static_cast<std::size_t>(s - 1)].second;
  }
  pb(0).estat = 1;  // slot 0 is never listed
  pb(0).spin = 1;
  antisimetria.nactives = 99;
  creacio_llista_par();
  std::vector<int32_t> l;
  for (int32_t m = 1; m <= antisimetria.nactives; ++m) l.push_back(antisimetria.llista_par(m));
  return l;
}

TEST(ParticleList, SpinPlusOneFirstThenMinusOne) {
  // Active 1 (-1), 2 (+1), 4 (+1), 5 (-1); slot 3 free, slot 6 free.
  EXPECT_EQ(list_of({{1, -1}, {1, 1}, {-4, 1}, {1, 1}, {1, -1}, {-1, 1}}), (std::vector<int32_t>{2, 4, 1, 5}));
  EXPECT_EQ(antisimetria.nactives, 4);
  EXPECT_EQ(antisimetria.nactives_spin1, 2);
}

TEST(ParticleList, EdgeCases) {
  // Only spin -1 particles.
  EXPECT_EQ(list_of({{1, -1}, {-3, 1}, {1, -1}}), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(antisimetria.nactives_spin1, 0);
  // A freshly chained bank: nothing listed.
  EXPECT_TRUE(list_of({{-2, 0}, {-3, 0}, {-1, 0}}).empty());
  EXPECT_EQ(antisimetria.nactives, 0);
  EXPECT_EQ(antisimetria.nactives_spin1, 0);
  // An active slot whose spin is neither +1 nor -1 is not listed.
  EXPECT_EQ(list_of({{1, 0}, {1, 1}, {1, 2}}), (std::vector<int32_t>{2}));
  EXPECT_EQ(antisimetria.nactives_spin1, 1);
  reset_blocks();
}

}  // namespace
}  // namespace kestran
