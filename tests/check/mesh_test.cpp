#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "check/comprova.hpp"
#include "check/message.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "fixtures/diode_gaas.hpp"
#include "mesh_fixture.hpp"
#include "step_helpers.hpp"

namespace kestran {
namespace {

using test::Design;
using test::Kind;
using test::Vol;

class Mesh : public test::MeshSteps {
 protected:
  static malla_rec& cell(int i, int j, int k) { return definicionsdeldispositiu1.malla(i, j, k); }
  static std::string plain(const std::string& text) { return padded(" " + text); }
  static std::string ints(int a, int b) {
    auto f = [](int v) {
      std::string s = std::to_string(v);
      return " " + std::string(11 - s.size(), ' ') + s;
    };
    return f(a) + f(b);
  }
};

// Which volume of the diode holds cell (i, j, k), from the fixture's table.
int diode_volume(int i, int j, int k) {
  if (i == 0) return 1;
  if (i == 21) return 5;
  if (j == 0) return 6;
  if (j == 2) return 7;
  if (k == 0) return 8;
  if (k == 2) return 9;
  return i <= 5 ? 2 : (i <= 15 ? 3 : 4);
}

TEST_F(Mesh, DiodeCells) {
  ASSERT_TRUE(prepare(test::diode_gaas())) << buffer();
  definicio_de_volums();
  ASSERT_TRUE(blank()) << buffer();
  EXPECT_EQ(varpoisson.nxmax, 21);
  EXPECT_EQ(varpoisson.nymax, 2);
  EXPECT_EQ(varpoisson.nzmax, 2);
  const int type_of[10] = {0, 3, 0, 0, 0, 3, 2, 2, 2, 2};
  const int material_of[10] = {0, 1, 1, 2, 1, 1, 3, 3, 3, 3};
  const double ten_nm = double(1e-8f);
  for (int i = 0; i <= 21; ++i)
    for (int j = 0; j <= 2; ++j)
      for (int k = 0; k <= 2; ++k) {
        const malla_rec& c = cell(i, j, k);
        const int v = diode_volume(i, j, k);
        SCOPED_TRACE(testing::Message() << "cell " << i << "," << j << "," << k);
        EXPECT_EQ(c.ivol, v);
        EXPECT_EQ(c.tipus_malla, type_of[v]);
        EXPECT_EQ(c.material, material_of[v]);
        EXPECT_EQ(c.eps_r, 10.0 + material_of[v]);
        EXPECT_EQ(c.doping, 100.0 * material_of[v]);
        EXPECT_EQ(c.mida_x, ten_nm);
        EXPECT_EQ(c.mida_y, ten_nm);
        EXPECT_EQ(c.mida_z, ten_nm);
        EXPECT_NEAR(c.orig_x, i * 1e-8, 1e-7 * 1e-8 * i);
        EXPECT_NEAR(c.orig_y, j * 1e-8, 1e-7 * 1e-8 * j);
        EXPECT_NEAR(c.orig_z, k * 1e-8, 1e-7 * 1e-8 * k);
        for (int f = 1; f <= 6; ++f) EXPECT_EQ(c.cara_flag(f), 0);
      }
}

TEST_F(Mesh, DiodeAxes) {
  ASSERT_TRUE(build(test::diode_gaas())) << buffer();
  const auto& p = parameters;
  const double ten_nm = double(1e-8f);
  for (int i = 0; i <= 22; ++i) EXPECT_NEAR(p.cx(i), i * 1e-8, 1e-7 * 1e-8 * i) << i;
  for (int i = 0; i <= 21; ++i) EXPECT_EQ(p.dx(i), ten_nm) << i;
  for (int j = 0; j <= 3; ++j) {
    EXPECT_NEAR(p.cy(j), j * 1e-8, 1e-7 * 1e-8 * j) << j;
    EXPECT_NEAR(p.cz(j), j * 1e-8, 1e-7 * 1e-8 * j) << j;
  }
  for (int j = 0; j <= 2; ++j) {
    EXPECT_EQ(p.dy(j), ten_nm);
    EXPECT_EQ(p.dz(j), ten_nm);
  }
  // The device length, up to the single-precision cell sizes.
  EXPECT_NEAR(p.cx(22) - p.cx(0), 220e-9, 1e-7 * 220e-9);
}

// Sizes are rounded to single precision, origins summed in double.
TEST_F(Mesh, CellSizesAreSinglePrecision) {
  ASSERT_TRUE(prepare(test::make_design({{"BOX", 0, 10, 0, 30, 0, 20, 3, 3, 2, 1, Kind::kContact}})));
  definicio_de_volums();
  ASSERT_TRUE(blank());
  const float third = static_cast<float>(10e-9 / 3);
  EXPECT_EQ(cell(2, 0, 0).mida_x, double(third));
  EXPECT_EQ(cell(2, 0, 0).orig_x, 2.0 * double(third));
  EXPECT_EQ(cell(0, 2, 1).orig_y, 2.0 * double(1e-8f));
  EXPECT_EQ(cell(0, 2, 1).orig_z, double(1e-8f));
}

TEST_F(Mesh, BoxAndCellRangeErrors) {
  struct Case {
    int axis;       // 0 x, 1 y, 2 z
    bool empty_box; // lower corner = upper corner
    int code;
  } cases[] = {{0, true, 71001}, {1, true, 71001}, {2, true, 71001},
               {0, false, 71002}, {1, false, 71002}, {2, false, 71002}};
  for (const Case& c : cases) {
    reset_blocks();
    Design d = test::make_design({{"GOOD", 0, 10, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContact},
                                  {"BAD", 10, 20, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContact},
                                  {"LATER", 20, 30, 0, 10, 0, 10, 1, 1, 1, 2, Kind::kContact}});
    volum_entrada& v = d.volums[1];
    if (c.empty_box) {
      double* lo[3] = {&v.xmin, &v.ymin, &v.zmin};
      double* hi[3] = {&v.xmax, &v.ymax, &v.zmax};
      *lo[c.axis] = *hi[c.axis];
    } else {
      int* last[3] = {&v.ix2, &v.iy2, &v.iz2};
      *last[c.axis] = 0;  // below the first cell, 1
    }
    ASSERT_TRUE(prepare(d)) << buffer();
    definicio_de_volums();
    EXPECT_EQ(buffer(), padded(message_text(c.code, 2, 0, 0, 0))) << c.axis;
    EXPECT_NE(buffer().find(" IN VOLUM: BAD"), std::string::npos);
    EXPECT_EQ(cell(0, 0, 0).ivol, 1);  // the volume before is filled
    gestor_memoria_global_final();
  }
}

// Cells are laid out in single precision: a box or a cell size beyond its
// range would place cells at infinity (NaN axes, infinite distributions).
TEST_F(Mesh, BoxesBeyondSinglePrecisionAreRefused) {
  struct Case {
    const char* what;
    double xmin, xmax;
  } cases[] = {
      {"a drain 1e308 m long", 1e-8, 1e308},
      {"a wall 1e300 m long", 1e-8, 1e300},
      {"a box starting at -1e39 m", -1e39, 2e-8},
      {"a box ending at NaN", 1e-8, std::nan("")},
      {"cells rounding to 0 m in single precision", 1e-60, 2e-60},
  };
  for (const Case& c : cases) {
    reset_blocks();
    Design d = test::make_design({{"GOOD", 0, 10, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContact},
                                  {"BAD", 10, 20, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContact},
                                  {"LATER", 20, 30, 0, 10, 0, 10, 1, 1, 1, 2, Kind::kContact}});
    d.volums[1].xmin = c.xmin;
    d.volums[1].xmax = c.xmax;
    ASSERT_TRUE(prepare(d)) << buffer();
    definicio_de_volums();
    EXPECT_EQ(buffer(), padded(message_text(3046, 2, 0, 0, 0))) << c.what;
    EXPECT_NE(buffer().find("THE VOLUM BAD"), std::string::npos) << buffer();
    gestor_memoria_global_final();
  }
}

TEST_F(Mesh, MaterialOutsideTheTableIsRefused) {
  for (int material : {0, 4, -1}) {
    reset_blocks();
    Design d = test::make_design({{"GOOD", 0, 10, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContact},
                                  {"ODD", 10, 20, 0, 10, 0, 10, 1, 1, 1, material, Kind::kContact}});
    ASSERT_TRUE(prepare(d)) << buffer();
    definicio_de_volums();
    EXPECT_EQ(buffer(), padded(" KESTRAN ERROR [       71003 ] THE MATERIAL NUMBER  " +
                               std::string(11 - std::to_string(material).size(), ' ') + std::to_string(material) +
                               "  OF VOLUM ODD                  IS NOT A MATERIAL OF THE DESIGN"))
        << material;
    gestor_memoria_global_final();
  }
}

// The cell indices are checked against the array sizes; with sizes from the
// placement this only trips when the two disagree.
TEST_F(Mesh, CellBeyondTheGridIsAPlainText) {
  struct Case {
    int32_t blk_malles::*n;
    const char* text;
  } cases[] = {
      {&blk_malles::nx, "ERROR(5.1.3) NOMBRE MAXIM DE MALLES SUPERAT X"},
      {&blk_malles::ny, "ERROR(5.1.4) NOMBRE MAXIM DE MALLES SUPERAT Y"},
      {&blk_malles::nz, "ERROR(5.1.5) NOMBRE MAXIM DE MALLES SUPERAT Z"},
  };
  for (const Case& c : cases) {
    reset_blocks();
    ASSERT_TRUE(prepare(test::make_design({{"BOX", 0, 30, 0, 30, 0, 30, 3, 3, 3, 1, Kind::kContact}})));
    malles.*c.n = 2;
    definicio_de_volums();
    EXPECT_EQ(buffer(), plain(c.text + ints(2, 2))) << c.text;
    // The highest index was raised to the offending cell first.
    const int32_t reached = c.n == &blk_malles::nx   ? varpoisson.nxmax
                            : c.n == &blk_malles::ny ? varpoisson.nymax
                                                     : varpoisson.nzmax;
    EXPECT_EQ(reached, 2);
    gestor_memoria_global_final();
  }
  // The documented example layout.
  EXPECT_EQ(std::string(" ERROR(5.1.3) NOMBRE MAXIM DE MALLES SUPERAT X") + ints(10, 10),
            " ERROR(5.1.3) NOMBRE MAXIM DE MALLES SUPERAT X" + std::string(10, ' ') + "10" + std::string(10, ' ') +
                "10");
}

TEST_F(Mesh, OverlapKeepsTheLaterVolume) {
  Design d = test::make_design({{"CUBE", 0, 20, 0, 20, 0, 20, 2, 2, 2, 1, Kind::kContact},
                                {"CORNER", 0, 10, 0, 10, 0, 10, 1, 1, 1, 2, Kind::kWall}});
  ASSERT_TRUE(prepare(d)) << buffer();
  definicio_de_volums();
  ASSERT_TRUE(blank());
  EXPECT_EQ(cell(0, 0, 0).ivol, 2);
  EXPECT_EQ(cell(0, 0, 0).tipus_malla, 2);
  EXPECT_EQ(cell(0, 0, 0).material, 2);
  EXPECT_EQ(cell(0, 0, 0).eps_r, 12.0);
  EXPECT_EQ(cell(1, 0, 0).ivol, 1);
  EXPECT_EQ(cell(1, 1, 1).tipus_malla, 3);
}

// 72009 names the two volumes, the axis along which their cell edges miss
// and where the two edges lie (m), rather than a corner number no page shows.
TEST_F(Mesh, SharedPlanesMustMeetCornerToCorner) {
  struct Case {
    Vol b;
    int i2;       // -1: passes; else the second volume of 72009 + 1000 x its axis
    float r1, r2;  // the first volume's edge and the second's
    const char* names;
  } cases[] = {
      // The same cut of the shared plane, other cell sizes along x: passes.
      {{"B", 10, 40, 0, 20, 0, 20, 1, 2, 2, 1, Kind::kContact}, -1, 0, 0, ""},
      // Four cells along y against two: A's first cell ends at y = 10 nm where
      // B's second cell starts at 5 nm.
      {{"B", 10, 20, 0, 20, 0, 20, 1, 4, 2, 1, Kind::kContact}, 2002, 1e-8f, 5e-9f,
       "THE CELLS OF VOLUME A                    AND VOLUME B                    DO NOT MEET ALONG Y: "
       "A CELL EDGE OF THE FIRST AT  9.99999994E-09  M FACES ONE OF THE SECOND AT  4.99999997E-09  M"},
      // B covers only half of the plane: the uncovered cells have no volume
      // (and read 0 on every axis; x is named first).
      {{"B", 10, 20, 0, 10, 0, 20, 1, 1, 2, 1, Kind::kContact}, 1000, 1e-8f, 0.0f,
       "AND VOLUME (NO VOLUME)          DO NOT MEET ALONG X"},
  };
  for (const Case& c : cases) {
    reset_blocks();
    Design d = test::make_design({{"A", 0, 10, 0, 20, 0, 20, 1, 2, 2, 1, Kind::kContact}, c.b});
    ASSERT_TRUE(prepare(d)) << buffer();
    definicio_de_volums();
    ASSERT_TRUE(blank());
    control_de_coordenades();
    if (c.i2 < 0) {
      EXPECT_TRUE(blank()) << buffer();
    } else {
      EXPECT_EQ(buffer(), padded(message_text(72009, 1, c.i2, c.r1, c.r2)));
      EXPECT_NE(buffer().find(c.names), std::string::npos) << buffer();
    }
    gestor_memoria_global_final();
  }
}

// Two volumes that share space are named with their overlap, rather than a
// pair whose cells miss far from it. The diode's NPLUS_R (4) reaches back
// into N_CHANNEL (3), or a wall (6) into the source (1).
TEST_F(Mesh, OverlappingVolumesAreNamed) {
  struct Case {
    int vol;
    double x0, x1;  // nm
    int cells;
    int i1, i2;     // the pair, the second + 1000 x the axis of the overlap
    float r1, r2;   // where the overlap starts and ends along that axis (m)
    const char* names;
  } cases[] = {
      // By whole cells, edges aligned.
      {4, 150, 210, 6, 3, 1004, 1.5e-7f, 1.6e-7f, "THE VOLUMES N_CHANNEL            AND NPLUS_R              OVERLAP: ALONG X"},
      // By 4 nm of a 10 nm cell.
      {4, 156, 210, 6, 3, 1004, 1.56e-7f, 1.6e-7f, "AND NPLUS_R              OVERLAP: ALONG X"},
      // A wall over the source's last 2 nm: the overlap is thinnest along x.
      {6, 8, 210, 20, 1, 1006, 8e-9f, 1e-8f, "THE VOLUMES SOURCE               AND WALL_YLO             OVERLAP: ALONG X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    reset_blocks();
    Design d = test::diode_gaas();
    volum_entrada& v = d.volums[c.vol - 1];
    v.xmin = c.x0 * 1e-9;
    v.xmax = c.x1 * 1e-9;
    v.ix2 = c.cells;
    ASSERT_TRUE(prepare(d)) << buffer();
    definicio_de_volums();
    ASSERT_TRUE(blank()) << buffer();
    control_de_coordenades();
    EXPECT_EQ(buffer(), padded(message_text(3108, c.i1, c.i2, c.r1, c.r2)));
    EXPECT_NE(buffer().find(c.names), std::string::npos) << buffer();
    gestor_memoria_global_final();
  }
}

// An overlap the placement takes (CORNER begins where CUBE does, and its cell
// wins) passes; a miss elsewhere, B's four cells along y against CUBE's two,
// is reported as the miss, not as that overlap.
TEST_F(Mesh, AnOverlapThatIsPlacedIsNotBlamedForAMissElsewhere) {
  struct Case {
    int b_cells_y;  // B's cells along y
    int code;  // 0: passes
  } cases[] = {{2, 0}, {4, 72009}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b_cells_y);
    reset_blocks();
    Design d = test::make_design({{"CUBE", 0, 20, 0, 20, 0, 20, 2, 2, 2, 1, Kind::kContact},
                                  {"CORNER", 0, 10, 0, 10, 0, 10, 1, 1, 1, 2, Kind::kWall},
                                  {"B", 20, 30, 0, 20, 0, 20, 1, c.b_cells_y, 2, 1, Kind::kContact}});
    ASSERT_TRUE(prepare(d)) << buffer();
    definicio_de_volums();
    ASSERT_TRUE(blank()) << buffer();
    control_de_coordenades();
    if (c.code == 0)
      EXPECT_TRUE(blank()) << buffer();
    else
      EXPECT_EQ(test::reported_code(), c.code) << buffer();
    gestor_memoria_global_final();
  }
}

// A difference equal to the tolerance passes; one float step more fails. Only
// cell (0, 0, 0) of a 2 x 2 x 2 mesh is compared, here with neighbour 4.
TEST_F(Mesh, ContinuityToleranceIsStrict) {
  for (bool beyond : {false, true}) {
    reset_blocks();
    ASSERT_TRUE(prepare(test::make_design({{"CUBE", 0, 20, 0, 20, 0, 20, 2, 2, 2, 1, Kind::kContact}})));
    definicio_de_volums();
    ASSERT_EQ(cell(0, 0, 0).orig_x, 0.0);
    const float tx = static_cast<float>(cell(0, 0, 0).mida_x) * 0.001f;
    cell(0, 1, 0).orig_x = beyond ? std::nextafter(tx, 1.0f) : tx;
    control_de_coordenades();
    if (beyond)
      EXPECT_EQ(buffer(), padded(message_text(72009, 1, 1001, 0.0f, std::nextafter(tx, 1.0f))));
    else
      EXPECT_TRUE(blank()) << buffer();
    gestor_memoria_global_final();
  }
}

// A 3 x 3 x 3 contact cube with one cell turned into a semiconductor or insulator cell.
TEST_F(Mesh, OuterLayerMustBeBoundaryMaterial) {
  const std::string first = plain("ERROR LA PRIMERA MALLA ES SILICI O OXID");
  const std::string last = plain("ERROR LA ULTIMA MALLA ES SILICI O OXID");
  const std::string k0 = "72010";
  struct Case {
    int i, j, k, type;
    std::string result;
  } cases[] = {
      {1, 1, 1, 0, ""},  // inside: fine
      {1, 1, 0, 0, k0},
      {1, 1, 0, 1, k0},
      {0, 0, 0, 0, k0},  // the k = 0 scan comes first
      {1, 1, 2, 0, last},
      {1, 0, 1, 1, first},
      {1, 2, 1, 0, last},
      {0, 1, 1, 0, first},
      {2, 1, 1, 1, last},
      {2, 2, 2, 0, last},
      {0, 1, 1, 2, ""},
  };
  for (const Case& c : cases) {
    reset_blocks();
    ASSERT_TRUE(prepare(test::make_design({{"CUBE", 0, 30, 0, 30, 0, 30, 3, 3, 3, 1, Kind::kContact}})));
    definicio_de_volums();
    cell(c.i, c.j, c.k).tipus_malla = c.type;
    control_de_coordenades();
    if (c.result.empty())
      EXPECT_TRUE(blank()) << buffer();
    else if (c.result == k0) {
      EXPECT_EQ(buffer(), padded(message_text(72010, 1, c.type, 0, 0))) << c.i << c.j << c.k;
      EXPECT_NE(buffer().find("OF VOLUM CUBE "), std::string::npos);
    }
    else
      EXPECT_EQ(buffer(), padded(c.result)) << c.i << c.j << c.k;
    gestor_memoria_global_final();
  }
}

TEST_F(Mesh, MiniDiodePassesEveryMeshStep) {
  ASSERT_TRUE(build(test::make_design(test::mini_diode(5)))) << buffer();
  EXPECT_EQ(varpoisson.nxmax, 6);
  EXPECT_EQ(varpoisson.nymax, 3);
  EXPECT_EQ(varpoisson.nzmax, 3);
  EXPECT_NEAR(parameters.cx(7), 70e-9, 1e-15);
  EXPECT_NEAR(parameters.cy(4), 40e-9, 1e-15);
}

// One cell thick along y and z: the axes come from the only cell line there is.
TEST_F(Mesh, ThinMeshAxes) {
  ASSERT_TRUE(build(test::make_design({{"BAR", 0, 30, 0, 10, 0, 20, 3, 1, 1, 1, Kind::kContact}}))) << buffer();
  const auto& p = parameters;
  for (int i = 0; i <= 3; ++i) EXPECT_NEAR(p.cx(i), i * 1e-8, 1e-15) << i;
  EXPECT_EQ(p.dx(1), double(1e-8f));
  EXPECT_EQ(p.cy(0), 0.0);
  EXPECT_NEAR(p.cy(1), 10e-9, 1e-15);
  EXPECT_EQ(p.dy(0), double(1e-8f));
  EXPECT_NEAR(p.cz(1), 20e-9, 1e-15);
  EXPECT_EQ(p.dz(0), double(2e-8f));
}

}  // namespace
}  // namespace kestran

namespace kestran {
namespace {

// The whole engine check on the diode: the cells carry the permittivity and
// doping of the material records the check itself built.
TEST_F(Mesh, DiodeThroughTheWholeCheck) {
  Design d = test::diode_gaas();
  ASSERT_EQ(d.check(kModeEngine), test::result_of(test::kOk));
  EXPECT_EQ(cell(10, 1, 1).eps_r, 12.9);
  EXPECT_EQ(cell(10, 1, 1).doping, 1.6e3);
  EXPECT_EQ(cell(3, 1, 1).doping, 1.6e5);
  EXPECT_EQ(cell(3, 0, 1).doping, 0.0);
  EXPECT_EQ(xarxa2.intern3_fins, 76);
  EXPECT_EQ(xarxa2.extern_fins, 368);
}

}  // namespace
}  // namespace kestran
