// libFuzzer harness: the design program's project loader on arbitrary bytes.
// A refused file is a normal outcome. A loaded project must also survive the
// writer, and writing, loading and writing it again must give the same bytes
// (the loader reads back everything the writer writes); a crash, a sanitizer
// report, a hang or a difference there is a finding.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "materialsmanager.hpp"
#include "projectmodel.hpp"
#include "uiprompter.hpp"

namespace {

class SilentPrompter : public UiPrompter {
 public:
  void warning(const QString&, const QString&) override {}
  void warningWithoutParent(const QString&) override {}
  void helpWithoutParent(const QString&) override {}
  void exitProcess(int) override {}
  void setWaitCursor() override {}
  void restoreCursor() override {}
};

std::unique_ptr<QTemporaryDir> dir;

QByteArray written(const ProjectModel& model) {
  QByteArray bytes;
  QTextStream out(&bytes);
  model.writeProject(out);
  out.flush();
  return bytes;
}

bool load(ProjectModel& model, const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) std::abort();
  f.close();
  return model.loadFile(path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The writer's debug line would flood the output.
  qputenv("QT_LOGGING_RULES", "*.debug=false");
  dir = std::make_unique<QTemporaryDir>();
  if (!dir->isValid()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilentPrompter prompter;
  const QString path = dir->path() + "/project.txt";
  MaterialsManager::getInstance()->clearMaterials();
  {
    ProjectModel first(&prompter);
    if (load(first, path, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)))) {
      const QByteArray once = written(first);
      ProjectModel second(&prompter);
      if (!load(second, path, once)) std::abort();  // the writer's own file is refused
      if (written(second) != once) std::abort();    // not read back as written
    }
  }
  MaterialsManager::getInstance()->clearMaterials();
  return 0;
}
