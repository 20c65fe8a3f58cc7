// The 3D view of the design program: draws the project's volumes (solid boxes
// with their mesh lines, or their atoms) with axes and an optional grid through
// an orbit camera, repaints when something changed (input, model, size), and
// reports keys, clicks and picked 3D points to the main window, which decides
// what they mean.
// Fixed-function GL: it needs a compatibility-profile context with a depth buffer.
#pragma once

#include <QList>
#include <QOpenGLWidget>
#include <QString>

#include "coord.hpp"
#include "volum.hpp"

class QAction;
class QMenu;
class SphericalCamera;

class GLWidget : public QOpenGLWidget {
  Q_OBJECT

 public:
  // The view reads the list at every paint and never changes it. rMode: 0
  // solid boxes, 1 atoms, anything else draws no volumes.
  GLWidget(QList<Volum>* volums_, int mode_);
  ~GLWidget() override;

  // Fixed-function drawing needs the compatibility profile and picking needs
  // depth: call before the QApplication exists.
  static void setDefaultSurfaceFormat();

  void setRMode(int mode_);
  int getRMode() const;
  void setSelectMode(bool mode_);
  bool getSelectMode() const;
  void setEditAtomAction(bool e);
  void setDeleteAtomAction(bool e);
  // What one move key stands for, in move steps: 1 until a scene framed
  // further away than the camera's start distance, then in proportion.
  double getMoveScale() const { return moveScale; }

  // Clipping distances of the last paint, taken from the eye's distance to
  // the scene so that depth stays resolved at any scale and zoom.
  float zNear;
  float zFar;
  // As they stood right after the camera transform in the last paint.
  double modelview[16];
  double projection[16];

 public slots:
  void setAxis(bool a);
  void setGrid(bool g);
  // The camera orbits (x, y, z) from now on, keeping its radius and angles.
  void focusCameraToVolum(double x, double y, double z);
  // The camera orbits the centre of the visible volumes' bounding box, far
  // enough for the whole box to fit the view; its angles stay. No visible
  // volume: nothing changes. Until the user moves the camera, a resize of the
  // view fits again.
  void fitCameraToVolums();
  // The same, once: when visible volumes first appear in a view whose camera
  // neither was fitted nor moved by the user.
  void fitCameraIfNeverPlaced();

 signals:
  // While the left button is held: "X: x  Y: y  Z: z" of the point under the cursor.
  void mouseMoved(QString text);
  // Move keys: +-1 (+-5 with Shift) on one axis, times the move scale.
  void volumMoved(double dx, double dy, double dz);
  // 200 ms after a left press that no double click followed and that was not
  // dragged: the picked point.
  void mouseClicked(double x, double y, double z);
  void editAtomSignal();
  void deleteAtomSignal();
  void camChanged(int);
  void mouseDoubleClick(double x, double y, double z);

 protected:
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  // A Shift released while another window had the focus would otherwise stick.
  void focusOutEvent(QFocusEvent* event) override;
  void initializeGL() override;
  void resizeGL(int width, int height) override;
  void paintGL() override;

 private slots:
  void editAtomSlot();
  void deleteAtomSlot();
  void singleLeftClick();

 private:
  void drawAxis();
  void drawGrid();
  void drawInvisibleBox();
  // Widget pixel (origin top left) to the world point seen there: the
  // nearest volume face (solid mode) or atom (atomic mode) that the pixel's
  // ray meets, found exactly in double precision; elsewhere (axes, grid,
  // background) the depth buffer's point on that ray.
  void transled2Dto3DCoords(int x, int y, double* posX, double* posY, double* posZ);
  // The eye and the direction (unit component along the view) of the ray
  // through the centre of the framebuffer pixel under a widget position.
  void pickRay(int x, int y, double eye[3], double dir[3]) const;
  bool pickVolum(const double eye[3], const double dir[3], double p[3]) const;
  bool pickAtom(const double eye[3], const double dir[3], double p[3]) const;
  // Length of the axes and the grid: past every volume, at least 10 units.
  double sceneLength() const;
  // zNear and zFar for the current eye and scene.
  void updateDepthRange();
  void applyFit();
  // Brings the eye nearer (negative: further) by a fixed fraction of its
  // distance per notch, never nearer than the camera allows.
  void zoom(double notches);

  QList<Volum>* volums;
  Coord lastpoint;
  bool selectMode;
  int rMode;
  SphericalCamera* cam;
  bool axis;
  bool grid;
  QAction* editAtomAct;
  QAction* deleteAtomAct;
  bool mousepressed;
  bool shiftpressed;
  bool doubleclick;
  int lastx = 0, lasty = 0;
  Qt::MouseButton currentMB = Qt::NoButton;
  // The grid is compiled once per context and length, replayed each frame.
  unsigned int gridList = 0;
  double gridListLength = 0.0;
  // Width over height of the view.
  double aspect = 4.0 / 3.0;
  // A fit asked for and not yet undone by a camera move of the user.
  bool fitPending = false;
  // The camera was fitted or moved by the user at least once.
  bool cameraPlaced = false;
  double moveScale = 1.0;
  // The left press was dragged further than the platform's drag distance:
  // it orbits and is no click.
  bool dragged = false;
  int pressx = 0, pressy = 0;
  // The point of the click reported since the last left press, if any.
  bool clickReported = false;
  double clickPoint[3] = {0.0, 0.0, 0.0};
  // Set while picking repaints: the faces are drawn at their true depth.
  bool picking = false;
};
