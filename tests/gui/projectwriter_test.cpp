/*
 * Checks that the project writers produce exact CRLF text: the sample project against
 * kSampleProject, an empty model, odd values in the property block, a volume's atom block, and
 * saves that must fail. written sends a model through writeProject into memory, while saveFile is
 * used where the file, the modified flag and the boxes matter. A failed save must leave the target
 * file, curFile and project_modified unchanged.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTextStream>
#include <cmath>
#include <QTextStream>

#include "gui_fixture.hpp"
#include "material.hpp"
#include "projectmodel.hpp"
#include "propertyblock.hpp"
#include "sample_project.hpp"

namespace {

class ProjectWriterTest : public GuiTest {
 protected:
  QByteArray written(const ProjectModel& project) {
    QByteArray bytes;
    QTextStream out(&bytes);
    project.writeProject(out);
    out.flush();
    return bytes;
  }
  ProjectModel project{&prompter};
};

TEST_F(ProjectWriterTest, GoldenBytes) {
  buildSampleProject(project);
  // Set before saving, so the check below shows that a successful save clears it.
  project.project_modified = true;
  ASSERT_TRUE(project.saveFile("plan.txt"));
  EXPECT_EQ(readFile("plan.txt").toStdString(), kSampleProject.toStdString());
  EXPECT_EQ(project.curFile, "plan.txt");
  EXPECT_FALSE(project.project_modified);
  EXPECT_TRUE(prompter.warnings.isEmpty());
  EXPECT_EQ(prompter.cursorDepth, 0);
}

TEST_F(ProjectWriterTest, EmptyProject) {
  // No categories, no materials, no volumes: the file ends after the scale line.
  EXPECT_EQ(written(project).toStdString(), crlf({"0", "P 0", "M 0", "V 1e-10 1e-10 1e-10 0"}).toStdString());
}

// Switch values 0.5, 2.0 and NaN all come out as 0. Integers truncate toward zero (-2.7 to -2) and
// clamp at the int maximum (1e12 to 2147483647). The type-7 property is not written, so the
// category counts 6. The choice writes 3, its number of conditions, instead of its stored 5. "b 2
// 1" counts two because the nested choice is dropped.
TEST_F(ProjectWriterTest, PropertyBlockEdges) {
  Category c("Edge cases");
  c.addProperty(Property("half", 0, 0.5, "x"));
  c.addProperty(Property("two", 0, 2.0, "x"));
  c.addProperty(Property("nan", 0, std::nan(""), "x"));
  c.addProperty(Property("cut", 1, -2.7, "x"));
  c.addProperty(Property("huge", 1, 1e12, "x"));
  c.addProperty(Property("odd", 7, 1.0, "never written"));
  // The stored value of a choice disagrees with its conditions: the conditions count.
  Property choice("pick", 4, 5, "x");
  Condition a("a", false), b("b", true), d("d", false);
  b.addProperty(Property("s1", 2, 1234567.0, "x"));
  b.addProperty(Property("bad", 4, 0, "x"));  // sub-properties carry no choice
  b.addProperty(Property("s2", 1, 4, "x"));
  choice.addCondition(a);
  choice.addCondition(b);
  choice.addCondition(d);
  c.addProperty(choice);
  QByteArray bytes;
  QTextStream out(&bytes);
  // A category with an empty name, or with a blank in its name, is written after its count as
  // given: "0 " and "0 two words".
  writePropertyBlock(out, {c, Category(""), Category("two words")});
  out.flush();
  EXPECT_EQ(bytes.toStdString(), crlf({"3", "6 Edge cases", "half 0 0 x", "two 0 0 x", "nan 0 0 x", "cut 1 -2 x",
                                       "huge 1 2147483647 x", "pick 4 3 x", "a 0 0", "b 2 1", "s1 2 1234567 x",
                                       "s2 1 4 x", "d 0 0", "0 ", "0 two words"})
                                     .toStdString());
}

// A volume that does not carry atoms writes "-1" even when atoms are present, and a carried empty
// list writes "0". Each atom then gives its position, material name, material index 7, the value
// passed to writeAtomsInfo (5), and its n-offset for an offset atom, else 0.
TEST_F(ProjectWriterTest, AtomLines) {
  Material m("m", 7, QColor(), Coord(), Coord(), Coord(), {});
  Volum v("v", 1, 1, 1);
  v.setMaterial(&m);
  const struct {
    bool wAI;
    QList<Atom> atoms;
    QByteArray text;
  } cases[] = {
      {false, {}, crlf({"-1"})},
      {false, {Atom(1, 2, 3, &m, true, 2)}, crlf({"-1"})},
      {true, {}, crlf({"0"})},
      {true, {Atom(1, 2, 3, &m, true, 2), Atom(-0.5, 0, 1e-7, &m, false, 4)},
       crlf({"2", "1 2 3", "m", "7", "5", "2", "-0.5 0 1e-07", "m", "7", "5", "0"})},
  };
  for (const auto& c : cases) {
    v.setWriteAtomsInfo(c.wAI);
    v.setAtomsInfo(c.atoms);
    QByteArray bytes;
    QTextStream out(&bytes);
    v.writeAtomsInfo(out, 5);
    out.flush();
    EXPECT_EQ(bytes.toStdString(), c.text.toStdString());
  }
}

TEST_F(ProjectWriterTest, FailedSaveChangesNothing) {
  buildSampleProject(project);
  writeFile("old.txt", "previous contents");
  project.curFile = "old.txt";
  project.project_modified = true;

  // A folder that does not exist, and a directory in place of a file.
  QDir().mkdir("folder");
  // Both a missing folder and a directory as the target must fail with one box that names the file
  // and ends with a full stop.
  for (const QString& name : {QStringLiteral("missing/plan.txt"), QStringLiteral("folder")}) {
    prompter.warnings.clear();
    EXPECT_FALSE(project.saveFile(name));
    ASSERT_EQ(prompter.warnings.size(), 1);
    EXPECT_EQ(prompter.warnings[0].first, "Application");
    EXPECT_TRUE(prompter.warnings[0].second.startsWith("Cannot write file " + name + ":\n"))
        << prompter.warnings[0].second.toStdString();
    EXPECT_TRUE(prompter.warnings[0].second.endsWith("."));
  }
  EXPECT_FALSE(QFileInfo::exists("missing/plan.txt"));

  // A volume without a material is refused before the file is touched.
  project.volums[1].setMaterial(nullptr);
  prompter.warnings.clear();
  EXPECT_FALSE(project.saveFile("old.txt"));
  EXPECT_EQ(prompter.warningTexts(), QStringList{"Cannot write file old.txt:\nThe volume channel has no material."});
  EXPECT_EQ(readFile("old.txt"), "previous contents");

  // So is a carried atom without one; atoms that are not carried do not matter.
  project.volums[1].setMaterial(MaterialsManager::getInstance()->getMaterial("Si"));
  // The channel's atom has no material, but the channel does not carry atoms. So only the source's
  // atom is refused, because its volume carries them.
  project.volums[1].getAtoms()[0].setMaterial(nullptr);
  project.volums[0].getAtoms()[2].setMaterial(nullptr);
  prompter.warnings.clear();
  EXPECT_FALSE(project.saveFile("old.txt"));
  EXPECT_EQ(prompter.warningTexts(), QStringList{"Cannot write file old.txt:\nThe volume source has no material."});

  // Neither refusal touched the old file, and curFile and the modified flag keep their values.
  EXPECT_EQ(readFile("old.txt"), "previous contents");
  EXPECT_EQ(project.curFile, "old.txt");
  EXPECT_TRUE(project.project_modified);
  EXPECT_EQ(prompter.cursorDepth, 0);
}

}  // namespace
