#include "electrostatics/contactes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/blocks.hpp"
#include "common/operacions.hpp"
#include "common/stop.hpp"
#include "electrostatics/gauss_3D.hpp"
#include "electrostatics/gauss_LU.hpp"
#include "electrostatics/linia_transmissio.hpp"
#include "fixtures/contact_bar.hpp"
#include "fixtures/poisson_mesh.hpp"
#include "fixtures/wave_guide_line.hpp"
#include "fixtures/stop_text.hpp"

namespace kestran {
namespace {

using test::kSentinel;

// A bar of nxmax x 4 x 3 cells with the source (reservoir 1, face 4) in the
// metal layer i = 0 and the drain (reservoir 2, face 1) in i = nxmax.
class Contacts : public ::testing::Test {
 protected:
  static constexpr int32_t kNx = 8;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test::build_contact_bar(kNx));
    malles.nmax_particules = 2;
    malles.npassos_dt = 1;
    auto& it = injeccio_taula;
    for (DArray1* a : {&it.inputcurrent, &it.inputcurrentmenysdt, &it.outputvoltage, &it.inputvoltagemenysdt})
      ASSERT_EQ(a->allocate(1, 2), 0);
    ASSERT_EQ(antisimetria.llista_par.allocate(1, 2), 0);
  }
  void TearDown() override {
    restore_operacions();
    reset_blocks();
  }

  reservoir_rec& res(int k) { return definicionsdeldispositiu2.reservoir(k); }
  void dc(int k, double v) {
    res(k).dc_n1 = 0;
    res(k).dc_n2 = 0;
    res(k).dc_v1 = v;
  }
  std::vector<double> potential(int32_t s) {
    std::vector<double> v;
    for (int32_t n = 1; n <= xarxa2.intern3_fins; ++n)
      v.push_back(xarxa1.volt(s, xarxa2.indxm(n), xarxa2.indym(n), xarxa2.indzm(n)));
    return v;
  }
};

TEST_F(Contacts, ContactStepResolvedIncrementallyEqualsFullSolve) {
  dc(1, 0.0);
  dc(2, 0.2);
  contact2.activatres.fill(0);
  actualitzacio_contactes();
  gauss3dinicial(0);
  // The drain is raised: only set 0 and -1 are marked, and set 0 is re-solved incrementally.
  contact2.activatres.fill(0);
  dc(2, 0.9);
  actualitzacio_contactes();
  EXPECT_EQ(contact2.activatres(0), 1);
  EXPECT_EQ(contact2.activatres(-1), 1);
  EXPECT_EQ(contact2.activatres(1), 0);
  EXPECT_DOUBLE_EQ(contactes_netre.v_drenador, 0.9);
  EXPECT_DOUBLE_EQ(blank.tensio_drenador, 0.9);
  const std::vector<double> incremental = potential(0);
  gauss3dinicial(0);
  const std::vector<double> full = potential(0);
  ASSERT_EQ(incremental.size(), full.size());
  ASSERT_FALSE(full.empty());
  for (size_t n = 0; n < full.size(); ++n) EXPECT_NEAR(incremental[n], full[n], 1e-6) << n;
  // No charge and a uniform permittivity: the potential is linear between the contact nodes.
  const double x1 = parameters.cx(1), x2 = parameters.cx(kNx);
  for (int32_t n = 1; n <= xarxa2.intern3_fins; ++n) {
    const double x = parameters.cx(xarxa2.indxm(n));
    EXPECT_NEAR(xarxa1.volt(0, xarxa2.indxm(n), xarxa2.indym(n), xarxa2.indzm(n)), 0.9 * (x - x1) / (x2 - x1), 1e-5);
  }
}

