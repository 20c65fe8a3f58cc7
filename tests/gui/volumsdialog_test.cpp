// The volume dialog: adding and editing volumes, the refusals and the run
// again protocol, the atoms recomputed only when the box or material changes,
// and a project edited through the dialogs saved and read back.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <QSpinBox>
#include <memory>

#include "gui_fixture.hpp"
#include "material.hpp"
#include "materialsdialog.hpp"
#include <QLineEdit>
#include <QTest>
#include "projectmodel.hpp"
#include "propertiesdialog.hpp"
#include "propertypage.hpp"
#include "scaledialog.hpp"
#include "screenshot.hpp"
#include "volumnameedit.hpp"
#include "volumsdialog.hpp"

namespace {

// Builds a cube of edge size with its corner at (x, y, z), 4 cells on each axis and one "Contact"
// category holding the boolean "ohmic" set to true. Tests compare that value as 1.0. Because the
// cube spans [x, x + size] on every axis, box("A", 0, 0, 0, 1.0f, ...) fills [0, 1]^3, and a box
// opened at x = 1 touches it only on a face.
Volum box(const QString& name, double x, double y, double z, float size, Material* material) {
  Category contact("Contact");
  contact.addProperty(Property("ohmic", 0, true, ""));
  Volum v(name, 4, 4, 4, {contact});
  v.addCoords(Coord(x, y, z), size, size, size);
  v.setMaterial(material);
  return v;
}

// Stands in for the main window's defaults for a new volume. Tests index into it by position:
// categories[0].properties[0] is donors at 1e23, categories[0].properties[1] is the boolean
// contact, and categories[1].properties[0] is the integer Traps count at 0.
QList<Category> defaultVolumProps() {
  Category doping("Doping");
  doping.addProperty(Property("donors", 3, 1e23, "Donor density"));
  doping.addProperty(Property("contact", 0, false, ""));
  Category traps("Traps");
  traps.addProperty(Property("count", 1, 0, ""));
  return {doping, traps};
}

// The dialog edits the fixture's volums list through a pointer. The fixture records what the
// dialog emits and checks both the list and the emissions after each OK. A test can open one
// dialog after another: each open replaces the previous dialog and clears the record.
class VolumsDialogTest : public GuiTest {
 public:
  // Registers GaAs before Si with the singleton manager, so the material box lists them in that
  // order. Index 0 is GaAs, the default for a new volume, and index 1 is Si. Tests compare
  // getMaterial() against these two pointers.
  void SetUp() override {
    GuiTest::SetUp();
    auto* manager = MaterialsManager::getInstance();
    gaas = new Material("GaAs", 1, QColor(128, 0, 255), Coord(1, 0, 0), Coord(0, 1, 0), Coord(0, 0, 1),
                        {Coord(0, 0, 0, "GaAs")});
    si = new Material("Si", 2, QColor(10, 20, 30), Coord(0.5, 0, 0), Coord(0, 0.5, 0), Coord(0, 0, 0.5),
                      {Coord(0, 0, 0, "Si")});
    manager->addMaterial(gaas);
    manager->addMaterial(si);
  }

  // What the main window does: open, connect, and count what is emitted.
  VolumsDialog* openAdd(double x = 0, double y = 0, double z = 0) {
    // On an accepted OK the add dialog appends the new volume to volums. Its origin boxes start at
    // (x, y, z), and its categories start from the defaults.
    return track(std::make_unique<VolumsDialog>(nullptr, &volums, defaults, x, y, z, &prompter));
  }
  // Edits the volume named name in place inside volums. A test that opens a name not in the list
  // is not covered here.
  VolumsDialog* openEdit(const QString& name) {
    return track(std::make_unique<VolumsDialog>(nullptr, &volums, name, &prompter));
  }
  // Taking ownership destroys any earlier dialog. Clearing emitted means each open is judged only
  // on its own signals. An add records as "added new|" with an empty old name, and an edit records
  // as "edited new|old".
  VolumsDialog* track(std::unique_ptr<VolumsDialog> d) {
    dialog = std::move(d);
    emitted.clear();
    QObject::connect(dialog.get(), &VolumsDialog::volumAdded,
                     [this](QString n, QString o) { emitted.append("added " + n + "|" + o); });
    QObject::connect(dialog.get(), &VolumsDialog::volumEdited,
                     [this](QString n, QString o) { emitted.append("edited " + n + "|" + o); });
    // qOverload<> selects the dialog's parameterless changeEvent signal rather than the
    // changeEvent(QEvent*) handler.
    QObject::connect(dialog.get(), qOverload<>(&VolumsDialog::changeEvent), [this] { emitted.append("changed"); });
    return dialog.get();
  }

