#include "projectmodel.hpp"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextStream>
#include <cmath>
#include <memory>
#include <vector>

#include "datafolder.hpp"
#include "material.hpp"
#include "materialsmanager.hpp"
#include "propertyblock.hpp"
#include "textformat.hpp"
#include "tokenreader.hpp"
#include "uiprompter.hpp"
#include "common/number_token.hpp"

namespace {

const QString kApplication = QStringLiteral("Application");
const QString kUnexpectedFormat = QStringLiteral("Unexpected file format");

// Without its property catalogues the program cannot build a project: it ends
// as a failure, so a script or launcher that started it sees one.
constexpr int kExitCatalogueMissing = 1;

// Where a catalogue file first went wrong: its path, line and the reason.
QString damagedFileText(const QString& path, const TokenReader& in) {
  return QStringLiteral("The catalogue file %1 is damaged at line %2 (%3)")
      .arg(QDir::toNativeSeparators(path), QString::number(in.errorLine()), in.errorReason());
}
const QString kDamagedSettings =
    QStringLiteral(": the settings it defines from there on are missing or wrong. Restore the file and start again.");

// Files are in the locale's encoding, without a byte-order mark.
QString readText(QFile& file) {
  QStringDecoder decoder(QStringConverter::System);
  return decoder(file.readAll());
}

// Mantissa and power-of-ten exponent of a scale factor, taken from its
// decimal digits (1e-11 gives 1 and -11): multiplying by 10 until the
// mantissa reaches 1 rounds at every step (1e-11 gave 9.999999999999998 and
// -12) and the factor would not be saved as it was read. A factor of 1 or
// more, and one that is not positive (or NaN), is kept as the mantissa with
// exponent 0, which writes the same factor back.
void normaliseScale(double factor, double& mantissa, int& exponent) { decimalParts(factor, mantissa, exponent); }

// Shows the wait cursor for the lifetime of the guard.
class WaitCursor {
 public:
  explicit WaitCursor(UiPrompter* prompter) : prompter(prompter) { prompter->setWaitCursor(); }
  ~WaitCursor() { prompter->restoreCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  UiPrompter* prompter;
};

}  // namespace

ProjectModel::ProjectModel(UiPrompter* prompter)
    : materialsManager(MaterialsManager::getInstance()), prompter(prompter) {}

void ProjectModel::setCurrentFile(const QString& fileName) { curFile = fileName; }

void ProjectModel::writeProject(QTextStream& out) const {
  out << version << kLineEnd;
  out << "P " << categories.size() << kLineEnd;
  writeCategories(out, categories);

  const QList<Material*>& materials = *materialsManager->getMaterials();
  out << "M " << materials.size() << kLineEnd;
  for (const Material* m : materials) {
    out << m->getName() << kLineEnd;
    out << m->getIndexName() << kLineEnd;
    const QColor color = m->getColor();
    out << color.red() << ' ' << color.green() << ' ' << color.blue() << kLineEnd;
    for (const Coord& v : {m->getAtomVec1(), m->getAtomVec2(), m->getAtomVec3()}) {
      out << formatReal(v.getX()) << ' ' << formatReal(v.getY()) << ' ' << formatReal(v.getZ()) << kLineEnd;
    }
    out << m->getOffsets().size() << kLineEnd;
    for (const Coord& o : m->getOffsets()) {
      out << formatReal(o.getX()) << ' ' << formatReal(o.getY()) << ' ' << formatReal(o.getZ()) << ' '
          << o.getMaterialName() << kLineEnd;
    }
    m->writeMaterialProperties(out);
  }

  qDebug().noquote() << "Writting scale to project file: " << xScaleMesure << xScaleUnit << yScaleMesure << yScaleUnit
                     << zScaleMesure << zScaleUnit;
  // Composed as a decimal, so that the factor read is the factor written.
  const double sx = decimalScaled(xScaleMesure, xScaleUnit);
  const double sy = decimalScaled(yScaleMesure, yScaleUnit);
  const double sz = decimalScaled(zScaleMesure, zScaleUnit);
  out << "V " << formatReal(sx) << ' ' << formatReal(sy) << ' ' << formatReal(sz) << ' ' << volums.size() << kLineEnd;

  for (int k = 0; k < volums.size(); ++k) {
    const Volum& v = volums[k];
    out << v.getName() << kLineEnd;
    out << v.getxMalles() << ' ' << v.getyMalles() << ' ' << v.getzMalles() << kLineEnd;
    // saveFile refuses a volume without a material; never dereference null here either.
    const Material* material = v.getMaterial();
    out << (material != nullptr ? material->getName() : QString()) << kLineEnd;
    out << (material != nullptr ? material->getIndexName() : 0) << kLineEnd;
    out << formatReal(v.getMinX()) << ' ' << formatReal(v.getMinY()) << ' ' << formatReal(v.getMinZ()) << kLineEnd;
    out << formatReal(v.getxSize()) << ' ' << formatReal(v.getySize()) << ' ' << formatReal(v.getzSize()) << kLineEnd;
    v.writeAtomsInfo(out, k);
    v.writeVolumProperties(out);
  }
}

bool ProjectModel::saveFile(const QString& fileName) {
  const QString cannotWrite = QStringLiteral("Cannot write file %1:\n%2.");
  for (const Volum& v : volums) {
    bool missing = v.getMaterial() == nullptr;
    if (v.isWriteAtomsInfo()) {
      for (const Atom& atom : v.getAtoms()) missing = missing || atom.getMaterial() == nullptr;
    }
    if (missing) {
      prompter->warning(kApplication, cannotWrite.arg(fileName, QStringLiteral("The volume %1 has no material").arg(v.getName())));
      return false;
    }
  }

  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) {
    prompter->warning(kApplication, cannotWrite.arg(fileName, file.errorString()));
    return false;
  }
  bool written = false;
  {
    WaitCursor wait(prompter);
    QTextStream out(&file);
    out.setEncoding(QStringConverter::System);
    writeProject(out);
    out.flush();
    written = out.status() == QTextStream::Ok && file.commit();
  }
  if (!written) {
    prompter->warning(kApplication, cannotWrite.arg(fileName, file.errorString()));
    return false;
  }
  setCurrentFile(fileName);
  project_modified = false;
  return true;
}

