// The main window without a display: title and mode rules, the volume list
// and its commands, moves and picks reported by the view, the save question,
// Open/Save round trips and the help page.
#include <QAction>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolBar>
#include <functional>
#include <QApplication>
#include <QStyle>
#include <QTest>
#include <QRegularExpression>
#include <QLineEdit>

#include "condition.hpp"
#include "glwidget.hpp"
#include "gui_fixture.hpp"
#include "helpdialog.hpp"
#include "mainwindow.hpp"
#include "material.hpp"
#include "materialsdialog.hpp"
#include "vectorlistwidget.hpp"
#include "modal.hpp"
#include "property.hpp"
#include "ui_mainwindow.h"

namespace {

// Answers the window's questions and file choosers from a script.
class ScriptedWindow : public MainWindow {
 public:
  // Passes no parent and the recording prompter, so the window's warnings and exits land in lists
  // the tests can read instead of boxes on screen.
  explicit ScriptedWindow(UiPrompter* prompter) : MainWindow(nullptr, prompter) {}
  // Cancel by default: as the Cancel case of the save-question test shows, an unscripted question
  // leaves the modified project and its volumes in place.
  QMessageBox::StandardButton saveAnswer = QMessageBox::Cancel;
  // Discard by default: a switch to atomic mode that needs atoms stays in solid mode unless a test
  // answers Ok.
  QMessageBox::StandardButton atomsAnswer = QMessageBox::Discard;
  // Returned as the file-chooser result; an empty name stands for a cancelled chooser, which the
  // save-question and failed-save tests rely on.
  QString saveName, openName;
  // Counted by the overrides below so tests can compare a count before and after an action to tell
  // whether the window asked.
  int saveQuestions = 0, atomQuestions = 0, saveDialogs = 0;

 protected:
  QMessageBox::StandardButton askSaveChanges() override {
    ++saveQuestions;
    return saveAnswer;
  }
  QMessageBox::StandardButton askCalculateAtoms() override {
    ++atomQuestions;
    return atomsAnswer;
  }
  // Each call counts as one dialog: the failed-open test expects two, one from its Save As and one
  // from the later Save that has no current file.
  QString askSaveFileName() override {
    ++saveDialogs;
    return saveName;
  }
  QString askOpenFileName() override { return openName; }
};

// The test sources' parent directory; the data folder and the example projects are read from
// there.
const QString kSource = QStringLiteral(KESTRAN_TEST_DIR "/..");

// Copies files and recurses into folders, so the whole data tree is recreated under the
// destination.
void copyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  const QDir dir(from);
  for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (info.isDir())
      copyTree(info.filePath(), to + "/" + info.fileName());
    else
      QFile::copy(info.filePath(), to + "/" + info.fileName());
  }
}

// Row texts in list order, for comparing the volume list against expected "name [n]" rows.
QStringList rows(QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts.append(list->item(i)->text());
  return texts;
}

class MainWindowTest : public GuiTest {
 protected:
  // The base fixture runs first: it checks the temporary directory, makes it current and empties
  // the shared materials manager.
  void SetUp() override {
    GuiTest::SetUp();
    // Copied before the window is made, so the window starts in a directory that already holds the
    // data folder; the first test expects catalogue materials and categories to be loaded.
    copyTree(kSource + "/data", dir.path() + "/data");
    window = std::make_unique<ScriptedWindow>(&prompter);
    // The generated form, kept so tests can reach the list, buttons and actions by name.
    ui = window->form();
  }
  void TearDown() override {
    // The window goes first, while the temporary directory is still current and before the base
    // fixture clears the materials manager it was using.
    window.reset();
    GuiTest::TearDown();
  }

  // A box of the catalogue's GaAs with `cells` mesh cells per axis.
  Volum& add(const QString& name, double x, double y, double z, float sx, float sy, float sz, int cells = 4) {
    // Every axis gets the same cell count; the project's default volume properties are copied into
    // the new volume.
    Volum v(name, cells, cells, cells, window->project().default_volum_props);
    // The coordinate is the minimum corner; the three sizes extend from it along x, y and z.
    v.addCoords(Coord(x, y, z), sx, sy, sz);
    // Depends on the catalogue copied in SetUp holding a material named GaAs.
    v.setMaterial(MaterialsManager::getInstance()->getMaterial("GaAs"));
    window->project().volums.append(v);
    // Returns the element inside the project's list, not the local copy, so a caller's setVisible
    // or setAtomsInfo reaches the project.
    return window->project().volums.last();
  }
  QList<Volum>& volums() { return window->project().volums; }
  // Calls the slot directly with the row's item, standing in for a mouse click on the list.
  void clickRow(int row) { window->on_volumsList_itemClicked(ui->volumsList->item(row)); }

  std::unique_ptr<ScriptedWindow> window;
  Ui::MainWindow* ui = nullptr;
};

