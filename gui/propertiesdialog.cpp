/*
 * Builds the general-properties dialog around one PropertyPage that edits the caller's category
 * list in place, and decides at OK or Cancel whether to report a change. The form must be set up
 * before the page is given its list widget and scroll area. accept first checks for values a box
 * refused, then closes, commits the page shown and emits changeEvent; reject emits only when the
 * page already wrote values.
 */
#include "propertiesdialog.hpp"

#include <QEvent>

#include "messageboxprompter.hpp"
#include "numberbox.hpp"
#include "propertypage.hpp"
#include "ui_propertiesdialog.h"

PropertiesDialog::PropertiesDialog(QWidget* parent, QList<Category>* categories, UiPrompter* prompter)
    : QDialog(parent), ui(new Ui::PropertiesDialog), categories(categories), prompter(prompter) {
  ui->setupUi(this);
  // The message-box prompter is held by the dialog, so it lives exactly as long as the dialog
  // does.
  if (this->prompter == nullptr) {
    ownPrompter = std::make_unique<MessageBoxPrompter>(this);
    this->prompter = ownPrompter.get();
  }
  // A wheel turned to scroll the dialog changes no box it passes over.
  takeWheelOnlyWithFocusInside(this);
  PropertyPage::Options options;
  options.objectNames = true;
  page = new PropertyPage(ui->propertiesList, ui->scrollArea, options, prompter, this);
  page->setCategories(categories);
  // Marked, not made current: no page is built until the user picks a row.
  if (ui->propertiesList->count() > 0) ui->propertiesList->item(0)->setSelected(true);
}

PropertiesDialog::~PropertiesDialog() { delete ui; }

PropertyPage* PropertiesDialog::propertyPage() const { return page; }

void PropertiesDialog::accept() {
  // Empty when every box took its value; otherwise the dialog stays open and nothing is committed.
  const QString refused = NumberBox::takeRefusals(this);
  if (!refused.isEmpty()) {
    prompter->warning(QStringLiteral("Value refused"), refused);
    return;
  }
  QDialog::accept();
  page->commit(true);
  emit changeEvent();
}

void PropertiesDialog::reject() {
  QDialog::reject();
  // hasWritten tells whether leaving a row already wrote values into the list, which Cancel does
  // not undo.
  if (page->hasWritten()) emit changeEvent();
}

void PropertiesDialog::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // Only a language change needs the form's texts rebuilt.
  if (e->type() == QEvent::LanguageChange) ui->retranslateUi(this);
}
