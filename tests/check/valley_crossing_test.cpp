// Valleys across materials: an electron keeps its valley when it crosses into
// another material, so every valley a contact injects must be on in every
// material its electrons can reach. Run through the whole check on the shared
// diode (contacts and n+ regions material 1, channel material 2, walls
// material 3 without electrons).
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "check/check_fixture.hpp"
#include "check/comprova.hpp"
#include "check/memoria.hpp"
#include "common/blocks/reset.hpp"
#include "fixtures/diode_dirac.hpp"
#include "fixtures/diode_gaas.hpp"

namespace kestran {
namespace {

using test::Design;

// Valley v of material m (1-based): switch, masses, weight, band sign.
void valley(Design& d, int m, int v, bool on, double weight = 1.0) {
  propietat* p = d.materials[static_cast<std::size_t>(m - 1)].propietats;
  const int g = 17 + 8 * (v - 1);
  p[g].value = on ? 1 : 0;  // position g + 1: the switch
  p[g + 1].value = p[g + 2].value = p[g + 3].value = 0.067;
  p[g + 4].value = weight;
  p[g + 6].value = 1;
}

// Linear valley v of material m: switch, Fermi velocity, weight, band sign.
void linear(Design& d, int m, int v, bool on) {
  propietat* p = d.materials[static_cast<std::size_t>(m - 1)].propietats;
  const int g = 84 + 8 * (v - 1);
  test::diode_detail::set(p, g, on ? 1 : 0);
  test::diode_detail::set(p, g + 1, 8e5);
  test::diode_detail::set(p, g + 4, 1.0);
  test::diode_detail::set(p, g + 6, 1);
}

Design classical_diode() { return test::diode_gaas(); }
Design schroedinger_diode() { return test::diode_gaas({.schrodinger = true}); }

struct Case {
  const char* what;
  Design (*make)();
  void (*edit)(Design&);
  const char* refused;  // nullptr: the design passes
};

// Each design passes, or is refused with 9024 naming the valley and both
// materials.
void expect_verdicts(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_blocks();
    Design d = c.make();
    c.edit(d);
    const std::string r = d.check(kModeDesign);
    if (c.refused == nullptr) {
      EXPECT_EQ(r, test::result_of(test::kOk));
    } else {
      EXPECT_EQ(r.rfind(" KESTRAN ERROR [        9024 ]", 0), 0u) << r;
      EXPECT_NE(r.find(c.refused), std::string::npos) << r;
      EXPECT_NE(r.find("WHICH HAS THAT VALLEY SWITCHED OFF"), std::string::npos) << r;
    }
  }
}

TEST(ValleysAcrossMaterials, EveryValleyACarriedElectronCanReachIsOn) {
  expect_verdicts({
      {"the shipped diode", classical_diode, [](Design&) {}, nullptr},
      {"the channel has valley 1 off (valley 2 on)", classical_diode,
       [](Design& d) {
         valley(d, 2, 1, false);
         valley(d, 2, 2, true);
       },
       " ELECTRONS OF VALLEY           1  CAN PASS FROM MATERIAL GaAs_nplus           INTO MATERIAL GaAs_n    "},
      {"the contacts inject valley 2, which the channel lacks", classical_diode,
       [](Design& d) { valley(d, 1, 2, true); },
       " ELECTRONS OF VALLEY           2  CAN PASS FROM MATERIAL GaAs_nplus           INTO MATERIAL GaAs_n    "},
      {"valley 2 on at the contacts with weight 0 is never injected", classical_diode,
       [](Design& d) { valley(d, 1, 2, true, 0.0); }, nullptr},
      {"a channel with more valleys than the contacts inject", classical_diode,
       [](Design& d) { valley(d, 2, 2, true); }, nullptr},
      {"a drain volume beyond the device's end is never entered", classical_diode,
       [](Design& d) {
         d.volums[4].material = 3;  // the drain becomes the wall material: valley 3 only, weighted 0
         valley(d, 3, 1, false);
         valley(d, 3, 3, true, 0.0);
       },
       nullptr},
      {"walls without electrons may switch on what they like", classical_diode,
       [](Design& d) {
         valley(d, 3, 1, false);
         valley(d, 3, 3, true);
       },
       nullptr},
  });
}

// Quantum electrons cross materials as well: a Schroedinger packet's motion
// across y and z reads the valley's masses of the material it is in, a Dirac
// particle's the valley's velocities; a valley switched off there has none
// (a Dirac particle in an oxide without its valley stopped the run with a
// position that was not a number).
TEST(ValleysAcrossMaterials, QuantumElectronsCarryTheirValleyToo) {
  expect_verdicts({
      {"the Schroedinger diode", schroedinger_diode, [](Design&) {}, nullptr},
      {"Schroedinger: the contacts inject valley 2, which the channel lacks", schroedinger_diode,
       [](Design& d) { valley(d, 1, 2, true); },
       " ELECTRONS OF VALLEY           2  CAN PASS FROM MATERIAL GaAs_nplus           INTO MATERIAL GaAs_n    "},
      {"Schroedinger: a channel with more valleys than the contacts inject", schroedinger_diode,
       [](Design& d) { valley(d, 2, 2, true); }, nullptr},
      {"the Dirac diode", test::diode_dirac, [](Design&) {}, nullptr},
      {"Dirac: the channel has linear valley 1 off (valley 2 on)", test::diode_dirac,
       [](Design& d) {
         linear(d, 2, 1, false);
         linear(d, 2, 2, true);
       },
       " ELECTRONS OF VALLEY           1  CAN PASS FROM MATERIAL GaAs_nplus           INTO MATERIAL GaAs_n    "},
      {"Dirac: walls without electrons may switch on what they like", test::diode_dirac,
       [](Design& d) {
         valley(d, 3, 1, false);
         valley(d, 3, 3, true);
       },
       nullptr},
  });
}

}  // namespace
}  // namespace kestran
