// The particle bank: the free chain, the take and release operations and the
// list of active particles (spin +1 slots first, each group in slot order).
#include "transport/particle_bank.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"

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
  // Every slot active with spin -1: the group fills the whole list in slot order.
  EXPECT_EQ(list_of({{1, -1}, {1, -1}, {1, -1}, {1, -1}}), (std::vector<int32_t>{1, 2, 3, 4}));
  // A freshly chained bank: nothing listed.
  EXPECT_TRUE(list_of({{-2, 0}, {-3, 0}, {-1, 0}}).empty());
  EXPECT_EQ(antisimetria.nactives, 0);
  EXPECT_EQ(antisimetria.nactives_spin1, 0);
  // An active slot whose spin is neither +1 nor -1 is not listed.
  EXPECT_EQ(list_of({{1, 0}, {1, 1}, {1, 2}}), (std::vector<int32_t>{2}));
  EXPECT_EQ(antisimetria.nactives_spin1, 1);
  reset_blocks();
}

// A bank of np slots, chained by reiniciar_banc.
void bank(int32_t np) {
  reset_blocks();
  malles.nmax_particules = np;
  ASSERT_EQ(definicionsdeldispositiu2.pb.allocate(0, np), 0);
  ASSERT_EQ(antisimetria.llista_par.allocate(1, np), 0);
  definicionsdeldispositiu2.pb(0).estat = 77;  // slot 0 is never touched
  reiniciar_banc();
  creacio_llista_par();
}

std::vector<int32_t> estats() {
  std::vector<int32_t> v;
  for (int32_t s = 1; s <= malles.nmax_particules; ++s) v.push_back(definicionsdeldispositiu2.pb(s).estat);
  return v;
}

