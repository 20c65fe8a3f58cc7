// The property page editor on a bare list and scroll area: what each kind of
// property shows, what a commit writes back, condition switching, help
// buttons and the row-change protocol.
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <string>

#include "gui_fixture.hpp"
#include "numberbox.hpp"
#include "propertypage.hpp"
#include "screenshot.hpp"

namespace {

class PropertyPageTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    host.resize(640, 480);
    auto* layout = new QHBoxLayout(&host);
    list = new QListWidget(&host);
    area = new QScrollArea(&host);
    area->setWidgetResizable(true);
    layout->addWidget(list);
    layout->addWidget(area);
  }

  PropertyPage* makePage(bool objectNames = true) {
    PropertyPage::Options options;
    options.objectNames = objectNames;
    return new PropertyPage(list, area, options, &prompter, &host);
  }

  template <class T>
  T* find(const QString& objectName) {
    T* widget = host.findChild<T*>(objectName);
    EXPECT_NE(widget, nullptr) << objectName.toStdString();
    return widget;
  }

  QWidget host;
  QListWidget* list = nullptr;
  QScrollArea* area = nullptr;
};

// Every kind of property, with values the editors cannot hold exactly.
QList<Category> awkwardCategories() {
  Category values("Values");
  values.addProperty(Property("one", 0, 1.0, "A true switch"));
  values.addProperty(Property("half", 0, 0.5, ""));
  values.addProperty(Property("two", 0, 2.0, ""));
  values.addProperty(Property("count", 1, 2.7, ""));
  values.addProperty(Property("negcount", 1, -2.7, ""));
  values.addProperty(Property("tiny", 2, 1.5e-11, ""));
  values.addProperty(Property("long", 2, 1.23456789012345, ""));
  values.addProperty(Property("huge", 2, 5e9, ""));
  values.addProperty(Property("third", 3, 0.3, ""));
  values.addProperty(Property("small", 3, -0.05, ""));
  values.addProperty(Property("zero", 3, 0.0, ""));
  values.addProperty(Property("vast", 3, 1e150, ""));

  Category choices("Choices");
  Property mode("mode", 4, 0, "Transport model");
  Condition classical("classical", true);
  classical.addProperty(Property("valleys", 1, 3, "Valleys"));
  Condition quantum("quantum", true);  // two activated: the later one is checked
  quantum.addProperty(Property("sigma", 2, 0.5, ""));
  quantum.addProperty(Property("dirac", 0, 0.0, ""));
  quantum.addProperty(Property("nested", 4, 0, "no editors inside a condition"));
  mode.addCondition(classical);
  mode.addCondition(quantum);
  choices.addProperty(mode);
  Property grid("grid", 4, 0, "");
  Condition coarse("coarse", false);
  coarse.addProperty(Property("step", 3, 2.5e-9, ""));
  Condition fine("fine", false);
  grid.addCondition(coarse);
  grid.addCondition(fine);
  choices.addProperty(grid);
  choices.addProperty(Property("odd", 7, 1.0, "unknown kind"));

  return {values, choices, Category("Empty")};
}

double valueOf(const QList<Category>& categories, int c, int p) {
  return categories[c].getProperties()[p].getDoubleValue();
}

TEST(PropertyPageSplit, MantissaAndExponent) {
  struct Case {
    double value, mantissa;
    int exponent;
  };
  const Case cases[] = {{300, 3, 2},    {250, 2.5, 2},    {10, 1, 1},  {-10, -1, 1},
                        {9.999, 9.999, 0}, {0.5, 5, -1}, {-0.05, -5, -2}, {0, 0, 0}};
  for (const Case& c : cases) {
    const PropertyPage::Split split = PropertyPage::splitMantissa(c.value);
    EXPECT_DOUBLE_EQ(split.mantissa, c.mantissa) << c.value;
    EXPECT_EQ(split.exponent, c.exponent) << c.value;
  }
  EXPECT_EQ(PropertyPage::splitMantissa(1e150).exponent, 150);
  // Values the file may hold but no editor produces end in (0, 0), never loop.
  for (double odd : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    const PropertyPage::Split split = PropertyPage::splitMantissa(odd);
    EXPECT_EQ(split.mantissa, 0.0);
    EXPECT_EQ(split.exponent, 0);
  }
  const PropertyPage::Split denormal = PropertyPage::splitMantissa(5e-324);
  EXPECT_GE(std::fabs(denormal.mantissa), 1.0);
  EXPECT_LT(std::fabs(denormal.mantissa), 10.0);
  EXPECT_EQ(denormal.exponent, -324);
}

