/*
 * A dialog that creates a volume, or edits the volume or volumes with a given name, in a list it
 * reaches through a pointer. Values loaded into the spin boxes are also kept in `loaded`, so a box
 * the user never touched gives back the exact loaded double instead of the value the spin box
 * rounded to its decimals; any edit drops that entry. On OK, refusal runs the checks in order. A
 * refusal warns and clears finish. Otherwise the property page is committed, and the volume is
 * appended or updated, its atoms are recalculated when needed, and a signal is emitted.
 */
#include "volumsdialog.hpp"

#include <QDebug>
#include <QEvent>
#include <QStringEncoder>
#include <cmath>

#include "common/blocks/design.hpp"
#include "material.hpp"
#include "materialsmanager.hpp"
#include "messageboxprompter.hpp"
#include "numberbox.hpp"
#include "propertypage.hpp"
#include "ui_volumsdialog.h"
#include "volumnameedit.hpp"

namespace {
// Boxes that touch, or reach into each other by less than this, do not overlap.
constexpr double kOverlapTolerance = 0.000001;
}  // namespace

// New-volume mode: name stays empty, the origin boxes are preset, and the size and malla boxes
// keep the form's defaults.
VolumsDialog::VolumsDialog(QWidget* parent, QList<Volum>* volums_, QList<Category> dvprops, double x, double y,
                           double z, UiPrompter* prompter_)
    : QDialog(parent), ui(new Ui::VolumsDialog), volums(volums_), default_categories(std::move(dvprops)) {
  setUp(prompter_);
  load(ui->xoriginBox, x);
  load(ui->yoriginBox, y);
  load(ui->zoriginBox, z);
  loadMaterials();
  page->setCategories(&default_categories);
}

// Edit mode: name keeps the original name, which is used to find the volume and to leave it out of
// the overlap and duplicate checks.
VolumsDialog::VolumsDialog(QWidget* parent, QList<Volum>* volums_, QString name_, UiPrompter* prompter_)
    : QDialog(parent), ui(new Ui::VolumsDialog), volums(volums_), name(std::move(name_)) {
  setUp(prompter_);
  vne->setText(name);
  loadMaterials();
  // Several volumes of one name: the last one fills the boxes.
  for (const Volum& v : *volums) {
    if (v.getName() != name) continue;
    load(ui->xoriginBox, v.getMinX());
    load(ui->yoriginBox, v.getMinY());
    load(ui->zoriginBox, v.getMinZ());
    load(ui->xsizeBox, v.getxSize());
    load(ui->ysizeBox, v.getySize());
    load(ui->zsizeBox, v.getzSize());
    load(ui->xmallesBox, v.getxMalles());
    load(ui->ymallesBox, v.getyMalles());
    load(ui->zmallesBox, v.getzMalles());
    default_categories = v.getCategories();
  }
  page->setCategories(&default_categories);
}

// Must run before anything touches vne or page, since both constructors use them right after. A
// missing prompter is replaced by one the dialog owns.
void VolumsDialog::setUp(UiPrompter* prompter_) {
  prompter = prompter_;
  if (!prompter) {
    ownPrompter = std::make_unique<MessageBoxPrompter>(nullptr);
    prompter = ownPrompter.get();
  }
  ui->setupUi(this);
  // A wheel turned to scroll the dialog changes no box it passes over.
  takeWheelOnlyWithFocusInside(this);
  // The form has already tied OK to accept(); the checks run after it.
  connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &VolumsDialog::on_buttonBox_accepted);
  vne = new VolumNameEdit(this);
  ui->horizontalLayout->addWidget(vne);
  vne->setFocus();
  // Starts with no categories; each constructor then gives it the address of default_categories,
  // which lives as long as the dialog.
  page = new PropertyPage(ui->propertiesList, ui->scrollArea, {}, prompter, this);
  materials = MaterialsManager::getInstance()->getMaterials();
  // A change made after loading is the user's: the box gives what it shows.
  for (QDoubleSpinBox* box :
       {ui->xoriginBox, ui->yoriginBox, ui->zoriginBox, ui->xsizeBox, ui->ysizeBox, ui->zsizeBox})
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, box] { loaded.remove(box); });
  for (QSpinBox* box : {ui->xmallesBox, ui->ymallesBox, ui->zmallesBox})
    connect(box, &QSpinBox::valueChanged, this, [this, box] { loaded.remove(box); });
}

// setValue can emit valueChanged, whose handler removes the box from loaded, so the insert has to
// come after it.
void VolumsDialog::load(QDoubleSpinBox* box, double value) {
  box->setValue(value);
  loaded.insert(box, value);
}

