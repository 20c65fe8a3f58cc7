/*
 * Turns the project model and a material list into the check library's fixed-layout records and
 * runs the check in this process. buildDesignCheckInput fills a DesignCheckInput or refuses a
 * volume without a material; callDesignCheck then passes its arrays and counts to
 * comprova_volums_valids and returns the result text, which withPageNames annotates for display.
 * Properties reach the records through flattenCategories in document order, and text fields are
 * blank-padded by QString2char20. buildDesignCheckInput must run first; callDesignCheck may pad
 * empty vectors in place.
 */
#include "designcheck.hpp"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "check/comprova.hpp"
#include "condition.hpp"
#include "material.hpp"
#include "projectmodel.hpp"
#include "property.hpp"
#include "volum.hpp"

using kestran::propietat;

void QString2char20(char* output, int maxl, const QString& input) {
  const QByteArray bytes = input.toLatin1();
  // Example: "Si" with maxl 20 copies 2 bytes and writes 18 blanks; a 25-character name keeps its
  // first 20.
  const int n = std::min<int>(maxl, static_cast<int>(bytes.size()));
  std::memcpy(output, bytes.constData(), static_cast<size_t>(n));
  std::memset(output + n, ' ', static_cast<size_t>(maxl - n));
}

namespace {

constexpr int kHelpLen = 300;
constexpr int kNameLen = 20;
// The check reads the general list at fixed positions whatever its length:
// the array always has this many records, zero beyond the project's own.
constexpr int kGeneralRoom = 1000;

// A null help leaves the record's help field untouched, zero in the value-initialised records this
// file creates.
void putRecord(propietat& r, const QString& name, const QString* help, int type, double value) {
  QString2char20(r.name, kNameLen, name);
  if (help) QString2char20(r.help, kHelpLen, *help);
  r.type = type;
  r.value = value;
}

// A bool becomes 1.0 or 0.0 and types 1 and 4 send their integer; every other type sends its
// double value.
double recordValue(const Property& p) {
  switch (p.getType()) {
    case 0: return p.getBoolValue() ? 1.0 : 0.0;
    case 1:
    case 4: return static_cast<double>(p.getIntValue());
    default: return p.getDoubleValue();
  }
}

// Example: 2.5 with mantissa 1 and exponent -9 gives 2.5e-9.
double scaled(double v, double mantissa, int exponent) {
  const double m = v * mantissa;
  return m * std::pow(10.0, exponent);
}

}  // namespace

int flattenCategories(const QList<Category>& categories, propietat* out, int room) {
  int n = 0;
  for (const Category& c : categories) {
    for (const Property& p : c.getProperties()) {
      // Room is checked before every write, so a full array stops the walk midway, possibly
      // between a property of type 4 and its conditions.
      if (n >= room) return n;
      const QString help = p.getHelp();
      putRecord(out[n++], p.getName(), &help, p.getType(), recordValue(p));
      if (p.getType() != 4) continue;
      for (const Condition& cond : p.getConditions()) {
        if (n >= room) return n;
        // A condition record puts its sub-property count in the type field and 1.0 or 0.0 for its
        // activation in the value.
        putRecord(out[n++], cond.getName(), nullptr, cond.getPropertiesCount(), cond.isActivated() ? 1.0 : 0.0);
        for (const Property& s : cond.getProperties()) {
          if (n >= room) return n;
          const QString shelp = s.getHelp();
          // Sub-properties always send their double value, whatever their type, unlike top-level
          // properties which go through recordValue.
          putRecord(out[n++], s.getName(), &shelp, s.getType(), s.getDoubleValue());
        }
      }
    }
  }
  return n;
}

