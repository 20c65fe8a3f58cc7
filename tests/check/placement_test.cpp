#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/memoria.hpp"
#include "check/message.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "fixtures/diode_gaas.hpp"
#include "mesh_fixture.hpp"

namespace kestran {
namespace {

using test::Design;
using test::Kind;
using test::Vol;

class Placement : public test::MeshSteps {
 protected:
  // Runs the volume step alone.
  void place(const Design& d) {
    crea_taula_memoria();
    malles.nvol = static_cast<int32_t>(d.volums.size());
    malles.nmat = static_cast<int32_t>(d.materials.size());
    varsimul_error.missatge_error.blank();
    traduccio_malles_entrada(d.volums.data(), malles.nvol);
  }
  const volum_rec& v(int n) { return definicionsdeldispositiu1.volum(n); }
  void expect_x(int n, int f, int l) {
    EXPECT_EQ(v(n).ix1, f) << "volume " << n;
    EXPECT_EQ(v(n).ix2, l) << "volume " << n;
  }
};

TEST_F(Placement, TouchingVolumesFollowEachOther) {
  place(test::make_design({{"A", 0, 10, 0, 10, 0, 10, 10, 1, 1, 1, Kind::kContact},
                           {"B", 10, 20, 0, 10, 0, 10, 5, 1, 1, 1, Kind::kContact}}));
  ASSERT_TRUE(blank());
  expect_x(1, 0, 9);
  expect_x(2, 10, 14);
  EXPECT_EQ(malles.nx, 15);
  EXPECT_EQ(varsimul_error.memory(kMarkVolum), 1);
}

// Side by side in y over the same x range: the higher-numbered volume is
// placed first along x and the other starts where it starts.
TEST_F(Placement, VolumesSharingAStartShareTheirFirstCell) {
  place(test::make_design({{"A", 0, 10, 0, 10, 0, 10, 10, 1, 1, 1, Kind::kContact},
                           {"B", 0, 10, 10, 20, 0, 10, 10, 2, 1, 1, Kind::kContact}}));
  expect_x(1, 0, 9);
  expect_x(2, 0, 9);
  EXPECT_EQ(malles.nx, 10);
  EXPECT_EQ(v(1).iy1, 0);
  EXPECT_EQ(v(1).iy2, 0);
  EXPECT_EQ(v(2).iy1, 1);
  EXPECT_EQ(v(2).iy2, 2);
  EXPECT_EQ(malles.ny, 3);
}

// A start that matches no placed volume keeps the first cell of the volume
// placed just before it (here B's, not 0).
TEST_F(Placement, UnmatchedStartKeepsThePreviousFirstCell) {
  place(test::make_design({{"A", 0, 10, 0, 10, 0, 10, 10, 1, 1, 1, Kind::kContact},
                           {"B", 10, 20, 0, 10, 0, 10, 5, 1, 1, 1, Kind::kContact},
                           {"C", 50, 80, 0, 10, 0, 10, 3, 1, 1, 1, Kind::kContact}}));
  expect_x(3, 10, 12);
  EXPECT_EQ(malles.nx, 15);
}

// Touching means closer than a thousandth of the placed volume's cell size;
// exactly that distance is not touching. Coordinates chosen so that every
// difference is exact: A spans 1024 m in one cell, so the tolerance is
// 1024 * 0.001f exactly.
TEST_F(Placement, ToleranceIsStrict) {
  const double tol = 1024.0 * double(0.001f);
  struct Case {
    double start;
    int first;
  } cases[] = {{1024.0, 1}, {1024.0 + tol / 2, 1}, {1024.0 - tol / 2, 1}, {1024.0 + tol, 0}, {1024.0 - tol, 0}};
  for (const Case& c : cases) {
    reset_blocks();
    Design d = test::make_design({{"A", 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, Kind::kContact},
                                  {"B", 0, 1, 0, 1, 0, 1, 2, 1, 1, 1, Kind::kContact}});
    d.volums[0].xmin = 0;
    d.volums[0].xmax = 1024.0;
    d.volums[1].xmin = c.start;
    d.volums[1].xmax = 4096.0;
    place(d);
    EXPECT_EQ(v(2).ix1, c.first) << "start " << c.start;
    EXPECT_EQ(v(2).ix2, c.first + 1) << "start " << c.start;
    gestor_memoria_global_final();
  }
}

TEST_F(Placement, SingleVolumeSizesTheGrid) {
  place(test::make_design({{"BOX", 0, 70, 0, 30, 0, 10, 7, 3, 1, 1, Kind::kContact}}));
  EXPECT_EQ(malles.nx, 7);
  EXPECT_EQ(malles.ny, 3);
  EXPECT_EQ(malles.nz, 1);
  expect_x(1, 0, 6);
}

TEST_F(Placement, RecordsAndNamesAreCopied) {
  Design d = test::make_design({{"FIRST", 1, 2, 3, 4, 5, 6, 1, 1, 1, 2, Kind::kContact},
                                {"SECOND", 2, 3, 3, 4, 5, 6, 1, 1, 1, 3, Kind::kSemi}});
  test::set_prop(d.volums[1], 1, 1);  // scattering
  test::set_prop(d.volums[1], 2, 1);  // electrons
  test::set_prop(d.volums[0], 1, 0);
  place(d);
  EXPECT_DOUBLE_EQ(v(1).xmin, 1e-9);
  EXPECT_DOUBLE_EQ(v(1).zmax, 6e-9);
  EXPECT_EQ(v(1).material, 2);
  EXPECT_EQ(v(2).material, 3);
  EXPECT_EQ(v(1).flag_dispersio, 0);
  EXPECT_EQ(v(2).flag_dispersio, 1);
  EXPECT_EQ(v(1).flagelectrons, 1);
  EXPECT_EQ(v(2).flagelectrons, 1);
  EXPECT_EQ(flags.flag_scattering, 1);
  EXPECT_EQ(volum.nom(1), "FIRST               ");
  EXPECT_EQ(volum.nom(2), "SECOND              ");
}

// A later check without scattering volumes clears the switch an earlier one set.
TEST_F(Placement, ScatteringSwitchIsResetByEveryCheck) {
  Design d = test::make_design({{"A", 0, 10, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContact}});
  test::set_prop(d.volums[0], 1, 1);
  place(d);
  EXPECT_EQ(flags.flag_scattering, 1);
  gestor_memoria_global_final();
  test::set_prop(d.volums[0], 1, 2);
  place(d);
  EXPECT_EQ(flags.flag_scattering, 0);
}

// A zero-field wall must be one cell thick along y or z; the value is compared
// with 1 exactly.
TEST_F(Placement, ZeroFieldWallThickness) {
  struct Case {
    double e0;
    int cy, cz;
    bool refused;
  } cases[] = {
      {1.0, 2, 2, true}, {1.0, 1, 5, false}, {1.0, 5, 1, false}, {0.0, 2, 2, false},
  };
  for (const Case& c : cases) {
    reset_blocks();
    Design d = test::make_design({{"OK", 0, 10, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContact},
                                  {"THICKWALL", 10, 20, 0, 10, 0, 10, 1, c.cy, c.cz, 1, Kind::kContact},
                                  {"AFTER", 20, 30, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContact}});
    test::set_prop(d.volums[1], 45, c.e0);
    place(d);
    if (c.refused) {
      EXPECT_EQ(buffer(), padded(message_text(6008, 2, 0, 0, 0)));
      EXPECT_NE(buffer().find("THE VOLUM THICKWALL "), std::string::npos);
      // The volumes after it are not copied and nothing is placed.
      EXPECT_EQ(v(3).material, 0);
      EXPECT_EQ(malles.nx, 0);
    } else {
      EXPECT_TRUE(blank()) << c.e0 << " " << c.cy << " " << c.cz;
      EXPECT_EQ(malles.nx, 3);
    }
    gestor_memoria_global_final();
  }
  // Any other value of the switch is refused by name; 0.999 or 2 once passed as off.
  for (double e0 : {0.999, 2.0, 1.5}) {
    reset_blocks();
    Design d = test::make_design({{"OK", 0, 10, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContact},
                                  {"THICKWALL", 10, 20, 0, 10, 0, 10, 1, 2, 2, 1, Kind::kContact}});
    test::set_prop(d.volums[1], 45, e0);
    place(d);
    EXPECT_NE(buffer().find("3086 ] THE SWITCH ZERO_FIELD OF THE VOLUM THICKWALL"), std::string::npos) << buffer();
    gestor_memoria_global_final();
  }
}

TEST_F(Placement, DiodeCellRanges) {
  place(test::diode_gaas());
  ASSERT_TRUE(blank());
  EXPECT_EQ(malles.nx, 22);
  EXPECT_EQ(malles.ny, 3);
  EXPECT_EQ(malles.nz, 3);
  struct Range {
    int x1, x2, y1, y2, z1, z2;
  } want[9] = {
      {0, 0, 0, 2, 0, 2},   {1, 5, 1, 1, 1, 1},   {6, 15, 1, 1, 1, 1}, {16, 20, 1, 1, 1, 1}, {21, 21, 0, 2, 0, 2},
      {1, 20, 0, 0, 0, 2},  {1, 20, 2, 2, 0, 2},  {1, 20, 1, 1, 0, 0}, {1, 20, 1, 1, 2, 2},
  };
  for (int n = 1; n <= 9; ++n) {
    const Range& r = want[n - 1];
    EXPECT_EQ(v(n).ix1, r.x1) << n;
    EXPECT_EQ(v(n).ix2, r.x2) << n;
    EXPECT_EQ(v(n).iy1, r.y1) << n;
    EXPECT_EQ(v(n).iy2, r.y2) << n;
    EXPECT_EQ(v(n).iz1, r.z1) << n;
    EXPECT_EQ(v(n).iz2, r.z2) << n;
  }
  EXPECT_EQ(flags.flag_scattering, 0);
  EXPECT_EQ(volum.nom(3), "N_CHANNEL           ");
}

TEST_F(Placement, DiodeScatteringVariantSetsTheSwitch) {
  test::DiodeOptions o;
  o.scattering = true;
  place(test::diode_gaas(o));
  EXPECT_EQ(flags.flag_scattering, 1);
  EXPECT_EQ(v(3).flag_dispersio, 1);
  EXPECT_EQ(v(1).flag_dispersio, 0);
}

// Absurd cell counts are shifted without wrapping a 32-bit integer.
TEST_F(Placement, HugeCountsDoNotOverflow) {
  Design d = test::make_design({{"A", 0, 10, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContact},
                                {"B", 10, 20, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContact}});
  d.volums[0].ix1 = -2147483647;
  d.volums[0].ix2 = 2147483647;
  place(d);
  EXPECT_EQ(malles.nx, 2147483647);
}

}  // namespace
}  // namespace kestran
