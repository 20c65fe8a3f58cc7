/*
 * Tests how ProjectModel reads the catalogue files under data/ relative to the working directory:
 * the material files in data/materials, data/properties.txt and data/volum_properties.txt. Files
 * are written by the fixture's writeFile, and the shared MaterialsManager holds the loaded
 * materials. The fixture's prompter records warnings, parentless messages and exit codes instead
 * of showing them or ending the process. The tests check which files are read and in what order,
 * how tokens map to fields, and what a replacing or appending read does. They also check the
 * messages for missing, damaged or oversized files.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include "gui_fixture.hpp"
#include "material.hpp"
#include "projectmodel.hpp"

namespace {

// Collects the debug output while it lives.
class DebugLines {
 public:
  // The handler is a captureless lambda, a plain function pointer with no state, so lines go to a
  // function-static list. That list is cleared on construction, and the previous handler comes
  // back on destruction. Only debug messages are kept.
  DebugLines() {
    lines().clear();
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtDebugMsg) lines().append(text);
    });
  }
  ~DebugLines() { qInstallMessageHandler(previous); }
  static QStringList& lines() {
    static QStringList all;
    return all;
  }

 private:
  QtMessageHandler previous;
};

class CatalogueTest : public GuiTest {
 protected:
  QStringList materialNames() const {
    QStringList names;
    for (const Material* m : *MaterialsManager::getInstance()->getMaterials()) names.append(m->getName());
    return names;
  }
  // Built with the fixture's recording prompter, so every warning and exit request lands in its
  // lists.
  ProjectModel project{&prompter};
};

TEST_F(CatalogueTest, MaterialFilesInNameOrderIgnoringCase) {
  // The whole material on one line still loads, so the reader splits on whitespace, not on lines.
  writeFile("data/materials/b.txt", "M beta 2 0 255 0 1 0 0 0 1 0 0 0 1 0 0");  // tokens on one line
  // Layout: M, name, index, RGB; three lattice vectors; offset count, then offsets, each of three
  // numbers with an optional name; category count, then "count name" lines, each followed by "name
  // type value help" properties.
  writeFile("data/materials/A.txt",
            "M alpha 1 255 0 0\n0.1 0 0\n0 0.1 0\n0 0 0.1\n2\n0 0 0 alpha\n0.5 0.5 0.5\n"
            "1\n2 Physics\neps 2 12.9 Relative permittivity\non 0 5 Boolean five\n"
            "anything after the block is ignored\n");
  writeFile("data/materials/C.txt", "M gamma 3 1 2 3\n1 0 0\n0 1 0\n0 0 1\n1\n0 0 0 atom material\n0\n");
  // A file not starting with M, an empty file and a file in a subfolder add nothing and raise no
  // warning.
  writeFile("data/materials/note.txt", "Not a material\n");
  writeFile("data/materials/sub/D.txt", "M delta 4 1 2 3 1 0 0 0 1 0 0 0 1 0 0\n");
  writeFile("data/materials/empty.txt", "");
  // The link points at A.txt, yet alpha appears only once in the result.
  ASSERT_TRUE(QFile::link("A.txt", "data/materials/link.txt"));
  // The stale entry is absent afterwards, so a load with the folder present replaces the
  // catalogue.
  MaterialsManager::getInstance()->addMaterial(new Material("stale", 9, QColor(), Coord(), Coord(), Coord(), {}));

  project.loadMaterials();
  EXPECT_TRUE(prompter.warnings.isEmpty());
  // Files A, b and C give alpha, beta and gamma: the order is by file name, ignoring case.
  EXPECT_EQ(materialNames(), (QStringList{"alpha", "beta", "gamma"}));

  const Material* alpha = MaterialsManager::getInstance()->getMaterial("alpha");
  EXPECT_EQ(alpha->getIndexName(), 1);
  EXPECT_EQ(alpha->getColor(), QColor(255, 0, 0, 255));
  EXPECT_EQ(alpha->getAtomVec1().getX(), 0.1);  // as written, not through single precision
  EXPECT_EQ(alpha->getAtomVec3().getZ(), 0.1);
  ASSERT_EQ(alpha->getOffsets().size(), 2);
  EXPECT_EQ(alpha->getOffsets()[0].getMaterialName(), "alpha");
  EXPECT_EQ(alpha->getOffsets()[1].getMaterialName(), "");  // three numbers only
  EXPECT_EQ(alpha->getOffsets()[1].getX(), 0.5);
  ASSERT_EQ(alpha->getCategories().size(), 1);
  EXPECT_EQ(alpha->getCategories()[0].getName(), "Physics");
  const QList<Property>& props = alpha->getCategories()[0].getProperties();
  ASSERT_EQ(props.size(), 2);
  EXPECT_EQ(props[0].getHelp(), "Relative permittivity");
  EXPECT_EQ(props[1].getDoubleValue(), 1.0);  // a boolean written 5
  EXPECT_EQ(MaterialsManager::getInstance()->getMaterial("gamma")->getOffsets()[0].getMaterialName(),
            "atom material");
}

// With no data/materials folder there is one warning and the old catalogue stays. An empty folder
// gives no warning and leaves the catalogue empty.
TEST_F(CatalogueTest, MaterialFolderMissingOrEmpty) {
  Material* kept = new Material("kept", 1, QColor(), Coord(), Coord(), Coord(), {});
  MaterialsManager::getInstance()->addMaterial(kept);
  project.loadMaterials();
  ASSERT_EQ(prompter.warnings.size(), 1);
  EXPECT_EQ(prompter.warnings[0].first, "Application");
  EXPECT_EQ(prompter.warnings[0].second, "No materials info found! You cannot create simulation without them");
  EXPECT_EQ(materialNames(), QStringList{"kept"});

  QDir().mkpath("data/materials");
  prompter.warnings.clear();
  project.loadMaterials();
  EXPECT_TRUE(prompter.warnings.isEmpty());
  EXPECT_TRUE(materialNames().isEmpty());
}

TEST_F(CatalogueTest, PropertyFiles) {
  // First line is the version, then the category count, then "count name" category lines. Type-4
  // properties carry a condition count, and each condition has its own property list.
  writeFile("data/properties.txt",
            "1\n2\n5 General\nsteps 1 100 Number of steps\n"
            "none 4 0 No options\n"
            "choice 4 1 Choose\nopt 2 7\nsub 4\nok 1 3 fine\n"
            "weird 7 1 help\nnext 1 4 Next\n");
  writeFile("data/volum_properties.txt", "1\n1 Contact\nohmic 0 1 Ohmic contact\n");
  DebugLines debug;
  ASSERT_TRUE(project.loadPropertiesWithCategories());
  EXPECT_EQ(project.version, 1);
  ASSERT_EQ(project.categories.size(), 2);
  const QList<Property>& props = project.categories[0].getProperties();
  ASSERT_EQ(props.size(), 4);
  EXPECT_EQ(props[0].getIntValue(), 100);
  EXPECT_EQ(props[1].getType(), 4);
  EXPECT_EQ(props[1].getDoubleValue(), 0.0);
  EXPECT_TRUE(props[1].getConditions().isEmpty());
  // The type-4 sub-property is dropped; the condition keeps the other.
  ASSERT_EQ(props[2].getConditions().size(), 1);
  EXPECT_TRUE(props[2].getConditions()[0].isActivated());
  ASSERT_EQ(props[2].getConditions()[0].getProperties().size(), 1);
  EXPECT_EQ(props[2].getConditions()[0].getProperties()[0].getName(), "ok");
  // Type 7 reads nothing more: its value becomes the next name, the next word a type of 0.
  EXPECT_EQ(props[3].getName(), "1");
  EXPECT_EQ(props[3].getType(), 0);
  EXPECT_EQ(props[3].getHelp(), "help");
  // "next 1 4 Next" is then read as the second category: its count "next"
  // reads 0 and stays, so the whole line is the name.
  EXPECT_EQ(project.categories[1].getName(), "next 1 4 Next");
  EXPECT_TRUE(project.categories[1].getProperties().isEmpty());
  EXPECT_EQ(debug.lines().count("Unexpected type of propertie"), 2);

  // Reading the general file again replaces; the volume defaults append.
  ASSERT_TRUE(project.loadPropertiesWithCategories());
  EXPECT_EQ(project.categories.size(), 2);
  project.loadDefaultVolumProperties();
  project.loadDefaultVolumProperties();
  ASSERT_EQ(project.default_volum_props.size(), 2);
  EXPECT_EQ(project.default_volum_props[1].getProperties()[0].getHelp(), "Ohmic contact");
  EXPECT_TRUE(prompter.parentless.isEmpty());
  EXPECT_TRUE(prompter.exits.isEmpty());
}

// A category line holding only its count yields a category with an empty name.
TEST_F(CatalogueTest, CategoryLineWithOnlyItsCount) {
  writeFile("data/properties.txt", "1\n1\n0\n");
  ASSERT_TRUE(project.loadPropertiesWithCategories());
  ASSERT_EQ(project.categories.size(), 1);
  EXPECT_EQ(project.categories[0].getName(), "");
}

// The prompter records the exit instead of ending the process, so the load goes on, returns false
// and leaves the existing categories unchanged. The volume-default load then adds a second message
// and a second exit code of 1.
TEST_F(CatalogueTest, MissingPropertyFilesEndTheProgramAsAFailure) {
  project.categories = {Category("before")};
  EXPECT_FALSE(project.loadPropertiesWithCategories());
  EXPECT_EQ(prompter.parentless, QStringList{"Properties file not found!"});
  EXPECT_EQ(prompter.exits, QList<int>{1});  // never 0: that would report success
  EXPECT_EQ(project.categories.size(), 1);

  project.loadDefaultVolumProperties();
  EXPECT_EQ(prompter.parentless.size(), 2);
  EXPECT_EQ(prompter.exits, (QList<int>{1, 1}));
  EXPECT_TRUE(prompter.warnings.isEmpty());
}

// Counts of two billion must stop at the end of the data rather than loop or allocate for the
// declared size; the two-second bound catches either. Only the two properties present are kept,
// and the type-4 one has the single condition given.
TEST_F(CatalogueTest, HugeCountsEndWithTheData) {
  writeFile("data/properties.txt", "1\n2000000000\n2000000000 Cat\nx 1 1 h\ny 4 2000000000 c\nopt 2000000000 1\n");
  QElapsedTimer timer;
  timer.start();
  ASSERT_TRUE(project.loadPropertiesWithCategories());
  EXPECT_LT(timer.elapsed(), 2000);
  ASSERT_EQ(project.categories.size(), 1);
  ASSERT_EQ(project.categories[0].getProperties().size(), 2);
  EXPECT_EQ(project.categories[0].getProperties()[1].getConditions().size(), 1);
}

// A damaged catalogue file is named with the line where it first went wrong
// when it is read, and a damaged material is left out: before, a material
// file holding only "M" added a nameless material that stopped the engine,
// and a cut one gave projects a part of its categories, all silently.
TEST_F(CatalogueTest, DamagedFilesAreNamedAndDamagedMaterialsLeftOut) {
  const QByteArray whole = "M gamma 3 1 2 3\n1 0 0\n0 1 0\n0 0 1\n0\n2\n1 Band\nmass 2 0.067 Mass\n1 Slot\ns1 2 0 Rate\n";
  const struct {
    const char* what;
    QByteArray text;
    int line;
  } cases[] = {
      {"only the letter", "M", 1},
      {"cut in its categories", whole.left(whole.indexOf("1 Slot")), 8},
      {"bytes after the letter", "M \x01\x02\xff\xfe 7 x\n", 1},
      {"a lattice word", "M delta 4 1 2 3\n1 0 zero\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh data folder holding only the good a.txt and the damaged b.txt.
    QDir("data").removeRecursively();
    writeFile("data/materials/a.txt", whole);
    writeFile("data/materials/b.txt", c.text);
    prompter.warnings.clear();
    project.loadMaterials();
    // The damaged b.txt is left out while a.txt still loads, so one bad file does not stop the
    // others.
    EXPECT_EQ(materialNames(), QStringList{"gamma"});
    ASSERT_EQ(prompter.warnings.size(), 1);
    EXPECT_EQ(prompter.warnings[0].first, "Application");
    // The path in the message uses the platform's native separators, so the expected text is built
    // the same way.
    const QString expected = "The catalogue file " + QDir::toNativeSeparators("data/materials/b.txt") +
                             " is damaged at line " + QString::number(c.line) + " (";
    EXPECT_TRUE(prompter.warnings[0].second.startsWith(expected)) << prompter.warnings[0].second.toStdString();
    EXPECT_TRUE(prompter.warnings[0].second.endsWith(": the material is left out.")) << prompter.warnings[0].second.toStdString();
  }

  // The settings file cut in the middle of a category.
  writeFile("data/properties.txt", "1\n2\n2 General\nsteps 1 100 Steps\n");
  prompter.warnings.clear();
  ASSERT_TRUE(project.loadPropertiesWithCategories());
  ASSERT_EQ(prompter.warnings.size(), 1);
  EXPECT_TRUE(prompter.warnings[0].second.contains("properties.txt is damaged at line 4 (")) << prompter.warnings[0].second.toStdString();
}

}  // namespace
