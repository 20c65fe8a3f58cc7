#include "check/comprova.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "check/memoria.hpp"
#include "check_fixture.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "common/stop.hpp"
#include "fixtures/diode_gaas.hpp"

namespace kestran {
namespace {

using test::Design;
using test::kOk;
using test::result_of;

namespace fs = std::filesystem;

// The verbose check's stdout after the given steps.
std::string progress_lines(std::initializer_list<const char*> steps) {
  std::string s;
  for (const char* step : steps) s += std::string(" ** PART ") + step + " ** DONE CORRECTLY\n";
  return s;
}

class CheckFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_blocks();
    char tmpl[] = "/tmp/kestran_check_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    volum.carpeta_sortida = dir_.string() + "/";
  }
  void TearDown() override {
    gestor_memoria_global_final();
    fs::remove_all(dir_);
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
};

TEST_F(CheckFrame, UnknownModeIsRefusedBeforeAnythingElse) {
  Design d(1, 1, 1, 1, 1);
  volum.flag_eco = 1;
  std::string r = d.check(0);
  EXPECT_EQ(r, result_of(" KESTRAN ERROR [        1001 ] INCOMPATIBLE VERSION            0"));
  EXPECT_EQ(r.size(), 300u);
  EXPECT_EQ(r[299], '\0');
  EXPECT_FALSE(varsimul_error.memory.allocated());
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(CheckFrame, CountLimitsInTheirOrder) {
  struct Case {
    int32_t innv, innpv, innmat, innpm, innparam, innatoms;
    const char* text;  // empty: the counts pass
  } cases[] = {
      {1, 999, 1, 999, 999, 0, ""},
      {1, 1000, 1, 1, 1, 0, " KESTRAN ERROR [        1002 ] NUMBER OF PARAMETERS         1000  LARGER THAN        1000"},
      {1, 1, 1, 1200, 1, 0, " KESTRAN ERROR [        1002 ] NUMBER OF PARAMETERS         1200  LARGER THAN        1000"},
      {150, 1, 1, 1200, 1, 0, " KESTRAN ERROR [        1002 ] NUMBER OF PARAMETERS         1200  LARGER THAN        1000"},
      {1, 1, 1, 1, 1000, 0, " KESTRAN ERROR [        1002 ] NUMBER OF PARAMETERS         1000  LARGER THAN        1000"},
      {100, 1, 100, 1, 1, 1000000, ""},
      {1, 1, 101, 1, 1, 0, " KESTRAN ERROR [        1003 ] NUMBER OF MATERIALS          101  LARGER THAN         100"},
      {1, 1, 1, 1, 1, 1000001, " KESTRAN ERROR [        1004 ] NUMBER OF ATOMS      1000001  LARGER THAN     1000000"},
      {101, 1, 1, 1, 1, 0, " KESTRAN ERROR [        1005 ] NUMBER OF VOLUMS          101  LARGER THAN         100"},
  };
  // Records for the largest passing counts; refused counts are never read.
  Design d(100, 999, 100, 999, 999);
  d.unit_contacts();
  for (const auto& c : cases) {
    for (int32_t mode : {kModeDesign, kModeEngine}) {
      reset_blocks();
      std::string r = d.check_counts(mode, c.innv, c.innpv, c.innmat, c.innpm, c.innparam, c.innatoms);
      // Counts that pass reach the steps, which judge the (empty) records.
      if (*c.text) EXPECT_EQ(r, result_of(c.text)) << "innv " << c.innv << " innpv " << c.innpv << " mode " << mode;
      else EXPECT_EQ(r.find("] NUMBER OF"), std::string::npos) << r;
    }
  }
}

TEST_F(CheckFrame, EngineModeWritesProgressLinesEchoAndNodeTable) {
  Design d(2, 2, 1, 1, 2);
  d.unit_contacts();
  test::set_name(d.volums[0].name, "SOURCE");
  test::set_name(d.volums[1].name, "CHANNEL");
  // A switch (electrons) written as a real: its value must still be 0 or 1.
  d.volums[1].propietats[1].value = 1.0;
  d.volums[1].propietats[1].type = 2;
  // A name the design program filled, shorter than its field and ended by NULs.
  std::memcpy(d.volums[1].propietats[1].name, "eps", 3);
  d.materials[0].propietats[0].value = 1.0;
  d.parametres[1].value = -1e-10;
  d.parametres[1].type = 3;
  volum.flag_eco = 1;

  testing::internal::CaptureStdout();
  std::string r = d.check(kModeEngine);
  std::string out = testing::internal::GetCapturedStdout();
  // The global list's second position, the lattice temperature, is below 0 K.
  EXPECT_EQ(r, result_of(" KESTRAN ERROR [        3043 ] THE LATTICE TEMPERATURE  -1.00000001E-10  K MUST BE POSITIVE"));
  EXPECT_EQ(out, " ** PART 2 ** DONE CORRECTLY\n");

  // Property names the engine leaves empty (NUL bytes) show as blanks: the
  // echo is text.
  const std::string z20(20, ' ');
  const std::string d0 = "  0.0000000000000000     ";
  std::string want;
  want += " INNV:           2  INNPV:           2\n";
  want += " SOURCE              \n";
  want += " VOL:           1           1 " + z20 + "           0 " + d0 + "\n";
  want += " VOL:           1           2 " + z20 + "           0 " + d0 + "\n";
  want += " CHANNEL             \n";
  want += " VOL:           2           1 " + z20 + "           0 " + d0 + "\n";
  want += " VOL:           2           2 eps" + std::string(17, ' ') + "           2   1.0000000000000000     \n";
  want += "  INNMAT:           1  INNPM:           1\n";
  want += " MAT:           1           1 " + z20 + "           0   1.0000000000000000     \n";
  want += "  INNPARAM:           2\n";
  want += " PAR:           1 " + z20 + "           0 " + d0 + "\n";
  want += " PAR:           2 " + z20 + "           3 -1.00000000000000004E-010\n";
  want += "  INNATOMS:           0\n";
  // The echo is complete although PART 3 failed.
  EXPECT_EQ(read("PROVA.TXT"), want);
}

TEST_F(CheckFrame, EngineModeCleanDesignWritesEveryProgressLine) {
  Design d = test::diode_gaas();
  volum.flag_eco = 1;
  testing::internal::CaptureStdout();
  std::string r = d.check(kModeEngine);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, result_of(kOk));
  EXPECT_EQ(out, progress_lines({"2", "3", "4", "5", "6", "7.1", "7.2", "7.3", "7.4", "7", "8", "10", "11"}));
  // The engine keeps its design arrays for the run.
  EXPECT_TRUE(definicionsdeldispositiu1.malla.allocated());
  EXPECT_EQ(varsimul_error.memory(kMarkMalla), 1);
}

TEST_F(CheckFrame, ConditionalStepsFollowTheirFlags) {
  // PART 3 sets flag_quantic (Schroedinger) and flag_corrent (current box).
  Design d = test::diode_gaas({.current_box = true, .schrodinger = true});
  volum.flag_eco = 1;
  testing::internal::CaptureStdout();
  d.check(kModeEngine);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" ** PART 8 ** DONE CORRECTLY\n ** PART 9 ** DONE CORRECTLY\n ** PART 9.1 ** DONE CORRECTLY\n"
                     " ** PART 10 ** DONE CORRECTLY\n ** PART 11 ** DONE CORRECTLY\n"),
            std::string::npos)
      << out;
}

