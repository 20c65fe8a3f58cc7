/*
 * Tests material duplication: checking a proposed name, copying a material into the
 * MaterialsManager under a new name and colour, writing that copy as a text file, and the colour
 * button of the name dialog. Every test builds its materials with the fixture's add, which
 * registers them with the shared manager singleton. The writing tests depend on the current
 * working folder. Some of them move it with QDir::setCurrent and set it back to dir.path() before
 * they end.
 */
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QLineEdit>
#include <QToolButton>

#include "gui_fixture.hpp"
#include "material.hpp"
#include "materialduplication.hpp"
#include "modal.hpp"
#include "newvolumenamedialog.hpp"
#include "projectmodel.hpp"
#include "screenshot.hpp"
#include "shipped_icons.hpp"

namespace {

class DuplicationTest : public GuiTest {
 protected:
  // Builds a material with three lattice vectors and two basis atoms, the first named after the
  // material and the second unnamed. It gets one category whose properties use type codes 0 to 4,
  // including a choice holding two conditions. This lets the written file and the read-back cover
  // each of these property layouts.
  static Material* add(const QString& name, int index) {
    auto* m = new Material(name, index, QColor(10, 127, 255), Coord(0, 2.7155, 2.7155), Coord(2.7155, 0, 2.7155),
                           Coord(2.7155, 2.7155, 0), {Coord(0, 0, 0, name), Coord(1.35775, 1.35775, 1.35775, "")});
    Category physics("Physics and more");
    physics.addProperty(Property("eps", 2, 11.7, "Static relative permittivity"));
    physics.addProperty(Property("on", 0, true, ""));
    physics.addProperty(Property("count", 1, 3, "Whole number"));
    Property choice("model", 4, 2, "Choose one");
    Condition first("first", false);
    first.addProperty(Property("a", 3, 2.5e6, "Mantissa and exponent"));
    Condition second("second", true);
    choice.addCondition(first);
    choice.addCondition(second);
    physics.addProperty(choice);
    m->setCategories({physics});
    // The manager is handed the pointer, and the same pointer is returned so a test can use it as
    // a duplication source.
    MaterialsManager::getInstance()->addMaterial(m);
    return m;
  }
};

TEST_F(DuplicationTest, NameChecks) {
  add("Si", 3);
  QDir().mkpath("data/materials");
  // Files named after GaAs exist in both folders but no GaAs material is loaded, so the GAAS row
  // below shows that only names in the manager count as taken.
  writeFile("data/materials/gaas.txt", "M\nGaAs\n1\n");
  writeFile("materials/gaas.txt", "M\nGaAs\n1\n");
  struct Row {
    const char* what;
    QString name;
    NewMaterialName expected;
  } rows[] = {
      {"plain", "Si2", NewMaterialName::Valid},
      {"alloy with dots and signs", "Al0.3Ga0.7As_n+", NewMaterialName::Valid},
      {"twenty characters", QString(20, 'x'), NewMaterialName::Valid},
      {"case differs from a material", "SI", NewMaterialName::Valid},
      {"existing name", "Si", NewMaterialName::Taken},
      // Files are never read back: only the materials of the session count.
      {"a file of that lower-case name", "GAAS", NewMaterialName::Valid},
      {"empty", "", NewMaterialName::Invalid},
      {"twenty-one characters", QString(21, 'x'), NewMaterialName::Invalid},
      {"parent folder", "../evil", NewMaterialName::Invalid},
      {"two dots inside", "a..b", NewMaterialName::Invalid},
      {"leading dot: a hidden file the reader skips", ".hidden", NewMaterialName::Invalid},
      {"blank", "a b", NewMaterialName::Invalid},
      {"slash", "a/b", NewMaterialName::Invalid},
      {"backslash", "a\\b", NewMaterialName::Invalid},
      {"control character", QString("a") + QChar(9) + "b", NewMaterialName::Invalid},
      {"line break", "ab\n", NewMaterialName::Invalid},
  };
  // The trace carries the row's description, so a failing expectation names its case.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(checkNewMaterialName(row.name), row.expected);
  }
  EXPECT_EQ(takenMaterialNameText("Si"), "Material Si already exists yet. You must choose another name");
  // The name is lower-cased for the file: "GaAs_2" becomes "materials/gaas_2.txt".
  EXPECT_EQ(materialFilePath("GaAs_2"), "materials/gaas_2.txt");
}

