// The shipped catalogues under data/: they load without a message, every list
// has the length the design check reads, and after flattening each position
// the check reads holds the setting meant for it.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSet>
#include <QStringList>

#include "example_fixture.hpp"

namespace {

using examples::FlatRecord;
using examples::flatRecords;

struct Expect {
  int position;
  const char* name;
  int type;  // for a condition: its number of sub-properties
};

void expectPositions(QList<Category>& list, std::initializer_list<Expect> table, const QString& what) {
  std::vector<FlatRecord> flat = flatRecords(list);
  for (const Expect& e : table) {
    ASSERT_LE(e.position, static_cast<int>(flat.size())) << what.toStdString();
    const FlatRecord& r = flat[e.position - 1];
    const QString name = r.property ? r.property->getName() : r.condition->getName();
    const int type = r.property ? r.property->getType() : r.condition->getPropertiesCount();
    EXPECT_EQ(name.toStdString(), e.name) << what.toStdString() << " position " << e.position;
    EXPECT_EQ(type, e.type) << what.toStdString() << " position " << e.position << " (" << e.name << ")";
  }
}

// The value the design check receives at a position.
double valueAt(QList<Category>& list, int position) {
  FlatRecord r = examples::recordAt(list, position);
  if (r.condition) return r.condition->isActivated() ? 1.0 : 0.0;
  return r.property->getDoubleValue();
}

class CatalogueFiles : public examples::RepositoryTest {};

TEST_F(CatalogueFiles, LoadWithoutAnyMessageAndHaveTheCheckedLengths) {
  examples::DebugLines debug;
  examples::newProject(project);
  EXPECT_TRUE(prompter.warnings.isEmpty()) << prompter.warningTexts().join("|").toStdString();
  EXPECT_TRUE(prompter.parentless.isEmpty());
  EXPECT_TRUE(prompter.exits.isEmpty());
  EXPECT_TRUE(debug.lines().isEmpty()) << debug.lines().join("|").toStdString();

  EXPECT_EQ(project.version, 1);  // the only version the check accepts
  EXPECT_EQ(flattenedPropertyCount(project.categories), 275);
  EXPECT_EQ(flattenedPropertyCount(project.default_volum_props), 65);

  const QList<Material*>& materials = *MaterialsManager::getInstance()->getMaterials();
  QStringList names;
  QSet<int> numbers;
  for (const Material* m : materials) {
    names.append(m->getName());
    numbers.insert(m->getIndexName());
    EXPECT_EQ(m->getPropertiesCount(), 512) << m->getName().toStdString();
    EXPECT_FALSE(m->getOffsets().isEmpty()) << m->getName().toStdString();
  }
  EXPECT_EQ(names, (QStringList{"Contact", "Contact_Si", "GaAs", "Graphene", "Si", "SiO2"}));
  // Distinct numbers, none above the number of materials: the check's tables run 0..n.
  EXPECT_EQ(numbers, (QSet<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(CatalogueFiles, GeneralPositionsCarryTheirMeaning) {
  examples::newProject(project);
  QList<Category>& g = project.categories;
  expectPositions(g,
                  {{1, "final_time", 3},     {2, "temperature", 2},  {4, "repetitions", 1},
                   {5, "particle_slots", 1}, {6, "lifetime", 3},     {9, "classical", 0},
                   {11, "quantum", 1},       {13, "lead_left", 3},   {14, "lead_right", 3},
                   {15, "width_x", 3},       {18, "time_step", 3},   {19, "dx_quantum", 3},
                   {22, "confined_x", 0},    {25, "exchange", 0},    {30, "superposition", 0},
                   {35, "energy_points", 1}, {37, "grid_ends", 4},   {38, "absorbing", 2},
                   {39, "absorb_exponent", 2}, {40, "absorb_width", 3}, {41, "open", 0},
                   {47, "poisson_step", 3},  {53, "scatt_divisions", 1}, {54, "continuous_injection", 0},
                   {60, "kmax", 3},          {62, "k_grid", 4},      {63, "explicit", 1},
                   {64, "k_steps", 1},       {65, "from_widths", 0}, {204, "currents", 0},
                   {205, "current_interval", 3}, {206, "box_ix1", 1}, {211, "box_iz2", 1},
                   {212, "ramo_nx", 1},      {216, "ramo_shift", 2}, {218, "c1overl_file", 0},
                   {236, "frames", 0},       {239, "frames_count", 1}, {241, "monitor", 0},
                   {242, "monitor_interval", 3}, {248, "mean_transmission", 0}, {262, "transmission_sweep", 0},
                   {271, "sweep_outputs", 1}, {272, "study_volume", 1}, {275, "study_trajectories", 1}},
                  "general");
  // Every scheduled entry takes 17 positions from 67 + 17 (n - 1).
  for (int n = 1; n <= 8; ++n) {
    const int b = 67 + 17 * (n - 1);
    const std::string p = "inj" + std::to_string(n) + "_";
    const std::string active = p + "active", kx = p + "kx", rand1 = p + "rand1", rand5 = p + "rand5",
                      time = p + "time", volume = p + "volume", scatter = p + "scatter_time",
                      mechanism = p + "mechanism";
    expectPositions(g,
                    {{b, active.c_str(), 0},
                     {b + 1, kx.c_str(), 2},
                     {b + 4, rand1.c_str(), 2},
                     {b + 8, rand5.c_str(), 2},
                     {b + 9, time.c_str(), 3},
                     {b + 10, volume.c_str(), 1},
                     {b + 14, scatter.c_str(), 3},
                     {b + 15, mechanism.c_str(), 1}},
                    "general");
    // Defaults that every entry must pass even when off: draws strictly
    // inside (0, 1), a scattering time after the injection time, volume 1.
    for (int k = 4; k <= 8; ++k) {
      EXPECT_GT(valueAt(g, b + k), 0.0);
      EXPECT_LT(valueAt(g, b + k), 1.0);
    }
    EXPECT_GT(valueAt(g, b + 14), valueAt(g, b + 9));
    EXPECT_EQ(valueAt(g, b + 10), 1.0);
  }
  // Defaults: a classical run whose Poisson step divides the final time and
  // every interval; the explicit k grid that parabolic contacts need.
  EXPECT_EQ(valueAt(g, 9), 1.0);
  EXPECT_EQ(valueAt(g, 11), 0.0);
  EXPECT_EQ(valueAt(g, 63), 1.0);
  EXPECT_EQ(valueAt(g, 38), 0.0);
  EXPECT_GE(valueAt(g, 64), 1.0);
  EXPECT_GE(valueAt(g, 13), 3.5 * valueAt(g, 15));
  EXPECT_GE(valueAt(g, 14), 3.5 * valueAt(g, 15));
  for (int interval : {205, 219, 222, 225, 228, 231, 234, 242}) EXPECT_GE(valueAt(g, interval), valueAt(g, 47)) << interval;
  EXPECT_LE(valueAt(g, 238), valueAt(g, 1));
  EXPECT_GE(valueAt(g, 239), 1.0);
}

TEST_F(CatalogueFiles, VolumePositionsCarryTheirMeaning) {
  examples::newProject(project);
  QList<Category>& v = project.default_volum_props;
  expectPositions(v,
                  {{1, "scattering", 0},   {2, "electrons", 0},     {5, "internal_noboundary", 0}, {6, "bias", 4},
                   {7, "circuit", 14},     {8, "circuit_model", 1}, {13, "circuit_r", 2},   {22, "dc_ramp", 8},
                   {23, "dc_v0", 2},       {24, "dc_v1", 2},        {25, "dc_v2", 2},       {26, "dc_n1", 1},
                   {27, "dc_n2", 1},       {28, "dc_restart", 0},   {29, "dc_first_point", 1}, {31, "ac_sweep", 12},
                   {41, "ac_points", 1},   {43, "ac_first_point", 1}, {44, "no_bias", 0},   {45, "zero_field", 0},
                   {47, "neutrality", 0},  {53, "neutral_start", 3}, {56, "neutral_max_iter", 1},
                   {60, "neutral_step", 2}, {65, "waveform_file", 0}},
                  "volume");
  // A new volume is an internal semiconductor without boundary condition:
  // the kind flags at 7, 22, 31 and 65 and the wall flag at 45 are all off.
  EXPECT_EQ(valueAt(v, 2), 1.0);
  EXPECT_EQ(valueAt(v, 5), 1.0);
  for (int pos : {7, 22, 31, 45, 47, 65}) EXPECT_EQ(valueAt(v, pos), 0.0) << pos;
  EXPECT_EQ(valueAt(v, 44), 1.0);
}

TEST_F(CatalogueFiles, MaterialPositionsCarryTheirMeaning) {
  examples::newProject(project);
  for (Material* m : *MaterialsManager::getInstance()->getMaterials()) {
    QList<Category>& p = m->getCategories();
    const QString what = m->getName();
    expectPositions(p,
                    {{1, "eps_r", 2},      {2, "doping", 2},       {3, "fermi", 2},        {4, "particle_weight", 2},
                     {6, "profile_kind", 1}, {7, "band_offset", 2}, {14, "profile_p5", 2}, {15, "parabolic", 0},
                     {17, "pv1_label", 2}, {18, "pv1_on", 0},      {19, "pv1_mass_x", 2},  {20, "pv1_mass_y", 2},
                     {21, "pv1_mass_z", 2}, {22, "pv1_weight", 2}, {23, "pv1_par5", 2},    {24, "pv1_band", 0},
                     {74, "pv8_on", 0},    {81, "linear", 0},      {84, "lv1_on", 0},      {85, "lv1_vel_x", 2},
                     {88, "lv1_weight", 2}, {146, "lv8_band", 0},  {150, "tight_binding", 0}},
                    what);
    for (int k = 1; k <= 10; ++k) {
      const int b = 283 + 23 * (k - 1);
      const std::string s = "s" + std::to_string(k) + "_";
      const std::string on = s + "on", code = s + "code", duration = s + "duration", energy = s + "energy",
                        epss = s + "eps_static", photon = s + "photon_rate", last = s + "real3";
      expectPositions(p,
                      {{b + 1, on.c_str(), 0},
                       {b + 2, code.c_str(), 1},
                       {b + 3, duration.c_str(), 3},
                       {b + 5, energy.c_str(), 2},
                       {b + 14, epss.c_str(), 2},
                       {b + 21, photon.c_str(), 2},
                       {b + 22, last.c_str(), 2}},
                      what);
    }
    // Exactly one dispersion, never the tight-binding option.
    EXPECT_EQ(valueAt(p, 15) + valueAt(p, 81), 1.0) << what.toStdString();
    EXPECT_EQ(valueAt(p, 150), 0.0) << what.toStdString();
  }
}

// Slot codes sit in the slot their rate routine and kinematics expect
// (code - 20, - 40, - 80), and the parameters are the literature values.
TEST_F(CatalogueFiles, MaterialDataAreTheLiteratureValues) {
  examples::newProject(project);
  auto mat = [](const char* name) -> QList<Category>& {
    return MaterialsManager::getInstance()->getMaterial(name)->getCategories();
  };
  auto slot = [](int k, int offset) { return 283 + 23 * (k - 1) + offset; };
  QList<Category>& gaas = mat("GaAs");
  EXPECT_EQ(valueAt(gaas, 15), 1.0);
  EXPECT_EQ(valueAt(gaas, 19), 0.067);
  EXPECT_EQ(valueAt(gaas, 1), 12.9);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(valueAt(gaas, slot(k, 2)), 20 + k);
  // Phonons on; ionised impurities off, as undoped GaAs has none.
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(valueAt(gaas, slot(k, 1)), 1.0);
  EXPECT_EQ(valueAt(gaas, 2), 0.0);
  EXPECT_EQ(valueAt(gaas, slot(4, 1)), 0.0);
  EXPECT_EQ(valueAt(gaas, slot(1, 4)), 7.0);       // acoustic deformation potential (eV)
  EXPECT_EQ(valueAt(gaas, slot(1, 8)), 5360.0);    // density
  EXPECT_EQ(valueAt(gaas, slot(1, 9)), 5240.0);    // sound velocity
  EXPECT_EQ(valueAt(gaas, slot(2, 5)), 0.03536);   // LO phonon (eV)
  EXPECT_EQ(valueAt(gaas, slot(3, 13)), 10.92);    // eps_inf
  EXPECT_GT(valueAt(gaas, slot(4, 12)), 0.0);      // impurity density: a zero would divide by zero
  EXPECT_EQ(valueAt(gaas, slot(5, 1)), 0.0);

  QList<Category>& si = mat("Si");
  // Six X valleys: longitudinal 0.916 along one axis, transverse 0.196 along the others.
  double sumLongitudinal = 0;
  for (int v = 1; v <= 6; ++v) {
    const int b = 17 + 8 * (v - 1);
    EXPECT_EQ(valueAt(si, b + 1), 1.0);
    const double mx = valueAt(si, b + 2), my = valueAt(si, b + 3), mz = valueAt(si, b + 4);
    EXPECT_DOUBLE_EQ(mx + my + mz, 0.916 + 2 * 0.196) << v;
    sumLongitudinal += (mx == 0.916) + (my == 0.916) + (mz == 0.916);
  }
  EXPECT_EQ(sumLongitudinal, 6);
  EXPECT_EQ(valueAt(si, 17 + 8 * 6 + 1), 0.0);  // valley 7 off
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(valueAt(si, slot(k, 2)), 40 + k);
  EXPECT_EQ(valueAt(si, slot(1, 4)), 9.0);
  EXPECT_EQ(valueAt(si, slot(1, 7)), 0.5);      // non-parabolicity (1/eV)
  EXPECT_EQ(valueAt(si, slot(2, 4)), 5.23e10);  // intervalley (eV/m)
  EXPECT_EQ(valueAt(si, slot(2, 5)), 0.060);
  EXPECT_NEAR(valueAt(si, slot(1, 10)), std::cbrt(0.916 * 0.196 * 0.196), 1e-4);

  QList<Category>& graphene = mat("Graphene");
  EXPECT_EQ(valueAt(graphene, 81), 1.0);
  EXPECT_EQ(valueAt(graphene, 85), 1e6);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(valueAt(graphene, slot(k, 2)), 80 + k);
  EXPECT_EQ(valueAt(graphene, slot(1, 4)), 18.0);
  EXPECT_EQ(valueAt(graphene, slot(1, 8)), 7.6e-7);
  // Codes 82/83 draw 1 - cos(theta), the intervalley K phonon's law; 84/85 a
  // uniform angle, that of the Gamma LO and TO modes taken together.
  EXPECT_EQ(valueAt(graphene, slot(2, 5)), 0.160);
  EXPECT_EQ(valueAt(graphene, slot(2, 4)), 9.59e10);
  EXPECT_EQ(valueAt(graphene, slot(4, 5)), 0.196);
  EXPECT_EQ(valueAt(graphene, slot(4, 4)), 6.75e10);

  EXPECT_EQ(valueAt(mat("SiO2"), 1), 3.9);
  // No material carries the Klein marker (code 1) by default.
  for (Material* m : *MaterialsManager::getInstance()->getMaterials())
    for (int k = 1; k <= 10; ++k) EXPECT_NE(valueAt(m->getCategories(), slot(k, 2)), 1.0);
}

TEST_F(CatalogueFiles, IconsTheEditorsLoad) {
  for (const char* name : {"data/images/helpbutton.gif", "data/images/AddIcon.png", "data/images/Delete-icon.png"}) {
    QImage image(name);
    EXPECT_FALSE(image.isNull()) << name;
    EXPECT_EQ(image.size(), QSize(16, 16)) << name;
  }
}

}  // namespace
