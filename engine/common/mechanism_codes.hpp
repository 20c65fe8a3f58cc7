// The mechanism codes a scattering slot may hold, one row per code: its
// family, the slot its events use by default, whether an event gives energy
// away, the graphene angle column, the kinematics routine an event runs on
// each kind of particle, the rate routine that fills its column of the
// scattering table (common/scattering_rates.cpp) and the slot settings its
// rate and kinematics read. Every place that tells codes apart reads them
// here; a new mechanism is a new row and its rate routine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestran {

enum class CodeFamily : uint8_t { none, klein, gaas_3d, si_3d, si_2d, graphene, photon };

// The kinematics routine an event of a code runs on a particle.
enum class EventKinematics : uint8_t {
  none,                // the event changes nothing and is closed
  clasico,             // scattering_clasico
  quantico_1,          // scattering_quantico_1
  grapheno_clasic,     // scattering_grapheno_clasic
  grapheno,            // scattering_grapheno
  quantico,            // scattering_quantico
};

// The slot settings a code reads, in its rate (common/scattering_rates.cpp)
// or its kinematics (transport/scattering.cpp), one bit each; a setting read
// in two units or meanings has a bit for each. The design check ranges a
// slot's settings by these bits (check/material_ranges.hpp), and the
// catalogue's help lists the codes reading each (tools/catalogue).
namespace slot_reads {
enum : uint32_t {
  D_eV = 1u << 0,     // slot_coupling [eV], an acoustic deformation potential
  D_eV_m = 1u << 1,   // slot_coupling [eV/m], an optical deformation potential
  hw = 1u << 2,       // slot_energy [eV], the phonon or photon energy an event gives or takes
  Zf = 1u << 3,       // slot_nvalleys [-], final valleys
  alpha = 1u << 4,    // slot_nonparab [1/eV]
  rho_m3 = 1u << 5,   // slot_density [kg/m^3], a solid's
  rho_m2 = 1u << 6,   // slot_density [kg/m^2], a sheet's (graphene)
  vs = 1u << 7,       // slot_sound [m/s], the sound velocity
  m = 1u << 8,        // slot_mass [m0]
  F = 1u << 9,        // slot_form2d [1/m]
  NI = 1u << 10,      // slot_nimp [1/m^3]
  einf = 1u << 11,    // slot_epsinf [-], high-frequency relative permittivity
  es = 1u << 12,      // slot_epss [-], static relative permittivity
  Rph = 1u << 13,     // slot_photon_rate [1/s]
  dur = 1u << 14,     // slot_duration [s], spread over the event's steps
  klein_v = 1u << 15, // slot_sound [m/s] as the Klein step's band velocity
  klein_k = 1u << 16, // slot_photon_rate [1/m] as the Klein step's largest parallel wave vector
};
inline constexpr int kBits = 17;
}  // namespace slot_reads
// Besides these, every rate but the photons' reads the lattice temperature,
// 44 the material's doping and eps_r, 81..85 the material's vel_lin(1).
//
// One row per code, read by KESTRAN_MECHANISMS(X), which calls X once a row:
//   X(code, family, slot, emits, angle column,
//     kinematics on a classical particle, a Schroedinger packet, a Dirac packet,
//     a particle of a run with neither switch, wave first, rate routine,
//     slot settings read)
// slot: the slot whose energy, step count and counter an event uses when the
//   event does not come from a slot holding its code; 0: none, or (photons)
//   the event names its own.
// emits: an event gives the slot's energy away.
// angle column: the column of the graphene angle table the angle is drawn
//   from; 0 for a uniform angle (and for codes that draw none).
// kinematics: the column is chosen by the run's switches: flag_particles 1
//   gives a classical particle, else flag_quantic 1 a Schroedinger packet,
//   flag_quantic 2 a Dirac packet, anything else a run with neither.
// wave first: flag_quantic 1 or 2 picks its packet column even when
//   flag_particles is 1 (a photon kicks the run's wave, whoever carries it).
// rate: nullptr for none (rate 0).
// slot settings read: slot_reads bits, joined by |. Every event reads hw and
//   dur (an acoustic or impurity event too: its kinematics add the energy).
// clang-format off
#define KESTRAN_MECHANISMS(X) \
  /* band-to-band tunnelling: no rate; the Klein step reads the last such slot */ \
  X( 1, klein,    0, false, 0, none,            none,       none,     none,            false, nullptr,                                  klein_v | klein_k) \
  /* 21: acoustic phonon */ \
  X(21, gaas_3d,  1, false, 0, clasico,         quantico_1, none,     none,            false, calscattering_fonacu_asga_3d,             hw | dur | D_eV | vs | rho_m3 | m) \
  /* 22, 23: polar optical phonon */ \
  X(22, gaas_3d,  2, false, 0, clasico,         quantico_1, none,     none,            false, calscattering_fonopt_absorcion_asga_3d,   hw | dur | m | einf | es) \
  X(23, gaas_3d,  3, true,  0, clasico,         quantico_1, none,     none,            false, calscattering_fonopt_emision_asga_3d,     hw | dur | m | einf | es) \
  /* 24: screened impurities */ \
  X(24, gaas_3d,  4, false, 0, clasico,         quantico_1, none,     none,            false, calscattering_impureza_asga_3d,           hw | dur | NI | es | m) \
  /* 41: acoustic phonon, non-parabolic band */ \
  X(41, si_3d,    1, false, 0, clasico,         clasico,    clasico,  clasico,         false, calscattering_fonacu_si_3d,               hw | dur | D_eV | vs | rho_m3 | m | alpha) \
  /* 42, 43: intervalley phonon */ \
  X(42, si_3d,    2, false, 0, clasico,         clasico,    clasico,  clasico,         false, calscattering_fonopt_absorcion_si_3d,     hw | dur | D_eV_m | Zf | rho_m3 | m | alpha) \
  X(43, si_3d,    3, true,  0, clasico,         clasico,    clasico,  clasico,         false, calscattering_fonopt_emision_si_3d,       hw | dur | D_eV_m | Zf | rho_m3 | m | alpha) \
  /* 44: impurities of the material's doping in its eps_r */ \
  X(44, si_3d,    4, false, 0, clasico,         clasico,    clasico,  clasico,         false, calscattering_impureza_si_3d,             hw | dur | m | alpha) \
  /* 61: acoustic phonon, 2-D gas */ \
  X(61, si_2d,    1, false, 0, clasico,         clasico,    clasico,  clasico,         false, calscattering_fonacu_si_2d,               hw | dur | D_eV | vs | rho_m3 | F) \
  /* 62, 63: optical phonon, 2-D gas of mass 0.19 m0 */ \
  X(62, si_2d,    2, false, 0, clasico,         clasico,    clasico,  clasico,         false, calscattering_fonopt_absorcion_si_2d,     hw | dur | D_eV_m | Zf | rho_m3 | F) \
  X(63, si_2d,    3, true,  0, clasico,         clasico,    clasico,  clasico,         false, calscattering_fonopt_emision_si_2d,       hw | dur | D_eV_m | Zf | rho_m3 | F) \
  /* 81: acoustic phonon, graphene */ \
  X(81, graphene, 1, false, 1, grapheno_clasic, none,       grapheno, grapheno_clasic, false, calscattering_fonacu_grapheno,            hw | dur | D_eV | vs | rho_m2) \
  /* 82..85: optical phonons B and C, graphene */ \
  X(82, graphene, 2, false, 2, grapheno_clasic, none,       grapheno, grapheno_clasic, false, calscattering_fonoptb_absorcion_grapheno, hw | dur | D_eV_m | rho_m2) \
  X(83, graphene, 3, true,  2, grapheno_clasic, none,       grapheno, grapheno_clasic, false, calscattering_fonoptb_emision_grapheno,   hw | dur | D_eV_m | rho_m2) \
  X(84, graphene, 4, false, 0, grapheno_clasic, none,       grapheno, grapheno_clasic, false, calscattering_fonoptc_absorcion_grapheno, hw | dur | D_eV_m | rho_m2) \
  X(85, graphene, 5, true,  0, grapheno_clasic, none,       grapheno, grapheno_clasic, false, calscattering_fonoptc_emision_grapheno,   hw | dur | D_eV_m | rho_m2) \
  /* 95, 96: photon emission, absorption; hw is the kick and the emission's threshold */ \
  X(95, photon,   0, true,  0, none,            quantico,   none,     none,            true,  calscattering_electron_foton_emision,     hw | dur | Rph) \
  X(96, photon,   0, false, 0, none,            quantico,   none,     none,            true,  calscattering_electron_foton_absorption,  hw | dur | Rph)