  // Looks a child up by object name. A missing child is reported with its name as a non-fatal
  // failure, and the null pointer is still returned.
  template <class T>
  T* find(const char* objectName) {
    T* widget = dialog->findChild<T*>(objectName);
    EXPECT_NE(widget, nullptr) << objectName;
    return widget;
  }
  // The name field is found by its type, with no object name.
  VolumNameEdit* nameField() { return dialog->findChild<VolumNameEdit*>(); }
  // The prefix "sizeBox" reaches xsizeBox, ysizeBox and zsizeBox, and "originBox" reaches the
  // three origin boxes.
  void setBoxes(const char* prefix, double x, double y, double z) {
    find<QDoubleSpinBox>((QByteArray("x") + prefix).constData())->setValue(x);
    find<QDoubleSpinBox>((QByteArray("y") + prefix).constData())->setValue(y);
    find<QDoubleSpinBox>((QByteArray("z") + prefix).constData())->setValue(z);
  }
  void press(QDialogButtonBox::StandardButton which) {
    find<QDialogButtonBox>("buttonBox")->button(which)->click();
  }
  // One OK as the opener sees it: true when it went through.
  bool ok() {
    // Setting finish to true before the click makes isFinish() report this OK alone. A refusal
    // leaves it false, which is the signal for the opener to run the dialog again.
    dialog->setFinish(true);
    press(QDialogButtonBox::Ok);
    return dialog->isFinish();
  }

  Material* gaas = nullptr;
  Material* si = nullptr;
  QList<Volum> volums;
  // Built fresh for each test. One test checks that the dialog never writes back into it.
  const QList<Category> defaults = defaultVolumProps();
  std::unique_ptr<VolumsDialog> dialog;
  QStringList emitted;
};

TEST_F(VolumsDialogTest, AddBuildsTheVolumeFromEveryField) {
  // A fills [0, 1]^3, so a new volume opened at x = 1 starts on A's face.
  volums = {box("A", 0, 0, 0, 1.0f, gaas)};
  openAdd(1, 0, 0);
  EXPECT_EQ(find<QDoubleSpinBox>("xoriginBox")->value(), 1.0);
  QComboBox* materialBox = find<QComboBox>("materialBox");
  ASSERT_EQ(materialBox->count(), 2);
  EXPECT_EQ(materialBox->currentText(), "GaAs");
  // A new volume starts with size 1, 10 cells and the atoms flag off, as the dialog fills these
  // boxes.
  EXPECT_EQ(find<QDoubleSpinBox>("ysizeBox")->value(), 1.0);
  EXPECT_EQ(find<QSpinBox>("zmallesBox")->value(), 10);
  EXPECT_FALSE(find<QCheckBox>("wAIBox")->isChecked());
  QListWidget* list = find<QListWidget>("propertiesList");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(1)->text(), "Traps");

  nameField()->setText("drain");
  // The new box spans x 1 to 3, y 0 to 1.5 and z 0 to 0.1. It touches A only at x = 1, so it is
  // not refused.
  setBoxes("sizeBox", 2.0, 1.5, 0.1);
  find<QSpinBox>("xmallesBox")->setValue(20);
  materialBox->setCurrentIndex(1);
  find<QCheckBox>("wAIBox")->setChecked(true);
  // Row 1 is "Traps"; selecting it builds that category's page in the property page widget.
  list->setCurrentRow(1);
  // The page of "Traps": its only spin box.
  QList<QSpinBox*> pageBoxes = dialog->propertyPage()->page()->findChildren<QSpinBox*>();
  ASSERT_EQ(pageBoxes.size(), 1);
  // The Traps count is an integer property, so its page holds a single QSpinBox. The 7 set here is
  // read back at categories[1].properties[0].
  pageBoxes[0]->setValue(7);
  // The dialog is shown so the screenshot captures it as drawn.
  dialog->show();
  saveScreenshot(dialog.get(), "volums_dialog_add");

  EXPECT_TRUE(ok());
  // volumAdded comes before the parameterless change signal, and each is emitted once.
  EXPECT_EQ(emitted, QStringList({"added drain|", "changed"}));
  ASSERT_EQ(volums.size(), 2);
  const Volum& v = volums[1];
  EXPECT_EQ(v.getName(), "drain");
  EXPECT_EQ(v.getMinX(), 1.0);
  EXPECT_EQ(v.getxSize(), 2.0f);
  EXPECT_EQ(v.getzSize(), 0.1);  // as typed, not through single precision
  EXPECT_EQ(v.getxMalles(), 20);
  EXPECT_EQ(v.getyMalles(), 10);
  EXPECT_EQ(v.getMaterial(), si);
  EXPECT_TRUE(v.isWriteAtomsInfo());
  // A new volume gets its atoms computed on OK from its box and material, so the count is nonzero.
  EXPECT_TRUE(v.areAtomsCalculated());
  EXPECT_GT(v.getNumberOfAtoms(), 0);
  EXPECT_EQ(v.getCategories()[1].getProperties()[0].getDoubleValue(), 7.0);
  // The Doping page was never opened, so donors keeps the default's 1e23.
  EXPECT_EQ(v.getCategories()[0].getProperties()[0].getDoubleValue(), 1e23);
  // The main window's defaults are never changed by the dialog.
  EXPECT_EQ(defaults[1].getProperties()[0].getDoubleValue(), 0.0);
}