TEST_F(PropertyPageTest, EachKindShowsItsStoredValue) {
  QList<Category> categories = awkwardCategories();
  PropertyPage* page = makePage();
  page->setCategories(&categories);
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(1)->text(), "Choices");
  EXPECT_EQ(page->lastIndex(), -1);

  list->setCurrentRow(0);
  EXPECT_EQ(page->lastIndex(), 0);
  EXPECT_EQ(find<QComboBox>("one")->currentText(), "true");
  EXPECT_EQ(find<QComboBox>("half")->currentText(), "false");
  EXPECT_EQ(find<QComboBox>("two")->currentText(), "false");
  EXPECT_EQ(find<QSpinBox>("count")->value(), 2);
  EXPECT_EQ(find<QSpinBox>("negcount")->value(), -2);
  // Reals are shown whole, however small, long or large.
  EXPECT_EQ(find<QDoubleSpinBox>("tiny")->value(), 1.5e-11);
  EXPECT_EQ(find<QDoubleSpinBox>("long")->value(), 1.23456789012345);
  EXPECT_EQ(find<QDoubleSpinBox>("huge")->value(), 5e9);
  EXPECT_EQ(find<QDoubleSpinBox>("tiny")->text(), "1.5e-11");
  struct Shown {
    const char* name;
    double mantissa;
    int exponent;
  };
  for (const Shown& s : {Shown{"third", 3, -1}, Shown{"small", -5, -2}, Shown{"zero", 0, 0}, Shown{"vast", 1, 150}}) {
    const auto boxes = host.findChildren<QWidget*>(s.name);
    ASSERT_EQ(boxes.size(), 2) << s.name;
    EXPECT_DOUBLE_EQ(qobject_cast<QDoubleSpinBox*>(boxes[0])->value(), s.mantissa) << s.name;
    EXPECT_EQ(qobject_cast<QSpinBox*>(boxes[1])->value(), s.exponent) << s.name;
  }
  EXPECT_EQ(find<QLabel>("third-vallabel")->text(), "Value:");
  EXPECT_EQ(find<QLabel>("third-explabel")->text(), "Exponent:");
  EXPECT_EQ(find<QLabel>("third-label")->text(), "third");
  EXPECT_EQ(find<QSpinBox>("count")->maximum(), 999999999);
  EXPECT_EQ(find<QSpinBox>("count")->minimum(), -999999999);
}

// The mantissa box shows the digits of the stored value, not the rounding
// left by scaling it by tens; a change of the exponent alone keeps them.
TEST_F(PropertyPageTest, MantissaBoxShowsTheValuesDigitsCompactly) {
  const struct {
    const char* name;
    double value;
    const char* text;
    int exponent;
    int newExponent;
    double written;
  } cases[] = {
      // What the boxes show, as the decimal it is (not a product with a power of ten).
      {"tiny", 1e-14, "1", -14, -13, 1e-13},
      {"charge", 1.602176634e-19, "1.602176634", -19, -18, 1.602176634e-18},
      {"third", 0.3, "3", -1, 2, 300.0},
      {"step", 2.5e-9, "2.5", -9, -8, 2.5e-8},
      {"speed", -2.99792458e8, "-2.99792458", 8, 7, -2.99792458e7},
      {"flux", 2.5e-23, "2.5", -23, -22, 2.5e-22},  // 2.5 * pow(10, -22) is 2.5000000000000002e-22
  };
  Category category("Scaled");
  for (const auto& c : cases) category.addProperty(Property(c.name, 3, c.value, ""));
  QList<Category> categories{category};
  PropertyPage* page = makePage();
  page->setCategories(&categories);
  list->setCurrentRow(0);
  host.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto boxes = host.findChildren<QWidget*>(c.name);
    ASSERT_EQ(boxes.size(), 2);
    auto* mantissa = qobject_cast<QDoubleSpinBox*>(boxes[0]);
    EXPECT_EQ(mantissa->text(), c.text);
    EXPECT_EQ(qobject_cast<QSpinBox*>(boxes[1])->value(), c.exponent);
    // Every digit of the mantissa fits in the box.
    EXPECT_GE(mantissa->width(), mantissa->fontMetrics().horizontalAdvance(mantissa->text()));
    qobject_cast<QSpinBox*>(boxes[1])->setValue(c.newExponent);
  }
  saveScreenshot(&host, "property_page_mantissa");
  page->commit();
  for (int p = 0; p < int(std::size(cases)); ++p) EXPECT_EQ(valueOf(categories, 0, p), cases[p].written) << cases[p].name;
}

// Looking at a page must not change the project: values the editors round or
// clamp are kept unless the user changes that editor.
TEST_F(PropertyPageTest, UntouchedPageWritesNothing) {
  QList<Category> categories = awkwardCategories();
  const QList<Category> before = categories;
  PropertyPage* page = makePage();
  page->setCategories(&categories);
  list->setCurrentRow(0);
  list->setCurrentRow(1);
  list->setCurrentRow(2);
  EXPECT_FALSE(page->commit());
  EXPECT_FALSE(page->hasWritten());
  for (int c = 0; c < 2; ++c) {
    for (int p = 0; p < before[c].getProperties().size(); ++p)
      EXPECT_EQ(valueOf(categories, c, p), valueOf(before, c, p)) << c << " " << p;
  }
  const QList<Condition>& conditions = categories[1].getProperties()[0].getConditions();
  EXPECT_TRUE(conditions[0].isActivated());
  EXPECT_TRUE(conditions[1].isActivated());
}

TEST_F(PropertyPageTest, ChangedEditorsAreWrittenOnRowChange) {
  QList<Category> categories = awkwardCategories();
  PropertyPage* page = makePage();
  page->setCategories(&categories);
  list->setCurrentRow(0);
  find<QComboBox>("half")->setCurrentIndex(1);
  find<QComboBox>("one")->setCurrentIndex(0);
  find<QSpinBox>("count")->setValue(42);
  find<QDoubleSpinBox>("tiny")->setValue(0.25);
  auto third = host.findChildren<QWidget*>("third");
  qobject_cast<QDoubleSpinBox*>(third[0])->setValue(2.5);
  qobject_cast<QSpinBox*>(third[1])->setValue(-3);
  auto vast = host.findChildren<QWidget*>("vast");
  const double vastMantissa = qobject_cast<QDoubleSpinBox*>(vast[0])->value();
  qobject_cast<QSpinBox*>(vast[1])->setValue(98);  // only the exponent
  // Changed and changed back: the stored 5e9 stays.
  find<QDoubleSpinBox>("huge")->setValue(7.0);
  find<QDoubleSpinBox>("huge")->setValue(5e9);

  list->setCurrentRow(2);
  EXPECT_TRUE(page->hasWritten());
  EXPECT_EQ(valueOf(categories, 0, 1), 1.0);
  EXPECT_EQ(valueOf(categories, 0, 0), 0.0);
  EXPECT_EQ(valueOf(categories, 0, 3), 42.0);
  EXPECT_EQ(valueOf(categories, 0, 5), 0.25);
  EXPECT_EQ(valueOf(categories, 0, 8), 2.5 * std::pow(10.0, -3.0));
  EXPECT_EQ(valueOf(categories, 0, 11), vastMantissa * std::pow(10.0, 98.0));
  EXPECT_NEAR(vastMantissa, 1.0, 1e-15);
  EXPECT_EQ(valueOf(categories, 0, 7), 5e9);
  EXPECT_EQ(valueOf(categories, 0, 4), -2.7);  // untouched neighbours keep theirs
  EXPECT_EQ(valueOf(categories, 0, 2), 2.0);
}

