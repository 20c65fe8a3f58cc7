#include "glwidget.hpp"

#include <GL/glu.h>

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWheelEvent>
#include <QtGui/qopengl.h>
#include <algorithm>

#include "camera.hpp"
#include "material.hpp"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kAxisLength = 9999;

void color(const QColor& c) {
  glColor4f(static_cast<float>(c.redF()), static_cast<float>(c.greenF()), static_cast<float>(c.blueF()),
            static_cast<float>(c.alphaF()));
}

// A volume whose material the catalogue lacks still shows, in a neutral grey.
const QColor kNoMaterialColor(128, 128, 128);

}  // namespace

void GLWidget::setDefaultSurfaceFormat() {
  QSurfaceFormat format;
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setDepthBufferSize(24);
  format.setSamples(0);
  QSurfaceFormat::setDefaultFormat(format);
}

GLWidget::GLWidget(QList<Volum>* volums_, int mode_)
    : QOpenGLWidget(nullptr),
      lastpoint(0, 0, 0),
      mousepressed(false),
      shiftpressed(false),
      doubleclick(false) {
  for (int i = 0; i < 16; ++i) modelview[i] = projection[i] = (i % 5 == 0) ? 1.0 : 0.0;
  startTimer(11);
  zNear = 0.01f;
  zFar = 2000.0f;
  double focus[3] = {0.0, 0.0, 0.0};
  double upv[3] = {0.0, 1.0, 0.0};
  cam = new SphericalCamera(10.0, -kPi / 4, kPi / 4, focus, upv, 1.0, 1.0);
  volums = volums_;
  selectMode = false;
  axis = true;
  grid = false;
  rMode = mode_;
  setMouseTracking(true);
  editAtomAct = new QAction(QStringLiteral("Edit Atom"), this);
  deleteAtomAct = new QAction(QStringLiteral("Delete Atom"), this);
  editAtomAct->setEnabled(false);
  deleteAtomAct->setEnabled(false);
  connect(editAtomAct, &QAction::triggered, this, &GLWidget::editAtomSlot);
  connect(deleteAtomAct, &QAction::triggered, this, &GLWidget::deleteAtomSlot);
}

GLWidget::~GLWidget() {
  if (gridList != 0 && context() != nullptr) {
    makeCurrent();
    glDeleteLists(gridList, 1);
    doneCurrent();
  }
  delete cam;
}

void GLWidget::setRMode(int mode_) { rMode = mode_; }
int GLWidget::getRMode() const { return rMode; }
void GLWidget::setSelectMode(bool mode_) { selectMode = mode_; }
bool GLWidget::getSelectMode() const { return selectMode; }
void GLWidget::setEditAtomAction(bool e) { editAtomAct->setEnabled(e); }
void GLWidget::setDeleteAtomAction(bool e) { deleteAtomAct->setEnabled(e); }
void GLWidget::setAxis(bool a) { axis = a; }
void GLWidget::setGrid(bool g) { grid = g; }

void GLWidget::focusCameraToVolum(double x, double y, double z) {
  double focus[3] = {x, y, z};
  cam->SetFocusPosition(focus);
}

void GLWidget::timerEvent(QTimerEvent*) { update(); }

void GLWidget::initializeGL() {
  // A new context (the widget was re-parented) has no grid list yet.
  gridList = 0;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glClearColor(0.85f, 0.85f, 0.85f, 0.0f);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthRange(0.0, 1.0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glMatrixMode(GL_MODELVIEW);
}

void GLWidget::resizeGL(int width, int height) {
  // A zero height (a collapsed splitter) has no aspect ratio: treat it as one row.
  if (height <= 0) height = 1;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, static_cast<double>(width) / height, zNear, zFar);
  glMatrixMode(GL_MODELVIEW);
}

