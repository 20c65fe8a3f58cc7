// The modal dialog of an engine run: every output line of the engine goes to
// "log.txt" in the output folder and is read for progress, steps done, errors
// and the end. The run's present state, the last progress line of the
// engine's STATUS.TXT (written in the output folder, where the engine runs),
// is shown on request and about once a second while the engine runs, from
// the moment the run has written that file; only the end of the file is
// read, however long it grows. How the engine ended decides: Ok is
// enabled only after an exit with code 0 from a run that reported its end; a
// crash or another exit code is shown in red, with the engine's last lines
// when no log could be written. The check's messages name the settings as
// the pages show them.
//
// The dialog first takes the output folder's lock, the one the engine takes,
// and holds it until the engine has ended: a folder another run holds (an
// engine, or another window's dialog) is left untouched, no log is opened
// and the dialog is not to be run (folderRefusal()). The engine started for
// the dialog is handed the lock (lockDescriptor()). Once the engine has ended
// the log is closed and the folder free for the next run; the dialog then
// shows the status the run ended with and reads nothing more there.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

class QPushButton;

namespace Ui {
class SimulationProcessDialog;
}

class SimulationProcessDialog : public QDialog {
  Q_OBJECT

 public:
  SimulationProcessDialog(QWidget* parent, QProcess* process, QString folder);
  ~SimulationProcessDialog() override;

  Ui::SimulationProcessDialog* form() const { return ui; }
  QPushButton* okButton() const;
  QPushButton* cancelButton() const;
  // How often the status is read while the engine runs (ms).
  static constexpr int kStatusInterval = 1000;
  const QTimer& statusTimer() const { return statusRefresh; }
  // Why the output folder cannot be used, or an empty text.
  const QString& folderRefusal() const { return refusal; }
  // The open lock file that holds the folder's lock, or -1 where no lock
  // could be taken (a file system without locks).
  int lockDescriptor() const { return lockFd; }

 public slots:
  void updateProcessStatus();
  void on_pushButton_clicked();

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // One whole line (with its line end, if any) read for its marker.
  void parseLine(const QString& text);
  void showError(const QString& text);
  // Sets the status label's text and makes room for all of it.
  void setStatus(const QString& html);
  // The status label asks for the height of its wrapped text at its present
  // width: a window's layout does not grow it for a label's wrapped lines by
  // itself, and a failed run's reason was cut through the middle. The dialog
  // grows when it must; the text browser above gives up its room first.
  void fitStatus();
  // The last bytes of the output when the engine ends without a line feed.
  void flushPending();
  // The engine has ended: its exit code or crash is the last word.
  void engineFinished(int exitCode, QProcess::ExitStatus status);
  // Shows the present state from the end of STATUS.TXT, or after the run's
  // end the state it ended in. A file that could not be read is reported in
  // a box only when the user asked.
  void showStatus(bool asked);
  // Reads the run's state from STATUS.TXT into statusText, or why it cannot
  // into statusError.
  void readStatus();
  // Closes the log and lets the folder's lock go: the run has ended (or the
  // dialog goes), and the folder is free for the next run.
  void releaseFolder();

  Ui::SimulationProcessDialog* ui;
  QProcess* simulator;
  QString outputFolder;
  QFile logfile;
  QByteArray pending;  // the start of a line whose line feed has not come yet
  // The run reported its end (100 % or "Simulation ended correctly") and no
  // error line came after it.
  bool reportedEnd = false;
  QString errorShown;  // the last error line shown in red, empty once the end is reported in green
  // The engine's last lines, kept only when no log could be opened.
  static constexpr int kKeptLines = 6;
  QStringList lastLines;
  QTimer statusRefresh;
  int lockFd = -1;
  QString refusal;
  // The run has written its own STATUS.TXT: before that the file, if any, is
  // an earlier run's.
  // The engine has exited: a status file not written by now never will be.
  bool engineEnded = false;
  bool statusWritten = false;
  // The run's state as last read, or why it could not be read.
  QString statusText, statusError;
  // The run has ended: the dialog no longer writes or reads in the folder.
  bool folderReleased = false;
};

// What the status file's end tells of the run: its last progress line and
// its last time-step line, or, without a progress line, the file's last
// lines as they are.
QString presentStatus(const QByteArray& tail, bool progressFound);
// The whole lines at the end of a status file, read backwards `chunk` bytes
// at a time until they hold the last progress line and the last time-step
// line (looked for a few KiB before the progress line), or `limit` bytes
// have been read; without a progress line, about the
// last `chunk` bytes. A last line without its line end is still being
// written and is left out. Sets `progressFound`.
QByteArray statusTail(QFile& file, bool& progressFound, qint64 chunk = 16 * 1024, qint64 limit = 1024 * 1024);