// clang-format on

struct MechanismCode {
  int32_t code;
  CodeFamily family;
  int32_t slot;          // see KESTRAN_MECHANISMS
  bool emits;
  int32_t angle_column;
  EventKinematics on_classical, on_schrodinger, on_dirac, on_neither;
  bool wave_first;
  uint32_t reads;        // slot_reads bits
};

// The reads column names slot_reads bits unqualified.
#define KESTRAN_MECHANISM_CODE(code, family, slot, emits, angle, classical, schrodinger, dirac, neither, wave_first, \
                               rate, reads)                                                                         \
  {code,                                                                                                            \
   CodeFamily::family,                                                                                              \
   slot,                                                                                                            \
   emits,                                                                                                           \
   angle,                                                                                                           \
   EventKinematics::classical,                                                                                      \
   EventKinematics::schrodinger,                                                                                    \
   EventKinematics::dirac,                                                                                          \
   EventKinematics::neither,                                                                                        \
   wave_first,                                                                                                      \
   [] {                                                                                                             \
     using namespace slot_reads;                                                                                    \
     return static_cast<uint32_t>(reads);                                                                           \
   }()},
inline constexpr MechanismCode kMechanismCodes[] = {KESTRAN_MECHANISMS(KESTRAN_MECHANISM_CODE)};
#undef KESTRAN_MECHANISM_CODE

