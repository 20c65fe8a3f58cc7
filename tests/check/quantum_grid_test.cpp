#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "check/quantum_grid.hpp"
#include "common/stop.hpp"
#include "quantum_fixture.hpp"
#include "fixtures/stop_text.hpp"

namespace kestran::test {
namespace {

// The worked example: columns of 2, 3 and 5 steps of 1 nm, leads of 4 and 6
// steps, two layers (the transport line is the lower one).
class WorkedExample : public QuantumGrid {
 protected:
  void SetUp() override {
    QuantumGrid::SetUp();
    build(0);
  }
  // The device's left face at x0.
  void build(double x0) {
    mesh({2 * nm, 3 * nm, 5 * nm}, {1 * nm, 1 * nm}, 3, x0);
    schrodinger();
    contact.dzscho = 0.5 * nm;
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 2; ++k) cell(i, k).material = i + 1;
    parabolic(1, 0.067);
    parabolic(2, 0.070);
    parabolic(3, 0.080);
    mat(1).band_offset = 0.1;
    mat(2).band_offset = 0.2;
    mat(3).band_offset = 0.3;
    reservoirs(2);
    res(1).cara = 4;  // source: its cells are column 0
    res(1).ix1 = res(1).ix2 = 0;
    res(2).cara = 1;  // drain: column 2
    res(2).ix1 = res(2).ix2 = 2;
  }
};

TEST_F(WorkedExample, GridOfTheSmallCellsAndLeads) {
  ASSERT_EQ(run(), 0) << buffer_text();
  EXPECT_EQ(flags.flag_quantic, 1);
  EXPECT_EQ(malles.nxq, 29);  // 10 device steps + 2 x 10 lead nodes - 1
  EXPECT_EQ(malles.nyq, 0);
  EXPECT_EQ(malles.nxp, 29);
  EXPECT_EQ(malles.nzp, 1);
  EXPECT_EQ(varsimul_error.memory(kMarkMquan), 1);
  // Ten lead nodes before the device: node 10 on its left face.
  EXPECT_NEAR(node(10).xq, 0.0, 1e-20);
  EXPECT_NEAR(node(0).xq, -10 * nm, 1e-20);
  EXPECT_NEAR(node(29).xq, 19 * nm, 1e-20);  // the right lead is one node shorter
  // Cells: a node on an inner face belongs to the cell on its right.
  for (int i = 0; i <= 29; ++i) {
    SCOPED_TRACE(i);
    const int expected_cell = i < 12 ? 0 : i < 15 ? 1 : 2;
    EXPECT_EQ(node(i).cela_x, expected_cell);
    EXPECT_EQ(node(i).cela_z, 0);
    EXPECT_DOUBLE_EQ(node(i).massa, mat(expected_cell + 1).mass_x(1));
    EXPECT_DOUBLE_EQ(node(i).energia_banda, 0.1 * (expected_cell + 1));
    EXPECT_DOUBLE_EQ(node(i).dxq, 1 * nm);
    EXPECT_DOUBLE_EQ(node(i).dzq, 0.5 * nm);
    EXPECT_DOUBLE_EQ(node(i).zq, 0.0);
  }
  // Node ranges of the columns, in every cell of the column.
  const int ini[3] = {0, 12, 15}, fi[3] = {12, 15, 29};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(cell(i, k).iq_ini, ini[i]) << i << "," << k;
      EXPECT_EQ(cell(i, k).iq_fi, fi[i]) << i << "," << k;
    }
  // Faces: 6 nodes from each end.
  EXPECT_EQ(res(1).iq_cara, 6);
  EXPECT_EQ(res(2).iq_cara, 23);
  EXPECT_EQ(res(1).ix_cara, 1);  // last cell + 1
  EXPECT_EQ(res(2).ix_cara, 1);  // first cell - 1
  EXPECT_EQ(res(1).x_cara_q, 0.0);
  EXPECT_EQ(res(2).x_cara_q, 0.0);
}

// Where the device lies. A node's cell must not depend on it: a tolerance
// relative to the coordinate grows with |x| past a grid step and changes
// sign with x.
struct Origin {
  const char* name;
  double x0, z0;
};

void PrintTo(const Origin& o, std::ostream* os) { *os << o.name; }

const Origin kOrigins[] = {
    {"AtZero", 0, 0},
    {"StraddlingZero", -7 * nm, -3 * nm},
    {"Negative", -300 * nm, -300 * nm},
    {"MinusOneMicrometre", -1000 * nm, -1000 * nm},
    {"FiveMicrometres", 5000 * nm, 5000 * nm},
};

std::string origin_name(const ::testing::TestParamInfo<Origin>& p) { return p.param.name; }

class WorkedExampleAt : public WorkedExample, public ::testing::WithParamInterface<Origin> {
 protected:
  void SetUp() override {
    QuantumGrid::SetUp();
    build(GetParam().x0);
  }
};

