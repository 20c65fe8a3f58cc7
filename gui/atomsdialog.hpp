// Modal editor of one atom of a volume: its position, material and the
// number of the basis offset it stands for. Writes the atom only on OK.
#pragma once

#include <QDialog>
#include <QList>

#include "atom.hpp"

namespace Ui {
class AtomsDialog;
}

class AtomsDialog : public QDialog {
  Q_OBJECT

 public:
  // `it` must stay valid while the dialog lives (the modal run keeps the list unchanged).
  AtomsDialog(QWidget* parent, QList<Atom>::iterator it);
  ~AtomsDialog() override;

 signals:
  // The atom has been written.
  void changeEvent();

 protected:
  // The signal's name would hide QWidget's handler; this one only passes the
  // event on, as before. Connect to the signal with qOverload<>().
  void changeEvent(QEvent* e) override;

 private slots:
  void on_buttonBox_accepted();
  void on_materialBox_currentIndexChanged(int index);

 private:
  Ui::AtomsDialog* ui;
  QList<Atom>::iterator selectedAtom;
};
