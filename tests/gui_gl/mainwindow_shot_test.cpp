// The whole main window on a display with the shipped examples opened: the
// view shows every volume of the device, at the examples' scale as at unit
// scale, clicks and double clicks on a face reach that volume, and
// screenshots are kept for people.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSet>
#include <QTest>
#include <QLineEdit>
#include <QLabel>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QFile>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QWheelEvent>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "../gui/modal.hpp"
#include "glwidget.hpp"
#include "material.hpp"
#include "materialsmanager.hpp"
#include "mainwindow.hpp"
#include "uiprompter.hpp"
#include "ui_mainwindow.h"

namespace {

using Vec = std::array<double, 3>;

class CountingPrompter : public UiPrompter {
 public:
  void warning(const QString&, const QString& text) override { texts.append(text); }
  void warningWithoutParent(const QString& text) override { texts.append(text); }
  void helpWithoutParent(const QString&) override {}
  void exitProcess(int) override { ADD_FAILURE() << "exit requested"; }
  void setWaitCursor() override {}
  void restoreCursor() override {}
  QStringList texts;
};

class OpeningWindow : public MainWindow {
 public:
  OpeningWindow(UiPrompter* prompter, QString file) : MainWindow(nullptr, prompter), file(std::move(file)) {}

 protected:
  QString askOpenFileName() override { return file; }
  QMessageBox::StandardButton askCalculateAtoms() override { return QMessageBox::Ok; }

 private:
  QString file;
};

// Where the view's last paint put a world point: normalised device
// coordinates (x, y, z in [-1, 1] inside the view and its clipping range)
// from the stored column-major matrices.
Vec ndc(const GLWidget* view, Vec p) {
  double eyeSpace[4], clip[4];
  for (int r = 0; r < 4; ++r)
    eyeSpace[r] = view->modelview[r] * p[0] + view->modelview[4 + r] * p[1] + view->modelview[8 + r] * p[2] +
                  view->modelview[12 + r];
  for (int r = 0; r < 4; ++r)
    clip[r] = view->projection[r] * eyeSpace[0] + view->projection[4 + r] * eyeSpace[1] +
              view->projection[8 + r] * eyeSpace[2] + view->projection[12 + r] * eyeSpace[3];
  if (clip[3] <= 0) return {99, 99, 99};  // behind the eye
  return {clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]};
}

QPoint pixelOf(const GLWidget* view, Vec p) {
  const Vec n = ndc(view, p);
  return QPoint(int(std::floor((n[0] + 1) / 2 * view->width())), int(std::floor((1 - n[1]) / 2 * view->height())));
}

Vec eyeOf(const GLWidget* view) {
  const double* m = view->modelview;
  Vec e{};
  for (int i = 0; i < 3; ++i) e[i] = -(m[4 * i] * m[12] + m[4 * i + 1] * m[13] + m[4 * i + 2] * m[14]);
  return e;
}

std::array<Vec, 8> corners(const Volum& v) {
  std::array<Vec, 8> c{};
  for (int k = 0; k < 8; ++k)
    c[k] = {k & 1 ? v.getMaxX() : v.getMinX(), k & 2 ? v.getMaxY() : v.getMinY(), k & 4 ? v.getMaxZ() : v.getMinZ()};
  return c;
}

// The visible volume whose box the segment from `from` towards `to` enters
// first (slab test), or -1.
int firstBoxOnRay(const QList<Volum>& volums, Vec from, Vec to) {
  const Vec d{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  int hit = -1;
  double best = std::numeric_limits<double>::infinity();
  for (int n = 0; n < volums.size(); ++n) {
    if (!volums[n].isVisible()) continue;
    const Vec lo{volums[n].getMinX(), volums[n].getMinY(), volums[n].getMinZ()};
    const Vec hi{volums[n].getMaxX(), volums[n].getMaxY(), volums[n].getMaxZ()};
    double t0 = 0, t1 = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
      if (d[i] == 0) {
        if (from[i] < lo[i] || from[i] > hi[i]) t0 = 2, t1 = 1;
        continue;
      }
      double a = (lo[i] - from[i]) / d[i], b = (hi[i] - from[i]) / d[i];
      if (a > b) std::swap(a, b);
      t0 = std::max(t0, a);
      t1 = std::min(t1, b);
    }
    if (t0 <= t1 && t0 < best) {
      best = t0;
      hit = n;
    }
  }
  return hit;
}

// A face of a volume that the eye sees: its centre, a point half a mesh cell
// off the centre (off the mesh lines) and its outward axis.
struct Face {
  int volum;
  Vec centre, inCell;
};

// The faces turned to the eye whose centre no other box hides and whose
// probe pixels lie inside the view.
QList<Face> visibleFaces(const GLWidget* view, const QList<Volum>& volums) {
  const Vec eye = eyeOf(view);
  QList<Face> faces;
  for (int n = 0; n < volums.size(); ++n) {
    const Volum& v = volums[n];
    if (!v.isVisible()) continue;
    const Vec lo{v.getMinX(), v.getMinY(), v.getMinZ()};
    const Vec hi{v.getMaxX(), v.getMaxY(), v.getMaxZ()};
    const Vec cell{(hi[0] - lo[0]) / std::max(1, v.getxMalles()), (hi[1] - lo[1]) / std::max(1, v.getyMalles()),
                   (hi[2] - lo[2]) / std::max(1, v.getzMalles())};
    for (int axis = 0; axis < 3; ++axis) {
      for (bool top : {false, true}) {
        Vec c{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
        c[axis] = top ? hi[axis] : lo[axis];
        if (top ? eye[axis] <= c[axis] : eye[axis] >= c[axis]) continue;  // turned away
        Vec inCell = c;
        for (int i = 0; i < 3; ++i)
          if (i != axis) inCell[i] += 0.5 * cell[i];
        bool seen = true;
        for (Vec p : {c, inCell}) {
          const QPoint px = pixelOf(view, p);
          seen = seen && firstBoxOnRay(volums, eye, p) == n && px.x() >= 2 && px.y() >= 2 &&
                 px.x() < view->width() - 2 && px.y() < view->height() - 2;
        }
        if (seen) faces.append({n, c, inCell});
      }
    }
  }
  return faces;
}

bool sameColour(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
         std::abs(a.blue() - b.blue()) <= 1;
}

// Some pixel within two of `at` has the colour.
bool colourNear(const QImage& img, QPoint at, QColor c) {
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const QPoint p = at + QPoint(dx, dy);
      if (img.rect().contains(p) && sameColour(img.pixelColor(p), c)) return true;
    }
  return false;
}