TEST_P(WorkedExampleAt, EveryNodeTakesTheCellItLiesIn) {
  ASSERT_EQ(run(), 0) << buffer_text();
  ASSERT_EQ(malles.nxq, 29);
  for (int i = 0; i <= 29; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(node(i).xq, GetParam().x0 + (i - 10) * nm, 1e-15);
    const int expected_cell = i < 12 ? 0 : i < 15 ? 1 : 2;  // face nodes 12, 15 go right
    EXPECT_EQ(node(i).cela_x, expected_cell);
    EXPECT_DOUBLE_EQ(node(i).massa, mat(expected_cell + 1).mass_x(1));
  }
  const int ini[3] = {0, 12, 15}, fi[3] = {12, 15, 29};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cell(i).iq_ini, ini[i]) << i;
    EXPECT_EQ(cell(i).iq_fi, fi[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Origins, WorkedExampleAt, ::testing::ValuesIn(kOrigins), origin_name);

// The 1-D line has no z axis: the absorbing layer pads x only, whatever the
// z step holds.
TEST_F(WorkedExample, AbsorbingLayerLeavesTheLineOnTheDeviceFloor) {
  flags.flag_absorcio = 1;
  finestrequantica.amplada_absorcio = 2 * nm;
  for (double dz : {0.0, 0.5 * nm, -1 * nm}) {
    SCOPED_TRACE(dz);
    contact.dzscho = dz;
    ASSERT_EQ(run(), 0) << buffer_text();
    EXPECT_EQ(malles.nxq, 33);
    EXPECT_EQ(malles.nyq, 0);
    EXPECT_EQ(node(0).zq, 0.0);
    EXPECT_EQ(node(33).zq, 0.0);
  }
}

TEST_F(WorkedExample, ReservoirsOfOtherFacesAndBeyondTheCountAreLeftAlone) {
  reservoirs(3);
  res(1).cara = 4;
  res(2).cara = 2;
  res(2).iq_cara = -7;
  res(3).cara = 1;
  res(4).cara = 1;  // beyond nreservoirs
  res(4).iq_cara = -9;
  malles.nreservoirs = 3;
  ASSERT_EQ(run(), 0) << buffer_text();
  EXPECT_EQ(res(1).iq_cara, 6);
  EXPECT_EQ(res(2).iq_cara, -7);
  EXPECT_EQ(res(3).iq_cara, 23);
  EXPECT_EQ(res(4).iq_cara, -9);
}

// Lead nodes for each combination of analytic wave and absorbing layer.
TEST_F(WorkedExample, LeadNodesByWaveAndAbsorption) {
  struct Row {
    int analitica, absorcio;
    double amplada;
    int lead_nodes, nxq, nodes_cara;
  };
  const Row rows[] = {
      {0, 0, 0, 10, 29, 6},
      {0, 1, 2 * nm, 12, 33, 8},
      {1, 0, 0, 0, 9, 6},
      {1, 1, 2 * nm, 2, 13, 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.analitica << r.absorcio);
    flags.flag_analitica = r.analitica;
    flags.flag_absorcio = r.absorcio;
    finestrequantica.amplada_absorcio = r.amplada;
    ASSERT_EQ(run(), 0) << buffer_text();
    EXPECT_EQ(malles.nxq, r.nxq);
    EXPECT_NEAR(node(0).xq, -r.lead_nodes * nm, 1e-20);
    EXPECT_EQ(cell(1).iq_ini, r.lead_nodes + 2);
    EXPECT_EQ(res(1).iq_cara, r.nodes_cara);
    EXPECT_EQ(res(2).iq_cara, r.nxq - r.nodes_cara);
  }
}

TEST_F(WorkedExample, AnalyticWaveFacesLieOneLeadOutsideEachEnd) {
  flags.flag_analitica = 1;
  ASSERT_EQ(run(), 0) << buffer_text();
  EXPECT_EQ(malles.nxq, 9);
  EXPECT_NEAR(node(0).xq, 0.0, 1e-20);  // the grid starts at the device
  EXPECT_NEAR(node(9).xq, 9 * nm, 1e-20);
  EXPECT_NEAR(res(1).x_cara_q, -4 * nm, 1e-20);
  EXPECT_NEAR(res(2).x_cara_q, 13 * nm, 1e-20);
}

TEST_F(WorkedExample, AnalyticWaveStillNeedsLongLeads) {
  flags.flag_analitica = 1;
  finestrequantica.longitud_x1 = 3 * nm;
  EXPECT_EQ(run(), 9006);
}

TEST_F(WorkedExample, MixedTransportLineKeepsTheInputScheme) {
  flags.flag_quantic = 7;
  linear(2, 1e6);
  EXPECT_EQ(run(), 9010);
  EXPECT_EQ(flags.flag_quantic, 7);
  EXPECT_FALSE(definicionsdeldispositiu1.mquan.allocated());
}

// Only the transport line counts: other layers may hold any material.
TEST_F(WorkedExample, SchemeComesFromTheTransportLineOnly) {
  cell(1, 1).material = 2;
  linear(2, 1e6);
  cell(1, 0).material = 1;
  EXPECT_EQ(run(), 0) << buffer_text();
  EXPECT_EQ(flags.flag_quantic, 1);
}

TEST_F(WorkedExample, GridStaysAfterALaterError) {
  cell(1).orig_x += 0.5 * nm;
  EXPECT_EQ(run(), 9003);
  EXPECT_EQ(malles.nxq, 29);
  EXPECT_TRUE(definicionsdeldispositiu1.mquan.allocated());
  EXPECT_EQ(varsimul_error.memory(kMarkMquan), 1);
}

// The smallest mass is taken over nodes 1..nxq, never above 1e4 free masses.
TEST_F(QuantumGrid, StabilityMassSkipsNodeZeroAndStartsAtTenThousandMasses) {
  mesh({1 * nm, 3 * nm, 5 * nm});
  schrodinger();
  flags.flag_analitica = 1;  // node 0 alone in column 0
  cell(0).material = 2;
  parabolic(2, 1e-6);
  ASSERT_EQ(run(), 0) << buffer_text();
  EXPECT_EQ(node(0).cela_x, 0);
  EXPECT_EQ(node(1).cela_x, 1);

  cell(1).material = 2;  // now node 1 has the tiny mass
  EXPECT_EQ(run(), 9002);

  // Masses of 1e6: the ratio is formed with 1e4 free masses.
  cell(0).material = cell(1).material = 1;
  parabolic(1, 1e6);
  contact.dtscho = dt_schrodinger(0.3, 1e4 * m0);
  EXPECT_EQ(run(), 0) << buffer_text();
}

// A cell size within 0.0004 steps of a whole count is taken as that count,
// and such deviations add up along the line until a face misses its node.
TEST_F(QuantumGrid, NearlyWholeCellsDriftOffTheNodes) {
  mesh({1.0004 * nm, 1.0004 * nm, 1.0004 * nm});
  schrodinger();
  EXPECT_EQ(run(), 0) << buffer_text();
  mesh({1.0004 * nm, 1.0004 * nm, 1.0004 * nm, 1.0004 * nm});
  schrodinger();
  EXPECT_EQ(run(), 9003);
  EXPECT_EQ(buffer_text(), expected_text(9003, 23, 3, node(23).xq, cell(3).orig_x));
}

TEST(DiracLimits, ParityOfTheGridSizes) {
  Fixed1<int32_t, 8> m;
  dirac_limits(40, 40, m);
  EXPECT_EQ(m(1), 38);
  EXPECT_EQ(m(3), 37);
  EXPECT_EQ(m(5), 38);
  EXPECT_EQ(m(7), 39);
  EXPECT_EQ(m(2), 37);
  EXPECT_EQ(m(4), 38);
  EXPECT_EQ(m(6), 38);
  EXPECT_EQ(m(8), 39);
  dirac_limits(41, 41, m);
  EXPECT_EQ(m(1), 38);
  EXPECT_EQ(m(3), 39);
  EXPECT_EQ(m(5), 40);
  EXPECT_EQ(m(7), 39);
  EXPECT_EQ(m(2), 39);
  EXPECT_EQ(m(4), 38);
  EXPECT_EQ(m(6), 40);
  EXPECT_EQ(m(8), 39);
}

// The Dirac plane: columns of 2, 3 and 5 nm; layers 0 and 3 are 1 nm walls
// around semiconductor layers of 3 and 4 nm (the active layers 1 and 2).
class DiracExample : public QuantumGrid {
 protected:
  void SetUp() override {
    QuantumGrid::SetUp();
    build(0, 0);
  }
  // The mesh's lower left corner at (x0, z0).
  void build(double x0, double z0) {
    mesh({2 * nm, 3 * nm, 5 * nm}, {1 * nm, 3 * nm, 4 * nm, 1 * nm}, 3, x0, z0);
    for (int i = 0; i < 3; ++i) {
      cell(i, 0).tipus_malla = 2;
      cell(i, 3).tipus_malla = 2;
      cell(i, 2).material = 2;
    }
    varsimul_clasica.kmin_act = 1;
    varsimul_clasica.kmax_act = 2;
    dirac();
    linear(2, 2e6);
    reservoirs(2);
    res(1).cara = 4;
    res(2).cara = 1;
  }
  void absorbing() {
    flags.flag_absorcio = 1;
    finestrequantica.amplada_absorcio = 2 * nm;
  }
  // Cells of the absorbing plane's nodes wherever the mesh lies: node (i, j)
  // is i - 12 steps right of the device's left face and j - 1 above its floor.
  static void expect_dirac_cells() {
    struct Row {
      int i, j, cx, cz;
    } rows[] = {
        {0, 0, 0, 1},    // lower absorbing layer, left lead
        {0, 10, 0, 2},   // left lead above the active layers
        {33, 10, 2, 2},  // right lead above
        {33, 0, 2, 1},   // right lead below
        {15, 0, 1, 1},   // below the device
        {15, 10, 1, 2},  // above the device
        {0, 5, 0, 2},    // left lead, on the face between layers 1 and 2
        {33, 3, 2, 1},   // right lead, inside layer 1
        {14, 4, 1, 1},   // on the face between columns 0 and 1
        {12, 2, 0, 1},   // the device's lower left corner
        {22, 9, 2, 2},   // the device's upper right corner
        {13, 2, 0, 1},   // the device's floor, inside column 0
        {16, 1, 1, 1},   // just below the floor, inside column 1
        {16, 5, 1, 2},   // on the face between layers, inside column 1
        {21, 8, 2, 2},   // last node inside the device
        {22, 4, 2, 1},   // on the device's right face, inside layer 1
        {11, 4, 0, 1},   // on the left lead, inside layer 1
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(::testing::Message() << r.i << "," << r.j);
      EXPECT_EQ(node(r.i, r.j).cela_x, r.cx);
      EXPECT_EQ(node(r.i, r.j).cela_z, r.cz);
      EXPECT_EQ(node(r.i, r.j).vfermi, r.cz == 2 ? 2e6 : 1e6);
    }
  }
};

TEST_F(DiracExample, PlaneWithAbsorbingNodes) {
  absorbing();
  ASSERT_EQ(run(), 0) << buffer_text();
  EXPECT_EQ(flags.flag_quantic, 2);
  EXPECT_EQ(malles.nxq, 33);  // 10 steps + 2 x 12 end nodes - 1
  EXPECT_EQ(malles.nyq, 10);  // 7 steps + 2 x 2 absorbing nodes - 1
  EXPECT_EQ(malles.nxp, 33);
  EXPECT_EQ(malles.nzp, 10);
  const int lims[8] = {30, 7, 31, 8, 32, 8, 31, 9};
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(malles.dirac_lims(n), lims[n - 1]) << n;
  // Node (i, j) at x = i - 12 nm, z = j - 1 nm.
  EXPECT_NEAR(node(12, 2).xq, 0.0, 1e-20);
  EXPECT_NEAR(node(12, 2).zq, 1 * nm, 1e-20);
  EXPECT_NEAR(node(0, 0).zq, -1 * nm, 1e-20);

  expect_dirac_cells();
  // Node ranges: layer 0 is forced to start at node 0, the top layer ends at nyq.
  const int jq_ini[4] = {0, 2, 5, 0}, jq_fi[4] = {0, 5, 10, 0};
  const int iq_ini[3] = {0, 14, 17}, iq_fi[3] = {14, 17, 33};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(::testing::Message() << i << "," << k);
      EXPECT_EQ(cell(i, k).iq_ini, iq_ini[i]);
      EXPECT_EQ(cell(i, k).iq_fi, iq_fi[i]);
      EXPECT_EQ(cell(i, k).jq_ini, jq_ini[k]);
      EXPECT_EQ(cell(i, k).jq_fi, jq_fi[k]);
    }
  EXPECT_EQ(res(1).iq_cara, 8);
  EXPECT_EQ(res(2).iq_cara, 25);
}