TEST_F(PropertyPageTest, ConditionsSwitchPanelsAndWriteEveryFlag) {
  QList<Category> categories = awkwardCategories();
  PropertyPage* page = makePage();
  page->setCategories(&categories);
  host.show();
  list->setCurrentRow(1);

  QRadioButton* classical = find<QRadioButton>("classical-condname");
  QRadioButton* quantum = find<QRadioButton>("quantum-condname");
  QRadioButton* coarse = find<QRadioButton>("coarse-condname");
  QRadioButton* fine = find<QRadioButton>("fine-condname");
  QSpinBox* valleys = find<QSpinBox>("valleys");
  QDoubleSpinBox* sigma = find<QDoubleSpinBox>("sigma");
  // Two activated conditions: the later one is checked, only its panel shows.
  EXPECT_FALSE(classical->isChecked());
  EXPECT_TRUE(quantum->isChecked());
  EXPECT_FALSE(valleys->isVisible());
  EXPECT_TRUE(sigma->isVisible());
  // None activated: nothing checked, every panel hidden.
  EXPECT_FALSE(coarse->isChecked());
  EXPECT_FALSE(fine->isChecked());
  EXPECT_FALSE(host.findChildren<QWidget*>("step")[0]->isVisible());

  // A hidden panel's editor changed earlier is written too.
  sigma->setValue(0.75);
  classical->click();
  EXPECT_TRUE(valleys->isVisible());
  EXPECT_FALSE(sigma->isVisible());
  classical->click();  // clicking the checked one changes nothing
  EXPECT_TRUE(classical->isChecked());
  // The other group box keeps its own (empty) choice; then choose there too.
  EXPECT_FALSE(coarse->isChecked());
  fine->click();
  EXPECT_TRUE(classical->isChecked());
  EXPECT_TRUE(fine->isChecked());
  saveScreenshot(&host, "property_page_conditions");

  EXPECT_TRUE(page->commit());
  const QList<Condition>& mode = categories[1].getProperties()[0].getConditions();
  EXPECT_TRUE(mode[0].isActivated());
  EXPECT_FALSE(mode[1].isActivated());
  EXPECT_EQ(mode[1].getProperties()[0].getDoubleValue(), 0.75);
  EXPECT_EQ(mode[0].getProperties()[0].getDoubleValue(), 3.0);
  const QList<Condition>& grid = categories[1].getProperties()[1].getConditions();
  EXPECT_FALSE(grid[0].isActivated());
  EXPECT_TRUE(grid[1].isActivated());
  EXPECT_EQ(grid[0].getProperties()[0].getDoubleValue(), 2.5e-9);
  EXPECT_EQ(page->lastIndex(), -1);
  EXPECT_TRUE(host.findChildren<QRadioButton*>().isEmpty());
}

TEST_F(PropertyPageTest, RowsOfUnknownKindsAndHelpButtons) {
  QList<Category> categories = awkwardCategories();
  PropertyPage* page = makePage();
  page->setCategories(&categories);
  host.show();
  list->setCurrentRow(1);

  // Unknown kind at the top: its help button alone, no label.
  EXPECT_EQ(host.findChild<QLabel*>("odd-label"), nullptr);
  QToolButton* oddHelp = find<QToolButton>("odd-help");
  EXPECT_TRUE(oddHelp->isVisible());
  // A choice inside a condition: label and help button, no editor.
  EXPECT_NE(host.findChild<QLabel*>("nested-label"), nullptr);
  EXPECT_EQ(host.findChild<QGroupBox*>("nested"), nullptr);
  // Empty help hides the button; a help text shows in a box on a click.
  EXPECT_TRUE(find<QToolButton>("sigma-help")->isHidden());
  find<QToolButton>("mode-help")->click();
  oddHelp->click();
  EXPECT_EQ(prompter.helps, QStringList({"Transport model", "unknown kind"}));
  // The help file's image is read from the working directory; none here, the
  // button works all the same.
  EXPECT_FALSE(page->commit());
}

TEST_F(PropertyPageTest, RowChangeProtocol) {
  QList<Category> categories = awkwardCategories();
  PropertyPage* page = makePage();
  page->setCategories(&categories);
  // The first row change commits nothing and builds the page.
  list->setCurrentRow(2);  // a category without properties: empty page
  EXPECT_EQ(page->lastIndex(), 2);
  EXPECT_TRUE(host.findChildren<QLabel*>().isEmpty());
  list->setCurrentRow(0);
  EXPECT_EQ(page->lastIndex(), 0);
  EXPECT_EQ(host.findChildren<QComboBox*>().size(), 3);
  find<QSpinBox>("count")->setValue(5);

  // A guard that refuses keeps the page and writes nothing.
  int asked = 0;
  page->setRowGuard([&asked](int) {
    ++asked;
    return false;
  });
  list->setCurrentRow(1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(page->lastIndex(), 0);
  EXPECT_EQ(valueOf(categories, 0, 3), 2.7);
  page->setRowGuard({});

  // New categories: the page shown goes into the old ones first.
  QList<Category> other = {Category("Other"), Category("More")};
  page->setCategories(&other);
  EXPECT_EQ(valueOf(categories, 0, 3), 5.0);
  EXPECT_EQ(page->lastIndex(), -1);
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), "Other");
  EXPECT_EQ(list->currentRow(), -1);
  EXPECT_TRUE(host.findChildren<QSpinBox*>().isEmpty());
  list->setCurrentRow(1);
  EXPECT_EQ(page->lastIndex(), 1);
  EXPECT_EQ(page->getCategories(), &other);
}