void VolumsDialog::load(QSpinBox* box, int value) {
  box->setValue(value);
  loaded.insert(box, value);
}

double VolumsDialog::valueOf(const QDoubleSpinBox* box) const { return loaded.value(box, box->value()); }

int VolumsDialog::valueOf(const QSpinBox* box) const {
  const auto kept = loaded.constFind(box);
  // Spin box values are kept as doubles in loaded and cast back to int here.
  return kept == loaded.cend() ? box->value() : static_cast<int>(*kept);
}

VolumsDialog::~VolumsDialog() { delete ui; }

bool VolumsDialog::isFinish() const { return finish; }

void VolumsDialog::setFinish(bool f) { finish = f; }

PropertyPage* VolumsDialog::propertyPage() const { return page; }

// Example: mesure 1 with unit -9 gives "× 1e-9 m (nm)"; mesure 2.5 with unit 0 gives "× 2.5 m"
// with no named unit.
QString VolumsDialog::lengthUnitText(double mesure, int unit) {
  QString text = QStringLiteral("\u00d7 ");
  text += QString::number(mesure, 'g', 6);
  if (unit != 0) text += QStringLiteral("e%1").arg(unit);
  text += QStringLiteral(" m");
  if (mesure == 1.0) {
    static const struct {
      int unit;
      const char16_t* name;
    } kNamed[] = {{-10, u"\u00c5"}, {-9, u"nm"}, {-6, u"\u00b5m"}, {-3, u"mm"}};
    for (const auto& n : kNamed)
      if (n.unit == unit) text += QStringLiteral(" (%1)").arg(QString::fromUtf16(n.name));
  }
  return text;
}

void VolumsDialog::setLengthUnits(double xMesure, int xUnit, double yMesure, int yUnit, double zMesure, int zUnit) {
  const QString x = lengthUnitText(xMesure, xUnit), y = lengthUnitText(yMesure, yUnit),
                z = lengthUnitText(zMesure, zUnit);
  // A single text when all three axes agree; otherwise the text is spelled out per axis.
  const QString text = x == y && y == z ? x : QStringLiteral("x %1, y %2, z %3").arg(x, y, z);
  ui->originUnitLabel->setText(text);
  ui->sizeUnitLabel->setText(text);
}

// Only in edit mode, where vne already holds the name. If no material matches, the first entry is
// selected; if names repeat, the last match wins.
void VolumsDialog::loadMaterials() {
  QString currentmaterial;
  if (!name.isEmpty()) {
    for (const Volum& v : *volums) {
      if (v.getName() != vne->text()) continue;
      // A volume read with a material the catalogue lacks has none.
      if (v.getMaterial()) currentmaterial = v.getMaterial()->getName();
      ui->wAIBox->setChecked(v.isWriteAtomsInfo());
      break;
    }
  }
  int index = 0;
  for (int i = 0; i < materials->size(); ++i) {
    const QString materialName = (*materials)[i]->getName();
    if (materialName == currentmaterial) index = i;
    ui->materialBox->addItem(materialName);
  }
  ui->materialBox->setCurrentIndex(index);
}

QString VolumsDialog::checkOverlap() const {
  const double actualminx = valueOf(ui->xoriginBox);
  const double actualminy = valueOf(ui->yoriginBox);
  const double actualminz = valueOf(ui->zoriginBox);
  const double actualmaxx = actualminx + valueOf(ui->xsizeBox);
  const double actualmaxy = actualminy + valueOf(ui->ysizeBox);
  const double actualmaxz = actualminz + valueOf(ui->zsizeBox);
  for (const Volum& v : *volums) {
    if (v.getName() == name) continue;  // the volume being edited
    // Apart when separated on any one axis. Example: new x from 0 to 1 against another from 1 to
    // 2: 1 >= 1 - 0.000001 holds, so the boxes only touch.
    const bool apart = actualminx + kOverlapTolerance >= v.getMaxX() || v.getMinX() >= actualmaxx - kOverlapTolerance ||
                       actualminy + kOverlapTolerance >= v.getMaxY() || v.getMinY() >= actualmaxy - kOverlapTolerance ||
                       actualminz + kOverlapTolerance >= v.getMaxZ() || v.getMinZ() >= actualmaxz - kOverlapTolerance;
    if (!apart) return v.getName();
  }
  return QString();
}

Material* VolumsDialog::chosenMaterial() const {
  return MaterialsManager::getInstance()->getMaterial(ui->materialBox->currentText());
}

