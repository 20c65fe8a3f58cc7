#include "electrostatics/neutralitat.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "common/operacions.hpp"
#include "common/result_file.hpp"
#include "common/stop.hpp"
#include "electrostatics/gauss_3D.hpp"
#include "electrostatics/gauss_LU.hpp"
#include "fixtures/contact_bar.hpp"
#include "fixtures/poisson_mesh.hpp"
#include "fixtures/stop_text.hpp"

namespace kestran {
namespace {

// A bar of 8 x 4 x 3 cells, 1 nm along x: source (reservoir 1) in the metal
// layer i = 0, drain (reservoir 2) in i = 8, so the contact nodes x = 1 nm and
// x = 8 nm are 7 nm apart. Active region: cells 1..7 x the semiconductor core.
class Neutral : public ::testing::Test {
 protected:
  static constexpr int32_t kNx = 8;
  static constexpr double kL = 7e-9;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test::build_contact_bar(kNx));
    malles.nmax_particules = 4;
    malles.npassos_dt = 2;
    malles.nmat = 3;
    auto& vc = varsimul_clasica;
    vc.imin_act = 1;
    vc.imax_act = kNx - 1;
    vc.jmin_act = 1;
    vc.jmax_act = 3;
    vc.kmin_act = 1;
    vc.kmax_act = 2;
    ASSERT_EQ(definicionsdeldispositiu1.mate.allocate(0, 3), 0);
    // Material 3 is graphene in the catalogues: the contacts' layers must not take its permittivity.
    definicionsdeldispositiu1.mate(3).eps_r = 2.5;
    definicionsdeldispositiu1.mate(1).doping = 1.6e5;  // an n+ contact, 1e24 m^-3
    volum.set_nom(1, "SOURCE");
    volum.set_nom(2, "DRAIN");
    volum.set_nom(101, "Contact");
    volum.set_nom(102, "Graphene");
    auto& r = definicionsdeldispositiu2.reservoir;
    for (int k = 1; k <= 2; ++k) {
      r(k).material = 1;
      r(k).long_contacte = 3.5e-9;
      r(k).con_p48 = 2e-9;   // base layer width
      r(k).con_p50 = 2;      // the drift coefficient is 1 / (con_p50 doping con_p51)
      r(k).con_p51 = 0.5;
      r(k).con_p52 = 1e-12;  // layer time constant
      r(k).numfermi = kN;
      r(k).ec_min = -0.2;
      r(k).ec_max = 0.8;
      r(k).ninj_fermi = 2;
      r(k).fermi_p62 = 1;
      r(k).fermi_p63 = 2;
    }
    ASSERT_EQ(antisimetria.llista_par.allocate(1, 4), 0);
    ASSERT_EQ(definicionsdeldispositiu2.pb.allocate(0, 4), 0);
    contact.nval_neutre = 1;
    contact.val_font = contact.val_drenador = 1e6;
    malles.nneutre1 = 500;
    malles.nneutre2 = 1;
    auto& cn = contactes_netre;
    for (DArray1* a : {&cn.rho_s_con, &cn.rho_d_con, &cn.deriva_s_con, &cn.deriva_d_con}) ASSERT_EQ(a->allocate(0, 4), 0);
    ASSERT_EQ(cn.capa_con.allocate(0, kN) + cn.fermi_con.allocate(0, kN), 0);
    cn.eps_font = cn.eps_drenador = eps0 * 11.7;
    cn.index_finestra = 1;
    for (int32_t i = 0; i <= kN; ++i) {
      cn.fermi_con(i) = 0.1 * i;
      cn.capa_con(i) = -1e22 * i;
    }
    cn.index_fermi_min = 1;
    // A folder of its own: tests run in parallel and write the same file names.
    char tmpl[] = "/tmp/kestran_neutral_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    volum.carpeta_sortida = dir_;
    varsimul_bucle.icanvi = 1;
    gauss3dinicial(0);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    dir_.clear();
    restore_operacions();
    reset_blocks();
  }
  static constexpr int32_t kN = 20;
  std::string dir_;  // output folder of the test, with its trailing slash
  reservoir_rec& res(int k) { return definicionsdeldispositiu2.reservoir(k); }
  // Source at 0 V, drain at vd: the values the contact update hands to the search.
  void bias(double vd) {
    blank.tensio_font = 0;
    blank.tensio_drenador = vd;
    contactes_netre.v_font = contactes_netre.v_font_ini = 0;
    contactes_netre.v_drenador = contactes_netre.v_drenador_ini = vd;
  }
};

TEST_F(Neutral, PlaneChargeIsTheMeanDensityOverThePlane) {
  // Cells of different volume: a density that is the same in every cell must
  // come out unchanged, whatever the cell sizes.
  const auto& vc = varsimul_clasica;
  const auto& malla = definicionsdeldispositiu1.malla;
  for (int32_t y = vc.jmin_act; y <= vc.jmax_act; ++y)
    for (int32_t z = vc.kmin_act; z <= vc.kmax_act; ++z) {
      const auto& c = malla(1, y, z);
      const double v = c.mida_x * c.mida_y * c.mida_z;
      xarxa1.qffixamalla(vc.imin_act, y, z) = 3e24 * q_e * v;
      xarxa1.nelectrons(0, vc.imin_act, y, z) = 2e24 * v;
      xarxa1.qffixamalla(vc.imax_act, y, z) = 1e24 * q_e * v;
      // Drain plane: 6 electrons in one cell only.
    }
  xarxa1.nelectrons(0, vc.imax_act, 2, 1) = 6;
  const auto& c = malla(vc.imax_act, 2, 1);
  cal_carga();
  const auto& cn = contactes_netre;
  EXPECT_NEAR(cn.q_neta_font, 1e24 * q_e, 1e-9 * 1e24 * q_e);
  EXPECT_NEAR(cn.rho_ele_d, 6 * q_e / (c.mida_x * c.mida_y * c.mida_z) / 6.0, 1e-12 * cn.rho_ele_d);
  EXPECT_NEAR(cn.q_neta_drenador, 1e24 * q_e - cn.rho_ele_d, 1e-9 * 1e24 * q_e);
}