// The series resistance the check holds to 0 to 1e6 ohm: a value typed
// outside is refused when the box is left, and OK says it again and comes
// back to the dialog; the next OK keeps the stored value.
TEST_F(VolumsDialogTest, ValueOutsideItsSettingsRangeIsRefusedAtOk) {
  const struct {
    const char* typed;
    double written;
    bool refused;
  } cases[] = {{"-5", 50.0, true}, {"2e6", 50.0, true}, {"5e3", 5e3, false}, {"0", 0.0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Category circuit("Circuit");
    circuit.addProperty(Property("circuit_r", 2, 50.0, "Series resistance R (ohm)"));
    // The volume holds only a "Circuit" category, so row 0 is its page and the page's only double
    // box is circuit_r.
    Volum v("A", 4, 4, 4, {circuit});
    v.addCoords(Coord(0, 0, 0), 1.0, 1.0, 1.0);
    v.setMaterial(gaas);
    volums = {v};
    openEdit("A");
    dialog->show();
    dialog->activateWindow();
    // The window must be active for the simulated click, keys and Tab to reach the spin box and to
    // move focus out of it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    find<QListWidget>("propertiesList")->setCurrentRow(0);
    const QList<QDoubleSpinBox*> boxes = dialog->propertyPage()->page()->findChildren<QDoubleSpinBox*>();
    ASSERT_EQ(boxes.size(), 1);
    QTest::mouseClick(boxes[0]->findChild<QLineEdit*>(), Qt::LeftButton);
    // Selecting all makes the typed text replace the shown 50 rather than append to it.
    boxes[0]->selectAll();
    QTest::keyClicks(boxes[0], c.typed);
    // Tab leaves the box. Per the note above the test, that is when an out-of-range value is first
    // refused.
    QTest::keyClick(boxes[0], Qt::Key_Tab);
    // Clearing here keeps messages raised while typing out of the count. Only what OK says is
    // checked.
    prompter.parentless.clear();
    EXPECT_EQ(ok(), !c.refused);
    if (c.refused) {
      ASSERT_EQ(prompter.parentless.size(), 1);
      // The message starts with the text as typed, for example "-5 is outside the range of
      // circuit_r, 0 to 1e+06".
      EXPECT_TRUE(prompter.parentless[0].startsWith(QStringLiteral("%1 is outside the range of circuit_r, 0 to 1e+06")
                                                        .arg(c.typed)))
          << prompter.parentless[0].toStdString();
      // The second OK goes through, and the line after the if finds the stored 50.0 unchanged.
      EXPECT_TRUE(ok());
    }
    EXPECT_EQ(volums[0].getCategories()[0].getProperties()[0].getDoubleValue(), c.written);
  }
}

TEST_F(VolumsDialogTest, OverlapIsJudgedWithATolerance) {
  // A spans [0, 1] on every axis. B spans x 0.5 to 1.5, y 0.5 to 1.5 and z 2 to 3.
  volums = {box("A", 0, 0, 0, 1.0f, gaas), box("B", 0.5, 0.5, 2, 1.0f, gaas)};
  struct Case {
    double x, y, z, size;
    const char* refusal;  // null: accepted
  };
  // {0.999, ...} overlaps A by 0.001 on each axis. The 3.0 box spans 0.5 to 3.5, which crosses
  // both A and B. The last case spans z 1.5 to 2.5, which clears A on z but crosses B on all three
  // axes.
  const Case cases[] = {
      {1.0, 0.0, 0.0, 1.0, nullptr},          // face on A's face
      {1.0 - 1e-7, 0.0, 0.0, 1.0, nullptr},   // the box rounds it onto A's face
      {-1.0, 0.0, 0.0, 1.0 + 1e-7, nullptr},  // the same from the other side
      {0.999, 0.999, 0.999, 1.0, "The volum is overlaped with volum A"},
      {0.25, 0.25, 0.25, 0.5, "The volum is overlaped with volum A"},  // wholly inside
      {0.5, 0.5, 0.5, 3.0, "The volum is overlaped with volum A"},     // the first of two in list order
      {0.6, 0.6, 1.5, 1.0, "The volum is overlaped with volum B"},
  };
  for (const Case& c : cases) {
    // A snapshot taken before each case, so an accepted case can be undone and every case faces
    // only A and B.
    const QList<Volum> before = volums;
    openAdd(c.x, c.y, c.z);
    setBoxes("sizeBox", c.size, c.size, c.size);
    nameField()->setText("C");
    prompter.parentless.clear();
    const bool through = ok();
    if (c.refusal) {
      EXPECT_FALSE(through) << c.x;
      EXPECT_EQ(prompter.parentless, QStringList(c.refusal)) << c.x;
      EXPECT_TRUE(emitted.isEmpty());
      // A refused add leaves the list length as it was, so nothing is appended.
      EXPECT_EQ(volums.size(), before.size());
    } else {
      EXPECT_TRUE(through) << c.x << " " << prompter.parentless.join("|").toStdString();
      volums = before;
    }
  }
}

// Volumes read from a project file may end off the boxes' 4-decimal grid: the
// tolerance decides, not the boxes' rounding.
TEST_F(VolumsDialogTest, OverlapToleranceWithVolumesOffTheGrid) {
  struct Case {
    double otherX;  // origin of the other volume, size 1 on every axis
    double x;       // origin of the new box, size 0.5, inside the other on y and z
    bool refused;
  };
  // The other volume spans otherX to otherX + 1, and the new box spans x to x + 0.5. With otherX =
  // 5e-7, the two share 0.0000005 on x and pass. With 2e-6 they share 0.000002 and are refused.
  // The accepted and refused cases therefore bracket the tolerance between those two widths.
  const Case cases[] = {
      {5e-7, 1.0, false},    // the other ends 0.0000005 past the new start
      {2e-6, 1.0, true},     // 0.000002 past it: overlapped
      {-5e-7, -0.5, false},  // the other starts 0.0000005 before the new end
      {-2e-6, -0.5, true},
  };
  for (const Case& c : cases) {
    // Reset for each case, so an accepted case's added volume does not meet the next one.
    volums = {box("A", c.otherX, 0, 0, 1.0f, gaas)};
    openAdd(c.x, 0.25, 0.25);
    setBoxes("sizeBox", 0.5, 0.5, 0.5);
    nameField()->setText("C");
    prompter.parentless.clear();
    EXPECT_EQ(!ok(), c.refused) << c.otherX;
    EXPECT_EQ(prompter.parentless,
              c.refused ? QStringList("The volum is overlaped with volum A") : QStringList())
        << c.otherX;
    EXPECT_EQ(volums.size(), c.refused ? 1 : 2) << c.otherX;
  }
}

TEST_F(VolumsDialogTest, RefusalsChangeNothingAndNameTheFault) {
  volums = {box("A", 0, 0, 0, 1.0f, gaas)};
  struct Case {
    const char* name;
    double x, size;
    int cells;
    const char* refusal;
  };
  // x = 5 puts the new box clear of A, except in the case that moves it to 0.5. size goes to
  // ysizeBox only, and cells goes to xmallesBox only. "abcdefghijklmnopqrstu" is 21 characters,
  // one over the limit. A size of 1e-50 gets the same refusal as 0.
  const Case cases[] = {
      {"", 5, 1, 10, "You must specify a volum name!"},
      {"", 0.5, 1, 10, "The volum is overlaped with volum A"},  // overlap comes first
      {"A", 5, 1, 10, "Volum A alredy exists!"},
      {"a b", 5, 1, 10, "A volum name cannot hold blanks, \"[\" or control characters!"},
      {"a[1]", 5, 1, 10, "A volum name cannot hold blanks, \"[\" or control characters!"},
      {"tab\there", 5, 1, 10, "A volum name cannot hold blanks, \"[\" or control characters!"},
      {"abcdefghijklmnopqrstu", 5, 1, 10, "A volum name cannot be longer than 20 characters!"},
      // 11 letters, 22 bytes in the project file: the engine would keep 20.
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9x", 5, 1, 10,
       "A volum name cannot take more than 20 bytes of the project file; a letter outside ASCII takes more than one!"},
      {"flat", 5, 0, 10, "The size of a volum must be greater than 0!"},
      {"tiny", 5, 1e-50, 10, "The size of a volum must be greater than 0!"},
      {"coarse", 5, 1, 0, "A volum needs at least 1 malla on every axis!"},
  };
  for (const Case& c : cases) {
    openAdd(c.x, 0, 0);
    nameField()->setText(QString::fromUtf8(c.name));  // as if pasted past the field's filter
    find<QDoubleSpinBox>("ysizeBox")->setValue(c.size);
    find<QSpinBox>("xmallesBox")->setValue(c.cells);
    prompter.parentless.clear();
    // Each case must fail at OK, leave exactly its one message, emit nothing and keep A as the
    // only volume.
    EXPECT_FALSE(ok()) << c.name;
    EXPECT_EQ(prompter.parentless, QStringList(c.refusal)) << c.name;
    EXPECT_TRUE(emitted.isEmpty()) << c.name;
    EXPECT_EQ(volums.size(), 1) << c.name;
  }
  // Names of exactly 20 characters or 20 bytes, and one that differs only in
  // case, go through.
  for (const char* name : {"abcdefghijklmnopqrst", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "a"}) {
    // Each accepted name starts its box on the far x face of the previous one. The first starts at
    // 1, on A's face, and the next two at 2 and 3, so overlap never decides these cases.
    openAdd(volums.last().getMaxX(), 0, 0);
    nameField()->setText(QString::fromUtf8(name));
    EXPECT_TRUE(ok()) << name << " " << prompter.parentless.join("|").toStdString();
  }
  // A plus the three accepted names.
  EXPECT_EQ(volums.size(), 4);
}

