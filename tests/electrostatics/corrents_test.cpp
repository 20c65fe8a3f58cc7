#include "electrostatics/corrents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/arctan.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "common/parallel.hpp"
#include "electrostatics/contactes.hpp"
#include "electrostatics/gauss_3D.hpp"
#include "electrostatics/gauss_LU.hpp"
#include "fixtures/contact_bar.hpp"
#include "fixtures/poisson_mesh.hpp"

namespace kestran {
namespace {

// What the summing thread saw of the face records, from the hook it calls.
std::atomic<int32_t> summing_jobs{0}, records_written_while_summing{0};
std::array<double, 30> records_at_start{};

constexpr double nm = 1e-9;
const double kQ = double(1.6e-19f);
// What the series calls a full solid angle: its pi is a single-precision 3.1415925.
const double kQSeries = kQ * 3.14159265358979323846 / double(3.1415925f);

struct Box {
  double x0, x1, y0, y1, z0, z1;  // m
  int32_t ix1 = 0, ix2 = 0, iy1 = 0, iy2 = 0, iz1 = 0, iz2 = 0;
};

// The six face records of a volume, laid out as the current box's selection does.
void set_volume(int32_t q, const Box& b, int32_t serie) {
  auto& pv = definicionsdeldispositiu2.pv;
  struct Def {
    int32_t eix, signe;
    double l1a, l1b, l2a, l2b, pla;
    int32_t i1a, i1b, i2a, i2b, ipla;
  } d[6] = {
      {1, 1, b.y0, b.y1, b.z0, b.z1, b.x1, b.iy1, b.iy2, b.iz1, b.iz2, b.ix2},
      {2, 1, b.x0, b.x1, b.z0, b.z1, b.y1, b.ix1, b.ix2, b.iz1, b.iz2, b.iy2},
      {3, 1, b.x0, b.x1, b.y0, b.y1, b.z1, b.ix1, b.ix2, b.iy1, b.iy2, b.iz2},
      {1, -1, b.y0, b.y1, b.z0, b.z1, b.x0, b.iy1, b.iy2, b.iz1, b.iz2, b.ix1},
      {2, -1, b.x0, b.x1, b.z0, b.z1, b.y0, b.ix1, b.ix2, b.iz1, b.iz2, b.iy1},
      {3, -1, b.x0, b.x1, b.y0, b.y1, b.z0, b.ix1, b.ix2, b.iy1, b.iy2, b.iz1},
  };
  for (int32_t f = 1; f <= 6; ++f) {
    pv_rec& r = pv(f, q);
    const Def& e = d[f - 1];
    r.eix = e.eix, r.signe = e.signe, r.serie = serie;
    r.lim1_ini = e.l1a, r.lim1_fi = e.l1b, r.lim2_ini = e.l2a, r.lim2_fi = e.l2b, r.pla = e.pla;
    r.i1_ini = e.i1a, r.i1_fi = e.i1b, r.i2_ini = e.i2a, r.i2_fi = e.i2b, r.ipla = e.ipla;
  }
}

void set_images(double e1, double e2, double e3, double y_inf, double y_sup) {
  auto& o = omega;
  o.coef_imatge1 = 2 * e1 / (e2 + e1);
  o.coef_imatge2 = (e2 - e1) / (e2 + e1);
  o.coef_imatge3 = (e2 - e3) / (e2 + e3);
  o.coef_imatge4 = 2 * e3 / (e2 + e3);
  o.y_omega_inf = y_inf;
  o.y_omega_sup = y_sup;
}

// The documented series without any shortcut: all 101 orders.
double flux_101(const pv_rec& f, double x, double y, double z) {
  double acc = 0;
  for (int32_t m = 0; m <= 100; ++m) flux(f, x, y, z, m, acc);
  return acc;
}

double six_faces(int32_t q, double x, double y, double z) {
  double s = 0;
  for (int32_t f = 1; f <= 6; ++f) s += flux_punt(definicionsdeldispositiu2.pv(f, q), x, y, z);
  return s;
}

class FaceCurrents : public ::testing::Test {
 protected:
  void SetUp() override { reset_blocks(); }
  void TearDown() override { reset_blocks(); }

