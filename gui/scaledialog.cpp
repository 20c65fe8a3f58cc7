/*
 * Edits the three axis scales held by the main window through pointers: the constructor loads each
 * pointed-to mantissa and exponent into its box, and only an OK copies the six box values back,
 * logs them and emits the changeEvent signal; any other close leaves the held values as they were.
 */
#include "scaledialog.hpp"

#include <QDebug>
#include <QEvent>

#include "numberbox.hpp"
#include "ui_scaledialog.h"

ScaleDialog::ScaleDialog(QWidget* parent, int* xUnit_, double* xMesure_, int* yUnit_, double* yMesure_, int* zUnit_,
                         double* zMesure_)
    : QDialog(parent),
      ui(new Ui::ScaleDialog),
      xUnit(xUnit_),
      yUnit(yUnit_),
      zUnit(zUnit_),
      xMesure(xMesure_),
      yMesure(yMesure_),
      zMesure(zMesure_) {
  ui->setupUi(this);
  // A wheel turned to scroll the dialog changes no box it passes over.
  takeWheelOnlyWithFocusInside(this);
  // The form has already tied OK to accept(); the values are written after it.
  connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &ScaleDialog::on_buttonBox_accepted);
  ui->xMesureBox->setValue(*xMesure);
  ui->yMesureBox->setValue(*yMesure);
  ui->zMesureBox->setValue(*zMesure);
  ui->xScaleExponent->setValue(*xUnit);
  ui->yScaleExponent->setValue(*yUnit);
  ui->zScaleExponent->setValue(*zUnit);
}

ScaleDialog::~ScaleDialog() { delete ui; }

void ScaleDialog::on_buttonBox_accepted() {
  *xMesure = ui->xMesureBox->value();
  *yMesure = ui->yMesureBox->value();
  *zMesure = ui->zMesureBox->value();
  *xUnit = ui->xScaleExponent->value();
  *yUnit = ui->yScaleExponent->value();
  *zUnit = ui->zScaleExponent->value();
  qDebug().noquote() << "Saving current scale: " << *xMesure << *xUnit << *yMesure << *yUnit << *zMesure << *zUnit;
  // Called with no arguments, this emits the signal, not the event handler of the same name.
  emit changeEvent();
}

void ScaleDialog::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // The form's texts are set again only on a language change, after the base class has seen the
  // event.
  if (e->type() == QEvent::LanguageChange) ui->retranslateUi(this);
}
