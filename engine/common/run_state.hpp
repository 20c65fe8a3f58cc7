#pragma once
// State of a run kept outside the named blocks (open segments, cached tables
// and factors, pending warnings, the run's open files) is cleared with the
// blocks: each piece registers how, and reset_blocks() calls every registered
// function, in the order registered, before it clears the blocks. Nothing
// is checked on the way to the state, so no hot path pays for it.
//
// A file registers at its initialisation, beside the state:
//   [[maybe_unused]] const bool kForgotten = on_reset_blocks(&forget_x);
// A function may not register from within a reset.
namespace kestran {

// Adds clear to the functions reset_blocks() calls; returns true.
bool on_reset_blocks(void (*clear)());

namespace detail {
// Calls the registered functions (reset_blocks).
void clear_run_state();
}  // namespace detail

}  // namespace kestran
