/*
 * Tests the atom-editing dialog against a catalogue of three materials holding 4, 2 and 0 basis
 * offsets, rebuilt in each SetUp. Each test puts atoms in a QList, opens the dialog on an iterator
 * into that list, and finds its widgets by object name. It then edits the widgets and presses OK
 * or Cancel, and reads the atom back from the list. The offset box's maximum follows the chosen
 * material's offset count less one, with a floor of 0. OK writes position, material, offset number
 * and flag and emits changeEvent once; Cancel writes nothing and emits nothing.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include "atomsdialog.hpp"
#include "gui_fixture.hpp"
#include "material.hpp"
#include "screenshot.hpp"

namespace {

class AtomsDialogTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The order Four, Two, None is the order the material box lists them, and the three give
    // offset maxima of 3, 1 and 0.
    four = add("Four", 4);
    two = add("Two", 2);
    none = add("None", 0);
  }
  // Builds a material whose basis holds `offsets` coordinates spaced 0.25 apart along x, each
  // naming the material, with unit lattice vectors. It is registered with the shared
  // MaterialsManager so the dialog's material box lists it, and the pointer is returned so tests
  // can compare it with getMaterial().
  static Material* add(const QString& name, int offsets) {
    QList<Coord> basis;
    for (int i = 0; i < offsets; ++i) basis.append(Coord(0.25 * i, 0, 0, name));
    auto* m = new Material(name, 1, Qt::gray, Coord(1, 0, 0), Coord(0, 1, 0), Coord(0, 0, 1), basis);
    MaterialsManager::getInstance()->addMaterial(m);
    return m;
  }
  struct Widgets {
    QDoubleSpinBox *x, *y, *z;
    QComboBox* material;
    QSpinBox* offset;
    QDialogButtonBox* buttons;
  };
  // Looks the widgets up by their object names in the dialog's form; a renamed widget makes
  // findChild return null here.
  static Widgets widgets(AtomsDialog& d) {
    return {d.findChild<QDoubleSpinBox*>("x_SpinBox"), d.findChild<QDoubleSpinBox*>("y_SpinBox"),
            d.findChild<QDoubleSpinBox*>("z_SpinBox"), d.findChild<QComboBox*>("materialBox"),
            d.findChild<QSpinBox*>("nOffsetBox"),      d.findChild<QDialogButtonBox*>("buttonBox")};
  }
  Material *four = nullptr, *two = nullptr, *none = nullptr;
};

TEST_F(AtomsDialogTest, OpensOnTheAtomsValuesWithItsOffsetRange) {
  // The flag is true and the offset is 2 on Four, so the box opens at 2 with a range of 0 to 3.
  QList<Atom> atoms{Atom(1.5, 2.25, 3.125, four, true, 2)};
  AtomsDialog d(nullptr, atoms.begin());
  const Widgets w = widgets(d);
  EXPECT_EQ(w.x->value(), 1.5);
  EXPECT_EQ(w.y->value(), 2.25);
  EXPECT_EQ(w.z->value(), 3.125);
  EXPECT_EQ(w.material->currentText(), "Four");
  EXPECT_EQ(w.material->count(), 3);
  EXPECT_EQ(w.offset->value(), 2);
  EXPECT_EQ(w.offset->minimum(), 0);
  EXPECT_EQ(w.offset->maximum(), 3);
  // The form's own title is "Dialog"; the test sets a readable one only for the screenshot.
  EXPECT_EQ(d.windowTitle(), "Dialog");
  d.setWindowTitle("Edit Atom");
  d.show();
  saveScreenshot(&d, "atomsdialog");
}

// OK without an edit keeps the position, digits and sign included: the
// boxes once gave 4.23997 back as 4.24 and a negative x as 0.
TEST_F(AtomsDialogTest, UntouchedOkKeepsThePosition) {
  QList<Atom> atoms{Atom(4.23997, -1.5e-3, 123456789.125, four, true, 2)};
  AtomsDialog d(nullptr, atoms.begin());
  widgets(d).buttons->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(atoms[0].getX(), 4.23997);
  EXPECT_EQ(atoms[0].getY(), -1.5e-3);
  EXPECT_EQ(atoms[0].getZ(), 123456789.125);
}

// Starting at offset 3 of Four, a switch to Two lowers the maximum to 1 and pulls the value from 3
// down to 1. None then gives 0, and a later setValue(5) is clamped by the spin box to that 0.
TEST_F(AtomsDialogTest, MaterialChangeClampsTheOffsetNumber) {
  QList<Atom> atoms{Atom(0, 0, 0, four, true, 3)};
  AtomsDialog d(nullptr, atoms.begin());
  const Widgets w = widgets(d);
  w.material->setCurrentText("Two");
  EXPECT_EQ(w.offset->maximum(), 1);
  EXPECT_EQ(w.offset->value(), 1);
  w.material->setCurrentText("None");
  EXPECT_EQ(w.offset->maximum(), 0);
  EXPECT_EQ(w.offset->value(), 0);
  w.offset->setValue(5);
  EXPECT_EQ(w.offset->value(), 0);
}

TEST_F(AtomsDialogTest, OkWritesTheAtomAndSetsTheOffsetFlag) {
  // Each row names a case, the atom's starting offset and flag, the value typed into the box, and
  // the offset and flag OK must leave. A typed value of -1 leaves the box untouched.
  struct Row {
    const char* what;
    int startOffset;
    bool startFlag;
    int typed;
    int expected;
    bool flag;
  } rows[] = {
      {"offset 2 set on an atom at 0 sets the flag", 0, false, 2, 2, true},
      {"offset 0 clears the flag", 3, true, 0, 0, false},
      {"an offset beyond the material is clamped on opening", 7, true, -1, 3, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    QList<Atom> atoms{Atom(-2, 1.234567, 2e6, four, row.startFlag, row.startOffset)};
    AtomsDialog d(nullptr, atoms.begin());
    // The spy counts changeEvent emissions, so the test can require exactly one per accepted edit.
    QSignalSpy changed(&d, qOverload<>(&AtomsDialog::changeEvent));
    const Widgets w = widgets(d);
    if (row.typed >= 0) w.offset->setValue(row.typed);
    w.buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(changed.count(), 1);
    // The position comes back as it was: no box clamps or rounds it.
    EXPECT_EQ(atoms[0].getX(), -2.0);
    EXPECT_EQ(atoms[0].getY(), 1.234567);
    EXPECT_EQ(atoms[0].getZ(), 2e6);
    EXPECT_EQ(atoms[0].getMaterial(), four);
    EXPECT_EQ(atoms[0].getNOffset(), row.expected);
    EXPECT_EQ(atoms[0].isOffset(), row.flag);
  }
}

TEST_F(AtomsDialogTest, OkTakesTheChosenMaterial) {
  QList<Atom> atoms{Atom(1, 1, 1, four, true, 1), Atom(2, 2, 2, four, false, 0)};
  // The iterator points at the second atom, so only that element may change.
  AtomsDialog d(nullptr, atoms.begin() + 1);
  const Widgets w = widgets(d);
  w.material->setCurrentText("Two");
  w.offset->setValue(1);
  w.buttons->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(atoms[1].getMaterial(), two);
  EXPECT_EQ(atoms[1].getNOffset(), 1);
  EXPECT_TRUE(atoms[1].isOffset());
  EXPECT_EQ(atoms[0].getX(), 1.0);  // the other atom is untouched
  EXPECT_EQ(atoms[0].getNOffset(), 1);
}

TEST_F(AtomsDialogTest, CancelChangesNothing) {
  QList<Atom> atoms{Atom(1, 2, 3, four, false, 0)};
  AtomsDialog d(nullptr, atoms.begin());
  QSignalSpy changed(&d, qOverload<>(&AtomsDialog::changeEvent));
  const Widgets w = widgets(d);
  w.x->setValue(9);
  w.material->setCurrentText("Two");
  w.offset->setValue(1);
  w.buttons->button(QDialogButtonBox::Cancel)->click();
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(atoms[0].getX(), 1.0);
  EXPECT_EQ(atoms[0].getMaterial(), four);
  EXPECT_EQ(atoms[0].getNOffset(), 0);
  EXPECT_FALSE(atoms[0].isOffset());
}

TEST_F(AtomsDialogTest, AtomWithoutMaterialOrEmptyCatalogue) {
  // An atom whose material the catalogue lacked: offset 0 only, and OK without
  // a catalogue material keeps the atom's own.
  QList<Atom> atoms{Atom(1, 1, 1, nullptr, false, 0)};
  // The catalogue is emptied after the atom exists but before the dialog opens, so the box has no
  // entries while the atom still holds its null material.
  MaterialsManager::getInstance()->clearMaterials();
  AtomsDialog d(nullptr, atoms.begin());
  const Widgets w = widgets(d);
  EXPECT_EQ(w.material->count(), 0);
  EXPECT_EQ(w.offset->maximum(), 0);
  w.buttons->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(atoms[0].getMaterial(), nullptr);
  EXPECT_EQ(atoms[0].getNOffset(), 0);
}

}  // namespace
