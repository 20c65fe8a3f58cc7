// Injection tables of the contacts: class grids, rates against the state count
// of a spin-degenerate electron gas, draw order, files and window limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/aleatori.hpp"
#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "common/operacions.hpp"
#include "common/stop.hpp"
#include "electrostatics/contactes.hpp"
#include "transport/injectar.hpp"
#include "transport/particle_bank.hpp"
#include "transport/transport_fixture.hpp"
#include "fixtures/stop_text.hpp"

namespace kestran {
namespace {

constexpr long double kHbar = 1.05459e-34L, kPi = 3.14159265358979323846L;

std::vector<std::string> lines(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> v;
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Two contacts of material 1 (transport_world), valley 1 injected only.
class Tables : public ::testing::Test {
 protected:
  static constexpr int32_t kK = 40;  // allocated class extent
  void SetUp() override {
    test::transport_world(4);
    // A folder of its own: ctest runs the tests in parallel, and every one of
    // them writes the same file names.
    char tmpl[] = "/tmp/kestran_injection_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    volum.carpeta_sortida = dir_;
    malles.ncontactes = 2;
    malles.nreservoirs = 2;
    auto& vol = definicionsdeldispositiu1.volum;
    ASSERT_EQ(vol.allocate(1, 2), 0);
    auto& r = definicionsdeldispositiu2.reservoir;
    for (int k = 1; k <= 2; ++k) {
      r(k).ivol = k;
      r(k).ymin = 0, r(k).ymax = 2e-8;
      r(k).zmin = 0, r(k).zmax = 3e-8;
    }
    auto& c2 = contact2;
    ASSERT_EQ(c2.valueres.allocate(0, 2) + c2.valueresold.allocate(0, 2), 0);
    auto& it = injeccio_taula;
    for (auto* a : {&it.injtemps_mitja, &it.injtempsini, &it.injvelocx, &it.injkx, &it.injky, &it.injkz})
      ASSERT_EQ(a->allocate(0, kK, 1, 2, 1, 8), 0);
    ASSERT_EQ(it.injintents.allocate(0, kK, 1, 2, 1, 8), 0);
    ASSERT_EQ(it.n_inj_limit.allocate(0, 1, 1, 2, 1, 8), 0);
    ASSERT_EQ(it.vecto_res.allocate(1, 2, 1, 8), 0);
    ASSERT_EQ(it.e_inj_limit.allocate(1, 2, 1, 8), 0);
    mate_rec& m = definicionsdeldispositiu1.mate(1);
    m.valley_weight(1) = 1;
    m.mat_par4 = 2.0;
    m.fermi = -1.0;  // no class in use unless a test says otherwise
    flags.nk_injeccio = 5;
    flags.salt_kx = flags.salt_kz = 1;
  flags.flag_kgrid_maxk = 1;
    flags.flag_kgrid_maxk = 1;
    flags_grafiques2.factor_injeccio = 1.0;
    contact.maxwevevector = 1e9;
    contact.dkx = contact.dky = contact.dkz = contact.dk_inj = 2e8;
    set_random_source([this] { return draws_[next_++ % draws_.size()]; });
  }
  void TearDown() override {
    set_random_source({});
    reset_blocks();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string dir_;  // output folder of the test, with its trailing slash
  std::string hist(int kind, int ic, int v) {
    return volum.carpeta_sortida + "HIST" + std::to_string(kind) + "_" + std::to_string(ic * 10000 + 1000000 + v) +
           ".TXT";
  }
  std::vector<float> draws_{0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.7f, 0.8f, 0.9f};
  size_t next_ = 0;
};

// At 77 K the five kT above the band edge that a contact below it injects up
// to (33 meV) reach class 4 of the five built.
TEST_F(Tables, ParabolicClassesRatesAndDrawOrder) {
  contact.temperatura = 77;
  materials.confx = 1;
  for (auto [cy, cz, nfree] : {std::tuple{0, 0, 0}, std::tuple{1, 0, 1}, std::tuple{1, 1, 2}}) {
    materials.confy = cy;
    materials.confz = cz;
    next_ = 0;
    injeccio_previ();
    const auto& it = injeccio_taula;
    const long double m = test::kMl * m0, kr = 1e9L, ly = 2e-8L, lz = 3e-8L;
    for (int ic = 1; ic <= 2; ++ic) {
      EXPECT_EQ(it.n_inj_limit(0, ic, 1), 5);
      EXPECT_EQ(it.n_inj_limit(0, ic, 2), 0);  // weight 0: nothing built
      EXPECT_EQ(it.vecto_res(ic, 1), 1e9);
      for (int n = 1; n <= 5; ++n) {
        const long double kx = n * 2e8L, vx = kHbar * kx / m;
        // States per class: 2 spins x dkx/2pi per unit length, times k_r L/2pi
        // per free transverse axis; rate = vx x states x particle weight.
        long double rate = 2 * vx * 2e8L / (2 * kPi) * 2.0L;
        if (cy) rate *= kr * ly / (2 * kPi);
        if (cz) rate *= kr * lz / (2 * kPi);
        EXPECT_NEAR(it.injkx(n, ic, 1), double(kx), 1e-6 * double(kx));
        EXPECT_NEAR(it.injvelocx(n, ic, 1) / double(vx), 1.0, 1e-6);
        EXPECT_NEAR(it.injtemps_mitja(n, ic, 1) * double(rate), 1.0, 1e-6) << nfree;
        EXPECT_EQ(it.injintents(n, ic, 1), 0);
        // One draw per class, contact by contact, class by class.
        const float r = draws_[((ic - 1) * 5 + n - 1) % draws_.size()];
        EXPECT_NEAR(it.injtempsini(n, ic, 1) / it.injtemps_mitja(n, ic, 1), double(r), 1e-7);
      }
    }
    EXPECT_EQ(next_, 10u);
    const auto h0 = lines(hist(0, 1, 1));
    ASSERT_EQ(h0.size(), 5u);
    EXPECT_EQ(h0[0].substr(0, 9), "       0 ");
    EXPECT_EQ(h0[0].size(), 9u + 5 * 14);
    EXPECT_EQ(h0[0].substr(9 + 3 * 14), " 0.000000E+00  0.000000E+00 ");  // transverse columns
    EXPECT_EQ(lines(hist(1, 2, 1)).size(), 4u);                         // Fermi level far below: up to 5 kT above the edge
    EXPECT_TRUE(std::filesystem::exists(hist(1, 2, 1)));
    EXPECT_FALSE(std::filesystem::exists(hist(0, 1, 2)));
  }
}

// The class files of a contact with one free transverse axis, as stored:
// tau = (2 pi)^2 / (2 vx dkx P k_r L_y) for vx = hbar kx / m.
TEST_F(Tables, HistFilesHoldTheClassTables) {
  materials.confx = materials.confy = 1;
  materials.confz = 0;
  // A level below the band edge: at 77 K five kT above the edge reach class 4.
  contact.temperatura = 77;
  definicionsdeldispositiu1.mate(1).fermi = -0.1;
  injeccio_previ();
  const std::vector<std::string> all = {
      "       0  0.104431E-12  0.236271E+05  0.200000E+09  0.000000E+00  0.000000E+00 ",
      "       0  0.522155E-13  0.472542E+05  0.400000E+09  0.000000E+00  0.000000E+00 ",
      "       0  0.348103E-13  0.708813E+05  0.600000E+09  0.000000E+00  0.000000E+00 ",
      "       0  0.261077E-13  0.945084E+05  0.800000E+09  0.000000E+00  0.000000E+00 ",
      "       0  0.208862E-13  0.118135E+06  0.100000E+10  0.000000E+00  0.000000E+00 ",
  };
  EXPECT_EQ(lines(hist(0, 1, 1)), all);
  EXPECT_EQ(lines(hist(0, 2, 1)), all);
  EXPECT_EQ(lines(hist(1, 2, 1)), std::vector<std::string>(all.begin(), all.begin() + 4));
}

TEST_F(Tables, LinearGridOrderAndBandSign) {
  definicionsdeldispositiu1.mate(1).dispersion = 2;
  materials.confx = 1;
  materials.confy = 0;
  materials.confz = 1;
  flags.nk_injeccio = 2;
  for (int s : {1, -1}) {
    definicionsdeldispositiu1.mate(1).band_sign(1) = s;
    // No class in use: five thermal energies short of the band on either side.
    definicionsdeldispositiu1.mate(1).fermi = -s * 1.0;
    injeccio_previ();
    const auto& it = injeccio_taula;
    ASSERT_EQ(it.n_inj_limit(0, 1, 1), 9);
    const double a[] = {0.01, 0.01, 1.01, 0.01, 1.01, 0.01, 2.01, 1.01, 0.01};
    const int b[] = {0, 1, 0, -1, 1, 2, 0, -1, -2};
    for (int n = 1; n <= 9; ++n) {
      const double kx = s * 2e8 * (a[n - 1] - 0.01 + double(0.01f)), kz = s * 2e8 * b[n - 1];
      EXPECT_NEAR(it.injkx(n, 1, 1), kx, 1e-9 * std::fabs(kx)) << n;
      EXPECT_EQ(it.injkz(n, 1, 1), kz) << n;
      EXPECT_EQ(it.injky(n, 1, 1), 0.0) << n;
      // Group velocity of E = hbar |V k|: vx = Vx^2 kx / sqrt(Vx^2 kx^2 + Vz^2 kz^2), sign of the band.
      const double vx = s * test::kVx * test::kVx * kx /
                        std::sqrt(test::kVx * test::kVx * kx * kx + test::kVz * test::kVz * kz * kz);
      EXPECT_GT(it.injvelocx(n, 1, 1), 0.0) << n;
      EXPECT_NEAR(it.injvelocx(n, 1, 1) / vx, 1.0, 1e-12) << n;
      // Two spins per k cell: (2 pi)^2 / (2 vx dkx dkz P L_z), P = 2.
      EXPECT_NEAR(it.injtemps_mitja(n, 1, 1) * 2.0 * vx * 2e8 * 2e8 * 2.0 * 3e-8 / 39.47841380941918, 1.0, 1e-12);
    }
    EXPECT_EQ(lines(hist(0, 1, 1)).size(), 9u);
  }
}

TEST_F(Tables, RefusedDesigns) {
  // A linear contact needs exactly one confined transverse axis.
  definicionsdeldispositiu1.mate(1).dispersion = 2;
  for (auto [cy, cz] : {std::pair{1, 1}, std::pair{0, 0}}) {
    materials.confy = cy;
    materials.confz = cz;
    EXPECT_NE(test::stop_text([] { injeccio_previ(); }).find("ERROR: Z OR Y MUST BE CONFINED FOR 2D GRAPHENE"),
              std::string::npos);
  }
  // More classes than allocated: refused before anything is written past the table.
  definicionsdeldispositiu1.mate(1).dispersion = 1;
  flags.nk_injeccio = kK + 1;
  EXPECT_NE(test::stop_text([] { injeccio_previ(); }).find("VALLEY 1 NEEDS MORE K STEPS THAN ALLOCATED"), std::string::npos);
  // A zero k step would give an infinite mean time.
  flags.nk_injeccio = 5;
  contact.dkx = 0;
  EXPECT_NE(test::stop_text([] { injeccio_previ(); }).find("THE INJECTION RATE OF CONTACT 1 VALLEY 1 IS NOT POSITIVE AND FINITE"), std::string::npos);
}

// Classes in use: kmax = sqrt(2 m E)/hbar with E = max(EF, 0) + 5 kT, counted
// in dkx steps: a level far below the band edge uses the classes up to five
// kT above the edge, as a level at the edge does.
TEST_F(Tables, WindowLimitsAndTheirStop) {
  mate_rec& m = definicionsdeldispositiu1.mate(1);
  flags.nk_injeccio = 30;
  injeccio_previ();
  auto& it = injeccio_taula;
  const double kt5 = 300 * double(6.9e-23f) / double(1.6e-19f);
  const long double kmax = std::sqrt(2 * (long double)(test::kMl * m0) * 1.6e-19L * kt5) / kHbar;
  EXPECT_EQ(it.n_inj_limit(1, 1, 1), int(std::floor(kmax / 2e8L)));
  m.fermi = 0.0;
  change_bc(1, 0.0);
  EXPECT_EQ(it.n_inj_limit(1, 1, 1), int(std::floor(kmax / 2e8L)));
  // A table exactly as large as the window passes; one class short stops.
  const int need = it.n_inj_limit(1, 1, 1);
  ASSERT_GT(need, 1);
  it.n_inj_limit(0, 1, 1) = need;
  it.n_inj_limit(0, 2, 1) = need;
  EXPECT_NO_THROW(change_bc(1, 0.0));
  it.n_inj_limit(0, 2, 1) = need - 1;
  volum.set_nom(2, "DRAIN");
  const std::string out = test::stop_text([] { change_bc(1, 0.0); });
  EXPECT_NE(out.find("THE MAXIMUM ENERGY OF THE INJECTION IN RESERVOIR DRAIN                FOR VALLEY"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("HAS BEEN FIXED INCORRECTLY"), std::string::npos);
}

}  // namespace
}  // namespace kestran

namespace kestran {
namespace {

// Simpson's rule on [a, b] with n (even) intervals.
template <class F>
long double simpson(F f, long double a, long double b, int n) {
  const long double h = (b - a) / n;
  long double s = f(a) + f(b);
  for (int i = 1; i < n; ++i) s += (i % 2 ? 4 : 2) * f(a + i * h);
  return s * h / 3;
}

// A contact injecting into an empty device: the accepted flux of a Fermi
// contact at E_F = 0 against the spin-degenerate thermionic flux
// 2/(2pi)^(1+d) * integral of v_x f(E) over the injected k range (d free
// transverse axes), with the grid's own k_x cut-off.
class Flux : public Tables {
 protected:
  void SetUp() override {
    Tables::SetUp();
    set_random_source({});
    test::transport_world(3000);
    Tables_reset();
  }
  void Tables_reset() {
    // transport_world cleared the blocks: lay the contact out again, in the
    // test's own folder.
    volum.carpeta_sortida = dir_;
    malles.ncontactes = 1;
    malles.nreservoirs = 2;
    ASSERT_EQ(definicionsdeldispositiu1.volum.allocate(1, 2), 0);
    auto& r = definicionsdeldispositiu2.reservoir;
    for (int k = 1; k <= 2; ++k) {
      r(k).ivol = k;
      r(k).ymin = 0, r(k).ymax = 1e-8;
      r(k).zmin = 0, r(k).zmax = 1e-8;
      r(k).mat_par5 = 0.5;
      r(k).iy1 = r(k).iz1 = 0;
      r(k).iy2 = r(k).iz2 = 2;
    }
    r(1).cara = 4;
    r(1).ix1 = r(1).ix2 = 0;
    r(2).cara = 1;
    r(2).ix1 = r(2).ix2 = 3;
    ASSERT_EQ(contact2.valueres.allocate(0, 2) + contact2.valueresold.allocate(0, 2), 0);
    ASSERT_EQ(contact2.valuereselec.allocate(0, 2, 1, 3000) + contact2.valueresoldelec.allocate(0, 2, 1, 3000), 0);
    auto& pm = parameters;
    for (DArray1* a : {&pm.cxp, &pm.cyp, &pm.czp, &pm.dxp})
      ASSERT_EQ(a->allocate(0, 5), 0);
    for (int i = 0; i <= 5; ++i) {
      pm.cxp(i) = pm.cyp(i) = pm.czp(i) = i * test::kCell;
      pm.dxp(i) = test::kCell;
    }
    // The particle mesh over the cells, all of volume 1 (free electrons, no
    // scattering): a created particle makes its first flight in it.
    for (DArray1* a : {&pm.dyp, &pm.dzp}) {
      ASSERT_EQ(a->allocate(0, 5), 0);
      for (int i = 0; i <= 5; ++i) (*a)(i) = test::kCell;
    }
    ASSERT_EQ(pm.tpv.allocate(0, test::kCells, 0, test::kCells, 0, test::kCells), 0);
    pm.tpv.fill(1);
    definicionsdeldispositiu1.volum(1).flagelectrons = 1;
    varsimul_clasica.ixp_max = test::kCells;
    contact.emax_scatt = 1e3;  // far above every injected energy
    auto& it = injeccio_taula;
    for (auto* a : {&it.injtemps_mitja, &it.injtempsini, &it.injvelocx, &it.injkx, &it.injky, &it.injkz})
      ASSERT_EQ(a->allocate(0, 300, 1, 1, 1, 8), 0);
    ASSERT_EQ(it.injintents.allocate(0, 300, 1, 1, 1, 8), 0);
    ASSERT_EQ(it.n_inj_limit.allocate(0, 1, 1, 1, 1, 8), 0);
    ASSERT_EQ(it.vecto_res.allocate(1, 1, 1, 8), 0);
    ASSERT_EQ(it.e_inj_limit.allocate(1, 1, 1, 8), 0);
    mate_rec& m = definicionsdeldispositiu1.mate(1);
    m.valley_weight(1) = 1;
    m.mat_par4 = 1.0;
    m.fermi = 0.0;
    flags.nk_injeccio = 300;
    flags.flag_ocupacio = 1;
    flags_grafiques2.factor_injeccio = 1.0;
    // The largest k: 12 thermal widths of the heavier mass, so that the
    // transverse draw (half of it each way) loses nothing.
    const double sigma = std::sqrt(test::kMl * m0 * k_b * 300) / hbar;
    contact.maxwevevector = 12 * sigma;
    contact.dkx = contact.dky = contact.dkz = contact.dk_inj = contact.maxwevevector / 300;
    varsimul_clasica.npassos_total = 1000;
    varsimul_clasica2.par_monitor = -1;
    contactes_netre.modus_capacitat = 1;
  }
};

TEST_F(Flux, AcceptedFluxIsTheThermionicFlux) {
  for (int nfree : {0, 1, 2}) {
    materials.confx = 1;
    materials.confy = nfree >= 1;
    materials.confz = nfree >= 2;
    injeccio_previ();
    const auto& it = injeccio_taula;
    const int32_t N = it.n_inj_limit(1, 1, 1);
    ASSERT_GT(N, 20);
    // Expected rate [1/s].
    const long double kb = 1.38e-23L * 300, ml = test::kMl * 9.109136e-31L, mt = test::kMt * 9.109136e-31L;
    const long double K = N * (long double)contact.dkx, kr = contact.maxwevevector, L = 1e-8L;
    auto f = [&](long double e) { return 1 / (1 + std::exp(e / kb)); };
    auto trans = [&](long double ex) -> long double {
      if (nfree == 0) return f(ex);
      if (nfree == 1)
        return simpson([&](long double ky) { return f(ex + kHbar * kHbar * ky * ky / (2 * mt)); }, -kr / 2, kr / 2,
                       4000);
      return 2 * kPi * mt * kb / (kHbar * kHbar) * std::log1p(std::exp(-ex / kb));
    };
    const long double integral =
        simpson([&](long double kx) { return kHbar * kx / ml * trans(kHbar * kHbar * kx * kx / (2 * ml)); }, 0, K,
                2000);
    const long double rate = 2 * integral / std::pow(2 * kPi, 1 + nfree) * std::pow(L, nfree);

    // Each call owes the emissions up to t; the bank is emptied between calls.
    const double dt = 1e-10;
    long long count = 0;
    const int calls = 40;
    for (int c = 1; c <= calls; ++c) {
      reiniciar_banc();
      creacio_llista_par();
      blank.nd4 = blank.nd1 = 0;
      ::testing::internal::CaptureStdout();
      injeccio_fins(c * dt);
      const std::string out = ::testing::internal::GetCapturedStdout();
      ASSERT_EQ(out.find("MAXIM NUMBER"), std::string::npos);
      count += blank.nd4;
      ASSERT_EQ(antisimetria.nactives, blank.nd4);
    }
    const double want = double(rate * calls * dt);
    ASSERT_GT(want, 1e4);
    const double tol = 0.01 * want + 3 * std::sqrt(want);
    EXPECT_NEAR(double(count), want, tol) << nfree << " free axes";
  }
}

// A linear-dispersion (graphene) contact injects the two-dimensional flux of
// both spins: L_t * 2 * int_{kx > 0} d^2k/(2 pi)^2 vF cos(theta) f(hbar vF k)
// per valley, integrated here on its own over the k cells the contact uses
// (|kx| + |kt| up to its last shell of classes, a few kT above E_F along x).
// A table without the spin factor gives half. E_F = 0.1 eV, vF = 1e6 m/s,
// L_t = 10 nm.
TEST_F(Flux, LinearContactInjectsTheFluxOfBothSpins) {
  const int32_t nk = 150;
  auto& it = injeccio_taula;
  for (auto* a : {&it.injtemps_mitja, &it.injtempsini, &it.injvelocx, &it.injkx, &it.injky, &it.injkz})
    ASSERT_EQ(a->allocate(0, (nk + 1) * (nk + 1), 1, 1, 1, 8), 0);
  ASSERT_EQ(it.injintents.allocate(0, (nk + 1) * (nk + 1), 1, 1, 1, 8), 0);
  mate_rec& m = definicionsdeldispositiu1.mate(1);
  m.dispersion = 2;
  m.vel_lin(1) = m.lin_par2(1) = m.lin_par3(1) = 1e6;
  m.fermi = 0.1;
  definicionsdeldispositiu2.reservoir(1).fermi = 0.1;
  materials.confx = materials.confz = 1;
  materials.confy = 0;
  flags.salt_kx = flags.salt_kz = 1;
  parameters.dispersio_z = 1e-8;  // L_t: the packets' width when the grid is not the contact's
  flags.nk_injeccio = nk;
  contact.maxwevevector = 5.4e8;
  contact.dkx = contact.dky = contact.dkz = contact.dk_inj = 5.4e8 / nk;
  injeccio_previ();
  const int32_t shells = int32_t(std::lround(std::sqrt(double(it.n_inj_limit(1, 1, 1))))) - 1;
  ASSERT_EQ((shells + 1) * (shells + 1), it.n_inj_limit(1, 1, 1));
  ASSERT_GT(shells, 40);
  const long double kT = 1.38e-23L * 300, EF = 0.1L * 1.6e-19L, v = 1e6L, Lt = 1e-8L;
  const long double K = (shells + 0.5L) * (long double)contact.dkx;
  auto flux = [&](long double kx) {
    return simpson(
        [&](long double kt) {
          const long double k = std::sqrt(kx * kx + kt * kt);
          return k == 0 ? 0.0L : v * kx / k / (1 + std::exp((kHbar * v * k - EF) / kT));
        },
        -(K - kx), K - kx, 600);
  };
  const long double rate = 2 * Lt / (4 * kPi * kPi) * simpson(flux, 0, K, 600);
  const double dt = 1e-10;
  long long count = 0;
  const int calls = 20;
  for (int c = 1; c <= calls; ++c) {
    reiniciar_banc();
    creacio_llista_par();
    blank.nd4 = blank.nd1 = 0;
    ::testing::internal::CaptureStdout();
    injeccio_fins(c * dt);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(out.find("MAXIM NUMBER"), std::string::npos);
    count += blank.nd4;
  }
  const double want = double(rate * calls * dt);
  ASSERT_GT(want, 1e4);
  EXPECT_NEAR(double(count), want, 0.015 * want + 3 * std::sqrt(want));
}

// Kolmogorov-Smirnov distance between a sample and a distribution function.
// For a discrete distribution (a step function) the two functions are
// compared at the sample's distinct values only, where both jump.
double ks_distance(std::vector<double> x, const std::function<double(double)>& cdf, bool discrete) {
  std::sort(x.begin(), x.end());
  const double n = double(x.size());
  double d = 0;
  for (size_t i = 0; i < x.size();) {
    size_t j = i;
    while (j + 1 < x.size() && x[j + 1] == x[i]) ++j;
    const double c = cdf(x[i]);
    d = std::max(d, std::fabs(double(j + 1) / n - c));
    if (!discrete) d = std::max(d, std::fabs(c - double(i) / n));
    i = j + 1;
  }
  return d;
}

// The wave vectors of the accepted electrons against the distribution of the
// flux they carry: a class k_x of the grid is emitted at a rate v_x times its
// occupation summed over the transverse states, and a free transverse
// component follows the occupation weighted by the normal flux.
TEST_F(Flux, InjectedWaveVectorsFollowTheFluxWeightedDistribution) {
  const long double kb = 1.38e-23L * 300, ml = test::kMl * 9.109136e-31L, mt = test::kMt * 9.109136e-31L;
  auto f = [&](long double e) { return 1 / (1 + std::exp(e / kb)); };
  auto ex = [&](long double kx) { return kHbar * kHbar * kx * kx / (2 * ml); };
  auto et = [&](long double k) { return kHbar * kHbar * k * k / (2 * mt); };
  const double dkx = contact.dkx, kr = contact.maxwevevector;
  for (int nfree : {1, 2}) {
    SCOPED_TRACE(nfree);
    materials.confx = 1;
    materials.confy = 1;
    materials.confz = nfree >= 2;
    injeccio_previ();
    const int32_t N = injeccio_taula.n_inj_limit(1, 1, 1);
    std::vector<double> kx, ky, y, z;
    for (int c = 1; c <= 40; ++c) {
      reiniciar_banc();
      creacio_llista_par();
      blank.nd4 = blank.nd1 = 0;
      ::testing::internal::CaptureStdout();
      injeccio_fins(c * 1e-10);
      ::testing::internal::GetCapturedStdout();
      for (int32_t i = 1; i <= antisimetria.nactives; ++i) {
        const particula& p = definicionsdeldispositiu2.pb(antisimetria.llista_par(i));
        kx.push_back(p.kx);
        ky.push_back(p.ky);
        y.push_back(p.y);
        z.push_back(p.z);
      }
    }
    ASSERT_GT(kx.size(), 5000u);
    const double crit = 1.95 / std::sqrt(double(kx.size()));  // 0.1 % level

    // Normal component: the grid's classes, each weighted by k_x and the
    // transverse integral of the occupation (closed form for two free axes).
    std::vector<double> cum(size_t(N) + 1, 0.0);
    for (int32_t i = 1; i <= N; ++i) {
      const long double k = i * (long double)dkx;
      const long double trans =
          nfree == 2 ? std::log1p(std::exp(-ex(k) / kb))
                     : simpson([&](long double q) { return f(ex(k) + et(q)); }, -kr / 2, kr / 2, 2000);
      cum[size_t(i)] = cum[size_t(i - 1)] + double(k * trans);
    }
    for (double& c : cum) c /= cum.back();
    const double dx = ks_distance(kx, [&](double k) {
      const long i = std::clamp(long(std::floor(k / dkx + 0.5)), 0L, long(N));
      return cum[size_t(i)];
    }, true);
    EXPECT_LT(dx, crit) << "k_x";

    // The entry point is uniform over the face of three equal cells.
    auto uniforme = [](double v) { return std::clamp(v / (3 * test::kCell), 0.0, 1.0); };
    EXPECT_LT(ks_distance(y, uniforme, false), crit) << "y";
    EXPECT_LT(ks_distance(z, uniforme, false), crit) << "z";

    // A free transverse component, for one free axis: the occupation summed
    // over the classes with their k_x weight, integrated along k_y.
    if (nfree == 1) {
      const int M = 4000;
      std::vector<double> g(size_t(M) + 1, 0.0);
      auto dens = [&](long double q) {
        long double s = 0;
        for (int32_t i = 1; i <= N; ++i) s += i * f(ex(i * (long double)dkx) + et(q));
        return s;
      };
      const double h = kr / M;
      long double prev = dens(-kr / 2);
      for (int j = 1; j <= M; ++j) {
        const long double cur = dens(-kr / 2 + j * h);
        g[size_t(j)] = g[size_t(j - 1)] + double((prev + cur) / 2 * h);
        prev = cur;
      }
      for (double& c : g) c /= g.back();
      const double dy = ks_distance(ky, [&](double q) {
        const double u = (q + kr / 2) / h;
        const int j = std::clamp(int(u), 0, M - 1);
        return g[size_t(j)] + (u - j) * (g[size_t(j + 1)] - g[size_t(j)]);
      }, false);
      EXPECT_LT(dy, crit) << "k_y";
    }
  }
}

// A linear (graphene-like) contact, z free and y confined, injects by
// energy: in two dimensions the flux at energy E in direction theta goes as
// E f(E) cos(theta), so the injected electrons' mean energy is
// integral E^2 f / integral E f over the window [0, E_F + 5 kT], whatever the
// two velocities of the valley (they only scale the axes). A table whose
// diagonals end inside the window injects what it has and says so.
TEST_F(Flux, LinearContactInjectsItsWholeWindowByEnergy) {
  auto& it = injeccio_taula;
  constexpr int kMaxClasses = 2500;
  for (auto* a : {&it.injtemps_mitja, &it.injtempsini, &it.injvelocx, &it.injkx, &it.injky, &it.injkz}) {
    a->deallocate();
    ASSERT_EQ(a->allocate(0, kMaxClasses, 1, 1, 1, 8), 0);
  }
  it.injintents.deallocate();
  ASSERT_EQ(it.injintents.allocate(0, kMaxClasses, 1, 1, 1, 8), 0);
  mate_rec& m = definicionsdeldispositiu1.mate(1);
  m.dispersion = 2;
  materials.confx = 1;
  materials.confy = 0;
  materials.confz = 1;
  const double fermi = 0.05, kt = 1.38e-23 * 300 / 1.6e-19;
  const double window = fermi + 300 * double(6.9e-23f) / double(1.6e-19f);
  m.fermi = fermi;
  definicionsdeldispositiu2.reservoir(1).fermi = fermi;
  // 20 steps to the window along x (v = 1e6 m/s); z is twice as slow, so the
  // window's ellipse reaches shell sqrt(20^2 + 40^2) = 44.7.
  const double dk = window * 1.6e-19 / (hbar * test::kVx) / 20;
  contact.dkx = contact.dky = contact.dkz = contact.dk_inj = dk;
  contact.maxwevevector = 60 * dk;
  flags.salt_kx = flags.salt_kz = 1;
  flags.flag_kgrid_maxk = 1;

  const long double kb = kt;
  auto f = [&](long double e) { return 1 / (1 + std::exp((e - fermi) / kb)); };
  const long double want = simpson([&](long double e) { return e * e * f(e); }, 0, window, 2000) /
                           simpson([&](long double e) { return e * f(e); }, 0, window, 2000);
  struct Case {
    int32_t nk;
    bool short_table;
  } cases[] = {{46, false}, {30, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("nk_injeccio " + std::to_string(c.nk));
    flags.nk_injeccio = c.nk;
    const test::Stopped set_up = test::stop_seen([] { injeccio_previ(); });
    ASSERT_FALSE(set_up.stopped) << set_up.text;
    EXPECT_EQ(set_up.printed.find("ENDS BELOW ITS ENERGY WINDOW") != std::string::npos, c.short_table)
        << set_up.printed;
    std::vector<double> e;
    double top = 0;
    for (int call = 1; call <= 40; ++call) {
      reiniciar_banc();
      creacio_llista_par();
      blank.nd4 = blank.nd1 = 0;
      ::testing::internal::CaptureStdout();
      injeccio_fins(call * 5e-11);
      const std::string out = ::testing::internal::GetCapturedStdout();
      ASSERT_EQ(out.find("MAXIM NUMBER"), std::string::npos);
      for (int32_t i = 1; i <= antisimetria.nactives; ++i) {
        const particula& p = definicionsdeldispositiu2.pb(antisimetria.llista_par(i));
        e.push_back(p.energia);
        top = std::max(top, p.energia);
      }
    }
    ASSERT_GT(e.size(), 5000u);
    double mean = 0, var = 0;
    for (double x : e) mean += x;
    mean /= double(e.size());
    for (double x : e) var += (x - mean) * (x - mean);
    const double sigma = std::sqrt(var / double(e.size()) / double(e.size()));
    EXPECT_LE(top, window * (1 + 1e-12)) << "a class above the window was injected";
    if (!c.short_table) {
      // The grid's own discreteness (steps of 9 and 4.5 meV) is well under 1 %.
      EXPECT_NEAR(mean, double(want), 0.005 * double(want) + 4 * sigma);
    } else {
      EXPECT_LT(mean, double(want) - 4 * sigma);
    }
  }
}

}  // namespace
}  // namespace kestran

namespace kestran {
namespace {

// The creation and the schedule, in the flux test's device.
using Creation = Flux;

// A bank of ten slots, empty, for the full-bank cases: unweighted emissions
// along x.
void bank_of_ten() {
  materials.confx = 1;
  flags.flag_ocupacio = 0;
  malles.nmax_particules = 10;
  reiniciar_banc();
  creacio_llista_par();
}

// Both contacts inject; one class per contact owing a known number of emissions.
void one_class(int32_t ic, double tau, double t0) {
  auto& it = injeccio_taula;
  it.n_inj_limit(1, ic, 1) = 1;
  it.injtemps_mitja(1, ic, 1) = tau;
  it.injtempsini(1, ic, 1) = t0;
  it.injintents(1, ic, 1) = 0;
  it.injkx(1, ic, 1) = 1e8;
  it.vecto_res(ic, 1) = 1e8;
}

TEST_F(Creation, PlacementWeightCountsAndBudget) {
  materials.confx = materials.confy = materials.confz = 1;
  flags.flag_ocupacio = 0;
  reiniciar_banc();
  creacio_llista_par();
  // The reservoir's cells are the device cells beside the contact (source
  // contact in cell 0, drain contact in cell 4): the electron starts in them,
  // 0.1 % of a cell from the contact's face, not in the next cell inward.
  struct Case {
    int32_t cara, cell;
    double frac, p, pes;
  } cases[] = {{4, 1, double(0.001f), 0.5, 2.0}, {1, 3, 1.0 - double(0.001f), 4.0, 1.0}};
  for (const Case& k : cases) {
    auto& r = definicionsdeldispositiu2.reservoir(1);
    r.cara = k.cara;
    r.ix1 = r.ix2 = k.cell;
    definicionsdeldispositiu1.mate(1).mat_par4 = k.p;
    one_class(1, 1e-13, 0.0);
    const int32_t s = varsimul_clasica2.slot_lliure;
    ::testing::internal::CaptureStdout();
    injeccio_fins(1.5e-13);  // one emission owed
    ::testing::internal::GetCapturedStdout();
    const particula& p = definicionsdeldispositiu2.pb(s);
    EXPECT_EQ(p.estat, 1);
    EXPECT_EQ(p.ix, k.cell);
    // Placed there; its first partial flight has moved it on since.
    EXPECT_DOUBLE_EQ(p.x_ant, k.cell * test::kCell + k.frac * test::kCell);
    EXPECT_EQ(p.pes, k.pes);
    EXPECT_EQ(p.kx, k.cara == 4 ? 1e8 : -1e8);
    EXPECT_GE(p.y, 0.0);
    EXPECT_LT(p.y, 3 * test::kCell);
    EXPECT_GE(p.temps_mogut, 0.0);
    EXPECT_LT(p.temps_mogut, contact.dtscho * malles.npassos_dt);
    EXPECT_EQ(p.reservori, k.cara == 4 ? varsimul_bucle.ires_font : varsimul_bucle.ires_drenador);
  }
  EXPECT_EQ(blank.nd4, 1);
  EXPECT_EQ(blank.nd1, 1);
  EXPECT_EQ(blank.ninj_t4_pos + blank.ninj_t1_pos, 2);
  EXPECT_EQ(antisimetria.nactives, 2);
  // The run's count of each contact's electrons.
  EXPECT_EQ(varsimul_bucle.injectats_font, 1);
  EXPECT_EQ(varsimul_bucle.injectats_drenador, 1);
}

// With one potential per electron, the new particle's set starts as a copy
// of the common one, whatever the slot held before.
TEST_F(Creation, NewParticleStartsFromTheCommonPotential) {
  materials.confx = 1;
  flags.flag_ocupacio = 0;
  flags.flag_potencial_electro = 1;
  varpoisson.nxmax = varpoisson.nymax = varpoisson.nzmax = 2;
  xarxa2.intern1_desde = 1;
  xarxa2.intern3_fins = 5;
  ASSERT_EQ(varpoisson2.terme_indep_old.allocate(0, malles.nmax_particules, 1, 5), 0);
  reiniciar_banc();
  creacio_llista_par();
  const int32_t s = varsimul_clasica2.slot_lliure;
  test::uniform_field(0, 1e6, -2e6, 5e5);
  test::uniform_field(s, 9, 9, 9);
  xarxa1.nelectrons.fill(7.0);
  for (int32_t n = 1; n <= 5; ++n) {
    varpoisson2.terme_indep_old(0, n) = 1.5 * n;
    varpoisson2.terme_indep_old(s, n) = -1;
  }
  contact2.activatres(s) = 1;
  contact2.valueres(1) = 0.2;
  contact2.valueres(2) = 0.7;
  one_class(1, 1e-13, 0.0);
  // Without its first flight the new electron has deposited no charge yet.
  operacions().moure_particula = [](int32_t) {};
  ::testing::internal::CaptureStdout();
  injeccio_fins(1.5e-13);
  ::testing::internal::GetCapturedStdout();
  restore_operacions();
  ASSERT_EQ(definicionsdeldispositiu2.pb(s).estat, 1);
  for (int32_t i = 0; i <= 3; ++i)
    for (int32_t j = 0; j <= 3; ++j)
      for (int32_t k = 0; k <= 3; ++k) {
        ASSERT_EQ(xarxa1.volt(s, i, j, k), xarxa1.volt(0, i, j, k)) << i << j << k;
        ASSERT_EQ(xarxa1.nelectrons(s, i, j, k), 0.0) << i << j << k;
      }
  for (int32_t n = 1; n <= 5; ++n) EXPECT_EQ(varpoisson2.terme_indep_old(s, n), 1.5 * n);
  EXPECT_EQ(contact2.valueresoldelec(1, s), 0.2);
  EXPECT_EQ(contact2.valueresoldelec(2, s), 0.7);
  EXPECT_EQ(contact2.activatres(s), 0);
}

TEST_F(Creation, EmissionCountsFollowTheClock) {
  materials.confx = 1;
  flags.flag_ocupacio = 0;
  reiniciar_banc();
  creacio_llista_par();
  one_class(1, 1e-13, 0.4e-13);
  ::testing::internal::CaptureStdout();
  injeccio_fins(0.7e-13);
  EXPECT_EQ(blank.nd4, 1);
  injeccio_fins(0.7e-13);  // nothing more owed at the same time
  EXPECT_EQ(blank.nd4, 1);
  injeccio_fins(1.7e-13);
  EXPECT_EQ(blank.nd4, 2);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(injeccio_taula.injintents(1, 1, 1), 2);
}

// An owed emission is accepted when its draw is at most f * fb * g: the
// occupation of the emitting contact, the free states of the opposite one
// and the filter on k_z, each from its own physics, probed on both sides.
TEST_F(Creation, AcceptanceIsOccupationTimesBlockingTimesFilter) {
  materials.confx = materials.confz = 1;
  materials.confy = 0;
  auto& R = definicionsdeldispositiu2.reservoir;
  auto& cn = contactes_netre;
  const double kT = 300 * 1.38e-23 / 1.6e-19;  // eV
  const double kx = 5e8, kz = (0.5 - double(0.1f)) * 1e8;  // the class, and the draw 0.1 across
  // Parabolic energy of the candidate [eV], valley masses of the fixture.
  const double E = 1.05459e-34 * 1.05459e-34 / (2 * 1.6e-19) * (kx * kx / (test::kMl * m0) + kz * kz / (test::kMt * m0));
  struct Case {
    const char* what;
    int ocup, bloq, filtre;
    double eo, ep, v_font, t_font, v_dren, t_dren, econf;
  };
  // clang-format off
  const Case cases[] = {
      {"occupation",                   1, 0, 0, 0.02,  0,     0,    0,    0,    0,    0},
      {"occupation of a moved contact",1, 0, 0, 0,     0,     0.03, 0.01, 0,    0,    0},
      {"confinement raises the state", 1, 0, 0, 0.05,  0,     0,    0,    0,    0,    0.04},
      {"blocking by the drain",        0, 1, 0, 0,     0.01,  0,    0,    0.03, 0.01, 0},
      {"identical opposite contact",   1, 1, 0, 0.015, 0.015, 0,    0,    0,    0,    0},
      {"filter opened by the bias",    0, 0, 1, 0,     0,     0,    0,    0.2,  0,    0},
      {"filter closed without bias",   0, 0, 1, 0,     0,     0,    0,    0,    0,    0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flags.flag_ocupacio = c.ocup;
    flags.flag_bloqueig = c.bloq;
    flags.flag_filtre_kz = c.filtre;
    R(1).fermi = c.eo;
    R(2).fermi = c.ep;
    cn.v_font = c.v_font, blank.tensio_font = c.t_font;
    cn.v_drenador = c.v_dren, blank.tensio_drenador = c.t_dren;
    confinamenta.energia_confinament = c.econf;
    const double dv = c.v_dren - c.v_font;
    const double f = c.ocup ? 1 / (1 + std::exp((E + c.econf - c.eo - (c.v_font - c.t_font)) / kT)) : 1.0;
    const double fb = c.bloq ? 1 / (1 + std::exp(-(E + c.econf - c.ep - (c.v_dren - c.t_dren) + dv) / kT)) : 1.0;
    const double klim = std::fabs(E + dv) * 1.6e-19 / (test::kVz * 1.05459e-34);
    const double g = c.filtre ? (klim > kz ? 1.0 : 0.0) : 1.0;
    const double P = f * fb * g;
    struct Draw {
      double r4;
      bool accepted;
    };
    std::vector<Draw> draws;
    if (P == 0) draws = {{1e-6, false}};
    else if (P == 1) draws = {{0.999, true}};
    else draws = {{P * (1 - 1e-3), true}, {P * (1 + 1e-3), false}};
    for (const Draw& d : draws) {
      // Start contact, k_y, k_z, spin, acceptance; then the creation's own draws.
      const std::vector<float> seq = {0.3f, 0.3f, 0.1f, 0.3f, float(d.r4)};
      size_t next = 0;
      set_random_source([&] { return next < seq.size() ? seq[next++] : 0.3f; });
      reiniciar_banc();
      creacio_llista_par();
      blank.nd4 = blank.nd1 = 0;
      one_class(1, 1e-13, 0.0);
      injeccio_taula.injkx(1, 1, 1) = kx;
      const int32_t s = varsimul_clasica2.slot_lliure;
      ::testing::internal::CaptureStdout();
      injeccio_fins(1.5e-13);  // one emission owed
      ::testing::internal::GetCapturedStdout();
      set_random_source({});
      EXPECT_NEAR(definicionsdeldispositiu2.pb(s).energia, E, 1e-6 * E);
      EXPECT_NEAR(definicionsdeldispositiu2.pb(s).kz, kz, 1e-6 * kz);
      EXPECT_EQ(blank.nd4, d.accepted ? 1 : 0) << "P = " << P << ", draw " << d.r4;
    }
  }

  // A face that does not look along x cannot inject.
  flags.flag_ocupacio = flags.flag_bloqueig = flags.flag_filtre_kz = 0;
  R(1).cara = 2;
  reiniciar_banc();
  creacio_llista_par();
  one_class(1, 1e-13, 0.0);
  EXPECT_NE(test::stop_text([] { injeccio_fins(1.5e-13); }).find("KESTRAN RUN ERROR [] TRYING TO INJECT FROM 2,3,5,6 SURFACES"),
            std::string::npos);
}

// In the capacitance scan an accepted electron is only counted, as the
// density q / (v dt A) it brings to the plane over one Poisson step dt;
// the drain's electrons, moving the other way, take it back.
TEST_F(Creation, ScanCountsTheChargeAndCreatesNoParticle) {
  materials.confx = materials.confy = materials.confz = 1;
  flags.flag_ocupacio = 0;
  contactes_netre.modus_capacitat = -1;
  contactes_netre.rho_ele_d = 0;
  reiniciar_banc();
  creacio_llista_par();
  auto& R = definicionsdeldispositiu2.reservoir;
  const double k = 1e8, v = 1.05459e-34 * k / (test::kMl * m0), dt = 10 * 1e-16, A = 1e-8 * 1e-8;
  one_class(1, 1e-13, 0.0);
  injeccio_fins(2.5e-13);  // two from the source face
  EXPECT_NEAR(contactes_netre.rho_ele_d, 2 * 1.6e-19 / (v * dt * A), 1e-6 * 2 * 1.6e-19 / (v * dt * A));
  R(1).cara = 1;
  one_class(1, 1e-13, 0.0);
  injeccio_fins(1.5e-13);  // one from a drain face
  EXPECT_NEAR(contactes_netre.rho_ele_d, 1.6e-19 / (v * dt * A), 1e-6 * 1.6e-19 / (v * dt * A));
  EXPECT_EQ(antisimetria.nactives, 0);
  EXPECT_EQ(blank.nd4 + blank.nd1, 0);
}

TEST_F(Creation, FullBankWarnsAndCreatesNothing) {
  bank_of_ten();
  blank.nd4 = 8;  // nmax - 2: one more fits
  one_class(1, 1e-13, 0.0);
  ::testing::internal::CaptureStdout();
  injeccio_fins(1.5e-13);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().find("MAXIM NUMBER OF PARTICLES"), std::string::npos);
  EXPECT_EQ(blank.nd4, 9);
  ::testing::internal::CaptureStdout();
  injeccio_fins(2.5e-13);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("KESTRAN RUN WARNING [] MAXIM NUMBER OF PARTICLES "),
            std::string::npos);
  EXPECT_EQ(blank.nd4, 9);
  EXPECT_EQ(antisimetria.nactives, 1);
}

// A device that injects far more electrons than the bank holds gets one
// warning per injection call with the number refused, not a line for each
// of them (a wide device filled standard output at 2 MB a step).
TEST_F(Creation, FullBankWarnsOncePerCallWithTheCount) {
  bank_of_ten();
  auto warnings = [](const std::string& out) {
    std::vector<std::string> lines;
    for (std::size_t at = out.find("MAXIM NUMBER OF PARTICLES"); at != std::string::npos;
         at = out.find("MAXIM NUMBER OF PARTICLES", at + 1)) {
      const std::size_t start = out.rfind('\n', at) + 1;
      lines.push_back(out.substr(start, out.find('\n', at) - start));
    }
    return lines;
  };
  // 1000 electrons due from one class: 9 fit (the bank keeps a slot free).
  one_class(1, 1e-16, 0.0);
  ::testing::internal::CaptureStdout();
  injeccio_fins(1.00005e-13);
  std::vector<std::string> lines = warnings(::testing::internal::GetCapturedStdout());
  EXPECT_EQ(blank.nd4, 9);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], " KESTRAN RUN WARNING [] MAXIM NUMBER OF PARTICLES : 991 ELECTRONS NOT INJECTED");
  // The next call warns again, for its own electrons only.
  ::testing::internal::CaptureStdout();
  injeccio_fins(1.50005e-13);
  lines = warnings(::testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], " KESTRAN RUN WARNING [] MAXIM NUMBER OF PARTICLES : 500 ELECTRONS NOT INJECTED");
  EXPECT_EQ(blank.nd4, 9);
}

// Once the bank is full the step draws no more attempts: two million owed
// cost a few dozen draws, every one of them is counted as not injected, and
// the debt is settled, so the next step owes nothing from this one.
TEST_F(Creation, FullBankStopsTheStepAndSettlesItsDebt) {
  bank_of_ten();
  // Two classes of the contact owe 10^6 each.
  one_class(1, 1e-19, 0.0);
  auto& it = injeccio_taula;
  ASSERT_GE(it.injtemps_mitja.ubound(1), 2);
  it.n_inj_limit(1, 1, 1) = 2;
  it.injtemps_mitja(2, 1, 1) = 1e-19;
  it.injtempsini(2, 1, 1) = 0.0;
  it.injintents(2, 1, 1) = 0;
  it.injkx(2, 1, 1) = 2e8;
  long draws = 0;
  set_random_source([&draws] {
    ++draws;
    return 0.3f;
  });
  ::testing::internal::CaptureStdout();
  injeccio_fins(1.00000005e-13);
  const std::string out = ::testing::internal::GetCapturedStdout();
  set_random_source({});
  EXPECT_EQ(blank.nd4 + blank.nd1, 9);
  EXPECT_LT(draws, 200);
  EXPECT_NE(out.find(" KESTRAN RUN WARNING [] MAXIM NUMBER OF PARTICLES : 1999991 ELECTRONS NOT INJECTED"),
            std::string::npos)
      << out;
  for (int32_t n : {1, 2}) EXPECT_EQ(it.injintents(n, 1, 1), 1000000) << n;
  ::testing::internal::CaptureStdout();
  injeccio_fins(1.00000005e-13);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().find("MAXIM NUMBER OF PARTICLES"), std::string::npos);
}

TEST_F(Creation, ScheduleTimeline) {
  materials.confx = materials.confy = materials.confz = 1;
  reiniciar_banc();
  creacio_llista_par();
  flags.flag_injeccio_discreta = 1;
  flags.flag_scattering = 1;
  auto& ent = definicionsdeldispositiu3.injeccio_programada(1);
  ent.activa = 1;
  ent.pas_injeccio = 10;
  ent.pas_dispersio = 50;
  ent.vol_injeccio = 1;
  ent.vall = 1;
  ent.kx = 1.5e9;
  ent.aleat1 = 0.999;  // last of three y cells
  ent.aleat2 = 0.001;  // first z cell
  ent.spin = 2;
  ent.mecanisme = 23;
  ent.slot_disp = 3;
  // Slot 3 of the material: optical emission of 0.035 eV applied in one step.
  mate_rec& m = definicionsdeldispositiu1.mate(1);
  m.slot_code(3) = 23;
  m.slot_energy(3) = 0.035;
  m.slot_steps(3) = 1;
  ASSERT_EQ(probabilitat.nms.allocate(1, 1, 1, 10), 0);
  ASSERT_EQ(power.scatt_counter.allocate(0, 3, 0, 3, 0, 3) + power.potenciascatt.allocate(0, 3, 0, 3, 0, 3), 0);
  // The device cells belong to volume 1, of material 1.
  ASSERT_EQ(parameters.tpv.allocate(0, 3, 0, 3, 0, 3), 0);
  parameters.tpv.fill(1);
  definicionsdeldispositiu1.volum(1).material = 1;
  const int32_t s = varsimul_clasica2.slot_lliure;
  double energia_abans = 0;
  ::testing::internal::CaptureStdout();
  for (int32_t ipas = 1; ipas <= 60; ++ipas) {
    varsimul_clasica2.ipas = ipas;
    if (flags.flag_injeccio_discreta == 1) injeccio_discreta();
    if (ipas == 9) {
      EXPECT_EQ(antisimetria.nactives, 0);
    }
    if (ipas == 10) {
      ASSERT_EQ(antisimetria.nactives, 1);
      const particula& p = definicionsdeldispositiu2.pb(s);
      EXPECT_EQ(ent.slot_pb, s);
      EXPECT_EQ(p.iy, 2);
      EXPECT_EQ(p.iz, 0);
      EXPECT_EQ(p.spin, -1);
      EXPECT_EQ(p.kx, 1.5e9);
      EXPECT_EQ(p.temps_mogut, 0.0);  // a scheduled electron starts with no budget
      EXPECT_DOUBLE_EQ(p.y_ant, 0.999 * 1e-8);  // where it was placed, before its first flight
    }
    if (ipas == 49) {
      EXPECT_EQ(flags.flag_injeccio_discreta, 1);
      EXPECT_EQ(probabilitat.nms(1, 3), 0);
      energia_abans = definicionsdeldispositiu2.pb(s).energia;
    }
    if (ipas == 50) {
      // The event is carried out at once: the electron has emitted one phonon.
      const particula& p = definicionsdeldispositiu2.pb(s);
      EXPECT_EQ(flags.flag_injeccio_discreta, 0);
      EXPECT_EQ(p.mecanisme, 23);
      EXPECT_EQ(p.param_disp, 3);
      EXPECT_EQ(p.energia_disp, -0.035);
      EXPECT_EQ(p.pas_event, 0);
      EXPECT_EQ(probabilitat.nms(1, 3), 1);
      const double e = 0.5 * (hbar * 1.5e9) * (hbar * 1.5e9) / (test::kMl * m0) / q_e;  // 0.0875 eV at injection
      EXPECT_NEAR(energia_abans, e, 1e-9 * e);
      EXPECT_NEAR(p.energia, e - 0.035, 1e-9 * e);
    }
  }
  ::testing::internal::GetCapturedStdout();
  // A scheduled electron is not one the contact injected.
  EXPECT_EQ(varsimul_bucle.injectats_font + varsimul_bucle.injectats_drenador, 0);
}

// Scheduled entry e: one electron injected at step 1 with a forced optical
// emission (code 23, slot 3) at step 5; `scattering` is the run's switch.
injeccio_programada_rec& forced_entry(int32_t e, int32_t scattering) {
  materials.confx = 1;
  reiniciar_banc();
  creacio_llista_par();
  flags.flag_injeccio_discreta = 1;
  flags.flag_scattering = scattering;
  auto& ent = definicionsdeldispositiu3.injeccio_programada(e);
  ent.activa = 1;
  ent.pas_injeccio = 1;
  ent.pas_dispersio = 5;
  ent.vol_injeccio = 1;
  ent.vall = 1;
  ent.kx = 3e8;
  ent.aleat1 = ent.aleat2 = 0.5;
  ent.mecanisme = 23;
  ent.slot_disp = 3;
  definicionsdeldispositiu1.mate(1).slot_code(3) = 23;
  return ent;
}

// The forced event goes only to the electron the entry created; one whose
// electron has gone is skipped with a warning.
TEST_F(Creation, ForcedEventSkipsAReusedSlot) {
  auto& ent = forced_entry(1, 1);
  definicionsdeldispositiu3.injeccio_programada(2) = ent;  // a second electron, at the same steps
  ASSERT_EQ(probabilitat.nms.allocate(1, 1, 1, 10), 0);
  ASSERT_EQ(power.scatt_counter.allocate(0, 3, 0, 3, 0, 3) + power.potenciascatt.allocate(0, 3, 0, 3, 0, 3), 0);
  ::testing::internal::CaptureStdout();
  varsimul_clasica2.ipas = 1;
  injeccio_discreta();
  const int32_t s = ent.slot_pb, s2 = definicionsdeldispositiu3.injeccio_programada(2).slot_pb;
  ASSERT_GE(s, 1);
  ASSERT_GE(s2, 1);
  ASSERT_NE(s, s2);
  // The first electron leaves and another particle is created in its slot,
  // which carries its serial no longer; the second one leaves for good.
  alliberar_slot(s);
  definicionsdeldispositiu2.serial_pb(s) = -7;
  definicionsdeldispositiu2.pb(s).estat = 1;
  alliberar_slot(s2);
  ::testing::internal::GetCapturedStdout();
  varsimul_clasica2.ipas = 5;
  ::testing::internal::CaptureStdout();
  injeccio_discreta();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Neither event happens, and the run says so for each.
  const std::string t = Record().d(5 * contact.dtscho).str();
  auto line = [&](int e) {
    return " KESTRAN RUN WARNING [] THE FORCED SCATTERING EVENT OF SCHEDULED INJECTION           " + std::to_string(e) +
           " AT" + t +
           " S (MECHANISM          23 ) IS SKIPPED: ITS ELECTRON IS NOT IN THE DEVICE (REFUSED AT INJECTION OR "
           "ALREADY GONE)\n";
  };
  EXPECT_EQ(out, line(1) + line(2));
  EXPECT_NE(definicionsdeldispositiu2.pb(s).mecanisme, 23);
  EXPECT_NE(definicionsdeldispositiu2.pb(s2).mecanisme, 23);
  EXPECT_EQ(probabilitat.nms(1, 3), 0);
  EXPECT_EQ(flags.flag_injeccio_discreta, 0);
}

// With scattering off in every volume the run has no scattering state: the
// forced event cannot act and is skipped, and the run says when, which
// mechanism, and in which volume the electron was.
TEST_F(Creation, ForcedEventWithoutScatteringWarns) {
  auto& ent = forced_entry(2, 0);
  definicionsdeldispositiu1.mate(1).slot_energy(3) = 0.035;
  definicionsdeldispositiu1.mate(1).slot_steps(3) = 1;
  ASSERT_EQ(probabilitat.nms.allocate(1, 1, 1, 10), 0);
  ASSERT_EQ(parameters.tpv.allocate(0, 3, 0, 3, 0, 3), 0);
  parameters.tpv.fill(1);
  volum.set_nom(1, "CHANNEL             ");
  std::string out;
  double energia = 0;
  for (int32_t ipas = 1; ipas <= 6; ++ipas) {
    varsimul_clasica2.ipas = ipas;
    if (ipas == 4) energia = definicionsdeldispositiu2.pb(ent.slot_pb).energia;
    ::testing::internal::CaptureStdout();
    if (flags.flag_injeccio_discreta == 1) injeccio_discreta();
    const std::string o = ::testing::internal::GetCapturedStdout();
    if (ipas == 5) out = o;
    else EXPECT_EQ(o.find("WARNING"), std::string::npos) << ipas << o;
  }
  const particula& p = definicionsdeldispositiu2.pb(ent.slot_pb);
  EXPECT_EQ(p.energia, energia);
  EXPECT_NE(p.mecanisme, 23);
  EXPECT_EQ(probabilitat.nms(1, 3), 0);
  EXPECT_EQ(flags.flag_injeccio_discreta, 0);
  const std::string t = Record().d(5 * contact.dtscho).str();
  EXPECT_EQ(out, " KESTRAN RUN WARNING [] THE FORCED SCATTERING EVENT OF SCHEDULED INJECTION           2 AT" + t +
                     " S (MECHANISM          23 ) IS SKIPPED: ITS ELECTRON IS IN VOLUME CHANNEL, WHICH HAS SCATTERING "
                     "OFF, AS EVERY VOLUME HAS; SWITCH SCATTERING ON IN THE VOLUMES WHERE THE EVENT MAY ACT\n");
}

}  // namespace
}  // namespace kestran