  // nvol volumes and a bank of np slots with the particles listed.
  void boxes(int32_t nvol, int32_t np = 8) {
    ASSERT_EQ(definicionsdeldispositiu2.pv.allocate(1, 6, 1, nvol), 0);
    omega.omega_nvol = nvol;
    ASSERT_EQ(definicionsdeldispositiu2.pb.allocate(0, np), 0);
    ASSERT_EQ(antisimetria.llista_par.allocate(1, np), 0);
    ASSERT_EQ(contact2.activatres.allocate(-1, np), 0);
    malles.npassos_dt = 10;
    contact.dtscho = 1e-16;
  }
  // Lists a particle that moved from `from` to `to` in the present Poisson step.
  void particle(int32_t slot, const double (&from)[3], const double (&to)[3], double temps_mogut = 0) {
    particula& p = definicionsdeldispositiu2.pb(slot);
    p.estat = 1;
    p.x_ant = from[0], p.y_ant = from[1], p.z_ant = from[2];
    p.x = to[0], p.y = to[1], p.z = to[2];
    p.temps_mogut = temps_mogut;
    antisimetria.llista_par(++antisimetria.nactives) = slot;
  }
  // A volume in the middle layer (y 0 to 10 nm) and one below and above it.
  void three_layers() {
    boxes(3);
    set_volume(1, {0, 20 * nm, 0, 10 * nm, 0, 20 * nm}, 2);
    set_volume(2, {0, 20 * nm, -15 * nm, 0, 0, 20 * nm}, 1);
    set_volume(3, {0, 20 * nm, 10 * nm, 30 * nm, 0, 20 * nm}, 3);
  }
  static double corrent(int32_t f, int32_t q) { return definicionsdeldispositiu2.pv(f, q).corrent; }
  static double volume_sum(int32_t q) {
    double s = 0;
    for (int32_t f = 1; f <= 6; ++f) s += corrent(f, q);
    return s;
  }
};

// The flux constant is -q / (4 pi) with both literals in single precision.
TEST_F(FaceCurrents, FluxOfAnElectronOverTheFullSphereIsMinusQOverFourPi) {
  boxes(1);
  set_images(1, 1, 1, 0, 10 * nm);
  set_volume(1, {0, 10 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
  // Far below a face along its axis the solid angle is area / d^2.
  const pv_rec& f = definicionsdeldispositiu2.pv(1, 1);
  const double d = 1e-3;
  const double got = flux_punt(f, 10 * nm - d, 5 * nm, 5 * nm);
  EXPECT_NEAR(got / (-1.2732395655258644e-20 * -(1e-16 / (d * d))), 1.0, 1e-9);
}

// fluxbis against the solid angle of a rectangle, summed from its four
// corner rectangles, for every normal axis, both face signs, both sides.
TEST_F(FaceCurrents, SolidAngleTermMatchesTheRectangleSolidAngle) {
  auto corner = [](double A, double B, double d) {
    return std::atan(A * B / (d * std::sqrt(A * A + B * B + d * d)));
  };
  struct Row {
    const char* what;
    double u, w, d;  // foot of the point in face coordinates, distance below the plane
  } rows[] = {
      {"on the axis", 2.0, 1.5, 0.7},
      {"on the axis, beyond the plane", 2.0, 1.5, -0.7},
      {"off the axis, over the face", 0.4, 2.5, 0.3},
      {"beside the face", 5.0, -1.0, 1.2},
      {"beyond a corner, beyond the plane", -2.0, 4.5, -0.05},
      {"far away", 1e3, 2e3, 5e2},
  };
  const double a1 = 0.0, a2 = 4.0, b1 = 0.0, b2 = 3.0, pla = 10.0;
  for (const Row& r : rows)
    for (int32_t eix = 1; eix <= 3; ++eix)
      for (int32_t signe : {1, -1}) {
        SCOPED_TRACE(std::string(r.what) + " eix " + std::to_string(eix) + " signe " + std::to_string(signe));
        pv_rec f;
        f.eix = eix, f.signe = signe, f.lim1_ini = a1, f.lim1_fi = a2, f.lim2_ini = b1, f.lim2_fi = b2, f.pla = pla;
        const double n = pla - r.d;
        double x, y, z;
        if (eix == 1) x = n, y = r.u, z = r.w;
        else if (eix == 2) y = n, x = r.u, z = r.w;
        else z = n, x = r.u, y = r.w;
        const double ad = std::fabs(r.d);
        const double omega_abs = std::fabs(corner(a2 - r.u, b2 - r.w, ad) - corner(a1 - r.u, b2 - r.w, ad) -
                                           corner(a2 - r.u, b1 - r.w, ad) + corner(a1 - r.u, b1 - r.w, ad));
        const double want = -signe * (r.d > 0 ? 1 : -1) * omega_abs;
        EXPECT_NEAR(fluxbis(f, x, y, z), want, 1e-12 * (1 + std::fabs(want)));
      }
  // On the axis: 4 atan(ab / (d sqrt(a^2 + b^2 + d^2))) with half-sides a, b.
  pv_rec f;
  f.eix = 1, f.signe = 1, f.lim1_ini = -2, f.lim1_fi = 2, f.lim2_ini = -1, f.lim2_fi = 1, f.pla = 0;
  const double d = 0.5;
  EXPECT_NEAR(fluxbis(f, -d, 0, 0), -4 * std::atan(2.0 / (d * std::sqrt(4 + 1 + d * d))), 1e-14);
}

// A point in the face plane or on the plane of an edge has no sign factor:
// the term is finite there, 0 in the face plane, and continuous across edges.
TEST_F(FaceCurrents, PointsOnTheFacePlaneOrItsEdgesGiveNoNaN) {
  pv_rec f;
  f.eix = 2, f.signe = -1, f.lim1_ini = 0, f.lim1_fi = 4, f.lim2_ini = 0, f.lim2_fi = 3, f.pla = 1;
  struct Row {
    const char* what;
    double x, y, z;
  } rows[] = {
      {"inside the face", 2, 1, 1.5},       {"on an edge", 0, 1, 1.5},     {"on a corner", 4, 1, 3},
      {"in the plane, outside", 9, 1, -2}, {"on the plane of an edge", 2, 0.3, 3},
      {"on the plane of both edges", 4, 2, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const double v = fluxbis(f, r.x, r.y, r.z);
    EXPECT_TRUE(std::isfinite(v));
    if (r.y == f.pla) {
      EXPECT_EQ(v, 0.0);
      continue;
    }
    for (double e : {1e-9, -1e-9}) EXPECT_NEAR(v, fluxbis(f, r.x, r.y, r.z + e), 1e-6);
  }
}

// The signed solid-angle term as written, with the library arctangent, and
// the face's own scale: the sum of its four corner terms' magnitudes.
double fluxbis_libm(const pv_rec& f, double x, double y, double z, double& scale) {
  const double n = f.eix == 1 ? x : (f.eix == 2 ? y : z), u = f.eix == 1 ? y : x, w = f.eix == 3 ? y : z;
  const double d = f.pla - n;
  if (d == 0) return 0;
  auto T = [&](double a, double b) {
    const double A = a - u, B = b - w;
    const double t = std::atan(A * std::fabs(B) / (std::sqrt(d * d + A * A + B * B) * std::fabs(d)));
    scale += std::fabs(t);
    return t;
  };
  // The product of the signs of d and B.
  auto sigma = [&](double b) { return b == w ? 0.0 : ((d > 0) == (b > w) ? 1.0 : -1.0); };
  const double a1 = f.lim1_ini, a2 = f.lim1_fi, b1 = f.lim2_ini, b2 = f.lim2_fi;
  return f.signe * (-(T(a2, b2) - T(a1, b2)) * sigma(b2) + (T(a2, b1) - T(a1, b1)) * sigma(b1));
}

// The image series of the flux through a face, all 101 orders, on
// fluxbis_libm; scale gathers |K| |coefficient| times each term's own scale.
double flux_libm(const pv_rec& f, double x, double y, double z, double& scale) {
  const auto& o = omega;
  const double K = -1.2732395655258644e-20, L = o.y_omega_sup - o.y_omega_inf;
  const double c1 = o.coef_imatge1, c2 = o.coef_imatge2, c3 = o.coef_imatge3, c4 = o.coef_imatge4, r = c2 * c3;
  double acc = 0;
  auto add = [&](double coef, double yi) {
    double s = 0;
    acc += K * coef * fluxbis_libm(f, x, yi, z, s);
    scale += std::fabs(K * coef) * s;
  };
  add(f.serie == 1 ? c1 : (f.serie == 3 ? c4 : 1.0), y);
  for (int32_t m = 1; m <= 100; ++m) {
    const double rm = std::pow(r, m - 1);
    const double y1 = y + 2 * m * L, y2 = 2 * o.y_omega_sup - y + 2 * (m - 1) * L, y3 = y - 2 * m * L,
                 y4 = 2 * o.y_omega_inf - y - 2 * (m - 1) * L;
    if (f.serie == 1) {
      add(c1 * rm * c3, y2), add(c1 * rm * c2 * c3, y1);
    } else if (f.serie == 3) {
      add(c4 * rm * c2, y4), add(c4 * rm * c2 * c3, y3);
    } else {
      add(rm * c2 * c3, y1), add(rm * c3, y2), add(rm * c2 * c3, y3), add(rm * c2, y4);
    }
  }
  return acc;
}

// The fluxes against the formula evaluated with the library arctangent, with
// images and without, at points inside, outside, on face and edge planes and
// a hair's breadth from a face plane (where the arctangent's quotient
// overflows). The difference is measured against the face's own scale, the
// sum of the magnitudes of all corner terms that enter its series: a result
// that cancels to nearly zero can only be as exact as the terms it comes
// from. A corner term one unit in the last place off moves the flux by about
// 2e-16 of that scale.
TEST_F(FaceCurrents, FluxesAgreeWithTheLibraryArctangentFormula) {
  three_layers();
  struct Coefs {
    double e1, e2, e3;
  } sets[] = {{11.7, 11.7, 11.7}, {3.9, 11.7, 1.0}, {25, 3.9, 1}};
  const double points[][3] = {{10 * nm, 5 * nm, 10 * nm},  {1 * nm, 0.01 * nm, 19 * nm}, {20 * nm, 10 * nm, 0},
                              {-4 * nm, 9.999 * nm, 23 * nm}, {7 * nm, 3 * nm, 20 * nm},  {19.5 * nm, 6 * nm, 0.5 * nm},
                              {-1e-310, 4 * nm, 7 * nm},     {3 * nm, 2 * nm, 1e-300},    {1e3 * nm, -2e3 * nm, 5e2 * nm},
                              {20 * nm, 1 * nm, 20 * nm},    {-5e-324, 6 * nm, 3 * nm}};
  for (const Coefs& c : sets) {
    set_images(c.e1, c.e2, c.e3, 0, 10 * nm);
    for (int32_t q = 1; q <= 3; ++q)
      for (int32_t f = 1; f <= 6; ++f)
        for (const auto& p : points) {
          SCOPED_TRACE(std::to_string(c.e1) + " " + std::to_string(c.e2) + " " + std::to_string(c.e3) +
                       " volume " + std::to_string(q) + " face " + std::to_string(f) + " at " +
                       std::to_string(p[0] / nm) + " " + std::to_string(p[1] / nm) + " " + std::to_string(p[2] / nm));
          const pv_rec& r = definicionsdeldispositiu2.pv(f, q);
          double scale = 0;
          const double want = flux_libm(r, p[0], p[1], p[2], scale);
          const double got = flux_punt(r, p[0], p[1], p[2]);
          ASSERT_TRUE(std::isfinite(got));
          EXPECT_LE(std::fabs(got - want), 1e-13 * scale);
          double s = 0;
          const double direct = fluxbis_libm(r, p[0], p[1], p[2], s);
          EXPECT_LE(std::fabs(fluxbis(r, p[0], p[1], p[2]) - direct), 1e-13 * s);
        }
  }
}

// Gauss's law with image charges: the six faces of a middle-layer volume
// enclose the electron (and no image); a volume above or below the layer
// encloses no charge at all, images included.
TEST_F(FaceCurrents, SixFacesEncloseTheElectronAndNoImage) {
  boxes(3);
  set_images(3.9, 11.7, 1.0, 0, 10 * nm);  // oxide below, silicon, air above
  set_volume(1, {0, 20 * nm, 0, 10 * nm, 0, 20 * nm}, 2);
  set_volume(2, {0, 20 * nm, -15 * nm, 0, 0, 20 * nm}, 1);
  set_volume(3, {0, 20 * nm, 10 * nm, 30 * nm, 0, 20 * nm}, 3);
  const double tol = 1e-10 * kQ;
  struct Row {
    const char* what;
    double x, y, z;
    double q1;  // charge enclosed by volume 1
  } rows[] = {
      {"centre", 10 * nm, 5 * nm, 10 * nm, kQSeries},
      {"near the lower interface", 3 * nm, 0.2 * nm, 17 * nm, kQSeries},
      {"near the upper interface", 18 * nm, 9.9 * nm, 1 * nm, kQSeries},
      {"beside the volume", 25 * nm, 5 * nm, 10 * nm, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_NEAR(six_faces(1, r.x, r.y, r.z), r.q1, tol);
    EXPECT_NEAR(six_faces(2, r.x, r.y, r.z), 0, tol);
    EXPECT_NEAR(six_faces(3, r.x, r.y, r.z), 0, tol);
  }
}

// The image series against the interface conditions of electrostatics: the
// normal D through a rectangle in an interface is the same seen from either
// layer, and the tangential E just below and just above an interface agrees
// (the flux through a thin strip across the face plane, over the layer's
// permittivity). Far away the electron's flux divides between the outer
// layers as e3 : e1, the zero-wavenumber limit of the layered medium.
TEST_F(FaceCurrents, ImageSeriesMeetsTheInterfaceConditions) {
  struct Coefs {
    double e1, e2, e3;
  } sets[] = {{3.9, 11.7, 1.0}, {25, 3.9, 1}, {11.7, 3.9, 11.7}, {3.9, 11.7, 11.7}, {11.7, 11.7, 1.0}};
  const double L = 10 * nm;
  const double points[][3] = {{3 * nm, 2 * nm, 4 * nm}, {-5 * nm, 9.5 * nm, 1 * nm}, {6 * nm, 0.3 * nm, 12 * nm}};
  auto face = [](int32_t eix, int32_t serie, double a1, double a2, double b1, double b2, double pla) {
    pv_rec f;
    f.eix = eix, f.signe = 1, f.serie = serie, f.pla = pla;
    f.lim1_ini = a1, f.lim1_fi = a2, f.lim2_ini = b1, f.lim2_fi = b2;
    return f;
  };
  for (const Coefs& c : sets) {
    set_images(c.e1, c.e2, c.e3, 0, L);
    for (const auto& p : points) {
      SCOPED_TRACE(std::to_string(c.e1) + " " + std::to_string(c.e2) + " " + std::to_string(c.e3) + " at y " +
                   std::to_string(p[1] / nm) + " nm");
      auto at = [&](const pv_rec& f) { return flux_punt(f, p[0], p[1], p[2]); };
      // Normal D: one rectangle in each interface, seen from the middle layer and from outside.
      for (const auto& [pla, outer] : {std::pair{L, 3}, std::pair{0.0, 1}}) {
        const double middle = at(face(2, 2, -2 * nm, 7 * nm, 0, 9 * nm, pla));
        EXPECT_NEAR(middle, at(face(2, outer, -2 * nm, 7 * nm, 0, 9 * nm, pla)), 1e-8 * std::fabs(middle))
            << "normal D at y " << pla / nm << " nm";
      }
      // Tangential E: strips 1e-4 nm high in the plane x = 8 nm on both sides of each interface.
      const double h = 1e-4 * nm;
      const double top2 = at(face(1, 2, L - h, L, 0, 9 * nm, 8 * nm)) / c.e2;
      const double top3 = at(face(1, 3, L, L + h, 0, 9 * nm, 8 * nm)) / c.e3;
      EXPECT_NEAR(top2 / top3, 1.0, 1e-3) << "tangential E at the upper interface";
      const double bottom2 = at(face(1, 2, 0, h, 0, 9 * nm, 8 * nm)) / c.e2;
      const double bottom1 = at(face(1, 1, -h, 0, 0, 9 * nm, 8 * nm)) / c.e1;
      EXPECT_NEAR(bottom2 / bottom1, 1.0, 1e-3) << "tangential E at the lower interface";
      // Planes of 0.2 mm, 1 nm above and below the layer.
      const double W = 1e-4;
      EXPECT_NEAR(at(face(2, 3, -W, W, -W, W, L + 1 * nm)) / kQSeries, c.e3 / (c.e1 + c.e3), 1e-3);
      pv_rec below = face(2, 1, -W, W, -W, W, -1 * nm);
      below.signe = -1;
      EXPECT_NEAR(at(below) / kQSeries, c.e1 / (c.e1 + c.e3), 1e-3);
    }
  }
}

// The series stops once no later order can change a bit of the sum: it gives
// exactly what the 101 orders give, and with equal permittivities only the
// direct term is left.
TEST_F(FaceCurrents, ShortenedSeriesHasTheBitsOfTheFullOne) {
  three_layers();
  struct Coefs {
    double e1, e2, e3;
  } sets[] = {{3.9, 11.7, 1.0}, {1.0, 11.7, 1.0}, {11.7, 11.7, 11.7}, {11.7, 3.9, 11.7}, {25, 3.9, 1}};
  const double points[][3] = {{10 * nm, 5 * nm, 10 * nm},   {1 * nm, 0.01 * nm, 19 * nm},
                              {20 * nm, 10 * nm, 0},        {-4 * nm, 9.999 * nm, 23 * nm},
                              {7 * nm, 3 * nm, 20 * nm},    {19.5 * nm, 6 * nm, 0.5 * nm}};
  for (const Coefs& c : sets) {
    set_images(c.e1, c.e2, c.e3, 0, 10 * nm);
    for (int32_t q = 1; q <= 3; ++q)
      for (int32_t f = 1; f <= 6; ++f)
        for (const auto& p : points) {
          const pv_rec& r = definicionsdeldispositiu2.pv(f, q);
          const double full = flux_101(r, p[0], p[1], p[2]);
          EXPECT_EQ(std::bit_cast<uint64_t>(flux_punt(r, p[0], p[1], p[2])), std::bit_cast<uint64_t>(full))
              << c.e1 << " " << c.e2 << " " << c.e3 << " volume " << q << " face " << f;
        }
  }
  set_images(11.7, 11.7, 11.7, 0, 10 * nm);
  for (int32_t q = 1; q <= 3; ++q) {
    const pv_rec& r = definicionsdeldispositiu2.pv(2, q);
    double direct = 0;
    flux(r, 3 * nm, 4 * nm, 5 * nm, 0, direct);
    EXPECT_EQ(flux_punt(r, 3 * nm, 4 * nm, 5 * nm), direct);
    for (int32_t m = 1; m <= 100; m += 33) {
      double acc = 0;
      flux(r, 3 * nm, 4 * nm, 5 * nm, m, acc);
      EXPECT_EQ(acc, 0.0) << m;
    }
  }
}

// Kirchhoff: an electron moving from volume A into volume B leaves the
// current of every volume summed over its six faces at zero (conduction and
// displacement cancel), the face A and B share carries equal and opposite
// currents, and volume C above B, whose face plane the path crosses outside
// the face, gets no conduction current.
TEST_F(FaceCurrents, EveryVolumeKeepsKirchhoffsLaw) {
  boxes(3);
  set_images(3.9, 11.7, 1.0, 0, 20 * nm);
  set_volume(1, {0, 10 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
  set_volume(2, {10 * nm, 20 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
  set_volume(3, {10 * nm, 20 * nm, 10 * nm, 20 * nm, 0, 10 * nm}, 2);
  particle(3, {5 * nm, 5 * nm, 5 * nm}, {14 * nm, 7 * nm, 4 * nm});
  particle(5, {12 * nm, 12 * nm, 3 * nm}, {12.5 * nm, 12 * nm, 3 * nm});  // inside C, no face crossed
  calcul_diredesp();
  acaba_corrents();
  const double I = kQ / (malles.npassos_dt * contact.dtscho);
  // The series' pi differs from pi by 5e-8 relative: so does the enclosed charge.
  for (int32_t q = 1; q <= 3; ++q) EXPECT_NEAR(volume_sum(q), 0, 1e-7 * I) << "volume " << q;
  EXPECT_EQ(corrent(1, 1), -corrent(4, 2));
  EXPECT_GT(corrent(1, 1), 0.5 * I);  // the electron leaves A: conventional current in
  // A particle created at its position carries no current.
  for (int32_t q = 1; q <= 3; ++q)
    for (int32_t f = 1; f <= 6; ++f) definicionsdeldispositiu2.pv(f, q).corrent = 0;
  antisimetria.nactives = 0;
  particle(6, {15 * nm, 5 * nm, 5 * nm}, {15 * nm, 5 * nm, 5 * nm}, 3e-16);
  calcul_diredesp();
  acaba_corrents();
  for (int32_t q = 1; q <= 3; ++q)
    for (int32_t f = 1; f <= 6; ++f) EXPECT_EQ(corrent(f, q), 0.0);
}

// The conduction term needs a crossing of a middle-layer face (half of one
// for a step that starts or ends on the face); a new electron's first,
// shorter flight (temps_mogut) still shifts its charge over the Poisson step.
TEST_F(FaceCurrents, ConductionTermNeedsACrossingOfAMiddleLayerFace) {
  boxes(2);
  set_images(1, 1, 1, 0, 10 * nm);
  set_volume(1, {0, 10 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
  set_volume(2, {0, 10 * nm, 10 * nm, 20 * nm, 0, 10 * nm}, 3);
  const double tp = malles.npassos_dt * contact.dtscho;
  struct Row {
    const char* what;
    double from[3], to[3];
    double tau;     // temps_mogut
    double cond1;   // expected conduction on face 1 of volume 1, units of q / T_P
    double cond2;   // on face 2 of volume 1 (y = 10 nm)
    double cond6;   // on face 6 of volume 1 (z = 0)
  } rows[] = {
      {"out through +x", {5 * nm, 5 * nm, 5 * nm}, {12 * nm, 5 * nm, 5 * nm}, 0, 1, 0, 0},
      {"in through +x, a new electron's flight", {12 * nm, 5 * nm, 5 * nm}, {5 * nm, 5 * nm, 5 * nm}, tp / 4, -1, 0, 0},
      {"ends on the plane", {5 * nm, 5 * nm, 5 * nm}, {10 * nm, 5 * nm, 5 * nm}, 0, 0.5, 0, 0},
      {"starts on the plane", {10 * nm, 5 * nm, 5 * nm}, {12 * nm, 5 * nm, 5 * nm}, 0, 0.5, 0, 0},
      {"moves along the plane", {10 * nm, 5 * nm, 5 * nm}, {10 * nm, 8 * nm, 2 * nm}, 0, 0, 0, 0},
      {"crosses the plane beside the face", {5 * nm, 15 * nm, 5 * nm}, {12 * nm, 15 * nm, 5 * nm}, 0, 0, 0, 0},
      {"up into the upper volume", {5 * nm, 5 * nm, 5 * nm}, {5 * nm, 15 * nm, 5 * nm}, 0, 0, 1, 0},
      {"out through -z", {5 * nm, 5 * nm, 5 * nm}, {5 * nm, 5 * nm, -2 * nm}, 0, 0, 0, 1},
      {"in through -z, a new electron's flight", {3 * nm, 4 * nm, -2 * nm}, {6 * nm, 7 * nm, 1 * nm}, tp / 2, 0, 0, -1},
      {"crosses z = 0 beside the face", {15 * nm, 5 * nm, 5 * nm}, {15 * nm, 5 * nm, -2 * nm}, 0, 0, 0, 0},
      {"moves along x only, z unchanged", {2 * nm, 3 * nm, 5 * nm}, {8 * nm, 3 * nm, 5 * nm}, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (int32_t q = 1; q <= 2; ++q)
      for (int32_t f = 1; f <= 6; ++f) definicionsdeldispositiu2.pv(f, q).corrent = 0;
    antisimetria.nactives = 0;
    particle(1, r.from, r.to, r.tau);
    calcul_diredesp();
    acaba_corrents();
    const double tau = tp;
    auto displacement = [&](int32_t f, int32_t q) {
      const pv_rec& p = definicionsdeldispositiu2.pv(f, q);
      return (flux_101(p, r.to[0], r.to[1], r.to[2]) - flux_101(p, r.from[0], r.from[1], r.from[2])) / tau;
    };
    EXPECT_NEAR(corrent(1, 1) - displacement(1, 1), r.cond1 * kQ / tp, 1e-9 * kQ / tp);
    EXPECT_NEAR(corrent(2, 1) - displacement(2, 1), r.cond2 * kQ / tp, 1e-9 * kQ / tp);
    EXPECT_NEAR(corrent(6, 1) - displacement(6, 1), r.cond6 * kQ / tp, 1e-9 * kQ / tp);
    // The upper volume lies above the middle layer: fluxes only.
    EXPECT_NEAR(corrent(5, 2) - displacement(5, 2), 0, 1e-9 * kQ / tp);
  }
}

// An electron whose steps end exactly on the plane two volumes share. Every
// step keeps Kirchhoff's law in both volumes (a charge on a face is half
// inside each), and over the path the conduction through the face is the net
// number of times the electron passed from one volume into the other,
// counted by hand: once when it lands and goes on, never when it lands and
// turns back.
TEST_F(FaceCurrents, AnElectronLandingOnAFacePlaneIsCountedOnceIfItGoesOn) {
  boxes(2);
  set_images(1, 1, 1, 0, 10 * nm);
  set_volume(1, {0, 10 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
  set_volume(2, {10 * nm, 20 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
  const double I = kQ / (malles.npassos_dt * contact.dtscho);
  using P = std::array<double, 3>;
  struct Row {
    const char* what;
    std::vector<P> path;  // nm: the start, then the end of each step
    double passed;        // net passages from volume 1 into volume 2
  } rows[] = {
      {"crosses in one step", {{5, 5, 5}, {12, 5, 5}}, 1},
      {"lands and goes on", {{5, 5, 5}, {10, 5, 5}, {12, 5, 5}}, 1},
      {"lands and turns back", {{5, 5, 5}, {10, 5, 5}, {5, 5, 5}}, 0},
      {"lands from volume 2 and goes on", {{15, 5, 5}, {10, 5, 5}, {5, 5, 5}}, -1},
      {"lands, slides along the plane and goes on", {{5, 5, 5}, {10, 5, 5}, {10, 7, 3}, {14, 6, 3}}, 1},
      {"lands twice and goes back", {{5, 5, 5}, {10, 5, 5}, {15, 5, 5}, {10, 6, 5}, {4, 6, 5}}, 0},
      {"starts on the plane", {{10, 5, 5}, {12, 5, 5}}, 0.5},
      {"ends on the plane", {{5, 5, 5}, {10, 5, 5}}, 0.5},
      {"lands on the plane beside the faces", {{5, 15, 5}, {10, 15, 5}, {12, 15, 5}}, 0},
  };
  auto at = [](const P& p) { return std::array<double, 3>{p[0] * nm, p[1] * nm, p[2] * nm}; };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    double shared = 0;  // current through face 1 of volume 1 over the path
    for (size_t i = 1; i < r.path.size(); ++i) {
      for (int32_t q = 1; q <= 2; ++q)
        for (int32_t f = 1; f <= 6; ++f) definicionsdeldispositiu2.pv(f, q).corrent = 0;
      antisimetria.nactives = 0;
      const auto from = at(r.path[i - 1]), to = at(r.path[i]);
      particle(1, {from[0], from[1], from[2]}, {to[0], to[1], to[2]});
      calcul_diredesp();
      acaba_corrents();
      // The series' pi differs from pi by 5e-8 relative: so does the enclosed charge.
      for (int32_t q = 1; q <= 2; ++q) EXPECT_NEAR(volume_sum(q), 0, 1e-7 * I) << "step " << i << ", volume " << q;
      EXPECT_EQ(corrent(1, 1), -corrent(4, 2)) << "step " << i;
      shared += corrent(1, 1);
    }
    const pv_rec& face = definicionsdeldispositiu2.pv(1, 1);
    const auto first = at(r.path.front()), last = at(r.path.back());
    const double displacement = (flux_101(face, last[0], last[1], last[2]) - flux_101(face, first[0], first[1], first[2])) *
                                I / kQ;
    // An electron leaving volume 1 is a conventional current into it.
    EXPECT_NEAR(shared - displacement, r.passed * I, 1e-9 * I);
  }
}

// The fluxes kept per particle between Poisson steps give the bits a fresh
// evaluation gives, also when a slot changes hands or the geometry changes.
TEST_F(FaceCurrents, KeptFluxesMatchAFreshEvaluationStepAfterStep) {
  boxes(2);
  set_images(3.9, 11.7, 1.0, 0, 10 * nm);
  set_volume(1, {0, 10 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
  set_volume(2, {10 * nm, 20 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
  // Far enough from every face that no step crosses one.
  std::vector<std::array<double, 3>> at = {{3 * nm, 3 * nm, 3 * nm}, {7 * nm, 6 * nm, 4 * nm}, {15 * nm, 5 * nm, 6 * nm}};
  for (int32_t s = 1; s <= 3; ++s) particle(s, {at[size_t(s - 1)][0], at[size_t(s - 1)][1], at[size_t(s - 1)][2]},
                                            {at[size_t(s - 1)][0], at[size_t(s - 1)][1], at[size_t(s - 1)][2]});
  auto& pb = definicionsdeldispositiu2.pb;
  const double tp = malles.npassos_dt * contact.dtscho;
  std::vector<double> want(12, 0.0);
  for (int32_t step = 1; step <= 25; ++step) {
    if (step % 5 == 0) {  // a Poisson step: every particle moves
      for (int32_t s = 1; s <= 3; ++s) {
        particula& p = pb(s);
        p.x_ant = p.x, p.y_ant = p.y, p.z_ant = p.z;
        p.x += 0.3 * nm * ((s + step) % 3 - 1);
        p.y += 0.2 * nm * ((s * step) % 3 - 1);
      }
    }
    if (step == 12) {  // slot 2 is taken by a new particle created elsewhere
      particula& p = pb(2);
      p.x = p.x_ant = 17 * nm, p.y = p.y_ant = 2 * nm, p.z = p.z_ant = 8 * nm;
    }
    if (step == 17) definicionsdeldispositiu2.pv(1, 2).pla = 21 * nm;  // the geometry changes
    calcul_diredesp();
    acaba_corrents();
    for (int32_t s = 1; s <= 3; ++s) {
      const particula& p = pb(s);
      for (int32_t q = 1; q <= 2; ++q)
        for (int32_t f = 1; f <= 6; ++f) {
          const pv_rec& r = definicionsdeldispositiu2.pv(f, q);
          want[size_t((q - 1) * 6 + f - 1)] +=
              (flux_101(r, p.x, p.y, p.z) - flux_101(r, p.x_ant, p.y_ant, p.z_ant)) / tp;
        }
    }
    for (int32_t q = 1; q <= 2; ++q)
      for (int32_t f = 1; f <= 6; ++f)
        ASSERT_EQ(corrent(f, q), want[size_t((q - 1) * 6 + f - 1)]) << "step " << step << " volume " << q << " face " << f;
  }
}

// The y-face currents of a particle go to the drain-side volume's total when
// it lies below the middle x of the injecting volumes, else to the source's.
TEST_F(FaceCurrents, SideTotalsFollowTheParticlesX) {
  boxes(3);
  set_images(3.9, 11.7, 1.0, 0, 10 * nm);
  set_volume(1, {0, 10 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
  set_volume(2, {0, 10 * nm, -5 * nm, 0, 0, 10 * nm}, 1);
  set_volume(3, {0, 10 * nm, 10 * nm, 15 * nm, 0, 10 * nm}, 3);
  omega.x_omega_drenador = 0, omega.x_omega_font = 10 * nm;
  omega.omega_vol_drenador = 2, omega.omega_vol_font = 3;
  const double tp = malles.npassos_dt * contact.dtscho;
  for (double x : {2 * nm, 5 * nm, 8 * nm}) {
    SCOPED_TRACE(x);
    for (int32_t q = 1; q <= 3; ++q)
      for (int32_t f = 1; f <= 6; ++f) definicionsdeldispositiu2.pv(f, q).corrent = definicionsdeldispositiu2.pv(f, q).corrent_total = 0;
    antisimetria.nactives = 0;
    particle(1, {x, 3 * nm, 5 * nm}, {x, 7 * nm, 5 * nm});
    calcul_diredesp();
    acaba_corrents();
    const auto& pv = definicionsdeldispositiu2.pv;
    // Both y faces of the middle volume, the upper one of the volume below, the lower one of the volume above.
    const double s = corrent(2, 1) + corrent(5, 1) + corrent(2, 2) + corrent(5, 3);
    EXPECT_NE(s, 0.0);
    const int32_t to = x < 5 * nm ? 2 : 3, other = 5 - to;
    EXPECT_NEAR(pv(1, to).corrent_total, s, 1e-12 * kQ / tp);
    EXPECT_EQ(pv(1, other).corrent_total, 0.0);
  }
  // Without an injecting volume the side total is skipped.
  omega.omega_vol_drenador = omega.omega_vol_font = 0;
  std::vector<double> before;
  for (int32_t q = 1; q <= 3; ++q) before.push_back(definicionsdeldispositiu2.pv(1, q).corrent_total);
  calcul_diredesp();
  acaba_corrents();
  for (int32_t q = 1; q <= 3; ++q) EXPECT_EQ(definicionsdeldispositiu2.pv(1, q).corrent_total, before[size_t(q - 1)]);
}

// The documented walk done plainly, one particle's step after the other:
// every face and position on its own, the series through flux_punt. Sums per
// face and of the side totals (drain, source), and the sums of their
// terms' magnitudes, the scale of their rounding.
struct Walk {
  explicit Walk(int32_t nvol) : want(size_t(6 * nvol), 0.0), scale(size_t(6 * nvol), 0.0), nvol(nvol) {}
  std::vector<double> want, scale;
  double total[2] = {0, 0}, total_scale[2] = {0, 0};
  int32_t nvol;

  void step(const double* now, const double* ant, double tau, double mid) {
    const auto& pv = definicionsdeldispositiu2.pv;
    double s_tot = 0;
    for (int32_t q = 1; q <= nvol; ++q)
      for (int32_t f = 1; f <= 6; ++f) {
        const pv_rec& r = pv(f, q);
        const int32_t a = r.eix - 1, b = r.eix == 1 ? 1 : 0, d = r.eix == 3 ? 1 : 2;
        // Sides of the face plane: -1 below, 0 on it, +1 above. A step to or
        // from the plane is half a crossing, and meets it at that end.
        const int32_t to = now[a] < r.pla ? -1 : (now[a] > r.pla ? 1 : 0);
        const int32_t from = ant[a] < r.pla ? -1 : (ant[a] > r.pla ? 1 : 0);
        double cond = 0;
        if (r.serie == 2 && to != from) {
          double u = now[b], w = now[d];  // where the path meets the plane
          if (from == 0) {
            u = ant[b], w = ant[d];
          } else if (to != 0) {
            const double h = (r.pla - ant[a]) / (now[a] - ant[a]);
            u = ant[b] + h * (now[b] - ant[b]), w = ant[d] + h * (now[d] - ant[d]);
          }
          if (r.lim1_ini <= u && u <= r.lim1_fi && r.lim2_ini <= w && w <= r.lim2_fi)
            cond = r.signe * (0.5 * (to - from)) * kQ / tau;
        }
        const double cp = (flux_punt(r, now[0], now[1], now[2]) - flux_punt(r, ant[0], ant[1], ant[2])) / tau + cond;
        want[size_t((q - 1) * 6 + f - 1)] += cp;
        scale[size_t((q - 1) * 6 + f - 1)] += std::fabs(cp);
        if (r.eix == 2 && (r.serie == 2 || (r.serie == 1 && r.signe == 1) || (r.serie == 3 && r.signe == -1)))
          s_tot += cp;
      }
    total[now[0] < mid ? 0 : 1] += s_tot;
    total_scale[now[0] < mid ? 0 : 1] += std::fabs(s_tot);
  }
};

// The face currents of many particles over faces that share planes, corners
// and whole rectangles, in all three layers, against the documented walk done
// plainly (every face and position on its own, the series through flux_punt,
// one particle after the other), bit for bit, on one thread and on several,
// and with the corner terms four, two or one at a time.
TEST_F(FaceCurrents, ManyParticlesGiveTheDocumentedWalksBitsOnAnyThreadCount) {
  // Runs 5 and 6 let the electrons' sums overlap what follows each call, as
  // the time loop does: the positions are rewritten at once, as the next
  // flight would, while the threads may still be summing the last step.
  constexpr int32_t kN = 160, kRuns = 7;
  boxes(5, 2 * kN * kRuns);
  set_volume(1, {0, 20 * nm, 0, 10 * nm, 0, 20 * nm}, 2);
  set_volume(2, {20 * nm, 50 * nm, 0, 10 * nm, 0, 20 * nm}, 2);     // shares x = 20 nm with volume 1
  set_volume(3, {20 * nm, 50 * nm, 0, 10 * nm, 20 * nm, 30 * nm}, 2);  // beside volume 2 on that plane
  set_volume(4, {0, 50 * nm, -15 * nm, 0, 0, 30 * nm}, 1);
  set_volume(5, {0, 50 * nm, 10 * nm, 30 * nm, 0, 30 * nm}, 3);
  omega.x_omega_drenador = 0, omega.x_omega_font = 50 * nm;
  omega.omega_vol_drenador = 1, omega.omega_vol_font = 2;
  const double tp = malles.npassos_dt * contact.dtscho;
  auto& pb = definicionsdeldispositiu2.pb;
  auto& pv = definicionsdeldispositiu2.pv;

  // Positions on a 2.5 nm lattice (on face planes and edge planes) and off it,
  // inside and outside the volumes; moves that cross faces, and some none.
  std::mt19937 g(7u);
  std::uniform_real_distribution<double> ux(-5 * nm, 55 * nm), uy(-20 * nm, 35 * nm), uz(-5 * nm, 35 * nm),
      step(-6 * nm, 6 * nm);
  std::uniform_int_distribution<int32_t> kind(0, 5);
  auto lattice = [](double v) { return std::round(v / (2.5 * nm)) * 2.5 * nm; };
  struct Move {
    double from[3], mid[3], to[3], tau;
  };
  std::vector<Move> moves(kN);
  for (Move& m : moves) {
    const int32_t k = kind(g);
    double p[3] = {ux(g), uy(g), uz(g)};
    if (k == 0)
      for (double& c : p) c = lattice(c);
    for (int32_t a = 0; a < 3; ++a) m.from[a] = p[a], m.mid[a] = p[a] + (k == 1 ? 0 : step(g));
    for (int32_t a = 0; a < 3; ++a) m.to[a] = k == 2 ? lattice(m.mid[a]) : m.mid[a] + step(g);
    m.tau = k == 3 ? tp / 3 : 0;
  }

  struct Coefs {
    double e1, e2, e3;
  } sets[] = {{3.9, 11.7, 1.0}, {25, 3.9, 1}, {11.7, 11.7, 11.7}};
  for (const Coefs& c : sets) {
    set_images(c.e1, c.e2, c.e3, 0, 10 * nm);
    // The documented walk: two time steps, the particles moving between them.
    Walk walk(5);
    for (int32_t t = 0; t < 2; ++t)
      for (const Move& m : moves) walk.step(t == 0 ? m.mid : m.to, t == 0 ? m.from : m.mid, tp, 25 * nm);
    const std::vector<double>&want = walk.want, &scale = walk.scale;
    const double *want_total = walk.total, *scale_total = walk.total_scale;
    // Read after each step, the sums have the walk's bits. Read after both,
    // a particle's two steps are one difference of fluxes: the walk's values
    // to its rounding, and the same bits on any thread count.
    std::vector<uint64_t> unread_bits;
    for (const bool read_between : {true, false})
    for (int32_t run = 0; run < kRuns; ++run) {
      const int32_t base = ((read_between ? 0 : 1) * kRuns + run) * kN;
      const int32_t threads = run == 0 || run == 3 ? 1 : (run == 1 || run == 6 ? 2 : (run == 2 || run == 5 ? 8 : 3));
      const ArctanPath path = run == 3 ? ArctanPath::kScalar : (run == 4 ? ArctanPath::kSse2 : ArctanPath::kAvx2);
      const ArctanPath used = set_arctan_path(path);
      SCOPED_TRACE(std::to_string(c.e1) + " " + std::to_string(c.e2) + " " + std::to_string(c.e3) + ", " +
                   std::to_string(threads) + " threads, path " + std::to_string(int32_t(used)) +
                   (read_between ? ", read after each step" : ", read at the end"));
      set_worker_threads(threads);
      std::optional<SolapamentCorrents> overlapped;
      if (run >= 5) overlapped.emplace();
      // The summing thread leaves the face records alone: they change only
      // when the caller takes the sums.
      summing_jobs = 0, records_written_while_summing = 0;
      vigia_corrents_solapats = [](bool inici) {
        const auto& v = definicionsdeldispositiu2.pv;
        if (inici) {
          ++summing_jobs;
          for (int32_t q = 1; q <= 5; ++q)
            for (int32_t f = 1; f <= 6; ++f) records_at_start[size_t((q - 1) * 6 + f - 1)] = v(f, q).corrent;
          return;
        }
        for (int32_t q = 1; q <= 5; ++q)
          for (int32_t f = 1; f <= 6; ++f)
            records_written_while_summing +=
                std::bit_cast<uint64_t>(v(f, q).corrent) !=
                std::bit_cast<uint64_t>(records_at_start[size_t((q - 1) * 6 + f - 1)]);
      };
      for (int32_t q = 1; q <= 5; ++q)
        for (int32_t f = 1; f <= 6; ++f) pv(f, q).corrent = pv(f, q).corrent_total = 0;
      // Slots of their own per run: no run reuses the fluxes another kept.
      antisimetria.nactives = 0;
      for (int32_t i = 0; i < kN; ++i) particle(base + i + 1, moves[size_t(i)].from, moves[size_t(i)].mid,
                                                moves[size_t(i)].tau);
      calcul_diredesp();
      if (read_between) acaba_corrents();
      for (int32_t i = 0; i < kN; ++i) {
        particula& p = pb(base + i + 1);
        const Move& m = moves[size_t(i)];
        p.x_ant = p.x, p.y_ant = p.y, p.z_ant = p.z;
        p.x = m.to[0], p.y = m.to[1], p.z = m.to[2];
      }
      calcul_diredesp();
      overlapped.reset();
      vigia_corrents_solapats = nullptr;
      EXPECT_EQ(summing_jobs, run >= 5 ? 2 : 0);
      EXPECT_EQ(records_written_while_summing, 0);
      acaba_corrents();
      set_worker_threads(0);
      set_arctan_path(ArctanPath::kAvx2);
      std::vector<uint64_t> bits;
      for (int32_t q = 1; q <= 5; ++q)
        for (int32_t f = 1; f <= 6; ++f) bits.push_back(std::bit_cast<uint64_t>(corrent(f, q)));
      bits.push_back(std::bit_cast<uint64_t>(pv(1, 1).corrent_total));
      bits.push_back(std::bit_cast<uint64_t>(pv(1, 2).corrent_total));
      if (read_between) {
        for (int32_t q = 1; q <= 5; ++q)
          for (int32_t f = 1; f <= 6; ++f)
            EXPECT_EQ(std::bit_cast<uint64_t>(corrent(f, q)), std::bit_cast<uint64_t>(want[size_t((q - 1) * 6 + f - 1)]))
                << "volume " << q << " face " << f;
        EXPECT_EQ(pv(1, 1).corrent_total, want_total[0]);
        EXPECT_EQ(pv(1, 2).corrent_total, want_total[1]);
        continue;
      }
      for (int32_t q = 1; q <= 5; ++q)
        for (int32_t f = 1; f <= 6; ++f) {
          const size_t k = size_t((q - 1) * 6 + f - 1);
          EXPECT_NEAR(corrent(f, q), want[k], 1e-12 * scale[k]) << "volume " << q << " face " << f;
        }
      EXPECT_NEAR(pv(1, 1).corrent_total, want_total[0], 1e-12 * scale_total[0]);
      EXPECT_NEAR(pv(1, 2).corrent_total, want_total[1], 1e-12 * scale_total[1]);
      if (unread_bits.empty()) unread_bits = bits;
      EXPECT_EQ(bits, unread_bits);
    }
  }
}

// A run's electrons over forty steps, the sums read at uneven intervals as
// the records do (and zeroed after each): against the walk over each
// interval to a millionth of a millionth of the sum of its terms'
// magnitudes, with (one permittivity throughout) Kirchhoff's law in every
// middle-layer volume, and the same bits on one thread and on three. Particles cross faces and the middle x,
// one is created in a used slot with a flight time of its own, one leaves
// the list, one is listed twice, one stands still.
TEST_F(FaceCurrents, SumsReadAtIntervalsAreTheStepByStepWalksToItsRounding) {
  constexpr int32_t kN = 20, kSteps = 40;
  boxes(5, kN + 1);
  set_volume(1, {0, 10 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
  set_volume(2, {10 * nm, 20 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
  set_volume(3, {20 * nm, 30 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
  set_volume(4, {0, 30 * nm, -5 * nm, 0, 0, 10 * nm}, 1);
  set_volume(5, {0, 30 * nm, 10 * nm, 15 * nm, 0, 10 * nm}, 3);
  omega.x_omega_drenador = 0, omega.x_omega_font = 30 * nm;
  omega.omega_vol_drenador = 1, omega.omega_vol_font = 3;
  const double tp = malles.npassos_dt * contact.dtscho, mid = 15 * nm;
  const std::set<int32_t> reads = {1, 7, 8, 17, 30, 40};
  auto& pb = definicionsdeldispositiu2.pb;
  auto& pv = definicionsdeldispositiu2.pv;
  for (const double e1 : {3.9, 11.7}) {
    set_images(e1, 11.7, e1 == 11.7 ? 11.7 : 1.0, 0, 10 * nm);
    std::vector<uint64_t> first_bits;
    for (const int32_t threads : {1, 3}) {
      SCOPED_TRACE(std::to_string(e1) + ", " + std::to_string(threads) + " threads");
      set_worker_threads(threads);
      std::mt19937 g(11u);
      std::uniform_real_distribution<double> start(1 * nm, 9 * nm), move(-2.5 * nm, 2.5 * nm);
      for (int32_t s = 1; s <= kN; ++s) {
        particula& p = pb(s);
        p.x = start(g) * 3, p.y = start(g), p.z = start(g);
      }
      for (int32_t q = 1; q <= 5; ++q)
        for (int32_t f = 1; f <= 6; ++f) pv(f, q).corrent = pv(f, q).corrent_total = 0;
      Walk walk(5);
      std::vector<uint64_t> bits;
      for (int32_t t = 1; t <= kSteps; ++t) {
        antisimetria.nactives = 0;
        for (int32_t s = 1; s <= kN; ++s) {
          if (s == 9 && t > 20) continue;  // gone
          particula& p = pb(s);
          const double from[3] = {p.x, p.y, p.z};
          double to[3] = {p.x + move(g), p.y + move(g), p.z + move(g)};
          if (s == 4 && (t == 28 || t == 29)) std::copy(from, from + 3, to);
          if (s == 5 && t == 13) {  // a new electron in slot 5, created during the step
            const double born[3] = {3 * nm, 4 * nm, 5 * nm};
            particle(s, born, {born[0] + 1 * nm, born[1], born[2]}, tp / 4);
          } else {
            particle(s, from, to);
          }
          if (s == 2 && t == 25) antisimetria.llista_par(++antisimetria.nactives) = s;
        }
        calcul_diredesp();
        for (int32_t i = 1; i <= antisimetria.nactives; ++i) {
          const particula& p = pb(antisimetria.llista_par(i));
          const double now[3] = {p.x, p.y, p.z}, ant[3] = {p.x_ant, p.y_ant, p.z_ant};
          walk.step(now, ant, tp, mid);
        }
        if (!reads.count(t)) continue;
        acaba_corrents();
        for (int32_t q = 1; q <= 5; ++q) {
          double sum = 0, sum_scale = 0;
          for (int32_t f = 1; f <= 6; ++f) {
            const size_t k = size_t((q - 1) * 6 + f - 1);
            EXPECT_NEAR(corrent(f, q), walk.want[k], 1e-12 * walk.scale[k]) << "step " << t << " volume " << q << " face " << f;
            sum += corrent(f, q), sum_scale += walk.scale[k];
            bits.push_back(std::bit_cast<uint64_t>(corrent(f, q)));
          }
          // The series' pi differs from pi by 5e-8 relative: so does the enclosed
          // charge. (With interfaces, a face's series takes the charge to lie in
          // its own volume's layer, which these electrons leave.)
          if (q <= 3 && e1 == 11.7) {
            EXPECT_NEAR(sum, 0, 1e-7 * sum_scale) << "step " << t << " volume " << q;
          }
        }
        EXPECT_NEAR(pv(1, 1).corrent_total, walk.total[0], 1e-12 * walk.total_scale[0]) << "step " << t;
        EXPECT_NEAR(pv(1, 3).corrent_total, walk.total[1], 1e-12 * walk.total_scale[1]) << "step " << t;
        bits.push_back(std::bit_cast<uint64_t>(pv(1, 1).corrent_total));
        bits.push_back(std::bit_cast<uint64_t>(pv(1, 3).corrent_total));
        for (int32_t q = 1; q <= 5; ++q)
          for (int32_t f = 1; f <= 6; ++f) pv(f, q).corrent = pv(f, q).corrent_total = 0;
        walk = Walk(5);
      }
      set_worker_threads(0);
      if (first_bits.empty()) first_bits = bits;
      EXPECT_EQ(bits, first_bits);
    }
  }
}

// A bar of three volumes in a row between two contacts (x = 0 and 30 nm),
// its walls crossed by no electron. Electrons come in at both contacts,
// wander and leave at either; the run starts and ends with none in the bar.
// The charge each face carried over the run is then the conduction alone,
// counted here from the paths: q per net crossing of its plane, none through
// the walls; every step keeps Kirchhoff's law in every volume; any thread
// count gives the same bits. A creation or removal left out of the books, or
// a new electron's first flight counted over its own time, misses these.
TEST_F(FaceCurrents, ElectronsThroughTheContactsCarryTheConductionCurrent) {
  // Enough electrons a step (some hundred) for the sums to be split among threads.
  constexpr int32_t kSlots = 400, kSteps = 40;
  const double planes[4] = {0, 10 * nm, 20 * nm, 30 * nm};
  auto run = [&](int32_t threads, bool overlapped, std::vector<double>& charge) {
    reset_blocks();
    std::optional<SolapamentCorrents> overlap;
    if (overlapped) overlap.emplace();
    boxes(3, kSlots);
    malles.npassos_dt = 1;
    const double tp = contact.dtscho;
    set_images(1, 1, 1, 0, 10 * nm);
    for (int32_t q = 1; q <= 3; ++q) set_volume(q, {planes[q - 1], planes[q], 0, 10 * nm, 0, 10 * nm}, 2);
    flags_grafiques.flag_corrent = 1;
    set_worker_threads(threads);
    std::mt19937 g(11u);
    std::uniform_real_distribution<double> u(0, 1);
    auto& pb = definicionsdeldispositiu2.pb;
    std::vector<bool> live(kSlots + 1, false);
    double crossings[4] = {0, 0, 0, 0};  // net electrons through each plane along +x
    auto count = [&](double a, double b) {
      for (int32_t k = 0; k < 4; ++k) crossings[k] += double(a < planes[k] && b > planes[k]) - double(a > planes[k] && b < planes[k]);
    };
    auto inside = [&] { return (1 + 8 * u(g)) * nm; };
    charge.assign(18, 0.0);
    for (int32_t t = 1; t <= kSteps + 1; ++t) {
      const bool last = t == kSteps + 1;  // every electron leaves
      for (int32_t q = 1; q <= 3; ++q)
        for (int32_t f = 1; f <= 6; ++f) definicionsdeldispositiu2.pv(f, q).corrent = 0;
      antisimetria.nactives = 0;
      for (int32_t s = 1; s <= kSlots; ++s) {
        particula& p = pb(s);
        if (live[size_t(s)]) {
          const double from[3] = {p.x, p.y, p.z};
          double to[3] = {p.x + (u(g) * 9 - 3) * nm, inside(), inside()};
          if (last) to[0] = p.x < 15 * nm ? -1 * nm : 31 * nm;
          if (to[0] <= 0 || to[0] >= 30 * nm) {
            // It leaves from inside its last cell, straight out through the contact.
            const double ara[3] = {std::clamp(to[0], 0.5 * nm, 29.5 * nm), to[1], to[2]};
            const double fora[3] = {to[0] <= 0 ? -0.001 * nm : 30.001 * nm, to[1], to[2]};
            electro_retirat(from, ara, fora);
            count(from[0], ara[0]), count(ara[0], fora[0]);
            live[size_t(s)] = false, p.estat = -1;
            continue;
          }
          particle(s, from, to);
          count(from[0], to[0]);
        } else if (!last && u(g) < 0.4) {
          // Created just inside a contact, then a first flight of part of the step.
          const bool left = u(g) < 0.7;
          const double start[3] = {left ? 0.001 * nm : 29.999 * nm, inside(), inside()};
          const double origen[3] = {left ? -0.001 * nm : 30.001 * nm, start[1], start[2]};
          const double to[3] = {start[0] + (left ? 1 : -1) * 3 * u(g) * nm, start[1], start[2]};
          electro_creat(origen, start);
          particle(s, start, to, tp * (0.1 + 0.8 * u(g)));
          count(origen[0], start[0]), count(start[0], to[0]);
          live[size_t(s)] = true;
        }
      }
      calcul_diredesp();
      acaba_corrents();
      // The series' pi is 5e-8 off: so is the charge each electron's flux encloses.
      const double handled = double(antisimetria.nactives + kSlots);
      for (int32_t q = 1; q <= 3; ++q) {
        EXPECT_NEAR(volume_sum(q), 0, 1e-7 * handled * kQ / tp) << "step " << t << " volume " << q;
        for (int32_t f = 1; f <= 6; ++f) charge[size_t((q - 1) * 6 + f - 1)] += corrent(f, q) * tp;
      }
    }
    for (int32_t s = 1; s <= kSlots; ++s) EXPECT_FALSE(live[size_t(s)]);
    for (int32_t q = 1; q <= 3; ++q) {
      SCOPED_TRACE("volume " + std::to_string(q));
      // Into the volume positive: electrons leaving through +x, entering through -x.
      EXPECT_NEAR(charge[size_t((q - 1) * 6 + 0)], kQ * crossings[q], 1e-6 * kQ);
      EXPECT_NEAR(charge[size_t((q - 1) * 6 + 3)], -kQ * crossings[q - 1], 1e-6 * kQ);
      for (const int32_t f : {2, 3, 5, 6}) EXPECT_NEAR(charge[size_t((q - 1) * 6 + f - 1)], 0, 1e-6 * kQ) << "face " << f;
    }
    // Electrons did go through: the contacts' faces carried current.
    EXPECT_GE(std::fabs(crossings[0]) + std::fabs(crossings[3]), 3.0);
    set_worker_threads(0);
  };
  std::vector<double> one, several, overlapped;
  run(1, false, one);
  run(4, false, several);
  run(3, true, overlapped);
  for (size_t k = 0; k < one.size(); ++k) {
    EXPECT_EQ(std::bit_cast<uint64_t>(one[k]), std::bit_cast<uint64_t>(several[k])) << "face record " << k;
    EXPECT_EQ(std::bit_cast<uint64_t>(one[k]), std::bit_cast<uint64_t>(overlapped[k])) << "face record " << k;
  }
}


// Sums still pending when the blocks are reset belong to the run that left
// them: the next run's first read holds its own electrons' currents alone.
TEST_F(FaceCurrents, SumsLeftPendingDoNotReachTheNextRun) {
  const double a[3] = {2 * nm, 3 * nm, 4 * nm}, b[3] = {4 * nm, 3 * nm, 4 * nm}, c[3] = {6 * nm, 5 * nm, 4 * nm};
  boxes(1);
  set_volume(1, {0, 10 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
  particle(1, a, b);
  calcul_diredesp();
  reset_blocks();
  boxes(1);
  set_volume(1, {0, 10 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
  particle(1, b, c);  // starts where the last run's electron ended
  calcul_diredesp();
  acaba_corrents();
  Walk walk(1);
  walk.step(c, b, malles.npassos_dt * contact.dtscho, 0);
  for (int32_t f = 1; f <= 6; ++f) EXPECT_EQ(corrent(f, 1), walk.want[size_t(f - 1)]) << "face " << f;
}

// Electrons created or removed through a contact and not yet booked when the
// blocks are reset went with their run: the next run's first step holds its
// own electron's currents alone.
TEST_F(FaceCurrents, ContactEventsLeftUnbookedDoNotReachTheNextRun) {
  const double b[3] = {4 * nm, 3 * nm, 4 * nm}, c[3] = {6 * nm, 5 * nm, 4 * nm};
  const double outside[3] = {-0.001 * nm, 3 * nm, 4 * nm}, inside[3] = {0.5 * nm, 3 * nm, 4 * nm};
  struct Row {
    const char* what;
    bool created;
  } rows[] = {{"created", true}, {"removed", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    reset_blocks();
    boxes(1);
    set_volume(1, {0, 10 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
    flags_grafiques.flag_corrent = 1;
    if (r.created)
      electro_creat(outside, inside);
    else
      electro_retirat(b, inside, outside);
    reset_blocks();
    boxes(1);
    set_volume(1, {0, 10 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
    flags_grafiques.flag_corrent = 1;
    particle(1, b, c);
    calcul_diredesp();
    acaba_corrents();
    Walk walk(1);
    walk.step(c, b, malles.npassos_dt * contact.dtscho, 0);
    for (int32_t f = 1; f <= 6; ++f) EXPECT_EQ(corrent(f, 1), walk.want[size_t(f - 1)]) << "face " << f;
  }
}

// The steps' thread count follows their work, so the pending sums may be taken
// with more threads allowed than the steps that left them used.
TEST_F(FaceCurrents, PendingSumsTakenWithMoreThreadsThanTheirStepsUsed) {
  auto sums = [&](int32_t take_with) {
    reset_blocks();
    boxes(1, 400);
    set_volume(1, {0, 10 * nm, 0, 10 * nm, 0, 10 * nm}, 2);
    set_worker_threads(1);
    // Enough electrons that taking their sums spreads over several threads.
    for (int32_t i = 1; i <= 400; ++i) {
      const double from[3] = {(1 + i % 7) * nm, (1 + i % 5) * nm, (1 + i % 3) * nm};
      const double to[3] = {from[0] + 0.5 * nm, from[1], from[2] + 0.25 * nm};
      particle(i, from, to);
    }
    calcul_diredesp();
    set_worker_threads(take_with);
    acaba_corrents();
    set_worker_threads(0);
    std::vector<double> v;
    for (int32_t f = 1; f <= 6; ++f) v.push_back(corrent(f, 1));
    return v;
  };
  const std::vector<double> one = sums(1), eight = sums(8);
  for (int32_t f = 0; f < 6; ++f) EXPECT_EQ(eight[size_t(f)], one[size_t(f)]) << "face " << f + 1;
}

// ---------------------------------------------------------------------------
// The Laplace displacement current on a solved mesh: a bar between two
// contacts that cover its whole cross-section, inside zero-field walls one
// cell thick, no charge, uneven cell sizes along every axis.
//
//   x cells  0 source | 1-2 A (y cell 1), B (y cell 2) | 3 C | 4-6 D | 7 drain
//   y cells  0 wall | 1-2 semiconductor | 3 wall
//   z cells  0 wall | 1 semiconductor | 2 wall, or a gate over x cells 4-5, y cells 2-3
//
// A and B are one cell wide along y and z, C one cell long along x. With the
// gate off the field is one-dimensional: every cross-section carries the
// parallel-plate current C dV/dt, C = eps0 eps_r A / (distance between the
// contact planes), and every x face its own area's part of it. A counts the
// walls only up to the middle of their outer cells, where the zero-flux
// boundary of the Poisson problem lies: the outer halves hold no field.
class LaplaceCurrent : public FaceCurrents {
 protected:
  static constexpr double kEps = 12.9;
  static constexpr int32_t kVols = 13, kSource = 1, kGate = 10, kDrain = 13;  // pv columns
  struct Cells {
    int32_t ix1, ix2, iy1, iy2, iz1, iz2;
  };
  static constexpr Cells kVolumes[kVols] = {
      {0, 0, 0, 3, 0, 2},  // 1 source
      {1, 2, 1, 1, 1, 1},  // 2 A
      {1, 2, 2, 2, 1, 1},  // 3 B
      {3, 3, 1, 2, 1, 1},  // 4 C
      {4, 6, 1, 2, 1, 1},  // 5 D
      {1, 6, 0, 0, 0, 1},  // 6 wall, low y
      {1, 6, 3, 3, 0, 1},  // 7 wall, high y
      {1, 6, 1, 2, 0, 0},  // 8 wall, low z
      {1, 3, 0, 3, 2, 2},  // 9 wall, high z
      {4, 5, 2, 3, 2, 2},  // 10 wall or gate, high z
      {4, 5, 0, 1, 2, 2},  // 11 wall, high z
      {6, 6, 0, 3, 2, 2},  // 12 wall, high z
      {7, 7, 0, 3, 0, 2},  // 13 drain
  };

  // Starting values of the contacts: reservoir 1 source, 2 drain, 3 gate.
  static constexpr double kStart[4] = {0, 0.2, -0.4, 0.1};

  // The mesh and its Poisson matrix, the contacts at their starting values,
  // the potential solved and taken as the face currents' reference.
  using Eps = std::function<double(int32_t, int32_t, int32_t)>;
  void build(bool gate, int32_t npassos_dt, const Eps& eps = [](int32_t, int32_t, int32_t) { return kEps; }) {
    test::MeshSpec m;
    m.dx = {2 * nm, 1 * nm, 2 * nm, 1.5 * nm, 1 * nm, 3 * nm, 1 * nm, 2 * nm};
    m.dy = {2 * nm, 1 * nm, 3 * nm, 1.5 * nm};
    m.dz = {1 * nm, 2 * nm, 2.5 * nm};
    const auto bar = test::bar(7, 3, 2);
    m.type = [=](int32_t i, int32_t j, int32_t k) {
      return gate && k == 2 && (i == 4 || i == 5) && j >= 2 ? int32_t(test::kMetal) : bar(i, j, k);
    };
    m.eps = eps;
    const int32_t columns[3] = {kSource, kDrain, kGate};
    device(m, {kVolumes, kVolumes + kVols}, {columns, columns + (gate ? 3 : 2)}, kStart, npassos_dt);
  }

  // A device on mesh m with the given volumes in the current box (every node
  // of the mesh in it); reservoir k is the volume in column contacts[k - 1],
  // at start[k].
  void device(const test::MeshSpec& m, const std::vector<Cells>& volumes, const std::vector<int32_t>& contacts,
              const double* start, int32_t npassos_dt) {
    test::build_mesh(m);
    test::allocate_poisson_arrays();
    lu_sist();
    const int32_t nx = malles.nx, ny = malles.ny, nz = malles.nz;
    ASSERT_EQ(xarxa1.voltanterior.allocate(0, nx + 1, 0, ny + 1, 0, nz + 1), 0);
    ASSERT_EQ(xarxa1.voltanterior2.allocate(0, nx + 1, 0, ny + 1, 0, nz + 1), 0);

    const auto nvol = int32_t(volumes.size());
    boxes(nvol);
    malles.npassos_dt = npassos_dt;
    for (int32_t q = 1; q <= nvol; ++q) {
      const Cells& c = volumes[size_t(q - 1)];
      const auto& p = parameters;
      set_volume(q, {p.cx(c.ix1), p.cx(c.ix2 + 1), p.cy(c.iy1), p.cy(c.iy2 + 1), p.cz(c.iz1), p.cz(c.iz2 + 1), c.ix1,
                     c.ix2, c.iy1, c.iy2, c.iz1, c.iz2},
                 2);
    }
    omega.omega_ix1 = 0, omega.omega_ix2 = malles.nx;
    omega.omega_iy1 = 0, omega.omega_iy2 = malles.ny;
    omega.omega_iz1 = 0, omega.omega_iz2 = malles.nz;

    const auto ncontacts = int32_t(contacts.size());
    auto& vol = definicionsdeldispositiu1.volum;
    auto& res = definicionsdeldispositiu2.reservoir;
    ASSERT_EQ(vol.allocate(1, ncontacts), 0);
    ASSERT_EQ(res.allocate(1, ncontacts), 0);
    auto& c2 = contact2;
    ASSERT_EQ(c2.valueres.allocate(0, ncontacts) + c2.valueresold.allocate(0, ncontacts), 0);
    malles.nreservoirs = ncontacts;
    for (int32_t k = 1; k <= ncontacts; ++k) {
      const Cells& c = volumes[size_t(contacts[size_t(k - 1)] - 1)];
      vol(k).ix1 = c.ix1, vol(k).ix2 = c.ix2, vol(k).iy1 = c.iy1, vol(k).iy2 = c.iy2, vol(k).iz1 = c.iz1,
      vol(k).iz2 = c.iz2;
      res(k).ivol = k;
      c2.valueresold(k) = test::kSentinel;
      contact_to(k, start[k]);
    }
    flags.flag_poisson_pas = 1;
    varsimul_clasica2.ipas = 1;
    gauss3dinicial(-1);
    save_laplace_reference();
    contact2.activatres(-1) = 0;
  }

  // The contact update of a Poisson step: reservoir k's box at v (its value,
  // not a change), set -1 marked for a new solve.
  static void contact_to(int32_t k, double v) {
    contact2.valueres(k) = v;
    change_bc(k, v);
  }
  // A time step ipas of the run: the face currents.
  static void time_step(int32_t ipas) {
    varsimul_clasica2.ipas = ipas;
    calcul_diredesp();
  }
  // Length of cells lo..hi along y (node coordinates c, last cell n) inside
  // the solved region, which ends in the middle of the outer cells.
  static double solved_length(const DArray1& c, int32_t n, int32_t lo, int32_t hi) {
    const double low = std::max(c(lo), (c(0) + c(1)) / 2), high = std::min(c(hi + 1), (c(n) + c(n + 1)) / 2);
    return std::max(high - low, 0.0);
  }
  // Area of cells iy1..iy2, iz1..iz2 of a cross-section inside the solved region.
  static double solved_area(int32_t iy1, int32_t iy2, int32_t iz1, int32_t iz2) {
    const auto& p = parameters;
    return solved_length(p.cy, varpoisson.nymax, iy1, iy2) * solved_length(p.cz, varpoisson.nzmax, iz1, iz2);
  }
  // Area of the face rectangle of volume q normal to x, and the whole
  // cross-section, inside the solved region.
  static double x_area(int32_t q) {
    const Cells& c = kVolumes[q - 1];
    return solved_area(c.iy1, c.iy2, c.iz1, c.iz2);
  }
  static double cross_section() { return solved_area(0, varpoisson.nymax, 0, varpoisson.nzmax); }
  // The distance between the two contact planes, the nodes x = 1 and x = 7.
  static double gap() { return parameters.cx(7) - parameters.cx(1); }
};

// One Poisson step in which a contact value changes by dV, in a time step of
// 1e-16 s: every x face carries its area's part of the capacitor's current,
// eps0 eps_r A / d dV/dt, the faces along the walls nothing, each volume's six
// faces add up to zero, and it is the same whichever contact moves (the same
// device with the ground swapped) and whatever nodes the current box holds.
TEST_F(LaplaceCurrent, EveryCrossSectionCarriesTheCapacitorsCurrent) {
  struct Row {
    const char* what;
    int32_t reservoir;
    double dv;  // change of that contact's value [V]
    bool small_box;  // a current box of a few nodes: the volumes reach beyond it
  } rows[] = {
      {"drain raised", 2, 0.3, false},
      {"source lowered", 1, -0.3, false},
      {"drain raised, small current box", 2, 0.3, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    reset_blocks();
    ASSERT_NO_FATAL_FAILURE(build(false, 1));
    if (r.small_box) {
      omega.omega_ix1 = 3, omega.omega_ix2 = 4, omega.omega_iy1 = 1, omega.omega_iy2 = 2, omega.omega_iz1 = 1,
      omega.omega_iz2 = 2;
      save_laplace_reference();
    }
    contact_to(r.reservoir, kStart[r.reservoir] + r.dv);
    time_step(1);
    // The drain's potential minus the source's rises by 0.3 V in one step: the
    // displacement current flows against x.
    const double dt = contact.dtscho;
    const double ix = -eps0 * kEps * cross_section() / gap() * 0.3 / dt;
    const double tol = 1e-5 * std::fabs(ix);
    double plane1 = 0, plane7 = 0;
    for (int32_t q = 1; q <= kVols; ++q) {
      SCOPED_TRACE("volume " + std::to_string(q));
      const bool contact = q == kSource || q == kDrain;
      const double part = ix * x_area(q) / cross_section();
      // Into the volume: along x through the low-x face, against x through the
      // high-x one; nothing through a contact's face inside the metal.
      EXPECT_NEAR(corrent(4, q), q == kSource ? 0.0 : part, tol);
      EXPECT_NEAR(corrent(1, q), q == kDrain ? 0.0 : -part, tol);
      for (int32_t f : {2, 3, 5, 6}) EXPECT_NEAR(corrent(f, q), 0, tol) << "face " << f;
      if (!contact) {
        EXPECT_NEAR(volume_sum(q), 0, tol);
      }
      if (kVolumes[q - 1].ix1 == 1) plane1 += corrent(4, q);
      if (kVolumes[q - 1].ix2 == 6) plane7 -= corrent(1, q);
    }
    EXPECT_NEAR(plane1, ix, tol);
    EXPECT_NEAR(plane7, ix, tol);
    EXPECT_NEAR(corrent(1, kSource), -ix, tol);
    EXPECT_NEAR(corrent(4, kDrain), ix, tol);
  }
}

// A gate over part of the bar makes the field three-dimensional: every volume
// but the contacts, walls included, still keeps Kirchhoff's law, and the faces two
// volumes share carry equal and opposite currents where no contact holds a
// node of theirs; also where oxide walls and cap surround a core whose
// permittivity changes along it, so that the field crosses permittivity steps.
TEST_F(LaplaceCurrent, KirchhoffHoldsInAThreeDimensionalField) {
  struct Row {
    const char* what;
    Eps eps;
  } rows[] = {
      {"one permittivity", [](int32_t, int32_t, int32_t) { return kEps; }},
      {"oxide walls, the core's permittivity changing from x node 4 on",
       [](int32_t i, int32_t j, int32_t k) {
         if (j == 0 || j == 3 || k == 0 || k == 2) return 3.9;
         return i >= 4 ? 7.5 : 11.7;
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    reset_blocks();
    ASSERT_NO_FATAL_FAILURE(build(true, 1, r.eps));
    contact_to(3, kStart[3] + 0.5);
    time_step(1);
    double largest = 0;
    for (int32_t q = 1; q <= kVols; ++q)
      for (int32_t f = 1; f <= 6; ++f) largest = std::max(largest, std::fabs(corrent(f, q)));
    ASSERT_GT(largest, 0.0);
    // The Poisson matrix's coefficients are single precision.
    const double tol = 1e-6 * largest;
    // A, B, C and D: no node on the mesh's outer layer, every face carries current.
    for (int32_t q = 2; q <= 5; ++q)
      for (int32_t f = 1; f <= 6; ++f)
        EXPECT_GT(std::fabs(corrent(f, q)), 100 * tol) << "volume " << q << " face " << f;
    // Every volume but the contacts, the walls too: nothing flows beyond the
    // middle of the outer cells, where the Poisson problem ends.
    for (int32_t q = 2; q < kDrain; ++q) {
      if (q != kGate) {
        EXPECT_NEAR(volume_sum(q), 0, tol) << "volume " << q;
      }
    }
    EXPECT_NEAR(corrent(2, 2), -corrent(5, 3), tol);                  // A | B
    EXPECT_NEAR(corrent(1, 2) + corrent(1, 3), -corrent(4, 4), tol);  // A and B | C
  }
}

// The Laplace current is on the particles' time base: a contact change made
// at a Poisson step gives the same current at each of the step's time steps,
// its change over the step's length, so a record's mean is C times the
// voltage change over the record's time whatever the time steps per Poisson
// step. A step without a change adds nothing, and a step whose flag stays
// set with no new change (as at the start of a sweep step) adds nothing either.
TEST_F(LaplaceCurrent, EachTimeStepOfAPoissonStepCarriesItsShare) {
  for (int32_t n : {1, 3}) {
    SCOPED_TRACE("time steps per Poisson step " + std::to_string(n));
    reset_blocks();
    ASSERT_NO_FATAL_FAILURE(build(false, n));
    const double dt = contact.dtscho;
    const double c = eps0 * kEps * cross_section() / gap();
    const double steps[2] = {0.3, -0.5};  // the drain's change at the two Poisson steps
    double last = 0;
    int32_t ipas = n;
    for (int32_t p = 0; p < 2; ++p) {
      contact_to(2, kStart[2] + (p == 0 ? steps[0] : steps[0] + steps[1]));
      for (int32_t s = 0; s < n; ++s, ++ipas) {
        time_step(ipas);
        // Into the drain along x: against the drain's rise.
        EXPECT_NEAR(corrent(4, kDrain) - last, -c * steps[p] / (n * dt), 1e-5 * c * 0.5 / dt) << "time step " << ipas;
        last = corrent(4, kDrain);
      }
    }
    EXPECT_NEAR(last / (2 * n), -c * (steps[0] + steps[1]) / (2 * n * dt), 1e-5 * c * 0.5 / dt);
    // A Poisson step without a change: the driver clears the flag, nothing is added or shifted.
    contact2.activatres(-1) = 0;
    xarxa1.voltanterior(4, 2, 1) = 42;
    for (int32_t s = 0; s < n; ++s) time_step(ipas++);
    EXPECT_EQ(corrent(4, kDrain), last);
    EXPECT_EQ(xarxa1.voltanterior(4, 2, 1), 42.0);
    // A flag still set from the last change at the first time step of a sweep step.
    contact2.activatres(-1) = 1;
    time_step(1);
    EXPECT_NEAR(corrent(4, kDrain), last, 1e-9 * c / dt);
  }
}

// Dielectric walls along a bar whose contacts span the whole cross-section:
// the field is uniform, E = dV / L from contact to contact, so the faces
// normal to x of each volume carry eps0 eps_r A dV/dt / L with their own
// material's permittivity and area, however the cells are sized, and the
// faces along x carry nothing. The mesh's outer cell layer is the walls'
// outer part (zero-field cells, as the design check wants them): the
// Poisson problem ends in its middle, so A counts a wall only up to there,
// and the contacts carry the sum of those parts.
TEST_F(LaplaceCurrent, FacesAcrossAPermittivityStepCarryTheirOwnMaterialsFlux) {
  constexpr double kSi = 11.7, kOxide = 3.9, kNitride = 7.5;
  struct Row {
    const char* what;
    std::vector<double> dy, dz;
    std::vector<Cells> volumes;  // the core, then the walls; x from 1 to nxmax - 1
    std::vector<double> eps;     // of each
  } rows[] = {
      {"one-cell core between two walls", {2 * nm, 1.5 * nm, 3 * nm}, {1 * nm, 2 * nm, 1.5 * nm},
       {{0, 0, 1, 1, 0, 2}, {0, 0, 0, 0, 0, 2}, {0, 0, 2, 2, 0, 2}}, {kSi, kOxide, kOxide}},
      {"five-cell core between two walls", {2 * nm, 1 * nm, 1.5 * nm, 1 * nm, 2 * nm, 1 * nm, 3 * nm},
       {1 * nm, 2 * nm, 1.5 * nm},
       {{0, 0, 1, 5, 0, 2}, {0, 0, 0, 0, 0, 2}, {0, 0, 6, 6, 0, 2}}, {kSi, kOxide, kOxide}},
      {"core walled on four sides, a nitride cap",
       {2 * nm, 1 * nm, 1.5 * nm, 1 * nm, 2 * nm, 3 * nm}, {1.5 * nm, 1 * nm, 2 * nm, 2.5 * nm},
       {{0, 0, 2, 3, 1, 2}, {0, 0, 0, 1, 0, 3}, {0, 0, 4, 5, 0, 3}, {0, 0, 2, 3, 0, 0}, {0, 0, 2, 3, 3, 3}},
       {kSi, kOxide, kOxide, kOxide, kNitride}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    reset_blocks();
    const int32_t nxmax = 5;
    // Volume 1 the source, 2 the drain, 3 the core, then the walls.
    const auto ny = int32_t(r.dy.size()) - 1, nz = int32_t(r.dz.size()) - 1;
    std::vector<Cells> vols = {{0, 0, 0, ny, 0, nz}, {nxmax, nxmax, 0, ny, 0, nz}};
    for (Cells c : r.volumes) {
      c.ix1 = 1, c.ix2 = nxmax - 1;
      vols.push_back(c);
    }
    auto eps_of = [&](int32_t i, int32_t j, int32_t k) {
      for (size_t q = 2; q < vols.size(); ++q) {
        const Cells& c = vols[q];
        if (i >= c.ix1 && i <= c.ix2 && j >= c.iy1 && j <= c.iy2 && k >= c.iz1 && k <= c.iz2) return r.eps[q - 2];
      }
      return 1.0;
    };
    test::MeshSpec m;
    m.dx = {2 * nm, 1 * nm, 2.5 * nm, 1.5 * nm, 1 * nm, 2 * nm};
    m.dy = r.dy;
    m.dz = r.dz;
    m.type = [=](int32_t i, int32_t j, int32_t k) {
      if (i == 0 || i == nxmax) return int32_t(test::kMetal);
      if (j == 0 || j == ny || k == 0 || k == nz) return int32_t(test::kAir);
      return int32_t(eps_of(i, j, k) == kSi ? test::kSemi : test::kInsulator);
    };
    m.eps = eps_of;
    const double start[3] = {0, 0.1, -0.2};
    ASSERT_NO_FATAL_FAILURE(device(m, vols, {1, 2}, start, 1));
    const double dv = 0.25;
    contact_to(2, start[2] + dv);
    time_step(1);
    const auto& p = parameters;
    const double field_rate = dv / (p.cx(nxmax) - p.cx(1)) / contact.dtscho;  // dE/dt
    double total = 0, into_drain = 0;
    for (size_t q = 2; q < vols.size(); ++q) {
      const Cells& c = vols[q];
      const auto v = int32_t(q + 1);
      SCOPED_TRACE("volume " + std::to_string(v));
      const double area = solved_area(c.iy1, c.iy2, c.iz1, c.iz2);
      // The drain rises: the displacement current flows against x.
      const double i_x = -eps0 * r.eps[q - 2] * area * field_rate;
      const double tol = 1e-6 * std::fabs(i_x);
      EXPECT_NEAR(corrent(4, v), i_x, tol);
      EXPECT_NEAR(corrent(1, v), -i_x, tol);
      for (int32_t f : {2, 3, 5, 6}) EXPECT_NEAR(corrent(f, v), 0, tol) << "face " << f;
      total += i_x;
    }
    into_drain = corrent(4, 2);
    EXPECT_NEAR(into_drain, total, 1e-6 * std::fabs(total));
    EXPECT_NEAR(corrent(1, 1), -total, 1e-6 * std::fabs(total));
  }
}

// A face on a permittivity step along its own normal, with a field that
// changes along x through it: a bar 36 x 24 x 12 nm, silicon up to x = 18 nm,
// oxide beyond, and a gate on top over x 6-24 nm, y 0-18 nm (walls 0.01 nm
// thick, so that the solved region is the bar). When the gate rises, the face
// at x = 18 nm, y 0-12 nm carries the flux through that plane: an independent
// finite-volume solver on 1, 0.5 and 0.25 nm meshes converges to first order
// (the gate's edges) to eps_r grad(V) . x integrated over the rectangle =
// -5.009 nm per volt of the gate (-5.007 from the silicon side, -5.012 from
// the oxide side, extrapolated). The face's current, extrapolated the same way
// from 3 and 1.5 nm cells, meets it. Nodes weighed by their cells' volume
// alone give -5.36 (7 % off), the mean of the links on both sides of the plane
// -4.88, and the link one cell inside the silicon even has the wrong sign on
// these meshes. The two volumes on either side carry the same current through
// it, and every volume keeps Kirchhoff's law.
TEST_F(LaplaceCurrent, AFaceOnAPermittivityStepAlongItsNormalCarriesTheFluxThroughItsPlane) {
  constexpr double kSi = 11.7, kOxide = 3.9, kReference = -5.009;
  double face[2] = {0, 0};
  const double cells[2] = {3.0, 1.5};  // [nm]
  for (int32_t n = 0; n < 2; ++n) {
    const double h = cells[n];
    SCOPED_TRACE("cells of " + std::to_string(h) + " nm");
    reset_blocks();
    const double t = 0.01;  // walls [nm]
    const auto nb = int32_t(36 / h + 0.5), ny = int32_t(24 / h + 0.5) + 1, nz = int32_t(12 / h + 0.5) + 1;
    const int32_t nxmax = nb + 1;
    test::MeshSpec m;
    m.dx = test::uniform(nxmax + 1, h * nm);
    m.dy = test::uniform(ny + 1, h * nm), m.dy.front() = m.dy.back() = t * nm;
    m.dz = test::uniform(nz + 1, h * nm), m.dz.front() = m.dz.back() = t * nm;
    // Centres of cell i along x and cell j along y in the bar's coordinates [nm].
    auto x_of = [=](int32_t i) { return (i - 0.5) * h; };
    auto y_of = [=](int32_t j) { return j == 0 ? -t / 2 : (j - 0.5) * h; };
    auto gate = [=](int32_t i, int32_t j, int32_t k) { return k == nz && x_of(i) > 6 && x_of(i) < 24 && y_of(j) < 18; };
    m.type = [=](int32_t i, int32_t j, int32_t k) {
      if (i == 0 || i == nxmax || gate(i, j, k)) return int32_t(test::kMetal);
      if (j == 0 || j == ny || k == 0 || k == nz) return int32_t(test::kAir);
      return int32_t(x_of(i) < 18 ? test::kSemi : test::kInsulator);
    };
    m.eps = [=](int32_t i, int32_t, int32_t) { return x_of(i) < 18 ? kSi : kOxide; };
    // Source, drain, gate; then silicon low y, silicon high y, oxide low y, oxide high y.
    const int32_t step = nb / 2, mid_y = (ny - 1) / 2;
    const std::vector<Cells> vols = {{0, 0, 0, ny, 0, nz},
                                     {nxmax, nxmax, 0, ny, 0, nz},
                                     {int32_t(6 / h) + 1, int32_t(24 / h), 0, int32_t(18 / h), nz, nz},
                                     {1, step, 1, mid_y, 1, nz - 1},
                                     {1, step, mid_y + 1, ny - 1, 1, nz - 1},
                                     {step + 1, nb, 1, mid_y, 1, nz - 1},
                                     {step + 1, nb, mid_y + 1, ny - 1, 1, nz - 1}};
    const double start[4] = {0, 0, 0, 0.1};
    ASSERT_NO_FATAL_FAILURE(device(m, vols, {1, 2, 3}, start, 1));
    const double dv = 0.25;
    contact_to(3, start[3] + dv);
    time_step(1);
    // The face current in units of eps0 dV/dt nm.
    const double unit = eps0 * dv * nm / contact.dtscho;
    face[n] = corrent(1, 4) / unit;
    double largest = 0;
    for (int32_t q = 4; q <= 7; ++q)
      for (int32_t f = 1; f <= 6; ++f) largest = std::max(largest, std::fabs(corrent(f, q)));
    // The Poisson matrix's coefficients are single precision.
    const double tol = 2e-6 * largest;
    EXPECT_NEAR(corrent(1, 4), -corrent(4, 6), tol);
    for (int32_t q = 4; q <= 7; ++q) EXPECT_NEAR(volume_sum(q), 0, tol) << "volume " << q;
  }
  const double extrapolated = 2 * face[1] - face[0];
  EXPECT_NEAR(extrapolated, kReference, 0.01 * std::fabs(kReference)) << face[0] << " " << face[1];
}

// The same step with the walls of the shipped devices (one cell, oxide, the
// zero-field boundary in their middle): a core 24 x 12 x 6 nm, silicon up to
// x = 12 nm, oxide beyond, split along y at y = 3 nm, in 2 nm walls. The
// field bends sideways at the step, from the core into the walls and across
// the split. The volumes on either side of the step, and on either side of
// the split, carry one current through the face they share (faces that read
// the links half a cell inside their own volume differ by 30 % across the
// step here), and the step's face carries the flux through its plane: an
// independent cell-centred finite-volume solver on 0.5, 0.25 and 0.125 nm
// meshes gives 4.6136 nm per volt of the drain through x = 12 nm, y 0-3 nm.
// The mesh's own potential is off by a few parts in a thousand at these cell
// sizes (the contacts' current is 0.28 % high with 3 nm cells, 0.21 % with
// 1.5 nm), so the face is held to 0.5 % (it is 0.16 % and 0.13 % off; the
// links half a cell inside read 18 % and 14 % too much).
TEST_F(LaplaceCurrent, VolumesBesideAStepInOxideWallsShareEachFaceAtItsPlanesFlux) {
  constexpr double kSi = 11.7, kOxide = 3.9, kStepFace = 4.6136;
  for (const double h : {3.0, 1.5}) {  // cells [nm]
    SCOPED_TRACE("cells of " + std::to_string(h) + " nm");
    reset_blocks();
    const double wall = 2;
    const auto nb = int32_t(24 / h + 0.5), ny = int32_t(12 / h + 0.5) + 1, nz = int32_t(6 / h + 0.5) + 1;
    const int32_t nxmax = nb + 1, step = nb / 2, split = int32_t(3 / h + 0.5);
    test::MeshSpec m;
    m.dx = test::uniform(nxmax + 1, h * nm);
    m.dy = test::uniform(ny + 1, h * nm), m.dy.front() = m.dy.back() = wall * nm;
    m.dz = test::uniform(nz + 1, h * nm), m.dz.front() = m.dz.back() = wall * nm;
    auto in_wall = [=](int32_t j, int32_t k) { return j == 0 || j == ny || k == 0 || k == nz; };
    m.type = [=](int32_t i, int32_t j, int32_t k) {
      if (i == 0 || i == nxmax) return int32_t(test::kMetal);
      if (in_wall(j, k)) return int32_t(test::kAir);
      return int32_t(i <= step ? test::kSemi : test::kInsulator);
    };
    m.eps = [=](int32_t i, int32_t j, int32_t k) { return i <= step && !in_wall(j, k) ? kSi : kOxide; };
    // Source, drain; silicon below and above the split, oxide below and above it; the walls.
    const std::vector<Cells> vols = {{0, 0, 0, ny, 0, nz},
                                     {nxmax, nxmax, 0, ny, 0, nz},
                                     {1, step, 1, split, 1, nz - 1},
                                     {1, step, split + 1, ny - 1, 1, nz - 1},
                                     {step + 1, nb, 1, split, 1, nz - 1},
                                     {step + 1, nb, split + 1, ny - 1, 1, nz - 1},
                                     {1, nb, 0, 0, 0, nz},
                                     {1, nb, ny, ny, 0, nz},
                                     {1, nb, 1, ny - 1, 0, 0},
                                     {1, nb, 1, ny - 1, nz, nz}};
    const double start[3] = {0, 0, 0.1};
    ASSERT_NO_FATAL_FAILURE(device(m, vols, {1, 2}, start, 1));
    const double dv = 0.25;
    contact_to(2, start[2] + dv);
    time_step(1);
    double largest = 0;
    for (int32_t q = 3; q <= 10; ++q)
      for (int32_t f = 1; f <= 6; ++f) largest = std::max(largest, std::fabs(corrent(f, q)));
    // The Poisson matrix's coefficients are single precision; the faces' sums
    // add up its residual over some thousand nodes.
    const double tol = 2e-6 * largest;
    EXPECT_NEAR(corrent(1, 3), -corrent(4, 5), tol) << "silicon and oxide below the split";
    EXPECT_NEAR(corrent(1, 4), -corrent(4, 6), tol) << "silicon and oxide above the split";
    EXPECT_NEAR(corrent(2, 3), -corrent(5, 4), tol) << "silicon below and above the split";
    EXPECT_NEAR(corrent(2, 5), -corrent(5, 6), tol) << "oxide below and above the split";
    for (int32_t q = 3; q <= 10; ++q) EXPECT_NEAR(volume_sum(q), 0, 5 * tol) << "volume " << q;
    const double unit = eps0 * dv * nm / contact.dtscho;
    EXPECT_NEAR(corrent(1, 3) / unit, kStepFace, 0.005 * kStepFace);
  }
}

// A contact driven by a sine from t = 0: the set-up gives it the value of the
// first time step's end, and the first time step's current is still the
// parallel-plate capacitor's C (V(dt) - V(0)) / dt, C = eps0 eps_r A / d, as
// every later step's is; the same once more at a second repetition's set-up.
// Without a sine the set-up's potential stays the reference (the other tests).
TEST_F(LaplaceCurrent, TheFirstTimeStepOfASineDrivenContactCountsItsChangeFromZero) {
  ASSERT_NO_FATAL_FAILURE(build(false, 1));
  const double dt = contact.dtscho;
  const double c = eps0 * kEps * cross_section() / gap();
  reservoir_rec& drain = definicionsdeldispositiu2.reservoir(2);
  drain.tipus_condicio = 3;
  drain.ac_npunts = 1;
  drain.ac_off_ini = drain.ac_off_fi = 0.2;
  drain.ac_amp_ini = drain.ac_amp_fi = 0.5;
  drain.ac_fase_ini = drain.ac_fase_fi = 0.3;
  drain.ac_f_ini = drain.ac_f_fi = 2e14;
  const double omega_t = 2 * 3.14159265358979323846 * 2e14 * dt;
  const double v0 = 0.2 + 0.5 * std::sin(0.3);
  const double v[3] = {v0, 0.2 + 0.5 * std::sin(omega_t + 0.3), 0.2 + 0.5 * std::sin(2 * omega_t + 0.3)};
  for (int32_t repetition = 0; repetition < 2; ++repetition) {
    SCOPED_TRACE("repetition " + std::to_string(repetition));
    // The set-up: the contact at its first step's value, set -1 solved, the reference taken.
    definicionsdeldispositiu2.pv(4, kDrain).corrent = 0;
    contact_to(2, v[1]);
    varsimul_clasica2.ipas = 1;
    gauss3dinicial(-1);
    const double node = xarxa1.volt(-1, 4, 2, 1);
    save_laplace_reference();
    // What the set-up solved is left as it was.
    EXPECT_EQ(xarxa1.volt(-1, 4, 2, 1), node);
    EXPECT_EQ(xarxa1.volt(-1, 7, 2, 1), v[1]);
    // Time step 1: its Poisson step finds no new value and clears the flag.
    contact2.activatres(-1) = 0;
    time_step(1);
    EXPECT_NEAR(corrent(4, kDrain), -c * (v[1] - v[0]) / dt, 1e-5 * c * 0.5 / dt);
    const double first = corrent(4, kDrain);
    // Time step 2: its own change only; a third step without a change adds nothing.
    contact_to(2, v[2]);
    time_step(2);
    EXPECT_NEAR(corrent(4, kDrain) - first, -c * (v[2] - v[1]) / dt, 1e-5 * c * 0.5 / dt);
    const double second = corrent(4, kDrain);
    contact2.activatres(-1) = 0;
    time_step(3);
    EXPECT_EQ(corrent(4, kDrain), second);
    contact_to(2, v[1]);
  }
}

}  // namespace
}  // namespace kestran
