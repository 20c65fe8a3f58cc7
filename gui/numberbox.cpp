#include "numberbox.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>

#include "textformat.hpp"

namespace {

// A whole number as the box takes it: sign, digits with at most one point,
// an optional exponent.
const QRegularExpression& completeNumber() {
  static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
  return re;
}

// What a number looks like while it is being typed ("", "-", "2.", "1e", "1e-").
const QRegularExpression& numberBeingTyped() {
  static const QRegularExpression re(QStringLiteral("^[+-]?(\\d*\\.?\\d*)([eE][+-]?\\d*)?$"));
  return re;
}

class WheelWithFocusOnly : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* box = qobject_cast<QWidget*>(watched);
    if (box == nullptr || box->hasFocus()) return false;
    // Unaccepted, the turn travels on to the parents: the page scrolls.
    event->ignore();
    return true;
  }
};

// A count's bounds in whole digits ("1 to 10000000", not "1 to 1e+07").
QString rangeText(const kestran::SettingRange& range, bool whole = false) {
  auto shown = [whole](double v) { return whole ? QString::number(v, 'f', 0) : formatReal(v); };
  const QString lo = range.lo_excluded ? QObject::tr("above %1").arg(shown(range.lo)) : shown(range.lo);
  const QString hi = range.hi_excluded ? QObject::tr("below %1").arg(shown(range.hi)) : shown(range.hi);
  QString text = QObject::tr("%1 to %2").arg(lo, hi);
  // "0 to 10, or 0" would say 0 twice.
  const bool holdsZero = (range.lo_excluded ? range.lo < 0.0 : range.lo <= 0.0) &&
                         (range.hi_excluded ? range.hi > 0.0 : range.hi >= 0.0);
  if (range.zero_passes && !holdsZero) text += QObject::tr(", or 0");
  return text;
}

// Shows a refusal's tip again once the focus has moved on and no mouse button
// is held: the widget taking the focus hides every tip at once, and so does
// the release of a click that took it. `still` says whether the box has
// refused nothing else since.
void showTipAgain(QWidget* box, const QString& why, std::function<bool()> still) {
  QTimer::singleShot(0, box, [box, why, still] {
    if (!box->isVisible() || !still()) return;
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
      QTimer::singleShot(50, box, [box, why, still] { showTipAgain(box, why, still); });
      return;
    }
    QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), why, box);
  });
}

WheelWithFocusOnly* wheelFilter() {
  static auto* filter = new WheelWithFocusOnly(qApp);
  return filter;
}

}  // namespace

NumberBox::NumberBox(QWidget* parent) : QDoubleSpinBox(parent) {
  // The most decimals the box allows: it rounds what it is given to them,
  // which leaves every double of a setting's size as it is.
  setDecimals(std::numeric_limits<double>::max_exponent10 + std::numeric_limits<double>::digits10);
  setRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
  setFocusPolicy(Qt::StrongFocus);
  // The value changes when the typing ends (Return, Tab, a click elsewhere):
  // a refused text leaves the value from before it, not a part of it.
  setKeyboardTracking(false);
}

void NumberBox::setSettingRange(const QString& name, const kestran::SettingRange& r) {
  setting = name;
  range = r;
  setToolTip(tr("%1: %2").arg(name, settingRangeText()));
}

QString NumberBox::settingRangeText() const { return range ? rangeText(*range) : QString(); }

bool NumberBox::outsideSettingRange(double v) const { return range && !kestran::in_setting_range(*range, v); }

QString NumberBox::takeRefusals(const QWidget* widget) {
  QStringList lines;
  for (NumberBox* box : widget->findChildren<NumberBox*>()) {
    // The box being typed in ends its edit as leaving it would (OK by a
    // shortcut or by the program takes no focus from it). Only a text typed
    // since: the kept value, shown again by a refusal that Return made,
    // would be taken as setting that refusal right.
    if (box->hasFocus() && box->lineEdit()->isModified()) box->interpretText();
    if (box->pending.isEmpty()) continue;
    lines << box->pending;
    box->pending.clear();
  }
  for (WholeNumberBox* box : widget->findChildren<WholeNumberBox*>()) {
    if (box->hasFocus() && box->lineEdit()->isModified()) box->interpretText();
    if (box->pending.isEmpty()) continue;
    lines << box->pending;
    box->pending.clear();
  }
  return lines.join(QLatin1Char('\n'));
}

QString NumberBox::shortestText(double value) { return formatReal(value); }

