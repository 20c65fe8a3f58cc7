// The run tag that names the result files of one sweep step and repetition.
#pragma once

#include <cstdint>
#include <string>

namespace kestran {

// The run tag of a sweep step: sweep step x 10000 + repetition + 1000000 in
// seven characters, right-aligned; a number that needs more characters is
// written whole, so that no two sweep steps share their result files.
std::string etiqueta_de(int32_t icanvi, int32_t irepeticio);

}  // namespace kestran