TEST_F(DuplicationTest, CopyWrittenUnderTheWorkingFolderAndNeverReadBack) {
  Material* source = add("Si", 3);
  add("Other", 7);
  add("Low", -4);
  // The catalogue of the working folder, as a start from a checkout finds it.
  writeFile("data/properties.txt", "");
  QDir().mkpath("data/materials");
  QDir().mkpath("materials");

  // Indexes in use are 3, 7 and -4, so the copy gets the highest plus one, 8.
  Material* copy = duplicateMaterial(*source, "Si_copy", QColor(Qt::black));
  EXPECT_EQ(MaterialsManager::getInstance()->getMaterials()->last(), copy);
  EXPECT_EQ(copy->getIndexName(), 8);  // above the 7 of another material
  EXPECT_EQ(copy->getName(), "Si_copy");
  // Nothing is shared with the source.
  copy->getCategories()[0].getProperties()[0].setValue(99.0);
  copy->getOffsets()[0] = Coord(5, 5, 5);
  EXPECT_EQ(source->getCategories()[0].getProperties()[0].getDoubleValue(), 11.7);
  EXPECT_EQ(source->getOffsets()[0].getX(), 0.0);
  copy->getCategories()[0].getProperties()[0].setValue(11.7);
  copy->getOffsets()[0] = Coord(0, 0, 0, "Si");

  ASSERT_TRUE(writeMaterialFile(*copy));
  // Lines end in CRLF, and the black colour is written as "0 0 0" before the lattice vectors. An
  // empty description leaves a trailing space, true is written as 1, and 2.5e6 as 2.5e+06.
  const QByteArray expected =
      "M\r\nSi_copy\r\n8\r\n0 0 0\r\n0 2.7155 2.7155\r\n2.7155 0 2.7155\r\n2.7155 2.7155 0\r\n2\r\n0 0 0 Si\r\n"
      "1.35775 1.35775 1.35775 \r\n1\r\n4 Physics and more\r\neps 2 11.7 Static relative permittivity\r\n"
      "on 0 1 \r\ncount 1 3 Whole number\r\nmodel 4 2 Choose one\r\nfirst 1 0\r\na 3 2.5e+06 Mantissa and exponent\r\n"
      "second 0 1\r\n";
  EXPECT_EQ(readFile("materials/si_copy.txt"), expected);
  // The catalogue folder under data stays empty; only "materials" receives the copy.
  EXPECT_TRUE(QDir("data/materials").entryList(QDir::Files).isEmpty());

  // The file is in the catalogue's layout: the catalogue reader takes it
  // whole when a user puts it in a catalogue folder.
  writeFile("elsewhere/data/properties.txt", "");
  QDir().mkpath("elsewhere/data/materials");
  ASSERT_TRUE(QFile::copy("materials/si_copy.txt", "elsewhere/data/materials/si_copy.txt"));
  // In "elsewhere" the copy sits inside a catalogue folder, so loadMaterials reads it back with
  // every field traced below.
  ASSERT_TRUE(QDir::setCurrent(dir.path() + "/elsewhere"));
  MaterialsManager::getInstance()->clearMaterials();
  ProjectModel(&prompter).loadMaterials();
  const Material* back = MaterialsManager::getInstance()->getMaterial("Si_copy");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->getIndexName(), 8);
  EXPECT_EQ(back->getColor(), QColor(0, 0, 0));
  EXPECT_EQ(back->getAtomVec1().getY(), 2.7155);
  ASSERT_EQ(back->getOffsets().size(), 2);
  EXPECT_EQ(back->getOffsets()[0].getMaterialName(), "Si");
  EXPECT_EQ(back->getOffsets()[1].getMaterialName(), "");
  ASSERT_EQ(back->getCategories().size(), 1);
  EXPECT_EQ(back->getCategories()[0].getName(), "Physics and more");
  const QList<Property>& props = back->getCategories()[0].getProperties();
  ASSERT_EQ(props.size(), 4);
  EXPECT_TRUE(props[1].getBoolValue());
  EXPECT_EQ(props[2].getIntValue(), 3);
  ASSERT_EQ(props[3].getConditions().size(), 2);
  EXPECT_TRUE(props[3].getConditions()[1].isActivated());
  EXPECT_EQ(props[3].getConditions()[0].getProperties()[0].getDoubleValue(), 2.5e6);

  // Where it was written, the next start does not read it.
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  // Clearing first makes sure a found Si_copy could only come from loadMaterials.
  MaterialsManager::getInstance()->clearMaterials();
  ProjectModel(&prompter).loadMaterials();
  EXPECT_EQ(MaterialsManager::getInstance()->getMaterial("Si_copy"), nullptr);
}

