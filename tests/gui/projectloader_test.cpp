/*
 * Checks that ProjectModel::loadFile reads the project text layout (a version line, the P general
 * section, the M materials, and the V scale line with its volumes), and that it refuses a
 * malformed file with one warning box naming the file and the line. The fixture's load first gives
 * the model and the material manager a recognisable prior state and clears the prompter's
 * warnings. Each test can then see which parts a refused load replaced and which it left alone.
 * rewritten sends the loaded model back through writeProject, so a test can demand the input bytes
 * again. Test files are built line by line with crlf from kHead, volume and atom.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTextStream>
#include <cmath>

#include "gui_fixture.hpp"
#include "datafolder.hpp"
#include "material.hpp"
#include "materialduplication.hpp"
#include "propertyblock.hpp"
#include "projectmodel.hpp"
#include "sample_project.hpp"

namespace {

// Version, an empty general section and one material "mat".
const QByteArray kHead = crlf({"1", "P 0", "M 1", "mat", "1", "1 2 3", "1 0 0", "0 1 0", "0 0 1", "0", "0"});

// Builds one volume entry: name, cell counts "1 1 1", material name, a "1" line, origin "0 0 0"
// and size "1 1 1", then the atom block and a closing "0". The default atom block "-1" loads as a
// volume that carries no atom data, as AtomCountsAndOffsets shows. The closing "0" sits where
// RealsAreSavedAsTheyWereTyped puts a volume's one-category property block.
QByteArray volume(const QByteArray& name, const QByteArray& atoms = crlf({"-1"}), const QByteArray& material = "mat") {
  return crlf({name.constData(), "1 1 1", material.constData(), "1", "0 0 0", "1 1 1"}) + atoms + crlf({"0"});
}

// Builds one atom entry: position "0 0 0", material name, "1", "0", then the n-offset. A non-zero
// n-offset loads as an offset atom, and zero loads as a plain one.
QByteArray atom(const char* material, const char* noffset) {
  return crlf({"0 0 0", material, "1", "0", noffset});
}

// The box of a file the loader refuses: it names the file and the line.
QString unexpected(int line, const QString& reason) {
  // The file name is fixed as project.txt because that is what load writes. The reason goes in
  // verbatim, so a test's reason must match the loader's wording to the character.
  return QStringLiteral("Unexpected file format\nproject.txt, line %1: %2.").arg(QString::number(line), reason);
}

// The GuiTest prompter collects each warning box as a title and text pair and tracks the cursor
// depth that these tests inspect.
class ProjectLoaderTest : public GuiTest {
 protected:
  // Loads the bytes into `project` after giving it a recognisable prior state.
  bool load(const QByteArray& bytes) {
    // The prior state (file name, version 99, one category "before", an extra material "old")
    // shows what a refused load overwrote: version is replaced even on refusal, but curFile
    // changes only on success.
    writeFile("project.txt", bytes);
    project.curFile = "before.txt";
    project.version = 99;
    project.categories = {Category("before")};
    MaterialsManager::getInstance()->addMaterial(
        new Material("old", 9, QColor(), Coord(), Coord(), Coord(), {}));
    // Tests load several files in a loop on the same prompter, so clearing here makes each call's
    // warnings stand alone.
    prompter.warnings.clear();
    return project.loadFile("project.txt");
  }
  // The "old" material survives only when the load did not replace the manager's materials with
  // the file's own.
  bool keptOldMaterials() const { return MaterialsManager::getInstance()->getMaterial("old") != nullptr; }
  // True only while the categories are still the single "before" entry seeded by load.
  bool keptOldCategories() const {
    return project.categories.size() == 1 && project.categories[0].getName() == "before";
  }
  QByteArray rewritten() const {
    QByteArray bytes;
    // QTextStream buffers its output, so the flush before returning is what puts the text into
    // bytes.
    QTextStream out(&bytes);
    project.writeProject(out);
    out.flush();
    return bytes;
  }

  // Shares the fixture's prompter, so boxes raised by the model land in prompter.warnings.
  ProjectModel project{&prompter};
};

TEST_F(ProjectLoaderTest, WriterLoaderWriterIsIdentical) {
  {
    ProjectModel source(&prompter);
    buildSampleProject(source);
    ASSERT_TRUE(source.saveFile("sample.txt"));
  }
  // Materials live in the singleton manager; clearing them makes every material the loaded model
  // refers to come from the file.
  MaterialsManager::getInstance()->clearMaterials();
  ASSERT_TRUE(project.loadFile("sample.txt"));
  EXPECT_TRUE(prompter.warnings.isEmpty());
  EXPECT_EQ(prompter.cursorDepth, 0);
  EXPECT_EQ(project.curFile, "sample.txt");
  // Writer, loader, writer: the second write must equal kSampleProject, the same text the first
  // write produced.
  EXPECT_EQ(rewritten().toStdString(), kSampleProject.toStdString());

  // The model holds what the file says.
  ASSERT_EQ(project.volums.size(), 2);
  const Volum& source = project.volums[0];
  EXPECT_EQ(source.getMaterial(), MaterialsManager::getInstance()->getMaterial("GaAs"));
  EXPECT_TRUE(source.isWriteAtomsInfo());
  EXPECT_TRUE(source.areAtomsCalculated());
  EXPECT_EQ(source.getAtoms()[1].getMaterialName(), "Si");
  EXPECT_EQ(source.getxSize(), 2.9);
  EXPECT_FALSE(project.volums[1].isWriteAtomsInfo());
  EXPECT_FALSE(project.volums[1].areAtomsCalculated());
  EXPECT_EQ(project.yScaleMesure, 2.5);
  EXPECT_EQ(project.yScaleUnit, -9);
  const Material* gaas = MaterialsManager::getInstance()->getMaterial("GaAs");
  EXPECT_EQ(gaas->getOffsets()[1].getMaterialName(), "");
  EXPECT_EQ(gaas->getColor(), QColor(128, 0, 255));
  // A real nested in a condition's sub-property keeps all nine digits through the round trip.
  EXPECT_EQ(project.categories[0].getProperties()[4].getConditions()[1].getProperties()[0].getDoubleValue(), 0.123456789);

  // Bare line feeds read the same.
  QByteArray lf = kSampleProject;
  // Replacing every CRLF with LF checks that bare line feeds are read as line ends; the rewrite
  // still comes out in CRLF.
  lf.replace("\r\n", "\n");
  ASSERT_TRUE(load(lf));
  EXPECT_EQ(rewritten().toStdString(), kSampleProject.toStdString());
}

// The scale line after "V" holds reals and ends with the volume count. Each real is split into a
// mantissa (the ScaleMesure fields) and an exponent (the ScaleUnit fields). Only a line of exactly
// four pieces gives each axis its own scale; in the other cases here the first real goes to all
// three axes. The split follows the written digits: "25" gives 25 and 0, "2.5e-10" gives 2.5 and
// -10, and "0.99999" gives 9.9999 and -1. Zero and negatives are kept whole with exponent 0, and D
// or d works as the exponent letter.
TEST_F(ProjectLoaderTest, ScaleLines) {
  const struct {
    const char* line;
    int volumes;  // entries present in the file
    bool loaded;
    double mesure[3];
    int unit[3];
    // The number of volumes the model must hold after the load.
    int expectedVolumes;
  } cases[] = {
      {"1e-10 2e-10 5e-09 3", 3, true, {1, 2, 5}, {-10, -10, -9}, 3},
      {"1e-10 3", 3, true, {1, 1, 1}, {-10, -10, -10}, 3},
      {"1e-10 1e-10 3", 3, true, {1, 1, 1}, {-10, -10, -10}, 3},
      {"1e-10  2e-10 5e-09 3", 3, true, {1, 1, 1}, {-10, -10, -10}, 3},  // five pieces, one empty
      {"25 1e-11 2.5e-10 0", 0, true, {25, 1, 2.5}, {0, -11, -10}, 0},  // from the digits, not x10 steps
      {"0.99999 3e-07 1.0000001e-10 0", 0, true, {9.9999, 3, 1.0000001}, {-1, -7, -10}, 0},
      {"0 -1e-10 1e-10 0", 0, true, {0, -1e-10, 1}, {0, 0, -10}, 0},  // not positive: kept, exponent 0
      {"1D-10 2d-10 5E-09 2", 2, true, {1, 2, 5}, {-10, -10, -9}, 2},  // the engine's exponent letters
  };
  for (const auto& c : cases) {
    QByteArray file = kHead + "V " + c.line + "\r\n";
    for (int i = 0; i < c.volumes; ++i) file += volume("v" + QByteArray::number(i));
    EXPECT_EQ(load(file), c.loaded) << c.line;
    EXPECT_TRUE(prompter.warnings.isEmpty()) << c.line;
    EXPECT_EQ(project.volums.size(), c.expectedVolumes) << c.line;
    EXPECT_EQ(project.curFile, "project.txt") << c.line;
    const double mesure[3] = {project.xScaleMesure, project.yScaleMesure, project.zScaleMesure};
    const int unit[3] = {project.xScaleUnit, project.yScaleUnit, project.zScaleUnit};
    for (int axis = 0; axis < 3; ++axis) {
      // NaN never compares equal, so an expected NaN is checked with isnan instead of EXPECT_EQ.
      if (std::isnan(c.mesure[axis])) {
        EXPECT_TRUE(std::isnan(mesure[axis])) << c.line;
      } else {
        EXPECT_EQ(mesure[axis], c.mesure[axis]) << c.line << " axis " << axis;
      }
      EXPECT_EQ(unit[axis], c.unit[axis]) << c.line << " axis " << axis;
    }
  }
}

// Every piece of the scale line that is used must be wholly a number; a line
// that does not read shows the box with its line, and no volume is read.
TEST_F(ProjectLoaderTest, ScaleLinesThatDoNotReadShowTheBox) {
  const struct {
    const char* line;
    const char* reason;
  } cases[] = {
      {"3", "the scale line holds no volume count"},
      {"x 1e-10 1e-10 1", "\"x\" is not a number"},
      {"inf 1", "\"inf\" is not a number"},
      {"0 -1e-10 nan 1", "\"nan\" is not a number"},
      {"1e-10  2e-10 1", "\"\" is not a number"},  // four pieces, one empty
      {"1e-400 1", "\"1e-400\" is out of range"},
      {"0x1p-40 1", "\"0x1p-40\" is not a number"},
      {"1e-10 three", "\"three\" is not an integer"},
      {"1e-10 1.5", "\"1.5\" is not an integer"},
  };
  for (const auto& c : cases) {
    // Set before each load so the check below can show that a refused scale line leaves the x
    // scale as it was.
    project.xScaleMesure = 3.0;
    EXPECT_FALSE(load(kHead + "V " + c.line + "\r\n" + volume("v"))) << c.line;
    EXPECT_EQ(prompter.warningTexts(), QStringList{unexpected(12, c.reason)}) << c.line;
    EXPECT_EQ(prompter.warnings.value(0).first, "Application");
    EXPECT_EQ(prompter.cursorDepth, 0);
    EXPECT_TRUE(project.volums.isEmpty());
    EXPECT_EQ(project.curFile, "before.txt");
    EXPECT_EQ(project.xScaleMesure, 3.0);
    // The version was already taken from the file's first line before the scale line failed, while
    // curFile keeps the name set by load.
    EXPECT_EQ(project.version, 1);
    // A count of 1 is the file's "mat" alone, so the M section had already replaced the seeded
    // "old" material.
    EXPECT_EQ(MaterialsManager::getInstance()->getMaterials()->size(), 1);  // the file's materials
  }
}

// An atom count of -1 means the volume carries no atom data. Both 0 and another negative count
// such as -5 load as a carried, calculated list with no atoms. In the last volume, n-offsets 0, 2
// and 3 give one plain atom and two offset atoms.
TEST_F(ProjectLoaderTest, AtomCountsAndOffsets) {
  const QByteArray file = kHead + crlf({"V 1e-10 4"}) + volume("none", crlf({"-1"})) + volume("empty", crlf({"0"})) +
                          volume("negative", crlf({"-5"})) +
                          volume("three", crlf({"3"}) + atom("mat", "0") + atom("mat", "2") + atom("mat", "3"));
  ASSERT_TRUE(load(file));
  ASSERT_EQ(project.volums.size(), 4);
  EXPECT_FALSE(project.volums[0].isWriteAtomsInfo());
  EXPECT_FALSE(project.volums[0].areAtomsCalculated());
  for (int i : {1, 2}) {
    EXPECT_TRUE(project.volums[i].isWriteAtomsInfo()) << i;
    EXPECT_TRUE(project.volums[i].areAtomsCalculated()) << i;
    EXPECT_EQ(project.volums[i].getNumberOfAtoms(), 0) << i;
  }
  const QList<Atom>& atoms = project.volums[3].getAtoms();
  ASSERT_EQ(atoms.size(), 3);
  const bool flags[] = {false, true, true};
  const int numbers[] = {0, 2, 3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(atoms[i].isOffset(), flags[i]) << i;
    EXPECT_EQ(atoms[i].getNOffset(), numbers[i]) << i;
    EXPECT_FALSE(atoms[i].isSelected()) << i;
  }
}

TEST_F(ProjectLoaderTest, EmptyFileGivesThreeBoxes) {
  EXPECT_FALSE(load(""));
  EXPECT_EQ(prompter.warningTexts(), QStringList(3, unexpected(1, "the file ends where more data is due")));
  EXPECT_EQ(prompter.warnings[0].first, "Application");
  EXPECT_EQ(project.version, 0);
  EXPECT_TRUE(project.volums.isEmpty());
  EXPECT_TRUE(keptOldCategories());
  EXPECT_TRUE(keptOldMaterials());
  EXPECT_EQ(project.curFile, "before.txt");
  EXPECT_EQ(prompter.cursorDepth, 0);
}

TEST_F(ProjectLoaderTest, WrongLettersAreUsedUpAndReadingGoesOn) {
  // No general section: "M" fails the "P" check and is used up, its count
  // "0" then fails the "M" check, and "V" is found.
  EXPECT_TRUE(load(crlf({"1", "M 0", "V 1e-10 0"})));
  EXPECT_EQ(prompter.warningTexts(), (QStringList{unexpected(2, "\"M\" stands where the section letter P is due"),
                                                  unexpected(2, "\"0\" stands where the section letter M is due")}));
  EXPECT_TRUE(keptOldCategories());
  EXPECT_TRUE(keptOldMaterials());
  EXPECT_EQ(project.curFile, "project.txt");
}

TEST_F(ProjectLoaderTest, LettersAfterSectionsEndingInNumbers) {
  // General section whose last choice ends with an option without
  // sub-properties; a material with no category; octal-looking numbers are decimal.
  const QByteArray file = crlf({"1", "P 1", "1 Cat", "c 4 1 ", "only 0 1", "M 1", "mat", "010", "1 2 3", "1 0 0",
                                "0 1 0", "0 0 1", "0", "0", "V 1e-10 1", "v", "010 1 1", "mat", "1", "0 0 0", "1 1 1",
                                "-1", "0"});
  ASSERT_TRUE(load(file));
  EXPECT_TRUE(prompter.warnings.isEmpty());
  // Leading zeros do not make octal: the material index "010" and the cell count "010" both read
  // as ten.
  EXPECT_EQ(MaterialsManager::getInstance()->getMaterial("mat")->getIndexName(), 10);
  EXPECT_EQ(project.volums[0].getxMalles(), 10);
  ASSERT_EQ(project.categories[0].getProperties().size(), 1);
  EXPECT_TRUE(project.categories[0].getProperties()[0].getConditions()[0].isActivated());
}

TEST_F(ProjectLoaderTest, UnknownPropertyTypeDesynchronises) {
  // Type 5 consumes its name and type only; the rest of its line is read as the next property.
  ASSERT_TRUE(load(crlf({"1", "P 1", "2 Cat", "odd 5 w 1 3 tail", "M 0", "V 1e-10 0"})));
  ASSERT_EQ(project.categories[0].getProperties().size(), 1);
  const Property& p = project.categories[0].getProperties()[0];
  EXPECT_EQ(p.getName(), "w");
  EXPECT_EQ(p.getIntValue(), 3);
  EXPECT_EQ(p.getHelp(), "tail");
  // Once a word stands where a number is due, the file is refused.
  EXPECT_FALSE(load(crlf({"1", "P 1", "2 Cat", "odd 5 7 words", "x 1 2 ", "M 0", "V 1e-10 0"})));
  EXPECT_EQ(prompter.warningTexts(), QStringList{unexpected(4, "\"words\" is not an integer")});
  EXPECT_TRUE(keptOldCategories());
}

// Each case must fail with exactly one box, no volumes and curFile unchanged. newMaterials is true
// for failures at or after the V line, where the M section had already replaced the manager's
// materials, and false for failures inside P or M.
TEST_F(ProjectLoaderTest, RefusedFiles) {
  const QString end = "the file ends where more data is due";
  const struct {
    const char* what;
    QByteArray file;
    QString message;
    bool newMaterials;  // the file's materials were taken before the failure
  } cases[] = {
      {"volume material unknown", kHead + crlf({"V 1e-10 1"}) + volume("v", crlf({"-1"}), "nothing"),
       "Unknown material nothing in volume v.", true},
      {"atom material unknown", kHead + crlf({"V 1e-10 1"}) + volume("v", crlf({"1"}) + atom("ghost", "0")),
       "Unknown material ghost in volume v.", true},
      {"file ends inside a volume", kHead + crlf({"V 1e-10 1", "v", "1 1 1", "mat", "1", "0 0"}), unexpected(18, end),
       true},
      {"volume count beyond the data", kHead + crlf({"V 1e-10 2000000000"}),
       unexpected(12, "the count 2000000000 is larger than the data that follows"), true},
      {"negative volume count", kHead + crlf({"V 1e-10 -2"}), unexpected(12, "the count -2 is negative"), true},
      {"atom count beyond the data", kHead + crlf({"V 1e-10 1"}) + volume("v", crlf({"2000000000"})),
       unexpected(19, "the count 2000000000 is larger than the data that follows"), true},
      {"word for a cell count", kHead + crlf({"V 1e-10 1", "v", "1 x 1"}), unexpected(14, "\"x\" is not an integer"),
       true},
      {"real for a cell count", kHead + crlf({"V 1e-10 1", "v", "1 1.5 1"}) + volume("w"),
       unexpected(14, "\"1.5\" is not an integer"), true},
      {"hexadecimal origin", kHead + crlf({"V 1e-10 1", "v", "1 1 1", "mat", "1", "0 0x1p-40 0", "1 1 1", "-1", "0"}),
       unexpected(17, "\"0x1p-40\" is not a number"), true},
      {"size beyond the double range", kHead + crlf({"V 1e-10 1", "v", "1 1 1", "mat", "1", "0 0 0", "1 1e-400 1", "-1", "0"}),
       unexpected(18, "\"1e-400\" is out of range"), true},
      {"category count beyond the data", crlf({"1", "P 2000000000", "M 0", "V 1e-10 0"}),
       unexpected(2, "the count 2000000000 is larger than the data that follows"), false},
      {"negative category count", crlf({"1", "P -1", "M 0", "V 1e-10 0"}), unexpected(2, "the count -1 is negative"),
       false},
      {"negative property count", crlf({"1", "P 1", "-3 Cat", "M 0", "V 1e-10 0"}),
       unexpected(3, "the count -3 is negative"), false},
      {"real property count", crlf({"1", "P 1", "1.5 Cat", "x 1 1 h", "M 0", "V 1e-10 0"}),
       unexpected(3, "\"1.5\" is not an integer"), false},
      {"condition count beyond the data", crlf({"1", "P 1", "1 Cat", "c 4 999999 x", "M 0", "V 1e-10 0"}),
       unexpected(4, "the count 999999 is larger than the data that follows"), false},
      {"integer property written as a real", crlf({"1", "P 1", "1 Cat", "n 1 2.0 help", "M 0", "V 1e-10 0"}),
       unexpected(4, "\"2.0\" is not an integer"), false},
      {"real property with a trailing word", crlf({"1", "P 1", "1 Cat", "t 2 1D-12x help", "M 0", "V 1e-10 0"}),
       unexpected(4, "\"1D-12x\" is not a number"), false},
      {"real below the double range", crlf({"1", "P 1", "1 Cat", "t 3 1e-400 help", "M 0", "V 1e-10 0"}),
       unexpected(4, "\"1e-400\" is out of range"), false},
      {"material count beyond the data", crlf({"1", "P 0", "M 99999999", "V 1e-10 0"}),
       unexpected(3, "the count 99999999 is larger than the data that follows"), false},
      {"material name with a blank", crlf({"1", "P 0", "M 1", "two words", "1", "1 2 3"}),
       unexpected(4, "\"words\" is not an integer"), false},
      {"material cut short", kHead.left(kHead.size() - 4), unexpected(10, end), false},
  };
  for (const auto& c : cases) {
    // After clearing, the only material before reading is the "old" one that load adds, so
    // keptOldMaterials shows whether the file's materials were taken.
    MaterialsManager::getInstance()->clearMaterials();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(load(c.file)) << c.what;
    // A count such as 2000000000 must be refused within two seconds, by comparison with the data
    // that follows, as its box says.
    EXPECT_LT(timer.elapsed(), 2000) << c.what;
    EXPECT_EQ(prompter.warningTexts(), QStringList{c.message}) << c.what;
    EXPECT_EQ(prompter.warnings.value(0).first, "Application") << c.what;
    EXPECT_TRUE(project.volums.isEmpty()) << c.what;
    EXPECT_EQ(project.curFile, "before.txt") << c.what;
    EXPECT_EQ(keptOldMaterials(), !c.newMaterials) << c.what;
    EXPECT_EQ(prompter.cursorDepth, 0) << c.what;
    for (const Volum& v : project.volums) EXPECT_NE(v.getMaterial(), nullptr);
  }
}

// A real is saved in the fewest digits that read back to the same double:
// whatever a hand-edited file holds in that form comes back byte for byte,
// in every place a real stands (six digits once cut 2.0000005e-12 to 2e-12,
// and single-precision sizes and catalogue lattices added digits nobody typed).
TEST_F(ProjectLoaderTest, RealsAreSavedAsTheyWereTyped) {
  // One template puts a real wherever one can stand. The letters mark the places: G is the general
  // section, S a sub-property, L a material lattice row and O an offset. M is a material property,
  // F the x scale, X a volume origin and D its size. A is an atom position and V a volume
  // property.
  const QByteArray file = crlf({"1", "P 1", "2 Run", "final_time 3 @G@ Time", "choice 4 1 Pick", "only 1 1",
                                "fermi 2 @S@ Sub", "M 1", "mat", "1", "1 2 3", "@L@ 0 0", "0 1 0", "0 0 1", "1",
                                "@O@ 0 0 mat", "1", "1 Bulk", "doping 2 @M@ Doping", "V @F@ 1e-10 1e-10 1", "v",
                                "1 1 1", "mat", "1", "@X@ 0 0", "@D@ 1 1", "1", "@A@ 0 0", "mat", "1", "0", "0",
                                "1", "1 Contact", "fermi 2 @V@ Fermi level"});
  const struct {
    const char* where;
    const char* text;
  } cases[] = {
      {"G", "2.0000005e-12"}, {"G", "1.23456789e+09"}, {"S", "0.04183125"}, {"S", "0.30000000000000004"},
      {"M", "160217.6634"}, {"M", "1.7976931348623157e+308"}, {"M", "5e-324"}, {"L", "5.4310001"},
      {"L", "0.1"}, {"O", "0.123456789"}, {"F", "2.0000001e-10"}, {"X", "0.1"}, {"X", "-1234567.25"},
      {"D", "0.3"}, {"D", "1.23456789"}, {"D", "123.4567"}, {"A", "1e-07"}, {"A", "0.3333333333333333"}, {"F", "1e-11"}, {"F", "3.3e-09"}, {"F", "7"},
      {"V", "-0.0418312"}, {"V", "1234567"},
  };
  const QByteArray placeholders[] = {"@G@", "@S@", "@L@", "@O@", "@M@", "@F@", "@X@", "@D@", "@A@", "@V@"};
  for (const auto& c : cases) {
    QByteArray text = file;
    // The letter between the @ signs picks the place under test, and every other placeholder
    // becomes "2", so each text is tried in one place at a time.
    for (const QByteArray& p : placeholders) text.replace(p, p.mid(1, 1) == c.where ? QByteArray(c.text) : "2");
    ASSERT_TRUE(load(text)) << c.where << " " << c.text << " " << prompter.warningTexts().join("|").toStdString();
    // The rewrite must equal the substituted text byte for byte, so "0.1" stays "0.1" and
    // "2.0000005e-12" keeps all its digits.
    EXPECT_EQ(rewritten().toStdString(), text.toStdString()) << c.where << " " << c.text;
  }
}

// What ships opens and saves unchanged: every example, and the catalogues a
// new project is made of.
TEST_F(ProjectLoaderTest, ShippedFilesSaveUnchanged) {
  const QString source = QStringLiteral(KESTRAN_TEST_DIR "/..");
  const QStringList examples = QDir(source + "/examples").entryList({"*.txt"}, QDir::Files, QDir::Name);
  // At least five examples must exist, so the loop cannot pass vacuously on an empty folder.
  ASSERT_GE(examples.size(), 5);
  for (const QString& name : examples) {
    const QByteArray bytes = readFile(source + "/examples/" + name);
    // Each example starts from an empty material manager, so materials from the previous example
    // cannot show up in the rewrite.
    MaterialsManager::getInstance()->clearMaterials();
    ASSERT_TRUE(project.loadFile(source + "/examples/" + name)) << name.toStdString();
    EXPECT_EQ(rewritten().toStdString(), bytes.toStdString()) << name.toStdString();
  }

  // The catalogues are LF files in the project file's layout; they are read
  // from a copy in the working folder.
  const QDir data(source + "/data");
  // Copies every .txt catalogue, and every file in the materials folder, into data/ under the
  // working folder. For a plain file the list holds one empty name, which stands for the file
  // itself.
  for (const QString& file : data.entryList({"*.txt"}, QDir::Files) + QStringList{"materials"}) {
    const QStringList names = file == "materials" ? QDir(data.filePath(file)).entryList(QDir::Files) : QStringList{""};
    for (const QString& name : names) {
      const QString relative = name.isEmpty() ? file : file + "/" + name;
      writeFile("data/" + relative, readFile(data.filePath(relative)));
    }
  }
  // CRLF becomes LF first and then every LF becomes CRLF. This yields CRLF throughout without
  // doubling carriage returns, matching the writer's output.
  auto asWritten = [](QByteArray bytes) { return bytes.replace("\r\n", "\n").replace("\n", "\r\n").toStdString(); };
  ProjectModel fresh(&prompter);
  // These three calls build a new project's defaults from the copied catalogues.
  fresh.loadDefaultVolumProperties();
  fresh.loadPropertiesWithCategories();
  fresh.loadMaterials();
  ASSERT_TRUE(prompter.parentless.isEmpty());
  auto block = [](const QList<Category>& categories) {
    QByteArray bytes;
    QTextStream out(&bytes);
    writePropertyBlock(out, categories);
    out.flush();
    return bytes.toStdString();
  };
  const QByteArray properties = readFile(dataPath("properties.txt"));
  // properties.txt must equal the version line followed by the written category block.
  EXPECT_EQ(QByteArray::number(fresh.version) + "\r\n" + QByteArray::fromStdString(block(fresh.categories)),
            QByteArray::fromStdString(asWritten(properties)));
  EXPECT_EQ(block(fresh.default_volum_props), asWritten(readFile(dataPath("volum_properties.txt"))));
  const QList<Material*>& materials = *MaterialsManager::getInstance()->getMaterials();
  // A case-insensitive sort by name pairs file i with material i, which relies on the manager
  // listing materials in that same order.
  const QStringList files = QDir(dataPath("materials")).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  ASSERT_EQ(materials.size(), files.size());
  // writeMaterialFile writes into materials/ under the working folder with the lower-cased
  // material name, where the read below looks.
  ASSERT_TRUE(QDir().mkpath("materials"));
  for (qsizetype i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(writeMaterialFile(*materials[i])) << files[i].toStdString();
    EXPECT_EQ(readFile("materials/" + materials[i]->getName().toLower() + ".txt").toStdString(),
              asWritten(readFile(dataPath("materials/" + files[i]))))
        << files[i].toStdString();
  }
}

// A switch is 0 or 1. The model holds true or false, so any other value would
// come back as 1 or 0 on Save: the file is refused, naming the setting and
// its line, wherever the switch stands. An enumeration is an integer and is
// kept as written; the design check refuses a value outside its list.
TEST_F(ProjectLoaderTest, SwitchesOtherThanZeroOrOneAreRefused) {
  // Type 0 entries are switches, found in the general section (G), a sub-property (S), a material
  // category (M) and the volume properties (V). C is the activated flag of condition "one", and
  // circuit_model (E) is a type-1 enumeration.
  const QByteArray file = crlf({"1", "P 1", "2 Run", "verbose 0 @G@ Verbose", "choice 4 2 Pick", "one 1 @C@",
                                "zero_field 0 @S@ Sub", "two 0 0", "M 1", "mat", "1", "1 2 3", "1 0 0", "0 1 0",
                                "0 0 1", "0", "1", "1 Bands", "pv7_band 0 @M@ Band", "V 1e-10 1e-10 1e-10 1", "v",
                                "1 1 1", "mat", "1", "0 0 0", "1 1 1", "-1", "1", "2 Contact",
                                "no_bias 0 @V@ No bias", "circuit_model 1 @E@ Model"});
  const struct {
    const char* where;
    const char* text;
    int line;         // 0: loads
    const char* name;
  } cases[] = {
      {"G", "-1", 4, "verbose"},  {"G", "2", 4, "verbose"},       {"G", "2147483647", 4, "verbose"},
      {"C", "2", 6, "one"},       {"C", "-1", 6, "one"},          {"S", "-1", 7, "zero_field"},
      {"M", "-1", 19, "pv7_band"}, {"M", "10", 19, "pv7_band"},   {"V", "-1", 30, "no_bias"},
      {"G", "0", 0, ""},          {"G", "1", 0, ""},              {"M", "0", 0, ""},
      {"V", "1", 0, ""},          {"E", "5", 0, ""},              {"E", "-1", 0, ""},
      {"E", "0", 0, ""},          {"E", "50", 0, ""},
  };
  const QByteArray placeholders[] = {"@G@", "@C@", "@S@", "@M@", "@V@", "@E@"};
  for (const auto& c : cases) {
    QByteArray text = file;
    for (const QByteArray& p : placeholders) {
      // Placeholders not under test get 1, a valid switch value, except the enumeration, which
      // gets 2.
      text.replace(p, p.mid(1, 1) == c.where ? QByteArray(c.text) : p == "@E@" ? "2" : "1");
    }
    const bool loaded = load(text);
    // A file loads exactly when the case expects no refusal, so the enumeration values 5, -1, 0
    // and 50 all load.
    EXPECT_EQ(loaded, c.line == 0) << c.where << " " << c.text;
    if (c.line != 0) {
      EXPECT_EQ(prompter.warningTexts(),
                QStringList{unexpected(c.line, QStringLiteral("%1 is not a switch value (0 or 1) of %2")
                                                   .arg(QString::fromLatin1(c.text), QString::fromLatin1(c.name)))})
          << c.where << " " << c.text;
      EXPECT_TRUE(project.volums.isEmpty());
      EXPECT_EQ(project.curFile, "before.txt");
    } else {
      EXPECT_TRUE(prompter.warnings.isEmpty()) << c.where << " " << c.text;
      // A successful load must save back unchanged, so the enumeration keeps the value as written.
      EXPECT_EQ(rewritten().toStdString(), text.toStdString()) << c.where << " " << c.text;
    }
  }
}

// A file name with "%1" in it is named as it is.
TEST_F(ProjectLoaderTest, BoxNamesTheFileAsGiven) {
  writeFile("odd %1 %3.txt", crlf({"1", "P x"}));
  EXPECT_FALSE(project.loadFile("odd %1 %3.txt"));
  EXPECT_EQ(prompter.warningTexts(),
            QStringList{"Unexpected file format\nodd %1 %3.txt, line 2: \"x\" is not an integer."});
}

// A missing file raises one "Cannot read file" box with the reason after the colon, and the model
// keeps its earlier file name.
TEST_F(ProjectLoaderTest, UnreadableFile) {
  project.curFile = "before.txt";
  EXPECT_FALSE(project.loadFile("absent.txt"));
  ASSERT_EQ(prompter.warnings.size(), 1);
  EXPECT_EQ(prompter.warnings[0].first, "Application");
  EXPECT_TRUE(prompter.warnings[0].second.startsWith("Cannot read file absent.txt:\n"));
  EXPECT_EQ(project.curFile, "before.txt");
  EXPECT_EQ(prompter.cursorDepth, 0);
}

}  // namespace
