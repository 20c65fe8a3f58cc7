#include "propertypage.hpp"

#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <optional>

#include "datafolder.hpp"
#include "messageboxprompter.hpp"
#include "numberbox.hpp"
#include "textformat.hpp"

namespace {
constexpr int kIntLimit = 999999999;
// Beyond the exponents of every double, the smallest denormal (-324) included.
constexpr int kExponentLimit = 400;
}  // namespace

// The editors of one property and the values they showed when built; a
// commit writes an editor only when its value differs from what it showed.
struct PropertyPage::Row {
  int type = -1;
  QLabel* label = nullptr;
  QComboBox* boolbox = nullptr;
  int shownIndex = 0;
  QSpinBox* intbox = nullptr;
  int shownInt = 0;
  QDoubleSpinBox* doublebox = nullptr;
  double shownDouble = 0.0;
  QDoubleSpinBox* valuebox = nullptr;
  QSpinBox* exponentbox = nullptr;
  double shownMantissa = 0.0;
  int shownExponent = 0;
  QLabel* vallab = nullptr;
  QLabel* explab = nullptr;
  QGroupBox* groupBox = nullptr;
  std::vector<ConditionRow> conditions;
  QToolButton* helpbutton = nullptr;
};

struct PropertyPage::ConditionRow {
  QRadioButton* condname = nullptr;
  QWidget* widgetcond = nullptr;
  bool shownChecked = false;
  std::vector<Row> subs;
};

namespace {

// Sets the area's minimum width whenever its widget's rows are laid out
// anew; lives as long as the widget.
class ScrollWidthKeeper : public QObject {
 public:
  explicit ScrollWidthKeeper(QScrollArea* area) : QObject(area->widget()), area(area) {
    area->widget()->installEventFilter(this);
    fit();
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) fit();
    return false;
  }

 private:
  void fit() {
    if (area.isNull() || area->widget() != parent()) return;
    const int bar = area->verticalScrollBar()->sizeHint().width();
    const int wanted = area->widget()->minimumSizeHint().width() + bar + 2 * area->frameWidth();
    if (wanted == area->minimumWidth()) return;
    QWidget* window = area->window();
    const int before = window->width();
    area->setMinimumWidth(wanted);
    if (window == area || !window->isVisible() || window->layout() == nullptr) return;
    // The window takes its new minimum now, growing if it must.
    window->layout()->activate();
    // The width the window had before the rows widened it, shared by the
    // keepers of one window, and the width they left it at: a window the
    // user has resized since is the user's.
    const QVariant kept = window->property(kKeptWidth);
    const bool ours = kept.isValid() && window->property(kGrownWidth).toInt() == before;
    if (window->width() > before) {
      if (!ours) window->setProperty(kKeptWidth, before);
      window->setProperty(kGrownWidth, window->width());
      keepOnScreen(window);
    } else if (ours) {
      // Narrower rows: back towards the width the window had, never only wider.
      const int target = std::max(kept.toInt(), window->minimumSizeHint().width());
      if (target < window->width()) window->resize(target, window->height());
      window->setProperty(kGrownWidth, window->width());
      if (window->width() <= kept.toInt()) window->setProperty(kKeptWidth, QVariant());
    }
  }

  // A window grown to the right moves left as far as it must to end on its
  // screen (its OK button went off a 1200-pixel screen), never past the
  // screen's left edge.
  static void keepOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (screen == nullptr) return;
    const QRect free = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    const int over = frame.right() - free.right();
    if (over <= 0) return;
    window->move(std::max(free.left(), frame.left() - over), frame.top());
  }

  static constexpr const char* kKeptWidth = "kestranKeptWidth";
  static constexpr const char* kGrownWidth = "kestranGrownWidth";

  QPointer<QScrollArea> area;
};

}  // namespace