TEST_F(VolumsDialogTest, NoMaterialToChooseIsRefused) {
  // With the manager emptied, the material box has nothing to offer.
  MaterialsManager::getInstance()->clearMaterials();
  openAdd();
  EXPECT_EQ(find<QComboBox>("materialBox")->count(), 0);
  nameField()->setText("lonely");
  EXPECT_FALSE(ok());
  EXPECT_EQ(prompter.parentless, QStringList("No materials info found! You cannot create simulation without them"));
  EXPECT_TRUE(volums.isEmpty());
}

// After a refusal the opener runs the same dialog again; the user's entries,
// category values included, are all still there.
TEST_F(VolumsDialogTest, RunAgainAfterARefusalKeepsEverything) {
  volums = {box("A", 0, 0, 0, 1.0f, gaas)};
  // Origin x = 3 keeps the box clear of A, so only the duplicate name refuses the first OK.
  openAdd(3, 0, 0);
  QListWidget* list = find<QListWidget>("propertiesList");
  list->setCurrentRow(1);
  // On the Traps page, the count is set to 4.
  dialog->propertyPage()->page()->findChildren<QSpinBox*>()[0]->setValue(4);
  // Switching back to Doping leaves the Traps value in the dialog's working copy.
  list->setCurrentRow(0);
  // The boolean contact is shown as a combo box. Index 1 stores 1.0, which is what volums[1] holds
  // for properties[1] below.
  dialog->propertyPage()->page()->findChildren<QComboBox*>()[0]->setCurrentIndex(1);
  find<QSpinBox>("ymallesBox")->setValue(3);
  nameField()->setText("A");
  EXPECT_FALSE(ok());
  EXPECT_EQ(volums.size(), 1);
  // Shown again as the user left it, the page too.
  EXPECT_EQ(nameField()->text(), "A");
  EXPECT_EQ(find<QSpinBox>("ymallesBox")->value(), 3);
  // The property page still shows Doping, the page the user left open.
  EXPECT_EQ(dialog->propertyPage()->lastIndex(), 0);
  nameField()->setText("B");
  EXPECT_TRUE(ok());
  ASSERT_EQ(volums.size(), 2);
  EXPECT_EQ(volums[1].getName(), "B");
  EXPECT_EQ(volums[1].getyMalles(), 3);
  // Values set on both pages survive the refused OK and reach the added volume.
  EXPECT_EQ(volums[1].getCategories()[1].getProperties()[0].getDoubleValue(), 4.0);
  EXPECT_EQ(volums[1].getCategories()[0].getProperties()[1].getDoubleValue(), 1.0);
  EXPECT_EQ(emitted, QStringList({"added B|", "changed"}));
}