// With the per-step solve off the electrons' charge stays that of the first
// time step, but a contact that changes its value moves the potential
// everywhere: at every later step the potential is the first step's plus the
// Laplace solution of the contacts' change, linear along the bar of one
// permittivity. The drain follows a waveform, the source a sine.
TEST_F(Contacts, FrozenChargePotentialFollowsChangingContactsAtEveryStep) {
  flags.flag_poisson_pas = 0;
  const double wave[] = {0.2, 0.2, 0.5, -0.3, -0.3, 1.0, 0.05};  // Poisson steps 0 to 6
  ASSERT_EQ(power.tensio_fitxer.allocate(1, 2, 0, 6), 0);
  for (int p = 0; p <= 6; ++p) power.tensio_fitxer(2, p) = wave[p];
  res(2).tipus_condicio = 4;
  auto& r1 = res(1);
  r1.tipus_condicio = 3;
  r1.ac_npunts = 1;
  r1.ac_off_ini = 0.1;
  r1.ac_amp_ini = 0.3;
  r1.ac_f_ini = 5e13;
  varsimul_bucle.icanvi = 1;
  for (int32_t i = 0; i <= varpoisson.nxmax; ++i)
    for (int32_t j = 0; j <= varpoisson.nymax; ++j)
      for (int32_t k = 0; k <= varpoisson.nzmax; ++k) xarxa1.qffixamalla(i, j, k) = 1e-20 * ((i + j + k) % 3);
  auto& c2 = varsimul_clasica2;
  auto step = [&](int32_t p, double electrons) {
    c2.ipas = std::max(p, 1);
    c2.ipas_poisson = p;
    xarxa1.nelectrons(0, 3, 2, 1) += electrons;
    xarxa1.nelectrons(0, 6, 1, 2) += 0.5 * electrons;
    contact2.activatres.fill(0);
    contact2.activatres(0) = 1;  // the cell statistics mark the charge they add
    actualitzacio_contactes();
    gauss3d(-1);  // as the face currents solve it
  };
  // The set-up, then the first time step, whose charge the potential keeps.
  step(0, 0.0);
  gauss3dinicial(-1);
  gauss3dinicial(0);
  step(1, 0.05);
  const std::vector<double> first0 = potential(0), first1 = potential(-1);
  const double vs1 = contact2.valueres(1), vd1 = contact2.valueres(2);
  ASSERT_EQ(vd1, 0.2);
  const double x1 = parameters.cx(1), x2 = parameters.cx(kNx);
  for (int32_t p = 2; p <= 6; ++p) {
    SCOPED_TRACE(p);
    step(p, 0.04);  // more charge, which the potential must not see
    const double ds = contact2.valueres(1) - vs1, dd = contact2.valueres(2) - vd1;
    ASSERT_EQ(contact2.valueres(2), wave[p]);
    const std::vector<double> now0 = potential(0), now1 = potential(-1);
    for (int32_t n = 1; n <= xarxa2.intern3_fins; ++n) {
      const double u = (parameters.cx(xarxa2.indxm(n)) - x1) / (x2 - x1);
      const double moved = ds * (1 - u) + dd * u;
      ASSERT_NEAR(now0[size_t(n - 1)], first0[size_t(n - 1)] + moved, 1e-5) << n;
      ASSERT_NEAR(now1[size_t(n - 1)], first1[size_t(n - 1)] + moved, 1e-5) << n;
    }
  }
}

TEST_F(Contacts, BoundaryValueIsWrittenOnceForOneValue) {
  auto& c2 = contact2;
  c2.valueres(1) = 0.3;
  change_bc(1, 0.3);
  EXPECT_EQ(c2.activatres(0), 1);
  EXPECT_EQ(c2.activatres(-1), 1);
  // Every node of the box, its far faces included, in both sets.
  for (int32_t y = 0; y <= varpoisson.nymax + 1; ++y)
    for (int32_t z = 0; z <= varpoisson.nzmax + 1; ++z)
      for (int32_t x = 0; x <= 1; ++x) {
        EXPECT_EQ(xarxa1.volt(0, x, y, z), 0.3);
        EXPECT_EQ(xarxa1.volt(-1, x, y, z), 0.3);
      }
  EXPECT_EQ(xarxa1.volt(0, 2, 2, 2), 0.0);
  EXPECT_EQ(c2.valueresold(1), 0.3);
  // Same valueres, another V: nothing is written and nothing is marked.
  c2.activatres.fill(0);
  change_bc(1, 5.0);
  EXPECT_EQ(xarxa1.volt(0, 1, 2, 2), 0.3);
  EXPECT_EQ(c2.activatres(0), 0);
  // A NaN always counts as a new value.
  c2.valueres(1) = std::nan("");
  change_bc(1, -1.0);
  EXPECT_EQ(xarxa1.volt(-1, 1, 2, 2), -1.0);
}