TEST_F(MainWindowTest, StartsAsAnEmptyUnmodifiedProjectInSolidMode) {
  EXPECT_EQ(window->windowTitle(), "New unsaved project - KESTRAN Simulator");
  // The window's starting size is part of what this test fixes.
  EXPECT_EQ(window->size(), QSize(834, 623));
  EXPECT_TRUE(ui->addButton->isEnabled());
  EXPECT_FALSE(ui->editButton->isEnabled());
  EXPECT_FALSE(ui->duplicateButton->isEnabled());
  EXPECT_FALSE(ui->deleteButton->isEnabled());
  EXPECT_EQ(ui->label->text(), "Volums:");
  // Render mode 0 is solid, matching the checked Solid entry of the Mode submenu below.
  EXPECT_EQ(window->view()->getRMode(), 0);
  EXPECT_TRUE(ui->actionShow_Axis->isChecked());
  EXPECT_FALSE(ui->actionShow_Grid->isChecked());
  EXPECT_FALSE(window->project().categories.isEmpty());
  EXPECT_FALSE(MaterialsManager::getInstance()->getMaterials()->isEmpty());
  EXPECT_TRUE(prompter.warnings.isEmpty());

  // Menus, their entries and shortcuts, in order.
  struct Entry {
    const char* text;
    const char* shortcut;
  };
  // An empty text stands for a separator; "&Mode" is the submenu action whose own entries are
  // checked further down.
  const QList<QPair<QString, QList<Entry>>> menus = {
      {"Menu", {{"Open a Project", "Ctrl+O"}, {"New Project", "Ctrl+N"}, {"Save Project", "Ctrl+S"}, {"Save As", ""},
                {"Quit", "Ctrl+Q"}}},
      {"Visualization", {{"Show Axis", ""}, {"Show Grid", ""}, {"", ""}, {"&Mode", ""}}},
      {"Settings", {{"Global Scale Unit", ""}, {"General Properties", ""}, {"Materials Properties", ""}}},
      {"Project", {{"Check design", ""}, {"Simulate", ""}}},
      {"Results", {{"Graph_KESTRAN", ""}}},
      {"Help", {{"Help Index", "Ctrl+H"}, {"About KESTRAN", ""}}}};
  // Each menu-bar action carries one menu, walked in order against the table.
  const QList<QAction*> bar = ui->menubar->actions();
  ASSERT_EQ(bar.size(), menus.size());
  for (int m = 0; m < menus.size(); ++m) {
    SCOPED_TRACE(menus[m].first.toStdString());
    EXPECT_EQ(bar[m]->text(), menus[m].first);
    const QList<QAction*> entries = bar[m]->menu()->actions();
    ASSERT_EQ(entries.size(), menus[m].second.size());
    for (int e = 0; e < entries.size(); ++e) {
      EXPECT_EQ(entries[e]->text(), menus[m].second[e].text);
      EXPECT_EQ(entries[e]->shortcut().toString(), menus[m].second[e].shortcut);
    }
  }
  // The Mode submenu is the last entry of Visualization.
  QMenu* mode = ui->menuVisualization->actions().last()->menu();
  ASSERT_NE(mode, nullptr);
  ASSERT_EQ(mode->actions().size(), 2);
  EXPECT_EQ(mode->actions()[0]->text(), "&Solid");
  EXPECT_EQ(mode->actions()[1]->text(), "&Atomic");
  EXPECT_TRUE(mode->actions()[0]->isChecked());
  EXPECT_EQ(window->findChild<QToolBar*>("toolBar")->windowTitle(), "toolBar");

  // A modified project puts "* " in front of the title.
  window->setProjectModified();
  EXPECT_EQ(window->windowTitle(), "* New unsaved project - KESTRAN Simulator");

  // Setting the form's texts again keeps the project's title.
  QEvent languageChange(QEvent::LanguageChange);
  // A language change makes the form set its texts again; the title must still carry the project's
  // name and mark.
  QApplication::sendEvent(window.get(), &languageChange);
  EXPECT_EQ(window->windowTitle(), "* New unsaved project - KESTRAN Simulator");
  EXPECT_EQ(ui->actionOpen->text(), "Open a Project");
}

TEST_F(MainWindowTest, AtomicModeAsksOnlyWhenVisibleVolumesLackAtoms) {
  QAction* solid = ui->menuVisualization->actions().last()->menu()->actions()[0];
  QAction* atomic = ui->menuVisualization->actions().last()->menu()->actions()[1];

  // With no volumes there is nothing to calculate, so atomic mode starts without a question.
  atomic->trigger();  // no volumes
  EXPECT_EQ(window->atomQuestions, 0);
  EXPECT_EQ(window->view()->getRMode(), 1);
  solid->trigger();
  EXPECT_EQ(window->view()->getRMode(), 0);

  // A hidden volume without atoms does not trigger the question, and no atoms are calculated for
  // it.
  add("hidden", 0, 0, 0, 1, 1, 1).setVisible(false);
  atomic->trigger();
  EXPECT_EQ(window->atomQuestions, 0);
  EXPECT_EQ(window->view()->getRMode(), 1);
  EXPECT_FALSE(volums()[0].areAtomsCalculated());
  solid->trigger();

  add("shown", 2, 0, 0, 1, 1, 1);
  // Discarding the question keeps solid mode and rechecks the Solid entry.
  window->atomsAnswer = QMessageBox::Discard;
  atomic->trigger();
  EXPECT_EQ(window->atomQuestions, 1);
  EXPECT_EQ(window->view()->getRMode(), 0);
  EXPECT_TRUE(solid->isChecked());
  EXPECT_FALSE(volums()[1].areAtomsCalculated());

  // With Ok the visible volume gets its atoms and the mode switches to atomic.
  window->atomsAnswer = QMessageBox::Ok;
  atomic->trigger();
  EXPECT_EQ(window->atomQuestions, 2);
  EXPECT_EQ(window->view()->getRMode(), 1);
  EXPECT_TRUE(volums()[1].areAtomsCalculated());
  EXPECT_FALSE(volums()[0].areAtomsCalculated());  // hidden ones are left alone
}