namespace detail {
constexpr int32_t max_code() {
  int32_t m = 0;
  for (const MechanismCode& r : kMechanismCodes) m = r.code > m ? r.code : m;
  return m;
}

// Row of each code 0..max_code(), -1 for none: an event looks its code up directly.
constexpr std::array<int8_t, max_code() + 1> code_rows() {
  std::array<int8_t, max_code() + 1> out{};
  for (int8_t& r : out) r = -1;
  for (std::size_t i = 0; i < std::size(kMechanismCodes); ++i) out[kMechanismCodes[i].code] = static_cast<int8_t>(i);
  return out;
}
inline constexpr auto kCodeRows = code_rows();
}  // namespace detail

// The row of a code, nullptr for a code no slot may hold.
constexpr const MechanismCode* mechanism_code(int32_t code) {
  if (code < 0 || code > detail::max_code()) return nullptr;
  const int8_t i = detail::kCodeRows[static_cast<std::size_t>(code)];
  return i >= 0 ? &kMechanismCodes[i] : nullptr;
}

constexpr CodeFamily family_of(int32_t code) {
  const MechanismCode* r = mechanism_code(code);
  return r != nullptr ? r->family : CodeFamily::none;
}

// The slot an event of the code uses when the event does not name its own; 0 for none.
constexpr int32_t canonical_slot(int32_t code) {
  const MechanismCode* r = mechanism_code(code);
  return r != nullptr ? r->slot : 0;
}

constexpr bool is_emission(int32_t code) {
  const MechanismCode* r = mechanism_code(code);
  return r != nullptr && r->emits;
}

// The slot settings a code reads (slot_reads bits); 0 for a code no slot may hold.
constexpr uint32_t slot_reads_of(int32_t code) {
  const MechanismCode* r = mechanism_code(code);
  return r != nullptr ? r->reads : 0;
}