TEST_F(VolumsDialogTest, TheNameFieldTakesNoBlank) {
  openAdd();
  VolumNameEdit* field = nameField();
  ASSERT_NE(field, nullptr);
  // Keys are sent as press events straight to the field. The space is dropped, while a and b go
  // in.
  for (auto [key, text] : {std::pair{Qt::Key_A, "a"}, std::pair{Qt::Key_Space, " "}, std::pair{Qt::Key_B, "b"}}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
  }
  EXPECT_EQ(field->text(), "ab");
  // An insert holding any forbidden character is dropped whole, so the c is lost with the blank.
  field->insert("c d");  // pasted
  field->insert("[");
  EXPECT_EQ(field->text(), "ab");
  // Underscore, digits, dot and dash are accepted.
  field->insert("_1.x-");
  EXPECT_EQ(field->text(), "ab_1.x-");
}

TEST_F(VolumsDialogTest, UnchangedEditGoesThroughAndKeepsTheAtoms) {
  volums = {box("A", 0, 0, 0, 1.0f, gaas), box("B", 1, 0, 0, 1.0f, si)};
  volums[0].setWriteAtomsInfo(true);
  const QList<Atom> marker = {Atom(7, 7, 7, gaas, false, 0)};
  volums[0].setAtomsInfo(marker);
  openEdit("A");
  EXPECT_EQ(nameField()->text(), "A");
  EXPECT_TRUE(find<QCheckBox>("wAIBox")->isChecked());
  EXPECT_EQ(find<QComboBox>("materialBox")->currentText(), "GaAs");
  EXPECT_EQ(find<QSpinBox>("xmallesBox")->value(), 4);
  EXPECT_EQ(find<QListWidget>("propertiesList")->item(0)->text(), "Contact");
  dialog->show();
  saveScreenshot(dialog.get(), "volums_dialog_edit");
  EXPECT_TRUE(ok());
  // An edit reports the new name and then the old one; here both are A.
  EXPECT_EQ(emitted, QStringList({"edited A|A", "changed"}));
  EXPECT_EQ(volums[0].getAtoms()[0].getX(), 7.0);
  EXPECT_EQ(volums[0].getName(), "A");
  EXPECT_EQ(volums[0].getMaterial(), gaas);
  // The Contact page was never touched, so ohmic stays true, stored as 1.0.
  EXPECT_EQ(volums[0].getCategories()[0].getProperties()[0].getDoubleValue(), 1.0);
}

TEST_F(VolumsDialogTest, AtomsAreRecomputedOnlyForANewBoxOrMaterial) {
  struct Case {
    const char* what;
    std::function<void(VolumsDialogTest&)> change;
    bool recomputed;
  };
  // Moving the origin, changing the cell counts, renaming or setting the flag must keep the marker
  // atom. Changing a size or the material must compute atoms afresh.
  const Case cases[] = {
      {"origin", [](VolumsDialogTest& t) { t.setBoxes("originBox", 0, 0, 5); }, false},
      {"cells", [](VolumsDialogTest& t) { t.find<QSpinBox>("ymallesBox")->setValue(2); }, false},
      {"name", [](VolumsDialogTest& t) { t.nameField()->setText("Z"); }, false},
      {"flag", [](VolumsDialogTest& t) { t.find<QCheckBox>("wAIBox")->setChecked(true); }, false},
      {"x size", [](VolumsDialogTest& t) { t.find<QDoubleSpinBox>("xsizeBox")->setValue(2.0); }, true},
      {"z size", [](VolumsDialogTest& t) { t.find<QDoubleSpinBox>("zsizeBox")->setValue(0.5); }, true},
      {"material", [](VolumsDialogTest& t) { t.find<QComboBox>("materialBox")->setCurrentIndex(1); }, true},
  };
  for (const Case& c : cases) {
    // A size that binary cannot hold exactly (0.1), shown unchanged, is no change by itself.
    Volum v = box("A", 0, 0, 0, 1.0f, gaas);
    // The second addCoords call sets the box to sizes 1, 1 and 0.1.
    v.addCoords(Coord(0, 0, 0), 1.0, 1.0, 0.1);
    v.setAtomsInfo({Atom(7, 7, 7, gaas, false, 0)});
    volums = {v};
    openEdit("A");
    c.change(*this);
    EXPECT_TRUE(ok()) << c.what;
    const QList<Atom>& atoms = volums[0].getAtoms();
    // The atoms count as kept only when exactly the one marker atom remains.
    const bool kept = atoms.size() == 1 && atoms[0].getX() == 7.0;
    EXPECT_EQ(!kept, c.recomputed) << c.what;
  }
}

