#include "materialsmanager.hpp"

#include "material.hpp"

MaterialsManager* MaterialsManager::managerInstance = nullptr;

MaterialsManager* MaterialsManager::getInstance() {
  if (managerInstance == nullptr) managerInstance = new MaterialsManager();
  return managerInstance;
}

void MaterialsManager::addMaterial(Material* material) {
  if (material != nullptr) materials.append(material);
}

Material* MaterialsManager::getMaterial(const QString& name) const {
  for (Material* material : materials) {
    if (material != nullptr && material->getName() == name) return material;
  }
  return nullptr;
}

QList<Material*>* MaterialsManager::getMaterials() { return &materials; }

void MaterialsManager::clearMaterials() {
  retired.append(materials);
  materials.clear();
}
