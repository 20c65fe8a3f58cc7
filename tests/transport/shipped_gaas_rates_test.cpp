// The shipped GaAs material file, read property by property into a checked
// diode, gives rate tables whose values at 0.1 eV are the published GaAs
// rates. The expected values come from the textbook formulas with CODATA
// constants (not the engine's single-precision ones) and the parameters as
// the file holds them, so the file, its reading by the design check and the
// rate routines are all under test.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "check/comprova.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/transport.hpp"
#include "fixtures/diode_gaas.hpp"
#include "fixtures/output_folder.hpp"
#include "transport/dispersio.hpp"

namespace kestran {
namespace {

struct Prop {
  std::string name;
  double value;
};

// The property lines of a material file, in file order ("name type value help").
std::vector<Prop> material_file(const std::string& path) {
  std::ifstream f(path);
  std::vector<Prop> props;
  for (std::string line; std::getline(f, line);) {
    std::istringstream in(line);
    std::string name, type, value;
    if (!(in >> name >> type >> value)) continue;
    if (!std::isalpha(static_cast<unsigned char>(name[0])) || type.size() != 1) continue;
    props.push_back({name, std::stod(value)});
  }
  return props;
}

// CODATA 2018.
constexpr double kQ = 1.602176634e-19, kHbar = 1.054571817e-34, kKb = 1.380649e-23, kEps0 = 8.8541878128e-12,
                 kM0 = 9.1093837015e-31, kPi = 3.14159265358979323846;

TEST(ShippedGaAs, RatesAtOneTenthOfAnElectronVoltAreThePublishedOnes) {
  const std::vector<Prop> file = material_file(std::string(KESTRAN_TEST_DIR) + "/../data/materials/GaAs.txt");
  ASSERT_EQ(file.size(), static_cast<std::size_t>(test::kDiodeMaterialProps));
  // The positions the design check reads the slots from.
  ASSERT_EQ(file[0].name, "eps_r");
  ASSERT_EQ(file[283].name, "s1_on");
  ASSERT_EQ(file[284].name, "s1_code");
  ASSERT_EQ(file[283 + 23 * 3 + 11].name, "s4_impurities");
  std::map<std::string, double> v;
  for (const Prop& p : file) v[p.name] = p.value;

  test::Design d = test::diode_gaas({.scattering = true});
  propietat* p = d.materials[0].propietats;
  const double doping = p[1].value;  // the diode's own doping stays
  for (std::size_t i = 0; i < file.size(); ++i) p[i].value = file[i].value;
  p[1].value = doping;
  // Undoped GaAs ships with its impurity slot off; a doped copy switches it on.
  ASSERT_EQ(file[283 + 23 * 3].name, "s4_on");
  EXPECT_EQ(file[283 + 23 * 3].value, 0.0);
  p[283 + 23 * 3].value = 1;

  reset_blocks();
  volum.carpeta_sortida = test::output_folder("shipped_gaas");
  ASSERT_EQ(d.check(kModeEngine), test::result_of(test::kOk));
  contact.de_scatt = (contact.emax_scatt - contact.emin_scatt) / volum.npunts_scatt;
  ASSERT_NEAR(contact.de_scatt, 0.001, 1e-15);
  ASSERT_EQ(contact.temperatura, 300.0);
  auto& pb = probabilitat;
  ASSERT_EQ(pb.pr.allocate(1, 10, 1, malles.nmat, 1, materials.nenergies), 0);
  ASSERT_EQ(pb.prt.allocate(1, malles.nmat, 1, materials.nenergies), 0);
  ASSERT_EQ(pb.nms.allocate(1, malles.nmat, 1, 10), 0);
  prob_sct();

  // Textbook forms (Lundstrom, Fundamentals of Carrier Transport, ch. 2;
  // Jacoboni & Reggiani, Rev. Mod. Phys. 55, 645 (1983)).
  const double T = 300, E = 0.1 * kQ;
  const double m = v["s2_mass"] * kM0, hw = v["s2_energy"] * kQ, w0 = hw / kHbar;
  const double N0 = 1.0 / (std::exp(hw / (kKb * T)) - 1.0);
  const double pop = kQ * kQ * w0 * (1.0 / v["s2_eps_inf"] - 1.0 / v["s2_eps_static"]) /
                     (2.0 * kPi * kEps0 * kHbar * std::sqrt(2.0 * E / m));
  const double pop_abs = pop * N0 * std::asinh(std::sqrt(E / hw));
  const double pop_em = pop * (N0 + 1.0) * std::asinh(std::sqrt(E / hw - 1.0));
  // Elastic acoustic scattering: (2 pi / hbar) D^2 kT / (rho vs^2) g(E) / 2.
  const double ma = v["s1_mass"] * kM0, Dac = v["s1_coupling"] * kQ;
  const double dos = std::pow(2.0 * ma, 1.5) * std::sqrt(E) / (2.0 * kPi * kPi * kHbar * kHbar * kHbar);
  const double ac = 2.0 * kPi / kHbar * Dac * Dac * kKb * T / (v["s1_density"] * std::pow(v["s1_sound_velocity"], 2)) *
                    dos / 2.0;
  // Brooks-Herring total rate.
  const double NI = v["s4_impurities"], eps = v["s4_eps_static"] * kEps0, mi = v["s4_mass"] * kM0;
  const double beta2 = kQ * kQ * NI / (eps * kKb * T), k = std::sqrt(2.0 * mi * E) / kHbar;
  const double bh = NI * std::pow(kQ, 4) * mi * k / (kPi * std::pow(kHbar, 3) * eps * eps * beta2 * (beta2 + 4 * k * k));

  // The slots of the file: acoustic with the documented pi/2 form (code 21),
  // polar optical absorption and emission, Brooks-Herring.
  ASSERT_EQ(v["s1_code"], 21);
  ASSERT_EQ(v["s2_code"], 22);
  ASSERT_EQ(v["s3_code"], 23);
  ASSERT_EQ(v["s4_code"], 24);
  const struct {
    const char* what;
    double textbook, published;
  } rows[4] = {{"acoustic (code 21: pi/2 x textbook)", kPi / 2.0 * ac, kPi / 2.0 * 2.45e11},
               {"polar optical absorption", pop_abs, 2.01e12},
               {"polar optical emission", pop_em, 6.77e12},
               {"Brooks-Herring", bh, 9.2e12}};
  const int32_t i = 100;  // 0.1 eV
  const double total = 1.0 / pb.prt(1, i);
  double prev = 0.0;
  for (int32_t s = 1; s <= 4; ++s) {
    SCOPED_TRACE(rows[s - 1].what);
    const double rate = (pb.pr(s, 1, i) - prev) * total;
    prev = pb.pr(s, 1, i);
    EXPECT_NEAR(rows[s - 1].textbook / rows[s - 1].published, 1.0, 0.01);
    // The engine's constants are rounded to a few digits: a few 1e-3.
    EXPECT_NEAR(rate / rows[s - 1].textbook, 1.0, 0.005) << rate << " vs " << rows[s - 1].textbook;
  }
  // The file keeps the same raw rates on its line of 0.1 eV.
  std::ifstream f(volum.carpeta_sortida + "DISPERSIOGaAs_nplus.TXT");
  std::string line;
  for (int32_t n = 1; n <= i; ++n) std::getline(f, line);
  std::istringstream in(line);
  double e = 0, r1 = 0, r2 = 0;
  in >> e >> r1 >> r2;
  EXPECT_NEAR(e, 0.1, 1e-9);
  EXPECT_NEAR(r2 / pop_abs, 1.0, 0.005);
  reset_blocks();
}

}  // namespace
}  // namespace kestran
