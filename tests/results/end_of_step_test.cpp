// The writers that run once at the end of a sweep step: the k histograms,
// the averaged map of the mesh and the injection lists.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "common/conversions.hpp"
#include "results/result.hpp"
#include "common/result_file.hpp"
#include "results/result_fixture.hpp"

namespace kestran {
namespace {

using test::lines_of;
using test::read_all;
using test::values;
namespace fs = std::filesystem;

class EndOfStep : public test::ResultFiles {
 protected:
  // A mesh of cells 0..n along each axis, nodes 0..n+1, every array the map reads.
  void mesh(int32_t nx, int32_t ny, int32_t nz) {
    auto& vp = varpoisson;
    vp.nxmax = nx, vp.nymax = ny, vp.nzmax = nz;
    auto& x1 = xarxa1;
    ASSERT_EQ(x1.volt.allocate(-1, 0, 0, nx + 1, 0, ny + 1, 0, nz + 1), 0);
    for (DArray3* a : {&x1.potencialpromigx, &x1.campexpromig, &x1.campezpromig, &x1.carregapromig,
                       &x1.carregapromigelect, &x1.qffixamalla, &power.potenciascatt, &power.powercinepromig,
                       &power.powerquanpromig})
      ASSERT_EQ(a->allocate(0, nx + 1, 0, ny + 1, 0, nz + 1), 0);
    ASSERT_EQ(power.scatt_counter.allocate(0, nx + 1, 0, ny + 1, 0, nz + 1), 0);
  }
};

TEST_F(EndOfStep, HistogramsPerBinAndCellWithTheirAxes) {
  flags.nkdist_min = 2, flags.nkdist_max = 3;
  varpoisson.nxmax = 4;
  extres_superposicio.dk_distribucio = 1e7;
  auto& d = particulesclasicques1;
  for (DArray2* a : {&d.distrib_kx, &d.distrib_pq, &d.distrib_pc}) ASSERT_EQ(a->allocate(-2, 3, 0, 4), 0);
  ASSERT_EQ(parameters.cx.allocate(0, 5), 0);
  for (int32_t i = 0; i <= 5; ++i) parameters.cx(i) = i * 1e-8;
  // Each count tells its bin and cell.
  auto fill = [&] {
    for (int32_t b = -2; b <= 3; ++b)
      for (int32_t i = 0; i <= 4; ++i) {
        d.distrib_kx(b, i) = 100 * b + i;
        d.distrib_pq(b, i) = 1000 + 100 * b + i;
        d.distrib_pc(b, i) = -(100 * b + i);
      }
  };
  // The divisor is the number of Poisson steps accumulated, one at least;
  // neither the Poisson step count nor npas_distrib, a time step, enter it.
  const struct {
    int32_t npassos, ipas_poisson, npas_distrib;
    double n_d;
  } cases[] = {{10, 13, 3, 10}, {0, 3, 3, 1}, {4, 2, 5, 4}, {10, 100, 300, 10}};
  for (const auto& c : cases) {
    fill();
    d.npassos = c.npassos;
    varsimul_clasica2.ipas_poisson = c.ipas_poisson;
    malles.npas_distrib = c.npas_distrib;
    writedistribucio();
    const auto kx = lines_of(file("KXDISTRIBUTION1010001.TXT"));
    ASSERT_EQ(kx.size(), 30u);
    for (std::size_t n = 0; n < kx.size(); ++n) {
      const int32_t b = -2 + static_cast<int32_t>(n / 5), i = static_cast<int32_t>(n % 5);  // cells run fastest
      const std::vector<double> want = {(100 * b + i) / c.n_d, (1000 + 100 * b + i) / c.n_d, -(100 * b + i) / c.n_d};
      const std::vector<double> got = values(kx[n]);
      ASSERT_EQ(got.size(), 3u) << kx[n];
      for (int col = 0; col < 3; ++col) EXPECT_NEAR(got[col], want[col], 5e-5 * std::fabs(want[col])) << kx[n];
    }
    // The next sweep step starts afresh.
    EXPECT_EQ(d.npassos, 0);
    for (const DArray2* a : {&d.distrib_kx, &d.distrib_pq, &d.distrib_pc})
      for (int32_t b = -2; b <= 3; ++b)
        for (int32_t i = 0; i <= 4; ++i) ASSERT_EQ((*a)(b, i), 0.0);
  }
  fill();
  d.npassos = 1;
  writedistribucio();
  EXPECT_EQ(lines_of(file("KXDISTRIBUTION1010001.TXT"))[0], "-0.20000E+003  0.80000E+003  0.20000E+003");
  EXPECT_EQ(lines_of(file("KDISTRIBUTIONAXIS.TXT")),
            (std::vector<std::string>{"-0.20000E+008", "-0.10000E+008", " 0.00000E+000", " 0.10000E+008",
                                      " 0.20000E+008", " 0.30000E+008"}));
  EXPECT_EQ(lines_of(file("XDISTRIBUTIONAXIS.TXT")),
            (std::vector<std::string>{" 0.00000E+000", " 0.10000E-007", " 0.20000E-007", " 0.30000E-007",
                                      " 0.40000E-007"}));
}

TEST_F(EndOfStep, AveragedMapHasEveryNodeAndRestartsTheAverages) {
  mesh(1, 1, 1);
  auto& x1 = xarxa1;
  varsimul_clasica2.nmitja = 4;
  for (int32_t i = 0; i <= 2; ++i)
    for (int32_t j = 0; j <= 2; ++j)
      for (int32_t k = 0; k <= 2; ++k) {
        const double node = 100 * i + 10 * j + k;  // tells the node
        x1.volt(0, i, j, k) = node;
        x1.volt(-1, i, j, k) = -1;
        x1.potencialpromigx(i, j, k) = 4 * node;
        x1.campexpromig(i, j, k) = 8;
        x1.campezpromig(i, j, k) = -2;
        x1.qffixamalla(i, j, k) = 3 * q_e;
        x1.carregapromig(i, j, k) = 1;
        x1.carregapromigelect(i, j, k) = 6;
        power.scatt_counter(i, j, k) = 7;
        power.potenciascatt(i, j, k) = 0.5;
        power.powercinepromig(i, j, k) = 2;
      }
  writepotpromig();
  const auto l = lines_of(file("XYZDISTRIBUTION1010001.TXT"));
  ASSERT_EQ(l.size(), 27u);  // nodes 0..2 along each axis, k fastest
  // A classical run without power or scattering: six columns and five zeros.
  EXPECT_EQ(l[0],
            " 0.00000E+000  0.00000E+000  0.20000E+001 -0.50000E+000  0.30000E+001  0.25000E+000  0.00000E+000"
            "  0.00000E+000  0.00000E+000  0.00000E+000  0.00000E+000");
  EXPECT_EQ(values(l[1])[0], 1);
  EXPECT_EQ(values(l[3])[0], 10);
  EXPECT_EQ(values(l[26])[0], 222);
  EXPECT_EQ(values(l[26])[1], 222);
  // The averages start again; the per-electron average only with per-electron sets.
  EXPECT_EQ(varsimul_clasica2.nmitja, 0);
  for (int32_t i = 0; i <= 2; ++i)
    for (int32_t j = 0; j <= 2; ++j)
      for (int32_t k = 0; k <= 2; ++k) {
        EXPECT_EQ(x1.potencialpromigx(i, j, k), 0);
        EXPECT_EQ(x1.campexpromig(i, j, k), 0);
        EXPECT_EQ(x1.campezpromig(i, j, k), 0);
        EXPECT_EQ(x1.carregapromig(i, j, k), 0);
        EXPECT_EQ(x1.carregapromigelect(i, j, k), 6);
        EXPECT_EQ(x1.qffixamalla(i, j, k), 3 * q_e);
        EXPECT_EQ(power.scatt_counter(i, j, k), 7);
        EXPECT_EQ(power.potenciascatt(i, j, k), 0.5);
        EXPECT_EQ(power.powercinepromig(i, j, k), 2);
      }
  flags.flag_potencial_electro = 1;
  writepotpromig();  // nmitja 0: divided by 1, and 0 again afterwards
  EXPECT_EQ(varsimul_clasica2.nmitja, 0);
  EXPECT_EQ(values(lines_of(file("XYZDISTRIBUTION1010001.TXT"))[0])[6], 6);
  EXPECT_EQ(x1.carregapromigelect(1, 1, 1), 0);
}

// A map of no sample (average_from after the step's last Poisson step) reads
// 0 in its averaged columns as if that were the device's state: the writer
// says so, naming the file; a map of samples says nothing.
TEST_F(EndOfStep, AMapOfNoSampleIsToldOnStandardOutput) {
  mesh(1, 1, 1);
  const std::string warning = " KESTRAN RUN WARNING [] THE MAP " + file("XYZDISTRIBUTION1010001.TXT").string() +
                              " AVERAGES NO POISSON STEP (AVERAGE_FROM COMES AFTER THE LAST POISSON STEP OF THE STEP): ITS "
                              "AVERAGED COLUMNS READ 0\n";
  for (int32_t samples : {0, 1, 3}) {
    SCOPED_TRACE(samples);
    varsimul_clasica2.nmitja = samples;
    ::testing::internal::CaptureStdout();
    writepotpromig();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), samples == 0 ? warning : "");
    EXPECT_EQ(lines_of(file("XYZDISTRIBUTION1010001.TXT")).size(), 27u);
  }
}

