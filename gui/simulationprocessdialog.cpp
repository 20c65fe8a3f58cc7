#include "simulationprocessdialog.hpp"

#include <unistd.h>

#include <QDebug>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "common/folder_lock.hpp"
#include "designcheck.hpp"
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

const QByteArray kProgressMarker = QByteArrayLiteral("SIMULATED TIME:");
const QByteArray kStepMarker = QByteArrayLiteral("# OF ITERATION=");
// A time-step line is looked for this far before the last progress line.
constexpr qint64 kStepLookback = 4096;

}  // namespace

QByteArray statusTail(QFile& file, bool& progressFound, qint64 chunk, qint64 limit) {
  progressFound = false;
  const qint64 size = file.size();
  QByteArray tail;
  qint64 start = size;
  bool whole = false;  // the tail ends with a line end
  qint64 stepDepth = limit;  // how far back a time-step line is looked for
  // Whether the last line holding `marker` lies wholly within the tail.
  auto holds = [&](const QByteArray& marker) {
    const qsizetype at = tail.lastIndexOf(marker);
    return at >= 0 && (start == 0 || tail.lastIndexOf('\n', at) >= 0);
  };
  while (start > 0 && size - start < limit) {
    const qint64 from = std::max<qint64>(0, start - chunk);
    if (!file.seek(from)) break;
    tail.prepend(file.read(start - from));
    start = from;
    // The engine may be writing a line right now: only whole lines count.
    if (!whole) {
      const qsizetype lastEnd = tail.lastIndexOf('\n');
      if (lastEnd < 0) continue;
      tail.truncate(lastEnd + 1);
      whole = true;
    }
    if (!progressFound) {
      progressFound = holds(kProgressMarker);
      if (progressFound) stepDepth = std::min(limit, size - start + std::max<qint64>(chunk, kStepLookback));
    }
    // A run without monitor blocks has no time-step line to wait for.
    if (progressFound && (holds(kStepMarker) || size - start >= stepDepth)) break;
  }
  if (!whole) return tail;  // a file of one unfinished line
  qsizetype lineStart = 0;
  if (progressFound) {
    // From the first whole line on: both lines searched for lie after it.
    if (start > 0) lineStart = tail.indexOf('\n') + 1;
  } else if (tail.size() > chunk) {
    // No progress yet (or too far back): the lines of the last chunk.
    lineStart = tail.lastIndexOf('\n', tail.size() - chunk - 1) + 1;
  } else if (start > 0) {
    lineStart = tail.indexOf('\n') + 1;
  }
  return tail.mid(lineStart);
}

QString presentStatus(const QByteArray& tail, bool progressFound) {
  if (!progressFound) return QString::fromUtf8(tail);
  const QList<QByteArray> lines = tail.split('\n');
  QString shown, step;
  // The progress lines after the time-step line, and the first of them: the
  // one the step's percentage had not reached yet.
  int progressAfterStep = 0;
  QString reachedAfterStep;
  for (qsizetype i = lines.size() - 1; i >= 0 && (shown.isEmpty() || step.isEmpty()); --i) {
    const QByteArray& line = lines[i];
    if (line.contains(kProgressMarker)) {
      // "*  SIMULATED TIME:   42 %   *": the number between the marker and "%".
      QByteArray number = line.mid(line.indexOf(kProgressMarker) + kProgressMarker.size());
      const qsizetype percent = number.indexOf('%');
      if (percent >= 0) number.truncate(percent);
      reachedAfterStep = QString::fromUtf8(number.trimmed());
      ++progressAfterStep;
      if (shown.isEmpty()) shown = QStringLiteral("SIMULATED TIME: ") + reachedAfterStep + QStringLiteral(" %\n");
    } else if (step.isEmpty() && line.contains(kStepMarker)) {
      step = QString::fromUtf8(line).simplified();
      // Monitor blocks come every so many steps, the progress every percent:
      // a step line from before the percentage before the present one is
      // not of the present moment, and says when it was written.
      if (progressAfterStep >= 2)
        step += QStringLiteral(" (the last monitor line, written before %1 %)").arg(reachedAfterStep);
      step += u'\n';
    }
  }
  return shown + step;
}

