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
    : QDialog(parent), ui(new Ui::SimulationProcessDialog), simulator(process), outputFolder(folder) {
  ui->setupUi(this);
  okButton()->setEnabled(false);
  // Engine text is always escaped before it is shown here.
  ui->statusLabel->setTextFormat(Qt::RichText);
  logfile.setFileName(folder + QStringLiteral("log.txt"));
  // Without a log the lines are still read and shown.
  (void)logfile.open(QIODevice::WriteOnly | QIODevice::Truncate);
  connect(simulator, &QProcess::readyReadStandardOutput, this, &SimulationProcessDialog::updateProcessStatus);
  connect(simulator, &QProcess::readyReadStandardError, this, &SimulationProcessDialog::updateProcessStatus);
  connect(simulator, &QProcess::finished, this, &SimulationProcessDialog::engineFinished);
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

void SimulationProcessDialog::engineFinished(int exitCode, QProcess::ExitStatus status) {
  updateProcessStatus();
  flushPending();
  if (status == QProcess::NormalExit && exitCode == 0) {
    if (reportedEnd) {
      okButton()->setEnabled(true);
      cancelButton()->setEnabled(false);
    }
    return;
  }
  // A fatal line need not hold "ERROR", and a crash prints nothing: the
  // exit itself is the failure. The error line shown, if any, stays above.
  const QString how = status == QProcess::CrashExit ? QStringLiteral("crashed")
                                                    : QStringLiteral("exit code %1").arg(exitCode);
  // A long path may wrap after any of its separators (a zero-width space).
  QString path = logfile.fileName();
  path.replace(u'/', QStringLiteral("/\u200B"));
  QString text;
  if (logfile.isOpen()) {
    text = QStringLiteral("The engine stopped: %1. Its output is in %2").arg(how, path).toHtmlEscaped();
    if (!errorShown.isEmpty()) text = errorShown.trimmed().toHtmlEscaped() + QStringLiteral("<br>") + text;
  } else {
    // No log holds the output: its last lines (the error line among them) are the reason.
    text = QStringLiteral("The engine stopped: %1. Its log %2 could not be written: %3")
               .arg(how, path, logfile.errorString())
               .toHtmlEscaped();
    QStringList shown = lastLines;
    if (!errorShown.isEmpty() && !shown.contains(errorShown.trimmed())) shown.prepend(errorShown.trimmed());
    if (!shown.isEmpty())
      text = shown.join(u'\n').toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) + QStringLiteral("<br>") + text;
  }
  ui->statusLabel->setText(QStringLiteral("<span style=\"color: red; font-weight: bold;\">") + text +
                           QStringLiteral("</span>"));
  okButton()->setEnabled(false);
  cancelButton()->setEnabled(true);
  reportedEnd = false;
}

void SimulationProcessDialog::showError(const QString& text) {
  errorShown = text;
  reportedEnd = false;
  ui->statusLabel->setText(span("red", text));
  okButton()->setEnabled(false);
  cancelButton()->setEnabled(true);
}

void SimulationProcessDialog::parseLine(const QString& text) {
  qDebug().noquote() << "STATUS: " + text;
  const QString time = QStringLiteral("SIMULATED TIME:");
  const QString ok = QStringLiteral("[OK]");
  if (!logfile.isOpen() && !text.trimmed().isEmpty()) {
    // Without a log these are all that is left of the engine's reason.
    lastLines.append(text.trimmed());
    while (lastLines.size() > kKeptLines) lastLines.removeFirst();
  }
  if (text.contains(time)) {
    QString number = afterMarker(text, time);
    number = number.left(number.indexOf('%')).trimmed();
    bool isInt = false;
    // The end of the time loop; Ok waits for the engine's exit.
    if (number.toInt(&isInt, 10) == 100 && isInt) reportedEnd = true;
  } else if (text.contains(ok)) {
    ui->statusLabel->setText(afterMarker(text, ok).trimmed().toHtmlEscaped());
  } else if (text.contains(QStringLiteral("ERROR"))) {
    showError(text);
  } else if (text.contains(QStringLiteral("Simulation ended correctly"))) {
    ui->statusLabel->setText(span("green", text));
    reportedEnd = true;
    errorShown.clear();
  }
}

void SimulationProcessDialog::on_pushButton_clicked() {
  QFile file(outputFolder + QStringLiteral("STATUS.TXT"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("info"), file.errorString(), QMessageBox::Ok);
    box.exec();
  }
  QTextStream in(&file);
  ui->textBrowser->setPlainText(file.isOpen() ? in.readAll() : QString());
}
