// The name field of the volume dialog. A volume name is one token of the
// project file and the volume list shows it before a "[": the field ignores
// the Space key and takes no blank, "[" or control character, typed or pasted.
#pragma once

#include <QLineEdit>

class VolumNameEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit VolumNameEdit(QWidget* parent);

  // True when the text could name a volume: not empty is checked apart.
  static bool isAcceptableName(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};
