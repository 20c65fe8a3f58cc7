#include "atomsdialog.hpp"

#include <QDebug>

#include "material.hpp"
#include "materialsmanager.hpp"
#include "numberbox.hpp"
#include "ui_atomsdialog.h"

namespace {

// Offset numbers 0 .. offsets - 1; only 0 for a material without offsets (or none).
void setOffsetRange(QSpinBox* box, const Material* material) {
  const qsizetype offsets = material != nullptr ? material->getOffsets().size() : 0;
  box->setRange(0, static_cast<int>(qMax<qsizetype>(offsets - 1, 0)));
}

}  // namespace

AtomsDialog::AtomsDialog(QWidget* parent, QList<Atom>::iterator it)
    : QDialog(parent), ui(new Ui::AtomsDialog), selectedAtom(it) {
  ui->setupUi(this);
  // A wheel turned to scroll the dialog changes no box it passes over.
  takeWheelOnlyWithFocusInside(this);
  qDebug() << "Opening Atom Dialog with" << selectedAtom->getX() << selectedAtom->getY() << selectedAtom->getZ()
           << selectedAtom->getMaterialName() << selectedAtom->getNOffset();
  ui->x_SpinBox->setValue(selectedAtom->getX());
  ui->y_SpinBox->setValue(selectedAtom->getY());
  ui->z_SpinBox->setValue(selectedAtom->getZ());

  // Every change of the current item resets the offset range through the slot.
  ui->materialBox->clear();
  const QString atomMaterial = selectedAtom->getMaterialName();
  for (const Material* m : *MaterialsManager::getInstance()->getMaterials()) {
    ui->materialBox->addItem(m->getName());
    if (selectedAtom->getMaterial() != nullptr && m->getName() == atomMaterial) {
      ui->materialBox->setCurrentIndex(ui->materialBox->count() - 1);
    }
  }
  setOffsetRange(ui->nOffsetBox, selectedAtom->getMaterial());
  ui->nOffsetBox->setValue(selectedAtom->getNOffset());
}

AtomsDialog::~AtomsDialog() { delete ui; }

void AtomsDialog::changeEvent(QEvent* e) { QDialog::changeEvent(e); }

void AtomsDialog::on_materialBox_currentIndexChanged(int index) {
  setOffsetRange(ui->nOffsetBox, MaterialsManager::getInstance()->getMaterial(ui->materialBox->itemText(index)));
}

void AtomsDialog::on_buttonBox_accepted() {
  selectedAtom->setX(ui->x_SpinBox->value());
  selectedAtom->setY(ui->y_SpinBox->value());
  selectedAtom->setZ(ui->z_SpinBox->value());
  // With an empty catalogue there is no material to give: the atom keeps its own.
  Material* material = MaterialsManager::getInstance()->getMaterial(ui->materialBox->currentText());
  if (material != nullptr) selectedAtom->setMaterial(material);
  const int noffset = ui->nOffsetBox->value();
  selectedAtom->setNOffset(noffset);
  selectedAtom->setOffset(noffset != 0);
  emit changeEvent();
}
