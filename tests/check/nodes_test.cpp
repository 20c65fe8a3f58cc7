#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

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

class Nodes : public test::MeshSteps {
 protected:
  static malla_rec& cell(int i, int j, int k) { return definicionsdeldispositiu1.malla(i, j, k); }
  static int number(int i, int j, int k) { return xarxa2.indmalla(i, j, k); }
  static int tipus(int i, int j, int k) { return cell(i, j, k).tipus_node; }
  // Runs 7.1 and 7.2 so that a test can alter cells before the classification.
  bool cells(const Design& d) {
    if (!prepare(d)) return false;
    definicio_de_volums();
    if (!blank()) return false;
    control_de_coordenades();
    return blank();
  }
  // Every node of the mesh has exactly one number and the tables agree.
  void expect_consistent_numbering() {
    const auto& x2 = xarxa2;
    const int nxmax = varpoisson.nxmax, nymax = varpoisson.nymax, nzmax = varpoisson.nzmax;
    const int total = (nxmax + 2) * (nymax + 2) * (nzmax + 2);
    ASSERT_EQ(x2.extern_fins, total);
    std::set<std::tuple<int, int, int>> seen;
    for (int n = 1; n <= total; ++n) {
      const int i = x2.indxm(n), j = x2.indym(n), k = x2.indzm(n);
      ASSERT_TRUE(i >= 0 && i <= nxmax + 1 && j >= 0 && j <= nymax + 1 && k >= 0 && k <= nzmax + 1) << n;
      EXPECT_EQ(number(i, j, k), n);
      EXPECT_TRUE(seen.insert({i, j, k}).second) << "node numbered twice: " << n;
      // Solved nodes are interior nodes.
      if (n <= x2.intern3_fins) {
        EXPECT_TRUE(i >= 1 && i <= nxmax && j >= 1 && j <= nymax && k >= 1 && k <= nzmax) << n;
      }
    }
    // Consecutive ranges in the documented order.
    EXPECT_EQ(x2.intern1_desde, 1);
    EXPECT_EQ(x2.intern2_desde, x2.intern1_fins + 1);
    EXPECT_EQ(x2.intern3_desde, x2.intern2_fins + 1);
    int next = x2.intern3_fins + 1;
    for (int v = 1; v <= malles.nvol; ++v) {
      EXPECT_EQ(x2.prim_nod_cont(v), next) << v;
      EXPECT_GE(x2.ult_nod_cont(v), x2.prim_nod_cont(v) - 1) << v;
      next = x2.ult_nod_cont(v) + 1;
    }
    EXPECT_EQ(x2.extern_desde, next);
  }
  static int flags_set() {
    int count = 0;
    const auto& m = definicionsdeldispositiu1.malla;
    for (long i = m.lbound(1); i <= m.ubound(1); ++i)
      for (long j = m.lbound(2); j <= m.ubound(2); ++j)
        for (long k = m.lbound(3); k <= m.ubound(3); ++k)
          for (int f = 1; f <= 6; ++f) count += m(i, j, k).cara_flag(f) != 0;
    return count;
  }
};