PropertyPage::Split PropertyPage::splitMantissa(double value) {
  Split split;
  if (!std::isfinite(value) || value == 0.0) return split;
  // From the value's shortest decimal form ("1e-14"), not by repeated
  // multiplication by 10, whose rounding would show 1e-14 as
  // 9.999999999999998 times 10^-15.
  const QString text = QString::number(value, 'e', QLocale::FloatingPointShortest);
  const qsizetype e = text.indexOf(u'e');
  split.mantissa = text.left(e).toDouble();
  split.exponent = text.mid(e + 1).toInt();
  return split;
}

void keepScrollAreaWide(QScrollArea* area) {
  if (area->widget() != nullptr) new ScrollWidthKeeper(area);
}

PropertyPage::PropertyPage(QListWidget* list, QScrollArea* scrollArea, Options options, UiPrompter* prompter,
                           QObject* parent)
    : QObject(parent), list(list), scrollArea(scrollArea), options(options), prompter(prompter) {
  if (!this->prompter) {
    ownPrompter = std::make_unique<MessageBoxPrompter>(nullptr);
    this->prompter = ownPrompter.get();
  }
  pageWidget = new QWidget;
  generalVBox = new QVBoxLayout(pageWidget);
  scrollArea->setWidget(pageWidget);
  keepScrollAreaWide(scrollArea);
  connect(list, &QListWidget::currentRowChanged, this, &PropertyPage::onRowChanged);
}

PropertyPage::~PropertyPage() = default;

void PropertyPage::setCategories(QList<Category>* categories_) {
  commit();
  categories = categories_;
  const QSignalBlocker blocker(list);
  list->clear();
  if (categories) {
    for (const Category& category : *categories) list->addItem(category.getName());
  }
}

QList<Category>* PropertyPage::getCategories() const { return categories; }

void PropertyPage::setRowGuard(std::function<bool(int)> guard_) { guard = std::move(guard_); }

int PropertyPage::lastIndex() const { return lastindex; }

bool PropertyPage::hasWritten() const { return written; }

QWidget* PropertyPage::page() const { return pageWidget; }

void PropertyPage::onRowChanged(int row) {
  if (row < 0) return;
  if (guard && !guard(row)) return;
  showCategory(row);
}

void PropertyPage::showCategory(int row) {
  commit();
  if (!categories || row < 0 || row >= categories->size()) return;
  build(row);
}

void PropertyPage::name(QWidget* widget, const QString& objectName) const {
  if (options.objectNames) widget->setObjectName(objectName);
}

void PropertyPage::addHelpButton(Row& row, const Property& property, QWidget* parent) {
  row.helpbutton = new QToolButton(parent);
  // A missing image file leaves the button without a picture; it works the
  // same, and the text (hidden behind an icon) still marks it.
  row.helpbutton->setIcon(QIcon(dataPath(QStringLiteral("images/helpbutton.gif"))));
  row.helpbutton->setText(QStringLiteral("?"));
  name(row.helpbutton, property.getName() + "-help");
  const QString help = property.getHelp();
  if (help.isEmpty()) {
    row.helpbutton->setVisible(false);
  } else {
    UiPrompter* shower = prompter;
    connect(row.helpbutton, &QToolButton::clicked, this, [shower, help] { shower->helpWithoutParent(help); });
  }
}