void GLWidget::paintGL() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPushMatrix();
  cam->Look();
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  if (axis) drawAxis();
  if (grid) drawGrid();
  if (volums != nullptr) {
    for (const Volum& v : *volums) {
      if (!v.isVisible()) continue;
      if (v.isSelected())
        color(Qt::red);
      else if (v.getMaterial() != nullptr)
        color(v.getMaterial()->getColor());
      else
        color(kNoMaterialColor);
      if (rMode == 0) {
        // The mesh lines lie on the faces; pushing the faces back a little
        // keeps them from hiding the lines. Picking reads the true depth.
        if (!picking) {
          glEnable(GL_POLYGON_OFFSET_FILL);
          glPolygonOffset(1.0f, 1.0f);
        }
        v.drawVolum();
        glDisable(GL_POLYGON_OFFSET_FILL);
        color(Qt::black);
        v.drawMalles();
      } else if (rMode == 1) {
        v.drawAtomicStructure();
      }
    }
  }
  glPopMatrix();
}

void GLWidget::drawAxis() {
  glLineWidth(4.0f);
  glBegin(GL_LINES);
  glColor3f(1, 0, 0);
  glVertex3f(0, 0, 0);
  glVertex3f(kAxisLength, 0, 0);
  glColor3f(0, 1, 0);
  glVertex3f(0, 0, 0);
  glVertex3f(0, kAxisLength, 0);
  glColor3f(0, 0, 1);
  glVertex3f(0, 0, 0);
  glVertex3f(0, 0, kAxisLength);
  glEnd();
  glLineWidth(1.0f);
}

void GLWidget::drawGrid() {
  color(Qt::black);
  glLineWidth(1.0f);
  if (gridList != 0) {
    glCallList(gridList);
    return;
  }
  gridList = glGenLists(1);
  // Without a list (none left) the grid is drawn directly, as it used to be.
  if (gridList != 0) glNewList(gridList, GL_COMPILE_AND_EXECUTE);
  const float end = kAxisLength;
  for (int i = 0; i < kAxisLength; ++i) {
    const float f = static_cast<float>(i);
    glBegin(GL_LINES);
    glVertex3f(f, 0, 0);
    glVertex3f(f, end, 0);
    glVertex3f(0, f, 0);
    glVertex3f(end, f, 0);
    glVertex3f(0, 0, f);
    glVertex3f(end, 0, f);
    glVertex3f(f, 0, 0);
    glVertex3f(f, 0, end);
    glVertex3f(0, f, 0);
    glVertex3f(0, f, end);
    glVertex3f(0, 0, f);
    glVertex3f(0, end, f);
    glEnd();
  }
  if (gridList != 0) glEndList();
}

void GLWidget::drawInvisibleBox() {
  const float e = 99999.0f;
  glColor4f(1, 1, 1, 0.1f);
  glBegin(GL_QUADS);
  glVertex3f(0, 0, 0);
  glVertex3f(0, 0, e);
  glVertex3f(0, e, e);
  glVertex3f(0, e, 0);
  glVertex3f(0, 0, 0);
  glVertex3f(0, e, 0);
  glVertex3f(e, e, 0);
  glVertex3f(e, 0, 0);
  glVertex3f(0, 0, 0);
  glVertex3f(e, 0, 0);
  glVertex3f(e, 0, e);
  glVertex3f(0, 0, e);
  glEnd();
}

// ---------------------------------------------------------------- input

void GLWidget::keyPressEvent(QKeyEvent* event) {
  const double step = shiftpressed ? 5.0 : 1.0;
  switch (event->key()) {
    case Qt::Key_Left: emit volumMoved(-step, 0, 0); break;
    case Qt::Key_Right: emit volumMoved(step, 0, 0); break;
    case Qt::Key_Down: emit volumMoved(0, -step, 0); break;
    case Qt::Key_Up: emit volumMoved(0, step, 0); break;
    case Qt::Key_N: emit volumMoved(0, 0, -step); break;
    case Qt::Key_M: emit volumMoved(0, 0, step); break;
    case Qt::Key_D: cam->MoveRight(0.05); break;
    case Qt::Key_A: cam->MoveRight(-0.05); break;
    case Qt::Key_W: cam->MoveUp(0.05); break;
    case Qt::Key_S: cam->MoveUp(-0.05); break;
    case Qt::Key_Z:
      cam->ZoomIn(shiftpressed ? 36.0 : 1.2);
      update();
      break;
    case Qt::Key_X:
      cam->ZoomIn(shiftpressed ? -36.0 : -1.2);
      update();
      break;
    case Qt::Key_Shift: shiftpressed = true; break;
    default: break;
  }
}