class DiracExampleAt : public DiracExample, public ::testing::WithParamInterface<Origin> {
 protected:
  void SetUp() override {
    QuantumGrid::SetUp();
    build(GetParam().x0, GetParam().z0);
    absorbing();
  }
};

TEST_P(DiracExampleAt, EveryNodeTakesTheCellItLiesIn) {
  ASSERT_EQ(run(), 0) << buffer_text();
  ASSERT_EQ(malles.nxq, 33);
  ASSERT_EQ(malles.nyq, 10);
  EXPECT_NEAR(node(12, 2).xq, GetParam().x0, 1e-15);
  EXPECT_NEAR(node(12, 2).zq, GetParam().z0 + 1 * nm, 1e-15);
  expect_dirac_cells();
  // Every node of the plane, by its place relative to the faces.
  for (int j = 0; j <= 10; ++j)
    for (int i = 0; i <= 33; ++i) {
      SCOPED_TRACE(::testing::Message() << i << "," << j);
      const int cx = i < 14 ? 0 : i < 17 ? 1 : 2;
      const int cz = j < 5 ? 1 : 2;
      EXPECT_EQ(node(i, j).cela_x, cx);
      EXPECT_EQ(node(i, j).cela_z, cz);
    }
}

INSTANTIATE_TEST_SUITE_P(Origins, DiracExampleAt, ::testing::ValuesIn(kOrigins), origin_name);

