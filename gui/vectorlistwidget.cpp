#include "vectorlistwidget.hpp"

#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QIcon>
#include <QToolButton>
#include <utility>

#include "datafolder.hpp"
#include "material.hpp"
#include "materialsmanager.hpp"
#include "numberbox.hpp"

namespace {

constexpr int kWidgetsPerRow = 5;

int lastIndexOf(const QComboBox* box, const QString& name) {
  for (int i = box->count() - 1; i >= 0; --i) {
    if (box->itemText(i) == name) return i;
  }
  return -1;
}

}  // namespace

VectorListWidget::VectorListWidget(QWidget* parent, QString materialname_)
    : QWidget(parent), materialname(std::move(materialname_)) {
  gridlayout = new QGridLayout(this);
  // Rows stay together at the top however tall the scroll area is.
  gridlayout->setAlignment(Qt::AlignTop);
  addvectorbutton = new QToolButton(this);
  addvectorbutton->setIcon(QIcon(dataPath(QStringLiteral("images/AddIcon.png"))));
  gridlayout->addWidget(addvectorbutton, 0, 0);
  connect(addvectorbutton, &QToolButton::clicked, this, [this] { addNewVector(); });
}

VectorListWidget::~VectorListWidget() {
  // No delete button may reach deleteVector while this object is half gone.
  clear();
  delete addvectorbutton;
  delete gridlayout;
}

void VectorListWidget::addNewVector(double x, double y, double z, QString matname) {
  QDoubleSpinBox* boxes[3];
  const double values[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    // A component keeps every digit it was given (1.41332, 1e-3) unless the user types another.
    boxes[i] = new NumberBox(this);
    boxes[i]->setValue(values[i]);
    // Connected after the value is in, so building a row reports nothing but the one signal below.
    connect(boxes[i], &QDoubleSpinBox::valueChanged, this, &VectorListWidget::valueChangedSlot);
  }

  auto* materialBox = new QComboBox(this);
  takeWheelOnlyWithFocus(materialBox);
  for (const Material* m : *MaterialsManager::getInstance()->getMaterials()) materialBox->addItem(m->getName());
  int selected = matname.isEmpty() ? -1 : lastIndexOf(materialBox, matname);
  if (selected < 0) selected = lastIndexOf(materialBox, materialname);
  if (selected < 0 && materialBox->count() > 0) selected = 0;
  if (selected >= 0) materialBox->setCurrentIndex(selected);
  connect(materialBox, &QComboBox::currentIndexChanged, this, &VectorListWidget::valueChangedSlot);

  // The new row takes the add button's grid row; the button moves below it.
  int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
  gridlayout->getItemPosition(gridlayout->indexOf(addvectorbutton), &row, &column, &rowSpan, &columnSpan);
  for (int i = 0; i < 3; ++i) gridlayout->addWidget(boxes[i], row, i);
  gridlayout->addWidget(materialBox, row, 3);

  auto* deleteButton = new QToolButton(this);
  deleteButton->setIcon(QIcon(dataPath(QStringLiteral("images/Delete-icon.png"))));
  if (vector_list.isEmpty()) {
    // The first row always stays: its button is never shown.
    deleteButton->hide();
  } else {
    gridlayout->addWidget(deleteButton, row, 4);
    connect(deleteButton, &QObject::destroyed, this, &VectorListWidget::deleteVector);
    connect(deleteButton, &QToolButton::clicked, deleteButton, &QObject::deleteLater);
  }
  vector_list << deleteButton << boxes[0] << boxes[1] << boxes[2] << materialBox;

  gridlayout->removeWidget(addvectorbutton);
  gridlayout->addWidget(addvectorbutton, row + 1, 0);
  emit vectorListChanged();
}

QList<Coord> VectorListWidget::getVectors() const {
  QList<Coord> vectors;
  for (qsizetype k = 0; k + kWidgetsPerRow <= vector_list.size(); k += kWidgetsPerRow) {
    const auto* x = static_cast<const QDoubleSpinBox*>(vector_list[k + 1]);
    const auto* y = static_cast<const QDoubleSpinBox*>(vector_list[k + 2]);
    const auto* z = static_cast<const QDoubleSpinBox*>(vector_list[k + 3]);
    const auto* material = static_cast<const QComboBox*>(vector_list[k + 4]);
    vectors.append(Coord(x->value(), y->value(), z->value(), material->currentText()));
  }
  return vectors;
}

void VectorListWidget::clear() {
  for (QWidget* w : std::as_const(vector_list)) {
    w->disconnect();
    delete w;
  }
  vector_list.clear();
}

void VectorListWidget::deleteVector(QObject* obj) {
  // Runs while the delete button is being destroyed: only its address is used.
  for (qsizetype k = 0; k < vector_list.size(); k += kWidgetsPerRow) {
    if (static_cast<QObject*>(vector_list[k]) != obj) continue;
    for (qsizetype i = k + 1; i < k + kWidgetsPerRow && i < vector_list.size(); ++i) {
      vector_list[i]->disconnect();
      delete vector_list[i];
    }
    vector_list.remove(k, qMin<qsizetype>(kWidgetsPerRow, vector_list.size() - k));
    emit vectorListChanged();
    return;
  }
}

void VectorListWidget::valueChangedSlot() {
  qDebug() << "VectorListWidget::valueChangedSlot";
  emit vectorListChanged();
}
