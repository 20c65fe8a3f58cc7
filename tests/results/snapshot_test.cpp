// Snapshots of the monitored packet, the mesh potentials and the listed particles.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "common/operacions.hpp"
#include "results/result.hpp"
#include "common/result_file.hpp"
#include "results/result_fixture.hpp"

namespace kestran {
namespace {

using test::files_in;
using test::lines_of;
using test::values;

class Snapshot : public test::ResultFiles {
 protected:
  // Cells 0..n, nodes 0..n+1, charge sets -1..sets; node (i, j, k) of set s holds 1000 s + 100 i + 10 j + k.
  void mesh(int32_t nx, int32_t ny, int32_t nz, int32_t sets) {
    varpoisson.nxmax = nx, varpoisson.nymax = ny, varpoisson.nzmax = nz;
    auto& v = xarxa1.volt;
    ASSERT_EQ(v.allocate(-1, sets, 0, nx + 1, 0, ny + 1, 0, nz + 1), 0);
    for (int32_t s = -1; s <= sets; ++s)
      for (int32_t i = 0; i <= nx + 1; ++i)
        for (int32_t j = 0; j <= ny + 1; ++j)
          for (int32_t k = 0; k <= nz + 1; ++k) v(s, i, j, k) = 1000 * s + 100 * i + 10 * j + k;
  }
  void bank(int32_t n) {
    ASSERT_EQ(definicionsdeldispositiu2.pb.allocate(0, n), 0);
    ASSERT_EQ(antisimetria.llista_par.allocate(1, n), 0);
  }
  // Material 1, one parabolic valley of mass m along x.
  void material(double m, double par5) {
    auto& mate = definicionsdeldispositiu1.mate;
    ASSERT_EQ(mate.allocate(0, 1), 0);
    mate(1).dispersion = 1;
    mate(1).mass_x(1) = mate(1).mass_y(1) = mate(1).mass_z(1) = m;
    mate(1).valley_par5(1) = par5;
    materials.confx = 1;
  }
  std::vector<std::string> column(const std::string& name, std::size_t c) {
    std::vector<std::string> out;
    for (const auto& l : lines_of(file(name))) out.push_back(l.substr(14 * c, 13));
    return out;
  }
};

TEST_F(Snapshot, ClassicalRunWritesThePotentialsAndTheParticles) {
  mesh(2, 0, 0, 0);
  bank(1);
  material(0.067 * m0, 0.7);
  varsimul_bucle.icanvi = 3;
  flags.flag_particles = 1;
  contact.dtscho = 1e-15;
  varsimul_clasica2.ipas = 7;
  particula& b = definicionsdeldispositiu2.pb(1);
  b.ix = 2, b.iy = 1, b.iz = 0;
  b.x = 1e-9, b.y = 2e-9, b.z = 3e-9, b.vx = 1e5, b.vy = -2e5, b.vz = 0;
  b.kx = 1e8, b.material = 1, b.vall = 1, b.banda = 1;
  // The energy the flight left it, not the wave vector's: the list's line
  // shows the present energy, and the particle keeps its own (scattering
  // reads it: a snapshot must not change the run).
  const double de_la_volada = 1e-3;
  b.energia = de_la_volada;
  antisimetria.llista_par(1) = 1;
  antisimetria.nactives = 1;
  varsimul_clasica2.par_monitor = -1;
  grafica_nit();
  EXPECT_EQ(files_in(dir_), (std::vector<std::string>{"WPARTI1030000.TXT", "WPOTELE1030000.TXT", "WPOTTOT1030000.TXT"}));
  // Nodes 0..3 x 0..1 x 0..1, the layer i = 3 repeating i = 2.
  const auto tot = lines_of(file("WPOTTOT1030000.TXT"));
  ASSERT_EQ(tot.size(), 16u);
  EXPECT_EQ(tot[0], " 0.00000E+000");
  EXPECT_EQ(tot[1], " 0.00000E+000");  // k = 1 is clamped to k = 0
  EXPECT_EQ(tot[4], " 0.10000E+003");
  for (std::size_t n = 0; n < 4; ++n) EXPECT_EQ(tot[12 + n], tot[8 + n]);
  EXPECT_EQ(tot[8], " 0.20000E+003");
  // Without per-electron potentials the electron's own map is zero.
  for (const auto& l : lines_of(file("WPOTELE1030000.TXT"))) EXPECT_EQ(l, " 0.00000E+000");
  EXPECT_EQ(lines_of(file("WPOTELE1030000.TXT")).size(), 16u);

  const auto parti = lines_of(file("WPARTI1030000.TXT"));
  ASSERT_EQ(parti.size(), 2u);
  // U is minus the potential of the particle's cell (2, 1, 0); the energy comes from the wave vector: hbar^2 k^2 / (2 m e).
  const double e_kin = 1.05459e-34 * 1.05459e-34 * 1e16 / (2 * 0.067 * 9.109136e-31 * 1.6e-19);
  const std::vector<double> v = values(parti[0]);
  ASSERT_EQ(v.size(), 11u);
  const std::vector<double> want = {7e-15, 1e-9, 2e-9, 3e-9, 1e5, -2e5, 0, e_kin, 0.7, -210, 0};
  for (int c = 0; c < 11; ++c) EXPECT_NEAR(v[c], want[c], 5e-5 * std::fabs(want[c])) << "column " << c + 1;
  // No monitored particle: the time and ten zeros.
  std::string zeros;
  for (int c = 0; c < 10; ++c) zeros += "  0.00000E+000";
  EXPECT_EQ(parti[1], " 0.70000E-014" + zeros);
  EXPECT_EQ(varsimul_clasica2.ifotograma, 1);
  EXPECT_EQ(b.energia, de_la_volada);

  // The second snapshot of the step, now with the particle monitored and no list.
  antisimetria.nactives = 0;
  varsimul_clasica2.par_monitor = 1;
  grafica_nit();
  EXPECT_EQ(varsimul_clasica2.ifotograma, 2);
  // Out of the list the particle is shown as it stands.
  const auto second = lines_of(file("WPARTI1030001.TXT"));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].substr(0, 7 * 14), parti[0].substr(0, 7 * 14));
  EXPECT_EQ(values(second[0])[7], de_la_volada);
}

