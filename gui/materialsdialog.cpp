#include "materialsdialog.hpp"

#include <QColorDialog>
#include <QEvent>

#include "colorbutton.hpp"
#include "material.hpp"
#include "materialduplication.hpp"
#include "materialsmanager.hpp"
#include "messageboxprompter.hpp"
#include "newvolumenamedialog.hpp"
#include "numberbox.hpp"
#include "propertypage.hpp"
#include "ui_materialsdialog.h"
#include "vectorlistwidget.hpp"

namespace {

const QString kDuplicateTitle = QStringLiteral("Duplicate Material");

Coord latticeVector(const Material* m, int k) {
  return k == 0 ? m->getAtomVec1() : k == 1 ? m->getAtomVec2() : m->getAtomVec3();
}

double component(const Coord& c, int axis) { return axis == 0 ? c.getX() : axis == 1 ? c.getY() : c.getZ(); }

}  // namespace

MaterialsDialog::MaterialsDialog(QWidget* parent, UiPrompter* prompter_)
    : QDialog(parent), ui(new Ui::MaterialsDialog), prompter(prompter_) {
  if (prompter == nullptr) {
    ownPrompter = std::make_unique<MessageBoxPrompter>(this);
    prompter = ownPrompter.get();
  }
  materials = MaterialsManager::getInstance()->getMaterials();
  for (Material* m : *materials) {
    kept.append({m, m->getColor(), {m->getAtomVec1(), m->getAtomVec2(), m->getAtomVec3()}, m->getOffsets(),
                 m->getCategories()});
  }
  ui->setupUi(this);
  // A wheel turned to scroll the dialog changes no box it passes over.
  takeWheelOnlyWithFocusInside(this);

  page = new PropertyPage(ui->propertiesList, ui->scrollArea, {}, prompter, this);
  // A row change counts only for the material whose categories are listed.
  page->setRowGuard([this](int) { return ui->materialBox->currentIndex() == lastmatindex; });

  {
    // Filled silently; the first material is shown once, below.
    const QSignalBlocker blocker(ui->materialBox);
    for (const Material* m : *materials) ui->materialBox->addItem(m->getName());
  }
  if (!materials->isEmpty()) {
    ui->materialBox->setCurrentIndex(0);
    loadMaterial(0);
  } else {
    for (QWidget* w : {static_cast<QWidget*>(ui->duplicateButton), static_cast<QWidget*>(ui->colorButton),
                       static_cast<QWidget*>(ui->matVectorsGroupBox)}) {
      w->setEnabled(false);
    }
  }
}

MaterialsDialog::~MaterialsDialog() { delete ui; }

bool MaterialsDialog::isVectorListModified() const { return vectorListModified; }

PropertyPage* MaterialsDialog::propertyPage() const { return page; }

VectorListWidget* MaterialsDialog::vectorListWidget() const { return vector_list_widget; }

Material* MaterialsDialog::materialAt(int index) const {
  return index >= 0 && index < materials->size() ? materials->at(index) : nullptr;
}

QDoubleSpinBox* MaterialsDialog::latticeBox(int c) const {
  QDoubleSpinBox* boxes[9] = {ui->vector1XBox, ui->vector1YBox, ui->vector1ZBox, ui->vector2XBox, ui->vector2YBox,
                              ui->vector2ZBox, ui->vector3XBox, ui->vector3YBox, ui->vector3ZBox};
  return boxes[c];
}

void MaterialsDialog::on_materialBox_currentIndexChanged(int index) {
  if (index < 0 || index == lastmatindex) return;
  commitMaterial();
  loadMaterial(index);
}

void MaterialsDialog::loadMaterial(int index) {
  Material* m = materialAt(index);
  if (m == nullptr) return;
  // The page of the old material is written into it before the new names are listed.
  page->setCategories(&m->getCategories());

  color = m->getColor();
  ui->colorButton->setStyleSheet(colorButtonStyle(color));
  for (int k = 0; k < 3; ++k) {
    const Coord v = latticeVector(m, k);
    for (int axis = 0; axis < 3; ++axis) {
      latticeBox(3 * k + axis)->setValue(component(v, axis));
      shownLattice[3 * k + axis] = latticeBox(3 * k + axis)->value();
    }
  }

  delete ui->offsetScrollArea->takeWidget();
  vector_list_widget = new VectorListWidget(this, m->getName());
  ui->offsetScrollArea->setWidget(vector_list_widget);
  for (const Coord& offset : m->getOffsets()) {
    const QString atom = offset.getMaterialName().isEmpty() ? m->getName() : offset.getMaterialName();
    vector_list_widget->addNewVector(offset.getX(), offset.getY(), offset.getZ(), atom);
  }
  // Connected once the stored rows are in: showing a material is no edit.
  connect(vector_list_widget, &VectorListWidget::vectorListChanged, this, &MaterialsDialog::vectorListChangedSlot);
  // Basis rows shown whole, without sideways scrolling.
  keepScrollAreaWide(ui->offsetScrollArea);
  basisEdited = false;

  lastmat = m->getName();
  lastmatindex = index;
}