QString buildDesignCheckInput(const ProjectModel& model, const QList<Material*>& materials, DesignCheckInput& in) {
  // Every volume is checked before anything is written, so a refusal leaves `in` as it was.
  for (const Volum& v : model.volums)
    if (v.getMaterial() == nullptr) return QStringLiteral("Volum %1 has no material: it cannot be checked.").arg(v.getName());

  // The engine's mode (-1) would keep the check's arrays in this process:
  // it is passed as 0, which the check refuses with its own message.
  in.mode = model.version == kestran::kModeEngine ? 0 : model.version;

  in.nvolums = static_cast<int32_t>(model.volums.size());
  in.volums.assign(model.volums.size(), kestran::volum_entrada{});
  for (qsizetype i = 0; i < model.volums.size(); ++i) {
    const Volum& v = model.volums[i];
    kestran::volum_entrada& r = in.volums[static_cast<size_t>(i)];
    QString2char20(r.name, kNameLen, v.getName());
    r.material = v.getMaterial()->getIndexName();
    // Corners are converted to the check's units through each axis's own scale mantissa and
    // exponent.
    r.xmin = scaled(v.getMinX(), model.xScaleMesure, model.xScaleUnit);
    r.ymin = scaled(v.getMinY(), model.yScaleMesure, model.yScaleUnit);
    r.zmin = scaled(v.getMinZ(), model.zScaleMesure, model.zScaleUnit);
    r.xmax = scaled(v.getMaxX(), model.xScaleMesure, model.xScaleUnit);
    r.ymax = scaled(v.getMaxY(), model.yScaleMesure, model.yScaleUnit);
    r.zmax = scaled(v.getMaxZ(), model.zScaleMesure, model.zScaleUnit);
    // Cell indices run from 1 to the volume's mesh count on each axis.
    r.ix1 = r.iy1 = r.iz1 = 1;
    r.ix2 = v.getxMalles();
    r.iy2 = v.getyMalles();
    r.iz2 = v.getzMalles();
    // Each volume's records fill its fixed array of kRecordProps; properties beyond that are
    // dropped and the written count is not kept.
    flattenCategories(v.getCategories(), r.propietats, kestran::kRecordProps);
  }
  // Taken from the first volume only: the check receives one per-volume count for all volumes.
  in.propsPerVolum = model.volums.isEmpty() ? 0 : model.volums.first().getPropertiesCount();

  in.ngeneral = flattenedPropertyCount(model.categories);
  // The array is at least kGeneralRoom long: 40 records give 1000 entries with the rest zeroed,
  // 1200 records give exactly 1200.
  in.general.assign(static_cast<size_t>(std::max(in.ngeneral, kGeneralRoom)), propietat{});
  flattenCategories(model.categories, in.general.data(), static_cast<int>(in.general.size()));

  in.nmaterials = static_cast<int32_t>(materials.size());
  in.materials.assign(materials.size(), kestran::material_entrada{});
  for (qsizetype i = 0; i < materials.size(); ++i) {
    // Each pointer in materials is dereferenced without a check, so none may be null.
    const Material* m = materials[i];
    kestran::material_entrada& r = in.materials[static_cast<size_t>(i)];
    QString2char20(r.name, kNameLen, m->getName());
    r.material = m->getIndexName();
    flattenCategories(m->getCategories(), r.propietats, kestran::kRecordProps);
  }
  in.propsPerMaterial = materials.isEmpty() ? 0 : materials.first()->getPropertiesCount();

  in.atoms.clear();
  // Atoms of all volumes go into one list, each tagged with its volume's zero-based index in
  // model.volums.
  for (qsizetype i = 0; i < model.volums.size(); ++i) {
    for (const Atom& a : model.volums[i].getAtoms()) {
      kestran::atom_entrada r{};
      r.x = a.getX();
      r.y = a.getY();
      r.z = a.getZ();
      r.material = a.getMaterialIndex();
      // An atom that is not an offset sends noffset 0.
      r.noffset = a.isOffset() ? a.getNOffset() : 0;
      r.ivol = static_cast<int32_t>(i);
      in.atoms.push_back(r);
    }
  }
  in.natoms = static_cast<int32_t>(in.atoms.size());
  return {};
}

QString withPageNames(const QString& result) {
  // The engine's name, as its messages write it, and where the user sets it.
  static const struct {
    const char* engine;
    const char* shown;
  } kNames[] = {
      {"FLAG_MIG_TRANSMISSIO", "setting mean_transmission, page Averages and distributions"},
      {"FLAG_PARTICLES", "setting classical or quantum, page Particle kinds"},
      {"FLAGELECTRONS", "setting electrons, page Volume kind"},
      {"ELECTRIC_FIELD=0", "setting zero_field, page Walls and charge neutrality"},
      {"NUMBER OF CELL", "volume dialog: Number of Malles"},
      {"DISPERSIO_X", "setting width_x, page Wave packets and quantum grid"},
      {"DISPERSIO_Y", "setting width_y, page Wave packets and quantum grid"},
      {"DISPERSIO_Z", "setting width_z, page Wave packets and quantum grid"},
      {"MAXWEVEVECTOR", "setting kmax, page Contacts and injection"},
      {"CONFY=TRUE", "setting confined_y on, page Wave packets and quantum grid"},
      {"CONFZ=FALSE", "setting confined_z off, page Wave packets and quantum grid"},
      {"TRANS_2D", "setting study_trajectories, page Transmission study"},
      {"NSTOP_CON", "setting neutral_max_iter, page Walls and charge neutrality"},
      {"MITJA_CON", "setting neutral_average, page Walls and charge neutrality"},
      {"FILTRE", "setting neutral_filter, page Walls and charge neutrality"},
      {"ITERNEUSTART", "setting neutral_start, page Walls and charge neutrality"},
  };
  QString text = result;
  // Each name's pass works on the text as the earlier passes left it.
  for (const auto& n : kNames) {
    const QString engine = QString::fromLatin1(n.engine);
    const QString note = QStringLiteral(" (%1)").arg(QString::fromLatin1(n.shown));
    // Whole names only: FLAG_PARTICLES is no part of another name.
    const QRegularExpression at(QStringLiteral("(?<![A-Z_])%1(?![A-Z_])").arg(QRegularExpression::escape(engine)));
    // Searching resumes after the inserted note, so each occurrence gets one note: "FILTRE
    // missing" becomes "FILTRE (setting neutral_filter, page Walls and charge neutrality)
    // missing".
    for (qsizetype from = 0;;) {
      const QRegularExpressionMatch m = at.match(text, from);
      if (!m.hasMatch()) break;
      const qsizetype end = m.capturedEnd();
      text.insert(end, note);
      from = end + note.size();
    }
  }
  return text;
}

QString callDesignCheck(DesignCheckInput& in) {
  // One byte beyond the 300 the check writes, zeroed, so the text has an end.
  char result[kHelpLen + 1] = {};
  // Empty lists still hand the check a valid address.
  if (in.volums.empty()) in.volums.resize(1);
  if (in.materials.empty()) in.materials.resize(1);
  if (in.atoms.empty()) in.atoms.resize(1);
  kestran::comprova_volums_valids(in.mode, in.volums.data(), in.nvolums, in.propsPerVolum, in.materials.data(),
                                  in.nmaterials, in.propsPerMaterial, in.general.data(), in.ngeneral, in.atoms.data(),
                                  in.natoms, result);
  result[kHelpLen] = '\0';
  // fromLatin1 reads up to the first NUL, so at most 300 characters come back.
  return QString::fromLatin1(result);
}
