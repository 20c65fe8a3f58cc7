// The number box of the editors: takes a real in plain or exponent notation
// ("20000000000", "2.5e-1", "1E24") and keeps the double the text reads as,
// with no rounding to a number of decimals and no range but the doubles'
// own unless one is set. It shows the text as the user typed it, and a value
// given by the program in the fewest digits that read back to it ("1e+22",
// "100.00005"). A character that cannot be part of a number, and a value
// outside the box's range, are refused with a note beside the box.
//
// The wheel edits a number box, spin box or combo box only once the user has
// clicked or tabbed into it; otherwise it scrolls the page the box lies on.
#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QString>
#include <optional>

#include "check/setting_range.hpp"

class QWidget;

class NumberBox : public QDoubleSpinBox {
  Q_OBJECT

 public:
  explicit NumberBox(QWidget* parent = nullptr);

  QValidator::State validate(QString& text, int& pos) const override;
  double valueFromText(const QString& text) const override;
  QString textFromValue(double value) const override;
  void fixup(QString& text) const override;
  // An arrow key, the box's arrows or the wheel in a box being edited: a step
  // that would leave the setting's range is refused as a typed value is.
  void stepBy(int steps) override;

  // Wide enough for a number such as "-1.2345678e-100", whatever the range:
  // the full range's bounds ("-1.797693134862315...") made every dialog of
  // such boxes wider, the materials dialog as wide as a 1200-pixel screen.
  // A longer text scrolls in the box.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The value's shortest text, as the box shows a value it was given.
  static QString shortestText(double value);

  // The last refusal the box showed, empty when none.
  QString refusal() const;

  // The range the design check holds the box's setting to: its tool tip says
  // it, and a value typed outside it is refused as one outside the box's own
  // range is. A value the box is given stays, however far outside: a loaded
  // project keeps its numbers, which the check then names.
  void setSettingRange(const QString& setting, const kestran::SettingRange& range);
  // "0 to 1", "1e+06 to 1e+28, or 0", "above 0 to 2000"; empty without a
  // setting range.
  QString settingRangeText() const;

  // The refusals of the number boxes (and whole-number boxes) inside the
  // widget that the user has
  // not set right since (a refused text leaves the box's value as it was),
  // one a line; each is said once. A dialog's OK shows them and stays open.
  static QString takeRefusals(const QWidget* widget);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // Shows why; a refusal that drops the typed text also waits for the
  // dialog's OK (takeRefusals). A refused key leaves the rest of the text.
  void refuse(const QString& why, bool dropsTheText = true) const;

  bool outsideSettingRange(double v) const;
  // Shows the refusal's tip again once the focus has moved on and no mouse
  // button is held, unless the box has refused something else since.
  static void showRefusalAgain(NumberBox* box, const QString& why);

  // The text as typed, shown for as long as the box holds its value.
  mutable QString typed;
  mutable QString lastRefusal;
  // Refused at the end of an edit, and not set right by a later one.
  mutable QString pending;
  QString setting;
  std::optional<kestran::SettingRange> range;
};

// A box of whole numbers that says why it refused a key: a plain spin box
// drops a digit that would take it beyond its range, or a letter, without a
// word ("20000000000" typed came out as 200000000). Given the range the
// check holds its setting to, it refuses a count outside it as NumberBox
// refuses a real.
class WholeNumberBox : public QSpinBox {
  Q_OBJECT

 public:
  explicit WholeNumberBox(QWidget* parent = nullptr);
  // The last refusal the box showed, empty when none.
  QString refusal() const { return lastRefusal; }

  QValidator::State validate(QString& text, int& pos) const override;
  void fixup(QString& text) const override;
  void stepBy(int steps) override;

  // As NumberBox::setSettingRange; the value changes only when the typing
  // ends, so a count typed digit by digit is judged whole ("250", not "25").
  void setSettingRange(const QString& setting, const kestran::SettingRange& range);
  QString settingRangeText() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  int valueFromText(const QString& text) const override;

 private:
  friend class NumberBox;  // takeRefusals
  void refuse(const QString& why, bool dropsTheText) const;
  bool outsideSettingRange(double v) const;

  mutable QString lastRefusal;
  mutable QString pending;
  QString setting;
  std::optional<kestran::SettingRange> range;
};

// From now on the box takes wheel turns only while it has the keyboard focus
// (and gets that focus only from a click or the Tab key); a turn over it
// without focus goes to the widgets below it, a scrolled page.
void takeWheelOnlyWithFocus(QWidget* box);
// The same for every spin box and combo box inside the widget.
void takeWheelOnlyWithFocusInside(QWidget* widget);