QSize NumberBox::sizeHint() const {
  // The base hint fits the wider of the bounds' texts (cut at 18
  // characters); that width is swapped for the sample's.
  QSize hint = QDoubleSpinBox::sizeHint();
  const QFontMetrics metrics(fontMetrics());
  auto shown = [this, &metrics](double bound) {
    QString text = textFromValue(bound);
    text.truncate(18);
    return metrics.horizontalAdvance(text + QLatin1Char(' '));
  };
  hint.rwidth() += metrics.horizontalAdvance(QStringLiteral("-1.2345678e-100 ")) -
                   std::max(shown(minimum()), shown(maximum()));
  return hint;
}

QSize NumberBox::minimumSizeHint() const {
  QSize hint = QDoubleSpinBox::minimumSizeHint();
  hint.setWidth(std::min(hint.width(), sizeHint().width()));
  return hint;
}

QString NumberBox::refusal() const { return lastRefusal; }

QValidator::State NumberBox::validate(QString& text, int&) const {
  const QString t = text.trimmed();
  if (completeNumber().match(t).hasMatch()) {
    const std::optional<double> v = parseReal(t);
    if (v && std::isfinite(*v) && *v >= minimum() && *v <= maximum() &&
        (!outsideSettingRange(*v) || *v == value()))
      return QValidator::Acceptable;
    return QValidator::Intermediate;
  }
  const QRegularExpressionMatch partial = numberBeingTyped().match(t);
  if (!partial.hasMatch()) return QValidator::Invalid;
  // An exponent needs a digit before it.
  if (partial.capturedLength(2) > 0 && !partial.captured(1).contains(QRegularExpression(QStringLiteral("\\d"))))
    return QValidator::Invalid;
  return QValidator::Intermediate;
}

double NumberBox::valueFromText(const QString& text) const {
  const QString t = text.trimmed();
  const std::optional<double> v = parseReal(t);
  if (!v || !std::isfinite(*v)) return value();
  typed = t;
  // A text taken sets right a refusal before it.
  pending.clear();
  return *v;
}

QString NumberBox::textFromValue(double v) const {
  if (!typed.isEmpty()) {
    const std::optional<double> shown = parseReal(typed);
    if (shown && *shown == v && std::signbit(*shown) == std::signbit(v)) return typed;
  }
  return shortestText(v);
}

void NumberBox::fixup(QString& text) const {
  const QString t = text.trimmed();
  const QString kept = shortestText(value());
  const std::optional<double> v = completeNumber().match(t).hasMatch() ? parseReal(t) : std::nullopt;
  if (v && std::isfinite(*v) && *v >= minimum() && *v <= maximum() && outsideSettingRange(*v)) {
    refuse(tr("%1 is outside the range of %2, %3; the box keeps %4.").arg(t, setting, settingRangeText(), kept));
  } else if (v && std::isfinite(*v)) {
    refuse(tr("%1 is outside %2 to %3; the box keeps %4.")
               .arg(t, shortestText(minimum()), shortestText(maximum()), kept));
  } else if (completeNumber().match(t).hasMatch()) {
    refuse(tr("%1 is beyond the range of reals; the box keeps %2.").arg(t, kept));
  } else {
    refuse(tr("\"%1\" is not a whole number yet; the box keeps %2.").arg(t, kept));
  }
}

void NumberBox::refuse(const QString& why, bool dropsTheText) const {
  lastRefusal = why;
  if (dropsTheText) pending = why;
  qDebug().noquote() << "Number box" << objectName() << "refused:" << why;
  auto* self = const_cast<NumberBox*>(this);
  QToolTip::showText(mapToGlobal(QPoint(0, height())), why, self);
  // Refused as the focus leaves: the widget taking it hides the tip at once,
  // so the tip is shown again once the focus has moved.
  if (!hasFocus()) showRefusalAgain(self, why);
}

void NumberBox::showRefusalAgain(NumberBox* box, const QString& why) {
  showTipAgain(box, why, [box, why] { return box->lastRefusal == why; });
}

void NumberBox::keyPressEvent(QKeyEvent* event) {
  const QString before = lineEdit()->text();
  const QString key = event->text();
  QDoubleSpinBox::keyPressEvent(event);
  const bool typing = !key.isEmpty() && key.at(0).isPrint() &&
                      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (typing && lineEdit()->text() == before) {
    refuse(tr("\"%1\" cannot be part of a number: type digits, a point, a sign or an exponent, as in 2.5e-1.")
               .arg(key),
           false);
  }
}

void NumberBox::stepBy(int steps) {
  // A text being typed is taken first, as the step starts from it; a refused
  // one leaves the box as it was, without a step.
  if (lineEdit()->text() != textFromValue(value())) {
    QString text = lineEdit()->text();
    int pos = 0;
    const bool takes = validate(text, pos) == QValidator::Acceptable;
    interpretText();
    if (!takes) return;
  }
  const double from = value();
  const double to = from + steps * singleStep();
  if (to != from && outsideSettingRange(to)) {
    // Nothing typed is dropped: the box keeps its value and OK has nothing to say.
    refuse(tr("%1 is outside the range of %2, %3; the box keeps %4.")
               .arg(shortestText(to), setting, settingRangeText(), shortestText(from)),
           false);
    return;
  }
  QDoubleSpinBox::stepBy(steps);
}

