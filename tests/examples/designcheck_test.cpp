// Check design inside the design program: the project flattened into the
// check's records, and the engine's own check called in this process on the
// shipped examples and on designs it must refuse.
#include <gtest/gtest.h>

#include <QMap>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <vector>
#include <string>

#include "check/comprova.hpp"
#include "condition.hpp"
#include "designcheck.hpp"
#include "example_fixture.hpp"
#include "mainwindow.hpp"
#include "material.hpp"
#include "materialsmanager.hpp"
#include "property.hpp"
#include "volum.hpp"

namespace {

using kestran::propietat;

std::string field(const char* p, int n) { return std::string(p, static_cast<size_t>(n)); }

const QString kOk = QStringLiteral(" [OK] SIMULATION DESIGN FREE FROM ERRORS");

// Sets every property of that name in the categories (not under a choice's
// conditions); how many it set.
int setTopLevel(QList<Category>& categories, const QString& name, double value) {
  int found = 0;
  for (Category& c : categories)
    for (Property& p : c.getProperties())
      if (p.getName() == name) p.setValue(value), ++found;
  return found;
}

TEST(DesignCheckRecords, ChoiceIsFollowedByItsConditionsAndTheirSubProperties) {
  Property choice("Choice", 4, 2.0, "pick one");
  Condition first("First", false), second("Second", true);
  first.addProperty(Property("Sub1", 2, 3.5, "s1"));
  second.addProperty(Property("Sub2", 0, 0.5, "s2"));
  choice.addCondition(first);
  choice.addCondition(second);
  Category cat("Cat");
  cat.addProperty(Property("Flag", 0, 0.5, "a bool of 0.5"));
  cat.addProperty(Property("Count", 1, -2.7, "an int"));
  cat.addProperty(choice);
  std::vector<propietat> out(10, propietat{});
  ASSERT_EQ(flattenCategories({cat}, out.data(), 10), 7);
  ASSERT_EQ(flattenedPropertyCount({cat}), 7);
  struct Want {
    const char* name;
    int type;
    double value;
  } want[] = {{"Flag", 0, 0.0}, {"Count", 1, -2.0}, {"Choice", 4, 2.0}, {"First", 1, 0.0},
              {"Sub1", 2, 3.5}, {"Second", 1, 1.0}, {"Sub2", 0, 0.5}};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(field(out[i].name, 20), (std::string(want[i].name) + std::string(20, ' ')).substr(0, 20));
    EXPECT_EQ(out[i].type, want[i].type);
    EXPECT_EQ(out[i].value, want[i].value);
  }
  // A condition carries no help text; a property its help, blank-filled.
  EXPECT_EQ(field(out[3].help, 300), std::string(300, '\0'));
  EXPECT_EQ(field(out[0].help, 300), "a bool of 0.5" + std::string(287, ' '));
  // Never more records than the room given.
  std::vector<propietat> small(3, propietat{});
  EXPECT_EQ(flattenCategories({cat}, small.data(), 3), 3);
}

