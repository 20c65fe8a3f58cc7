// The simulation arrays: which exist for which switches, their bounds, the
// allocation check on a failure, and the release at the end of the run.
#include "driver/gestor_memoria_cos.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/blocks.hpp"
#include "driver_fixture.hpp"

namespace kestran {
namespace {

using Bounds = std::vector<std::pair<long, long>>;

// Fixture whose set-up gives every test the same small mesh and reservoir table, so the expected
// bounds below can be worked out from these sizes.
class SimulationArrays : public test::DriverTest {
 protected:
  // 4 x 2 x 3 cells, 5 particle slots, 3 reservoirs, the source reservoir
  // scanning 4 Fermi levels.
  void SetUp() override {
    // The base set-up runs before the sizes are written, so the values below are the ones the
    // allocator reads.
    DriverTest::SetUp();
    auto& m = malles;
    m.nx = 4;
    m.ny = 2;
    m.nz = 3;
    // 120 is (nx+2)*(ny+2)*(nz+2) = 6*4*5, the node count that shows up as the 1..120 bound of
    // menysdnmlmenys1 and terme_indep.
    m.ntot = 6 * 4 * 5;
    m.nmax_particules = 5;
    m.nslices_ona = 1;
    m.nreservoirs = 3;
    m.nxp = 3;
    m.nzp = 2;
    m.nslots_electrode = 4;
    m.npunts_taula = 10;
    m.nxq = 7;
    m.nyq = 6;
    m.nneutre2 = 3;
    // With nkdist_min 2 and nkdist_max 3, the first bound of distrib_pc is expected to be -2..3.
    flags.nkdist_min = 2;
    flags.nkdist_max = 3;
    flags.nk_sup_min = 1;
    flags.nk_sup_max = 2;
    // Reservoir records 1..3 must exist before the allocator reads the source reservoir's
    // numfermi; allocate returns 0 on success.
    ASSERT_EQ(definicionsdeldispositiu2.reservoir.allocate(1, 3), 0);
    definicionsdeldispositiu2.reservoir(2).numfermi = 4;
    // This selects record 2, whose four Fermi levels give fermi_con and capa_con their 0..4
    // bounds.
    varsimul_bucle.ires_font = 2;
  }
  // Runs the allocator and checks that each listed array is allocated exactly when it is selected.
  // It then returns the bounds of the allocated arrays only, so the key set of the result is the
  // set of arrays created.
  std::map<std::string, Bounds> allocate() {
    gestor_memoria_global_inici_cos();
    std::map<std::string, Bounds> got;
    for (const auto& a : arrays_simulacio()) {
      EXPECT_EQ(a.allocated, a.selected) << a.name;
      if (a.allocated) got[a.name] = a.bounds;
    }
    return got;
  }
};

// Takes the keys of a bounds map so they can be compared as a set against kAlways or a case's
// expected list.
std::set<std::string> names(const std::map<std::string, Bounds>& m) {
  std::set<std::string> s;
  for (const auto& [k, v] : m) s.insert(k);
  return s;
}

// Arrays created when every switch is off; each case in SwitchCombinations is this set plus its
// own additions.
const std::set<std::string> kAlways = {
    "nelectrons", "volt", "qftmalla", "voltanterior", "voltanterior2", "menysdnmes1ml", "menysdnmenys1ml",
    "menysdnmmes1l", "menysdnmmenys1l", "menysdnmlmes1", "menysdnmlmenys1", "activatres", "qffixamalla",
    "potencialpromigx", "campexpromig", "campezpromig", "carregapromig", "mat_sist", "terme_indep",
    "terme_indep_old", "valueres", "valueresold", "pb", "distrib_kx", "distrib_pq", "distrib_pc", "enepot",
    "enepot_mig", "posicio_x_incial_drenador", "posicio_y_incial_drenador", "posicio_z_incial_drenador",
    "vector_kx_incial_drenador", "vector_ky_incial_drenador", "vector_kz_incial_drenador",
    "vector_coherencia_drenador", "posicio_x_incial_font", "posicio_y_incial_font", "posicio_z_incial_font",
    "vector_kx_incial_font", "vector_ky_incial_font", "vector_kz_incial_font", "vector_coherencia_font",
    "llista_par", "sele_sinusy", "sele_sinusz", "x_tall", "v_s_con", "v_d_con", "rho_s_con", "rho_d_con",
    "l_s_con", "l_d_con", "deriva_s_con", "deriva_d_con", "capa_con", "fermi_con", "fermi_s_con", "fermi_d_con"};

// s is taken by value, so adding names never changes kAlways.
std::set<std::string> with(std::set<std::string> s, std::initializer_list<const char*> more) {
  s.insert(more.begin(), more.end());
  return s;
}

// Checks the baseline allocation against the fixture sizes. The list of names must match exactly,
// while bounds are checked only for a sample of arrays.
TEST_F(SimulationArrays, AllSwitchesOffBoundsOfTheFixture) {
  const auto got = allocate();
  EXPECT_EQ(names(got), kAlways);
  const std::map<std::string, Bounds> want = {
      {"nelectrons", {{0, 0}, {0, 5}, {0, 3}, {0, 4}}},
      {"volt", {{-1, 0}, {0, 5}, {0, 3}, {0, 4}}},
      {"qftmalla", {{0, 5}, {0, 3}, {0, 4}}},
      {"voltanterior2", {{0, 5}, {0, 3}, {0, 4}}},
      {"menysdnmlmenys1", {{1, 120}}},
      {"activatres", {{-1, 5}}},
      {"qffixamalla", {{0, 4}, {0, 2}, {0, 3}}},
      {"carregapromig", {{0, 4}, {0, 2}, {0, 3}}},
      {"mat_sist", {{1, 0}, {1, 0}}},  // sized N x N by lu_sist
      {"terme_indep", {{1, 120}}},
      {"terme_indep_old", {{-1, 0}, {1, 120}}},  // only the sets that exist outside per-electron mode
      {"valueres", {{0, 3}}},
      {"pb", {{0, 5}}},
      {"distrib_pc", {{-2, 3}, {0, 4}}},
      {"enepot", {{0, 5}, {0, 3}, {0, 0}}},
      {"enepot_mig", {{0, 3}, {0, 0}}},
      {"vector_coherencia_font", {{0, 4}}},
      {"llista_par", {{1, 5}}},
      {"x_tall", {{0, 10}}},
      {"deriva_d_con", {{0, 3}}},
      {"capa_con", {{0, 4}}},
      {"fermi_con", {{0, 4}}},
      {"fermi_d_con", {{0, 3}}},
  };
  // at() throws for a missing name, but the set comparison above already reports which names are
  // missing.
  for (const auto& [name, b] : want) EXPECT_EQ(got.at(name), b) << name;
}

// Runs each switch combination in turn on the same fixture, so each case first has to clear what
// the previous case allocated.
TEST_F(SimulationArrays, SwitchCombinations) {
  struct Case {
    const char* label;
    int32_t electro, power, quantic, scattering, analitica, absorcio;
    std::set<std::string> arrays;
  } cases[] = {
      {"per-electron", 1, 0, 0, 0, 0, 0, with(kAlways, {"carregapromigelect", "valuereselec", "valueresoldelec"})},
      {"power, Dirac", 0, 1, 2, 0, 0, 0,
       with(kAlways, {"powercinepromig", "epcine", "epcineold", "wave2d", "wave2d_old", "wave2d_ant", "cte_dirac1",
                      "cte_dirac2", "cte_dirac4"})},
      {"absorption without quantum particles", 0, 0, 0, 0, 0, 1, kAlways},
      {"Schroedinger with absorption, no scattering", 0, 1, 1, 0, 0, 1,
       with(kAlways, {"powercinepromig", "epcine", "epcineold", "powerquanpromig", "epquan", "epquanold", "gausk",
                      "phy", "coef_tran", "coef_tran_mig", "cte_scho1", "cte_scho2", "cte_scho3", "matriu_anti",
                      "wave1d", "wave1d_ant", "gautem0", "gautem1", "gautem2", "gini", "gfin", "boundary"})},
      {"Schroedinger with scattering", 0, 0, 1, 1, 0, 0,
       with(kAlways, {"gausk", "phy", "coef_tran", "coef_tran_mig", "cte_scho1", "cte_scho2", "cte_scho3",
                      "cte_scho4", "cte_scho5", "matriu_anti", "wave1d", "wave1d_ant", "gautem0", "gautem1",
                      "gautem2", "gini", "gfin"})},
      {"Dirac analytic with absorption", 0, 0, 2, 0, 1, 1,
       with(kAlways, {"wave2d", "awave2d", "cte_dirac3", "wave2d_old", "wave2d_ant", "cte_dirac1", "cte_dirac2",
                      "cte_dirac4", "boundary"})},
  };
  for (const auto& c : cases) {
    // The release leaves wave1d, wave1d_ant, wave2d_ant and boundary allocated. Any other array
    // still allocated here stops the test.
    gestor_memoria_global_final_cos();
    for (auto& a : arrays_simulacio()) ASSERT_FALSE(a.allocated && a.name != "wave1d" && a.name != "wave1d_ant" &&
                                                   a.name != "wave2d_ant" && a.name != "boundary")
        << a.name;
    // These four survive the release and are freed here by hand, so that the next case's names
    // start from an empty set.
    antisimetria.wave1d.deallocate();
    antisimetria.wave1d_ant.deallocate();
    dirac.wave2d_ant.deallocate();
    varsimul_bucle.boundary.deallocate();
    auto& f = flags;
    f.flag_potencial_electro = c.electro;
    // nelec_dim follows the per-electron switch: 5 (nmax_particules) when it is on, 0 when it is
    // off. This moves the first bound of volt from -1..0 to -1..5.
    malles.nelec_dim = c.electro == 1 ? malles.nmax_particules : 0;
    f.flag_power = c.power;
    f.flag_quantic = c.quantic;
    f.flag_scattering = c.scattering;
    f.flag_analitica = c.analitica;
    f.flag_absorcio = c.absorcio;
    const auto got = allocate();
    EXPECT_EQ(names(got), c.arrays) << c.label;
    if (c.electro == 1) {
      EXPECT_EQ(got.at("volt")[0], (std::pair<long, long>{-1, 5})) << c.label;
      EXPECT_EQ(got.at("terme_indep_old")[0], (std::pair<long, long>{-1, 5})) << c.label;
      // The per-electron value set spans the 3 reservoirs (0..3) by the 5 particle slots (1..5).
      EXPECT_EQ(got.at("valueresoldelec"), (Bounds{{0, 3}, {1, 5}})) << c.label;
    }
    if (c.quantic == 1) {
      // 0..7 follows nxq = 7 and 1..5 follows the 5 particle slots. The -1..2 range of gausk and
      // phy matches nk_sup_min 1 and nk_sup_max 2.
      EXPECT_EQ(got.at("wave1d"), (Bounds{{0, 2}, {1, 5}, {0, 7}, {1, 1}})) << c.label;
      EXPECT_EQ(got.at("gausk"), (Bounds{{1, 5}, {-1, 2}, {1, 1}})) << c.label;
      EXPECT_EQ(got.at("phy"), (Bounds{{0, 7}, {-1, 2}})) << c.label;
      EXPECT_EQ(got.at("enepot"), (Bounds{{0, 5}, {0, 3}, {0, 0}})) << c.label;
      if (c.absorcio) {
        // For Schroedinger, boundary is two-dimensional with a single second column. The Dirac
        // case below gives it nyq + 1 = 7 columns (0..6).
        EXPECT_EQ(got.at("boundary"), (Bounds{{0, 7}, {1, 1}})) << c.label;
      }
    }
    if (c.quantic == 2) {
      // Dirac switches the last bound of enepot and enepot_mig from 0..0 to 0..2, while
      // Schroedinger keeps 0..0.
      EXPECT_EQ(got.at("enepot"), (Bounds{{0, 5}, {0, 3}, {0, 2}})) << c.label;
      EXPECT_EQ(got.at("enepot_mig"), (Bounds{{0, 3}, {0, 2}})) << c.label;
      EXPECT_EQ(got.at("wave2d"), (Bounds{{1, 5}, {0, 7}, {0, 6}})) << c.label;
      if (c.absorcio) {
        EXPECT_EQ(got.at("boundary"), (Bounds{{0, 7}, {0, 6}})) << c.label;
      }
    }
  }
}

// With no Fermi levels and no k distribution, the arrays still get one element (0..0) in place of
// an empty range.
TEST_F(SimulationArrays, SingleElementShapes) {
  definicionsdeldispositiu2.reservoir(2).numfermi = 0;
  flags.nkdist_min = flags.nkdist_max = 0;
  const auto got = allocate();
  EXPECT_EQ(got.at("capa_con"), (Bounds{{0, 0}}));
  EXPECT_EQ(got.at("distrib_kx"), (Bounds{{0, 0}, {0, 4}}));
}

// Source index 0 is outside the records 1..3, so the Fermi scan falls back to one level.
TEST_F(SimulationArrays, NoSourceReservoirRecordScansNoFermiLevel) {
  // The check guarantees a source reservoir; without its record the scan has one level.
  varsimul_bucle.ires_font = 0;
  EXPECT_EQ(allocate().at("fermi_con"), (Bounds{{0, 0}}));
}

TEST_F(SimulationArrays, ArrayBeyondTheMemoryStopsAtItsRow) {
  // Node arrays of 2002^3 doubles (64 GB) from the first row on: more than the machine has.
  malles.nx = malles.ny = malles.nz = 2000;
  // flag_eco is set here and in the next memory test before the allocation that is expected to
  // fail.
  volum.flag_eco = 1;
  int status = 0;
  ::testing::internal::CaptureStdout();
  try {
    gestor_memoria_global_inici_cos();
  } catch (const EngineStop& s) {
    status = s.status;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, kExitError);
  // The test expects this value of estat_alloc after the failed allocation.
  EXPECT_EQ(volum.estat_alloc, 5014);
  EXPECT_NE(out.find("KESTRAN ERROR [       12001 ] ALLOCATE ERROR. NOT ENOUGH MEMORY"), std::string::npos) << out;
  // After the stop, no array may be left allocated, including those listed before the one that
  // failed.
  for (const auto& a : arrays_simulacio()) EXPECT_FALSE(a.allocated) << a.name;
}

TEST_F(SimulationArrays, ArraysThatFitOneByOneButNotTogetherStopBeforeAnyIsMade) {
  // 256 MiB (268 MB) available. The three table arrays (two of doubles, one of
  // floats) take 112 + 112 + 56 MB for 14e6 points: each fits, all do not.
  struct Figure {
    // Caps the memory the allocator believes is free at 256 MiB. The destructor resets the cap
    // even when an ASSERT leaves the test early, so later tests see the real figure again.
    Figure() { detail::set_memory_available(std::size_t{256} << 20); }
    ~Figure() { detail::set_memory_available(std::nullopt); }
  } figure;
  // 14e6 points take 8 bytes each for two arrays and 4 bytes for one: 112 + 112 + 56 = 280 MB,
  // which is more than 268 MB.
  malles.npunts_taula = 14000000;
  volum.flag_eco = 1;
  int status = 0;
  ::testing::internal::CaptureStdout();
  try {
    gestor_memoria_global_inici_cos();
  } catch (const EngineStop& s) {
    status = s.status;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, kExitError);
  EXPECT_NE(out.find("KESTRAN ERROR [       12001 ] ALLOCATE ERROR. NOT ENOUGH MEMORY"), std::string::npos) << out;
  // The check against the total is made before the first allocation, so nothing stays allocated.
  for (const auto& a : arrays_simulacio()) EXPECT_FALSE(a.allocated) << a.name;

  // 10e6 points: 80 + 80 + 40 MB fit.
  malles.npunts_taula = 10000000;
  ::testing::internal::CaptureStdout();
  // 10e6 points need 200 MB, which is under the cap, so the same call now completes without a
  // stop.
  gestor_memoria_global_inici_cos();
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(confinamenta.sele_sinusy.allocated());
}

TEST_F(SimulationArrays, ReleaseGroupsFollowTheSwitches) {
  // Everything off: groups 1, 5, 8, 11, 12 and 13.
  EXPECT_EQ(arrays_alliberament().size(), 72u);

  flags.flag_quantic = 1;
  allocate();
  gestor_memoria_global_final_cos();
  for (const auto& a : arrays_simulacio()) {
    // Only the antisymmetric wave pair is kept by the release.
    const bool kept = a.name == "wave1d" || a.name == "wave1d_ant";
    EXPECT_EQ(a.allocated, kept) << a.name;
  }
  // The second release must be a no-op, and the kept wave must stay allocated.
  gestor_memoria_global_final_cos();  // a second release changes nothing
  EXPECT_TRUE(antisimetria.wave1d.allocated());

  // Dirac with analytic waves and absorption: group 7 releases eight arrays.
  flags.flag_quantic = 2;
  flags.flag_analitica = flags.flag_absorcio = 1;
  auto list = arrays_alliberament();
  // The range runs from wave2d up to, but not including, llista_par, so it holds just the eight
  // arrays of group 7 in release order.
  const auto first = std::find(list.begin(), list.end(), "wave2d");
  const auto last = std::find(list.begin(), list.end(), "llista_par");
  EXPECT_EQ(std::vector<std::string>(first, last),
            (std::vector<std::string>{"wave2d", "awave2d", "cte_dirac3", "boundary", "wave2d_old", "cte_dirac1",
                                      "cte_dirac2", "cte_dirac4"}));

  // Klein tunnelling without scattering releases the scattering tables.
  flags.flag_quantic = 0;
  flags.flag_klein = 1;
  list = arrays_alliberament();
  EXPECT_NE(std::find(list.begin(), list.end(), "potenciascatt"), list.end());
  // Klein tunnelling adds seven names to the 72 released with all switches off.
  EXPECT_EQ(list.size(), 72u + 7u);
  // The counters are allocated by hand, so the release is seen to free them even though the
  // allocator did not create them.
  ASSERT_EQ(probabilitat.nms_klein.allocate(1, 2, 1, 2), 0);
  gestor_memoria_global_final_cos();
  EXPECT_FALSE(probabilitat.nms_klein.allocated());  // the Klein counters go with the tables

  // The set-up's arrays go with their groups.
  flags_grafiques.flag_corrent = 1;
  flags.flag_guia_ona = 1;
  ASSERT_EQ(varcorrent1.fxramo.allocate(1, 6, 1, 2, 1, 2, 1, 2), 0);
  ASSERT_EQ(wave_guides7.mat_sist_trans.allocate(1, 3, 1, 3, 1, 2), 0);
  ASSERT_EQ(injeccio_taula.vecto_res.allocate(1, 2, 1, 8), 0);
  gestor_memoria_global_final_cos();
  EXPECT_FALSE(varcorrent1.fxramo.allocated());
  EXPECT_FALSE(wave_guides7.mat_sist_trans.allocated());
  EXPECT_FALSE(injeccio_taula.vecto_res.allocated());
  // The current and wave-guide switches add 10 and 9 names on top of the Klein group, which is
  // still on.
  EXPECT_EQ(arrays_alliberament().size(), 72u + 7u + 10u + 9u);
}

}  // namespace
}  // namespace kestran