TEST_F(CheckFrame, EngineModeCurrentBoxAddsPart9_1) {
  Design d = test::diode_gaas({.current_box = true});
  volum.flag_eco = 1;
  testing::internal::CaptureStdout();
  std::string r = d.check(kModeEngine);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, result_of(kOk));
  EXPECT_EQ(out, progress_lines({"2", "3", "4", "5", "6", "7.1", "7.2", "7.3", "7.4", "7", "8", "9.1", "10", "11"}));
  EXPECT_EQ(varsimul_error.memory(kMarkReservoir), 1);
  EXPECT_EQ(varsimul_error.memory(kMarkPv), 1);
  EXPECT_EQ(varsimul_error.memory(kMarkTpv), 1);
}

// A material with both dispersions fails PART 5: the engine has written the
// lines of PART 2 to 4; the design program releases what PART 2 and PART 4 made.
TEST_F(CheckFrame, MaterialFailureStopsAfterPart4) {
  Design d = test::diode_gaas();
  d.materials[0].propietats[80].value = 1;  // linear as well as parabolic
  volum.flag_eco = 1;
  testing::internal::CaptureStdout();
  std::string r = d.check(kModeEngine);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(r.find("KESTRAN ERROR [        3020 ]"), std::string::npos) << r;
  EXPECT_EQ(out,
            " ** PART 2 ** DONE CORRECTLY\n"
            " ** PART 3 ** DONE CORRECTLY\n"
            " ** PART 4 ** DONE CORRECTLY\n");
  EXPECT_FALSE(definicionsdeldispositiu2.reservoir.allocated());

  r = d.check(kModeDesign);
  EXPECT_NE(r.find("KESTRAN ERROR [        3020 ]"), std::string::npos) << r;
  EXPECT_FALSE(varsimul_error.memory.allocated());
  EXPECT_FALSE(definicionsdeldispositiu1.volum.allocated());
  EXPECT_FALSE(definicionsdeldispositiu1.malla.allocated());
  EXPECT_FALSE(definicionsdeldispositiu1.mate.allocated());
  EXPECT_FALSE(parameters.dx.allocated());
  EXPECT_FALSE(parameters.cz.allocated());
  EXPECT_FALSE(varpoisson.indx.allocated());
  EXPECT_FALSE(xarxa2.indzm.allocated());
  EXPECT_FALSE(xarxa2.indmalla.allocated());
  EXPECT_FALSE(xarxa2.prim_nod_cont.allocated());
  EXPECT_FALSE(xarxa2.ult_nod_cont.allocated());
}