void send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButtons held) {
  QMouseEvent ev(type, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}

class ExampleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = QDir::currentPath();
    source = QDir(QStringLiteral(KESTRAN_TEST_DIR "/..")).canonicalPath();
    ASSERT_TRUE(QDir::setCurrent(source));  // the catalogues
  }
  void TearDown() override {
    if (window) window->project().project_modified = false;
    window.reset();
    QDir::setCurrent(previous);
  }
  // A shown window with the example (a file under examples/) opened.
  void open(const QString& example) {
    window = std::make_unique<OpeningWindow>(&prompter, source + "/examples/" + example);
    window->resize(1100, 750);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->openSim();
    ASSERT_TRUE(prompter.texts.isEmpty()) << prompter.texts.join("|").toStdString();
    ASSERT_GT(window->project().volums.size(), 0);
    QApplication::processEvents();
  }
  // A shown window over unit boxes along x from the origin, loaded as Open
  // ends a load.
  void openUnitBoxes(int count) {
    QList<double> xs;
    for (int n = 0; n < count; ++n) xs.append(n);
    openUnitBoxesAt(xs);
  }
  // The same with the boxes' lowest x given, in list order.
  void openUnitBoxesAt(const QList<double>& xs) {
    window = std::make_unique<OpeningWindow>(&prompter, QString());
    window->resize(1100, 750);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Material* m = window->project().materialsManager->getMaterials()->first();
    for (int n = 0; n < xs.size(); ++n) {
      Volum v(QStringLiteral("u%1").arg(n), 2, 2, 2);
      v.addCoords(Coord(xs[n], 0, 0), 1, 1, 1);
      v.setMaterial(m);
      window->project().volums.append(v);
    }
    window->updateVolums(QString(), QString());
    emit window->projectLoaded(window->getMaxVolumsX(), window->getMaxVolumsY(), window->getMaxVolumsZ());
    QApplication::processEvents();
  }
  GLWidget* view() { return window->view(); }
  QList<Volum>& volums() { return window->project().volums; }
  QImage frame(const QString& name) {
    const QImage img = view()->grabFramebuffer();  // a paint: the matrices are current
    const QString folder = QStringLiteral(KESTRAN_SHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(img.save(folder + "/" + name + ".png"));
    return img;
  }
  // Every visible volume lies whole inside the view and its clipping range.
  void expectWholeDeviceInSight(const QString& what) {
    for (const Volum& v : volums()) {
      if (!v.isVisible()) continue;
      for (Vec c : corners(v)) {
        const Vec n = ndc(view(), c);
        EXPECT_TRUE(std::fabs(n[0]) <= 1 && std::fabs(n[1]) <= 1 && std::fabs(n[2]) <= 1)
            << what.toStdString() << ": " << v.getName().toStdString() << " corner (" << c[0] << ", " << c[1]
            << ", " << c[2] << ") at " << n[0] << ", " << n[1] << ", " << n[2];
      }
    }
  }
  // The volumes with a face that no other volume hides.
  QSet<int> volumsInFront() {
    QSet<int> front;
    for (const Face& f : visibleFaces(view(), volums())) front.insert(f.volum);
    return front;
  }
  // The volumes whose colour shows on one of their unhidden faces.
  QSet<int> volumsFound(const QImage& img) {
    QSet<int> found;
    for (const Face& f : visibleFaces(view(), volums())) {
      const QColor c = volums()[f.volum].getMaterial()->getColor();
      if (colourNear(img, pixelOf(view(), f.inCell), c)) found.insert(f.volum);
    }
    return found;
  }

  QString previous, source;
  CountingPrompter prompter;
  std::unique_ptr<OpeningWindow> window;
};

TEST(MainWindowShot, GaAsDiodeExampleOpened) {
  const QString previous = QDir::currentPath();
  const QString source = QDir(QStringLiteral(KESTRAN_TEST_DIR "/..")).canonicalPath();
  ASSERT_TRUE(QDir::setCurrent(source));  // the catalogues
  CountingPrompter prompter;
  {
    OpeningWindow window(&prompter, source + "/examples/diode_gaas.txt");
    window.resize(1100, 750);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.openSim();
    EXPECT_TRUE(prompter.texts.isEmpty()) << prompter.texts.join("|").toStdString();
    ASSERT_GT(window.form()->volumsList->count(), 0);
    EXPECT_EQ(window.windowTitle(), source + "/examples/diode_gaas.txt - KESTRAN Simulator");
    // A few notches back, as a user would.
    for (int i = 0; i < 3; ++i) QTest::keyClick(window.view(), Qt::Key_X);
    QTest::qWait(300);

    const QString folder = QStringLiteral(KESTRAN_SHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + "/mainwindow_diode_gaas.png"));
    const QImage view = window.view()->grabFramebuffer();
    ASSERT_FALSE(view.isNull());
    QList<QRgb> colours;
    for (int y = 0; y < view.height(); y += 7) {
      for (int x = 0; x < view.width(); x += 7) {
        if (!colours.contains(view.pixel(x, y))) colours.append(view.pixel(x, y));
      }
    }
    EXPECT_GT(colours.size(), 3) << "the view drew nothing";
    // Each volume lies whole in the view and the clipping range.
    for (const Volum& v : window.project().volums) {
      for (Vec c : corners(v)) {
        const Vec n = ndc(window.view(), c);
        EXPECT_TRUE(std::fabs(n[0]) <= 1 && std::fabs(n[1]) <= 1 && std::fabs(n[2]) <= 1)
            << v.getName().toStdString() << " at " << n[0] << ", " << n[1] << ", " << n[2];
      }
    }

    window.project().project_modified = false;
  }
  QDir::setCurrent(previous);
}

