// The families of mechanism codes: every documented code with its canonical
// slot, its sign of exchanged energy, its graphene angle column and the
// kinematics it runs on each kind of particle, written out code by code;
// codes next to the families belong to none; and the rate table agrees.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/mechanism_codes.hpp"
#include "transport/dispersio.hpp"

namespace kestran {
namespace {

using EK = EventKinematics;

// The run switches (flag_particles, flag_quantic) of the three kinds of particle.
constexpr int32_t kClassical[2] = {1, 0}, kSchrodinger[2] = {0, 1}, kDirac[2] = {0, 2};

TEST(MechanismCodes, EveryCodeByItself) {
  const struct {
    int32_t code;
    CodeFamily family;
    int32_t slot;
    bool emits;
    int32_t angle_column;
    EK classical, schrodinger, dirac;
  } rows[] = {
      // clang-format off
      {1,  CodeFamily::klein,    0, false, 0, EK::none,            EK::none,       EK::none},
      {21, CodeFamily::gaas_3d,  1, false, 0, EK::clasico,         EK::quantico_1, EK::none},
      {22, CodeFamily::gaas_3d,  2, false, 0, EK::clasico,         EK::quantico_1, EK::none},
      {23, CodeFamily::gaas_3d,  3, true,  0, EK::clasico,         EK::quantico_1, EK::none},
      {24, CodeFamily::gaas_3d,  4, false, 0, EK::clasico,         EK::quantico_1, EK::none},
      {41, CodeFamily::si_3d,    1, false, 0, EK::clasico,         EK::clasico,    EK::clasico},
      {42, CodeFamily::si_3d,    2, false, 0, EK::clasico,         EK::clasico,    EK::clasico},
      {43, CodeFamily::si_3d,    3, true,  0, EK::clasico,         EK::clasico,    EK::clasico},
      {44, CodeFamily::si_3d,    4, false, 0, EK::clasico,         EK::clasico,    EK::clasico},
      {61, CodeFamily::si_2d,    1, false, 0, EK::clasico,         EK::clasico,    EK::clasico},
      {62, CodeFamily::si_2d,    2, false, 0, EK::clasico,         EK::clasico,    EK::clasico},
      {63, CodeFamily::si_2d,    3, true,  0, EK::clasico,         EK::clasico,    EK::clasico},
      {81, CodeFamily::graphene, 1, false, 1, EK::grapheno_clasic, EK::none,       EK::grapheno},
      {82, CodeFamily::graphene, 2, false, 2, EK::grapheno_clasic, EK::none,       EK::grapheno},
      {83, CodeFamily::graphene, 3, true,  2, EK::grapheno_clasic, EK::none,       EK::grapheno},
      {84, CodeFamily::graphene, 4, false, 0, EK::grapheno_clasic, EK::none,       EK::grapheno},
      {85, CodeFamily::graphene, 5, true,  0, EK::grapheno_clasic, EK::none,       EK::grapheno},
      {95, CodeFamily::photon,   0, true,  0, EK::none,            EK::quantico,   EK::none},
      {96, CodeFamily::photon,   0, false, 0, EK::none,            EK::quantico,   EK::none},
      // Next to the families, and a negative code: no family, nothing happens.
      {0,  CodeFamily::none,     0, false, 0, EK::none,            EK::none,       EK::none},
      {2,  CodeFamily::none,     0, false, 0, EK::none,            EK::none,       EK::none},
      {20, CodeFamily::none,     0, false, 0, EK::none,            EK::none,       EK::none},
      {25, CodeFamily::none,     0, false, 0, EK::none,            EK::none,       EK::none},
      {45, CodeFamily::none,     0, false, 0, EK::none,            EK::none,       EK::none},
      {50, CodeFamily::none,     0, false, 0, EK::none,            EK::none,       EK::none},
      {60, CodeFamily::none,     0, false, 0, EK::none,            EK::none,       EK::none},
      {64, CodeFamily::none,     0, false, 0, EK::none,            EK::none,       EK::none},
      {80, CodeFamily::none,     0, false, 0, EK::none,            EK::none,       EK::none},
      {86, CodeFamily::none,     0, false, 0, EK::none,            EK::none,       EK::none},
      {94, CodeFamily::none,     0, false, 0, EK::none,            EK::none,       EK::none},
      {97, CodeFamily::none,     0, false, 0, EK::none,            EK::none,       EK::none},
      {-21, CodeFamily::none,    0, false, 0, EK::none,            EK::none,       EK::none},
      // clang-format on
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(family_of(r.code), r.family);
    EXPECT_EQ(canonical_slot(r.code), r.slot);
    EXPECT_EQ(is_emission(r.code), r.emits);
    EXPECT_EQ(graphene_angle_column(r.code), r.angle_column);
    EXPECT_EQ(event_kinematics(r.code, kClassical[0], kClassical[1]), r.classical);
    EXPECT_EQ(event_kinematics(r.code, kSchrodinger[0], kSchrodinger[1]), r.schrodinger);
    EXPECT_EQ(event_kinematics(r.code, kDirac[0], kDirac[1]), r.dirac);
  }
}

// Classical particles in a run that also has a wave kind take the classical
// kinematics for the GaAs-like codes; a run with neither particles nor waves
// flies its graphene electrons as classical ones and has no GaAs-like one.
TEST(MechanismCodes, SwitchCombinations) {
  EXPECT_EQ(event_kinematics(22, 1, 1), EK::clasico);
  EXPECT_EQ(event_kinematics(22, 0, 0), EK::none);
  EXPECT_EQ(event_kinematics(82, 1, 2), EK::grapheno_clasic);
  EXPECT_EQ(event_kinematics(82, 0, 0), EK::grapheno_clasic);
  EXPECT_EQ(event_kinematics(95, 1, 1), EK::quantico);
  EXPECT_EQ(event_kinematics(95, 1, 0), EK::none);
}

// A code has a row exactly when it is in a family, and a rate routine exactly
// when that family is not Klein's.
TEST(MechanismCodes, RateTableAgrees) {
  for (int32_t code = -5; code <= 130; ++code) {
    SCOPED_TRACE(code);
    const MechanismRow* m = mechanism_of(code);
    const CodeFamily f = family_of(code);
    const bool rated = f != CodeFamily::none && f != CodeFamily::klein;
    EXPECT_EQ(m != nullptr, f != CodeFamily::none);
    EXPECT_EQ(m != nullptr && m->rate != nullptr, rated);
  }
}

}  // namespace
}  // namespace kestran
