// The modal dialog of an engine run: every output line of the engine goes to
// "log.txt" in the output folder and is read for progress, steps done, errors
// and the end; the engine's STATUS.TXT is shown on request.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QString>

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

 public slots:
  void updateProcessStatus();
  void on_pushButton_clicked();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // One whole line (with its line end, if any) read for its marker.
  void parseLine(const QString& text);
  void showError(const QString& text);
  // The last bytes of the output when the engine ends without a line feed.
  void flushPending();

  Ui::SimulationProcessDialog* ui;
  QProcess* simulator;
  QFile logfile;
  QByteArray pending;  // the start of a line whose line feed has not come yet
};
