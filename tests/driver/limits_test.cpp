// The reader's own limits: 999 records per property list, 100 materials,
// 100 volumes, 999998 atoms, version 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/lectura.hpp"
#include "reader_fixture.hpp"

namespace kestran {
namespace {

using test::lines;
using test::ReaderRun;
using Limits = test::ReaderTest;

// The stdout line of a limit stop: the error buffer, 299 characters.
std::string buffer_line(const std::string& text) {
  std::string b = text;
  b.resize(299, ' ');
  return " " + b + "\n";
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A global list of 2 + nsub records: a choice, one condition, nsub sub-properties.
std::string choice_list(int nsub) {
  std::string s = "1\nP 1\n1 cat\nCH 4 1 a choice\nCND " + std::to_string(nsub) + " 1\n";
  for (int k = 0; k < nsub; ++k) s += "S 1 " + std::to_string(k) + " help\n";
  return s;
}

std::string material(int number, int nprops) {
  std::string s = "mat" + std::to_string(number) + "\n" + std::to_string(number) + "\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n0\n";
  s += "1\n" + std::to_string(nprops) + " cat\n";
  for (int k = 0; k < nprops; ++k) s += "S 2 0.5\n";
  return s;
}

std::string volume(int nprops, int natoms = -1) {
  std::string s = "vol\n1 1 1\nmat1\n1\n0 0 0\n1 1 1\n" + std::to_string(natoms) + "\n";
  for (int a = 0; a < natoms; ++a) s += "0 0 0\nmat1\n1\n0\n0\n";
  s += "1\n" + std::to_string(nprops) + " cat\n";
  for (int k = 0; k < nprops; ++k) s += "S 1 1\n";
  return s;
}

TEST_F(Limits, PropertyListsHold999RecordsConditionLinesIncluded) {
  ReaderRun r = read_only(choice_list(997) + "M 0\nV 1 1 1 0\n");
  ASSERT_FALSE(r.stop) << r.out.substr(0, 500);
  EXPECT_EQ(input_tables().nparametres, 999);
  EXPECT_EQ(input_tables().inparametres(2).type, 997);  // the condition: its sub-property count
  EXPECT_EQ(input_tables().inparametres(999).value, 996.0);

  r = read_only(choice_list(998) + "M 0\nV 1 1 1 0\n");
  EXPECT_EQ(r.stop, kExitError);
  EXPECT_TRUE(ends_with(
      r.out, buffer_line(" KESTRAN ERROR [        1002 ] NUMBER OF PARAMETERS         1001  LARGER THAN        1000")))
      << r.out.substr(r.out.size() - 400);

  // Material and volume lists count on their own, from 1 for each.
  r = read_only("1\nP 0\nM 2\n" + material(1, 999) + material(2, 3) + "V 1 1 1 2\n" + volume(999) + volume(5));
  ASSERT_FALSE(r.stop) << r.out.substr(0, 500);
  EXPECT_EQ(input_tables().npm, 3);  // the last material's count
  EXPECT_EQ(input_tables().npv, 5);  // the last volume's count
  EXPECT_EQ(input_tables().inmaterials(1).propietats[998].value, 0.5);
  EXPECT_EQ(input_tables().involums(1).propietats[998].value, 1.0);

  r = read_only("1\nP 0\nM 1\n" + material(1, 1000) + "V 1 1 1 0\n");
  EXPECT_EQ(r.stop, kExitError);
  EXPECT_TRUE(ends_with(
      r.out, buffer_line(" KESTRAN ERROR [        1002 ] NUMBER OF PARAMETERS         1001  LARGER THAN        1000")));

  r = read_only("1\nP 0\nM 0\nV 1 1 1 1\n" + volume(1000));
  EXPECT_EQ(r.stop, kExitError);
  EXPECT_TRUE(ends_with(
      r.out, buffer_line(" KESTRAN ERROR [        1002 ] NUMBER OF PARAMETERS         1001  LARGER THAN        1000")));
}

TEST_F(Limits, HundredMaterialsAndVolumes) {
  std::string mats;
  for (int m = 1; m <= 100; ++m) mats += material(m, 1);
  std::string vols;
  for (int v = 1; v <= 100; ++v) vols += volume(2);
  ReaderRun r = read_only("1\nP 0\nM 100\n" + mats + "V 1 1 1 100\n" + vols);
  ASSERT_FALSE(r.stop) << r.out.substr(0, 500);
  EXPECT_EQ(input_tables().nmaterials, 100);
  EXPECT_EQ(input_tables().nvolums, 100);
  EXPECT_EQ(input_tables().inmaterials(100).material, 100);
  EXPECT_EQ(std::string(input_tables().inmaterials(100).name, 20), "mat100              ");

  r = read_only("1\nP 0\nM 101\n" + mats + material(101, 1) + "V 1 1 1 0\n");
  EXPECT_EQ(r.stop, kExitError);
  EXPECT_TRUE(ends_with(
      r.out, buffer_line(" KESTRAN ERROR [        1003 ] NUMBER OF MATERIALS          101  LARGER THAN         100")));

  r = read_only("1\nP 0\nM 0\nV 1 1 1 101\n" + vols + volume(2));
  EXPECT_EQ(r.stop, kExitError);
  EXPECT_TRUE(ends_with(
      r.out, buffer_line(" KESTRAN ERROR [        1005 ] NUMBER OF VOLUMS          101  LARGER THAN         100")));
}

// A volume whose atoms stand at x = first, first + 1, ... with material
// numbers following them, so that each atom can be told from the others.
std::string volume_with_atoms(int natoms, int first) {
  std::string s = "vol\n1 1 1\nmat1\n1\n0 0 0\n1 1 1\n" + std::to_string(natoms) + "\n";
  for (int a = 0; a < natoms; ++a) {
    const std::string k = std::to_string(first + a);
    s += k + " 0 0\nmat1\n" + k + "\n0\n0\n";
  }
  return s + "0\n";
}

// The tables hold what the project holds: a small project does not pay for
// the largest one the format allows, and a long atom list read across the
// tables' growth keeps every atom in its place.
TEST_F(Limits, TablesAreSizedFromTheProject) {
  struct Case {
    int nmat;
    std::vector<int> atoms;  // atoms of each volume
  };
  const Case cases[] = {{0, {}}, {1, {-1}}, {3, {2, 0, 5}}, {1, {700, 900, 1}}, {2, {3000}}};
  for (const Case& c : cases) {
    std::string text = "1\nP 0\nM " + std::to_string(c.nmat) + "\n";
    for (int m = 1; m <= c.nmat; ++m) text += material(m, 1);
    text += "V 1 1 1 " + std::to_string(c.atoms.size()) + "\n";
    int natoms = 0;
    for (int n : c.atoms) {
      text += volume_with_atoms(n, natoms + 1);
      natoms += std::max(n, 0);
    }
    const ReaderRun r = read_only(text);
    ASSERT_FALSE(r.stop) << r.out.substr(0, 500);
    const taules_entrada& t = input_tables();
    const int nvol = static_cast<int>(c.atoms.size());
    EXPECT_EQ(t.inmaterials.extent(), std::max(c.nmat, 1)) << c.nmat;
    EXPECT_EQ(t.involums.extent(), std::max(nvol, 1)) << nvol;
    EXPECT_LE(t.inatoms.extent(), std::max(2 * natoms, 1024)) << natoms;
    ASSERT_EQ(t.natoms, natoms);
    for (int a = 1; a <= natoms; ++a) {
      ASSERT_EQ(t.inatoms(a).x, double(a)) << a;
      ASSERT_EQ(t.inatoms(a).material, a) << a;
    }
    if (c.nmat > 0) {
      EXPECT_EQ(t.inmaterials(c.nmat).material, c.nmat);
    }
  }
}

TEST_F(Limits, VersionMustBeOne) {
  ReaderRun r = read_only("2\nP 0\nM 0\nV 1 1 1 0\n");
  EXPECT_EQ(r.stop, kExitError);
  EXPECT_TRUE(ends_with(r.out, buffer_line(" KESTRAN ERROR [        1001 ] INCOMPATIBLE VERSION            2")));
}

TEST_F(Limits, AtMost999998AtomsInTheWholeFile) {
  // Split over two volumes: the counter runs across the file.
  const std::string head = "1\nP 0\nM 1\n" + material(1, 0) + "V 1 1 1 2\n";
  ReaderRun r = read_only(head + volume(1, 499999) + volume(1, 499999));
  ASSERT_FALSE(r.stop) << r.out.substr(0, 500);
  EXPECT_EQ(input_tables().natoms, 999998);

  r = read_only(head + volume(1, 499999) + volume(1, 500000));
  EXPECT_EQ(r.stop, kExitError);
  EXPECT_TRUE(ends_with(
      r.out, buffer_line(" KESTRAN ERROR [        1004 ] NUMBER OF ATOMS      1000000  LARGER THAN     1000000")));
}

}  // namespace
}  // namespace kestran
