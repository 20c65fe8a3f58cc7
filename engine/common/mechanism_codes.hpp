// The mechanism codes a scattering slot may hold, one row per code: its
// family, the slot its events use by default, whether an event gives energy
// away, the graphene angle column, the kinematics routine an event runs on
// each kind of particle, and the rate routine that fills its column of the
// scattering table (transport/dispersio.cpp) with the slot fields it reads.
// Every place that tells codes apart reads them here; a new mechanism is a
// new row and its rate routine.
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

// Units of the slot fields the rates read (mate_rec, E the particle's energy):
//   D    slot_coupling     [eV] for acoustic codes, [eV/m] for optical ones
//   hw   slot_energy       [eV], the phonon or photon energy
//   Zf   slot_nvalleys     [-], final valleys
//   alpha slot_nonparab    [1/eV]
//   rho  slot_density      [kg/m^3]; [kg/m^2] for graphene, a sheet
//   vs   slot_sound        [m/s]
//   m    slot_mass         [m0]
//   F    slot_form2d       [1/m]
//   NI   slot_nimp         [1/m^3]
//   einf, es slot_epsinf, slot_epss [-], relative permittivities
//   Rph  slot_photon_rate  [1/s]
// and the lattice temperature T [K], which every rate but the photons' reads.
//
// One row per code, read by KESTRAN_MECHANISMS(X), which calls X once a row:
//   X(code, family, slot, emits, angle column,
//     kinematics on a classical particle, a Schroedinger packet, a Dirac packet,
//     a particle of a run with neither switch, wave first, rate routine)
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
// clang-format off
#define KESTRAN_MECHANISMS(X) \
  /* band-to-band tunnelling: slot_sound and slot_photon_rate are the Klein step's parameters */ \
  X( 1, klein,    0, false, 0, none,            none,       none,     none,            false, nullptr) \
  /* 21: acoustic phonon; D [eV], vs, rho [kg/m^3], m */ \
  X(21, gaas_3d,  1, false, 0, clasico,         quantico_1, none,     none,            false, calscattering_fonacu_asga_3d) \
  /* 22, 23: polar optical phonon; hw, m, einf, es */ \
  X(22, gaas_3d,  2, false, 0, clasico,         quantico_1, none,     none,            false, calscattering_fonopt_absorcion_asga_3d) \
  X(23, gaas_3d,  3, true,  0, clasico,         quantico_1, none,     none,            false, calscattering_fonopt_emision_asga_3d) \
  /* 24: screened impurities; NI, es, m */ \
  X(24, gaas_3d,  4, false, 0, clasico,         quantico_1, none,     none,            false, calscattering_impureza_asga_3d) \
  /* 41: acoustic phonon, non-parabolic band; D [eV], vs, rho [kg/m^3], m, alpha */ \
  X(41, si_3d,    1, false, 0, clasico,         clasico,    clasico,  clasico,         false, calscattering_fonacu_si_3d) \
  /* 42, 43: intervalley phonon; D [eV/m], hw, Zf, rho [kg/m^3], m, alpha */ \
  X(42, si_3d,    2, false, 0, clasico,         clasico,    clasico,  clasico,         false, calscattering_fonopt_absorcion_si_3d) \
  X(43, si_3d,    3, true,  0, clasico,         clasico,    clasico,  clasico,         false, calscattering_fonopt_emision_si_3d) \
  /* 44: impurities of the material's doping [C/m^3] in its eps_r [-]; m, alpha */ \
  X(44, si_3d,    4, false, 0, clasico,         clasico,    clasico,  clasico,         false, calscattering_impureza_si_3d) \
  /* 61: acoustic phonon, 2-D gas; D [eV], vs, rho [kg/m^3], F */ \
  X(61, si_2d,    1, false, 0, clasico,         clasico,    clasico,  clasico,         false, calscattering_fonacu_si_2d) \
  /* 62, 63: optical phonon, 2-D gas of mass 0.19 m0; D [eV/m], hw, Zf, rho [kg/m^3], F */ \
  X(62, si_2d,    2, false, 0, clasico,         clasico,    clasico,  clasico,         false, calscattering_fonopt_absorcion_si_2d) \
  X(63, si_2d,    3, true,  0, clasico,         clasico,    clasico,  clasico,         false, calscattering_fonopt_emision_si_2d) \
  /* 81: acoustic phonon, graphene; D [eV], vs, rho [kg/m^2], the material's vel_lin(1) [m/s] */ \
  X(81, graphene, 1, false, 1, grapheno_clasic, none,       grapheno, grapheno_clasic, false, calscattering_fonacu_grapheno) \
  /* 82..85: optical phonons B and C, graphene; D [eV/m], hw, rho [kg/m^2], vel_lin(1) [m/s] */ \
  X(82, graphene, 2, false, 2, grapheno_clasic, none,       grapheno, grapheno_clasic, false, calscattering_fonoptb_absorcion_grapheno) \
  X(83, graphene, 3, true,  2, grapheno_clasic, none,       grapheno, grapheno_clasic, false, calscattering_fonoptb_emision_grapheno) \
  X(84, graphene, 4, false, 0, grapheno_clasic, none,       grapheno, grapheno_clasic, false, calscattering_fonoptc_absorcion_grapheno) \
  X(85, graphene, 5, true,  0, grapheno_clasic, none,       grapheno, grapheno_clasic, false, calscattering_fonoptc_emision_grapheno) \
  /* 95, 96: photon emission, absorption; Rph, and hw for the kick and the emission threshold */ \
  X(95, photon,   0, true,  0, none,            quantico,   none,     none,            true,  calscattering_electron_foton_emision) \
  X(96, photon,   0, false, 0, none,            quantico,   none,     none,            true,  calscattering_electron_foton_absorption)
// clang-format on

struct MechanismCode {
  int32_t code;
  CodeFamily family;
  int32_t slot;          // see KESTRAN_MECHANISMS
  bool emits;
  int32_t angle_column;
  EventKinematics on_classical, on_schrodinger, on_dirac, on_neither;
  bool wave_first;
};

#define KESTRAN_MECHANISM_CODE(code, family, slot, emits, angle, classical, schrodinger, dirac, neither, wave_first, \
                               rate)                                                                                \
  {code,                                                                                                            \
   CodeFamily::family,                                                                                              \
   slot,                                                                                                            \
   emits,                                                                                                           \
   angle,                                                                                                           \
   EventKinematics::classical,                                                                                      \
   EventKinematics::schrodinger,                                                                                    \
   EventKinematics::dirac,                                                                                          \
   EventKinematics::neither,                                                                                        \
   wave_first},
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
}  // namespace detail

inline constexpr auto kCodeFamilies = detail::code_families();

// The family row of a code, nullptr for a code of no family.
constexpr const CodeFamilyRow* code_family_row(int32_t code) {
  for (const CodeFamilyRow& r : kCodeFamilies)
    if (code >= r.first && code <= r.last) return &r;
  return nullptr;
}

}  // namespace kestran
