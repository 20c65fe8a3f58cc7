// The design program: one main window over an empty project.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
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

// The catalogues are read from data/ in the working folder. Started from
// elsewhere, the program works in the folder that holds them: beside the
// executable (the build tree) or the installed share folder.
void findCatalogues() {
  if (QFileInfo::exists(QStringLiteral("data/properties.txt"))) return;
  const QDir bin(QCoreApplication::applicationDirPath());
  for (const QString& candidate : {bin.path(), bin.filePath(QStringLiteral("../share/kestran"))}) {
    if (QFileInfo::exists(candidate + QStringLiteral("/data/properties.txt"))) {
      QDir::setCurrent(QDir(candidate).canonicalPath());
      return;
    }
  }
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
  findCatalogues();
  int code = 0;
  {
    MainWindow window;
    window.show();
    code = app.exec();
  }
  return code;
}
