// Modal editor of the material catalogue: one material at a time, chosen in
// a combo box, with its colour, lattice vectors, basis and property
// categories, edited in the materials themselves; and duplication of the
// material shown under a new name.
//
// What reaches the model, and when: a colour at once; the lattice, basis and
// open property page of a material when the user switches to another one and,
// for the material shown, on OK. Only values the user changed are written.
// Cancel puts every material back as the dialog found it; only a duplicate
// made meanwhile stays (its file is written already).
#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>
#include <memory>

#include "category.hpp"
#include "coord.hpp"

namespace Ui {
class MaterialsDialog;
}
class Material;
class PropertyPage;
class QDoubleSpinBox;
class UiPrompter;
class VectorListWidget;

class MaterialsDialog : public QDialog {
  Q_OBJECT

 public:
  // Shows the first material of the catalogue. The opener should not open
  // the dialog on an empty catalogue; it then shows nothing and writes nothing.
  // A null prompter shows warnings and help texts in message boxes.
  explicit MaterialsDialog(QWidget* parent, UiPrompter* prompter = nullptr);
  ~MaterialsDialog() override;

  // A basis edited in this run reached the model: the atoms of the volumes
  // must be computed again. False after Cancel, which puts the bases back.
  bool isVectorListModified() const;

  PropertyPage* propertyPage() const;
  VectorListWidget* vectorListWidget() const;

  // Cancel drops what is on screen and puts back every material as it was
  // when the dialog opened; a duplicate made meanwhile stays, and the project
  // is then reported changed.
  void reject() override;
  // OK: a value a box refused is said again and the dialog stays open;
  // otherwise the material shown is written and the dialog closes.
  void accept() override;

 signals:
  // The model was written: by OK, or a duplicate was made before a Cancel.
  void changeEvent();

 protected:
  void changeEvent(QEvent* e) override;

 private slots:
  void on_materialBox_currentIndexChanged(int index);
  void on_duplicateButton_clicked();
  void on_colorButton_clicked();
  void vectorListChangedSlot();

 private:
  // Shows material `index`: categories, colour, lattice and a new basis editor.
  void loadMaterial(int index);
  // Writes what the user changed of the material shown into it.
  void commitMaterial();
  Material* materialAt(int index) const;
  QDoubleSpinBox* latticeBox(int component) const;

  Ui::MaterialsDialog* ui;
  std::unique_ptr<UiPrompter> ownPrompter;
  UiPrompter* prompter;
  QList<Material*>* materials;
  QString lastmat;
  PropertyPage* page = nullptr;
  QColor color;
  int lastmatindex = -1;
  VectorListWidget* vector_list_widget = nullptr;
  bool vectorListModified = false;
  // The basis editor of the material shown reported a change.
  bool basisEdited = false;
  // The lattice values shown, to tell the user's changes from the box's rounding.
  double shownLattice[9] = {};
  // Something reached the model before OK (switch, colour, duplicate).
  bool modelWritten = false;
  // A duplicate was made: it stays after Cancel.
  bool duplicated = false;
  // The materials as the dialog found them, put back by Cancel.
  struct Kept {
    Material* material;
    QColor color;
    QList<Coord> lattice;
    QList<Coord> offsets;
    QList<Category> categories;
  };
  QList<Kept> kept;
};
