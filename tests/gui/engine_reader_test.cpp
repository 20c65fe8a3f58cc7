// The project file the design program writes is the engine's input: the
// engine's reader must find in it the records the design program meant.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/blocks/reset.hpp"
#include "common/stop.hpp"
#include "driver/lectura.hpp"
#include "gui_fixture.hpp"
#include "projectmodel.hpp"
#include "sample_project.hpp"

namespace {

class EngineReadsProject : public GuiTest {
 protected:
  ProjectModel project{&prompter};
};

std::string name20(const char (&n)[20]) { return std::string(n, 20); }

TEST_F(EngineReadsProject, RecordsMatchWhatTheDesignProgramWrote) {
  buildSampleProject(project);
  ASSERT_TRUE(project.saveFile("plan.txt"));

  kestran::reset_blocks();
  const std::string file = (dir.path() + "/plan.txt").toStdString();
  const std::string folder = dir.path().toStdString() + "/";
  const char* argv[] = {"KESTRANCOM", file.c_str(), folder.c_str()};
  testing::internal::CaptureStdout();
  try {
    kestran::lectura_projecte(3, argv);
  } catch (const kestran::EngineStop& stop) {
    testing::internal::GetCapturedStdout();
    FAIL() << "the reader stopped: " << stop.text;
  }
  testing::internal::GetCapturedStdout();

  const kestran::taules_entrada& t = kestran::input_tables();
  // The global list, flattened: a choice carries its condition count, each
  // condition its sub-property count as type and its activation as value.
  const struct {
    int type;
    double value;
  } globals[] = {{0, 1}, {1, 250}, {2, 1e-15}, {3, 2.5e23}, {4, 2}, {1, 0}, {1, 3}, {2, 1}, {2, 0.123456789}, {0, 0}};
  ASSERT_EQ(t.nparametres, 10);
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(t.inparametres(k).type, globals[k - 1].type) << k;
    EXPECT_DOUBLE_EQ(t.inparametres(k).value, globals[k - 1].value) << k;
  }

  ASSERT_EQ(t.nmaterials, 2);
  EXPECT_EQ(name20(t.inmaterials(1).name), "GaAs                ");
  EXPECT_EQ(t.inmaterials(1).material, 1);
  EXPECT_EQ(t.inmaterials(1).propietats[0].type, 2);
  EXPECT_DOUBLE_EQ(t.inmaterials(1).propietats[0].value, 12.9);
  EXPECT_EQ(t.inmaterials(2).material, 2);
  EXPECT_EQ(t.npm, 0);  // the last material has no properties

  ASSERT_EQ(t.nvolums, 2);
  const kestran::volum_entrada& source = t.involums(1);
  EXPECT_EQ(name20(source.name), "source              ");
  EXPECT_EQ(source.material, 1);
  EXPECT_EQ(source.ix1, 1);
  EXPECT_EQ(source.ix2, 4);
  EXPECT_EQ(source.iy2, 2);
  EXPECT_EQ(source.iz2, 2);
  // Coordinates times the per-axis scale: x 1e-10, y 2.5e-9, z 0.
  EXPECT_DOUBLE_EQ(source.xmax, 2.9 * 1e-10);
  EXPECT_DOUBLE_EQ(source.ymax, 1.0 * 2.5e-9);
  EXPECT_EQ(source.zmax, 0.0);
  EXPECT_EQ(source.propietats[0].type, 0);
  EXPECT_EQ(source.propietats[0].value, 0.0);  // a switch is written as 0 or 1
  const kestran::volum_entrada& channel = t.involums(2);
  EXPECT_EQ(channel.material, 2);
  EXPECT_DOUBLE_EQ(channel.xmin, 2.9e-10);
  EXPECT_DOUBLE_EQ(channel.ymin, -1.5 * 2.5e-9);
  EXPECT_DOUBLE_EQ(channel.ymax, (-1.5 + 3.0) * 2.5e-9);

  // Only the volume that carries its atoms brings them.
  ASSERT_EQ(t.natoms, 3);
  EXPECT_DOUBLE_EQ(t.inatoms(2).x, 0.25 * 1e-10);
  EXPECT_DOUBLE_EQ(t.inatoms(2).y, 0.25 * 2.5e-9);
  EXPECT_EQ(t.inatoms(2).material, 2);
  EXPECT_EQ(t.inatoms(2).noffset, 1);
  EXPECT_EQ(t.inatoms(2).ivol, 0);
}

}  // namespace
