#include <gtest/gtest.h>

#include "gui_fixture.hpp"
#include "material.hpp"
#include "materialsmanager.hpp"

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
  manager->clearMaterials();
  EXPECT_TRUE(list->isEmpty());
  EXPECT_EQ(manager->getMaterial("GaAs"), nullptr);
  // A pointer taken before the list was emptied still reads its material.
  EXPECT_EQ(gaas->getName(), "GaAs");
  EXPECT_EQ(gaas->getColor(), QColor(1, 2, 3));
}

}  // namespace
