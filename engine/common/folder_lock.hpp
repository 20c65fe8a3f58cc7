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
//
// A program that starts the engine may take the lock first, so that it
// touches the folder only once it is its own, and hand the engine its
// descriptor: the number in the environment variable kFolderLockVariable,
// open without close-on-exec in the engine. The engine then holds that same
// lock instead of meeting it as another run's.
void lock_output_folder(const std::string& folder);

// Drops the lock (nothing when none is held): a run that ends in process,
// with success or a stop, frees its folder for the next.
void release_output_folder() noexcept;

inline constexpr const char* kFolderLockVariable = "KESTRAN_FOLDER_LOCK_FD";

// What an attempt on a folder's lock found.
enum class FolderLockState {
  held,         // the lock is the caller's: `fd` holds it (close-on-exec)
  busy,         // another run holds it
  link,         // the lock file is a symbolic link, refused
  unavailable,  // no lock can be taken here (no lock file, or no locks on this file system)
};

// The lock of `folder` taken without stopping and without the engine's own
// lock state; `fd` is the open lock file when held, else -1. The caller
// closes it to release the lock.
FolderLockState try_lock_folder(const std::string& folder, int& fd);

// The name of the lock file of `folder`.
std::string folder_lock_path(const std::string& folder);

}  // namespace kestran