void PropertyPage::buildRow(Row& row, Property& property, QVBoxLayout* into, QWidget* parent, bool topLevel) {
  auto* hbox = new QHBoxLayout;
  row.type = property.getType();
  const QString pname = property.getName();
  const bool editable = row.type >= 0 && row.type <= 3;
  // A sub-property of a type a condition cannot hold keeps its label.
  if (editable || !topLevel) {
    row.label = new QLabel(pname, parent);
    row.label->setTextFormat(Qt::PlainText);  // names come from the catalogue files
    name(row.label, pname + "-label");
    hbox->addWidget(row.label);
  }
  switch ((editable || topLevel) ? row.type : -1) {
    case 0:
      row.boolbox = new QComboBox(parent);
      row.boolbox->addItem(QStringLiteral("false"));
      row.boolbox->addItem(QStringLiteral("true"));
      row.boolbox->setCurrentIndex(property.getBoolValue() ? 1 : 0);
      takeWheelOnlyWithFocus(row.boolbox);
      row.shownIndex = row.boolbox->currentIndex();
      name(row.boolbox, pname);
      hbox->addWidget(row.boolbox);
      break;
    case 1: {
      auto* box = new WholeNumberBox(parent);
      row.intbox = box;
      row.intbox->setMaximum(kIntLimit);
      row.intbox->setMinimum(-kIntLimit);
      row.intbox->setValue(property.getIntValue());
      takeWheelOnlyWithFocus(row.intbox);
      row.shownInt = row.intbox->value();
      if (const std::optional<kestran::SettingRange> range = kestran::setting_range(pname.toStdString())) {
        box->setSettingRange(pname, *range);
        if (row.label != nullptr) {
          row.label->setText(pname + QStringLiteral(" (") + box->settingRangeText() + QLatin1Char(')'));
          row.label->setToolTip(box->toolTip());
        }
      }
      name(row.intbox, pname);
      hbox->addWidget(row.intbox);
      break;
    }
    case 2: {
      auto* box = new NumberBox(parent);
      row.doublebox = box;
      row.doublebox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      row.doublebox->setValue(property.getDoubleValue());
      row.shownDouble = row.doublebox->value();
      // The range the design check holds the setting to, beside its name.
      if (const std::optional<kestran::SettingRange> range = kestran::setting_range(pname.toStdString())) {
        box->setSettingRange(pname, *range);
        if (row.label != nullptr) {
          row.label->setText(pname + QStringLiteral(" (") + box->settingRangeText() + QLatin1Char(')'));
          row.label->setToolTip(box->toolTip());
        }
      }
      name(row.doublebox, pname);
      hbox->addWidget(row.doublebox);
      break;
    }
    case 3: {
      row.vallab = new QLabel(QStringLiteral("Value:"), parent);
      name(row.vallab, pname + "-vallabel");
      // Any real: 25 with exponent -9 is 2.5e-8, as typed.
      row.valuebox = new NumberBox(parent);
      name(row.valuebox, pname);
      row.explab = new QLabel(QStringLiteral("Exponent:"), parent);
      name(row.explab, pname + "-explabel");
      row.exponentbox = new WholeNumberBox(parent);
      row.exponentbox->setMaximum(kExponentLimit);
      row.exponentbox->setMinimum(-kExponentLimit);
      takeWheelOnlyWithFocus(row.exponentbox);
      name(row.exponentbox, pname);
      const Split split = splitMantissa(property.getDoubleValue());
      row.valuebox->setValue(split.mantissa);
      row.exponentbox->setValue(split.exponent);
      row.shownMantissa = row.valuebox->value();
      row.shownExponent = row.exponentbox->value();
      hbox->addWidget(row.vallab);
      hbox->addWidget(row.valuebox);
      hbox->addWidget(row.explab);
      hbox->addWidget(row.exponentbox);
      break;
    }
    case 4: {
      row.groupBox = new QGroupBox(pname, parent);
      auto* vbox = new QVBoxLayout(row.groupBox);
      for (Condition& condition : property.getConditions()) {
        ConditionRow cond;
        // Radio buttons of one group box exclude each other, and only each other.
        cond.condname = new QRadioButton(condition.getName(), row.groupBox);
        name(cond.condname, condition.getName() + "-condname");
        vbox->addWidget(cond.condname);
        cond.widgetcond = new QWidget(row.groupBox);
        auto* vboxcond = new QVBoxLayout(cond.widgetcond);
        for (Property& sub : condition.getProperties()) {
          Row subRow;
          buildRow(subRow, sub, vboxcond, cond.widgetcond, false);
          cond.subs.push_back(std::move(subRow));
        }
        vbox->addWidget(cond.widgetcond);
        cond.widgetcond->setVisible(false);
        connect(cond.condname, &QRadioButton::toggled, cond.widgetcond, &QWidget::setVisible);
        // Of two activated conditions the later one stays checked.
        if (condition.isActivated()) cond.condname->setChecked(true);
        row.conditions.push_back(std::move(cond));
      }
      for (ConditionRow& cond : row.conditions) cond.shownChecked = cond.condname->isChecked();
      hbox->addWidget(row.groupBox);
      break;
    }
    default:
      break;
  }
  addHelpButton(row, property, parent);
  hbox->addWidget(row.helpbutton);
  into->addLayout(hbox);
}