TEST_F(DiracExample, ThinLayersOutsideTheSemiconductorAreNotTested) {
  for (int i = 0; i < 3; ++i) cell(i, 0).mida_z = 0.3 * nm;
  EXPECT_EQ(run(), 0) << buffer_text();
  EXPECT_EQ(malles.nyq, 6);
}

// The transmission study on or off, its packet started at fraction p of the grid's height.
void study_start(float p, int32_t on = 1) {
  flags_grafiques.flag_transmission_evolution = on;
  flags_grafiques2.posicio_rel_trans = p;
}

// One row per code of the step, with the passing value on the other side of
// each bound.
struct CodeRow {
  const char* name;
  bool dirac;
  std::function<void()> change;
  int32_t code;
  std::function<std::string()> text;  // expected buffer text; unused when code is 0
};

void PrintTo(const CodeRow& row, std::ostream* os) { *os << row.name; }

class CodeTable : public QuantumGrid, public ::testing::WithParamInterface<CodeRow> {};

TEST_P(CodeTable, ReportsOrPasses) {
  const CodeRow& row = GetParam();
  if (row.dirac) {
    mesh({2 * nm, 3 * nm, 5 * nm}, {1 * nm, 3 * nm, 4 * nm, 1 * nm});
    for (int i = 0; i < 3; ++i) cell(i, 0).tipus_malla = cell(i, 3).tipus_malla = 2;
    varsimul_clasica.kmin_act = 1;
    varsimul_clasica.kmax_act = 2;
    dirac();
  } else {
    mesh({2 * nm, 3 * nm, 5 * nm});
    schrodinger();
  }
  for (int i = 0; i < 3; ++i) cell(i, row.dirac ? 1 : 0).ivol = 5 + i;  // the volume a 9001 names
  row.change();
  const int32_t code = run();
  EXPECT_EQ(code, row.code) << buffer_text();
  if (row.code != 0 && code == row.code) {
    EXPECT_EQ(buffer_text(), row.text());
  }
}

std::string no_args(int32_t code) { return expected_text(code); }