// Opened, backed off and closed in: the device stays in the clipping range
// and every volume shows its colour on a face no other volume hides.
TEST_F(ExampleWindowTest, ExamplesOpenShowingTheWholeDevice) {
  for (const char* example : {"diode_gaas_scattering", "graphene_dirac", "barrier_schrodinger"}) {
    SCOPED_TRACE(example);
    open(QStringLiteral("%1.txt").arg(example));
    if (HasFatalFailure()) return;
    const QString name = QStringLiteral("mainwindow_%1").arg(example);
    EXPECT_TRUE(window->grab().save(QStringLiteral(KESTRAN_SHOT_DIR "/") + name + ".png"));
    QImage img = frame(name + "_view");
    expectWholeDeviceInSight(name);
    // Volums wrapped by others show no face; the rest show their colour.
    EXPECT_GE(volumsInFront().size(), 3);
    EXPECT_EQ(volumsFound(img), volumsInFront());
    // The grid's spacing grows with the scene: lines, not a black sheet.
    auto black = [](const QImage& im) {
      int n = 0;
      for (int y = 0; y < im.height(); y += 2)
        for (int x = 0; x < im.width(); x += 2) n += im.pixelColor(x, y) == QColor(0, 0, 0);
      return n;
    };
    window->form()->actionShow_Grid->setChecked(true);
    const QImage withGrid = frame(name + "_grid");
    window->form()->actionShow_Grid->setChecked(false);
    EXPECT_GT(black(withGrid), black(img));
    EXPECT_LT(black(withGrid) - black(img), img.width() * img.height() / 4 / 10);

    // Backing off to about 1.5 times the distance (4 notches of 12 %):
    // smaller, whole, still drawn.
    for (int i = 0; i < 4; ++i) QTest::keyClick(view(), Qt::Key_X);
    img = frame(name + "_zoomed_out");
    expectWholeDeviceInSight(name + " zoomed out");
    EXPECT_EQ(volumsFound(img), volumsInFront());

    // Closing in to a third of the distance (9 notches): the volumes in
    // front are still drawn in their colours, not lost to the clipping
    // planes or depth fighting.
    for (int i = 0; i < 9; ++i) QTest::keyClick(view(), Qt::Key_Z);
    img = frame(name + "_zoomed_in");
    EXPECT_GT(volumsFound(img).size(), 0);
    window->project().project_modified = false;
    window.reset();
  }
}

// Every move key and its reverse bring each volume of each shipped example
// back to where it was: the saved project is the file opened, byte for byte.
// (A step of 1000 times 0.1f moved a volume out 1.5e-6 further than it came
// back, and the overlap check refused the way home.) Shift moves five steps.
TEST_F(ExampleWindowTest, KeyedMovesAndTheirReversesRestoreTheProject) {
  const std::pair<Qt::Key, Qt::Key> pairs[] = {
      {Qt::Key_Right, Qt::Key_Left}, {Qt::Key_Left, Qt::Key_Right}, {Qt::Key_Up, Qt::Key_Down},
      {Qt::Key_Down, Qt::Key_Up},    {Qt::Key_M, Qt::Key_N},         {Qt::Key_N, Qt::Key_M}};
  for (const char* example :
       {"diode_gaas", "diode_gaas_scattering", "diode_si_scattering", "barrier_schrodinger", "graphene_dirac"}) {
    SCOPED_TRACE(example);
    const QString file = source + QStringLiteral("/examples/%1.txt").arg(example);
    open(QStringLiteral("%1.txt").arg(example));
    if (HasFatalFailure()) return;
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray original = in.readAll();
    int moved = 0;
    for (int n = 0; n < volums().size(); ++n) {
      window->on_volumsList_itemClicked(window->form()->volumsList->item(n));
      ASSERT_EQ(window->selectedVolumIndex(), n);
      for (const bool shift : {false, true})
        for (const auto& [there, back] : pairs) {
          const double x0 = volums()[n].getMinX(), y0 = volums()[n].getMinY(), z0 = volums()[n].getMinZ();
          if (shift) QTest::keyPress(view(), Qt::Key_Shift);
          QTest::keyClick(view(), there);
          // A move the neighbours or the origin refuse has nothing to undo.
          const bool went = volums()[n].getMinX() != x0 || volums()[n].getMinY() != y0 || volums()[n].getMinZ() != z0;
          moved += went;
          if (went) QTest::keyClick(view(), back);
          if (shift) QTest::keyRelease(view(), Qt::Key_Shift);
          EXPECT_EQ(volums()[n].getMinX(), x0) << n;
          EXPECT_EQ(volums()[n].getMinY(), y0) << n;
          EXPECT_EQ(volums()[n].getMinZ(), z0) << n;
        }
    }
    EXPECT_GT(moved, 0);  // the outer volumes are free to move
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saved = dir.path() + "/saved.txt";
    ASSERT_TRUE(window->project().saveFile(saved));
    QFile out(saved);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_TRUE(out.readAll() == original);
    window->project().project_modified = false;
    window.reset();
  }
}

