#include "common/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
}  // namespace

void lock_output_folder(const std::string& folder) {
  release_output_folder();
  const std::string path = folder + ".KESTRANCOM.LOCK";
  // The file stays: removing it would let a run that opened it just before
  // lock a name that no longer exists while a third run locks a new one.
  // A link planted under the lock's name would have the run create or lock a
  // file outside the folder: it is refused, not followed.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ELOOP)
    stop_with_line("KESTRAN RUN ERROR [] THE LOCK FILE " + path + " IS A SYMBOLIC LINK. REMOVE IT OR CHOOSE ANOTHER FOLDER");
  if (fd < 0) {
    warn_unlocked(folder);
    return;
  }
  int rc = 0;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    if (busy)
      stop_with_line("KESTRAN RUN ERROR [] THE OUTPUT FOLDER " + folder +
                     " IS IN USE BY ANOTHER RUN. WAIT FOR IT TO END OR CHOOSE ANOTHER FOLDER");
    // A file system without locks: the run goes on as it always did.
    warn_unlocked(folder);
    return;
  }
  lock_fd = fd;
}

void release_output_folder() noexcept {
  if (lock_fd < 0) return;
  ::close(lock_fd);  // closing the only descriptor drops the lock
  lock_fd = -1;
}

}  // namespace kestran