TEST_F(EndOfStep, LastFiveColumnsFollowTheFirstCaseThatHolds) {
  mesh(0, 0, 0);
  auto& x1 = xarxa1;
  auto& c = varsimul_clasica;
  c.npassos_total = 30, malles.npas_mig = 10;
  contact.dtscho = 1e-15;  // T = 20 steps = 2e-14 s
  auto fill = [&] {
    varsimul_clasica2.nmitja = 2;
    x1.carregapromigelect(0, 0, 0) = 6;       // /n: 3
    power.scatt_counter(0, 0, 0) = 7;
    power.potenciascatt(0, 0, 0) = 0.25;
    power.powercinepromig(0, 0, 0) = 4e-14;   // /T: 2
    power.powerquanpromig(0, 0, 0) = 1e-13;   // /T: 5
  };
  const double n24 = 7;  // the scattering count
  const struct {
    int P, C, Q, E, S, D;
    std::vector<double> want;
  } cases[] = {
      {1, 1, 0, 0, 0, 0, {0, n24, 0.25, 2, 0}},  // 1
      {1, 0, 1, 0, 1, 0, {0, n24, 0.25, 2, 5}},  // 2
      {1, 1, 1, 1, 0, 0, {3, n24, 0.25, 2, 0}},  // 3: before 4
      {1, 0, 1, 1, 0, 1, {3, n24, 0.25, 2, 5}},  // 4
      {0, 1, 0, 0, 0, 0, {0, 0, 0, 0, 0}},       // 5
      {0, 1, 0, 1, 0, 0, {3, 0, 0, 0, 0}},       // 6
      {0, 1, 0, 0, 1, 0, {n24, 0.25, 0, 0, 0}},  // 7: the count one column to the left
      {0, 0, 2, 1, 1, 0, {n24, 0.25, 0, 0, 0}},  // 8
      // No case holds: zeros, never an empty file.
      {0, 1, 0, 1, 1, 0, {0, 0, 0, 0, 0}},
      {0, 0, 2, 1, 1, 1, {0, 0, 0, 0, 0}},
      {1, 0, 2, 0, 1, 0, {n24, 0.25, 0, 0, 0}},  // P = 1 without C or Q = 1 falls to case 8
      {1, 0, 2, 0, 0, 0, {0, 0, 0, 0, 0}},
  };
  for (const auto& cs : cases) {
    auto& f = flags;
    f.flag_power = cs.P, f.flag_particles = cs.C, f.flag_quantic = cs.Q, f.flag_potencial_electro = cs.E;
    f.flag_scattering = cs.S, f.flag_injeccio_discreta = cs.D;
    fill();
    writepotpromig();
    const auto l = lines_of(file("XYZDISTRIBUTION1010001.TXT"));
    ASSERT_EQ(l.size(), 8u);
    const std::vector<double> v = values(l[0]);
    ASSERT_EQ(v.size(), 11u) << l[0];
    for (int k = 0; k < 5; ++k)
      EXPECT_NEAR(v[6 + k], cs.want[k], 5e-5 * std::fabs(cs.want[k]))
          << "P" << cs.P << " C" << cs.C << " Q" << cs.Q << " E" << cs.E << " S" << cs.S << " D" << cs.D << " col "
          << 7 + k;
  }
}