TEST_F(Snapshot, ElectronMapIsThatOfTheMonitoredSet) {
  mesh(0, 0, 0, 2);
  bank(2);
  flags.flag_particles = 1;
  flags.flag_potencial_electro = 1;
  const struct {
    int32_t p;
    std::string node_000;
  } cases[] = {{2, " 0.20000E+004"}, {0, " 0.00000E+000"}, {-1, " 0.00000E+000"}};
  for (const auto& c : cases) {
    varsimul_clasica2.par_monitor = c.p;
    varsimul_clasica2.ifotograma = 0;
    grafica_nit();
    const auto ele = lines_of(file("WPOTELE1000000.TXT"));
    ASSERT_EQ(ele.size(), 8u);
    EXPECT_EQ(ele[0], c.node_000) << "p " << c.p;
    // (1, 1, 1) is clamped to (0, 0, 0) too.
    EXPECT_EQ(ele[7], c.node_000) << "p " << c.p;
  }
}

// A Schroedinger run: energies of the superposition grid, the packet along the line.
class SchrodingerSnapshot : public Snapshot {
 protected:
  static constexpr int32_t nxq = 400;
  static constexpr double dx = 0.5e-9;
  const double m = 0.067 * m0;
  std::vector<int32_t> rebuilt;  // slots whose table and coefficients were rebuilt
  void SetUp() override {
    Snapshot::SetUp();
    // The table and coefficients stay as each test fills them; the calls are kept.
    operacions().calculo_tabla_phy = [this](int32_t p) { rebuilt.push_back(p); };
    operacions().evolucion_gausiana_k = [this](int32_t p, int32_t q) { rebuilt.push_back(100 * p + q); };
    flags.flag_quantic = 1;
    malles.nxq = nxq;
    malles.nslices_ona = 1;
    mesh(0, 0, 0, 0);
    bank(1);
    material(m, 0.3);
    auto& mq = definicionsdeldispositiu1.mquan;
    ASSERT_EQ(mq.allocate(0, nxq, 0, 0), 0);
    for (int32_t x = 0; x <= nxq; ++x) mq(x, 0).massa = m;
    ASSERT_EQ(parameters.cxp.allocate(0, nxq + 1), 0);
    for (int32_t x = 0; x <= nxq + 1; ++x) parameters.cxp(x) = x * dx;
    ASSERT_EQ(particulasquantiques.enepot.allocate(0, 1, 0, nxq, 0, 0), 0);
    flags.nk_sup_min = flags.nk_sup_max = 2;
    extres_superposicio.dk_superposicio = 1e8;
    auto& es = extres_superposicio;
    ASSERT_EQ(es.gausk.allocate(1, 1, -2, 2, 1, 1), 0);
    ASSERT_EQ(es.coef_tran.allocate(-2, 2), 0);
    auto& a = antisimetria;
    ASSERT_EQ(a.wave1d.allocate(0, 2, 1, 1, 0, nxq, 1, 1), 0);
    ASSERT_EQ(a.wave1d_ant.allocate(1, 1, 0, nxq), 0);
    // The active region: the whole line.
    ASSERT_EQ(definicionsdeldispositiu1.malla.allocate(0, 0, 0, 0, 0, 0), 0);
    definicionsdeldispositiu1.malla(0, 0, 0).iq_fi = nxq;
  }
  void TearDown() override {
    restore_operacions();
    Snapshot::TearDown();
  }
  double energia(int32_t j) const {
    const double hk = j * 1e8 * 1.05459e-34;
    return hk * hk / (2 * m * 1.6e-19);
  }
};

