// The Dirac transmission study of the graphene example made a clean step:
// every sweep point's trajectories sample that point's own packet, so the
// share of them past the step follows the packet's probability there, and
// the three probabilities add up to the packet's norm.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "example_fixture.hpp"

namespace {

using examples::setNamed;

std::vector<std::vector<double>> numbers(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  static const QRegularExpression blanks("\\s+");
  std::vector<std::vector<double>> rows;
  for (const QString& line : QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
    std::vector<double> row;
    for (const QString& t : line.split(blanks, Qt::SkipEmptyParts)) row.push_back(t.toDouble());
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

class DiracStudy : public examples::RepositoryTest {};

// No bias, no injection, the ribbon's band 0.2 eV above the contacts': the
// 0.1 eV packet meets a sharp n-p step where the device begins, between the
// last lead node (9 nm on the quantum axis) and the first device node (10 nm),
// the nodes the probabilities count left of and inside the device. Two
// points, at 0 and 0.4 rad (the step (end - start) / n). 1000 trajectories
// give the share past the step within 0.016 (one standard deviation at one
// half); measured, they keep within 0.011 of the packet's share at every
// record of both points. Carried on from the first point, the second point's
// trajectories started 0.65 past the step with the packet wholly before it,
// and ended at 0.84 against 0.52.
TEST_F(DiracStudy, EverySweepPointsTrajectoriesSampleItsPacket) {
  examples::grapheneDirac(project);
  for (const auto& [name, v] : {std::pair<const char*, double>{"continuous_injection", 0},
                                {"transmission_sweep", 1},
                                {"sweep_points", 2},
                                {"angle_start", 0},
                                {"angle_end", 0.8},
                                {"study_trajectories", 1000},
                                {"particle_slots", 1000}})
    setNamed(project.categories, name, v);
  for (Volum& vol : project.volums) examples::setAt(vol.getCategories(), examples::kVolDcV1, 0);
  examples::setAt(MaterialsManager::getInstance()->getMaterial("Graphene")->getCategories(), examples::kMatBandOffset,
                  0.2);
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  QProcess engine;
  ASSERT_TRUE(examples::saveAndRun(project, work.path(), engine));
  const QByteArray out = engine.readAll();
  ASSERT_TRUE(out.endsWith(" Simulation ended correctly\n")) << out.right(1500).toStdString();

  const auto trans = numbers(work.path() + "/TRANSMISSION_EVOLUTION.TXT");
  const auto traj = numbers(work.path() + "/TRAJECTORY_EVOLUTION.TXT");
  ASSERT_EQ(trans.size(), 20u);
  ASSERT_EQ(traj.size(), trans.size());
  const double step = 9.5e-9;
  for (std::size_t r = 0; r < trans.size(); ++r) {
    SCOPED_TRACE("record " + std::to_string(r + 1));
    ASSERT_EQ(trans[r].size(), 6u);
    ASSERT_EQ(traj[r].size(), 1u + 6 * 1000);
    EXPECT_NEAR(trans[r][1], r < 10 ? 0.0 : 0.4, 1e-12);
    // The regions' shares of what the step conserves add up to the norm the
    // packet starts with (its sum of |psi|^2 is 1, the conserved norm 1 -
    // 4e-5 at 0.4 rad); the plain |psi|^2 summed 1.0025 at 10 fs.
    EXPECT_NEAR(trans[r][2] + trans[r][3] + trans[r][4], 1.0, 1e-4);
    const double past = trans[r][3] + trans[r][4];
    int n = 0;
    for (int t = 0; t < 1000; ++t) n += traj[r][1 + 6 * t] > step ? 1 : 0;
    EXPECT_NEAR(n / 1000.0, past, 0.04) << "packet " << past;
    // The trajectories' clock starts again with each point's packet.
    EXPECT_NEAR(traj[r][0], trans[r][0], 1e-18);
  }
}

// The packet carries the band of the study's valley whether or not any
// trajectory follows it: the same step as above, 0 and 1 trajectories, the
// run itself cut to ten Poisson steps. Both studies record the same
// probabilities, their share past the step at 100 fs within 0.02 of an
// independent review's plane-wave Klein transmission averaged over the
// packet's spectrum (0.647 at 0 rad, 0.535 at 0.4 rad; the 1 nm nodes keep
// it 0.011 below), and the trajectory file's clock runs with the records.
// With no trajectory the packet took the band a run without injection had
// left in slot 1, none: half of it ran back, 0.330 and 0.276 past the step,
// and the clock stayed at 0.
TEST_F(DiracStudy, ThePacketDoesNotDependOnHowManyTrajectoriesFollowIt) {
  std::vector<std::vector<double>> trans[2];
  for (const int ntraj : {0, 1}) {
    SCOPED_TRACE(std::to_string(ntraj) + " trajectories");
    examples::grapheneDirac(project);
    for (const auto& [name, v] : {std::pair<const char*, double>{"continuous_injection", 0},
                                  {"transmission_sweep", 1},
                                  {"sweep_points", 2},
                                  {"angle_start", 0},
                                  {"angle_end", 0.8},
                                  {"study_trajectories", double(ntraj)},
                                  {"final_time", 1e-14},
                                  {"lifetime", 1e-14},
                                  {"frames_end", 1e-14}})
      setNamed(project.categories, name, v);
    for (Volum& vol : project.volums) examples::setAt(vol.getCategories(), examples::kVolDcV1, 0);
    examples::setAt(MaterialsManager::getInstance()->getMaterial("Graphene")->getCategories(),
                    examples::kMatBandOffset, 0.2);
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QProcess engine;
    ASSERT_TRUE(examples::saveAndRun(project, work.path(), engine));
    const QByteArray out = engine.readAll();
    ASSERT_TRUE(out.endsWith(" Simulation ended correctly\n")) << out.right(1500).toStdString();
    trans[ntraj] = numbers(work.path() + "/TRANSMISSION_EVOLUTION.TXT");
    const auto traj = numbers(work.path() + "/TRAJECTORY_EVOLUTION.TXT");
    ASSERT_EQ(trans[ntraj].size(), 20u);
    ASSERT_EQ(traj.size(), 20u);
    for (std::size_t r = 0; r < traj.size(); ++r) EXPECT_NEAR(traj[r][0], trans[ntraj][r][0], 1e-18) << r;
    const double klein[2] = {0.647, 0.535};
    for (int point = 0; point < 2; ++point) {
      const auto& last = trans[ntraj][10 * point + 9];
      EXPECT_NEAR(last[0], 1e-13, 1e-18);
      EXPECT_NEAR(last[3] + last[4], klein[point], 0.02) << "point " << point + 1;
    }
  }
  ASSERT_EQ(trans[0].size(), trans[1].size());
  for (std::size_t r = 0; r < trans[0].size(); ++r)
    for (int c = 2; c <= 4; ++c) EXPECT_EQ(trans[0][r][c], trans[1][r][c]) << "record " << r + 1 << " column " << c + 1;
}

}  // namespace
