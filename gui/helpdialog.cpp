#include "helpdialog.hpp"

#include "ui_helpdialog.h"

// The resource lives in a static library: register it explicitly so the
// linker keeps it.
static void registerHelpResource() { Q_INIT_RESOURCE(help); }

HelpDialog::HelpDialog(QWidget* parent) : QDialog(parent), ui(new Ui::HelpDialog) {
  registerHelpResource();
  ui->setupUi(this);
}

HelpDialog::~HelpDialog() { delete ui; }