TEST_F(Neutral, SearchEndsWithinOneStepOfTheAnalyticFixedPoint) {
  // No charge: the potential is linear between the contact nodes, so the plane
  // field is E = (Vs - Vd)/L, and the layer model Vs = -Ls E1, Vd = V + Ld E2
  // is self-consistent at E* = -V / (L + Ls + Ld).
  const double V = 0.7, Ls = 3.5e-9, Ld = 3.5e-9;
  const double Estar = -V / (kL + Ls + Ld);
  for (double nval : {1.0, 2.0}) {
    SCOPED_TRACE(nval);
    contact.nval_neutre = nval;
    contactes_netre.camp_font = contactes_netre.camp_drenador = 0;
    bias(V);
    double vs = 0, vd = 0;
    testing::internal::CaptureStdout();
    min_rms(vs, vd);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("NEUTRALITY ALGORITHM"), std::string::npos) << out;
    const auto& cn = contactes_netre;
    EXPECT_LE(std::fabs(cn.camp_font - Estar), 1e6) << cn.camp_font;
    EXPECT_LE(std::fabs(cn.camp_drenador - Estar), 1e6) << cn.camp_drenador;
    // The voltages of the point found, relaxed from the previous ones.
    EXPECT_NEAR(vs, -Ls * cn.camp_font / nval, 1e-12);
    EXPECT_NEAR(vd, V + (Ld * cn.camp_drenador) / nval, 1e-12);
  }
}

TEST_F(Neutral, ConsistentStartStaysAndThePassCapWarns) {
  const double V = 0.7;
  // A start on the fixed point itself.
  const double Estar = -V / (kL + 7e-9);
  bias(V);
  contactes_netre.camp_font = contactes_netre.camp_drenador = Estar;
  contact.val_font = contact.val_drenador = 1e5;
  double vs, vd;
  testing::internal::CaptureStdout();
  min_rms(vs, vd);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(contactes_netre.camp_font, Estar);
  EXPECT_EQ(contactes_netre.camp_drenador, Estar);
  EXPECT_EQ(contactes_netre.iter_neutre, 2);
  EXPECT_EQ(out.find("NEUTRALITY ALGORITHM"), std::string::npos) << out;
  EXPECT_NEAR(vs, -3.5e-9 * Estar, 1e-12);
  // Zero steps: every trial ties with the start, and a tie never moves the search.
  contactes_netre.camp_font = contactes_netre.camp_drenador = 0;
  contact.val_font = contact.val_drenador = 0;
  min_rms(vs, vd);
  EXPECT_EQ(contactes_netre.camp_font, 0.0);
  EXPECT_EQ(contactes_netre.camp_drenador, 0.0);
  EXPECT_EQ(contactes_netre.iter_neutre, 2);
  contact.val_font = contact.val_drenador = 1e5;
  // Cap of 3 passes far from the fixed point: three moves, then the warning with the fields.
  contactes_netre.camp_font = contactes_netre.camp_drenador = 0;
  malles.nneutre1 = 3;
  testing::internal::CaptureStdout();
  min_rms(vs, vd);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(contactes_netre.iter_neutre, 4);
  EXPECT_NE(out.find(" KESTRAN RUN WARNING [] THE NEUTRALITY ALGORITHM DOES NOT  FIND THE SELF-CONSISNTENT RESULT. "
                     "THE ELECTRIC FIELDS ARE"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" AND "), std::string::npos);
  EXPECT_NEAR(contactes_netre.camp_font + contactes_netre.camp_drenador, -3e5, 1);
}

// A contact whose walk runs off its table for a whole averaging window stops
// the run with its name: on a flat table no level holds the charge it aims at.
// (The charge-free bar puts both plane fields at -V / (L + Ls + Ld) < 0.)
TEST_F(Neutral, AContactStuckAtAnEndOfItsTableForAWindowStops) {
  auto& cn = contactes_netre;
  malles.nneutre2 = 3;
  bias(0.7);
  for (int32_t i = 0; i <= kN; ++i) cn.capa_con(i) = 0;
  cn.index_fermi_min = 1;
  double vs = 0, vd = 0;
  min_rms(vs, vd);
  min_rms(vs, vd);
  EXPECT_EQ(cn.atrapat_s, 2);
  EXPECT_EQ(cn.atrapat_d, 2);
  testing::internal::CaptureStdout();
  EXPECT_THROW(min_rms(vs, vd), EngineStop);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" KESTRAN RUN ERROR [] QUASINEUTRAL SOURCE CONTACT SOURCE: THE NEUTRALITY MODEL CANNOT HOLD IT "
                     "NEUTRAL: ITS PLANE CHARGE IS "),
            std::string::npos)
      << out;
  // A step that is not stuck starts the count again: levels in the middle
  // of a table with a slope.
  for (int32_t i = 0; i <= kN; ++i) cn.capa_con(i) = -1e22 * i;
  res(1).fermi = res(2).fermi = 0.3;
  cn.atrapat_s = cn.atrapat_d = 2;
  min_rms(vs, vd);
  EXPECT_EQ(cn.atrapat_s, 0);
  EXPECT_EQ(cn.atrapat_d, 0);
}

