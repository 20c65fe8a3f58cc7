// Hand-built device models for the quantum step: a mesh of one y layer with
// the given column and layer sizes, the material and volume records, the
// active region and the reservoirs set directly, as the earlier steps of the
// check would leave them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "check/memoria.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "step_helpers.hpp"

namespace kestran::test {

inline constexpr double nm = 1e-9;

// Helpers are public so that tables of cases can use them.
class QuantumGrid : public ::testing::Test {
 public:
  void SetUp() override {
    reset_blocks();
    crea_taula_memoria();
    varsimul_error.missatge_error.blank();
  }
  void TearDown() override { gestor_memoria_global_final(); }

  // Columns of widths xs and layers of heights zs, one y layer; every cell a
  // semiconductor of material 1 in volume 1 (the box of the whole mesh).
  // Materials 1..nmat are parabolic with 0.067 free-electron masses. The
  // mesh starts at (x0, z0).
  void mesh(const std::vector<double>& xs, const std::vector<double>& zs = {1 * nm}, int nmat = 3, double x0 = 0,
            double z0 = 0) {
    const int nx = static_cast<int>(xs.size()), nz = static_cast<int>(zs.size());
    varpoisson.nxmax = nx - 1;
    varpoisson.nymax = 0;
    varpoisson.nzmax = nz - 1;
    malles.nx = nx;
    malles.ny = 1;
    malles.nz = nz;
    auto& malla = definicionsdeldispositiu1.malla;
    ASSERT_EQ(malla.allocate(0, nx - 1, 0, 0, 0, nz - 1), 0);
    double x = x0;
    for (int i = 0; i < nx; ++i) {
      double z = z0;
      for (int k = 0; k < nz; ++k) {
        malla_rec& c = malla(i, 0, k);
        c.orig_x = x;
        c.mida_x = xs[i];
        c.orig_z = z;
        c.mida_z = zs[k];
        c.tipus_malla = 0;
        c.ivol = 1;
        c.material = 1;
        z += zs[k];
      }
      x += xs[i];
    }
    malles.nmat = nmat;
    ASSERT_EQ(definicionsdeldispositiu1.mate.allocate(0, nmat), 0);
    for (int m = 1; m <= nmat; ++m) parabolic(m, 0.067);
    malles.nvol = 1;
    ASSERT_EQ(definicionsdeldispositiu1.volum.allocate(1, 1), 0);
    volum_rec& v = definicionsdeldispositiu1.volum(1);
    v.xmin = x0;
    v.zmin = z0;
    v.xmax = x;
    v.zmax = malla(0, 0, nz - 1).orig_z + zs[nz - 1];
    auto& vc = varsimul_clasica;
    vc.imin_act = 0;
    vc.jmin_act = 0;
    vc.kmin_act = 0;
    vc.kmax_act = nz - 1;
  }

  static mate_rec& mat(int m) { return definicionsdeldispositiu1.mate(m); }
  static malla_rec& cell(int i, int k = 0) { return definicionsdeldispositiu1.malla(i, 0, k); }
  static node_quantic& node(int i, int j = 0) { return definicionsdeldispositiu1.mquan(i, j); }
  static reservoir_rec& res(int r) { return definicionsdeldispositiu2.reservoir(r); }

  static void parabolic(int m, double mass_m0) {
    mat(m).dispersion = 1;
    mat(m).mass_x(1) = mass_m0 * m0;
  }
  static void linear(int m, double v) {
    mat(m).dispersion = 2;
    mat(m).mass_x(1) = 0;
    mat(m).vel_lin(1) = v;
  }

  // Leads of 4 and 6 steps of 1 nm, packets 1 nm wide.
  static void leads() {
    contact.dxscho = 1 * nm;
    finestrequantica.longitud_x1 = 4 * nm;
    finestrequantica.longitud_x2 = 6 * nm;
    parameters.dispersio_x = 1 * nm;
  }

  // Schroedinger settings on the mesh: the stability ratio 0.3 for 0.067 m0.
  void schrodinger() {
    flags.flag_quantic = 1;
    leads();
    contact.dtscho = dt_schrodinger(0.3, 0.067 * m0);
  }

  // Dirac settings: materials linear with vF = 1e6 m/s, confined along y and
  // free along z, 1 nm steps, stability ratio 0.5.
  void dirac() {
    flags.flag_quantic = 2;
    leads();
    for (int m = 1; m <= malles.nmat; ++m) linear(m, 1e6);
    materials.confy = 0;
    materials.confz = 1;
    contact.dzscho = 1 * nm;
    parameters.dispersio_z = 0.5 * nm;
    contact.dtscho = dt_dirac(0.5, 1e6);
  }

  // Time steps that give a stability ratio, from the documented ratios.
  static double dt_schrodinger(double ratio, double mass) {
    return ratio * contact.dxscho * contact.dxscho * mass / hbar;
  }
  static double dt_dirac(double ratio, double v) {
    return ratio * std::min(contact.dxscho, contact.dzscho) / (v * sqrt2);
  }

  // Reservoir records 1..n, as the contact selection leaves them.
  static void reservoirs(int n) {
    ASSERT_EQ(definicionsdeldispositiu2.reservoir.allocate(1, 6 * n), 0);
    malles.nreservoirs = n;
  }

  // Runs the step; the code it reported, 0 when none.
  static int32_t run() {
    varsimul_error.missatge_error.blank();
    traduccio_variables_quanticas_dispositiu();
    return reported_code();
  }
};

}  // namespace kestran::test
