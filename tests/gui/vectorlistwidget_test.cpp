/*
 * Tests for VectorListWidget, an editor of basis vector rows laid out in a grid, each row with x,
 * y and z spin boxes, a material combo box and a delete button, plus an add button. The fixture
 * fills the shared material catalogue before each test, and the helpers find buttons by their grid
 * column: column 0 for add, column 4 for delete. Deleting a row is deferred. The row stays in
 * getVectors() and vectorListChanged is not emitted until posted DeferredDelete events are sent,
 * so tests call runDeferredDeletes() after a click. The first row never gets a delete button, so
 * the user cannot delete every row.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QSignalSpy>
#include <QToolButton>

#include "gui_fixture.hpp"
#include "material.hpp"
#include "screenshot.hpp"
#include "shipped_icons.hpp"
#include "vectorlistwidget.hpp"

namespace {

// Each SetUp adds GaAs, Si and SiO2 in that order, so their combo box indices are 0, 1 and 2 in
// every test that does not add more.
class VectorListTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    for (const char* name : {"GaAs", "Si", "SiO2"}) addMaterial(name);
  }
  static void addMaterial(const QString& name) {
    MaterialsManager::getInstance()->addMaterial(new Material(name, 1, Qt::gray, Coord(), Coord(), Coord(), {}));
  }
  // The add button is the tool button in grid column 0. Tool buttons that are not placed in the
  // layout have indexOf -1 and are skipped. Returns null if there is no such button.
  static QToolButton* addButton(VectorListWidget& w) {
    auto* layout = w.findChild<QGridLayout*>();
    for (QToolButton* b : w.findChildren<QToolButton*>()) {
      const int index = layout->indexOf(b);
      if (index < 0) continue;
      int row, col, rs, cs;
      layout->getItemPosition(index, &row, &col, &rs, &cs);
      if (col == 0) return b;
    }
    return nullptr;
  }
  // Delete buttons placed in the grid, top to bottom.
  static QList<QToolButton*> shownDeleteButtons(VectorListWidget& w) {
    auto* layout = w.findChild<QGridLayout*>();
    QList<QPair<int, QToolButton*>> found;
    for (QToolButton* b : w.findChildren<QToolButton*>()) {
      const int index = layout->indexOf(b);
      if (index < 0) continue;
      int row, col, rs, cs;
      layout->getItemPosition(index, &row, &col, &rs, &cs);
      // Column 4 holds the delete buttons. They are sorted by grid row because the order
      // findChildren returns need not match their places in the grid.
      if (col == 4) found.append({row, b});
    }
    std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
    QList<QToolButton*> buttons;
    for (auto& f : found) buttons.append(f.second);
    return buttons;
  }
  // Sends the events posted by deleteLater without running an event loop. A clicked row is only
  // removed, and only reported, at this point.
  static void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  static QList<double> xs(const VectorListWidget& w) {
    QList<double> values;
    for (const Coord& c : w.getVectors()) values.append(c.getX());
    return values;
  }
};

// The editor starts empty. Its add button appends a zero row with the editor's own material. The
// second click adds the first delete button, and each click emits the signal once.
TEST_F(VectorListTest, AddButtonOfEmptyEditorAddsOwnMaterialRowWithoutDelete) {
  VectorListWidget w(nullptr, "Si");
  EXPECT_TRUE(w.getVectors().isEmpty());
  QSignalSpy changed(&w, &VectorListWidget::vectorListChanged);
  QToolButton* add = addButton(w);
  ASSERT_NE(add, nullptr);
  add->click();
  ASSERT_EQ(w.getVectors().size(), 1);
  const Coord first = w.getVectors()[0];
  EXPECT_EQ(first.getX(), 0.0);
  EXPECT_EQ(first.getY(), 0.0);
  EXPECT_EQ(first.getZ(), 0.0);
  EXPECT_EQ(first.getMaterialName(), "Si");
  EXPECT_TRUE(shownDeleteButtons(w).isEmpty());
  add->click();
  EXPECT_EQ(shownDeleteButtons(w).size(), 1);
  EXPECT_EQ(changed.count(), 2);
}

// A basis component keeps every digit it was given: rows rewritten to four
// decimals turned 1.41332 into 1.4133 when another row was added.
TEST_F(VectorListTest, ComponentsKeepTheirValues) {
  VectorListWidget w(nullptr, "Si");
  w.addNewVector(1.234567, 2e9, -3, "Si");
  w.addNewVector(-5e12, 0.00004, 1.41332, "Si");
  const QList<Coord> v = w.getVectors();
  ASSERT_EQ(v.size(), 2);
  // The checks use exact equality, so a value rounded to the spin box's shown decimals would fail
  // them.
  EXPECT_EQ(v[0].getX(), 1.234567);
  EXPECT_EQ(v[0].getY(), 2e9);
  EXPECT_EQ(v[0].getZ(), -3.0);
  EXPECT_EQ(v[1].getX(), -5e12);
  EXPECT_EQ(v[1].getY(), 0.00004);
  EXPECT_EQ(v[1].getZ(), 1.41332);
}

TEST_F(VectorListTest, MaterialFallbackTable) {
  // The catalogue becomes GaAs, Si, SiO2, Si, so every combo box has 4 entries and Si selects
  // index 3.
  addMaterial("Si");  // a repeated name: its last entry is the one selected
  struct Row {
    const char* what;
    const char* editor;
    QString given;
    QString expectedText;
    int expectedIndex;
  } rows[] = {
      {"own material for a null name", "Si", QString(), "Si", 3},
      {"own material for an empty name", "Si", "", "Si", 3},
      {"given name before the editor's", "Si", "GaAs", "GaAs", 0},
      {"given name after the editor's", "GaAs", "SiO2", "SiO2", 2},
      {"unknown name falls back to the editor's", "SiO2", "InAs", "SiO2", 2},
      {"unknown name and unknown editor: first entry", "Ge", "InAs", "GaAs", 0},
      {"case counts", "Ge", "si", "GaAs", 0},
  };
  // The chosen material is the given name if the catalogue has it, otherwise the editor's own,
  // otherwise the first entry. A null or empty name means the editor's own. Names compare
  // case-sensitively, so "si" with editor "Ge" lands on GaAs.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    VectorListWidget w(nullptr, row.editor);
    w.addNewVector(0.5, 0, 0, row.given);
    ASSERT_EQ(w.getVectors().size(), 1);
    EXPECT_EQ(w.getVectors()[0].getMaterialName(), row.expectedText);
    auto boxes = w.findChildren<QComboBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->currentIndex(), row.expectedIndex);
    EXPECT_EQ(boxes[0]->count(), 4);
  }
}

// The stored name comes from the combo box selection. With an empty catalogue it is empty, not the
// requested "Si".
TEST_F(VectorListTest, EmptyCatalogueGivesEmptyMaterialName) {
  MaterialsManager::getInstance()->clearMaterials();
  VectorListWidget w(nullptr, "Si");
  w.addNewVector(1, 2, 3, "Si");
  ASSERT_EQ(w.getVectors().size(), 1);
  EXPECT_TRUE(w.getVectors()[0].getMaterialName().isEmpty());
}

TEST_F(VectorListTest, SignalsOfAddsEditsAndDeletes) {
  VectorListWidget w(nullptr, "Si");
  QSignalSpy changed(&w, &VectorListWidget::vectorListChanged);
  // No material name is given, so each row takes the editor's own, Si (checked below).
  for (int i = 1; i <= 3; ++i) w.addNewVector(i, 0, 0);
  EXPECT_EQ(changed.count(), 3);

  // The second spin box is the first row's y. One stepUp moves it from 0 to 1, as the check on
  // left[0].getY() later confirms.
  w.findChildren<QDoubleSpinBox*>()[1]->stepUp();  // the first row's y
  EXPECT_EQ(changed.count(), 4);
  // The second combo box belongs to the second row. That row is the one deleted next, so its new
  // material is never checked.
  w.findChildren<QComboBox*>()[1]->setCurrentIndex(0);
  EXPECT_EQ(changed.count(), 5);

  // Deleting the second row waits for the event loop, then reports once.
  QList<QToolButton*> deletes = shownDeleteButtons(w);
  ASSERT_EQ(deletes.size(), 2);
  // deletes[0] is the second row's button, because the first row has none.
  deletes[0]->click();
  EXPECT_EQ(w.getVectors().size(), 3);
  EXPECT_EQ(changed.count(), 5);
  runDeferredDeletes();
  EXPECT_EQ(changed.count(), 6);
  // The first and third rows remain, each with its own values and material.
  QList<Coord> left = w.getVectors();
  ASSERT_EQ(left.size(), 2);
  EXPECT_EQ(left[0].getX(), 1.0);
  EXPECT_EQ(left[0].getY(), 1.0);
  EXPECT_EQ(left[0].getMaterialName(), "Si");
  EXPECT_EQ(left[1].getX(), 3.0);
  EXPECT_EQ(left[1].getMaterialName(), "Si");

  w.addNewVector(4, 0, 0);
  EXPECT_EQ(xs(w), (QList<double>{1, 3, 4}));
  // The new row stands below the third, and the add button below it.
  auto* layout = w.findChild<QGridLayout*>();
  auto rowOf = [&](QWidget* widget) {
    int row, col, rs, cs;
    layout->getItemPosition(layout->indexOf(widget), &row, &col, &rs, &cs);
    return row;
  };
  const QList<QDoubleSpinBox*> boxes = w.findChildren<QDoubleSpinBox*>();
  QDoubleSpinBox* third = nullptr;
  QDoubleSpinBox* fresh = nullptr;
  for (QDoubleSpinBox* b : boxes) {
    if (layout->indexOf(b) < 0) continue;
    int row, col, rs, cs;
    layout->getItemPosition(layout->indexOf(b), &row, &col, &rs, &cs);
    if (col != 0) continue;
    if (b->value() == 3) third = b;
    if (b->value() == 4) fresh = b;
  }
  ASSERT_NE(third, nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_GT(rowOf(fresh), rowOf(third));
  // After a delete and a new row, the add button stays below the last row.
  EXPECT_GT(rowOf(addButton(w)), rowOf(fresh));
  EXPECT_EQ(changed.count(), 7);
}

TEST_F(VectorListTest, FirstRowStaysAfterEveryOtherIsDeleted) {
  VectorListWidget w(nullptr, "Si");
  for (int i = 1; i <= 3; ++i) w.addNewVector(i, 0, 0);
  // Clicks the delete buttons of rows two and three. Only the first row, and its three spin boxes,
  // survive.
  for (QToolButton* b : shownDeleteButtons(w)) b->click();
  runDeferredDeletes();
  EXPECT_EQ(xs(w), (QList<double>{1}));
  EXPECT_TRUE(shownDeleteButtons(w).isEmpty());
  EXPECT_EQ(w.findChildren<QDoubleSpinBox*>().size(), 3);
}

TEST_F(VectorListTest, ClearRemovesEveryRowWidgetSilently) {
  VectorListWidget w(nullptr, "Si");
  for (int i = 1; i <= 3; ++i) w.addNewVector(i, 0, 0);
  QSignalSpy changed(&w, &VectorListWidget::vectorListChanged);
  const QList<QToolButton*> pending = shownDeleteButtons(w);
  // Clear must also neutralise this pending deletion. Otherwise it would emit or act on a row that
  // is already gone once the deferred deletes run.
  pending[0]->click();  // a deletion already scheduled must not come back after clear()
  w.clear();
  runDeferredDeletes();
  EXPECT_TRUE(w.getVectors().isEmpty());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(w.findChildren<QDoubleSpinBox*>().isEmpty());
  EXPECT_TRUE(w.findChildren<QComboBox*>().isEmpty());
  EXPECT_EQ(w.findChildren<QToolButton*>().size(), 1);  // the add button only
  // After clear the add button still works and starts a fresh list.
  addButton(w)->click();
  EXPECT_EQ(w.getVectors().size(), 1);
}

TEST_F(VectorListTest, DestroyedWithScheduledDeletionAndScreenshot) {
  copyShippedIcons();
  auto* w = new VectorListWidget(nullptr, "Si");
  w->addNewVector(0, 0, 0, "GaAs");
  w->addNewVector(1.35775, 1.35775, 1.35775, "Si");
  w->addNewVector(0.5, 0.25, 0, "SiO2");
  w->show();
  saveScreenshot(w, "vectorlistwidget");
  // The click leaves a posted deletion that points into this editor, which is destroyed before
  // that deletion runs.
  shownDeleteButtons(*w)[0]->click();
  delete w;  // the scheduled deletion goes with it and reaches no dead editor
  runDeferredDeletes();
}

}  // namespace
