#include "common/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/fortran_format.hpp"
#include "common/stop.hpp"

namespace kestran {

namespace {
int lock_fd = -1;

void warn_unlocked(const std::string& folder) {
  put_record(stdout, Record()
                         .text("KESTRAN RUN WARNING [] THE OUTPUT FOLDER ")
                         .text(folder)
                         .text(" CANNOT BE LOCKED: ANOTHER RUN COULD WRITE INTO IT"));
}

bool lock_now(int fd) {
  int rc = 0;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// The descriptor the starting program handed over, when it is the lock file
// of this folder and its lock is (or becomes) ours; else -1.
int inherited_lock(const std::string& folder) {
  const char* value = std::getenv(kFolderLockVariable);
  if (value == nullptr) return -1;
  int fd = -1;
  const char* end = value + std::strlen(value);
  const auto [ptr, ec] = std::from_chars(value, end, fd);
  if (ec != std::errc() || ptr != end || fd < 0) return -1;
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || ::lstat(folder_lock_path(folder).c_str(), &named) != 0) return -1;
  if (!S_ISREG(named.st_mode) || held.st_dev != named.st_dev || held.st_ino != named.st_ino) return -1;
  // Locking a lock this descriptor already holds succeeds; one that another
  // run holds does not, and the folder is then met as busy below.
  if (!lock_now(fd)) return -1;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}
}  // namespace

std::string folder_lock_path(const std::string& folder) { return folder + ".KESTRANCOM.LOCK"; }

FolderLockState try_lock_folder(const std::string& folder, int& fd) {
  fd = -1;
  const std::string path = folder_lock_path(folder);
  // The file stays: removing it would let a run that opened it just before
  // lock a name that no longer exists while a third run locks a new one.
  // A link planted under the lock's name would have the run create or lock a
  // file outside the folder: it is refused, not followed.
  const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (file < 0) return errno == ELOOP ? FolderLockState::link : FolderLockState::unavailable;
  if (!lock_now(file)) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(file);
    // A file system without locks: the run goes on as it always did.
    return busy ? FolderLockState::busy : FolderLockState::unavailable;
  }
  fd = file;
  return FolderLockState::held;
}

void lock_output_folder(const std::string& folder) {
  release_output_folder();
  lock_fd = inherited_lock(folder);
  if (lock_fd >= 0) return;
  int fd = -1;
  switch (try_lock_folder(folder, fd)) {
    case FolderLockState::held:
      lock_fd = fd;
      return;
    case FolderLockState::link:
      stop_with_line("KESTRAN RUN ERROR [] THE LOCK FILE " + folder_lock_path(folder) +
                     " IS A SYMBOLIC LINK. REMOVE IT OR CHOOSE ANOTHER FOLDER");
    case FolderLockState::busy:
      stop_with_line("KESTRAN RUN ERROR [] THE OUTPUT FOLDER " + folder +
                     " IS IN USE BY ANOTHER RUN. WAIT FOR IT TO END OR CHOOSE ANOTHER FOLDER");
    case FolderLockState::unavailable:
      warn_unlocked(folder);
      return;
  }
}

void release_output_folder() noexcept {
  if (lock_fd < 0) return;
  ::close(lock_fd);  // the engine's descriptor: a lock the starting program shares stays with it
  lock_fd = -1;
}

}  // namespace kestran
