// The allocation check every layer runs after allocating an array.
#pragma once

#include <cstdint>
#include <string>

namespace kestran {

// The message code of a failed allocation.
inline constexpr int32_t kCodeAlloc = 12001;

// The error text of a failed allocation (code kCodeAlloc).
std::string alloc_error_text();

// Nothing when volum.estat_alloc is 0; otherwise the error buffer takes the
// allocation error, echoed on standard output when flag_eco is 1, and the
// engine stops.
void alloc_check();

// Records the outcome of an allocation in estat_alloc and runs the allocation
// check (which stops on failure); sets the marker when one is given.
void check_alloc(int32_t status, int32_t marker = 0);

}  // namespace kestran
