// The quantum examples pushed past their limits: time steps beyond the wave
// schemes' stability, packets of no width, the exchange switch. The engine
// either stops with an error (exit status 255) or ends correctly with every
// number of its result files finite: a blown-up packet is never reported as
// a result.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "example_fixture.hpp"

namespace {

using examples::setNamed;

Volum& volumeNamed(ProjectModel& project, const QString& name) {
  for (Volum& v : project.volums)
    if (v.getName() == name) return v;
  throw std::logic_error("no volume " + name.toStdString());
}

// A shorter run of the example: every time setting that must lie within it.
void runFor(ProjectModel& project, double t) {
  for (const char* name : {"final_time", "lifetime", "frames_end"}) setNamed(project.categories, name, t);
  setNamed(project.categories, "average_from", t / 2);
}

// Volume positions of the external circuit.
constexpr int kVolCircuit = 7, kVolCircuitModel = 8, kVolCircuitR = 13, kVolCircuitV0 = 14;

struct Limit {
  const char* name;
  std::function<void(ProjectModel&)> build;
  // The text the engine stops with; empty: it must end correctly.
  const char* stop;
  // Whether the Dirac study warns that it runs past the time its leads keep
  // the grid's end rows out of its records.
  bool lead_warning = false;
};

void PrintTo(const Limit& l, std::ostream* os) { *os << l.name; }

using Settings = std::vector<std::pair<const char*, double>>;

// The example with general settings changed, run for t when t > 0.
std::function<void(ProjectModel&)> with(void (*build)(ProjectModel&), Settings settings, double t = 0) {
  return [build, settings, t](ProjectModel& p) {
    build(p);
    for (const auto& [name, value] : settings) setNamed(p.categories, name, value);
    if (t > 0) runFor(p, t);
  };
}

// The barrier device as the review found it unstable: no doping, no bias,
// the barrier of the well's mass, so that its 0.23 eV sit on the lightest
// nodes, at the step of ratio 0.4977; with the transmission study.
void barrierOnTheLightestNodes(ProjectModel& p) {
  with(examples::schrodingerBarrier, {{"time_step", 7.2e-17}, {"transmission_sweep", 1}}, 3e-13)(p);
  for (Material* m : *MaterialsManager::getInstance()->getMaterials()) setNamed(m->getCategories(), "doping", 0);
  Material* barrier = MaterialsManager::getInstance()->getMaterial("AlGaAs");
  for (const char* mass : {"pv1_mass_x", "pv1_mass_y", "pv1_mass_z"}) setNamed(barrier->getCategories(), mass, 0.067);
  for (const char* v : {"dc_v0", "dc_v1", "dc_v2"}) setNamed(volumeNamed(p, "DRAIN").getCategories(), v, 0);
}

// The drain behind an external circuit: a source of -0.5 V with no resistor.
void barrierWithADrainCircuit(ProjectModel& p) {
  with(examples::schrodingerBarrier, {{"time_step", 7e-17}}, 1e-13)(p);
  QList<Category>& drain = volumeNamed(p, "DRAIN").getCategories();
  examples::choose(drain, kVolCircuit);
  examples::setAt(drain, kVolCircuitModel, 2);  // a source V0 behind a resistor R
  examples::setAt(drain, kVolCircuitR, 0);
  examples::setAt(drain, kVolCircuitV0, -0.5);
}

const char* const kNormStop = " KESTRAN RUN ERROR [] THE NORM OF THE WAVE PACKET OF PARTICLE";

const Limit kLimits[] = {
    {"BarrierStepUnstableInItsBandOffset", barrierOnTheLightestNodes, " KESTRAN ERROR [        9021 ]"},
    // The design check cannot see the space charge: the shipped device's
    // doping raises the well beyond the step's range during the run.
    {"BarrierStepUnstableInTheSpaceCharge", with(examples::schrodingerBarrier, {{"time_step", 7.2e-17}}), kNormStop},
    // Nor the voltage an external circuit sets.
    {"BarrierStepUnstableInACircuitVoltage", barrierWithADrainCircuit, kNormStop},
    {"BarrierWidthZeroWithTheStudy",
     with(examples::schrodingerBarrier, {{"width_x", 0}, {"transmission_sweep", 1}}, 1e-13),
     " KESTRAN ERROR [        9019 ]"},
    {"BarrierWidthZeroInSuperposition", with(examples::schrodingerBarrier, {{"width_x", 0}, {"superposition", 1}}, 1e-13),
     " KESTRAN ERROR [        9019 ]"},
    {"BarrierWithExchange", with(examples::schrodingerBarrier, {{"exchange", 1}, {"particle_slots", 10}}, 1e-13), ""},
    // vF dt sqrt(2) / dx = 1.004
    {"GrapheneStepBeyondTheCourantBound", with(examples::grapheneDirac, {{"time_step", 7.1e-16}}),
     " KESTRAN ERROR [        9016 ]"},
    {"GrapheneWidthXZero", with(examples::grapheneDirac, {{"width_x", 0}}), " KESTRAN ERROR [        9019 ]"},
    {"GrapheneWidthZZero", with(examples::grapheneDirac, {{"width_z", 0}}), " KESTRAN ERROR [        9020 ]"},
    {"GrapheneWithExchange", with(examples::grapheneDirac, {{"exchange", 1}}, 5e-14), ""},
    // With a 160 nm lead the trajectories' packet reaches far tails whose
    // densities are subnormal numbers (18 records read NaN there from the
    // third sweep point on); 200 fs is within what that lead keeps clean.
    {"GrapheneStudyWithALongLead",
     with(examples::grapheneDirac,
          {{"transmission_sweep", 1}, {"sweep_points", 3}, {"sweep_start", 0.5}, {"sweep_time", 2e-13},
           {"sweep_outputs", 20}, {"lead_left", 1.6e-7}},
          2e-14),
     ""},
    // The shipped 40 nm lead: waves reflected by the device are back from the
    // grid's left end after 180 fs.
    {"GrapheneStudyLongerThanItsLeadAllows",
     with(examples::grapheneDirac, {{"transmission_sweep", 1}, {"sweep_points", 1}, {"sweep_time", 2e-13}, {"sweep_outputs", 4}},
          2e-14),
     "", true},
};

// The result files' tokens that are not finite numbers, as the engine's
// formats write them ("NaN", "Infinity", "-Infinity", ...).
QStringList nonFinite(const QString& dir) {
  static const QRegularExpression bad("^[+-]?(nan|inf|infinity)$", QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression blanks("\\s+");
  QStringList found;
  for (const QString& name : QDir(dir).entryList({"*.TXT"}, QDir::Files)) {
    QFile f(dir + "/" + name);
    if (!f.open(QIODevice::ReadOnly)) continue;
    for (const QString& token : QString::fromLatin1(f.readAll()).split(blanks, Qt::SkipEmptyParts))
      if (bad.match(token).hasMatch()) {
        found << name + ": " + token;
        break;
      }
  }
  return found;
}

class QuantumLimits : public examples::RepositoryTest, public ::testing::WithParamInterface<Limit> {};

TEST_P(QuantumLimits, StopCleanlyOrEndWithFiniteFiles) {
  GetParam().build(project);
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  QProcess engine;
  ASSERT_TRUE(examples::saveAndRun(project, work.path(), engine));
  const QByteArray out = engine.readAll();
  const std::string tail = out.right(1500).toStdString();
  EXPECT_EQ(engine.exitStatus(), QProcess::NormalExit);
  const bool ended = out.endsWith(" Simulation ended correctly\n");
  if (ended) {
    EXPECT_EQ(engine.exitCode(), 0) << tail;
    const QStringList bad = nonFinite(work.path());
    EXPECT_TRUE(bad.isEmpty()) << bad.join(" | ").toStdString();
  } else {
    EXPECT_EQ(engine.exitCode(), 255) << tail;
    EXPECT_TRUE(out.contains("ERROR")) << tail;
  }
  EXPECT_EQ(out.contains("KESTRAN RUN WARNING [] THE TRANSMISSION STUDY RUNS"), GetParam().lead_warning) << tail;
  const std::string stop = GetParam().stop;
  if (stop.empty()) {
    EXPECT_TRUE(ended) << tail;
  } else {
    EXPECT_FALSE(ended);
    EXPECT_TRUE(out.contains(stop.c_str())) << tail;
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, QuantumLimits, ::testing::ValuesIn(kLimits),
                         [](const ::testing::TestParamInfo<Limit>& info) { return std::string(info.param.name); });

}  // namespace
