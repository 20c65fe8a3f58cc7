/*
 * Builds the seven-character numeric run tag that names the result files of one sweep step.
 */
#include "common/etiqueta.hpp"

namespace kestran {

std::string etiqueta_de(int32_t icanvi, int32_t irepeticio) {
  // Worked in 64 bits: step 3, repetition 2 gives 1030002.
  const long long n = static_cast<long long>(icanvi) * 10000 + irepeticio + 1000000;
  const std::string digits = std::to_string(n);
  return digits.size() >= 7 ? digits : std::string(7 - digits.size(), ' ') + digits;
}

}  // namespace kestran
