// Drawing of atoms and mesh lines, read back from an offscreen framebuffer.
// Runs under Xvfb (platform xcb) as its own CTest entry.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>
#include <QtGui/qopengl.h>
#include <memory>

#include "material.hpp"
#include "volum.hpp"

namespace {

// A 64 x 64 framebuffer that shows x and y from -1 to 1, cleared white.
class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    context.setFormat(format);
    ASSERT_TRUE(context.create());
    surface.setFormat(context.format());
    surface.create();
    ASSERT_TRUE(context.makeCurrent(&surface));
    fbo = std::make_unique<QOpenGLFramebufferObject>(64, 64);
    ASSERT_TRUE(fbo->bind());
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override {
    fbo.reset();
    context.doneCurrent();
  }
  // Pixel at GL coordinates (x, y) in [-1, 1].
  QColor at(double x, double y) {
    const QImage image = fbo->toImage();
    const int px = static_cast<int>((x + 1) / 2 * 63 + 0.5);
    const int py = static_cast<int>((1 - (y + 1) / 2) * 63 + 0.5);
    return image.pixelColor(px, py);
  }

  QOpenGLContext context;
  QOffscreenSurface surface;
  std::unique_ptr<QOpenGLFramebufferObject> fbo;
};

TEST_F(DrawTest, AtomSphereIsRedWhenSelectedElseTheMaterialColour) {
  Material m("m", 1, QColor(128, 0, 255), Coord(), Coord(), Coord(), {});
  m.drawMaterial(-0.5, 0, 0, true);
  m.drawMaterial(0.5, 0, 0, false);
  EXPECT_EQ(at(-0.5, 0), QColor(255, 0, 0));
  EXPECT_EQ(at(0.5, 0), QColor(128, 0, 255));
  EXPECT_EQ(at(0, 0), QColor(255, 255, 255));
}

TEST_F(DrawTest, MeshPlanesAlongX) {
  const struct {
    int xmalles;
    bool middle;  // a plane at x = 0
  } cases[] = {{1, false}, {2, true}, {0, false}};  // 0 cells: the two faces only
  for (const auto& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT);
    Volum v("v", c.xmalles, 1, 1);
    v.addCoords(Coord(-0.8, -0.8, 0), 1.6f, 1.6f, 0.0f);
    glColor3f(0, 0, 0);
    v.drawMalles();
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 2.0f);
    // Lines at the x faces, sampled away from the y faces.
    EXPECT_EQ(at(-0.8, 0.3), QColor(0, 0, 0)) << c.xmalles;
    EXPECT_EQ(at(0.8, 0.3), QColor(0, 0, 0)) << c.xmalles;
    EXPECT_EQ(at(0, 0.3) == QColor(0, 0, 0), c.middle) << c.xmalles;
    EXPECT_EQ(at(-0.4, 0.3), QColor(255, 255, 255)) << c.xmalles;
  }
}

TEST_F(DrawTest, AtomsFollowTheBoxAndLineWidthIsRestored) {
  Material m("m", 1, QColor(0, 255, 0), Coord(), Coord(), Coord(), {});
  Volum v("v", 1, 1, 1);
  v.setMaterial(&m);
  v.addCoords(Coord(-0.5, 0, 0), 1, 1, 1);
  v.setAtomsInfo({Atom(0, 0, 0, &m, true, 0)});
  v.move(1, 0, 0);
  v.drawAtomicStructure();
  EXPECT_EQ(at(0.5, 0), QColor(0, 255, 0));
  EXPECT_EQ(at(-0.5, 0), QColor(255, 255, 255));
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 1.0f);
}

}  // namespace
