#include "driver/lectura.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/blocks/design.hpp"
#include "fixtures/diode_gaas.hpp"
#include "fixtures/project_text.hpp"
#include "reader_fixture.hpp"

namespace kestran {
namespace {

using test::input_error;
using test::kEmptyProject;
using test::lines;
using test::ReaderRun;

using Reader = test::ReaderTest;
namespace fs = std::filesystem;

std::string name20(const char (&n)[20]) { return std::string(n, 20); }

// A project as the design program writes it: CR LF, help texts with blanks,
// an empty help text, a choice with conditions and sub-properties, atoms,
// scale factors of 1e-10 and 2e-10. Tabs and blank runs stand where a hand
// edit may put them.
const std::vector<std::string> kWriterProject = {
    "1",
    "P 2",
    "2 General settings",
    "TIME_STEP 3 1e-16 time step in seconds",
    "MODEL 4 2 scattering model (choose one)",
    "ACOUSTIC 1 0",                           // condition: 1 sub-property, not chosen
    "DEF_POT 2 7.5 deformation potential",
    "OPTICAL 2 1",                            // condition: 2 sub-properties, chosen (read as a real)
    "ENERGY 2 0.063 phonon energy (eV)",
    "NESTED 4 3 ",                            // a choice as sub-property: no lines of its own
    "1 ",                                     // empty category name
    "NELEC\t1\t123456789\tnine digits, read whole",
    "M 1",
    " \tSilicon crystal lattice",            // raw name: the first 20 characters, blanks and tab kept
    "7",
    "255 0 0",
    "5.43 0 0",
    "0 5.43 0",
    "0 0 5.43",
    "2",
    "0 0 0 Silicon crystal lattice",
    "0.25 0.25 0.25 Silicon crystal lattice",
    "1",
    "2 Band",
    "GAP 2 1.12 band gap",
    "VALLEYS  1   -3 ",
    "V 1e-10 2e-10 1e-10 2",
    "channel",
    "10 20 30",
    " \tSilicon crystal lattice",
    "7",
    "0 0 0",
    "100 50 25",
    "2",
    "1.5 2.5 3.5",
    " \tSilicon crystal lattice",
    "7",
    "0",
    "2",
    "-1 0 0.5",
    " \tSilicon crystal lattice",
    "7",
    "0",
    "0",
    "1",
    "1 Contact",
    "IS_CONTACT 0 1 whether the volume is a contact",
    "  the \t gate   volume  ",               // compacted, then its first 20 characters
    "1 1 1",
    " \tSilicon crystal lattice",
    "7",
    "-10 0 0",
    "10 50 25",
    "-1",
    "0",
};

TEST_F(Reader, WriterProjectIsReadIntoTheRecords) {
  ReaderRun r = read_only(lines(kWriterProject, "\r\n"));
  ASSERT_FALSE(r.stop) << r.out;
  const taules_entrada& t = input_tables();

  struct Rec {
    int32_t type;
    double value;
  };
  const Rec global[] = {{3, 1e-16}, {4, 2}, {1, 0}, {2, 7.5}, {2, 1}, {2, 0.063}, {4, 3}, {1, 123456789}};
  ASSERT_EQ(t.nparametres, 8);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(t.inparametres(k + 1).type, global[k].type) << k + 1;
    EXPECT_EQ(t.inparametres(k + 1).value, global[k].value) << k + 1;
  }
  // Of a property only the type and the value are filled.
  EXPECT_EQ(t.inparametres(1).name[0], '\0');
  EXPECT_EQ(t.inparametres(1).help[0], '\0');
  EXPECT_EQ(t.inparametres(9).type, 0);

  ASSERT_EQ(t.nmaterials, 1);
  const material_entrada& m = t.inmaterials(1);
  EXPECT_EQ(name20(m.name), " \tSilicon crystal la");
  EXPECT_EQ(m.material, 7);
  EXPECT_EQ(t.npm, 2);
  EXPECT_EQ(m.propietats[0].type, 2);
  EXPECT_EQ(m.propietats[0].value, 1.12);
  EXPECT_EQ(m.propietats[1].type, 1);
  EXPECT_EQ(m.propietats[1].value, -3.0);

