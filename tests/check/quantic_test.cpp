#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "check/comprova.hpp"
#include "check/memoria.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "fixtures/diode_dirac.hpp"
#include "fixtures/diode_gaas.hpp"
#include "step_helpers.hpp"

namespace kestran::test {
namespace {

// The shared diode taken through the check up to the mesh by the real steps;
// the contact selection's results are then set by hand: the source reservoir
// is the channel's first cell (its -x face touches the source), the drain its
// last, and the active region the channel cells i 1..20 at j = k = 1.
class QuantumDiode : public ::testing::Test {
 protected:
  void SetUp() override { reset_blocks(); }
  void TearDown() override { gestor_memoria_global_final(); }

  static bool blank() { return varsimul_error.missatge_error.is_blank(); }

  void prepare(const Design& d) {
    crea_taula_memoria();
    malles.nvol = static_cast<int32_t>(d.volums.size());
    malles.nmat = static_cast<int32_t>(d.materials.size());
    varsimul_error.missatge_error.blank();
    traduccio_malles_entrada(d.volums.data(), malles.nvol);
    ASSERT_TRUE(blank()) << buffer_text();
    traduccio_parametres(d.parametres.data(), static_cast<int32_t>(d.parametres.size()));
    ASSERT_TRUE(blank()) << buffer_text();
    gestor_memoria_global_inici();
    traduccio_materials(d.materials.data(), malles.nmat);
    ASSERT_TRUE(blank()) << buffer_text();
    definicio_de_boundaries(d.volums.data(), malles.nvol);
    ASSERT_TRUE(blank()) << buffer_text();
    traduccio_volum();
    ASSERT_TRUE(blank()) << buffer_text();

    ASSERT_EQ(varpoisson.nxmax, 21);
    for (int i = 1; i <= 20; ++i) ASSERT_EQ(definicionsdeldispositiu1.malla(i, 1, 1).tipus_malla, 0) << i;
    auto& vc = varsimul_clasica;
    vc.imin_act = 1;
    vc.jmin_act = 1;
    vc.kmin_act = 1;
    vc.kmax_act = 1;
    auto& res = definicionsdeldispositiu2.reservoir;
    check_alloc(res.allocate(1, 6 * malles.nvol), kMarkReservoir);
    malles.nreservoirs = 2;
    res(1).cara = 4;
    res(1).ix1 = res(1).ix2 = 1;
    res(2).cara = 1;
    res(2).ix1 = res(2).ix2 = 20;
  }

