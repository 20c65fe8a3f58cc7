// The mechanism codes a scattering slot may hold, by family: which codes
// belong together, the slot each code's events use by default, which codes
// give energy away, and which kinematics routine an event of a code runs for
// each kind of particle. Every place that tells codes apart reads them here.
#pragma once

#include <cstdint>

namespace kestran {

enum class CodeFamily : uint8_t { none, klein, gaas_3d, si_3d, si_2d, graphene, photon };

struct CodeFamilyRow {
  CodeFamily family;
  int32_t first, last;  // its codes
  int32_t first_slot;   // the canonical slot of `first`, the next codes' follow it; 0: the codes have none
  uint32_t emissions;   // bit (code - first) set: an event of the code gives energy away
};

// clang-format off
inline constexpr CodeFamilyRow kCodeFamilies[] = {
    {CodeFamily::klein,     1,  1, 0, 0},                      // band-to-band tunnelling: its slot drives the Klein step
    {CodeFamily::gaas_3d,  21, 24, 1, 1u << 2},                // 23 emits
    {CodeFamily::si_3d,    41, 44, 1, 1u << 2},                // 43 emits
    {CodeFamily::si_2d,    61, 63, 1, 1u << 2},                // 63 emits
    {CodeFamily::graphene, 81, 85, 1, (1u << 2) | (1u << 4)},  // 83 and 85 emit
    {CodeFamily::photon,   95, 96, 0, 1u << 0},                // 95 emits; the event names its slot
};
// clang-format on

// The family row of a code, nullptr for a code of no family.
constexpr const CodeFamilyRow* code_family_row(int32_t code) {
  for (const CodeFamilyRow& r : kCodeFamilies)
    if (code >= r.first && code <= r.last) return &r;
  return nullptr;
}

constexpr CodeFamily family_of(int32_t code) {
  const CodeFamilyRow* r = code_family_row(code);
  return r != nullptr ? r->family : CodeFamily::none;
}

// The slot an event of the code uses when the event does not name its own; 0 for none.
constexpr int32_t canonical_slot(int32_t code) {
  const CodeFamilyRow* r = code_family_row(code);
  return r != nullptr && r->first_slot != 0 ? r->first_slot + (code - r->first) : 0;
}

constexpr bool is_emission(int32_t code) {
  const CodeFamilyRow* r = code_family_row(code);
  return r != nullptr && ((r->emissions >> (code - r->first)) & 1u) != 0;
}

// The column of the graphene angle table a graphene code draws its angle
// from: 1 for the acoustic phonon (the first code), 2 for the optical phonon
// B (the next two); 0 for the optical phonon C (the last two), whose angle is
// uniform.
constexpr int32_t graphene_angle_column(int32_t code) {
  const CodeFamilyRow* r = code_family_row(code);
  if (r == nullptr || r->family != CodeFamily::graphene) return 0;
  const int32_t n = code - r->first;
  return n == 0 ? 1 : n <= 2 ? 2 : 0;
}

// The kinematics routine an event of a code runs on a particle of the run
// switches flag_particles and flag_quantic (0 none, 1 Schroedinger, 2 Dirac).
enum class EventKinematics : uint8_t {
  none,                // the event changes nothing and is closed
  clasico,             // scattering_clasico
  quantico_1,          // scattering_quantico_1
  grapheno_clasic,     // scattering_grapheno_clasic
  grapheno,            // scattering_grapheno
  quantico,            // scattering_quantico
};

constexpr EventKinematics event_kinematics(int32_t code, int32_t flag_particles, int32_t flag_quantic) {
  switch (family_of(code)) {
    case CodeFamily::gaas_3d:
      if (flag_particles == 1) return EventKinematics::clasico;
      return flag_quantic == 1 ? EventKinematics::quantico_1 : EventKinematics::none;
    case CodeFamily::si_3d:
    case CodeFamily::si_2d:
      return EventKinematics::clasico;
    case CodeFamily::graphene:
      if (flag_particles == 1 || flag_quantic == 0) return EventKinematics::grapheno_clasic;
      return flag_quantic == 2 ? EventKinematics::grapheno : EventKinematics::none;
    case CodeFamily::photon:
      return flag_quantic == 1 ? EventKinematics::quantico : EventKinematics::none;
    case CodeFamily::klein:
    case CodeFamily::none:
      break;
  }
  return EventKinematics::none;
}

}  // namespace kestran