  ASSERT_EQ(t.nvolums, 2);
  const volum_entrada& v = t.involums(1);
  EXPECT_EQ(name20(v.name), "channel             ");
  EXPECT_EQ(v.ix1, 1);
  EXPECT_EQ(v.iy1, 1);
  EXPECT_EQ(v.iz1, 1);
  EXPECT_EQ(v.ix2, 10);
  EXPECT_EQ(v.iy2, 20);
  EXPECT_EQ(v.iz2, 30);
  EXPECT_EQ(v.material, 7);
  EXPECT_EQ(v.xmin, 0.0);
  EXPECT_DOUBLE_EQ(v.xmax, 1e-8);
  EXPECT_DOUBLE_EQ(v.ymax, 1e-8);
  EXPECT_DOUBLE_EQ(v.zmax, 2.5e-9);
  EXPECT_EQ(v.propietats[0].type, 0);
  EXPECT_EQ(v.propietats[0].value, 1.0);

  const volum_entrada& g = t.involums(2);
  EXPECT_EQ(name20(g.name), "the gate volume     ");
  EXPECT_DOUBLE_EQ(g.xmin, -1e-9);
  EXPECT_EQ(g.xmax, 0.0);
  EXPECT_DOUBLE_EQ(g.ymax, 1e-8);
  EXPECT_EQ(t.npv, 0);  // the last volume's count goes to the check

