// Returning every block to its start, and the count of those returns.
#pragma once

#include <cstdint>

namespace kestran {

// Returns every block of common/blocks.hpp to its value-initialised (all zero) state.
void reset_blocks();

// Counts the calls of reset_blocks: state kept beside the blocks (sums still
// pending from earlier steps) belongs to the blocks of one count only.
uint64_t blocks_generation();

}  // namespace kestran