// Time steps that put a stability ratio right at a bound: the largest step
// whose ratio is still within (or the smallest beyond), by the documented ratio.
double schro_ratio(double dt) {
  const double dx = contact.dxscho;
  return dt * hbar / (dx * dx * (0.067 * m0));
}
double step_at_most(double (*ratio)(double), double bound) {
  double dt = 1e-16;
  for (int n = 0; n < 200 && ratio(dt) > bound; ++n) dt /= 2;
  for (int n = 0; n < 200 && ratio(dt * 2) <= bound; ++n) dt *= 2;
  double lo = dt, hi = dt * 2;  // ratio(lo) <= bound < ratio(hi)
  while (std::nextafter(lo, hi) < hi) {
    const double mid = lo + (hi - lo) / 2;
    if (mid <= lo || mid >= hi) break;
    (ratio(mid) <= bound ? lo : hi) = mid;
  }
  return lo;
}

const CodeRow kRows[] = {
    {"MixedLine", false,
     [] {
       QuantumGrid::linear(2, 1e6);
       QuantumGrid::cell(1).material = 2;
     },
     9010,
     [] { return no_args(9010); }},
    {"DispersionZero", false, [] { QuantumGrid::mat(1).dispersion = 0; }, 9010, [] { return no_args(9010); }},
    {"DiracSuperposition", true,
     [] {
       flags.flag_superposicio = 1;
       materials.confy = 1;
     },
     9013, [] { return no_args(9013); }},
    {"DiracFreeAlongY", true, [] { materials.confy = 1; }, 9015, [] { return no_args(9015); }},
    {"DiracConfinedAlongZ", true, [] { materials.confz = 0; }, 9015, [] { return no_args(9015); }},
    {"LeadExactly3p5Widths", false, [] { finestrequantica.longitud_x1 = 3.5 * parameters.dispersio_x; }, 0, {}},
    {"LeftLeadShort", false,
     [] { finestrequantica.longitud_x1 = std::nextafter(3.5 * parameters.dispersio_x, 0.0); }, 9006,
     [] { return expected_text(9006, 0, 0, finestrequantica.longitud_x1, parameters.dispersio_x); }},
    {"RightLeadShort", false, [] { finestrequantica.longitud_x2 = 3.4 * nm; }, 9007,
     [] { return expected_text(9007, 0, 0, 3.4 * nm, 1 * nm); }},
    {"CellOf1p0004Steps", false, [] { QuantumGrid::cell(2).mida_x = 1.0004 * nm; }, 0, {}},
    {"CellOf1p002Steps", false, [] { QuantumGrid::cell(1).mida_x = 1.002 * nm; }, 9001,
     [] { return expected_text(9001, 0, 6, 1 * nm, 1.002 * nm); }},
    {"CellOf0p4Steps", false, [] { QuantumGrid::cell(2).mida_x = 0.4 * nm; }, 9001,
     [] { return expected_text(9001, 0, 7, 1 * nm, 0.4 * nm); }},
    {"StepZero", false, [] { contact.dxscho = 0; }, 9001, [] { return expected_text(9001, 0, 5, 0, 2 * nm); }},
    {"StepNegative", false, [] { contact.dxscho = -1 * nm; }, 9001,
     [] { return expected_text(9001, 0, 5, -1 * nm, 2 * nm); }},
    {"StepNaN", false, [] { contact.dxscho = std::numeric_limits<double>::quiet_NaN(); }, 9001,
     [] { return expected_text(9001, 0, 5, std::numeric_limits<double>::quiet_NaN(), 2 * nm); }},
    {"StepInfinite", false, [] { contact.dxscho = std::numeric_limits<double>::infinity(); }, 9001,
     [] { return expected_text(9001, 0, 5, std::numeric_limits<double>::infinity(), 2 * nm); }},
    {"LayerOf1p002Steps", true, [] { QuantumGrid::cell(0, 2).mida_z = 4.008 * nm; }, 9001,
     [] { return expected_text(9001, 0, 1, 1 * nm, 4.008 * nm); }},
    {"DiracStepZZero", true, [] { contact.dzscho = 0; }, 9001, [] { return expected_text(9001, 0, 5, 0, 3 * nm); }},
    {"DiracStepZNaNWithoutSemiconductorLayer", true,
     [] {
       for (int k = 1; k <= 2; ++k) QuantumGrid::cell(0, k).tipus_malla = 1;
       contact.dzscho = std::numeric_limits<double>::quiet_NaN();
     },
     9001, [] { return expected_text(9001, 0, 5, std::numeric_limits<double>::quiet_NaN(), 3 * nm); }},
    {"DiracNoSemiconductorLayer", true,
     [] {
       for (int k = 1; k <= 2; ++k) QuantumGrid::cell(0, k).tipus_malla = 1;
     },
     9018, [] { return expected_text(9018, 29, -1); }},
    {"NegativeAbsorbingLayer", false,
     [] {
       flags.flag_absorcio = 1;
       finestrequantica.amplada_absorcio = -100 * nm;
     },
     9018, [] { return malles.nxq < -150 ? expected_text(9018, malles.nxq, 0) : std::string("nxq not negative"); }},
    // Packets of no width are 0/0 at every node; negative leads no longer
    // pass the lead test behind a negative width.
    {"WidthXZero", false, [] { parameters.dispersio_x = 0; }, 9019, [] { return expected_text(9019, 0, 0, 0); }},
    {"WidthXNegativeWithNegativeLeads", false,
     [] {
       parameters.dispersio_x = -10 * nm;
       finestrequantica.longitud_x1 = finestrequantica.longitud_x2 = -20 * nm;
     },
     9019, [] { return expected_text(9019, 0, 0, -10 * nm); }},
    {"WidthXNaN", false, [] { parameters.dispersio_x = std::numeric_limits<double>::quiet_NaN(); }, 9019,
     [] { return expected_text(9019, 0, 0, std::numeric_limits<double>::quiet_NaN()); }},
    {"DiracWidthXZero", true, [] { parameters.dispersio_x = 0; }, 9019, [] { return expected_text(9019, 0, 0, 0); }},
    {"DiracWidthZZero", true, [] { parameters.dispersio_z = 0; }, 9020, [] { return expected_text(9020, 0, 0, 0); }},
    {"DiracWidthZNegative", true, [] { parameters.dispersio_z = -1 * nm; }, 9020,
     [] { return expected_text(9020, 0, 0, -1 * nm); }},
    {"SchrodingerWidthZIsNotUsed", false, [] { parameters.dispersio_z = 0; }, 0, {}},
    {"DiracBoxTooLow", true, [] { parameters.dispersio_z = 1.01 * nm; }, 9017,
     [] { return expected_text(9017, 0, 0, 6 * nm, 1.01 * nm); }},
    {"DiracBoxJustHighEnough", true, [] { parameters.dispersio_z = 0.99 * nm; }, 0, {}},
    // The study's trajectories start within three widths (1.5 nm) of its
    // packet's centre, at the given fraction of the 6 nm grid.
    {"StudyStartThreeWidthsFromTheLowerEnd", true, [] { study_start(0.25f); }, 0, {}},
    {"StudyStartThreeWidthsFromTheUpperEnd", true, [] { study_start(0.75f); }, 0, {}},
    {"StudyStartTooLow", true, [] { study_start(0.24f); }, 9023,
     [] { return expected_text(9023, 0, 0, 0.24f, 0.25f); }},
    {"StudyStartTooHigh", true, [] { study_start(0.76f); }, 9023,
     [] { return expected_text(9023, 0, 0, 0.76f, 0.25f); }},
    {"StudyStartOnTheEdgeWithTheStudyOff", true, [] { study_start(0.0f, 0); }, 0, {}},
    {"SchrodingerRatio0p3", false, [] { contact.dtscho = QuantumGrid::dt_schrodinger(0.3, 0.067 * m0); }, 0, {}},
    {"SchrodingerRatioAtSinglePrecision0p004", false,
     [] { contact.dtscho = QuantumGrid::dt_schrodinger(0.0040000002, 0.067 * m0); }, 0, {}},
    {"SchrodingerRatio0p004BelowItsSinglePrecisionValue", false,
     [] { contact.dtscho = QuantumGrid::dt_schrodinger(0.0040000001, 0.067 * m0); }, 9002,
     [] { return expected_text(9002, 0, 0, contact.dtscho, contact.dxscho); }},
    {"SchrodingerRatioExactlyHalf", false, [] { contact.dtscho = step_at_most(schro_ratio, 0.5); }, 0, {}},
    {"SchrodingerRatioJustAboveHalf", false,
     [] { contact.dtscho = std::nextafter(step_at_most(schro_ratio, 0.5), 1.0); }, 9002,
     [] { return expected_text(9002, 0, 0, contact.dtscho, contact.dxscho); }},
    {"SchrodingerSuperpositionIsNotTested", false,
     [] {
       flags.flag_superposicio = 1;
       contact.dtscho = QuantumGrid::dt_schrodinger(100, 0.067 * m0);
     },
     0, {}},
    {"SchrodingerRatioNaN", false, [] { contact.dtscho = std::numeric_limits<double>::quiet_NaN(); }, 9002,
     [] { return expected_text(9002, 0, 0, contact.dtscho, contact.dxscho); }},
    {"DiracRatio0p99999", true, [] { contact.dtscho = QuantumGrid::dt_dirac(0.99999, 1e6); }, 0, {}},
    {"DiracRatio0p9999995", true, [] { contact.dtscho = QuantumGrid::dt_dirac(0.9999995, 1e6); }, 9016,
     [] { return expected_text(9016, 0, 0, contact.dtscho, contact.dxscho); }},
    {"DiracRatio0p01", true, [] { contact.dtscho = QuantumGrid::dt_dirac(0.01, 1e6); }, 0, {}},
    {"DiracRatioBelowSinglePrecision0p01", true, [] { contact.dtscho = QuantumGrid::dt_dirac(0.0099999997, 1e6); },
     9016, [] { return expected_text(9016, 0, 0, contact.dtscho, contact.dxscho); }},
    {"DiracZeroVelocity", true, [] { QuantumGrid::linear(1, 0.0); }, 9016,
     [] { return expected_text(9016, 0, 0, contact.dtscho, contact.dxscho); }},
    {"ColumnFaceBetweenNodes", false, [] { QuantumGrid::cell(2).orig_x += 0.5 * nm; }, 9003,
     [] { return expected_text(9003, 29, 2, 19 * nm, 5.5 * nm); }},
    {"LayerFaceBetweenNodes", true, [] { QuantumGrid::cell(0, 2).orig_z += 0.5 * nm; }, 9003,
     [] { return expected_text(9003, 6, 2, 7 * nm, 4.5 * nm); }},
};