  ASSERT_EQ(t.natoms, 2);
  const atom_entrada& a1 = t.inatoms(1);
  EXPECT_DOUBLE_EQ(a1.x, 1.5e-10);
  EXPECT_DOUBLE_EQ(a1.y, 5e-10);
  EXPECT_DOUBLE_EQ(a1.z, 3.5e-10);
  EXPECT_EQ(a1.material, 7);
  EXPECT_EQ(a1.ivol, 0);
  EXPECT_EQ(a1.noffset, 2);
  const atom_entrada& a2 = t.inatoms(2);
  EXPECT_DOUBLE_EQ(a2.x, -1e-10);
  EXPECT_EQ(a2.y, 0.0);
  EXPECT_DOUBLE_EQ(a2.z, 5e-11);
  EXPECT_EQ(a2.noffset, 0);
}

// The diode as the design program writes it, with two atoms in its first
// volume and fewer property records in its last volume and last material:
// the check receives the counts of the last ones read.
std::string diode_with_atoms() {
  test::Design d = test::diode_gaas();
  d.atoms.resize(2);
  d.atoms[0] = {1e-9, 2e-9, 3e-9, 1, 0, 0, 0};
  d.atoms[1] = {4e-9, 5e-9, 6e-9, 1, 2, 0, 0};
  test::ProjectTextOptions o;
  o.last_volume_records = 45;    // WALL_ZHI uses positions up to 45
  o.last_material_records = 24;  // GaAs_wall uses positions up to 24
  return test::project_text(d, o);
}

TEST_F(Reader, SuccessfulReadEndsWithTheResultLineAndTheStart) {
  ReaderRun r = read_project(diode_with_atoms());
  ASSERT_FALSE(r.stop) << r.out;
  const std::string head = " PATH FOR SAVING OUTPUT FILE " + folder_ + "\n   \n READING INPUT FILE " + path_ + "\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  // The result line: one blank, then the result without the buffer's padding.
  const std::string result = " [OK] SIMULATION DESIGN FREE FROM ERRORS";
  const std::string tail = " " + result + "\n" + "  STARTING THE SIMULATION....\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.out.find('\0'), std::string::npos);
  EXPECT_NE(r.out.find(" ** PART 2 ** DONE CORRECTLY\n"), std::string::npos);
  EXPECT_EQ(volum.flag_eco, 1);
  EXPECT_EQ(volum.carpeta_sortida, folder_);
  EXPECT_EQ(volum.nom_fitxer, folder_ + "TAULAMALLES.TXT");  // the node table is the last file the check opens
  // The check received the counts of the last volume and the last material.
  const std::string echo = read("PROVA.TXT");
  EXPECT_EQ(echo.substr(0, echo.find('\n')), " INNV:           9  INNPV:          45");
  EXPECT_NE(echo.find("\n  INNMAT:           3  INNPM:          24\n"), std::string::npos);
  EXPECT_NE(echo.find("\n  INNPARAM:         275\n"), std::string::npos);
  EXPECT_NE(echo.find("\n  INNATOMS:           2\n"), std::string::npos);
}

TEST_F(Reader, FailedCheckPrintsItsResultLineAndStops) {
  std::string res(300, ' ');
  const std::string text = " KESTRAN ERROR [        1001 ] INCOMPATIBLE VERSION            0";
  res.replace(0, text.size(), text);
  res[299] = '\0';
  ::testing::internal::CaptureStdout();
  int status = -1;
  try {
    resultat_comprovacio(res.data());
  } catch (const EngineStop& s) {
    status = s.status;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, kExitError);
  EXPECT_EQ(out, " " + res.substr(0, 299) + "\n");
}

TEST_F(Reader, EchoFileListsWhatWasRead) {
  const std::vector<std::string> project = {
      "1",           "P 1",          "2 general", "A 1 5 help", "B 2 0.5 ", "M 1",  "mat",   "3",     "0 0 0",
      "1 0 0",       "0 1 0",        "0 0 1",     "0",          "1",        "1 cat", "C 0 1 x", "V 0.5 2 1 1",
      "vol",         "1 2 3",        "mat",       "3",          "2 1 0",    "4 1 1", "-1",    "1",     "1 cat",
      "D 2 -1",
  };
  ReaderRun r = read_only(lines(project));
  ASSERT_FALSE(r.stop) << r.out;
  EXPECT_EQ(read("PROVAIN.TXT"),
            " VERSION:           1\n"
            " PARAMETERS\n"
            "           1           1   5.0000000000000000     \n"
            "           2           2  0.50000000000000000     \n"
            " NUMBER OF MATERIALS           1\n"
            " PARAMETERS OF MATERIALmat                 \n"
            "           1           0   1.0000000000000000     \n"
            " NUMBER OF VOLUMS           1\n"
            " VOLUM:           1 :   3.0000000000000000        4.0000000000000000        1.0000000000000000     "
            "   1.0000000000000000        2.0000000000000000        0.0000000000000000     \n"
            " NUMBER OF ATOMS VOLUM           1  IS:          -1\n"
            " PARAMETERS VOLUM           1\n"
            " VOLUM:           1           1\n"
            "           1           2  -1.0000000000000000     \n");
}

TEST_F(Reader, AtomCountsOfZeroOrLessReadNoAtomLines) {
  for (const char* count : {"-1", "0"}) {
    std::vector<std::string> p = {"1", "P 0", "M 0", "V 1 1 1 1", "v", "1 1 1", "m", "1", "0 0 0", "1 1 1", count,
                                  "1", "1 c", "X 1 4"};
    ReaderRun r = read_only(lines(p));
    ASSERT_FALSE(r.stop) << count << r.out;
    EXPECT_EQ(input_tables().natoms, 0);
    EXPECT_EQ(input_tables().npv, 1);
    EXPECT_EQ(input_tables().involums(1).propietats[0].value, 4.0);
  }
}

TEST_F(Reader, LineEndsAndSeparators) {
  // The same project with LF, CR LF, tabs and blank runs reads the same records.
  const std::vector<std::string> plain = {"1", "P 1", "1 c", "X 2 1.5D-3 h", "M 0", "V 1 1 1 0"};
  const std::vector<std::string> spaced = {"  1", "P\t\t1", "\t1  c", "X \t 2\t\t1.5D-3   h", "M 0",
                                           "V 1 1 1 0"};
  for (const std::string& text : {lines(plain), lines(plain, "\r\n"), lines(spaced, "\r\n"),
                                  lines(plain).substr(0, lines(plain).size() - 1)}) {  // no final line end
    ReaderRun r = read_only(text);
    ASSERT_FALSE(r.stop) << r.out;
    EXPECT_EQ(input_tables().nparametres, 1);
    EXPECT_EQ(input_tables().inparametres(1).value, 1.5e-3);
  }
}

// Whole lines of any length come back byte for byte, whatever their end.
TEST(InputLines, RawLinesOfEveryLengthComeBackWhole) {
  std::vector<std::string> lines;
  for (std::size_t n : {0, 1, 255, 256, 257, 511, 512, 513, 1000}) {
    std::string l;
    for (std::size_t i = 0; i < n; ++i) l += static_cast<char>('a' + i % 26);
    lines.push_back(l);
  }
  lines.push_back(std::string("a\0b\tc", 5));  // a NUL byte stays too
  std::string text;
  for (std::size_t k = 0; k < lines.size(); ++k) text += lines[k] + (k % 2 ? "\r\n" : "\n");
  text += "last line without an end";
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  InputFile u(f, "lines.txt");
  for (const std::string& l : lines) EXPECT_EQ(u.raw_line(), l) << l.size();
  EXPECT_EQ(u.raw_line(), "last line without an end");
  EXPECT_EQ(u.line_number(), static_cast<int>(lines.size()) + 1);
  std::fclose(f);
}

TEST_F(Reader, CompactarJoinsBlankRunsAndDropsControlCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  a  b ", "a b    "},
      {"\ta\t\tb", "a b  "},
      {"a \x01 b\r", "a b   "},  // a dropped character does not end a blank run
      {"1\x01" "2", "12 "},
      {"", ""},
      {"   ", "   "},
      {"\x01 \ta", "a   "},  // a leading blank run goes even after a dropped character
      {"a\x01\x02", "a  "},
      {"\xc3\xa9t\x7f", "\xc3\xa9t\x7f"},  // bytes above 32 are kept
  };
  for (auto c : cases) {
    std::string s = c.in;
    compactar(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST_F(Reader, NumberTokens) {
  // Token 3 of a real property line, then of an integer property line.
  struct Case {
    int type;
    const char* token;
    double value;      // when accepted
    const char* what;  // the error, else empty
  } cases[] = {
      {2, "1.5D-3", 1.5e-3, ""},
      {2, "1.5d+3", 1500, ""},
      {2, "-2.5e-09", -2.5e-9, ""},
      {2, "1.E5", 1e5, ""},
      {2, ".5", 0.5, ""},
      {2, "+7", 7, ""},
      {2, "1.23457e+06", 1234570, ""},
      {2, "nan", 0, "\"nan\" IS NOT A NUMBER"},
      {2, "inf", 0, "\"inf\" IS NOT A NUMBER"},
      {3, "-inf", 0, "\"-inf\" IS NOT A NUMBER"},
      {2, "1e400", 0, "\"1e400\" IS OUT OF RANGE"},
      // Below the double range: refused like an overflow, never read as 0.
      {2, "1e-400", 0, "\"1e-400\" IS OUT OF RANGE"},
      {3, "-2.5D-400", 0, "\"-2.5D-400\" IS OUT OF RANGE"},
      {2, "0.000001e-318", 0, "\"0.000001e-318\" IS OUT OF RANGE"},
      {2, "1e-99999999999999999999", 0, "\"1e-99999999999999999999\" IS OUT OF RANGE"},
      // Zero written any way is zero; a subnormal that is not zero keeps its value.
      {2, "0e5", 0, ""},
      {2, "0.0", 0, ""},
      {2, "-0.000e-999", 0, ""},
      {2, "1e-310", 1e-310, ""},
      {2, "4.9e-324", 4.9e-324, ""},
      {2, "0x1p-40", 0, "\"0x1p-40\" IS NOT A NUMBER"},
      {2, "1D-12x", 0, "\"1D-12x\" IS NOT A NUMBER"},
      {2, "1.5E", 0, "\"1.5E\" IS NOT A NUMBER"},
      {2, "1,5", 0, "\"1,5\" IS NOT A NUMBER"},
      {1, "123456789", 123456789, ""},
      {1, "-12345678", -12345678, ""},
      {1, "2147483647", 2147483647, ""},
      {1, "-2147483648", -2147483648.0, ""},
      {1, "2147483648", 0, "\"2147483648\" DOES NOT FIT A 32-BIT INTEGER"},
      {1, "-99999999999999999999", 0, "\"-99999999999999999999\" DOES NOT FIT A 32-BIT INTEGER"},
      {1, "2.0", 0, "\"2.0\" IS NOT AN INTEGER"},
      {0, "1e3", 0, "\"1e3\" IS NOT AN INTEGER"},
      {4, "-", 0, "\"-\" IS NOT AN INTEGER"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> p = kEmptyProject;
    p[1] = "P 1";
    p.insert(p.begin() + 2, {"1 c", "X " + std::to_string(c.type) + " " + c.token + " help"});
    ReaderRun r = read_only(lines(p));
    if (*c.what) {
      EXPECT_EQ(r.stop, kExitError) << c.token;
      EXPECT_EQ(r.out.substr(r.out.find(" KESTRAN")), input_error(path_, 4, c.what)) << c.token;
    } else {
      ASSERT_FALSE(r.stop) << c.token << r.out;
      EXPECT_EQ(input_tables().inparametres(1).value, c.value) << c.token;
    }
  }
}

TEST_F(Reader, MalformedFilesStopWithFileAndLine) {
  struct Case {
    std::vector<std::string> project;
    int line;
    const char* what;
  } cases[] = {
      {{"1", "P 0", "M 0"}, 4, "THE FILE ENDS BEFORE THIS LINE"},                   // no scale line
      {{}, 1, "THE FILE ENDS BEFORE THIS LINE"},                                    // empty file
      {{"1", "P"}, 2, "FIELD 2 IS MISSING"},                                        // header without its count
      {{"1", "", "M 0", "V 1 1 1 0"}, 2, "FIELD 2 IS MISSING"},                     // blank line
      {{"1", "P 0", "M 0", "V 1 1 0"}, 4, "FIELD 5 IS MISSING"},
      {{"1", "P 0", "M 0", "V 1 x 1 0"}, 4, "\"x\" IS NOT A NUMBER"},
      {{"x1"}, 1, "\"x1\" IS NOT AN INTEGER"},
      // The skipped lines of a material must exist too.
      {{"1", "P 0", "M 1", "name", "1", "0 0 0", "1 0 0"}, 8, "THE FILE ENDS BEFORE THIS LINE"},
      // A volume cut short in its atom lines.
      {{"1", "P 0", "M 0", "V 1 1 1 1", "v", "1 1 1", "m", "1", "0 0 0", "1 1 1", "2", "0 0 0", "m", "1", "0", "0",
        "0 0 0"},
       18, "THE FILE ENDS BEFORE THIS LINE"},
  };
  for (const auto& c : cases) {
    ReaderRun r = read_project(lines(c.project));
    EXPECT_EQ(r.stop, kExitError) << c.what;
    const std::size_t at = r.out.find(" KESTRAN");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at), input_error(path_, c.line, c.what));
  }
}

TEST_F(Reader, SixHundredCharacterLineLimit) {
  // A help text may run past the limit; a number may not straddle it.
  const std::string long_help(1000, 'h');
  std::vector<std::string> p = kEmptyProject;
  p[1] = "P 1";
  p.insert(p.begin() + 2, {"1 c", "X 2 2.5 " + long_help});
  ReaderRun r = read_only(lines(p));
  ASSERT_FALSE(r.stop) << r.out;
  EXPECT_EQ(input_tables().inparametres(1).value, 2.5);

  // Characters 598..602 hold "1e-10": cut at 600 it would read 1e-.
  p = kEmptyProject;
  p[3] = "V" + std::string(597, ' ') + "1e-10 1 1 0";
  r = read_only(lines(p));
  EXPECT_EQ(r.stop, kExitError);
  EXPECT_EQ(r.out.substr(r.out.find(" KESTRAN")),
            input_error(path_, 4, "FIELD 2 DOES NOT END WITHIN THE FIRST 600 CHARACTERS OF THE LINE"));

  // Within the limit after compaction but not in the raw line: the cut splits
  // "12345" into "123" — refused, not read as 123.
  p = kEmptyProject;
  p[1] = "P" + std::string(596, ' ') + "12345";
  r = read_only(lines(p));
  EXPECT_EQ(r.stop, kExitError);
  EXPECT_EQ(r.out.substr(r.out.find(" KESTRAN")),
            input_error(path_, 2, "FIELD 2 DOES NOT END WITHIN THE FIRST 600 CHARACTERS OF THE LINE"));

  // A line of 600 characters whose last token ends exactly at the limit has
  // no blank to end it.
  p = kEmptyProject;
  p[1] = "P " + std::string(598, '0');
  r = read_only(lines(p));
  EXPECT_EQ(r.stop, kExitError);
  EXPECT_EQ(r.out.substr(r.out.find(" KESTRAN")),
            input_error(path_, 2, "FIELD 2 DOES NOT END WITHIN THE FIRST 600 CHARACTERS OF THE LINE"));
}

}  // namespace
}  // namespace kestran