// The column of the graphene angle table a code draws its angle from; 0 for
// a uniform angle or none.
constexpr int32_t graphene_angle_column(int32_t code) {
  const MechanismCode* r = mechanism_code(code);
  return r != nullptr ? r->angle_column : 0;
}

// The kinematics routine an event of a code runs on a particle of the run
// switches flag_particles and flag_quantic (0 none, 1 Schroedinger, 2 Dirac).
constexpr EventKinematics event_kinematics(int32_t code, int32_t flag_particles, int32_t flag_quantic) {
  const MechanismCode* r = mechanism_code(code);
  if (r == nullptr) return EventKinematics::none;
  const bool schrodinger = flag_quantic == 1, dirac = flag_quantic == 2;
  if (flag_particles == 1 && !(r->wave_first && (schrodinger || dirac))) return r->on_classical;
  if (schrodinger) return r->on_schrodinger;
  if (dirac) return r->on_dirac;
  return r->on_neither;
}

// The band a code's rate and kinematics are written for: a parabolic (or
// non-parabolic) effective-mass band, the linear band of graphene (the rates
// divide by its velocity; Klein tunnelling is a Dirac electron's), or either
// (a photon's constant rate and kick).
enum class CodeBand : uint8_t { any, parabolic, linear };

constexpr CodeBand band_of(CodeFamily f) {
  switch (f) {
    case CodeFamily::gaas_3d:
    case CodeFamily::si_3d:
    case CodeFamily::si_2d: return CodeBand::parabolic;
    case CodeFamily::graphene:
    case CodeFamily::klein: return CodeBand::linear;
    case CodeFamily::none:
    case CodeFamily::photon: break;
  }
  return CodeBand::any;
}

// The codes of one family, which the rows hold as one run of consecutive codes.
struct CodeFamilyRow {
  CodeFamily family;
  int32_t first, last;
};

namespace detail {
constexpr std::size_t family_count() {
  std::size_t n = 0;
  for (std::size_t i = 0; i < std::size(kMechanismCodes); ++i)
    if (i == 0 || kMechanismCodes[i].family != kMechanismCodes[i - 1].family) ++n;
  return n;
}

constexpr std::array<CodeFamilyRow, family_count()> code_families() {
  std::array<CodeFamilyRow, family_count()> out{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < std::size(kMechanismCodes); ++i) {
    const MechanismCode& r = kMechanismCodes[i];
    if (i == 0 || r.family != kMechanismCodes[i - 1].family) out[n++] = {r.family, r.code, r.code};
    else out[n - 1].last = r.code;
  }
  return out;
}

// Each family is one run of rows with consecutive codes, and no family comes
// back after another: the family rows and code offsets rely on it.
constexpr bool families_are_runs() {
  for (std::size_t i = 1; i < std::size(kMechanismCodes); ++i) {
    const MechanismCode &a = kMechanismCodes[i - 1], &b = kMechanismCodes[i];
    if (a.family == b.family && b.code != a.code + 1) return false;
    if (b.family == CodeFamily::none) return false;
    for (std::size_t j = 0; j + 1 < i; ++j)
      if (a.family != b.family && kMechanismCodes[j].family == b.family) return false;
  }
  return true;
}
static_assert(families_are_runs());

constexpr bool reads_are_bits() {
  for (const MechanismCode& r : kMechanismCodes)
    if (r.reads >> slot_reads::kBits != 0) return false;
  return true;
}
static_assert(reads_are_bits());
}  // namespace detail

inline constexpr auto kCodeFamilies = detail::code_families();

// The family row of a code, nullptr for a code of no family.
constexpr const CodeFamilyRow* code_family_row(int32_t code) {
  for (const CodeFamilyRow& r : kCodeFamilies)
    if (code >= r.first && code <= r.last) return &r;
  return nullptr;
}

}  // namespace kestran
