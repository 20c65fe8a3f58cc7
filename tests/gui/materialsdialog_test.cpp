#include <gtest/gtest.h>

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "gui_fixture.hpp"
#include "material.hpp"
#include "materialduplication.hpp"
#include "materialsdialog.hpp"
#include "modal.hpp"
#include "newvolumenamedialog.hpp"
#include "projectmodel.hpp"
#include "propertypage.hpp"
#include "screenshot.hpp"
#include "shipped_icons.hpp"
#include "vectorlistwidget.hpp"

namespace {

class MaterialsDialogTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    a = add("Alpha", 3, QColor(10, 127, 255), 2.718281, {Coord(0, 0, 0, ""), Coord(0.25, 0.25, 0.25, "Beta")});
    b = add("Beta", 7, QColor(200, 0, 0), 5.65, {Coord(0, 0, 0, "Beta")});
    c = add("Gamma", 1, QColor(0, 200, 0), 1.0, {});
  }
  static Material* add(const QString& name, int index, QColor color, double lattice, QList<Coord> basis) {
    auto* m = new Material(name, index, color, Coord(lattice, 0, -20000000), Coord(0, lattice, 0),
                           Coord(0, 0, lattice), basis);
    Category electric("Electrostatics");
    electric.addProperty(Property("eps_r", 2, 12.9, "Relative permittivity"));
    Category band("Band");
    band.addProperty(Property("mass", 2, 0.067, ""));
    m->setCategories({electric, band});
    MaterialsManager::getInstance()->addMaterial(m);
    return m;
  }

  QComboBox* combo(MaterialsDialog& d) { return d.findChild<QComboBox*>("materialBox"); }
  QListWidget* list(MaterialsDialog& d) { return d.findChild<QListWidget*>("propertiesList"); }
  QDoubleSpinBox* box(MaterialsDialog& d, const char* name) { return d.findChild<QDoubleSpinBox*>(name); }
  QToolButton* colorButton(MaterialsDialog& d) { return d.findChild<QToolButton*>("colorButton"); }
  void ok(MaterialsDialog& d) {
    d.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
  }
  void cancel(MaterialsDialog& d) {
    d.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
  }
  // The double box of the property page shown (one property per category here).
  QDoubleSpinBox* pageBox(MaterialsDialog& d) {
    const QList<QDoubleSpinBox*> boxes = d.propertyPage()->page()->findChildren<QDoubleSpinBox*>();
    return boxes.size() == 1 ? boxes[0] : nullptr;
  }
  // Answers the name prompt of Duplicate.
  void answerPrompt(const QString& name, bool accept = true, QString* title = nullptr) {
    whenModalOpens([name, accept, title](QWidget* w) {
      auto* prompt = qobject_cast<NewVolumeNameDialog*>(w);
      ASSERT_NE(prompt, nullptr);
      if (title) *title = prompt->windowTitle();
      prompt->findChild<QLineEdit*>("newNameEdit")->setText(name);
      if (accept) {
        prompt->accept();
      } else {
        prompt->reject();
      }
    });
  }

  Material *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(MaterialsDialogTest, FreshDialogShowsTheFirstMaterial) {
  MaterialsDialog d(nullptr, &prompter);
  EXPECT_EQ(combo(d)->count(), 3);
  EXPECT_EQ(combo(d)->currentIndex(), 0);
  ASSERT_EQ(list(d)->count(), 2);
  EXPECT_EQ(list(d)->item(0)->text(), "Electrostatics");
  EXPECT_EQ(list(d)->currentRow(), -1);
  EXPECT_EQ(d.propertyPage()->lastIndex(), -1);
  EXPECT_EQ(pageBox(d), nullptr);
  EXPECT_FALSE(d.isVectorListModified());
  EXPECT_EQ(colorButton(d)->styleSheet(), "background-color: #0a7fff");
  EXPECT_EQ(box(d, "vector1XBox")->value(), 2.718281);
  EXPECT_EQ(box(d, "vector1ZBox")->value(), -20000000.0);  // shown whole
  const QList<Coord> rows = d.vectorListWidget()->getVectors();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].getMaterialName(), "Alpha");  // an empty atom material shows the material itself
  EXPECT_EQ(rows[1].getMaterialName(), "Beta");
  EXPECT_EQ(d.windowTitle(), "Dialog");
  EXPECT_EQ(d.size(), QSize(802, 543));
}