// A category whose properties changed shape while its page was shown is not
// walked out of step: nothing is written to the wrong property, nothing crashes.
TEST_F(PropertyPageTest, CommitSurvivesAChangedCategory) {
  QList<Category> categories = awkwardCategories();
  PropertyPage* page = makePage();
  page->setCategories(&categories);
  list->setCurrentRow(1);
  find<QSpinBox>("valleys")->setValue(9);
  categories[1].getProperties()[0].getConditions().removeLast();
  categories[1].getProperties().removeLast();
  page->commit();
  EXPECT_EQ(categories[1].getProperties()[0].getConditions()[0].getProperties()[0].getDoubleValue(), 3.0);
  list->setCurrentRow(0);
  categories[0].getProperties().clear();
  EXPECT_FALSE(page->commit());
}

TEST_F(PropertyPageTest, NamesAreOptionalAndTheScreenshotIsSaved) {
  QList<Category> categories = awkwardCategories();
  PropertyPage* page = makePage(false);
  page->setCategories(&categories);
  list->setCurrentRow(0);
  EXPECT_EQ(host.findChild<QComboBox*>("one"), nullptr);
  EXPECT_EQ(host.findChildren<QComboBox*>().size(), 3);
  EXPECT_EQ(host.findChildren<QDoubleSpinBox*>().size(), 3 + 4);
  // The help buttons' picture comes from the working directory.
  QDir().mkpath("data/images");
  ASSERT_TRUE(QFile::copy(KESTRAN_TEST_DIR "/../data/images/helpbutton.gif", "data/images/helpbutton.gif"));
  host.show();
  list->setCurrentRow(1);
  EXPECT_FALSE(host.findChildren<QToolButton*>()[0]->icon().isNull());
  const QString path = saveScreenshot(&host, "property_page");
  EXPECT_TRUE(QFileInfo(path).size() > 0) << path.toStdString();
}

}  // namespace

// Reals typed into the boxes of a page, with real key events: plain or
// exponent notation, read as the double the text is and shown as typed. The
// boxes once took ten decimals up to 999999999 and no "e": 1e24 became 124.
TEST_F(PropertyPageTest, TypedRealsAreKeptExactlyAsTyped) {
  const struct {
    const char* typed;
    double value;
  } cases[] = {
      {"1e24", 1e24}, {"2.5e-1", 0.25}, {"20000000000", 2e10}, {"1E-13", 1e-13}, {"-6.75e10", -6.75e10}, {"0.12345", 0.12345},
  };
  // A setting the check holds to no range: each of these is taken.
  Category category("Slot 4");
  category.addProperty(Property("s4_real1", 2, 1e22, ""));
  category.addProperty(Property("absorb_width", 3, 1e-8, ""));
  QList<Category> categories{category};
  PropertyPage* page = makePage();
  page->setCategories(&categories);
  list->setCurrentRow(0);
  host.show();
  auto* box = find<QDoubleSpinBox>("s4_real1");
  EXPECT_EQ(box->text(), "1e+22");  // the stored value, not 999999999.0000000000
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    box->selectAll();
    QTest::keyClicks(box, c.typed);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->value(), c.value);
    EXPECT_EQ(box->text(), c.typed);
  }
  // A mantissa of any size: 25 times 10^-8, as the boxes show 1e-8.
  const auto width = host.findChildren<QWidget*>("absorb_width");
  ASSERT_EQ(width.size(), 2);
  auto* mantissa = qobject_cast<QDoubleSpinBox*>(width[0]);
  mantissa->selectAll();
  QTest::keyClicks(mantissa, "25");
  QTest::keyClick(mantissa, Qt::Key_Return);
  saveScreenshot(&host, "property_page_typed_reals");
  page->commit();
  EXPECT_EQ(valueOf(categories, 0, 0), 0.12345);
  EXPECT_EQ(valueOf(categories, 0, 1), 2.5e-7);
}

// A character that cannot be part of a number is refused where the user
// sees it, and so is a value outside the box's range; neither is dropped
// or changed silently.
TEST_F(PropertyPageTest, RefusedInputIsSaidBesideTheBox) {
  Category category("One");
  category.addProperty(Property("spin", 2, 0.5, ""));
  QList<Category> categories{category};
  PropertyPage* page = makePage();
  page->setCategories(&categories);
  list->setCurrentRow(0);
  host.show();
  auto* box = qobject_cast<NumberBox*>(find<QDoubleSpinBox>("spin"));
  ASSERT_NE(box, nullptr);
  box->setFocus();
  box->selectAll();
  QTest::keyClicks(box, "0.7x");
  EXPECT_EQ(box->text(), "0.7");
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(box->value(), 0.7);
  EXPECT_TRUE(box->refusal().contains("\"x\" cannot be part of a number")) << box->refusal().toStdString();
  EXPECT_EQ(QToolTip::text(), box->refusal());

  box->setRange(0.0, 1.0);
  box->selectAll();
  QTest::keyClicks(box, "1.5");
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(box->value(), 0.7);
  EXPECT_EQ(box->refusal(), "1.5 is outside 0 to 1; the box keeps 0.7.");
  EXPECT_EQ(box->text(), "0.7");
  saveScreenshot(&host, "property_page_refusal");
}