TEST_F(EndOfStep, MapWithoutPowerArraysWritesZerosWhereTheyWouldStand) {
  mesh(0, 0, 0);
  power.powercinepromig.deallocate();
  power.powerquanpromig.deallocate();
  power.scatt_counter.deallocate();
  flags.flag_power = 1, flags.flag_particles = 1;
  malles.npas_mig = 5;  // past the run's steps: T is one step
  contact.dtscho = 1e-15;
  writepotpromig();
  const auto l = lines_of(file("XYZDISTRIBUTION1010001.TXT"));
  ASSERT_EQ(l.size(), 8u);
  for (const auto& line : l) EXPECT_EQ(line.find("NaN"), std::string::npos) << line;
}

TEST_F(EndOfStep, InjectionListsKeepTheOrderOfInjection) {
  auto& e = electrodes;
  for (DArray1* a : {&e.posicio_x_incial_drenador, &e.posicio_y_incial_drenador, &e.posicio_z_incial_drenador,
                     &e.vector_kx_incial_drenador, &e.vector_ky_incial_drenador, &e.vector_kz_incial_drenador,
                     &e.vector_coherencia_drenador, &e.posicio_x_incial_font, &e.posicio_y_incial_font,
                     &e.posicio_z_incial_font, &e.vector_kx_incial_font, &e.vector_ky_incial_font,
                     &e.vector_kz_incial_font, &e.vector_coherencia_font})
    ASSERT_EQ(a->allocate(0, 3), 0);
  for (int32_t i = 1; i <= 3; ++i) {
    e.posicio_x_incial_drenador(i) = i * 1e-9;
    e.posicio_y_incial_drenador(i) = 2e-9;
    e.posicio_z_incial_drenador(i) = 3e-9;
    e.vector_kx_incial_drenador(i) = -1e8 * i;
    e.vector_ky_incial_drenador(i) = 0;
    e.vector_kz_incial_drenador(i) = 5e7;
    e.vector_coherencia_drenador(i) = i * 1e-15;
  }
  varsimul_clasica2.ninj_cont1 = 3;
  varsimul_clasica2.ninj_cont4 = 0;
  estadistica_injeccio();
  EXPECT_TRUE(fs::exists(file("CONT_4FACE1010001.TXT")));
  EXPECT_EQ(read_all(file("CONT_4FACE1010001.TXT")), "");
  const auto l = lines_of(file("CONT_1FACE1010001.TXT"));
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0],
            " 0.10000E-008  0.20000E-008  0.30000E-008 -0.10000E+009  0.00000E+000  0.50000E+008  0.10000E-014");
  EXPECT_EQ(values(l[2])[0], 3e-9);
  EXPECT_EQ(values(l[2])[3], -3e8);
  // A count past the arrays lists what they hold.
  varsimul_clasica2.ninj_cont1 = 5;
  estadistica_injeccio();
  EXPECT_EQ(lines_of(file("CONT_1FACE1010001.TXT")).size(), 3u);
}