bool ProjectModel::loadFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    prompter->warning(kApplication, QStringLiteral("Cannot read file %1:\n%2.").arg(fileName, file.errorString()));
    return false;
  }
  WaitCursor wait(prompter);
  const QString text = readText(file);
  if (file.error() != QFileDevice::NoError) {
    prompter->warning(kApplication, QStringLiteral("Cannot read file %1:\n%2.").arg(fileName, file.errorString()));
    return false;
  }
  TokenReader in(text);
  volums.clear();
  // The box names the file and the line of the first item that did not read.
  auto unexpected = [this, &in, &fileName] {
    // One arg() call: a "%1" inside the file name or the token is not replaced again.
    prompter->warning(kApplication, QStringLiteral("%1\n%2, line %3: %4.")
                                        .arg(kUnexpectedFormat, fileName, QString::number(in.errorLine()),
                                             in.errorReason()));
    return false;
  };
  auto countFits = [&in](int n) { return in.checkCount(n); };
  auto wrongLetter = [&in](QChar letter, char due) {
    if (!in.hasError()) {
      in.fail(QStringLiteral("\"%1\" stands where the section letter %2 is due").arg(letter, QChar::fromLatin1(due)));
    }
  };

  // Version line: any number, 0 when there is none.
  version = in.readInt();
  in.clearError();
  in.readRestOfLine();

  // General section; a wrong letter is used up and reading goes on.
  if (const QChar letter = in.readLetter(); letter != u'P') {
    wrongLetter(letter, 'P');
    unexpected();
    in.clearError();
  } else {
    const int ncat = in.readInt();
    QList<Category> general;
    if (in.hasError() || !readCategories(in, ncat, general, BlockReading::Project)) return unexpected();
    categories = general;
  }

  // Materials: they replace the manager's only once every entry was read.
  if (const QChar letter = in.readLetter(); letter != u'M') {
    wrongLetter(letter, 'M');
    unexpected();
    in.clearError();
  } else {
    const int nmat = in.readInt();
    if (in.hasError() || !countFits(nmat)) return unexpected();
    std::vector<std::unique_ptr<Material>> read;
    for (int i = 0; i < nmat; ++i) {
      const QString name = in.readWord();
      const int indexname = in.readInt();
      const int r = in.readInt(), g = in.readInt(), b = in.readInt();
      Coord vectors[3];
      for (Coord& v : vectors) {
        const double x = in.readReal(), y = in.readReal(), z = in.readReal();
        v = Coord(x, y, z);
      }
      const int noff = in.readInt();
      if (in.hasError() || !countFits(noff)) return unexpected();
      QList<Coord> offsets;
      for (int o = 0; o < noff; ++o) {
        const double x = in.readReal(), y = in.readReal(), z = in.readReal();
        offsets.append(Coord(x, y, z, in.readRestOfLine()));
      }
      QList<Category> properties;
      if (in.hasError() || !readPropertyBlock(in, properties, BlockReading::Project)) return unexpected();
      read.push_back(std::make_unique<Material>(name, indexname, QColor(r, g, b, 255), vectors[0], vectors[1],
                                                vectors[2], offsets));
      read.back()->setCategories(properties);
    }
    materialsManager->clearMaterials();
    for (auto& m : read) materialsManager->addMaterial(m.release());
  }

  if (const QChar letter = in.readLetter(); letter != u'V') {
    wrongLetter(letter, 'V');
    return unexpected();
  }
  // The scale line is read as pieces (the writer's layout); every piece that
  // is used must be wholly a number, like any other number of the file.
  const QStringList pieces = in.readRestOfLine().split(u' ', Qt::KeepEmptyParts);
  if (pieces.size() <= 1) {
    in.fail(QStringLiteral("the scale line holds no volume count"));
    return unexpected();
  }
  auto scaleFactor = [&in](const QString& piece, double& mantissa, int& exponent) {
    double factor = 0.0;
    const kestran::TokenNumber result = kestran::parse_real_token(piece.toStdString(), factor);
    if (result != kestran::TokenNumber::ok) {
      in.fail(TokenReader::numberProblem(piece, result, false));
      return false;
    }
    normaliseScale(factor, mantissa, exponent);
    return true;
  };
  double mesure[3];
  int unit[3];
  if (!scaleFactor(pieces[0], mesure[0], unit[0])) return unexpected();
  for (int axis = 1; axis < 3; ++axis) {
    if (pieces.size() == 4) {
      if (!scaleFactor(pieces[axis], mesure[axis], unit[axis])) return unexpected();
    } else {
      mesure[axis] = mesure[0];
      unit[axis] = unit[0];
    }
  }
  int32_t nvol = 0;
  if (const kestran::TokenNumber result = kestran::parse_integer_token(pieces.last().toStdString(), nvol);
      result != kestran::TokenNumber::ok) {
    in.fail(TokenReader::numberProblem(pieces.last(), result, true));
    return unexpected();
  }
  if (!countFits(nvol)) return unexpected();

  QList<Volum> read;
  auto unknownMaterial = [this](const QString& material, const QString& volume) {
    prompter->warning(kApplication, QStringLiteral("Unknown material %1 in volume %2.").arg(material, volume));
    return false;
  };
  for (int k = 0; k < nvol; ++k) {
    const QString name = in.readWord();
    const int xm = in.readInt(), ym = in.readInt(), zm = in.readInt();
    const QString materialName = in.readWord();
    in.readInt();  // the material's number: the engine's, not ours
    if (in.hasError()) return unexpected();
    Material* material = materialsManager->getMaterial(materialName);
    if (material == nullptr) return unknownMaterial(materialName, name);
    Volum volum(name, xm, ym, zm);
    volum.setMaterial(material);
    const double x = in.readReal(), y = in.readReal(), z = in.readReal();
    const double sx = in.readReal(), sy = in.readReal(), sz = in.readReal();
    volum.addCoords(Coord(x, y, z), sx, sy, sz);
    const int natoms = in.readInt();
    if (in.hasError()) return unexpected();
    if (natoms == -1) {
      volum.setWriteAtomsInfo(false);
    } else {
      volum.setWriteAtomsInfo(true);
      // Any count below 0 reads no atom; a larger one must fit the data.
      if (natoms > 0 && !countFits(natoms)) return unexpected();
      QList<Atom> atoms;
      for (int a = 0; a < natoms; ++a) {
        const double ax = in.readReal(), ay = in.readReal(), az = in.readReal();
        const QString atomMaterialName = in.readWord();
        in.readInt();  // material number
        in.readInt();  // volume position
        const int noffset = in.readInt();
        if (in.hasError()) return unexpected();
        Material* atomMaterial = materialsManager->getMaterial(atomMaterialName);
        if (atomMaterial == nullptr) return unknownMaterial(atomMaterialName, name);
        atoms.append(Atom(ax, ay, az, atomMaterial, noffset != 0, noffset));
      }
      volum.setAtomsInfo(atoms);
    }
    QList<Category> properties;
    if (!readPropertyBlock(in, properties, BlockReading::Project)) return unexpected();
    volum.setCategories(properties);
    read.append(volum);
  }

  xScaleMesure = mesure[0];
  yScaleMesure = mesure[1];
  zScaleMesure = mesure[2];
  xScaleUnit = unit[0];
  yScaleUnit = unit[1];
  zScaleUnit = unit[2];
  volums = read;
  setCurrentFile(fileName);
  return true;
}