// A level in the table's last step that walks up reaches the top, stays
// there and counts as stuck. Its walks used to start from entry N-1 whatever
// the level, so each found its charge within the last step and added that
// shift to a level already past it: the level climbed past the table's top,
// never stuck, and the run ended as if the contact were held.
TEST_F(Neutral, ALevelWalkingUpStopsAtTheTopOfItsTableAndCountsAsStuck) {
  auto& cn = contactes_netre;
  malles.nneutre2 = 3;
  contact.dtscho = 0.25e-12;  // k = Poisson step / time constant = 0.5
  bias(0.7);                  // charge-free bar: the source's walks go up
  // The scan's own table: entry i at ec_min + i (ec_max - ec_min) / N (less
  // the source's level, a constant that no shift sees).
  for (int32_t i = 0; i <= kN; ++i) {
    cn.capa_con(i) = -1e7 * i;
    cn.fermi_con(i) = -0.2 + 0.05 * i;
  }
  // Offset = level + 0 at the source: position 20 (level + 0.2) = 19.95 of 20.
  res(1).fermi = 0.7975;
  res(2).fermi = 0.3;  // the drain's level mid-table
  const double top = res(1).ec_max;
  // Gtest's failure lines go to the captured output: the loop only records.
  std::vector<double> dq, nivell;
  const test::Stopped st = test::stop_seen([&] {
    for (int n = 0; n < 10; ++n) {
      double vs = 0, vd = 0;
      min_rms(vs, vd);
      dq.push_back(cn.dq_objectiu);
      nivell.push_back(res(1).fermi);
    }
  });
  // Each walk aims at a fraction of a table step: it would fit in the last step.
  ASSERT_FALSE(dq.empty()) << st.printed;
  for (double q : dq) EXPECT_TRUE(std::fabs(q) > 1e5 && std::fabs(q) < 1e7) << q;
  for (double f : nivell) EXPECT_LE(f, top + 1e-12);
  ASSERT_TRUE(st.stopped) << "level " << res(1).fermi;
  EXPECT_NE(st.printed.find("QUASINEUTRAL SOURCE CONTACT SOURCE: THE NEUTRALITY MODEL CANNOT HOLD IT NEUTRAL"),
            std::string::npos)
      << st.printed;
  EXPECT_NEAR(res(1).fermi, top, 1e-12);
  EXPECT_EQ(cn.atrapat_d, 0);
}

// A charge layer wider than the active region (7 nm here) stops the run at
// once, naming its contact; one within it goes on.
TEST_F(Neutral, ALayerWiderThanTheDeviceStopsNamingItsContact) {
  auto& cn = contactes_netre;
  malles.nneutre2 = 3;
  bias(0.7);
  res(1).fermi = res(2).fermi = 0.3;
  struct Cas {
    double ample_s, ample_d;  // extra widths over the 2 nm base
    const char* text;         // nullptr: no stop
  };
  const Cas casos[] = {
      {4e-9, 4.9e-9, nullptr},
      {0, 5.5e-9, "QUASINEUTRAL DRAIN CONTACT DRAIN: THE NEUTRALITY MODEL CANNOT HOLD IT NEUTRAL: ITS CHARGE LAYER IS  0.75000E-008 M WIDE"},
      {6e-9, 0, "QUASINEUTRAL SOURCE CONTACT SOURCE: THE NEUTRALITY MODEL CANNOT HOLD IT NEUTRAL: ITS CHARGE LAYER IS  0.80000E-008 M WIDE"},
  };
  for (const Cas& c : casos) {
    SCOPED_TRACE(c.text ? c.text : "within");
    cn.ample_s = c.ample_s;
    cn.ample_d = c.ample_d;
    const test::Stopped st = test::stop_seen([] {
      double vs = 0, vd = 0;
      min_rms(vs, vd);
    });
    EXPECT_EQ(st.stopped, c.text != nullptr) << st.printed;
    if (c.text) {
      EXPECT_NE(st.printed.find(c.text), std::string::npos) << st.printed;
    }
  }
}

TEST_F(Neutral, WindowOfOneUsesThisStepAloneAndWraps) {
  auto& cn = contactes_netre;
  const auto& vc = varsimul_clasica;
  for (int32_t y = vc.jmin_act; y <= vc.jmax_act; ++y)
    for (int32_t z = vc.kmin_act; z <= vc.kmax_act; ++z) {
      const auto& c = definicionsdeldispositiu1.malla(1, y, z);
      xarxa1.qffixamalla(vc.imin_act, y, z) = 1e22 * c.mida_x * c.mida_y * c.mida_z;
    }
  cn.rho_s_con(1) = 5e21;
  cn.suma_e_s = 5e21;
  cn.coef_rho_s = cn.coef_rho_d = 2.0;
  varcorrent3.corrent_ramo1d = 3.0;
  bias(0.0);
  double vs, vd;
  min_rms(vs, vd);
  EXPECT_NEAR(cn.q_neta_font, 1e22, 1e7);
  EXPECT_EQ(cn.camp_deriva_s, 6.0);
  EXPECT_EQ(cn.camp_deriva_d, 6.0);
  EXPECT_EQ(cn.index_finestra, 1);
  // A window of 2 averages with the older slot and moves on.
  malles.nneutre2 = 2;
  cn.deriva_s_con(2) = 1.0;
  cn.suma_rho_s = 3.0 + 1.0;
  cn.index_finestra = 1;
  min_rms(vs, vd);
  EXPECT_EQ(cn.camp_deriva_s, 2.0 * (1.0 + 3.0) / 2.0);
  EXPECT_EQ(cn.index_finestra, 2);
  min_rms(vs, vd);
  EXPECT_EQ(cn.index_finestra, 1);
}