TEST(DesignCheckRecords, NamesFillTheirFieldWithoutTerminator) {
  char buf[24];
  for (const auto& [name, want] : {std::pair<QString, std::string>{"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
                                   {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRST"},
                                   {"GaAs", "GaAs                "}}) {
    std::memset(buf, '#', sizeof buf);
    QString2char20(buf, 20, name);
    EXPECT_EQ(field(buf, 20), want);
    EXPECT_EQ(field(buf + 20, 4), "####");
  }
}

class DesignCheck : public examples::RepositoryTest {
 protected:
  QString check(const ProjectModel& p) {
    DesignCheckInput in;
    const QString refused = buildDesignCheckInput(p, *MaterialsManager::getInstance()->getMaterials(), in);
    return refused.isEmpty() ? callDesignCheck(in) : refused;
  }
  void loadExample(const char* file) {
    ASSERT_TRUE(project.loadFile(examples::repositoryRoot() + "/examples/" + file))
        << prompter.warningTexts().join('|').toStdString();
  }
  // Checks the window's design: one box, with this code and these texts.
  void expectCheckBox(MainWindow& window, int code, const std::vector<const char*>& shown) {
    prompter.warnings.clear();
    window.on_checkDesignButton_clicked();
    ASSERT_EQ(prompter.warnings.size(), 1);
    const QString text = prompter.warnings[0].second;
    EXPECT_TRUE(text.startsWith(QStringLiteral(" KESTRAN ERROR [        %1 ]").arg(code))) << text.toStdString();
    for (const char* s : shown) EXPECT_TRUE(text.contains(QString::fromLatin1(s))) << s << " in " << text.toStdString();
  }
  // The help line of every general and volume property of a new project.
  QMap<QString, QString> catalogueHelp() {
    ProjectModel catalogue(&prompter);
    examples::newProject(catalogue);
    QMap<QString, QString> help;
    for (const QList<Category>* list : {&catalogue.categories, &catalogue.default_volum_props})
      for (const Category& c : *list)
        for (const Property& p : c.getProperties()) help[p.getName()] = p.getHelp();
    return help;
  }
};

TEST_F(DesignCheck, ShippedExamplesPassTwiceAlike) {
  for (const examples::Example& ex : examples::allExamples()) {
    SCOPED_TRACE(ex.file);
    MaterialsManager::getInstance()->clearMaterials();
    ProjectModel p(&prompter);
    ASSERT_TRUE(p.loadFile(examples::repositoryRoot() + "/examples/" + ex.file));
    const QString first = check(p);
    EXPECT_TRUE(first.startsWith(kOk)) << first.toStdString();
    EXPECT_EQ(first.size(), 299);
    EXPECT_EQ(check(p), first);
  }
}

TEST_F(DesignCheck, VolumeRecordsCarryScaledCornersAndCellCounts) {
  loadExample("diode_gaas.txt");
  project.xScaleMesure = 2.5;
  project.xScaleUnit = -9;
  Volum& v = project.volums.first();
  v.getCoords().clear();
  v.addCoords(Coord(4, 0, 0), 2, 1, 1);
  DesignCheckInput in;
  ASSERT_EQ(buildDesignCheckInput(project, *MaterialsManager::getInstance()->getMaterials(), in), "");
  EXPECT_DOUBLE_EQ(in.volums[0].xmin, 1e-8);
  EXPECT_DOUBLE_EQ(in.volums[0].xmax, 1.5e-8);
  EXPECT_EQ(in.volums[0].ix1, 1);
  EXPECT_EQ(in.volums[0].ix2, v.getxMalles());
  EXPECT_EQ(in.volums[0].material, v.getMaterial()->getIndexName());
  EXPECT_EQ(in.propsPerVolum, v.getPropertiesCount());
  // Atoms of every volume go in, whatever its write-atoms flag; the offset
  // number only when the atom's offset flag is set.
  ASSERT_GE(project.volums.size(), 2);
  Volum& second = project.volums[1];
  second.setWriteAtomsInfo(false);
  second.setAtomsInfo({Atom(0.5, 1.5, 2.5, second.getMaterial(), true, 3),
                       Atom(1, 2, 3, second.getMaterial(), false, 2)});
  ASSERT_EQ(buildDesignCheckInput(project, *MaterialsManager::getInstance()->getMaterials(), in), "");
  ASSERT_EQ(in.natoms, project.volums[0].getNumberOfAtoms() + 2);
  const kestran::atom_entrada& a = in.atoms[static_cast<size_t>(in.natoms - 2)];
  const kestran::atom_entrada& b = in.atoms[static_cast<size_t>(in.natoms - 1)];
  EXPECT_EQ(a.x, 0.5);
  EXPECT_EQ(a.z, 2.5);
  EXPECT_EQ(a.noffset, 3);
  EXPECT_EQ(b.noffset, 0);
  EXPECT_EQ(a.ivol, 1);
  EXPECT_EQ(b.material, second.getMaterial()->getIndexName());
  // The general list always has room for the positions the check reads.
  EXPECT_GE(in.general.size(), 1000u);
  EXPECT_EQ(in.ngeneral, flattenedPropertyCount(project.categories));
}

TEST_F(DesignCheck, RefusedDesignsComeBackAsTheCheckText) {
  loadExample("diode_gaas.txt");
  const QList<Volum> shipped = project.volums;

  // More volumes than the check takes.
  while (project.volums.size() < 101) project.volums.append(shipped.first());
  QString text = check(project);
  EXPECT_TRUE(text.startsWith(" KESTRAN ERROR [        1005 ] NUMBER OF VOLUMS          101  LARGER THAN         100"))
      << text.toStdString();

  // The engine's mode is never passed: the check refuses the version itself.
  project.volums = shipped;
  for (const auto& [version, shown] : {std::pair{-1, "0"}, std::pair{2, "2"}}) {
    project.version = version;
    text = check(project);
    EXPECT_TRUE(text.startsWith(QStringLiteral(" KESTRAN ERROR [        1001 ] INCOMPATIBLE VERSION            ") + shown))
        << text.toStdString();
  }
  project.version = 1;

  // A design error, and a clean check right after it.
  project.volums.first().setNMalles(0, 0, 0);
  text = check(project);
  EXPECT_TRUE(text.startsWith(" KESTRAN ERROR [")) << text.toStdString();
  project.volums = shipped;
  EXPECT_TRUE(check(project).startsWith(kOk));

  // A volume without a material is refused before the call.
  project.volums.first().setMaterial(nullptr);
  text = check(project);
  EXPECT_EQ(text, QStringLiteral("Volum %1 has no material: it cannot be checked.").arg(shipped.first().getName()));
}

// Settings that used to pass into a wrong run, an overflow or a hang: the
// design program's check refuses them with the engine's message naming them.
TEST_F(DesignCheck, UnsoundSettingsComeBackNamed) {
  // A setting may sit under a condition of a choice.
  auto set = [](QList<Category>& categories, const QString& name, double value) {
    int found = 0;
    auto visit = [&](QList<Property>& properties) {
      for (Property& p : properties) {
        if (p.getName() == name) p.setValue(value), ++found;
        for (Condition& c : p.getConditions())
          for (Property& sub : c.getProperties())
            if (sub.getName() == name) sub.setValue(value), ++found;
      }
    };
    for (Category& c : categories) visit(c.getProperties());
    return found;
  };
  struct Case {
    const char* file;
    const char* setting;
    double value;
    bool of_materials;  // set in every material of the design
    const char* start;
  } cases[] = {
      {"diode_gaas.txt", "k_steps", 1e8, false, " KESTRAN ERROR [        3054 ] THE NUMBER OF K STEPS"},
      {"graphene_dirac.txt", "k_steps", 2147483647.0, false, " KESTRAN ERROR [        3054 ] THE NUMBER OF K STEPS"},
      {"diode_gaas.txt", "eps_r", 1e300, true, " KESTRAN ERROR [        3055 ] THE RELATIVE PERMITTIVITY"},
      {"barrier_schrodinger.txt", "nk_sup_above", 0, false, " KESTRAN ERROR [        3056 ] THE NUMBER OF SUPERPOSITION"},
      {"barrier_schrodinger.txt", "emax_superposition", -0.5, false, " KESTRAN ERROR [        3057 ] THE ENERGY"},
      {"barrier_schrodinger.txt", "nk_sup_below", 0, false, " KESTRAN ERROR [        3058 ] THE NUMBER OF SUPERPOSITION"},
      {"barrier_schrodinger.txt", "nk_sup_below", -2147483648.0, false, " KESTRAN ERROR [        3058 ] THE NUMBER OF SUPERPOSITION"},
      {"barrier_schrodinger.txt", "nk_sup_above", 2147483647.0, false, " KESTRAN ERROR [        3059 ] THE NUMBER OF SUPERPOSITION"},
      {"diode_gaas.txt", "k_steps", 2, false, " KESTRAN ERROR [        3071 ] THE NUMBER OF K STEPS OF THE EXPLICIT INJECTION GRID (K_STEPS)            2  MUST LIE BETWEEN 10 AND 300"},
      {"diode_gaas.txt", "quantum", -1, false, " KESTRAN ERROR [        3072 ] THE KIND OF QUANTUM ELECTRONS (QUANTUM)"},
      {"diode_gaas_scattering.txt", "quantum", 3, false, " KESTRAN ERROR [        3072 ] THE KIND OF QUANTUM ELECTRONS (QUANTUM)"},
      {"diode_gaas_scattering.txt", "energy_points", 0, false, " KESTRAN ERROR [        3073 ] THE ENERGY POINTS"},
      {"diode_gaas_scattering.txt", "scatt_emax", 1e300, false, " KESTRAN ERROR [        3074 ] THE UPPER ENERGY"},
      {"diode_gaas_scattering.txt", "scatt_divisions", 1, false, " KESTRAN ERROR [        3075 ] THE ENERGY STEP"},
      {"diode_si_scattering.txt", "scatt_divisions", 2147483647.0, false, " KESTRAN ERROR [        3076 ] THE SCATTERING TABLES END"},
      {"diode_gaas.txt", "pv1_mass_y", -1, true, " KESTRAN ERROR [        3077 ] THE EFFECTIVE MASS (PV1_MASS_Y)"},
      {"diode_gaas.txt", "particle_weight", 2147483647.0, true, " KESTRAN ERROR [        3077 ] THE PARTICLE WEIGHT (PARTICLE_WEIGHT)"},
      {"diode_gaas_scattering.txt", "s1_density", -1, true, " KESTRAN ERROR [        3099 ] THE MASS DENSITY (S1_DENSITY)"},
      {"diode_si_scattering.txt", "s1_sound_velocity", -1, true, " KESTRAN ERROR [        3077 ] THE SOUND VELOCITY (S1_SOUND_VELOCITY)"},
      {"diode_gaas_scattering.txt", "s1_coupling", 2147483647.0, true, " KESTRAN ERROR [        3077 ] THE ACOUSTIC DEFORMATION POTENTIAL (S1_COUPLING)"},
      {"diode_gaas_scattering.txt", "s1_mass", 2147483647.0, true, " KESTRAN ERROR [        3077 ] THE MECHANISM MASS (S1_MASS)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.setting);
    MaterialsManager::getInstance()->clearMaterials();
    ProjectModel p(&prompter);
    ASSERT_TRUE(p.loadFile(examples::repositoryRoot() + "/examples/" + c.file));
    if (c.of_materials) {
      for (Material* m : *MaterialsManager::getInstance()->getMaterials()) ASSERT_EQ(set(m->getCategories(), c.setting, c.value), 1);
    } else {
      ASSERT_EQ(set(p.categories, c.setting, c.value), 1);
    }
    const QString text = check(p);
    EXPECT_TRUE(text.startsWith(c.start)) << text.toStdString();
  }
}

// The title of the editor page (category) that holds a setting or a choice
// of that name, among the project's general and volume categories.
QString pageHolding(ProjectModel& project, const QString& setting) {
  for (QList<Category>* list : {&project.categories, &project.default_volum_props}) {
    for (Category& category : *list) {
      for (Property& p : category.getProperties()) {
        if (p.getName() == setting) return category.getName();
        for (Condition& c : p.getConditions()) {
          if (c.getName() == setting) return category.getName();
          for (Property& sub : c.getProperties())
            if (sub.getName() == setting) return category.getName();
        }
      }
    }
  }
  return {};
}

// The engine's name of a setting, as the messages write it.
QString engineNameOf(const QString& setting) {
  static const QMap<QString, QString> names{{"confined_y", "CONFY=TRUE"},    {"confined_z", "CONFZ=FALSE"},
                                           {"study_trajectories", "TRANS_2D"}, {"neutral_max_iter", "NSTOP_CON"},
                                           {"neutral_average", "MITJA_CON"},   {"neutral_filter", "FILTRE"},
                                           {"neutral_start", "ITERNEUSTART"}};
  return names.value(setting);
}

// Messages that name a setting by the engine's name: the box adds the name
// the user finds on the page (or in the volume dialog), and the page's help
// line gives the engine's name, so either way leads to the other.
TEST_F(DesignCheck, MessagesNamingEngineFlagsAlsoNameThePage) {
  auto volum = [](ProjectModel& p, const char* name) -> Volum& {
    for (Volum& v : p.volums)
      if (v.getName() == name) return v;
    ADD_FAILURE() << name;
    return p.volums.first();
  };
  struct Case {
    int code;
    std::function<void(ProjectModel&)> change;
    std::vector<const char*> shown;  // engine name followed by its page's name
  } cases[] = {
      {3018, [&](ProjectModel& p) { ASSERT_EQ(setTopLevel(p.categories, "mean_transmission", 1), 1); },
       {"FLAG_MIG_TRANSMISSIO (setting mean_transmission, page Averages and distributions)", "FLAG_PARTICLES (setting classical or quantum, page Particle kinds)"}},
      {6008, [&](ProjectModel& p) { ASSERT_EQ(setTopLevel(volum(p, "SOURCE").getCategories(), "zero_field", 1), 1); },
       {"ELECTRIC_FIELD=0 (setting zero_field, page Walls and charge neutrality)", "NUMBER OF CELL (volume dialog: Number of Malles)"}},
      {6001, [&](ProjectModel& p) { ASSERT_EQ(setTopLevel(volum(p, "WALL_YLO").getCategories(), "electrons", 1), 1); },
       {"ELECTRIC_FIELD=0 (setting zero_field, page Walls and charge neutrality)", "FLAGELECTRONS (setting electrons, page Volume kind) OFF"}},
      {8010, [&](ProjectModel& p) { ASSERT_EQ(setTopLevel(volum(p, "SOURCE").getCategories(), "electrons", 0), 1); },
       {"FLAGELECTRONS (setting electrons, page Volume kind)"}},
  };
  MainWindow window(nullptr, &prompter);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    MaterialsManager::getInstance()->clearMaterials();
    ASSERT_TRUE(window.project().loadFile(examples::repositoryRoot() + "/examples/diode_gaas.txt"));
    c.change(window.project());
    if (HasFatalFailure()) return;
    expectCheckBox(window, c.code, c.shown);
    if (HasFatalFailure()) return;
  }

  // Each page property of such a message names the engine's flag in its help.
  const QMap<QString, QString> help = catalogueHelp();
  for (const auto& [property, engine] :
       {std::pair{"mean_transmission", "FLAG_MIG_TRANSMISSIO"}, {"classical", "FLAG_PARTICLES"},
        {"electrons", "FLAGELECTRONS"}, {"zero_field", "ELECTRIC_FIELD=0"},
        {"width_x", "DISPERSIO_X"}, {"width_y", "DISPERSIO_Y"}, {"width_z", "DISPERSIO_Z"}, {"kmax", "MAXWEVEVECTOR"}}) {
    ASSERT_TRUE(help.contains(property)) << property;
    EXPECT_TRUE(help[property].contains(engine)) << property << ": " << help[property].toStdString();
    // The box adds the same setting name after the engine's name, and the
    // title of the page that holds it (not the setting's name as a page).
    const QString noted = withPageNames(QStringLiteral("X ") + engine + " Y");
    EXPECT_TRUE(noted.contains(QStringLiteral("%1 (setting %2").arg(engine, property))) << engine;
    const QString page = pageHolding(window.project(), property);
    ASSERT_FALSE(page.isEmpty()) << property;
    EXPECT_TRUE(noted.contains(", page " + page + ")")) << noted.toStdString();
  }
  // Names inside longer words are left alone; a result without such names is unchanged.
  EXPECT_EQ(withPageNames("FLAG_PARTICLES_X XFLAGELECTRONS"), "FLAG_PARTICLES_X XFLAGELECTRONS");
  EXPECT_EQ(withPageNames(kOk + "   "), kOk + "   ");
  EXPECT_EQ(withPageNames("A FLAGELECTRONS B FLAGELECTRONS"),
            "A FLAGELECTRONS (setting electrons, page Volume kind) B FLAGELECTRONS (setting electrons, page Volume kind)");
}

// The quantum, study and neutrality messages name their settings by the
// engine's names too; the box and the help lines lead to the page's names.
TEST_F(DesignCheck, QuantumStudyAndNeutralityMessagesAlsoNameThePage) {
  const struct {
    const char* file;
    const char* property;
    double value;
    int code;
    std::vector<const char*> shown;
  } cases[] = {
      {"graphene_dirac.txt", "confined_y", 0, 9015,
       {"CONFY=TRUE (setting confined_y on, page Wave packets and quantum grid)", "CONFZ=FALSE (setting confined_z off, page Wave packets and quantum grid)"}},
      {"diode_gaas.txt", "study_trajectories", 1001, 3032, {"TRANS_2D (setting study_trajectories, page Transmission study)"}},
  };
  MainWindow window(nullptr, &prompter);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    MaterialsManager::getInstance()->clearMaterials();
    ASSERT_TRUE(window.project().loadFile(examples::repositoryRoot() + "/examples/" + c.file));
    ASSERT_EQ(setTopLevel(window.project().categories, c.property, c.value), 1);
    expectCheckBox(window, c.code, c.shown);
    if (HasFatalFailure()) return;
  }

  for (const char* property : {"confined_y", "confined_z", "study_trajectories", "neutral_max_iter",
                               "neutral_average", "neutral_filter", "neutral_start"}) {
    const QString page = pageHolding(window.project(), property);
    ASSERT_FALSE(page.isEmpty()) << property;
    EXPECT_TRUE(withPageNames("A " + engineNameOf(property) + " B").contains(", page " + page + ")")) << property;
  }

  // The neutrality message lists four names in one line.
  EXPECT_EQ(withPageNames("VALUES OF  NSTOP_CON,MITJA_CON,FILTRE AND ITERNEUSTART"),
            "VALUES OF  NSTOP_CON (setting neutral_max_iter, page Walls and charge neutrality),MITJA_CON (setting neutral_average, page Walls and charge neutrality),"
            "FILTRE (setting neutral_filter, page Walls and charge neutrality) AND ITERNEUSTART (setting neutral_start, page Walls and charge neutrality)");

  const QMap<QString, QString> help = catalogueHelp();
  for (const auto& [property, engine] :
       {std::pair{"confined_y", "CONFY"}, {"confined_z", "CONFZ"}, {"study_trajectories", "TRANS_2D"},
        {"neutral_max_iter", "NSTOP_CON"}, {"neutral_average", "MITJA_CON"}, {"neutral_filter", "FILTRE"},
        {"neutral_start", "ITERNEUSTART"}}) {
    ASSERT_TRUE(help.contains(property)) << property;
    EXPECT_TRUE(help[property].contains(engine)) << property << ": " << help[property].toStdString();
  }
}

// A drain whose material's Fermi level differs from the source's passes the
// check; the box shows the warning on the OK line, naming both contacts and
// the bias difference that carries no current.
TEST_F(DesignCheck, ContactsOfOtherFermiLevelsPassWithAWarningInTheBox) {
  MainWindow window(nullptr, &prompter);
  MaterialsManager::getInstance()->clearMaterials();
  ASSERT_TRUE(window.project().loadFile(examples::repositoryRoot() + "/examples/diode_gaas.txt"));
  Material* nplus = MaterialsManager::getInstance()->getMaterial(QStringLiteral("GaAs_nplus"));
  ASSERT_NE(nplus, nullptr);
  ASSERT_EQ(setTopLevel(nplus->getCategories(), "fermi", 0.0791), 1);
  bool found = false;
  for (Volum& v : window.project().volums)
    if (v.getName() == "DRAIN") v.setMaterial(nplus), found = true;
  ASSERT_TRUE(found);
  prompter.warnings.clear();
  window.on_checkDesignButton_clicked();
  ASSERT_EQ(prompter.warnings.size(), 1);
  const QString text = prompter.warnings[0].second;
  EXPECT_TRUE(text.startsWith(kOk + ". WARNING: CONTACTS SOURCE AND DRAIN HAVE FERMI LEVELS (FERMI) 0.0418 AND 0.0791 EV"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("ZERO CURRENT NEEDS THE SECOND BIASED 0.0373 V ABOVE THE FIRST")) << text.toStdString();
}

TEST_F(DesignCheck, MainWindowShowsTheResultInItsBox) {
  MainWindow window(nullptr, &prompter);
  prompter.warnings.clear();
  window.on_checkDesignButton_clicked();
  window.project().volums.clear();
  window.on_checkDesignButton_clicked();
  ASSERT_TRUE(window.project().loadFile(examples::repositoryRoot() + "/examples/diode_gaas.txt"));
  window.on_checkDesignButton_clicked();
  window.project().volums.first().setNMalles(0, 0, 0);
  window.on_checkDesignButton_clicked();
  ASSERT_EQ(prompter.warnings.size(), 4);
  for (const auto& w : prompter.warnings) EXPECT_EQ(w.first, "Application");
  EXPECT_EQ(prompter.warnings[0].second, "No volums to check!");
  EXPECT_EQ(prompter.warnings[1].second, "No volums to check!");
  EXPECT_TRUE(prompter.warnings[2].second.startsWith(kOk)) << prompter.warnings[2].second.toStdString();
  EXPECT_TRUE(prompter.warnings[3].second.startsWith(" KESTRAN ERROR [")) << prompter.warnings[3].second.toStdString();
  // Checking changes nothing in the project.
  EXPECT_FALSE(window.project().project_modified);
}

}  // namespace