TEST_F(DuplicationTest, IndexOneWhenNoMaterialIsAboveZero) {
  // With indexes 0 and -3, none is above zero, so the copy gets index 1.
  Material* source = add("Si", 0);
  add("Neg", -3);
  EXPECT_EQ(duplicateMaterial(*source, "X", Qt::red)->getIndexName(), 1);
}

TEST_F(DuplicationTest, NoFolderLinkOrCatalogueFolderWritesNothing) {
  Material* source = add("Si", 1);
  Material* copy = duplicateMaterial(*source, "Copy", Qt::red);
  // Only the catalogue's folder there: it is not the place, and none is made.
  writeFile("data/properties.txt", "");
  QDir().mkpath("data/materials");
  // Writing fails because the working folder has no "materials" folder, and the next check shows
  // none is created.
  EXPECT_FALSE(writeMaterialFile(*copy));
  EXPECT_FALSE(QFileInfo::exists("materials"));
  EXPECT_TRUE(QDir("data/materials").entryList(QDir::Files).isEmpty());

  // An earlier file of that name is replaced.
  writeFile("materials/copy.txt", "earlier");
  // An existing file of that name is overwritten and starts with the copy's header.
  EXPECT_TRUE(writeMaterialFile(*copy));
  EXPECT_TRUE(readFile("materials/copy.txt").startsWith("M\r\nCopy\r\n"));

  // A link, even one to a file not there yet, is never written through.
  ASSERT_TRUE(QFile::link(QDir::current().absoluteFilePath("outside.txt"), "materials/linked.txt"));
  // The link does not make the name taken, because only session materials are compared.
  EXPECT_EQ(checkNewMaterialName("Linked"), NewMaterialName::Valid);
  Material* linked = duplicateMaterial(*source, "Linked", Qt::red);
  EXPECT_FALSE(writeMaterialFile(*linked));
  // The failed write must not have created the link's target.
  EXPECT_FALSE(QFileInfo::exists("outside.txt"));

  // Started in a data folder, "materials" of the working folder is a
  // catalogue folder, which a start from its parent folder reads.
  ASSERT_TRUE(QDir::setCurrent(dir.path() + "/data"));
  // Run from inside data, writing is refused and that "materials" folder stays empty.
  EXPECT_FALSE(writeMaterialFile(*copy));
  EXPECT_TRUE(QDir("materials").entryList(QDir::Files).isEmpty());
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
}

TEST_F(DuplicationTest, NewNameDialogColour) {
  copyShippedIcons();
  NewVolumeNameDialog d(nullptr);
  auto* button = d.findChild<QToolButton*>("colorButton");
  EXPECT_EQ(d.getColor(), QColor(Qt::black));
  // The button shows the colour as a style sheet hex value. Black gives #000000 here, and (10,
  // 127, 255) gives #0a7fff further down.
  EXPECT_EQ(button->styleSheet(), "background-color: #000000");
  EXPECT_EQ(d.windowTitle(), "Dialog");
  EXPECT_EQ(d.size(), QSize(400, 110));

  // The handler is registered before the click because the colour chooser opens modally inside
  // click().
  whenModalOpens([](QWidget* w) {
    auto* chooser = qobject_cast<QColorDialog*>(w);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->currentColor(), QColor(Qt::black));
    chooser->setCurrentColor(QColor(10, 127, 255));
    chooser->accept();
  });
  // Accepting the chooser updates both the dialog's colour and the button's style sheet.
  button->click();
  EXPECT_EQ(d.getColor(), QColor(10, 127, 255));
  EXPECT_EQ(button->styleSheet(), "background-color: #0a7fff");

  // A cancelled chooser keeps the colour chosen before.
  whenModalOpens([](QWidget* w) {
    ASSERT_NE(w, nullptr);
    // Rejecting the chooser must leave the earlier colour and style sheet unchanged.
    qobject_cast<QDialog*>(w)->reject();
  });
  button->click();
  EXPECT_EQ(d.getColor(), QColor(10, 127, 255));
  EXPECT_EQ(button->styleSheet(), "background-color: #0a7fff");

  // The name field returns whatever is typed, unchecked; checking happens through
  // checkNewMaterialName.
  d.findChild<QLineEdit*>("newNameEdit")->setText("Si_n+");
  EXPECT_EQ(d.getNewName(), "Si_n+");
  d.setWindowTitle("Duplicate Si material");
  d.show();
  // The title is set only for the screenshot; the dialog's default title, checked above, is
  // "Dialog".
  saveScreenshot(&d, "newvolumenamedialog");
}

}  // namespace