// The walks on the synthetic table capa_con(i) = -1e22 i, fermi_con(i) = 0.1 i.
TEST_F(Neutral, FermiLevelWalksAndLayerWidths) {
  auto& cn = contactes_netre;
  // The contact's own material (eps_font), not material 3.
  const double eps = eps0 * 11.7, w = 2e-9, k = 0.5;
  // Field that asks for dq = n table steps exactly.
  auto camp = [&](double n) { return n * 1e22 * w / (eps * k); };
  struct Cas {
    const char* nom;
    bool font;
    double u0;  // the contact's table position
    int32_t imin;
    double steps;  // dq in table steps; sign gives D's sign
    double u1;  // where the walk ends: the level whose charge differs by dq, between entries
    bool stuck;  // the walk ran off an end of the table short of its aim
  };
  const Cas casos[] = {
      {"source down 2.5 steps", true, 10, 1, 2.5, 7.5, false},
      {"source down from between entries", true, 10.4, 1, 2.5, 7.9, false},
      {"source down a tenth of a step", true, 10.4, 1, 0.1, 10.3, false},
      {"source down, stops past the bottom", true, 10, 6, 9, 5, true},
      {"source up", true, 10, 1, -2.5, 12.5, false},
      {"source up from between entries", true, 10.75, 1, -0.5, 11.25, false},
      {"source up to the top", true, 10, 1, -40, kN, true},
      {"drain up", false, 10, 1, 2.5, 12.5, false},
      {"drain up a tenth of a step", false, 10.4, 1, 0.1, 10.5, false},
      {"drain down ends at the bottom", false, 10, 6, -9, 6, true},
      {"drain down", false, 10.2, 1, -2.5, 7.7, false},
  };
  for (const Cas& c : casos) {
    SCOPED_TRACE(c.nom);
    contact.nval_neutre = 2;
    cn.index_fermi_min = c.imin;
    cn.ample_s = cn.ample_d = 0;
    cn.q_neta_font = cn.q_neta_drenador = 0;
    cn.camp_deriva_s = cn.camp_deriva_d = 0;
    res(1).fermi = res(2).fermi = 0.05;
    const int32_t i0 = static_cast<int32_t>(std::floor(c.u0));
    if (c.font) {
      cn.index_fermi_s = i0;
      cn.posicio_fermi_s = c.u0;
      EXPECT_EQ(actualitza_font(camp(c.steps), k), c.stuck);
    } else {
      cn.index_fermi_d = i0;
      cn.posicio_fermi_d = c.u0;
      EXPECT_EQ(actualitza_drenador(camp(c.steps), k), c.stuck);
    }
    EXPECT_NEAR(cn.salt_fermi, 0.1 * (c.u1 - c.u0) / 2, 1e-12);
    EXPECT_NEAR(res(c.font ? 1 : 2).fermi, 0.05 + 0.1 * (c.u1 - c.u0) / 2, 1e-12);
  }
  // A walk down that reaches the bottom short of its charge widens the layer
  // in the same step, as a contact at the bottom would: with a positive plane
  // charge it is not stuck. (Before, the filter's share of the way never brought the
  // level to the bottom, the layer never widened, and a 3 V run stopped.)
  for (bool font : {true, false}) {
    SCOPED_TRACE(font ? "source, short walk down" : "drain, short walk down");
    cn.index_fermi_min = 6;
    cn.ample_s = cn.ample_d = 0;
    // Enough plane charge that the width change, 0.225 w, stays within the step's bound k w.
    const double q = 4e23;
    cn.q_neta_font = cn.q_neta_drenador = q;
    cn.index_fermi_s = cn.index_fermi_d = 10;
    cn.posicio_fermi_s = cn.posicio_fermi_d = 10;
    res(1).fermi = res(2).fermi = 0.05;
    // D is the plane field less the layer's q w / eps (plus for the drain).
    const double e = font ? camp(9) + q * w / eps : -camp(9) - q * w / eps;
    EXPECT_FALSE(font ? actualitza_font(e, k) : actualitza_drenador(e, k));
    EXPECT_NEAR(res(font ? 1 : 2).fermi, 0.05 + 0.1 * ((font ? 5 : 6) - 10) / 2.0, 1e-12);
    EXPECT_NEAR(font ? cn.ample_s : cn.ample_d, eps * std::fabs(camp(9)) * k / q, 1e-6 * w);
  }
  cn.q_neta_font = cn.q_neta_drenador = 0;
  cn.ample_s = cn.ample_d = 0;
  // On a table that is not straight the level lands where the charge is
  // aimed, between the entries that hold it: entries 10 -> 9 add dq/4 and
  // 9 -> 8 add dq, so dq lands at 8.25, whichever contact walks.
  cn.index_fermi_min = 1;
  for (int32_t i = 0; i <= kN; ++i) cn.capa_con(i) = 0;
  actualitza_font(1e8, k);
  const double dq = cn.dq_objectiu;
  ASSERT_EQ(dq, eps * 1e8 * k / w);
  for (int32_t i = 0; i <= kN; ++i) cn.capa_con(i) = i >= 10 ? (10 - i) * (dq / 4) : dq / 4 + (9 - i) * dq;
  for (bool font : {true, false}) {
    SCOPED_TRACE(font ? "source" : "drain");
    res(1).fermi = res(2).fermi = 0;
    cn.index_fermi_s = cn.index_fermi_d = 10;
    cn.posicio_fermi_s = cn.posicio_fermi_d = 10;
    EXPECT_FALSE(font ? actualitza_font(1e8, k) : actualitza_drenador(-1e8, k));
    EXPECT_EQ(cn.dq_objectiu, dq);
    EXPECT_NEAR(res(font ? 1 : 2).fermi, 0.1 * (8.25 - 10) / 2, 1e-12);
  }
}

TEST_F(Neutral, LayerWidthsGrowShrinkAndNeverGoNegative) {
  auto& cn = contactes_netre;
  const double eps = eps0 * 11.7, k = 0.5, q = 1e8;
  res(1).fermi = res(2).fermi = 0.05;
  // Source at the lowest useful index with D > 0: the level stays, the layer
  // widens by eps D k / q with the contact's own permittivity.
  cn.index_fermi_min = 5;
  cn.index_fermi_s = 5;
  cn.ample_s = 0;
  cn.q_neta_font = q;
  // D half the layer's own field q w / eps: the width change, k w / 2, lies within the step's bound k w.
  const double w = 2e-9, E = 1.5 * q * w / cn.eps_font;
  const double D = E - q * w / cn.eps_font;
  actualitza_font(E, k);
  EXPECT_EQ(res(1).fermi, 0.05);
  EXPECT_NEAR(cn.ample_s, eps * D * k / q, 1e-9 * eps * D * k / q);
  // Not positive plane charge, its error unmeasured: no change of width.
  const double a = cn.ample_s;
  cn.q_neta_font = 0;
  actualitza_font(E, k);
  EXPECT_EQ(cn.ample_s, a);
  // D <= 0 with a layer: it shrinks, and stops at 0.
  cn.q_neta_font = q;
  actualitza_font(-1e12, k);
  EXPECT_EQ(cn.ample_s, 0.0);
  EXPECT_EQ(res(1).fermi, 0.05);
  // Drain with a layer and D > 0: it shrinks to 0 at most.
  cn.ample_d = 1e-12;
  cn.q_neta_drenador = 1e10;
  actualitza_drenador(1e12, k);
  EXPECT_EQ(cn.ample_d, 0.0);
  // Drain at the bottom with D <= 0: it widens.
  cn.index_fermi_d = 5;
  actualitza_drenador(-1e12, k);
  EXPECT_GT(cn.ample_d, 0.0);
  EXPECT_EQ(res(2).fermi, 0.05);
}

