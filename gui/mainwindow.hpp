// The design program's main window: owns the project being edited, shows
// the 3D view beside the volume list, carries the menus, keeps the title in
// step with the project and answers what the view reports (moves, picks).
#pragma once

#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <memory>

#include "category.hpp"
#include "projectmodel.hpp"
#include "volum.hpp"

class GLWidget;
class MaterialsDialog;
class MaterialsManager;
class PropertiesDialog;
class QAction;
class QCloseEvent;
class QDialog;
class QListWidgetItem;
class QProcess;
class ScaleDialog;
class UiPrompter;
class VolumsDialog;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // prompter: the boxes of the project files and catalogues; null shows
  // the toolkit's message boxes over this window.
  explicit MainWindow(QWidget* parent = nullptr, UiPrompter* prompter = nullptr);
  ~MainWindow() override;

  bool existVolum(const QString& name) const;
  double getMaxVolumsX() const;
  double getMaxVolumsY() const;
  double getMaxVolumsZ() const;
  int getNumberOfProperties() const;
  int getNumberOfAtoms() const;

  // Proposed origin of the current volume: would its box overlap another
  // volume / stay in the non-negative region.
  bool checkOverlap(double x0, double y0, double z0) const;
  bool checkInside(double x, double y, double z) const;

  ProjectModel& project() { return model; }
  GLWidget* view() const { return qglWidget; }
  Ui::MainWindow* form() const { return ui; }
  // The current volume (-1: none) and the selected atom (-1: none).
  int selectedVolumIndex() const { return selectedVolum ? selectedVolumIdx : -1; }
  int selectedAtomVolumIndex() const { return selectedAtom ? selectedAtomVolum : -1; }
  int selectedAtomIndex() const { return selectedAtom ? selectedAtomIdx : -1; }
  float xprecision = 0.1f, yprecision = 0.1f, zprecision = 0.1f;

 signals:
  void projectLoaded(double x, double y, double z);
  void volumSelected(double x, double y, double z);
  void volumSelected(QString name);

 public slots:
  void updateVolums(QString a, QString b);
  void recalculatePoints();
  void on_checkDesignButton_clicked();
  void on_volumsList_itemChanged(QListWidgetItem* item);
  void on_deleteButton_clicked();
  void on_editButton_clicked();
  void on_addButton_clicked();
  void on_actionQuit_triggered();
  void on_actionSimulate_triggered();
  void on_volumsList_itemClicked(QListWidgetItem* item);
  // The highlight moved (a click, the keyboard, or code): its volume becomes the current one.
  void on_volumsList_itemSelectionChanged();
  void on_duplicateButton_clicked();
  void newSim();
  bool saveAs();
  bool save();
  void aboutDialog();
  void helpDialog();
  void scaleDialog();
  void propertiesDialog();
  void materialsDialog();
  void openSim();
  void volumMovedSlot(double sx, double sy, double sz);
  void checkVolumClicked(double x, double y, double z);
  void checkVolumDialog(double x, double y, double z);
  void editAtomDialog();
  void deleteAtomSlot();
  void changeVolumList(QString name);
  void updateWindowTitle();
  void setProjectModified();
  void setAtomicMode();
  void setSolidMode();
  void on_action3D_Graphs_triggered();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

  // The questions and the file choosers, overridable so that tests answer them.
  virtual QMessageBox::StandardButton askSaveChanges();
  virtual QMessageBox::StandardButton askCalculateAtoms();
  virtual QString askSaveFileName();
  virtual QString askOpenFileName();
  // The output folder of a run, proposed in `start`; empty when cancelled.
  virtual QString askOutputFolder(const QString& start);
  // Runs the progress dialog modally; its result.
  virtual int runDialog(QDialog& dialog);
  // The engine and the result viewer, beside the design program.
  virtual QString enginePath() const;
  virtual QString viewerPath() const;

 private:
  void createMenus();
  void initSlots();
  // A new view in solid mode in place of the old one.
  void replaceView();
  // The view draws only when asked: after every change of what it shows.
  void refreshView();
  // Drops the volume and atom selection.
  void clearSelection();
  void dropAtomSelection();
  // True when the project may be replaced or the window closed.
  bool maybeSave();
  bool saveFile(const QString& fileName);
  bool loadFile(const QString& fileName);
  void lowerSteps(const Volum& v);
  void runVolumEditor(const QString& name);
  // The project's length unit beside the volume dialog's origin and size.
  void showLengthUnits(VolumsDialog& dialog) const;
  static QString rowName(const QListWidgetItem* item);
  void setVolumButtons(bool on);
  // Makes volume n (-1: none) the current volume: the only one drawn
  // selected, the only row highlighted, the target of Edit, Duplicate, Move
  // and Delete; the three buttons are on exactly while there is one.
  void setCurrentVolum(int n);
  // The same from a row, reported in the status bar and focused by the
  // camera as a click on the row is.
  void selectRowVolum(QListWidgetItem* item);
  // The index of the first volume named by a row, or -1.
  int volumOfRow(const QListWidgetItem* item) const;

  Ui::MainWindow* ui;
  std::unique_ptr<UiPrompter> ownPrompter;
  UiPrompter* prompter;
  ProjectModel model;
  GLWidget* qglWidget = nullptr;
  QAction* solid = nullptr;
  QAction* atomic = nullptr;
  VolumsDialog* vdial = nullptr;
  ScaleDialog* scdial = nullptr;
  PropertiesDialog* propdial = nullptr;
  MaterialsDialog* matdial = nullptr;
  QString appname = QStringLiteral("KESTRAN Simulator");
  MaterialsManager* materialsManager;
  QProcess* simulator = nullptr;
  QString simulationOutputPath;
  // Positions in model.volums and in that volume's atoms; valid while the flags hold.
  int selectedVolumIdx = -1;
  int selectedAtomVolum = -1;
  int selectedAtomIdx = -1;
  QString volumSelectedAtom;
  // The last status note about volumes too fine for atoms; its list is the status bar's tooltip.
  QString atomNote;
  bool selectedAtom = false;
  bool selectedVolum = false;
  // Keyed moves count whole steps from where the moved volume stood when
  // they began, so that the way back restores that place exactly. They start
  // again from where the volume is when another volume moves, the steps
  // change, or anything else has moved it since.
  struct KeyedMoves {
    QString volum;
    double from[3] = {}, step[3] = {}, count[3] = {}, at[3] = {};
  } keyedMoves;
  // Set while the window itself moves the list's highlight.
  bool showingCurrentRow = false;
};