TEST_F(SchrodingerSnapshot, WithoutMonitoredPacketTheColumnsAreZero) {
  varsimul_clasica2.par_monitor = -1;
  grafica_nit();
  EXPECT_EQ(files_in(dir_), (std::vector<std::string>{"WGAUSK1000000.TXT", "WGAUSX1000000.TXT", "WPARTI1000000.TXT",
                                                      "WPOTELE1000000.TXT", "WPOTTOT1000000.TXT"}));
  const auto k = lines_of(file("WGAUSK1000000.TXT"));
  ASSERT_EQ(k.size(), 5u);
  EXPECT_EQ(k[2], " 0.00000E+000  0.00000E+000  0.00000E+000");
  EXPECT_EQ(k[0], k[4]);  // the energy of -j is that of j
  EXPECT_EQ(k[1], k[3]);
  EXPECT_NEAR(values(k[4])[0], energia(2), 5e-5 * energia(2));
  EXPECT_EQ(k[4].substr(13), "  0.00000E+000  0.00000E+000");
  const auto x = lines_of(file("WGAUSX1000000.TXT"));
  ASSERT_EQ(x.size(), static_cast<std::size_t>(nxq + 1));
  EXPECT_EQ(x[2], " 0.10000E-008  0.00000E+000  0.00000E+000");
  EXPECT_EQ(lines_of(file("WPARTI1000000.TXT")).size(), 1u);
}

// The packet exp(i k0 (x - x0) - (x - x0)^2 / (2 a^2)) in a flat lead at potential
// energy V, at t and t +- dt, summed from its plane waves.
std::vector<std::complex<double>> gaussian(double t, double x0, double a, double k0, double m, double v, int32_t n,
                                           double dx) {
  const double hb = 1.05459e-34, e = 1.6e-19;
  const int nk = 801;
  const double kw = 8.0 / a, dk = 2 * kw / (nk - 1);
  std::vector<std::complex<double>> psi(n + 1);
  for (int q = 0; q < nk; ++q) {
    const double k = k0 - kw + q * dk;
    const double amp = std::exp(-a * a * (k - k0) * (k - k0) / 2) * dk;
    const double w = hb * k * k / (2 * m) + v * e / hb;
    for (int32_t x = 0; x <= n; ++x) psi[x] += amp * std::polar(1.0, k * (x * dx - x0) - w * t);
  }
  return psi;
}

