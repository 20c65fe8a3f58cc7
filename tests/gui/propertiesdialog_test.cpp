// The general properties dialog: in-place edits, what OK and Cancel keep,
// and when the project is reported changed.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <string>

#include "gui_fixture.hpp"
#include "propertiesdialog.hpp"
#include "propertypage.hpp"
#include "screenshot.hpp"

namespace {

// Only QtDebugMsg texts are kept. The list is shared by every test, so the choice-page test clears
// it before installing recordDebug.
QStringList debugLines;
// Has the QtMessageHandler signature. While it is installed, messages of any other type are
// dropped rather than passed to the previous handler.
void recordDebug(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtDebugMsg) debugLines.append(text);
}

// Three categories: plain values, a boolean next to a choice (type 4) whose two conditions carry
// sub-properties, and an empty one. The first condition starts activated and the second does not;
// "odd" has type 9, used by no other property here.
QList<Category> generalCategories() {
  Category a("Simulation");
  a.addProperty(Property("steps", 1, 100, "Number of steps"));
  // Holds 1e-15 so the tests can check that a page which was never edited still reads back this
  // value exactly.
  a.addProperty(Property("dt", 3, 1e-15, "Time step"));
  Category b("Transport");
  b.addProperty(Property("quantum", 0, false, ""));
  Property mode("mode", 4, 0, "");
  Condition classical("classical", true);
  classical.addProperty(Property("valleys", 1, 3, ""));
  Condition wave("wave", false);
  wave.addProperty(Property("sigma", 2, 0.5, ""));
  wave.addProperty(Property("odd", 9, 0, ""));
  mode.addCondition(classical);
  mode.addCondition(wave);
  b.addProperty(mode);
  return {a, b, Category("Nothing")};
}

class PropertiesDialogTest : public GuiTest {
 protected:
  // Each call replaces and destroys the previous dialog. The dialog keeps a pointer to categories,
  // so the caller's list must outlive it. The changes counter adds up emissions from every dialog
  // opened in one test and is never reset here.
  PropertiesDialog* open(QList<Category>& categories) {
    dialog = std::make_unique<PropertiesDialog>(nullptr, &categories, &prompter);
    dialog->setWindowTitle("General Properies of the Simulation Project");
    // qOverload<> names the changeEvent overload without arguments, so connect gets a single
    // function.
    QObject::connect(dialog.get(), qOverload<>(&PropertiesDialog::changeEvent), [this] { ++changes; });
    list = dialog->findChild<QListWidget*>("propertiesList");
    return dialog.get();
  }
  template <class T>
  T* find(const QString& objectName) {
    // EXPECT rather than ASSERT, so a missing widget fails the test but the caller still receives
    // null.
    T* widget = dialog->findChild<T*>(objectName);
    EXPECT_NE(widget, nullptr) << objectName.toStdString();
    return widget;
  }
  void press(QDialogButtonBox::StandardButton which) {
    // Clicking the button goes through the same accept or reject path as a user's click.
    find<QDialogButtonBox>("buttonBox")->button(which)->click();
  }

  std::unique_ptr<PropertiesDialog> dialog;
  QListWidget* list = nullptr;
  int changes = 0;
};

TEST_F(PropertiesDialogTest, OkWithoutAPageOnlyReportsTheChange) {
  QList<Category> categories = generalCategories();
  open(categories);
  ASSERT_EQ(list->count(), 3);
  // The first item is selected but there is no current row and lastIndex is -1. No page was built,
  // so OK has nothing to write yet still reports one change.
  EXPECT_TRUE(list->item(0)->isSelected());
  EXPECT_EQ(list->currentRow(), -1);
  EXPECT_EQ(dialog->propertyPage()->lastIndex(), -1);
  press(QDialogButtonBox::Ok);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(categories[0].getProperties()[1].getDoubleValue(), 1e-15);

  // With an empty category list nothing is selected. The counter carries over from the first
  // dialog, so one more OK makes it 2.
  QList<Category> none;
  open(none);
  EXPECT_EQ(list->count(), 0);
  EXPECT_TRUE(list->selectedItems().isEmpty());
  press(QDialogButtonBox::Ok);
  EXPECT_EQ(changes, 2);
}