TEST_F(Contacts, PerElectronSetsGetTheirOwnCopy) {
  flags.flag_potencial_electro = 1;
  ASSERT_EQ(xarxa1.volt.allocate(-1, 2, 0, malles.nx + 1, 0, malles.ny + 1, 0, malles.nz + 1), 0);
  auto& c2 = contact2;
  ASSERT_EQ(c2.valuereselec.allocate(0, 2, 1, 2) + c2.valueresoldelec.allocate(0, 2, 1, 2), 0);
  c2.valueresoldelec.fill(kSentinel);
  antisimetria.nactives = 1;
  antisimetria.llista_par(1) = 2;
  c2.valueres(2) = 0.4;
  change_bc(2, 0.4);
  EXPECT_EQ(xarxa1.volt(2, kNx, 2, 2), 0.4);
  EXPECT_EQ(xarxa1.volt(1, kNx, 2, 2), 0.0);  // not listed
  EXPECT_EQ(c2.activatres(2), 1);
  EXPECT_EQ(c2.activatres(1), 0);
  EXPECT_EQ(c2.valueresoldelec(2, 2), 0.4);
}

struct KindCase {
  const char* what;
  std::function<void(reservoir_rec&)> setup;
  int32_t icanvi, ipas, ipas_poisson;
  double expected;
};

TEST_F(Contacts, BoundaryValueOfEachKind) {
  const float t1 = static_cast<float>(1 * 1e-15);
  // clang-format off
  const std::vector<KindCase> cases = {
    {"dc n1=0 at point 0 gives v1", [](reservoir_rec& r) { r.dc_n1 = 0; r.dc_n2 = 4; r.dc_v0 = 9; r.dc_v1 = 1; r.dc_v2 = 2; }, 0, 1, 0, 1.0},
    {"dc n1=0 ramps from point 1", [](reservoir_rec& r) { r.dc_n1 = 0; r.dc_n2 = 4; r.dc_v1 = 1; r.dc_v2 = 2; }, 1, 1, 0, 1.25},
    {"dc n1>0 point 0 gives v0", [](reservoir_rec& r) { r.dc_n1 = 2; r.dc_n2 = 2; r.dc_v0 = 0.5; r.dc_v1 = 1; r.dc_v2 = 2; }, 0, 1, 0, 0.5},
    {"dc first segment", [](reservoir_rec& r) { r.dc_n1 = 2; r.dc_n2 = 2; r.dc_v0 = 0.5; r.dc_v1 = 1; r.dc_v2 = 2; }, 1, 1, 0, 0.75},
    {"dc n2=0 holds v1", [](reservoir_rec& r) { r.dc_n1 = 2; r.dc_n2 = 0; r.dc_v1 = 1; r.dc_v2 = 2; }, 5, 1, 0, 1.0},
    {"dc beyond the end goes on", [](reservoir_rec& r) { r.dc_n1 = 2; r.dc_n2 = 2; r.dc_v1 = 1; r.dc_v2 = 2; }, 6, 1, 0, 3.0},
    {"ac first point", [](reservoir_rec& r) { r.tipus_condicio = 3; r.ac_npunts = 5; r.ac_off_ini = 0.1; r.ac_off_fi = 0.3;
        r.ac_amp_ini = 0.2; r.ac_amp_fi = 0.4; r.ac_fase_ini = 0.5; r.ac_fase_fi = 1.0; r.ac_f_ini = 1e9; r.ac_f_fi = 2e9; }, 1, 0, 0, 0.1 + 0.2 * std::sin(0.5)},
    {"ac last point", [](reservoir_rec& r) { r.tipus_condicio = 3; r.ac_npunts = 5; r.ac_off_ini = 0.1; r.ac_off_fi = 0.3;
        r.ac_amp_ini = 0.2; r.ac_amp_fi = 0.4; r.ac_fase_ini = 0.5; r.ac_fase_fi = 1.0; r.ac_f_ini = 1e9; r.ac_f_fi = 2e9; }, 5, 0, 0, 0.3 + 0.4 * std::sin(1.0)},
    {"ac single point stays at start values", [](reservoir_rec& r) { r.tipus_condicio = 3; r.ac_npunts = 1; r.ac_off_ini = 0.1; r.ac_off_fi = 0.3;
        r.ac_amp_ini = 0.2; r.ac_amp_fi = 0.4; r.ac_fase_ini = 0.5; r.ac_fase_fi = 1.0; r.ac_f_ini = 1e9; r.ac_f_fi = 2e9; }, 1, 0, 0, 0.1 + 0.2 * std::sin(0.5)},
    {"ac log midpoint uses the geometric mean", [](reservoir_rec& r) { r.tipus_condicio = 3; r.ac_npunts = 3; r.ac_log = 1;
        r.ac_amp_ini = r.ac_amp_fi = 1.0; r.ac_f_ini = 1e13; r.ac_f_fi = 4e13; }, 2, 1, 0, std::sin(double(t1) * (2e13 * double(6.283185f)))},
    {"waveform table", [](reservoir_rec& r) { r.tipus_condicio = 4; }, 0, 1, 2, 12.0},
    {"waveform past its end keeps the last value", [](reservoir_rec& r) { r.tipus_condicio = 4; }, 0, 1, 7, 13.0},
    {"unknown kind keeps its value", [](reservoir_rec& r) { r.tipus_condicio = 7; }, 0, 1, 0, -2.5},
    {"unknown circuit keeps its value", [](reservoir_rec& r) { r.tipus_condicio = 1; r.circ_model = 9; }, 0, 1, 0, -2.5},
    {"drain current enters reversed", [](reservoir_rec& r) { r.tipus_condicio = 1; r.circ_model = 1; r.circ_r = 100; }, 0, 1, 0, -0.2},
  };
  // clang-format on
  ASSERT_EQ(power.tensio_fitxer.allocate(1, 2, 0, 3), 0);
  for (int n = 0; n <= 3; ++n) power.tensio_fitxer(2, n) = 10 + n;
  varcorrent3.corrent_contacte = 2e-3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    res(2) = reservoir_rec{};
    res(2).ivol = 2;
    res(2).cara = 1;
    res(2).tipus_condicio = 2;
    c.setup(res(2));
    contact2.valueres(2) = -2.5;
    varsimul_bucle.icanvi = c.icanvi;
    varsimul_clasica2.ipas = c.ipas;
    varsimul_clasica2.ipas_poisson = c.ipas_poisson;
    testing::internal::CaptureStdout();
    actualitzacio_contactes();
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(contact2.valueres(2), c.expected, 1e-9 * (1 + std::fabs(c.expected)));
    EXPECT_TRUE(std::isfinite(xarxa1.volt(0, kNx, 2, 2)));
  }
}

