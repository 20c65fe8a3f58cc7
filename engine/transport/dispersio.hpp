// Scattering-rate tables per material, mechanism slot and energy point, and
// the graphene scattering-angle tables.
#pragma once

#include <cstdint>

namespace kestran {

// Rates of every enabled slot of materials 1..nmat at the energy points
// E_i = i de_scatt + e0_scatt, i = 1..nenergies, into pr; prt = 1 / total rate
// (1 / dtscho where the total is 0); the raw rates go to
// "DISPERSIO" + material name + ".TXT" in the output folder; then pr is made
// cumulative over the ten slots. A point at E <= 0 and a rate that is not
// finite give rate 0. A name that cannot be a file-name part, or a file that
// cannot be created, stops the run.
void prob_sct();

// Angle table of the graphene acoustic-phonon mechanism (column 1 of
// angle_grapheno, density 1 + cos) and its file "ANGLE_FONACU_GRAPHENO.TXT".
void cal_angle_fonacu_grapheno();

// Angle table of graphene optical-phonon B emission (column 2, density
// 1 - cos) and its file "ANGLE_FONOPTB_EMISION_GRAPHENO.TXT".
void cal_angle_fonoptb_emision_grapheno();

// Rate routines, one per mechanism code: each stores the rate [1/s] of slot k
// of material n at energy point i into pr(k, n, i) and touches nothing else.
void calscattering_fonacu_asga_3d(int32_t k, int32_t n, int32_t i);             // 21
void calscattering_fonopt_absorcion_asga_3d(int32_t k, int32_t n, int32_t i);   // 22
void calscattering_fonopt_emision_asga_3d(int32_t k, int32_t n, int32_t i);     // 23
void calscattering_impureza_asga_3d(int32_t k, int32_t n, int32_t i);           // 24
void calscattering_fonacu_si_3d(int32_t k, int32_t n, int32_t i);               // 41
void calscattering_fonopt_absorcion_si_3d(int32_t k, int32_t n, int32_t i);     // 42
void calscattering_fonopt_emision_si_3d(int32_t k, int32_t n, int32_t i);       // 43
void calscattering_impureza_si_3d(int32_t k, int32_t n, int32_t i);             // 44
void calscattering_fonacu_si_2d(int32_t k, int32_t n, int32_t i);               // 61
void calscattering_fonopt_absorcion_si_2d(int32_t k, int32_t n, int32_t i);     // 62
void calscattering_fonopt_emision_si_2d(int32_t k, int32_t n, int32_t i);       // 63
void calscattering_fonacu_grapheno(int32_t k, int32_t n, int32_t i);            // 81
void calscattering_fonoptb_absorcion_grapheno(int32_t k, int32_t n, int32_t i); // 82
void calscattering_fonoptb_emision_grapheno(int32_t k, int32_t n, int32_t i);   // 83
void calscattering_fonoptc_absorcion_grapheno(int32_t k, int32_t n, int32_t i); // 84
void calscattering_fonoptc_emision_grapheno(int32_t k, int32_t n, int32_t i);   // 85
void calscattering_electron_foton_emision(int32_t k, int32_t n, int32_t i);     // 95
void calscattering_electron_foton_absorption(int32_t k, int32_t n, int32_t i);  // 96

// One mechanism code and its rate routine (none for the Klein marker), the
// rate column of the code's row in common/mechanism_codes.hpp, where the
// rest of what an event of the code does is.
struct MechanismRow {
  int32_t code;
  void (*rate)(int32_t k, int32_t n, int32_t i);
};

// The row of a code, or nullptr: such a code has rate 0 and its events change nothing.
const MechanismRow* mechanism_of(int32_t code);

}  // namespace kestran