// A setting the check holds to a range shows it beside its name; 0 as no
// rate is named only where the range does not already hold it.
TEST_F(PropertyPageTest, RangeBesideTheNameSaysEachBoundOnce) {
  const struct {
    const char* name;
    const char* label;
  } cases[] = {
      {"spin_up", "spin_up (0 to 1)"},
      {"s4_impurities", "s4_impurities (1e+06 to 1e+28, or 0)"},
      {"s4_energy", "s4_energy (0 to 10)"},
      {"s4_coupling", "s4_coupling (0 to 1e+13)"},
      {"s4_final_valleys", "s4_final_valleys (1 to 100, or 0)"},
      {"eps_r", "eps_r"},
  };
  Category category("One");
  for (const auto& c : cases) category.addProperty(Property(c.name, 2, 0.0, ""));
  QList<Category> categories{category};
  PropertyPage* page = makePage();
  page->setCategories(&categories);
  list->setCurrentRow(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QLabel* label = host.findChild<QLabel*>(QString(c.name) + "-label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), c.label);
  }
}

// A step by the arrow keys (the box's arrows and the wheel step alike) that
// would leave the setting's range is refused as a typed value is: Up on a
// probability of 0.5 wrote 1.5 without a word.
TEST_F(PropertyPageTest, StepOutsideTheSettingsRangeIsRefused) {
  const struct {
    const char* setting;
    double loaded;
    const char* typed;  // before the step, or none
    Qt::Key key;
    double kept;
    const char* refusal;  // empty when the step is taken
  } cases[] = {
      {"spin_up", 0.5, nullptr, Qt::Key_Up, 0.5, "1.5 is outside the range of spin_up, 0 to 1; the box keeps 0.5."},
      {"spin_up", 0.5, nullptr, Qt::Key_Down, 0.5, "-0.5 is outside the range of spin_up, 0 to 1; the box keeps 0.5."},
      {"spin_up", 0.25, "0.75", Qt::Key_Up, 0.75,
       "1.75 is outside the range of spin_up, 0 to 1; the box keeps 0.75."},
      // A typed value refused is not stepped from either.
      {"spin_up", 0.5, "1.5", Qt::Key_Up, 0.5, "1.5 is outside the range of spin_up, 0 to 1; the box keeps 0.5."},
      // A loaded value outside the range steps back into it.
      {"spin_up", 1.5, nullptr, Qt::Key_Down, 0.5, ""},
      {"s4_impurities", 0.0, nullptr, Qt::Key_Up, 0.0,
       "1 is outside the range of s4_impurities, 1e+06 to 1e+28, or 0; the box keeps 0."},
      // No range: any step is taken.
      {"eps_r", 12.5, nullptr, Qt::Key_Up, 13.5, ""},
  };
  host.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + std::to_string(c.loaded));
    NumberBox box(&host);
    if (const std::optional<kestran::SettingRange> range = kestran::setting_range(c.setting))
      box.setSettingRange(c.setting, *range);
    box.setValue(c.loaded);
    box.show();
    box.setFocus();
    if (c.typed != nullptr) {
      box.selectAll();
      QTest::keyClicks(&box, c.typed);
    }
    QTest::keyClick(&box, c.key);
    EXPECT_EQ(box.value(), c.kept);
    EXPECT_EQ(box.refusal(), c.refusal);
  }
}

// A whole-number setting refuses a key it cannot take where the user sees
// it: a digit beyond the box's range or a letter was dropped without a word.
TEST_F(PropertyPageTest, WholeNumberBoxSaysWhatItRefused) {
  const struct {
    const char* name;
    const char* typed;
    const char* shown;
    const char* refusal;  // empty when every key was taken
  } cases[] = {
      {"count1", "20000000000", "200000000",
       "\"0\" cannot be typed here: the box takes whole numbers from -999999999 to 999999999."},
      {"count2", "12x", "12", "\"x\" cannot be typed here: the box takes whole numbers from -999999999 to 999999999."},
      {"count3", "-5", "-5", ""},
      // A digit typed over the same digit selected is taken, not refused.
      {"count4", "7", "7", ""},
  };
  Category category("One");
  for (const auto& c : cases) category.addProperty(Property(c.name, 1, 7.0, ""));
  QList<Category> categories{category};
  PropertyPage* page = makePage();
  page->setCategories(&categories);
  list->setCurrentRow(0);
  host.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* box = qobject_cast<WholeNumberBox*>(find<QSpinBox>(c.name));
    ASSERT_NE(box, nullptr);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, c.typed);
    EXPECT_EQ(box->text(), c.shown);
    EXPECT_EQ(box->refusal(), c.refusal);
    if (*c.refusal != '\0') {
      EXPECT_EQ(QToolTip::text(), c.refusal);
    }
  }
}

