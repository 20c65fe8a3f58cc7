#include "glwidget.hpp"

#include <GL/glu.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWheelEvent>
#include <QtGui/qopengl.h>
#include <algorithm>
#include <cmath>
#include <limits>

#include "camera.hpp"
#include "material.hpp"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Half the vertical field of view.
constexpr double kHalfFov = 22.5 * kPi / 180.0;
// Axes and grid of an empty (or unit-sized) scene; they grow with the volumes.
constexpr double kMinSceneLength = 10.0;
// Widest far/near ratio: beyond it a 24-bit depth buffer no longer tells
// neighbouring faces apart.
constexpr double kMaxDepthRatio = 1e4;
// A fitted box keeps this much room around it.
constexpr double kFitMargin = 1.15;
// The camera's first distance, whose steps suit a scene a few units across.
constexpr double kStartRadius = 10.0;
// One wheel notch in (or Z) brings the eye to this share of its distance to
// the focus, 1.2 units nearer at the start distance; a notch out divides by
// it, so any run of notches in and out that sums to zero leaves the eye where
// it was, at any scale.
constexpr double kNotchFactor = 1.0 - 1.2 / kStartRadius;
constexpr double kWheelNotch = 120.0;
// With Shift a zoom counts this many notches: out from the start distance,
// the eye lands about 36 units further away.
constexpr double kShiftNotches = 12.0;
// Radius of a drawn atom.
constexpr double kAtomRadius = 0.1;

void color(const QColor& c) {
  glColor4f(static_cast<float>(c.redF()), static_cast<float>(c.greenF()), static_cast<float>(c.blueF()),
            static_cast<float>(c.alphaF()));
}

// A volume whose material the catalogue lacks still shows, in a neutral grey.
const QColor kNoMaterialColor(128, 128, 128);

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void normalize3(double* a) {
  const double n = std::sqrt(dot3(a, a));
  if (n > 0) {
    for (int i = 0; i < 3; ++i) a[i] /= n;
  }
}

void cross3(const double* a, const double* b, double* c) {
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}

// Grid spacing: 1, 2 or 5 times a power of ten, about a tenth of the length.
double gridStep(double length) {
  const double raw = length / 10.0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {5.0, 2.0}) {
    if (raw >= m * power) return m * power;
  }
  return power;
}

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
  double focus[3] = {0.0, 0.0, 0.0};
  double upv[3] = {0.0, 1.0, 0.0};
  cam = new SphericalCamera(kStartRadius, -kPi / 4, kPi / 4, focus, upv, 1.0, 1.0);
  volums = volums_;
  updateDepthRange();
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

void GLWidget::setRMode(int mode_) {
  rMode = mode_;
  update();
}
int GLWidget::getRMode() const { return rMode; }
void GLWidget::setSelectMode(bool mode_) { selectMode = mode_; }
bool GLWidget::getSelectMode() const { return selectMode; }
void GLWidget::setEditAtomAction(bool e) { editAtomAct->setEnabled(e); }
void GLWidget::setDeleteAtomAction(bool e) { deleteAtomAct->setEnabled(e); }
void GLWidget::setAxis(bool a) {
  axis = a;
  update();
}
void GLWidget::setGrid(bool g) {
  grid = g;
  update();
}

void GLWidget::focusCameraToVolum(double x, double y, double z) {
  double focus[3] = {x, y, z};
  cam->SetFocusPosition(focus);
  fitPending = false;
  cameraPlaced = true;
  update();
}

void GLWidget::fitCameraToVolums() {
  fitPending = true;
  applyFit();
  update();
}

void GLWidget::fitCameraIfNeverPlaced() {
  if (!cameraPlaced) fitCameraToVolums();
}