// The wheel and the move keys act at the scale of the framed scene: a
// notch brings the eye a fixed fraction nearer the focus, and a move key
// shifts the volume by a step the user sees, while at unit scale the steps
// are those of a scene a few units across.
TEST_F(ExampleWindowTest, WheelAndMoveKeysActAtTheScenesScale) {
  const struct {
    const char* what;
    bool unit;
    double minPixels, maxPixels;  // what one move key shifts the volume on screen
  } cases[] = {{"diode", false, 3, 60}, {"unit boxes", true, 3, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.unit)
      openUnitBoxes(3);
    else
      open(QStringLiteral("diode_gaas_scattering.txt"));
    if (HasFatalFailure()) return;
    // The fitted focus: the centre of the device's bounding box.
    Vec lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
    for (const Volum& v : volums()) {
      for (Vec p : corners(v))
        for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], p[i]), hi[i] = std::max(hi[i], p[i]);
    }
    const Vec focus{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    auto distance = [&] {
      view()->grabFramebuffer();
      const Vec e = eyeOf(view());
      return std::hypot(e[0] - focus[0], e[1] - focus[1], e[2] - focus[2]);
    };
    auto wheel = [&](int delta) {
      const QPointF p(view()->width() / 2, view()->height() / 2);
      QWheelEvent ev(p, view()->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
      QApplication::sendEvent(view(), &ev);
    };
    const double framed = distance();
    // Zooming in and back out by as much returns to the framed distance,
    // however the notches come: one by one, in bursts, halves, with Shift.
    auto key = [&](Qt::Key k, int times) {
      for (int i = 0; i < times; ++i) QTest::keyClick(view(), k);
    };
    auto shifted = [&](std::function<void()> act) {
      QTest::keyPress(view(), Qt::Key_Shift);
      act();
      QTest::keyRelease(view(), Qt::Key_Shift);
    };
    const struct {
      const char* what;
      std::function<void()> back;
    } trips[] = {
        {"one notch in, one out",
         [&] {
           wheel(120);
           EXPECT_NEAR(distance() / framed, 0.88, 1e-6);
           wheel(-120);
         }},
        {"seven in, seven out", [&] { key(Qt::Key_Z, 7), key(Qt::Key_X, 7); }},
        {"mixed, net zero",
         [&] { wheel(240), key(Qt::Key_X, 3), wheel(60), key(Qt::Key_Z, 2), wheel(-180); }},
        {"shift out and in", [&] { shifted([&] { key(Qt::Key_X, 1); }), key(Qt::Key_Z, 1), wheel(-120), shifted([&] { wheel(120); }); }},
    };
    for (const auto& t : trips) {
      SCOPED_TRACE(t.what);
      t.back();
      EXPECT_NEAR(distance() / framed, 1.0, 1e-6);
    }
    // Ten notches in: the device seen more than three times larger.
    const Vec a{focus[0] - (hi[0] - lo[0]) / 20, focus[1], focus[2]}, b{focus[0] + (hi[0] - lo[0]) / 20, focus[1], focus[2]};
    view()->grabFramebuffer();
    const QPoint before = pixelOf(view(), b) - pixelOf(view(), a);
    for (int i = 0; i < 10; ++i) wheel(120);
    view()->grabFramebuffer();
    const QPoint after = pixelOf(view(), b) - pixelOf(view(), a);
    EXPECT_GT(std::hypot(after.x(), after.y()), 3 * std::hypot(before.x(), before.y()));
    frame(QStringLiteral("wheel_zoomed_%1").arg(c.unit ? "unit_boxes" : "diode"));
    if (!c.unit) {
      EXPECT_TRUE(window->grab().save(QStringLiteral(KESTRAN_SHOT_DIR "/mainwindow_diode_wheel_zoomed.png")));
    }

    // Back to the framed view; the last volume along x moves away from the rest.
    window->view()->fitCameraToVolums();
    int last = 0;
    for (int n = 0; n < volums().size(); ++n)
      if (volums()[n].getMaxX() > volums()[last].getMaxX()) last = n;
    window->on_volumsList_itemClicked(window->form()->volumsList->item(last));
    ASSERT_EQ(window->selectedVolumIndex(), last);
    const Vec corner{volums()[last].getMaxX(), volums()[last].getMaxY(), volums()[last].getMaxZ()};
    const double x0 = volums()[last].getMinX();
    view()->grabFramebuffer();
    const QPoint from = pixelOf(view(), corner);
    QTest::keyClick(view(), Qt::Key_Right);
    const double moved = volums()[last].getMinX() - x0;
    if (c.unit) {
      EXPECT_NEAR(moved, 0.1, 1e-6);  // the step of a unit-scale scene
    }
    // A tenth of a power of ten: a volume at a round place stays at one.
    const double decade = std::log10(moved / 0.1);
    EXPECT_NEAR(decade, std::round(decade), 1e-6) << "moved " << moved;
    if (!c.unit) {
      for (int i = 0; i < 4; ++i) QTest::keyClick(view(), Qt::Key_Right);
      EXPECT_EQ(volums()[last].getMinX(), x0 + 5 * moved) << "from " << x0 << " by " << moved;
      EXPECT_EQ(std::fmod(volums()[last].getMinX(), moved), std::fmod(x0, moved));
      for (int i = 0; i < 4; ++i) QTest::keyClick(view(), Qt::Key_Left);
    }
    view()->grabFramebuffer();
    const QPoint shift = pixelOf(view(), {corner[0] + moved, corner[1], corner[2]}) - from;
    const double pixels = std::hypot(shift.x(), shift.y());
    EXPECT_GE(pixels, c.minPixels) << "moved " << moved;
    EXPECT_LE(pixels, c.maxPixels) << "moved " << moved;
  }
}