void MaterialsDialog::commitMaterial() {
  Material* m = materialAt(lastmatindex);
  if (m == nullptr) return;
  // A box rounds to 4 decimals and clamps: only components the user changed
  // are taken from it, the others keep their stored values.
  for (int k = 0; k < 3; ++k) {
    const Coord old = latticeVector(m, k);
    double xyz[3];
    bool changed = false;
    for (int axis = 0; axis < 3; ++axis) {
      const double shown = latticeBox(3 * k + axis)->value();
      const bool edited = shown != shownLattice[3 * k + axis];
      xyz[axis] = edited ? shown : component(old, axis);
      changed = changed || edited;
    }
    if (!changed) continue;
    const Coord v(xyz[0], xyz[1], xyz[2]);
    if (k == 0) m->setAtomVec1(v);
    if (k == 1) m->setAtomVec2(v);
    if (k == 2) m->setAtomVec3(v);
    modelWritten = true;
  }
  if (basisEdited && vector_list_widget != nullptr) {
    m->setAtomOffsets(vector_list_widget->getVectors());
    modelWritten = true;
    vectorListModified = true;
  }
  if (page->commit()) modelWritten = true;
}

void MaterialsDialog::accept() {
  // A value a box refused when the user left it (one outside its setting's
  // range) is said again, and the dialog stays open to set it right.
  const QString refused = NumberBox::takeRefusals(this);
  if (!refused.isEmpty()) {
    prompter->warning(QStringLiteral("Value refused"), refused);
    return;
  }
  QDialog::accept();
  commitMaterial();
  emit changeEvent();
}

void MaterialsDialog::reject() {
  QDialog::reject();
  // The page shown goes with the dialog; what switches and the colour button
  // wrote is taken back.
  for (const Kept& k : std::as_const(kept)) {
    k.material->setColor(k.color);
    k.material->setAtomVec1(k.lattice[0]);
    k.material->setAtomVec2(k.lattice[1]);
    k.material->setAtomVec3(k.lattice[2]);
    k.material->setAtomOffsets(k.offsets);
    k.material->setCategories(k.categories);
  }
  vectorListModified = false;
  if (duplicated) emit changeEvent();
}

void MaterialsDialog::on_colorButton_clicked() {
  Material* m = materialAt(lastmatindex);
  if (m == nullptr) return;
  // A cancelled chooser returns the invalid colour: keep the one we had.
  const QColor chosen = QColorDialog::getColor(color, nullptr);
  if (!chosen.isValid()) return;
  color = chosen;
  ui->colorButton->setStyleSheet(colorButtonStyle(color));
  m->setColor(color);
  modelWritten = true;
}

void MaterialsDialog::vectorListChangedSlot() { basisEdited = true; }

void MaterialsDialog::on_duplicateButton_clicked() {
  const Material* source = materialAt(ui->materialBox->currentIndex());
  if (source == nullptr || ui->materialBox->currentIndex() != lastmatindex) return;
  NewVolumeNameDialog prompt(nullptr);
  prompt.setWindowTitle(QStringLiteral("Duplicate ") + source->getName() + QStringLiteral(" material"));
  if (prompt.exec() != QDialog::Accepted) return;

  const QString name = prompt.getNewName();
  switch (checkNewMaterialName(name)) {
    case NewMaterialName::Taken: prompter->warning(kDuplicateTitle, takenMaterialNameText(name)); return;
    case NewMaterialName::Invalid: prompter->warning(kDuplicateTitle, invalidMaterialNameText(name)); return;
    case NewMaterialName::Valid: break;
  }
  // The copy takes what the user sees: the source's edits on screen are
  // written into it first (Cancel still takes them back), and shown again.
  const int row = ui->propertiesList->currentRow();
  commitMaterial();
  loadMaterial(lastmatindex);
  if (row >= 0) ui->propertiesList->setCurrentRow(row);
  Material* copy = duplicateMaterial(*source, name, prompt.getColor());
  {
    // The dialog goes on showing the source.
    const QSignalBlocker blocker(ui->materialBox);
    ui->materialBox->addItem(name);
  }
  modelWritten = true;
  duplicated = true;
  // Without a catalogue folder the copy lives in this session (and its projects) only.
  writeMaterialFile(*copy);
}

void MaterialsDialog::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  if (e->type() == QEvent::LanguageChange) ui->retranslateUi(this);
}