// A plane of a few electrons: its window-mean charge carries a statistical
// error sigma. The layer's width changes by eps D k / q only while q stands
// clear of that error, and by at most the share k of its whole width a step.
// A contact at the bottom of its table whose plane holds more than twice its
// donors' electrons is stuck: no lower level can empty it.
TEST_F(Neutral, ANoisyPlaneMovesItsLayerByBoundedSteps) {
  auto& cn = contactes_netre;
  const double eps = eps0 * 11.7, k = 0.1, w = 2e-9, sigma = 1e4, donors = 1.6e5;
  cn.index_fermi_min = 5;
  cn.rho_fix_s = cn.rho_fix_d = donors;
  struct Cas {
    const char* nom;
    double q;  // window-mean plane charge [C/m3]
    double d;  // D, the sign that widens the layer
    double dw;  // the width change expected
    bool stuck;
  };
  const double dc = eps * 3e5 * k;  // charge per area the layer lacks at D = 3e5 V/m
  const Cas casos[] = {
      {"charge clear of its noise: eps D k / q", 1e5, 3e5, dc / 1e5, false},
      {"a nearly empty plane counts as twice its noise", 1e3, 3e5, dc / (2 * sigma), false},
      {"a net-negative plane too, and is not stuck", -3e4, 3e5, dc / (2 * sigma), false},
      {"a large D moves the width by k w at most", 1e3, 1e7, k * w, false},
      {"twice the donors' electrons, within the noise", -donors - sigma, 3e5, dc / (2 * sigma), false},
      {"twice the donors' electrons and more: stuck", -donors - 3 * sigma, 3e5, dc / (2 * sigma), true},
  };
  for (bool font : {true, false}) {
    for (const Cas& c : casos) {
      SCOPED_TRACE(std::string(font ? "source: " : "drain: ") + c.nom);
      res(1).fermi = res(2).fermi = 0.05;
      cn.ample_s = cn.ample_d = 0;
      cn.soroll_s = cn.soroll_d = sigma;
      cn.camp_deriva_s = cn.camp_deriva_d = 0;
      cn.q_neta_font = cn.q_neta_drenador = c.q;
      // At the bottom of the table: the source widens for D > 0, the drain for D <= 0.
      cn.index_fermi_s = cn.index_fermi_d = 5;
      cn.posicio_fermi_s = cn.posicio_fermi_d = 5;
      const double e = font ? c.d + c.q * w / eps : -c.d - c.q * w / eps;
      EXPECT_EQ(font ? actualitza_font(e, k) : actualitza_drenador(e, k), c.stuck);
      EXPECT_NEAR(font ? cn.ample_s : cn.ample_d, c.dw, 1e-9 * c.dw);
      EXPECT_EQ(res(font ? 1 : 2).fermi, 0.05);
    }
    // A wide layer narrows by the share k of its width, not to nothing at once;
    // asked to narrow, an overfilled plane is not stuck.
    SCOPED_TRACE(font ? "source narrows" : "drain narrows");
    cn.ample_s = cn.ample_d = 18e-9;
    cn.q_neta_font = cn.q_neta_drenador = -1e6;
    const double e = font ? -1e7 - 1e6 * 20e-9 / eps : 1e7 + 1e6 * 20e-9 / eps;
    EXPECT_FALSE(font ? actualitza_font(e, k) : actualitza_drenador(e, k));
    EXPECT_NEAR(font ? cn.ample_s : cn.ample_d, 18e-9 - k * 20e-9, 1e-6 * w);
  }
}

// The statistical error of the window-mean plane charge: each cell's electron
// count a Poisson count, so the variance of the plane's mean density is
// sum over cells of q_e^2 N_c / V_c^2 / n^2, over the window's W steps.
TEST_F(Neutral, ThePlaneChargesNoiseIsItsElectronsCountingError) {
  auto& cn = contactes_netre;
  const auto& vc = varsimul_clasica;
  const auto& malla = definicionsdeldispositiu1.malla;
  double var_s = 0, var_d = 0;
  const double n = double(vc.jmax_act - vc.jmin_act + 1) * double(vc.kmax_act - vc.kmin_act + 1);
  for (int32_t y = vc.jmin_act; y <= vc.jmax_act; ++y)
    for (int32_t z = vc.kmin_act; z <= vc.kmax_act; ++z)
      for (int32_t i : {vc.imin_act, vc.imax_act}) {
        const auto& c = malla(i, y, z);
        const double v = c.mida_x * c.mida_y * c.mida_z;
        xarxa1.qffixamalla(i, y, z) = 1e24 * q_e * v;
        // Source: electrons at a uniform 4e23 m^-3; drain: 3 electrons a cell, whatever its size.
        const double ne = i == vc.imin_act ? 4e23 * v : 3.0;
        xarxa1.nelectrons(0, i, y, z) = ne;
        (i == vc.imin_act ? var_s : var_d) += q_e * q_e * ne / (v * v) / (n * n);
      }
  bias(0.0);
  double vs, vd;
  for (int32_t W : {1, 4}) {
    SCOPED_TRACE(W);
    malles.nneutre2 = W;
    // Every slot of the window already holds this step's charges.
    cal_carga();
    cn.suma_e_s = W * cn.q_neta_font;
    cn.suma_e_d = W * cn.q_neta_drenador;
    for (int32_t j = 1; j <= W; ++j) {
      cn.rho_s_con(j) = cn.q_neta_font;
      cn.rho_d_con(j) = cn.q_neta_drenador;
    }
    cn.index_finestra = 1;
    min_rms(vs, vd);
    EXPECT_NEAR(cn.soroll_s, std::sqrt(var_s / W), 1e-9 * std::sqrt(var_s));
    // Unequal cells with equal counts: the rule of a uniform density is only near.
    EXPECT_NEAR(cn.soroll_d, std::sqrt(var_d / W), 0.25 * std::sqrt(var_d / W));
  }
}

