/*
 * Tests the writing of the node table file TAULAMALLES.TXT by
 * escritura_de_taula_de_relacio_malles_index. Each test gets a fresh temporary folder as the
 * output folder and reads the file back byte for byte. The expected text is either spelled out for
 * a tiny mesh or rebuilt from the diode fixture's geometry with the helpers below. Further tests
 * check that only the engine-mode check writes the file and fully replaces an old one, and that an
 * unwritable folder ends in an EngineStop.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "check/comprova.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "common/stop.hpp"
#include "fixtures/diode_gaas.hpp"
#include "mesh_fixture.hpp"

namespace kestran {
namespace {

using test::Design;
using test::Kind;

namespace fs = std::filesystem;

class NodeTable : public test::MeshSteps {
 protected:
  void SetUp() override {
    test::MeshSteps::SetUp();
    // mkdtemp replaces the trailing XXXXXX in place, so tmpl then holds the created folder's name;
    // a failed ASSERT here stops the test before it runs.
    char tmpl[] = "/tmp/kestran_table_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The trailing slash is needed because the file name is appended straight to this prefix, as
    // the nom_fitxer check in SmallDesignGolden shows.
    volum.carpeta_sortida = dir_.string() + "/";
  }
  void TearDown() override {
    test::MeshSteps::TearDown();
    fs::remove_all(dir_);
  }
  std::string read(const std::string& name) {
    // Binary mode keeps the bytes as written. A missing file inserts nothing, so the result is an
    // empty string.
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
};

// Contact, wall, contact along x, one cell thick in y and z: no interior node,
// so every node is EXTERN and the contact ranges are empty.
TEST_F(NodeTable, SmallDesignGolden) {
  // Three cells along x and one along y and z give nodes i = 0..3, j = 0..1, k = 0..1, that is 4 x
  // 2 x 2 = 16 nodes.
  ASSERT_TRUE(build(test::make_design({{"SRC", 0, 10, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContact},
                                       {"WALL", 10, 20, 0, 10, 0, 10, 1, 1, 1, 2, Kind::kWall},
                                       {"DRN", 20, 30, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContact}})))
      << buffer();
  escritura_de_taula_de_relacio_malles_index();
  // Empty ranges print as DESDE 1 FINS 0. Only the two contact volumes, 1 and 3, get a CONTORN
  // header. Each node line shows the cell with the node's own indices: (1,0,0) is the wall, with
  // Tipus Malla 2 and Volum 2, and cells beyond the mesh (j or k = 1 here) show 0 and 0.
  const std::string want =
      " ***** INTERN1:DESDE        1  FINS        0\n"
      " ***** INTERN2:DESDE        1  FINS        0\n"
      " ***** INTERN3:DESDE        1  FINS        0\n"
      "***** CONTORN METALL:   1 DESDE:       1  FINS        0\n"
      "***** CONTORN METALL:   3 DESDE:       1  FINS        0\n"
      "  ***** EXTERN:DESDE        1  FINS       16\n"
      "Ind_Lineal        1 (        0 ,        0 ,        0) Tipus Node       10 Tipus Malla        3 Volum:        1\n"
      "Ind_Lineal        2 (        0 ,        0 ,        1) Tipus Node       10 Tipus Malla        0 Volum:        0\n"
      "Ind_Lineal        3 (        0 ,        1 ,        0) Tipus Node       10 Tipus Malla        0 Volum:        0\n"
      "Ind_Lineal        4 (        0 ,        1 ,        1) Tipus Node       10 Tipus Malla        0 Volum:        0\n"
      "Ind_Lineal        5 (        1 ,        0 ,        0) Tipus Node       10 Tipus Malla        2 Volum:        2\n"
      "Ind_Lineal        6 (        1 ,        0 ,        1) Tipus Node       10 Tipus Malla        0 Volum:        0\n"
      "Ind_Lineal        7 (        1 ,        1 ,        0) Tipus Node       10 Tipus Malla        0 Volum:        0\n"
      "Ind_Lineal        8 (        1 ,        1 ,        1) Tipus Node       10 Tipus Malla        0 Volum:        0\n"
      "Ind_Lineal        9 (        2 ,        0 ,        0) Tipus Node       10 Tipus Malla        3 Volum:        3\n"
      "Ind_Lineal       10 (        2 ,        0 ,        1) Tipus Node       10 Tipus Malla        0 Volum:        0\n"
      "Ind_Lineal       11 (        2 ,        1 ,        0) Tipus Node       10 Tipus Malla        0 Volum:        0\n"
      "Ind_Lineal       12 (        2 ,        1 ,        1) Tipus Node       10 Tipus Malla        0 Volum:        0\n"
      "Ind_Lineal       13 (        3 ,        0 ,        0) Tipus Node       10 Tipus Malla        0 Volum:        0\n"
      "Ind_Lineal       14 (        3 ,        0 ,        1) Tipus Node       10 Tipus Malla        0 Volum:        0\n"
      "Ind_Lineal       15 (        3 ,        1 ,        0) Tipus Node       10 Tipus Malla        0 Volum:        0\n"
      "Ind_Lineal       16 (        3 ,        1 ,        1) Tipus Node       10 Tipus Malla        0 Volum:        0\n"
      "\n\n\n\n\n\n"
      "***** MALLES ENTRADA\n"
      "\n\n\n\n\n\n"
      "***** MALLES SORTIDA\n";
  EXPECT_EQ(read("TAULAMALLES.TXT"), want);
  EXPECT_EQ(volum.nom_fitxer, volum.carpeta_sortida + "TAULAMALLES.TXT");
}

// Which volume of the diode holds cell (i, j, k), 0 for the cells beyond the
// mesh, from the fixture's table.
int diode_volume(int i, int j, int k) {
  // The tests run in order, so edge cells go to the contacts first and then to the y walls. For
  // example, (0,0,0) gives 1 and (3,0,2) gives 6.
  if (i > 21 || j > 2 || k > 2) return 0;
  if (i == 0) return 1;
  if (i == 21) return 5;
  if (j == 0) return 6;
  if (j == 2) return 7;
  if (k == 0) return 8;
  if (k == 2) return 9;
  return i <= 5 ? 2 : (i <= 15 ? 3 : 4);
}

std::string node_line(int n, int i, int j, int k, int tipus_node) {
  // Maps a volume number to the Tipus Malla column: contacts 1 and 5 give 3, walls 6..9 give 2,
  // and channel volumes and cells outside the mesh give 0.
  static const int type_of[10] = {0, 3, 0, 0, 0, 3, 2, 2, 2, 2};
  const int v = diode_volume(i, j, k);
  char buf[200];
  // With every number eight wide, each line is 11+8+3+8+3+8+3+8+13+8+13+8+8+8 = 110 characters,
  // which the length check in DiodeGolden relies on.
  std::snprintf(buf, sizeof buf, "Ind_Lineal %8d ( %8d , %8d , %8d) Tipus Node %8d Tipus Malla %8d Volum: %8d", n, i,
                j, k, tipus_node, type_of[v], v);
  return buf;
}

// The diode's table, laid out from the fixture's geometry: INTERN3 nodes
// i = 2..20 of the channel's cross-section, the contact nodes at i = 1 and 21,
// every other node EXTERN.
TEST_F(NodeTable, DiodeGolden) {
  ASSERT_TRUE(build(test::diode_gaas())) << buffer();
  escritura_de_taula_de_relacio_malles_index();

  // These are the 21 x 2 x 2 = 84 nodes that are not EXTERN: 76 INTERN3 nodes and 4 contact nodes
  // at each of i = 1 and i = 21.
  auto interior = [](int i, int j, int k) { return i >= 1 && i <= 21 && j >= 1 && j <= 2 && k >= 1 && k <= 2; };
  std::string want;
  want += " ***** INTERN1:DESDE        1  FINS        0\n";
  want += " ***** INTERN2:DESDE        1  FINS        0\n";
  // The INTERN3 range has 19 values of i times 2 x 2, giving 76 nodes.
  want += " ***** INTERN3:DESDE        1  FINS       76\n";
  int n = 1;
  // The loops run k fastest, then j, then i, the same scan order as the numbering, so n matches
  // each node's number.
  for (int i = 2; i <= 20; ++i)
    for (int j = 1; j <= 2; ++j)
      for (int k = 1; k <= 2; ++k) want += node_line(n++, i, j, k, 2) + "\n";
  // Contact nodes print Tipus Node 5. Volume 1's nodes at i = 1 come before volume 5's nodes at i
  // = 21.
  want += "***** CONTORN METALL:   1 DESDE:      77  FINS       80\n";
  for (int j = 1; j <= 2; ++j)
    for (int k = 1; k <= 2; ++k) want += node_line(n++, 1, j, k, 5) + "\n";
  want += "***** CONTORN METALL:   5 DESDE:      81  FINS       84\n";
  for (int j = 1; j <= 2; ++j)
    for (int k = 1; k <= 2; ++k) want += node_line(n++, 21, j, k, 5) + "\n";
  // The rest, 23 x 4 x 4 - 84 = 284 nodes, follow in scan order, skipping the interior.
  want += "  ***** EXTERN:DESDE       85  FINS      368\n";
  for (int i = 0; i <= 22; ++i)
    for (int j = 0; j <= 3; ++j)
      for (int k = 0; k <= 3; ++k)
        if (!interior(i, j, k)) want += node_line(n++, i, j, k, 10) + "\n";
  ASSERT_EQ(n, 369);
  want += "\n\n\n\n\n\n***** MALLES ENTRADA\n";
  // These are the cells with an injecting face flagged 1, the channel end cells. Node 73 is
  // (20,1,1): (20 - 2) x 4 + 1. The Fermi field stays empty.
  want += "Ind_Lineal       77 (        1 ,        1 ,        1) Tipus Node        5 Tipus Malla        0 Volum:        2"
          " Cara injectat        4 Fermi:\n";
  want += "Ind_Lineal       73 (       20 ,        1 ,        1) Tipus Node        2 Tipus Malla        0 Volum:        4"
          " Cara injectat        1 Fermi:\n";
  want += "\n\n\n\n\n\n***** MALLES SORTIDA\n";
  // These are the contact cells facing the channel ends. Node 90 is (0,1,1): the first extern node
  // 85 plus 4 for row j = 0 plus 1 for k = 1.
  want += "Ind_Lineal       90 (        0 ,        1 ,        1) Tipus Node       10 Tipus Malla        3 Volum:        1"
          " Cara injectat        1 Fermi:\n";
  want += "Ind_Lineal       81 (       21 ,        1 ,        1) Tipus Node        5 Tipus Malla        3 Volum:        5"
          " Cara injectat        4 Fermi:\n";

  const std::string got = read("TAULAMALLES.TXT");
  EXPECT_EQ(got.substr(0, 44), " ***** INTERN1:DESDE        1  FINS        0");
  EXPECT_EQ(got, want);
  // Node lines are 110 characters and no line ends in a blank.
  std::istringstream lines(got);
  for (std::string line; std::getline(lines, line);) {
    // Lines carrying Cara are longer, so only the plain node lines are held to 110 characters.
    if (line.rfind("Ind_Lineal", 0) == 0 && line.find("Cara") == std::string::npos) {
      EXPECT_EQ(line.size(), 110u);
    }
    if (!line.empty()) {
      EXPECT_NE(line.back(), ' ');
    }
  }
}

// Written by the engine's verbose check only, with the output folder as its
// verbatim prefix (trailing blanks kept, as for every other file); rewritten
// by every check.
TEST_F(NodeTable, OnlyTheEngineCheckWritesIt) {
  const std::string folder = volum.carpeta_sortida;
  Design d = test::diode_gaas();
  volum.flag_eco = 1;
  // With verbose output on, a design-mode check still writes no table.
  d.check(kModeDesign);
  EXPECT_FALSE(fs::exists(dir_ / "TAULAMALLES.TXT"));

  {
    // The old file holds 100000 'x' characters under the blank-prefixed name, so a leftover 'x'
    // would show that it was appended to or only partly overwritten.
    std::ofstream old(dir_ / "  TAULAMALLES.TXT");
    old << std::string(100000, 'x');
  }
  // reset_blocks runs before the output folder and the verbose flag are set again for the second
  // check.
  reset_blocks();
  // The folder ends in a slash, so the two blanks become the start of the file name inside dir_.
  volum.carpeta_sortida = folder + "  ";
  volum.flag_eco = 1;
  testing::internal::CaptureStdout();
  const std::string r = d.check(kModeEngine);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, test::result_of(test::kOk));
  EXPECT_NE(out.find(" ** PART 11 ** DONE CORRECTLY\n"), std::string::npos);
  const std::string table = read("  TAULAMALLES.TXT");
  EXPECT_EQ(table.substr(0, 44), " ***** INTERN1:DESDE        1  FINS        0");
  // No 'x' is left, so the whole old content was replaced.
  EXPECT_EQ(table.find('x'), std::string::npos);
  EXPECT_EQ(volum.nom_fitxer, folder + "  TAULAMALLES.TXT");
  // The blanks are kept: no file was written under the trimmed name.
  EXPECT_FALSE(fs::exists(dir_ / "TAULAMALLES.TXT"));
}

TEST_F(NodeTable, UnwritableFolderStopsWithAMessage) {
  ASSERT_TRUE(build(test::make_design({{"BOX", 0, 20, 0, 10, 0, 10, 2, 1, 1, 1, Kind::kContact}}))) << buffer();
  // The path ends in a separator and names a folder that does not exist, so the file cannot be
  // opened.
  volum.carpeta_sortida = (dir_ / "missing" / "").string();
  testing::internal::CaptureStdout();
  try {
    escritura_de_taula_de_relacio_malles_index();
    // Reached only if the call returns instead of throwing EngineStop.
    ADD_FAILURE() << "must stop";
  } catch (const EngineStop& stop) {
    EXPECT_EQ(stop.status, kExitError);
    EXPECT_NE(stop.text.find("ERROR"), std::string::npos);
    EXPECT_NE(stop.text.find("missing/TAULAMALLES.TXT"), std::string::npos);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // Besides the exception text, the failing path is also printed to stdout.
  EXPECT_NE(out.find("missing/TAULAMALLES.TXT"), std::string::npos);
}

}  // namespace
}  // namespace kestran
