#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "check/comprova.hpp"
#include "check/memoria.hpp"
#include "check/message.hpp"
#include "check/record_settings.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "fixtures/diode_gaas.hpp"
#include "mesh_fixture.hpp"
#include "step_helpers.hpp"

namespace kestran {
namespace {

using test::Design;
using test::Kind;
using test::Vol;

constexpr int kSource = 0, kDrain = 4;  // positions of the diode's contacts in its volume list
constexpr double nm = 1e-9;

void setp(volum_entrada& v, int pos, double value) { v.propietats[pos - 1].value = value; }
void setg(Design& d, int pos, double value) { d.parametres[pos - 1].value = value; }

// The diode with its upper z wall (volume 9) ending at x = x0 nm; the rest of
// that wall, up to the drain, becomes a gate (volume 10) with a DC bias of
// 0.5 V. With x0 = 10 the whole wall is the gate (still volume 9).
Design diode_with_gate(double x0) {
  Design d = test::diode_gaas();
  volum_entrada* gate = &d.volums[8];
  if (x0 > 10) {
    d.volums.resize(10);
    d.volums[9] = d.volums[8];
    volum_entrada& wall = d.volums[8];
    wall.xmax = x0 * nm;
    wall.ix2 = static_cast<int32_t>((x0 - 10) / 10 + 0.5);
    gate = &d.volums[9];
    gate->xmin = x0 * nm;
    gate->ix2 = static_cast<int32_t>((210 - x0) / 10 + 0.5);
  }
  test::set_name(gate->name, "GATE");
  setp(*gate, 45, 0);
  setp(*gate, 22, 1);
  for (int pos : {23, 24, 25}) setp(*gate, pos, 0.5);
  return d;
}

class Contacts : public ::testing::Test {
 protected:
  void SetUp() override { reset_blocks(); }
  void TearDown() override { gestor_memoria_global_final(); }
  static const reservoir_rec& res(int n) { return definicionsdeldispositiu2.reservoir(n); }
  // The design check as the engine runs it (silent: flag_eco stays 0), which
  // keeps the blocks for inspection.
  static std::string engine(Design& d) { return d.check(kModeEngine); }
};

TEST_F(Contacts, DiodeSourceDrainAndActiveRegion) {
  Design d = test::diode_gaas();
  ASSERT_EQ(engine(d), test::result_of(test::kOk));

  EXPECT_EQ(malles.nreservoirs, 2);
  EXPECT_EQ(malles.ncontactes, 2);
  EXPECT_EQ(varsimul_bucle.ires_font, 1);
  EXPECT_EQ(varsimul_bucle.ires_drenador, 2);
  EXPECT_EQ(varsimul_bucle.ires_canvi, -1);
  EXPECT_EQ(varsimul_bucle.icanvi_ini, 0);
  EXPECT_EQ(varsimul_bucle.icanvi_fi, 0);
  EXPECT_EQ(flags.flag_neutralitat, 0);
  EXPECT_EQ(definicionsdeldispositiu2.reservoir.ubound(), 6 * 9);
  EXPECT_EQ(varsimul_error.memory(kMarkReservoir), 1);

  // Source: the first channel cell, touching SOURCE through its -x face.
  const reservoir_rec& s = res(1);
  EXPECT_EQ(s.cara, 4);
  EXPECT_EQ(s.ivol, 1);
  EXPECT_EQ(s.material, 1);
  EXPECT_EQ(s.tipus_condicio, 2);
  EXPECT_EQ(s.mat_par4, 1.0);
  EXPECT_EQ(s.fermi, 0.0);
  EXPECT_EQ(s.dc_v0, 0.0);
  EXPECT_EQ(std::vector<int>({s.ix1, s.ix2, s.iy1, s.iy2, s.iz1, s.iz2}), std::vector<int>({1, 1, 1, 1, 1, 1}));
  EXPECT_NEAR(s.xmin, 10 * nm, 1e-15);
  EXPECT_NEAR(s.xmax, 20 * nm, 1e-15);
  EXPECT_NEAR(s.ymin, 10 * nm, 1e-15);
  EXPECT_NEAR(s.ymax, 20 * nm, 1e-15);
  EXPECT_NEAR(s.zmin, 10 * nm, 1e-15);
  EXPECT_NEAR(s.zmax, 20 * nm, 1e-15);

  // Drain: the last channel cell, touching DRAIN through its +x face.
  const reservoir_rec& r = res(2);
  EXPECT_EQ(r.cara, 1);
  EXPECT_EQ(r.ivol, 5);
  EXPECT_EQ(r.tipus_condicio, 2);
  EXPECT_EQ(r.dc_v0, 0.5);
  EXPECT_EQ(r.dc_v1, 0.5);
  EXPECT_EQ(r.dc_v2, 0.5);
  EXPECT_EQ(std::vector<int>({r.ix1, r.ix2, r.iy1, r.iy2, r.iz1, r.iz2}), std::vector<int>({20, 20, 1, 1, 1, 1}));
  EXPECT_NEAR(r.xmin, 200 * nm, 1e-15);
  EXPECT_NEAR(r.xmax, 210 * nm, 1e-15);
  // Fields no step of the check sets stay zero.
  EXPECT_EQ(r.iq_cara, 0);
  EXPECT_EQ(r.x_cara_q, 0.0);
  EXPECT_EQ(r.circ_model, 0);

  const auto& a = varsimul_clasica;
  EXPECT_EQ(std::vector<int>({a.imin_act, a.imax_act, a.jmin_act, a.jmax_act, a.kmin_act, a.kmax_act}),
            std::vector<int>({1, 20, 1, 1, 1, 1}));
}

// Volume reservoirs follow the face reservoirs; their face code says which
// face reservoir their box shares planes with.
TEST_F(Contacts, GateVolumeReservoir) {
  {
    Design d = diode_with_gate(110);
    ASSERT_EQ(engine(d), test::result_of(test::kOk));
    EXPECT_EQ(malles.nreservoirs, 3);
    EXPECT_EQ(malles.ncontactes, 2);
    const reservoir_rec& g = res(3);
    EXPECT_EQ(g.ivol, 10);
    EXPECT_EQ(g.cara, 1);  // over the drain-side half: touches the drain reservoir only
    EXPECT_EQ(g.tipus_condicio, 2);
    EXPECT_EQ(g.dc_v0, 0.5);
    EXPECT_EQ(g.material, 0);  // not set for a volume reservoir
    const volum_rec& w = definicionsdeldispositiu1.volum(10);
    EXPECT_EQ(g.xmin, w.xmin);
    EXPECT_EQ(g.zmax, w.zmax);
    EXPECT_EQ(std::vector<int>({g.ix1, g.ix2, g.iz1, g.iz2}), std::vector<int>({w.ix1, w.ix2, w.iz1, w.iz2}));
    EXPECT_EQ(std::vector<int>({g.ix1, g.ix2, g.iy1, g.iy2, g.iz1, g.iz2}),
              std::vector<int>({11, 20, 1, 1, 2, 2}));
    EXPECT_EQ(varsimul_bucle.ires_canvi, -1);
  }
  {
    reset_blocks();
    Design d = diode_with_gate(10);  // the whole length: touches both, the source wins
    ASSERT_EQ(engine(d), test::result_of(test::kOk));
    EXPECT_EQ(malles.nreservoirs, 3);
    EXPECT_EQ(res(3).ivol, 9);
    EXPECT_EQ(res(3).cara, 4);
  }
  {
    reset_blocks();
    Design d = diode_with_gate(110);
    // A gate off both face reservoirs: only the middle of the wall.
    d.volums[9].xmin = 110 * nm;
    d.volums[9].xmax = 150 * nm;
    d.volums[9].ix2 = 4;
    d.volums.resize(11);
    d.volums[10] = d.volums[8];
    d.volums[10].xmin = 150 * nm;
    d.volums[10].xmax = 210 * nm;
    d.volums[10].ix2 = 6;
    ASSERT_EQ(engine(d), test::result_of(test::kOk));
    EXPECT_EQ(res(3).ivol, 10);
    EXPECT_EQ(res(3).cara, 0);
  }
}

TEST_F(Contacts, DcSweepAndGateConsistency) {
  auto sweep = [](volum_entrada& v, double bias) {
    for (int pos : {23, 24, 25}) setp(v, pos, bias);
    setp(v, 26, 3);
    setp(v, 27, 2);
    setp(v, 28, 1);
    setp(v, 29, 1);
  };
  const struct Case {
    const char* what;
    bool drain_sweep, gate_sweep;
    double gate_bias;
    int gate_kind;  // 22 DC, 31 AC
    int ires_canvi;
    std::string result;
  } cases[] = {
      {"drain sweep only", true, false, 0.5, 22, 2, test::kOk},
      {"gate with the same ramp becomes the swept reservoir", true, true, 0.5, 22, 3, test::kOk},
      {"gate with another voltage", true, true, 0.7, 22, 2, ""},
      {"gate with a fixed bias is not compared", true, false, 0.9, 22, 2, test::kOk},
      {"gate sweep with no earlier sweep", false, true, 0.7, 22, 3, test::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_blocks();
    Design d = diode_with_gate(110);
    volum_entrada& gate = d.volums[9];
    if (c.drain_sweep) sweep(d.volums[kDrain], 0.5);
    for (int pos : {23, 24, 25}) setp(gate, pos, c.gate_bias);
    if (c.gate_sweep) sweep(gate, c.gate_bias);
    std::string r = engine(d);
    if (c.result.empty()) {
      EXPECT_EQ(r, test::result_of(test::expected_text(8005, 5, 10)));
      EXPECT_NE(r.find("DRAIN"), std::string::npos);
      EXPECT_NE(r.find("GATE"), std::string::npos);
      continue;
    }
    ASSERT_EQ(r, test::result_of(c.result));
    EXPECT_EQ(varsimul_bucle.ires_canvi, c.ires_canvi);
    EXPECT_EQ(varsimul_bucle.icanvi_ini, 1);
    EXPECT_EQ(varsimul_bucle.icanvi_fi, 5);
  }
}

// Errors of the contact step in the whole check, in the design program.
TEST_F(Contacts, DesignErrors) {
  const struct Case {
    const char* what;
    void (*edit)(Design&);
    int code, i1, i2;  // code 0: the design passes
    double r1 = 0;
  } cases[] = {
      {"no injecting contact", [](Design& d) { setp(d.volums[0], 2, 0); setp(d.volums[4], 2, 0); }, 8011, 0, 0},
      {"source does not inject", [](Design& d) { setp(d.volums[0], 2, 0); }, 8010, 0, 0},
      {"drain does not inject", [](Design& d) { setp(d.volums[4], 2, 0); }, 8011, 0, 0},
      // Without the explicit k grid the wave vector range must hold more than 4 steps.
      {"parabolic contacts without the explicit k grid",
       [](Design& d) {
         setg(d, 63, 0);
         setg(d, 60, 1e10);
       },
       8009, 0, 0},
      {"a linear drain material needs no explicit k grid",
       [](Design& d) {
         setg(d, 63, 0);
         setg(d, 60, 4e9);  // 6 computed steps; 9 eV in the GaAs source's band
         material_entrada& m = d.materials[2];  // the wall material, used by the drain alone
         m.propietats[14].value = 0;            // not parabolic
         m.propietats[80].value = 1;            // linear
         d.volums[4].material = 3;
       },
       0, 0, 0},
      {"an injecting contact on a y face",
       [](Design& d) {
         volum_entrada& w = d.volums[5];  // WALL_YLO becomes an injecting contact
         setp(w, 45, 0);
         setp(w, 2, 1);
         setp(w, 22, 1);
       },
       8002, 0, 0},
      {"contact without a boundary kind",
       [](Design& d) {
         for (int v : {0, 4}) {
           setp(d.volums[v], 22, 0);
           setp(d.volums[v], 47, 1);  // still a contact volume
         }
       },
       8003, 0, 0},
      {"contact with two boundary kinds", [](Design& d) { setp(d.volums[4], 31, 1); }, 8003, 0, 0},
      {"neutrality on the drain only", [](Design& d) { setp(d.volums[4], 47, 1); }, 8006, 5, 1},
      {"neutrality on the source only", [](Design& d) { setp(d.volums[0], 47, 1); }, 8006, 5, 1},
      // 0.5 once passed as on for one reader and off for another.
      {"neutrality 0.5 and 1.0", [](Design& d) { setp(d.volums[0], 47, 0.5); setp(d.volums[4], 47, 1); }, 3086, 1,
       record_setting_code(22, 0), 0.5},
      {"neutrality 0 and 1.0", [](Design& d) { setp(d.volums[0], 47, 0); setp(d.volums[4], 47, 1); }, 8006, 5, 1},
      {"neutrality with different nstop_con",
       [](Design& d) {
         setp(d.volums[0], 47, 1);
         setp(d.volums[4], 47, 1);
         setp(d.volums[4], 56, 7);
       },
       8007, 5, 1},
      {"neutrality with different filtre",
       [](Design& d) {
         setp(d.volums[0], 47, 1);
         setp(d.volums[4], 47, 1);
         setp(d.volums[4], 55, 2e-15);
       },
       8007, 5, 1},
      {"scheduled injection from a volume without a reservoir",
       [](Design& d) {
         setg(d, 67 + 17 * 2, 1);       // entry 3 active
         setg(d, 67 + 17 * 2 + 10, 3);  // from N_CHANNEL
       },
       3011, 3, 0},
      {"transmission study from a volume without a reservoir",
       [](Design& d) {
         setg(d, 262, 1);
         setg(d, 272, 2);
       },
       3024, 2, 0},
      {"sweep of 1000 points", [](Design& d) { setp(d.volums[4], 26, 600); setp(d.volums[4], 27, 400); }, 3012, 0, 0},
      {"sweep of 999 points", [](Design& d) { setp(d.volums[4], 26, 600); setp(d.volums[4], 27, 399); }, 0, 0, 0},
      {"gate asks for charge neutrality", [](Design& d) { setp(d.volums[9], 47, 1); }, 8001, 10, 0},
      {"gate with two boundary kinds", [](Design& d) { setp(d.volums[9], 7, 1); setp(d.volums[9], 8, 1); }, 8003, 0, 0},
      {"gate circuit of model 0", [](Design& d) { setp(d.volums[9], 7, 1); setp(d.volums[9], 22, 0); }, 3086, 10,
       record_setting_code(14, 0)},
      {"gate AC sweep against the drain's DC sweep",
       [](Design& d) {
         setp(d.volums[4], 26, 4);
         setp(d.volums[9], 22, 0);
         setp(d.volums[9], 31, 1);
         setp(d.volums[9], 41, 4);
       },
       8005, 5, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_blocks();
    Design d = diode_with_gate(110);
    c.edit(d);
    const std::string r = d.check(kModeDesign);
    // Names in the text come from the table the check has just filled.
    const std::string want = c.code ? test::expected_text(c.code, c.i1, c.i2, c.r1) : test::kOk;
    EXPECT_EQ(r, test::result_of(want));
    EXPECT_FALSE(varsimul_error.memory.allocated());
  }
}

// A contact voltage the run applies lies within +-100 V; one it does not
// apply is not looked at. A bias of 1e300 V gave infinite currents, NaN
// status lines or a run that never ended.
TEST_F(Contacts, ContactVoltagesLieWithinTheirRange) {
  const double nan = std::nan("");
  const struct Case {
    const char* what;
    int volume;  // index in the list; the message names volume + 1
    std::vector<std::pair<int, double>> props;
    int code, setting;
    double value;
  } cases[] = {
      {"drain DC_V0 1e300 (the injection window reads it)", kDrain, {{23, 1e300}}, 3084, 23, 1e300},
      {"source DC_V0 -1e300", kSource, {{23, -1e300}}, 3084, 23, -1e300},
      {"gate ramp end DC_V1 100.001", 9, {{24, 100.001}}, 3084, 24, 100.001},
      {"gate ramp end DC_V2 NaN", 9, {{25, nan}}, 3084, 25, nan},
      {"gate DC at +-100 V", 9, {{23, -100}, {24, 100}, {25, -100}}, 0, 0, 0},
      {"AC amplitude 150 V", 9, {{22, 0}, {31, 1}, {37, 150}}, 3084, 37, 150},
      {"AC last offset -1e9 V", 9, {{22, 0}, {31, 1}, {33, -1e9}}, 3084, 33, -1e9},
      {"AC settings while the AC sweep is off", 9, {{32, 1e300}, {38, nan}}, 0, 0, 0},
      {"DC ramp ends under the AC sweep", 9, {{22, 0}, {31, 1}, {24, 1e300}, {25, -1e300}}, 0, 0, 0},
      {"sine amplitude of circuit model 3", 9, {{22, 0}, {7, 1}, {8, 3}, {15, 1e3}}, 3084, 15, 1e3},
      {"source voltage of circuit model 2", 9, {{22, 0}, {7, 1}, {8, 2}, {14, -101}}, 3084, 14, -101},
      {"circuit model 1 reads no voltage", 9, {{22, 0}, {7, 1}, {8, 1}, {14, 1e300}, {15, 1e300}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_blocks();
    Design d = diode_with_gate(110);
    for (auto [pos, value] : c.props) setp(d.volums[c.volume], pos, value);
    const std::string r = d.check(kModeDesign);
    const std::string want = c.code ? test::expected_text(c.code, c.volume + 1, c.setting, c.value) : test::kOk;
    EXPECT_EQ(r, test::result_of(want));
    EXPECT_FALSE(varsimul_error.memory.allocated());
  }
  reset_blocks();
  Design d = diode_with_gate(110);
  setp(d.volums[9], 24, -250);
  EXPECT_NE(d.check(kModeDesign).find("THE VOLTAGE DC_V1 OF THE CONTACT VOLUME GATE"), std::string::npos);
}

TEST_F(Contacts, ChargeNeutralitySettingsComeFromTheDrain) {
  Design d = test::diode_gaas();
  for (int v : {kSource, kDrain}) {
    volum_entrada& c = d.volums[v];
    setp(c, 47, 1);
    setp(c, 53, 5e-15);  // 5 time steps of 1 fs
    setp(c, 54, 3e-15);  // 3 Poisson steps of 1 fs
    setp(c, 55, 2e-15);
    setp(c, 56, 40);
  }
  setp(d.volums[kSource], 60, 0.25);
  setp(d.volums[kDrain], 60, 0.75);
  ASSERT_EQ(engine(d), test::result_of(test::kOk));
  EXPECT_EQ(flags.flag_neutralitat, 1);
  EXPECT_EQ(malles.nneutre1, 40);
  EXPECT_EQ(malles.nneutre2, 3);
  EXPECT_EQ(contact.nval_neutre, 2.0);
  EXPECT_EQ(contact2.mode_contacte, 5);
  EXPECT_EQ(contact.val_font, 0.25);
  EXPECT_EQ(contact.val_drenador, 0.75);
}

TEST_F(Contacts, ScheduledEntriesAndTransmissionStudyNameReservoirs) {
  Design d = test::diode_gaas();
  setg(d, 67, 1);                 // entry 1 active, from SOURCE (its default)
  setg(d, 67 + 17, 1);            // entry 2 active, from DRAIN
  setg(d, 67 + 17 + 10, 5);
  setg(d, 67 + 17 * 3 + 10, 5);   // entry 4 inactive: left alone
  setg(d, 262, 1);
  setg(d, 272, 5);
  ASSERT_EQ(engine(d), test::result_of(test::kOk));
  const auto& e = definicionsdeldispositiu3.injeccio_programada;
  EXPECT_EQ(e(1).vol_injeccio, 1);
  EXPECT_EQ(e(2).vol_injeccio, 2);
  EXPECT_EQ(e(4).vol_injeccio, 5);
  EXPECT_EQ(flags_grafiques.vol_trans2d, 2);
}

// A scheduled electron takes the band of its valley in the reservoir's
// material, and every contact injects up to kmax in its band.
TEST_F(Contacts, ScheduledValleyAndKmaxMustFitTheContactsBand) {
  // GaAs (0.067 m0): kmax for a kinetic energy E is sqrt(2 m E q) / hbar.
  const double m = 0.067 * 9.1093837e-31, q = 1.602176634e-19, hbar = 1.054571817e-34;
  auto k_at = [&](double ev) { return std::sqrt(2 * m * ev * q) / hbar; };
  const struct Case {
    const char* what;
    std::vector<std::pair<int, double>> mods;
    int code, i1, i2;  // code 0: the design passes
  } cases[] = {
      // The diode's materials have valley 1 alone.
      {"entry 2 on in valley 2", {{67 + 17, 1}, {67 + 17 + 11, 2}}, 3044, 2, 2},
      {"entry 1 on in valley 8", {{67, 1}, {67 + 11, 8}}, 3044, 1, 8},
      {"entry 1 on in valley 1", {{67, 1}, {67 + 11, 1}}, 0, 0, 0},
      {"entry 3 off in valley 5", {{67 + 34 + 11, 5}}, 0, 0, 0},
      {"kmax 1e30", {{60, 1e30}}, 3052, 1, 0},
      {"kmax 0", {{60, 0}}, 3052, 1, 0},
      {"kmax NaN", {{60, std::nan("")}}, 3052, 1, 0},
      {"kmax at 10.5 eV", {{60, k_at(10.5)}}, 3052, 1, 0},
      {"kmax at 9.5 eV", {{60, k_at(9.5)}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    Design d = test::diode_gaas();
    for (auto [pos, v] : c.mods) setg(d, pos, v);
    const std::string r = engine(d);
    if (c.code == 0) {
      EXPECT_EQ(r, test::result_of(test::kOk)) << c.what;
    } else {
      EXPECT_EQ(test::reported_code(), c.code) << c.what << ": " << r;
      if (c.code == 3044) EXPECT_EQ(test::buffer_text(), test::expected_text(c.code, c.i1, c.i2)) << c.what;
      else EXPECT_NE(r.find("EV (PARABOLIC OR LINEAR ESTIMATE) IN THE BAND OF THE MATERIAL GaAs_nplus "), std::string::npos) << c.what << ": " << r;
    }
    TearDown();
  }
}

// Designs built from boxes on the mesh, with the contact step called directly.
class ContactMesh : public test::MeshSteps {
 protected:
  void run(const Design& d) {
    ASSERT_TRUE(build(d)) << buffer();
    flags.flag_kgrid_maxk = 1;
    seleccio_de_contactes(d.volums.data(), malles.nvol);
  }
  static const reservoir_rec& res(int n) { return definicionsdeldispositiu2.reservoir(n); }
};

// Two cells on the source face that share no line: the first seed's box holds
// one of them, the other seeds a third reservoir.
TEST_F(ContactMesh, SplitSourceFaceGivesAThirdReservoir) {
  Design d = test::make_design({
      {"SOURCE", 0, 10, 0, 40, 0, 40, 1, 4, 4, 1, Kind::kContact},
      {"CH_A", 10, 20, 10, 20, 10, 20, 1, 1, 1, 2, Kind::kSemi},
      {"CH_B", 10, 20, 20, 30, 20, 30, 1, 1, 1, 2, Kind::kSemi},
      {"INS_C", 10, 20, 10, 20, 20, 30, 1, 1, 1, 3, Kind::kInsulator},
      {"INS_D", 10, 20, 20, 30, 10, 20, 1, 1, 1, 3, Kind::kInsulator},
      {"CHANNEL", 20, 30, 10, 30, 10, 30, 1, 2, 2, 2, Kind::kSemi},
      {"DRAIN", 30, 40, 0, 40, 0, 40, 1, 4, 4, 1, Kind::kContact},
      {"WALL_YLO", 10, 30, 0, 10, 0, 40, 2, 1, 4, 3, Kind::kWall},
      {"WALL_YHI", 10, 30, 30, 40, 0, 40, 2, 1, 4, 3, Kind::kWall},
      {"WALL_ZLO", 10, 30, 10, 30, 0, 10, 2, 2, 1, 3, Kind::kWall},
      {"WALL_ZHI", 10, 30, 10, 30, 30, 40, 2, 2, 1, 3, Kind::kWall},
  });
  run(d);
  EXPECT_EQ(test::buffer_text(), test::expected_text(8008));
  ASSERT_EQ(malles.nreservoirs, 3);
  EXPECT_EQ(res(1).cara, 4);
  EXPECT_EQ(std::vector<int>({res(1).iy1, res(1).iy2, res(1).iz1, res(1).iz2}), std::vector<int>({1, 1, 1, 1}));
  EXPECT_EQ(res(2).cara, 4);
  EXPECT_EQ(std::vector<int>({res(2).iy1, res(2).iy2, res(2).iz1, res(2).iz2}), std::vector<int>({2, 2, 2, 2}));
  EXPECT_EQ(varsimul_bucle.ires_font, 2);  // the later source replaces the earlier
  EXPECT_EQ(res(3).cara, 1);
  EXPECT_EQ(std::vector<int>({res(3).iy1, res(3).iy2, res(3).iz1, res(3).iz2}), std::vector<int>({1, 2, 1, 2}));
}

// A face split by an insulator cell on the seed's line is one box that spans the gap.
TEST_F(ContactMesh, GapOnTheSeedLineIsBridged) {
  Design d = test::make_design({
      {"SOURCE", 0, 10, 0, 50, 0, 30, 1, 5, 3, 1, Kind::kContact},
      {"CH_LO", 10, 20, 10, 20, 10, 20, 1, 1, 1, 2, Kind::kSemi},
      {"INS", 10, 20, 20, 30, 10, 20, 1, 1, 1, 3, Kind::kInsulator},
      {"CH_HI", 10, 20, 30, 40, 10, 20, 1, 1, 1, 2, Kind::kSemi},
      {"CHANNEL", 20, 30, 10, 40, 10, 20, 1, 3, 1, 2, Kind::kSemi},
      {"DRAIN", 30, 40, 0, 50, 0, 30, 1, 5, 3, 1, Kind::kContact},
      {"WALL_YLO", 10, 30, 0, 10, 0, 30, 2, 1, 3, 3, Kind::kWall},
      {"WALL_YHI", 10, 30, 40, 50, 0, 30, 2, 1, 3, 3, Kind::kWall},
      {"WALL_ZLO", 10, 30, 10, 40, 0, 10, 2, 3, 1, 3, Kind::kWall},
      {"WALL_ZHI", 10, 30, 10, 40, 20, 30, 2, 3, 1, 3, Kind::kWall},
  });
  run(d);
  EXPECT_EQ(test::buffer_text(), "");
  ASSERT_EQ(malles.nreservoirs, 2);
  EXPECT_EQ(res(1).cara, 4);
  EXPECT_EQ(std::vector<int>({res(1).iy1, res(1).iy2}), std::vector<int>({1, 3}));
  EXPECT_NEAR(res(1).ymin, 10 * nm, 1e-15);
  EXPECT_NEAR(res(1).ymax, 40 * nm, 1e-15);
}

// The +x scan of the first reservoir runs on past the second contact volume.
TEST_F(ContactMesh, TwoContactVolumesOnOneLine) {
  std::vector<Vol> v = {
      {"SOURCE", 0, 10, 0, 40, 0, 40, 1, 4, 4, 1, Kind::kContact},
      {"CH_1", 10, 20, 10, 30, 10, 30, 1, 2, 2, 2, Kind::kSemi},
      {"MIDDLE", 20, 30, 0, 40, 0, 40, 1, 4, 4, 1, Kind::kContact},
      {"CH_2", 30, 40, 10, 30, 10, 30, 1, 2, 2, 2, Kind::kSemi},
      {"DRAIN", 40, 50, 0, 40, 0, 40, 1, 4, 4, 1, Kind::kContact},
  };
  for (double x0 : {10.0, 30.0}) {
    v.push_back({"WALL_YLO", x0, x0 + 10, 0, 10, 0, 40, 1, 1, 4, 3, Kind::kWall});
    v.push_back({"WALL_YHI", x0, x0 + 10, 30, 40, 0, 40, 1, 1, 4, 3, Kind::kWall});
    v.push_back({"WALL_ZLO", x0, x0 + 10, 10, 30, 0, 10, 1, 2, 1, 3, Kind::kWall});
    v.push_back({"WALL_ZHI", x0, x0 + 10, 10, 30, 30, 40, 1, 2, 1, 3, Kind::kWall});
  }
  run(test::make_design(v));
  // CH_1's first cell takes MIDDLE through its +x face; the scan meets CH_2 beside DRAIN.
  EXPECT_EQ(test::buffer_text(), test::expected_text(8004, 3, 5));
  EXPECT_EQ(malles.nreservoirs, 1);
}

// A channel one cell long touches both contacts: face 1 is tested first, so
// the drain takes every cell and no source remains.
TEST_F(ContactMesh, CellBetweenBothContactsBelongsToTheDrain) {
  run(test::make_design(test::mini_diode(1)));
  EXPECT_EQ(test::buffer_text(), test::expected_text(8010));
  ASSERT_EQ(malles.nreservoirs, 1);
  EXPECT_EQ(res(1).cara, 1);
  EXPECT_EQ(varsimul_bucle.ires_drenador, 1);
}

// A hand-made mesh of one volume whose contact faces lie on a diagonal: each
// face cell seeds its own reservoir, more than the six the list holds for one
// volume. The search stops at the capacity with 8008 (checked under the
// bounds checks and the address sanitizer).
TEST(ContactCapacity, PastTheListIsReportedNotWritten) {
  reset_blocks();
  crea_taula_memoria();
  varsimul_error.missatge_error.blank();
  const int n = 8;  // diagonal cells (0, j, j), j = 0..7, contact cells at i = 1
  auto& ml = malles;
  ml.nvol = 1;
  ml.nmat = 1;
  ml.nx = 2;
  ml.ny = ml.nz = n;
  varpoisson.nxmax = 1;
  varpoisson.nymax = varpoisson.nzmax = n - 1;
  auto& d1 = definicionsdeldispositiu1;
  ASSERT_EQ(d1.malla.allocate(0, ml.nx, 0, ml.ny, 0, ml.nz), kAllocOk);
  ASSERT_EQ(d1.mate.allocate(0, 1), kAllocOk);
  ASSERT_EQ(d1.volum.allocate(1, 1), kAllocOk);
  for (int i = 0; i <= 1; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        malla_rec& c = d1.malla(i, j, k);
        c.ivol = 1;
        c.material = 1;
        c.tipus_malla = i == 0 ? 0 : 3;
      }
  for (int j = 0; j < n; ++j) {
    d1.malla(0, j, j).cara_flag(1) = 1;
    d1.malla(1, j, j).cara_flag(4) = 2;
  }
  std::vector<volum_entrada> V(1);
  V[0].propietats[21].value = 1;  // DC

  seleccio_de_contactes(V.data(), 1);
  EXPECT_EQ(test::reported_code(), 8008);
  EXPECT_EQ(ml.nreservoirs, 6);
  EXPECT_EQ(definicionsdeldispositiu2.reservoir.ubound(), 6);
  for (int r = 1; r <= 6; ++r) {
    EXPECT_EQ(definicionsdeldispositiu2.reservoir(r).iy1, r - 1);
    EXPECT_EQ(definicionsdeldispositiu2.reservoir(r).iz1, r - 1);
  }
  gestor_memoria_global_final();
}

// The boundary condition of one reservoir, read from its volume's properties.
class ReservoirBoundaries : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_blocks();
    varsimul_error.missatge_error.blank();
    ASSERT_EQ(definicionsdeldispositiu2.reservoir.allocate(1, 6), kAllocOk);
    V.clear();
    V.resize(2);
    varsimul_bucle.ires_canvi = -1;
    contact.dtscho = 1e-15;
    malles.npassos_dt = 10;
  }
  void fill(int n, int v) { seleccio_de_boundaries(V.data(), 2, n, v); }
  static const reservoir_rec& res(int n) { return definicionsdeldispositiu2.reservoir(n); }
  std::vector<volum_entrada> V;
};

TEST_F(ReservoirBoundaries, KindsAndSweeps) {
  const struct Case {
    const char* what;
    std::vector<std::pair<int, double>> props;
    int kind, ires_canvi, ini, fi;
  } cases[] = {
      {"DC without steps: no sweep", {{22, 1}, {26, 0}, {27, 0}}, 2, -1, 0, 0},
      {"DC ramp of 3 + 4 steps from point 2", {{22, 1}, {26, 3}, {27, 4}, {29, 2}}, 2, 1, 2, 7},
      {"DC flag 0.5 sets no kind and no sweep", {{22, 0.5}, {26, 3}}, 0, -1, 0, 0},
      {"AC without points", {{31, 1}, {41, 0}}, 3, -1, 0, 0},
      {"AC of 6 points from point 1", {{31, 1}, {41, 6}, {43, 1}}, 3, 1, 1, 6},
      {"circuit", {{7, 1}, {8, 1}}, 1, -1, 0, 0},
      {"waveform file", {{65, 1}}, 4, -1, 0, 0},
      {"a later kind flag overwrites", {{7, 1}, {8, 1}, {22, 1}, {65, 1}}, 4, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    for (auto [pos, value] : c.props) setp(V[0], pos, value);
    fill(1, 1);
    EXPECT_EQ(test::reported_code(), 0);
    EXPECT_EQ(res(1).tipus_condicio, c.kind);
    EXPECT_EQ(varsimul_bucle.ires_canvi, c.ires_canvi);
    EXPECT_EQ(varsimul_bucle.icanvi_ini, c.ini);
    EXPECT_EQ(varsimul_bucle.icanvi_fi, c.fi);
  }
}

// A sweep whose first step is negative (the run tag would carry a sign) or lies
// after its last step (nothing would run) is refused.
TEST_F(ReservoirBoundaries, SweepStartMustLieInsideTheSweep) {
  const struct {
    double dc_n1, dc_n2, ac_points, start;
    int32_t code;
  } cases[] = {
      {2, 3, 0, 0, 0},     {2, 3, 0, 5, 0},     {2, 3, 0, 6, 3037}, {2, 3, 0, -1, 3037},
      {0, 0, 4, 4, 0},     {0, 0, 4, 5, 3037},  {0, 0, 4, -2147483648.0, 3037},
  };
  for (const auto& c : cases) {
    V.clear();
    V.resize(2);
    volum_entrada& v = V[1];
    const bool dc = c.dc_n1 + c.dc_n2 > 0;
    setp(v, 22, dc ? 1 : 0);
    setp(v, 26, c.dc_n1);
    setp(v, 27, c.dc_n2);
    setp(v, 31, dc ? 0 : 1);
    setp(v, 41, c.ac_points);
    setp(v, dc ? 29 : 43, c.start);
    varsimul_error.missatge_error.blank();
    varsimul_bucle.ires_canvi = -1;
    ASSERT_EQ(definicionsdeldispositiu2.reservoir.allocate(1, 6), kAllocOk);
    fill(2, 2);
    EXPECT_EQ(test::reported_code(), c.code) << c.start << (dc ? " dc" : " ac");
  }
}

// Snapshots are numbered sweep step x 10000 + frame: a sweep of two or more
// steps is refused when one step writes more than 10000 frames, which would
// overwrite the next step's first ones. The count is of the frames actually
// written (interval multiples inside the window and the run), not the
// requested number.
TEST_F(ReservoirBoundaries, FramesOfOneSweepStepMustNotReachTheNextStepsNumbers) {
  const struct {
    const char* what;
    int32_t on, interval, first, last, steps;
    double dc_n1, start;
    int32_t code;
  } cases[] = {
      {"10000 frames in each of 3 sweep steps", 1, 1, 0, 10000, 20000, 2, 0, 0},
      {"10001 frames in each of 3 sweep steps", 1, 1, 1, 10001, 20000, 2, 0, 3041},
      {"the window past the run's end counts to the end", 1, 2, 2, 1000000, 20000, 2, 0, 0},
      {"the window past the run's end, every step", 1, 1, 1, 1000000, 20001, 2, 0, 3041},
      {"frames off", 0, 1, 1, 1000000, 20001, 2, 0, 0},
      {"a sweep of one step has no next step", 1, 1, 1, 1000000, 20001, 2, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    V.clear();
    V.resize(2);
    volum_entrada& v = V[1];
    setp(v, 22, 1);
    setp(v, 26, c.dc_n1);
    setp(v, 27, 0);
    setp(v, 29, c.start);
    auto& g = flags_grafiques;
    g.flag_pelicula = c.on;
    g.int_pelicula = c.interval;
    g.pas_pelicula_ini = c.first;
    g.pas_pelicula_fi = c.last;
    varsimul_clasica.npassos_total = c.steps;
    varsimul_error.missatge_error.blank();
    varsimul_bucle.ires_canvi = -1;
    ASSERT_EQ(definicionsdeldispositiu2.reservoir.allocate(1, 6), kAllocOk);
    fill(2, 2);
    EXPECT_EQ(test::reported_code(), c.code);
  }
  flags_grafiques.flag_pelicula = 0;
}

TEST_F(ReservoirBoundaries, FieldsAndConversions) {
  volum_entrada& v = V[1];
  for (int pos = 8; pos <= 65; ++pos) setp(v, pos, pos + 0.25);
  setp(v, 7, 0);
  setp(v, 22, 1);
  setp(v, 26, 2.5);
  setp(v, 27, 3.75);
  setp(v, 31, 0);
  setp(v, 65, 0);
  setp(v, 8, -1.5);  // integer part: -1, where a floor gives -2
  setp(v, 9, -1.5);
  setp(v, 53, 7e-15);   // 7 time steps of 1 fs
  setp(v, 54, 3e-14);   // 3 Poisson steps of 10 fs
  setp(v, 55, 2.9999999e-14);  // within the tolerance of 3
  setp(v, 29, 4.5);  // the sweep starts inside its 5 steps
  fill(2, 2);
  const reservoir_rec& r = res(2);
  EXPECT_EQ(test::reported_code(), 0);
  EXPECT_EQ(r.circ_model, -1);
  EXPECT_EQ(r.circ_nseg, -2);
  EXPECT_EQ(r.circ_i10, 10);
  EXPECT_EQ(r.circ_i12, 12);
  EXPECT_EQ(r.circ_r, 13.25);
  EXPECT_EQ(r.circ_f, 17.25);
  EXPECT_EQ(r.circ_p20, 20.25);
  EXPECT_EQ(r.dc_v0, 23.25);
  EXPECT_EQ(r.dc_v2, 25.25);
  EXPECT_EQ(r.dc_n1, 2);
  EXPECT_EQ(r.dc_n2, 3);
  // A DC volume keeps positions 28 and 29; 42 and 43 are ignored.
  EXPECT_EQ(r.canvi_bias, 28);
  EXPECT_EQ(r.canvi_ini, 4);
  EXPECT_EQ(r.ac_off_ini, 32.25);
  EXPECT_EQ(r.ac_fase_fi, 40.25);
  EXPECT_EQ(r.ac_log, 36);
  EXPECT_EQ(r.ac_npunts, 41);
  EXPECT_EQ(r.con_p48, 48.25);
  EXPECT_EQ(r.long_contacte, 49.25);
  EXPECT_EQ(r.con_p52, 52.25);
  EXPECT_EQ(r.iterneustart, 7);
  EXPECT_EQ(r.mitja_con, 3);
  EXPECT_EQ(r.filtre, 3);
  EXPECT_EQ(r.nstop_con, 56);
  EXPECT_EQ(r.numfermi, 57);
  EXPECT_EQ(r.ec_min, 58.25);
  EXPECT_EQ(r.ec_max, 59.25);
  EXPECT_EQ(r.val_contacte, 60.25);
  EXPECT_EQ(r.ninj_fermi, 61);
  EXPECT_EQ(r.fermi_p62, 62);
  EXPECT_EQ(r.fermi_p63, 63);
  EXPECT_EQ(r.tipus_condicio, 2);
  EXPECT_EQ(varsimul_bucle.ires_canvi, 2);
  EXPECT_EQ(varsimul_bucle.icanvi_ini, 4);
  EXPECT_EQ(varsimul_bucle.icanvi_fi, 5);

  // Without the DC flag, positions 42 and 43 give the sweep settings.
  setp(v, 22, 0);
  fill(3, 2);
  EXPECT_EQ(res(3).canvi_bias, 42);
  EXPECT_EQ(res(3).canvi_ini, 43);
}

TEST_F(ReservoirBoundaries, LongSweepsStopTheRecord) {
  const struct Case {
    const char* what;
    std::vector<std::pair<int, double>> props;
    int code, fi;
  } cases[] = {
      {"999 DC points", {{22, 1}, {26, 500}, {27, 499}}, 0, 999},
      {"1000 DC points", {{22, 1}, {26, 500}, {27, 500}}, 3012, 1000},
      // The counts add in 64 bits: two huge counts do not wrap into a short sweep.
      {"counts beyond the integer range", {{22, 1}, {26, 2e9}, {27, 2e9}}, 3012, INT32_MAX},
      {"1000 AC points", {{31, 1}, {41, 1000}}, 3012, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    for (auto [pos, value] : c.props) setp(V[0], pos, value);
    setp(V[0], 48, 1.5);
    setp(V[0], 60, 2.5);
    setp(V[0], 65, 1);
    fill(1, 1);
    EXPECT_EQ(test::reported_code(), c.code);
    EXPECT_EQ(varsimul_bucle.ires_canvi, 1);
    EXPECT_EQ(varsimul_bucle.icanvi_fi, c.fi);
    // The record stops where the sweep was refused.
    const bool stopped = c.code != 0;
    EXPECT_EQ(res(1).con_p48, stopped ? 0.0 : 1.5);
    EXPECT_EQ(res(1).val_contacte, stopped ? 0.0 : 2.5);
    EXPECT_EQ(res(1).tipus_condicio, stopped ? (c.props[0].first == 22 ? 2 : 3) : 4);
  }
}

TEST_F(ReservoirBoundaries, TheLaterSweepWins) {
  setp(V[0], 22, 1);
  setp(V[0], 26, 4);
  setp(V[0], 29, 1);
  setp(V[1], 31, 1);
  setp(V[1], 41, 9);
  setp(V[1], 43, 2);
  fill(1, 1);
  fill(2, 2);
  EXPECT_EQ(varsimul_bucle.ires_canvi, 2);
  EXPECT_EQ(varsimul_bucle.icanvi_ini, 2);
  EXPECT_EQ(varsimul_bucle.icanvi_fi, 9);
}

}  // namespace
}  // namespace kestran