// A failure in PART 3 leaves only the volume records (marker 2001); the
// design program releases them and the marker table, and nothing else.
TEST_F(CheckFrame, ParameterFailureLeavesOnlyTheVolumes) {
  Design d = test::diode_gaas();
  d.parametres[4].value = 0;  // no particle slots: 3035
  std::string r = d.check(kModeEngine);
  EXPECT_NE(r.find("KESTRAN ERROR [        3035 ]"), std::string::npos) << r;
  int set = 0;
  for (int m = 1; m <= kMarkerCount; ++m) set += varsimul_error.memory(m);
  EXPECT_EQ(set, 1);
  EXPECT_EQ(varsimul_error.memory(kMarkVolum), 1);

  // An array this check never made (no marker) is not the check's to release.
  ASSERT_EQ(parameters.dxp.allocate(0, 3), kAllocOk);
  r = d.check(kModeDesign);
  EXPECT_NE(r.find("KESTRAN ERROR [        3035 ]"), std::string::npos) << r;
  EXPECT_FALSE(varsimul_error.memory.allocated());
  EXPECT_FALSE(definicionsdeldispositiu1.volum.allocated());
  EXPECT_TRUE(parameters.dxp.allocated());
}

TEST_F(CheckFrame, DesignProgramCheckIsSilentAndReleasesEverything) {
  Design d = test::diode_gaas();
  volum.flag_eco = 1;  // left by some earlier use: a design-program check clears it
  for (int round = 0; round < 2; ++round) {
    testing::internal::CaptureStdout();
    std::string r = d.check(kModeDesign);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(r, result_of(kOk));
    EXPECT_EQ(volum.flag_eco, 0);
    EXPECT_FALSE(varsimul_error.memory.allocated());
    EXPECT_FALSE(definicionsdeldispositiu1.malla.allocated());
    EXPECT_FALSE(definicionsdeldispositiu1.mate.allocated());
    EXPECT_FALSE(parameters.cx.allocated());
    EXPECT_FALSE(xarxa2.indmalla.allocated());
    EXPECT_FALSE(xarxa2.ult_nod_cont.allocated());
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(CheckFrame, EngineArraysLeftByAnEarlierCheckAreReleasedFirst) {
  Design d = test::diode_gaas();
  d.check(kModeEngine);
  ASSERT_TRUE(definicionsdeldispositiu1.malla.allocated());
  d.check(kModeDesign);
  EXPECT_FALSE(definicionsdeldispositiu1.malla.allocated());
  EXPECT_FALSE(varsimul_error.memory.allocated());
}

// A mesh whose node count cannot be numbered in 32 bits fails its allocation
// check in PART 4: the engine stops, the design program gets the text.
// Cell counts at the top of the integer range: the node count is formed
// without overflow and refused as storage that cannot be obtained.
TEST_F(CheckFrame, NodeCountBeyondTheIntegerRangeIsAnAllocationFailure) {
  const std::string alloc_text = " KESTRAN ERROR [       12001 ] ALLOCATE ERROR. NOT ENOUGH MEMORY";
  for (int axis = 0; axis < 3; ++axis) {
    Design d = test::diode_gaas();
    int32_t* last[3] = {&d.volums[0].ix2, &d.volums[0].iy2, &d.volums[0].iz2};
    *last[axis] = INT32_MAX;
    EXPECT_EQ(d.check(kModeDesign), result_of(alloc_text)) << axis;
  }
}

TEST_F(CheckFrame, AllocationFailureStopsTheEngineButNotTheDesignProgram) {
  Design d = test::diode_gaas();
  d.volums[0].ix2 = d.volums[0].iy2 = d.volums[0].iz2 = 2000;  // a source of 2000 cells along each axis
  const std::string alloc_text = " KESTRAN ERROR [       12001 ] ALLOCATE ERROR. NOT ENOUGH MEMORY";

  std::string r = d.check(kModeDesign);
  EXPECT_EQ(r, result_of(alloc_text));
  EXPECT_FALSE(varsimul_error.memory.allocated());

  volum.flag_eco = 1;
  testing::internal::CaptureStdout();
  try {
    d.check(kModeEngine);
    ADD_FAILURE() << "the engine's check must stop";
  } catch (const EngineStop& stop) {
    EXPECT_EQ(stop.status, kExitError);
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" ** PART 3 ** DONE CORRECTLY\n"), std::string::npos);
  EXPECT_EQ(out.find("PART 4 **"), std::string::npos);
  std::string line = " " + alloc_text;
  line.resize(300, ' ');
  EXPECT_NE(out.find(line + "\n"), std::string::npos) << out;
}

TEST_F(CheckFrame, NegativeCountsAreEmptyLists) {
  Design d(0, 0, 0, 0, 0);
  std::string r = d.check_counts(kModeDesign, -3, -1, -2, -5, -7, -9);
  // The empty global list reads as zeros: PART 3 finds a lattice at 0 K.
  EXPECT_NE(r.find("KESTRAN ERROR [        3043 ]"), std::string::npos) << r;
  EXPECT_EQ(malles.nvol, 0);
  EXPECT_EQ(malles.nmat, 0);
}

}  // namespace
}  // namespace kestran