// A count the check holds to a range is shown and refused as a real is, by
// typing or by a step; a valley's setting takes back the 0 an off valley
// holds, which the check never reads.
TEST_F(PropertyPageTest, RangeOfCountsAndOfSettingsReadOnlyWhenOn) {
  enum Leave { byTab, byUp };
  const struct {
    const char* setting;
    int type;  // 1 whole number, 2 real
    double loaded;
    const char* label;
    const char* typed;  // then Tab; none: the Up key
    double kept;
    const char* refusal;  // empty when taken
  } cases[] = {
      {"line_segments", 1, 20, "line_segments (1 to 200)", "250", 20,
       "250 is outside the range of line_segments, 1 to 200; the box keeps 20."},
      {"line_segments", 1, 20, "line_segments (1 to 200)", "0", 20,
       "0 is outside the range of line_segments, 1 to 200; the box keeps 20."},
      {"line_segments", 1, 20, "line_segments (1 to 200)", "200", 200, ""},
      {"line_segments", 1, 200, "line_segments (1 to 200)", nullptr, 200,
       "201 is outside the range of line_segments, 1 to 200; the box keeps 200."},
      // General counts bounded by the check's named limits.
      {"particle_slots", 1, 1000, "particle_slots (1 to 10000000)", "20000000", 1000,
       "20000000 is outside the range of particle_slots, 1 to 10000000; the box keeps 1000."},
      {"particle_slots", 1, 1000, "particle_slots (1 to 10000000)", "0", 1000,
       "0 is outside the range of particle_slots, 1 to 10000000; the box keeps 1000."},
      {"ramo_nx", 1, 10, "ramo_nx (1 to 1000, or 0)", "5000", 10,
       "5000 is outside the range of ramo_nx, 1 to 1000, or 0; the box keeps 10."},
      // Read only with the current box on: off, it holds 0.
      {"ramo_nx", 1, 10, "ramo_nx (1 to 1000, or 0)", "0", 0, ""},
      {"k_steps", 1, 0, "k_steps (10 to 300, or 0)", "5", 0,
       "5 is outside the range of k_steps, 10 to 300, or 0; the box keeps 0."},
      {"sweep_points", 1, 10, "sweep_points (0 to 10000)", "-1", 10,
       "-1 is outside the range of sweep_points, 0 to 10000; the box keeps 10."},
      // A loaded count outside the range stays, and retyped is taken.
      {"line_segments", 1, 500, "line_segments (1 to 200)", "500", 500, ""},
      // An off valley holds 0: typed back, it is taken.
      {"lv1_vel_x", 2, 1e6, "lv1_vel_x (1000 to 1e+08, or 0)", "0", 0, ""},
      {"lv1_vel_x", 2, 1e6, "lv1_vel_x (1000 to 1e+08, or 0)", "500", 1e6,
       "500 is outside the range of lv1_vel_x, 1000 to 1e+08, or 0; the box keeps 1e+06."},
      {"pv2_mass_x", 2, 0.067, "pv2_mass_x (0.001 to 100, or 0)", "0", 0, ""},
      // The lattice: 0 K refused, any temperature above it taken.
      {"temperature", 2, 300, "temperature (above 0 to 2000)", "0", 300,
       "0 is outside the range of temperature, above 0 to 2000; the box keeps 300."},
      {"temperature", 2, 300, "temperature (above 0 to 2000)", "1e-9", 1e-9, ""},
      {"temperature", 2, 300, "temperature (above 0 to 2000)", "2000", 2000, ""},
      {"temperature", 2, 300, "temperature (above 0 to 2000)", "2000.001", 300,
       "2000.001 is outside the range of temperature, above 0 to 2000; the box keeps 300."},
      {"repetitions", 1, 0, "repetitions (0 to 9999)", "-1", 0,
       "-1 is outside the range of repetitions, 0 to 9999; the box keeps 0."},
      {"repetitions", 1, 0, "repetitions (0 to 9999)", "9999", 9999, ""},
      {"repetitions", 1, 0, "repetitions (0 to 9999)", "10000", 0,
       "10000 is outside the range of repetitions, 0 to 9999; the box keeps 0."},
      {"table_points", 1, 1000, "table_points (2 to 1000000)", "1", 1000,
       "1 is outside the range of table_points, 2 to 1000000; the box keeps 1000."},
      {"table_points", 1, 1000, "table_points (2 to 1000000)", "2", 2, ""},
      {"table_points", 1, 1000, "table_points (2 to 1000000)", "1000001", 1000,
       "1000001 is outside the range of table_points, 2 to 1000000; the box keeps 1000."},
      // Read only for Schroedinger packets.
      {"emax_superposition", 2, 0.5, "emax_superposition (0.001 to 10, or 0)", "0.0009", 0.5,
       "0.0009 is outside the range of emax_superposition, 0.001 to 10, or 0; the box keeps 0.5."},
      {"emax_superposition", 2, 0.5, "emax_superposition (0.001 to 10, or 0)", "1e-3", 1e-3, ""},
      {"emax_superposition", 2, 0.5, "emax_superposition (0.001 to 10, or 0)", "10.5", 0.5,
       "10.5 is outside the range of emax_superposition, 0.001 to 10, or 0; the box keeps 0.5."},
      {"emax_superposition", 2, 0.5, "emax_superposition (0.001 to 10, or 0)", "0", 0, ""},
      // The superposition's components each way, also read only for Schroedinger packets.
      {"nk_sup_below", 1, 50, "nk_sup_below (1 to 1000, or 0)", "1001", 50,
       "1001 is outside the range of nk_sup_below, 1 to 1000, or 0; the box keeps 50."},
      {"nk_sup_below", 1, 50, "nk_sup_below (1 to 1000, or 0)", "1000", 1000, ""},
      {"nk_sup_above", 1, 50, "nk_sup_above (1 to 1000, or 0)", "-1", 50,
       "-1 is outside the range of nk_sup_above, 1 to 1000, or 0; the box keeps 50."},
      {"nk_sup_above", 1, 50, "nk_sup_above (1 to 1000, or 0)", "0", 0, ""},
      {"nk_dist_below", 1, 50, "nk_dist_below (0 to 10000)", "-1", 50,
       "-1 is outside the range of nk_dist_below, 0 to 10000; the box keeps 50."},
      {"nk_dist_below", 1, 50, "nk_dist_below (0 to 10000)", "0", 0, ""},
      {"nk_dist_below", 1, 50, "nk_dist_below (0 to 10000)", "10001", 50,
       "10001 is outside the range of nk_dist_below, 0 to 10000; the box keeps 50."},
      // At least 1 only while the k-distribution file is on.
      {"nk_dist_above", 1, 50, "nk_dist_above (1 to 10000, or 0)", "-1", 50,
       "-1 is outside the range of nk_dist_above, 1 to 10000, or 0; the box keeps 50."},
      {"nk_dist_above", 1, 50, "nk_dist_above (1 to 10000, or 0)", "0", 0, ""},
      {"nk_dist_above", 1, 50, "nk_dist_above (1 to 10000, or 0)", "10000", 10000, ""},
      {"nk_dist_above", 1, 50, "nk_dist_above (1 to 10000, or 0)", "10001", 50,
       "10001 is outside the range of nk_dist_above, 1 to 10000, or 0; the box keeps 50."},
      // Above 0 while the file is on; off, it holds 0.
      {"dist_emax", 2, 0.5, "dist_emax (above 0 to 10, or 0)", "-0.001", 0.5,
       "-0.001 is outside the range of dist_emax, above 0 to 10, or 0; the box keeps 0.5."},
      {"dist_emax", 2, 0.5, "dist_emax (above 0 to 10, or 0)", "0", 0, ""},
      {"dist_emax", 2, 0.5, "dist_emax (above 0 to 10, or 0)", "1e-9", 1e-9, ""},
      {"dist_emax", 2, 0.5, "dist_emax (above 0 to 10, or 0)", "10.001", 0.5,
       "10.001 is outside the range of dist_emax, above 0 to 10, or 0; the box keeps 0.5."},
      // At least 1 only while the injection statistics are on.
      {"electrode_slots", 1, 100, "electrode_slots (1 to 1000000, or 0)", "-1", 100,
       "-1 is outside the range of electrode_slots, 1 to 1000000, or 0; the box keeps 100."},
      {"electrode_slots", 1, 100, "electrode_slots (1 to 1000000, or 0)", "0", 0, ""},
      {"electrode_slots", 1, 100, "electrode_slots (1 to 1000000, or 0)", "1000000", 1000000, ""},
      {"electrode_slots", 1, 100, "electrode_slots (1 to 1000000, or 0)", "1000001", 100,
       "1000001 is outside the range of electrode_slots, 1 to 1000000, or 0; the box keeps 100."},
      // A frame count of 0 gives no frame interval, frames on or off.
      {"frames_count", 1, 10, "frames_count (1 to 999999)", "0", 10,
       "0 is outside the range of frames_count, 1 to 999999; the box keeps 10."},
      {"frames_count", 1, 10, "frames_count (1 to 999999)", "1000000", 10,
       "1000000 is outside the range of frames_count, 1 to 999999; the box keeps 10."},
      {"frames_count", 1, 10, "frames_count (1 to 999999)", "999999", 999999, ""},
      {"study_trajectories", 1, 100, "study_trajectories (0 to 1000)", "1001", 100,
       "1001 is outside the range of study_trajectories, 0 to 1000; the box keeps 100."},
      {"study_trajectories", 1, 100, "study_trajectories (0 to 1000)", "1000", 1000, ""},
      // A scheduled electron's stand-in for a random draw: strictly between 0 and 1.
      {"inj1_rand2", 2, 0.5, "inj1_rand2 (above 0 to below 1)", "1", 0.5,
       "1 is outside the range of inj1_rand2, above 0 to below 1; the box keeps 0.5."},
      {"inj1_rand2", 2, 0.5, "inj1_rand2 (above 0 to below 1)", "0", 0.5,
       "0 is outside the range of inj1_rand2, above 0 to below 1; the box keeps 0.5."},
      {"inj1_rand2", 2, 0.5, "inj1_rand2 (above 0 to below 1)", "0.999", 0.999, ""},
      {"inj4_valley", 1, 1, "inj4_valley (1 to 8, or 0)", "9", 1,
       "9 is outside the range of inj4_valley, 1 to 8, or 0; the box keeps 1."},
      {"inj4_valley", 1, 1, "inj4_valley (1 to 8, or 0)", "8", 8, ""},
      // No range: any count is taken.
      {"ramo_count", 1, 10, "ramo_count", "-7", -7, ""},
  };
  host.show();
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  PropertyPage* page = makePage();
  std::deque<QList<Category>> projects;  // each case's, kept while the page may point at it
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + (c.typed ? c.typed : "Up"));
    Category category("One");
    category.addProperty(Property(c.setting, c.type, c.loaded, ""));
    category.addProperty(Property("eps_r", 2, 12.9, ""));
    projects.push_back({category});
    page->setCategories(&projects.back());
    list->setCurrentRow(0);
    EXPECT_EQ(find<QLabel>(QString(c.setting) + "-label")->text(), c.label);
    QAbstractSpinBox* box = find<QAbstractSpinBox>(c.setting);
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->findChild<QLineEdit*>(), Qt::LeftButton);
    ASSERT_TRUE(box->hasFocus());
    if (c.typed != nullptr) {
      box->selectAll();
      QTest::keyClicks(box, c.typed);
      QTest::keyClick(box, Qt::Key_Tab);
      EXPECT_FALSE(box->hasFocus());
    } else {
      QTest::keyClick(box, Qt::Key_Up);
    }
    const auto* whole = qobject_cast<WholeNumberBox*>(box);
    const auto* real = qobject_cast<NumberBox*>(box);
    ASSERT_TRUE(whole != nullptr || real != nullptr);
    EXPECT_EQ(whole ? double(whole->value()) : real->value(), c.kept);
    EXPECT_EQ(whole ? whole->refusal() : real->refusal(), c.refusal);
    if (*c.refusal != '\0' && n++ == 0) {
      QCoreApplication::processEvents();
      saveScreenshot(&host, "propertypage_count_range_refused");
    }
    // A refused text waits for OK; one taken or a refused step does not.
    const bool waits = *c.refusal != '\0' && c.typed != nullptr;
    EXPECT_EQ(NumberBox::takeRefusals(&host).isEmpty(), !waits);
  }
}