void GLWidget::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Shift) shiftpressed = false;
}

void GLWidget::focusOutEvent(QFocusEvent* event) {
  shiftpressed = false;
  QOpenGLWidget::focusOutEvent(event);
}

void GLWidget::wheelEvent(QWheelEvent* event) {
  // A horizontal-only wheel (or a pad turned sideways) still zooms.
  const QPoint delta = event->angleDelta();
  const int d = delta.y() != 0 ? delta.y() : delta.x();
  cam->ZoomIn(d * (shiftpressed ? 0.3 : 0.01));
  update();
}

void GLWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  mousepressed = true;
  const QPoint p = event->position().toPoint();
  lastx = p.x();
  lasty = p.y();
  doubleclick = false;
  currentMB = event->button();
  QTimer::singleShot(200, this, &GLWidget::singleLeftClick);
}

void GLWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    QMenu menu;
    menu.addAction(editAtomAct);
    menu.addAction(deleteAtomAct);
    menu.addSeparator();
    menu.exec(mapToGlobal(event->position().toPoint()));
  }
  mousepressed = false;
}

void GLWidget::mouseMoveEvent(QMouseEvent* event) {
  setFocus();
  // Only a drag reports the point, so only a drag pays for the repaint and
  // read-back that picking costs.
  if (!mousepressed) return;
  const QPoint p = event->position().toPoint();
  double posX = 0, posY = 0, posZ = 0;
  transled2Dto3DCoords(p.x(), p.y(), &posX, &posY, &posZ);
  lastpoint = Coord(posX, posY, posZ);
  cam->MoveRight((lastx - p.x()) * 0.02);
  cam->MoveUp((p.y() - lasty) * 0.02);
  lastx = p.x();
  lasty = p.y();
  QString x, y, z;
  x.setNum(posX, 'g', 6);
  y.setNum(posY, 'g', 6);
  z.setNum(posZ, 'g', 6);
  emit mouseMoved("X: " + x + "  Y: " + y + "  Z: " + z);
}

void GLWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  doubleclick = true;
  const QPoint p = event->position().toPoint();
  double posX = 0, posY = 0, posZ = 0;
  transled2Dto3DCoords(p.x(), p.y(), &posX, &posY, &posZ);
  emit mouseDoubleClick(posX, posY, posZ);
}

void GLWidget::singleLeftClick() {
  if (currentMB != Qt::LeftButton || doubleclick) return;
  double posX = 0, posY = 0, posZ = 0;
  transled2Dto3DCoords(lastx, lasty, &posX, &posY, &posZ);
  emit mouseClicked(posX, posY, posZ);
}

void GLWidget::editAtomSlot() { emit editAtomSignal(); }
void GLWidget::deleteAtomSlot() { emit deleteAtomSignal(); }

void GLWidget::transled2Dto3DCoords(int x, int y, double* posX, double* posY, double* posZ) {
  *posX = *posY = *posZ = 0.0;
  // Before the first show there is no context and nothing to read.
  if (!isValid()) return;
  makeCurrent();
  // The framebuffer has device pixels; widget positions are logical ones.
  const double ratio = devicePixelRatioF();
  const int fbWidth = static_cast<int>(width() * ratio + 0.5);
  const int fbHeight = static_cast<int>(height() * ratio + 0.5);
  glViewport(0, 0, fbWidth, fbHeight);
  picking = true;
  paintGL();
  picking = false;
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  int px = static_cast<int>(x * ratio);
  int py = viewport[3] - 1 - static_cast<int>(y * ratio);
  // A position on the widget's last column or row (or a drag beyond it)
  // reads the nearest pixel of the framebuffer.
  px = std::clamp(px, 0, viewport[2] - 1);
  py = std::clamp(py, 0, viewport[3] - 1);
  GLfloat winZ = 1.0f;
  glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &winZ);
  // The depth belongs to the pixel's centre, so the ray goes through it too.
  gluUnProject(px + 0.5, py + 0.5, winZ, modelview, projection, viewport, posX, posY, posZ);
  doneCurrent();
}