TEST_F(Nodes, DiodeNumbering) {
  ASSERT_TRUE(build(test::diode_gaas())) << buffer();
  const auto& x2 = xarxa2;
  EXPECT_EQ(x2.intern1_desde, 1);
  EXPECT_EQ(x2.intern1_fins, 0);
  EXPECT_EQ(x2.intern2_desde, 1);
  EXPECT_EQ(x2.intern2_fins, 0);
  EXPECT_EQ(x2.intern3_desde, 1);
  EXPECT_EQ(x2.intern3_fins, 76);
  const int prim[10] = {0, 77, 81, 81, 81, 81, 85, 85, 85, 85};
  const int ult[10] = {0, 80, 80, 80, 80, 84, 84, 84, 84, 84};
  for (int v = 1; v <= 9; ++v) {
    EXPECT_EQ(x2.prim_nod_cont(v), prim[v]) << v;
    EXPECT_EQ(x2.ult_nod_cont(v), ult[v]) << v;
  }
  EXPECT_EQ(x2.extern_desde, 85);
  EXPECT_EQ(x2.extern_fins, 368);
  expect_consistent_numbering();

  // Scan order: k fastest, then j, then i.
  EXPECT_EQ(number(2, 1, 1), 1);
  EXPECT_EQ(number(2, 1, 2), 2);
  EXPECT_EQ(number(2, 2, 1), 3);
  EXPECT_EQ(number(3, 1, 1), 5);
  EXPECT_EQ(number(20, 2, 2), 76);
  EXPECT_EQ(number(1, 1, 1), 77);
  EXPECT_EQ(number(1, 2, 2), 80);
  EXPECT_EQ(number(21, 1, 1), 81);
  EXPECT_EQ(number(0, 0, 0), 85);
  EXPECT_EQ(number(0, 0, 1), 86);
  EXPECT_EQ(number(22, 3, 3), 368);

  EXPECT_EQ(tipus(2, 1, 1), 2);   // INTERN3 shows 2
  EXPECT_EQ(tipus(1, 1, 1), 5);
  EXPECT_EQ(tipus(21, 2, 2), 5);
  EXPECT_EQ(tipus(0, 1, 1), 10);
  EXPECT_EQ(tipus(22, 3, 3), 10);

  // Injecting faces: the semiconductor end cells and the contact cells facing them.
  EXPECT_EQ(cell(1, 1, 1).cara_flag(4), 1);
  EXPECT_EQ(cell(0, 1, 1).cara_flag(1), 2);
  EXPECT_EQ(cell(20, 1, 1).cara_flag(1), 1);
  EXPECT_EQ(cell(21, 1, 1).cara_flag(4), 2);
  EXPECT_EQ(flags_set(), 4);
}

// Channel of 5 cells with a 2 x 2 cross-section (cells x 1..5, y and z 1..2).
TEST_F(Nodes, MiniDiodeClasses) {
  ASSERT_TRUE(build(test::make_design(test::mini_diode(5)))) << buffer();
  const auto& x2 = xarxa2;
  // Along the channel axis (j = k = 2) every node has 8 semiconductor cells:
  // next to the contact layer it is INTERN2, one cell further INTERN1.
  EXPECT_EQ(number(3, 2, 2), 1);
  EXPECT_EQ(number(4, 2, 2), 2);
  EXPECT_EQ(number(2, 2, 2), 3);
  EXPECT_EQ(number(5, 2, 2), 4);
  EXPECT_EQ(x2.intern1_fins, 2);
  EXPECT_EQ(x2.intern2_fins, 4);
  EXPECT_EQ(tipus(3, 2, 2), 1);
  EXPECT_EQ(tipus(2, 2, 2), 2);
  // The other interior nodes of i = 2..5 have 4 or 6 wall cells: INTERN3.
  EXPECT_EQ(x2.intern3_desde, 5);
  EXPECT_EQ(x2.intern3_fins, 36);
  EXPECT_EQ(number(2, 1, 1), 5);
  // Contact nodes: the 9 interior nodes of each contact plane.
  EXPECT_EQ(x2.prim_nod_cont(1), 37);
  EXPECT_EQ(x2.ult_nod_cont(1), 45);
  EXPECT_EQ(x2.prim_nod_cont(2), 46);  // the channel: none
  EXPECT_EQ(x2.ult_nod_cont(2), 45);
  EXPECT_EQ(x2.prim_nod_cont(3), 46);
  EXPECT_EQ(x2.ult_nod_cont(3), 54);
  EXPECT_EQ(x2.extern_desde, 55);
  EXPECT_EQ(x2.extern_fins, 200);
  expect_consistent_numbering();
  EXPECT_EQ(flags_set(), 16);  // four end cells on each side, and their contact faces
  for (int j = 1; j <= 2; ++j)
    for (int k = 1; k <= 2; ++k) {
      EXPECT_EQ(cell(1, j, k).cara_flag(4), 1);
      EXPECT_EQ(cell(0, j, k).cara_flag(1), 2);
      EXPECT_EQ(cell(5, j, k).cara_flag(1), 1);
      EXPECT_EQ(cell(6, j, k).cara_flag(4), 2);
    }
}

