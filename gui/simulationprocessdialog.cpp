#include "simulationprocessdialog.hpp"

#include <QDebug>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTextStream>

#include "ui_simulationprocessdialog.h"

namespace {

QString span(const char* color, const QString& text) {
  return QStringLiteral("<span style=\"color: %1; font-weight: bold;\">").arg(QLatin1String(color)) +
         text.toHtmlEscaped() + QStringLiteral("</span>");
}

// The text between the first marker and a second one, if any.
QString afterMarker(const QString& text, const QString& marker) {
  const qsizetype at = text.indexOf(marker) + marker.size();
  const qsizetype next = text.indexOf(marker, at);
  return text.mid(at, next < 0 ? -1 : next - at);
}

}  // namespace

SimulationProcessDialog::SimulationProcessDialog(QWidget* parent, QProcess* process, QString folder)
    : QDialog(parent), ui(new Ui::SimulationProcessDialog), simulator(process) {
  ui->setupUi(this);
  okButton()->setEnabled(false);
  // Engine text is always escaped before it is shown here.
  ui->statusLabel->setTextFormat(Qt::RichText);
  logfile.setFileName(folder + QStringLiteral("log.txt"));
  // Without a log the lines are still read and shown.
  (void)logfile.open(QIODevice::WriteOnly | QIODevice::Truncate);
  connect(simulator, &QProcess::readyReadStandardOutput, this, &SimulationProcessDialog::updateProcessStatus);
  connect(simulator, &QProcess::readyReadStandardError, this, &SimulationProcessDialog::updateProcessStatus);
  connect(simulator, &QProcess::finished, this, [this] {
    updateProcessStatus();
    flushPending();
  });
  connect(simulator, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) showError(simulator->errorString());
  });
}

SimulationProcessDialog::~SimulationProcessDialog() {
  delete ui;
  logfile.close();
}

QPushButton* SimulationProcessDialog::okButton() const { return ui->buttonBox->button(QDialogButtonBox::Ok); }
QPushButton* SimulationProcessDialog::cancelButton() const {
  return ui->buttonBox->button(QDialogButtonBox::Cancel);
}

void SimulationProcessDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) ui->retranslateUi(this);
}

void SimulationProcessDialog::updateProcessStatus() {
  const QByteArray bytes = simulator->readAll();
  if (bytes.isEmpty()) return;
  // Every byte reaches the log as it arrives; lines are read once whole.
  if (logfile.isOpen()) {
    logfile.write(bytes);
    logfile.flush();
  }
  pending += bytes;
  qsizetype start = 0;
  for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', start)) {
    parseLine(QString::fromUtf8(pending.mid(start, end + 1 - start)));
    start = end + 1;
  }
  pending.remove(0, start);
}

void SimulationProcessDialog::flushPending() {
  if (pending.isEmpty()) return;
  parseLine(QString::fromUtf8(pending));
  pending.clear();
}

void SimulationProcessDialog::showError(const QString& text) {
  ui->statusLabel->setText(span("red", text));
  okButton()->setEnabled(false);
  cancelButton()->setEnabled(true);
}

void SimulationProcessDialog::parseLine(const QString& text) {
  qDebug().noquote() << "STATUS: " + text;
  const QString time = QStringLiteral("SIMULATED TIME:");
  const QString ok = QStringLiteral("[OK]");
  if (text.contains(time)) {
    QString number = afterMarker(text, time);
    number = number.left(number.indexOf('%')).trimmed();
    bool isInt = false;
    if (number.toInt(&isInt, 10) == 100 && isInt) {
      okButton()->setEnabled(true);
      cancelButton()->setEnabled(false);
    }
  } else if (text.contains(ok)) {
    ui->statusLabel->setText(afterMarker(text, ok).trimmed().toHtmlEscaped());
  } else if (text.contains(QStringLiteral("ERROR"))) {
    showError(text);
  } else if (text.contains(QStringLiteral("Simulation ended correctly"))) {
    ui->statusLabel->setText(span("green", text));
    okButton()->setEnabled(true);
    cancelButton()->setEnabled(false);
  }
}

void SimulationProcessDialog::on_pushButton_clicked() {
  QFile file(QStringLiteral("STATUS.TXT"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("info"), file.errorString(), QMessageBox::Ok);
    box.exec();
  }
  QTextStream in(&file);
  ui->textBrowser->setPlainText(file.isOpen() ? in.readAll() : QString());
}