TEST_F(Contacts, WaveformOverrunWarnsOnceAndSourceCurrentKeepsItsSign) {
  ASSERT_EQ(power.tensio_fitxer.allocate(1, 2, 0, 2), 0);
  power.tensio_fitxer(1, 2) = 0.7;
  res(1).tipus_condicio = 4;
  volum.set_nom(1, "SOURCE");
  std::string out;
  for (int p = 3; p <= 5; ++p) {
    varsimul_clasica2.ipas_poisson = p;
    testing::internal::CaptureStdout();
    actualitzacio_contactes();
    out += testing::internal::GetCapturedStdout();
    EXPECT_EQ(contact2.valueres(1), 0.7);
    EXPECT_EQ(blank.tensio_font, 0.7);
  }
  size_t count = 0;
  for (size_t p = out.find("BIAS WAVEFORM OF"); p != std::string::npos; p = out.find("BIAS WAVEFORM", p + 1))
    ++count;
  EXPECT_EQ(count, 1u) << out;
  // The volume and its file, not the reservoir's number.
  EXPECT_NE(out.find("THE BIAS WAVEFORM OF VOLUME SOURCE (BIASFILE1.TXT) ENDS AT POISSON STEP"), std::string::npos) << out;
  // The source's current reaches its circuit unchanged.
  res(1).tipus_condicio = 1;
  res(1).circ_model = 2;
  res(1).circ_r = 50;
  res(1).circ_v0 = 0.1;
  varcorrent3.corrent_contacte = 1e-3;
  varcorrent3.corrent_contacte_ant = 3e-3;
  actualitzacio_contactes();
  EXPECT_DOUBLE_EQ(injeccio_taula.inputcurrent(1), 1e-3);
  EXPECT_DOUBLE_EQ(injeccio_taula.inputcurrentmenysdt(1), 3e-3);
  EXPECT_DOUBLE_EQ(contact2.valueres(1), 0.15);
  EXPECT_DOUBLE_EQ(contactes_netre.v_font, 0.15);
}