TEST_F(Nodes, Sums) {
  ASSERT_TRUE(build(test::make_design(test::mini_diode(5)))) << buffer();
  int32_t s = -1;
  suma_contigua_8(s, 2, 2, 2);
  EXPECT_EQ(s, 8);
  suma_externa_24(s, 2, 2, 2);
  EXPECT_EQ(s, 4 * 42875 + 4 * 1 + 16 * 1225);  // contact on -x, channel on +x, walls around
  suma_contigua_8(s, 1, 1, 1);
  EXPECT_EQ(s, 4 * 42875 + 3 * 1225 + 1);
  // At the corner only the cells that exist count.
  suma_contigua_8(s, 0, 0, 0);
  EXPECT_EQ(s, 42875);
  suma_externa_24(s, 0, 0, 0);
  EXPECT_EQ(s, 1225 + 2 * 42875);  // (1,0,0) wall, (0,1,0) and (0,0,1) contact
  suma_externa_24(s, 6, 3, 3);      // sides beyond the last cells are left out
  // -x: channel + 3 walls; -y and -z: channel + wall + 2 drain cells each.
  EXPECT_EQ(s, 3 * 1 + 5 * 1225 + 4 * 42875);
}

// Cells turned into zero-field cells inside the channel.
TEST_F(Nodes, ZeroFieldCellsInside) {
  struct Case {
    std::vector<std::tuple<int, int, int>> walls;
    int tipus_322;
    bool intern3;  // node (3,2,2) in the INTERN3 range, else EXTERN
  } cases[] = {
      {{{3, 1, 1}}, 10, false},                                       // one wall cell
      {{{3, 1, 1}, {3, 2, 1}}, 10, false},                            // two
      {{{3, 1, 1}, {3, 2, 1}, {3, 1, 2}}, 10, false},                 // three
      {{{3, 1, 1}, {3, 2, 1}, {3, 1, 2}, {3, 2, 2}}, 2, true},        // four
  };
  for (const Case& c : cases) {
    reset_blocks();
    ASSERT_TRUE(cells(test::make_design(test::mini_diode(5)))) << buffer();
    for (auto [i, j, k] : c.walls) cell(i, j, k).tipus_malla = 2;
    definicio_tipus_de_nodes();
    ASSERT_TRUE(blank()) << buffer();
    EXPECT_EQ(tipus(3, 2, 2), c.tipus_322);
    const int n = number(3, 2, 2);
    if (c.intern3) {
      EXPECT_GE(n, xarxa2.intern3_desde);
      EXPECT_LE(n, xarxa2.intern3_fins);
    } else {
      EXPECT_GE(n, xarxa2.extern_desde);
    }
    expect_consistent_numbering();
    gestor_memoria_global_final();
  }
}

// The source is split along z into two contact volumes, the upper one first.
// A node touching both belongs to the volume of the contact cell that comes
// last in the 8-cell order: the upper one for every node at k = 2.
TEST_F(Nodes, ContactNodeOwnerIsTheLastContactCell) {
  std::vector<Vol> vols = test::mini_diode(5);
  vols[0] = {"SRC_HI", 0, 10, 0, 40, 20, 40, 1, 4, 2, 1, Kind::kContact};
  vols.push_back({"SRC_LO", 0, 10, 0, 40, 0, 20, 1, 4, 2, 1, Kind::kContact});
  ASSERT_TRUE(build(test::make_design(vols))) << buffer();
  const auto& x2 = xarxa2;
  for (int j = 1; j <= 3; ++j) {
    for (int k = 1; k <= 3; ++k) {
      const int n = number(1, j, k);
      const int owner = k == 1 ? 8 : 1;
      EXPECT_GE(n, x2.prim_nod_cont(owner)) << j << k;
      EXPECT_LE(n, x2.ult_nod_cont(owner)) << j << k;
      EXPECT_EQ(tipus(1, j, k), 5);
    }
  }
  EXPECT_EQ(x2.ult_nod_cont(1) - x2.prim_nod_cont(1) + 1, 6);
  EXPECT_EQ(x2.ult_nod_cont(8) - x2.prim_nod_cont(8) + 1, 3);
  expect_consistent_numbering();
}

