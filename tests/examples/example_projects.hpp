// The shipped example projects, built the way a user builds them in the
// design program: New (the catalogues), a few materials duplicated from the
// catalogue ones with their own doping, the general settings changed, the
// volumes added with the default volume properties, then Save.
//
// Lengths are in design units: with the default scale one unit is 1e-10 m,
// so every coordinate below is in angstroms.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "material.hpp"
#include "materialsmanager.hpp"
#include "projectmodel.hpp"

namespace examples {

// One flattened record of a category list, as the design check receives it:
// a property, or a condition of a choice property (then `condition` is set).
struct FlatRecord {
  Property* property = nullptr;
  Condition* condition = nullptr;
  Property* choice = nullptr;  // the choice that owns `condition`
};

inline std::vector<FlatRecord> flatRecords(QList<Category>& categories) {
  std::vector<FlatRecord> out;
  for (Category& c : categories) {
    for (Property& p : c.getProperties()) {
      out.push_back({&p, nullptr, nullptr});
      if (p.getType() != 4) continue;
      for (Condition& cond : p.getConditions()) {
        out.push_back({nullptr, &cond, &p});
        for (Property& sub : cond.getProperties()) out.push_back({&sub, nullptr, nullptr});
      }
    }
  }
  return out;
}

inline FlatRecord recordAt(QList<Category>& categories, int position) {
  std::vector<FlatRecord> flat = flatRecords(categories);
  if (position < 1 || position > static_cast<int>(flat.size()))
    throw std::out_of_range("no record at position " + std::to_string(position));
  return flat[position - 1];
}

// Sets the property at a flattened position (1-based).
inline void setAt(QList<Category>& categories, int position, double value) {
  FlatRecord r = recordAt(categories, position);
  if (!r.property) throw std::logic_error("position " + std::to_string(position) + " is a condition");
  r.property->setValue(value);
}

// Sets the property of that name in a category list.
inline void setNamed(QList<Category>& categories, const QString& name, double value) {
  for (FlatRecord& r : flatRecords(categories))
    if (r.property && r.property->getName() == name) {
      r.property->setValue(value);
      return;
    }
  throw std::logic_error("no property " + name.toStdString());
}

// Chooses the condition at a flattened position: the editors' radio button.
inline void choose(QList<Category>& categories, int position) {
  FlatRecord r = recordAt(categories, position);
  if (!r.condition) throw std::logic_error("position " + std::to_string(position) + " is not a condition");
  for (Condition& c : r.choice->getConditions()) c.setActivated(&c == r.condition);
}

using Settings = std::vector<std::pair<int, double>>;

// A copy of a catalogue material under a new name and the next free number.
inline Material* duplicateMaterial(const QString& from, const QString& name, QColor color, const Settings& values) {
  MaterialsManager* manager = MaterialsManager::getInstance();
  const Material* base = manager->getMaterial(from);
  if (!base) throw std::logic_error("catalogue material missing: " + from.toStdString());
  auto* m = new Material(name, manager->getMaterials()->size() + 1, color, base->getAtomVec1(), base->getAtomVec2(),
                         base->getAtomVec3(), base->getOffsets());
  m->setCategories(base->getCategories());
  for (const auto& [pos, v] : values) setAt(m->getCategories(), pos, v);
  manager->addMaterial(m);
  return m;
}

enum class Kind { Contact, Semiconductor, Wall, Insulator, Gate };

struct Box {
  const char* name;
  double x0, dx, y0, dy, z0, dz;  // design units (angstrom)
  int cx, cy, cz;
  const char* material;
  Kind kind;
  double bias = 0.0;  // contact voltage (V)
};

// Volume property positions.
inline constexpr int kVolScattering = 1, kVolElectrons = 2, kVolInternal = 5, kVolDcRamp = 22, kVolDcV0 = 23,
                     kVolDcV1 = 24, kVolDcV2 = 25, kVolZeroField = 45;

inline void addVolume(ProjectModel& project, const Box& b, bool scattering) {
  Volum v(b.name, b.cx, b.cy, b.cz, project.default_volum_props);
  Material* m = MaterialsManager::getInstance()->getMaterial(b.material);
  if (!m) throw std::logic_error(std::string("no material ") + b.material);
  v.setMaterial(m);
  v.addCoords(Coord(b.x0, b.y0, b.z0), static_cast<float>(b.dx), static_cast<float>(b.dy), static_cast<float>(b.dz));
  QList<Category>& p = v.getCategories();
  switch (b.kind) {
    case Kind::Contact:
      setAt(p, kVolElectrons, 1);
      setAt(p, kVolInternal, 0);
      choose(p, kVolDcRamp);  // a constant bias: V1 with no sweep points
      setAt(p, kVolDcV0, b.bias);
      setAt(p, kVolDcV1, b.bias);
      setAt(p, kVolDcV2, b.bias);
      break;
    case Kind::Semiconductor:
      setAt(p, kVolElectrons, 1);
      setAt(p, kVolInternal, 1);
      setAt(p, kVolScattering, scattering ? 1 : 0);
      break;
    case Kind::Wall:
      setAt(p, kVolElectrons, 0);
      setAt(p, kVolInternal, 0);
      setAt(p, kVolZeroField, 1);
      break;
    case Kind::Insulator:
      setAt(p, kVolElectrons, 0);
      setAt(p, kVolInternal, 1);
      break;
    case Kind::Gate:  // a biased electrode on the outer box that injects nothing
      setAt(p, kVolElectrons, 0);
      setAt(p, kVolInternal, 0);
      choose(p, kVolDcRamp);
      setAt(p, kVolDcV0, b.bias);
      setAt(p, kVolDcV1, b.bias);
      setAt(p, kVolDcV2, b.bias);
      break;
  }
  project.volums.append(v);
}

// New: the catalogues of the working directory, no volumes.
inline void newProject(ProjectModel& project) {
  project.volums.clear();
  project.default_volum_props.clear();
  project.loadMaterials();
  project.loadDefaultVolumProperties();
  project.loadPropertiesWithCategories();
}

// Material property positions used here.
inline constexpr int kMatEps = 1, kMatDoping = 2, kMatFermi = 3, kMatBandOffset = 7, kMatMassX = 19, kMatMassY = 20,
                     kMatMassZ = 21;
inline int slotPosition(int slot, int offset) { return 283 + 23 * (slot - 1) + offset; }
inline constexpr int kSlotImpurities = 12;

// The n+ - n - n+ diode: 200 nm along x, a 30 nm square cross-section between
// zero-field walls, contacts over the whole cross-section. The cells along x
// are 4 nm, at or below the Debye length of the 1e24 m^-3 regions (4.3 nm in
// GaAs, 4.1 nm in Si), so the n+ - n junctions are resolved; across, one cell:
// the walls hold no field, so the device is one-dimensional. The cross-section
// sets how many electrons carry the current (about 36 in each n+ region):
// 30 nm keeps the current's noise a fraction of its mean while a run still
// takes seconds.
inline constexpr double kDiodeDrain = 0.5;  // drain bias of the shipped diodes [V]
inline std::vector<Box> diodeBoxes(const char* contact, const char* nplus, const char* n, const char* wall) {
  return {
      {"SOURCE", 0, 100, 0, 900, 0, 900, 1, 3, 3, contact, Kind::Contact, 0.0},
      {"NPLUS_L", 100, 400, 300, 300, 300, 300, 10, 1, 1, nplus, Kind::Semiconductor},
      {"N_CHANNEL", 500, 1000, 300, 300, 300, 300, 25, 1, 1, n, Kind::Semiconductor},
      {"NPLUS_R", 1500, 400, 300, 300, 300, 300, 10, 1, 1, nplus, Kind::Semiconductor},
      {"DRAIN", 1900, 100, 0, 900, 0, 900, 1, 3, 3, contact, Kind::Contact, kDiodeDrain},
      {"WALL_YLO", 100, 1800, 0, 300, 0, 900, 45, 1, 3, wall, Kind::Wall},
      {"WALL_YHI", 100, 1800, 600, 300, 0, 900, 45, 1, 3, wall, Kind::Wall},
      {"WALL_ZLO", 100, 1800, 300, 300, 0, 300, 45, 1, 1, wall, Kind::Wall},
      {"WALL_ZHI", 100, 1800, 300, 300, 600, 300, 45, 1, 1, wall, Kind::Wall},
  };
}

// The diodes' cross-section [m^2].
inline constexpr double kDiodeArea = 30e-9 * 30e-9;

// Donor densities of the diodes: 1e24 and 1e22 1/m^3, entered as charge densities (C/m^3).
inline constexpr double kNplusCharge = 1.6e5, kNCharge = 1.6e3;
inline constexpr double kNplusDonors = 1e24, kNDonors = 1e22;

// Ionised-impurity slots of the catalogue materials: GaAs reads its density
// from the slot, Si from the doping.
inline constexpr int kGaAsImpuritySlot = 4, kSiImpuritySlot = 4, kSlotOn = 1;

// General property positions the examples change.
enum General {
  kFinalTime = 1, kRepetitions = 4, kSlots = 5, kLifetime = 6, kClassical = 9, kQuantum = 11, kLeadLeft = 13, kLeadRight = 14,
  kWidthX = 15, kWidthY = 16, kWidthZ = 17, kTimeStep = 18, kDx = 19, kDy = 20, kDz = 21, kConfinedY = 23,
  kConfinedZ = 24, kPoissonStep = 47, kKmax = 60, kKSteps = 64, kCurrents = 204, kBoxIx1 = 206, kBoxIx2 = 207,
  kBoxIy1 = 208, kBoxIy2 = 209, kBoxIz1 = 210, kBoxIz2 = 211, kRamoCurrentFile = 218, kParticlesFile = 224, kTrajectoryFile = 233,
  kFrames = 236, kFramesStart = 237, kFramesEnd = 238, kFramesCount = 239, kAverageMap = 245, kAverageFrom = 246,
  kSweepStart = 269, kOutputPointsX = 273, kOutputPointsZ = 274,
};

inline void setGeneral(ProjectModel& project, const Settings& values) {
  for (const auto& [pos, v] : values) setAt(project.categories, pos, v);
}

// The result files a user of a device reads: the current of every face of
// the whole device (its contacts' currents among them), the device current
// along x (each electron's velocity over the device length) and the particle
// counts over time, and the potential and charge maps averaged over the
// second half of the run, once the current is steady.
inline Settings deviceResults(double finalTime, int nodesX, int nodesY, int nodesZ) {
  return {{kCurrents, 1},      {kBoxIx1, 0},          {kBoxIx2, nodesX}, {kBoxIy1, 0},
          {kBoxIy2, nodesY},   {kBoxIz1, 0},          {kBoxIz2, nodesZ}, {kRamoCurrentFile, 1},
          {kParticlesFile, 1}, {kAverageMap, 1},      {kAverageFrom, finalTime / 2}};
}

// The quantum devices add their Bohmian trajectories and snapshots of the waves.
inline Settings waveResults(double finalTime, int frames) {
  return {{kTrajectoryFile, 1}, {kFrames, 1}, {kFramesStart, 0}, {kFramesEnd, finalTime}, {kFramesCount, frames}};
}

// Run lengths come from transit estimates. Without scattering an electron
// leaves the n+ region at about its thermal speed (2.6e5 m/s over 40 nm,
// 0.15 ps) and the 0.5 V over the 100 nm channel carries it across in about
// 0.15 ps: 2 ps hold several transits and damp the n+ plasma oscillation
// (period 0.1 ps). With scattering the channel velocity is nearer 1e5 to
// 5e5 m/s in GaAs (transit 0.2 to 1 ps): 3 ps; in Si the saturation velocity
// 1e5 m/s gives 1 ps across the channel: 4 ps.
inline constexpr double kGaAsBallisticTime = 2e-12, kGaAsScatteringTime = 3e-12, kSiTime = 4e-12;

// Diode nodes along x: 47 cells (contact, 10 + 25 + 10, contact); across: 3 cells.
inline constexpr int kDiodeNodesX = 47, kDiodeNodesYZ = 3;

// The n+ and n GaAs of the diodes, each with its impurity slot on at the donor density.
inline void gaasDopedMaterials() {
  duplicateMaterial("GaAs", "GaAs_nplus", QColor(30, 80, 160),
                    {{kMatDoping, kNplusCharge},
                     {slotPosition(kGaAsImpuritySlot, kSlotOn), 1},
                     {slotPosition(kGaAsImpuritySlot, kSlotImpurities), kNplusDonors}});
  duplicateMaterial("GaAs", "GaAs_n", QColor(120, 170, 220),
                    {{kMatDoping, kNCharge},
                     {slotPosition(kGaAsImpuritySlot, kSlotOn), 1},
                     {slotPosition(kGaAsImpuritySlot, kSlotImpurities), kNDonors}});
}

inline void gaasDiode(ProjectModel& project, bool scattering) {
  newProject(project);
  gaasDopedMaterials();
  const double t = scattering ? kGaAsScatteringTime : kGaAsBallisticTime;
  setGeneral(project, {{kFinalTime, t}, {kLifetime, t}});
  setGeneral(project, deviceResults(t, kDiodeNodesX, kDiodeNodesYZ, kDiodeNodesYZ));
  for (const Box& b : diodeBoxes("Contact", "GaAs_nplus", "GaAs_n", "GaAs")) addVolume(project, b, scattering);
}

// Si takes its impurity density from the doping; the slot is on in the
// catalogue. The heavy transverse masses of the X valleys need the wider
// transverse draw of kmax = 3e9 1/m. The shipped diode has its source at 0 V
// and its drain at kDiodeDrain; other biases make the same device with the
// ground elsewhere.
inline void siDiode(ProjectModel& project, double source = 0.0, double drain = kDiodeDrain) {
  newProject(project);
  duplicateMaterial("Si", "Si_nplus", QColor(90, 90, 150), {{kMatDoping, kNplusCharge}});
  duplicateMaterial("Si", "Si_n", QColor(190, 190, 230), {{kMatDoping, kNCharge}});
  setGeneral(project, {{kFinalTime, kSiTime}, {kLifetime, kSiTime}, {kKmax, 3e9}, {kKSteps, 300}});
  setGeneral(project, deviceResults(kSiTime, kDiodeNodesX, kDiodeNodesYZ, kDiodeNodesYZ));
  std::vector<Box> boxes = diodeBoxes("Contact_Si", "Si_nplus", "Si_n", "Si");
  boxes[0].bias = source;
  boxes[4].bias = drain;
  for (const Box& b : boxes) addVolume(project, b, true);
}

// A 1-D Schroedinger device: electrons cross a 10 nm Al0.3Ga0.7As barrier
// (0.23 eV, 0.092 m0) in the middle of an n+ - n - n+ GaAs structure. Cells
// of 2.5 nm along x: below the n+ Debye length, and 4 of them across the barrier.
inline void schrodingerBarrier(ProjectModel& project) {
  newProject(project);
  gaasDopedMaterials();
  duplicateMaterial("GaAs", "AlGaAs", QColor(200, 120, 60),
                    {{kMatEps, 12.05}, {kMatBandOffset, 0.23}, {kMatMassX, 0.092}, {kMatMassY, 0.092}, {kMatMassZ, 0.092}});
  // Time step 5e-17 s on a 0.5 nm grid with 0.067 m0: dt hbar / (dx^2 m) = 0.35
  // (0.25 in the barrier), inside the stable range 0.004 to 0.5; 0.5 nm is a
  // seventeenth of the wavelength at 0.3 eV. Leads of 20 nm hold 4 packet widths.
  // Injected electrons (0.07 eV on average, a mean speed along x of
  // sqrt(pi kT / 2m) = 3.3e5 m/s, faster once the 0.2 V pulls them) reach the
  // barrier 90 nm from the source after about 0.3 ps: 0.6 ps show packets
  // reaching it, crossing it and reflecting from it.
  const double t = 6e-13;
  setGeneral(project, {{kFinalTime, t},     {kSlots, 100},        {kLifetime, t},     {kClassical, 0},
                       {kQuantum, 1},       {kLeadLeft, 2e-8},    {kLeadRight, 2e-8}, {kWidthX, 5e-9},
                       {kTimeStep, 5e-17},  {kDx, 5e-10},         {kPoissonStep, 5e-16}});
  setGeneral(project, deviceResults(t, 78, 3, 3));
  setGeneral(project, waveResults(t, 12));
  const std::vector<Box> boxes = {
      {"SOURCE", 0, 100, 0, 300, 0, 300, 1, 3, 3, "Contact", Kind::Contact, 0.0},
      {"NPLUS_L", 100, 500, 100, 100, 100, 100, 20, 1, 1, "GaAs_nplus", Kind::Semiconductor},
      {"N_LEFT", 600, 400, 100, 100, 100, 100, 16, 1, 1, "GaAs_n", Kind::Semiconductor},
      {"BARRIER", 1000, 100, 100, 100, 100, 100, 4, 1, 1, "AlGaAs", Kind::Semiconductor},
      {"N_RIGHT", 1100, 400, 100, 100, 100, 100, 16, 1, 1, "GaAs_n", Kind::Semiconductor},
      {"NPLUS_R", 1500, 500, 100, 100, 100, 100, 20, 1, 1, "GaAs_nplus", Kind::Semiconductor},
      {"DRAIN", 2000, 100, 0, 300, 0, 300, 1, 3, 3, "Contact", Kind::Contact, 0.2},
      {"WALL_YLO", 100, 1900, 0, 100, 0, 300, 76, 1, 3, "GaAs", Kind::Wall},
      {"WALL_YHI", 100, 1900, 200, 100, 0, 300, 76, 1, 3, "GaAs", Kind::Wall},
      {"WALL_ZLO", 100, 1900, 100, 100, 0, 100, 76, 1, 1, "GaAs", Kind::Wall},
      {"WALL_ZHI", 100, 1900, 100, 100, 200, 100, 76, 1, 1, "GaAs", Kind::Wall},
  };
  for (const Box& b : boxes) addVolume(project, b, false);
}

// A graphene field-effect transistor with Dirac wave packets: a ribbon
// 100 nm long and 70 nm wide in the x-z plane between graphene contacts,
// under 10 nm of SiO2 and a top gate. Confined along y, free along z; grid
// steps of 1 nm and a 5e-16 s time step give the Courant ratio
// vF dt sqrt(2) / dx = 0.71. The ribbon is as small as the packets allow,
// since every packet is advanced over the whole grid at every step: 70 nm
// holds the six packet widths the Dirac grid needs across. At vF = 1e6 m/s a
// trajectory crosses the 100 nm ribbon in 0.1 ps: 0.2 ps show trajectories
// from the first half of the run reaching the drain, and the ribbon holds a
// steady number of packets from about 0.13 ps. The injection grid, 1e7 1/m
// steps up to 1e9 1/m (0.66 eV), spans the contacts' Fermi level (0.2 eV)
// plus its thermal tail.
//
// Each packet is one electron of the single valley and spin state the
// material injects, so the contacts fill the ribbon with the states up to
// their Fermi level, (E_F^2 + pi^2 (kT)^2 / 3) / (4 pi (hbar vF)^2) =
// 7.7e15 m^-2 (a quarter of graphene's fourfold degenerate 2.9e16 m^-2),
// 54 packets on the ribbon; over the second half of the run, while it still
// fills, it holds 34 on average. Alone, that charge pulls the ribbon down to
// -1.5 V, beyond the potential the 1 nm grid resolves (hbar vF / dx =
// 0.66 eV). The gate's charge balances it, as in a gated graphene device: at
// kGrapheneGate the ribbon's averaged potential stays within 0.2 V of the
// contacts' 0 and 0.1 V (measured: -0.05 to 0.17 V, 0.05 V on average),
// while an empty ribbon sits at +0.33 V. The gate stops one cell short of
// each contact, so no two electrodes touch.
inline constexpr double kGrapheneFermi = 0.2, kGrapheneDrain = 0.1, kGrapheneGate = 0.45;
inline constexpr double kRibbonLength = 1e-7, kRibbonWidth = 7e-8;

inline void grapheneDirac(ProjectModel& project) {
  newProject(project);
  duplicateMaterial("Graphene", "Graphene_contact", QColor(110, 110, 110), {{kMatFermi, kGrapheneFermi}});
  const double t = 2e-13;
  setGeneral(project, {{kFinalTime, t},       {kSlots, 100},     {kLifetime, t},     {kClassical, 0},
                       {kQuantum, 2},         {kLeadLeft, 4e-8}, {kLeadRight, 4e-8}, {kWidthX, 1e-8},
                       {kWidthY, 1e-8},       {kWidthZ, 1e-8},   {kTimeStep, 5e-16}, {kDx, 1e-9},
                       {kDy, 1e-9},           {kDz, 1e-9},       {kConfinedY, 1},    {kConfinedZ, 0},
                       {kPoissonStep, 1e-15}, {kKmax, 1e9},      {kKSteps, 100}});
  setGeneral(project, deviceResults(t, 12, 4, 9));
  // Wave snapshots only: the trajectory file has no record for a Dirac packet.
  // They sample the 280 x 70 nodes of the grid at every third node (94 x 24
  // points), well within a packet's 10 nm width. Each written value holds
  // both spinor components, which lie on alternate nodes, whatever the stride.
  setGeneral(project, waveResults(t, 8));
  setGeneral(project, {{kTrajectoryFile, 0}, {kOutputPointsX, 94}, {kOutputPointsZ, 24}});
  // The transmission study, when switched on, starts its packet across the
  // middle of the 70 nm grid: its trajectories lie within three widths of it.
  setGeneral(project, {{kSweepStart, 0.5}});
  const std::vector<Box> boxes = {
      {"SOURCE", 0, 100, 0, 400, 0, 900, 1, 4, 9, "Graphene_contact", Kind::Contact, 0.0},
      {"RIBBON", 100, 1000, 100, 100, 100, 700, 10, 1, 7, "Graphene", Kind::Semiconductor},
      {"DRAIN", 1100, 100, 0, 400, 0, 900, 1, 4, 9, "Graphene_contact", Kind::Contact, kGrapheneDrain},
      {"OXIDE", 100, 1000, 200, 100, 100, 700, 10, 1, 7, "SiO2", Kind::Insulator},
      {"GATE", 200, 800, 300, 100, 100, 700, 8, 1, 7, "SiO2", Kind::Gate, kGrapheneGate},
      {"WALL_TOP_S", 100, 100, 300, 100, 100, 700, 1, 1, 7, "SiO2", Kind::Wall},
      {"WALL_TOP_D", 1000, 100, 300, 100, 100, 700, 1, 1, 7, "SiO2", Kind::Wall},
      {"WALL_YLO", 100, 1000, 0, 100, 0, 900, 10, 1, 9, "SiO2", Kind::Wall},
      {"WALL_ZLO", 100, 1000, 100, 300, 0, 100, 10, 3, 1, "SiO2", Kind::Wall},
      {"WALL_ZHI", 100, 1000, 100, 300, 800, 100, 10, 3, 1, "SiO2", Kind::Wall},
  };
  for (const Box& b : boxes) addVolume(project, b, false);
}

struct Example {
  const char* file;  // under examples/
  std::function<void(ProjectModel&)> build;
};

inline const std::vector<Example>& allExamples() {
  static const std::vector<Example> list = {
      {"diode_gaas.txt", [](ProjectModel& p) { gaasDiode(p, false); }},
      {"diode_gaas_scattering.txt", [](ProjectModel& p) { gaasDiode(p, true); }},
      {"diode_si_scattering.txt", [](ProjectModel& p) { siDiode(p); }},
      {"barrier_schrodinger.txt", schrodingerBarrier},
      {"graphene_dirac.txt", grapheneDirac},
  };
  return list;
}

}  // namespace examples
