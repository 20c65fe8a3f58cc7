// Small hand-built designs and a runner for the volume and mesh steps, with
// the material records set directly (as the material step would leave them).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/memoria.hpp"
#include "check/steps.hpp"
#include "check_fixture.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"

namespace kestran::test {

enum class Kind {
  kContact,      // external, injects electrons, DC boundary condition
  kContactDry,   // external, DC boundary condition, no free electrons
  kSemi,         // internal, free electrons
  kInsulator,    // internal, no free electrons
  kWall,         // external, zero normal field
};

struct Vol {
  const char* name;
  double x0, x1, y0, y1, z0, z1;  // nm
  int cx, cy, cz;                 // cells
  int material;
  Kind kind;
};

inline void set_prop(volum_entrada& v, int pos, double value) { v.propietats[pos - 1].value = value; }

inline Design make_design(const std::vector<Vol>& vols, int nmat = 3) {
  Design d(static_cast<int>(vols.size()), 65, nmat, 1, 1);
  for (std::size_t n = 0; n < vols.size(); ++n) {
    const Vol& s = vols[n];
    volum_entrada& v = d.volums[n];
    set_name(v.name, s.name);
    v.xmin = s.x0 * 1e-9;
    v.xmax = s.x1 * 1e-9;
    v.ymin = s.y0 * 1e-9;
    v.ymax = s.y1 * 1e-9;
    v.zmin = s.z0 * 1e-9;
    v.zmax = s.z1 * 1e-9;
    v.ix1 = v.iy1 = v.iz1 = 1;
    v.ix2 = s.cx;
    v.iy2 = s.cy;
    v.iz2 = s.cz;
    v.material = s.material;
    switch (s.kind) {
      // An external circuit of model 1 as the contact's boundary.
      case Kind::kContact: set_prop(v, 2, 1); set_prop(v, 7, 1); set_prop(v, 8, 1); break;
      case Kind::kContactDry: set_prop(v, 7, 1); set_prop(v, 8, 1); break;
      case Kind::kSemi: set_prop(v, 2, 1); set_prop(v, 5, 1); break;
      case Kind::kInsulator: set_prop(v, 5, 1); break;
      case Kind::kWall: set_prop(v, 45, 1); break;
    }
  }
  for (int m = 0; m < nmat; ++m) d.materials[m].material = m + 1;
  return d;
}

// A short diode of `nsemi` semiconductor cells along x with a 2 x 2 cell
// cross-section, zero-field walls around it and a contact at each end (all
// cells 10 nm). Cells: x 0 source, 1..nsemi channel, nsemi+1 drain; y and z
// 0 and 3 walls, 1..2 channel. Volumes: 1 SOURCE, 2 CHANNEL, 3 DRAIN, 4-7 walls.
inline std::vector<Vol> mini_diode(int nsemi) {
  const double l = 10.0 * nsemi, e = 10 + l;
  return {
      {"SOURCE", 0, 10, 0, 40, 0, 40, 1, 4, 4, 1, Kind::kContact},
      {"CHANNEL", 10, e, 10, 30, 10, 30, nsemi, 2, 2, 2, Kind::kSemi},
      {"DRAIN", e, e + 10, 0, 40, 0, 40, 1, 4, 4, 1, Kind::kContact},
      {"WALL_YLO", 10, e, 0, 10, 0, 40, nsemi, 1, 4, 3, Kind::kWall},
      {"WALL_YHI", 10, e, 30, 40, 0, 40, nsemi, 1, 4, 3, Kind::kWall},
      {"WALL_ZLO", 10, e, 10, 30, 0, 10, nsemi, 2, 1, 3, Kind::kWall},
      {"WALL_ZHI", 10, e, 10, 30, 30, 40, nsemi, 2, 1, 3, Kind::kWall},
  };
}

// Runs the steps before the mesh: volume records and placement, the design
// arrays, the material records (permittivity 10 + m, doping 100 m) and the
// boundary classes. Stops early when a step reports.
class MeshSteps : public ::testing::Test {
 protected:
  void SetUp() override { reset_blocks(); }
  void TearDown() override { gestor_memoria_global_final(); }

  // Returns false when a step reported.
  bool prepare(const Design& d) {
    crea_taula_memoria();
    malles.nvol = static_cast<int32_t>(d.volums.size());
    malles.nmat = static_cast<int32_t>(d.materials.size());
    varsimul_error.missatge_error.blank();
    traduccio_malles_entrada(d.volums.data(), malles.nvol);
    if (!blank()) return false;
    gestor_memoria_global_inici();
    for (int32_t m = 1; m <= malles.nmat; ++m) {
      definicionsdeldispositiu1.mate(m).eps_r = 10.0 + m;
      definicionsdeldispositiu1.mate(m).doping = 100.0 * m;
    }
    definicio_de_boundaries(d.volums.data(), malles.nvol);
    return blank();
  }

  // prepare, then the four mesh sub-steps while the buffer stays blank.
  bool build(const Design& d) {
    if (!prepare(d)) return false;
    traduccio_volum();
    return blank();
  }

  static bool blank() { return varsimul_error.missatge_error.is_blank(); }
  static std::string buffer() { return std::string(varsimul_error.missatge_error.view()); }
  // A text as the 299-character buffer holds it.
  static std::string padded(const std::string& text) {
    std::string s = text;
    s.resize(kErrorLen, ' ');
    return s;
  }
};

}  // namespace kestran::test