TEST_F(EndOfStep, NeutralityRecordOfTheContacts) {
  auto& fg = flags_grafiques;
  fg.flag_neutrality_out = 1, fg.int_neutrality = 2;
  auto& r = definicionsdeldispositiu2.reservoir;
  ASSERT_EQ(r.allocate(1, 2), 0);
  varsimul_bucle.ires_font = 2, varsimul_bucle.ires_drenador = 1;
  r(2).con_p48 = 1e-8, r(2).fermi = 0.05;  // source
  r(1).con_p48 = 2e-8, r(1).fermi = -0.05;  // drain
  auto& cn = contactes_netre;
  cn.v_font = 0.1, cn.v_drenador = -0.4;
  cn.camp_font = 1e6, cn.camp_drenador = -2e6;
  cn.q_neta_font = 10, cn.q_neta_drenador = -20;
  cn.eps_font = 1e-10, cn.eps_drenador = 2e-10;
  cn.ample_s = 3e-9, cn.ample_d = 0;
  cn.camp_deriva_s = 4e3, cn.camp_deriva_d = -5e3;
  contact.dtscho = 1e-16;
  open_ficheros();
  for (int32_t s = 1; s <= 4; ++s) {
    varsimul_clasica2.ipas = s;
    write_evolucio();
  }
  close_ficheros();
  const auto l = lines_of(file("NEUTRALITY1010001.TXT"));
  ASSERT_EQ(l.size(), 2u);
  // Source: 1e6 - 10 / 1e-10 * 1e-8 = 999000; drain: -2e6 + (-20) / 2e-10 * 2e-8 = -2002000.
  EXPECT_EQ(l[0], e17_9(to_single(2e-16)) +
                      "  0.100000E+00 -0.400000E+00  0.100000E+07 -0.200000E+07  0.100000E+02 -0.200000E+02"
                      "  0.999000E+06 -0.200200E+07  0.500000E-01 -0.500000E-01  0.200000E-07  0.100000E-07"
                      "  0.300000E-08  0.000000E+00  0.400000E+04 -0.500000E+04");
  // Nothing is reset: the next record repeats the state.
  EXPECT_EQ(l[1].substr(17), l[0].substr(17));
  // Without the neutrality set-up (no permittivities, no reservoirs) the record holds no NaN.
  reset_blocks();
  volum.carpeta_sortida = dir_.string() + "/";
  varsimul_clasica2.etiqueta = "1010001";
  fg.flag_neutrality_out = 1, fg.int_neutrality = 1;
  varsimul_clasica2.ipas = 1;
  open_ficheros();
  write_evolucio();
  close_ficheros();
  const auto z = lines_of(file("NEUTRALITY1010001.TXT"));
  ASSERT_EQ(z.size(), 1u);
  EXPECT_EQ(z[0].find("NaN"), std::string::npos) << z[0];
}

}  // namespace
}  // namespace kestran
