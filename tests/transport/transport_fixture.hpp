// A small world for the per-particle routines, filled directly (no design
// check): 3 x 3 x 3 cells of 10 nm, material 1, a particle bank, the charge
// sets, the power maps and a source and a drain reservoir 200 nm apart.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "common/aleatori.hpp"
#include "common/blocks.hpp"
#include "common/constants.hpp"

namespace kestran::test {

inline constexpr double kCell = 1e-8;  // cell size [m]
inline constexpr int32_t kCells = 3;

// Masses of a silicon X valley along x (longitudinal) and y, z (transverse),
// different on purpose so that a mixed-up axis shows.
inline constexpr double kMl = 0.98, kMt = 0.19;
// Linear dispersion: a different velocity per axis [m/s].
inline constexpr double kVx = 1e6, kVy = 2e6, kVz = 5e5;

inline void transport_world(int32_t np, int32_t dispersion = 1) {
  reset_blocks();
  malles.nx = malles.ny = malles.nz = kCells;
  malles.nmat = 1;
  malles.nmax_particules = np;
  malles.nelec_dim = np;
  malles.npassos_dt = 10;
  contact.dtscho = 1e-16;
  contact.temperatura = 300;
  materials.confx = materials.confy = materials.confz = 1;
  flags.flag_particles = 1;
  auto& d1 = definicionsdeldispositiu1;
  ASSERT_EQ(d1.malla.allocate(0, kCells, 0, kCells, 0, kCells), 0);
  for (int32_t i = 0; i <= kCells; ++i)
    for (int32_t j = 0; j <= kCells; ++j)
      for (int32_t k = 0; k <= kCells; ++k) {
        malla_rec& c = d1.malla(i, j, k);
        c.mida_x = c.mida_y = c.mida_z = kCell;
        c.material = 1;
      }
  ASSERT_EQ(d1.mate.allocate(0, 1), 0);
  mate_rec& m = d1.mate(1);
  m.dispersion = dispersion;
  for (int v = 1; v <= kValleys; ++v) {
    m.mass_x(v) = kMl * m0;
    m.mass_y(v) = kMt * m0;
    m.mass_z(v) = kMt * m0;
    m.vel_lin(v) = kVx;
    m.lin_par2(v) = kVy;
    m.lin_par3(v) = kVz;
    m.band_sign(v) = 1;
  }
  auto& d2 = definicionsdeldispositiu2;
  ASSERT_EQ(d2.pb.allocate(0, np), 0);
  ASSERT_EQ(antisimetria.llista_par.allocate(1, np), 0);
  ASSERT_EQ(d2.reservoir.allocate(1, 2), 0);
  varsimul_bucle.ires_font = 1;
  varsimul_bucle.ires_drenador = 2;
  d2.reservoir(1).xmin = 0.0;
  d2.reservoir(1).xmax = 1e-8;
  d2.reservoir(2).xmin = 1.9e-7;
  d2.reservoir(2).xmax = 2e-7;
  d2.reservoir(1).material = 1;
  d2.reservoir(2).material = 1;
  auto& x1 = xarxa1;
  const int32_t n1 = kCells + 1;
  ASSERT_EQ(x1.volt.allocate(-1, np, 0, n1, 0, n1, 0, n1), 0);
  ASSERT_EQ(x1.nelectrons.allocate(0, np, 0, n1, 0, n1, 0, n1), 0);
  ASSERT_EQ(contact2.activatres.allocate(-1, np), 0);
  for (DArray3* a : {&power.powercinepromig, &power.epcine, &power.epquan})
    ASSERT_EQ(a->allocate(0, kCells, 0, kCells, 0, kCells), 0);
  flags_grafiques.int_corrent1overl = malles.npassos_dt;
}

// A uniform field (ex, ey, ez) [V/m] in charge set s: the node potential falls along the field.
inline void uniform_field(int32_t s, double ex, double ey, double ez) {
  for (int32_t i = 0; i <= kCells + 1; ++i)
    for (int32_t j = 0; j <= kCells + 1; ++j)
      for (int32_t k = 0; k <= kCells + 1; ++k)
        xarxa1.volt(s, i, j, k) = -(ex * i * kCell + ey * j * kCell + ez * k * kCell);
}

// The node coordinates of the world's cells (node i at i kCell on every
// axis), and the two reservoirs as injecting contacts: the source (face 4)
// with Fermi level f1 at v1 volts, the drain (face 1) with f2 at v2.
inline void injecting_contacts(double f1, double v1, double f2, double v2) {
  auto& prm = parameters;
  for (DArray1* a : {&prm.cxp, &prm.cyp, &prm.czp}) {
    ASSERT_EQ(a->allocate(0, kCells + 1), 0);
    for (int32_t i = 0; i <= kCells + 1; ++i) (*a)(i) = i * kCell;
  }
  malles.nreservoirs = 2;
  auto& r = definicionsdeldispositiu2.reservoir;
  r(1).cara = 4, r(1).fermi = f1;
  r(2).cara = 1, r(2).fermi = f2;
  ASSERT_EQ(contact2.valueres.allocate(0, 2), 0);
  contact2.valueres(1) = v1;
  contact2.valueres(2) = v2;
}

// An active particle in slot ip, valley 1, band s, in cell (1, 1, 1).
inline particula& place(int32_t ip, double kx, double ky, double kz, int32_t band = 1) {
  particula& p = definicionsdeldispositiu2.pb(ip);
  p.estat = 1;
  p.spin = 1;
  p.kx = kx;
  p.ky = ky;
  p.kz = kz;
  p.vall = 1;
  p.banda = band;
  p.material = 1;
  p.ix = p.iy = p.iz = 1;
  p.pes = 1.0;
  return p;
}

// A scripted random source: each aleatori call takes the next value.
struct Script {
  std::deque<float> values;
  int used = 0;
  explicit Script(std::vector<float> v) : values(v.begin(), v.end()) {
    set_random_source([this] {
      ++used;
      if (values.empty()) {
        ADD_FAILURE() << "more draws than scripted";
        return 0.3f;
      }
      const float r = values.front();
      values.pop_front();
      return r;
    });
  }
  ~Script() { set_random_source({}); }
};

}  // namespace kestran::test
