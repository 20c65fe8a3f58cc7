// The editor of the project's general property categories, edited in place:
// a page is written back when the user leaves it for another category, and
// the page shown last when OK is pressed.
#pragma once

#include <QDialog>
#include <QList>
#include <memory>

#include "category.hpp"

namespace Ui {
class PropertiesDialog;
}
class PropertyPage;
class UiPrompter;

class PropertiesDialog : public QDialog {
  Q_OBJECT

 public:
  // The list must outlive the dialog. A null prompter shows help texts in
  // message boxes.
  PropertiesDialog(QWidget* parent, QList<Category>* categories, UiPrompter* prompter = nullptr);
  ~PropertiesDialog() override;

  PropertyPage* propertyPage() const;

  // A value a box refused when the user left it (one outside its setting's
  // range) is said again at OK, and the dialog stays open to set it right.
  void accept() override;
  // Cancel keeps what row changes already wrote into the project; the project
  // is then reported changed all the same.
  void reject() override;

 signals:
  // Emitted by every OK, and by a Cancel after row changes wrote values.
  void changeEvent();

 protected:
  void changeEvent(QEvent* e) override;

 private:
  Ui::PropertiesDialog* ui;
  QList<Category>* categories;
  std::unique_ptr<UiPrompter> ownPrompter;
  UiPrompter* prompter;
  PropertyPage* page;
};
