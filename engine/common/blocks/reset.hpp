// Returning every block to its start.
#pragma once

namespace kestran {

// Returns every block of common/blocks.hpp to its value-initialised (all zero)
// state, and clears the run state kept beside the blocks (common/run_state.hpp).
void reset_blocks();

}  // namespace kestran