// The checks run in a fixed order and the first message found is returned; an empty string means
// the input is accepted.
QString VolumsDialog::refusal() const {
  // A value a box refused when the user left it: the dialog comes back to set it right.
  const QString box = NumberBox::takeRefusals(this);
  if (!box.isEmpty()) return box;
  const QString overlap = checkOverlap();
  if (!overlap.isEmpty()) return "The volum is overlaped with volum " + overlap;
  for (const QDoubleSpinBox* box : {ui->xsizeBox, ui->ysizeBox, ui->zsizeBox}) {
    // Checked after narrowing to float: 1e-50 becomes 0 and 1e39 becomes infinity, and both are
    // refused.
    const float size = float(valueOf(box));
    if (!std::isfinite(size) || !(size > 0.0f)) return QStringLiteral("The size of a volum must be greater than 0!");
  }
  for (const QSpinBox* box : {ui->xmallesBox, ui->ymallesBox, ui->zmallesBox}) {
    if (valueOf(box) < 1) return QStringLiteral("A volum needs at least 1 malla on every axis!");
  }
  const QString text = vne->text();
  if (text.isEmpty()) return QStringLiteral("You must specify a volum name!");
  // The name is one token of the project file and of the volume list.
  if (!VolumNameEdit::isAcceptableName(text))
    return QStringLiteral("A volum name cannot hold blanks, \"[\" or control characters!");
  if (text.size() > kestran::kNameLen)
    return QStringLiteral("A volum name cannot be longer than %1 characters!").arg(kestran::kNameLen);
  // The engine keeps the first 20 bytes of the name as the project file holds
  // it: a longer name would be cut, and two such names could become one.
  QStringEncoder toFile(QStringConverter::System);
  const QByteArray inFile = toFile.encode(text);
  // A character outside ASCII can take several bytes, so a name within kNameLen characters can
  // still exceed it in bytes.
  if (inFile.size() > kestran::kNameLen)
    return QStringLiteral("A volum name cannot take more than %1 bytes of the project file; "
                          "a letter outside ASCII takes more than one!")
        .arg(kestran::kNameLen);
  // When an edited name is kept unchanged, the volume itself must not count as a duplicate.
  if (name.isEmpty() || text != name) {
    for (const Volum& v : *volums) {
      if (v.getName() == text) return "Volum " + v.getName() + " alredy exists!";
    }
  }
  if (!chosenMaterial()) return QStringLiteral("No materials info found! You cannot create simulation without them");
  return QString();
}

void VolumsDialog::on_buttonBox_accepted() {
  const QString refused = refusal();
  if (!refused.isEmpty()) {
    // The opener shows the dialog again, as the user left it.
    prompter->warningWithoutParent(refused);
    // The dialog is left as the user filled it, so the caller can show it again.
    finish = false;
    return;
  }
  page->commit();

  const QString text = vne->text();
  const Coord origin(valueOf(ui->xoriginBox), valueOf(ui->yoriginBox), valueOf(ui->zoriginBox));
  // As typed: a size narrowed to single precision would be saved with digits nobody typed.
  const double sx = valueOf(ui->xsizeBox);
  const double sy = valueOf(ui->ysizeBox);
  const double sz = valueOf(ui->zsizeBox);
  const int mx = valueOf(ui->xmallesBox), my = valueOf(ui->ymallesBox), mz = valueOf(ui->zmallesBox);
  Material* material = chosenMaterial();
  if (name.isEmpty()) {
    Volum newv(text, mx, my, mz, default_categories);
    newv.addCoords(origin, sx, sy, sz);
    newv.setMaterial(material);
    newv.setWriteAtomsInfo(ui->wAIBox->isChecked());
    // The result is ignored; when the walk refuses, the volume is stored with no atoms and is
    // marked not calculated.
    newv.calculateAtomicPoints();
    volums->append(newv);
    emit volumAdded(text, QString());
  } else {
    for (Volum& v : *volums) {
      // Every volume that carries the original name is updated.
      if (v.getName() != name) continue;
      // Atoms sit relative to the origin: only a new box size or material moves them.
      const bool needrecalculateatoms = v.getxSize() != sx || v.getySize() != sy || v.getzSize() != sz ||
                                        v.getMaterial() != material;
      v.setName(text);
      v.setNMalles(mx, my, mz);
      v.addCoords(origin, sx, sy, sz);
      v.setMaterial(material);
      v.setCategories(default_categories);
      v.setWriteAtomsInfo(ui->wAIBox->isChecked());
      if (needrecalculateatoms) v.calculateAtomicPoints();
    }
    qDebug().noquote() << "volumEdited:" << text << name;
    emit volumEdited(text, name);
  }
  emit changeEvent();
}

// Retranslates the generated form texts after the base class has handled the event.
void VolumsDialog::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  if (e->type() == QEvent::LanguageChange) ui->retranslateUi(this);
}