void GLWidget::applyFit() {
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  bool any = false;
  if (volums != nullptr) {
    for (const Volum& v : *volums) {
      if (!v.isVisible()) continue;
      const double vlo[3] = {v.getMinX(), v.getMinY(), v.getMinZ()};
      const double vhi[3] = {v.getMaxX(), v.getMaxY(), v.getMaxZ()};
      for (int i = 0; i < 3; ++i) {
        lo[i] = any ? std::min(lo[i], vlo[i]) : vlo[i];
        hi[i] = any ? std::max(hi[i], vhi[i]) : vhi[i];
      }
      any = true;
    }
  }
  if (!any) {
    fitPending = false;
    return;
  }
  double centre[3], half[3];
  for (int i = 0; i < 3; ++i) {
    centre[i] = 0.5 * (lo[i] + hi[i]);
    half[i] = 0.5 * (hi[i] - lo[i]);
  }
  // The box's bounding sphere must fit the narrower of the two fields.
  const double radius = std::sqrt(dot3(half, half));
  const double halfField = std::min(kHalfFov, std::atan(std::tan(kHalfFov) * aspect));
  const double distance = std::max(1.0, kFitMargin * radius / std::sin(halfField));
  if (!std::isfinite(distance)) return;
  cam->SetFocusPosition(centre);
  cam->SetPosition(distance, cam->GetPhi(), cam->GetTheta());
  // A power of ten, so that keyed moves keep round coordinates round.
  moveScale = std::pow(10.0, std::max(0.0, std::round(std::log10(distance / kStartRadius))));
  cameraPlaced = true;
}

double GLWidget::sceneLength() const {
  double m = 0.0;
  if (volums != nullptr) {
    for (const Volum& v : *volums) {
      for (double c : {v.getMaxX(), v.getMaxY(), v.getMaxZ(), -v.getMinX(), -v.getMinY(), -v.getMinZ()}) {
        if (std::isfinite(c)) m = std::max(m, c);
      }
    }
  }
  return std::max(kMinSceneLength, 1.5 * m);
}

void GLWidget::updateDepthRange() {
  // The scene lies in the cube from the most negative corner to the axes' ends.
  const double length = sceneLength();
  double lo[3] = {0, 0, 0};
  if (volums != nullptr) {
    for (const Volum& v : *volums) {
      const double vlo[3] = {v.getMinX(), v.getMinY(), v.getMinZ()};
      for (int i = 0; i < 3; ++i) {
        if (std::isfinite(vlo[i])) lo[i] = std::min(lo[i], vlo[i]);
      }
    }
  }
  double centre[3], half[3], eye[3];
  for (int i = 0; i < 3; ++i) {
    centre[i] = 0.5 * (lo[i] + length);
    half[i] = 0.5 * (length - lo[i]);
  }
  const double radius = std::sqrt(dot3(half, half));
  cam->GetAbsWorldPosition(eye[0], eye[1], eye[2]);
  double rel[3] = {eye[0] - centre[0], eye[1] - centre[1], eye[2] - centre[2]};
  const double d = std::sqrt(dot3(rel, rel));
  double farPlane = 1.05 * (d + radius);
  double nearPlane = std::max(0.95 * (d - radius), farPlane / kMaxDepthRatio);
  // A small device far from the origin would be cut by a near plane that
  // must keep the whole axes in range: the visible boxes come first, the
  // axes' far parts give way.
  double boxNear = std::numeric_limits<double>::infinity(), boxFar = 0.0;
  if (volums != nullptr) {
    for (const Volum& v : *volums) {
      if (!v.isVisible()) continue;
      const double lo[3] = {v.getMinX(), v.getMinY(), v.getMinZ()};
      const double hi[3] = {v.getMaxX(), v.getMaxY(), v.getMaxZ()};
      double inside[3], outside[3];
      for (int i = 0; i < 3; ++i) {
        inside[i] = std::max({lo[i] - eye[i], 0.0, eye[i] - hi[i]});
        outside[i] = std::max(std::fabs(lo[i] - eye[i]), std::fabs(hi[i] - eye[i]));
      }
      boxNear = std::min(boxNear, std::sqrt(dot3(inside, inside)));
      boxFar = std::max(boxFar, std::sqrt(dot3(outside, outside)));
    }
  }
  if (std::isfinite(boxNear) && std::isfinite(boxFar) && boxNear < nearPlane) {
    nearPlane = std::max(0.95 * boxNear, 1.05 * boxFar / kMaxDepthRatio);
    farPlane = std::min(farPlane, std::max(1.05 * boxFar, nearPlane * kMaxDepthRatio));
  }
  zFar = static_cast<float>(farPlane);
  zNear = static_cast<float>(nearPlane);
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
  aspect = static_cast<double>(width) / height;
  if (fitPending) applyFit();
  updateDepthRange();
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, aspect, zNear, zFar);
  glMatrixMode(GL_MODELVIEW);
}