TEST_F(Contacts, QuasiNeutralModeAppliesOnlyTheNeutralityStep) {
  flags.flag_neutralitat = 1;
  contact2.mode_contacte = 10;
  // Source of kind 1 with a circuit that keeps its value: no neutrality step runs,
  // and the loop itself writes no contact node.
  res(1).tipus_condicio = 1;
  res(1).circ_model = 9;
  dc(2, 0.5);
  testing::internal::CaptureStdout();
  actualitzacio_contactes();
  EXPECT_EQ(contact2.valueres(2), 0.5);
  EXPECT_EQ(contactes_netre.v_drenador, 0.5);
  EXPECT_EQ(xarxa1.volt(0, kNx, 2, 2), 0.0);
  EXPECT_EQ(contact2.activatres(0), 0);
  // Both of kind 2: one neutrality step with the fixed voltages before mode_contacte.
  res(1) = reservoir_rec{};
  res(1).ivol = 1;
  res(1).cara = 4;
  res(1).tipus_condicio = 2;
  dc(1, 0.1);
  actualitzacio_contactes();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(xarxa1.volt(0, kNx, 2, 2), 0.5);
  EXPECT_EQ(xarxa1.volt(-1, 1, 2, 2), 0.1);
  EXPECT_EQ(contactes_netre.v_font_ini, 0.1);
  EXPECT_EQ(contactes_netre.v_drenador_ini, 0.5);
  // Before mode_contacte the plane charges are only measured: no search, no warning of one.
  EXPECT_EQ(out.find("NEUTRALITY ALGORITHM"), std::string::npos) << out;
  EXPECT_EQ(out.find("cal_carga"), std::string::npos) << out;
}

