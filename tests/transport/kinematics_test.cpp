// Velocity, acceleration and energy of a particle from its wave vector.
// Expected values come from the dispersion relations written out here in
// long double: E = s hbar^2 k^2 / 2m, v = s hbar k / m, hbar dk/dt = -q E
// (parabolic); E = s hbar |V k|, v = s V^2 k / |V k| (linear).
#include "transport/kinematics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "common/constants.hpp"
#include "transport/transport_fixture.hpp"

namespace kestran {
namespace {

using test::kCell;
using test::kMl;
using test::kMt;
using test::kVx;
using test::kVy;
using test::kVz;
using test::place;

constexpr long double kHbar = 1.05459e-34L, kQ = 1.6e-19L, kM0 = 9.109136e-31L;

void expect_rel(double got, long double want, double tol, const char* what) {
  if (want == 0.0L) {
    EXPECT_EQ(got, 0.0) << what;
  } else {
    EXPECT_NEAR(got / static_cast<double>(want), 1.0, tol)
        << what << ": " << got << " vs " << static_cast<double>(want);
  }
}

TEST(Kinematics, ClassicalTable) {
  struct Case {
    std::string what;
    int32_t dispersion, band, confx, confy, confz;
    double k[3];  // 1/m
    double e[3];  // field, V/m
  } cases[] = {
      {"parabolic, anisotropic masses", 1, 1, 1, 1, 1, {3e8, -2e8, 1e8}, {1e6, -2e6, 5e5}},
      {"parabolic, band -1", 1, -1, 1, 1, 1, {3e8, -2e8, 1e8}, {1e6, -2e6, 5e5}},
      {"parabolic, y confined", 1, 1, 1, 0, 1, {3e8, -2e8, 1e8}, {1e6, -2e6, 5e5}},
      {"linear, along x", 2, 1, 1, 1, 1, {1e9, 0, 0}, {1e6, 0, 0}},
      {"linear, band -1, along x", 2, -1, 1, 1, 1, {1e9, 0, 0}, {1e6, 0, 0}},
      {"linear, oblique, field along x", 2, 1, 1, 1, 1, {4e8, 3e8, -2e8}, {-3e6, 0, 0}},
      {"linear, z confined", 2, 1, 1, 1, 0, {4e8, 3e8, -2e8}, {-3e6, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::transport_world(4, c.dispersion);
    materials.confx = c.confx;
    materials.confy = c.confy;
    materials.confz = c.confz;
    test::uniform_field(0, c.e[0], c.e[1], c.e[2]);
    particula& p = place(2, c.k[0], c.k[1], c.k[2], c.band);
    calc_vel_accel(2);
    calcenergcin(2, 1);
    const long double s = c.band;
    const long double conf[3] = {static_cast<long double>(c.confx), static_cast<long double>(c.confy),
                                 static_cast<long double>(c.confz)};
    const double got_v[3] = {p.vx, p.vy, p.vz}, got_a[3] = {p.ax, p.ay, p.az};
    if (c.dispersion == 1) {
      const long double m[3] = {kMl * kM0, kMt * kM0, kMt * kM0};
      long double e = 0;
      for (int a = 0; a < 3; ++a) {
        expect_rel(got_v[a], conf[a] * s * kHbar * c.k[a] / m[a], 1e-6, "v");
        // m dv/dt = s hbar dk/dt = -s q E
        expect_rel(got_a[a], conf[a] * -s * kQ * c.e[a] / m[a], 1e-6, "a");
        e += conf[a] * kHbar * kHbar * c.k[a] * c.k[a] / (2 * m[a]);
      }
      expect_rel(p.energia, s * e / kQ, 1e-6, "E");
    } else {
      const long double V[3] = {kVx, kVy, kVz};
      long double kk2 = 0;
      for (int a = 0; a < 3; ++a) kk2 += conf[a] * V[a] * V[a] * c.k[a] * c.k[a];
      const long double kk = std::sqrt(kk2);
      for (int a = 0; a < 3; ++a) expect_rel(got_v[a], conf[a] * s * V[a] * V[a] * c.k[a] / kk, 1e-6, "v");
      // With the field along x only, dv/dt follows from hbar dk/dt = -q E
      // exactly: a_x = -s q E V_x^2 / (hbar K) (1 - V_x^2 k_x^2 / K^2).
      const long double ax = -s * kQ * c.e[0] * V[0] * V[0] / (kHbar * kk) * (1 - V[0] * V[0] * c.k[0] * c.k[0] / kk2);
      expect_rel(p.ax, ax, 1e-6, "a_x");
      EXPECT_EQ(p.ay, 0.0);
      EXPECT_EQ(p.az, 0.0);
      expect_rel(p.energia, s * kHbar * kk / kQ, 1e-6, "E");
    }
  }
}

TEST(Kinematics, LinearParticleAlongXHasTheDocumentedEnergy) {
  for (int32_t band : {1, -1}) {
    test::transport_world(2, 2);
    test::uniform_field(0, 1e6, 0, 0);
    particula& p = place(1, 1e9, 0, 0, band);
    calc_vel_accel(1);
    calcenergcin(1, 1);
    EXPECT_DOUBLE_EQ(p.vx, band * 1e6);
    EXPECT_EQ(p.ax, 0.0);  // the factor 1 - k^2 w / K^2 vanishes
    EXPECT_NEAR(p.energia, band * 0.6591, 5e-5);
  }
}

// v = hbar^-1 dE/dk by central differences of calcenergcin, for both dispersions.
TEST(Kinematics, VelocityIsTheSlopeOfTheEnergy) {
  for (int32_t dispersion : {1, 2}) {
    for (int32_t band : {1, -1}) {
      SCOPED_TRACE("dispersion " + std::to_string(dispersion) + ", band " + std::to_string(band));
      test::transport_world(1, dispersion);
      particula& p = place(1, 3e8, -2e8, 1e8, band);
      calc_vel_accel(1);
      const double v[3] = {p.vx, p.vy, p.vz};
      double* k[3] = {&p.kx, &p.ky, &p.kz};
      for (int a = 0; a < 3; ++a) {
        const double k0 = *k[a], h = 1e4;
        *k[a] = k0 + h;
        calcenergcin(1, 1);
        const double ep = p.energia;
        *k[a] = k0 - h;
        calcenergcin(1, 1);
        const double em = p.energia;
        *k[a] = k0;
        const double slope = (ep - em) * 1.6e-19 / (2 * h) / 1.05459e-34;
        EXPECT_NEAR(slope / v[a], 1.0, 1e-5) << "axis " << a;
      }
    }
  }
}

TEST(Kinematics, EdgeChoices) {
  // A linear particle at k = 0 has no direction: velocity and acceleration 0.
  test::transport_world(1, 2);
  test::uniform_field(0, 1e6, 1e6, 1e6);
  particula& p = place(1, 0, 0, 0);
  p.vx = p.ax = 7;
  calc_vel_accel(1);
  EXPECT_EQ(p.vx, 0.0);
  EXPECT_EQ(p.ax, 0.0);
  EXPECT_EQ(p.vy, 0.0);
  // A confined axis keeps its wave vector but gives no energy.
  test::transport_world(1, 1);
  materials.confx = 0;
  particula& q = place(1, 1e9, 0, 0);
  calcenergcin(1, 1);
  EXPECT_EQ(q.energia, 0.0);
  EXPECT_EQ(q.kx, 1e9);
  // A material of no dispersion leaves every field as it was.
  test::transport_world(1, 0);
  particula& r = place(1, 1e9, 0, 0);
  r.energia = 3.0;
  r.vx = 4.0;
  calc_vel_accel(1);
  calcenergcin(1, 1);
  EXPECT_EQ(r.energia, 3.0);
  EXPECT_EQ(r.vx, 4.0);
  reset_blocks();
}

// Per-electron potentials: the particle sees the field of its own charge set.
TEST(Kinematics, FieldOfTheParticlesOwnChargeSet) {
  test::transport_world(3, 1);
  flags.flag_potencial_electro = 1;
  test::uniform_field(0, 1e6, 0, 0);
  test::uniform_field(3, -2e6, 0, 0);
  particula& p = place(3, 0, 0, 0);
  calc_vel_accel(3);
  EXPECT_NEAR(p.ax, 2e6 * 1.6e-19 / (kMl * 9.109136e-31), 1e-6 * std::fabs(p.ax));
  reset_blocks();
}

// Schroedinger packets: levels 0 (t - dt), 1 (t) and the copy before level 0
// (t - 2 dt) of a plane wave exp(-i w t) give hbar sin(w dt) / (dt q), which
// is hbar w / q to second order in w dt; the node potential is added.
TEST(Kinematics, SchrodingerEnergyOfAPlaneWave) {
  test::transport_world(2, 1);
  flags.flag_particles = 0;
  flags.flag_quantic = 1;
  malles.nxq = 12;
  malles.nslices_ona = 1;
  auto& d1 = definicionsdeldispositiu1;
  ASSERT_EQ(d1.mquan.allocate(0, malles.nxq, 0, 0), 0);
  for (int32_t x = 0; x <= malles.nxq; ++x) d1.mquan(x, 0).cela_x = x / 4;
  auto& vc = varsimul_clasica;
  vc.imin_act = 0;
  vc.imax_act = 2;
  vc.jmin_act = vc.kmin_act = 1;
  d1.malla(0, 1, 1).iq_ini = 2;
  d1.malla(2, 1, 1).iq_fi = 10;
  auto& a = antisimetria;
  ASSERT_EQ(a.wave1d.allocate(0, 2, 1, 2, 0, malles.nxq, 1, 1), 0);
  ASSERT_EQ(a.wave1d_ant.allocate(1, 2, 0, malles.nxq), 0);
  const double dt = 1e-17;
  contact.dtscho = dt;
  const double hw = 0.1;  // eV
  const double w = hw * q_e / hbar;
  const double t = 5 * dt;
  for (int32_t x = 0; x <= malles.nxq; ++x) {
    const std::complex<double> amp = std::polar(0.3 + 0.05 * x, 0.7 * x);  // any spatial profile
    a.wave1d(1, 2, x, 1) = amp * std::polar(1.0, -w * t);
    a.wave1d(0, 2, x, 1) = amp * std::polar(1.0, -w * (t - dt));
    a.wave1d_ant(2, x) = amp * std::polar(1.0, -w * (t - 2 * dt));
  }
  particula& p = place(2, 5e8, 0, 0);
  p.ix = 6;  // node 6 lies in cell 1
  xarxa1.volt(0, 1, 1, 1) = -0.25;
  calcenergcin(2, 1);
  const double exact = hbar * std::sin(w * dt) / (dt * q_e);
  EXPECT_NEAR(p.energia, -0.25 + exact, 1e-12);
  EXPECT_NEAR(p.energia, -0.25 + hw, 1e-4 * hw);
  // Mode 0 asks for the wave-vector energy whatever the particle kind.
  calcenergcin(2, 0);
  EXPECT_NEAR(p.energia, hbar * hbar * 25e16 / (2 * kMl * m0) / q_e, 1e-12);
  // A vanished wave leaves the energy as it was.
  a.wave1d.fill({0.0, 0.0});
  p.energia = 9.0;
  calcenergcin(2, 1);
  EXPECT_EQ(p.energia, 9.0);
  reset_blocks();
}

// Dirac packets: a one-sided difference over one step on the inner nodes,
// normalised over every node.
TEST(Kinematics, DiracEnergyOfAPlaneWave) {
  test::transport_world(1, 2);
  flags.flag_particles = 0;
  flags.flag_quantic = 2;
  malles.nxq = 6;
  malles.nyq = 5;
  auto& d1 = definicionsdeldispositiu1;
  ASSERT_EQ(d1.mquan.allocate(0, malles.nxq, 0, malles.nyq), 0);
  d1.mquan(3, 2).cela_x = 2;
  d1.mquan(3, 2).cela_z = 1;
  auto& d = dirac;
  ASSERT_EQ(d.wave2d.allocate(1, 1, 0, malles.nxq, 0, malles.nyq), 0);
  ASSERT_EQ(d.wave2d_ant.allocate(1, 1, 0, malles.nxq, 0, malles.nyq), 0);
  const double dt = 1e-17, w = 0.2 * q_e / hbar;
  contact.dtscho = dt;
  for (int32_t i = 0; i <= malles.nxq; ++i)
    for (int32_t j = 0; j <= malles.nyq; ++j) {
      d.wave2d(1, i, j) = std::polar(1.0, -w * dt);
      d.wave2d_ant(1, i, j) = 1.0;
    }
  particula& p = place(1, 0, 0, 0);
  p.ix = 3;
  p.iz = 2;
  // The node coordinates the velocity places the electron in its cell by.
  for (auto [c, n] : {std::pair{&parameters.cxp, malles.nxq}, std::pair{&parameters.czp, malles.nyq}}) {
    ASSERT_EQ(c->allocate(0, n), 0);
    for (int32_t k = 0; k <= n; ++k) (*c)(k) = k * 1e-9;
  }
  contact.dxscho = contact.dzscho = 1e-9;
  xarxa1.volt(0, 2, 1, 1) = 0.5;
  calcenergcin(1, 1);
  // Inner nodes 2..5 x 2..4 of 7 x 6.
  const double frac = (4.0 * 3.0) / (7.0 * 6.0);
  EXPECT_NEAR(p.energia, 0.5 + frac * hbar * std::sin(w * dt) / (dt * q_e), 1e-12);
  // Velocity: ax and az are 0 after every call.
  p.ax = p.az = 5;
  calc_vel_accel(1);
  EXPECT_EQ(p.ax, 0.0);
  EXPECT_EQ(p.az, 0.0);
  reset_blocks();
}

}  // namespace
}  // namespace kestran
