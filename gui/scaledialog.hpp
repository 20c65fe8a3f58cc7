// The editor of the three axis scales: per axis a mantissa and a decimal
// exponent, held by the main window and written back only on OK.
#pragma once

#include <QDialog>

namespace Ui {
class ScaleDialog;
}

class ScaleDialog : public QDialog {
  Q_OBJECT

 public:
  // The pointers come per axis, exponent first; they must outlive the dialog.
  ScaleDialog(QWidget* parent, int* xUnit_, double* xMesure_, int* yUnit_, double* yMesure_, int* zUnit_,
              double* zMesure_);
  ~ScaleDialog() override;

 signals:
  // Emitted by an OK once all six values are written.
  void changeEvent();

 protected:
  void changeEvent(QEvent* e) override;

 private:
  void on_buttonBox_accepted();

  Ui::ScaleDialog* ui;
  int* xUnit;
  int* yUnit;
  int* zUnit;
  double* xMesure;
  double* yMesure;
  double* zMesure;
};
