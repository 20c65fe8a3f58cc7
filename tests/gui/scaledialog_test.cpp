// The scale dialog: what it shows of the six scale members, what OK writes
// back, and that Cancel writes nothing.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <memory>

#include "gui_fixture.hpp"
#include "scaledialog.hpp"
#include "screenshot.hpp"

namespace {

// Six values that the dialog reads and writes through pointers; the defaults are mesure 1.0 and
// exponent -10 on each axis.
struct Scales {
  int xU = -10, yU = -10, zU = -10;
  double xM = 1.0, yM = 1.0, zM = 1.0;
};

class ScaleDialogTest : public GuiTest {
 protected:
  // The dialog holds pointers into s, so s must live as long as the dialog. Opening again destroys
  // the earlier dialog, while changes keeps counting across both.
  ScaleDialog* open(Scales& s) {
    dialog = std::make_unique<ScaleDialog>(nullptr, &s.xU, &s.xM, &s.yU, &s.yM, &s.zU, &s.zM);
    dialog->setWindowTitle("Global Scale Unit");
    // qOverload<> picks the overload of changeEvent that takes no arguments, so every emission
    // adds one to changes.
    QObject::connect(dialog.get(), qOverload<>(&ScaleDialog::changeEvent), [this] { ++changes; });
    return dialog.get();
  }
  template <class T>
  T* box(const char* objectName) {
    // When no child has this name, the failure is recorded with the name and nullptr is returned.
    T* widget = dialog->findChild<T*>(objectName);
    EXPECT_NE(widget, nullptr) << objectName;
    return widget;
  }
  void press(QDialogButtonBox::StandardButton which) {
    box<QDialogButtonBox>("buttonBox")->button(which)->click();
  }

  std::unique_ptr<ScaleDialog> dialog;
  int changes = 0;
};

TEST_F(ScaleDialogTest, StartingValuesRoundTripAndMarkTheProjectChanged) {
  Scales s;
  open(s);
  EXPECT_EQ(box<QDoubleSpinBox>("xMesureBox")->value(), 1.0);
  EXPECT_EQ(box<QSpinBox>("zScaleExponent")->value(), -10);
  // The expected label texts include their trailing padding spaces.
  EXPECT_EQ(box<QLabel>("label")->text(), "X axis scale (red):     ");
  EXPECT_EQ(box<QLabel>("label_3")->text(), "Z axis scale (blue):   ");
  dialog->show();
  saveScreenshot(dialog.get(), "scale_dialog");
  press(QDialogButtonBox::Ok);
  // A single OK emits the change signal once, even when nothing was edited.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(s.xM, 1.0);
  EXPECT_EQ(s.yM, 1.0);
  EXPECT_EQ(s.zM, 1.0);
  EXPECT_EQ(s.xU, -10);
  EXPECT_EQ(s.yU, -10);
  EXPECT_EQ(s.zU, -10);
}

// OK without an edit gives back every member as it came, whatever the
// boxes would once have rounded or clamped (4 decimals, exponents to 20).
TEST_F(ScaleDialogTest, UntouchedValuesComeBackAsTheyWere) {
  Scales s;
  s.xM = 5.65325e-10;
  s.yM = 2e7;
  s.zM = 0.0;
  s.xU = 30;
  s.yU = -25;
  s.zU = 3;
  const Scales before = s;
  open(s);
  // The box shows the stored value in full, not cut to four decimals.
  EXPECT_EQ(box<QDoubleSpinBox>("xMesureBox")->text(), "5.65325e-10");
  press(QDialogButtonBox::Ok);
  EXPECT_EQ(s.xM, before.xM);
  EXPECT_EQ(s.yM, before.yM);
  EXPECT_EQ(s.zM, before.zM);
  EXPECT_EQ(s.xU, 30);
  EXPECT_EQ(s.yU, -25);
  EXPECT_EQ(s.zU, 3);
}

TEST_F(ScaleDialogTest, EditsReachTheMembersOnlyOnOk) {
  Scales s;
  open(s);
  box<QDoubleSpinBox>("xMesureBox")->setValue(2.5);
  box<QDoubleSpinBox>("yMesureBox")->setValue(0.5);
  box<QDoubleSpinBox>("zMesureBox")->setValue(7.0);
  box<QSpinBox>("xScaleExponent")->setValue(-9);
  box<QSpinBox>("yScaleExponent")->setValue(-6);
  box<QSpinBox>("zScaleExponent")->setValue(0);
  // Cancel writes none of the six edits back and emits no change.
  press(QDialogButtonBox::Cancel);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(s.xM, 1.0);
  EXPECT_EQ(s.xU, -10);
  EXPECT_EQ(s.zM, 1.0);
  EXPECT_EQ(s.zU, -10);

  Scales t;
  // This second dialog replaces the first. Because changes is still 0 after the Cancel, a count of
  // 1 comes from this OK alone.
  open(t);
  box<QDoubleSpinBox>("yMesureBox")->setValue(0.5);
  box<QSpinBox>("yScaleExponent")->setValue(-6);
  press(QDialogButtonBox::Ok);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(t.yM, 0.5);
  EXPECT_EQ(t.yU, -6);
  // Members that were not edited keep their starting values.
  EXPECT_EQ(t.xM, 1.0);
}

TEST_F(ScaleDialogTest, LanguageChangeReappliesTheFormTitle) {
  Scales s;
  open(s);
  QEvent change(QEvent::LanguageChange);
  QApplication::sendEvent(dialog.get(), &change);
  // The language change resets the title to the form's own "Dialog", replacing the title set in
  // open, and it is not counted as a change.
  EXPECT_EQ(dialog->windowTitle(), "Dialog");
  EXPECT_EQ(changes, 0);
}

}  // namespace
