// The property page editor shared by the general properties, volume and
// materials dialogs: a list of category names and a scrolled page with one
// row of typed editors per property of the chosen category.
//
// A change of the list's current row writes the page shown back into its
// category (commit) and builds the page of the new row. Only editors whose
// value the user changed are written: a value an editor cannot hold exactly
// (1.5e-11 in a 10-decimal box, 0.3 as mantissa and exponent, 1e150 with an
// exponent limited to 99) survives being looked at.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "category.hpp"

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QToolButton;
class QVBoxLayout;
class QWidget;
class UiPrompter;

// Keeps a scroll area as wide as its present widget needs beside a vertical
// scroll bar, however its rows change, so that no row is clipped or needs
// scrolling sideways. Call again after the area gets another widget.
void keepScrollAreaWide(QScrollArea* area);

// How one dialog's page differs from another's.
struct PropertyPageOptions {
  // Give the page's widgets object names built from the property and
  // condition names ("-label", "-vallabel", "-explabel", "-condname",
  // "-help"; editors bear the property name itself).
  bool objectNames = false;
};

class PropertyPage : public QObject {
  Q_OBJECT

 public:
  using Options = PropertyPageOptions;

  // Mantissa and decimal exponent of a value as its shortest decimal form
  // writes them (1e-14 gives 1 and -14), 1 <= |mantissa| < 10 for a finite
  // nonzero value; 0 and non-finite values give (0, 0).
  struct Split {
    double mantissa = 0.0;
    int exponent = 0;
  };
  static Split splitMantissa(double value);

  // Puts the page into the scroll area (in place of its contents widget) and
  // follows the list's current row. Help texts go through the prompter; a
  // null prompter shows them in message boxes.
  PropertyPage(QListWidget* list, QScrollArea* scrollArea, Options options = {}, UiPrompter* prompter = nullptr,
               QObject* parent = nullptr);
  ~PropertyPage() override;

  // Edits these categories from now on: commits the page shown into the
  // categories edited so far, empties the page, and lists the new names (row
  // i is category i). The list must outlive the editor or the next call.
  void setCategories(QList<Category>* categories);
  QList<Category>* getCategories() const;

  // Called before a row change is acted on; returning false ignores the
  // change (no commit, no build). Rows below 0 are always ignored.
  void setRowGuard(std::function<bool(int row)> guard);

  // Writes the changed editors of the page shown into its category, deletes
  // the page's widgets and leaves no page shown. True when a value was
  // written. With traceSubProperties, every sub-property of a condition
  // leaves debug lines naming its widgets as they go.
  bool commit(bool traceSubProperties = false);
  // Commit, then build the page of category row (what a row change does).
  void showCategory(int row);

  // Row of the category whose page is shown, -1 when none.
  int lastIndex() const;
  // True once any commit has written a value.
  bool hasWritten() const;
  // The widget placed in the scroll area.
  QWidget* page() const;

 private:
  struct Row;
  struct ConditionRow;

  void onRowChanged(int row);
  void build(int row);
  void buildRow(Row& row, Property& property, QVBoxLayout* into, QWidget* parent, bool topLevel);
  void addHelpButton(Row& row, const Property& property, QWidget* parent);
  bool commitRow(Row& row, Property& property, bool trace);
  void name(QWidget* widget, const QString& objectName) const;

  QListWidget* list;
  QScrollArea* scrollArea;
  Options options;
  UiPrompter* prompter;
  std::unique_ptr<UiPrompter> ownPrompter;
  std::function<bool(int)> guard;
  QList<Category>* categories = nullptr;

  QWidget* pageWidget;
  QVBoxLayout* generalVBox;
  // The rows of the page shown, built from one category and read back into it.
  QPointer<QWidget> content;
  std::vector<Row> rows;
  int lastindex = -1;
  bool written = false;
};