// Whichever way the selection changes, the list's highlight and the view's
// selection name one volume, and Edit, Duplicate, Move and Delete act on it.
TEST_F(ExampleWindowTest, HighlightAndSelectionNameOneVolum) {
  openUnitBoxes(3);
  if (HasFatalFailure()) return;
  Ui::MainWindow* ui = window->form();
  QListWidget* list = ui->volumsList;
  // The one volume both name, or -1 when they disagree.
  auto agreed = [&]() {
    const QList<QListWidgetItem*> rowsOn = list->selectedItems();
    int red = -1, reds = 0;
    for (int n = 0; n < volums().size(); ++n)
      if (volums()[n].isSelected()) red = n, ++reds;
    const int row = rowsOn.size() == 1 ? list->row(rowsOn.first()) : -1;
    const bool same = reds <= 1 && rowsOn.size() <= 1 && row == red && red == window->selectedVolumIndex() &&
                      ui->deleteButton->isEnabled() == (red >= 0) && ui->editButton->isEnabled() == (red >= 0);
    return same ? red : -2;
  };
  // A mouse click on a row's check box, as the user ticks it.
  auto tick = [&](int row) {
    const QRect r = list->visualItemRect(list->item(row));
    const int indicator = list->style()->pixelMetric(QStyle::PM_IndicatorWidth);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 3 + indicator / 2, r.center().y()));
  };
  const struct {
    const char* what;
    std::function<void()> act;
    int current;
  } steps[] = {
      {"row clicked", [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center()); }, 0},
      {"another row's check box unticked", [&] { tick(2); }, 2},
      {"and ticked again", [&] { tick(2); }, 2},
      {"keyboard up in the list", [&] { list->setFocus(); QTest::keyClick(list, Qt::Key_Up); }, 1},
      {"pick in the view", [&] { window->checkVolumClicked(0.5, 0.5, 0.5); }, 0},
      {"pick of the same volume unselects", [&] { window->checkVolumClicked(0.5, 0.5, 0.5); }, -1},
      {"row highlighted by code", [&] { list->item(1)->setSelected(true); }, 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    QApplication::processEvents();
    EXPECT_EQ(agreed(), step.current);
  }
  EXPECT_EQ(list->item(2)->checkState(), Qt::Checked);

  // Edit opens, Duplicate copies, a move key moves and Delete removes the
  // volume both show: u1.
  QString editorTitle;
  whenModalOpens([&](QWidget* modal) {
    ASSERT_NE(modal, nullptr);
    editorTitle = modal->windowTitle();
    static_cast<QDialog*>(modal)->reject();
  });
  ui->editButton->click();
  EXPECT_EQ(editorTitle, "Edit a Volum u1");
  ui->duplicateButton->click();
  EXPECT_EQ(volums().last().getName(), "u1-0");
  EXPECT_EQ(agreed(), 1);
  window->volumMovedSlot(0, 1, 0);
  EXPECT_FLOAT_EQ(volums()[1].getMinY(), 0.1f);
  ui->deleteButton->click();
  QStringList names;
  for (int r = 0; r < list->count(); ++r) names.append(list->item(r)->text());
  EXPECT_EQ(names, QStringList({"u0 [1]", "u2 [2]", "u1-0 [3]"}));
  EXPECT_EQ(agreed(), -1);
}

// After Delete the camera frames the volumes that are left, wherever they lie.
TEST_F(ExampleWindowTest, DeleteFramesTheRemainingVolums) {
  openUnitBoxesAt({100, 101, 102, 103});
  if (HasFatalFailure()) return;
  window->on_volumsList_itemClicked(window->form()->volumsList->item(3));
  window->on_deleteButton_clicked();
  ASSERT_EQ(volums().size(), 3);
  const QImage img = frame("after_delete");
  expectWholeDeviceInSight("after Delete");
  EXPECT_EQ(volumsFound(img), volumsInFront());
  EXPECT_EQ(volumsInFront().size(), 3);
  window->project().project_modified = false;
}

// Unselecting a volume by clicking it again brings the visible device back
// into sight, wherever it lies, instead of turning to the origin.
TEST_F(ExampleWindowTest, UnselectingByAClickFramesTheVisibleVolums) {
  for (bool unit : {false, true}) {
    SCOPED_TRACE(unit ? "unit boxes far from the origin" : "diode");
    if (unit)
      openUnitBoxesAt({100, 101, 102, 103, 300});
    else
      open(QStringLiteral("diode_gaas_scattering.txt"));
    if (HasFatalFailure()) return;
    // A hidden volume far off is left out of the frame.
    if (unit) window->form()->volumsList->item(4)->setCheckState(Qt::Unchecked);
    const Volum& v = volums()[unit ? 1 : 0];
    const Vec centre{v.getCenterX(), v.getCenterY(), v.getCenterZ()};
    window->checkVolumClicked(centre[0], centre[1], centre[2]);
    ASSERT_GE(window->selectedVolumIndex(), 0);
    window->checkVolumClicked(centre[0], centre[1], centre[2]);
    ASSERT_EQ(window->selectedVolumIndex(), -1);
    const QImage img = frame(unit ? "unselected_unit_boxes" : "unselected_diode");
    expectWholeDeviceInSight("after unselecting");
    EXPECT_EQ(volumsFound(img), volumsInFront());
    if (unit) {
      // Framed on the four boxes in sight: their middle is the image's middle.
      const QPoint middle = pixelOf(view(), {102, 0.5, 0.5});
      EXPECT_NEAR(middle.x(), view()->width() / 2, 2);
      EXPECT_NEAR(middle.y(), view()->height() / 2, 2);
    }
    window->project().project_modified = false;
    window.reset();
  }
}

