// A small project that touches every element of the project file, and the
// exact bytes the writer must produce for it.
#pragma once

#include "gui_fixture.hpp"
#include "material.hpp"
#include "projectmodel.hpp"

// Fills the project and the MaterialsManager singleton so that writing them gives kSampleProject;
// the order of categories, materials, conditions and volumes set here is the order their lines
// take.
inline void buildSampleProject(ProjectModel& project) {
  project.version = 1;
  Category run("Run settings");
  run.addProperty(Property("flag", 0, true, "A switch"));
  run.addProperty(Property("steps", 1, 250, "Number of steps"));
  run.addProperty(Property("dt", 2, 1e-15, "Time step (s)"));
  // An empty description still leaves the space after the value, giving "doping 3 2.5e+23 ".
  run.addProperty(Property("doping", 3, 2.5e23, ""));
  Property mode("mode", 4, 2, "Transport");
  // A condition line holds its name, how many properties it has, then the flag as 0 or 1:
  // "classical 1 0" and "quantum 2 1".
  Condition classical("classical", false);
  classical.addProperty(Property("valleys", 1, 3, "Valleys"));
  Condition quantum("quantum", true);
  quantum.addProperty(Property("sigma", 2, 0.123456789, "Width"));
  quantum.addProperty(Property("dirac", 0, false, "Dirac"));
  mode.addCondition(classical);
  mode.addCondition(quantum);
  run.addProperty(mode);
  // After "P 2", the unnamed category is written as "0 ": no properties, then an empty name after
  // the space.
  project.categories = {run, Category("")};

  // Materials are kept in the manager, not in the project, and are listed under "M 2" in the order
  // addMaterial is called.
  MaterialsManager* manager = MaterialsManager::getInstance();
  // The second basis point has an empty label, so its line ends in a space: "0.25 0.25 0.25 ".
  auto* gaas = new Material("GaAs", 1, QColor(128, 0, 255), Coord(1, 0, 0), Coord(0, 1, 0), Coord(0, 0, 1),
                            {Coord(0, 0, 0, "GaAs"), Coord(0.25, 0.25, 0.25, "")});
  Category bulk("Bulk");
  bulk.addProperty(Property("eps", 2, 12.9, "Relative permittivity"));
  gaas->setCategories({bulk});
  // Si has no basis points and no categories, so both counts are written as "0".
  auto* si = new Material("Si", 2, QColor(10, 20, 30), Coord(0.5431, 0, 0), Coord(0, 0.5431, 0),
                          Coord(0, 0, 0.5431), {});
  manager->addMaterial(gaas);
  manager->addMaterial(si);

  // The "V" line holds, for each axis, the mesure times ten to the unit, then the volume count:
  // 2.5 and -9 give 2.5e-09, and z gives 0.
  project.yScaleMesure = 2.5;
  project.yScaleUnit = -9;
  project.zScaleMesure = 0.0;  // a Mesure of 0 can be entered

  Volum source("source", 4, 2, 2);
  source.setMaterial(gaas);
  // The corner and the three extents take one line each: "0 0 0" and "2.9 1 1".
  source.addCoords(Coord(0, 0, 0), 2.9, 1.0, 1.0);
  // With this set, the atom count (3) is written, then each atom's position, material name and
  // material number.
  source.setWriteAtomsInfo(true);
  source.setAtomsInfo({Atom(0, 0, 0, gaas, true, 0), Atom(0.25, 0.25, 0.25, si, true, 1),
                       Atom(1, 0, 0, gaas, false, 3)});
  Category contact("Contact");
  contact.addProperty(Property("ohmic", 0, 0.5, ""));
  source.setCategories({contact});

  Volum channel("channel", 10, 1, 1);
  channel.setMaterial(si);
  // Negative and small values keep the stream's short form: -1.5 and 1e-05.
  channel.addCoords(Coord(2.9, -1.5, 0), 0.1, 3.0, 1e-5);
  channel.setAtomsInfo({Atom(0, 0, 0, si, false, 0)});  // not carried: written -1 all the same
  project.volums = {source, channel};
}

// Each string is one expected line, in the order the writer emits them.
inline const QByteArray kSampleProject = crlf({
    "1",
    "P 2",
    "5 Run settings",
    "flag 0 1 A switch",
    "steps 1 250 Number of steps",
    "dt 2 1e-15 Time step (s)",
    "doping 3 2.5e+23 ",
    "mode 4 2 Transport",
    "classical 1 0",
    "valleys 1 3 Valleys",
    "quantum 2 1",
    "sigma 2 0.123456789 Width",
    "dirac 0 0 Dirac",
    "0 ",
    "M 2",
    "GaAs",
    "1",
    "128 0 255",
    "1 0 0",
    "0 1 0",
    "0 0 1",
    "2",
    "0 0 0 GaAs",
    "0.25 0.25 0.25 ",
    "1",
    "1 Bulk",
    "eps 2 12.9 Relative permittivity",
    "Si",
    "2",
    "10 20 30",
    "0.5431 0 0",
    "0 0.5431 0",
    "0 0 0.5431",
    "0",
    "0",
    "V 1e-10 2.5e-09 0 2",
    "source",
    "4 2 2",
    "GaAs",
    "1",
    "0 0 0",
    "2.9 1 1",
    "3",
    "0 0 0",
    "GaAs",
    "1",
    "0",
    "0",
    "0.25 0.25 0.25",
    "Si",
    "2",
    "0",
    "1",
    "1 0 0",
    "GaAs",
    "1",
    "0",
    "0",
    "1",
    "1 Contact",
    "ohmic 0 0 ",
    "channel",
    "10 1 1",
    "Si",
    "2",
    "2.9 -1.5 0",
    "0.1 3 1e-05",
    "-1",
    "0",
});