TEST_F(MaterialsDialogTest, SwitchingWithoutEditsWritesNothing) {
  MaterialsDialog d(nullptr, &prompter);
  QSignalSpy changed(&d, qOverload<>(&MaterialsDialog::changeEvent));
  combo(d)->setCurrentIndex(1);
  EXPECT_EQ(box(d, "vector1XBox")->value(), 5.65);
  EXPECT_EQ(list(d)->count(), 2);
  combo(d)->setCurrentIndex(0);
  // Neither rounded nor clamped nor given atom materials by being looked at.
  EXPECT_EQ(a->getAtomVec1().getX(), 2.718281);
  EXPECT_EQ(a->getAtomVec1().getZ(), -20000000.0);
  EXPECT_EQ(a->getOffsets()[0].getMaterialName(), "");
  cancel(d);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(d.isVectorListModified());
}

TEST_F(MaterialsDialogTest, SwitchWritesTheEditedLatticeBasisAndPage) {
  MaterialsDialog d(nullptr, &prompter);
  QSignalSpy changed(&d, qOverload<>(&MaterialsDialog::changeEvent));
  box(d, "vector1YBox")->setValue(1.234567);
  d.vectorListWidget()->addNewVector(0.5, 0.5, 0.5, "Gamma");
  list(d)->setCurrentRow(0);
  ASSERT_NE(pageBox(d), nullptr);
  pageBox(d)->setValue(13.1);

  combo(d)->setCurrentIndex(1);
  // Only the edited component comes from its box; the others keep their stored values.
  EXPECT_EQ(a->getAtomVec1().getX(), 2.718281);
  EXPECT_EQ(a->getAtomVec1().getY(), 1.234567);
  EXPECT_EQ(a->getAtomVec1().getZ(), -20000000.0);
  EXPECT_EQ(a->getAtomVec2().getY(), 2.718281);
  ASSERT_EQ(a->getOffsets().size(), 3);
  EXPECT_EQ(a->getOffsets()[0].getMaterialName(), "Alpha");  // the whole basis comes from the editor
  EXPECT_EQ(a->getOffsets()[2].getMaterialName(), "Gamma");
  EXPECT_EQ(a->getCategories()[0].getProperties()[0].getDoubleValue(), 13.1);
  // Beta shows no page until a category is picked.
  EXPECT_EQ(d.propertyPage()->lastIndex(), -1);
  EXPECT_EQ(pageBox(d), nullptr);
  EXPECT_EQ(list(d)->currentRow(), -1);

  // Cancel takes back Beta's edits on screen and what the switch wrote into
  // Alpha: nothing changed, nothing to report, no atoms to compute again.
  box(d, "vector1XBox")->setValue(9);
  cancel(d);
  EXPECT_EQ(b->getAtomVec1().getX(), 5.65);
  EXPECT_EQ(a->getAtomVec1().getY(), 0.0);
  EXPECT_EQ(a->getOffsets().size(), 2);
  EXPECT_EQ(a->getOffsets()[0].getMaterialName(), "");
  EXPECT_EQ(a->getCategories()[0].getProperties()[0].getDoubleValue(), 12.9);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(d.isVectorListModified());
}

TEST_F(MaterialsDialogTest, OkWritesTheMaterialShownAndReportsOnce) {
  MaterialsDialog d(nullptr, &prompter);
  QSignalSpy changed(&d, qOverload<>(&MaterialsDialog::changeEvent));
  combo(d)->setCurrentIndex(2);
  box(d, "vector3ZBox")->setValue(2e9);
  list(d)->setCurrentRow(1);
  pageBox(d)->setValue(0.5);
  ok(d);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(c->getAtomVec3().getZ(), 2e9);
  EXPECT_EQ(c->getCategories()[1].getProperties()[0].getDoubleValue(), 0.5);
  // Only lattice edits: no new atoms needed.
  EXPECT_FALSE(d.isVectorListModified());
}