// The solves and neutrality steps the update asks for, counted through the
// operation table, for each mode and each pair of contact kinds.
TEST_F(Contacts, SolvesAndNeutralityStepsForEachModeAndKinds) {
  ASSERT_EQ(xarxa1.volt.allocate(-1, 2, 0, malles.nx + 1, 0, malles.ny + 1, 0, malles.nz + 1), 0);
  auto& c2 = contact2;
  ASSERT_EQ(c2.valuereselec.allocate(0, 2, 1, 2) + c2.valueresoldelec.allocate(0, 2, 1, 2), 0);
  antisimetria.nactives = 2;
  antisimetria.llista_par(1) = 2;
  antisimetria.llista_par(2) = 1;
  struct Comptes {
    int g0 = 0, gp = 0, perfil = 0, min_rms = 0, cal_carga = 0;
    bool operator==(const Comptes&) const = default;
  };
  Comptes n;
  Operacions& op = operacions();
  op.gauss3d = [&](int32_t s) { ++(s == 0 ? n.g0 : n.gp); };
  op.calcul_energiapotencial_x_mig = [&](int32_t) { ++n.perfil; };
  op.min_rms = [&](double&, double&) { ++n.min_rms; };
  op.cal_carga = [&] { ++n.cal_carga; };
  struct Cas {
    const char* what;
    int neutral, font, drenador, electro, poisson_pas, ipas;
    Comptes expected;
    bool nou = true;  // a Poisson step has run since the last update
  };
  // mode_contacte = 10: ipas 5 is before the search starts, 20 after it.
  // clang-format off
  const Cas casos[] = {
      // ordinary mode: set 0 once for the new contact values, then per marked particle
      {"ordinary, common potential",   0, 2, 2, 0, 0,  5, {1, 0, 2, 0, 0}},
      {"ordinary, per-electron",       0, 2, 2, 1, 0,  5, {1, 2, 2, 0, 0}},
      {"ordinary, set 0 per particle", 0, 2, 2, 1, 1,  5, {3, 2, 2, 0, 0}},
      // quasi-neutral mode
      {"both DC, fixed",    1, 2, 2, 1, 0,  5, {1, 0, 0, 0, 1}},
      {"both DC, search",   1, 2, 2, 1, 0, 20, {1, 0, 0, 1, 0}},
      {"source 3, fixed",   1, 3, 2, 1, 0,  5, {2, 4, 4, 0, 2}},
      {"drain 3, search",   1, 2, 3, 1, 0, 20, {2, 2, 2, 2, 0}},
      {"both 3, search",    1, 3, 3, 1, 0, 20, {2, 2, 2, 2, 0}},
      {"both 3, no electro",1, 3, 3, 0, 0,  5, {2, 0, 0, 0, 2}},
      {"circuit and DC",    1, 1, 2, 1, 0,  5, {0, 0, 0, 0, 0}},
      // the set-up's and a sweep step's updates, before any particle has moved: measured only
      {"both DC, no step since",  1, 2, 2, 1, 0, 20, {1, 0, 0, 0, 1}, false},
      {"both 3, no step since",   1, 3, 3, 1, 0, 20, {2, 2, 2, 0, 2}, false},
  };
  // clang-format on
  for (const Cas& c : casos) {
    SCOPED_TRACE(c.what);
    n = {};
    flags.flag_neutralitat = c.neutral;
    flags.flag_potencial_electro = c.electro;
    flags.flag_poisson_pas = c.poisson_pas;
    flags.flag_quantic = 1;
    contact2.mode_contacte = 10;
    varsimul_clasica2.ipas = c.ipas;
    contactes_netre.pas_neutre = 4;
    varsimul_clasica2.ipas_poisson = c.nou ? 5 : 4;
    res(1).tipus_condicio = c.font;
    res(2).tipus_condicio = c.drenador;
    res(1).circ_model = 9;  // a circuit that keeps its value
    dc(1, 0.0);
    dc(2, 0.3);
    // Every set marked, as after a new contact value.
    c2.valueresold.fill(kSentinel);
    c2.valueresoldelec.fill(kSentinel);
    c2.activatres.fill(0);
    c2.activatres(0) = 1;
    actualitzacio_contactes();
    EXPECT_EQ(n.g0, c.expected.g0);
    EXPECT_EQ(n.gp, c.expected.gp);
    EXPECT_EQ(n.perfil, c.expected.perfil);
    EXPECT_EQ(n.min_rms, c.expected.min_rms);
    EXPECT_EQ(n.cal_carga, c.expected.cal_carga);
  }
}

// With scattering on, the solve of set 0 that the reference band energy reads
// is the solve of the new contact values: nothing changes between the two, so
// set 0 is not solved a second time for them. The solves per marked particle
// stay.
TEST_F(Contacts, ReferenceEnergySolveServesTheContactSolve) {
  ASSERT_EQ(xarxa1.volt.allocate(-1, 2, 0, malles.nx + 1, 0, malles.ny + 1, 0, malles.nz + 1), 0);
  ASSERT_EQ(contact2.valuereselec.allocate(0, 2, 1, 2) + contact2.valueresoldelec.allocate(0, 2, 1, 2), 0);
  antisimetria.nactives = 2;
  antisimetria.llista_par(1) = 2;
  antisimetria.llista_par(2) = 1;
  int g0 = 0, gp = 0;
  operacions().gauss3d = [&](int32_t s) { ++(s == 0 ? g0 : gp); };
  operacions().calcul_energiapotencial_x_mig = [](int32_t) {};
  struct Cas {
    const char* what;
    int scattering, klein, marked0, electro, poisson_pas, g0, gp;
  };
  const Cas casos[] = {
      {"scattering, set 0 marked", 1, 0, 1, 0, 0, 1, 0},
      {"Klein tunnelling, set 0 marked", 0, 1, 1, 0, 0, 1, 0},
      {"scattering, set 0 not marked", 1, 0, 0, 0, 0, 1, 0},
      {"neither, set 0 marked", 0, 0, 1, 0, 0, 1, 0},
      {"neither, set 0 not marked", 0, 0, 0, 0, 0, 0, 0},
      {"scattering, set 0 once more per marked particle", 1, 0, 1, 1, 1, 3, 2},
  };
  for (const Cas& c : casos) {
    SCOPED_TRACE(c.what);
    g0 = gp = 0;
    flags.flag_neutralitat = 0;
    flags.flag_scattering = c.scattering;
    flags.flag_klein = c.klein;
    flags.flag_potencial_electro = c.electro;
    flags.flag_poisson_pas = c.poisson_pas;
    contact2.activatres.fill(1);
    contact2.activatres(0) = c.marked0;
    actualitzacio_contactes();
    EXPECT_EQ(g0, c.g0);
    EXPECT_EQ(gp, c.gp);
  }
}