void PropertyPage::build(int row) {
  content = new QWidget(pageWidget);
  auto* rowsLayout = new QVBoxLayout(content);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  QList<Property>& properties = (*categories)[row].getProperties();
  rows.clear();
  rows.reserve(properties.size());
  for (Property& property : properties) {
    Row r;
    buildRow(r, property, rowsLayout, content, true);
    rows.push_back(std::move(r));
  }
  // Keeps the rows at the top of a tall page.
  rowsLayout->addStretch(1);
  generalVBox->addWidget(content);
  // A child added to a page already on screen stays hidden until shown.
  content->show();
  lastindex = row;
}

bool PropertyPage::commitRow(Row& row, Property& property, bool trace) {
  // The page was built from this property; a property of another shape
  // (changed behind the editor's back) is left alone.
  if (row.type != property.getType()) return false;
  bool wrote = false;
  switch (row.type) {
    case 0:
      if (row.boolbox && row.boolbox->currentIndex() != row.shownIndex) {
        property.setValue(row.boolbox->currentIndex() == 1);
        wrote = true;
      }
      break;
    case 1:
      if (row.intbox && row.intbox->value() != row.shownInt) {
        property.setValue(row.intbox->value());
        wrote = true;
      }
      break;
    case 2:
      if (row.doublebox && row.doublebox->value() != row.shownDouble) {
        property.setValue(row.doublebox->value());
        wrote = true;
      }
      break;
    case 3:
      if (row.valuebox && (row.valuebox->value() != row.shownMantissa || row.exponentbox->value() != row.shownExponent)) {
        // The decimal the two boxes show, rounded once: a product with a power
        // of ten could add a last digit that the file would then keep.
        property.setValue(decimalScaled(row.valuebox->value(), row.exponentbox->value()));
        wrote = true;
      }
      break;
    case 4: {
      QList<Condition>& conditions = property.getConditions();
      if (std::size_t(conditions.size()) != row.conditions.size()) break;
      bool choiceChanged = false;
      for (const ConditionRow& cond : row.conditions) choiceChanged |= cond.condname->isChecked() != cond.shownChecked;
      for (std::size_t k = 0; k < row.conditions.size(); ++k) {
        ConditionRow& cond = row.conditions[k];
        Condition& condition = conditions[qsizetype(k)];
        if (choiceChanged) condition.setActivated(cond.condname->isChecked());
        QList<Property>& subs = condition.getProperties();
        for (std::size_t s = 0; s < cond.subs.size() && s < std::size_t(subs.size()); ++s) {
          Row& subRow = cond.subs[s];
          if (trace) {
            if (subRow.label) qDebug().noquote() << "Deleting " + subRow.label->objectName();
            QWidget* editor = subRow.boolbox ? static_cast<QWidget*>(subRow.boolbox)
                              : subRow.intbox  ? static_cast<QWidget*>(subRow.intbox)
                              : subRow.doublebox ? static_cast<QWidget*>(subRow.doublebox)
                                                 : static_cast<QWidget*>(subRow.valuebox);
            if (editor) qDebug().noquote() << editor->objectName();
          }
          wrote |= commitRow(subRow, subs[qsizetype(s)], trace);
        }
      }
      wrote |= choiceChanged;
      break;
    }
    default:
      break;
  }
  return wrote;
}

bool PropertyPage::commit(bool traceSubProperties) {
  bool wrote = false;
  if (content && categories && lastindex >= 0 && lastindex < categories->size()) {
    QList<Property>& properties = (*categories)[lastindex].getProperties();
    for (std::size_t i = 0; i < rows.size() && i < std::size_t(properties.size()); ++i)
      wrote |= commitRow(rows[i], properties[qsizetype(i)], traceSubProperties);
  }
  rows.clear();
  delete content.data();
  content = nullptr;
  lastindex = -1;
  written |= wrote;
  return wrote;
}
