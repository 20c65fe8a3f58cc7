// The keys and mouse gestures of the 3D view, shown from a page built into
// the program so that it needs no file beside it.
#pragma once

#include <QDialog>

namespace Ui {
class HelpDialog;
}

class HelpDialog : public QDialog {
  Q_OBJECT

 public:
  explicit HelpDialog(QWidget* parent);
  ~HelpDialog() override;

 private:
  Ui::HelpDialog* ui;
};