// Cancel after touching the basis recomputed every volume's atoms, wiping
// the atoms edited by hand: it now leaves nothing to compute.
TEST_F(MaterialsDialogTest, BasisRowAddedAndDeletedThenCancelChangesNothing) {
  MaterialsDialog d(nullptr, &prompter);
  QSignalSpy changed(&d, qOverload<>(&MaterialsDialog::changeEvent));
  d.vectorListWidget()->addNewVector(1, 1, 1);
  // The last tool button made is the new row's delete button.
  d.vectorListWidget()->findChildren<QToolButton*>().last()->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(d.vectorListWidget()->getVectors().size(), 2);
  cancel(d);
  EXPECT_FALSE(d.isVectorListModified());
  EXPECT_EQ(changed.count(), 0);  // nothing reached the model
  EXPECT_EQ(a->getOffsets()[0].getMaterialName(), "");
}

TEST_F(MaterialsDialogTest, ColourChooser) {
  MaterialsDialog d(nullptr, &prompter);
  QSignalSpy changed(&d, qOverload<>(&MaterialsDialog::changeEvent));
  whenModalOpens([](QWidget* w) {
    auto* chooser = qobject_cast<QColorDialog*>(w);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->currentColor(), QColor(10, 127, 255));
    chooser->setCurrentColor(QColor(1, 2, 3));
    chooser->accept();
  });
  colorButton(d)->click();
  EXPECT_EQ(a->getColor(), QColor(1, 2, 3));  // written at once
  EXPECT_EQ(colorButton(d)->styleSheet(), "background-color: #010203");

  // A cancelled chooser keeps the colour.
  whenModalOpens([](QWidget* w) {
    ASSERT_NE(w, nullptr);
    qobject_cast<QDialog*>(w)->reject();
  });
  colorButton(d)->click();
  EXPECT_EQ(a->getColor(), QColor(1, 2, 3));
  EXPECT_TRUE(a->getColor().isValid());
  EXPECT_EQ(colorButton(d)->styleSheet(), "background-color: #010203");

  // Cancel puts the colour back and reports nothing.
  cancel(d);
  EXPECT_EQ(a->getColor(), QColor(10, 127, 255));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(d.isVectorListModified());  // a colour is no basis edit
}

TEST_F(MaterialsDialogTest, DuplicateAddsTheMaterialAndItsFileOutsideTheCatalogue) {
  writeFile("data/properties.txt", "");
  QDir().mkpath("data/materials");
  QDir().mkpath("materials");
  MaterialsDialog d(nullptr, &prompter);
  QSignalSpy changed(&d, qOverload<>(&MaterialsDialog::changeEvent));
  combo(d)->setCurrentIndex(1);
  QString title;
  answerPrompt("Beta_n+", true, &title);
  d.findChild<QPushButton*>("duplicateButton")->click();
  EXPECT_EQ(title, "Duplicate Beta material");
  EXPECT_TRUE(prompter.warnings.isEmpty());

  const Material* copy = MaterialsManager::getInstance()->getMaterials()->last();
  EXPECT_EQ(copy->getName(), "Beta_n+");
  EXPECT_EQ(copy->getIndexName(), 8);
  EXPECT_EQ(copy->getColor(), QColor(0, 0, 0));
  EXPECT_EQ(combo(d)->count(), 4);
  EXPECT_EQ(combo(d)->itemText(3), "Beta_n+");
  EXPECT_EQ(combo(d)->currentIndex(), 1);  // still the source
  EXPECT_EQ(box(d, "vector1XBox")->value(), 5.65);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(readFile("materials/beta_n+.txt").startsWith("M\r\nBeta_n+\r\n8\r\n0 0 0\r\n5.65 0 -2e+07\r\n"));
  EXPECT_TRUE(QDir("data/materials").entryList(QDir::Files).isEmpty());

  // The copy can be shown and edited like any other material.
  combo(d)->setCurrentIndex(3);
  EXPECT_EQ(box(d, "vector1XBox")->value(), 5.65);
  cancel(d);
  EXPECT_EQ(changed.count(), 1);  // the duplicate is a change of the project
  EXPECT_FALSE(d.isVectorListModified());  // nor is a duplicate, or showing it

  // The next New or start does not bring it back.
  MaterialsManager::getInstance()->clearMaterials();
  ProjectModel(&prompter).loadMaterials();
  EXPECT_EQ(MaterialsManager::getInstance()->getMaterial("Beta_n+"), nullptr);
}

