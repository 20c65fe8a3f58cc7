// The single process-wide owner of every material. Emptying the list drops
// the manager's share only: a material that a volume or an atom still holds
// (MaterialRef) lives on with it, and one that nothing holds is freed, so
// replacing the project again and again does not pile materials up.
#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <vector>

class Material;

class MaterialsManager {
 public:
  static MaterialsManager* getInstance();

  // The manager owns the material from now on (adding one it already
  // shares, or that a volume still holds, shares the same owner).
  void addMaterial(Material* material);
  // First material of exactly this name (case counts), or null.
  Material* getMaterial(const QString& name) const;
  // The manager's own list, in the order of addition.
  QList<Material*>* getMaterials();
  void clearMaterials();
  // Shares of the listed materials: a caller that empties the list and may
  // put the same materials back holds them alive meanwhile.
  std::vector<std::shared_ptr<Material>> holdMaterials() const;

  MaterialsManager(const MaterialsManager&) = delete;
  MaterialsManager& operator=(const MaterialsManager&) = delete;

 private:
  MaterialsManager() = default;

  QList<Material*> materials;
  // The manager's shares, one per entry of `materials`.
  std::vector<std::shared_ptr<Material>> owners;
  static MaterialsManager* managerInstance;
};