TEST_F(Nodes, ContactWithoutElectronsInjectsNothing) {
  std::vector<Vol> vols = test::mini_diode(3);
  vols[2].kind = Kind::kContactDry;
  ASSERT_TRUE(build(test::make_design(vols))) << buffer();
  EXPECT_EQ(flags_set(), 8);
  EXPECT_EQ(cell(3, 1, 1).cara_flag(1), 0);
  EXPECT_EQ(cell(1, 1, 1).cara_flag(4), 1);
  // Its contact nodes are numbered all the same.
  EXPECT_EQ(xarxa2.ult_nod_cont(3) - xarxa2.prim_nod_cont(3) + 1, 9);
}

TEST_F(Nodes, BoxWithoutInteriorIsAllExtern) {
  ASSERT_TRUE(build(test::make_design({{"BOX", 0, 40, 0, 30, 0, 30, 4, 3, 3, 1, Kind::kContact}}))) << buffer();
  EXPECT_EQ(xarxa2.extern_desde, 1);
  EXPECT_EQ(xarxa2.extern_fins, 80);  // 5 x 4 x 4 nodes
  EXPECT_EQ(xarxa2.intern3_fins, 0);
  EXPECT_EQ(xarxa2.prim_nod_cont(1), 1);
  EXPECT_EQ(xarxa2.ult_nod_cont(1), 0);
  expect_consistent_numbering();
}