void NumberBox::wheelEvent(QWheelEvent* event) {
  if (!hasFocus()) {
    event->ignore();
    return;
  }
  QDoubleSpinBox::wheelEvent(event);
}

WholeNumberBox::WholeNumberBox(QWidget* parent) : QSpinBox(parent) {}

void WholeNumberBox::setSettingRange(const QString& name, const kestran::SettingRange& r) {
  setting = name;
  range = r;
  setKeyboardTracking(false);
  setToolTip(tr("%1: %2").arg(name, settingRangeText()));
}

QString WholeNumberBox::settingRangeText() const { return range ? rangeText(*range, true) : QString(); }

bool WholeNumberBox::outsideSettingRange(double v) const { return range && !kestran::in_setting_range(*range, v); }

QValidator::State WholeNumberBox::validate(QString& text, int& pos) const {
  const QValidator::State state = QSpinBox::validate(text, pos);
  if (state != QValidator::Acceptable || !range) return state;
  // A count the box holds already (a loaded one) stays, however far outside.
  const int v = QSpinBox::valueFromText(text);
  return (outsideSettingRange(v) && v != value()) ? QValidator::Intermediate : state;
}

void WholeNumberBox::fixup(QString& text) const {
  int pos = 0;
  QString t = text.trimmed();
  if (range && QSpinBox::validate(t, pos) == QValidator::Acceptable) {
    const int v = QSpinBox::valueFromText(t);
    if (outsideSettingRange(v) && v != value()) {
      refuse(tr("%1 is outside the range of %2, %3; the box keeps %4.")
                 .arg(QString::number(v), setting, settingRangeText(), QString::number(value())),
             true);
      return;
    }
  }
  QSpinBox::fixup(text);
}

void WholeNumberBox::stepBy(int steps) {
  if (lineEdit()->text() != textFromValue(value())) {
    QString text = lineEdit()->text();
    int pos = 0;
    const bool takes = validate(text, pos) == QValidator::Acceptable;
    interpretText();
    if (!takes) return;
  }
  const int from = value();
  const double to = double(from) + double(steps) * singleStep();
  if (to != from && outsideSettingRange(to)) {
    refuse(tr("%1 is outside the range of %2, %3; the box keeps %4.")
               .arg(QString::number(to, 'f', 0), setting, settingRangeText(), QString::number(from)),
           false);
    return;
  }
  QSpinBox::stepBy(steps);
}

int WholeNumberBox::valueFromText(const QString& text) const {
  // A count taken sets right a refusal before it.
  pending.clear();
  return QSpinBox::valueFromText(text);
}

void WholeNumberBox::refuse(const QString& why, bool dropsTheText) const {
  lastRefusal = why;
  if (dropsTheText) pending = why;
  qDebug().noquote() << "Whole number box" << objectName() << "refused:" << why;
  auto* self = const_cast<WholeNumberBox*>(this);
  QToolTip::showText(mapToGlobal(QPoint(0, height())), why, self);
  if (!hasFocus()) showTipAgain(self, why, [self, why] { return self->lastRefusal == why; });
}

void WholeNumberBox::keyPressEvent(QKeyEvent* event) {
  const QLineEdit* edit = lineEdit();
  const QString before = edit->text();
  const QString selected = edit->selectedText();
  const int cursor = edit->cursorPosition();
  const QString key = event->text();
  QSpinBox::keyPressEvent(event);
  const bool typing = !key.isEmpty() && key.at(0).isPrint() &&
                      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  // A key the box refused left text, cursor and selection as they were.
  if (typing && edit->text() == before && edit->selectedText() == selected && edit->cursorPosition() == cursor) {
    refuse(tr("\"%1\" cannot be typed here: the box takes whole numbers from %2 to %3.")
               .arg(key, QString::number(minimum()), QString::number(maximum())),
           false);
  }
}

void takeWheelOnlyWithFocus(QWidget* box) {
  box->setFocusPolicy(Qt::StrongFocus);
  box->installEventFilter(wheelFilter());
}

void takeWheelOnlyWithFocusInside(QWidget* widget) {
  for (QAbstractSpinBox* box : widget->findChildren<QAbstractSpinBox*>()) takeWheelOnlyWithFocus(box);
  for (QComboBox* box : widget->findChildren<QComboBox*>()) takeWheelOnlyWithFocus(box);
}
