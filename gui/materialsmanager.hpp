// The single process-wide owner of every material. Materials are never
// destroyed while the program runs: emptying the list only moves them aside,
// so volumes and atoms that still point at them keep valid objects.
#pragma once

#include <QList>
#include <QString>

class Material;

class MaterialsManager {
 public:
  static MaterialsManager* getInstance();

  // The manager owns the material from now on.
  void addMaterial(Material* material);
  // First material of exactly this name (case counts), or null.
  Material* getMaterial(const QString& name) const;
  // The manager's own list, in the order of addition.
  QList<Material*>* getMaterials();
  void clearMaterials();

  MaterialsManager(const MaterialsManager&) = delete;
  MaterialsManager& operator=(const MaterialsManager&) = delete;

 private:
  MaterialsManager() = default;

  QList<Material*> materials;
  // Materials dropped from the list; kept alive for old pointers.
  QList<Material*> retired;
  static MaterialsManager* managerInstance;
};