// Duplicate copies what the dialog shows: a doping typed on the source
// before Duplicate stayed in the source, and the copy had the stored one.
TEST_F(MaterialsDialogTest, DuplicateTakesTheValuesOnScreen) {
  MaterialsDialog d(nullptr, &prompter);
  list(d)->setCurrentRow(0);
  pageBox(d)->setValue(13.5);
  box(d, "vector2YBox")->setValue(3.25);
  answerPrompt("Alpha_d");
  d.findChild<QPushButton*>("duplicateButton")->click();
  const Material* copy = MaterialsManager::getInstance()->getMaterial("Alpha_d");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getCategories()[0].getProperties()[0].getDoubleValue(), 13.5);
  EXPECT_EQ(copy->getAtomVec2().getY(), 3.25);
  // The source goes on showing its page with the value typed.
  EXPECT_EQ(combo(d)->currentIndex(), 0);
  EXPECT_EQ(list(d)->currentRow(), 0);
  ASSERT_NE(pageBox(d), nullptr);
  EXPECT_EQ(pageBox(d)->value(), 13.5);
  EXPECT_EQ(box(d, "vector2YBox")->value(), 3.25);
  // Cancel takes the edit back from the source; the copy stays.
  cancel(d);
  EXPECT_EQ(a->getCategories()[0].getProperties()[0].getDoubleValue(), 12.9);
  EXPECT_EQ(a->getAtomVec2().getY(), 2.718281);
  EXPECT_EQ(copy->getCategories()[0].getProperties()[0].getDoubleValue(), 13.5);
}