// The boxes show the stored values (1500 cells, 100.00005, not 999 and
// 100.0001); a box the user did not edit keeps the value it loaded, and an
// edited one gives what it shows.
TEST_F(VolumsDialogTest, BoxesLeftAloneKeepTheValuesTheyLoaded) {
  Volum v = box("A", 0.123456, 7.00000001, 0, 1.0f, gaas);
  // A spans x 0.123456 to 100.123506 and y 7.00000001 to 907.12345601. These values sit off the
  // boxes' 4-decimal grid.
  v.addCoords(Coord(0.123456, 7.00000001, 0), 100.00005, 900.123456, 900);
  v.setNMalles(1500, 4, 4);
  // B sits at x = 5000, far beyond A, so no OK here is refused for overlap.
  volums = {v, box("B", 5000, 0, 0, 1.0f, gaas)};
  openEdit("A");
  EXPECT_EQ(find<QSpinBox>("xmallesBox")->value(), 1500);
  EXPECT_EQ(find<QDoubleSpinBox>("xsizeBox")->value(), 100.00005);
  EXPECT_EQ(find<QDoubleSpinBox>("xsizeBox")->text(), "100.00005");
  EXPECT_TRUE(ok());
  // A plain OK writes back exactly the stored values, including those a 4-decimal box cannot show.
  EXPECT_EQ(volums[0].getMinX(), 0.123456);
  EXPECT_EQ(volums[0].getMinY(), 7.00000001);
  EXPECT_EQ(volums[0].getxSize(), 100.00005);
  EXPECT_EQ(volums[0].getySize(), 900.123456);
  EXPECT_EQ(volums[0].getzSize(), 900.0);
  EXPECT_EQ(volums[0].getxMalles(), 1500);

  // Edited boxes give what they show; the others still keep their values.
  openEdit("A");
  find<QDoubleSpinBox>("ysizeBox")->setValue(2.5);
  find<QDoubleSpinBox>("xoriginBox")->setValue(0.25);
  find<QSpinBox>("xmallesBox")->setValue(10);
  EXPECT_TRUE(ok());
  EXPECT_EQ(volums[0].getMinX(), 0.25);
  // Only the y size, the x origin and the x cells were edited. The y origin and the x size keep
  // their loaded values.
  EXPECT_EQ(volums[0].getMinY(), 7.00000001);
  EXPECT_EQ(volums[0].getxSize(), 100.00005);
  EXPECT_EQ(volums[0].getySize(), 2.5);
  EXPECT_EQ(volums[0].getxMalles(), 10);

  // The add dialog's origin, at the far corner of the others: a box rounded
  // to 4 decimals would start inside the volume it is meant to follow.
  volums = {v};
  // The new box starts at 100.123506, A's exact far x face.
  openAdd(v.getMaxX(), 0, 0);
  nameField()->setText("C");
  EXPECT_TRUE(ok()) << prompter.parentless.join('|').toStdString();
  ASSERT_EQ(volums.size(), 2);
  // The stored start equals A's end exactly, with no rounding.
  EXPECT_EQ(volums[1].getMinX(), v.getMaxX());
}

// Every shipped example opened, each volume's editor closed with OK
// untouched, saves as the file it was opened from.
TEST_F(VolumsDialogTest, ExamplesSaveUnchangedAfterOkOnEveryVolum) {
  const QString source = QStringLiteral(KESTRAN_TEST_DIR "/../examples");
  // The example projects are listed sorted by name; at least five are expected.
  const QStringList examples = QDir(source).entryList({"*.txt"}, QDir::Files, QDir::Name);
  ASSERT_GE(examples.size(), 5);
  for (const QString& name : examples) {
    SCOPED_TRACE(name.toStdString());
    // Emptying the manager means each project's materials come only from its own file.
    MaterialsManager::getInstance()->clearMaterials();
    ProjectModel project(&prompter);
    ASSERT_TRUE(project.loadFile(source + "/" + name));
    // The loop walks a copy of the list, because each dialog writes into project.volums while it
    // is being walked.
    for (const Volum& v : QList<Volum>(project.volums)) {
      VolumsDialog edit(nullptr, &project.volums, v.getName(), &prompter);
      edit.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
      // Every untouched OK must be accepted. On failure, the prompter's messages are printed.
      ASSERT_TRUE(edit.isFinish()) << prompter.parentless.join('|').toStdString();
    }
    ASSERT_TRUE(project.saveFile("saved.txt"));
    // A byte-for-byte comparison of the saved and the source file, made as std::string so gtest
    // prints both texts.
    EXPECT_EQ(readFile("saved.txt").toStdString(), readFile(source + "/" + name).toStdString());
  }
}