INSTANTIATE_TEST_SUITE_P(Quantum, CodeTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<CodeRow>& p) { return std::string(p.param.name); });

// The explicit step is stable while dt |E| / hbar <= 1 for every eigenvalue E
// of its Hamiltonian (the leapfrog's two roots g^2 + 2i (dt E/hbar) g - 1 = 0
// stay on the unit circle); on 1 nm steps E spans [eV, eV + 2 hbar^2/(m dx^2)]
// over a region of mass m and potential energy eV, where eV is the band
// offset less the node potential, which the contacts' voltages bound. Each
// row's largest step is worked out from that, and the check must accept
// 0.999 of it and refuse 1.001 of it. Where the potential adds nothing, the
// ratio 0.5 of the flat band is the bound (9002).
TEST_F(QuantumGrid, StabilityCountsThePotentialEnergyOnTheGrid) {
  const double mlight = 0.067 * m0;
  // The lattice's largest kinetic energy over a region of mass m, (hbar^2 / 2m) 4 / dx^2, in J.
  auto K = [](double m) { return 2.0 * hbar * hbar / (m * nm * nm); };
  auto dc = [](int r, double v0, double v1, int n1) {
    res(r).tipus_condicio = 2;
    res(r).dc_v0 = v0;
    res(r).dc_v1 = v1;
    res(r).dc_n1 = n1;
  };
  struct Row {
    std::string what;
    std::function<void()> change;
    double dt_max;  // [s]
    int32_t above;  // the code 1.001 dt_max gets
  } rows[] = {
      {"a 0.3 eV band offset on the lightest nodes", [] { mat(2).band_offset = 0.3; },
       hbar / (K(mlight) + 0.3 * q_e), 9021},
      {"a heavier 0.3 eV barrier stays within the light region's range",
       [] {
         parabolic(2, 0.2);
         mat(2).band_offset = 0.3;
       },
       hbar / K(mlight), 9002},
      {"a band offset of -5 eV reaches beyond the kinetic range", [] { mat(2).band_offset = -5; },
       hbar / (5 * q_e), 9021},
      {"the drain at -0.5 V raises the potential energy by 0.5 eV",
       [&] {
         dc(1, 0, 0, 0);
         dc(2, 0, -0.5, 0);
       },
       hbar / (K(mlight) + 0.5 * q_e), 9021},
      {"the drain at +0.5 V lowers it",
       [&] {
         dc(1, 0, 0, 0);
         dc(2, 0, 0.5, 0);
       },
       hbar / K(mlight), 9002},
      {"a ramp passes through V0 when it has points before V1",
       [&] {
         dc(1, 0, 0, 0);
         dc(2, -0.5, 0, 3);
       },
       hbar / (K(mlight) + 0.5 * q_e), 9021},
      {"V0 of a ramp without points before V1 is never applied",
       [&] {
         dc(1, 0, 0, 0);
         dc(2, -0.5, 0, 0);
       },
       hbar / K(mlight), 9002},
      {"an AC sweep swings by its largest amplitude around its offsets",
       [] {
         res(2).tipus_condicio = 3;
         res(2).ac_off_ini = 0.1;
         res(2).ac_off_fi = 0.2;
         res(2).ac_amp_ini = 0.4;
         res(2).ac_amp_fi = -0.6;
       },
       hbar / (K(mlight) + 0.5 * q_e), 9021},
      {"an external circuit finds its voltage only during the run",
       [] {
         res(2).tipus_condicio = 1;
         res(2).circ_v0 = -5;
       },
       hbar / K(mlight), 9002},
  };
  for (const Row& row : rows) {
    for (double f : {0.999, 1.001}) {
      SCOPED_TRACE(row.what + (f < 1 ? ", just below" : ", just above"));
      reset_blocks();
      crea_taula_memoria();
      mesh({2 * nm, 3 * nm, 5 * nm});
      schrodinger();
      cell(1).material = 2;
      reservoirs(2);
      row.change();
      contact.dtscho = f * row.dt_max;
      const int32_t code = run();
      ASSERT_EQ(code, f < 1 ? 0 : row.above) << buffer_text();
      if (code != 9021) continue;
      // R2: the largest stable step.
      const std::string text = buffer_text();
      const std::size_t at = text.find("EXCEED");
      ASSERT_NE(at, std::string::npos) << text;
      EXPECT_NEAR(std::stod(text.substr(at + 6)), row.dt_max, 1e-6 * row.dt_max);
      EXPECT_EQ(text.substr(0, at), expected_text(9021, 0, 0, contact.dtscho).substr(0, at));
    }
  }
}