  static node_quantic& node(int i, int j = 0) { return definicionsdeldispositiu1.mquan(i, j); }
  static malla_rec& cell(int i, int j, int k) { return definicionsdeldispositiu1.malla(i, j, k); }
  static reservoir_rec& res(int r) { return definicionsdeldispositiu2.reservoir(r); }
};

// 0.1 nm steps: 400 lead nodes (40 nm of leads), 100 nodes per 10 nm cell
// over the 22 cells of the line, nxq = 2200 + 800 - 1.
TEST_F(QuantumDiode, SchrodingerVariant) {
  DiodeOptions opt;
  opt.schrodinger = true;
  ASSERT_NO_FATAL_FAILURE(prepare(diode_gaas(opt)));
  traduccio_variables_quanticas_dispositiu();
  ASSERT_TRUE(blank()) << buffer_text();
  EXPECT_EQ(flags.flag_quantic, 1);
  EXPECT_EQ(malles.nxq, 2999);
  EXPECT_EQ(malles.nyq, 0);
  EXPECT_EQ(malles.nxp, 2999);
  EXPECT_EQ(malles.nzp, 2);
  EXPECT_NEAR(node(400).xq, 0.0, 1e-18);  // the source cell's origin
  EXPECT_NEAR(node(0).xq, -40e-9, 1e-18);
  EXPECT_NEAR(node(2999).xq, 259.9e-9, 1e-18);
  for (int i = 0; i <= 21; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cell(i, 1, 1).iq_ini, i == 0 ? 0 : 400 + 100 * i);
    EXPECT_EQ(cell(i, 1, 1).iq_fi, i == 21 ? 2999 : 500 + 100 * i);
    EXPECT_EQ(cell(i, 0, 2).iq_ini, cell(i, 1, 1).iq_ini);  // copied into every cell
    if (i >= 1) {
      EXPECT_EQ(node(400 + 100 * i).cela_x, i);  // a face node: the cell on its right
    }
  }
  EXPECT_EQ(node(2600).cela_x, 21);
  EXPECT_EQ(node(0).cela_z, 1);
  for (int i : {0, 1000, 2999}) {
    EXPECT_NEAR(node(i).massa, 0.067 * 9.109136e-31, 1e-36);
    EXPECT_EQ(node(i).energia_banda, 0.0);
  }
  // Faces 20 nm (200 nodes) from each end.
  EXPECT_EQ(res(1).iq_cara, 200);
  EXPECT_EQ(res(2).iq_cara, 2799);
  EXPECT_EQ(res(1).ix_cara, 2);
  EXPECT_EQ(res(2).ix_cara, 19);
}

// The diode moved along x (and z): every node of the line takes the cell it
// lies in, a node on a face the cell on its right. Node k lies at
// (k - 400) x 0.1 nm from the source's left face; cells are 10 nm.
TEST_F(QuantumDiode, SchrodingerNodesTakeTheCellTheyLieInWhereverTheDiodeLies) {
  for (double shift : {0.0, -300e-9, -5e-6, 5e-6}) {
    SCOPED_TRACE(shift);
    reset_blocks();
    DiodeOptions opt;
    opt.schrodinger = true;
    Design d = diode_gaas(opt);
    for (volum_entrada& v : d.volums) {
      v.xmin += shift;
      v.xmax += shift;
      v.zmin += shift;
      v.zmax += shift;
    }
    ASSERT_NO_FATAL_FAILURE(prepare(d));
    traduccio_variables_quanticas_dispositiu();
    ASSERT_TRUE(blank()) << buffer_text();
    ASSERT_EQ(malles.nxq, 2999);
    int wrong = 0;
    for (int k = 0; k <= 2999; ++k) {
      const int expected = k < 500 ? 0 : std::min(21, (k - 400) / 100);
      if (node(k).cela_x != expected && ++wrong <= 5)
        ADD_FAILURE() << "node " << k << " at " << node(k).xq << " m: cell " << node(k).cela_x << ", expected "
                      << expected;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(node(0).zq, cell(0, 1, 1).orig_z);  // the floor of the line, not below it
    gestor_memoria_global_final();
  }
}

// The Dirac plane over the channel layer: 10 nodes of 1 nm from z = 10 nm.
TEST_F(QuantumDiode, DiracVariant) {
  ASSERT_NO_FATAL_FAILURE(prepare(diode_dirac()));
  EXPECT_EQ(materials.confy, 0);
  EXPECT_EQ(materials.confz, 1);
  traduccio_variables_quanticas_dispositiu();
  ASSERT_TRUE(blank()) << buffer_text();
  EXPECT_EQ(flags.flag_quantic, 2);
  EXPECT_EQ(malles.nxq, 2999);
  EXPECT_EQ(malles.nyq, 9);
  EXPECT_EQ(malles.nzp, 9);
  const int lims[8] = {2996, 7, 2997, 6, 2998, 8, 2997, 7};
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(malles.dirac_lims(n), lims[n - 1]) << n;
  // Cell coordinates are single-precision values.
  EXPECT_NEAR(node(0, 0).zq, 10e-9, 1e-15);
  EXPECT_NEAR(node(0, 9).zq, 19e-9, 1e-15);
  for (int j : {0, 9}) {
    EXPECT_EQ(node(0, j).cela_z, 1);
    EXPECT_EQ(node(0, j).vfermi, 1e6);       // source lead
    EXPECT_EQ(node(1050, j).cela_x, 6);       // x = 65 nm, in the channel
    EXPECT_EQ(node(1050, j).vfermi, 8e5);
    EXPECT_EQ(node(1050, j).energia_banda, 0.05);
    EXPECT_EQ(node(2999, j).energia_banda, 0.0);
  }
  // Layer 1 holds every z node; the walls carry the forced layer-0 start.
  EXPECT_EQ(cell(5, 1, 1).jq_ini, 0);
  EXPECT_EQ(cell(5, 1, 1).jq_fi, 9);
  EXPECT_EQ(cell(5, 1, 2).jq_fi, 0);
  EXPECT_EQ(res(1).iq_cara, 200);
  EXPECT_EQ(res(2).iq_cara, 2799);
}

TEST_F(QuantumDiode, DiracVariantTooLowForItsPackets) {
  Design d = diode_dirac();
  d.parametres[16].value = 1.6e-9;  // six widths: 9.6 nm over a 9 nm grid
  ASSERT_NO_FATAL_FAILURE(prepare(d));
  traduccio_variables_quanticas_dispositiu();
  EXPECT_EQ(reported_code(), 9017);
}

// The whole check on the Schroedinger diode.
TEST(QuantumDiodeCheck, SchrodingerVariantPassesTheWholeCheck) {
  reset_blocks();
  DiodeOptions opt;
  opt.schrodinger = true;
  Design d = diode_gaas(opt);
  EXPECT_EQ(d.check(kModeEngine), result_of(kOk));  // the engine keeps the device model
  EXPECT_EQ(flags.flag_quantic, 1);
  EXPECT_EQ(malles.nxq, 2999);
  EXPECT_EQ(varsimul_clasica.jmin_act, 1);
  EXPECT_EQ(varsimul_clasica.kmin_act, 1);
  // The source face (code 4) and the drain face (code 1), 200 nodes from the ends.
  const auto& res = definicionsdeldispositiu2.reservoir;
  int faces = 0;
  for (int r = 1; r <= malles.nreservoirs; ++r) {
    if (res(r).cara == 4 || res(r).cara == 1) {
      EXPECT_EQ(res(r).iq_cara, res(r).cara == 4 ? 200 : 2799);
      ++faces;
    }
  }
  EXPECT_EQ(faces, 2);
  gestor_memoria_global_final();
}

TEST(QuantumDiodeCheck, DiracVariantPassesTheWholeCheck) {
  reset_blocks();
  Design d = diode_dirac();
  EXPECT_EQ(d.check(kModeEngine), result_of(kOk));
  EXPECT_EQ(flags.flag_quantic, 2);
  EXPECT_EQ(malles.nxq, 2999);
  EXPECT_EQ(malles.nyq, 9);
  // Loop limits of the staggered update for an odd nxq and an odd nyq.
  const int32_t lims[8] = {2996, 7, 2997, 6, 2998, 8, 2997, 7};
  for (int m = 1; m <= 8; ++m) EXPECT_EQ(malles.dirac_lims(m), lims[m - 1]) << m;
  gestor_memoria_global_final();
}

}  // namespace
}  // namespace kestran::test