// A row change writes the page being left, and Cancel does not undo that write. Here steps reaches
// the project when row 1 is chosen, while the quantum edit on the page still shown at Cancel is
// dropped.
TEST_F(PropertiesDialogTest, CancelKeepsPagesLeftEarlierAndReportsThem) {
  QList<Category> categories = generalCategories();
  open(categories);
  list->setCurrentRow(0);
  find<QSpinBox>("steps")->setValue(250);
  list->setCurrentRow(1);
  find<QComboBox>("quantum")->setCurrentIndex(1);
  press(QDialogButtonBox::Cancel);
  EXPECT_EQ(categories[0].getProperties()[0].getDoubleValue(), 250.0);
  EXPECT_EQ(categories[1].getProperties()[0].getDoubleValue(), 0.0);
  // What the row change wrote is in the project: the project must say so.
  EXPECT_EQ(changes, 1);

  // A Cancel after only looking at pages reports nothing.
  QList<Category> untouched = generalCategories();
  // This replaces the first dialog. changes stays at 1 because only looking at pages writes
  // nothing.
  open(untouched);
  list->setCurrentRow(0);
  list->setCurrentRow(1);
  press(QDialogButtonBox::Cancel);
  EXPECT_EQ(changes, 1);
}

// OK writes the page still shown, so quantum's combo index 1 is stored as 1.0. It still signals
// only once, for edits on two pages.
TEST_F(PropertiesDialogTest, OkKeepsEveryPageAndSignalsOnce) {
  QList<Category> categories = generalCategories();
  open(categories);
  list->setCurrentRow(0);
  find<QSpinBox>("steps")->setValue(250);
  list->setCurrentRow(1);
  find<QComboBox>("quantum")->setCurrentIndex(1);
  press(QDialogButtonBox::Ok);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(categories[0].getProperties()[0].getDoubleValue(), 250.0);
  EXPECT_EQ(categories[1].getProperties()[0].getDoubleValue(), 1.0);
  // dt was never edited, so it must keep 1e-15 exactly through the commit.
  EXPECT_EQ(categories[0].getProperties()[1].getDoubleValue(), 1e-15);
}

TEST_F(PropertiesDialogTest, ChoicePageWritesEveryConditionAndTracesSubProperties) {
  QList<Category> categories = generalCategories();
  open(categories);
  dialog->show();
  list->setCurrentRow(1);
  EXPECT_EQ(find<QLabel>("valleys-label")->text(), "valleys");
  EXPECT_TRUE(find<QToolButton>("valleys-help")->isHidden());
  find<QSpinBox>("valleys")->setValue(6);  // then hidden by the other choice
  // Switching to the other condition hides the valleys panel, but its edited value must still be
  // written.
  find<QRadioButton>("wave-condname")->click();
  find<QDoubleSpinBox>("sigma")->setValue(0.125);
  saveScreenshot(dialog.get(), "properties_dialog");

  debugLines.clear();
  // The handler is installed only around OK, so the recorded lines are the ones emitted while the
  // page is committed and torn down. The previous handler is restored before any check runs.
  const QtMessageHandler previous = qInstallMessageHandler(recordDebug);
  press(QDialogButtonBox::Ok);
  qInstallMessageHandler(previous);

  const QList<Condition>& mode = categories[1].getProperties()[1].getConditions();
  // Both conditions' flags are written: the clicked one is on and the one that started activated
  // is off.
  EXPECT_FALSE(mode[0].isActivated());
  EXPECT_TRUE(mode[1].isActivated());
  EXPECT_EQ(mode[0].getProperties()[0].getDoubleValue(), 6.0);
  EXPECT_EQ(mode[1].getProperties()[0].getDoubleValue(), 0.125);
  EXPECT_EQ(changes, 1);
  // The order is fixed: for valleys and sigma a label line followed by the property name, and for
  // odd only its label line.
  EXPECT_EQ(debugLines, QStringList({"Deleting valleys-label", "valleys", "Deleting sigma-label", "sigma",
                                     "Deleting odd-label"}));
}

