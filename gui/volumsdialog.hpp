// The editor of one volume: adds a new volume to the project's list or
// changes an existing one (name, box, mesh counts, material, write-atoms flag
// and property categories). The categories are edited in a working copy that
// reaches the volume only when an OK goes through.
//
// OK first ends the modal run (the form ties it to accept()) and then checks
// the input. A refusal shows its message and clears the finish flag; the
// opener then runs the same dialog again, with everything as the user left
// it, until an OK goes through or the user cancels:
//
//   dialog->exec();
//   while (!dialog->isFinish()) { dialog->setFinish(true); dialog->exec(); }
#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>

#include "category.hpp"
#include "volum.hpp"

namespace Ui {
class VolumsDialog;
}
class Material;
class QAbstractSpinBox;
class QDoubleSpinBox;
class QSpinBox;
class PropertyPage;
class UiPrompter;
class VolumNameEdit;

class VolumsDialog : public QDialog {
  Q_OBJECT

 public:
  // Add mode: a new volume with a copy of the default categories dvprops,
  // its origin preset to (x, y, z).
  VolumsDialog(QWidget* parent, QList<Volum>* volums_, QList<Category> dvprops, double x, double y, double z,
               UiPrompter* prompter = nullptr);
  // Edit mode: the volume named name_.
  VolumsDialog(QWidget* parent, QList<Volum>* volums_, QString name_, UiPrompter* prompter = nullptr);
  ~VolumsDialog() override;

  bool isFinish() const;
  void setFinish(bool f);

  // Fills the material selector in the material manager's order; in edit
  // mode selects the volume's material and sets the write-atoms box.
  void loadMaterials();
  // Name of the first other volume the box shown overlaps (by more than
  // 0.000001 on every axis), or an empty string.
  QString checkOverlap() const;

  PropertyPage* propertyPage() const;

  // Shows beside the origin and size boxes the length one unit of them
  // stands for on each axis (mantissa times ten to the exponent, metres).
  void setLengthUnits(double xMesure, int xUnit, double yMesure, int yUnit, double zMesure, int zUnit);
  // "× 1e-10 m (Å)", "× 2.5e-9 m": one axis's unit as the dialog shows it.
  static QString lengthUnitText(double mesure, int unit);

 signals:
  // New name, then an empty string.
  void volumAdded(QString, QString);
  // New name, then the old name; also when the name did not change.
  void volumEdited(QString, QString);
  // After every OK that goes through, behind volumAdded or volumEdited.
  void changeEvent();

 protected:
  void changeEvent(QEvent* e) override;

 private:
  void setUp(UiPrompter* prompter_);
  void on_buttonBox_accepted();
  // The message that refuses the input shown, or an empty string.
  QString refusal() const;
  Material* chosenMaterial() const;
  // Loads a value into a box and remembers it while the user leaves the box
  // alone: the box shows it rounded to its decimals or held within its range.
  void load(QDoubleSpinBox* box, double value);
  void load(QSpinBox* box, int value);
  // What a box stands for: the value it loaded while the user has not
  // changed it, else the value it shows.
  double valueOf(const QDoubleSpinBox* box) const;
  int valueOf(const QSpinBox* box) const;

  Ui::VolumsDialog* ui;
  QList<Volum>* volums;
  QList<Material*>* materials = nullptr;
  bool finish = true;
  // The edited volume's name when the dialog opened; empty in add mode.
  QString name;
  QList<Category> default_categories;
  VolumNameEdit* vne = nullptr;
  PropertyPage* page = nullptr;
  UiPrompter* prompter = nullptr;
  std::unique_ptr<UiPrompter> ownPrompter;
  // The values loaded into the boxes the user has not changed since.
  QHash<const QAbstractSpinBox*, double> loaded;
};
