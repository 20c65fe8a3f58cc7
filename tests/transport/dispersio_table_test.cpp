// The rate tables as prob_sct leaves them: raw rates in the DISPERSIO files,
// cumulative probabilities in pr, flight-time scales in prt; file names from
// material names; and the graphene angle tables.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "transport/dispersio.hpp"
#include "transport/rates_fixture.hpp"
#include "fixtures/stop_text.hpp"

namespace kestran {
namespace {

std::string read_file(const std::string& name) {
  std::ifstream f(name);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// GaAs with its four shipped mechanisms (data/materials/GaAs.txt), a material
// with nothing to scatter (a switched-off slot, the Klein marker, an unknown
// code), and a material whose grid starts below zero energy.
void three_materials(const std::string& folder) {
  test::rates_world(3, 40, 0.005, 0.0, folder);
  mate_rec& g = test::slot(1, 1, 21);
  g.slot_coupling(1) = test::kGaAsDac;
  g.slot_density(1) = test::kGaAsRho;
  g.slot_sound(1) = test::kGaAsSound;
  g.slot_mass(1) = test::kGaAsMass;
  for (int k : {2, 3}) {
    test::slot(1, k, k == 2 ? 22 : 23);
    g.slot_energy(k) = test::kGaAsHwLO;
    g.slot_mass(k) = test::kGaAsMass;
    g.slot_epsinf(k) = test::kGaAsEpsInf;
    g.slot_epss(k) = test::kGaAsEpsS;
  }
  test::slot(1, 4, 24);
  g.slot_mass(4) = test::kGaAsMass;
  g.slot_nimp(4) = 1e22;
  g.slot_epss(4) = test::kGaAsEpsS;
  mate_rec& n = test::slot(2, 1, 96);
  n.slot_photon_rate(1) = 1e12;
  n.slot_on(1) = 0;
  test::slot(2, 2, 1);
  test::slot(2, 3, 99);
  definicionsdeldispositiu1.mate(3) = g;
}

TEST(RateTable, CumulativeTableFlightTimesAndRawRateFiles) {
  const std::string dir = "table";
  three_materials(dir);
  // The raw rates, from the routines themselves, before the table is built.
  std::vector<double> raw(10 * 40);
  for (int32_t i = 1; i <= 40; ++i)
    for (int32_t k = 1; k <= 4; ++k) {
      mechanism_of(definicionsdeldispositiu1.mate(1).slot_code(k))->rate(k, 1, i);
      raw[static_cast<std::size_t>((i - 1) * 10 + k - 1)] = probabilitat.pr(k, 1, i);
    }
  prob_sct();
  const auto& pr = probabilitat.pr;
  const auto& prt = probabilitat.prt;
  for (int32_t i = 1; i <= 40; ++i) {
    SCOPED_TRACE("point " + std::to_string(i));
    double sum = 0;
    for (int32_t k = 1; k <= 10; ++k) sum += raw[static_cast<std::size_t>((i - 1) * 10 + k - 1)];
    ASSERT_GT(sum, 0.0);
    EXPECT_DOUBLE_EQ(prt(1, i), 1.0 / sum);
    double prev = 0.0;
    for (int32_t k = 1; k <= 10; ++k) {
      EXPECT_GE(pr(k, 1, i), prev);
      EXPECT_NEAR(pr(k, 1, i) - prev, raw[static_cast<std::size_t>((i - 1) * 10 + k - 1)] / sum, 1e-15);
      prev = pr(k, 1, i);
    }
    EXPECT_NEAR(pr(10, 1, i), 1.0, 1e-15);
    // Nothing to scatter: the flight-time scale is the time step, every entry 0.
    EXPECT_EQ(prt(2, i), 1.0 / contact.dtscho);
    for (int32_t k = 1; k <= 10; ++k) EXPECT_EQ(pr(k, 2, i), 0.0);
  }
  // One file per material; each line the energy and the ten raw rates.
  const auto lines = lines_of(read_file(volum.carpeta_sortida + "DISPERSIOMAT1.TXT"));
  ASSERT_EQ(lines.size(), 40u);
  for (int32_t i = 1; i <= 40; ++i) {
    const std::string& l = lines[static_cast<std::size_t>(i - 1)];
    ASSERT_EQ(l.size(), 11u * 14u);
    std::istringstream in(l);
    double e = 0;
    in >> e;
    EXPECT_NEAR(e, i * 0.005, 1e-9);
    for (int32_t k = 1; k <= 10; ++k) {
      double v = -1;
      in >> v;
      const double want = raw[static_cast<std::size_t>((i - 1) * 10 + k - 1)];
      EXPECT_NEAR(v, want, 5.000001e-6 * want) << "slot " << k;  // six digits
    }
  }
  const auto none = lines_of(read_file(volum.carpeta_sortida + "DISPERSIOMAT2.TXT"));
  ASSERT_EQ(none.size(), 40u);
  std::string zeros;
  for (int k = 0; k < 10; ++k) zeros += " 0.000000E+00 ";
  EXPECT_EQ(none[0].substr(14), zeros);
  reset_blocks();
}

TEST(RateTable, PointsAtOrBelowZeroEnergyHaveNoRate) {
  test::rates_world(1, 6, 0.01, -0.035, "negative");
  mate_rec& g = test::slot(1, 1, 96);
  g.slot_photon_rate(1) = 1e12;
  test::slot(1, 2, 24);  // 1/sqrt(E) of a negative E
  g.slot_mass(2) = 0.067;
  g.slot_nimp(2) = 1e22;
  g.slot_epss(2) = 12.9;
  prob_sct();
  for (int32_t i = 1; i <= 3; ++i) {  // -0.025, -0.015, -0.005
    EXPECT_EQ(probabilitat.prt(1, i), 1.0 / contact.dtscho);
    for (int32_t k = 1; k <= 10; ++k) EXPECT_EQ(probabilitat.pr(k, 1, i), 0.0);
  }
  for (int32_t i = 4; i <= 6; ++i) {
    EXPECT_TRUE(std::isfinite(probabilitat.prt(1, i)));
    EXPECT_NEAR(probabilitat.pr(10, 1, i), 1.0, 1e-15);
  }
  reset_blocks();
}

// A small table worked out by hand: photon rates are constants, the emission
// starts above its energy, an impurity slot with no impurities has no rate.
TEST(RateTable, GoldenFile) {
  test::rates_world(1, 3, 0.01, 0.0, "golden");
  volum.set_nom(101, "Photo");
  mate_rec& m = test::slot(1, 1, 96);
  m.slot_photon_rate(1) = 1.5e12;
  test::slot(1, 2, 95);
  m.slot_energy(2) = 0.015;
  m.slot_photon_rate(2) = 3e11;
  test::slot(1, 4, 24);
  m.slot_mass(4) = 0.067;
  m.slot_epss(4) = 12.9;
  prob_sct();
  const std::string z = " 0.000000E+00 ";
  std::string zeros;
  for (int k = 0; k < 7; ++k) zeros += z;
  const std::string want = " 0.100000E-01  0.150000E+13 " + z + z + zeros + "\n" +
                           " 0.200000E-01  0.150000E+13  0.300000E+12 " + z + zeros + "\n" +
                           " 0.300000E-01  0.150000E+13  0.300000E+12 " + z + zeros + "\n";
  EXPECT_EQ(read_file(volum.carpeta_sortida + "DISPERSIOPhoto.TXT"), want);
  // The table, after the file: 1.5 / 1.8 and 1 in the first two slots.
  EXPECT_DOUBLE_EQ(probabilitat.pr(1, 1, 2), 1.5e12 / 1.8e12);
  EXPECT_DOUBLE_EQ(probabilitat.pr(2, 1, 2), 1.0);
  EXPECT_DOUBLE_EQ(probabilitat.pr(1, 1, 1), 1.0);
  reset_blocks();
}

TEST(RateTable, MaterialNamesBecomeSafeFileNames) {
  const struct {
    std::string name, file;
  } rows[] = {
      {"GaAs_n-1.2", "DISPERSIOGaAs_n-1.2.TXT"},
      {"n GaAs", "DISPERSIOn_GaAs.TXT"},           // an inner blank
      {"  lead", "DISPERSIO__lead.TXT"},            // leading blanks
      {"a/b\\c:d", "DISPERSIOa_b_c_d.TXT"},         // separators stay inside the folder
      {"ABCDEFGHIJKLMNOPQRST", "DISPERSIOABCDEFGHIJKLMNOPQRST.TXT"},  // 20 characters, all kept
      {"", "DISPERSIO.TXT"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    test::rates_world(1, 2, 0.01, 0.0, "names");
    volum.set_nom(101, r.name);
    prob_sct();
    EXPECT_EQ(lines_of(read_file(volum.carpeta_sortida + r.file)).size(), 2u);
  }
  reset_blocks();
}

// Each refusal of the table's set-up, with the error it must give.
TEST(RateTable, RefusedSetUpsNameTheirFault) {
  const struct {
    const char* what;
    std::function<void()> spoil;
    std::function<void()> call;
    const char* says;
  } rows[] = {
      {"a name going up", [] { volum.set_nom(101, "../up"); }, prob_sct,
       "THE MATERIAL NAME ../up CANNOT BE PART OF A FILE NAME"},
      {"a name holding ..", [] { volum.set_nom(101, "a..b"); }, prob_sct,
       "THE MATERIAL NAME a..b CANNOT BE PART OF A FILE NAME"},
      {"a folder where nothing can be created", [] { volum.carpeta_sortida += "no/such/folder/"; }, prob_sct,
       "no/such/folder/DISPERSIOMAT1.TXT"},
      {"fewer materials than the table holds", [] { malles.nmat = 2; }, prob_sct,
       "THE SCATTERING TABLES ARE NOT SIZED FOR THE MATERIALS AND ENERGIES"},
      {"fewer than ten slots", [] { ASSERT_EQ(probabilitat.pr.allocate(1, 4, 1, 1, 1, 2), 0); }, prob_sct,
       "THE SCATTERING TABLES ARE NOT SIZED FOR THE MATERIALS AND ENERGIES"},
      {"points starting above 1", [] { ASSERT_EQ(probabilitat.prt.allocate(1, 1, 2, 3), 0); }, prob_sct,
       "THE SCATTERING TABLES ARE NOT SIZED FOR THE MATERIALS AND ENERGIES"},
      {"the graphene angles before their table", [] {}, cal_angle_fonacu_grapheno,
       "THE GRAPHENE ANGLE TABLE IS NOT SIZED FOR ITS 2000 ROWS"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    test::rates_world(1, 2, 0.01, 0.0, "names");
    r.spoil();
    EXPECT_NE(test::stop_text(r.call).find(r.says), std::string::npos);
  }
  reset_blocks();
}

// ---------------------------------------------------------------------------
// Graphene angle tables.

void angle_world(const std::string& folder) {
  test::rates_world(1, 1, 0.01, 0.0, folder);
  ASSERT_EQ(particulesclasiques3.angle_grapheno.allocate(0, 2001, 1, 2), 0);
  cal_angle_fonacu_grapheno();
  cal_angle_fonoptb_emision_grapheno();
}

TEST(AngleTables, GoldenRowsAndMirror) {
  angle_world("angles");
  const auto& a = particulesclasiques3.angle_grapheno;
  const struct {
    int32_t row, col;
    float value;
  } golden[] = {
      {1, 1, 0.0015692270f}, {2, 1, 0.0031384539f}, {1000, 1, 2.8629279f}, {1001, 1, 3.4202571f},
      {2000, 1, 6.2816157f}, {1, 2, 0.2786613f},     {2, 2, 0.3391800f},    {1000, 2, 3.1400235f},
      {1001, 2, 3.1431615f}, {2000, 2, 6.0045238f},
  };
  for (const auto& g : golden) EXPECT_FLOAT_EQ(a(g.row, g.col), g.value) << g.row << ", " << g.col;
  for (int32_t col = 1; col <= 2; ++col)
    for (int32_t r = 1; r <= 2000; ++r) EXPECT_FLOAT_EQ(a(r, col) + a(2001 - r, col), 6.283185f) << r;
  // Rows 0 and 2001 are never written.
  EXPECT_EQ(a(0, 1), 0.0f);
  EXPECT_EQ(a(2001, 2), 0.0f);
  for (const char* f : {"ANGLE_FONACU_GRAPHENO.TXT", "ANGLE_FONOPTB_EMISION_GRAPHENO.TXT"}) {
    const auto lines = lines_of(read_file(volum.carpeta_sortida + f));
    ASSERT_EQ(lines.size(), 2000u) << f;
    EXPECT_EQ(lines[0].substr(0, 14), " 0.100000E+01 ");
    EXPECT_EQ(lines[1999].substr(0, 14), " 0.200000E+04 ");
    EXPECT_EQ(lines[0].size(), 28u);
  }
  EXPECT_EQ(lines_of(read_file(volum.carpeta_sortida + "ANGLE_FONACU_GRAPHENO.TXT"))[0],
            " 0.100000E+01  0.156923E-02 ");
  reset_blocks();
}

// Angles drawn from random rows follow (1 + cos)/2pi (column 1) and
// (1 - cos)/2pi (column 2): chi-square over ten equal bins of [0, 2pi).
TEST(AngleTables, DrawnAnglesFollowTheirDistributions) {
  angle_world("angles_chi2");
  const auto& a = particulesclasiques3.angle_grapheno;
  const double two_pi = 6.283185307179586;
  for (int32_t col = 1; col <= 2; ++col) {
    const double sign = col == 1 ? 1.0 : -1.0;
    auto cdf = [&](double t) { return (t + sign * std::sin(t)) / two_pi; };
    std::mt19937 g(2024u + static_cast<unsigned>(col));
    std::uniform_int_distribution<int32_t> row(1, 2000);
    const int draws = 100000, bins = 10;
    std::vector<int> count(bins, 0);
    for (int n = 0; n < draws; ++n) {
      const double t = a(row(g), col);
      int b = static_cast<int>(t / (two_pi / bins));
      if (b == bins) b = bins - 1;
      ++count[static_cast<std::size_t>(b)];
    }
    double chi2 = 0;
    for (int b = 0; b < bins; ++b) {
      const double p = cdf((b + 1) * two_pi / bins) - cdf(b * two_pi / bins);
      const double e = draws * p;
      chi2 += (count[static_cast<std::size_t>(b)] - e) * (count[static_cast<std::size_t>(b)] - e) / e;
    }
    // Nine degrees of freedom: 27.9 is the 0.1 % point.
    EXPECT_LT(chi2, 27.9) << "column " << col;
  }
  reset_blocks();
}

}  // namespace
}  // namespace kestran