TEST_F(Contacts, LogarithmicSweepWithoutPositiveFrequencyStops) {
  res(2).tipus_condicio = 3;
  res(2).ac_log = 1;
  res(2).ac_npunts = 2;
  res(2).ac_f_ini = 0;
  res(2).ac_f_fi = 1e9;
  volum.set_nom(2, "DRAIN");
  const std::string out = test::stop_text([] { actualitzacio_contactes(); });
  EXPECT_NE(out.find("KESTRAN RUN ERROR [] THE LOGARITHMIC AC SWEEP (AC_LOG) OF THE CONTACT VOLUME DRAIN NEEDS POSITIVE"),
            std::string::npos)
      << out;
}

TEST_F(Contacts, ReferenceEnergyRampsFromSourceToDrainFermiLevel) {
  flags.flag_scattering = 1;
  res(1).fermi = 0.1;
  res(2).fermi = 0.4;
  auto& vc = varsimul_clasica;
  vc.imin_act = 2;
  vc.imax_act = 4;
  vc.jmin_act = vc.jmax_act = 2;
  vc.kmin_act = vc.kmax_act = 1;
  ASSERT_EQ(parameters.energia_ref.allocate(0, malles.nx, 0, malles.ny, 0, malles.nz), 0);
  dc(2, 0.6);
  actualitzacio_contactes();
  for (int i = 2; i <= 4; ++i)
    EXPECT_NEAR(parameters.energia_ref(i, 2, 1), 0.1 + 0.15 * (i - 2) - xarxa1.volt(0, i, 2, 1), 1e-12) << i;
  // One cell long: the source level alone, no division by zero.
  vc.imax_act = 2;
  actualitzacio_contactes();
  EXPECT_NEAR(parameters.energia_ref(2, 2, 1), 0.1 - xarxa1.volt(0, 2, 2, 1), 1e-12);
}

// Lumped circuits.
TEST_F(Contacts, LumpedCircuitsGiveTheirOutputVoltage) {
  auto& it = injeccio_taula;
  auto& r = res(1);
  r.circ_r = 200;
  r.circ_v0 = 0.3;
  r.circ_va = 0.05;
  r.circ_fase = 0.4;
  r.circ_f = 1e9;
  contact.dtscho = 2e-15;
  malles.npassos_dt = 5;
  it.inputcurrent(1) = 1e-3;
  calcul_boundary_circuit1(1);
  EXPECT_DOUBLE_EQ(it.outputvoltage(1), 0.2);
  calcul_boundary_circuit2(1);
  EXPECT_DOUBLE_EQ(it.outputvoltage(1), 0.5);
  varsimul_clasica2.ipas_poisson = 1;  // t = 0 at the first Poisson step
  calcul_boundary_circuit3(1);
  EXPECT_DOUBLE_EQ(it.outputvoltage(1), 0.3 + 0.05 * std::sin(0.4) + 0.2);
  varsimul_clasica2.ipas_poisson = 11;
  const double t = static_cast<float>(10 * 2e-15 * 5);
  calcul_boundary_circuit3(1);
  EXPECT_NEAR(it.outputvoltage(1), 0.3 + 0.05 * std::sin(2 * 3.14159265358979 * 1e9 * t + 0.4) + 0.2, 1e-8);
  it.inputcurrent(1) = 0;
  calcul_boundary_circuit1(1);
  EXPECT_EQ(it.outputvoltage(1), 0.0);
}