// The superposition of scattering states has no explicit step to limit.
TEST_F(QuantumGrid, SuperpositionHasNoStepBound) {
  mesh({2 * nm, 3 * nm, 5 * nm});
  schrodinger();
  cell(1).material = 2;
  mat(2).band_offset = 5;
  contact.dtscho = dt_schrodinger(0.5, 0.067 * m0);
  EXPECT_EQ(run(), 9021);
  flags.flag_superposicio = 1;
  EXPECT_EQ(run(), 0) << buffer_text();
}

// On the 1 nm grid the finite-difference band of GaAs (0.067 m0) runs from 0
// up to 2 hbar^2 / (m dx^2) = 2.278 eV, its largest eigenvalue (k dx = pi;
// 2.275 eV with CODATA constants): the superposition's energy may reach it,
// not pass it. Superposition on or off, the packets' k step comes from it.
// The lightest material's band reaches highest and sets the top.
TEST_F(QuantumGrid, SuperpositionEnergyAboveTheGridsBandIsRefused) {
  struct Case {
    double emax;
    int32_t superposition;
    double mass2;      // effective mass of material 2 [m0]
    const char* top;   // the top the message gives, "" for a pass
  } cases[] = {{0.5, 1, 0.067, ""},           {2.27, 1, 0.067, ""},         {2.28, 1, 0.067, "2.27"},
               {10, 1, 0.067, "2.27"},        {2.28, 0, 0.067, "2.27"},     {1e300, 1, 0.067, "2.27"},
               {std::nan(""), 1, 0.067, "2.27"}, {2.27, 1, 0.5, ""},        {2.28, 1, 0.5, "2.27"},
               {4.55, 1, 0.0335, ""},         {4.56, 1, 0.0335, "4.55"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.emax << " eV, superposition " << c.superposition << ", " << c.mass2);
    TearDown();
    SetUp();
    mesh({2 * nm, 3 * nm, 5 * nm});
    schrodinger();
    cell(1).material = 2;
    parabolic(2, c.mass2);
    flags.flag_superposicio = c.superposition;
    contact.emax_sup = c.emax;
    if (*c.top == '\0') {
      EXPECT_EQ(run(), 0) << buffer_text();
      continue;
    }
    EXPECT_EQ(run(), 3081) << buffer_text();
    EXPECT_NE(buffer_text().find(std::string("DX_QUANTUM^2) =    ") + c.top), std::string::npos) << buffer_text();
  }
}