// A general count typed outside the range the check holds it to is refused
// when its box is left, said again at OK, and the dialog stays open with the
// count kept; the next OK takes the kept count.
TEST_F(PropertiesDialogTest, CountOutsideItsRangeIsRefusedAtOk) {
  // byReturn defaults to false, so a case given five values is left by Tab.
  const struct {
    const char* setting;
    const char* typed;
    const char* retyped;  // typed over a refusal before OK, or none
    double written;
    bool refused;
    bool byReturn = false;  // the box left by Return, which OKs the dialog
  } cases[] = {
      {"ramo_nx", "5000", nullptr, 10, true},
      {"ramo_nx", "500", nullptr, 500, false},
      {"particle_slots", "0", nullptr, 1000, true},
      {"sweep_points", "10001", nullptr, 10, true},
      {"sweep_points", "0", nullptr, 0, false},
      // A refusal the user set right since is not said at OK.
      {"ramo_nx", "5000", "500", 500, false},
      {"particle_slots", "20000000", "5000", 5000, false},
      {"particle_slots", "0", "1000", 1000, false},
      // Return refuses the count and OKs at once: the refusal is said.
      {"ramo_nx", "5000", nullptr, 10, true, true},
      {"ramo_nx", "500", nullptr, 500, false, true},
      {"spin_up", "1.5", nullptr, 0.5, true, true},
      {"spin_up", "0.25", nullptr, 0.25, false, true},
      {"spin_up", "1.5", "0.25", 0.25, false},
      // The general limits the check tests where it reads them: 0 K, a
      // lattice past 2000 K, more k bins than the histograms hold.
      {"temperature", "0", nullptr, 300, true},
      {"temperature", "2001", nullptr, 300, true, true},
      {"nk_dist_above", "10001", nullptr, 50, true},
  };
  // Only the first refused case saves a screenshot.
  bool shot = false;
  for (const auto& c : cases) {
    // For example "ramo_nx 5000 then 500 by Return" names the failing case.
    SCOPED_TRACE(std::string(c.setting) + " " + c.typed + (c.retyped ? std::string(" then ") + c.retyped : "") +
                 (c.byReturn ? " by Return" : ""));
    // A fresh category for every case, so a value written in one case cannot carry into the next.
    Category category("Current box");
    category.addProperty(Property("ramo_nx", 1, 10, "Divisions of the Ramo box along x"));
    category.addProperty(Property("particle_slots", 1, 1000, "Particle slots"));
    category.addProperty(Property("sweep_points", 1, 10, "Energies or angles of the sweep"));
    category.addProperty(Property("spin_up", 2, 0.5, "Probability of spin +1"));
    category.addProperty(Property("temperature", 2, 300, "Lattice temperature (K)"));
    category.addProperty(Property("nk_dist_above", 1, 50, "k bins above zero"));
    QList<Category> categories{category};
    prompter.warnings.clear();
    changes = 0;
    open(categories);
    dialog->show();
    // The window must be active for the mouse click to give the box focus and for the key events
    // to reach it.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    list->setCurrentRow(0);
    QAbstractSpinBox* box = find<QAbstractSpinBox>(c.setting);
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->findChild<QLineEdit*>(), Qt::LeftButton);
    // Selecting everything first makes the typed text replace the loaded value instead of adding
    // to it.
    box->selectAll();
    QTest::keyClicks(box, c.typed);
    // Leaving the box runs the range check. Return also OKs the dialog, which is why such cases
    // skip the press below.
    QTest::keyClick(box, c.byReturn ? Qt::Key_Return : Qt::Key_Tab);
    if (c.retyped != nullptr) {
      QTest::mouseClick(box->findChild<QLineEdit*>(), Qt::LeftButton);
      box->selectAll();
      QTest::keyClicks(box, c.retyped);
      QTest::keyClick(box, Qt::Key_Tab);
    }
    if (!c.byReturn) press(QDialogButtonBox::Ok);
    // The dialog stays open exactly when the count was refused.
    EXPECT_EQ(dialog->isVisible(), c.refused);
    // Finds the row of the setting by name. The loop stops at the last row if no name matches.
    int row = 0;
    while (row + 1 < categories[0].getProperties().size() && categories[0].getProperties()[row].getName() != c.setting)
      ++row;
    if (c.refused) {
      ASSERT_EQ(prompter.warnings.size(), 1);
      EXPECT_EQ(prompter.warnings[0].first, "Value refused");
      // %1 and %2 become the typed text and the setting, as in "5000 is outside the range of
      // ramo_nx".
      EXPECT_TRUE(prompter.warnings[0].second.startsWith(QStringLiteral("%1 is outside the range of %2")
                                                             .arg(c.typed, c.setting)))
          << prompter.warnings[0].second.toStdString();
      // The refused OK wrote nothing, so no change is reported yet.
      EXPECT_EQ(changes, 0);
      if (!shot) {
        // Lets the dialog and its warning paint before the screenshot is taken.
        QCoreApplication::processEvents();
        saveScreenshot(dialog.get(), "propertiesdialog_count_refused");
        shot = true;
      }
      // Said once: the next OK takes the kept count.
      press(QDialogButtonBox::Ok);
      EXPECT_FALSE(dialog->isVisible());
    } else {
      EXPECT_TRUE(prompter.warnings.isEmpty()) << prompter.warnings.value(0).second.toStdString();
    }
    EXPECT_EQ(changes, 1);
    // A refused count keeps the loaded value, for example ramo_nx 5000 leaves 10. A retyped valid
    // count replaces it, for example 500.
    EXPECT_EQ(categories[0].getProperties()[row].getDoubleValue(), c.written);
  }
}

}  // namespace