// ---------------------------------------------------------------------------
// The Fermi-level table, with an injection double that adds a density that
// depends on the source offset: rho(v) = n0 * (v + 1)^2 per run.

class Table : public Neutral {
 protected:
  void SetUp() override {
    Neutral::SetUp();
    // Fixed charge of density 1e22 in each of the source plane's six cells.
    const auto& vc = varsimul_clasica;
    for (int32_t y = vc.jmin_act; y <= vc.jmax_act; ++y)
      for (int32_t z = vc.kmin_act; z <= vc.kmax_act; ++z) {
        const auto& c = definicionsdeldispositiu1.malla(vc.imin_act, y, z);
        xarxa1.qffixamalla(vc.imin_act, y, z) = 1e22 * (c.mida_x * c.mida_y * c.mida_z);
      }
    operacions().injeccio_fins = [this](double t) {
      ++runs;
      temps.push_back(t);
      contactes_netre.rho_ele_d += densitat(contactes_netre.v_font);
    };
  }
  std::function<double(double)> densitat = [](double v) { return 1e22 * (v + 1) * (v + 1); };
  int runs = 0;
  std::vector<double> temps;  // the clock handed to each injection run
  std::string fitxer() { return dir_ + "CAPACON1010000.TXT"; }
  std::string run_stopping() {
    return test::stop_text([] { calcul_capacitat_contacte(); });
  }
};

// The table's zero is the offset at which the injected electrons neutralise
// the plane: their density (taken over the contact's face, as the injection
// counts it) equal to the doping's, whatever the number of cells the plane
// has; and the neutrality step, measuring that plane holding electrons at
// that density cell by cell, finds it neutral too. Electrons rising with the
// offset as rho(v) = rho_D (1 + v / 0.3 + v^2 / 20), so the raw entry's zero
// lies at v = 0, entry 6 (the 11-point mean adds 10 * 0.05^2 to v^2 on the
// smoothed entries); planes of one cell, of three, and of six cells of
// different sizes.
TEST_F(Table, ZeroWhereTheElectronsMatchTheDopingWhateverTheCellsOfThePlane) {
  struct Row {
    const char* what;
    int32_t jmax, kmax;
  };
  const Row rows[] = {{"one_cell", 1, 1}, {"three_cells", 3, 1}, {"six_cells", 3, 2}};
  const double rho_D = q_e * 1e24;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    auto& vc = varsimul_clasica;
    vc.jmax_act = r.jmax;
    vc.kmax_act = r.kmax;
    for (int32_t y = 1; y <= 3; ++y)
      for (int32_t z = 1; z <= 2; ++z) {
        const auto& c = definicionsdeldispositiu1.malla(vc.imin_act, y, z);
        xarxa1.qffixamalla(vc.imin_act, y, z) = rho_D * (c.mida_x * c.mida_y * c.mida_z);
      }
    densitat = [rho_D](double v) { return rho_D * (1 + v / 0.3 + v * v / 20); };
    res(1).fermi = 0.1;
    res(2).fermi = 0.1;
    res(1).ninj_fermi = 1;
    calcul_capacitat_contacte();
    const auto& cn = contactes_netre;
    for (int32_t i = 0; i <= kN; ++i) {
      const double v = -0.3 + 0.05 * i, v2 = v * v + ((i <= 4 || i >= kN - 4) ? 0.0 : 0.025);
      EXPECT_NEAR(cn.capa_con(i), -rho_D * (v / 0.3 + v2 / 20), 1e-9 * rho_D) << i;
    }
    EXPECT_NEAR(cn.fermi_con(6), 0.0, 1e-12);
    // The plane at that density, in every cell: the step's own measure reads it neutral.
    for (int32_t y = vc.jmin_act; y <= vc.jmax_act; ++y)
      for (int32_t z = vc.kmin_act; z <= vc.kmax_act; ++z) {
        const auto& c = definicionsdeldispositiu1.malla(vc.imin_act, y, z);
        xarxa1.nelectrons(0, vc.imin_act, y, z) = rho_D / q_e * (c.mida_x * c.mida_y * c.mida_z);
      }
    cal_carga();
    EXPECT_NEAR(cn.q_neta_font, 0.0, 1e-9 * rho_D);
    TearDown();
  }
}

TEST_F(Table, TableIsSmoothedWrittenAndTheBankEmptied) {
  std::filesystem::remove(fitxer());
  auto& S = res(1);
  S.fermi = 0.1;
  definicionsdeldispositiu2.pb(2).estat = 7;
  calcul_capacitat_contacte();
  const auto& cn = contactes_netre;
  EXPECT_EQ(runs, (kN + 1) * 2);
  EXPECT_EQ(varsimul_clasica2.ipas_poisson, 1);
  EXPECT_EQ(definicionsdeldispositiu2.pb(2).estat, -3);
  EXPECT_EQ(varsimul_clasica2.slot_lliure, 1);
  EXPECT_EQ(cn.v_drenador, -1.0);
  // raw(i) = 1e22 - n0 (v_i + 1)^2, v_i = -0.3 + 0.05 i; its 11-point mean is
  // the raw value minus n0 * 0.05^2 * 10 (the mean of k^2 over k = -5..5 is 10).
  for (int32_t i = 0; i <= kN; ++i) {
    const double v = -0.3 + 0.05 * i;
    const double raw = 1e22 - 1e22 * (v + 1) * (v + 1);
    const double expected = (i <= 4 || i >= kN - 4) ? raw : raw - 1e22 * 0.0025 * 10;
    EXPECT_NEAR(cn.fermi_con(i), v, 1e-12) << i;
    EXPECT_NEAR(cn.capa_con(i), expected, 1e-9 * 1e22) << i;
  }
  EXPECT_EQ(cn.index_fermi_min, 1);
  std::ifstream f(fitxer());
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(f, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), size_t(kN + 1));
  EXPECT_EQ(lines[0], "-0.30000E+000  0.51000E+022");
  EXPECT_EQ(lines[kN].size(), 27u);
}