// A single click at the centre of each face in sight selects that volume,
// at the examples' scale and at unit scale.
TEST_F(ExampleWindowTest, ClickOnAFaceSelectsItsVolum) {
  for (bool unit : {false, true}) {
    SCOPED_TRACE(unit ? "unit boxes" : "diode");
    if (unit)
      openUnitBoxes(3);
    else
      open(QStringLiteral("diode_gaas_scattering.txt"));
    if (HasFatalFailure()) return;
    // The camera stays where it is while the clicks select one volume after another.
    QObject::disconnect(window.get(), qOverload<double, double, double>(&MainWindow::volumSelected), view(),
                        nullptr);
    frame(unit ? "click_unit_boxes" : "click_diode");
    const QList<Face> faces = visibleFaces(view(), volums());
    EXPECT_GE(volumsInFront().size(), 3);
    QSignalSpy clicked(view(), &GLWidget::mouseClicked);
    for (const Face& f : faces) {
      const QPoint px = pixelOf(view(), f.centre);
      const int before = window->selectedVolumIndex();
      clicked.clear();
      send(view(), QEvent::MouseButtonPress, px, Qt::LeftButton);
      send(view(), QEvent::MouseButtonRelease, px, Qt::NoButton);
      ASSERT_TRUE(clicked.wait(1000));
      // A click on the selected volume unselects it.
      EXPECT_EQ(window->selectedVolumIndex(), before == f.volum ? -1 : f.volum)
          << volums()[f.volum].getName().toStdString() << " face at " << f.centre[0] << ", " << f.centre[1] << ", "
          << f.centre[2] << "; picked " << clicked[0][0].toDouble() << ", " << clicked[0][1].toDouble() << ", "
          << clicked[0][2].toDouble();
    }
    window->project().project_modified = false;
    window.reset();
  }
}

// A double click, as a display server delivers it (press, release, double
// click, release), opens the editor of the volume under the cursor, every time.
TEST_F(ExampleWindowTest, DoubleClickOnAFaceOpensItsEditor) {
  open(QStringLiteral("diode_gaas_scattering.txt"));
  if (HasFatalFailure()) return;
  frame("double_click_diode");
  const QList<Face> faces = visibleFaces(view(), volums());
  ASSERT_FALSE(faces.isEmpty());
  QStringList titles;
  for (const Face& f : faces) {
    titles.clear();
    whenModalOpens([&](QWidget* modal) {
      if (modal == nullptr) return;
      titles.append(modal->windowTitle());
      static_cast<QDialog*>(modal)->reject();
    });
    const QPoint px = pixelOf(view(), f.centre);
    send(view(), QEvent::MouseButtonPress, px, Qt::LeftButton);
    send(view(), QEvent::MouseButtonRelease, px, Qt::NoButton);
    send(view(), QEvent::MouseButtonDblClick, px, Qt::LeftButton);
    send(view(), QEvent::MouseButtonRelease, px, Qt::NoButton);
    QTest::qWait(600);  // the poll for an editor gives up after some 500 ms
    EXPECT_EQ(titles, QStringList{"Edit a Volum " + volums()[f.volum].getName()})
        << "face at " << f.centre[0] << ", " << f.centre[1] << ", " << f.centre[2];
  }
}

// A slow double click: the first press is reported as a click first, which
// selects the volume and turns the camera to it; the double click still
// opens the editor of the volume the user clicked.
TEST_F(ExampleWindowTest, SlowDoubleClickOpensTheEditorOfTheClickedVolum) {
  open(QStringLiteral("diode_gaas_scattering.txt"));
  if (HasFatalFailure()) return;
  view()->grabFramebuffer();
  const QSet<int> front = volumsInFront();
  ASSERT_GE(front.size(), 3);
  QSignalSpy clicked(view(), &GLWidget::mouseClicked);
  for (int n : front) {
    view()->grabFramebuffer();  // the camera of this round
    QList<Face> faces;
    for (const Face& f : visibleFaces(view(), volums()))
      if (f.volum == n) faces.append(f);
    if (faces.isEmpty()) continue;  // turned out of sight by the last selection
    const Vec before = eyeOf(view());
    QStringList titles;
    const QPoint px = pixelOf(view(), faces.first().centre);
    clicked.clear();
    send(view(), QEvent::MouseButtonPress, px, Qt::LeftButton);
    send(view(), QEvent::MouseButtonRelease, px, Qt::NoButton);
    ASSERT_TRUE(clicked.wait(1000));
    view()->grabFramebuffer();
    const Vec after = eyeOf(view());
    EXPECT_GT(std::hypot(after[0] - before[0], after[1] - before[1], after[2] - before[2]), 1.0)
        << "the click was to move the camera";
    whenModalOpens([&](QWidget* modal) {
      if (modal == nullptr) return;
      titles.append(modal->windowTitle());
      static_cast<QDialog*>(modal)->reject();
    });
    send(view(), QEvent::MouseButtonDblClick, px, Qt::LeftButton);
    send(view(), QEvent::MouseButtonRelease, px, Qt::NoButton);
    QTest::qWait(600);
    EXPECT_EQ(titles, QStringList{"Edit a Volum " + volums()[n].getName()});
  }
}