// A z step far below the layers (1e-14 m in layers of 3 and 4 nm) makes a
// plane of 7e5 rows, over a gigabyte: inside a container limited to 1 GiB the
// grid is refused before it is obtained, whatever the host has free.
TEST_F(DiracExample, GridBeyondTheContainersMemoryIsAnAllocationFailure) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("kestran_cgroup_grid_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  std::ofstream(root / "memory.max") << (std::size_t{1} << 30) << "\n";
  std::ofstream(root / "memory.current") << 0 << "\n";
  detail::set_cgroup_root(root.string());
  contact.dzscho = 1e-14;
  contact.dtscho = dt_dirac(0.5, 1e6);  // stable at that step
  EXPECT_NE(test::stop_text([&] { run(); }).find("[       12001 ] ALLOCATE ERROR. NOT ENOUGH MEMORY"), std::string::npos);
  EXPECT_EQ(reported_code(), 12001);
  EXPECT_FALSE(definicionsdeldispositiu1.mquan.allocated());
  // The same limit holds the plane of 1 nm rows.
  build(0, 0);
  EXPECT_NE(run(), 12001) << buffer_text();
  EXPECT_TRUE(definicionsdeldispositiu1.mquan.allocated());
  EXPECT_EQ(malles.nyq, 6);  // layers of 3 and 4 nm: nodes 0..6
  detail::set_cgroup_root(std::nullopt);
  std::filesystem::remove_all(root);
}

// A grid whose last index does not fit 32 bits cannot be obtained.
TEST_F(QuantumGrid, GridTooLargeIsAnAllocationFailure) {
  mesh({2 * nm, 2 * nm});
  schrodinger();
  contact.dxscho = 1e-18;  // 4e9 nodes
  // Leads of 3.5 widths far below one step add no node.
  parameters.dispersio_x = 1e-30;
  finestrequantica.longitud_x1 = finestrequantica.longitud_x2 = 3.5e-30;
  EXPECT_NE(test::stop_text([&] { run(); }).find("[       12001 ] ALLOCATE ERROR. NOT ENOUGH MEMORY"), std::string::npos);
  EXPECT_EQ(reported_code(), 12001);

  contact.dxscho = 2e-18;  // 2e9 nodes: the index fits, the node ceiling does not
  contact.dtscho = dt_schrodinger(0.3, 0.067 * m0);
  EXPECT_EQ(run(), 9022);
  EXPECT_FALSE(definicionsdeldispositiu1.mquan.allocated());
}

// The step checks need only the steps and the materials' mass or Fermi
// velocity, so a step they refuse builds no grid first.
TEST_F(DiracExample, UnstableStepsAreRefusedBeforeTheGridIsBuilt) {
  struct Row {
    const char* name;
    bool dirac;
    double dx, dz;
    int code;
  } rows[] = {
      {"Dirac z step 1e-12 at a 1 nm time step", true, 1 * nm, 1e-12, 9016},
      {"Schroedinger x step 1e-12 at a 1 nm time step", false, 1e-12, 1 * nm, 9002},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    build(0, 0);
    if (!r.dirac) {
      mesh({2 * nm, 3 * nm, 5 * nm});
      schrodinger();
    }
    contact.dxscho = r.dx;
    contact.dzscho = r.dz;
    EXPECT_EQ(run(), r.code) << buffer_text();
    EXPECT_FALSE(definicionsdeldispositiu1.mquan.allocated());
  }
}

// A stable z step of 1e-16 m in layers of 3 and 4 nm asks for 30 x 7e7 nodes
// (150 GB): refused by its size, computed before anything is allocated.
TEST_F(DiracExample, GridAboveTheNodeCeilingIsRefused) {
  contact.dzscho = 1e-16;
  contact.dtscho = dt_dirac(0.5, 1e6);
  EXPECT_EQ(run(), 9022) << buffer_text();
  EXPECT_EQ(buffer_text(), expected_text(9022, 0, 0, 30.0 * 7e7, 1e8));
  EXPECT_FALSE(definicionsdeldispositiu1.mquan.allocated());
}

}  // namespace
}  // namespace kestran::test
