/*
 * Keeps the process-wide material list beside one shared owner per entry: adding appends to both,
 * and clearing empties both, so the two stay in step.
 */
#include "materialsmanager.hpp"

#include "material.hpp"

MaterialsManager* MaterialsManager::managerInstance = nullptr;

MaterialsManager* MaterialsManager::getInstance() {
  if (managerInstance == nullptr) managerInstance = new MaterialsManager();
  return managerInstance;
}

void MaterialsManager::addMaterial(Material* material) {
  if (material == nullptr) return;
  // weak_from_this finds an owner the material already has, such as a MaterialRef's; only a
  // material with no owner is adopted here.
  std::shared_ptr<Material> owner = material->weak_from_this().lock();
  if (owner == nullptr) owner.reset(material);
  owners.push_back(std::move(owner));
  materials.append(material);
}

Material* MaterialsManager::getMaterial(const QString& name) const {
  for (Material* material : materials) {
    if (material != nullptr && material->getName() == name) return material;
  }
  return nullptr;
}

QList<Material*>* MaterialsManager::getMaterials() { return &materials; }

void MaterialsManager::clearMaterials() {
  materials.clear();
  owners.clear();  // frees what no volume or atom holds
}

std::vector<std::shared_ptr<Material>> MaterialsManager::holdMaterials() const { return owners; }
