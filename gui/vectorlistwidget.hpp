// Editor of an ordered list of 3D vectors, each naming a material: the basis
// of a material, one row per offset (x, y, z, material of the atom there).
// The rows are the only state; callers read them back with getVectors().
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "coord.hpp"

class QGridLayout;
class QToolButton;

class VectorListWidget : public QWidget {
  Q_OBJECT

 public:
  VectorListWidget(QWidget* parent, QString materialname_);
  ~VectorListWidget() override;

  // The rows in order, each as (x, y, z, selected material name).
  QList<Coord> getVectors() const;
  // Removes every row at once; reports nothing.
  void clear();

 public slots:
  // Appends a row. The material is `matname` when the catalogue has it, else
  // the editor's own material, else the first catalogue entry.
  void addNewVector(double x = 0, double y = 0, double z = 0, QString matname = QString());

 signals:
  // A row was added or removed, or a value or material of a row changed.
  void vectorListChanged();

 private slots:
  void deleteVector(QObject* obj);
  void valueChangedSlot();

 private:
  // Five widgets per row: delete button, x, y, z boxes, material box.
  QList<QWidget*> vector_list;
  QGridLayout* gridlayout;
  QToolButton* addvectorbutton;
  QString materialname;
};
