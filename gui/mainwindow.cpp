#include "mainwindow.hpp"

#include <fcntl.h>

#include <QProcessEnvironment>

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QProcess>
#include <QStatusBar>
#include <QStringEncoder>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "atomsdialog.hpp"
#include "common/blocks/design.hpp"
#include "common/folder_lock.hpp"
#include "designcheck.hpp"
#include "glwidget.hpp"
#include "helpdialog.hpp"
#include "materialsdialog.hpp"
#include "materialsmanager.hpp"
#include "messageboxprompter.hpp"
#include "propertiesdialog.hpp"
#include "scaledialog.hpp"
#include "simulationprocessdialog.hpp"
#include "ui_mainwindow.h"
#include "volumsdialog.hpp"

MainWindow::MainWindow(QWidget* parent, UiPrompter* prompter_)
    : QMainWindow(parent),
      ui(new Ui::MainWindow),
      ownPrompter(prompter_ == nullptr ? std::make_unique<MessageBoxPrompter>(this) : nullptr),
      prompter(prompter_ == nullptr ? ownPrompter.get() : prompter_),
      model(prompter),
      materialsManager(MaterialsManager::getInstance()) {
  ui->setupUi(this);
  qglWidget = new GLWidget(&model.volums, 0);
  simulator = new QProcess(this);
  simulator->setProcessChannelMode(QProcess::MergedChannels);
  ui->verticalLayout_2->addWidget(qglWidget);
  createMenus();
  model.loadMaterials();
  model.loadDefaultVolumProperties();
  model.loadPropertiesWithCategories();
  updateWindowTitle();

  connect(ui->actionSaveAs, &QAction::triggered, this, &MainWindow::saveAs);
  connect(ui->actionSave, &QAction::triggered, this, &MainWindow::save);
  connect(ui->actionOpen, &QAction::triggered, this, &MainWindow::openSim);
  connect(ui->actionGlobal_Scale_Unit, &QAction::triggered, this, &MainWindow::scaleDialog);
  connect(ui->actionGeneral_Properties, &QAction::triggered, this, &MainWindow::propertiesDialog);
  connect(ui->actionMaterials_Properties, &QAction::triggered, this, &MainWindow::materialsDialog);
  connect(ui->actionCheck_design, &QAction::triggered, this, &MainWindow::on_checkDesignButton_clicked);
  connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::aboutDialog);
  connect(ui->actionHelp_Index, &QAction::triggered, this, &MainWindow::helpDialog);
  connect(this, qOverload<QString>(&MainWindow::volumSelected), this, &MainWindow::changeVolumList);
  connect(ui->actionNewSim, &QAction::triggered, this, &MainWindow::newSim);
  // Bound once for the window's life: New and Open replace only the view.
  connect(solid, &QAction::triggered, this, &MainWindow::setSolidMode);
  connect(atomic, &QAction::triggered, this, &MainWindow::setAtomicMode);
  // The list of volumes without atoms belongs to the note about them only.
  connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
    if (message.isEmpty() || message != atomNote) statusBar()->setToolTip(QString());
  });
  initSlots();
}

MainWindow::~MainWindow() {
  delete ui;
  delete qglWidget;
  model.volums.clear();
}

