// The prompt for the name and colour of a duplicated material.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>

namespace Ui {
class NewVolumeNameDialog;
}

class NewVolumeNameDialog : public QDialog {
  Q_OBJECT

 public:
  explicit NewVolumeNameDialog(QWidget* parent);
  ~NewVolumeNameDialog() override;

  // The name as typed.
  QString getNewName() const;
  QColor getColor() const;

 private slots:
  void on_colorButton_clicked();

 private:
  Ui::NewVolumeNameDialog* ui;
  QColor color;
};
