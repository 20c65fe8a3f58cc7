/*
 * Asks for a new name and a colour, which starts as black; the caller reads both after exec, and
 * the colour button shows the colour held.
 */
#include "newvolumenamedialog.hpp"

#include <QColorDialog>

#include "colorbutton.hpp"
#include "ui_newvolumenamedialog.h"

NewVolumeNameDialog::NewVolumeNameDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::NewVolumeNameDialog), color(Qt::black) {
  ui->setupUi(this);
  ui->colorButton->setStyleSheet(colorButtonStyle(color));
}

NewVolumeNameDialog::~NewVolumeNameDialog() { delete ui; }

QString NewVolumeNameDialog::getNewName() const { return ui->newNameEdit->text(); }

QColor NewVolumeNameDialog::getColor() const { return color; }

void NewVolumeNameDialog::on_colorButton_clicked() {
  // A cancelled chooser returns the invalid colour: keep the one we had.
  const QColor chosen = QColorDialog::getColor(color, nullptr);
  if (chosen.isValid()) color = chosen;
  // Restyled even after a cancelled chooser, so the button shows the colour held.
  ui->colorButton->setStyleSheet(colorButtonStyle(color));
}