TEST_F(Contacts, CapacitorChargesLinearlyUnderConstantCurrent) {
  auto& it = injeccio_taula;
  res(1).circ_r = 10;
  res(1).circ_f = 1e-15;  // farads
  contact.dtscho = 1e-15;
  malles.npassos_dt = 2;
  it.inputcurrent(1) = 1e-6;
  it.inputvoltagemenysdt(1) = 0.05;
  for (int n = 1; n <= 40; ++n) calcul_boundary_circuit4(1);
  const double vc = 0.05 + 40 * 1e-6 * 2e-15 / 1e-15;
  EXPECT_NEAR(it.inputvoltagemenysdt(1), vc, 1e-12);
  EXPECT_NEAR(it.outputvoltage(1), 10 * 1e-6 + vc, 1e-12);
}

TEST_F(Contacts, RcChargingFollowsTheExponential) {
  // The contact sees a source E through a resistance Rs: I = (E - V)/Rs with V
  // the capacitor's voltage, so V(t) = E (1 - exp(-t / (Rs C))).
  auto& it = injeccio_taula;
  const double E = 1.0, Rs = 1e5, C = 1e-15, tau = Rs * C;
  res(1).tipus_condicio = 1;
  res(1).circ_model = 4;
  res(1).circ_r = 0;
  res(1).circ_f = C;
  contact.dtscho = tau / 2000;
  malles.npassos_dt = 1;
  double v = 0;
  for (int n = 1; n <= 4000; ++n) {
    varcorrent3.corrent_contacte = (E - v) / Rs;
    actualitzacio_contactes();
    v = contact2.valueres(1);
    if (n % 1000 == 0) {
      const double t = n * contact.dtscho;
      EXPECT_NEAR(v, E * (1 - std::exp(-t / tau)), 1e-3) << n;
    }
  }
  EXPECT_EQ(xarxa1.volt(0, 1, 2, 2), v);
  (void)it;
}

// A drain on a lossless line under a steady collected current: the line
// settles with every node at the load's voltage R I, the contact included,
// with the drain's sign (it collects what the source emits).
TEST_F(Contacts, DrainOnALineSettlesAtTheLoadVoltage) {
  const int32_t N = 4;
  const double L = 1e-9, C = 1e-12, R = 20, Ic = 2e-3;
  contact.dtscho = 1e-11;
  ASSERT_EQ(test::allocate_line_arrays(N), 0);
  for (int32_t i = 1; i <= N + 1; ++i) {
    wave_guides2.l_trans(i, 2) = L;
    wave_guides2.c_trans(i, 2) = C;
  }
  wave_guides4.res_trans(2) = R;
  calcul_de_matriu(2);
  ludcmp_trans(2);
  res(1).tipus_condicio = 2;
  dc(1, 0.0);
  res(2).tipus_condicio = 1;
  res(2).circ_model = 50;
  int solves = 0;
  operacions().gauss3d = [&](int32_t) { ++solves; };
  auto& c3 = varcorrent3;
  for (int s = 0; s < 20000; ++s) {
    c3.corrent_contacte_ant = c3.corrent_contacte;
    c3.corrent_contacte = Ic;
    actualitzacio_contactes();
  }
  EXPECT_NEAR(contact2.valueres(2), -R * Ic, 1e-3 * R * Ic);
  for (int32_t i = 1; i <= N + 1; ++i) EXPECT_NEAR(wave_guides3.tensio_trans(2, i, 1), -R * Ic, 1e-3 * R * Ic) << i;
  EXPECT_EQ(blank.tensio_drenador, contact2.valueres(2));
  const volum_rec& v = definicionsdeldispositiu1.volum(res(2).ivol);
  EXPECT_EQ(xarxa1.volt(0, v.ix1, v.iy1, v.iz1), contact2.valueres(2));
  EXPECT_GT(solves, 0);
}

TEST_F(Contacts, CapacitorOfZeroStops) {
  res(1).circ_f = 0;
  EXPECT_NE(test::stop_text([] { calcul_boundary_circuit4(1); })
                .find("KESTRAN RUN ERROR [] THE CAPACITANCE OF THE EXTERNAL CIRCUIT OF RESERVOIR 1 MUST BE POSITIVE"), std::string::npos);
}

}  // namespace
}  // namespace kestran