SimulationProcessDialog::SimulationProcessDialog(QWidget* parent, QProcess* process, QString folder)
    : QDialog(parent), ui(new Ui::SimulationProcessDialog), simulator(process), outputFolder(folder) {
  ui->setupUi(this);
  okButton()->setEnabled(false);
  // Engine text is always escaped before it is shown here.
  ui->statusLabel->setTextFormat(Qt::RichText);
  logfile.setFileName(folder + QStringLiteral("log.txt"));
  const std::string encoded = QFile::encodeName(folder).toStdString();
  switch (kestran::try_lock_folder(encoded, lockFd)) {
    case kestran::FolderLockState::busy:
      refusal = QStringLiteral("The output folder %1 is in use by another run: wait for it to end or choose another "
                               "folder.")
                    .arg(QDir::toNativeSeparators(folder));
      break;
    case kestran::FolderLockState::link:
      refusal = QStringLiteral("The lock file %1 is a symbolic link: remove it or choose another folder.")
                    .arg(QFile::decodeName(QByteArray::fromStdString(kestran::folder_lock_path(encoded))));
      break;
    case kestran::FolderLockState::held:
    case kestran::FolderLockState::unavailable:
      break;
  }
  if (!refusal.isEmpty()) {
    // Another run's folder: nothing here may write into it.
    showError(refusal);
    return;
  }
  // Without a log the lines are still read and shown.
  (void)logfile.open(QIODevice::WriteOnly | QIODevice::Truncate);
  connect(simulator, &QProcess::readyReadStandardOutput, this, &SimulationProcessDialog::updateProcessStatus);
  connect(simulator, &QProcess::readyReadStandardError, this, &SimulationProcessDialog::updateProcessStatus);
  connect(simulator, &QProcess::finished, this, &SimulationProcessDialog::engineFinished);
  connect(simulator, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    showError(QStringLiteral("The engine %1 could not be started: %2")
                  .arg(QDir::toNativeSeparators(simulator->program()), simulator->errorString()));
    // No engine will write here.
    releaseFolder();
  });
  // The dialog exists before the engine starts; it may also be shown for one
  // that already runs.
  statusRefresh.setInterval(kStatusInterval);
  connect(&statusRefresh, &QTimer::timeout, this, [this] { showStatus(false); });
  connect(simulator, &QProcess::started, &statusRefresh, qOverload<>(&QTimer::start));
  if (simulator->state() == QProcess::Running) statusRefresh.start();
}

SimulationProcessDialog::~SimulationProcessDialog() {
  delete ui;
  releaseFolder();
}

void SimulationProcessDialog::releaseFolder() {
  logfile.close();
  // An engine still running keeps its own hold on the folder.
  if (lockFd >= 0) ::close(lockFd);
  lockFd = -1;
  folderReleased = true;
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
  statusRefresh.stop();
  engineEnded = true;
  // The state the run ended in, without a box if it left no status file.
  showStatus(false);
  if (status == QProcess::NormalExit && exitCode == 0) {
    if (reportedEnd) {
      okButton()->setEnabled(true);
      cancelButton()->setEnabled(false);
    }
    releaseFolder();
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
  setStatus(QStringLiteral("<span style=\"color: red; font-weight: bold;\">") + text +
                           QStringLiteral("</span>"));
  okButton()->setEnabled(false);
  cancelButton()->setEnabled(true);
  reportedEnd = false;
  releaseFolder();
}

void SimulationProcessDialog::setStatus(const QString& html) {
  ui->statusLabel->setText(html);
  fitStatus();
}

void SimulationProcessDialog::fitStatus() {
  QLabel* label = ui->statusLabel;
  // The label spans the layout: its width is known before the dialog is shown.
  const QMargins margins = layout()->contentsMargins();
  const int width = this->width() - margins.left() - margins.right();
  const int needed = label->heightForWidth(width);
  if (needed > 0 && needed != label->minimumHeight()) label->setMinimumHeight(needed);
}

void SimulationProcessDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Narrower, the text takes more lines.
  fitStatus();
}

void SimulationProcessDialog::showError(const QString& text) {
  errorShown = text;
  reportedEnd = false;
  setStatus(span("red", text));
  okButton()->setEnabled(false);
  cancelButton()->setEnabled(true);
}

void SimulationProcessDialog::parseLine(const QString& text) {
  qDebug().noquote() << "STATUS: " + text;
  const QString time = QStringLiteral("SIMULATED TIME:");
  const QString ok = QStringLiteral("[OK]");
  // The engine writes this line to its new STATUS.TXT before it prints it
  // (the whole line: a path echoed earlier may hold any words).
  if (text.trimmed() == QStringLiteral("INITIALIZING DATA. IT CAN TAKE SEVERAL MINUTES")) statusWritten = true;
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
    setStatus(afterMarker(text, ok).trimmed().toHtmlEscaped());
  } else if (text.contains(QStringLiteral("ERROR"))) {
    showError(withPageNames(text));
  } else if (text.contains(QStringLiteral("Simulation ended correctly"))) {
    setStatus(span("green", text));
    reportedEnd = true;
    errorShown.clear();
  }
}

void SimulationProcessDialog::on_pushButton_clicked() { showStatus(true); }

void SimulationProcessDialog::showStatus(bool asked) {
  // Once the run has ended the folder may be the next run's: what this run
  // left stays shown.
  if (!folderReleased) readStatus();
  if (statusError.isEmpty()) {
    // Rewriting the same text would move the user's scroll position every second.
    if (ui->textBrowser->toPlainText() != statusText) ui->textBrowser->setPlainText(statusText);
    return;
  }
  // Early in a run the engine may not have made the file yet.
  if (!asked) return;
  QMessageBox box(QMessageBox::Information, QStringLiteral("info"), statusError, QMessageBox::Ok);
  box.exec();
  ui->textBrowser->setPlainText(QString());
}

void SimulationProcessDialog::readStatus() {
  QFile file(outputFolder + QStringLiteral("STATUS.TXT"));
  statusText.clear();
  if (!statusWritten) {
    // An earlier run's file, or one this run has not made (yet).
    statusError = (engineEnded ? QStringLiteral("This run ended without writing %1.")
                               : QStringLiteral("This run has not written %1 yet."))
                      .arg(QDir::toNativeSeparators(file.fileName()));
    return;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    statusError = file.errorString();
    return;
  }
  statusError.clear();
  bool progressFound = false;
  const QByteArray tail = statusTail(file, progressFound);
  statusText = presentStatus(tail, progressFound);
}