// The table goes through the checked writer: a disk that refuses it stops the
// run naming it, and the table of an earlier run stays whole under its name
// (no torn line); with room for it, the new table replaces the old.
TEST_F(Table, AFullDiskStopsTheRunNamingTheTable) {
  for (const std::optional<std::uint64_t> room : {std::optional<std::uint64_t>(0), std::optional<std::uint64_t>(100)}) {
    SCOPED_TRACE(*room);
    { std::ofstream(fitxer()) << "the old table\n"; }
    res(1).fermi = 0.1;
    detail::set_result_space(room);
    const test::Stopped s = test::stop_seen([] { calcul_capacitat_contacte(); });
    detail::set_result_space(std::nullopt);
    forget_result_losses();
    EXPECT_EQ(s.text, " KESTRAN RUN ERROR [] CANNOT WRITE FILE " + fitxer());
    std::ifstream f(fitxer());
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "the old table\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ + ".CAPACON1010000.TXT.PART"));
  }
  EXPECT_EQ(test::stop_seen([] { calcul_capacitat_contacte(); }).text, "(no stop)");
  std::ifstream f(fitxer());
  std::string first;
  std::getline(f, first);
  EXPECT_EQ(first, "-0.30000E+000  0.51000E+022");
}

TEST_F(Table, EveryOffsetInjectsOverItsOwnPoissonStepsFromZeroCounts) {
  res(1).fermi = 0.1;
  res(1).ninj_fermi = 3;
  contact.dtscho = 1e-15;  // Poisson step 2e-15 s
  auto& intents = injeccio_taula.injintents;
  ASSERT_EQ(intents.allocate(1, 4, 1, 2, 1, 8), 0);
  intents.fill(7);  // the counts the tables left
  std::vector<int32_t> al_comencar;
  operacions().injeccio_fins = [&](double t) {
    temps.push_back(t);
    al_comencar.push_back(intents(2, 1, 1));
    intents(2, 1, 1) += 1;  // one emission per run, as the real injection counts them
    contactes_netre.rho_ele_d += densitat(contactes_netre.v_font);
  };
  calcul_capacitat_contacte();
  ASSERT_EQ(temps.size(), size_t((kN + 1) * 3));
  for (size_t c = 0; c < temps.size(); ++c) {
    const size_t run = c % 3;
    EXPECT_NEAR(temps[c], double(run + 1) * 2e-15, 1e-30) << c;
    EXPECT_EQ(al_comencar[c], int32_t(run)) << c;  // each offset counts from zero
  }
  // The run proper finds the counts of the tables again.
  for (long n = 1; n <= 4; ++n)
    for (long v = 1; v <= 8; ++v) EXPECT_EQ(intents(n, 1, v), 7);
}

TEST_F(Table, LowestUsefulIndexAndTheFlatTableStop) {
  // Raw entries flat up to 6, departing from 7 on (v = 0.05); the 11-point
  // mean carries the departure back to entry 5, the first smoothed one.
  densitat = [](double v) { return v < 0.02 ? 2e22 : 2e22 * (1 + v); };
  res(1).ninj_fermi = 1;
  res(1).fermi = res(2).fermi = 0.1;
  calcul_capacitat_contacte();
  EXPECT_EQ(contactes_netre.index_fermi_min, 5);
  // A table that is zero throughout: the relative difference is not a number and
  // the search ends at entry 1. A density of 2^73 keeps the plane's mean exact.
  const double d = std::ldexp(1.0, 73);
  const auto& vc = varsimul_clasica;
  for (int32_t y = vc.jmin_act; y <= vc.jmax_act; ++y)
    for (int32_t z = vc.kmin_act; z <= vc.kmax_act; ++z) {
      const auto& c = definicionsdeldispositiu1.malla(vc.imin_act, y, z);
      xarxa1.qffixamalla(vc.imin_act, y, z) = d * (c.mida_x * c.mida_y * c.mida_z);
    }
  densitat = [d](double) { return d; };
  calcul_capacitat_contacte();
  EXPECT_EQ(contactes_netre.index_fermi_min, 1);
  // A flat table stops after the file is written.
  std::filesystem::remove(fitxer());
  densitat = [](double) { return 2e22; };
  const std::string out = run_stopping();
  EXPECT_NE(out.find(" KESTRAN RUN ERROR [] THE QUASINEURTRALITY ALGORITHM IS UNABLE NUMFERMI: "), std::string::npos)
      << out;
  EXPECT_NE(out.find(" IS TOO SHORT. LOOK AT CONFINEMENT,  ENLARGE THE LATERAL AREA OF THE CONTACT OR CHANGE THE "
                     "TYPE OF CONTACT."),
            std::string::npos)
      << out;
  EXPECT_TRUE(std::filesystem::exists(fitxer()));
}

// The table must find electrons at each contact's own Fermi level: one that
// is still flat there gives its walks no slope. Entry i holds the injection
// Fermi level -0.2 + 0.05 i eV; the table departs at entry 5 (0.05 eV).
TEST_F(Table, AContactWhoseLevelLiesOnTheFlatPartStops) {
  struct Cas {
    double fs, fd;
    const char* stop;  // nullptr: the scan goes through
  } casos[] = {
      {0.1, 0.1, nullptr},
      {0.1, 0.051, nullptr},  // on the first useful entry
      {0.1, 0.0, "QUASINEUTRAL DRAIN CONTACT DRAIN: ITS FERMI-LEVEL SCAN FINDS NO ELECTRON AT ITS FERMI LEVEL  "
                 "0.00000E+000 EV: THE TABLE IS FLAT UP TO  0.50000E-001 EV. RAISE FERMI_RUNS"},
      {0.0, 0.1, "QUASINEUTRAL SOURCE CONTACT SOURCE: ITS FERMI-LEVEL SCAN FINDS NO ELECTRON AT ITS FERMI LEVEL  "
                 "0.00000E+000 EV"},
  };
  for (const Cas& c : casos) {
    SCOPED_TRACE(testing::Message() << c.fs << " " << c.fd);
    SetUp();
    // Flat while the offset is below 0.02 V: up to entry 6 with the source at 0.1 eV.
    densitat = [](double v) { return v < 0.02 ? 2e22 : 2e22 * (1 + v); };
    res(1).ninj_fermi = 1;
    res(1).fermi = c.fs;
    res(2).fermi = c.fd;
    if (c.stop) {
      const std::string out = run_stopping();
      EXPECT_NE(out.find(std::string("KESTRAN RUN ERROR [] ") + c.stop), std::string::npos) << out;
    } else {
      calcul_capacitat_contacte();
      EXPECT_EQ(contactes_netre.index_fermi_min, 5);
    }
    TearDown();
  }
}

