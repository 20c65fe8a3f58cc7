// The design check: the one entry through which a design is validated and
// turned into the engine's device model.
#pragma once

#include <cstdint>

#include "check/input_records.hpp"

namespace kestran {

inline constexpr int32_t kModeDesign = 1;   // the design program: silent, arrays released at the end
inline constexpr int32_t kModeEngine = -1;  // the engine: verbose as flag_eco says, arrays kept

// Checks the design and writes the 300-character result: the 299 characters
// of the error buffer followed by one NUL. After a clean check the result is
// " [OK] SIMULATION DESIGN FREE FROM ERRORS" padded with blanks, or followed
// by ". WARNING: " and what the design may not mean (contacts of different
// Fermi levels).
void comprova_volums_valids(int32_t mode, const volum_entrada* ent_volums, int32_t innv, int32_t innpv,
                            const material_entrada* ent_materials, int32_t innmat, int32_t innpm,
                            const propietat* ent_parametres, int32_t innparam, const atom_entrada* ent_atoms,
                            int32_t innatoms, char* resultat);

}  // namespace kestran