// A face shared with a hidden volume holds the double-click point for both:
// both editors open, in list order.
TEST_F(ExampleWindowTest, DoubleClickOnASharedFaceOpensBothEditors) {
  openUnitBoxes(2);
  if (HasFatalFailure()) return;
  window->form()->volumsList->item(1)->setCheckState(Qt::Unchecked);
  ASSERT_FALSE(volums()[1].isVisible());
  view()->grabFramebuffer();
  const QPoint px = pixelOf(view(), {1.0, 0.5, 0.5});
  QStringList titles;
  std::function<void(QWidget*)> close = [&](QWidget* modal) {
    if (modal == nullptr) return;
    titles.append(modal->windowTitle());
    if (titles.size() < 2) whenModalOpens(close);
    static_cast<QDialog*>(modal)->reject();
  };
  whenModalOpens(close);
  send(view(), QEvent::MouseButtonPress, px, Qt::LeftButton);
  send(view(), QEvent::MouseButtonRelease, px, Qt::NoButton);
  send(view(), QEvent::MouseButtonDblClick, px, Qt::LeftButton);
  send(view(), QEvent::MouseButtonRelease, px, Qt::NoButton);
  QTest::qWait(600);
  EXPECT_EQ(titles, (QStringList{"Edit a Volum u0", "Edit a Volum u1"}));
}

// A face the user sees that lies on the face of a hidden volume belongs to
// the visible one: the click selects it.
TEST_F(ExampleWindowTest, ClickOnAFaceSharedWithAHiddenVolumSelectsTheVisibleOne) {
  openUnitBoxesAt({1.0, 0.0});
  if (HasFatalFailure()) return;
  window->form()->volumsList->item(0)->setCheckState(Qt::Unchecked);
  ASSERT_FALSE(volums()[0].isVisible());
  view()->grabFramebuffer();
  ASSERT_GT(eyeOf(view())[0], 1.0) << "the face at x = 1 is to be in sight";
  const QPoint px = pixelOf(view(), {1.0, 0.5, 0.5});
  QSignalSpy clicked(view(), &GLWidget::mouseClicked);
  send(view(), QEvent::MouseButtonPress, px, Qt::LeftButton);
  send(view(), QEvent::MouseButtonRelease, px, Qt::NoButton);
  ASSERT_TRUE(clicked.wait(1000));
  EXPECT_EQ(window->selectedVolumIndex(), 1);
}

// After New, the first volume that reaches the list at the examples' scale
// is fitted into the view, unless the user has already placed the camera;
// later volumes put in the list directly leave the camera alone (Add frames
// the device itself, below).
TEST_F(ExampleWindowTest, FirstVolumAddedToANewProjectIsFitted) {
  for (bool userMoved : {false, true}) {
    SCOPED_TRACE(userMoved ? "camera moved first" : "untouched camera");
    window = std::make_unique<OpeningWindow>(&prompter, QString());
    window->resize(1100, 750);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->newSim();
    if (userMoved) QTest::keyClick(view(), Qt::Key_D);
    view()->grabFramebuffer();
    const Vec before = eyeOf(view());
    Volum v(QStringLiteral("big"), 4, 4, 4);
    v.addCoords(Coord(0, 0, 0), 2000, 900, 900);
    v.setMaterial(window->project().materialsManager->getMaterials()->first());
    volums().append(v);
    window->updateVolums(QString(), QString());
    frame(userMoved ? "new_add_camera_moved" : "new_add_fitted");
    if (userMoved) {
      const Vec after = eyeOf(view());
      EXPECT_LT(std::hypot(after[0] - before[0], after[1] - before[1], after[2] - before[2]), 1e-9);
    } else {
      expectWholeDeviceInSight("first volume");
      const Vec fitted = eyeOf(view());
      Volum w(QStringLiteral("far"), 2, 2, 2);
      w.addCoords(Coord(5000, 0, 0), 10, 10, 10);
      w.setMaterial(v.getMaterial());
      volums().append(w);
      window->updateVolums(QString(), QString());
      view()->grabFramebuffer();
      const Vec after = eyeOf(view());
      EXPECT_LT(std::hypot(after[0] - fitted[0], after[1] - fitted[1], after[2] - fitted[2]), 1e-9);
    }
    window->project().project_modified = false;
    window.reset();
  }
}

