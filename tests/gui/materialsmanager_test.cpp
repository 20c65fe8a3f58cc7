#include <gtest/gtest.h>

#include <memory>

#include "gui_fixture.hpp"
#include "material.hpp"
#include "materialsmanager.hpp"
#include "projectmodel.hpp"
#include "sample_project.hpp"
#include "volum.hpp"

namespace {

Material* newMaterial(const QString& name, int index) {
  return new Material(name, index, QColor(1, 2, 3), Coord(1, 0, 0), Coord(0, 1, 0), Coord(0, 0, 1), {});
}

using MaterialsManagerTest = GuiTest;

TEST_F(MaterialsManagerTest, FindsTheFirstExactNameAndKeepsOldMaterialsAlive) {
  MaterialsManager* manager = MaterialsManager::getInstance();
  EXPECT_EQ(manager, MaterialsManager::getInstance());
  Material* gaas = newMaterial("GaAs", 1);
  Material* twin = newMaterial("GaAs", 2);
  Material* si = newMaterial("Si", 3);
  manager->addMaterial(gaas);
  manager->addMaterial(twin);
  manager->addMaterial(si);
  manager->addMaterial(nullptr);  // never listed

  const struct {
    const char* name;
    Material* expected;
  } cases[] = {{"GaAs", gaas}, {"Si", si}, {"gaas", nullptr}, {"GaAs ", nullptr}, {"Ga", nullptr}, {"", nullptr}};
  for (const auto& c : cases) EXPECT_EQ(manager->getMaterial(c.name), c.expected) << c.name;
  ASSERT_EQ(manager->getMaterials()->size(), 3);
  EXPECT_EQ(manager->getMaterials()->at(1), twin);

  QList<Material*>* list = manager->getMaterials();
  Volum volum("v", 1, 1, 1);
  volum.setMaterial(gaas);
  manager->clearMaterials();
  EXPECT_TRUE(list->isEmpty());
  EXPECT_EQ(manager->getMaterial("GaAs"), nullptr);
  // A volume that points at a material from before the list was emptied still reads it.
  EXPECT_EQ(volum.getMaterial()->getName(), "GaAs");
  EXPECT_EQ(volum.getMaterial()->getColor(), QColor(1, 2, 3));
}

// Whether a material is still alive, seen from outside: a copy of its
// category list shares the material's own until the material is destroyed
// (an empty list shares nothing: the material needs a category).
class LifeProbe {
 public:
  explicit LifeProbe(const Material* material) : shared(material->getCategories()) {
    EXPECT_FALSE(shared.isEmpty()) << material->getName().toStdString();
  }
  bool alive() const { return !shared.isDetached(); }

 private:
  QList<Category> shared;
};

Material* probed(const QString& name, QList<LifeProbe>& probes) {
  Material* m = newMaterial(name, 1);
  m->setCategories({Category("c")});
  probes.append(LifeProbe(m));
  return m;
}

// The manager's list is emptied on every New and Open: a material nothing
// points at any more is freed then, one that a volume or an atom still holds
// lives until the last of them goes, and putting a material back that is
// still held never frees it twice.
TEST_F(MaterialsManagerTest, DroppedMaterialsLiveAsLongAsSomethingHoldsThem) {
  MaterialsManager* manager = MaterialsManager::getInstance();
  QList<LifeProbe> probes;
  Material* loose = probed("loose", probes);
  Material* byVolume = probed("byVolume", probes);
  Material* byAtom = probed("byAtom", probes);
  Material* readded = probed("readded", probes);
  for (Material* m : {loose, byVolume, byAtom, readded}) manager->addMaterial(m);
  auto volume = std::make_unique<Volum>("v", 1, 1, 1);
  volume->setMaterial(byVolume);
  auto atoms = std::make_unique<QList<Atom>>(QList<Atom>{Atom(0, 0, 0, byAtom, false, 0)});
  Volum holder("h", 1, 1, 1);
  holder.setMaterial(readded);

  manager->clearMaterials();
  EXPECT_FALSE(probes[0].alive());
  EXPECT_TRUE(probes[1].alive());
  EXPECT_TRUE(probes[2].alive());
  EXPECT_EQ((*atoms)[0].getMaterialName(), "byAtom");
  EXPECT_EQ(volume->getMaterial()->getName(), "byVolume");

  // The way a failed Open restores the list: the same pointers again.
  manager->addMaterial(readded);
  manager->addMaterial(readded);
  manager->clearMaterials();
  EXPECT_TRUE(probes[3].alive());
  EXPECT_EQ(holder.getMaterial()->getName(), "readded");
  holder.setMaterial(nullptr);
  EXPECT_FALSE(probes[3].alive());

  const Volum copy = *volume;  // copies share too
  volume.reset();
  EXPECT_TRUE(probes[1].alive());
  EXPECT_EQ(copy.getMaterial()->getName(), "byVolume");
  atoms.reset();
  EXPECT_FALSE(probes[2].alive());

  // A material the manager never held is only pointed at, never freed.
  Material own("own", 1, QColor(), Coord(), Coord(), Coord(), {});
  Volum onStack("s", 1, 1, 1);
  onStack.setMaterial(&own);
  EXPECT_EQ(onStack.getMaterial(), &own);
}

// Loading a project again and again keeps only the materials of the project
// loaded last (each load used to keep all the materials it replaced: 1.26 MB
// a load, and the loader's fuzzer ran out of memory).
TEST_F(MaterialsManagerTest, LoadCyclesKeepOnlyTheLastProjectsMaterials) {
  {
    ProjectModel source(&prompter);
    buildSampleProject(source);
    ASSERT_TRUE(source.saveFile("sample.txt"));
  }
  QList<LifeProbe> probes;
  auto project = std::make_unique<ProjectModel>(&prompter);
  for (int cycle = 0; cycle < 200; ++cycle) {
    // As Open does: a new project read, the old one dropped.
    auto read = std::make_unique<ProjectModel>(&prompter);
    ASSERT_TRUE(read->loadFile("sample.txt")) << cycle;
    project = std::move(read);
    probes.append(LifeProbe(MaterialsManager::getInstance()->getMaterial("GaAs")));  // Si has no category
    int alive = 0;
    for (const LifeProbe& p : probes) alive += p.alive();
    ASSERT_EQ(alive, 1) << cycle;
  }
  EXPECT_EQ(project->volums[0].getMaterial()->getName(), "GaAs");
}

}  // namespace
