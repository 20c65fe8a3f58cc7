// Check design inside the design program: the project is flattened into the
// design check's input records and the engine's own check is called in this
// process. Only the check's 300-character result comes back.
#pragma once

#include <QList>
#include <QString>
#include <vector>

#include "category.hpp"
#include "check/input_records.hpp"

class Material;
class ProjectModel;

// Fills a fixed-width text field: the Latin-1 bytes of `input`, cut to
// `maxl`, then blanks; no terminating NUL.
void QString2char20(char* output, int maxl, const QString& input);

// The categories as consecutive property records: each property, a choice
// followed by its conditions, each condition by its sub-properties. At most
// `room` records are written; the count written is returned.
int flattenCategories(const QList<Category>& categories, kestran::propietat* out, int room);

// Everything one call of the check receives, zero-filled where not written.
struct DesignCheckInput {
  int32_t mode = 0;
  std::vector<kestran::volum_entrada> volums;
  std::vector<kestran::material_entrada> materials;
  std::vector<kestran::propietat> general;
  std::vector<kestran::atom_entrada> atoms;
  int32_t nvolums = 0, propsPerVolum = 0;
  int32_t nmaterials = 0, propsPerMaterial = 0;
  int32_t ngeneral = 0, natoms = 0;
};

// Builds the records of the project with the given materials. Returns an
// empty text on success, else the reason the check cannot be called (a
// volume without a material). An atom without one passes material 0: the
// check does not read the atoms.
QString buildDesignCheckInput(const ProjectModel& model, const QList<Material*>& materials, DesignCheckInput& in);

// Calls the engine's check on the records; the result text up to its NUL.
QString callDesignCheck(DesignCheckInput& in);

// The check's result as the design program shows it: the engine's texts
// stay, and each engine name of a setting that the pages call otherwise is
// followed by the name the user finds on the page or in the dialog.
QString withPageNames(const QString& result);