TEST_F(MainWindowTest, DeleteRenumbersShowsEverythingAndRenameKeepsTheTick) {
  add("a", 0, 0, 0, 1, 1, 1);
  add("b", 1, 0, 0, 1, 1, 1);
  add("c", 2, 0, 0, 1, 1, 1);
  // Empty names rebuild the list without a rename; each row shows the name and its one-based
  // position.
  window->updateVolums("", "");
  EXPECT_EQ(rows(ui->volumsList), QStringList({"a [1]", "b [2]", "c [3]"}));
  // Unticking a row hides the volume in the project.
  ui->volumsList->item(2)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(volums()[2].isVisible());

  // Renaming keeps the row's tick and so the visibility.
  volums()[2].setName("d");
  // The new name comes first and the old second; the row keeps its check state.
  window->updateVolums("d", "c");
  EXPECT_EQ(rows(ui->volumsList), QStringList({"a [1]", "b [2]", "d [3]"}));
  EXPECT_EQ(ui->volumsList->item(2)->checkState(), Qt::Unchecked);
  EXPECT_FALSE(volums()[2].isVisible());

  // An unticked row selects its hidden volume: the buttons act on the row
  // the list shows highlighted.
  clickRow(2);
  EXPECT_TRUE(ui->editButton->isEnabled());
  EXPECT_EQ(window->selectedVolumIndex(), 2);
  EXPECT_TRUE(ui->volumsList->item(2)->isSelected());

  // The three-double overload of volumSelected carries the point the camera turns to; the spy
  // counts those emissions.
  QSignalSpy focus(window.get(), qOverload<double, double, double>(&MainWindow::volumSelected));
  clickRow(1);
  EXPECT_EQ(window->selectedVolumIndex(), 1);
  EXPECT_TRUE(volums()[1].isSelected());
  EXPECT_EQ(window->statusBar()->currentMessage(), "Volum b selected.");
  ASSERT_EQ(focus.size(), 1);
  // The emitted x is b's centre: origin 1 plus half its size 1, so 1.5.
  EXPECT_DOUBLE_EQ(focus[0][0].toDouble(), 1.5);
  // A rename of the selected volume renames it in the status bar too.
  volums()[1].setName("e");
  // Renaming the selected volume updates the status message as well.
  window->updateVolums("e", "b");
  EXPECT_EQ(window->statusBar()->currentMessage(), "Volum e selected.");
  volums()[1].setName("b");
  window->updateVolums("b", "e");

  // Deletes b, the current volume; the rows are renumbered and every remaining volume is shown
  // again, d included.
  window->on_deleteButton_clicked();
  // The status bar no longer names the removed volume as selected.
  EXPECT_EQ(window->statusBar()->currentMessage(), QString());
  EXPECT_EQ(rows(ui->volumsList), QStringList({"a [1]", "d [2]"}));
  EXPECT_TRUE(volums()[1].isVisible());
  EXPECT_EQ(ui->volumsList->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(window->selectedVolumIndex(), -1);
  EXPECT_TRUE(ui->volumsList->selectedItems().isEmpty());
  // The camera frames what is left instead of turning to the origin.
  EXPECT_EQ(focus.size(), 1);
  // Nothing is selected: nothing for the buttons to act on.
  EXPECT_FALSE(ui->deleteButton->isEnabled());
  EXPECT_FALSE(ui->editButton->isEnabled());
  EXPECT_TRUE(window->windowTitle().startsWith("* "));

  // Without a current volume, or in atomic mode, Delete does nothing.
  window->on_deleteButton_clicked();
  EXPECT_EQ(volums().size(), 2);
  clickRow(0);
  window->view()->setRMode(1);
  // In atomic mode Delete is refused even with a volume selected.
  window->on_deleteButton_clicked();
  EXPECT_EQ(volums().size(), 2);
  window->view()->setRMode(0);
  // Back in solid mode, the selection made before the mode switch still stands, so this removes a.
  window->on_deleteButton_clicked();
  clickRow(0);
  // The last volume goes, leaving Delete disabled.
  window->on_deleteButton_clicked();
  EXPECT_TRUE(volums().isEmpty());
  EXPECT_FALSE(ui->deleteButton->isEnabled());

  // A null item is accepted and disables the buttons that act on a row.
  window->on_volumsList_itemClicked(nullptr);
  EXPECT_FALSE(ui->editButton->isEnabled());
  EXPECT_FALSE(ui->duplicateButton->isEnabled());
}

// A first volume made with New and Add from the catalogue's defaults fails
// the check (a device needs two contacts) with a message that names the
// property to change under the name the volume's page shows, and that
// property's help names the properties that give a boundary.
TEST_F(MainWindowTest, FirstVolumsCheckNamesAPropertyOfItsPage) {
  // Starts a new project, so the volume below is built from the defaults alone.
  window->newSim();
  // The callback runs when the Add dialog opens: it names the volume and confirms it.
  whenModalOpens([](QWidget* modal) {
    ASSERT_NE(modal, nullptr);
    modal->findChild<QLineEdit*>()->setText("VOL1");
    modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  window->on_addButton_clicked();
  ASSERT_EQ(volums().size(), 1);
  QStringList shown;
  QMap<QString, QString> help;
  // Collects every property and condition name the volume's page shows, plus each property's help
  // text.
  for (const Category& c : volums()[0].getCategories()) {
    for (const Property& p : c.getProperties()) {
      shown.append(p.getName());
      help[p.getName()] = p.getHelp();
      for (const Condition& cond : p.getConditions()) shown.append(cond.getName());
    }
  }
  // The check reports through the prompter; one warning is expected for a single-contact device.
  window->on_checkDesignButton_clicked();
  ASSERT_EQ(prompter.warnings.size(), 1);
  const QString verdict = prompter.warnings[0].second;
  // The warning is in capitals, so the captured property name is lowercased before comparing with
  // the page's names.
  const QRegularExpressionMatch named = QRegularExpression("CHANGE THE (\\S+) FLAG").match(verdict);
  ASSERT_TRUE(named.hasMatch()) << verdict.toStdString();
  const QString property = named.captured(1).toLower();
  EXPECT_TRUE(shown.contains(property)) << property.toStdString();
  // Each boundary property must appear both in the named property's help and on the page.
  for (const char* boundary : {"zero_field", "dc_ramp", "ac_sweep", "circuit", "neutrality", "waveform_file"}) {
    EXPECT_TRUE(help[property].contains(boundary)) << boundary;
    EXPECT_TRUE(shown.contains(boundary)) << boundary;
  }
  // The flag is cleared so the window ends the test unmodified.
  window->project().project_modified = false;
}

TEST_F(MainWindowTest, MoveStepsOnlyEverGoDown) {
  // A size of 1 split into 20 cells gives a move step of 1 / 20 = 0.05.
  add("fine", 0, 0, 0, 1.0f, 1.0f, 1.0f, 20);
  window->updateVolums("", "");
  EXPECT_FLOAT_EQ(window->xprecision, 0.05f);
  clickRow(0);
  // Deleting the volume that set the step does not raise it again.
  window->on_deleteButton_clicked();
  EXPECT_FLOAT_EQ(window->xprecision, 0.05f);
  // Size 10 over 10 cells gives a step of 1.0, larger than 0.05, so the step is kept.
  add("coarse", 0, 0, 0, 10.0f, 10.0f, 10.0f, 10);
  window->updateVolums("coarse", "");
  EXPECT_FLOAT_EQ(window->xprecision, 0.05f);
  // With zero cells no step is derived from the volume and 0.05 stays.
  add("nocells", 20, 0, 0, 1.0f, 1.0f, 1.0f, 0);
  window->updateVolums("nocells", "");
  EXPECT_FLOAT_EQ(window->xprecision, 0.05f);
  // A new project keeps the reduced steps on every axis, y included.
  window->newSim();
  EXPECT_FLOAT_EQ(window->yprecision, 0.05f);
}

TEST_F(MainWindowTest, DuplicateNamesAndPlacesTheCopy) {
  add("gate", 0, 0, 0, 1, 1, 1);
  add("other", 2, 0, 0, 1, 2, 1);
  window->updateVolums("", "");
  // Without a selected row Duplicate adds nothing.
  window->on_duplicateButton_clicked();  // no row selected
  EXPECT_EQ(volums().size(), 2);

  ui->volumsList->item(0)->setSelected(true);
  // The copy is named base-0 and placed at the far corner of all volumes: x 3 from other's end, y
  // 2 from other's height, z 1.
  window->on_duplicateButton_clicked();
  ASSERT_EQ(volums().size(), 3);
  const Volum& copy = volums()[2];
  EXPECT_EQ(copy.getName(), "gate-0");
  EXPECT_EQ(copy.getMinX(), 3.0);
  EXPECT_EQ(copy.getMinY(), 2.0);
  EXPECT_EQ(copy.getMinZ(), 1.0);
  EXPECT_EQ(copy.getxSize(), 1.0f);
  // The copy comes with its atoms already calculated.
  EXPECT_TRUE(copy.areAtomsCalculated());
  EXPECT_EQ(rows(ui->volumsList).last(), "gate-0 [3]");
  // The selection is still on gate, and gate-0 exists, so the next copy is gate-1.
  window->on_duplicateButton_clicked();
  EXPECT_EQ(volums()[3].getName(), "gate-1");

  add("a-b-c", 50, 0, 0, 1, 1, 1);
  add("x-0", 60, 0, 0, 1, 1, 1);
  add("y-z-0", 70, 0, 0, 1, 1, 1);
  // A 20-character name: the copy's fits the project file's 20 too (a
  // 22-character copy was cut by the engine into its source's name).
  add("ABCDEFGHIJKLMNOPQRST", 80, 0, 0, 1, 1, 1);
  // Rebuilds the rows so the four volumes added just before can be selected by index.
  window->updateVolums("", "");
  const struct {
    int row;
    const char* copy;
  } cases[] = {{4, "a-0"}, {5, "x-1"}, {6, "y-1"},  // the base ends at the first "-"
               {7, "ABCDEFGHIJKLMNOPQR-0"}, {7, "ABCDEFGHIJKLMNOPQR-1"}};
  // Each case selects one row alone and reads the name of the newest volume; the 20-character row
  // is duplicated twice, its base cut to 18 characters so base, dash and number stay at 20.
  for (const auto& c : cases) {
    ui->volumsList->clearSelection();
    ui->volumsList->item(c.row)->setSelected(true);
    window->on_duplicateButton_clicked();
    EXPECT_EQ(volums().last().getName(), c.copy);
  }
}

TEST_F(MainWindowTest, QueriesCountPropertiesAtomsAndTheFarCorner) {
  // With no volumes the far corner is at 0.
  EXPECT_EQ(window->getMaxVolumsX(), 0.0);
  add("neg", -5, -5, -5, 1, 1, 1);
  // A volume wholly below zero still gives 0: the result never drops under 0.
  EXPECT_EQ(window->getMaxVolumsX(), 0.0);
  add("pos", 0, 0, 0, 1, 2, 3);
  // The y extent of "pos" is its origin 0 plus size 2.
  EXPECT_EQ(window->getMaxVolumsY(), 2.0);
  EXPECT_TRUE(window->existVolum("pos"));
  // Names are compared with case, so "Pos" is not found.
  EXPECT_FALSE(window->existVolum("Pos"));

  Category cat("c");
  cat.addProperty(Property("p1", 0, true, ""));
  cat.addProperty(Property("p2", 1, 2, ""));
  // A choice property: two conditions, the first with one sub-property.
  Property choice("p3", 4, 0, "");
  Condition first("first", true);
  first.getProperties().append(Property("s", 2, 1.0, ""));
  choice.getConditions().append(first);
  choice.getConditions().append(Condition("second", false));
  cat.addProperty(choice);
  window->project().categories = {cat};
  // Three properties, two conditions and one sub-property count as 6.
  EXPECT_EQ(window->getNumberOfProperties(), 6);

  volums()[0].calculateAtomicPoints();
  volums()[1].calculateAtomicPoints();
  // The total equals the sum of both volumes' atom counts.
  EXPECT_EQ(window->getNumberOfAtoms(), volums()[0].getNumberOfAtoms() + volums()[1].getNumberOfAtoms());
  EXPECT_GT(window->getNumberOfAtoms(), 0);
}

TEST_F(MainWindowTest, MovesRefusedOnOverlapOrBelowTheFloor) {
  add("A", 0, 0, 0, 1, 1, 1);
  add("B", 1, 0, 0, 1, 1, 1);
  window->updateVolums("", "");
  // The point lies inside A, so A becomes the selected volume.
  window->checkVolumClicked(0.5, 0.5, 0.5);
  ASSERT_EQ(window->selectedVolumIndex(), 0);
  const struct {
    double sx, sy, sz;
    bool moves;
  } cases[] = {{1, 0, 0, false}, {-1, 0, 0, false}, {0, 1, 0, true}, {0, 0, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << " " << c.sy << " " << c.sz);
    const double x = volums()[0].getMinX(), y = volums()[0].getMinY(), z = volums()[0].getMinZ();
    // Cleared before each move so the flag shows whether that move alone changed the project.
    window->project().project_modified = false;
    window->volumMovedSlot(c.sx, c.sy, c.sz);
    const bool moved = volums()[0].getMinX() != x || volums()[0].getMinY() != y || volums()[0].getMinZ() != z;
    EXPECT_EQ(moved, c.moves);
    EXPECT_EQ(window->project().project_modified, c.moves);
  }
  // One +y step moved A from 0 to 0.1.
  EXPECT_NEAR(volums()[0].getMinY(), 0.1, 1e-6);
  // Faces that meet, or nearly, touch without overlapping.
  EXPECT_FALSE(window->checkOverlap(0, 0, 0));
  EXPECT_FALSE(window->checkOverlap(1e-7, 0, 0));
  EXPECT_TRUE(window->checkOverlap(0.01, 0, 0));
  // A's x is 0 but its y is 0.1, so only the x shift reaches past the floor.
  EXPECT_TRUE(window->checkInside(-1e-6, 0, 0));
  EXPECT_FALSE(window->checkInside(0, -2e-6, 0));

  // Without select mode nothing moves.
  window->view()->setSelectMode(false);
  window->volumMovedSlot(0, 1, 0);
  EXPECT_NEAR(volums()[0].getMinY(), 0.1, 1e-6);
}

// Keyed moves with steps that binary cannot hold come back exactly: every
// way out and back restores the origin loaded, and the saved project is the
// one opened. On the way the origin is the decimal the steps add up to.
TEST_F(MainWindowTest, KeyedMovesWithFractionalStepsComeBackExactly) {
  // One arrow key: the direction as a step multiple on each axis and how many presses.
  struct Key {
    double sx, sy, sz;
    int times;
  };
  const Key up{0, 1, 0, 3}, right{1, 0, 0, 7}, down{0, -1, 0, 3}, left{-1, 0, 0, 7};
  const Key out{1, 0, 0, 1}, back{-1, 0, 0, 1}, bigOut{5, 0, 0, 3}, bigBack{-5, 0, 0, 3};
  const struct {
    const char* what;
    double x, y, z;
    float size;
    int cells;
    float step;
    std::vector<Key> keys;
    double midX, midY;  // after the first half of the keys
  } cases[] = {
      {"lengths in thousandths: DRAIN at 1.9, Up x3 Right x7, then back", 1.9, 0, 0, 0.9f, 3, 0.1f,
       {up, right, down, left}, 2.6, 0.3},
      {"a third of 1000 out and back from 500", 500, 0, 0, 1000.0f, 3, 333.33334f, {out, back}, 833.33334, 0},
      {"shifted steps of a thirtieth", 0.7, 0.2, 0, 1.0f, 30, 1.0f / 30.0f, {bigOut, bigBack}, 1.200000025, 0.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    window->newSim();
    add("DRAIN", c.x, c.y, c.z, c.size, c.size, c.size, c.cells);
    window->updateVolums("", "");
    // Sets the steps directly, overriding the ones derived from the volume's size and cells.
    window->xprecision = window->yprecision = window->zprecision = c.step;
    window->saveName = dir.path() + "/moved.txt";
    ASSERT_TRUE(window->saveAs());
    // The freshly saved bytes are the reference the final Save must reproduce.
    const QByteArray loaded = readFile(dir.path() + "/moved.txt");
    // Clicking the centre selects the volume so the moves below apply to it.
    window->checkVolumClicked(volums()[0].getCenterX(), volums()[0].getCenterY(), volums()[0].getCenterZ());
    ASSERT_EQ(window->selectedVolumIndex(), 0);
    for (size_t k = 0; k < c.keys.size(); ++k) {
      // Checked at the halfway key, after the outward keys and before the ones back.
      if (k == c.keys.size() / 2) {
        EXPECT_EQ(volums()[0].getMinX(), c.midX);
        EXPECT_EQ(volums()[0].getMinY(), c.midY);
      }
      for (int i = 0; i < c.keys[k].times; ++i) window->volumMovedSlot(c.keys[k].sx, c.keys[k].sy, c.keys[k].sz);
    }
    EXPECT_EQ(volums()[0].getMinX(), c.x);
    EXPECT_EQ(volums()[0].getMinY(), c.y);
    EXPECT_EQ(volums()[0].getMinZ(), c.z);
    // After returning to the origin, Save must write the very bytes saved before the moves.
    ASSERT_TRUE(window->save());
    EXPECT_EQ(readFile(dir.path() + "/moved.txt").toStdString(), loaded.toStdString());
  }
}

TEST_F(MainWindowTest, ClicksSelectSwitchAndUnselectVolumes) {
  add("A", 0, 0, 0, 1, 1, 1);
  add("B", 2, 0, 0, 1, 1, 1);
  window->updateVolums("", "");
  QSignalSpy focus(window.get(), qOverload<double, double, double>(&MainWindow::volumSelected));
  QSignalSpy names(window.get(), qOverload<QString>(&MainWindow::volumSelected));

  // A's face is at x 1; a click 0.011 past it is outside the pick margin, 0.01 is inside.
  window->checkVolumClicked(1.011, 0.5, 0.5);  // outside the margin
  EXPECT_EQ(window->selectedVolumIndex(), -1);
  window->checkVolumClicked(1.01, 0.5, 0.5);
  EXPECT_EQ(window->selectedVolumIndex(), 0);
  EXPECT_TRUE(ui->editButton->isEnabled());
  // The name overload of volumSelected fires once for the pick.
  EXPECT_EQ(names.size(), 1);
  EXPECT_TRUE(ui->volumsList->item(0)->isSelected());

  // Picking B moves the selection; A loses its mark and its row.
  window->checkVolumClicked(2.5, 0.5, 0.5);
  EXPECT_EQ(window->selectedVolumIndex(), 1);
  EXPECT_FALSE(volums()[0].isSelected());
  EXPECT_TRUE(volums()[1].isSelected());
  EXPECT_TRUE(ui->volumsList->item(1)->isSelected());
  EXPECT_FALSE(ui->volumsList->item(0)->isSelected());
  EXPECT_EQ(window->statusBar()->currentMessage(), "Volum B selected.");

  // A click that hits no volume keeps the current selection.
  window->checkVolumClicked(10, 10, 10);  // empty space keeps the selection
  EXPECT_EQ(window->selectedVolumIndex(), 1);

  // Clicking the selected volume again unselects it.
  window->checkVolumClicked(2.5, 0.5, 0.5);
  EXPECT_EQ(window->selectedVolumIndex(), -1);
  EXPECT_FALSE(volums()[1].isSelected());
  EXPECT_EQ(window->statusBar()->currentMessage(), "Volum B unselected.");
  EXPECT_TRUE(ui->volumsList->selectedItems().isEmpty());
  EXPECT_FALSE(ui->editButton->isEnabled());
  // The camera frames the device again instead of turning to the origin.
  EXPECT_EQ(focus.size(), 2);
}

// A click means the volume the user sees under the cursor: a hidden box
// sharing the face is not it, nor is a neighbour within the margin when the
// point lies on a box itself.
TEST_F(MainWindowTest, ClickSelectsTheVisibleVolumOnWhoseFaceItLies) {
  // Two unit boxes meeting at x 1.
  add("left", 0, 0, 0, 1, 1, 1);
  add("right", 1, 0, 0, 1, 1, 1);
  window->updateVolums("", "");
  const struct {
    const char* what;
    bool leftVisible;
    double x, y;
    int selected;
  } cases[] = {
      {"face shared with a hidden box", false, 1.0, 0.5, 1},
      {"top face just past a visible neighbour", true, 1.005, 1.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case hides left, so only right can own the shared face.
    volums()[0].setVisible(c.leftVisible);
    window->checkVolumClicked(c.x, c.y, 0.5);
    EXPECT_EQ(window->selectedVolumIndex(), c.selected);
    // Unselect for the next case.
    if (window->selectedVolumIndex() >= 0) window->checkVolumClicked(c.x, c.y, 0.5);
    ASSERT_EQ(window->selectedVolumIndex(), -1);
  }
}

TEST_F(MainWindowTest, AtomPicksUseTheAtomsDrawnPlaceAndIdentity) {
  Volum& first = add("first", 0, 0, 0, 1, 1, 1);
  // The atom's position is relative to its volume, so it is drawn at the volume's origin plus 0.5.
  first.setAtomsInfo({Atom(0.5, 0.5, 0.5, first.getMaterial(), false, 0)});
  Volum& second = add("second", 2, 0, 0, 1, 1, 1);
  second.setAtomsInfo({Atom(0.5, 0.5, 0.5, second.getMaterial(), true, 1)});
  window->updateVolums("", "");
  window->view()->setRMode(1);

  // Second's atom is drawn at x 2.5; 2.6 is too far from it, 2.55 is close enough.
  window->checkVolumClicked(2.6, 0.5, 0.5);
  EXPECT_EQ(window->selectedAtomIndex(), -1);
  window->checkVolumClicked(2.55, 0.5, 0.5);
  EXPECT_EQ(window->selectedAtomVolumIndex(), 1);
  EXPECT_TRUE(volums()[1].getAtoms()[0].isSelected());
  EXPECT_EQ(window->selectedVolumIndex(), -1);  // atom picks leave the volume selection

  // The atom at the same relative place in the other volume is another atom.
  window->checkVolumClicked(0.5, 0.5, 0.5);
  // The same relative place in first is a different atom; picking it unmarks second's atom.
  EXPECT_EQ(window->selectedAtomVolumIndex(), 0);
  EXPECT_FALSE(volums()[1].getAtoms()[0].isSelected());
  // Clicking the selected atom again unselects it.
  window->checkVolumClicked(0.5, 0.5, 0.5);
  EXPECT_EQ(window->selectedAtomIndex(), -1);
  EXPECT_FALSE(volums()[0].getAtoms()[0].isSelected());

  // Selects second's atom again so the delete below has a target.
  window->checkVolumClicked(2.5, 0.5, 0.5);
  window->project().project_modified = false;
  // Deleting the selected atom empties second's list, drops the selection and marks the project
  // modified.
  window->deleteAtomSlot();
  EXPECT_TRUE(volums()[1].getAtoms().isEmpty());
  EXPECT_EQ(window->selectedAtomIndex(), -1);
  EXPECT_TRUE(window->project().project_modified);
}

TEST_F(MainWindowTest, OnlyBasisEditsInTheMaterialsDialogRecomputeAtoms) {
  Volum& v = add("v", 0, 0, 0, 1, 1, 1);
  v.calculateAtomicPoints();
  window->updateVolums("", "");
  window->view()->setRMode(1);
  // Copied by value so its coordinates stay usable after the atoms are recomputed.
  const Atom first = v.getAtoms()[0];
  const struct {
    const char* what;
    std::function<void(MaterialsDialog*)> edit;
    bool recomputed;
  } cases[] = {
      {"lattice", [](MaterialsDialog* d) { d->findChild<QDoubleSpinBox*>("vector1XBox")->setValue(7.5); }, false},
      {"basis", [](MaterialsDialog* d) { d->vectorListWidget()->addNewVector(0.25, 0.25, 0.25); }, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts by selecting the first atom.
    window->checkVolumClicked(first.getX(), first.getY(), first.getZ());
    ASSERT_EQ(window->selectedAtomIndex(), 0);
    QString title;
    whenModalOpens([&](QWidget* modal) {
      ASSERT_NE(modal, nullptr);
      title = modal->windowTitle();
      auto* d = qobject_cast<MaterialsDialog*>(modal);
      ASSERT_NE(d, nullptr);
      c.edit(d);
      d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    // Opens the materials dialog; the callback above edits it and presses OK.
    window->materialsDialog();
    EXPECT_EQ(title, "Material Properies of the Simulation Project");
    // A recomputation drops the atom selection with the old atoms.
    EXPECT_EQ(window->selectedAtomIndex() == -1, c.recomputed);
    // When no recomputation happened the atom is still selected; clicking it again unselects it
    // for the next case.
    if (window->selectedAtomIndex() != -1) window->checkVolumClicked(first.getX(), first.getY(), first.getZ());
  }
}

TEST_F(MainWindowTest, DoubleClickOnASharedFaceOpensBothEditors) {
  add("left", 0, 0, 0, 1, 1, 1);
  add("right", 1, 0, 0, 1, 1, 1);
  add("far", 5, 0, 0, 1, 1, 1);
  window->updateVolums("", "");
  QStringList titles;
  // Records the editor's title and, once, re-arms itself so the second editor that opens is closed
  // too.
  std::function<void(QWidget*)> close = [&](QWidget* modal) {
    ASSERT_NE(modal, nullptr);
    titles.append(modal->windowTitle());
    if (titles.size() < 2) whenModalOpens(close);
    static_cast<QDialog*>(modal)->reject();
  };
  whenModalOpens(close);
  // x 1.0 is on the face left and right share, so both editors open in list order; far at 5 is not
  // hit.
  window->checkVolumDialog(1.0, 0.5, 0.5);
  EXPECT_EQ(titles, QStringList({"Edit a Volum left", "Edit a Volum right"}));
  // Opening editors from a double click leaves no volume selected.
  EXPECT_EQ(window->selectedVolumIndex(), -1);

  // Atomic mode: one atom editor per atom hit, here the only atom of "far".
  volums()[2].setAtomsInfo({Atom(0.5, 0.5, 0.5, volums()[2].getMaterial(), false, 0)});
  window->view()->setRMode(1);
  titles.clear();
  whenModalOpens([&](QWidget* modal) {
    ASSERT_NE(modal, nullptr);
    titles.append(modal->windowTitle());
    static_cast<QDialog*>(modal)->reject();
  });
  // far's atom is drawn at 5.5; 5.55 is within its pick distance.
  window->checkVolumDialog(5.55, 0.5, 0.5);
  EXPECT_EQ(titles, QStringList({"Edit Atom"}));
  EXPECT_EQ(window->selectedAtomIndex(), -1);
}

TEST_F(MainWindowTest, AddPresetsTheOriginAtTheFarCorner) {
  const struct {
    bool withVolume;
    double x, y, z;
  } cases[] = {{false, 0, 0, 0}, {true, 1, 2, 3}};
  // The first case runs with no volumes; the second adds a 1 by 2 by 3 box at the origin first.
  for (const auto& c : cases) {
    if (c.withVolume) add("v", 0, 0, 0, 1, 2, 3);
    double seen[3] = {-1, -1, -1};
    QString title;
    whenModalOpens([&](QWidget* modal) {
      ASSERT_NE(modal, nullptr);
      title = modal->windowTitle();
      seen[0] = modal->findChild<QDoubleSpinBox*>("xoriginBox")->value();
      seen[1] = modal->findChild<QDoubleSpinBox*>("yoriginBox")->value();
      seen[2] = modal->findChild<QDoubleSpinBox*>("zoriginBox")->value();
      static_cast<QDialog*>(modal)->reject();
    });
    // The Add dialog is rejected after its origin fields are read, so no volume is added.
    window->on_addButton_clicked();
    EXPECT_EQ(title, "Add a Volum");
    EXPECT_EQ(seen[0], c.x);
    EXPECT_EQ(seen[1], c.y);
    EXPECT_EQ(seen[2], c.z);
  }
}

// The Add and Edit dialogs say in which unit their origin and size are, from
// the project's scales (Settings, Global Scale Unit).
TEST_F(MainWindowTest, VolumDialogShowsTheProjectsLengthUnit) {
  // Scale pairs for x and z (shared), then y, and the unit text the dialogs should show.
  const struct {
    double xm;
    int xe;
    double ym;
    int ye;
    const char* shown;
  } cases[] = {
      {1.0, -10, 1.0, -10, "\u00d7 1e-10 m (\u00c5)"},
      {1.0, -9, 1.0, -9, "\u00d7 1e-9 m (nm)"},
      {2.5, -9, 2.5, -9, "\u00d7 2.5e-9 m"},
      {1.0, 0, 1.0, 0, "\u00d7 1 m"},
      {1.0, -10, 1.0, -9, "x \u00d7 1e-10 m (\u00c5), y \u00d7 1e-9 m (nm), z \u00d7 1e-10 m (\u00c5)"},
  };
  add("v", 0, 0, 0, 1, 1, 1);
  window->updateVolums("", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ProjectModel& m = window->project();
    // x and z always get the same scale here; y alone differs in the last case, which makes the
    // text name each axis.
    m.xScaleMesure = m.zScaleMesure = c.xm;
    m.xScaleUnit = m.zScaleUnit = c.xe;
    m.yScaleMesure = c.ym;
    m.yScaleUnit = c.ye;
    // Both the Add dialog and the Edit dialog of the one volume are checked for every scale.
    for (bool edit : {false, true}) {
      QString origin, size;
      whenModalOpens([&](QWidget* modal) {
        ASSERT_NE(modal, nullptr);
        const auto* originLabel = modal->findChild<QLabel*>("originUnitLabel");
        const auto* sizeLabel = modal->findChild<QLabel*>("sizeUnitLabel");
        origin = originLabel ? originLabel->text() : QStringLiteral("no label");
        size = sizeLabel ? sizeLabel->text() : QStringLiteral("no label");
        static_cast<QDialog*>(modal)->reject();
      });
      if (edit) {
        // Edit needs a selected row, so the row is clicked first.
        clickRow(0);
        window->on_editButton_clicked();
      } else {
        window->on_addButton_clicked();
      }
      EXPECT_EQ(origin, QString::fromUtf8(c.shown)) << (edit ? "edit" : "add");
      EXPECT_EQ(size, QString::fromUtf8(c.shown)) << (edit ? "edit" : "add");
    }
  }
  // The scale changes are left unmarked, so the window ends the test unmodified.
  window->project().project_modified = false;
  // The help page says it too, and where the unit is set.
  QFile page(":/help.html");
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(page.readAll());
  for (const char* said : {"Origin (x,y,z)", "Size (x,y,z)", "Global Scale Unit", "1e-10 m"})
    EXPECT_TRUE(html.contains(said)) << said;
}

// A file that is not a project at all fails at each section letter; the user
// gets one box, naming the file and where it went wrong.
TEST_F(MainWindowTest, OpeningAFileThatIsNoProjectShowsOneBox) {
  // A plain letter, an empty file and a file that breaks down after its first lines.
  for (const QByteArray& text : {QByteArray("Dear reader,\nthis is a letter.\n"), QByteArray(),
                                  QByteArray("1\r\nP 0\r\nnot the materials\r\n")}) {
    SCOPED_TRACE(text.toStdString());
    prompter.warnings.clear();
    writeFile(dir.path() + "/letter.txt", text);
    window->openName = dir.path() + "/letter.txt";
    window->openSim();
    // Exactly one box per failed open, whatever section failed.
    ASSERT_EQ(prompter.warnings.size(), 1) << prompter.warningTexts().join("|").toStdString();
    EXPECT_EQ(prompter.warnings[0].first, "Application");
    // The message names the file and then the line where reading stopped.
    EXPECT_TRUE(prompter.warnings[0].second.startsWith("Unexpected file format\n" + dir.path() + "/letter.txt, line "))
        << prompter.warnings[0].second.toStdString();
    // The failed open leaves no current file.
    EXPECT_TRUE(window->project().curFile.isEmpty());
  }
}

TEST_F(MainWindowTest, OpenEditSaveReopenGivesTheSameFile) {
  const QString example = kSource + "/examples/diode_gaas.txt";
  window->openName = example;
  // Opening an example from the sources must raise no warning.
  window->openSim();
  ASSERT_TRUE(prompter.warnings.isEmpty()) << prompter.warningTexts().join("|").toStdString();
  ASSERT_FALSE(volums().isEmpty());
  EXPECT_EQ(window->windowTitle(), example + " - KESTRAN Simulator");
  EXPECT_EQ(ui->volumsList->count(), volums().size());
  EXPECT_FALSE(ui->editButton->isEnabled());
  EXPECT_FALSE(ui->duplicateButton->isEnabled());
  EXPECT_FALSE(ui->deleteButton->isEnabled());
  // An opened project is shown with select mode on.
  EXPECT_TRUE(window->view()->getSelectMode());

  // An edit, then Save As: ".txt" is added, the title follows.
  window->checkVolumClicked(volums()[0].getCenterX(), volums()[0].getCenterY(), volums()[0].getCenterZ());
  // One step up in z marks the project modified before Save As.
  window->volumMovedSlot(0, 0, 1);
  // No suffix typed, so ".txt" is added.
  window->saveName = dir.path() + "/copy";
  ASSERT_TRUE(window->saveAs());
  EXPECT_EQ(window->project().curFile, dir.path() + "/copy.txt");
  EXPECT_EQ(window->windowTitle(), dir.path() + "/copy.txt - KESTRAN Simulator");
  EXPECT_EQ(window->statusBar()->currentMessage(), "File saved");
  const QByteArray saved = readFile(dir.path() + "/copy.txt");
  ASSERT_FALSE(saved.isEmpty());

  window->openName = dir.path() + "/copy.txt";
  window->openSim();
  // Reopening and saving without changes must write the same bytes.
  ASSERT_TRUE(window->save());
  EXPECT_EQ(readFile(dir.path() + "/copy.txt"), saved);
}

TEST_F(MainWindowTest, SaveAsAddsTheSuffixUnlessItIsThereExactly) {
  const struct {
    const char* typed;
    const char* written;
  } cases[] = {{"plain", "plain.txt"}, {"given.txt", "given.txt"}, {"upper.TXT", "upper.TXT.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Marked modified each time so the clean state after Save As shows it was saved.
    window->setProjectModified();
    window->saveName = dir.path() + "/" + c.typed;
    ASSERT_TRUE(window->saveAs());
    EXPECT_EQ(window->project().curFile, dir.path() + "/" + c.written);
    EXPECT_TRUE(QFile::exists(dir.path() + "/" + c.written));
    EXPECT_FALSE(window->project().project_modified);
  }
  // Save goes to the current file without asking for a name.
  const int dialogs = window->saveDialogs;
  ASSERT_TRUE(window->save());
  EXPECT_EQ(window->saveDialogs, dialogs);
}

TEST_F(MainWindowTest, SaveQuestionAnswers) {
  const QString target = dir.path() + "/answer.txt";
  const struct {
    QMessageBox::StandardButton answer;
    QString saveName;
    bool emptied, written;
  } cases[] = {{QMessageBox::Cancel, target, false, false},
               {QMessageBox::Save, QString(), false, false},  // the file dialog cancelled
               {QMessageBox::Discard, target, true, false},
               {QMessageBox::Save, target, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.answer << " " << c.saveName.toStdString());
    // Removed first so existence after newSim shows that this case wrote it.
    QFile::remove(target);
    add("v", 0, 0, 0, 1, 1, 1);
    window->updateVolums("", "");
    window->setProjectModified();
    window->saveAnswer = c.answer;
    window->saveName = c.saveName;
    // newSim asks because the project is modified, and acts on the scripted answer.
    window->newSim();
    EXPECT_EQ(volums().isEmpty(), c.emptied);
    EXPECT_EQ(QFile::exists(target), c.written);
    EXPECT_EQ(window->project().project_modified, !c.emptied);
    if (c.emptied) {
      EXPECT_EQ(ui->volumsList->count(), 0);
      EXPECT_EQ(window->windowTitle(), "New unsaved project - KESTRAN Simulator");
    } else {
      EXPECT_EQ(window->windowTitle(), "* New unsaved project - KESTRAN Simulator");
      // Volumes kept by a refused newSim are cleared by hand so the next case starts from one
      // volume again.
      volums().clear();
    }
    // Without a current file every Save goes through the chooser and its scripted name.
    window->project().curFile.clear();
  }
  // Nothing modified: no question.
  const int asked = window->saveQuestions;
  window->newSim();
  EXPECT_EQ(window->saveQuestions, asked);

  // Closing: Cancel keeps the window open.
  window->setProjectModified();
  window->saveAnswer = QMessageBox::Cancel;
  // A close on a modified project asks; Cancel leaves the event unaccepted so the window stays
  // open.
  QCloseEvent refused;
  QApplication::sendEvent(window.get(), &refused);
  EXPECT_FALSE(refused.isAccepted());
  window->saveAnswer = QMessageBox::Discard;
  QCloseEvent accepted;
  QApplication::sendEvent(window.get(), &accepted);
  EXPECT_TRUE(accepted.isAccepted());
}

TEST_F(MainWindowTest, FailedSaveOrOpenLeavesTheProjectAsItWas) {
  add("keep", 0, 0, 0, 1, 1, 1);
  window->updateVolums("", "");
  window->setProjectModified();
  // A snapshot of the material pointers to compare with after the failed open.
  const QList<Material*> materials = *MaterialsManager::getInstance()->getMaterials();

  // The folder does not exist, so the write fails after ".txt" is added.
  window->saveName = dir.path() + "/no/such/folder/x";
  EXPECT_FALSE(window->saveAs());
  EXPECT_TRUE(window->project().curFile.isEmpty());
  EXPECT_TRUE(window->project().project_modified);
  ASSERT_FALSE(prompter.warnings.isEmpty());
  EXPECT_EQ(prompter.warnings.last().first, "Application");
  EXPECT_TRUE(prompter.warnings.last().second.startsWith("Cannot write file " + dir.path() + "/no/such/folder/x.txt"));

  // A file whose materials read but whose volumes do not.
  const QByteArray good = readFile(kSource + "/examples/diode_gaas.txt");
  // The start of the volume section; everything before it is the example's materials and settings.
  const qsizetype volumes = good.indexOf("\nV ");
  ASSERT_GT(volumes, 0);
  // The volume section is cut short, so reading fails after the materials were read.
  writeFile(dir.path() + "/broken.txt", good.left(volumes) + "\nV 1 1 1 2\r\nhalf\r\n");
  // The project is modified, so newSim inside open asks; Discard lets the open go on.
  window->saveAnswer = QMessageBox::Discard;
  window->openName = dir.path() + "/broken.txt";
  const QString title = window->windowTitle();
  window->openSim();
  ASSERT_EQ(volums().size(), 1);
  EXPECT_EQ(volums()[0].getName(), "keep");
  EXPECT_EQ(ui->volumsList->count(), 1);
  // The failed open leaves the same material pointers the project had before it.
  EXPECT_EQ(*MaterialsManager::getInstance()->getMaterials(), materials);
  EXPECT_TRUE(window->project().curFile.isEmpty());
  EXPECT_EQ(window->windowTitle(), title);

  // Save after the failed Open never names the broken file.
  window->saveName = QString();
  EXPECT_FALSE(window->save());
  // Two dialogs in all: the failed Save As and this Save, which has no current file and so asks
  // again.
  EXPECT_EQ(window->saveDialogs, 2);
  // The broken file keeps its bytes: nothing was written to it.
  EXPECT_EQ(readFile(dir.path() + "/broken.txt"), good.left(volumes) + "\nV 1 1 1 2\r\nhalf\r\n");
}

// What a user relies on: Help Index opens the page, the page is there, every
// shortcut it lists is in it, and nothing in it points at a missing resource.
TEST_F(MainWindowTest, HelpIndexOpensThePageOfShortcuts) {
  QString shown, title;
  bool linksOpen = true;
  whenModalOpens([&](QWidget* modal) {
    auto* dialog = qobject_cast<HelpDialog*>(modal);
    // Any other modal that opens is closed and otherwise ignored.
    if (!dialog) {
      if (modal) modal->close();
      return;
    }
    title = dialog->windowTitle();
    if (auto* view = dialog->findChild<QTextBrowser*>("webView")) {
      shown = view->document()->toPlainText();
      // The page must not follow links itself; the test reads the browser's setting.
      linksOpen = view->openLinks();
    }
    dialog->reject();
  });
  ui->actionHelp_Index->trigger();
  EXPECT_EQ(title, "KESTRAN Help");
  EXPECT_FALSE(linksOpen);
  for (const char* key : {"Left Cursor key", "Right Cursor key", "Up Cursor key", "Down Cursor key", "N key", "M key",
                          "Z key and X key", "D key", "A key", "W key", "S key", "Mouse Click + Movement"})
    EXPECT_TRUE(shown.contains(key)) << key;

  QFile source(":/help.html");
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(source.readAll());
  // Captures each href or src value up to a quote or a fragment mark; values with "://" point
  // outside and are skipped.
  auto refs = QRegularExpression(R"((?:href|src)\s*=\s*"([^"#]+))").globalMatch(html);
  while (refs.hasNext()) {
    const QString ref = refs.next().captured(1);
    if (ref.contains("://")) continue;
    // Every local reference must exist among the resources, under the same ":/" root as the page.
    EXPECT_TRUE(QFile::exists(":/" + ref)) << ref.toStdString();
  }
}

}  // namespace