// Each row runs a script on a fresh bank: "t" takes a slot (the expected slot
// follows, 0 = refused), "f" frees one; then the estat of every slot, the head
// and the tail of the chain are compared.
TEST(ParticleBank, ScriptedTakesAndReleases) {
  struct Op {
    char what;
    int32_t slot;
  };
  struct Case {
    std::string what;
    int32_t np;
    std::vector<Op> ops;
    std::vector<int32_t> estat;
    int32_t head, tail;
  } cases[] = {
      {"np = 5 after the reset", 5, {}, {-2, -3, -4, -5, -1}, 1, 5},
      // A freed slot goes back to the head of the chain and is taken next.
      {"np = 6: three takes, free 2", 6, {{'t', 1}, {'t', 2}, {'t', 3}, {'f', 2}}, {1, -4, 1, -5, -6, -1}, 2, 6},
      {"np = 6: then three takes fill the bank to np - 1",
       6,
       {{'t', 1}, {'t', 2}, {'t', 3}, {'f', 2}, {'t', 2}, {'t', 4}, {'t', 5}, {'t', 0}, {'t', 0}},
       {1, 1, 1, 1, 1, -1},
       6,
       6},
      {"np = 6: a release after the full bank puts the slot ahead of the last free one",
       6,
       {{'t', 1}, {'t', 2}, {'t', 3}, {'f', 2}, {'t', 2}, {'t', 4}, {'t', 5}, {'f', 4}},
       {1, 1, 1, -6, 1, -1},
       4,
       6},
      {"np = 1: no particle is ever created", 1, {{'t', 0}, {'t', 0}}, {-1}, 1, 1},
      {"freeing a free slot or one outside the bank changes nothing",
       4,
       {{'t', 1}, {'f', 3}, {'f', 0}, {'f', 5}, {'f', 1}, {'f', 1}},
       {-2, -3, -4, -1},
       1,
       4},
      // Slot 2 freed after slot 1: its link to slot 1 reads -1 like the tail marker.
      {"last in, first out, also through slot 1",
       4,
       {{'t', 1}, {'t', 2}, {'f', 1}, {'f', 2}, {'t', 2}, {'t', 1}, {'t', 3}, {'t', 0}},
       {1, 1, 1, -1},
       4,
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bank(c.np);
    for (const Op& op : c.ops) {
      if (op.what == 't') {
        EXPECT_EQ(agafar_slot(), op.slot);
      } else {
        alliberar_slot(op.slot);
      }
    }
    EXPECT_EQ(estats(), c.estat);
    EXPECT_EQ(varsimul_clasica2.slot_lliure, c.head);
    EXPECT_EQ(varsimul_clasica2.slot_cua, c.tail);
    EXPECT_EQ(definicionsdeldispositiu2.pb(0).estat, 77);
  }
  reset_blocks();
}

// Random creations and removals against a model: a stack of free slots over
// the last one and a set of active slots per spin. After every operation the
// chain must run from the head to the tail through exactly the model's free
// slots, in order, the rebuilt list must be the spin +1 set then the spin -1
// set, and the live slots must lie within the most that were ever live at
// once: the records stay packed at the front of the bank.
TEST(ParticleBank, RandomSequencesKeepTheChainAndListInvariants) {
  for (int32_t np : {2, 3, 7, 64}) {
    SCOPED_TRACE("np = " + std::to_string(np));
    bank(np);
    std::deque<int32_t> free;
    for (int32_t s = 1; s <= np; ++s) free.push_back(s);
    std::set<int32_t> up, down;
    std::size_t peak = 0;
    std::mt19937 g(12345u + static_cast<unsigned>(np));
    auto& pb = definicionsdeldispositiu2.pb;
    for (int step = 0; step < 4000; ++step) {
      const int32_t active = static_cast<int32_t>(up.size() + down.size());
      const bool take = (g() % 100) < 55;
      if (take) {
        const int32_t s = agafar_slot();
        if (free.size() <= 1) {
          ASSERT_EQ(s, 0) << "the last free slot is never taken";
        } else {
          ASSERT_EQ(s, free.front());
          free.pop_front();
          pb(s).spin = (g() % 2) ? 1 : -1;
          (pb(s).spin == 1 ? up : down).insert(s);
        }
      } else if (active > 0) {
        // Remove the particle at a random list position.
        const int32_t pos = 1 + static_cast<int32_t>(g() % static_cast<unsigned>(antisimetria.nactives));
        const int32_t s = antisimetria.llista_par(pos);
        alliberar_slot(s);
        up.erase(s);
        down.erase(s);
        free.push_front(s);
      }
      creacio_llista_par();
      peak = std::max(peak, up.size() + down.size());
      for (const auto* group : {&up, &down}) {
        if (!group->empty()) {
          ASSERT_LE(static_cast<std::size_t>(*group->rbegin()), peak);
        }
      }
      // The chain.
      ASSERT_EQ(varsimul_clasica2.slot_lliure, free.front());
      ASSERT_EQ(varsimul_clasica2.slot_cua, free.back());
      int32_t s = varsimul_clasica2.slot_lliure;
      for (std::size_t m = 0; m < free.size(); ++m) {
        ASSERT_EQ(s, free[m]);
        const int32_t e = pb(s).estat;
        ASSERT_LT(e, 0);
        s = -e;
      }
      ASSERT_EQ(pb(free.back()).estat, -1);
      // The list.
      std::vector<int32_t> expect(up.begin(), up.end());
      expect.insert(expect.end(), down.begin(), down.end());
      std::vector<int32_t> got;
      for (int32_t m = 1; m <= antisimetria.nactives; ++m) got.push_back(antisimetria.llista_par(m));
      ASSERT_EQ(got, expect);
      ASSERT_EQ(antisimetria.nactives_spin1, static_cast<int32_t>(up.size()));
      ASSERT_LE(antisimetria.nactives, np - 1);
    }
  }
  reset_blocks();
}

TEST(ParticleBank, RemovalMovesTheNextParticleUpOnePosition) {
  bank(6);
  auto& pb = definicionsdeldispositiu2.pb;
  for (int n = 0; n < 4; ++n) pb(agafar_slot()).spin = 1;  // slots 1..4
  creacio_llista_par();
  ASSERT_EQ(antisimetria.llista_par(2), 2);
  alliberar_slot(antisimetria.llista_par(2));
  creacio_llista_par();
  EXPECT_EQ(antisimetria.nactives, 3);
  EXPECT_EQ(antisimetria.llista_par(2), 3);
  reset_blocks();
}

// The list a bank of these (estat, spin) slots should have: spin +1 slots in
// slot order, then spin -1 slots in slot order.
std::vector<int32_t> expected_list() {
  const auto& pb = definicionsdeldispositiu2.pb;
  std::vector<int32_t> up, down;
  for (int32_t s = 1; s <= malles.nmax_particules; ++s) {
    if (pb(s).estat != 1) continue;
    if (pb(s).spin == 1) up.push_back(s);
    if (pb(s).spin == -1) down.push_back(s);
  }
  up.insert(up.end(), down.begin(), down.end());
  return up;
}

std::vector<int32_t> listed() {
  std::vector<int32_t> l;
  for (int32_t m = 1; m <= antisimetria.nactives; ++m) l.push_back(antisimetria.llista_par(m));
  return l;
}

// A slot made live outside the chain (a trial on the head slot, a scratch
// particle) is listed while it is live and not after, and the chain is as it
// was; live slots made so above every slot taken so far are listed too.
TEST(ParticleBank, SlotsMarkedOutsideTheChainAreListedWhileLive) {
  bank(8);
  auto& pb = definicionsdeldispositiu2.pb;
  for (int n = 0; n < 2; ++n) pb(agafar_slot()).spin = 1;  // slots 1, 2
  const int32_t head = varsimul_clasica2.slot_lliure;
  ASSERT_EQ(head, 3);
  const int32_t saved = pb(head).estat;
  pb(head).spin = -1;
  marca_estat(head, 1);
  pb(7).spin = 1;
  marca_estat(7, 1);
  creacio_llista_par();
  EXPECT_EQ(listed(), (std::vector<int32_t>{1, 2, 7, 3}));
  marca_estat(head, saved);
  marca_estat(7, -8);
  creacio_llista_par();
  EXPECT_EQ(listed(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(agafar_slot(), 3);
  reset_blocks();
}

// Creations and removals in batches of several sizes, nested or not: inside a
// batch the list stays as it was until llista_al_dia asks for it, and every
// batch ends with the list a rebuild after each event gives.
TEST(ParticleList, BatchEndsWithTheListOfARebuildAfterEveryEvent) {
  struct Case {
    int32_t np, events, nested;
  };
  const Case cases[] = {{12, 1, 0}, {12, 5, 0}, {40, 30, 0}, {40, 30, 1}, {300, 400, 0}};
  std::mt19937 g(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.np * 1000 + c.events * 10 + c.nested);
    bank(c.np);
    auto& pb = definicionsdeldispositiu2.pb;
    for (int batch = 0; batch < 6; ++batch) {
      const std::vector<int32_t> before = listed();
      const int32_t spin1_before = antisimetria.nactives_spin1;
      {
        LlistaDiferida outer;
        std::optional<LlistaDiferida> inner;
        if (c.nested) inner.emplace();
        const int32_t ask_at = static_cast<int32_t>(g() % static_cast<unsigned>(c.events));
        for (int32_t e = 0; e < c.events; ++e) {
          std::vector<int32_t> active;
          for (int32_t s = 1; s <= c.np; ++s)
            if (pb(s).estat == 1) active.push_back(s);
          if (active.empty() || g() % 2 == 0) {
            const int32_t s = agafar_slot();
            if (s == 0) continue;
            pb(s).spin = g() % 3 == 0 ? -1 : 1;
          } else {
            alliberar_slot(active[g() % active.size()]);
          }
          llista_par_canviada();
          if (e == ask_at) {
            ASSERT_EQ(listed(), before) << "deferred while a batch is open";
            ASSERT_EQ(antisimetria.nactives_spin1, spin1_before);
            llista_al_dia();
            ASSERT_EQ(listed(), expected_list());
          }
        }
        if (c.nested) inner.reset();  // the outer batch is still open
      }
      ASSERT_EQ(listed(), expected_list());
      const std::vector<int32_t> l = listed();
      int32_t up = 0;
      while (up < static_cast<int32_t>(l.size()) && pb(l[static_cast<std::size_t>(up)]).spin == 1) ++up;
      ASSERT_EQ(antisimetria.nactives_spin1, up);
    }
  }
  reset_blocks();
}

// A stop that unwinds through a batch still leaves the list whole; outside a
// batch every event rebuilds it at once.
TEST(ParticleList, BatchLeftByAStopAndEventsOutsideABatch) {
  bank(8);
  auto& pb = definicionsdeldispositiu2.pb;
  try {
    LlistaDiferida batch;
    pb(agafar_slot()).spin = -1;
    llista_par_canviada();
    pb(agafar_slot()).spin = 1;
    llista_par_canviada();
    EXPECT_EQ(antisimetria.nactives, 0);
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(listed(), (std::vector<int32_t>{2, 1}));
  pb(agafar_slot()).spin = 1;
  llista_par_canviada();
  EXPECT_EQ(listed(), (std::vector<int32_t>{2, 3, 1}));
  alliberar_slot(2);
  llista_par_canviada();
  EXPECT_EQ(listed(), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(antisimetria.nactives_spin1, 1);
  reset_blocks();
}

// Every rebuild is seen by the watcher, begun and ended, whoever calls it;
// a batch, nested or not, rebuilds the list once however many events it
// holds, and not at all when it holds none.
int32_t g_begun = 0, g_ended = 0;
TEST(ParticleList, RebuildsAreWatchedAndABatchRebuildsOnce) {
  bank(8);
  auto& pb = definicionsdeldispositiu2.pb;
  vigia_llista_par = [](bool inici) {
    if (inici) {
      EXPECT_EQ(g_begun, g_ended) << "a rebuild begun inside another";
      ++g_begun;
    } else {
      ++g_ended;
    }
  };
  g_begun = g_ended = 0;
  pb(agafar_slot()).spin = 1;
  llista_par_canviada();
  EXPECT_EQ(g_begun, 1);
  {
    LlistaDiferida outer;
    {
      LlistaDiferida inner;
      for (int e = 0; e < 5; ++e) {
        pb(agafar_slot()).spin = e % 2 == 0 ? 1 : -1;
        llista_par_canviada();
      }
      alliberar_slot(1);
      llista_par_canviada();
    }
    EXPECT_EQ(g_begun, 1) << "the outer batch is still open";
  }
  EXPECT_EQ(g_begun, 2);
  EXPECT_EQ(listed(), (std::vector<int32_t>{2, 4, 6, 3, 5}));
  { LlistaDiferida empty; }
  llista_al_dia();
  EXPECT_EQ(g_begun, 2);
  creacio_llista_par();
  EXPECT_EQ(g_begun, 3);
  EXPECT_EQ(g_ended, g_begun);
  vigia_llista_par = nullptr;
  reset_blocks();
}

}  // namespace
}  // namespace kestran