// The packet is read from the particle's own slice: the one slice of
// independent packets, or with exchange its own index (slice nslices_ona then
// belongs to a partner, here empty).
TEST_F(SchrodingerSnapshot, MonitoredPacketAndItsEnergy) {
  const double x0 = nxq * dx / 2, a = 10e-9, k0 = 5e8, v = 0.1, dt = 1e-17;
  contact.dtscho = dt;
  const auto before = gaussian(-dt, x0, a, k0, m, v, nxq, dx);
  const auto now = gaussian(0, x0, a, k0, m, v, nxq, dx);
  const auto next = gaussian(dt, x0, a, k0, m, v, nxq, dx);
  const struct {
    const char* what;
    int32_t exchange, slices;
  } cases[] = {{"independent packets", 0, 1}, {"exchange", 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    flags.flag_exchange = c.exchange;
    malles.nslices_ona = c.slices;
    const int32_t np = c.slices;
    bank(np);
    auto& w = antisimetria.wave1d;
    auto& es = extres_superposicio;
    ASSERT_EQ(w.allocate(0, 2, 1, np, 0, nxq, 1, c.slices), 0);
    ASSERT_EQ(antisimetria.wave1d_ant.allocate(1, np, 0, nxq), 0);
    ASSERT_EQ(es.gausk.allocate(1, np, -2, 2, 1, c.slices), 0);
    ASSERT_EQ(particulasquantiques.enepot.allocate(0, np, 0, nxq, 0, 0), 0);
    for (int32_t x = 0; x <= nxq; ++x) {
      antisimetria.wave1d_ant(1, x) = before[x];
      w(0, 1, x, 1) = now[x];
      w(1, 1, x, 1) = next[x];
      w(2, 1, x, 1) = 0.5 * now[x];
      particulasquantiques.enepot(1, x, 0) = v;
    }
    for (int32_t j = -2; j <= 2; ++j) {
      es.gausk(1, j, 1) = std::complex<double>(j, 1);
      es.coef_tran(j) = 0.1 * (j + 3);
    }
    particula& b = definicionsdeldispositiu2.pb(1);
    b.ix = 200, b.material = 1, b.vall = 1;
    antisimetria.llista_par(1) = 1;
    antisimetria.nactives = 1;
    varsimul_clasica2.par_monitor = 1;
    varsimul_clasica2.ifotograma = 0;
    rebuilt.clear();
    grafica_nit();
    EXPECT_EQ(rebuilt, (std::vector<int32_t>{1, 101}));  // the packet's table first, then its coefficients

    const auto k = lines_of(file("WGAUSK1000000.TXT"));
    ASSERT_EQ(k.size(), 5u);
    EXPECT_EQ(k[0].substr(13), "  0.50000E+001  0.10000E+000");  // |(-2, 1)|^2, coef_tran(-2)
    EXPECT_EQ(k[2].substr(13), "  0.10000E+001  0.30000E+000");
    const auto x = lines_of(file("WGAUSX1000000.TXT"));
    ASSERT_EQ(x.size(), static_cast<std::size_t>(nxq + 1));
    const std::vector<double> col = values(x[200]);
    EXPECT_NEAR(col[0], 200 * dx, 5e-5 * 200 * dx);
    EXPECT_NEAR(col[1], 0.25 * std::norm(now[200]), 5e-5 * 0.25 * std::norm(now[200]));
    EXPECT_NEAR(col[2], v, 1e-6);

    // The wave energy of a Gaussian: hbar^2 (k0^2 + 1 / (2 a^2)) / (2 m e) + V.
    const double want = 1.05459e-34 * 1.05459e-34 * (k0 * k0 + 1 / (2 * a * a)) / (2 * m * 1.6e-19) + v;
    const auto parti = lines_of(file("WPARTI1000000.TXT"));
    ASSERT_EQ(parti.size(), 2u);
    const std::vector<double> p = values(parti[0]);
    EXPECT_NEAR(p[10], want, 0.01 * want);
    EXPECT_NEAR(p[9], v, 1e-6);  // U: the potential energy at the particle's node
    EXPECT_NEAR(p[8], 0.3, 1e-6);
    EXPECT_EQ(parti[1], parti[0]);  // the monitored particle's own line
  }
}

// The snapshot shows the table and the coefficients rebuilt for its packet,
// then gives the run back the ones it had: packets in superposition mode
// evolve on the last table built and on their coefficients at clock zero.
TEST_F(SchrodingerSnapshot, TheRunsTableAndCoefficientsArePutBack) {
  auto& es = extres_superposicio;
  ASSERT_EQ(es.phy.allocate(0, nxq, -2, 2), 0);
  for (int32_t j = -2; j <= 2; ++j) {
    for (int32_t x = 0; x <= nxq; ++x) es.phy(x, j) = std::complex<double>(x, j);
    es.coef_tran(j) = 0.1 * (j + 3);
    es.gausk(1, j, 1) = std::complex<double>(j, 1);
  }
  es.enepot_taula_0 = 0.1, es.enepot_taula_n = -0.2;
  // Another packet's kept table and lead continuation, and the build count:
  // a build pushes the oldest kept table out and counts on.
  es.taules_desades.assign(1, {});
  es.taules_desades[0].versio = 5;
  es.vores_taules.assign(1, {});
  es.vores_taules[0].versio = 5;
  es.versio_maxima = 7;
  operacions().calculo_tabla_phy = [](int32_t) {
    auto& es = extres_superposicio;
    es.taules_desades.assign(1, {});
    es.taules_desades[0].versio = 6;
    es.vores_taules.clear();
    es.versio_maxima = 8;
    for (int32_t j = -2; j <= 2; ++j) {
      for (int32_t x = 0; x <= nxq; ++x) es.phy(x, j) = 7.0;
      es.coef_tran(j) = 0.5;
    }
    es.enepot_taula_0 = es.enepot_taula_n = 9;
  };
  operacions().evolucion_gausiana_k = [](int32_t p, int32_t q) {
    for (int32_t j = -2; j <= 2; ++j) extres_superposicio.gausk(p, j, q) = 2.0;
  };
  particula& b = definicionsdeldispositiu2.pb(1);
  b.ix = 3, b.material = 1, b.vall = 1;
  varsimul_clasica2.par_monitor = 1;
  contact.dtscho = 1e-17;
  grafica_nit();
  for (const auto& l : lines_of(file("WGAUSK1000000.TXT"))) EXPECT_EQ(l.substr(13), "  0.40000E+001  0.50000E+000");
  for (int32_t j = -2; j <= 2; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(es.coef_tran(j), 0.1 * (j + 3));
    EXPECT_EQ(es.gausk(1, j, 1), std::complex<double>(j, 1));
    for (int32_t x = 0; x <= nxq; ++x) ASSERT_EQ(es.phy(x, j), std::complex<double>(x, j)) << "node " << x;
  }
  EXPECT_EQ(es.enepot_taula_0, 0.1);
  EXPECT_EQ(es.enepot_taula_n, -0.2);
  ASSERT_EQ(es.taules_desades.size(), 1u);
  EXPECT_EQ(es.taules_desades[0].versio, 5);
  ASSERT_EQ(es.vores_taules.size(), 1u);
  EXPECT_EQ(es.vores_taules[0].versio, 5);
  EXPECT_EQ(es.versio_maxima, 7);
  es.taules_desades.clear();
  es.vores_taules.clear();
  es.versio_maxima = 0;
}

TEST_F(SchrodingerSnapshot, WaveWithoutWeightHasNoEnergy) {
  particula& b = definicionsdeldispositiu2.pb(1);
  b.ix = 3, b.material = 1, b.vall = 1;
  varsimul_clasica2.par_monitor = 1;
  contact.dtscho = 1e-17;
  ::testing::internal::CaptureStdout();
  grafica_nit();
  ::testing::internal::GetCapturedStdout();
  const auto parti = lines_of(file("WPARTI1000000.TXT"));
  ASSERT_EQ(parti.size(), 1u);
  EXPECT_EQ(parti[0].find("NaN"), std::string::npos) << parti[0];
  EXPECT_EQ(parti[0].substr(10 * 14), " 0.00000E+000");
}

TEST_F(Snapshot, DiracFilesSampleTheGrid) {
  flags.flag_quantic = 2;
  malles.nxq = 10, malles.nyq = 4;
  dirac.pas_mostra_x = 4, dirac.pas_mostra_z = 2;
  mesh(0, 0, 0, 0);
  bank(1);
  ASSERT_EQ(dirac.wave2d.allocate(1, 1, 0, 10, 0, 4), 0);
  ASSERT_EQ(particulasquantiques.enepot.allocate(0, 1, 0, 10, 0, 4), 0);
  for (int32_t x = 0; x <= 10; ++x)
    for (int32_t z = 0; z <= 4; ++z) {
      // Component A (even x + z) and B (odd) differ by 6 in |psi|^2.
      dirac.wave2d(1, x, z) = std::polar(std::sqrt(10.0 * x + z + ((x + z) % 2 == 1 ? 6 : 0)), 0.3 * x);
      particulasquantiques.enepot(1, x, z) = -(x + z / 10.0);
    }
  varsimul_clasica2.par_monitor = 1;
  grafica_nit();
  EXPECT_EQ(files_in(dir_), (std::vector<std::string>{"WPARTI1000000.TXT", "WPOTELE1000000.TXT", "WPOTTOT1000000.TXT",
                                                      "WQUANPOT1000000.TXT", "WWAVE1000000.TXT"}));
  std::vector<double> dens, pot;
  for (const auto& l : lines_of(file("WWAVE1000000.TXT"))) dens.push_back(values(l)[0]);
  for (const auto& l : lines_of(file("WQUANPOT1000000.TXT"))) pot.push_back(values(l)[0]);
  // x = 0, 4, 8 (outer), z = 0, 2, 4 (inner): all on sub-lattice A, yet the
  // density holds both, half its own |psi|^2 and half the mean of its
  // neighbours on the grid (at (4, 2): (42 + 48) / 2; at (0, 0): (0 + (16 + 7) / 2) / 2).
  const std::vector<double> want_dens = {5.75, 20.0 / 3, 9.25, 259.0 / 6, 45, 281.0 / 6, 499.0 / 6, 85, 521.0 / 6};
  const std::vector<double> want_pot = {0, -0.2, -0.4, -4, -4.2, -4.4, -8, -8.2, -8.4};
  ASSERT_EQ(dens.size(), 9u);
  ASSERT_EQ(pot.size(), 9u);
  for (std::size_t n = 0; n < 9; ++n) {
    EXPECT_NEAR(dens[n], want_dens[n], 1e-5 * want_dens[n]);  // five digits written
    EXPECT_NEAR(pot[n], want_pot[n], 1e-9);
  }
}

// A closed-form packet: the grid holds only the part scattered off the
// closed form, and the snapshot shows the packet, the two together (the
// packet's share of awave2d is a quarter). That share here is the grid of
// the test above; the scattered part is zero for x <= 5 and cancels it
// beyond, so the densities at x = 0 and 4 are the ones above and at x = 8
// they vanish.
TEST_F(Snapshot, DiracClosedFormPacketIsShownWithItsScatteredPart) {
  flags.flag_quantic = 2;
  flags.flag_analitica = 1;
  malles.nxq = 10, malles.nyq = 4;
  dirac.pas_mostra_x = 4, dirac.pas_mostra_z = 2;
  mesh(0, 0, 0, 0);
  bank(1);
  ASSERT_EQ(dirac.wave2d.allocate(1, 1, 0, 10, 0, 4), 0);
  ASSERT_EQ(dirac.awave2d.allocate(1, 1, 0, 10, 0, 4), 0);
  ASSERT_EQ(particulasquantiques.enepot.allocate(0, 1, 0, 10, 0, 4), 0);
  for (int32_t x = 0; x <= 10; ++x)
    for (int32_t z = 0; z <= 4; ++z) {
      const std::complex<double> c = std::polar(std::sqrt(10.0 * x + z + ((x + z) % 2 == 1 ? 6 : 0)), 0.3 * x);
      dirac.awave2d(1, x, z) = 4.0 * c;
      dirac.wave2d(1, x, z) = x <= 5 ? 0.0 : -c;
    }
  varsimul_clasica2.par_monitor = 1;
  grafica_nit();
  std::vector<double> dens;
  for (const auto& l : lines_of(file("WWAVE1000000.TXT"))) dens.push_back(values(l)[0]);
  const std::vector<double> want_dens = {5.75, 20.0 / 3, 9.25, 259.0 / 6, 45, 281.0 / 6, 0, 0, 0};
  ASSERT_EQ(dens.size(), 9u);
  for (std::size_t n = 0; n < 9; ++n) EXPECT_NEAR(dens[n], want_dens[n], 1e-5 * want_dens[n] + 1e-12) << n;
}

}  // namespace
}  // namespace kestran
