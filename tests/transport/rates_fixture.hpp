// Scattering-rate tables filled directly: materials with hand-set slots, the
// energy grid and an output folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/transport.hpp"
#include "fixtures/output_folder.hpp"

namespace kestran::test {

// Published GaAs parameters, as data/materials/GaAs.txt ships them
// (Jacoboni & Lugli, The Monte Carlo Method for Semiconductor Device
// Simulation, 1989; Vurgaftman et al., J. Appl. Phys. 89, 5815 (2001)).
inline constexpr double kGaAsMass = 0.067;     // m*/m0
inline constexpr double kGaAsEpsInf = 10.92;   // high-frequency permittivity
inline constexpr double kGaAsEpsS = 12.9;      // static permittivity
inline constexpr double kGaAsHwLO = 0.03536;   // LO phonon energy [eV]
inline constexpr double kGaAsDac = 7.0;        // acoustic deformation potential [eV]
inline constexpr double kGaAsRho = 5360.0;     // density [kg/m^3]
inline constexpr double kGaAsSound = 5240.0;   // longitudinal sound velocity [m/s]

// nmat materials, nenergies points E_i = i de + e0, lattice at 300 K, output
// into a fresh folder under the build tree (returned, with its trailing slash).
inline std::string rates_world(int32_t nmat, int32_t nenergies, double de, double e0, const std::string& folder) {
  reset_blocks();
  malles.nmat = nmat;
  materials.nenergies = nenergies;
  contact.de_scatt = de;
  contact.e0_scatt = e0;
  contact.temperatura = 300.0;
  contact.dtscho = 1e-15;
  auto& d1 = definicionsdeldispositiu1;
  EXPECT_EQ(d1.mate.allocate(0, nmat), 0);
  auto& p = probabilitat;
  EXPECT_EQ(p.pr.allocate(1, 10, 1, nmat, 1, nenergies), 0);
  EXPECT_EQ(p.prt.allocate(1, nmat, 1, nenergies), 0);
  EXPECT_EQ(p.nms.allocate(1, nmat, 1, 10), 0);
  for (int32_t n = 1; n <= nmat; ++n) volum.set_nom(100 + n, "MAT" + std::to_string(n));
  volum.carpeta_sortida = test::output_folder(folder);
  return volum.carpeta_sortida;
}

// Slot k of material n switched on with a mechanism code.
inline mate_rec& slot(int32_t n, int32_t k, int32_t code) {
  mate_rec& m = definicionsdeldispositiu1.mate(n);
  m.slot_on(k) = 1;
  m.slot_code(k) = code;
  m.slot_index(k) = k;
  return m;
}

}  // namespace kestran::test