// A new project built by Add: each volume goes in beyond the others along
// x, and the view frames the whole device after every Add, as after Delete. The Add dialog says which length its boxes are in.
TEST_F(ExampleWindowTest, EveryAddFramesTheNewProject) {
  window = std::make_unique<OpeningWindow>(&prompter, QString());
  window->resize(1100, 750);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->newSim();
  const QString folder = QStringLiteral(KESTRAN_SHOT_DIR);
  QDir().mkpath(folder);
  QString unitShown;
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    whenModalOpens([&, n](QWidget* modal) {
      ASSERT_NE(modal, nullptr);
      modal->findChild<QLineEdit*>()->setText(QStringLiteral("BOX%1").arg(n));
      modal->findChild<QDoubleSpinBox*>("xsizeBox")->setValue(400);
      modal->findChild<QDoubleSpinBox*>("ysizeBox")->setValue(300);
      modal->findChild<QDoubleSpinBox*>("zsizeBox")->setValue(300);
      // In a row along x, as a diode is built: x stays at the far corner.
      modal->findChild<QDoubleSpinBox*>("yoriginBox")->setValue(0);
      modal->findChild<QDoubleSpinBox*>("zoriginBox")->setValue(0);
      // A material, and so a colour, of its own.
      modal->findChild<QComboBox*>("materialBox")->setCurrentIndex(n + 1);
      if (n == 0) {
        const auto* unit = modal->findChild<QLabel*>("sizeUnitLabel");
        unitShown = unit ? unit->text() : QStringLiteral("no label");
        QApplication::processEvents();
        EXPECT_TRUE(modal->grab().save(folder + "/volume_dialog_length_unit.png"));
      }
      modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    window->on_addButton_clicked();
    ASSERT_EQ(volums().size(), n + 1);
    QApplication::processEvents();
    const QImage img = frame(QStringLiteral("new_project_after_add_%1").arg(n + 1));
    expectWholeDeviceInSight(QStringLiteral("after Add %1").arg(n + 1));
    EXPECT_EQ(volumsFound(img), volumsInFront());
    EXPECT_EQ(volumsInFront().size(), n + 1);
  }
  EXPECT_EQ(unitShown, QStringLiteral("\u00d7 1e-10 m (\u00c5)"));
  EXPECT_TRUE(window->grab().save(folder + "/new_project_framed_after_three_adds.png"));
  window->project().project_modified = false;
}

// A small device far from the origin, where the axes start: fitted, it
// lies whole inside the clipping range and shows its colour.
TEST_F(ExampleWindowTest, SmallDeviceFarFromTheOriginIsNotClipped) {
  openUnitBoxesAt({1e5});
  if (HasFatalFailure()) return;
  const QImage img = frame("unit_box_far_from_origin");
  expectWholeDeviceInSight("unit box at x = 1e5");
  EXPECT_EQ(volumsFound(img), QSet<int>{0});
}

// Atomic mode over volumes whose lattice is too fine to walk says so, with
// the count, in the status line; volumes small enough get their atoms.
TEST_F(ExampleWindowTest, AtomicModeTellsWhyAVolumHasNoAtoms) {
  open(QStringLiteral("diode_gaas_scattering.txt"));
  if (HasFatalFailure()) return;
  // Every volume is too fine but the first, made small enough to fill.
  Volum& small = volums()[0];
  small.addCoords(Coord(small.getMinX(), small.getMinY(), small.getMinZ()), 10, 10, 10);
  window->setAtomicMode();
  EXPECT_EQ(view()->getRMode(), 1);
  const QString text = window->statusBar()->currentMessage();
  // The line is short enough for the status bar; the list is in its tooltip.
  const QString list = window->statusBar()->toolTip();
  EXPECT_TRUE(small.areAtomsCalculated());
  EXPECT_GT(small.getNumberOfAtoms(), 0);
  EXPECT_FALSE(list.contains(small.getName() + " (")) << list.toStdString();
  double fewest = 1e300, most = 0;
  for (int n = 1; n < volums().size(); ++n) {
    EXPECT_FALSE(volums()[n].areAtomsCalculated());
    EXPECT_FALSE(text.contains(volums()[n].getName())) << text.toStdString();
    // The name with the number of positions its lattice would need.
    const QRegularExpressionMatch m =
        QRegularExpression(QRegularExpression::escape(volums()[n].getName()) + " \\(([^)]+)\\)").match(list);
    ASSERT_TRUE(m.hasMatch()) << list.toStdString();
    EXPECT_GT(m.captured(1).toDouble(), 1e8) << list.toStdString();
    fewest = std::min(fewest, m.captured(1).toDouble());
    most = std::max(most, m.captured(1).toDouble());
  }
  EXPECT_LE(text.size(), 90) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("for %1 volums").arg(volums().size() - 1))) << text.toStdString();
  const QRegularExpressionMatch range = QRegularExpression(": (\\S+) to (\\S+) positions").match(text);
  ASSERT_TRUE(range.hasMatch()) << text.toStdString();
  // Rounded to two digits.
  EXPECT_NEAR(range.captured(1).toDouble(), fewest, 0.05 * fewest) << text.toStdString();
  EXPECT_NEAR(range.captured(2).toDouble(), most, 0.05 * most) << text.toStdString();
  EXPECT_TRUE(text.contains("1e+08")) << text.toStdString();

  // Nothing refused: no such note.
  window->setSolidMode();
  window->statusBar()->clearMessage();
  Volum fresh(QStringLiteral("cube"), 2, 2, 2);
  fresh.addCoords(Coord(0, 0, 0), 10, 10, 10);
  fresh.setMaterial(small.getMaterial());
  volums() = {fresh};
  window->updateVolums(QString(), QString());
  window->setAtomicMode();
  EXPECT_GT(volums()[0].getNumberOfAtoms(), 0);
  EXPECT_EQ(window->statusBar()->currentMessage(), QString());
  EXPECT_EQ(window->statusBar()->toolTip(), QString());
}

// The view draws when something changed and not while idle.
TEST_F(ExampleWindowTest, TheViewRepaintsOnDemand) {
  open(QStringLiteral("diode_gaas_scattering.txt"));
  if (HasFatalFailure()) return;
  QTest::qWait(100);
  QSignalSpy frames(view(), &QOpenGLWidget::frameSwapped);
  QTest::qWait(400);
  EXPECT_EQ(frames.count(), 0) << "frames drawn while idle";
  const struct {
    const char* what;
    std::function<void()> act;
  } rows[] = {
      {"orbit key", [&] { QTest::keyClick(view(), Qt::Key_D); }},
      {"axes off", [&] { window->form()->actionShow_Axis->toggle(); }},
      {"volum selected",
       [&] { window->checkVolumClicked(volums()[0].getCenterX(), volums()[0].getCenterY(), volums()[0].getMaxZ()); }},
      {"volum hidden", [&] { window->form()->volumsList->item(1)->setCheckState(Qt::Unchecked); }},
      {"resize", [&] { window->resize(900, 700); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    frames.clear();
    r.act();
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames.count() > 0; }, 2000));
  }
}

}  // namespace