// Every shipped example opened, the general properties, materials and scale
// dialogs closed with OK after every page and material was shown, saves as
// the file it was opened from: no box rounds, clamps or rewrites a value.
TEST_F(VolumsDialogTest, ExamplesSaveUnchangedAfterOkInEveryDialog) {
  const QString source = QStringLiteral(KESTRAN_TEST_DIR "/../examples");
  const QStringList examples = QDir(source).entryList({"*.txt"}, QDir::Files, QDir::Name);
  ASSERT_GE(examples.size(), 5);
  // Selecting every row builds every page, so a page that rewrote a value merely by being shown
  // would change the saved file.
  auto showEveryPage = [](QDialog& d) {
    auto* pages = d.findChild<QListWidget*>("propertiesList");
    for (int row = 0; row < pages->count(); ++row) pages->setCurrentRow(row);
  };
  // This local ok only clicks. It shadows the fixture's ok, which works on the fixture's dialog.
  auto ok = [](QDialog& d) { d.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click(); };
  for (const QString& name : examples) {
    SCOPED_TRACE(name.toStdString());
    MaterialsManager::getInstance()->clearMaterials();
    ProjectModel project(&prompter);
    ASSERT_TRUE(project.loadFile(source + "/" + name));
    {
      PropertiesDialog general(nullptr, &project.categories, &prompter);
      showEveryPage(general);
      ok(general);
    }
    {
      MaterialsDialog materials(nullptr, &prompter);
      auto* chooser = materials.findChild<QComboBox*>("materialBox");
      for (int m = 0; m < chooser->count(); ++m) {
        chooser->setCurrentIndex(m);
        showEveryPage(materials);
      }
      ok(materials);
      // Showing every material and page must leave the materials unmodified.
      EXPECT_FALSE(materials.isVectorListModified());
    }
    {
      ScaleDialog scale(nullptr, &project.xScaleUnit, &project.xScaleMesure, &project.yScaleUnit,
                        &project.yScaleMesure, &project.zScaleUnit, &project.zScaleMesure);
      ok(scale);
    }
    ASSERT_TRUE(project.saveFile("saved.txt"));
    EXPECT_EQ(readFile("saved.txt").toStdString(), readFile(source + "/" + name).toStdString());
  }
}

TEST_F(VolumsDialogTest, EditRefusalsAndRenames) {
  volums = {box("A", 0, 0, 0, 1.0f, gaas), box("B", 1, 0, 0, 1.0f, gaas)};
  openEdit("A");
  nameField()->setText("B");
  EXPECT_FALSE(ok());
  EXPECT_EQ(prompter.parentless.last(), "Volum B alredy exists!");
  nameField()->setText("");
  EXPECT_FALSE(ok());
  EXPECT_EQ(prompter.parentless.last(), "You must specify a volum name!");
  setBoxes("originBox", 0.5, 0, 0);
  EXPECT_FALSE(ok());
  EXPECT_EQ(prompter.parentless.last(), "The volum is overlaped with volum B");
  EXPECT_TRUE(emitted.isEmpty());
  EXPECT_EQ(volums[0].getName(), "A");
  EXPECT_EQ(volums[0].getMinX(), 0.0);

  setBoxes("originBox", 0, 0, 0);
  nameField()->setText("b");
  EXPECT_TRUE(ok());
  EXPECT_EQ(emitted, QStringList({"edited b|A", "changed"}));
  EXPECT_EQ(volums[0].getName(), "b");
}

TEST_F(VolumsDialogTest, CancelChangesNothing) {
  Volum a = box("A", 0, 0, 0, 1.0f, gaas);
  a.getCategories().append(Category("Empty"));
  volums = {a, box("B", 1, 0, 0, 1.0f, gaas)};
  openEdit("A");
  QListWidget* list = find<QListWidget>("propertiesList");
  list->setCurrentRow(0);
  dialog->propertyPage()->page()->findChildren<QComboBox*>()[0]->setCurrentIndex(0);
  list->setCurrentRow(1);  // written into the dialog's working copy only
  setBoxes("sizeBox", 3, 3, 3);
  nameField()->setText("renamed");
  EXPECT_FALSE(ok());  // overlaps B: shown again
  dialog->setFinish(true);
  press(QDialogButtonBox::Cancel);
  EXPECT_TRUE(dialog->isFinish());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_TRUE(emitted.isEmpty());
  EXPECT_EQ(volums[0].getName(), "A");
  EXPECT_EQ(volums[0].getxSize(), 1.0f);
  EXPECT_EQ(volums[0].getCategories()[0].getProperties()[0].getDoubleValue(), 1.0);
}

TEST_F(VolumsDialogTest, LanguageChangeReappliesTheForm) {
  openAdd();
  dialog->setWindowTitle("Add a Volum");
  QEvent change(QEvent::LanguageChange);
  QApplication::sendEvent(dialog.get(), &change);
  EXPECT_EQ(dialog->windowTitle(), "Dialog");
  EXPECT_EQ(find<QCheckBox>("wAIBox")->text(), "Write Atoms Info");
}

