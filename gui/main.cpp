// The design program: one main window over an empty project.
#include <QApplication>
#include <QMessageBox>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <cstdio>

#include "glwidget.hpp"
#include "mainwindow.hpp"

namespace {

// The view draws with fixed-function GL; without a context that can be made
// current (no display, or a platform without OpenGL) it cannot be created.
bool openGLAvailable() {
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!context.create()) return false;
  const bool ok = context.makeCurrent(&surface);
  context.doneCurrent();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  GLWidget::setDefaultSurfaceFormat();
  QApplication app(argc, argv);
  if (!openGLAvailable()) {
    const char* text = "OpenGL is not available: the 3D view cannot be shown.";
    std::fprintf(stderr, "%s\n", text);
    QMessageBox::critical(nullptr, QStringLiteral("KESTRAN Simulator"), QString::fromLatin1(text));
    return 1;
  }
  int code = 0;
  {
    MainWindow window;
    window.show();
    code = app.exec();
  }
  return code;
}