void GLWidget::paintGL() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  updateDepthRange();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, aspect, zNear, zFar);
  glMatrixMode(GL_MODELVIEW);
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
  const float length = static_cast<float>(sceneLength());
  glLineWidth(4.0f);
  glBegin(GL_LINES);
  glColor3f(1, 0, 0);
  glVertex3f(0, 0, 0);
  glVertex3f(length, 0, 0);
  glColor3f(0, 1, 0);
  glVertex3f(0, 0, 0);
  glVertex3f(0, length, 0);
  glColor3f(0, 0, 1);
  glVertex3f(0, 0, 0);
  glVertex3f(0, 0, length);
  glEnd();
  glLineWidth(1.0f);
}

void GLWidget::drawGrid() {
  color(Qt::black);
  glLineWidth(1.0f);
  const double length = sceneLength();
  if (gridList != 0 && gridListLength == length) {
    glCallList(gridList);
    return;
  }
  if (gridList == 0) gridList = glGenLists(1);
  gridListLength = length;
  // Without a list (none left) the grid is drawn directly.
  if (gridList != 0) glNewList(gridList, GL_COMPILE_AND_EXECUTE);
  const float end = static_cast<float>(length);
  const double step = gridStep(length);
  // Lines from 0 up to, not including, the axes' ends.
  const int lines = static_cast<int>(std::ceil(length / step - 1e-9));
  for (int i = 0; i < lines; ++i) {
    const float f = static_cast<float>(i * step);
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
  const double step = (shiftpressed ? 5.0 : 1.0) * moveScale;
  bool camera = true;
  switch (event->key()) {
    case Qt::Key_Left: emit volumMoved(-step, 0, 0); camera = false; break;
    case Qt::Key_Right: emit volumMoved(step, 0, 0); camera = false; break;
    case Qt::Key_Down: emit volumMoved(0, -step, 0); camera = false; break;
    case Qt::Key_Up: emit volumMoved(0, step, 0); camera = false; break;
    case Qt::Key_N: emit volumMoved(0, 0, -step); camera = false; break;
    case Qt::Key_M: emit volumMoved(0, 0, step); camera = false; break;
    case Qt::Key_D: cam->MoveRight(0.05); break;
    case Qt::Key_A: cam->MoveRight(-0.05); break;
    case Qt::Key_W: cam->MoveUp(0.05); break;
    case Qt::Key_S: cam->MoveUp(-0.05); break;
    case Qt::Key_Z: zoom(shiftpressed ? kShiftNotches : 1.0); break;
    case Qt::Key_X: zoom(shiftpressed ? -kShiftNotches : -1.0); break;
    case Qt::Key_Shift: shiftpressed = true; camera = false; break;
    default: camera = false; break;
  }
  if (camera) {
    fitPending = false;
    cameraPlaced = true;
    update();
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
  zoom(d / kWheelNotch * (shiftpressed ? kShiftNotches : 1.0));
  fitPending = false;
  cameraPlaced = true;
  update();
}

void GLWidget::zoom(double notches) {
  const double r = cam->GetRadius();
  cam->ZoomIn(r - r * std::pow(kNotchFactor, notches));
}

void GLWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  mousepressed = true;
  const QPoint p = event->position().toPoint();
  lastx = pressx = p.x();
  lasty = pressy = p.y();
  doubleclick = false;
  dragged = false;
  clickReported = false;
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
  fitPending = false;
  cameraPlaced = true;
  if ((p - QPoint(pressx, pressy)).manhattanLength() > QApplication::startDragDistance()) dragged = true;
  update();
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
  // A slow double click whose first press was already reported as a click
  // may have moved the camera (a selection refocuses it): it means the point
  // the user clicked, not what lies under the cursor now.
  if (event->button() == Qt::LeftButton && clickReported) {
    clickReported = false;
    emit mouseDoubleClick(clickPoint[0], clickPoint[1], clickPoint[2]);
    return;
  }
  const QPoint p = event->position().toPoint();
  double posX = 0, posY = 0, posZ = 0;
  transled2Dto3DCoords(p.x(), p.y(), &posX, &posY, &posZ);
  emit mouseDoubleClick(posX, posY, posZ);
}

void GLWidget::singleLeftClick() {
  if (currentMB != Qt::LeftButton || doubleclick || dragged) return;
  double posX = 0, posY = 0, posZ = 0;
  transled2Dto3DCoords(lastx, lasty, &posX, &posY, &posZ);
  clickPoint[0] = posX;
  clickPoint[1] = posY;
  clickPoint[2] = posZ;
  clickReported = true;
  emit mouseClicked(posX, posY, posZ);
}

void GLWidget::editAtomSlot() { emit editAtomSignal(); }
void GLWidget::deleteAtomSlot() { emit deleteAtomSignal(); }

void GLWidget::pickRay(int x, int y, double eye[3], double dir[3]) const {
  // The framebuffer has device pixels; widget positions are logical ones.
  const double ratio = devicePixelRatioF();
  const int fbWidth = std::max(1, static_cast<int>(width() * ratio + 0.5));
  const int fbHeight = std::max(1, static_cast<int>(height() * ratio + 0.5));
  // A position on the widget's last column or row (or a drag beyond it)
  // takes the nearest pixel of the framebuffer.
  const int px = std::clamp(static_cast<int>(x * ratio), 0, fbWidth - 1);
  const int py = std::clamp(static_cast<int>(y * ratio), 0, fbHeight - 1);
  const double nx = (px + 0.5) / fbWidth * 2.0 - 1.0;
  const double ny = 1.0 - (py + 0.5) / fbHeight * 2.0;
  double focus[3];
  cam->GetAbsWorldPosition(eye[0], eye[1], eye[2]);
  cam->GetFocusPosition(focus);
  // The frame of the camera's look-at with y up.
  double forward[3] = {focus[0] - eye[0], focus[1] - eye[1], focus[2] - eye[2]};
  normalize3(forward);
  const double upv[3] = {0.0, 1.0, 0.0};
  double right[3], up[3];
  cross3(forward, upv, right);
  normalize3(right);
  cross3(right, forward, up);
  const double t = std::tan(kHalfFov);
  for (int i = 0; i < 3; ++i) dir[i] = forward[i] + nx * t * aspect * right[i] + ny * t * up[i];
}

bool GLWidget::pickVolum(const double eye[3], const double dir[3], double p[3]) const {
  if (volums == nullptr) return false;
  double best = std::numeric_limits<double>::infinity();
  for (const Volum& v : *volums) {
    if (!v.isVisible()) continue;
    const double lo[3] = {v.getMinX(), v.getMinY(), v.getMinZ()};
    const double hi[3] = {v.getMaxX(), v.getMaxY(), v.getMaxZ()};
    // Slabs: the ray is inside the box from tIn to tOut.
    double tIn = -std::numeric_limits<double>::infinity(), tOut = std::numeric_limits<double>::infinity();
    int axisIn = -1, axisOut = -1;
    bool miss = false;
    for (int i = 0; i < 3 && !miss; ++i) {
      if (dir[i] == 0.0) {
        miss = eye[i] < lo[i] || eye[i] > hi[i];
        continue;
      }
      double t0 = (lo[i] - eye[i]) / dir[i], t1 = (hi[i] - eye[i]) / dir[i];
      if (t0 > t1) std::swap(t0, t1);
      if (t0 > tIn) {
        tIn = t0;
        axisIn = i;
      }
      if (t1 < tOut) {
        tOut = t1;
        axisOut = i;
      }
    }
    if (miss || !(tIn <= tOut) || tOut < 0.0) continue;
    // From inside a box the eye sees its far side.
    const bool inside = tIn < 0.0;
    const double t = inside ? tOut : tIn;
    const int axis = inside ? axisOut : axisIn;
    if (axis < 0 || !(t < best)) continue;
    best = t;
    // The point is put exactly on the face and inside its edges, so that the
    // main window's box tests, which allow no margin, hold it.
    for (int i = 0; i < 3; ++i) p[i] = std::clamp(eye[i] + t * dir[i], lo[i], hi[i]);
    const bool towardsMax = (dir[axis] > 0.0) == inside;
    p[axis] = towardsMax ? hi[axis] : lo[axis];
  }
  return std::isfinite(best);
}

bool GLWidget::pickAtom(const double eye[3], const double dir[3], double p[3]) const {
  if (volums == nullptr) return false;
  const double a = dot3(dir, dir);
  double best = std::numeric_limits<double>::infinity();
  for (const Volum& v : *volums) {
    if (!v.isVisible()) continue;
    for (const Atom& atom : v.getAtoms()) {
      const double c[3] = {v.getMinX() + atom.getX(), v.getMinY() + atom.getY(), v.getMinZ() + atom.getZ()};
      const double oc[3] = {eye[0] - c[0], eye[1] - c[1], eye[2] - c[2]};
      const double b = dot3(oc, dir);
      const double disc = b * b - a * (dot3(oc, oc) - kAtomRadius * kAtomRadius);
      if (disc < 0.0) continue;
      const double root = std::sqrt(disc);
      double t = (-b - root) / a;
      if (t < 0.0) t = (-b + root) / a;
      if (t < 0.0 || !(t < best)) continue;
      best = t;
      // A hair inside the sphere: the main window's atom test excludes its bound.
      for (int i = 0; i < 3; ++i) p[i] = c[i] + 0.999 * (eye[i] + t * dir[i] - c[i]);
    }
  }
  return std::isfinite(best);
}

void GLWidget::transled2Dto3DCoords(int x, int y, double* posX, double* posY, double* posZ) {
  *posX = *posY = *posZ = 0.0;
  // Before the first show there is no context and nothing to read.
  if (!isValid()) return;
  double eye[3], dir[3], p[3];
  pickRay(x, y, eye, dir);
  if ((rMode == 0 && pickVolum(eye, dir, p)) || (rMode == 1 && pickAtom(eye, dir, p))) {
    *posX = p[0];
    *posY = p[1];
    *posZ = p[2];
    return;
  }
  // Axes, grid lines or the background: the depth buffer tells how far along
  // the ray the pixel's surface lies (the far plane over the background).
  makeCurrent();
  const double ratio = devicePixelRatioF();
  const int fbWidth = std::max(1, static_cast<int>(width() * ratio + 0.5));
  const int fbHeight = std::max(1, static_cast<int>(height() * ratio + 0.5));
  glViewport(0, 0, fbWidth, fbHeight);
  picking = true;
  paintGL();
  picking = false;
  const int px = std::clamp(static_cast<int>(x * ratio), 0, fbWidth - 1);
  const int py = fbHeight - 1 - std::clamp(static_cast<int>(y * ratio), 0, fbHeight - 1);
  GLfloat winZ = 1.0f;
  glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &winZ);
  doneCurrent();
  // Depth along the view from the window depth of a perspective projection.
  const double n = zNear, f = zFar;
  const double along = n * f / (f - static_cast<double>(winZ) * (f - n));
  *posX = eye[0] + along * dir[0];
  *posY = eye[1] + along * dir[1];
  *posZ = eye[2] + along * dir[2];
}