// A project edited through the dialogs, saved and read back, holds what was edited.
TEST_F(VolumsDialogTest, EditedProjectSurvivesSaveAndLoad) {
  ProjectModel project(&prompter);
  project.version = 1;
  project.default_volum_props = defaultVolumProps();
  Category run("Run");
  run.addProperty(Property("steps", 1, 100, "Steps"));
  // A type 4 property holding two conditions: slow starts activated and fast does not. Each
  // condition carries its own dt.
  Property mode("mode", 4, 0, "");
  Condition slow("slow", true);
  slow.addProperty(Property("dt", 3, 1e-15, ""));
  Condition fast("fast", false);
  fast.addProperty(Property("dt", 3, 1e-16, ""));
  mode.addCondition(slow);
  mode.addCondition(fast);
  run.addProperty(mode);
  project.categories = {run};

  // Adds a volume at the origin with the project's own defaults and an empty list.
  VolumsDialog add(nullptr, &project.volums, project.default_volum_props, 0, 0, 0, &prompter);
  add.findChild<VolumNameEdit*>()->setText("source");
  add.findChild<QDoubleSpinBox*>("xsizeBox")->setValue(2.5);
  add.findChild<QSpinBox*>("zmallesBox")->setValue(3);
  // Si is chosen. After the reload it is found again by its name.
  add.findChild<QComboBox*>("materialBox")->setCurrentIndex(1);
  add.findChild<QListWidget*>("propertiesList")->setCurrentRow(0);
  // On the Doping page the only double box edits the mantissa of donors. The exponent stays at 23,
  // so 4.5 reads back as 4.5e23.
  QList<QDoubleSpinBox*> mantissa = add.propertyPage()->page()->findChildren<QDoubleSpinBox*>();
  ASSERT_EQ(mantissa.size(), 1);
  mantissa[0]->setValue(4.5);  // 4.5e23
  add.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
  ASSERT_TRUE(add.isFinish());

  // The same volume is renamed from source to drain, its y origin moved to 1.25 and its atoms flag
  // set. Its size and material stay, so the atoms computed at add are kept.
  VolumsDialog edit(nullptr, &project.volums, "source", &prompter);
  edit.findChild<VolumNameEdit*>()->setText("drain");
  edit.findChild<QDoubleSpinBox*>("yoriginBox")->setValue(1.25);
  edit.findChild<QCheckBox*>("wAIBox")->setChecked(true);
  edit.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
  ASSERT_TRUE(edit.isFinish());

  PropertiesDialog general(nullptr, &project.categories, &prompter);
  general.findChild<QListWidget*>("propertiesList")->setCurrentRow(0);
  // The page's widgets carry the property's name as their object name, and the condition's radio
  // button carries the name plus "-condname".
  general.findChild<QSpinBox*>("steps")->setValue(250);
  general.findChild<QRadioButton*>("fast-condname")->click();
  general.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();

  ScaleDialog scale(nullptr, &project.xScaleUnit, &project.xScaleMesure, &project.yScaleUnit, &project.yScaleMesure,
                    &project.zScaleUnit, &project.zScaleMesure);
  scale.findChild<QDoubleSpinBox*>("yMesureBox")->setValue(2.5);
  // The y scale becomes 2.5 with exponent -9. The x and z scales are left as loaded.
  scale.findChild<QSpinBox*>("yScaleExponent")->setValue(-9);
  scale.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();

  ASSERT_TRUE(project.saveFile("edited.txt"));
  // Emptying the manager makes the reload register its materials from the saved file alone.
  MaterialsManager::getInstance()->clearMaterials();
  ProjectModel loaded(&prompter);
  ASSERT_TRUE(loaded.loadFile("edited.txt"));
  // The reload must raise no warnings.
  EXPECT_TRUE(prompter.warnings.isEmpty());

  ASSERT_EQ(loaded.volums.size(), 1);
  const Volum& v = loaded.volums[0];
  EXPECT_EQ(v.getName(), "drain");
  EXPECT_EQ(v.getMinY(), 1.25);
  EXPECT_EQ(v.getxSize(), 2.5f);
  EXPECT_EQ(v.getzMalles(), 3);
  ASSERT_NE(v.getMaterial(), nullptr);
  EXPECT_EQ(v.getMaterial()->getName(), "Si");
  EXPECT_TRUE(v.isWriteAtomsInfo());
  // The atom count read back equals the count computed in the dialogs, since the box and material
  // came back unchanged.
  EXPECT_EQ(v.getNumberOfAtoms(), project.volums[0].getNumberOfAtoms());
  EXPECT_EQ(v.getCategories()[0].getProperties()[0].getDoubleValue(), 4.5e23);
  EXPECT_EQ(v.getCategories()[1].getName(), "Traps");

  const QList<Property>& general0 = loaded.categories[0].getProperties();
  EXPECT_EQ(general0[0].getDoubleValue(), 250.0);
  // Choosing fast switched the activation from slow to fast.
  EXPECT_FALSE(general0[1].getConditions()[0].isActivated());
  EXPECT_TRUE(general0[1].getConditions()[1].isActivated());
  // The inactive condition keeps its own dt.
  EXPECT_EQ(general0[1].getConditions()[0].getProperties()[0].getDoubleValue(), 1e-15);
  EXPECT_EQ(loaded.yScaleMesure, 2.5);
  EXPECT_EQ(loaded.yScaleUnit, -9);
  // The x unit was never edited and reads back as -10.
  EXPECT_EQ(loaded.xScaleUnit, -10);
}

}  // namespace