TEST_F(MaterialsDialogTest, DuplicateRefusesTakenAndUnsafeNames) {
  QDir().mkpath("materials");
  struct Row {
    const char* what;
    QString name;
    QString text;
  } rows[] = {
      {"taken", "Gamma", "Material Gamma already exists yet. You must choose another name"},
      {"parent folder", "../evil", invalidMaterialNameText("../evil")},
      {"blank", "a b", invalidMaterialNameText("a b")},
      {"empty", "", invalidMaterialNameText("")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    prompter.warnings.clear();
    MaterialsDialog d(nullptr, &prompter);
    answerPrompt(row.name);
    d.findChild<QPushButton*>("duplicateButton")->click();
    ASSERT_EQ(prompter.warnings.size(), 1);
    EXPECT_EQ(prompter.warnings[0].first, "Duplicate Material");
    EXPECT_EQ(prompter.warnings[0].second, row.text);
    EXPECT_EQ(MaterialsManager::getInstance()->getMaterials()->size(), 3);
    EXPECT_EQ(combo(d)->count(), 3);
  }
  EXPECT_TRUE(QDir("materials").entryList(QDir::Files).isEmpty());
  EXPECT_FALSE(QFileInfo::exists("data/evil.txt"));
  EXPECT_FALSE(QFileInfo::exists("evil.txt"));
}

TEST_F(MaterialsDialogTest, DuplicateCancelledOrWithoutCatalogueFolder) {
  MaterialsDialog d(nullptr, &prompter);
  answerPrompt("Copy", false);
  d.findChild<QPushButton*>("duplicateButton")->click();
  EXPECT_EQ(MaterialsManager::getInstance()->getMaterials()->size(), 3);

  // No folder "materials" in the working folder: the material is added all
  // the same, no file is written and no folder made.
  answerPrompt("Copy");
  d.findChild<QPushButton*>("duplicateButton")->click();
  EXPECT_EQ(MaterialsManager::getInstance()->getMaterials()->size(), 4);
  EXPECT_EQ(combo(d)->count(), 4);
  EXPECT_FALSE(QFileInfo::exists("materials"));
  EXPECT_TRUE(prompter.warnings.isEmpty());
}

TEST_F(MaterialsDialogTest, EmptyCatalogueShowsNothingAndWritesNothing) {
  MaterialsManager::getInstance()->clearMaterials();
  MaterialsDialog d(nullptr, &prompter);
  QSignalSpy changed(&d, qOverload<>(&MaterialsDialog::changeEvent));
  EXPECT_EQ(combo(d)->count(), 0);
  EXPECT_EQ(d.vectorListWidget(), nullptr);
  EXPECT_FALSE(d.findChild<QPushButton*>("duplicateButton")->isEnabled());
  ok(d);
  EXPECT_EQ(changed.count(), 1);
}

// Every widget of a scroll area's rows lies across the width of its viewport:
// nothing is clipped and nothing needs scrolling sideways (a tall page
// scrolls down).
void expectWhole(QScrollArea* area, const QString& what) {
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << what.toStdString();
  const QRect view = area->viewport()->rect();
  for (QWidget* w : area->widget()->findChildren<QWidget*>()) {
    const bool control = qobject_cast<QToolButton*>(w) != nullptr || qobject_cast<QComboBox*>(w) != nullptr ||
                         qobject_cast<QAbstractSpinBox*>(w) != nullptr;
    if (!w->isVisible() || !control) continue;
    const QRect at(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
    EXPECT_TRUE(at.left() >= view.left() && at.right() <= view.right()) << what.toStdString() << ": " << w->objectName().toStdString() << " at "
                                   << at.x() << "+" << at.width() << " in " << view.width();
  }
}

// A setting the design check ranges shows its range beside its name. A
// value typed outside it is refused when the user leaves the box (the box
// keeps its value), said again at OK, where the dialog stays open, and never
// written; a value inside it, or 0 where 0 means no rate, is taken.
TEST_F(MaterialsDialogTest, ValueOutsideItsSettingsRangeIsRefused) {
  Category contact("Contacts");
  contact.addProperty(Property("spin_up", 2, 0.5, "Probability that an injected electron gets spin +1"));
  contact.addProperty(Property("s4_impurities", 2, 1e22, "Ionised-impurity density (1/m^3)"));
  contact.addProperty(Property("eps_r", 2, 12.9, "Static relative permittivity"));
  a->setCategories({contact});
  const struct {
    int row;  // property of the page
    const char* typed;
    double written;    // after OK
    bool refused;
  } cases[] = {
      {0, "1.5", 0.5, true},       {0, "-0.1", 0.5, true},     {0, "0.75", 0.75, false},
      {1, "1e30", 1e22, true},     {1, "1e5", 1e22, true},     {1, "1e24", 1e24, false},
      {1, "0", 0.0, false},
      // No range the check holds it to: any real is taken.
      {2, "-3e5", -3e5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    a->setCategories({contact});
    prompter.warnings.clear();
    MaterialsDialog d(nullptr, &prompter);
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    list(d)->setCurrentRow(0);
    const QList<QDoubleSpinBox*> boxes = d.propertyPage()->page()->findChildren<QDoubleSpinBox*>();
    ASSERT_EQ(boxes.size(), 3);
    QStringList labels;
    for (const QLabel* l : d.propertyPage()->page()->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("spin_up (0 to 1)")) << labels.join(" | ").toStdString();
    EXPECT_TRUE(labels.contains("s4_impurities (1e+06 to 1e+28, or 0)")) << labels.join(" | ").toStdString();
    EXPECT_TRUE(labels.contains("eps_r"));
    QDoubleSpinBox* box = boxes[c.row];
    const double before = box->value();
    QTest::mouseClick(box->findChild<QLineEdit*>(), Qt::LeftButton);
    box->selectAll();
    QTest::keyClicks(box, c.typed);
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_FALSE(box->hasFocus());
    EXPECT_EQ(box->value(), c.refused ? before : c.written);
    if (c.refused) {
      EXPECT_TRUE(QToolTip::text().contains("is outside the range of")) << QToolTip::text().toStdString();
      // Still on screen once the focus has moved on: the next box's focus
      // must not take the refusal away before the user has read it.
      QCoreApplication::processEvents();
      EXPECT_TRUE(QToolTip::isVisible());
    }
    ok(d);
    EXPECT_EQ(d.isVisible(), c.refused);
    if (c.refused) {
      ASSERT_EQ(prompter.warnings.size(), 1);
      EXPECT_TRUE(prompter.warnings[0].second.contains(QStringLiteral("%1 is outside the range of").arg(c.typed)))
          << prompter.warnings[0].second.toStdString();
      if (c.row == 0) {
        QCoreApplication::processEvents();
        saveScreenshot(&d, "materials_dialog_range_refused");
      }
      // Said once: the next OK takes the box's kept value.
      ok(d);
      EXPECT_FALSE(d.isVisible());
    } else {
      EXPECT_TRUE(prompter.warnings.isEmpty());
    }
    EXPECT_EQ(a->getCategories()[0].getProperties()[c.row].getDoubleValue(), c.written);
  }
}

// The shipped materials, every category page and basis shown whole.
TEST_F(MaterialsDialogTest, PagesAndBasisRowsAreNotClipped) {
  copyShippedIcons();
  for (const QFileInfo& file : QDir(KESTRAN_TEST_DIR "/../data/materials").entryInfoList(QDir::Files)) {
    QDir().mkpath("data/materials");
    QFile::copy(file.filePath(), "data/materials/" + file.fileName());
  }
  ProjectModel project(&prompter);
  project.loadMaterials();
  ASSERT_GE(MaterialsManager::getInstance()->getMaterials()->size(), 6);
  MaterialsDialog d(nullptr, &prompter);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  auto* pageArea = d.findChild<QScrollArea*>("scrollArea");
  auto* basisArea = d.findChild<QScrollArea*>("offsetScrollArea");
  for (int m = 0; m < combo(d)->count(); ++m) {
    combo(d)->setCurrentIndex(m);
    for (int row = 0; row < list(d)->count(); ++row) {
      list(d)->setCurrentRow(row);
      QCoreApplication::processEvents();
      expectWhole(pageArea, combo(d)->currentText() + " / " + list(d)->item(row)->text());
    }
    expectWhole(basisArea, combo(d)->currentText() + " basis");
  }
  combo(d)->setCurrentIndex(combo(d)->findText("GaAs"));
  list(d)->setCurrentRow(0);
  QCoreApplication::processEvents();
  saveScreenshot(&d, "materialsdialog_shipped");
}

// Pages and materials of other widths do not leave the dialog ever wider:
// back on the page it opened with, it has its first width again (it went
// from 888 to 1024 pixels and pushed OK off a 1200-pixel screen). Grown, it
// moves left to end on its screen.
TEST_F(MaterialsDialogTest, SwitchingKeepsAWidthThatFits) {
  copyShippedIcons();
  for (const QFileInfo& file : QDir(KESTRAN_TEST_DIR "/../data/materials").entryInfoList(QDir::Files)) {
    QDir().mkpath("data/materials");
    QFile::copy(file.filePath(), "data/materials/" + file.fileName());
  }
  ProjectModel project(&prompter);
  project.loadMaterials();
  MaterialsDialog d(nullptr, &prompter);
  d.move(150, 20);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  const int opened = d.width();
  const QRect screen = d.screen()->availableGeometry();
  int widest = opened;
  for (int m = 0; m < combo(d)->count(); ++m) {
    combo(d)->setCurrentIndex(m);
    for (int row = 0; row < list(d)->count(); ++row) {
      list(d)->setCurrentRow(row);
      QCoreApplication::processEvents();
      widest = std::max(widest, d.width());
      const QString what = combo(d)->currentText() + " / " + list(d)->item(row)->text();
      if (d.width() > opened) {
        EXPECT_TRUE(d.frameGeometry().right() <= screen.right() || d.frameGeometry().left() == screen.left())
            << what.toStdString() << ": " << d.frameGeometry().left() << "+" << d.width();
      }
    }
  }
  // Some page is wider than the dialog opened; the first material without
  // a page shown is as it opened.
  EXPECT_GT(widest, opened);
  combo(d)->setCurrentIndex(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(list(d)->currentRow(), -1);
  EXPECT_EQ(d.width(), opened);
  // Its first page is no wider than what the dialog needs for it.
  list(d)->setCurrentRow(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(d.width(), std::max(opened, d.minimumSizeHint().width()));
  saveScreenshot(&d, "materialsdialog_width_kept");
}

TEST_F(MaterialsDialogTest, Screenshot) {
  copyShippedIcons();
  MaterialsDialog d(nullptr, &prompter);
  d.setWindowTitle("Material Properies of the Simulation Project");
  list(d)->setCurrentRow(0);
  d.vectorListWidget()->addNewVector(0.5, 0.5, 0, "Gamma");
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  saveScreenshot(&d, "materialsdialog");
}

}  // namespace
