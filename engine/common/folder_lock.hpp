// The output folder belongs to one run at a time: two engines writing the
// same result files would each end "correctly" with files that match neither.
#pragma once

#include <string>

namespace kestran {

// Takes an exclusive advisory lock on the output folder `folder` (a prefix,
// as every result-file name is) through the hidden file ".KESTRANCOM.LOCK"
// inside it, releasing first the lock of a run that ended earlier in this
// process. A folder another run holds stops the engine with a run error that
// names it. The system drops the lock when the process ends, however it ends.
void lock_output_folder(const std::string& folder);

// Drops the lock (nothing when none is held): a run that ends in process,
// with success or a stop, frees its folder for the next.
void release_output_folder() noexcept;

}  // namespace kestran