// The current-box window is checked against the node range; the numbering
// goes on regardless.
// The message names the setting, its value and the mesh's cells along its
// axis (22 x 3 x 3 in the diode), the top of the box's node indices.
TEST_F(Nodes, CurrentWindowOutsideTheMesh) {
  struct Case {
    int flag;
    int w[6];
    bool reported;
    const char* names;  // in the message, blanks squeezed
  } cases[] = {
      {1, {1, 22, 0, 3, 0, 3}, false, ""},
      {1, {0, 23, 0, 2, 0, 2}, true, "VOLUM: BOX_IX2 IS 23 WHILE THE MESH HAS 22 CELLS ALONG X: THE BOX'S NODE INDICES RUN FROM 0 TO 22"},
      {1, {-1, 20, 0, 2, 0, 2}, true, "VOLUM: BOX_IX1 IS -1 WHILE THE MESH HAS 22 CELLS ALONG X"},
      {1, {1, 20, 0, 4, 0, 2}, true, "VOLUM: BOX_IY2 IS 4 WHILE THE MESH HAS 3 CELLS ALONG Y: THE BOX'S NODE INDICES RUN FROM 0 TO 3"},
      {1, {1, 20, -1, 2, 0, 2}, true, "VOLUM: BOX_IY1 IS -1 WHILE THE MESH HAS 3 CELLS ALONG Y"},
      {1, {1, 20, 0, 2, 0, 4}, true, "VOLUM: BOX_IZ2 IS 4 WHILE THE MESH HAS 3 CELLS ALONG Z"},
      {1, {1, 20, 0, 2, -1, 2}, true, "VOLUM: BOX_IZ1 IS -1 WHILE THE MESH HAS 3 CELLS ALONG Z"},
      // Two axes outside: the later report (z) is the one left.
      {1, {1, 30, 0, 2, 0, 9}, true, "VOLUM: BOX_IZ2 IS 9 WHILE THE MESH HAS 3 CELLS ALONG Z"},
      {0, {-5, 99, -5, 99, -5, 99}, false, ""},
  };
  auto squeezed = [](const std::string& t) {
    std::string s;
    for (char ch : t)
      if (ch != ' ' || (!s.empty() && s.back() != ' ')) s += ch;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  for (const Case& c : cases) {
    reset_blocks();
    ASSERT_TRUE(cells(test::diode_gaas())) << buffer();
    flags_grafiques.flag_corrent = c.flag;
    omega.omega_ix1 = c.w[0];
    omega.omega_ix2 = c.w[1];
    omega.omega_iy1 = c.w[2];
    omega.omega_iy2 = c.w[3];
    omega.omega_iz1 = c.w[4];
    omega.omega_iz2 = c.w[5];
    definicio_tipus_de_nodes();
    if (c.reported) {
      const std::string text = squeezed(buffer());
      EXPECT_EQ(text.rfind("KESTRAN ERROR [ 3006 ] THE VOLOM FOR CURRENT COMPUTATION MUST BE SHORTER OR EQUAL TO THE SIMULATION VOLUM", 0), 0u) << text;
      EXPECT_NE(text.find(c.names), std::string::npos) << text;
    } else
      EXPECT_TRUE(blank()) << buffer();
    EXPECT_EQ(xarxa2.extern_fins, 368);
    EXPECT_EQ(xarxa2.intern3_fins, 76);
    gestor_memoria_global_final();
  }
}

// The contacts at i = 0 and i = nxmax must reach the corners of their face:
// a 2 x 2 corner block of zero-field cells is refused.
TEST_F(Nodes, ContactFaceCorners) {
  struct Case {
    int layer;  // 0 source, 1 drain
    int j0, k0;
    int cells;  // how many of the four block cells become walls
    int code;
  } cases[] = {
      {0, 0, 0, 4, 3027}, {0, 2, 2, 4, 3027}, {0, 0, 2, 4, 3027}, {1, 2, 0, 4, 3028},
      {1, 0, 0, 3, 0},    {0, 1, 1, 4, 0},  // a block away from the corners is no concern here
  };
  for (const Case& c : cases) {
    reset_blocks();
    ASSERT_TRUE(cells(test::make_design(test::mini_diode(3)))) << buffer();
    const int i = c.layer == 0 ? 0 : varpoisson.nxmax;
    int done = 0;
    for (int dj = 0; dj < 2; ++dj)
      for (int dk = 0; dk < 2; ++dk)
        if (done++ < c.cells) cell(i, c.j0 + dj, c.k0 + dk).tipus_malla = 2;
    // Also a window report first: the later report replaces it.
    flags_grafiques.flag_corrent = 1;
    omega.omega_ix2 = 99;
    definicio_tipus_de_nodes();
    if (c.code)
      EXPECT_EQ(buffer(), padded(message_text(c.code, 0, 0, 0, 0)));
    else
      EXPECT_EQ(test::reported_code(), 3006) << buffer();
    gestor_memoria_global_final();
  }
}

// Meshes one cell thick: the corner blocks shrink to the cells there are.
TEST_F(Nodes, ThinMeshes) {
  // A zero-field cell at the source end of a bar one cell thick in y and z.
  ASSERT_TRUE(cells(test::make_design({{"WALL", 0, 10, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kWall},
                                       {"BAR", 10, 30, 0, 10, 0, 10, 2, 1, 1, 1, Kind::kContact}})))
      << buffer();
  definicio_tipus_de_nodes();
  EXPECT_EQ(buffer(), padded(message_text(3027, 0, 0, 0, 0)));
  EXPECT_EQ(xarxa2.extern_fins, 4 * 2 * 2);
  gestor_memoria_global_final();

  // One cell thick in y only, contacts all round: passes.
  reset_blocks();
  ASSERT_TRUE(build(test::make_design({{"SLAB", 0, 30, 0, 10, 0, 30, 3, 1, 3, 1, Kind::kContact}}))) << buffer();
  expect_consistent_numbering();

  // One cell thick in z, the drain end a wall.
  reset_blocks();
  ASSERT_TRUE(cells(test::make_design({{"SLAB", 0, 20, 0, 30, 0, 10, 2, 3, 1, 1, Kind::kContact},
                                       {"END", 20, 30, 0, 30, 0, 10, 1, 3, 1, 2, Kind::kWall}})))
      << buffer();
  definicio_tipus_de_nodes();
  EXPECT_EQ(buffer(), padded(message_text(3028, 0, 0, 0, 0)));
}

}  // namespace
}  // namespace kestran
