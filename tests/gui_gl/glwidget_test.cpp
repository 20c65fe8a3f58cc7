// The 3D view on a real window under Xvfb: what a frame shows (probed at
// pixels computed here from the camera, independently of GL), picking
// against the analytic ray-plane point, the click timer, keys, wheel and the
// context menu. Screenshots go to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QtGui/qopengl.h>
#include <array>
#include <cmath>
#include <functional>
#include <memory>

#include "glwidget.hpp"
#include "material.hpp"
#include "volum.hpp"

namespace {

using Vec = std::array<double, 3>;

Vec sub(Vec a, Vec b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec add(Vec a, Vec b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec mul(double s, Vec a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot(Vec a, Vec b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(Vec a, Vec b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
Vec unit(Vec a) { return mul(1.0 / std::sqrt(dot(a, a)), a); }
double dist(Vec a, Vec b) { return std::sqrt(dot(sub(a, b), sub(a, b))); }

constexpr double kPi = 3.14159265358979323846;
constexpr int kW = 320;
constexpr int kH = 240;

// The view's camera as a pinhole: eye on the sphere R = 10, Phi = -pi/4,
// Theta = pi/4 around the focus, 45 degree vertical field, y up.
struct Pinhole {
  Vec eye, fwd, right, up;
  double tanHalf = std::tan(22.5 * kPi / 180);
  double aspect = double(kW) / kH;
  // Framebuffer pixels per widget pixel.
  double ratio = 1.0;
  explicit Pinhole(Vec focus = {0, 0, 0}, double R = 10) {
    const double phi = -kPi / 4, theta = kPi / 4;
    eye = add(focus, {R * std::cos(phi) * std::cos(theta), R * std::sin(theta), -R * std::sin(phi) * std::cos(theta)});
    fwd = unit(sub(focus, eye));
    right = unit(cross(fwd, {0, 1, 0}));
    up = cross(right, fwd);
  }
  // Widget pixel (column, row) that shows the world point.
  QPoint pixel(Vec p) const {
    const Vec d = sub(p, eye);
    const double z = dot(d, fwd);
    const double nx = dot(d, right) / (z * tanHalf * aspect);
    const double ny = dot(d, up) / (z * tanHalf);
    return QPoint(int(std::floor((nx + 1) / 2 * kW)), int(std::floor((1 - ny) / 2 * kH)));
  }
  // Direction of the ray through the centre of the framebuffer pixel under a
  // widget position, with unit component along the viewing direction.
  Vec ray(QPoint px) const {
    const double nx = (std::floor(px.x() * ratio) + 0.5) / (kW * ratio) * 2 - 1;
    const double ny = 1 - (std::floor(px.y() * ratio) + 0.5) / (kH * ratio) * 2;
    return add(fwd, add(mul(nx * tanHalf * aspect, right), mul(ny * tanHalf, up)));
  }
  // Where that ray meets the plane coordinate[axis] = value.
  Vec hit(QPoint px, int axis, double value) const {
    const Vec d = ray(px);
    return add(eye, mul((value - eye[axis]) / d[axis], d));
  }
};

// Eye position recovered from a column-major modelview matrix.
Vec eye_of(const double* m) {
  Vec e{};
  for (int i = 0; i < 3; ++i) e[i] = -(m[4 * i] * m[12] + m[4 * i + 1] * m[13] + m[4 * i + 2] * m[14]);
  return e;
}

const QColor kGrey(217, 217, 217);
const QColor kBlack(0, 0, 0);

class GLWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blue = std::make_unique<Material>("Blue", 1, QColor(0, 0, 255), Coord(), Coord(), Coord(), QList<Coord>{});
    green = std::make_unique<Material>("Green", 2, QColor(0, 255, 0), Coord(), Coord(), Coord(), QList<Coord>{});
  }
  void TearDown() override { view.reset(); }

  // A unit box at the origin with the given mesh.
  void add_unit_box(int n = 1) {
    Volum v("box", n, n, n);
    v.addCoords(Coord(0, 0, 0), 1, 1, 1);
    v.setMaterial(blue.get());
    volums.append(v);
  }
  void open(int mode = 0) {
    view = std::make_unique<GLWidget>(&volums, mode);
    view->resize(kW, kH);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_EQ(view->width(), kW);
    ASSERT_EQ(view->height(), kH);
    cam.ratio = view->devicePixelRatioF();
    // The high-density run must really have two framebuffer pixels per widget pixel.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
      ASSERT_EQ(cam.ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    }
  }
  QImage frame(const char* name) {
    QImage img = view->grabFramebuffer();
    const QString dir = QStringLiteral(KESTRAN_SHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(img.save(dir + "/" + name + ".png"));
    return img;
  }
  QColor at(const QImage& img, Vec p) const { return img.pixelColor(cam.pixel(p)); }

  void send_mouse(QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons held) {
    QMouseEvent ev(type, QPointF(p), view->mapToGlobal(QPointF(p)), b, held, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &ev);
  }
  void wheel(QPoint angle) {
    const QPointF p(kW / 2, kH / 2);
    QWheelEvent ev(p, view->mapToGlobal(p), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &ev);
  }
  Vec eye() {
    view->grabFramebuffer();  // a paint stores the matrices
    return eye_of(view->modelview);
  }

  std::unique_ptr<Material> blue, green;
  QList<Volum> volums;
  std::unique_ptr<GLWidget> view;
  Pinhole cam;
};

// Probe points: the centres of the visible faces, and points on the axes
// beyond the box.
const Vec kTopFace{0.5, 1, 0.5};
const Vec kSideFace{1, 0.5, 0.5};
const Vec kFrontFace{0.5, 0.5, 1};

TEST_F(GLWidgetTest, SolidSceneColours) {
  add_unit_box();
  open();
  QImage img = frame("view_solid");
  EXPECT_EQ(img.pixelColor(4, 4), kGrey);
  EXPECT_EQ(img.pixelColor(kW - 5, 4), kGrey);
  EXPECT_EQ(at(img, {3, 0, 0}), QColor(255, 0, 0));
  EXPECT_EQ(at(img, {0, 3, 0}), QColor(0, 255, 0));
  EXPECT_EQ(at(img, {0, 0, 3}), QColor(0, 0, 255));
  // Only the positive half of each axis is drawn.
  EXPECT_EQ(at(img, {-3, 0, 0}), kGrey);
  EXPECT_EQ(at(img, {0, -3, 0}), kGrey);
  EXPECT_EQ(at(img, {0, 0, -3}), kGrey);
  for (Vec p : {kTopFace, kSideFace, kFrontFace}) EXPECT_EQ(at(img, p), QColor(0, 0, 255));
  // The box edges carry the mesh lines, black over the background.
  EXPECT_EQ(at(img, {1, 1, 0.5}), kBlack);
  EXPECT_EQ(at(img, {0.5, 1, 1}), kBlack);

  // Selected: red faces, black mesh lines; unselected again at the next paint.
  volums[0].setSelected(true);
  img = frame("view_selected");
  for (Vec p : {kTopFace, kSideFace, kFrontFace}) EXPECT_EQ(at(img, p), QColor(255, 0, 0));
  EXPECT_EQ(at(img, {1, 1, 0.5}), kBlack);
  volums[0].setSelected(false);
  img = view->grabFramebuffer();
  EXPECT_EQ(at(img, kTopFace), QColor(0, 0, 255));

  // No axes: only the box on grey.
  view->setAxis(false);
  img = view->grabFramebuffer();
  EXPECT_EQ(at(img, {3, 0, 0}), kGrey);
  EXPECT_EQ(at(img, {0, 3, 0}), kGrey);
}

TEST_F(GLWidgetTest, MeshLinesInsideTheFacesAreBlack) {
  add_unit_box(2);
  volums[0].setSelected(true);
  open();
  // Close up: focus on the box centre, radius 10 x 0.88^5 = 5.28 (each Z
  // brings the eye 12 % nearer).
  view->focusCameraToVolum(0.5, 0.5, 0.5);
  for (int i = 0; i < 5; ++i) QTest::keyClick(view.get(), Qt::Key_Z);
  cam = Pinhole({0.5, 0.5, 0.5}, 10 * std::pow(0.88, 5));
  const QImage img = frame("view_mesh");
  // The cell planes at 0.5 cross each visible face.
  int black = 0;
  for (Vec p : {Vec{0.5, 1, 0.25}, Vec{0.25, 1, 0.5}, Vec{1, 0.5, 0.25}, Vec{1, 0.25, 0.5}, Vec{0.5, 0.25, 1},
                Vec{0.25, 0.5, 1}})
    black += at(img, p) == kBlack;
  EXPECT_EQ(black, 6);
  EXPECT_EQ(at(img, {0.25, 1, 0.25}), QColor(255, 0, 0));
}

TEST_F(GLWidgetTest, HiddenVolumesAndOtherModesDrawNothing) {
  add_unit_box();
  volums[0].setVisible(false);
  open();
  QImage img = frame("view_hidden");
  EXPECT_EQ(at(img, kSideFace), kGrey);
  EXPECT_EQ(at(img, kFrontFace), kGrey);

  volums[0].setVisible(true);
  for (int mode : {2, -1}) {
    view->setRMode(mode);
    img = view->grabFramebuffer();
    EXPECT_EQ(at(img, kSideFace), kGrey) << mode;
    EXPECT_EQ(at(img, {3, 0, 0}), QColor(255, 0, 0)) << mode;
  }
}

TEST_F(GLWidgetTest, AtomicModeDrawsTheAtomsOnly) {
  add_unit_box();
  volums[0].setAtomsInfo({Atom(0.5, 0.5, 0.5, green.get(), true, 0)});
  open(1);
  const QImage img = frame("view_atoms");
  EXPECT_EQ(at(img, {0.5, 0.5, 0.5}), QColor(0, 255, 0));
  EXPECT_EQ(at(img, kSideFace), kGrey);
}

TEST_F(GLWidgetTest, NullMaterialIsGrey) {
  add_unit_box();
  volums[0].setMaterial(nullptr);
  open();
  const QImage img = view->grabFramebuffer();
  EXPECT_EQ(at(img, kTopFace), QColor(128, 128, 128));
}

TEST_F(GLWidgetTest, GridCoversTheCoordinatePlanes) {
  open();
  auto black = [](const QImage& img) {
    int n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) n += img.pixelColor(x, y) == kBlack;
    return n;
  };
  EXPECT_EQ(black(view->grabFramebuffer()), 0);
  view->setGrid(true);
  const QImage img = frame("view_grid");
  EXPECT_GT(black(img), kW * kH / 50);
  EXPECT_EQ(img.pixelColor(4, 4), kGrey);  // above the planes
  // The second frame replays the compiled grid: the same picture.
  EXPECT_EQ(view->grabFramebuffer(), img);
}

TEST_F(GLWidgetTest, FocusMovesTheEyeAndKeepsTheOrbit) {
  open();
  const Vec start = eye();
  EXPECT_NEAR(dist(start, {5, 7.0710678, 5}), 0, 1e-4);
  view->focusCameraToVolum(1, 2, 3);
  EXPECT_NEAR(dist(eye(), {6, 9.0710678, 8}), 0, 1e-4);
}

// Opens the GL hooks for a direct call.
struct OpenView : GLWidget {
  using GLWidget::GLWidget;
  using GLWidget::resizeGL;
};

TEST_F(GLWidgetTest, ZeroHeightKeepsAFiniteProjection) {
  OpenView v(&volums, 0);
  v.resize(kW, kH);
  v.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
  v.makeCurrent();
  v.resizeGL(kW, 0);
  double m[16];
  glGetDoublev(GL_PROJECTION_MATRIX, m);
  v.doneCurrent();
  // Taken as one row: aspect kW / 1, so m[0] = cot(22.5 deg) / kW.
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(m[i])) << i;
  EXPECT_NEAR(m[0], 1 / std::tan(22.5 * kPi / 180) / kW, 1e-6);
  // A collapsed widget shown again draws normally.
  v.resize(kW, 0);
  QApplication::processEvents();
  v.resize(kW, kH);
  QApplication::processEvents();
  EXPECT_EQ(v.grabFramebuffer().pixelColor(4, 4), kGrey);
}

// ---------------------------------------------------------------- picking

TEST_F(GLWidgetTest, ClickPicksThePointOnTheFace) {
  add_unit_box();
  open();
  QSignalSpy clicked(view.get(), &GLWidget::mouseClicked);
  const struct {
    Vec target;
    int axis;
    double plane;
  } rows[] = {{kTopFace, 1, 1.0}, {{0.2, 1, 0.8}, 1, 1.0}, {kSideFace, 0, 1.0}, {{0.3, 0.7, 1}, 2, 1.0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.target[0] + 10 * r.target[1] + 100 * r.target[2]);
    const QPoint px = cam.pixel(r.target);
    clicked.clear();
    QElapsedTimer since;
    since.start();
    send_mouse(QEvent::MouseButtonPress, px, Qt::LeftButton, Qt::LeftButton);
    send_mouse(QEvent::MouseButtonRelease, px, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicked.count(), 0);  // not before the timer
    EXPECT_TRUE(clicked.wait(1000));
    // The click waits out the double-click window (a precise 200 ms timer).
    EXPECT_GE(since.elapsed(), 195);
    QTest::qWait(50);
    ASSERT_EQ(clicked.count(), 1);
    const Vec got{clicked[0][0].toDouble(), clicked[0][1].toDouble(), clicked[0][2].toDouble()};
    const Vec want = cam.hit(px, r.axis, r.plane);
    EXPECT_LT(dist(got, want), 1e-3) << got[0] << " " << got[1] << " " << got[2];
  }
}

TEST_F(GLWidgetTest, ClickOnTheBackgroundGivesTheFarPlanePoint) {
  open();
  QSignalSpy clicked(view.get(), &GLWidget::mouseClicked);
  // Top row (y = 0) and a pixel near the bottom corner, both over the background.
  for (QPoint px : {QPoint(10, 0), QPoint(kW - 3, kH - 1)}) {
    clicked.clear();
    send_mouse(QEvent::MouseButtonPress, px, Qt::LeftButton, Qt::LeftButton);
    send_mouse(QEvent::MouseButtonRelease, px, Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(clicked.wait(1000));
    const Vec got{clicked[0][0].toDouble(), clicked[0][1].toDouble(), clicked[0][2].toDouble()};
    // On the ray through the pixel, on the far plane of the paint (the
    // depth read is good to a few parts in a million there).
    const Vec d = cam.ray(px);  // unit component along the view
    const Vec rel = sub(got, cam.eye);
    const double along = dot(rel, cam.fwd);
    EXPECT_NEAR(along, view->zFar, 1e-3 * view->zFar) << px.x() << "," << px.y();
    EXPECT_LT(dist(rel, mul(along, d)) / along, 1e-5) << px.x() << "," << px.y();
  }
}

TEST_F(GLWidgetTest, DoubleClickWithinTheTimerGivesNoClick) {
  add_unit_box();
  open();
  QSignalSpy clicked(view.get(), &GLWidget::mouseClicked);
  QSignalSpy doubled(view.get(), &GLWidget::mouseDoubleClick);
  const QPoint px = cam.pixel(kTopFace);
  send_mouse(QEvent::MouseButtonPress, px, Qt::LeftButton, Qt::LeftButton);
  send_mouse(QEvent::MouseButtonRelease, px, Qt::LeftButton, Qt::NoButton);
  send_mouse(QEvent::MouseButtonDblClick, px, Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(doubled.count(), 1);  // at once
  const Vec got{doubled[0][0].toDouble(), doubled[0][1].toDouble(), doubled[0][2].toDouble()};
  EXPECT_LT(dist(got, cam.hit(px, 1, 1.0)), 1e-3);
  // Holding after the second press and moving does not orbit: it is not a press.
  const Vec before = eye();
  send_mouse(QEvent::MouseMove, px + QPoint(20, 5), Qt::NoButton, Qt::LeftButton);
  send_mouse(QEvent::MouseButtonRelease, px, Qt::LeftButton, Qt::NoButton);
  QTest::qWait(350);
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_LT(dist(eye(), before), 1e-9);

  // A second press later than 200 ms: the click first, then the double click.
  clicked.clear();
  doubled.clear();
  send_mouse(QEvent::MouseButtonPress, px, Qt::LeftButton, Qt::LeftButton);
  send_mouse(QEvent::MouseButtonRelease, px, Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(clicked.wait(1000));
  send_mouse(QEvent::MouseButtonDblClick, px, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(doubled.count(), 1);

  // Middle double click reports too; a right press starts no timer.
  doubled.clear();
  clicked.clear();
  send_mouse(QEvent::MouseButtonDblClick, px, Qt::MiddleButton, Qt::MiddleButton);
  EXPECT_EQ(doubled.count(), 1);
  send_mouse(QEvent::MouseButtonPress, px, Qt::MiddleButton, Qt::MiddleButton);
  QTest::qWait(300);
  EXPECT_EQ(clicked.count(), 0);
}

TEST_F(GLWidgetTest, LeftDragOrbitsAndReportsThePoint) {
  add_unit_box();
  open();
  QSignalSpy moved(view.get(), &GLWidget::mouseMoved);
  const QPoint px = cam.pixel(kTopFace);
  send_mouse(QEvent::MouseMove, px, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(moved.count(), 0);  // no button: nothing reported

  send_mouse(QEvent::MouseButtonPress, px, Qt::LeftButton, Qt::LeftButton);
  send_mouse(QEvent::MouseMove, px + QPoint(10, 0), Qt::NoButton, Qt::LeftButton);
  ASSERT_EQ(moved.count(), 1);
  // The point picked before the orbit step, in 'g' form with 6 digits.
  const Vec p = cam.hit(px + QPoint(10, 0), 1, 1.0);
  const QString text = moved[0][0].toString();
  const QStringList parts = text.split("  ");
  ASSERT_EQ(parts.size(), 3) << text.toStdString();
  EXPECT_TRUE(parts[0].startsWith("X: "));
  EXPECT_TRUE(parts[1].startsWith("Y: "));
  EXPECT_TRUE(parts[2].startsWith("Z: "));
  for (int i = 0; i < 3; ++i) {
    const QString num = parts[i].mid(3);
    EXPECT_NEAR(num.toDouble(), p[i], 2e-3) << text.toStdString();
    QString digits = num;
    digits.remove('-').remove('.');
    while (digits.startsWith('0')) digits.remove(0, 1);
    EXPECT_LE(digits.size(), 6) << num.toStdString();
  }
  // Dragging 10 pixels right turns the azimuth by -0.2.
  const Vec e = eye();
  EXPECT_NEAR(std::atan2(-e[2], e[0]), -kPi / 4 - 0.2, 1e-5);
  send_mouse(QEvent::MouseButtonRelease, px, Qt::LeftButton, Qt::NoButton);
  send_mouse(QEvent::MouseMove, px + QPoint(30, 0), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(moved.count(), 1);
  QTest::qWait(250);  // let the press's click timer run out
}

// A press held past the click's 200 ms is a drag once the pointer went
// further than the platform's drag distance: no click follows it; a tremble
// of the hand keeps the click.
TEST_F(GLWidgetTest, DragHeldPastTheClickTimerGivesNoClick) {
  add_unit_box();
  open();
  const int drag = QApplication::startDragDistance();
  const struct {
    const char* what;
    QPoint by;
    int clicks;
  } cases[] = {
      {"orbit drag", QPoint(3 * drag, drag), 0},
      {"drag out and back", QPoint(2 * drag, 0), 0},
      {"tremble within the drag distance", QPoint(1, 1), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QSignalSpy clicked(view.get(), &GLWidget::mouseClicked);
    const QPoint px = cam.pixel(kTopFace);
    send_mouse(QEvent::MouseButtonPress, px, Qt::LeftButton, Qt::LeftButton);
    send_mouse(QEvent::MouseMove, px + c.by, Qt::NoButton, Qt::LeftButton);
    if (c.by.x() == 2 * drag) send_mouse(QEvent::MouseMove, px, Qt::NoButton, Qt::LeftButton);
    QTest::qWait(350);  // the click's timer runs out while the button is held
    send_mouse(QEvent::MouseButtonRelease, px, Qt::LeftButton, Qt::NoButton);
    QTest::qWait(50);
    EXPECT_EQ(clicked.count(), c.clicks);
  }
}

// ---------------------------------------------------------------- keys, wheel, menu

TEST_F(GLWidgetTest, MoveKeysAndShift) {
  open();
  QSignalSpy moved(view.get(), &GLWidget::volumMoved);
  const struct {
    Qt::Key key;
    double x, y, z;
  } rows[] = {{Qt::Key_Left, -1, 0, 0}, {Qt::Key_Right, 1, 0, 0}, {Qt::Key_Down, 0, -1, 0},
              {Qt::Key_Up, 0, 1, 0},    {Qt::Key_N, 0, 0, -1},    {Qt::Key_M, 0, 0, 1}};
  for (bool shift : {false, true}) {
    if (shift) QTest::keyPress(view.get(), Qt::Key_Shift);
    for (const auto& r : rows) {
      moved.clear();
      QTest::keyClick(view.get(), r.key);
      ASSERT_EQ(moved.count(), 1) << r.key;
      const double k = shift ? 5 : 1;
      EXPECT_EQ(moved[0][0].toDouble(), k * r.x) << r.key;
      EXPECT_EQ(moved[0][1].toDouble(), k * r.y) << r.key;
      EXPECT_EQ(moved[0][2].toDouble(), k * r.z) << r.key;
    }
  }
  QTest::keyRelease(view.get(), Qt::Key_Shift);
  moved.clear();
  QTest::keyClick(view.get(), Qt::Key_Left);
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved[0][0].toDouble(), -1);

  // Losing the focus forgets a Shift whose release went elsewhere.
  QTest::keyPress(view.get(), Qt::Key_Shift);
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(view.get(), &out);
  moved.clear();
  QTest::keyClick(view.get(), Qt::Key_Left);
  EXPECT_EQ(moved[0][0].toDouble(), -1);

  // Other keys move nothing.
  moved.clear();
  QTest::keyClick(view.get(), Qt::Key_Q);
  EXPECT_EQ(moved.count(), 0);
}

TEST_F(GLWidgetTest, CameraKeysAndWheel) {
  open();
  auto radius = [&] { return std::sqrt(dot(eye(), eye())); };
  const struct {
    const char* what;
    bool shift;
    Qt::Key key;  // Qt::Key_unknown: one wheel step of `wheel`
    QPoint wheel;
    double r;
  } rows[] = {{"wheel forward", false, Qt::Key_unknown, {0, 120}, 8.8},
              {"wheel back undoes a notch forward", false, Qt::Key_unknown, {0, -120}, 10 / 0.88},
              {"half a notch", false, Qt::Key_unknown, {0, 60}, 10 * std::sqrt(0.88)},
              {"shift wheel back, about 36 units", true, Qt::Key_unknown, {0, -120}, 10 / std::pow(0.88, 12)},
              {"shift wheel forward", true, Qt::Key_unknown, {0, 120}, 10 * std::pow(0.88, 12)},
              {"two shift notches floor at 1", true, Qt::Key_unknown, {0, 240}, 1},
              {"sideways wheel", false, Qt::Key_unknown, {120, 0}, 8.8},
              {"vertical part first", false, Qt::Key_unknown, {-120, 120}, 8.8},
              {"Z", false, Qt::Key_Z, {}, 8.8},
              {"X", false, Qt::Key_X, {}, 10 / 0.88},
              {"shift Z", true, Qt::Key_Z, {}, 10 * std::pow(0.88, 12)},
              {"shift X", true, Qt::Key_X, {}, 10 / std::pow(0.88, 12)}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row starts on a new view at R = 10.
    view.reset();
    open();
    if (r.shift) QTest::keyPress(view.get(), Qt::Key_Shift);
    if (r.key == Qt::Key_unknown)
      wheel(r.wheel);
    else
      QTest::keyClick(view.get(), r.key);
    EXPECT_NEAR(radius(), r.r, 1e-4);
  }

  // D/A turn the azimuth, W/S the elevation, by 0.05 each.
  view.reset();
  open();
  QTest::keyClick(view.get(), Qt::Key_D);
  Vec e = eye();
  EXPECT_NEAR(std::atan2(-e[2], e[0]), -kPi / 4 + 0.05, 1e-5);
  QTest::keyClick(view.get(), Qt::Key_A);
  QTest::keyClick(view.get(), Qt::Key_A);
  e = eye();
  EXPECT_NEAR(std::atan2(-e[2], e[0]), -kPi / 4 - 0.05, 1e-5);
  QTest::keyClick(view.get(), Qt::Key_W);
  e = eye();
  EXPECT_NEAR(std::asin(e[1] / 10), kPi / 4 + 0.05, 1e-5);
  for (int i = 0; i < 40; ++i) QTest::keyClick(view.get(), Qt::Key_W);
  e = eye();
  EXPECT_NEAR(std::asin(e[1] / 10), 1.5533430342749535, 1e-5);
  QTest::keyClick(view.get(), Qt::Key_S);
  e = eye();
  EXPECT_NEAR(std::asin(e[1] / 10), 1.5533430342749535 - 0.05, 1e-5);
}

// Runs `inspect` on the context menu once it is up, then closes it.
void with_popup(std::function<void(QMenu*)> inspect) {
  auto* poll = new QTimer;
  poll->setInterval(20);
  int tries = 0;
  QObject::connect(poll, &QTimer::timeout, [=]() mutable {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr && ++tries < 250) return;
    poll->stop();
    poll->deleteLater();
    if (menu == nullptr) {
      ADD_FAILURE() << "no context menu";
      return;
    }
    inspect(menu);
    menu->close();
  });
  poll->start();
}

TEST_F(GLWidgetTest, ContextMenuOrderAndActions) {
  open();
  QSignalSpy edit(view.get(), &GLWidget::editAtomSignal);
  QSignalSpy del(view.get(), &GLWidget::deleteAtomSignal);
  QStringList texts;
  QList<bool> enabled;
  bool separatorLast = false;
  with_popup([&](QMenu* menu) {
    for (QAction* a : menu->actions()) {
      texts << a->text();
      enabled << a->isEnabled();
    }
    separatorLast = !menu->actions().isEmpty() && menu->actions().last()->isSeparator();
  });
  const QPoint px(kW / 2, kH / 2);
  // A right click during a left drag: the menu opens and the drag ends.
  send_mouse(QEvent::MouseButtonPress, px, Qt::LeftButton, Qt::LeftButton);
  send_mouse(QEvent::MouseButtonRelease, px, Qt::RightButton, Qt::LeftButton);
  EXPECT_EQ(texts, (QStringList{"Edit Atom", "Delete Atom", ""}));
  EXPECT_EQ(enabled, (QList<bool>{false, false, true}));
  EXPECT_TRUE(separatorLast);
  QSignalSpy moved(view.get(), &GLWidget::mouseMoved);
  send_mouse(QEvent::MouseMove, px + QPoint(5, 5), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(moved.count(), 0);

  // Enabled actions reach the main window's signals.
  view->setEditAtomAction(true);
  view->setDeleteAtomAction(true);
  with_popup([](QMenu* menu) { menu->actions()[0]->trigger(); });
  send_mouse(QEvent::MouseButtonRelease, px, Qt::RightButton, Qt::NoButton);
  with_popup([](QMenu* menu) { menu->actions()[1]->trigger(); });
  send_mouse(QEvent::MouseButtonRelease, px, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(edit.count(), 1);
  EXPECT_EQ(del.count(), 1);
  view->setEditAtomAction(false);
  with_popup([&](QMenu* menu) { EXPECT_FALSE(menu->actions()[0]->isEnabled()); });
  send_mouse(QEvent::MouseButtonRelease, px, Qt::RightButton, Qt::NoButton);
  QTest::qWait(250);  // the left press's click timer
}

TEST_F(GLWidgetTest, ModesAndFlags) {
  open(1);
  EXPECT_EQ(view->getRMode(), 1);
  view->setRMode(0);
  EXPECT_EQ(view->getRMode(), 0);
  EXPECT_FALSE(view->getSelectMode());
  view->setSelectMode(true);
  EXPECT_TRUE(view->getSelectMode());
  // The clipping range holds the scene (the eye is 10 from the origin and
  // from the axes' ends) at a ratio the depth buffer resolves.
  view->grabFramebuffer();
  EXPECT_GT(view->zNear, 0.0f);
  EXPECT_GT(view->zFar, 10.0f);
  EXPECT_LE(view->zFar / view->zNear, 1.001e4);
  EXPECT_TRUE(view->hasMouseTracking());
}

}  // namespace