void MainWindow::createMenus() {
  auto* group = new QActionGroup(this);
  group->setExclusive(true);
  solid = new QAction(tr("&Solid"), this);
  atomic = new QAction(tr("&Atomic"), this);
  for (QAction* a : {solid, atomic}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  solid->setChecked(true);
  QMenu* mode = ui->menuVisualization->addMenu(QStringLiteral("&Mode"));
  mode->addAction(solid);
  mode->addAction(atomic);
}

void MainWindow::initSlots() {
  connect(qglWidget, &GLWidget::mouseMoved, ui->statusbar, [this](const QString& text) {
    ui->statusbar->showMessage(text);
  });
  connect(qglWidget, &GLWidget::volumMoved, this, &MainWindow::volumMovedSlot);
  connect(qglWidget, &GLWidget::mouseClicked, this, &MainWindow::checkVolumClicked);
  connect(qglWidget, &GLWidget::mouseDoubleClick, this, &MainWindow::checkVolumDialog);
  connect(qglWidget, &GLWidget::editAtomSignal, this, &MainWindow::editAtomDialog);
  connect(qglWidget, &GLWidget::deleteAtomSignal, this, &MainWindow::deleteAtomSlot);
  connect(ui->actionShow_Axis, &QAction::toggled, qglWidget, &GLWidget::setAxis);
  connect(ui->actionShow_Grid, &QAction::toggled, qglWidget, &GLWidget::setGrid);
  connect(this, qOverload<double, double, double>(&MainWindow::volumSelected), qglWidget,
          &GLWidget::focusCameraToVolum);
  // An opened project is shown whole, whatever its scale.
  connect(this, &MainWindow::projectLoaded, qglWidget, [this](double, double, double) {
    qglWidget->fitCameraToVolums();
  });
}

void MainWindow::refreshView() {
  if (qglWidget == nullptr) return;
  // The first volume added to a new project is brought into sight.
  qglWidget->fitCameraIfNeverPlaced();
  qglWidget->update();
}

void MainWindow::replaceView() {
  delete qglWidget;
  qglWidget = nullptr;
  solid->setChecked(true);
  qglWidget = new GLWidget(&model.volums, 0);
  ui->verticalLayout_2->addWidget(qglWidget);
  initSlots();
}

void MainWindow::updateWindowTitle() {
  QString title = model.project_modified ? QStringLiteral("* ") : QString();
  title += model.curFile.isEmpty() ? QStringLiteral("New unsaved project") : model.curFile;
  setWindowTitle(title + QStringLiteral(" - ") + appname);
}

void MainWindow::setProjectModified() {
  refreshView();
  model.project_modified = true;
  updateWindowTitle();
}

void MainWindow::setSolidMode() { qglWidget->setRMode(0); }

void MainWindow::setAtomicMode() {
  bool missing = false;
  for (const Volum& v : model.volums) {
    if (v.isVisible() && !v.areAtomsCalculated()) {
      missing = true;
      break;
    }
  }
  if (missing) {
    if (askCalculateAtoms() != QMessageBox::Ok) {
      solid->setChecked(true);
      return;
    }
    setCursor(Qt::WaitCursor);
    QStringList tooFine;
    double fewest = 0.0, most = 0.0;
    for (Volum& v : model.volums) {
      if (!v.isVisible() || v.areAtomsCalculated()) continue;
      v.calculateAtomicPoints();
      const double positions = v.latticePositions();
      if (!v.areAtomsCalculated() && positions > Volum::kMaxLatticeSteps) {
        fewest = tooFine.isEmpty() ? positions : std::min(fewest, positions);
        most = tooFine.isEmpty() ? positions : std::max(most, positions);
        tooFine.append(QStringLiteral("%1 (%2)").arg(v.getName(), QString::number(positions, 'g', 3)));
      }
    }
    setCursor(Qt::ArrowCursor);
    // The guard keeps memory in bounds; the user must learn why the view is
    // empty. The line fits the status bar; the volumes are in its tooltip.
    if (!tooFine.isEmpty()) {
      const QString range = QString::number(fewest, 'g', 2) +
                            (tooFine.size() > 1 && QString::number(fewest, 'g', 2) != QString::number(most, 'g', 2)
                                 ? QStringLiteral(" to ") + QString::number(most, 'g', 2)
                                 : QString());
      atomNote = QStringLiteral("No atoms drawn for %1 %2: %3 positions, above %4")
                     .arg(QString::number(tooFine.size()),
                          tooFine.size() == 1 ? QStringLiteral("volum") : QStringLiteral("volums"), range,
                          QString::number(Volum::kMaxLatticeSteps, 'g', 3));
      statusBar()->showMessage(atomNote);
      statusBar()->setToolTip(QStringLiteral("Lattice positions needed: ") + tooFine.join(QStringLiteral(", ")));
    }
  }
  qglWidget->setRMode(1);
}

QMessageBox::StandardButton MainWindow::askCalculateAtoms() {
  return QMessageBox::warning(this, tr(appname.toUtf8().constData()),
                              QStringLiteral("To set the atomic mode some atoms of the current project must be "
                                             "calculated.\nDo you want to calculated them (it may take a while)?"),
                              QMessageBox::Ok | QMessageBox::Discard, QMessageBox::Ok);
}

QMessageBox::StandardButton MainWindow::askSaveChanges() {
  return QMessageBox::warning(this, appname,
                              QStringLiteral("The current project has been modified.\nDo you want to save your changes?"),
                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
}

QString MainWindow::askSaveFileName() {
  QFileDialog dialog(this, QStringLiteral("Save Project"), QDir::homePath());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The suffix is added before the overwrite question, so the question is
  // about the file that will really be written.
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

QString MainWindow::askOpenFileName() {
  return QFileDialog::getOpenFileName(this, QStringLiteral("Open a Project"), QDir::homePath(),
                                      QStringLiteral("Text files (*.txt)"));
}

void MainWindow::scaleDialog() {
  scdial = new ScaleDialog(this, &model.xScaleUnit, &model.xScaleMesure, &model.yScaleUnit, &model.yScaleMesure,
                           &model.zScaleUnit, &model.zScaleMesure);
  scdial->setWindowTitle(QStringLiteral("Global Scale Unit"));
  connect(scdial, qOverload<>(&ScaleDialog::changeEvent), this, &MainWindow::setProjectModified);
  scdial->exec();
  delete scdial;
  scdial = nullptr;
}

void MainWindow::propertiesDialog() {
  propdial = new PropertiesDialog(this, &model.categories, prompter);
  propdial->setWindowTitle(QStringLiteral("General Properies of the Simulation Project"));
  connect(propdial, qOverload<>(&PropertiesDialog::changeEvent), this, &MainWindow::setProjectModified);
  propdial->exec();
  delete propdial;
  propdial = nullptr;
}

void MainWindow::materialsDialog() {
  matdial = new MaterialsDialog(this, prompter);
  matdial->setWindowTitle(QStringLiteral("Material Properies of the Simulation Project"));
  connect(matdial, qOverload<>(&MaterialsDialog::changeEvent), this, &MainWindow::setProjectModified);
  matdial->exec();
  // A colour is written at once, even when the dialog is cancelled.
  refreshView();
  if (matdial->isVectorListModified()) recalculatePoints();
  delete matdial;
  matdial = nullptr;
}

void MainWindow::aboutDialog() {
  QMessageBox::about(this, tr("About KESTRAN Simulator"),
                     QStringLiteral("<h1>KESTRAN Simulator</h1><p>Design program of nanoscale electron devices: "
                                    "volumes, materials and properties of a simulation project.</p>"));
}

void MainWindow::helpDialog() {
  HelpDialog dialog(nullptr);
  dialog.exec();
}

void MainWindow::on_actionQuit_triggered() { window()->close(); }

void MainWindow::on_checkDesignButton_clicked() {
  const QString title = QStringLiteral("Application");
  if (model.volums.isEmpty()) {
    prompter->warning(title, QStringLiteral("No volums to check!"));
    return;
  }
  QString result;
  {
    // The records are large (1000 property slots per volume): they live
    // only for the call.
    DesignCheckInput in;
    result = buildDesignCheckInput(model, *materialsManager->getMaterials(), in);
    if (result.isEmpty()) result = withPageNames(callDesignCheck(in));
  }
  prompter->warning(title, result);
}

void MainWindow::on_actionSimulate_triggered() {
  const QString title = QStringLiteral("Application");
  // The process object serves one run at a time.
  if (simulator->state() != QProcess::NotRunning) {
    prompter->warning(title, QStringLiteral("A simulation is still running: wait for its end before starting another."));
    return;
  }
  // The engine would stop at its first check (3010) with nothing to say
  // about the project.
  if (model.volums.isEmpty()) {
    prompter->warning(title, QStringLiteral("No volums to simulate!"));
    return;
  }
  // Nothing is saved or opened in a folder for an engine that is not there.
  const QFileInfo engine(enginePath());
  if (!engine.isFile() || !engine.isExecutable()) {
    prompter->warning(title, QStringLiteral("The engine %1 is not installed: it belongs beside the design program.")
                                 .arg(QDir::toNativeSeparators(engine.filePath())));
    return;
  }
  // The engine reads the project from disk: an unsaved or never saved project is saved first.
  if (model.project_modified || model.curFile.isEmpty()) {
    if (!save()) return;
  }
  QString start;
  const QStringList parts = model.curFile.split('/', Qt::KeepEmptyParts);
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) start += parts[i] + QDir::separator();
  simulationOutputPath = askOutputFolder(start);
  if (simulationOutputPath.isEmpty()) return;
  simulationOutputPath += '/';
  // The engine stops on a longer argument.
  for (const QString& arg : {model.curFile, simulationOutputPath}) {
    if (QFile::encodeName(arg).size() > 600) {
      prompter->warning(title, QStringLiteral("The path %1 is longer than 600 characters: the engine cannot take it.").arg(arg));
      return;
    }
  }
  SimulationProcessDialog dialog(this, simulator, simulationOutputPath);
  // Another run's folder (an engine, or another window's run) is left as it is.
  if (!dialog.folderRefusal().isEmpty()) {
    prompter->warning(title, dialog.folderRefusal());
    return;
  }
  // The engine holds the dialog's lock on the folder rather than meeting it
  // as another run's: the descriptor stays open in the engine alone.
  const int lock = dialog.lockDescriptor();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QString::fromLatin1(kestran::kFolderLockVariable));
  if (lock >= 0) environment.insert(QString::fromLatin1(kestran::kFolderLockVariable), QString::number(lock));
  simulator->setProcessEnvironment(environment);
  simulator->setChildProcessModifier([lock] {
    if (lock >= 0) ::fcntl(lock, F_SETFD, 0);
  });
  // By absolute path, arguments as a list: nothing passes through a shell
  // or a search path. The engine writes STATUS.TXT in the output folder,
  // which the user can write and the dialog reads; it also runs there.
  simulator->setWorkingDirectory(simulationOutputPath);
  simulator->start(enginePath(), {model.curFile, simulationOutputPath}, QIODevice::ReadWrite | QIODevice::Text);
  if (runDialog(dialog) != QDialog::Accepted) {
    const bool running = simulator->state() != QProcess::NotRunning;
    simulator->kill();
    simulator->waitForFinished(5000);
    // The folder holds what the engine wrote up to the kill: the user must
    // not take it for a finished run.
    if (running)
      prompter->warning(title, QStringLiteral("The simulation was cancelled. The files in %1 are partial: they end "
                                              "where the run was stopped.")
                                   .arg(QDir::toNativeSeparators(simulationOutputPath)));
  }
}

void MainWindow::on_action3D_Graphs_triggered() {
  const QString viewer = viewerPath();
  const QFileInfo info(viewer);
  if (!info.isFile() || !info.isExecutable()) {
    prompter->warning(QStringLiteral("Application"), QStringLiteral("The result viewer %1 is not installed.").arg(viewer));
    return;
  }
  auto* process = new QProcess(this);
  process->setWorkingDirectory(QDir::currentPath());
  process->start(viewer, {}, QIODevice::ReadWrite);
}

QString MainWindow::enginePath() const { return QCoreApplication::applicationDirPath() + QStringLiteral("/KESTRANCOM"); }

QString MainWindow::viewerPath() const {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/plot/Graph_KESTRAN");
}

QString MainWindow::askOutputFolder(const QString& start) {
  return QFileDialog::getExistingDirectory(this, QStringLiteral("Choose the simulation output folder."), start,
                                           QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

int MainWindow::runDialog(QDialog& dialog) { return dialog.exec(); }

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) {
    ui->retranslateUi(this);
    // The form's own title is empty; the window's is built from the project.
    updateWindowTitle();
  }
}

// ---------------------------------------------------------------- files

bool MainWindow::save() {
  if (model.curFile.isEmpty()) return saveAs();
  return saveFile(model.curFile);
}

bool MainWindow::saveAs() {
  QString fileName = askSaveFileName();
  updateWindowTitle();
  if (fileName.isEmpty()) return false;
  if (!fileName.endsWith(QStringLiteral(".txt"))) fileName += QStringLiteral(".txt");
  return saveFile(fileName);
}

bool MainWindow::saveFile(const QString& fileName) {
  if (!model.saveFile(fileName)) return false;
  updateWindowTitle();
  statusBar()->showMessage(QStringLiteral("File saved"), 2000);
  return true;
}

bool MainWindow::maybeSave() {
  if (!model.project_modified) return true;
  switch (askSaveChanges()) {
    case QMessageBox::Save:
      return save();
    case QMessageBox::Discard:
      return true;
    default:
      return false;
  }
}

void MainWindow::clearSelection() {
  selectedVolum = false;
  selectedVolumIdx = -1;
  selectedAtom = false;
  selectedAtomVolum = -1;
  selectedAtomIdx = -1;
  volumSelectedAtom.clear();
}

void MainWindow::newSim() {
  if (!maybeSave()) return;
  model.volums.clear();
  clearSelection();
  model.xScaleMesure = model.yScaleMesure = model.zScaleMesure = 1.0;
  model.xScaleUnit = model.yScaleUnit = model.zScaleUnit = -10;
  ui->volumsList->clear();
  setCurrentVolum(-1);
  replaceView();
  model.curFile.clear();
  model.project_modified = false;
  model.loadMaterials();
  model.loadPropertiesWithCategories();
  updateWindowTitle();
}

namespace {

// Passes on the first warning only. A file that is no project fails at
// each section letter in turn; what follows the first failure only repeats
// that the file was read out of step.
class FirstWarningPrompter : public UiPrompter {
 public:
  explicit FirstWarningPrompter(UiPrompter* to) : to(to) {}
  void warning(const QString& title, const QString& text) override {
    if (!told) to->warning(title, text);
    told = true;
  }
  void warningWithoutParent(const QString& text) override {
    if (!told) to->warningWithoutParent(text);
    told = true;
  }
  void helpWithoutParent(const QString& text) override { to->helpWithoutParent(text); }
  void exitProcess(int code) override { to->exitProcess(code); }
  void setWaitCursor() override { to->setWaitCursor(); }
  void restoreCursor() override { to->restoreCursor(); }

 private:
  UiPrompter* to;
  bool told = false;
};

}  // namespace

bool MainWindow::loadFile(const QString& fileName) {
  // Read into a separate project so that a file that fails half way leaves
  // the open project, its materials included, as it was.
  FirstWarningPrompter once(prompter);
  ProjectModel read(&once);
  read.version = model.version;
  read.categories = model.categories;
  read.default_volum_props = model.default_volum_props;
  const QList<Material*> materialsBefore = *materialsManager->getMaterials();
  // The loader drops the manager's share of them; this keeps them for the way back.
  const auto keepBefore = materialsManager->holdMaterials();
  if (!read.loadFile(fileName)) {
    materialsManager->clearMaterials();
    for (Material* m : materialsBefore) materialsManager->addMaterial(m);
    return false;
  }
  model.version = read.version;
  model.categories = read.categories;
  model.xScaleMesure = read.xScaleMesure;
  model.yScaleMesure = read.yScaleMesure;
  model.zScaleMesure = read.zScaleMesure;
  model.xScaleUnit = read.xScaleUnit;
  model.yScaleUnit = read.yScaleUnit;
  model.zScaleUnit = read.zScaleUnit;
  model.volums = read.volums;
  model.setCurrentFile(read.curFile);
  return true;
}

void MainWindow::openSim() {
  if (!maybeSave()) return;
  const QString fileName = askOpenFileName();
  if (fileName.isEmpty()) return;
  if (!loadFile(fileName)) return;
  clearSelection();
  ui->volumsList->clear();
  setCurrentVolum(-1);
  replaceView();
  updateVolums(QString(), QString());
  qglWidget->setSelectMode(true);
  model.project_modified = false;
  emit projectLoaded(getMaxVolumsX(), getMaxVolumsY(), getMaxVolumsZ());
  updateWindowTitle();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (maybeSave())
    event->accept();
  else
    event->ignore();
}

// ---------------------------------------------------------------- volume list

QString MainWindow::rowName(const QListWidgetItem* item) {
  const QString text = item->text();
  const qsizetype bracket = text.indexOf(u'[');
  return (bracket < 0 ? text : text.left(bracket)).trimmed();
}

void MainWindow::setVolumButtons(bool on) {
  ui->editButton->setEnabled(on);
  ui->deleteButton->setEnabled(on);
  ui->duplicateButton->setEnabled(on);
}

void MainWindow::lowerSteps(const Volum& v) {
  // A zero cell count gives an infinite or undefined quotient, which fails
  // the comparison and leaves the step alone.
  const float qx = v.getxSize() / static_cast<float>(v.getxMalles());
  const float qy = v.getySize() / static_cast<float>(v.getyMalles());
  const float qz = v.getzSize() / static_cast<float>(v.getzMalles());
  if (qx < xprecision) xprecision = qx;
  if (qy < yprecision) yprecision = qy;
  if (qz < zprecision) zprecision = qz;
}

void MainWindow::dropAtomSelection() {
  refreshView();
  selectedAtom = false;
  selectedAtomVolum = -1;
  selectedAtomIdx = -1;
  volumSelectedAtom.clear();
  qglWidget->setEditAtomAction(false);
  qglWidget->setDeleteAtomAction(false);
}

void MainWindow::updateVolums(QString a, QString b) {
  refreshView();
  qglWidget->setSelectMode(true);
  QList<Volum>& volums = model.volums;
  if (a.isEmpty() && b.isEmpty()) {
    ui->volumsList->clear();
    for (int n = 0; n < volums.size(); ++n) {
      auto* item = new QListWidgetItem(ui->volumsList);
      item->setCheckState(Qt::Checked);
      item->setText(volums[n].getName() + QStringLiteral(" [") + QString::number(n + 1) + QStringLiteral("]"));
      lowerSteps(volums[n]);
    }
    return;
  }
  if (b.isEmpty()) {
    auto* item = new QListWidgetItem(ui->volumsList);
    item->setCheckState(Qt::Checked);
    item->setText(a);
    for (int n = 0; n < volums.size(); ++n) {
      if (volums[n].getName() != a) continue;
      item->setText(a + QStringLiteral(" [") + QString::number(n + 1) + QStringLiteral("]"));
      lowerSteps(volums[n]);
      break;
    }
    return;
  }
  for (int row = 0; row < ui->volumsList->count(); ++row) {
    QListWidgetItem* item = ui->volumsList->item(row);
    if (rowName(item) != b) continue;
    item->setText(a + QStringLiteral(" [") + QString::number(row + 1) + QStringLiteral("]"));
    for (int n = 0; n < volums.size(); ++n) {
      if (volums[n].getName() != a) continue;
      lowerSteps(volums[n]);
      if (selectedAtom && selectedAtomVolum == n) dropAtomSelection();
      volums[n].calculateAtomicPoints();
    }
    // The status bar names the volume by its new name.
    for (const QString& state : {QStringLiteral(" selected."), QStringLiteral(" unselected.")}) {
      if (statusBar()->currentMessage() == QStringLiteral("Volum ") + b + state)
        statusBar()->showMessage(QStringLiteral("Volum ") + a + state);
    }
    return;
  }
}

void MainWindow::on_volumsList_itemChanged(QListWidgetItem* item) {
  refreshView();
  const QString name = rowName(item);
  for (Volum& v : model.volums) {
    if (v.getName() == name) v.setVisible(item->checkState() != Qt::Unchecked);
  }
}

int MainWindow::volumOfRow(const QListWidgetItem* item) const {
  if (item == nullptr) return -1;
  const QString name = rowName(item);
  for (int n = 0; n < model.volums.size(); ++n) {
    if (model.volums[n].getName() == name) return n;
  }
  return -1;
}

void MainWindow::setCurrentVolum(int n) {
  refreshView();
  QList<Volum>& volums = model.volums;
  if (n >= volums.size()) n = -1;
  for (int i = 0; i < volums.size(); ++i) volums[i].setSelected(i == n);
  selectedVolum = n >= 0;
  selectedVolumIdx = n;
  // The row of the volume, found by its name as every row lookup is.
  QListWidgetItem* row = nullptr;
  for (int r = 0; n >= 0 && r < ui->volumsList->count() && row == nullptr; ++r) {
    if (rowName(ui->volumsList->item(r)) == volums[n].getName()) row = ui->volumsList->item(r);
  }
  showingCurrentRow = true;
  const QList<QListWidgetItem*> highlighted = ui->volumsList->selectedItems();
  if (highlighted.size() != 1 || highlighted.first() != row) {
    ui->volumsList->clearSelection();
    if (row != nullptr) row->setSelected(true);
  }
  // The keyboard goes on from the highlighted row.
  if (row != nullptr) ui->volumsList->setCurrentItem(row, QItemSelectionModel::NoUpdate);
  showingCurrentRow = false;
  setVolumButtons(selectedVolum);
}

void MainWindow::selectRowVolum(QListWidgetItem* item) {
  const int n = volumOfRow(item);
  setCurrentVolum(n);
  if (n < 0) return;
  const Volum& v = model.volums[n];
  emit volumSelected(v.getCenterX(), v.getCenterY(), v.getCenterZ());
  statusBar()->showMessage(QStringLiteral("Volum ") + v.getName() + QStringLiteral(" selected."));
}

void MainWindow::on_volumsList_itemClicked(QListWidgetItem* item) {
  // A click on a row, its check box included, selects that row's volume,
  // hidden or not: the highlighted row and the view's selection never part.
  selectRowVolum(item);
}

void MainWindow::on_volumsList_itemSelectionChanged() {
  if (showingCurrentRow) return;
  const QList<QListWidgetItem*> highlighted = ui->volumsList->selectedItems();
  QListWidgetItem* row = highlighted.isEmpty() ? nullptr : highlighted.first();
  if (volumOfRow(row) == (selectedVolum ? selectedVolumIdx : -1)) {
    setCurrentVolum(volumOfRow(row));
    return;
  }
  selectRowVolum(row);
}

void MainWindow::changeVolumList(QString name) {
  if (selectedVolum && model.volums[selectedVolumIdx].getName() == name) {
    setCurrentVolum(selectedVolumIdx);
    return;
  }
  for (int n = 0; n < model.volums.size(); ++n) {
    if (model.volums[n].getName() == name) {
      setCurrentVolum(n);
      return;
    }
  }
}

void MainWindow::on_addButton_clicked() {
  vdial = new VolumsDialog(this, &model.volums, model.default_volum_props, getMaxVolumsX(), getMaxVolumsY(),
                           getMaxVolumsZ(), prompter);
  connect(vdial, &VolumsDialog::volumAdded, this, &MainWindow::updateVolums);
  connect(vdial, qOverload<>(&VolumsDialog::changeEvent), this, &MainWindow::setProjectModified);
  vdial->setWindowTitle(QStringLiteral("Add a Volum"));
  showLengthUnits(*vdial);
  const qsizetype before = model.volums.size();
  vdial->exec();
  while (!vdial->isFinish()) {
    vdial->setFinish(true);
    vdial->exec();
  }
  delete vdial;
  vdial = nullptr;
  // The new volume may lie out of sight (Add presets it beyond the far
  // corner): the whole device is framed again, as after Delete.
  if (model.volums.size() > before) qglWidget->fitCameraToVolums();
}

void MainWindow::showLengthUnits(VolumsDialog& dialog) const {
  dialog.setLengthUnits(model.xScaleMesure, model.xScaleUnit, model.yScaleMesure, model.yScaleUnit,
                        model.zScaleMesure, model.zScaleUnit);
}

void MainWindow::runVolumEditor(const QString& name) {
  vdial = new VolumsDialog(this, &model.volums, name, prompter);
  connect(vdial, &VolumsDialog::volumEdited, this, &MainWindow::updateVolums);
  connect(vdial, qOverload<>(&VolumsDialog::changeEvent), this, &MainWindow::setProjectModified);
  vdial->setWindowTitle(QStringLiteral("Edit a Volum ") + name);
  showLengthUnits(*vdial);
  vdial->exec();
  while (!vdial->isFinish()) {
    vdial->setFinish(true);
    vdial->exec();
  }
  delete vdial;
  vdial = nullptr;
}

void MainWindow::on_editButton_clicked() {
  if (!selectedVolum) return;
  runVolumEditor(model.volums[selectedVolumIdx].getName());
}

void MainWindow::on_deleteButton_clicked() {
  if (qglWidget->getRMode() != 0 || !selectedVolum) return;
  const int gone = selectedVolumIdx;
  if (selectedAtom) {
    if (selectedAtomVolum == gone)
      dropAtomSelection();
    else if (selectedAtomVolum > gone)
      --selectedAtomVolum;
  }
  model.volums.removeAt(gone);
  selectedVolum = false;
  selectedVolumIdx = -1;
  updateVolums(QString(), QString());
  setCurrentVolum(-1);
  // The message named the volume just removed.
  statusBar()->clearMessage();
  // What is left stays in sight, wherever it lies.
  qglWidget->fitCameraToVolums();
  setProjectModified();
}

void MainWindow::on_duplicateButton_clicked() {
  if (!selectedVolum) return;
  const int source = selectedVolumIdx;
  const QString name = model.volums[source].getName();
  const qsizetype dash = name.indexOf(u'-');
  const QString base = dash < 0 ? name : name.left(dash);
  // A number the source's name already ends with is skipped, so that
  // "a-b-0" gives "a-1" like "a-0" does.
  // The copy's name fits the project file's 20 bytes like any other: the
  // base is shortened to leave room for the number.
  auto copyNameFor = [&base](int k) {
    const QString suffix = QStringLiteral("-") + QString::number(k);
    QString head = base;
    QStringEncoder toFile(QStringConverter::System);
    while (!head.isEmpty() && QByteArray(toFile.encode(head + suffix)).size() > kestran::kNameLen) {
      head.chop(1);
      if (!head.isEmpty() && head.back().isHighSurrogate()) head.chop(1);
    }
    return head + suffix;
  };
  int n = 0;
  while (existVolum(copyNameFor(n)) || name.endsWith(QStringLiteral("-") + QString::number(n))) ++n;
  const QString copyName = copyNameFor(n);
  const Coord origin(getMaxVolumsX(), getMaxVolumsY(), getMaxVolumsZ());
  Volum copy = model.volums[source];
  copy.setName(copyName);
  copy.setSelected(false);
  copy.addCoords(origin, copy.getxSize(), copy.getySize(), copy.getzSize());
  copy.calculateAtomicPoints();
  model.volums.append(copy);
  updateVolums(copyName, QString());
  setProjectModified();
}

void MainWindow::recalculatePoints() {
  refreshView();
  clearSelection();
  setCurrentVolum(-1);
  qglWidget->setEditAtomAction(false);
  qglWidget->setDeleteAtomAction(false);
  for (Volum& v : model.volums) v.calculateAtomicPoints();
}

void MainWindow::editAtomDialog() {
  if (!selectedAtom) return;
  QList<Atom>& atoms = model.volums[selectedAtomVolum].getAtoms();
  qDebug() << "Opening Atom Dialog with" << volumSelectedAtom << selectedAtomIdx;
  auto* dialog = new AtomsDialog(this, atoms.begin() + selectedAtomIdx);
  dialog->setWindowTitle(QStringLiteral("Edit Atom"));
  connect(dialog, qOverload<>(&AtomsDialog::changeEvent), this, &MainWindow::setProjectModified);
  dialog->exec();
  delete dialog;
}

void MainWindow::deleteAtomSlot() {
  if (!selectedAtom) return;
  QList<Atom>& atoms = model.volums[selectedAtomVolum].getAtoms();
  atoms.removeAt(selectedAtomIdx);
  dropAtomSelection();
  setProjectModified();
}

bool MainWindow::existVolum(const QString& name) const {
  for (const Volum& v : model.volums) {
    if (v.getName() == name) return true;
  }
  return false;
}

namespace {

// The largest far corner of the volumes along one axis; 0 with no volumes.
double maxOver(const QList<Volum>& volums, double (Volum::*corner)() const) {
  double m = 0.0;
  for (const Volum& v : volums) m = std::max(m, (v.*corner)());
  return m;
}

}  // namespace

double MainWindow::getMaxVolumsX() const { return maxOver(model.volums, &Volum::getMaxX); }
double MainWindow::getMaxVolumsY() const { return maxOver(model.volums, &Volum::getMaxY); }
double MainWindow::getMaxVolumsZ() const { return maxOver(model.volums, &Volum::getMaxZ); }

int MainWindow::getNumberOfProperties() const {
  int count = 0;
  for (const Category& c : model.categories) {
    for (const Property& p : c.getProperties()) {
      ++count;
      if (p.getType() != 4) continue;
      for (const Condition& cond : p.getConditions()) count += 1 + static_cast<int>(cond.getProperties().size());
    }
  }
  return count;
}

int MainWindow::getNumberOfAtoms() const {
  int count = 0;
  for (const Volum& v : model.volums) count += v.getNumberOfAtoms();
  return count;
}

// ---------------------------------------------------------------- view interaction

bool MainWindow::checkOverlap(double x0, double y0, double z0) const {
  const Volum& current = model.volums[selectedVolumIdx];
  const double x1 = x0 + current.getxSize(), y1 = y0 + current.getySize(), z1 = z0 + current.getzSize();
  for (int n = 0; n < model.volums.size(); ++n) {
    if (n == selectedVolumIdx) continue;
    const Volum& o = model.volums[n];
    const bool apartX = x0 + 1e-6 >= o.getMaxX() || o.getMinX() >= x1 - 1e-6;
    const bool apartY = y0 + 1e-6 >= o.getMaxY() || o.getMinY() >= y1 - 1e-6;
    const bool apartZ = z0 + 1e-6 >= o.getMaxZ() || o.getMinZ() >= z1 - 1e-6;
    if (!apartX && !apartY && !apartZ) return true;
  }
  return false;
}

bool MainWindow::checkInside(double x, double y, double z) const { return x >= -1e-6 && y >= -1e-6 && z >= -1e-6; }

namespace {

// A step kept in single precision as the decimal it stands for: 0.1f is
// 0.100000001490116 in double, and a thousand of them moved a volume out
// 1.5e-6 further than they brought it back, where the overlap check then
// refused the way home.
double decimal(float f) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, f).ptr;
  double d = f;
  std::from_chars(text, end, d);
  return d;
}