// A value refused as the box is left stays said beside the box: the widget
// that takes the focus, or the mouse button let go on it, hid the tip at once.
TEST_F(PropertyPageTest, RefusalOnLeavingStaysInSight) {
  Category category("One");
  category.addProperty(Property("spin_up", 2, 0.5, ""));
  category.addProperty(Property("eps_r", 2, 12.9, ""));
  QList<Category> categories{category};
  PropertyPage* page = makePage();
  page->setCategories(&categories);
  list->setCurrentRow(0);
  host.show();
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  auto* box = qobject_cast<NumberBox*>(find<QDoubleSpinBox>("spin_up"));
  auto* other = find<QDoubleSpinBox>("eps_r");
  ASSERT_NE(box, nullptr);
  QWindow* window = host.windowHandle();
  ASSERT_NE(window, nullptr);
  const QPoint onOther = other->mapTo(&host, other->rect().center());
  enum Leave { byTab, byClick, byHeldButton };
  const struct {
    const char* what;
    Leave leave;
  } cases[] = {{"Tab", byTab}, {"a click on the next box", byClick}, {"a button held on the next box", byHeldButton}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QToolTip::hideText();
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "1.5");
    switch (c.leave) {
      case byTab:
        QTest::keyClick(box, Qt::Key_Tab);
        break;
      case byClick:
        QTest::mouseClick(window, Qt::LeftButton, {}, onOther);
        break;
      case byHeldButton:
        QTest::mousePress(window, Qt::LeftButton, {}, onOther);
        QCoreApplication::processEvents();
        QTest::mouseRelease(window, Qt::LeftButton, {}, onOther);
        break;
    }
    EXPECT_FALSE(box->hasFocus());
    EXPECT_EQ(box->value(), 0.5);
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), "1.5 is outside the range of spin_up, 0 to 1; the box keeps 0.5.");
  }
}

