// Shipped examples with one setting (or a few) pushed outside what the run
// can take, read and checked as the engine does: each is refused by a
// numbered message that names the setting, where before it ran for ever,
// ended "correctly" with NaN, crashed, or stopped with a message that named
// nothing. The unchanged examples and values at the ends of each range pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "reader_fixture.hpp"

namespace kestran {
namespace {

struct Case {
  const char* example;
  std::vector<test::ExampleEdit> edits;
  int code;           // 0: the design passes
  const char* names;  // text the message must hold (the setting, the object)
};

// The code of the first "KESTRAN ERROR [ code ]" on standard output; 0 for none.
int reported(const std::string& out) {
  const std::string head = "KESTRAN ERROR [";
  const size_t at = out.find(head);
  if (at == std::string::npos) return 0;
  size_t i = out.find_first_not_of(" \t", at + head.size());
  int code = 0;
  bool digits = false;
  for (; i < out.size() && std::isdigit(static_cast<unsigned char>(out[i])); ++i) code = code * 10 + (out[i] - '0'), digits = true;
  return digits ? code : 0;
}

class DesignLimits : public test::ReaderTest {
 protected:
  // Each case's edited example is refused by its code with its names in the
  // text, or (code 0) passes with the OK line.
  template <class Cases>
  void expectChecked(const Cases& cases) {
    for (const Case& c : cases) {
      std::string what = c.example;
      for (const auto& e : c.edits) what += " " + e.object + ":" + e.name + "=" + e.value;
      SCOPED_TRACE(what);
      gestor_memoria_global_final();
      reset_blocks();
      const std::string project = test::example_edited(c.example, c.edits);
      ASSERT_FALSE(project.empty());
      const test::ReaderRun r = read_project(project);
      EXPECT_EQ(reported(r.out), c.code) << r.out.substr(r.out.size() > 1500 ? r.out.size() - 1500 : 0);
      if (c.code == 0) {
        EXPECT_FALSE(r.stop);
        EXPECT_NE(r.out.find(" [OK] SIMULATION DESIGN FREE FROM ERRORS"), std::string::npos);
      } else {
        EXPECT_TRUE(r.stop);
        EXPECT_NE(r.out.find(c.names), std::string::npos) << r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
      }
    }
  }
};

const char* kGaas = "diode_gaas.txt";
const char* kSi = "diode_si_scattering.txt";
const char* kGraphene = "graphene_dirac.txt";
const char* kBarrier = "barrier_schrodinger.txt";
const char* kGaasScatt = "diode_gaas_scattering.txt";

// The drain of the GaAs diode on an external circuit instead of its ramp.
std::vector<test::ExampleEdit> drain_circuit(const char* model, std::vector<test::ExampleEdit> more = {}) {
  std::vector<test::ExampleEdit> e = {{"DRAIN", "circuit", "1"},      {"DRAIN", "dc_ramp", "0"},
                                      {"DRAIN", "circuit_model", model}, {"DRAIN", "circuit_v0", "0.5"},
                                      {"DRAIN", "circuit_r", "50"}};
  e.insert(e.end(), more.begin(), more.end());
  return e;
}

// The drain of the GaAs diode on a logarithmic AC sweep instead of its ramp.
std::vector<test::ExampleEdit> drain_ac_log(const char* first, const char* last) {
  return {{"DRAIN", "ac_sweep", "1"},          {"DRAIN", "dc_ramp", "0"},          {"DRAIN", "ac_log", "1"},
          {"DRAIN", "ac_freq_first", first},    {"DRAIN", "ac_freq_last", last},    {"DRAIN", "ac_points", "2"},
          {"DRAIN", "ac_first_point", "1"}};
}

// The source of the GaAs diode on a transmission line; its load is CIRCUIT_V0.
std::vector<test::ExampleEdit> source_line(std::vector<test::ExampleEdit> more) {
  std::vector<test::ExampleEdit> e = {{"SOURCE", "circuit", "1"},         {"SOURCE", "dc_ramp", "0"},
                                      {"SOURCE", "circuit_model", "50"},  {"SOURCE", "circuit_v0", "50"},
                                      {"SOURCE", "circuit_f", "1e-9"},     {"SOURCE", "circuit_p19", "1e-9"},
                                      {"SOURCE", "circuit_p20", "1e-15"}, {"SOURCE", "circuit_p18", "1e-15"}};
  for (const auto& m : more)
    for (auto& x : e)
      if (x.object == m.object && x.name == m.name) x.value = m.value;
  return e;
}

TEST_F(DesignLimits, SettingsOutsideTheirValuesAreRefusedByName) {
  const Case cases[] = {
      // The examples as shipped.
      {kGaas, {}, 0, ""},
      {kSi, {}, 0, ""},
      {kGraphene, {}, 0, ""},
      {kBarrier, {}, 0, ""},
      {"diode_gaas_scattering.txt", {}, 0, ""},

      // Material switches: -1 kept the conduction band's sign; 10 or 2^31 - 1
      // switched a valley on for one reader and off for another.
      {kGaas, {{"Contact", "pv1_band", "-1"}}, 3085, "SWITCH PV1_BAND OF THE MATERIAL Contact"},
      {kGaas, {{"Contact", "pv1_band", "2"}}, 3085, "PV1_BAND"},
      {kSi, {{"Si_nplus", "pv6_on", "10"}}, 3085, "SWITCH PV6_ON OF THE MATERIAL Si_nplus"},
      {kSi, {{"Si_nplus", "pv6_on", "-1"}}, 3085, "PV6_ON"},
      {kSi, {{"Si_n", "pv4_on", "2147483647"}}, 3085, "PV4_ON"},
      {kSi, {{"Si_n", "s2_on", "-1"}}, 3085, "SWITCH S2_ON OF THE MATERIAL Si_n"},
      {kGaas, {{"GaAs_n", "parabolic", "2"}}, 3085, "SWITCH PARABOLIC"},
      {kGaas, {{"GaAs_n", "linear", "-1"}}, 3085, "SWITCH LINEAR"},
      {kGaas, {{"GaAs_n", "lv8_band", "-1"}}, 3085, "LV8_BAND"},
      {kGaas, {{"GaAs_n", "tight_binding", "-1"}}, 3085, "TIGHT_BINDING"},
      // A material no volume uses is a material of the design all the same.
      {kGaas, {{"SiO2", "pv3_on", "3"}}, 3085, "OF THE MATERIAL SiO2"},
      // Enumerations: a mechanism code of no family while its slot is on;
      // a Dirac profile while the packets are Dirac packets.
      {kSi, {{"Si_n", "s1_code", "5"}}, 3085, "SETTING S1_CODE OF THE MATERIAL Si_n"},
      {kSi, {{"Si_n", "s5_code", "5"}}, 0, ""},  // slot 5 is off
      {kGraphene, {{"Graphene", "profile_kind", "7"}}, 3085, "SETTING PROFILE_KIND"},
      {kGraphene, {{"Graphene", "profile_kind", "4"}}, 0, ""},
      {kGaas, {{"GaAs_n", "profile_kind", "7"}}, 0, ""},  // read by Dirac runs only

      // Volume switches.
      {kGaas, {{"SOURCE", "internal_noboundary", "-1"}}, 3086, "SWITCH INTERNAL_NOBOUNDARY OF THE VOLUM SOURCE"},
      {kGaas, {{"DRAIN", "no_bias", "2147483647"}}, 3086, "SWITCH NO_BIAS"},
      {kGaas, {{"N_CHANNEL", "zero_field", "-1"}}, 3086, "SWITCH ZERO_FIELD"},
      {kGaas, {{"N_CHANNEL", "scattering", "10"}}, 3086, "SWITCH SCATTERING"},
      {kGaas, {{"N_CHANNEL", "electrons", "-1"}}, 3086, "SWITCH ELECTRONS"},
      {kGaas, {{"DRAIN", "circuit", "2"}}, 3086, "SWITCH CIRCUIT OF THE VOLUM DRAIN"},
      {kGaas, {{"DRAIN", "dc_restart", "-1"}}, 3086, "DC_RESTART"},
      {kGaas, {{"DRAIN", "ac_log", "2"}}, 3086, "AC_LOG"},
      {kGaas, {{"DRAIN", "waveform_file", "-1"}}, 3086, "WAVEFORM_FILE"},
      {kGaas, {{"DRAIN", "neutrality", "2"}}, 3086, "NEUTRALITY"},
      // The circuit models: 0, -1 or 5 ran as no circuit and no bias.
      {kGaas, drain_circuit("2"), 0, ""},
      {kGaas, drain_circuit("50", {{"DRAIN", "circuit_f", "1e-9"}, {"DRAIN", "circuit_p18", "1e-15"}}), 0, ""},
      {kGaas, drain_circuit("0"), 3086, "SETTING CIRCUIT_MODEL OF THE VOLUM DRAIN"},
      {kGaas, drain_circuit("-1"), 3086, "CIRCUIT_MODEL"},
      {kGaas, drain_circuit("5"), 3086, "1, 2, 3, 4 OR 50"},
      {kGaas, {{"SOURCE", "circuit_model", "5"}}, 0, ""},  // its circuit is off
      // A logarithmic sweep through a frequency of 0 or below stopped the run at its first step.
      {kGaas, drain_ac_log("0", "1e12"), 3107, "AC_LOG) OF THE CONTACT VOLUME DRAIN"},
      {kGaas, drain_ac_log("1e9", "-1e12"), 3107, "AC_FREQ_LAST"},
      {kGaas, drain_ac_log("1e9", "1e12"), 0, ""},

      // Ranges of the settings that hung the flight or gave NaN.
      {kGaas, {{"Contact", "doping", "1e40"}}, 3077, "(DOPING)"},
      {kGaas, {{"GaAs_nplus", "doping", "1e40"}}, 3077, "OF THE MATERIAL GaAs_nplus"},
      {kGaas, {{"GaAs_nplus", "doping", "-1e40"}}, 3077, "(DOPING)"},
      {kGaas, {{"GaAs_nplus", "doping", "1.6e8"}}, 0, ""},
      {kGaas, {{"GaAs_nplus", "doping", "1.7e8"}}, 3077, "(DOPING)"},
      {kSi, {{"Si_n", "s2_nonparabolicity", "2147483647"}}, 3077, "(S2_NONPARABOLICITY)"},
      {kSi, {{"Si_n", "s2_nonparabolicity", "-0.5"}}, 3077, "(S2_NONPARABOLICITY)"},
      {kSi, {{"Si_n", "s2_nonparabolicity", "5"}}, 0, ""},
      // An acoustic (41) or impurity (44) event gives its slot's energy too:
      // 1e300 eV made the electron's energy infinite and stopped the flight.
      {kSi, {{"Si_n", "s1_energy", "1e300"}}, 3077, "(S1_ENERGY)"},
      {kSi, {{"Si_n", "s4_energy", "1e300"}}, 3077, "THE PHONON OR PHOTON ENERGY (S4_ENERGY)"},
      {kSi, {{"Si_n", "s2_energy", "-0.06"}}, 3077, "(S2_ENERGY)"},
      {kSi, {{"Si_n", "s2_energy", "10"}}, 0, ""},
      {kGaas, {{"Contact", "fermi", "10"}}, 3077, "(FERMI)"},
      {kGaas, drain_circuit("3", {{"DRAIN", "circuit_r", "1e300"}}), 3087, "(CIRCUIT_R)"},
      {kGaas, drain_circuit("2", {{"DRAIN", "circuit_r", "-50"}}), 3087, "(CIRCUIT_R)"},
      {kGaas, drain_circuit("2", {{"DRAIN", "circuit_r", "1e6"}}), 0, ""},
      // 2^31 - 1 segments overflowed 2 N + 1 and crashed after the check.
      {kGaas,
       drain_circuit("50", {{"DRAIN", "circuit_f", "1e-9"},
                            {"DRAIN", "circuit_p18", "1e-15"},
                            {"DRAIN", "line_segments", "2147483647"}}),
       3087,
       "(LINE_SEGMENTS)"},
      {kGaas, drain_circuit("50", {{"DRAIN", "line_segments", "0"}}), 3087, "(LINE_SEGMENTS)"},
      {kGaas, drain_circuit("50", {{"DRAIN", "circuit_f", "1e-9"}, {"DRAIN", "circuit_p18", "1e-15"},
                                   {"DRAIN", "line_segments", "200"}}),
       0, ""},
      {kGaas, drain_circuit("50", {{"DRAIN", "line_segments", "201"}}), 3087, "BETWEEN 1 AND 200"},
      // A series capacitor of no capacitance stopped the run with no code.
      {kGaas, drain_circuit("4"), 3087, "(CIRCUIT_F)"},
      {kGaas, drain_circuit("4", {{"DRAIN", "circuit_f", "1e-15"}}), 0, ""},
      // Past the single-precision range a value keeps its digits.
      {kGaas, drain_circuit("2", {{"DRAIN", "circuit_r", "1e300"}}), 3087, "1.00000000000000005E+300"},
      // Geometry units: 5e6 m bounced electrons between walls for ever, 1e7
      // and 3e8 gave NaN currents, 1e-20 along y NaN coordinates.
      {kGaas, {{"", "V", "5e6 1e-10 1e-10"}}, 3088, "CELL SIZE ALONG X OF THE VOLUM"},
      {kGaas, {{"", "V", "1e7 1e-10 1e-10"}}, 3088, "CELL SIZE ALONG X"},
      {kGaas, {{"", "V", "3e8 1e-10 1e-10"}}, 3088, "CELL SIZE ALONG X"},
      {kGaas, {{"", "V", "1e-10 1e-20 1e-10"}}, 3088, "CELL SIZE ALONG Y"},
      {kGaas, {{"", "V", "1e-10 1e-10 1e-20"}}, 3088, "CELL SIZE ALONG Z"},
      // The k histograms.
      {kGaas, {{"", "k_distribution", "1"}, {"", "dist_emax", "-1"}}, 3089, "(DIST_EMAX)"},
      {kGaas, {{"", "k_distribution", "1"}, {"", "dist_emax", "0"}}, 3089, "(DIST_EMAX)"},
      {kGaas, {{"", "k_distribution", "0"}, {"", "dist_emax", "-1"}}, 0, ""},
      {kGaas, {{"", "k_distribution", "1"}, {"", "nk_dist_above", "0"}}, 3095, "(NK_DIST_ABOVE)"},
      {kGaas, {{"", "nk_dist_above", "2147483647"}}, 3095, "(NK_DIST_ABOVE)"},
      {kGaas, {{"", "nk_dist_above", "99999999"}}, 3095, "(NK_DIST_ABOVE)"},
      {kGaas, {{"", "nk_dist_below", "2147483647"}}, 3094, "(NK_DIST_BELOW)"},
      {kGaas, {{"", "nk_dist_below", "-2147483648"}}, 3094, "(NK_DIST_BELOW)"},
      {kGaas, {{"", "nk_dist_below", "10000"}, {"", "nk_dist_above", "10000"}}, 0, ""},
      {kGaas, {{"", "electrode_slots", "2147483647"}}, 3096, "(ELECTRODE_SLOTS)"},
      {kGaas, {{"", "electrode_slots", "1000000"}}, 0, ""},
      // Counts that came back as an allocation error naming nothing.
      {kGaas, {{"", "particle_slots", "2147483647"}}, 3097, "(PARTICLE_SLOTS)"},
      {kGaas, {{"", "particle_slots", "20000"}}, 0, ""},
      {kGaas, {{"", "table_points", "2147483647"}}, 3098, "(TABLE_POINTS)"},
      {kGaas, {{"", "table_points", "-1"}}, 3098, "(TABLE_POINTS)"},
      {kGaas, {{"", "table_points", "1"}}, 3098, "BETWEEN 2 AND 1000000"},
      {kGaas, {{"", "table_points", "2"}}, 0, ""},
      // Just outside each general range the design program shows, refused
      // by its number; the ends it takes pass.
      {kGaas, {{"", "temperature", "0"}}, 3043, "K MUST BE POSITIVE"},
      {kGaas, {{"", "temperature", "2000.001"}}, 3093, "(TEMPERATURE)"},
      {kGaas, {{"", "repetitions", "-1"}}, 3038, "(REPETITIONS)"},
      {kGaas, {{"", "table_points", "1000001"}}, 3098, "(TABLE_POINTS)"},
      {kGaas, {{"", "table_points", "1000000"}}, 0, ""},
      {kBarrier, {{"", "emax_superposition", "0.0009"}}, 3057, "(EMAX_SUPERPOSITION)"},
      {kBarrier, {{"", "emax_superposition", "10.5"}}, 3057, "(EMAX_SUPERPOSITION)"},
      {kBarrier, {{"", "emax_superposition", "1e-3"}}, 0, ""},
      {kGaas, {{"", "emax_superposition", "0"}}, 0, ""},  // no Schroedinger packet
      {kGaas, {{"", "nk_dist_below", "-1"}}, 3094, "(NK_DIST_BELOW)"},
      {kGaas, {{"", "nk_dist_below", "10001"}}, 3094, "(NK_DIST_BELOW)"},
      {kGaas, {{"", "nk_dist_above", "-1"}}, 3095, "(NK_DIST_ABOVE)"},
      {kGaas, {{"", "nk_dist_above", "10001"}}, 3095, "(NK_DIST_ABOVE)"},
      {kGaas, {{"", "nk_dist_above", "0"}, {"", "dist_emax", "0"}}, 0, ""},  // the file is off
      {kGaas, {{"", "k_distribution", "1"}, {"", "dist_emax", "10.001"}}, 3089, "(DIST_EMAX)"},
      {kGaas, {{"", "k_distribution", "1"}, {"", "dist_emax", "1e-9"}}, 0, ""},
      {kGaas, {{"", "electrode_slots", "1000001"}}, 3096, "(ELECTRODE_SLOTS)"},
      {kGaas, {{"", "electrode_slots", "0"}}, 0, ""},
      {kGaas, {{"", "frames_count", "1000000"}}, 3016, "CANNOT BE GREATER THAN 999999"},
      {kGaas, {{"", "frames_count", "0"}}, 3031, ""},
      {kGaas, {{"", "frames_count", "999999"}}, 0, ""},
      {kGaas, {{"", "study_trajectories", "1001"}}, 3032, "GREATER THAN 1000"},
      {kGaas, {{"", "study_trajectories", "1000"}}, 0, ""},
      {kGaas, {{"", "study_trajectories", "0"}}, 0, ""},
      // A negative count wrapped the size of the study's output line.
      {kGaas, {{"", "study_trajectories", "-5"}}, 3117, "(STUDY_TRAJECTORIES)"},
      {kGaas, {{"", "inj1_rand2", "1"}}, 3007, ""},
      {kGaas, {{"", "inj1_rand2", "0"}}, 3007, ""},
      {kGaas, {{"", "inj1_rand2", "0.999"}}, 0, ""},
      {kGaas, {{"", "inj1_active", "1"}, {"", "inj1_valley", "9"}}, 3042, ""},
      {kGaas, {{"", "inj1_valley", "9"}}, 0, ""},  // the entry is off
      // The confinement switches kept the last check's value for any other
      // number; the choices' second options are switches of the file too.
      {kGaas, {{"", "confined_x", "-1"}}, 3083, "THE SWITCH CONFINED_X IS"},
      {kGaas, {{"", "confined_z", "2147483647"}}, 3083, "CONFINED_Z"},
      {kGaas, {{"", "open", "-1"}}, 3083, "THE SWITCH OPEN IS"},
      {kGaas, {{"", "from_widths", "2"}}, 3083, "FROM_WIDTHS"},

      // Klein tunnelling reads the scattering tables: a table ending at the
      // band edge slowed every electron.
      {kGraphene, {{"Graphene", "s6_code", "1"}, {"Graphene", "s6_sound_velocity", "1e6"}}, 0, ""},
      {kGraphene, {{"Graphene", "s6_code", "1"}, {"Graphene", "s6_sound_velocity", "1e6"}, {"", "scatt_emin", "-1"},
                   {"", "scatt_emax", "0"}, {"", "scatt_divisions", "1000"}},
       3090, "(SCATT_EMAX)"},
      // Its band velocity 0 (the slot's default) makes every turning electron tunnel.
      {kGraphene, {{"Graphene", "s6_code", "1"}}, 3077, "THE KLEIN BAND VELOCITY (S6_SOUND_VELOCITY)"},
      {kSi, {{"", "scatt_emin", "-1"}, {"", "scatt_emax", "-0.5"}}, 3090, "(SCATT_EMAX)"},

      // Refusals that named no setting: no particle kind (3031 on a division
      // by the unset time step), a lattice or a contact Fermi level past the
      // injection grid (a run error with no code), repetitions (3008 above
      // 10000, 3039 at 10000).
      {kGaas, {{"", "classical", "0"}}, 3091, "CLASSICAL IS 0 AND QUANTUM IS 0"},
      {kGaas, {{"", "temperature", "1e4"}}, 3093, "(TEMPERATURE)"},
      {kGaas, {{"", "temperature", "1e30"}}, 3093, "(TEMPERATURE)"},
      {kGaas, {{"", "temperature", "2000"}}, 0, ""},
      {kGaas, {{"Contact", "fermi", "1.5"}}, 3092, "(TEMPERATURE)"},
      {kGaas, {{"", "temperature", "1000"}}, 0, ""},
      {kGaas, {{"Contact", "fermi", "3"}}, 3092, "CONTACT MATERIAL Contact"},
      {kGaas, {{"Contact", "fermi", "0.5"}}, 0, ""},
      {kGraphene, {{"Graphene_contact", "fermi", "5"}}, 3092, "(FERMI)"},
      {kGaas, {{"", "repetitions", "2147483647"}}, 3039, "(REPETITIONS)"},
      {kGaas, {{"", "repetitions", "10001"}}, 3039, "(REPETITIONS)"},
      {kGaas, {{"", "repetitions", "10000"}}, 3039, "(REPETITIONS)"},
      {kGaas, {{"", "repetitions", "9999"}}, 0, ""},
      // A 3-D code reads a solid's density: the sheet's floor of 1e-9 kg/m^3
      // ran 5e12 times the events and never ended.
      {kGaasScatt, {{"GaAs_n", "s1_density", "1e-9"}}, 3099, "THE MASS DENSITY (S1_DENSITY)"},
      {kSi, {{"Si_n", "s2_density", "1e-9"}}, 3099, "(S2_DENSITY)"},
      {kSi, {{"Si_n", "s1_density", "49"}}, 3099, "OF THE MATERIAL Si_n"},
      {kSi, {{"Si_n", "s1_density", "3.1e4"}}, 3099, "50 AND 3E4 KG/M^3"},
      {kSi, {{"Si_n", "s1_density", "50"}, {"Si_n", "s2_density", "50"}, {"Si_n", "s3_density", "50"}}, 0, ""},
      {kSi, {{"Si_n", "s1_density", "3e4"}}, 0, ""},
      {kGaasScatt, {{"GaAs_n", "s1_density", "0"}}, 0, ""},  // no rate
      {kGraphene, {{"Graphene", "s1_density", "1e-9"}}, 0, ""},  // a sheet's, per area
      // Settings each within its range whose rates together are no solid's:
      // the run crawled through 5e12 times the events.
      {kGaasScatt, {{"GaAs_n", "s1_density", "50"}, {"GaAs_n", "s1_coupling", "1000"}}, 3100,
       "THE TOTAL SCATTERING RATE OF THE MATERIAL GaAs_n"},
      {kSi, {{"Si_n", "s1_sound_velocity", "100"}, {"Si_n", "s1_coupling", "1000"}}, 3100, "1  GIVES THE MOST OF IT"},
      {kGaasScatt, {{"GaAs_n", "s1_sound_velocity", "100"}, {"GaAs_n", "s1_density", "50"}}, 3100, "OF THE MATERIAL GaAs_n"},
      {kGaasScatt, {{"GaAs_n", "s4_impurities", "1e28"}}, 0, ""},
      // The most the catalogue's Si gives: 2000 K and tables up to 10 eV.
      {kSi, {{"", "temperature", "2000"}, {"", "scatt_emax", "10"}, {"", "kmax", "6e9"}}, 0, ""},
      {kGaasScatt, {{"", "temperature", "2000"}}, 0, ""},
      // Points past the upper energy are never read (an electron above it is
      // slowed down to it): the largest table, reaching 100 eV, passes.
      {kGaasScatt, {{"", "energy_points", "100000"}}, 0, ""},
      // The shipped table's last point (1000, at the upper energy of 1 eV) is
      // never read: an electron reads point 999 at most. Over the ceiling
      // (2.5e-4 above it) there alone the run is sound; 0.05 % denser-coupled
      // puts point 999 over too.
      {kGaasScatt, {{"GaAs_n", "s1_coupling", "1000"}, {"GaAs_n", "s1_density", "1330.60427"}}, 0, ""},
      {kGaasScatt, {{"GaAs_n", "s1_coupling", "1000"}, {"GaAs_n", "s1_density", "1330"}}, 3100,
       "1/S AT   0.99900001      EV"},
      // A contact injects conduction electrons: a valence window outgrew the
      // injection table and stopped the run naming nothing.
      {kSi, {{"Contact_Si", "pv2_band", "0"}}, 3101, "SWITCH PV2_BAND OF THE CONTACT MATERIAL Contact_Si"},
      {kSi, {{"Contact_Si", "pv1_band", "0"}}, 3101, "PV1_BAND"},
      {kGaas, {{"Contact", "pv1_band", "0"}}, 3101, "OF THE CONTACT MATERIAL Contact"},
      {kSi, {{"Si_n", "pv2_band", "0"}}, 0, ""},  // no contact's: the band is handed out at injection
      // A transmission line's load of 0 or below stopped the run at set-up.
      {kGaas, drain_circuit("50", {{"DRAIN", "circuit_f", "1e-9"}, {"DRAIN", "circuit_p18", "1e-15"},
                                   {"DRAIN", "circuit_r", "0"}}),
       3087, "THE LOAD OF THE TRANSMISSION LINE (CIRCUIT_R) "},
      {kGaas, source_line({{"SOURCE", "circuit_v0", "0"}}), 3087, "(CIRCUIT_V0)"},
      {kGaas, source_line({{"SOURCE", "circuit_v0", "-50"}}), 3087, "OF THE VOLUM SOURCE"},
      {kGaas, source_line({}), 0, ""},
      // Just above 0 the line's single-precision matrix held infinities and
      // the run stopped on its first record; a micro-ohm runs.
      {kGaas, source_line({{"SOURCE", "circuit_v0", "1e-100"}}), 3087, "BETWEEN 1E-6 AND 1E6 OHM"},
      {kGaas, drain_circuit("50", {{"DRAIN", "circuit_f", "1e-9"}, {"DRAIN", "circuit_p18", "1e-15"},
                                   {"DRAIN", "circuit_r", "1e-100"}}),
       3087, "(CIRCUIT_R)"},
      {kGaas, source_line({{"SOURCE", "circuit_v0", "1e-6"}}), 0, ""},
      {kGaas, drain_circuit("50", {{"DRAIN", "circuit_f", "1e-9"}, {"DRAIN", "circuit_p18", "1e-15"},
                                   {"DRAIN", "circuit_r", "1e-6"}}),
       0, ""},

      // A 2 fs Poisson step (the time step of classical runs) under the
      // scheduled injections' shipped 1 fs, all off: named by setting and value,
      // no longer "ENLARGE THE INJECTION TIME".
      {kGaas, {{"", "poisson_step", "2e-15"}}, 3025, "TIME (INJ1_TIME)  1.00000000E-15  S OF SCHEDULED INJECTION"},
      {kGaas, {{"", "poisson_step", "2e-15"}, {"", "inj1_time", "2e-15"}, {"", "inj1_scatter_time", "4e-15"}}, 3025,
       "(INJ2_TIME)"},
      // A zero-field wall with electrons: the setting to change is electrons,
      // the wall's zero_field being on already.
      {kGaas, {{"WALL_YLO", "electrons", "1"}}, 6001, "WALL (ELECTRIC_FIELD=0), WHICH HOLDS NO ELECTRONS, BUT HAS FREE ELECTRONS: SWITCH ITS FLAGELECTRONS OFF"},
      // A negative simulated time came back as 3031's integer out of range.
      {kGaas, {{"", "final_time", "-1"}}, 3078, "(FINAL_TIME)"},
      {kGaas, {{"", "final_time", "-1e-13"}}, 3078, "(FINAL_TIME)"},
  };
  expectChecked(cases);
}

// Settings each check passed that gave a negative scattering rate, a
// mechanism of another band, a mask that amplifies, electrons that die at
// birth or a transmission line whose single-precision matrix is not finite:
// the run ended "correctly" with a wrong result, or stopped later naming no
// setting. Each is refused by number naming the setting; the ends pass.
TEST_F(DesignLimits, RatesBandsMasksLifetimesAndLinesTheRunCannotTakeAreRefusedByName) {
  const std::vector<test::ExampleEdit> photon = {{"GaAs_n", "s5_on", "1"}, {"GaAs_n", "s5_code", "95"},
                                                 {"GaAs_n", "s5_energy", "0.01"}};
  auto with = [](std::vector<test::ExampleEdit> e, std::vector<test::ExampleEdit> more) {
    e.insert(e.end(), more.begin(), more.end());
    return e;
  };
  auto drain_line = [](std::vector<test::ExampleEdit> more) {
    std::vector<test::ExampleEdit> e = {{"DRAIN", "circuit_f", "1e-9"}, {"DRAIN", "circuit_p18", "1e-15"}};
    for (const auto& m : more) {
      bool replaced = false;
      for (auto& x : e)
        if (x.name == m.name) x.value = m.value, replaced = true;
      if (!replaced) e.push_back(m);
    }
    return drain_circuit("50", e);
  };
  const Case cases[] = {
      // A negative photon rate was written to DISPERSIO as it stood and the
      // run ended correctly with 54 % more current.
      {kGaasScatt, with(photon, {{"GaAs_n", "s5_photon_rate", "-1e13"}}), 3077,
       "THE PHOTON RATE (S5_PHOTON_RATE)  -9.99999983E+12  OF THE MATERIAL GaAs_n"},
      {kGaasScatt, with(photon, {{"GaAs_n", "s5_photon_rate", "1e13"}}), 0, ""},
      {kGaasScatt, with(photon, {{"GaAs_n", "s5_photon_rate", "0"}}), 0, ""},
      {kGaasScatt, with(photon, {{"GaAs_n", "s5_photon_rate", "1.01e17"}}), 3077, "(S5_PHOTON_RATE)   1.01000004E+17  OF THE MATERIAL GaAs_n               MUST LIE BETWEEN 0 AND 1E17 1/S"},
      // The ceiling read the signed total: a slot 1000 times over it passed
      // beside a negative one.
      {kGaasScatt,
       with(photon, {{"GaAs_n", "s5_photon_rate", "1e20"}, {"GaAs_n", "s6_on", "1"}, {"GaAs_n", "s6_code", "96"},
                     {"GaAs_n", "s6_photon_rate", "-1e20"}}),
       3077, "(S5_PHOTON_RATE)"},
      {kGaasScatt, with(photon, {{"GaAs_n", "s5_photon_rate", "1e17"}}), 3100, "SLOT           5  GIVES THE MOST"},
      // Final valleys and the 2-D form factor multiply their rates as they stand.
      {kSi, {{"Si_n", "s2_final_valleys", "-1"}}, 3077, "THE NUMBER OF FINAL VALLEYS (S2_FINAL_VALLEYS)"},
      {kSi, {{"Si_n", "s3_final_valleys", "-1"}}, 3077, "(S3_FINAL_VALLEYS)"},
      {kSi, {{"Si_n", "s3_final_valleys", "101"}}, 3077, "1 AND 100 (OR BE 0: NO RATE)"},
      {kSi, {{"Si_n", "s2_final_valleys", "100"}, {"Si_n", "s3_final_valleys", "1"}}, 0, ""},
      {kGaasScatt, {{"GaAs_n", "s5_on", "1"}, {"GaAs_n", "s5_code", "61"}, {"GaAs_n", "s5_form_factor", "-2e8"}}, 3077,
       "THE TWO-DIMENSIONAL FORM FACTOR (S5_FORM_FACTOR)"},
      {kGaasScatt, {{"GaAs_n", "s5_on", "1"}, {"GaAs_n", "s5_code", "61"}, {"GaAs_n", "s5_form_factor", "1.1e10"}}, 3077,
       "1E5 AND 1E10 1/M"},
      {kGaasScatt,
       {{"GaAs_n", "s5_on", "1"}, {"GaAs_n", "s5_code", "61"}, {"GaAs_n", "s5_form_factor", "1e10"},
        {"GaAs_n", "s5_coupling", "7"}, {"GaAs_n", "s5_density", "5360"}, {"GaAs_n", "s5_sound_velocity", "5240"}},
       0, ""},
      // A graphene code divided by the parabolic material's linear velocity
      // of 0 and the mechanism was silently absent; the Klein marker acted on
      // every classical electron, from a slot on or off.
      {kGaasScatt, {{"GaAs_n", "s5_on", "1"}, {"GaAs_n", "s5_code", "81"}}, 3103,
       "THE MECHANISM CODE (S5_CODE) 81 OF THE MATERIAL GaAs_n"},
      {kSi, {{"Si_n", "s1_code", "85"}}, 3103, "IS A LINEAR (GRAPHENE) BAND'S, BUT THE MATERIAL'S DISPERSION IS PARABOLIC"},
      {kGaasScatt, {{"GaAs_n", "s5_on", "0"}, {"GaAs_n", "s5_code", "81"}}, 0, ""},
      {kGaasScatt,
       {{"GaAs_n", "s5_on", "1"}, {"GaAs_n", "s5_code", "1"}, {"GaAs_n", "s5_sound_velocity", "1e6"},
        {"GaAs_n", "s5_photon_rate", "1e9"}},
       3103, "(S5_CODE) 1 OF THE MATERIAL GaAs_n"},
      {kGaas, {{"GaAs_n", "s5_code", "1"}}, 3103, "(S5_CODE)"},
      {kGraphene, {{"Graphene", "s6_code", "1"}, {"Graphene", "s6_sound_velocity", "1e6"}}, 0, ""},
      // Photons belong to either band.
      {kGaasScatt, with(photon, {{"GaAs_n", "s5_photon_rate", "1e9"}}), 0, ""},

      // The absorbing mask 1 - ((w - i) / w)^p with p < 0 amplified every
      // packet; the run ended correctly with no electron ever inside.
      {kBarrier, {{"", "absorbing", "1"}, {"", "open", "0"}, {"", "absorb_exponent", "-2"}}, 3105,
       "(ABSORB_EXPONENT)   -2.0000000      MUST NOT BE NEGATIVE WHILE THE MASK IS ON"},
      {kBarrier, {{"", "absorbing", "1"}, {"", "open", "0"}, {"", "absorb_exponent", "0"}}, 0, ""},
      {kBarrier, {{"", "absorb_exponent", "-2"}}, 0, ""},  // the mask is off
      {kGaas, {{"", "absorbing", "1"}, {"", "open", "0"}, {"", "absorb_exponent", "-2"}}, 0, ""},  // no waves
      // A lifetime under one step removed every quantum electron at once.
      {kBarrier, {{"", "lifetime", "0"}}, 3106, "THE LIFETIME OF AN INJECTED ELECTRON (LIFETIME)"},
      {kBarrier, {{"", "lifetime", "-1e-12"}}, 3106, "(TIME_STEP)"},
      {kBarrier, {{"", "lifetime", "4e-17"}}, 3106, "(LIFETIME)"},
      {kBarrier, {{"", "lifetime", "5e-17"}}, 0, ""},
      {kGaas, {{"", "lifetime", "0"}}, 0, ""},  // a classical electron lives the whole run

      // A line's L and C: 0 or below stopped the run at set-up, 1e-300 and
      // 1e30 on a record of infinities, 1e300 on a singular matrix and a NaN.
      {kGaas, drain_line({{"DRAIN", "circuit_f", "1e-300"}}), 3087,
       "THE INDUCTANCE OF A SEGMENT OF THE TRANSMISSION LINE (CIRCUIT_F)"},
      {kGaas, drain_line({{"DRAIN", "circuit_f", "1e300"}}), 3087, "1E-15 AND 1E-3 H"},
      {kGaas, drain_line({{"DRAIN", "circuit_f", "0"}}), 3087, "(CIRCUIT_F)"},
      {kGaas, drain_line({{"DRAIN", "circuit_f", "1e30"}, {"DRAIN", "circuit_p18", "1e30"}}), 3087, "(CIRCUIT_F)"},
      {kGaas, drain_line({{"DRAIN", "circuit_p18", "-1e-15"}}), 3087,
       "THE CAPACITANCE OF A NODE OF THE TRANSMISSION LINE (CIRCUIT_P18)"},
      {kGaas, drain_line({{"DRAIN", "circuit_p18", "1e-8"}}), 3087, "1E-21 AND 1E-9 F"},
      {kGaas, drain_line({{"DRAIN", "circuit_f", "1e-15"}, {"DRAIN", "circuit_p18", "1e-21"}}), 0, ""},
      {kGaas, drain_line({{"DRAIN", "circuit_f", "1e-3"}, {"DRAIN", "circuit_p18", "1e-9"}}), 0, ""},
      {kGaas, source_line({{"SOURCE", "circuit_p19", "0"}}), 3087, "(CIRCUIT_P19)"},
      {kGaas, source_line({{"SOURCE", "circuit_p20", "1e30"}}), 3087, "(CIRCUIT_P20)"},
      {kGaas, source_line({{"SOURCE", "circuit_p19", "1e-3"}, {"SOURCE", "circuit_p20", "1e-21"}}), 0, ""},
      // A drain line's load out of its range was named as a series resistance.
      {kGaas, drain_line({{"DRAIN", "circuit_r", "1.0001e6"}}), 3087,
       "THE LOAD OF THE TRANSMISSION LINE (CIRCUIT_R)    1000100.0      OF THE VOLUM DRAIN"},
      {kGaas, drain_line({{"DRAIN", "circuit_r", "-50"}}), 3087, "(CIRCUIT_R)   -50.000000      OF THE VOLUM DRAIN                MUST LIE BETWEEN 1E-6 AND 1E6 OHM"},

      // The frame window's end past the run named no setting.
      {kGaas, {{"", "frames", "1"}, {"", "frames_end", "3e-12"}}, 3017, "THE FINALTIME OF THE MOVI (FRAMES_END)"},
  };
  expectChecked(cases);
}

// The file is read by position: a line renamed to another setting's name
// ran clean as the setting of its place, and an edit by name then changed the
// first of two lines of that name. The reading stays by position; the line
// is told about with its number.
TEST_F(DesignLimits, LinesCarryingAnotherSettingsNameAreWarnedAbout) {
  const std::string warning = "KESTRAN READ WARNING [] LINE ";
  // Each example as shipped carries every name at its place.
  for (const char* e : {kGaas, kSi, kGraphene, kBarrier, kGaasScatt}) {
    SCOPED_TRACE(e);
    gestor_memoria_global_final();
    reset_blocks();
    const test::ReaderRun r = read_project(test::example_with(e));
    EXPECT_EQ(r.out.find("READ WARNING"), std::string::npos) << r.out;
  }
  // The n-th line that starts with `from` renamed `to`; its line number (from 1).
  auto renamed = [](std::string text, const std::string& from, const std::string& to, int nth, int& line) {
    size_t at = 0;
    for (int i = 0; i < nth; ++i) {
      at = text.find("\n" + from + " ", at + 1);
      if (at == std::string::npos) return std::string();
    }
    line = 2 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
    return text.replace(at + 1, from.size(), to);
  };
  const struct {
    const char* from;
    const char* to;
    int nth;  // which line of that name (materials and volumes repeat them)
    const char* told;
  } cases[] = {
      {"pv2_on", "pv8_on", 1, " OF THE PROJECT FILE CARRIES THE NAME pv8_on OF MATERIAL SETTING 74, BUT THE LINE IS READ BY ITS PLACE AS SETTING 26, pv2_on: ITS VALUE GOES TO pv2_on"},
      {"s3_nonparabolicity", "s1_nonparabolicity", 2, " OF THE PROJECT FILE CARRIES THE NAME s1_nonparabolicity OF MATERIAL SETTING 290, BUT THE LINE IS READ BY ITS PLACE AS SETTING 336, s3_nonparabolicity"},
      {"lifetime", "final_time", 1, " OF THE PROJECT FILE CARRIES THE NAME final_time OF GENERAL SETTING 1, BUT THE LINE IS READ BY ITS PLACE AS SETTING 6, lifetime"},
      {"circuit_r", "circuit_v0", 3, " OF THE PROJECT FILE CARRIES THE NAME circuit_v0 OF VOLUME SETTING 14, BUT THE LINE IS READ BY ITS PLACE AS SETTING 13, circuit_r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    gestor_memoria_global_final();
    reset_blocks();
    int line = 0;
    const std::string project = renamed(test::example_with(kGaasScatt), c.from, c.to, c.nth, line);
    ASSERT_FALSE(project.empty());
    const test::ReaderRun r = read_project(project);
    // Read by position as before: the design passes.
    EXPECT_FALSE(r.stop) << r.out;
    EXPECT_NE(r.out.find(warning + std::to_string(line) + c.told), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(r.out.find(warning), r.out.rfind(warning)) << r.out;
  }
  // A name of no setting (a project of another version) is not told about.
  gestor_memoria_global_final();
  reset_blocks();
  int line = 0;
  const test::ReaderRun r = read_project(renamed(test::example_with(kGaasScatt), "lifetime", "particle_lifetime", 1, line));
  EXPECT_FALSE(r.stop);
  EXPECT_EQ(r.out.find("READ WARNING"), std::string::npos) << r.out;
}

// The GaAs diode with its drain volume of material GaAs_nplus (7) instead of
// Contact (1), the source's; empty when the example has no such drain.
std::string drain_of_nplus(std::string project) {
  const std::string head = "\nDRAIN\r\n1 3 3\r\nContact\r\n1\r\n";
  const size_t at = project.find(head);
  if (at == std::string::npos) return {};
  return project.replace(at, head.size(), "\nDRAIN\r\n1 3 3\r\nGaAs_nplus\r\n7\r\n");
}

// A bias fixes a contact's band edge: a source and a drain whose Fermi levels
// lie differently above their band edges carry a current at equal biases. The
// check warns, naming both and the bias difference that carries none, and
// passes the design; contacts alike, doped regions between them or not, are
// not warned about. 1e24 m^-3 n+ GaAs: 0.0418 eV; 2e24 m^-3: 0.0791 eV.
TEST_F(DesignLimits, ContactsOfOtherFermiLevelsAreWarnedAbout) {
  const std::string warning = "WARNING:";
  const struct {
    const char* what;
    bool other_drain;  // the drain of GaAs_nplus
    std::vector<test::ExampleEdit> edits;
    const char* warned;  // empty: no warning
  } cases[] = {
      {"a drain doped 2e24 m^-3", true, {{"GaAs_nplus", "fermi", "0.0791"}},
       "CONTACTS SOURCE AND DRAIN HAVE FERMI LEVELS (FERMI) 0.0418 AND 0.0791 EV ABOVE THEIR BAND EDGES; "
       "A BIAS FIXES THE BAND EDGE, SO EQUAL BIASES DRIVE A CURRENT: ZERO CURRENT NEEDS THE SECOND BIASED 0.0373 V "
       "ABOVE THE FIRST"},
      {"a drain of a lower level: named first", true, {{"GaAs_nplus", "fermi", "-0.01"}},
       "CONTACTS DRAIN AND SOURCE HAVE FERMI LEVELS (FERMI) -0.01 AND 0.0418 EV ABOVE THEIR BAND EDGES"},
      {"the same level in another material", true, {{"GaAs_nplus", "fermi", "0.0418"}}, ""},
      // A tenth of kT at 300 K is 2.6 meV.
      {"1e-5 eV off: below a tenth of kT", true, {{"GaAs_nplus", "fermi", "0.04181"}}, ""},
      {"2.5 meV off: below a tenth of kT", true, {{"GaAs_nplus", "fermi", "0.0443"}}, ""},
      {"2.7 meV off: warned", true, {{"GaAs_nplus", "fermi", "0.0445"}},
       "CONTACTS SOURCE AND DRAIN HAVE FERMI LEVELS (FERMI) 0.0418 AND 0.0445 EV"},
      {"the shipped diode", false, {}, ""},
      {"a doping step inside the channel, contacts alike", false,
       {{"GaAs_nplus", "doping", "320000"}, {"GaAs_n", "doping", "160000"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gestor_memoria_global_final();
    reset_blocks();
    std::string project = test::example_edited(kGaas, c.edits);
    if (c.other_drain) project = drain_of_nplus(project);
    ASSERT_FALSE(project.empty());
    const test::ReaderRun r = read_project(project);
    EXPECT_FALSE(r.stop) << r.out.substr(r.out.size() > 1500 ? r.out.size() - 1500 : 0);
    EXPECT_EQ(reported(r.out), 0);
    EXPECT_NE(r.out.find(" [OK] SIMULATION DESIGN FREE FROM ERRORS"), std::string::npos);
    if (*c.warned == '\0')
      EXPECT_EQ(r.out.find(warning), std::string::npos) << r.out;
    else
      EXPECT_NE(r.out.find(std::string(" [OK] SIMULATION DESIGN FREE FROM ERRORS. WARNING: ") + c.warned),
                std::string::npos)
          << r.out;
  }
}

// 1e7 particle slots took 3.46 GB resident (7.5 GB obtained, the untouched
// pages not resident) and 17.5 s before the first step without a word. The check warns, with its estimate, when the slots (the per-electron
// potentials among them, whose size is slots x nodes) and the rate tables
// will take more than about 1 GB, on the OK line; with the Fermi warning both
// fit the 299 characters of the result.
TEST_F(DesignLimits, RunsOfMoreThanAGigabyteAreWarnedAbout) {
  const std::string ok = " [OK] SIMULATION DESIGN FREE FROM ERRORS. ";
  const struct {
    const char* example;
    bool other_drain;
    std::vector<test::ExampleEdit> edits;
    const char* warned;  // empty: no warning
  } cases[] = {
      {kGaas, false, {{"", "particle_slots", "10000000"}},
       "WARNING: THE 10000000 PARTICLE SLOTS (PARTICLE_SLOTS) WILL RESERVE ABOUT 7.5 GB BEFORE THE FIRST STEP"},
      {kGaasScatt, false, {{"", "particle_slots", "10000000"}},
       "(PARTICLE_SLOTS) WILL RESERVE ABOUT 7.5 GB AND THE RATE TABLES (ENERGY_POINTS) 0.7"},
      {kGaas, false, {{"", "particle_slots", "1000000"}}, ""},
      // Hundreds of GB in whole numbers: each Schroedinger packet holds its waves.
      {kBarrier, false, {{"", "particle_slots", "10000000"}}, "WILL RESERVE ABOUT 439 GB BEFORE"},
      // One potential per electron: slots x nodes.
      {kGaas, false, {{"", "own_potential", "1"}, {"", "particle_slots", "50000"}}, "(PARTICLE_SLOTS) WILL RESERVE ABOUT"},
      {kGaas, false, {{"", "own_potential", "1"}, {"", "particle_slots", "1000"}}, ""},
      // Both warnings, the Fermi levels' first.
      {kGaas, true, {{"GaAs_nplus", "fermi", "0.0791"}, {"", "particle_slots", "10000000"}},
       "WARNING: CONTACTS SOURCE AND DRAIN HAVE FERMI LEVELS (FERMI) 0.0418 AND 0.0791 EV ABOVE THEIR BAND EDGES"},
  };
  for (const auto& c : cases) {
    std::string what = c.example;
    for (const auto& e : c.edits) what += " " + e.object + ":" + e.name + "=" + e.value;
    SCOPED_TRACE(what);
    gestor_memoria_global_final();
    reset_blocks();
    std::string project = test::example_edited(c.example, c.edits);
    if (c.other_drain) project = drain_of_nplus(project);
    ASSERT_FALSE(project.empty());
    const test::ReaderRun r = read_project(project);
    EXPECT_FALSE(r.stop) << r.out.substr(r.out.size() > 1500 ? r.out.size() - 1500 : 0);
    const size_t at = r.out.find(ok);
    const size_t line_end = r.out.find('\n', at);
    const std::string line = at == std::string::npos ? "" : r.out.substr(at, line_end - at);
    if (*c.warned == '\0') {
      EXPECT_EQ(r.out.find("WARNING:"), std::string::npos) << r.out;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_NE(line.find(c.warned), std::string::npos) << line;
    EXPECT_NE(line.find("PARTICLE_SLOTS"), std::string::npos) << line;
    // The result's 299 characters behind the OK line's leading blank.
    std::string body = line.substr(1);
    while (!body.empty() && body.back() == ' ') body.pop_back();
    EXPECT_LE(body.size(), 299u) << line;
  }
}

}  // namespace
}  // namespace kestran