// Digits after the decimal point of the shortest decimal that gives `d` back.
int decimals(double d) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific).ptr;
  const std::string_view s(text, static_cast<size_t>(end - text));
  const size_t e = s.find('e');
  const size_t point = s.find('.');
  const int fraction = point == std::string_view::npos ? 0 : static_cast<int>(e - point - 1);
  int exponent = 0;
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
  return std::max(0, fraction - exponent);
}

// `from` moved by `count` steps: the decimal the two add up to, rounded to
// the digits of the start and the step (1.9 and 7 steps of 0.1 give 2.6,
// not 2.6000000000000001), as long as a double holds those digits; else the
// sum as it comes. No step at all is the start itself.
double stepped(double from, double count, double step) {
  if (count == 0) return from;
  const double sum = from + count * step;
  const int digits = std::max(decimals(from), decimals(step));
  const double magnitude = std::max({std::fabs(from), std::fabs(sum), std::fabs(count * step), 1.0});
  if (!std::isfinite(sum) || digits + std::ceil(std::log10(magnitude)) > 15) return sum;
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", digits, sum);
  double rounded = sum;
  std::from_chars(text, text + std::strlen(text), rounded);
  return rounded;
}

}  // namespace

void MainWindow::volumMovedSlot(double sx, double sy, double sz) {
  if (!qglWidget->getSelectMode() || !selectedVolum) return;
  Volum& v = model.volums[selectedVolumIdx];
  const double origin[3] = {v.getMinX(), v.getMinY(), v.getMinZ()};
  const double steps[3] = {decimal(xprecision), decimal(yprecision), decimal(zprecision)};
  KeyedMoves& k = keyedMoves;
  if (k.volum != v.getName() || !std::equal(steps, steps + 3, k.step) || !std::equal(origin, origin + 3, k.at)) {
    k.volum = v.getName();
    std::copy(origin, origin + 3, k.from);
    std::copy(origin, origin + 3, k.at);
    std::copy(steps, steps + 3, k.step);
    std::fill(k.count, k.count + 3, 0.0);
  }
  const double count[3] = {k.count[0] + sx, k.count[1] + sy, k.count[2] + sz};
  double to[3];
  for (int a = 0; a < 3; ++a) to[a] = stepped(k.from[a], count[a], steps[a]);
  if (checkOverlap(to[0], to[1], to[2]) || !checkInside(to[0], to[1], to[2])) return;
  v.addCoords(Coord(to[0], to[1], to[2]), v.getxSize(), v.getySize(), v.getzSize());
  std::copy(count, count + 3, k.count);
  std::copy(to, to + 3, k.at);
  setProjectModified();
}