TEST_F(Table, RangeAndSlopeStops) {
  // Range: factor_ecmax * capa(1) > -capa(N); capa(1) = 0.4375e22, capa(N) = -1.89e22.
  res(1).fermi = 0.1;
  res(1).fermi_p62 = 5;
  std::filesystem::remove(fitxer());
  std::string out = run_stopping();
  EXPECT_TRUE(std::filesystem::exists(fitxer()));
  EXPECT_NE(out.find(" KESTRAN RUN ERROR [] THE VALUE EC_MAX "), std::string::npos) << out;
  EXPECT_NE(out.find(" IS TOO  SMALL FOR THE QUASINEUTRALITY ALGORITHM. INCREASEE ITS VALUE"), std::string::npos) << out;
  // Slope: a table whose end is flatter than its mean slope (the charge saturates).
  res(1).fermi_p62 = 1;
  densitat = [](double v) { return 1e22 * std::min(v + 1, 1.5); };
  std::filesystem::remove(fitxer());
  out = run_stopping();
  EXPECT_TRUE(std::filesystem::exists(fitxer()));
  EXPECT_NE(out.find(" KESTRAN RUN ERROR [] THE VALUE OF THE MAXIMUM WAVE VECTPOR"), std::string::npos) << out;
  EXPECT_NE(out.find(" IS TOO SMALL FOR THE QUASINEUTRALITY ALGORITHM. INCREASE ITS VALUE IN THE INJECTION PARAMETERS."),
            std::string::npos)
      << out;
}

TEST_F(Table, SettingsThatWouldDivideByZeroOrIndexOutsideStop) {
  struct Cas {
    const char* text;
    std::function<void()> canvi;
  };
  const Cas casos[] = {
      {"AVERAGING WINDOW", [] { malles.nneutre2 = 0; }},
      {"FILTER", [] { contact.nval_neutre = 0; }},
      {"QUASINEUTRAL DRAIN CONTACT DRAIN: THE TIME CONSTANT OF ITS CHARGE LAYER (NEUTRAL_P52) MUST NOT BE ZERO",
       [this] { res(2).con_p52 = 0; }},
      {"QUASINEUTRAL SOURCE CONTACT SOURCE: THE TIME CONSTANT", [this] { res(1).con_p52 = 0; }},
      {"QUASINEUTRAL SOURCE CONTACT SOURCE: THE ENDS OF ITS FERMI-LEVEL SCAN (FERMI_EMIN, FERMI_EMAX) MUST DIFFER",
       [this] { res(1).ec_max = res(1).ec_min; }},
      {"QUASINEUTRAL DRAIN CONTACT DRAIN: THE ENDS OF ITS FERMI-LEVEL SCAN", [this] { res(2).ec_max = res(2).ec_min; }},
      {"THE SOURCE'S SCAN (FERMI_LEVELS)", [this] { res(1).numfermi = 3; }},
      {"THE DRAIN'S SCAN (FERMI_LEVELS)", [this] { res(2).numfermi = kN + 1; }},
      {"SLOPE POINTS", [this] { res(1).fermi_p63 = kN + 1; }},
      {"SLOPE POINTS", [this] { res(1).fermi_p63 = 0; }},
      {"(FERMI_RUNS) MUST BE 1 AT LEAST", [this] { res(1).ninj_fermi = 0; }},
      // Each of these turned the contacts' Fermi levels into infinities while
      // the run ended "correctly": a layer of no width makes every walk aim at
      // an infinite charge, a zero factor an infinite drift field.
      {"QUASINEUTRAL SOURCE CONTACT SOURCE: NEUTRAL_MODEL, THE WIDTH OF ITS CHARGE LAYER, MUST BE POSITIVE",
       [this] { res(1).con_p48 = 0; }},
      {"QUASINEUTRAL DRAIN CONTACT DRAIN: NEUTRAL_MODEL", [this] { res(2).con_p48 = -1e-9; }},
      {"QUASINEUTRAL SOURCE CONTACT SOURCE: NEUTRAL_P50 MUST NOT BE ZERO", [this] { res(1).con_p50 = 0; }},
      {"QUASINEUTRAL DRAIN CONTACT DRAIN: NEUTRAL_CHARGE_FAC MUST NOT BE ZERO", [this] { res(2).con_p51 = 0; }},
      {"QUASINEUTRAL DRAIN CONTACT DRAIN: THE DOPING OF ITS MATERIAL Graphene MUST NOT BE ZERO",
       [this] { res(2).material = 2; }},
      {"QUASINEUTRAL SOURCE CONTACT SOURCE: NEUTRAL_P50 TIMES DOPING TIMES NEUTRAL_CHARGE_FAC",
       [this] { res(1).con_p50 = res(1).con_p51 = 1e-170; }},
  };
  for (const Cas& c : casos) {
    SCOPED_TRACE(c.text);
    SetUp();
    c.canvi();
    const std::string out = run_stopping();
    EXPECT_NE(out.find(std::string("KESTRAN RUN ERROR [] ") ), std::string::npos) << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    EXPECT_EQ(runs, 0);
    TearDown();
  }
}

}  // namespace
}  // namespace kestran