void ProjectModel::loadMaterials() {
  const QDir folder(dataPath(QStringLiteral("materials")));
  if (!folder.exists()) {
    prompter->warning(kApplication, QStringLiteral("No materials info found! You cannot create simulation without them"));
    return;
  }
  materialsManager->clearMaterials();
  const QStringList files =
      folder.entryList(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  QStringList damaged;
  for (const QString& fileName : files) {
    QFile file(folder.filePath(fileName));
    if (!file.open(QIODevice::ReadOnly)) continue;
    TokenReader in(readText(file));
    if (in.readLetter() != u'M') continue;
    const QString name = in.readWord();
    const int indexname = in.readInt();
    const int r = in.readInt(), g = in.readInt(), b = in.readInt();
    Coord vectors[3];
    // Doubles, as a project file holds them: a component read in single
    // precision (0.1 as 0.100000001490116) would reach every project saved
    // from the catalogue with digits nobody typed.
    for (Coord& v : vectors) {
      const double x = in.readReal(), y = in.readReal(), z = in.readReal();
      v = Coord(x, y, z);
    }
    const int noff = in.readInt();
    QList<Coord> offsets;
    for (int o = 0; o < noff && !in.atEnd(); ++o) {
      const double x = in.readReal(), y = in.readReal(), z = in.readReal();
      offsets.append(Coord(x, y, z, in.readRestOfLine()));
    }
    QList<Category> properties;
    readPropertyBlock(in, properties, BlockReading::Catalogue);
    if (in.hasError()) {
      // Part of a material (a nameless one, or 3 of its 16 categories) would
      // reach the projects saved from it and stop the engine there.
      damaged.append(damagedFileText(file.fileName(), in) + QStringLiteral(": the material is left out."));
      continue;
    }
    auto* material = new Material(name, indexname, QColor(r, g, b, 255), vectors[0], vectors[1], vectors[2], offsets);
    material->setCategories(properties);
    materialsManager->addMaterial(material);
  }
  if (!damaged.isEmpty()) prompter->warning(kApplication, damaged.join(u'\n'));
}

void ProjectModel::loadDefaultVolumProperties() {
  QFile file(dataPath(QStringLiteral("volum_properties.txt")));
  if (!file.open(QIODevice::ReadOnly)) {
    prompter->warningWithoutParent(QStringLiteral("Properties file not found!"));
    prompter->exitProcess(kExitCatalogueMissing);
    return;
  }
  TokenReader in(readText(file));
  readPropertyBlock(in, default_volum_props, BlockReading::Catalogue);
  if (in.hasError()) prompter->warning(kApplication, damagedFileText(file.fileName(), in) + kDamagedSettings);
}

bool ProjectModel::loadPropertiesWithCategories() {
  QFile file(dataPath(QStringLiteral("properties.txt")));
  if (!file.open(QIODevice::ReadOnly)) {
    prompter->warningWithoutParent(QStringLiteral("Properties file not found!"));
    prompter->exitProcess(kExitCatalogueMissing);
    return false;
  }
  categories.clear();
  TokenReader in(readText(file));
  version = in.readInt();
  readPropertyBlock(in, categories, BlockReading::Catalogue);
  if (in.hasError()) prompter->warning(kApplication, damagedFileText(file.fileName(), in) + kDamagedSettings);
  return true;
}