namespace {

bool within(double p, double lo, double hi, double margin) { return lo - margin <= p && p <= hi + margin; }

bool holds(const Volum& v, double x, double y, double z, double margin) {
  return within(x, v.getMinX(), v.getMaxX(), margin) && within(y, v.getMinY(), v.getMaxY(), margin) &&
         within(z, v.getMinZ(), v.getMaxZ(), margin);
}

bool atomHit(const Volum& v, const Atom& a, double x, double y, double z) {
  return std::fabs(v.getMinX() + a.getX() - x) < 0.1 && std::fabs(v.getMinY() + a.getY() - y) < 0.1 &&
         std::fabs(v.getMinZ() + a.getZ() - z) < 0.1;
}

}  // namespace

void MainWindow::checkVolumClicked(double x, double y, double z) {
  refreshView();
  QList<Volum>& volums = model.volums;
  if (qglWidget->getRMode() == 0) {
    // Only what the user sees can be clicked. The view's pick lies exactly on
    // the face it hit, so a box holding the point without the margin wins
    // over a neighbour that holds it only within the margin.
    int hit = -1;
    for (double margin : {0.0, 0.01}) {
      for (int n = 0; n < volums.size() && hit < 0; ++n) {
        if (volums[n].isVisible() && holds(volums[n], x, y, z, margin)) hit = n;
      }
    }
    if (hit < 0) return;
    Volum& v = volums[hit];
    const QString name = v.getName();
    if (selectedVolum && volums[selectedVolumIdx].getName() == name) {
      statusBar()->showMessage(QStringLiteral("Volum ") + name + QStringLiteral(" unselected."));
      setCurrentVolum(-1);
      // Back to the whole device rather than the origin, which at a real
      // device's scale leaves most of it out of sight.
      qglWidget->fitCameraToVolums();
      return;
    }
    setCurrentVolum(hit);
    statusBar()->showMessage(QStringLiteral("Volum ") + name + QStringLiteral(" selected."));
    emit volumSelected(v.getCenterX(), v.getCenterY(), v.getCenterZ());
    emit volumSelected(name);
    return;
  }
  if (qglWidget->getRMode() != 1) return;
  qDebug() << "Mouse Clicked in Atomic Mode. Checking atom selection at" << x << y << z;
  int hv = -1, ha = -1;
  for (int n = 0; n < volums.size() && hv < 0; ++n) {
    const QList<Atom>& atoms = volums[n].getAtoms();
    for (int k = 0; k < atoms.size(); ++k) {
      if (atomHit(volums[n], atoms[k], x, y, z)) {
        hv = n;
        ha = k;
        break;
      }
    }
  }
  if (hv < 0) return;
  // Atoms are told apart by their place in the project, not by coordinates:
  // two volumes may hold atoms at the same relative position.
  if (selectedAtom) {
    Atom& old = volums[selectedAtomVolum].getAtoms()[selectedAtomIdx];
    qDebug() << "Unselecting the atom" << old.getNOffset();
    old.setSelected(false);
    if (selectedAtomVolum == hv && selectedAtomIdx == ha) {
      dropAtomSelection();
      return;
    }
  }
  Atom& atom = volums[hv].getAtoms()[ha];
  qDebug() << "Selecting the atom" << atom.getNOffset();
  atom.setSelected(true);
  selectedAtom = true;
  selectedAtomVolum = hv;
  selectedAtomIdx = ha;
  volumSelectedAtom = volums[hv].getName();
  qglWidget->setEditAtomAction(true);
  qglWidget->setDeleteAtomAction(true);
}

void MainWindow::checkVolumDialog(double x, double y, double z) {
  if (qglWidget->getRMode() == 0) {
    // Names first: an editor may rename a volume while the walk goes on.
    QStringList names;
    for (const Volum& v : model.volums) {
      if (holds(v, x, y, z, 0.0)) names.append(v.getName());
    }
    for (const QString& name : names) runVolumEditor(name);
    return;
  }
  if (qglWidget->getRMode() != 1) return;
  for (int n = 0; n < model.volums.size(); ++n) {
    for (int k = 0; k < model.volums[n].getAtoms().size(); ++k) {
      if (!atomHit(model.volums[n], model.volums[n].getAtoms()[k], x, y, z)) continue;
      auto* dialog = new AtomsDialog(this, model.volums[n].getAtoms().begin() + k);
      dialog->setWindowTitle(QStringLiteral("Edit Atom"));
      connect(dialog, qOverload<>(&AtomsDialog::changeEvent), this, &MainWindow::setProjectModified);
      dialog->exec();
      delete dialog;
    }
  }
}