// A number box is as wide as a long number, whatever its range: sized from
// the full range's bounds, every box grew and the materials dialog with
// them to the width of a 1200-pixel screen, pushing OK off it.
TEST_F(PropertyPageTest, NumberBoxWidthDoesNotFollowItsRange) {
  const double most = std::numeric_limits<double>::max();
  const struct {
    const char* what;
    double low, high;
  } ranges[] = {{"every double", -most, most}, {"0 to 1", 0.0, 1.0}, {"plus or minus 1e9", -1e9, 1e9}};
  NumberBox sample;
  const int fits = sample.fontMetrics().horizontalAdvance(QStringLiteral("-1.2345678e-100"));
  int width = -1;
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.what);
    NumberBox box;
    box.setRange(r.low, r.high);
    box.setValue(r.low);
    const int hint = box.sizeHint().width();
    EXPECT_GE(hint, fits);
    EXPECT_LE(box.minimumSizeHint().width(), hint);
    if (width < 0) width = hint;
    EXPECT_EQ(hint, width);
  }
}

// Turns of the wheel as the window system delivers them: to the widget under
// the pointer, then up its parents while nobody takes them.
static void turnWheel(QWidget* over, int notches) {
  const QPoint at(over->width() / 2, over->height() / 2);
  QWidget* target = over->childAt(at) ? over->childAt(at) : over;
  const QPointF local = target->mapFrom(over, at);
  QWheelEvent turn(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&turn);
  qApp->notify(target, &turn);
}

// The wheel turned to scroll a page changed every box it passed over
// (dc_v1 0.5 became -1.5, sweep_start left its range, a material switched).
// A box takes the wheel only once the user has clicked or tabbed into it.
TEST_F(PropertyPageTest, WheelScrollsThePageUntilABoxIsEntered) {
  Category category("Many");
  for (int i = 0; i < 30; ++i) category.addProperty(Property(QStringLiteral("r%1").arg(i), 2, 0.5, ""));
  category.addProperty(Property("kind", 0, 0.0, ""));
  category.addProperty(Property("count", 1, 3.0, ""));
  QList<Category> categories{category};
  PropertyPage* page = makePage();
  page->setCategories(&categories);
  list->setCurrentRow(0);
  host.resize(400, 200);
  host.show();
  QApplication::setActiveWindow(&host);
  QScrollBar* bar = area->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  auto* real = find<QDoubleSpinBox>("r2");
  turnWheel(real, -2);
  EXPECT_EQ(real->value(), 0.5);
  EXPECT_GT(bar->value(), 0);  // the page moved instead
  bar->setValue(bar->maximum());
  for (QWidget* w : {static_cast<QWidget*>(find<QComboBox>("kind")), static_cast<QWidget*>(find<QSpinBox>("count"))}) {
    const int before = bar->value();
    turnWheel(w, 1);
    EXPECT_LT(bar->value(), before) << w->objectName().toStdString();
    bar->setValue(bar->maximum());
  }
  EXPECT_EQ(find<QComboBox>("kind")->currentIndex(), 0);
  EXPECT_EQ(find<QSpinBox>("count")->value(), 3);

  // Clicked into, the box takes the wheel.
  auto* count = find<QSpinBox>("count");
  QTest::mouseClick(count, Qt::LeftButton, Qt::NoModifier, QPoint(5, count->height() / 2));
  ASSERT_TRUE(count->hasFocus());
  turnWheel(count, 1);
  EXPECT_EQ(count->value(), 4);
  saveScreenshot(&host, "property_page_wheel");
  page->commit();
  EXPECT_EQ(valueOf(categories, 0, 2), 0.5);
  EXPECT_EQ(valueOf(categories, 0, 31), 4.0);
}
